// The archive engine over archives made by Info-ZIP's zip and by python's zipfile: the
// tree, walking it, extraction beside unzip, passwords, hostile and damaged archives.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "common/GeneralErrors.h"
#include "common/VFile.h"
#include "common/VFileErrors.h"
#include "zip/DZipArchive.h"
#include "zip/ZipErrors.h"
#include "zip/ZipExtract.h"
#include "zip/tests/ZipTestSupport.h"

using namespace ziptest;

namespace {

constexpr QRESULT kInflateError = 0x07371B03;
QRESULT Lib(int code) { return static_cast<QRESULT>(code); }

class ZipEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.Ok());
    archive_.SetCallback(&callback_);
  }

  // The sample tree under src/: folders a and b/c, a binary file and an empty one.
  void MakeSampleTree() {
    WriteFile(tmp_.Native("src/a/x.txt"), SampleBytes(5000, 1));
    WriteFile(tmp_.Native("src/b/c/y.txt"), SampleBytes(120000, 2));
    WriteFile(tmp_.Native("src/top.bin"), SampleBytes(70001, 3));
    WriteFile(tmp_.Native("src/empty.txt"), "");
  }

  // Runs the archive maker of the tests into hostile/.
  void MakeSpecialArchives() {
    ASSERT_EQ(0, Shell(tmp_.Native(), "mkdir -p hostile && python3 '" QRN_SOURCE_DIR
                                      "/zip/tests/make_archives.py' hostile"));
  }

  QRESULT OpenArchive(const std::string& name) {
    return archive_.Open(tmp_.Device(Wide(name)).c_str());
  }

  // Extracts entry `name` of the current folder to the host path `target`.
  QRESULT ExtractTo(const std::string& name, const std::string& target) {
    uint32_t index = FindEntry(&archive_, name);
    if (index == UINT32_MAX) return generalErrItemNotFound;
    VFile file;
    std::u16string device = host::DevicePath(target);
    file.SetPath(device.c_str());
    return archive_.ExtractEntry(index, &file);
  }

  bool Exists(const std::string& native) {
    struct stat st;
    return ::lstat(native.c_str(), &st) == 0;
  }

  TempFolder tmp_;
  RecordingCallback callback_;
  zip::DZipArchive archive_;
};

struct ZipMaker {
  const char* name;
  const char* command;  // run in src/
};

class InfoZipArchiveTest : public ZipEngineTest, public ::testing::WithParamInterface<ZipMaker> {};

TEST_P(InfoZipArchiveTest, ListsWalksAndExtractsAsUnzipDoes) {
  MakeSampleTree();
  ASSERT_EQ(0, Shell(tmp_.Native("src"), GetParam().command));
  ASSERT_EQ(kOk, OpenArchive("src/t.zip"));
  EXPECT_EQ(ListTree(&archive_),
            (std::vector<std::string>{"a/", "a/x.txt 5000", "b/", "b/c/", "b/c/y.txt 120000",
                                      "top.bin 70001", "empty.txt 0"}));

  // Into b and c and back, with the path shown for each.
  VString path;
  archive_.GetFolderPath(&path);
  EXPECT_EQ("/", Utf8(path));
  ASSERT_EQ(kOk, archive_.EnterFolder(FindFolder(&archive_, "b")));
  ASSERT_EQ(kOk, archive_.EnterFolder(0));
  archive_.GetFolderPath(&path);
  EXPECT_EQ("/b/c/", Utf8(path));
  EXPECT_EQ(generalErrIndexOutOfRange, archive_.EnterFolder(0));
  archive_.GetFolderPath(&path);
  EXPECT_EQ("/b/c/", Utf8(path));
  archive_.SaveAndGoToRoot();
  EXPECT_TRUE(archive_.IsAtRoot());
  archive_.RestoreFolder();
  archive_.GetFolderPath(&path);
  EXPECT_EQ("/b/c/", Utf8(path));
  archive_.RestoreFolder();  // nothing saved: up one folder
  archive_.GoUp();
  archive_.GoUp();
  EXPECT_TRUE(archive_.IsAtRoot());

  // One entry, one folder and the whole archive, beside unzip's output.
  ASSERT_EQ(0, Shell(tmp_.Native(), "unzip -q src/t.zip -d ref"));
  ASSERT_EQ(kOk, ExtractTo("top.bin", tmp_.Native("one.bin")));
  EXPECT_EQ(ReadFile(tmp_.Native("ref/top.bin")), ReadFile(tmp_.Native("one.bin")));
  ASSERT_EQ(0, Shell(tmp_.Native(), "mkdir folder all"));
  ASSERT_EQ(kOk, zip::ExtractFolder(&archive_, FindFolder(&archive_, "b"),
                                    tmp_.Device(u"folder").c_str(), true, nullptr));
  EXPECT_EQ(0, Shell(tmp_.Native(), "diff -r ref/b folder/b"));
  ASSERT_EQ(kOk, zip::ExtractAll(&archive_, tmp_.Device(u"all").c_str(), nullptr));
  EXPECT_EQ(0, Shell(tmp_.Native(), "diff -r ref all"));
  EXPECT_TRUE(archive_.IsAtRoot());
  EXPECT_EQ(0u, archive_.HasEncryptedEntries());
}

INSTANTIATE_TEST_SUITE_P(
    Methods, InfoZipArchiveTest,
    ::testing::Values(ZipMaker{"deflated", "zip -q -r t.zip a b top.bin empty.txt"},
                      ZipMaker{"stored", "zip -q -0 -r t.zip a b top.bin empty.txt"},
                      ZipMaker{"best", "zip -q -9 -r t.zip a b top.bin empty.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ZipEngineTest, FoldersComeFromEntryPathsAndMatchWithoutCase) {
  MakeSpecialArchives();
  ASSERT_EQ(kOk, OpenArchive("hostile/case.zip"));
  EXPECT_EQ(ListTree(&archive_),
            (std::vector<std::string>{"a/", "a/x.txt 7", "b/", "b/c/", "b/c/y.txt 9", "doc/",
                                      "doc/1.txt 9", "doc/3.txt 9", "docs/", "docs/2.txt 10",
                                      "empty.txt 0"}));
  // An empty entry gives an empty file and one report of 100.
  callback_.progress.clear();
  ASSERT_EQ(kOk, ExtractTo("empty.txt", tmp_.Native("empty.out")));
  EXPECT_EQ(callback_.progress, std::vector<uint32_t>{100});
  EXPECT_TRUE(Exists(tmp_.Native("empty.out")));
  EXPECT_EQ("", ReadFile(tmp_.Native("empty.out")));
}

// Names with the language-encoding flag are UTF-8; the others are code page 437, as the format
// has it and as python's zipfile and unzip read them (byte 0x82 is e-acute there).
TEST_F(ZipEngineTest, NamesDecodeAsUtf8WithTheFlagElseAsCodePage437) {
  MakeSpecialArchives();
  ASSERT_EQ(kOk, OpenArchive("hostile/names.zip"));
  EXPECT_EQ(ListTree(&archive_),
            (std::vector<std::string>{"dossier/", "dossier/caf\u00e9.txt 9", "\u65e5\u672c/",
                                      "\u65e5\u672c/\u8a9e.txt 3", "caf\u00e9.txt 11"}));
  EXPECT_EQ(0, Shell(tmp_.Native(), "python3 -c \"import zipfile; "
                                    "assert 'caf\\u00e9.txt' in zipfile.ZipFile('hostile/names.zip').namelist()\""));
  ASSERT_EQ(0, Shell(tmp_.Native(), "mkdir all"));
  ASSERT_EQ(kOk, zip::ExtractAll(&archive_, tmp_.Device(u"all").c_str(), nullptr));
  EXPECT_EQ("cjk", ReadFile(tmp_.Native("all/\u65e5\u672c/\u8a9e.txt")));
}

// Info-ZIP's zip stores a name's bytes as they are, without the flag when they are not UTF-8:
// bytes of code page 437 (0x81 u-umlaut, 0x94 o-umlaut, 0xE1 sharp s) read as python reads them.
TEST_F(ZipEngineTest, InfoZipNamesInCodePage437) {
  ASSERT_EQ(0, Shell(tmp_.Native(), "mkdir -p cp && cd cp && printf 'gr\\201n' > \"$(printf 'gr\\201n.txt')\" && "
                                    "printf 'x' > \"$(printf 'Fu\\341ball \\224l.txt')\" && zip -q ../cp437.zip *"));
  ASSERT_EQ(kOk, OpenArchive("cp437.zip"));
  EXPECT_EQ(ListTree(&archive_), (std::vector<std::string>{"Fu\u00dfball \u00f6l.txt 1", "gr\u00fcn.txt 4"}));
  EXPECT_EQ(0, Shell(tmp_.Native(), "python3 -c \"import zipfile; n = sorted(zipfile.ZipFile('cp437.zip').namelist()); "
                                    "assert n == ['Fu\\u00dfball \\u00f6l.txt', 'gr\\u00fcn.txt'], n\""));
}

TEST_F(ZipEngineTest, ReadingReportsProgressInHundredSteps) {
  MakeSpecialArchives();
  struct Case {
    const char* name;
    size_t reports;
  };
  for (Case c : {Case{"hostile/many50.zip", 50}, Case{"hostile/many1000.zip", 100}}) {
    callback_.progress.clear();
    ASSERT_EQ(kOk, OpenArchive(c.name));
    EXPECT_EQ(c.reports, callback_.progress.size()) << c.name;
    EXPECT_EQ(100u, callback_.progress.back());
    uint32_t count = 0;
    archive_.GetEntryCount(&count);
    EXPECT_EQ(c.reports == 50 ? 50u : 1000u, count);
  }
  // A progress report answered with an error stops the reading with it.
  callback_.fail_at_report = 3;
  callback_.progress_result = generalErrCanceled;
  callback_.progress.clear();
  EXPECT_EQ(generalErrCanceled, OpenArchive("hostile/many50.zip"));
}

TEST_F(ZipEngineTest, QueriesWithoutAnArchiveOrWithBadArguments) {
  uint32_t count = 0;
  VString name;
  EXPECT_EQ(generalErrNotInitialized, archive_.GetFolderCount(&count));
  EXPECT_EQ(generalErrNotInitialized, archive_.GetEntryCount(&count));
  EXPECT_EQ(generalErrNotInitialized, archive_.GetFolderName(0, &name));
  EXPECT_EQ(generalErrInvalidParameter, archive_.GetFolderName(0, nullptr));
  VFile file;
  EXPECT_EQ(generalErrNotInitialized, archive_.ExtractEntry(0, &file));
  EXPECT_EQ(kOk, archive_.GoUp());
  MakeSpecialArchives();
  ASSERT_EQ(kOk, OpenArchive("hostile/case.zip"));
  EXPECT_EQ(generalErrInvalidParameter, archive_.GetEntryCount(nullptr));
  EXPECT_EQ(generalErrIndexOutOfRange, archive_.GetEntryInfo(99, &name, nullptr, nullptr));
  EXPECT_EQ(generalErrIndexOutOfRange, archive_.ExtractEntry(99, &file));
  ASSERT_EQ(kOk, archive_.Close());
  EXPECT_EQ(u'\0', archive_.GetArchivePath()[0]);
  EXPECT_EQ(generalErrNotInitialized, archive_.GetEntryCount(&count));
  EXPECT_EQ(static_cast<QRESULT>(ERROR_FILE_NOT_FOUND), OpenArchive("missing.zip"));
}

// Encrypted with zip -P: a deflated and a stored entry, inside a folder and at the root.
class EncryptedArchiveTest : public ZipEngineTest {
 protected:
  void SetUp() override {
    ZipEngineTest::SetUp();
    WriteFile(tmp_.Native("src/deflated.txt"), SampleBytes(300000, 4));
    WriteFile(tmp_.Native("src/stored.bin"), SampleBytes(4000, 5));
    WriteFile(tmp_.Native("src/plain/open.txt"), "not encrypted");
    WriteFile(tmp_.Native("src/sec/inner.txt"), SampleBytes(9000, 6));
    ASSERT_EQ(0, Shell(tmp_.Native("src"),
                       "zip -q -P secret e.zip deflated.txt sec/inner.txt && zip -q -0 -P secret "
                       "e.zip stored.bin && zip -q e.zip plain/open.txt"));
    ASSERT_EQ(kOk, OpenArchive("src/e.zip"));
  }
};

TEST_F(EncryptedArchiveTest, RightPasswordGivesUnzipsBytes) {
  ASSERT_EQ(0, Shell(tmp_.Native(), "unzip -q -P secret src/e.zip -d ref"));
  for (const char* name : {"deflated.txt", "stored.bin"}) {
    callback_.passwords = {"secret"};
    callback_.retries.clear();
    ASSERT_EQ(kOk, ExtractTo(name, tmp_.Native(std::string("out-") + name))) << name;
    EXPECT_EQ(callback_.retries, std::vector<uint32_t>{0});
    EXPECT_EQ(ReadFile(tmp_.Native(std::string("ref/") + name)),
              ReadFile(tmp_.Native(std::string("out-") + name)));
  }
  EXPECT_EQ(1u, archive_.HasEncryptedEntries());
  archive_.EnterFolder(FindFolder(&archive_, "plain"));
  EXPECT_EQ(0u, archive_.HasEncryptedEntries());
  callback_.retries.clear();
  ASSERT_EQ(kOk, ExtractTo("open.txt", tmp_.Native("open.txt")));
  EXPECT_TRUE(callback_.retries.empty());
}

// Wrong passwords chosen by python's zipfile for this archive's headers (zip -P draws them
// anew): per entry two that the header's check byte refuses and one that it lets through.
struct WrongPasswords {
  std::string refused[2];
  std::string passed;
};

WrongPasswords WrongPasswordsFor(const std::string& folder, const std::string& name) {
  EXPECT_EQ(0, Shell(folder, "python3 '" QRN_SOURCE_DIR "/zip/tests/zip_password_oracle.py' src/e.zip '" +
                                 name + "' > wrong.txt"));
  std::string line = ReadFile(folder + "/wrong.txt");
  std::vector<std::string> fields;
  size_t from = 0;
  for (size_t tab; (tab = line.find_first_of("\t\n", from)) != std::string::npos; from = tab + 1) {
    fields.push_back(line.substr(from, tab - from));
  }
  EXPECT_EQ(4u, fields.size()) << line;
  fields.resize(4);
  return {{fields[1], fields[2]}, fields[3]};
}

TEST_F(EncryptedArchiveTest, WrongPasswordIsAskedAgainForDeflatedAndStoredEntries) {
  for (const char* name : {"deflated.txt", "stored.bin"}) {
    const WrongPasswords wrong = WrongPasswordsFor(tmp_.Native(), name);
    callback_.passwords = {wrong.refused[0], wrong.refused[1], "secret"};
    callback_.retries.clear();
    std::string target = tmp_.Native(std::string("out-") + name);
    ASSERT_EQ(kOk, ExtractTo(name, target)) << name;
    EXPECT_EQ(callback_.retries, (std::vector<uint32_t>{0, 1, 1})) << name;
    EXPECT_EQ(ReadFile(tmp_.Native(std::string("src/") + name)), ReadFile(target));
  }
}

// A wrong password that the check byte lets through (one in 256) reads a stored entry's data
// wrong: the CRC check at its end refuses it, and nothing is asked again.
TEST_F(EncryptedArchiveTest, AWrongPasswordPassingTheCheckByteFailsTheStoredEntrysCrc) {
  const WrongPasswords wrong = WrongPasswordsFor(tmp_.Native(), "stored.bin");
  callback_.passwords = {wrong.passed, "secret"};
  callback_.retries.clear();
  EXPECT_EQ(static_cast<QRESULT>(UNZ_CRCERROR), ExtractTo("stored.bin", tmp_.Native("out.bin")));
  EXPECT_EQ(callback_.retries, std::vector<uint32_t>{0});
}

TEST_F(EncryptedArchiveTest, CancellingExtractsNothing) {
  struct Case {
    std::deque<std::string> answers;
    std::vector<uint32_t> retries;
  };
  for (const Case& c : {Case{{""}, {0}}, Case{{"wrong", ""}, {0, 1}}}) {
    callback_.passwords = c.answers;
    callback_.retries.clear();
    EXPECT_EQ(kOk, ExtractTo("deflated.txt", tmp_.Native("cancelled.txt")));
    EXPECT_EQ(callback_.retries, c.retries);
    EXPECT_FALSE(Exists(tmp_.Native("cancelled.txt")));
  }
  // Without a callback an encrypted entry counts as cancelled.
  archive_.SetCallback(nullptr);
  EXPECT_EQ(kOk, ExtractTo("deflated.txt", tmp_.Native("cancelled.txt")));
  EXPECT_FALSE(Exists(tmp_.Native("cancelled.txt")));
  // An error from the request ends the extraction with it.
  archive_.SetCallback(&callback_);
  callback_.passwords = {"secret"};
  callback_.ask_result = generalErrCanceled;
  EXPECT_EQ(generalErrCanceled, ExtractTo("deflated.txt", tmp_.Native("cancelled.txt")));
  EXPECT_FALSE(Exists(tmp_.Native("cancelled.txt")));
}

TEST_F(ZipEngineTest, HostileNamesStayInsideTheTargetFolder) {
  MakeSpecialArchives();
  ASSERT_EQ(0, Shell(tmp_.Native(), "mkdir -p deep/target"));
  ASSERT_EQ(kOk, OpenArchive("hostile/escape.zip"));
  ASSERT_EQ(kOk, zip::ExtractAll(&archive_, tmp_.Device(u"deep/target").c_str(), nullptr));
  // Every file written lies below deep/target, and nothing appeared beside it.
  EXPECT_EQ(0, Shell(tmp_.Native(), "test -z \"$(find . -name 'evil*' -not -path './deep/target/*')\""));
  EXPECT_EQ(0, Shell(tmp_.Native(), "test -z \"$(ls deep | grep -v target)\" && test ! -e /abs/evil3.txt"));
  EXPECT_EQ(0, Shell(tmp_.Native(), "test \"$(find deep/target -type f | wc -l)\" -eq 8"));
  EXPECT_EQ("pwned ok.txt", ReadFile(tmp_.Native("deep/target/ok.txt")));
  EXPECT_EQ("pwned ../evil1.txt", ReadFile(tmp_.Native("deep/target/__/evil1.txt")));
  EXPECT_EQ("pwned C:\\evil5.txt", ReadFile(tmp_.Native("deep/target/C__evil5.txt")));
}

TEST_F(ZipEngineTest, SymbolicLinksInTheTargetAreNotFollowed) {
  MakeSampleTree();
  ASSERT_EQ(0, Shell(tmp_.Native("src"), "zip -q -r t.zip a top.bin"));
  ASSERT_EQ(0, Shell(tmp_.Native(), "mkdir outside target && echo keep > outside/top.bin && "
                                    "ln -s ../outside target/a && ln -s ../outside/top.bin target/top.bin"));
  ASSERT_EQ(kOk, OpenArchive("src/t.zip"));
  // The folder a is a link out of the target: refused, nothing written through it.
  EXPECT_EQ(static_cast<QRESULT>(ERROR_ACCESS_DENIED),
            zip::ExtractAll(&archive_, tmp_.Device(u"target").c_str(), nullptr));
  EXPECT_FALSE(Exists(tmp_.Native("outside/x.txt")));
  // A file that is a link is replaced by the entry; the file it pointed to stays.
  ASSERT_EQ(kOk, ExtractTo("top.bin", tmp_.Native("target/top.bin")));
  EXPECT_EQ("keep\n", ReadFile(tmp_.Native("outside/top.bin")));
  EXPECT_EQ(ReadFile(tmp_.Native("src/top.bin")), ReadFile(tmp_.Native("target/top.bin")));
}

TEST_F(ZipEngineTest, DamagedArchivesAndBombsEndWithAResultAndNoFile) {
  MakeSpecialArchives();
  struct Case {
    const char* archive;
    const char* entry;
    QRESULT result;
  };
  for (Case c : {Case{"hostile/bomb_declared.zip", "huge.bin", Lib(UNZ_BADZIPFILE)},
                 Case{"hostile/bomb_ratio.zip", "ratio.bin", Lib(UNZ_BADZIPFILE)},
                 Case{"hostile/short.zip", "short.txt", kInflateError},
                 Case{"hostile/damaged.zip", "damaged.txt", Lib(Z_DATA_ERROR)}}) {
    ASSERT_EQ(kOk, OpenArchive(c.archive)) << c.archive;
    WriteFile(tmp_.Native("old.txt"), "an older file of that name");
    EXPECT_EQ(c.result, ExtractTo(c.entry, tmp_.Native("old.txt"))) << c.archive;
    EXPECT_FALSE(Exists(tmp_.Native("old.txt")) && ReadFile(tmp_.Native("old.txt")).size() > 30)
        << c.archive << ": a partial file was left";
    EXPECT_FALSE(Exists(tmp_.Native("old.txt")) &&
                 ReadFile(tmp_.Native("old.txt")) != "an older file of that name")
        << c.archive;
  }
  // The other entry of the short archive is fine.
  ASSERT_EQ(kOk, OpenArchive("hostile/short.zip"));
  EXPECT_EQ(kOk, ExtractTo("fine.txt", tmp_.Native("fine.txt")));
  EXPECT_EQ("fine", ReadFile(tmp_.Native("fine.txt")));
  // An archive cut inside its directory does not open: it is damaged.
  EXPECT_EQ(Lib(UNZ_BADZIPFILE), OpenArchive("hostile/cut.zip"));
  EXPECT_FALSE(archive_.IsOpen());
  // One whose end record counts no entries ends with the damage found past its directory (no
  // progress is divided by that count); what was read before stays listed.
  EXPECT_EQ(Lib(UNZ_BADZIPFILE), OpenArchive("hostile/uncounted.zip"));
  EXPECT_EQ(ListTree(&archive_), (std::vector<std::string>{"one.txt 1", "two.txt 1"}));
}

// What each failure is, from the result the engine gives, and the text that tells the user.
TEST_F(ZipEngineTest, FailuresSayWhatTheyAre) {
  MakeSpecialArchives();
  struct Case {
    const char* archive;
    QRESULT opened;     // the result of opening
    QRESULT extracted;  // of Extract All when it opened
    uint32_t text;
  };
  for (Case c : {Case{"hostile/text.zip", zipErrNotAnArchive, 0, 1060},
                 Case{"hostile/pdf.zip", zipErrNotAnArchive, 0, 1060},
                 Case{"hostile/zero.zip", zipErrNotAnArchive, 0, 1060},
                 Case{"hostile/empty.zip", zipErrEmptyArchive, 0, 1061},
                 Case{"hostile/cut.zip", Lib(UNZ_BADZIPFILE), 0, 369},
                 Case{"hostile/missing.zip", static_cast<QRESULT>(ERROR_FILE_NOT_FOUND), 0, 1027},
                 Case{"hostile/crc.zip", kOk, Lib(UNZ_CRCERROR), 1062},
                 Case{"hostile/damaged.zip", kOk, Lib(Z_DATA_ERROR), 1062},
                 Case{"hostile/short.zip", kOk, kInflateError, 369}}) {
    SCOPED_TRACE(c.archive);
    QRESULT opened = OpenArchive(c.archive);
    EXPECT_EQ(c.opened, opened);
    QRESULT result = opened;
    if (opened == kOk) {
      std::filesystem::remove_all(tmp_.Native("out"));
      std::filesystem::create_directories(tmp_.Native("out"));
      result = zip::ExtractAll(&archive_, tmp_.Device(u"out").c_str(), nullptr);
      EXPECT_EQ(c.extracted, result);
      // The folder made for the failed entry is not left behind empty.
      EXPECT_EQ(0, Shell(tmp_.Native(), "test -z \"$(find out -type d -empty -not -path out)\""));
    }
    EXPECT_EQ(c.text, zip::ErrorTextNumber(result));
  }
  EXPECT_EQ(636u, zip::ErrorTextNumber(vfileErrOutOfStorageSpace));
}

// An observer that keeps or replaces existing files and records clashes.
class AnsweringObserver : public zip::IExtractObserver {
 public:
  void OnExtractEntry(const VString& name) override { extracted.push_back(Utf8(name)); }
  bool ReplaceExistingFile(const std::u16string& path) override {
    asked.push_back(host::NativePath(path.c_str()));
    return replace;
  }
  void OnNameClash(const std::u16string&, const std::u16string& used) override {
    clashes.push_back(host::NativePath(used.c_str()));
  }
  bool replace = false;
  std::vector<std::string> extracted, asked, clashes;
};

// A name taken by the other kind (the file x beside the folder x/) is numbered and the walk
// goes on; an existing file is replaced only when the observer says so.
TEST_F(ZipEngineTest, ClashesAreNumberedAndExistingFilesAsked) {
  MakeSpecialArchives();
  ASSERT_EQ(kOk, OpenArchive("hostile/clash.zip"));
  ASSERT_EQ(0, Shell(tmp_.Native(), "mkdir out"));
  AnsweringObserver observer;
  ASSERT_EQ(kOk, zip::ExtractAll(&archive_, tmp_.Device(u"out").c_str(), &observer));
  EXPECT_EQ("in the folder", ReadFile(tmp_.Native("out/x/y.txt")));
  EXPECT_EQ("the file x", ReadFile(tmp_.Native("out/x_1")));
  EXPECT_EQ("after", ReadFile(tmp_.Native("out/after.txt")));
  EXPECT_EQ(std::vector<std::string>{tmp_.Native("out/x_1")}, observer.clashes);
  EXPECT_TRUE(observer.asked.empty());
  // Again into the same folder: every file exists; kept, then replaced.
  WriteFile(tmp_.Native("out/after.txt"), "changed by the user");
  ASSERT_EQ(kOk, zip::ExtractAll(&archive_, tmp_.Device(u"out").c_str(), &observer));
  EXPECT_EQ(3u, observer.asked.size());
  EXPECT_EQ("changed by the user", ReadFile(tmp_.Native("out/after.txt")));
  observer.replace = true;
  ASSERT_EQ(kOk, zip::ExtractAll(&archive_, tmp_.Device(u"out").c_str(), &observer));
  EXPECT_EQ("after", ReadFile(tmp_.Native("out/after.txt")));
  // A folder's name taken by a file: the folder is numbered.
  ASSERT_EQ(0, Shell(tmp_.Native(), "rm -r out && mkdir out && echo mine > out/x"));
  observer = AnsweringObserver{};
  ASSERT_EQ(kOk, zip::ExtractAll(&archive_, tmp_.Device(u"out").c_str(), &observer));
  EXPECT_EQ("mine\n", ReadFile(tmp_.Native("out/x")));
  EXPECT_EQ("in the folder", ReadFile(tmp_.Native("out/x_1/y.txt")));
  EXPECT_EQ(std::vector<std::string>{tmp_.Native("out/x")}, observer.asked);
}

TEST_F(ZipEngineTest, OverlongNamesAreCutOrRefused) {
  MakeSpecialArchives();
  ASSERT_EQ(kOk, OpenArchive("hostile/long.zip"));
  // The 1500-byte path is read as its first 1023 bytes.
  EXPECT_EQ(ListTree(&archive_), (std::vector<std::string>{"d/", "d/" + std::string(1021, 'n') + " 9",
                                                           "e/", "e/" + std::string(300, 'm') + ".txt 9"}));
  ASSERT_EQ(0, Shell(tmp_.Native(), "mkdir all"));
  EXPECT_EQ(generalErrInvalidParameter, zip::ExtractAll(&archive_, tmp_.Device(u"all").c_str(), nullptr));
  EXPECT_EQ(0, Shell(tmp_.Native(), "test -z \"$(find all -type f)\""));
}

TEST_F(ZipEngineTest, ProgressErrorEndsTheExtractionAndRemovesTheFile) {
  MakeSampleTree();
  ASSERT_EQ(0, Shell(tmp_.Native("src"), "zip -q t.zip top.bin"));
  ASSERT_EQ(kOk, OpenArchive("src/t.zip"));
  callback_.progress.clear();
  callback_.fail_at_report = 5;
  callback_.progress_result = generalErrCanceled;
  EXPECT_EQ(generalErrCanceled, ExtractTo("top.bin", tmp_.Native("out.bin")));
  EXPECT_FALSE(Exists(tmp_.Native("out.bin")));
  callback_.fail_at_report = 0;
  callback_.progress.clear();
  ASSERT_EQ(kOk, ExtractTo("top.bin", tmp_.Native("out.bin")));
  // Every 2048 bytes, then 100 at the end.
  EXPECT_EQ(70001u / 2048 + 1, callback_.progress.size());
  EXPECT_EQ(100u, callback_.progress.back());
}

TEST(ZipFreeSpace, RefusesWhatTheVolumeCannotHold) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  std::u16string target = tmp.Device(u"file.bin");
  EXPECT_TRUE(zip::FitsFreeSpace(target.c_str(), 1000));
  EXPECT_FALSE(zip::FitsFreeSpace(target.c_str(), uint64_t{1} << 60));
}

}  // namespace
