// The undo journal and structural edits: replaying 10,000 journalled cell edits when a document
// is opened again, and one row inserted at the top of the largest formula-heavy corpus book
// (51710.xlsx, 13,176 formulas), beside LibreOffice doing the same (python3-uno, when it is
// installed). One run prints every phase and the ratios.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/tests/Corpus.h"
#include "sheet/engine/edit_session.h"
#include "sheet/engine/structural_edit.h"
#include "sheet/engine/tests/host/edit_host.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"

namespace {

using namespace sheet;
using namespace sheet_test;
using Clock = std::chrono::steady_clock;

// The Python script below has its own literal 10000, so a change here must be made there too.
constexpr int kEdits = 10000;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Both halves of the replay measurement call this, so the journal is replayed onto the same
// starting book.
DumpBook SmallBook() { return PlainBook({"Sheet1"}); }

// The text of edit i: numbers, texts and formulas over a 100 x 10 block.
std::u16string EditText(int i) {
  // Edit 3 gives "3.25", edit 4 "item 4" and edit 5 "=A6+B13*2". The row numbers wrap at 100: edit
  // 95 gives "=A96+B3*2", so formulas refer only to rows inside the block.
  char buf[64];
  if (i % 3 == 0) std::snprintf(buf, sizeof buf, "%d.25", i);
  else if (i % 3 == 1) std::snprintf(buf, sizeof buf, "item %d", i);
  else std::snprintf(buf, sizeof buf, "=A%d+B%d*2", (i % 100) + 1, ((i + 7) % 100) + 1);
  return U16(buf);
}

// Seconds to replay the journal of kEdits cell edits at open, and to write it.
void Replay(double* write_s, double* replay_s) {
  // Both hosts work in this one folder, which is how the second session finds the journal that the
  // first left behind.
  TempDir dir;
  {
    EditHost host(dir.path());
    host.documents().Add(u"/book.xlsx", SmallBook());
    host_callbacks cb = host.Callbacks();
    edit_session* s = nullptr;
    journal_session_open(&cb, &s);
    cmd_open_file(s, u"/book.xlsx", nullptr);
    // The book is already open here, so the writing time covers just the edits, including
    // selection and text formatting.
    Clock::time_point t = Clock::now();
    for (int i = 0; i < kEdits; ++i) {
      void* sheet = book_active_sheet(s->workbook);
      // Edit 1234 goes to column 4, row 23. The block has 1,000 cells, so each is edited ten
      // times.
      uint32_t col = uint32_t(i % 10), row = uint32_t((i / 10) % 100);
      // cmd_edit_cell takes no cell address, so the selection has to be moved first.
      sheet_set_selection(sheet, col, row, col, row);
      std::u16string text = EditText(i);
      parse_report report{};
      cmd_edit_cell(s, text.c_str(), uint32_t(text.size()), &report);
    }
    *write_s = Seconds(t);
    // No save is issued before closing, so the edits reach the next session through the journal
    // and not through the book.
    book_free(s->workbook);
    journal_session_close(s);
  }
  // A new host with a freshly built book stands for the program starting again.
  EditHost host(dir.path());
  host.documents().Add(u"/book.xlsx", SmallBook());
  host_callbacks cb = host.Callbacks();
  edit_session* s = nullptr;
  journal_session_open(&cb, &s);
  // The same open call is timed this time, so the replay figure includes loading the small book.
  Clock::time_point t = Clock::now();
  code_t rc = cmd_open_file(s, u"/book.xlsx", nullptr);
  *replay_s = Seconds(t);
  if (rc != kOk) std::fprintf(stderr, "replay failed: 0x%08X\n", rc);
  book_free(s->workbook);
  journal_session_close(s);
}

// Returns -1 when the dump, its parsing, the load or the insertion fails. Only the insertion is
// timed, and it calls the engine directly, with no edit session around it.
double InsertRow(const std::filesystem::path& book) {
  std::string text, error;
  if (RunDumper(book.string(), &text) != 0) return -1;
  DumpBook dump;
  if (!ParseDump(text, &dump, &error)) return -1;
  TempDir dir;
  TestAllocator allocator;
  TestFile swap(dir.File("swap"));
  package_doc* doc = nullptr;
  if (LoadPackage(dump, MakeEnv(&allocator, &swap), &doc) != kOk) return -1;
  Clock::time_point t = Clock::now();
  code_t rc = shrec_insert_rows(static_cast<sheet_rec*>(book_sheet_at(doc, 0)), 0, 1, nullptr);
  // The clock is read before the book is freed, which keeps teardown out of the result.
  double s = Seconds(t);
  book_free(doc);
  return rc == kOk ? s : -1;
}

// LibreOffice's seconds for the same two jobs (edits through the API, then a row inserted at
// the top of the book), or negative values when python3-uno is not there.
void LibreOffice(const std::filesystem::path& book, double* edits_s, double* insert_s) {
  *edits_s = *insert_s = -1;
  TempDir dir;
  std::string script = dir.File("lo.py"), out = dir.File("lo.txt");
  // The temporary stream closes at the end of this statement, so the script is on disk before
  // Python starts. Its edits mirror EditText and the cell pattern in Replay, and must change with
  // them. It tries up to 200 times, 0.3 s apart, to reach soffice, and its timers leave out
  // startup and loading. A closing parenthesis directly followed by a double quote inside the
  // script would end the raw string early.
  std::ofstream(script) << R"(import os, subprocess, sys, tempfile, time
import uno
from com.sun.star.beans import PropertyValue
def prop(n, v):
    p = PropertyValue(); p.Name = n; p.Value = v; return p
pipe = "qrn_bench_%d" % os.getpid()
proc = subprocess.Popen(["soffice", "--headless", "--norestore", "-env:UserInstallation=file://" + tempfile.mkdtemp(),
                         "--accept=pipe,name=%s;urp;" % pipe], stderr=subprocess.DEVNULL)
local = uno.getComponentContext()
res = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
for _ in range(200):
    try:
        ctx = res.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe); break
    except Exception: time.sleep(0.3)
desk = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
doc = desk.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
sh = doc.Sheets.getByIndex(0)
t = time.time()
for i in range(10000):
    c = sh.getCellByPosition(i % 10, (i // 10) % 100)
    if i % 3 == 0: c.setValue(i + 0.25)
    elif i % 3 == 1: c.setString("item %d" % i)
    else: c.setFormula("=A%d+B%d*2" % ((i % 100) + 1, ((i + 7) % 100) + 1))
edits = time.time() - t
doc.close(True)
doc = desk.loadComponentFromURL(uno.systemPathToFileUrl(sys.argv[1]), "_blank", 0, (prop("Hidden", True),))
t = time.time()
doc.Sheets.getByIndex(0).Rows.insertByIndex(0, 1)
insert = time.time() - t
doc.close(True)
desk.terminate()
proc.wait(timeout=60)
open(sys.argv[2], "w").write("%f %f\n" % (edits, insert))
)";
  // The script reads the workbook path as its first argument and writes both times to the second.
  std::string cmd = "/usr/bin/python3 " + script + " " + book.string() + " " + out + " >/dev/null 2>&1";
  // A failed script leaves both results at -1.
  if (std::system(cmd.c_str()) != 0) return;
  std::ifstream in(out);
  in >> *edits_s >> *insert_s;
}

void BM_JournalAndStructure(benchmark::State& state) {
  std::filesystem::path book = testcorpus::CorpusRoot() / "spreadsheet" / "51710.xlsx";
  for (auto _ : state) {
    double write_s = 0, replay_s = 0;
    Replay(&write_s, &replay_s);
    // The journal phase builds its own book, so it runs even when the corpus is missing.
    double insert_s = std::filesystem::exists(book) ? InsertRow(book) : -1;
    double lo_edits = -1, lo_insert = -1;
    if (std::filesystem::exists(book)) LibreOffice(book, &lo_edits, &lo_insert);
    std::printf("journal: %d edits written in %.3f s, replayed at open in %.3f s\n", kEdits, write_s, replay_s);
    if (insert_s >= 0) std::printf("row inserted atop 51710.xlsx in %.3f s\n", insert_s);
    // LibreOffice's edits are compared with the replay time, not with the writing time. The insert
    // ratio prints 0.00 when the engine's own insertion gave no positive time, which avoids
    // dividing by 0 or -1.
    if (lo_edits > 0)
      std::printf("LibreOffice: %d edits through the API in %.3f s (%.2f x the replay); row insert %.3f s (%.2f x the engine's)\n",
                  kEdits, lo_edits, lo_edits / replay_s, lo_insert, insert_s > 0 ? lo_insert / insert_s : 0.0);
    else
      std::printf("LibreOffice: not measured (python3-uno or the corpus is missing)\n");
    state.counters["replay_s"] = replay_s;
    // A value of -1 here means the insertion was not measured.
    state.counters["insert_s"] = insert_s;
  }
}
BENCHMARK(BM_JournalAndStructure)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
