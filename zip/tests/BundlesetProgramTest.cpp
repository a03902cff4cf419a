// The program Bundleset end to end: started on archives that Info-ZIP's zip makes in the test,
// driven by an input script (PENWICK_INPUT), its results compared with what unzip gives.
#include <stdlib.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "host/Host.h"
#include "host/tests/ScriptRunning.h"
#include "host/tests/ShellTesting.h"
#include "host/tests/TempFolder.h"
#include "frame/Settings.h"
#include "zip/tests/ZipTestSupport.h"

namespace {

using ziptest::ColourIn;
using ziptest::ReadFile;
using ziptest::Region;
using ziptest::SampleBytes;
using ziptest::Shell;
using ziptest::WriteFile;

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kGrey = 0x949294;  // the shell's greyed text (909090) on the 16-bit screen

std::string Narrow(const std::u16string& ascii) { return std::string(ascii.begin(), ascii.end()); }

class BundlesetProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.Ok());
    std::filesystem::create_directories(tmp_.Native("arch"));
    WriteFile(tmp_.Native("src/readme.txt"), "hello\n");
    WriteFile(tmp_.Native("src/docs/big.bin"), SampleBytes(5000, 1));
    WriteFile(tmp_.Native("src/docs/sub/inner.txt"), SampleBytes(300, 2));
    WriteFile(tmp_.Native("src/zeros.dat"), std::string(2000000, '\0'));
    ASSERT_EQ(0, Shell(tmp_.Native("src"), "zip -qr ../arch/a.zip readme.txt docs zeros.dat && "
                                           "zip -q0 ../arch/a.zip zeros.dat"));
    std::filesystem::create_directories(tmp_.Native("Documents"));
    unsetenv("XDG_DOCUMENTS_DIR");
    if (seed_) ziptest::SeedRegistryWithoutAssociationCheck(tmp_.Native("registry.sqlite3"));
  }

  int Run(const std::vector<std::string>& args, const std::string& script, std::string* err) {
    return RunOnScript(tmp_, QRN_BUNDLESET, args, script, {"XDG_DOCUMENTS_DIR=" + tmp_.Native("Documents")}, err);
  }

  // A value of the test's registry ("" when missing).
  std::u16string RegistryText(HKEY root, const WCHAR* key, const WCHAR* name) {
    setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
    WCHAR value[260] = {};
    if (ReadRegistryText(root, key, name, value, 260) != ERROR_SUCCESS) value[0] = 0;
    unsetenv("PENWICK_REGISTRY");
    return value;
  }

  std::string Documents(const std::string& name) { return tmp_.Native("Documents/" + name); }

  // Waits for a file the program's script writes (a snapshot: the step before it is done);
  // false when the program ended first.
  bool AwaitFile(const std::string& path, const bool* ended) {
    while (!std::filesystem::exists(path)) {
      if (*ended) return std::filesystem::exists(path);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }

  // The program runs the script on a.zip; once the script has written READY (its line
  // "snapshot READY"), a second start names `second` (b.zip, made here, by default), and the
  // file ENDED is made when it has ended (the script's "wait file ENDED").  True when the second
  // start ended before the script wrote LATER (a later snapshot).
  bool RunWithSecondStart(const std::string& script, std::string second_archive = "") {
    if (second_archive.empty()) {
      EXPECT_EQ(0, Shell(tmp_.Native("src"), "zip -q ../arch/b.zip readme.txt"));
      second_archive = tmp_.Native("arch/b.zip");
    }
    std::string err;
    int first = -9;
    bool ended = false;
    const std::string ready = tmp_.Native("ready.png"), later = tmp_.Native("later.png");
    const std::string second_ended = tmp_.Native("second-ended");
    std::string with_files = script;
    for (auto [name, path] : {std::pair<std::string, std::string>{"READY", ready}, {"LATER", later},
                              {"ENDED", second_ended}}) {
      size_t at = with_files.find(name);
      if (at != std::string::npos) with_files.replace(at, name.size(), path);
    }
    std::thread running([&] {
      first = Run({tmp_.Native("arch/a.zip")}, with_files, &err);
      ended = true;
    });
    bool before_later = false;
    if (AwaitFile(ready, &ended)) {
      // Bounded, so that a start that waits on the running program fails instead of hanging.
      std::string second = "PENWICK_RUNTIME_DIR='" + tmp_.Native() + "' PENWICK_HEADLESS=1 PENWICK_REGISTRY='" +
                           tmp_.Native("registry.sqlite3") + "' XDG_DATA_HOME='" + tmp_.Native() +
                           "' PENWICK_INPUT= DISPLAY= WAYLAND_DISPLAY= timeout 120 '" QRN_BUNDLESET "' '" +
                           second_archive + "' 2>second.txt";
      EXPECT_EQ(0, Shell(tmp_.Native(), second)) << ReadFile(tmp_.Native("second.txt"));
      before_later = !std::filesystem::exists(later);
      std::ofstream(second_ended).close();
    } else {
      ADD_FAILURE() << "the script did not reach its snapshot";
    }
    running.join();
    EXPECT_EQ(0, first) << err;
    return before_later;
  }

  bool seed_ = true;

  TempFolder tmp_;
};

// The list, moves into a folder and back, an entry, a folder and the whole archive extracted
// (saved into the documents folder under the proposed names), each the bytes unzip gives.
TEST_F(BundlesetProgram, ListsMovesAndExtractsAsUnzipDoes) {
  std::string snapshot = tmp_.Native("list.png");
  std::string script =
      "expect window Penwickia - a\n"
      "snapshot " + snapshot + "\n"
      // docs is selected (blue band behind it), the others not
      "expect pixel 240 115 000084\n"
      "expect pixel 240 145 FFFFFF\n"
      "key Enter\n"
      "snapshot " + tmp_.Native("docs.png") + "\n"
      // in docs: "..", sub, big.bin; sub extracted as a folder
      "key Down\n"
      "command 45203\n"
      "expect window Save As\n"
      "answer ok\n"
      "key Back\n"
      // back at the root: readme.txt extracted
      "key Down\n"
      "command 45203\n"
      "answer ok\n"
      // everything: the system's save dialog proposes "a", the archive's name without ".zip"
      "command 32781\n"
      "expect window Save Zip File\n"
      "key Enter\n"
      "quit\n";
  std::string err;
  ASSERT_EQ(0, Run({tmp_.Native("arch/a.zip")}, script, &err)) << err;
  ASSERT_EQ(0, Shell(tmp_.Native(), "unzip -qo arch/a.zip -d oracle"));
  EXPECT_EQ(0, Shell(tmp_.Native(), "diff -r oracle/docs/sub Documents/sub")) << "the folder";
  EXPECT_EQ(ReadFile(tmp_.Native("oracle/readme.txt")), ReadFile(Documents("readme.txt")));
  EXPECT_EQ(0, Shell(tmp_.Native(), "diff -r oracle Documents/a")) << "the whole archive";
}

// The password is asked at extraction; a wrong one shows the message and asks again.
TEST_F(BundlesetProgram, AsksThePasswordAgainAfterAWrongOne) {
  WriteFile(tmp_.Native("src/secret.txt"), SampleBytes(4000, 3));
  ASSERT_EQ(0, Shell(tmp_.Native("src"), "zip -q -P right ../arch/p.zip secret.txt"));
  std::string script =
      "command 45203\n"
      "answer ok\n"
      "expect window Password\n"
      "type wrong\n"
      "answer 40005\n"
      "expect window Wrong Password\n"
      "answer ok\n"
      "expect window Password\n"
      "type right\n"
      "answer 40005\n"
      "quit\n";
  std::string err;
  ASSERT_EQ(0, Run({tmp_.Native("arch/p.zip")}, script, &err)) << err;
  EXPECT_EQ(SampleBytes(4000, 3), ReadFile(Documents("secret.txt")));
}

// A cancelled password extracts nothing and shows nothing more.
TEST_F(BundlesetProgram, ACancelledPasswordLeavesNoFile) {
  WriteFile(tmp_.Native("src/secret.txt"), SampleBytes(4000, 3));
  ASSERT_EQ(0, Shell(tmp_.Native("src"), "zip -q -P right ../arch/p.zip secret.txt"));
  std::string err;
  ASSERT_EQ(0, Run({tmp_.Native("arch/p.zip")},
                   "command 45203\nanswer ok\nexpect window Password\nanswer 40007\n"
                   "expect window Penwickia - p\nquit\n",
                   &err))
      << err;
  EXPECT_FALSE(std::filesystem::exists(Documents("secret.txt")));
}

// A second start hands its archive to the running program, which lists it, and ends.
TEST_F(BundlesetProgram, ASecondStartHandsItsArchiveOver) {
  RunWithSecondStart("expect window Penwickia - a\nsnapshot READY\nwait file ENDED\nexpect window Penwickia - b\nquit\n");
}

// A second start whose file cannot be read returns at once, while the running program shows the
// error (here still unanswered); the running program keeps the archive it had open.
TEST_F(BundlesetProgram, AHandOverOfAnUnreadableFileReturnsAndKeepsTheOpenArchive) {
  WriteFile(tmp_.Native("arch/broken.zip"), "PK\x03\x04 not an archive");
  EXPECT_TRUE(RunWithSecondStart("expect window Penwickia - a\nsnapshot READY\nwait file ENDED\nexpect window Error\n"
                                 "snapshot LATER\nanswer ok\nexpect window Penwickia - a\nkey Enter\n"
                                 "expect window Penwickia - a\nquit\n",
                                 tmp_.Native("arch/broken.zip")))
      << "the second start waited for the error box";
}

// "-zip A:B" packs a file and a folder into an archive beside the first path and ends;
// "-zipS" also leaves the archive's path in UniqueFilePath.
TEST_F(BundlesetProgram, PacksThePathListAndEnds) {
  for (const char* mode : {"-zip", "-zipS"}) {
    SCOPED_TRACE(mode);
    std::filesystem::remove(tmp_.Native("src/readme.zip"));
    std::string list = Narrow(tmp_.Device(u"src\\readme.txt")) + ":" +
                       Narrow(tmp_.Device(u"src\\docs\\"));
    std::string err;
    ASSERT_EQ(0, Run({mode, list}, "", &err)) << err;
    ASSERT_EQ(0, Shell(tmp_.Native("src"), "unzip -tq readme.zip >/dev/null"));
    EXPECT_EQ(0, Shell(tmp_.Native("src"), "unzip -Z1 readme.zip | sort | tr '\\n' ' ' | "
                                           "grep -qx 'docs/big.bin docs/sub/inner.txt readme.txt '"))
        << "no folder entries, no folder entries; the folder's files under its name";
    setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
    HKEY key = nullptr;
    WCHAR value[260] = {};
    DWORD bytes = sizeof value;
    bool found = RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Penwick\\Bundleset", 0, KEY_READ, &key) ==
                     ERROR_SUCCESS &&
                 RegQueryValueExW(key, u"UniqueFilePath", nullptr, nullptr, reinterpret_cast<BYTE*>(value), &bytes) ==
                     ERROR_SUCCESS;
    if (key != nullptr) RegCloseKey(key);
    if (std::string(mode) == "-zipS") {
      EXPECT_TRUE(found);
      EXPECT_EQ(tmp_.Device(u"src\\readme.zip"), std::u16string(value));
    } else {
      EXPECT_FALSE(found);
    }
    unsetenv("PENWICK_REGISTRY");
  }
}

}  // namespace

namespace {

// A list whose path is missing: the failure is reported (caption 1026) and no archive is left.
TEST_F(BundlesetProgram, AFailedPackingIsReportedAndLeavesNoArchive) {
  std::string list = Narrow(tmp_.Device(u"src\\missing.txt"));
  std::string err;
  ASSERT_EQ(0, Run({"-zip", list}, "expect window Error\nanswer ok\n", &err)) << err;
  EXPECT_FALSE(std::filesystem::exists(tmp_.Native("src/missing.zip")));
}

}  // namespace

// The menu bar: the left soft key extracts once an archive is listed, the right one opens the
// menu, whose Extract All runs the extraction; Back (handed over by the bar) leaves a folder.
TEST_F(BundlesetProgram, TheSoftKeysDriveTheMenuBar) {
  std::string bar = tmp_.Native("bar.png");
  std::string script =
      "expect window Penwickia - a\n"
      "snapshot " + bar + "\n"
      // docs is selected: the left soft key extracts it
      "softkey 1\n"
      "expect window Save As\n"
      "answer ok\n"
      "key Enter\n"
      "key Back\n"
      "expect window Penwickia - a\n"
      // the menu's third line: Extract All
      "softkey 2\n"
      "key Down Down Enter\n"
      "expect window Save Zip File\n"
      "key Enter\n"
      "quit\n";
  std::string err;
  ASSERT_EQ(0, Run({tmp_.Native("arch/a.zip")}, script, &err)) << err;
  EXPECT_GT(ColourIn(bar, 0, 588, 240, 640, kWhite), 0) << "Extract is enabled";
  EXPECT_EQ(0, ColourIn(bar, 0, 588, 240, 640, kGrey)) << "Extract is not greyed";
  ASSERT_EQ(0, Shell(tmp_.Native(), "unzip -qo arch/a.zip -d oracle"));
  EXPECT_EQ(0, Shell(tmp_.Native(), "diff -r oracle/docs Documents/docs")) << "the folder by the soft key";
  EXPECT_EQ(0, Shell(tmp_.Native(), "diff -r oracle Documents/a")) << "the whole archive by the menu";
}

// Without an archive the Extract button is greyed and so are Open Entry and Extract All in the
// menu (choosing them does nothing); with one listed they are not.
TEST_F(BundlesetProgram, GreysWhatNeedsAnArchive) {
  long added[2] = {-1, -1};
  for (bool archive : {false, true}) {
    SCOPED_TRACE(archive ? "archive" : "none");
    std::string plain = tmp_.Native(archive ? "plain1.png" : "plain0.png");
    std::string menu = tmp_.Native(archive ? "menu1.png" : "menu0.png");
    std::string script = "snapshot " + plain + "\nsoftkey 2\nsnapshot " + menu + "\n";
    // no archive: Open Entry and Extract All chosen stay unchosen (no dialog follows); Open
    // Archive's line is first, Back closes the menu
    if (!archive) script += "key Down Enter Down Enter\nkey Back\nsoftkey 1\nexpect window Penwickia\n";
    script += "quit\n";
    std::vector<std::string> args;
    if (archive) args.push_back(tmp_.Native("arch/a.zip"));
    std::string err;
    ASSERT_EQ(0, Run(args, script, &err)) << err;
    EXPECT_EQ(archive ? 0 : 1, ColourIn(plain, 0, 588, 240, 640, kGrey) > 0 ? 1 : 0) << "Extract greyed";
    EXPECT_EQ(archive ? 1 : 0, ColourIn(plain, 0, 588, 240, 640, kWhite) > 0 ? 1 : 0) << "Extract white";
    added[archive] = ColourIn(menu, 0, 0, 480, 588, kGrey) - ColourIn(plain, 0, 0, 480, 588, kGrey);
    EXPECT_FALSE(std::filesystem::exists(Documents("a"))) << "nothing extracted";
  }
  // the separator is grey in both; the two greyed lines only without an archive
  EXPECT_GT(added[1], 0);
  EXPECT_GT(added[0], added[1]);
}

// Extract All proposes the archive's name without its extension and makes the folder as typed:
// text typed after the proposal is kept, with or without dots in it.
TEST_F(BundlesetProgram, ExtractAllMakesTheFolderAsNamed) {
  ASSERT_EQ(0, Shell(tmp_.Native(), "cp arch/a.zip arch/multi.zip"));
  struct Case {
    std::string typed;
    std::string folder;
  };
  for (const Case& c : {Case{"", "multi"}, Case{"_abc", "multi_abc"}, Case{".docx_abc", "multi.docx_abc"},
                        Case{".zip", "multi.zip"}}) {
    SCOPED_TRACE(c.typed);
    std::string script = "expect window Penwickia - multi\ncommand 32781\nexpect window Save Zip File\n" +
                         (c.typed.empty() ? std::string() : "type " + c.typed + "\n") + "key Enter\n"
                         "expect window Penwickia - multi\nquit\n";
    std::string err;
    ASSERT_EQ(0, Run({tmp_.Native("arch/multi.zip")}, script, &err)) << err;
    EXPECT_EQ("hello\n", ReadFile(Documents(c.folder + "/readme.txt")));
    std::vector<std::string> made;
    for (const auto& item : std::filesystem::directory_iterator(tmp_.Native("Documents"))) {
      made.push_back(item.path().filename().string());
    }
    EXPECT_EQ(std::vector<std::string>{c.folder}, made);
    std::filesystem::remove_all(Documents(c.folder));
  }
}

// Failures in the program: a file that is not an archive and an empty archive are told when
// opened; an entry with a bad CRC ends Extract All, told, and leaves no empty folder; a clash
// between the file x and the folder x/ numbers the file, is told, and the rest is extracted.
TEST_F(BundlesetProgram, FailuresAreToldAndClashesGoOn) {
  ASSERT_EQ(0, Shell(tmp_.Native(), "python3 '" QRN_SOURCE_DIR "/zip/tests/make_archives.py' arch"));
  std::string extract_all = "command 32781\nexpect window Save Zip File\nkey Enter\n";
  struct Case {
    std::string archive;
    std::string steps;
  };
  std::map<std::string, std::vector<uint8_t>> boxes;
  for (const Case& c : {Case{"text.zip", ""}, Case{"pdf.zip", ""}, Case{"zero.zip", ""}, Case{"empty.zip", ""},
                        Case{"cut.zip", ""}, Case{"crc.zip", extract_all}, Case{"clash.zip", extract_all}}) {
    SCOPED_TRACE(c.archive);
    std::string shot = tmp_.Native("box.png");
    std::string err;
    ASSERT_EQ(0, Run({tmp_.Native("arch/" + c.archive)},
                     c.steps + "expect window Error\nsnapshot " + shot + "\nanswer ok\nquit\n", &err))
        << err;
    boxes[c.archive] = Region(shot, 0, 52, 480, 588);
  }
  // Each kind of failure has a text of its own: the boxes of kinds that differ differ.
  EXPECT_EQ(boxes["text.zip"], boxes["pdf.zip"]) << "both are no archive";
  EXPECT_EQ(boxes["text.zip"], boxes["zero.zip"]);
  for (const char* a : {"text.zip", "empty.zip", "cut.zip", "crc.zip", "clash.zip"}) {
    for (const char* b : {"text.zip", "empty.zip", "cut.zip", "crc.zip", "clash.zip"}) {
      if (std::string(a) < b) {
        EXPECT_NE(boxes[a], boxes[b]) << a << " and " << b;
      }
    }
  }
  EXPECT_FALSE(std::filesystem::exists(Documents("crc"))) << "no empty folder is left";
  EXPECT_EQ("the file x", ReadFile(Documents("clash/x_1")));
  EXPECT_EQ("in the folder", ReadFile(Documents("clash/x/y.txt")));
  EXPECT_EQ("after", ReadFile(Documents("clash/after.txt")));
}

// The status line is read at a glance at the default screen's 192 dpi: its text (the listed
// folder) stands taller than the 96-dpi system font's would.
TEST_F(BundlesetProgram, TheStatusLineIsSizedForTheScreen) {
  std::string shot = tmp_.Native("status.png");
  std::string err;
  ASSERT_EQ(0, Run({tmp_.Native("arch/a.zip")}, "key Down\nkey Enter\nexpect window Error\nanswer ok\n"
                   "key Up\nkey Enter\nsnapshot " + shot + "\nquit\n", &err))
      << err;
  // The rows of the status line (below the task bar, 52 pixels at 192 dpi) with dark pixels
  // of text in them: the folder's path in a font of 9 points at 192 dpi.
  int inked_rows = 0;
  int first = -1, last = -1;
  for (int y = 52; y < 52 + 48; ++y) {
    std::vector<uint8_t> row = Region(shot, 4, y, 476, y + 1);
    ASSERT_FALSE(row.empty());
    int dark = 0;
    for (size_t i = 0; i + 2 < row.size(); i += 3) dark += row[i] < 90 && row[i + 1] < 90 && row[i + 2] < 90;
    if (dark > 0 && dark < 200) {
      ++inked_rows;
      if (first < 0) first = y;
      last = y;
    }
  }
  EXPECT_GE(last - first + 1, 16) << "the text is " << last - first + 1 << " pixels high";
  EXPECT_GT(inked_rows, 10);
}

// An entry that no program opens (headless, so not even the desktop's opener) is said to be
// so, by name; the list stays and takes keys again.
TEST_F(BundlesetProgram, AnEntryNoProgramOpensIsSaidToBeSo) {
  std::string shot = tmp_.Native("box.png"), after = tmp_.Native("after.png");
  std::string err;
  ASSERT_EQ(0, Run({tmp_.Native("arch/a.zip")},
                   "key Down\nkey Enter\nexpect window Error\nsnapshot " + shot +
                       "\nanswer ok\nkey Up\nsnapshot " + after + "\nquit\n",
                   &err))
      << err;
  std::vector<uint8_t> box = Region(shot, 0, 52, 480, 588);
  std::vector<uint8_t> list = Region(after, 0, 52, 480, 588);
  EXPECT_NE(box, list) << "no box was shown";
}

// Extract All into a folder that exists asks before replacing each file there: No keeps it,
// Yes replaces it, Cancel keeps it and every other file that exists without asking again.
TEST_F(BundlesetProgram, ExtractAllAsksBeforeReplacingFiles) {
  struct Case {
    std::string answers;
    std::string readme;
    std::string big;
  };
  for (const Case& c : {Case{"answer no\nexpect window Replace File\nanswer yes\n", "hello\n", "my big\n"},
                        Case{"answer yes\nexpect window Replace File\nanswer no\n", "mine\n", SampleBytes(5000, 1)},
                        Case{"answer cancel\n", "mine\n", "my big\n"}}) {
    SCOPED_TRACE(c.answers);
    std::filesystem::remove_all(Documents("a"));
    WriteFile(Documents("a/readme.txt"), "mine\n");
    WriteFile(Documents("a/docs/big.bin"), "my big\n");
    // docs/big.bin is asked first (folders before files), then readme.txt
    std::string script = "command 32781\nexpect window Save Zip File\nkey Enter\nexpect window Folder Exists\n"
                         "answer yes\nexpect window Replace File\n" + c.answers +
                         "expect window Penwickia - a\nquit\n";
    std::string err;
    ASSERT_EQ(0, Run({tmp_.Native("arch/a.zip")}, script, &err)) << err;
    EXPECT_TRUE(c.big == ReadFile(Documents("a/docs/big.bin"))) << ReadFile(Documents("a/docs/big.bin")).size();
    EXPECT_EQ(c.readme, ReadFile(Documents("a/readme.txt")));
    EXPECT_TRUE(std::string(2000000, '\0') == ReadFile(Documents("a/zeros.dat"))) << "a new file is not asked for";
  }
}

// A target that exists is replaced only after the question "Replace File" says Yes.
TEST_F(BundlesetProgram, AsksBeforeReplacingAFile) {
  WriteFile(Documents("readme.txt"), "mine\n");
  for (const char* answer : {"no", "yes"}) {
    SCOPED_TRACE(answer);
    std::string script = std::string("key Down\ncommand 45203\nexpect window Save As\nanswer ok\n"
                                     "expect window Replace File\nanswer ") + answer + "\nquit\n";
    std::string err;
    ASSERT_EQ(0, Run({tmp_.Native("arch/a.zip")}, script, &err)) << err;
    EXPECT_EQ(std::string(answer) == "yes" ? "hello\n" : "mine\n", ReadFile(Documents("readme.txt")));
  }
}

// About shows the frame's about box from the module, closed by OK; the texts come through the
// frame's module loading (the title and the replace question above, the status line here).
TEST_F(BundlesetProgram, AboutShowsTheFramesBox) {
  std::string err;
  ASSERT_EQ(0, Run({tmp_.Native("arch/a.zip")},
                   "command 32782\nexpect window About Bundleset\xE2\x84\xA2\nanswer ok\nexpect window Penwickia - a\n"
                   "softkey 2\nkey Up Up Enter\nexpect window About Bundleset\xE2\x84\xA2\nanswer ok\nquit\n",
                   &err))
      << err;
}

namespace {

// A fresh device: the start writes the suite's entries and asks whether to take .zip; OK
// registers the zip program as its handler, and the next start asks nothing.
class BundlesetFreshDevice : public BundlesetProgram {
 protected:
  BundlesetFreshDevice() { seed_ = false; }
};

TEST_F(BundlesetFreshDevice, TakesTheZipAssociationWhenAsked) {
  std::string err;
  ASSERT_EQ(0, Run({tmp_.Native("arch/a.zip")}, "expect window File Associations\nanswer ok\nexpect window Penwickia - a\nquit\n",
                   &err))
      << err;
  EXPECT_EQ(u"qrn.zipfile", RegistryText(HKEY_CLASSES_ROOT, u".zip", nullptr));
  std::u16string program = RegistryText(HKEY_CURRENT_USER, kBundlesetKey, u"InstallPath");
  EXPECT_EQ(host::DevicePath(QRN_BUNDLESET) + u".exe", program);
  EXPECT_EQ(u"\"" + program + u"\" \"%1\"", RegistryText(HKEY_CLASSES_ROOT, u"qrn.zipfile\\shell\\open\\command", nullptr));
  // Asked again, the first line would not find the main window's title.
  ASSERT_EQ(0, Run({tmp_.Native("arch/a.zip")}, "expect window Penwickia - a\nquit\n", &err)) << err;
}

// On a fresh device a pack from the command line (scripts, the other programs' Send Zipped)
// asks nothing, packs and ends; the question waits for a start a person sees.
TEST_F(BundlesetFreshDevice, APackFromTheCommandLineAsksNothing) {
  std::string list = Narrow(tmp_.Device(u"src\\readme.txt"));
  // No script answers anything: a question would keep the start from ending until the bound.
  std::string command = "PENWICK_RUNTIME_DIR='" + tmp_.Native() + "' PENWICK_HEADLESS=1 PENWICK_REGISTRY='" +
                        tmp_.Native("registry.sqlite3") + "' XDG_DATA_HOME='" + tmp_.Native() +
                        "' PENWICK_INPUT= DISPLAY= WAYLAND_DISPLAY= timeout 120 '" QRN_BUNDLESET "' -zip '" + list +
                        "' 2>pack.txt";
  ASSERT_EQ(0, Shell(tmp_.Native(), command)) << ReadFile(tmp_.Native("pack.txt"));
  EXPECT_EQ(0, Shell(tmp_.Native("src"), "unzip -tq readme.zip >/dev/null"));
  EXPECT_EQ(0, Shell(tmp_.Native("src"), "unzip -Z1 readme.zip | grep -qx readme.txt"));
  EXPECT_EQ(u"", RegistryText(HKEY_CLASSES_ROOT, u".zip", nullptr)) << "nobody was asked";
  std::string err;
  ASSERT_EQ(0, Run({tmp_.Native("arch/a.zip")}, "expect window File Associations\nanswer cancel\nquit\n", &err))
      << "the next start a person sees asks: " << err;
}

// Open Archive: the shell's open dialog (zip files only) in the documents folder at first; the
// chosen archive is listed and its folder remembered.
TEST_F(BundlesetProgram, OpensAnArchiveThroughTheOpenDialog) {
  ASSERT_EQ(0, Shell(tmp_.Native("src"), "zip -q ../Documents/b.zip readme.txt && cp readme.txt ../Documents/"));
  std::string err;
  ASSERT_EQ(0, Run({}, "command 32773\nexpect window Open\nkey Enter\nexpect window Penwickia - b\n"
                       "command 32773\nexpect window Open\nsoftkey 2\nexpect window Penwickia - b\nquit\n",
                   &err))
      << err;
  EXPECT_EQ(tmp_.Device(u"Documents\\"), RegistryText(HKEY_CURRENT_USER, kBundlesetKey, u"InitialDir"));
}

// The open dialog takes its own keys: the left soft key opens the chosen archive, the right
// one and Back cancel it (the main window's bar neither opens its menu over it nor hides the
// program).  After a cancel, Enter reaches the empty main window and opens nothing.
TEST_F(BundlesetProgram, TheOpenDialogTakesItsSoftKeysAndBack) {
  ASSERT_EQ(0, Shell(tmp_.Native("src"), "zip -q ../Documents/b.zip readme.txt"));
  struct Case {
    std::string keys;
    std::string title;
  };
  for (const Case& c : {Case{"softkey 1", "Penwickia - b"}, Case{"softkey 2\nkey Enter", "Penwickia"},
                        Case{"key Back\nkey Enter", "Penwickia"}}) {
    SCOPED_TRACE(c.keys);
    std::string shot = tmp_.Native("after.png");
    std::string err;
    ASSERT_EQ(0, Run({}, "command 32773\nexpect window Open\n" + c.keys + "\nexpect window " + c.title +
                             "\nsnapshot " + shot + "\nquit\n",
                     &err))
        << err;
    // No menu was opened: its button is not drawn pressed (the bar's 4070C0 on the 16-bit screen).
    EXPECT_EQ(0, ColourIn(shot, 0, 0, 480, 640, 0x4271C6));
    // The main window is shown with its bar.
    EXPECT_GT(ColourIn(shot, 0, 588, 480, 640, 0x214184), 0);
  }
}

// Extract All's save dialog takes its own soft keys too: the right one cancels it (no menu
// opens over it, nothing is extracted), the left one takes the proposed name.
TEST_F(BundlesetProgram, ExtractAllsDialogTakesItsSoftKeys) {
  std::string shot = tmp_.Native("after.png");
  std::string err;
  ASSERT_EQ(0, Run({tmp_.Native("arch/a.zip")}, "command 32781\nexpect window Save Zip File\nsoftkey 2\n"
                                                "expect window Penwickia - a\nsnapshot " + shot + "\nquit\n",
                   &err))
      << err;
  EXPECT_EQ(0, ColourIn(shot, 0, 0, 480, 640, 0x4271C6)) << "no menu opened";
  EXPECT_FALSE(std::filesystem::exists(Documents("a")));
  ASSERT_EQ(0, Run({tmp_.Native("arch/a.zip")}, "command 32781\nexpect window Save Zip File\nsoftkey 1\n"
                                                "expect window Penwickia - a\nquit\n",
                   &err))
      << err;
  EXPECT_EQ("hello\n", ReadFile(Documents("a/readme.txt")));
}

// A second start while the open dialog is up closes the dialog, lists the handed-over archive
// and remembers its folder for the next open dialog.
TEST_F(BundlesetProgram, AHandOverClosesTheOpenDialog) {
  RunWithSecondStart("command 32773\nexpect window Open\nsnapshot READY\nwait file ENDED\nexpect window Penwickia - b\nquit\n");
  EXPECT_EQ(tmp_.Device(u"arch\\"), RegistryText(HKEY_CURRENT_USER, kBundlesetKey, u"InitialDir"));
}

// Folders and files carry the shell's small icons, beside docs and beside readme.txt,
// within the 22 pixels of the icon column.
TEST_F(BundlesetProgram, ListsTheShellsIcons) {
  std::string shot = tmp_.Native("icons.png");
  std::string err;
  std::string first = tmp_.Native("icons0.png");
  ASSERT_EQ(0, Run({tmp_.Native("arch/a.zip")},
                   "expect window Penwickia - a\nsnapshot " + first + "\nkey Down\nsnapshot " + shot + "\nquit\n", &err))
      << err;
  // Before: the page beside readme.txt on white shows its outline (the mask drawn black first).
  EXPECT_LT(ColourIn(first, 0, 108, 22, 134, kWhite), 22 * 26) << "a page beside readme.txt";
  // Below the task bar (52) and the status line (24): row 1 (docs, 76..106) is not selected
  // now; row 2 (readme.txt) is.
  long folder_row = ColourIn(shot, 0, 78, 22, 104, kWhite);
  EXPECT_GT(folder_row, 0);
  EXPECT_LT(folder_row, 22 * 26) << "an icon beside docs";
  EXPECT_GT(ColourIn(shot, 0, 108, 22, 134, 0x000084), 0) << "the selection's colour shows around the icon";
  EXPECT_LT(ColourIn(shot, 0, 108, 22, 134, 0x000084), 22 * 26) << "an icon beside readme.txt";
}

// File Types opens the frame's options dialog; cancelling it changes nothing.
TEST_F(BundlesetProgram, FileTypesOpensTheOptions) {
  std::string err;
  ASSERT_EQ(0, Run({tmp_.Native("arch/a.zip")},
                   "command 45268\nexpect window File Types\nanswer 40007\nexpect window Penwickia - a\nquit\n", &err))
      << err;
  EXPECT_EQ(u"", RegistryText(HKEY_CLASSES_ROOT, u".zip", nullptr));
}

}  // namespace

namespace {

// With SaveTempFilesToMyDocs an entry opened for viewing goes into the documents folder (the
// save folder of its type), read-only, and is deleted when the program ends.
TEST_F(BundlesetProgram, ViewingIntoTheDocumentsFolder) {
  setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
  ASSERT_EQ(ERROR_SUCCESS, WriteRegistryDword(HKEY_CURRENT_USER, kBundlesetKey, u"SaveTempFilesToMyDocs", 1, true));
  unsetenv("PENWICK_REGISTRY");
  std::string err;
  int status = -9;
  // Headless, no program opens the file: the box that says so is answered.
  // The box stays until the test has looked at the file ("seen" made).
  const std::string seen = tmp_.Native("seen");
  std::thread running([&] {
    status = Run({tmp_.Native("arch/a.zip")},
                 "key Down\nkey Enter\nexpect window Error\nwait file " + seen + "\nanswer ok\nquit\n", &err);
  });
  std::string opened = Documents("readme.txt");
  // Extracted, then made read-only.
  bool read_only = false;
  for (int i = 0; i < 6000 && !read_only; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    read_only = std::filesystem::exists(opened) &&
                (std::filesystem::status(opened).permissions() & std::filesystem::perms::owner_write) ==
                    std::filesystem::perms::none;
  }
  std::ofstream(seen).close();
  running.join();
  ASSERT_EQ(0, status) << err;
  EXPECT_TRUE(read_only) << "opened, read-only, in the documents folder";
  EXPECT_FALSE(std::filesystem::exists(opened)) << "deleted at the end";
}

}  // namespace

namespace {

// Names beyond ASCII in the program: an Info-ZIP archive with a name in code page 437 (bytes
// 0x81 and 0xE1, not UTF-8) and an entry with the language-encoding flag, listed and extracted
// whole under the names python's zipfile reads.
TEST_F(BundlesetProgram, ExtractsNamesInCodePage437AndUtf8) {
  // python writes the flagged entry, Info-ZIP adds its own (python's appending would rewrite the
  // other's name in the central directory only).
  ASSERT_EQ(0, Shell(tmp_.Native(), "python3 -c \"import zipfile; z = zipfile.ZipFile('arch/n.zip', 'w'); "
                                    "z.writestr('\\u65e5\\u672c.txt', 'u'); z.close()\" && mkdir cp && cd cp && "
                                    "printf 'g' > \"$(printf 'gr\\201n \\341.txt')\" && zip -q ../arch/n.zip *"));
  std::string err;
  ASSERT_EQ(0, Run({tmp_.Native("arch/n.zip")}, "expect window Penwickia - n\ncommand 32781\nexpect window Save Zip File\n"
                                                "key Enter\nquit\n",
                   &err))
      << err;
  EXPECT_EQ("g", ReadFile(Documents("n/gr\u00fcn \u00df.txt")));
  EXPECT_EQ("u", ReadFile(Documents("n/\u65e5\u672c.txt")));
  EXPECT_EQ(0, Shell(tmp_.Native(), "python3 -c \"import zipfile; n = sorted(zipfile.ZipFile('arch/n.zip').namelist()); "
                                    "assert n == ['gr\\u00fcn \\u00df.txt', '\\u65e5\\u672c.txt'], n\""));
}

}  // namespace

namespace {

// The storage card taken out: an archive that went with it is closed, the title is the
// program's alone again.
TEST_F(BundlesetProgram, ClosesAnArchiveThatWentWithTheCard) {
  std::string err;
  int status = -9;
  bool ended = false;
  const std::string ready = tmp_.Native("ready.png");
  std::thread running([&] {
    status = Run({tmp_.Native("arch/a.zip")},
                 "expect window Penwickia - a\nsnapshot " + ready +
                     "\nwait gone " + tmp_.Native("arch/a.zip") + "\ndevice card-removed\nexpect window Penwickia\nquit\n",
                 &err);
    ended = true;
  });
  // The card goes once the archive is open and listed.
  EXPECT_TRUE(AwaitFile(ready, &ended));
  std::filesystem::remove(tmp_.Native("arch/a.zip"));
  running.join();
  EXPECT_EQ(0, status) << err;
}

}  // namespace
