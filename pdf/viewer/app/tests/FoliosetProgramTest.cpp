// The program Folioset end to end: started on corpus PDFs and on PDFs of coloured pages made
// here, driven by input scripts (PENWICK_INPUT), checked on its snapshots, its registry, its
// outboxes and its message boxes.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "frame/FileAssociations.h"
#include "frame/Settings.h"
#include "host/Host.h"
#include "host/tests/ScriptRunning.h"
#include "host/tests/TempFolder.h"
#include "pdf/viewer/app/tests/FoliosetTestSupport.h"

namespace {

using foliotest::kMarginGrey;
using foliotest::Palette;
using foliotest::Snapshot;

// The window lies in the work area, 52 pixels below the screen's top.
constexpr int kTop = 52;

std::string Corpus(const std::string& name) {
  return (pdftest::CorpusPath() / name).string();
}

class FoliosetProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.Ok());
    pages_ = tmp_.Native("pages.pdf");
    std::ofstream(pages_, std::ios::binary) << foliotest::ColouredPagesPdf(3);
  }

  // The first start asks whether the viewer should open PDF files: the scripts say no.
  int Run(const std::vector<std::string>& args, const std::string& script, std::string* err) {
    return RunOnScript(tmp_, QRN_FOLIOSET, args, "answer cancel\n" + script, {}, err);
  }

  std::string Png(const std::string& name) { return tmp_.Native(name + ".png"); }
  std::string Shot(const std::string& name) { return "snapshot " + Png(name) + "\n"; }

  Snapshot Read(const std::string& name) {
    Snapshot shot;
    EXPECT_TRUE(shot.Read(Png(name))) << name;
    return shot;
  }

  // Waits (up to 30 s) for a snapshot that a running script writes.
  bool WaitForShot(const std::string& name) {
    for (int waited = 0; waited < 30000; waited += 50) {
      if (std::filesystem::exists(Png(name))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  bool SkipWithoutCorpus() {
    if (std::filesystem::exists(pdftest::CorpusPath())) return false;
    return true;
  }

  std::string Registry(const std::u16string& name) {
    setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
    HKEY key = nullptr;
    WCHAR text[260] = {};
    DWORD bytes = sizeof text;
    DWORD type = 0;
    std::string value = "(missing)";
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Penwick\\Folioset", 0, KEY_READ, &key) == ERROR_SUCCESS &&
        RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) == ERROR_SUCCESS) {
      if (type == REG_DWORD) {
        DWORD number = 0;
        std::memcpy(&number, text, sizeof number);
        value = std::to_string(number);
      } else {
        std::u16string wide = text;
        value = std::string(wide.begin(), wide.end());
      }
    }
    if (key != nullptr) RegCloseKey(key);
    unsetenv("PENWICK_REGISTRY");
    return value;
  }

  TempFolder tmp_;
  std::string pages_;
};

// The first page of a real paper at the width of the screen: black text on white inside the
// page, the title bar names the file.
TEST_F(FoliosetProgram, ShowsTheFirstPageOfACorpusPaper) {
  if (SkipWithoutCorpus()) GTEST_SKIP() << "the corpus is not here";
  std::string err;
  ASSERT_EQ(0, Run({Corpus("TAMReview.pdf")}, "expect window Penwickia - TAMReview\n" + Shot("paper") + "quit\n", &err))
      << err;
  Snapshot shot = Read("paper");
  long white = shot.Count(20, kTop + 20, 460, 580, [](uint32_t c) { return (c & 0xF0F0F0) == 0xF0F0F0; });
  long dark = shot.Count(20, kTop + 20, 460, 580, [](uint32_t c) { return (c & 0xC0C0C0) == 0; });
  EXPECT_GT(white, 440L * 508 * 7 / 10) << "mostly white paper";
  EXPECT_GT(dark, 3000) << "with text on it";
}

// Pages turn by the pad, the menu's page commands and the go-to-page dialog; a page outside
// the document is refused in the dialog with a message of its own, and the dialog stays open
// until cancelled.
TEST_F(FoliosetProgram, TurnsPagesByPadMenuAndDialog) {
  std::string script = Shot("p1") + "key PadDown\n" + Shot("pad2") + "command 40055\n" + Shot("last") +
                       "command 45246\n" + Shot("previous") + "command 40054\n" + Shot("first") +
                       "command 45246\n" + Shot("still1") + "command 45245\n" + Shot("next") +
                       "key PadUp\n"
                       "command 40056\nexpect window Go To Page\ntype 3\nanswer 40005\n" +
                       Shot("dialog3") +
                       "command 40056\ntype 99\nanswer 40005\nexpect window Page Not Found\nanswer ok\n"
                       "expect window Go To Page\nanswer 40007\n" +
                       Shot("cancelled") + "quit\n";
  std::string err;
  ASSERT_EQ(0, Run({pages_}, script, &err)) << err;
  struct Case {
    const char* shot;
    int page;
  } cases[] = {{"p1", 0},    {"pad2", 1}, {"last", 2},    {"previous", 1}, {"first", 0},
               {"still1", 0}, {"next", 1}, {"dialog3", 2}, {"cancelled", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    Snapshot shot = Read(c.shot);
    EXPECT_TRUE(shot.Near(240, 300, Palette()[c.page].top)) << std::hex << shot.At(240, 300);
  }
}

// Holding the arrow down scrolls to the page's end and goes on at the top of the next page;
// the arrow up at the top of a page goes on at the bottom of the previous one.
TEST_F(FoliosetProgram, ArrowsScrollAcrossPages) {
  std::string script = "key Up\n" + Shot("top") + "key Down\n" + Shot("stepped") + "hold Down 4000\n" +
                       Shot("down") + "command 40054\ncommand 40055\nkey Up\n" + Shot("up") + "quit\n";
  std::string err;
  ASSERT_EQ(0, Run({pages_}, script, &err)) << err;
  EXPECT_TRUE(Read("top").Near(240, 300, Palette()[0].top)) << "no page before the first";
  EXPECT_TRUE(Read("stepped").Near(240, 300, Palette()[0].top));
  // past page 1: how far depends on how fast the repeats are taken
  Snapshot down = Read("down");
  bool past_first = false;
  for (int page : {1, 2}) {
    past_first |= down.Near(240, 300, Palette()[page].top) || down.Near(240, 300, Palette()[page].bottom);
  }
  EXPECT_TRUE(past_first) << std::hex << down.At(240, 300);
  EXPECT_TRUE(Read("up").Near(240, 300, Palette()[1].bottom)) << "the bottom of page 2";
}

// The zoom menu's levels: fit to the screen (the whole page, centred between grey bands),
// fit to the width, 125% (a pane zoom of 62: 372 pixels wide from x 54) and 100%.
TEST_F(FoliosetProgram, ZoomsToScreenWidthAndLevels) {
  std::string script = Shot("width") + "command 60000\n" + Shot("screen") + "command 60004\n" + Shot("z125") +
                       "command 60001\n" + Shot("width2") +
                       // the menu's Zoom submenu (its fifth line) lists the same levels: fit page
                       "softkey 2\nkey Down Down Down Down Right\n" + Shot("submenu") + "key Enter\n" +
                       Shot("screen2") + "quit\n";
  std::string err;
  ASSERT_EQ(0, Run({pages_}, script, &err)) << err;
  for (const char* name : {"width", "width2"}) {
    Snapshot shot = Read(name);
    EXPECT_TRUE(shot.Near(20, 300, Palette()[0].top)) << name;
    EXPECT_TRUE(shot.Near(470, 300, Palette()[0].top)) << name;
  }
  // 536 / 1600 gives 33: a page of 198 x 528 at x 141, y 4 of the pane
  Snapshot screen = Read("screen");
  EXPECT_TRUE(screen.Near(100, 300, kMarginGrey)) << std::hex << screen.At(100, 300);
  EXPECT_TRUE(screen.Near(139, 300, kMarginGrey));
  EXPECT_TRUE(screen.Near(143, 300, Palette()[0].top));
  EXPECT_TRUE(screen.Near(240, kTop + 4 + 200, Palette()[0].top));
  EXPECT_TRUE(screen.Near(240, kTop + 4 + 330, Palette()[0].bottom));
  EXPECT_TRUE(screen.Near(337, 300, Palette()[0].top));
  EXPECT_TRUE(screen.Near(342, 300, kMarginGrey));
  Snapshot screen2 = Read("screen2");
  EXPECT_TRUE(screen2.Near(100, 300, kMarginGrey)) << std::hex << screen2.At(100, 300);
  EXPECT_TRUE(screen2.Near(240, 300, Palette()[0].top));
  Snapshot z125 = Read("z125");
  EXPECT_TRUE(z125.Near(52, 300, kMarginGrey)) << std::hex << z125.At(52, 300);
  EXPECT_TRUE(z125.Near(56, 300, Palette()[0].top));
  EXPECT_TRUE(z125.Near(424, 300, Palette()[0].top));
  EXPECT_TRUE(z125.Near(428, 300, kMarginGrey));
}

// A drag with the stylus moves the page with it (100%: the page is higher than the pane).
TEST_F(FoliosetProgram, TheStylusDragsThePage) {
  std::string script = "command 60005\n" + Shot("before") + "drag 240 500 240 150\n" + Shot("after") +
                       "drag 240 150 240 560\n" + Shot("back") + "quit\n";
  std::string err;
  ASSERT_EQ(0, Run({pages_}, script, &err)) << err;
  EXPECT_TRUE(Read("before").Near(240, 300, Palette()[0].top));
  EXPECT_TRUE(Read("after").Near(240, 300, Palette()[0].bottom)) << "moved up with the pen";
  EXPECT_TRUE(Read("back").Near(240, 300, Palette()[0].top)) << "and down again";
}

// The zoom chosen is kept under Zoom1 when the program ends and used at the next start; the
// zoom lists are written with their defaults.
TEST_F(FoliosetProgram, KeepsTheViewSettingsAcrossARestart) {
  std::string err;
  ASSERT_EQ(0, Run({pages_}, "command 60005\nquit\n", &err)) << err;
  EXPECT_EQ("5", Registry(u"Zoom1"));
  EXPECT_EQ("0,1,200,150,125,100,75,50,25", Registry(u"AlternativeZoomLevels"));
  EXPECT_EQ("1", Registry(u"AlternativeDefaultZoom"));
  ASSERT_EQ(0, Run({pages_}, Shot("restarted") + "quit\n", &err)) << err;
  // 100%: a page of 300 pixels centred at x 90
  Snapshot shot = Read("restarted");
  EXPECT_TRUE(shot.Near(60, 300, kMarginGrey)) << std::hex << shot.At(60, 300);
  EXPECT_TRUE(shot.Near(240, 300, Palette()[0].top));
  EXPECT_TRUE(shot.Near(420, 300, kMarginGrey));
}

// An encrypted file asks for its password: the right one opens it, a wrong one is told and
// asked again, a cancelled prompt leaves the window empty with no message.
TEST_F(FoliosetProgram, AsksForThePassword) {
  if (SkipWithoutCorpus()) GTEST_SKIP() << "the corpus is not here";
  std::string file = Corpus("encrypted/rc4-40-user1.pdf");
  std::string err;
  ASSERT_EQ(0, Run({file}, "expect window Password\ntype user1\nanswer 40005\nexpect window Penwickia - rc4-40-user1\nquit\n", &err))
      << err;
  ASSERT_EQ(0, Run({file},
                   "expect window Password\ntype nope\nanswer 40005\nexpect window Wrong Password\nanswer ok\n"
                   "expect window Password\ntype user1\nanswer 40005\nexpect window Penwickia - rc4-40-user1\nquit\n",
                   &err))
      << err;
  ASSERT_EQ(0, Run({file}, "expect window Password\nanswer 40007\n" + Shot("cancelled") + "expect window Penwickia\nquit\n",
                   &err))
      << err;
  Snapshot shot = Read("cancelled");
  long white = shot.Count(0, kTop, 480, 588, [](uint32_t c) { return (c & 0xF0F0F0) == 0xF0F0F0; });
  EXPECT_EQ(480L * 536, white) << "no page and no message box";
}

// Files the reader refuses: AES encryption, a damaged file, a file that is no PDF.
TEST_F(FoliosetProgram, TellsWhyAFileIsRefused) {
  if (SkipWithoutCorpus()) GTEST_SKIP() << "the corpus is not here";
  std::ofstream(tmp_.Native("notes.pdf")) << "These are notes, not a PDF file.\n";
  struct Case {
    std::string file;
    std::string title;
  } cases[] = {{Corpus("encrypted/aes-128-user1.pdf"), "Encrypted Document"},
               {Corpus("PDFBOX-4352-0.pdf"), "Cannot Open"},
               {tmp_.Native("notes.pdf"), "Cannot Open"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::string err;
    EXPECT_EQ(0, Run({c.file}, "expect window " + c.title + "\nanswer ok\nexpect window Penwickia\nquit\n", &err))
        << err;
  }
}

// A file whose page tree gives no page says it cannot be opened, as the other unreadable files
// do, instead of showing an empty page.
TEST_F(FoliosetProgram, APageTreeWithoutPagesIsRefused) {
  auto build = [](const std::string& pages) {
    const std::string content = "BT /F1 24 Tf 20 100 Td (Hello page) Tj ET";
    return pdftest::BuildPdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", pages,
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
         "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
         "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"},
        "");
  };
  struct Case {
    const char* name;
    std::string pages;
    const char* title;
  } cases[] = {
      {"kids", "<< /Type /Pages /Kids [ 3 0 R ] /Count 1 >>", "Penwickia - kids"},
      {"nokids", "<< /Type /Pages /Count 1 >>", "Cannot Open"},
      {"emptykids", "<< /Type /Pages /Kids [ ] /Count 1 >>", "Cannot Open"},
      {"kidsnotarray", "<< /Type /Pages /Kids 3 0 R /Count 1 >>", "Cannot Open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = tmp_.Native(std::string(c.name) + ".pdf");
    std::ofstream(file, std::ios::binary) << build(c.pages);
    std::string script = "expect window " + std::string(c.title) + "\n" +
                         (std::string(c.title) == "Cannot Open" ? "answer ok\nexpect window Penwickia\n" : "") + "quit\n";
    std::string err;
    EXPECT_EQ(0, Run({file}, script, &err)) << err;
  }
}

// A page whose fonts cannot all be shown (Type 3) tells so once.
TEST_F(FoliosetProgram, AlertsForFontsThatCannotBeShown) {
  if (SkipWithoutCorpus()) GTEST_SKIP() << "the corpus is not here";
  std::string err;
  EXPECT_EQ(0, Run({Corpus("simpletype3font.pdf")},
                   "expect window Fonts\n" + Shot("during") + "answer ok\nexpect window Penwickia - simpletype3font\n" +
                       Shot("after") + "quit\n",
                   &err))
      << err;
  // The alert stands over the page drawn behind it, not over a window not yet drawn.
  Snapshot during = Read("during");
  EXPECT_TRUE(during.Near(240, kTop + 2, kMarginGrey)) << std::hex << during.At(240, kTop + 2);
  // The page drawn under the alert is shown once the alert is gone: its grey top margin.
  Snapshot after = Read("after");
  EXPECT_TRUE(after.Near(240, kTop + 2, kMarginGrey)) << std::hex << after.At(240, kTop + 2);
  // Closed while the alert waits: the engine under it is taken down at the end.
  EXPECT_EQ(0, Run({Corpus("simpletype3font.pdf")}, "expect window Fonts\nquit\n", &err)) << err;
}

// Mail puts the document into the mail outbox, Beam into the Bluetooth outbox, Send Zipped
// mails the archive that the zip program made of it.
TEST_F(FoliosetProgram, MailsAndBeamsTheDocument) {
  // The zip program, started without a script of its own, must not ask at its start whether
  // to take .zip: it is not the handler by choice.
  setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
  ASSERT_EQ(SetProgramFlag(kBundlesetKey, u"AppIsDefFileHandler", 0), 0);
  unsetenv("PENWICK_REGISTRY");
  std::string err;
  ASSERT_EQ(0, Run({pages_}, "command 40049\ncommand 40051\ncommand 45286\nquit\n", &err)) << err;
  std::string outbox = tmp_.Native("penwick/Outbox");
  EXPECT_EQ(ReadWholeFile(pages_), ReadWholeFile(outbox + "/Bluetooth/pages.pdf"));
  std::vector<std::string> mails;
  for (const auto& entry : std::filesystem::directory_iterator(outbox + "/Mail")) {
    if (entry.path().extension() == ".eml") mails.push_back(ReadWholeFile(entry.path().string()));
  }
  ASSERT_EQ(2u, mails.size());
  int plain = 0;
  int zipped = 0;
  for (const std::string& mail : mails) {
    plain += mail.find("pages.pdf") != std::string::npos && mail.find("pages.zip") == std::string::npos;
    zipped += mail.find("pages.zip") != std::string::npos;
  }
  EXPECT_EQ(1, plain);
  EXPECT_EQ(1, zipped);
  // The zipped mail's archive, read back by python, holds the document; the archive made for
  // sending is not left beside the document.
  EXPECT_FALSE(std::filesystem::exists(tmp_.Native("pages.zip")));
  std::string check =
      "cd '" + outbox + "/Mail' && python3 -c \"import email, glob, io, zipfile\n"
      "found = 0\n"
      "for name in glob.glob('*.eml'):\n"
      "    for part in email.message_from_binary_file(open(name, 'rb')).walk():\n"
      "        if part.get_filename() == 'pages.zip':\n"
      "            z = zipfile.ZipFile(io.BytesIO(part.get_payload(decode=True)))\n"
      "            assert z.testzip() is None and z.namelist() == ['pages.pdf'], z.namelist()\n"
      "            assert z.read('pages.pdf') == open('" + pages_ + "', 'rb').read()\n"
      "            found += 1\n"
      "assert found == 1, found\"";
  EXPECT_EQ(0, std::system(check.c_str()));
}

// A second start hands its file to the running viewer, which shows it, and ends.
TEST_F(FoliosetProgram, ASecondStartHandsItsFileOver) {
  std::string second_file = tmp_.Native("other.pdf");
  std::ofstream(second_file, std::ios::binary) << foliotest::ColouredPagesPdf(1, 200, 200);
  std::string err;
  int first = -9;
  std::thread running([&] {
    first = Run({pages_}, "expect window Penwickia - pages\n" + Shot("ready") +
                              "wait file " + tmp_.Native("second-ended") + "\nexpect window Penwickia - other\n" + Shot("handed") + "quit\n",
                &err);
  });
  EXPECT_TRUE(WaitForShot("ready"));
  std::string second = "PENWICK_RUNTIME_DIR='" + tmp_.Native() + "' PENWICK_HEADLESS=1 PENWICK_REGISTRY='" +
                       tmp_.Native("registry.sqlite3") + "' XDG_DATA_HOME='" + tmp_.Native() +
                       "' PENWICK_INPUT= DISPLAY= WAYLAND_DISPLAY= '" QRN_FOLIOSET "' '" + second_file +
                       "' 2>'" + tmp_.Native("second.txt") + "'";
  EXPECT_EQ(0, std::system(second.c_str())) << ReadWholeFile(tmp_.Native("second.txt"));
  std::ofstream(tmp_.Native("second-ended")).close();  // the second start has ended: the script goes on
  running.join();
  EXPECT_EQ(0, first) << err;
  // the small page fits the screen at the width: 200 pt at 144 dpi is 400 pixels, centred
  EXPECT_TRUE(Read("handed").Near(240, 200, Palette()[0].top));
}

}  // namespace

namespace {

// Word wrap: the page's text reflowed to the screen (black on white, no grey margin beside
// it), bigger at 150%; its zoom is kept under Zoom2, and a new start shows page view again.
TEST_F(FoliosetProgram, SwitchesToWordWrapAndBack) {
  if (SkipWithoutCorpus()) GTEST_SKIP() << "the corpus is not here";
  std::string paper = Corpus("TAMReview.pdf");
  std::string script = "command 40053\n" + Shot("wrap100") + "command 60000\n" + Shot("wrap150") +
                       "command 40052\n" + Shot("page") + "command 40053\n" + Shot("wrapagain") + "quit\n";
  std::string err;
  ASSERT_EQ(0, Run({paper}, script, &err)) << err;
  auto dark = [](uint32_t c) { return (c & 0xC0C0C0) == 0; };
  Snapshot wrap100 = Read("wrap100");
  Snapshot wrap150 = Read("wrap150");
  EXPECT_GT(wrap100.Count(0, kTop, 480, 588, dark), 8000);
  for (const Snapshot* shot : {&wrap100, &wrap150}) {
    EXPECT_EQ(0, shot->Count(0, kTop, 5, 588, dark)) << "nothing under the left margin";
    EXPECT_EQ(0, shot->Count(475, kTop, 480, 588, dark)) << "nor the right one";
    EXPECT_GT(shot->Count(440, kTop, 475, 588, dark), 0) << "lines reach the right";
  }
  // the same first lines in bigger letters: fewer of them fit above the same height
  EXPECT_GT(wrap150.Count(0, kTop, 480, 588, dark), 8000);
  EXPECT_NE(wrap100.rgb, wrap150.rgb);
  EXPECT_EQ(Read("wrapagain").rgb, wrap150.rgb) << "word wrap comes back at its own zoom";
  EXPECT_EQ("0", Registry(u"Zoom2"));
  EXPECT_EQ("150,100,50", Registry(u"ZoomLevels"));
  ASSERT_EQ(0, Run({paper}, Shot("restart") + "quit\n", &err)) << err;
  EXPECT_EQ(Read("restart").rgb, Read("page").rgb) << "a document opens in page view";
}

}  // namespace

namespace {

// A second start while the open dialog is up closes the dialog, opens the handed-over file
// and keeps its folder as InitialDir.
TEST_F(FoliosetProgram, AHandOverClosesTheOpenDialog) {
  std::filesystem::create_directories(tmp_.Native("docs"));
  std::string second_file = tmp_.Native("docs/other.pdf");
  std::ofstream(second_file, std::ios::binary) << foliotest::ColouredPagesPdf(1, 200, 200);
  std::string err;
  int first = -9;
  std::thread running([&] {
    first = Run({}, "command 40048\nexpect window Open\n" + Shot("ready") +
                        "wait file " + tmp_.Native("second-ended") + "\nexpect window Penwickia - other\nquit\n",
                &err);
  });
  EXPECT_TRUE(WaitForShot("ready"));
  std::string second = "PENWICK_RUNTIME_DIR='" + tmp_.Native() + "' PENWICK_HEADLESS=1 PENWICK_REGISTRY='" +
                       tmp_.Native("registry.sqlite3") + "' XDG_DATA_HOME='" + tmp_.Native() +
                       "' PENWICK_INPUT= DISPLAY= WAYLAND_DISPLAY= '" QRN_FOLIOSET "' '" + second_file +
                       "' 2>'" + tmp_.Native("second.txt") + "'";
  EXPECT_EQ(0, std::system(second.c_str())) << ReadWholeFile(tmp_.Native("second.txt"));
  std::ofstream(tmp_.Native("second-ended")).close();  // the second start has ended: the script goes on
  running.join();
  EXPECT_EQ(0, first) << err;
  std::u16string folder = tmp_.Device(u"docs\\");
  EXPECT_EQ(std::string(folder.begin(), folder.end()), Registry(u"InitialDir"));
}

// A storage card taken out: the document closes when its file is gone, else stays open.
TEST_F(FoliosetProgram, ClosesTheDocumentWhenItsFileIsGone) {
  std::string err;
  ASSERT_EQ(0, Run({pages_}, "device card-removed\nexpect window Penwickia - pages\nquit\n", &err)) << err;
  int result = -9;
  std::thread running([&] {
    result = Run({pages_}, "expect window Penwickia - pages\n" + Shot("ready") +
                               "wait gone " + pages_ + "\ndevice card-removed\nexpect window Penwickia\n" + Shot("closed") + "quit\n",
                 &err);
  });
  EXPECT_TRUE(WaitForShot("ready"));
  std::filesystem::remove(pages_);
  running.join();
  EXPECT_EQ(0, result) << err;
  Snapshot shot = Read("closed");
  EXPECT_TRUE(shot.Near(240, 300, foliotest::kWhite)) << std::hex << shot.At(240, 300);
}

}  // namespace

namespace {

// File Types opens the frame's options dialog; cancelling it goes back to the document.
TEST_F(FoliosetProgram, FileTypesOpensTheFramesOptions) {
  std::string err;
  ASSERT_EQ(0, Run({pages_}, "command 45268\nexpect window File Types\nanswer 40007\nexpect window Penwickia - pages\nquit\n",
                   &err))
      << err;
}

}  // namespace

namespace {

// The text lines of a snapshot between the screen's top bar and the first rule below it (a row
// mostly dark: an edit field's frame), counted as bands of rows with dark pixels.
int TextLinesAboveTheField(const Snapshot& shot) {
  auto dark_in_row = [&](int y) {
    return shot.Count(0, y, shot.width, y + 1, [](uint32_t c) { return (c & 0xC0C0C0) == 0; });
  };
  int y = 0;
  while (y < shot.height && dark_in_row(y) > shot.width * 6 / 10) ++y;  // the top bar
  int lines = 0;
  bool in_line = false;
  for (; y < shot.height; ++y) {
    long dark = dark_in_row(y);
    if (dark > shot.width * 6 / 10) break;
    if (dark > 0 && !in_line) ++lines;
    in_line = dark > 0;
  }
  return lines;
}

struct Screen {
  const char* size;
  int lines;  // the heading's lines and the file name's
};

class FoliosetScreens : public FoliosetProgram, public ::testing::WithParamInterface<Screen> {};

// The password prompt shows its whole heading, wrapped, above the field, and Enter in the field
// confirms the password as the OK soft key does.
TEST_P(FoliosetScreens, ThePasswordPromptShowsItsWholeTextAndEnterConfirms) {
  if (SkipWithoutCorpus()) GTEST_SKIP() << "the corpus is not here";
  std::string err;
  ASSERT_EQ(0, RunOnScript(tmp_, QRN_FOLIOSET, {Corpus("encrypted/rc4-40-user1.pdf")},
                           "answer cancel\nexpect window Password\n" + Shot("prompt") +
                               "type user1\nkey Enter\nexpect window Penwickia - rc4-40-user1\nquit\n",
                           {std::string("PENWICK_SCREEN=") + GetParam().size}, &err))
      << err;
  EXPECT_EQ(GetParam().lines, TextLinesAboveTheField(Read("prompt")));
}

INSTANTIATE_TEST_SUITE_P(Sizes, FoliosetScreens,
                         ::testing::Values(Screen{"480x640", 3}, Screen{"240x320", 3}, Screen{"320x240", 2}),
                         [](const ::testing::TestParamInfo<Screen>& info) { return std::string(info.param.size); });

}  // namespace
