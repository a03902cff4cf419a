// The program Tallyset end to end, headless on input scripts (PENWICK_INPUT): a corpus .xls
// shown with its bars and soft keys, the files and registry values a start leaves, the start
// after a kill, the question when the document being edited has vanished, refused files, and a
// start that is not meant to run at all.
#include <signal.h>
#include <spawn.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/Settings.h"
#include "host/Host.h"
#include "host/files/PathMapping.h"
#include "host/tests/ScriptRunning.h"
#include "host/tests/ShellTesting.h"
#include "host/tests/TempFolder.h"
#include "sheet/app/tests/AnsweredAssociations.h"

namespace {

const std::string kCorpus = std::string(QRN_SOURCE_DIR) + "/../shared/corpus/";

class TallysetProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.Ok());
    std::filesystem::create_directory(Documents());
    tallyset_test::AnswerAssociationQuestion(tmp_.Native("registry.sqlite3"));
  }

  // The documents folder, where Save As puts a file, is the test's own.
  int Run(const std::vector<std::string>& args, const std::string& script, std::string* err = nullptr) {
    return RunOnScript(tmp_, QRN_TALLYSET, args, script,
                       {"TALLYSET_DRAWN_TEXTS=" + Texts(), "XDG_DOCUMENTS_DIR=" + Documents()}, err);
  }
  std::string Documents() const { return tmp_.Native("Documents"); }
  std::string Texts() const { return tmp_.Native("texts.txt"); }
  std::string Png(const std::string& name) const { return tmp_.Native(name + ".png"); }
  std::string DataFolder() const { return tmp_.Native("penwick/Tallyset"); }

  // A value of the program key, as the program left it in the test's registry.
  std::string Registry(const std::u16string& name) {
    setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
    WCHAR text[260] = {};
    DWORD number = 0;
    std::string value = "(missing)";
    if (ReadRegistryText(HKEY_CURRENT_USER, kTallysetKey, name.c_str(), text, 260) == 0) {
      std::u16string wide = text;
      value = std::string(wide.begin(), wide.end());
    } else if (ReadRegistryDword(HKEY_CURRENT_USER, kTallysetKey, name.c_str(), &number) == 0) {
      value = std::to_string(number);
    }
    unsetenv("PENWICK_REGISTRY");
    return value;
  }
  void SetRegistryText(const std::u16string& name, const std::u16string& text) {
    setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
    WriteRegistryText(HKEY_CURRENT_USER, kTallysetKey, name.c_str(), text.c_str(), true);
    unsetenv("PENWICK_REGISTRY");
  }

  // The test's registry gone, its write-ahead log with it; the first start's question stays
  // answered.
  void ForgetRegistry() {
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(tmp_.Native(std::string("registry.sqlite3") + suffix));
    tallyset_test::AnswerAssociationQuestion(tmp_.Native("registry.sqlite3"));
  }

  bool Corpus(const std::string& name) { return std::filesystem::exists(kCorpus + name); }

  // Starts the program on a script in a folder of its own that ends without quit, so that the
  // program goes on running: its process id (0 when it could not be started).
  pid_t Start(const std::vector<std::string>& args, const std::string& script) {
    std::ofstream(tmp_.Native("running.txt")) << script;
    std::vector<std::string> env = {
        "PENWICK_INPUT=" + tmp_.Native("running.txt"), "PENWICK_RUNTIME_DIR=" + tmp_.Native(),
        "PENWICK_HEADLESS=1", "PENWICK_REGISTRY=" + tmp_.Native("registry.sqlite3"),
        "XDG_DATA_HOME=" + tmp_.Native(), "TALLYSET_DRAWN_TEXTS=" + tmp_.Native("running-texts.txt"),
        "XDG_DOCUMENTS_DIR=" + Documents()};
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      if (entry.rfind("PENWICK_", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("XDG_DATA_HOME=", 0) != 0 &&
          entry.rfind("XDG_DOCUMENTS_DIR=", 0) != 0)
        env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {QRN_TALLYSET};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, QRN_TALLYSET, nullptr, nullptr, argv.data(), envp.data()) != 0) return 0;
    return pid;
  }
  // Waits (up to 60 s) until the file exists and holds the text.
  static bool WaitForText(const std::string& path, const std::string& text) {
    for (int waited = 0; waited < 60000; waited += 20) {
      if (std::filesystem::exists(path) && ReadWholeFile(path).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  void KillRuns(const std::string& source, const std::vector<std::string>& actions, uint32_t seed, int trials,
                bool saved);
  static void Kill(pid_t pid) {
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
  }

  TempFolder tmp_;
};

// What a python3 command prints ("failed:..." when it fails).
std::string Python(const std::string& command) {
  std::string out;
  FILE* pipe = popen(("/usr/bin/python3 -c " + command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "failed:popen";
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (pclose(pipe) != 0) out = "failed:" + out;
  return out;
}

// Every sheet's name and cell values as python3-xlrd reads them; a book it cannot read fails the
// test (two failed reads would otherwise compare equal).
std::string Xlrd(const std::string& path) {
  std::string out = Python("\"import xlrd,sys;b=xlrd.open_workbook(sys.argv[1]);"
                           "[print(s.name,[s.row_values(r) for r in range(s.nrows)]) for s in b.sheets()]\" '" +
                           path + "'");
  if (out.rfind("failed:", 0) == 0) ADD_FAILURE() << "xlrd does not read " << path << ": " << out;
  return out;
}

// One cell of the first sheet as python3-xlrd reads it (its repr), "failed:..." when it cannot.
std::string XlrdCell(const std::string& path, int row, int col) {
  std::string out = Python("\"import xlrd,sys;s=xlrd.open_workbook(sys.argv[1]).sheet_by_index(0);"
                           "print(repr(s.cell_value(" + std::to_string(row) + "," + std::to_string(col) + ")))\" '" +
                           path + "'");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The lines of the undo journal (UTF-16LE), as UTF-8 for the ASCII the tests look at.
std::string JournalLines(const std::string& path) {
  std::string bytes = ReadWholeFile(path), text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) text += bytes[i + 1] == 0 ? bytes[i] : '?';
  return text;
}

// The host path of a device path the program stored.
std::string Native(const std::string& device) {
  std::u16string wide(device.begin(), device.end());
  std::string native;
  return host::ToNativePath(wide.c_str(), &native) ? native : std::string();
}

ino_t Inode(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::string Device(const std::string& native) {
  std::u16string wide = host::DevicePath(native);
  return std::string(wide.begin(), wide.end());
}

TEST_F(TallysetProgram, ShowsTheActiveSheetOfACorpusWorkbookWithBarsAndSoftKeys) {
  if (!Corpus("spreadsheet/46250.xls")) GTEST_SKIP() << "the corpus is absent";
  std::string err;
  int rc = Run({kCorpus + "spreadsheet/46250.xls"},
               "expect window Penwickia - 46250\nsnapshot " + Png("shown") + "\nquit\n", &err);
  ASSERT_EQ(rc, 0) << err;
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(ReadPng(Png("shown"), &width, &height, &rgb));
  EXPECT_EQ(width, 480);
  EXPECT_EQ(height, 640);
  // The sheet's texts were drawn: the frozen header row's "Case Qty" among them.
  std::string texts = ReadWholeFile(Texts());
  EXPECT_NE(texts.find("1,5,Case Qty\n"), std::string::npos) << texts;
  // The name box shows the sheet's stored active cell.
  EXPECT_NE(texts.find("bar,0,B2\n"), std::string::npos) << texts.substr(0, 200);
  // The document is kept for the next start; the engine's files lie in the data folder.
  EXPECT_EQ(Registry(u"OpenFilePath"), Device(kCorpus + "spreadsheet/46250.xls"));
  EXPECT_TRUE(std::filesystem::exists(DataFolder() + "/Tallyset_journal"));
  EXPECT_TRUE(std::filesystem::exists(DataFolder() + "/Tallyset_swap"));
  EXPECT_EQ(Registry(u"ZoomPercentage"), "100");
}

TEST_F(TallysetProgram, StoredZoomPercentageIsKeptAndAPercentageOfOneIsShownWithoutFault) {
  if (!Corpus("spreadsheet/46250.xls")) GTEST_SKIP() << "the corpus is absent";
  setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
  WriteRegistryDword(HKEY_CURRENT_USER, kTallysetKey, u"ZoomPercentage", 1, true);
  unsetenv("PENWICK_REGISTRY");
  std::string err;
  ASSERT_EQ(Run({kCorpus + "spreadsheet/46250.xls"}, "snapshot " + Png("tiny") + "\nquit\n", &err), 0) << err;
  EXPECT_TRUE(std::filesystem::exists(Png("tiny")));
  // Not one of the levels: the default level's index stays and is what is stored at exit.
  EXPECT_EQ(Registry(u"ZoomPercentage"), "100");
}

TEST_F(TallysetProgram, SheetListAndZoomListCommandsSwitchTheSheetAndTheZoom) {
  if (!Corpus("spreadsheet/46250.xls") || !Corpus("spreadsheet/51461.xls")) GTEST_SKIP() << "the corpus is absent";
  std::string err;
  // 51461.xls: the second sheet ("Hoja4", empty) shown by its entry (50001).
  ASSERT_EQ(Run({kCorpus + "spreadsheet/51461.xls"}, "command 50001\nsnapshot " + Png("second-sheet") + "\nquit\n", &err), 0)
      << err;
  std::string texts = ReadWholeFile(Texts());
  EXPECT_EQ(texts.find("HOJA DE PEDIDO"), std::string::npos) << texts.substr(0, 400);
  EXPECT_NE(texts.find("bar,0,A1\n"), std::string::npos) << texts.substr(0, 400);
  // 46250.xls: its first two sheets are hidden, so the list never offers 50000 and the id shows
  // nothing else; the zoom list's first level (150 %) is kept at exit.
  ASSERT_EQ(Run({kCorpus + "spreadsheet/46250.xls"},
                "command 50000\nsnapshot " + Png("hidden-sheet") + "\ncommand 60000\nidle\nquit\n", &err),
            0)
      << err;
  texts = ReadWholeFile(Texts());
  EXPECT_EQ(texts.find("0,0,UNFI\n"), std::string::npos) << texts.substr(0, 400);
  EXPECT_NE(texts.find("Case Qty"), std::string::npos);
  EXPECT_EQ(Registry(u"ZoomPercentage"), "150");
}

TEST_F(TallysetProgram, GremlinsCommandLineStartsNothing) {
  std::string err;
  EXPECT_EQ(Run({"Gremlins:1000"}, "quit\n", &err), 0) << err;
  EXPECT_FALSE(std::filesystem::exists(DataFolder()));
  EXPECT_EQ(Registry(u"OpenFilePath"), "(missing)");
}

TEST_F(TallysetProgram, AStartAfterAKillReopensTheDocument) {
  if (!Corpus("spreadsheet/46250.xls")) GTEST_SKIP() << "the corpus is absent";
  pid_t pid = Start({kCorpus + "spreadsheet/46250.xls"}, "idle\n");
  ASSERT_NE(pid, 0);
  ASSERT_TRUE(WaitForText(tmp_.Native("running-texts.txt"), "1,5,Case Qty\n"));
  Kill(pid);
  std::string err;
  ASSERT_EQ(Run({}, "snapshot " + Png("again") + "\nquit\n", &err), 0) << err;
  EXPECT_NE(ReadWholeFile(Texts()).find("1,5,Case Qty\n"), std::string::npos);
}

TEST_F(TallysetProgram, AKillWhileOpeningStartsWithoutThatDocument) {
  if (!Corpus("spreadsheet/46250.xls")) GTEST_SKIP() << "the corpus is absent";
  // What a kill in the middle of an open leaves: the path and the crash flag.
  SetRegistryText(u"OpenFilePath", host::DevicePath(kCorpus + "spreadsheet/46250.xls"));
  setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
  SetErrorOccurred(kTallysetKey, 1);
  unsetenv("PENWICK_REGISTRY");
  std::string err;
  ASSERT_EQ(Run({}, "snapshot " + Png("fresh") + "\nquit\n", &err), 0) << err;
  EXPECT_EQ(ReadWholeFile(Texts()).find("Case Qty"), std::string::npos);
  EXPECT_EQ(Registry(u"OpenFilePath"), "");
  setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
  DWORD crashed = 1;
  GetErrorOccurred(kTallysetKey, &crashed);
  unsetenv("PENWICK_REGISTRY");
  EXPECT_EQ(crashed, 0u);
}

TEST_F(TallysetProgram, AVanishedDocumentAsksWhetherToClose) {
  std::string gone = tmp_.Native("gone.xls");
  struct Case {
    const char* answer;
    const char* after;          // the script's lines after the answer
    const char* open_file_path; // what the registry keeps
  } cases[] = {
      {"ok", "", "kept"},                 // OK ends the program, the question comes again next time
      {"cancel", "quit\n", ""},           // Cancel forgets the document and goes on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    SetRegistryText(u"OpenFilePath", host::DevicePath(gone));
    std::string err;
    ASSERT_EQ(Run({}, std::string("expect window File Missing\nanswer ") + c.answer + "\n" + c.after, &err), 0) << err;
    std::string expected = std::string(c.open_file_path) == "kept" ? Device(gone) : "";
    EXPECT_EQ(Registry(u"OpenFilePath"), expected);
  }
}

TEST_F(TallysetProgram, APasswordWorkbookAsksAgainAfterAWrongPasswordAndOpens) {
  // LibreOffice's Excel 97 export with the password "abc" (data/make_password_xls.py).
  std::string book = std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/password-abc.xls";
  std::string err;
  ASSERT_EQ(Run({book},
                "type xyz\nkey Enter\nexpect window Wrong Password\nanswer ok\n"
                "type abc\nkey Enter\nsnapshot " + Png("opened") + "\nquit\n",
                &err),
            0)
      << err;
  std::string texts = ReadWholeFile(Texts());
  EXPECT_NE(texts.find("0,0,secret\n"), std::string::npos) << texts;
  EXPECT_NE(texts.find("1,0,42\n"), std::string::npos) << texts;
  EXPECT_EQ(Registry(u"OpenFilePath"), Device(book));
}

TEST_F(TallysetProgram, CancellingThePasswordPromptEndsTheOpenQuietly) {
  std::string book = std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/password-abc.xls";
  std::string err;
  // Cancel (40007): no message follows, the program goes on without a document.
  ASSERT_EQ(Run({book}, "answer 40007\nexpect window Penwickia\nquit\n", &err), 0) << err;
  EXPECT_EQ(ReadWholeFile(Texts()).find("secret"), std::string::npos);
  EXPECT_EQ(Registry(u"OpenFilePath"), "");
}

TEST_F(TallysetProgram, RefusedFilesShowTheirMessageAndEndCleanly) {
  // After the message the program ends by itself: the scripts hold no quit. Every refusal says
  // what happened (window texts as the message boxes give them in headless runs are not read
  // here; each caption is).
  const std::string empty_xls = tmp_.Native("empty.xls"), empty_xlsx = tmp_.Native("empty.xlsx");
  const std::string no_parts = tmp_.Native("no-parts.xlsx");
  std::ofstream(empty_xls).close();
  std::ofstream(empty_xlsx).close();
  ASSERT_EQ(std::system(("cd '" + tmp_.Native() + "' && echo text > part.txt && /usr/bin/python3 -c \"import zipfile;"
                         "zipfile.ZipFile('no-parts.xlsx','w').write('part.txt')\"").c_str()),
            0);
  struct Case {
    std::string file;
    const char* caption;
  } cases[] = {
      {kCorpus + "spreadsheet/xor-encryption-abc.xls", "Cannot Open"},  // other encryption than RC4
      {kCorpus + "document/47950_lower.doc", "Cannot Open"},            // a compound file without a workbook stream
      {kCorpus + "spreadsheet/testEXCEL_5.xls", "Cannot Open"},         // BIFF5, a "Book" stream
      {kCorpus + "spreadsheet/protected_passtika.xlsx", "Cannot Open"},  // an encrypted package
      {kCorpus + "spreadsheet/clusterfuzz-testcase-minimized-POIHSSFFuzzer-4819588401201152.xls", "Cannot Open"},
      {kCorpus + "spreadsheet/clusterfuzz-testcase-minimized-POIHSSFFuzzer-6137883240824832.xls", "Cannot Open"},
      {empty_xls, "Cannot Open"},  {empty_xlsx, "Cannot Open"},  {no_parts, "Cannot Open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (!std::filesystem::exists(c.file)) GTEST_SKIP() << "the corpus is absent";
    std::string copy = tmp_.Native("refused") + std::filesystem::path(c.file).extension().string();
    std::filesystem::copy_file(c.file, copy, std::filesystem::copy_options::overwrite_existing);
    std::string err;
    std::string script = std::string("expect window ") + c.caption + "\nanswer ok\n";
    ASSERT_EQ(Run({copy}, script, &err), 0) << err;
    EXPECT_EQ(Registry(u"OpenFilePath"), "");
    EXPECT_EQ(err.find("ERROR"), std::string::npos) << err;
  }
}

TEST_F(TallysetProgram, ASecondStartHandsItsFileToTheFirstAndEnds) {
  if (!Corpus("spreadsheet/46250.xls") || !Corpus("spreadsheet/SimpleWithComments.xls"))
    GTEST_SKIP() << "the corpus is absent";
  pid_t first = Start({kCorpus + "spreadsheet/46250.xls"}, "idle\n");
  ASSERT_NE(first, 0);
  ASSERT_TRUE(WaitForText(tmp_.Native("running-texts.txt"), "1,5,Case Qty\n"));
  std::string err;
  // Without a file the second start only brings the first forward; with one, the first opens it.
  EXPECT_EQ(RunOnScript(tmp_, QRN_TALLYSET, {}, "quit\n", {}, &err), 0) << err;
  EXPECT_EQ(Registry(u"OpenFilePath"), Device(kCorpus + "spreadsheet/46250.xls"));
  EXPECT_EQ(Registry(u"FileToOpen"), "");
  EXPECT_EQ(RunOnScript(tmp_, QRN_TALLYSET, {kCorpus + "spreadsheet/SimpleWithComments.xls"}, "quit\n", {}, &err), 0)
      << err;
  EXPECT_TRUE(WaitForText(tmp_.Native("running-texts.txt"), "1,0,one\n"));
  Kill(first);
  EXPECT_EQ(Registry(u"OpenFilePath"), Device(kCorpus + "spreadsheet/SimpleWithComments.xls"));
}

// A workbook LibreOffice made.
const std::string kTable = std::string(QRN_SOURCE_DIR) + "/common/tests/data/lo-table.xls";

TEST_F(TallysetProgram, SaveReplacesTheDocumentWholeAndLeavesNothingBeside) {
  std::string book = tmp_.Native("lo-table.xls");
  std::filesystem::copy_file(kTable, book);
  std::string source = Xlrd(kTable);
  ASSERT_EQ(source.rfind("failed:", 0), std::string::npos) << source;
  ino_t before = Inode(book);
  std::string err;
  ASSERT_EQ(Run({book}, "command 57603\nexpect window Penwickia - lo-table\nquit\n", &err), 0) << err;
  // A new file took the document's name; it reads as the source did.
  EXPECT_NE(Inode(book), before);
  EXPECT_EQ(Xlrd(book), source);
  EXPECT_EQ(Registry(u"OpenFilePath"), Device(book));
  // Saved three times in one run (then Saved As), and shown again from the saved file; neither
  // the folder nor the data folder keeps a temporary file.
  ASSERT_EQ(Run({}, "command 57603\ncommand 57603\ncommand 57603\ncommand 40073\nexpect window Save As\n"
                    "type Again\nanswer ok\nexpect window Penwickia - Again\nquit\n",
                &err),
            0)
      << err;
  EXPECT_EQ(Xlrd(book), source);
  EXPECT_EQ(Xlrd(Documents() + "/Again.xls"), source);
  EXPECT_NE(ReadWholeFile(Texts()).find("text 4"), std::string::npos);
  for (const std::string& folder : {tmp_.Native(), DataFolder()})
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      EXPECT_EQ(entry.path().filename().string().rfind("tys", 0), std::string::npos) << entry.path();
}

TEST_F(TallysetProgram, SaveOfAReadOnlyDocumentWarnsAndOffersSaveAs) {
  std::string book = tmp_.Native("lo-table.xls");
  std::filesystem::copy_file(kTable, book);
  std::filesystem::permissions(book, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  ino_t before = Inode(book);
  std::string err;
  ASSERT_EQ(Run({book}, "command 57603\nexpect window Read-Only File\nanswer ok\nexpect window Save As\n"
                        "answer cancel\nexpect window Penwickia - lo-table\nquit\n", &err), 0)
      << err;
  EXPECT_EQ(Inode(book), before);
  EXPECT_EQ(Registry(u"OpenFilePath"), Device(book));
}

TEST_F(TallysetProgram, SaveAsWritesTheWorkbookUnderTheNewNameWhichBecomesTheDocument) {
  std::string book = tmp_.Native("lo-table.xls");
  std::filesystem::copy_file(kTable, book);
  std::string err;
  ASSERT_EQ(Run({book}, "command 40073\nexpect window Save As\ntype Copy\nanswer ok\nexpect window Penwickia - Copy\nquit\n",
                &err),
            0)
      << err;
  std::string saved = Registry(u"OpenFilePath");
  EXPECT_EQ(saved, Device(Documents() + "/Copy.xls"));
  std::string native = Native(saved);
  EXPECT_EQ(Xlrd(native), Xlrd(kTable));
  EXPECT_EQ(Xlrd(book), Xlrd(kTable));
}

std::string SavedBook(const std::string& path);

// A name typed with the other format's extension takes the workbook's own in its place: a
// package workbook saved as "Budget.xls" is Budget.xlsx (it was Budget.xls.xlsx), and the
// letter case of a typed extension does not add it again.
TEST_F(TallysetProgram, SaveAsGivesATypedNameTheWorkbooksOwnExtension) {
  const std::string data = std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/";
  const struct {
    std::string source, typed, file, title;
  } cases[] = {
      {data + "sort-keys.xlsx", "Budget.xls", "Budget.xlsx", "Budget"},
      {kTable, "Plan.xlsx", "Plan.xls", "Plan"},
      {kTable, "Upper.XLS", "Upper.XLS", "Upper"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const std::string book = tmp_.Native("book" + std::filesystem::path(c.source).extension().string());
    std::filesystem::copy_file(c.source, book, std::filesystem::copy_options::overwrite_existing);
    std::string err;
    ASSERT_EQ(Run({book}, "command 40073\nexpect window Save As\ntype " + c.typed +
                              "\nanswer ok\nexpect window Penwickia - " + c.title + "\nquit\n",
                  &err),
              0)
        << err;
    EXPECT_EQ(Registry(u"OpenFilePath"), Device(Documents() + "/" + c.file));
    EXPECT_EQ(SavedBook(Documents() + "/" + c.file).find("(failed)"), std::string::npos);
    ForgetRegistry();
    std::filesystem::remove_all(tmp_.Native("penwick"));
  }
}

TEST_F(TallysetProgram, NewCreatesAnUntitledWorkbookThatCloseDeletesAndSaveAsKeeps) {
  std::string err;
  ASSERT_EQ(Run({}, "command 57600\nexpect window Penwickia - Excel 97-2003 Workbook\nquit\n", &err), 0) << err;
  std::string untitled = DataFolder() + "/Excel 97-2003 Workbook";
  ASSERT_TRUE(std::filesystem::exists(untitled));
  EXPECT_EQ(Xlrd(untitled).rfind("failed:", 0), std::string::npos) << Xlrd(untitled);
  EXPECT_EQ(Registry(u"OpenFilePath"), Device(untitled));
  // Another document in its place: the untitled workbook goes.
  std::string book = tmp_.Native("lo-table.xls");
  std::filesystem::copy_file(kTable, book);
  ASSERT_EQ(Run({book}, "expect window Penwickia - lo-table\nquit\n", &err), 0) << err;
  EXPECT_FALSE(std::filesystem::exists(untitled));
  // Save of an untitled workbook asks for a name; the copy under it is the document.
  ASSERT_EQ(Run({}, "command 57600\nexpect window Penwickia - Excel 97-2003 Workbook\ncommand 57603\n"
                    "expect window Save As\ntype Budget\nanswer ok\nexpect window Penwickia - Budget\nquit\n",
                &err),
            0)
      << err;
  std::string saved = Registry(u"OpenFilePath");
  EXPECT_EQ(saved, Device(Documents() + "/Budget.xls"));
  EXPECT_EQ(Xlrd(Native(saved)), Xlrd(untitled));
}

TEST_F(TallysetProgram, AKillInTheMiddleOfASaveLeavesTheWholeOldOrNewFileUnderItsName) {
  std::string book = tmp_.Native("lo-table.xls");
  std::filesystem::copy_file(kTable, book);
  std::string source = Xlrd(kTable);
  std::string saves;
  for (int i = 0; i < 200; ++i) saves += "command 57603\n";
  // Killed after the first, second and third replacement seen on disk, wherever the save then is.
  for (int round = 1; round <= 3; ++round) {
    pid_t pid = Start({book}, saves);
    ASSERT_NE(pid, 0);
    ino_t last = Inode(book);
    int seen = 0;
    for (int polled = 0; seen < round && polled < 60000; ++polled) {
      ino_t now = Inode(book);
      if (now != last && now != 0) {
        ++seen;
        last = now;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(seen, round);
    Kill(pid);
    EXPECT_EQ(Xlrd(book), source) << "round " << round;
  }
  // The next start shows the document and clears what the killed run left in the data folder.
  std::string err;
  ASSERT_EQ(Run({}, "expect window Penwickia - lo-table\nquit\n", &err), 0) << err;
  EXPECT_NE(ReadWholeFile(Texts()).find("text 4"), std::string::npos);
  for (const auto& entry : std::filesystem::directory_iterator(DataFolder()))
    EXPECT_EQ(entry.path().filename().string().rfind("tys", 0), std::string::npos) << entry.path();
}

TEST_F(TallysetProgram, APackageWorkbookRefusedPartWayShowsItsMessageAndEndsCleanly) {
  // 51585.xlsx is refused after its shared strings are read: a sheet reaching past row 65536.
  if (!Corpus("spreadsheet/51585.xlsx")) GTEST_SKIP() << "the corpus is absent";
  std::string err;
  int rc = RunOnScript(tmp_, QRN_TALLYSET, {kCorpus + "spreadsheet/51585.xlsx"},
                       "expect window Too Large\nanswer ok\nexpect window Penwickia\nquit\n",
                       {"TALLYSET_DRAWN_TEXTS=" + Texts(), "XDG_DOCUMENTS_DIR=" + Documents()}, &err);
  ASSERT_EQ(rc, 0) << err;
  EXPECT_EQ(err.find("ERROR: AddressSanitizer"), std::string::npos) << err;
  EXPECT_EQ(err.find("ERROR: LeakSanitizer"), std::string::npos) << err;
  EXPECT_EQ(Registry(u"OpenFilePath"), "");
}

TEST_F(TallysetProgram, APackageRefusedAfterItsSharedStringCellsAreLoadedEndsCleanly) {
  // data/active-tab-past.xlsx (make_active_tab_past_xlsx.py): A1 a shared string, the active tab
  // past the last sheet; the book is freed before the program knows it.
  const std::string book = std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/active-tab-past.xlsx";
  std::string err;
  int rc = RunOnScript(tmp_, QRN_TALLYSET, {book}, "expect window Cannot Open\nanswer ok\nexpect window Penwickia\nquit\n",
                       {"TALLYSET_DRAWN_TEXTS=" + Texts(), "XDG_DOCUMENTS_DIR=" + Documents()}, &err);
  ASSERT_EQ(rc, 0) << err;
  EXPECT_EQ(err.find("ERROR: AddressSanitizer"), std::string::npos) << err;
  EXPECT_EQ(err.find("ERROR: LeakSanitizer"), std::string::npos) << err;
  EXPECT_EQ(Registry(u"OpenFilePath"), "");
}

TEST_F(TallysetProgram, TypedCellsAreJournalledAndAStartAfterAKillShowsThem) {
  std::string book = tmp_.Native("lo-table.xls");
  std::filesystem::copy_file(kTable, book);
  // Typed into A1 and, after Enter moved down, into A2; killed with the program running.
  pid_t pid = Start({book}, "type 42\nkey Enter\ntype hello\nkey Enter\nidle\n");
  ASSERT_NE(pid, 0);
  ASSERT_TRUE(WaitForText(tmp_.Native("running-texts.txt"), "0,1,hello\n"))
      << ReadWholeFile(tmp_.Native("running-texts.txt")).substr(0, 300);
  Kill(pid);
  std::string journal = JournalLines(DataFolder() + "/Tallyset_journal");
  EXPECT_NE(journal.find("to \"42\""), std::string::npos) << journal;
  EXPECT_NE(journal.find("to \"hello\""), std::string::npos) << journal;
  // The document itself is as it was; the next start shows the edits again, once each.
  EXPECT_EQ(XlrdCell(book, 0, 0), "0.0");
  std::string err;
  ASSERT_EQ(Run({}, "snapshot " + Png("resumed") + "\nquit\n", &err), 0) << err;
  std::string texts = ReadWholeFile(Texts());
  EXPECT_NE(texts.find("0,0,42\n"), std::string::npos) << texts.substr(0, 300);
  EXPECT_NE(texts.find("0,1,hello\n"), std::string::npos) << texts.substr(0, 300);
  // The active cell is the last one the journal edited.
  EXPECT_NE(texts.find("bar,0,A2\n"), std::string::npos) << texts.substr(0, 300);
  EXPECT_EQ(JournalLines(DataFolder() + "/Tallyset_journal"), journal);
}

TEST_F(TallysetProgram, ASaveWritesTheTypedCellsAndTheJournalStartsAgainFromTheSavedFile) {
  std::string book = tmp_.Native("lo-table.xls");
  std::filesystem::copy_file(kTable, book);
  std::string err;
  ASSERT_EQ(Run({book}, "type 42\nkey Enter\ntype =A1*2\nkey Enter\ntype word\nkey Enter\ncommand 57603\n"
                        "expect window Penwickia - lo-table\nquit\n",
                &err),
            0)
      << err;
  EXPECT_EQ(XlrdCell(book, 0, 0), "42.0");
  EXPECT_EQ(XlrdCell(book, 1, 0), "84.0");
  EXPECT_EQ(XlrdCell(book, 2, 0), "'word'");
  EXPECT_EQ(XlrdCell(book, 3, 0), "3.0");
  // Only the open record of the saved file is left: a start does not apply the edits again,
  // and nothing is kept beside the journal.
  std::string journal = JournalLines(DataFolder() + "/Tallyset_journal");
  EXPECT_EQ(journal.find("edit_cell"), std::string::npos) << journal;
  EXPECT_NE(journal.find("open_file"), std::string::npos) << journal;
  EXPECT_FALSE(std::filesystem::exists(DataFolder() + "/Tallyset_base"));
  // Reopened: the saved cells, and no changes to ask about at Exit (the program ends).
  ASSERT_EQ(Run({}, "command 32772\n", &err), 0) << err;
  std::string texts = ReadWholeFile(Texts());
  EXPECT_NE(texts.find("0,0,42\n"), std::string::npos) << texts.substr(0, 300);
  EXPECT_NE(texts.find("0,1,84\n"), std::string::npos) << texts.substr(0, 300);
  EXPECT_EQ(Registry(u"OpenFilePath"), "");
}

TEST_F(TallysetProgram, AFormulaThatCannotBeReadKeepsTheEntryOpenAndCancelShowsTheCellAgain) {
  std::string book = tmp_.Native("lo-table.xls");
  std::filesystem::copy_file(kTable, book);
  std::string err;
  // "=1+" ends too early: its message, the entry stays open with the formula; Cancel (40007)
  // shows the cell's own text again and nothing is journalled.
  ASSERT_EQ(Run({book}, "type =1+\nkey Enter\nexpect window Spreadsheet\nanswer ok\n"
                        "snapshot " + Png("refused") + "\ncommand 40007\nidle\nquit\n",
                &err),
            0)
      << err;
  std::string texts = ReadWholeFile(Texts());
  EXPECT_NE(texts.find("bar,0,A1\n"), std::string::npos) << texts.substr(0, 200);
  EXPECT_NE(texts.find("bar,1,0\n"), std::string::npos) << texts.substr(0, 200);
  EXPECT_EQ(JournalLines(DataFolder() + "/Tallyset_journal").find("edit_cell"), std::string::npos);
}

TEST_F(TallysetProgram, AChangedWorkbookAsksBeforeItClosesAndEachAnswerKeepsWhatItSays) {
  struct Case {
    const char* answer;
    const char* after;      // the script after the answer
    const char* a1;         // A1 of the file afterwards
    bool still_open;        // the document is kept for the next start, with its edit
  } cases[] = {
      {"40102", "", "7.0", false},                                   // Save, then the program ends
      {"40105", "", "0.0", false},                                   // Don't Save forgets the edit
      {"40104", "expect window Penwickia - lo-table\nquit\n", "0.0", true},  // Cancel: still open
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    std::filesystem::create_directory(tmp_.Native(c.answer));
    std::string book = tmp_.Native(std::string(c.answer) + "/lo-table.xls");
    std::filesystem::copy_file(kTable, book);
    std::string err;
    ASSERT_EQ(Run({book}, std::string("type 7\nkey Enter\ncommand 32772\nexpect window Question\nanswer ") + c.answer +
                              "\n" + c.after,
                  &err),
              0)
        << err;
    EXPECT_EQ(XlrdCell(book, 0, 0), c.a1);
    std::string journal = JournalLines(DataFolder() + "/Tallyset_journal");
    EXPECT_EQ(journal.find("to \"7\"") != std::string::npos, c.still_open) << journal;
    EXPECT_EQ(Registry(u"OpenFilePath"), c.still_open ? Device(book) : "");
  }
}

TEST_F(TallysetProgram, AQuestionThatCannotBeAskedKeepsTheChangedWorkbookOpen) {
  // A copy of the program whose language module has no dialog templates
  // (data/NoQuestion.prs): the question before closing cannot be shown.
  std::filesystem::path bin = std::filesystem::path(QRN_TALLYSET).parent_path();
  std::filesystem::path folder = tmp_.Native("program");
  std::filesystem::create_directory(folder);
  for (const auto& entry : std::filesystem::directory_iterator(bin))
    if (entry.path().extension() == ".so" || entry.path().filename() == "Tallyset" ||
        entry.path().filename() == "Tallyset.res")
      std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
  std::filesystem::copy_file(bin / "TallysetNoQuestion.mui", folder / "Penwick.exe.0409.mui");
  std::string book = tmp_.Native("lo-table.xls");
  std::filesystem::copy_file(kTable, book);
  std::string err;
  int rc = RunOnScript(tmp_, (folder / "Tallyset").string(), {book},
                       "type 7\nkey Enter\ncommand 32772\nexpect window Penwickia - lo-table\nquit\n",
                       {"TALLYSET_DRAWN_TEXTS=" + Texts()}, &err);
  ASSERT_EQ(rc, 0) << err;
  EXPECT_EQ(XlrdCell(book, 0, 0), "0.0");
  EXPECT_NE(JournalLines(DataFolder() + "/Tallyset_journal").find("to \"7\""), std::string::npos);
  EXPECT_EQ(Registry(u"OpenFilePath"), Device(book));
  // The next start shows the edit again.
  ASSERT_EQ(Run({}, "snapshot " + Png("kept") + "\nquit\n", &err), 0) << err;
  EXPECT_NE(ReadWholeFile(Texts()).find("0,0,7\n"), std::string::npos);
}

TEST_F(TallysetProgram, TheActiveCellIsFramedAndTheSelectedHeadersHighlighted) {
  if (!Corpus("spreadsheet/46250.xls")) GTEST_SKIP() << "the corpus is absent";
  std::string err;
  // 46250.xls selects B2:H2, the merged range B2's: the frame runs along the range's top edge
  // (screen y 108, the client area beginning at 52 and the column headers 18 pixels high, the
  // sheet's default row of 255 twips), the headers of its columns and of row 2 are highlighted
  // (250, 190, 110 as the 5-6-5 screen keeps it), column A's and row 3's are not (row 3's beside
  // its centred label).
  ASSERT_EQ(Run({kCorpus + "spreadsheet/46250.xls"},
                "expect pixel 150 108 000000\nexpect pixel 150 109 000000\nexpect pixel 150 110 FFFFFF\n"
                "expect pixel 170 84 FFBE6B\nexpect pixel 20 124 FFBE6B\n"
                "expect pixel 60 84 E7E3E7\nexpect pixel 4 146 E7E3E7\nquit\n",
                &err),
            0)
      << err;
}

TEST_F(TallysetProgram, ADecimalCommaLocaleReadsAndShowsNumbersWithItsSeparators) {
  // German (Germany): "," is the decimal separator, so ";" separates a function's arguments.
  std::string book = tmp_.Native("lo-table.xls");
  std::filesystem::copy_file(kTable, book);
  std::string err;
  int rc = RunOnScript(tmp_, QRN_TALLYSET, {book},
                       "type 1,5\nkey Enter\ntype =SUM(A1;2)\nkey Enter\ncommand 57603\n"
                       "expect window Penwickia - lo-table\nquit\n",
                       {"TALLYSET_DRAWN_TEXTS=" + Texts(), "PENWICK_LANGUAGE=0407"}, &err);
  ASSERT_EQ(rc, 0) << err;
  std::string texts = ReadWholeFile(Texts());
  EXPECT_NE(texts.find("0,0,1,5\n"), std::string::npos) << texts.substr(0, 300);
  EXPECT_NE(texts.find("0,1,3,5\n"), std::string::npos) << texts.substr(0, 300);
  EXPECT_EQ(XlrdCell(book, 0, 0), "1.5");
  EXPECT_EQ(XlrdCell(book, 1, 0), "3.5");
}

TEST_F(TallysetProgram, PointingAtCellsPutsTheirReferenceIntoTheFormula) {
  struct Case {
    const char* script;
    const char* stored;  // the formula journalled for A1
  } cases[] = {
      // Point at Reference (45197), two rows down, Done (40005): the reference stays, ")" follows.
      {"type =SUM(\ncommand 45197\nkey Down\nkey Down\ncommand 40005\ntype )\nkey Enter\n", "=SUM(A3)"},
      // Cancel (40007) while pointing: the formula as it was before pointing.
      {"type =SUM(\ncommand 45197\nkey Down\ncommand 40007\ntype 7)\nkey Enter\n", "=SUM(7)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    std::filesystem::remove_all(DataFolder());
    std::string book = tmp_.Native("lo-table.xls");
    std::filesystem::remove(book);
    std::filesystem::copy_file(kTable, book);
    std::string err;
    ASSERT_EQ(Run({book}, std::string(c.script) + "expect window Penwickia - lo-table\nquit\n", &err), 0) << err;
    std::string journal = JournalLines(DataFolder() + "/Tallyset_journal");
    EXPECT_NE(journal.find("col 0 row 0 from \"0\" format 164 to \"" + std::string(c.stored) + "\""), std::string::npos)
        << journal;
  }
}

TEST_F(TallysetProgram, AChangedUntitledWorkbookIsSavedUnderANameOrDeletedWithItsChanges) {
  std::string untitled = DataFolder() + "/Excel 97-2003 Workbook";
  std::string err;
  // Save: the name is asked for; the workbook is kept under it, the untitled file stays.
  ASSERT_EQ(Run({}, "command 57600\nexpect window Penwickia - Excel 97-2003 Workbook\ntype 12\nkey Enter\n"
                    "command 32772\nexpect window Question\nanswer 40102\nexpect window Save As\ntype Kept\nanswer ok\n",
                &err),
            0)
      << err;
  EXPECT_EQ(XlrdCell(Documents() + "/Kept.xls", 0, 0), "12.0");
  EXPECT_TRUE(std::filesystem::exists(untitled));
  // Don't Save: the untitled file goes with the changes.
  ASSERT_EQ(Run({}, "command 57600\nexpect window Penwickia - Excel 97-2003 Workbook\ntype 13\nkey Enter\n"
                    "command 32772\nexpect window Question\nanswer 40105\n",
                &err),
            0)
      << err;
  EXPECT_FALSE(std::filesystem::exists(untitled));
  EXPECT_EQ(Registry(u"OpenFilePath"), "");
}

TEST_F(TallysetProgram, BackDeletesACharacterOfAnEntryAndOtherwiseClearsTheActiveCell) {
  std::string book = tmp_.Native("lo-table.xls");
  std::filesystem::copy_file(kTable, book);
  std::string err;
  // "123", Back: "12" stored in A1; Back again, in the grid: A2 (1) cleared through the journal.
  ASSERT_EQ(Run({book}, "type 123\nkey Back\nkey Enter\nkey Back\nexpect window Penwickia - lo-table\nquit\n", &err), 0)
      << err;
  std::string texts = ReadWholeFile(Texts());
  EXPECT_NE(texts.find("0,0,12\n"), std::string::npos) << texts.substr(0, 200);
  EXPECT_EQ(texts.find("0,1,"), std::string::npos) << texts.substr(0, 200);
  std::string journal = JournalLines(DataFolder() + "/Tallyset_journal");
  EXPECT_NE(journal.find("to \"12\""), std::string::npos) << journal;
  EXPECT_NE(journal.find("clear_cells sheet \"sample\" range \"A2\""), std::string::npos) << journal;
}

TEST_F(TallysetProgram, MovesAfterAnEntryPassOverHiddenRowsAndColumns) {
  // data/hidden-rows.xls (LibreOffice, make_hidden_rows_xls.sh): rows 2 and 3 and column B hidden.
  std::string book = tmp_.Native("hidden-rows.xls");
  std::filesystem::copy_file(std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/hidden-rows.xls", book);
  std::string err;
  // Enter after A1's entry lands on A4; Up after A4's entry back on A1; pointing to the right of
  // A1 reaches C1.
  ASSERT_EQ(Run({book}, "type x\nkey Enter\ntype z\nkey Up\ntype =\ncommand 45197\nkey Right\ncommand 40005\n"
                        "key Enter\nexpect window Penwickia - hidden-rows\nquit\n",
                &err),
            0)
      << err;
  std::string journal = JournalLines(DataFolder() + "/Tallyset_journal");
  EXPECT_NE(journal.find("col 0 row 0 from \"first\""), std::string::npos) << journal;
  EXPECT_NE(journal.find("col 0 row 3 from \"fourth\""), std::string::npos) << journal;
  EXPECT_NE(journal.find("col 0 row 0 from \"x\" format 164 to \"=C1\""), std::string::npos) << journal;
  EXPECT_EQ(journal.find("row 1 "), std::string::npos) << journal;
}

TEST_F(TallysetProgram, TheScrollPositionIsSavedWithTheWorkbookAndShownAtTheNextOpen) {
  std::string book = tmp_.Native("lo-table.xls");
  std::filesystem::copy_file(kTable, book);
  std::string err;
  // Three pages down, an entry, and a save: the window's top row goes into the file.
  ASSERT_EQ(Run({book}, "key PageDown\nkey PageDown\nkey PageDown\ntype 7\nkey Enter\ncommand 57603\n"
                        "expect window Penwickia - lo-table\nquit\n",
                &err),
            0)
      << err;
  std::string top = Python("\"import xlrd,sys;s=xlrd.open_workbook(sys.argv[1]).sheet_by_index(0);"
                           "print(s.first_visible_rowx, s.first_visible_colx)\" '" + book + "'");
  int row = 0, col = -1;
  ASSERT_EQ(std::sscanf(top.c_str(), "%d %d", &row, &col), 2) << top;
  EXPECT_GT(row, 20);
  EXPECT_EQ(col, 0);
  // Opened again, the grid starts at that row.
  ASSERT_EQ(Run({book}, "expect window Penwickia - lo-table\nquit\n", &err), 0) << err;
  std::string texts = ReadWholeFile(Texts());
  EXPECT_NE(texts.find("\n0," + std::to_string(row) + ","), std::string::npos) << texts.substr(0, 300);
  EXPECT_EQ(texts.find("\n0," + std::to_string(row - 1) + ","), std::string::npos) << texts.substr(0, 300);
}

TEST_F(TallysetProgram, ATapOnAScrollBarsTrackScrollsTheGridByAPage) {
  if (!Corpus("spreadsheet/46250.xls")) GTEST_SKIP() << "the corpus is absent";
  // The bars lie along the grid's right and bottom edges (the client area from screen y 52 to
  // 588); a tap on the track past the thumb pages down or right, which takes B17's "Amys Rep:"
  // out of the scrolling pane, while the frozen rows' "Case Qty" stays.
  struct Case {
    const char* tap;
    const char* gone;
  };
  for (const Case& c : {Case{"tap 476 500", "1,16,Amys Rep:\n"}, Case{"tap 400 585", "1,16,Amys Rep:\n"}}) {
    SCOPED_TRACE(c.tap);
    std::string err;
    ASSERT_EQ(Run({kCorpus + "spreadsheet/46250.xls"}, "expect window Penwickia - 46250\nquit\n", &err), 0) << err;
    std::string texts = ReadWholeFile(Texts());
    ASSERT_NE(texts.find(c.gone), std::string::npos) << texts.substr(0, 300);
    ASSERT_EQ(Run({kCorpus + "spreadsheet/46250.xls"}, std::string(c.tap) + "\nidle\nquit\n", &err), 0) << err;
    texts = ReadWholeFile(Texts());
    EXPECT_EQ(texts.find(c.gone), std::string::npos) << texts.substr(0, 300);
  }
}

TEST_F(TallysetProgram, OpenChoosesAWorkbookInTheOpenDialogAndCancelKeepsTheDocument) {
  // The documents folder holds one workbook (data/hidden-rows.xls) and a text file the dialog
  // does not offer; Enter on the one entry opens it, cancelling keeps what is shown.
  std::filesystem::create_directories(Documents());
  std::filesystem::copy_file(std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/hidden-rows.xls",
                             Documents() + "/picked.xls");
  std::ofstream(Documents() + "/notes.txt") << "not a workbook";
  std::string err;
  ASSERT_EQ(Run({}, "command 57601\nexpect window Open\nkey Enter\nexpect window Penwickia - picked\nquit\n", &err), 0)
      << err;
  EXPECT_EQ(Registry(u"OpenFilePath"), Device(Documents() + "/picked.xls"));
  EXPECT_NE(ReadWholeFile(Texts()).find("0,0,first\n"), std::string::npos) << ReadWholeFile(Texts()).substr(0, 200);
  ASSERT_EQ(Run({}, "command 57601\nexpect window Open\nsoftkey 2\nexpect window Penwickia - picked\nquit\n", &err), 0)
      << err;
  EXPECT_EQ(Registry(u"OpenFilePath"), Device(Documents() + "/picked.xls"));
}

// The .eml files in the mail outbox.
std::vector<std::string> Outbox(const std::string& folder) {
  std::vector<std::string> mails;
  if (std::filesystem::exists(folder))
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().extension() == ".eml") mails.push_back(ReadWholeFile(entry.path().string()));
  return mails;
}

TEST_F(TallysetProgram, SendByMailAttachesTheWorkbookAndAChangedOneIsSavedFirstOrNotSent) {
  std::string book = tmp_.Native("sent.xls");
  std::filesystem::copy_file(std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/hidden-rows.xls", book);
  std::string outbox = tmp_.Native("penwick/Outbox/Mail");
  std::string err;
  // Unchanged: straight into the composer, the workbook attached.
  ASSERT_EQ(Run({book}, "command 40049\nexpect window Penwickia - sent\nquit\n", &err), 0) << err;
  std::vector<std::string> mails = Outbox(outbox);
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_NE(mails[0].find("sent.xls"), std::string::npos);
  // Changed: the question (29/608); Cancel sends nothing and keeps the change unsaved.
  ASSERT_EQ(Run({book}, "type 7\nkey Enter\ncommand 40049\nexpect window Send Document\nanswer cancel\nquit\n", &err), 0)
      << err;
  EXPECT_EQ(Outbox(outbox).size(), 1u);
  EXPECT_EQ(XlrdCell(book, 0, 0), "'first'");
  // OK saves it and sends the saved workbook.
  ASSERT_EQ(Run({book}, "command 40049\nexpect window Send Document\nanswer ok\nexpect window Penwickia - sent\nquit\n", &err), 0)
      << err;
  EXPECT_EQ(Outbox(outbox).size(), 2u);
  EXPECT_EQ(XlrdCell(book, 0, 0), "7.0");
}

TEST_F(TallysetProgram, ShowNoteShowsTheActiveCellsNoteCaptionedWithItsReference) {
  // data/noted.xls (LibreOffice, make_noted_xls.sh): A1, the active cell, has a note.
  std::string book = tmp_.Native("noted.xls");
  std::filesystem::copy_file(std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/noted.xls", book);
  std::string err;
  ASSERT_EQ(Run({book}, "command 45195\nexpect window Note at A1\nanswer ok\nexpect window Penwickia - noted\nquit\n", &err),
            0)
      << err;
}

TEST_F(TallysetProgram, EachEditStateHasItsMenuBar) {
  // Navigation 127, text and formula entry 295, pointing at a reference 348; Cancel goes back.
  std::string book = tmp_.Native("hidden-rows.xls");
  std::filesystem::copy_file(std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/hidden-rows.xls", book);
  struct Step {
    const char* script;
    const char* menu_bar;
  };
  for (const Step& step : {Step{"", "127"}, Step{"type x\n", "295"}, Step{"type =\n", "295"},
                           Step{"type =\ncommand 45197\n", "348"}, Step{"type =\ncommand 45197\ncommand 40007\n", "295"},
                           Step{"type x\ncommand 40007\n", "127"}}) {
    SCOPED_TRACE(step.script);
    std::string err;
    ASSERT_EQ(Run({book}, std::string(step.script) + "expect window Penwickia - hidden-rows\nquit\n", &err), 0) << err;
    std::string texts = ReadWholeFile(Texts());
    EXPECT_NE(texts.find(std::string("bar,2,menu bar ") + step.menu_bar + "\n"), std::string::npos) << texts.substr(0, 200);
  }
}


// The complete edit records of a journal (its lines after the open record; a line the kill cut
// short is not one).
std::vector<std::string> JournalEdits(const std::string& path) {
  std::string text = JournalLines(path);
  std::vector<std::string> edits;
  for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.rfind("open_file", 0) != 0) edits.push_back(line);
  }
  return edits;
}

// What a saved workbook holds as the independent readers see it (python3-xlrd for .xls,
// python3-openpyxl for .xlsx): every sheet's cells, then every cell's font, fill, alignment and
// lock (data/read_book.py).
std::string SavedBook(const std::string& path) {
  const std::string reader = std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/read_book.py";
  std::string out;
  for (const char* what : {"", "styles"}) {
    FILE* pipe = popen(("/usr/bin/python3 '" + reader + "' '" + path + "' " + what + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return "failed:popen";
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    if (pclose(pipe) != 0) out += "(failed)";
  }
  return out;
}

// Runs the actions (each leaving one edit record) on a copy of the source, killed (SIGKILL) at
// seeded moments, each once the journal on disk holds a chosen number of completed edits: the
// next start shows what a run stopped after the last edit the journal completed shows (cells
// with their formats, the active cell) and keeps that journal, the undo history, line for line;
// nothing of an edit the kill cut short. With `saved`, that start then saves the workbook, and
// the readers see in it what they see in the reference's.
void TallysetProgram::KillRuns(const std::string& source, const std::vector<std::string>& actions, uint32_t seed,
                               int trials, bool saved) {
  const std::string book = tmp_.Native(std::filesystem::path(source).filename().string());
  auto fresh = [&]() {
    std::filesystem::remove_all(tmp_.Native("penwick"));
    ForgetRegistry();
    std::filesystem::copy_file(source, book, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(book, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  };
  // What a start shows after the program ended: its drawn cells and name box, the journal, and
  // with `saved` the workbook it then saves.
  struct Shown {
    std::string texts;
    std::vector<std::string> journal;
    std::string book;
  };
  auto resume = [&]() {
    std::string err;
    EXPECT_EQ(Run({}, "idle\nquit\n", &err), 0) << err;
    std::string texts, log = ReadWholeFile(Texts());
    for (size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
      std::string line = log.substr(at, end - at + 1);
      if (line.rfind("bar,1,", 0) != 0 && line.rfind("bar,2,", 0) != 0 && line.rfind("bar,3,", 0) != 0) texts += line;
    }
    Shown shown{texts, JournalEdits(DataFolder() + "/Tallyset_journal"), ""};
    if (saved) {
      EXPECT_EQ(Run({}, "command 57603\nidle\nquit\n", &err), 0) << err;
      shown.book = SavedBook(book);
      EXPECT_EQ(shown.book.find("(failed)"), std::string::npos) << shown.book;
    }
    return shown;
  };
  // The reference of each count of completed edits: the first actions alone, the program
  // closed as the device closes it (its document kept for the next start), then started again.
  std::vector<std::optional<Shown>> references(actions.size() + 1);
  auto reference = [&](size_t count) -> const Shown& {
    if (!references[count]) {
      fresh();
      std::string script;
      for (size_t i = 0; i < count; ++i) script += actions[i];
      std::string err;
      EXPECT_EQ(Run({book}, script + "idle\nquit\n", &err), 0) << err;
      references[count] = resume();
    }
    return *references[count];
  };
  std::string all;
  for (const std::string& a : actions) all += a;
  std::mt19937 random(seed);
  const int kTrials = trials;
  int killed_between = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    const size_t wanted = std::uniform_int_distribution<size_t>(1, actions.size() - 1)(random);
    SCOPED_TRACE(::testing::Message() << "trial " << trial << ", killed after " << wanted << " edits");
    fresh();
    pid_t pid = Start({book}, all + "idle\n");
    ASSERT_NE(pid, 0);
    // The kill comes once the journal holds the edits wanted (at least one: a kill before the
    // open has completed starts without the document, as a kill while opening does).
    const std::string journal = DataFolder() + "/Tallyset_journal";
    bool reached = false;
    for (int waited = 0; waited < 60000 && !reached; waited += 1) {
      reached = std::filesystem::exists(journal) && JournalEdits(journal).size() >= wanted;
      if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    Kill(pid);
    ASSERT_TRUE(reached);
    Shown after = resume();
    const size_t completed = after.journal.size();
    ASSERT_GE(completed, wanted);
    ASSERT_LE(completed, actions.size());
    if (completed < actions.size()) killed_between++;
    const Shown& expected = reference(completed);
    EXPECT_EQ(after.texts, expected.texts);
    EXPECT_EQ(after.journal, expected.journal);
    EXPECT_EQ(after.book, expected.book);
  }
  // Most kills fell amid the run, not after its end.
  EXPECT_GT(killed_between, kTrials / 2);
}

// A run of typed edits killed at seeded moments (KillRuns).
TEST_F(TallysetProgram, AStartAfterAKillAtAnyMomentShowsTheEditsCompletedBeforeIt) {
  const std::string noted = std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/noted.xls";
  // Each action leaves one edit record.
  const std::vector<std::string> actions = {
      "key Right\ntype 1.5\nkey Enter\n", "type 12.5%\nkey Enter\n", "type 3/4/2024\nkey Enter\n",
      "type hello\nkey Enter\n",         "type =B1*2\nkey Down\n",   "key Up\nkey Back\n",
      "type 7\nkey Enter\n",             "type 1,234\nkey Enter\n",  "key Up Up Up\nkey Back\n",
      "type =SUM(B1:B6)\nkey Enter\n",
  };
  KillRuns(noted, actions, 51, 20, false);
}

}  // namespace

namespace {

std::string Keys(const std::string& key, int n) {
  std::string lines;
  for (int i = 0; i < n; ++i) lines += "key " + key + "\n";
  return lines;
}

// A long run mixing the commands and their dialogs, each leaving one edit record, on the sort
// table of data/sort-keys (Scores A1:D13 under a bold header, and Notes) in both formats:
// killed at seeded moments, each next start shows and saves what a run stopped after the same
// completed edits does.
TEST_F(TallysetProgram, AMixedRunOfCommandsAndDialogsKilledAtAnyMomentResumesToTheReference) {
  const std::string go = "command 45193\nexpect window Go To\ntype ";
  const std::vector<std::string> actions = {
      go + "F2\ncommand 40005\ntype 1.5\nkey Enter\n",
      // Number: the first option of the category list after General.
      go + "F2\ncommand 40005\ncommand 45178\nexpect window Number Format\nkey Down\ncommand 40005\n",
      // Bold.
      "command 45179\nexpect window Format Cells\n" + Keys("Tab", 3) + "key Space\ncommand 40005\n",
      // The table sorted by its first column under its header.
      go + "A1\ncommand 40005\n" + Keys("Shift+Down", 12) + Keys("Shift+Right", 3) +
          "command 45180\nexpect window Sort\ncommand 40005\n",
      go + "A3\ncommand 40005\ncommand 45173\nanswer yes\nexpect window Insert Rows\ncommand 40005\n",
      go + "G2\ncommand 40005\ncommand 45170\nexpect window Cell Contents\ntype two\nkey Enter\ntype lines\ncommand 40005\n",
      "command 45181\nexpect window Format Sheet\nkey End\n" + Keys("BackSpace", 8) + "type Points\ncommand 40005\n",
      go + "E5\ncommand 40005\ncommand 45188\n",
      "command 45175\nanswer yes\nexpect window Insert Sheet\ncommand 40005\n",
      "type =Points!D2*2\nkey Enter\n",
      "command 50000\n" + go + "B2\ncommand 40005\nkey Back\n",
      go + "C1\ncommand 40005\ncommand 45165\nanswer yes\nexpect window Delete Columns\ncommand 40005\n",
      go + "B1\ncommand 40005\n" + Keys("Shift+Down", 4) + "command 45176\nexpect window Chart Type\ncommand 45137\ncommand 50000\n",
      go + "A8\ncommand 40005\ntype last\nkey Enter\n",
  };
  for (const char* ext : {".xls", ".xlsx"}) {
    SCOPED_TRACE(ext);
    KillRuns(std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/sort-keys" + ext, actions, 57, 12, true);
  }
}

}  // namespace

// Save As killed (SIGKILL) at seeded moments of the save, to a new name and over an existing
// file, for both formats: the target is absent (a new name), the old file or the whole new one,
// as the readers see it. TALLYSET_SAVE_KILLS sets the kills per case (bench/tallyset_save_kills.sh
// runs more).
TEST_F(TallysetProgram, SaveAsKilledAtAnyMomentLeavesTheTargetAbsentOldOrWhole) {
  const std::string data = std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/";
  int kills = 6;
  if (const char* wanted = std::getenv("TALLYSET_SAVE_KILLS"); wanted != nullptr && std::atoi(wanted) > 0)
    kills = std::atoi(wanted);
  struct Case {
    std::string source, old, extension;
  } cases[] = {
      {kTable, data + "sort-keys.xls", ".xls"},
      {data + "sort-keys.xlsx", data + "locked.xlsx", ".xlsx"},
  };
  std::mt19937 random(69);
  int absent = 0, kept = 0, written = 0;
  for (const Case& c : cases) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(c.extension + (existing ? " over an existing file" : " to a new name"));
      const std::string book = tmp_.Native("source" + c.extension);
      const std::string target = Documents() + "/Target" + c.extension;
      auto fresh = [&]() {
        std::filesystem::remove_all(tmp_.Native("penwick"));
        ForgetRegistry();
        std::filesystem::remove_all(Documents());
        std::filesystem::create_directory(Documents());
        std::filesystem::copy_file(c.source, book, std::filesystem::copy_options::overwrite_existing);
        if (existing) std::filesystem::copy_file(c.old, target);
        std::filesystem::remove(tmp_.Native("running-texts.txt"));
      };
      const std::string script = std::string("type 42\nkey Enter\ncommand 40073\nexpect window Save As\ntype Target\n") +
                                 "answer ok\n" + (existing ? "expect window Save As\nanswer ok\n" : "");
      // The whole new file, and how long the save takes from the typed cell shown until the new
      // file has taken the name.
      fresh();
      const ino_t before = Inode(target);
      pid_t pid = Start({book}, script + "expect window Penwickia - Target\nquit\n");
      ASSERT_NE(pid, 0);
      ASSERT_TRUE(WaitForText(tmp_.Native("running-texts.txt"), "0,0,42\n"));
      const auto shown = std::chrono::steady_clock::now();
      for (int polled = 0; polled < 300000 && Inode(target) == before; ++polled)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
      const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - shown);
      int status = 0;
      waitpid(pid, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      const std::string whole = SavedBook(target), old = existing ? SavedBook(c.old) : std::string();
      ASSERT_EQ(whole.find("(failed)"), std::string::npos) << whole;
      ASSERT_NE(whole, old);
      for (int trial = 0; trial < kills; ++trial) {
        SCOPED_TRACE(::testing::Message() << "trial " << trial);
        fresh();
        pid = Start({book}, script + "idle\n");
        ASSERT_NE(pid, 0);
        ASSERT_TRUE(WaitForText(tmp_.Native("running-texts.txt"), "0,0,42\n"));
        std::this_thread::sleep_for(std::chrono::microseconds(
            std::uniform_int_distribution<int64_t>(0, span.count() * 2)(random)));
        Kill(pid);
        if (!std::filesystem::exists(target)) {
          EXPECT_FALSE(existing) << "the file the save was to replace is gone";
          ++absent;
          continue;
        }
        const std::string now = SavedBook(target);
        if (now == whole) ++written;
        else if (existing && now == old) ++kept;
        else ADD_FAILURE() << "neither the old file nor the whole new one: " << now.substr(0, 300);
        // No other file of the save is seen in the folder (the host's copy keeps its own
        // hidden one).
        int files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(Documents()))
          files += entry.path().filename().string().rfind(".", 0) != 0;
        EXPECT_EQ(files, 1);
      }
    }
  }
  // The kills fell on both sides of the moment a new file took its name.
  EXPECT_GT(written, 0);
  EXPECT_GT(absent + kept, 0);
}

// On a fresh registry the start asks whether the program is to open .xls and .xlsx files.
// Cancel leaves the file types and the flag as they were, so the next start asks again; OK
// points .xls, .xl, .xlsx and .xlsm at the program's types, and the starts after it ask nothing.
TEST_F(TallysetProgram, TheFileTypesQuestionComesBackUntilAnswered) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(tmp_.Native(std::string("registry.sqlite3") + suffix));
  const std::string book = tmp_.Native("lo-table.xls");
  std::filesystem::copy_file(kTable, book);
  auto classes = [&](const char16_t* key) {
    setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
    WCHAR text[64] = {};
    std::string value = "(missing)";
    if (ReadRegistryText(HKEY_CLASSES_ROOT, key, nullptr, text, 64) == 0) {
      std::u16string wide = text;
      value = std::string(wide.begin(), wide.end());
    }
    unsetenv("PENWICK_REGISTRY");
    return value;
  };
  const std::string shown = "expect window Penwickia - lo-table\nquit\n";
  std::string err;
  for (const char* answer : {"cancel", "cancel", "ok"}) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(classes(u".xls"), "(missing)");
    ASSERT_EQ(RunOnScript(tmp_, QRN_TALLYSET, {book}, "expect window File Associations\nanswer " + std::string(answer) +
                                                          "\n" + shown, {}, &err),
              0)
        << err;
  }
  EXPECT_EQ(classes(u".xls"), "qrn.xlsfile");
  EXPECT_EQ(classes(u".xl"), "qrn.xlsfile");
  EXPECT_EQ(classes(u".xlsx"), "qrn.xlsxfile");
  EXPECT_EQ(classes(u".xlsm"), "qrn.xlsxfile");
  setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
  uint8_t flag = 0;
  EXPECT_EQ(GetProgramFlag(kTallysetKey, u"AppIsDefFileHandler", &flag), 0);
  unsetenv("PENWICK_REGISTRY");
  EXPECT_EQ(flag, 1);
  ASSERT_EQ(RunOnScript(tmp_, QRN_TALLYSET, {book}, shown, {}, &err), 0) << err;
  EXPECT_EQ(XlrdCell(book, 0, 0), "0.0");  // the book itself untouched
}

// The document deleted while the program shows it: Save says the file is gone and goes to
// Save As, which writes the workbook (its edits included) under the new name.
TEST_F(TallysetProgram, ADocumentDeletedWhileOpenIsSaidGoneAndSaveAsWritesIt) {
  const std::string data = std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/";
  for (const std::string& source : {data + "sort-keys.xlsx", kTable}) {
    const std::string extension = std::filesystem::path(source).extension().string();
    SCOPED_TRACE(extension);
    std::filesystem::remove_all(tmp_.Native("penwick"));
    ForgetRegistry();
    std::filesystem::remove(tmp_.Native("running-texts.txt"));
    const std::string book = tmp_.Native("doomed" + extension);
    std::filesystem::copy_file(source, book, std::filesystem::copy_options::overwrite_existing);
    // The script waits for the document to go: the test deletes it once the edit is in the
    // journal.
    pid_t pid = Start({book}, "type 42\nkey Enter\nwait gone " + book +
                                  "\ncommand 57603\nexpect window File Missing\nanswer ok\n"
                                  "expect window Save As\ntype Kept\nanswer ok\nexpect window Penwickia - Kept\nquit\n");
    ASSERT_NE(pid, 0);
    bool edited = false;
    for (int waited = 0; waited < 60000 && !edited; waited += 5) {
      edited = JournalLines(DataFolder() + "/Tallyset_journal").find("to \"42\"") != std::string::npos;
      if (!edited) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!edited) Kill(pid);
    ASSERT_TRUE(edited);
    std::filesystem::remove(book);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string kept = Documents() + "/Kept" + extension;
    ASSERT_TRUE(std::filesystem::exists(kept));
    std::string shown = SavedBook(kept);
    EXPECT_EQ(shown.find("(failed)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("42"), std::string::npos) << shown.substr(0, 300);
  }
}

// Script lines typing the text, a thousand characters a line.
std::string Typed(const std::string& text) {
  std::string lines;
  for (size_t at = 0; at < text.size(); at += 1000) lines += "type " + text.substr(at, 1000) + "\n";
  return lines;
}

// A full storage: Save As onto a folder whose volume cannot take the new file leaves the file it
// was to replace as it was and says the storage is full; with the data folder's volume full,
// Enter keeps the entry open and says so (the journal could not take the cell), and so does
// Save. Each run lies in a mount namespace with small volumes of its own; skipped where none can
// be had.
TEST_F(TallysetProgram, AFullStorageShowsItsMessageAndLosesNothing) {
  const std::string old = Documents() + "/Old.xls";
  const std::string book = tmp_.Native("lo-table.xls");
  std::filesystem::copy_file(kTable, book);
  const std::string penwick = tmp_.Native("penwick");
  std::filesystem::create_directories(penwick);
  enum : int { kNoVolume = 77 };
  struct Case {
    const char* name;
    bool documents_full;  // else the data folder's volume
    std::string script;
  } cases[] = {
      {"Save As over a file", true,
       "type 42\nkey Enter\ncommand 40073\nexpect window Save As\ntype Old\nanswer ok\nexpect window Save As\n"
       "answer ok\nexpect window Storage Full\nanswer ok\nexpect window Penwickia - lo-table\nquit\n"},
      {"Enter and Save", false,
       Typed(std::string(30000, 'x')) + "key Enter\nexpect window Storage Full\nanswer ok\n"
       "command 40007\ncommand 57603\nexpect window Storage Full\nanswer ok\nexpect window Penwickia - lo-table\nquit\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Documents());
    std::filesystem::create_directories(Documents());
    ForgetRegistry();
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
      const std::string volume = c.documents_full ? Documents() : penwick;
      if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=24k") != 0)
        _exit(kNoVolume);
      // The old file fits; the new one, with the hidden copy beside it, does not.
      std::filesystem::copy_file(std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/sort-keys.xls", old);
      const std::string before = Xlrd(old);
      std::string err;
      int rc = Run({book}, c.script, &err);
      if (rc != 0) {
        std::fprintf(stderr, "%s\n", err.c_str());
        _exit(1);
      }
      // The file the save was to replace reads as before.
      _exit(Xlrd(old) == before && before.rfind("failed:", 0) != 0 ? 0 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoVolume) GTEST_SKIP() << "no mount namespace for a small volume";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The document is as it was.
    EXPECT_EQ(Xlrd(book), Xlrd(kTable));
  }
}

// The stored results of a workbook's formulas as python3-xlrd (.xls) or python3-openpyxl
// (.xlsx, data_only) read them: each sheet's rows of cached values.
std::string CachedValues(const std::string& path) {
  return Python("\"import sys,warnings;warnings.simplefilter('ignore');f=sys.argv[1]\n"
                "if f.endswith('.xls'):\n import xlrd;b=xlrd.open_workbook(f);"
                "[print(s.name,[s.row_values(r) for r in range(s.nrows)]) for s in b.sheets()]\n"
                "else:\n import openpyxl;b=openpyxl.load_workbook(f,data_only=True);"
                "[print(s.title,[[c.value for c in r] for r in s.iter_rows()]) for s in b.worksheets]\" '" + path + "'");
}

// Formulas whose functions have no evaluator (data/make_no_evaluator.sh: TEXT, SUBTOTAL, PPMT)
// show the results the file stored, and so does a formula over them; a save keeps those results
// (such cells are on the calculation list, whose window the open shows first).
TEST_F(TallysetProgram, FormulasWithoutAnEvaluatorShowAndKeepTheirStoredResults) {
  const std::string data = std::string(QRN_SOURCE_DIR) + "/sheet/app/tests/data/";
  for (const char* extension : {".xls", ".xlsx"}) {
    SCOPED_TRACE(extension);
    const std::string source = data + "no-evaluator" + extension;
    const std::string book = tmp_.Native(std::string("kept") + extension);
    std::filesystem::copy_file(source, book, std::filesystem::copy_options::overwrite_existing);
    ForgetRegistry();
    const ino_t before = Inode(book);
    std::string err;
    ASSERT_EQ(Run({book}, "expect window Calculations\nanswer ok\ncommand 57603\nexpect window Penwickia - kept\nquit\n", &err), 0)
        << err;
    EXPECT_NE(Inode(book), before);  // saved
    const std::string texts = ReadWholeFile(Texts());
    for (const char* shown : {"1,0,12.50\n", "1,1,19.5\n", "1,2,6\n", "1,3,20.5\n", "1,4,-302.11"})
      EXPECT_NE(texts.find(shown), std::string::npos) << shown << "\n" << texts;
    EXPECT_EQ(texts.find("#"), std::string::npos) << texts;
    const std::string stored = CachedValues(source);
    ASSERT_EQ(stored.find("failed:"), std::string::npos) << stored;
    EXPECT_EQ(CachedValues(book), stored);
  }
}
