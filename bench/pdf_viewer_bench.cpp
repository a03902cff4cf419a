// Laying out and rendering every page of the ten largest corpus PDFs that qpdf checks cleanly
// at the viewer's 144 pixels per inch, through the page canvases into a page-sized window
// canvas, beside `mutool draw -r 144` and `pdftoppm -r 144` on the same pages: wall time and
// peak resident memory of each (each run in a process of its own), and the ratios to ours.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/Host.h"
#include "pdf/reader/tests/PDFContentTestSupport.h"
#include "pdf/viewer/DPDFInterpreter.h"
#include "pdf/viewer/DPageCanvasMgr.h"
#include "pdf/viewer/tests/ScreenCanvas.h"
#include "platformlib/DCanvasWin32.h"
#include "platformlib/DFontManagerWin32.h"

namespace {

constexpr size_t kFiles = 10;

struct Document {
  std::filesystem::path path;
  uint32_t pages;
};

std::vector<Document> Documents() {
  std::vector<std::pair<uintmax_t, std::filesystem::path>> sized;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(pdftest::CorpusPath(), error)) {
    // Size comes first in the pair, so the sort compares sizes and falls back to the path only for
    // equal ones.
    if (entry.path().extension() == ".pdf") sized.push_back({entry.file_size(), entry.path()});
  }
  std::sort(sized.rbegin(), sized.rend());
  std::vector<Document> chosen;
  for (const auto& [size, path] : sized) {
    if (chosen.size() == kFiles) break;
    if (pdftest::RunCommand("qpdf --check " + pdftest::Quote(path) + " >/dev/null 2>&1").status != 0) {
      continue;
    }
    // The page count is read from qpdf's printed output; text that doesn't start with a number
    // gives 0, and RenderAll then draws no page of that file.
    auto pages = pdftest::RunCommand("qpdf --show-npages " + pdftest::Quote(path));
    chosen.push_back({path, static_cast<uint32_t>(std::strtoul(pages.output.c_str(), nullptr, 10))});
  }
  return chosen;
}

// Gives the page canvas manager bitmap-backed canvases that share the screen's fonts and window.
// Both pointers are borrowed, so the ScreenCanvas they come from has to outlive the factory.
class Canvases : public TestClassFactory {
 public:
  Canvases(platformlib::DFontManagerWin32* fonts, HWND window) : fonts_(fonts), window_(window) {}
  QRESULT CreateCanvas(ICanvas** canvas, uint32_t kind, const QRect* bounds) override {
    // The pointer is handed out before Init runs, so the caller holds the new canvas even when
    // Init returns an error.
    auto* made = new platformlib::DCanvasWin32();
    *canvas = made;
    return made->Init(static_cast<int32_t>(kind), bounds, fonts_, window_);
  }

 private:
  platformlib::DFontManagerWin32* fonts_;
  HWND window_;
};

// Every page of every document through the page canvases, tile by tile of the screen.
int RenderAll(const std::vector<Document>& documents) {
  // Declared outside the loop so that one screen serves every document and is destroyed after all
  // the objects that use its fonts, window and view.
  pdftest::ScreenCanvas screen;
  if (screen.folder.empty()) return 1;
  platformlib::DFontManagerWin32* fonts = screen.fonts;
  HWND window = screen.window;
  platformlib::DCanvasWin32* view = screen.view;
  int failures = 0;
  for (const Document& document : documents) {
    pdftest::ContentFixture fixture(document.path);
    pdf::DPDFInterpreter engine;
    if (fixture.OpenResult() != 0 ||
        engine.Init(fixture.opened->document, view, 144, &fixture.opened->registry) != 0) {
      std::fprintf(stderr, "%s: not opened, 0x%x\n", document.path.filename().c_str(),
                   static_cast<unsigned>(fixture.OpenResult()));
      ++failures;
      continue;
    }
    // The manager is given pointers to the factory, the engine and the fixture's registry; being
    // declared last, it is destroyed before them.
    Canvases factory(fonts, window);
    pdf::DPageCanvasMgr manager;
    manager.Init(&factory, &fixture.opened->registry, 0, &engine);
    for (uint32_t page = 1; page <= document.pages; ++page) {
      pdf::PDFViewKey key{page, pdf::kViewModePage, 100, 0, 0, 0, 0, 0, 0};
      QRect size{};
      if (QRESULT result = manager.GetPageSize(&key, &size); result != 0) {
        std::fprintf(stderr, "%s page %u: no layout, 0x%x\n", document.path.filename().c_str(),
                     page, static_cast<unsigned>(result));
        ++failures;
        continue;
      }
      auto* target = new platformlib::DCanvasWin32();
      // At least one pixel each way, so a page with an empty side still gets a valid bitmap; the
      // loops below then draw no tile.
      QRect bounds{0, 0, std::max(size.width, 1), std::max(size.height, 1)};
      target->Init(kCanvasBitmap, &bounds, fonts, window);
      // Tiles of 480 x 640, cut off at the right and bottom edges. A 1224 x 1584 page takes nine:
      // columns at 0, 480 and 960 (the last 264 wide) and rows at 0, 640 and 1280 (the last 304
      // high).
      for (int32_t y = 0; y < size.height; y += 640) {
        for (int32_t x = 0; x < size.width; x += 480) {
          QRect visible{x, y, std::min(480, size.width - x), std::min(640, size.height - y)};
          QPoint origin{x, y};
          QRESULT result = manager.DrawView(&key, target, &visible, &origin);
          if (result != 0) {
            std::fprintf(stderr, "%s page %u: 0x%x\n", document.path.filename().c_str(), page,
                         static_cast<unsigned>(result));
            ++failures;
            // The break leaves only the column loop; moving y to the page's height ends the row
            // loop too, so a page counts as one failure however many tiles remain.
            y = size.height;
            break;
          }
        }
      }
      target->Release();
    }
  }
  return failures;
}

struct Measure {
  double seconds = 0;
  long peak_kb = 0;
  int status = 0;
};

// Runs work in a child process: its wall time and its peak resident set.
Measure InChild(const std::function<int()>& work) {
  Measure m;
  // Text still buffered at the fork would be copied into the child, where Tool's freopen would
  // flush it to the output a second time.
  std::fflush(stdout);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  // The result is reduced to 0 or 1 because an exit status keeps only eight bits: 256 failures
  // passed on directly would read as success. _exit also skips the exit handlers and stdio buffers
  // inherited from the parent.
  if (pid == 0) _exit(work() == 0 ? 0 : 1);
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, whereas RUSAGE_CHILDREN would give the largest peak
  // of all children so far. On Linux ru_maxrss is in kilobytes.
  wait4(pid, &status, 0, &usage);
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peak_kb = usage.ru_maxrss;
  // A child ended by a signal has no exit code and is recorded as -1, which counts as a failure.
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

// A tool over every document, one process per document; the largest peak of them.
Measure Tool(const std::vector<Document>& documents,
             const std::function<std::vector<std::string>(const Document&)>& arguments) {
  Measure total;
  for (const Document& document : documents) {
    std::vector<std::string> args = arguments(document);
    Measure one = InChild([&args]() {
      // execvp wants a null-terminated array of mutable pointers; these point into args, which
      // stays alive until InChild returns.
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      execvp(argv[0], argv.data());
      // Reached only when execvp fails, for instance because the tool isn't installed; InChild
      // turns it into status 1, so the table marks the row.
      return 127;
    });
    // The processes run one after another, so their times add up while the peak is the largest
    // single one: 2 s at 50,000 KB and 3 s at 80,000 KB give 5 s and 80,000 KB.
    total.seconds += one.seconds;
    total.peak_kb = std::max(total.peak_kb, one.peak_kb);
    if (one.status != 0) total.status = one.status;
  }
  return total;
}

}  // namespace

int main() {
  std::vector<Document> documents = Documents();
  if (documents.empty()) {
    std::printf("no corpus at %s\n", pdftest::CorpusPath().c_str());
    return 0;
  }
  uint32_t pages = 0;
  for (const Document& d : documents) {
    std::printf("file: %s (%u pages)\n", d.path.filename().c_str(), d.pages);
    pages += d.pages;
  }
  char folder[] = "/tmp/pdf_viewer_bench_out_XXXXXX";
  if (mkdtemp(folder) == nullptr) return 1;
  std::string out = folder;
  // One child renders all the documents, while Tool starts a process for each, so the tools' times
  // include a start-up per file.
  Measure ours = InChild([&documents]() { return RenderAll(documents); });
  Measure mutool = Tool(documents, [&out](const Document& d) {
    return std::vector<std::string>{"mutool", "draw", "-q", "-r", "144", "-o",
                                    out + "/mu-%d.png", d.path.string()};
  });
  Measure poppler = Tool(documents, [&out](const Document& d) {
    return std::vector<std::string>{"pdftoppm", "-r", "144", "-png", d.path.string(),
                                    out + "/pp"};
  });
  std::filesystem::remove_all(out);
  std::printf("%u pages at 144 pixels per inch\n", pages);
  std::printf("%-22s %10s %8s %12s %8s\n", "renderer", "seconds", "ratio", "peak KB", "ratio");
  for (const auto& [name, m] : {std::pair{"page engine", ours}, std::pair{"mutool draw", mutool},
                                std::pair{"pdftoppm", poppler}}) {
    // Ratios are relative to the page engine, so above 1 means slower or larger: 5 s against 2 s
    // prints 2.50. The peak is held to at least 1 to avoid dividing by zero.
    std::printf("%-22s %10.3f %8.2f %12ld %8.2f%s\n", name, m.seconds, m.seconds / ours.seconds,
                m.peak_kb, double(m.peak_kb) / double(std::max(ours.peak_kb, 1L)),
                m.status != 0 ? "  (failures)" : "");
  }
  return 0;
}
