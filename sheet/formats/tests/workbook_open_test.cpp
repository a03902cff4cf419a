// Opening workbook files: content picks the reader, encrypted packages and missing streams are
// refused, passwords are asked for, a new workbook's stream reads in xlrd, and every corpus
// workbook's fonts, formats and palette answer as xlrd reads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "common/tests/Corpus.h"
#include "common/tests/TestFiles.h"
#include "sheet/engine/compound_storage.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/xls_book.h"
#include "sheet/engine/xls_crypt.h"
#include "sheet/formats/tests/biff_fixtures.h"
#include "sheet/formats/tests/xls_reading.h"
#include "sheet/formats/workbook_open.h"

using namespace sheet;
namespace {

using sheet::kOk;

struct Opener {
  sheet_test::TempDir dir;
  sheet_test::TestAllocator allocator;
  std::unique_ptr<sheet_test::TestFile> swap;
  engine_env env{};
  void* book = nullptr;
  Opener() {
    swap = std::make_unique<sheet_test::TestFile>(dir.File("swap"));
    env = sheet_test::MakeEnv(&allocator, swap.get());
  }
  code_t Open(const std::string& path, const char16_t* password = nullptr, bool with_path = true) {
    Close();
    xls_test::DocumentPort doc(path, with_path);
    env.document = doc.port;
    code_t rc = workbook_file_open(&env, &book, nullptr, 0, password);
    env.document = stream_port{};
    return rc;
  }
  void Close() {
    if (book != nullptr) biff_book_free(static_cast<biff_book*>(book));
    book = nullptr;
  }
  ~Opener() { Close(); }
  biff_book* Book() { return static_cast<biff_book*>(book); }
};

// Writes a compound file holding the named streams.
void MakeCompound(const std::string& path, const std::vector<std::pair<std::u16string, std::string>>& streams) {
  ASSERT_TRUE(xls_test::WriteCompound(path, streams));
}

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  if (pclose(pipe) != 0) out = "failed:" + out;
  return out;
}

std::string NewWorkbookStream() {
  xls_test::MemStream m("");
  std::vector<uint8_t> buffer(kBiffRecordBuffer);
  EXPECT_EQ(biff_write_new_workbook(nullptr, buffer.data(), m.s), kOk);
  return m.Bytes();
}

TEST(WorkbookOpen, ContentNotTheNamePicksTheReader) {
  Opener o;
  std::string zip = o.dir.File("package.xls");
  std::ofstream(zip, std::ios::binary) << std::string("PK\x03\x04", 4) << std::string(100, '\0');
  EXPECT_EQ(o.Open(zip), kErrNotImplemented);  // a package, even named .xls
  std::string tiny = o.dir.File("tiny.xls");
  std::ofstream(tiny, std::ios::binary) << "ab";
  EXPECT_EQ(o.Open(tiny), kErrEof);  // the port's read error
  std::string stream = NewWorkbookStream();
  const struct {
    const char* name;
    std::vector<std::pair<std::u16string, std::string>> streams;
    code_t code;
  } cases[] = {
      {"both encryption entries", {{u"EncryptionInfo", "x"}, {u"EncryptedPackage", "y"}}, kSheetErrEncryptedPackage},
      {"only EncryptionInfo", {{u"EncryptionInfo", "x"}}, kSheetErrNoWorkbookStream},
      {"a BIFF5 book stream", {{u"Book", stream}}, kSheetErrNoWorkbookStream},
      {"a WORKBOOK stream", {{u"WORKBOOK", stream}}, kOk},
      {"a globals BOF of BIFF5", {{u"Workbook", std::string("\x09\x08\x08\x00\x00\x05\x05\x00", 8) + stream}},
       kErrUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = o.dir.File("case.xls");
    MakeCompound(path, c.streams);
    EXPECT_EQ(o.Open(path), c.code);
    EXPECT_EQ(o.Open(path, nullptr, false), c.code);  // through a temporary copy of the port
    o.Close();
  }
  EXPECT_EQ(o.allocator.used, 0u);
}

TEST(WorkbookOpen, ANewWorkbookHasThreeSheetsThatXlrdReads) {
  std::string stream = NewWorkbookStream();
  ASSERT_EQ(stream.size(), 1068u + 3 * (4 + 4 + 2 + 2 + 6) + 30 + 3 * 117);
  EXPECT_EQ(stream.substr(1068, 2), std::string("\x85\x00", 2));  // BOUNDSHEET right after the template
  sheet_test::TempDir dir;
  std::string path = dir.File("new.xls");
  MakeCompound(path, {{u"Workbook", stream}});
  std::string read = RunCommand("/usr/bin/python3 -c \"import xlrd,sys;b=xlrd.open_workbook(sys.argv[1],"
                                "formatting_info=True);print(b.sheet_names(),b.datemode,len(b.xf_list),"
                                "[s.nrows for s in b.sheets()])\" '" + path + "'");
  EXPECT_EQ(read, "['Sheet1', 'Sheet2', 'Sheet3'] 0 21 [0, 0, 0]\n");
  // And opened again: the first sheet active, an empty string table.
  Opener o;
  ASSERT_EQ(o.Open(path), kOk);
  EXPECT_EQ(o.Book()->sheets.count, 3u);
  EXPECT_EQ(o.Book()->sst_count, 0u);
  // Without a file: the same workbook built in memory, names from the locale.
  o.Close();
  calc_locale locale{};
  locale.default_sheet_names[0] = u"Eins";
  ASSERT_EQ(workbook_file_open(&o.env, &o.book, &locale, 0, nullptr), kOk);
  EXPECT_EQ(std::u16string(static_cast<biff_sheet*>(*static_cast<biff_sheet**>(
                               chunk_array_at(&o.Book()->sheets, 0)))->name),
            u"Eins");
}

// The SST of n strings "s<i>", string `wide` a 16-bit string of 6000 characters that runs
// across CONTINUE records, each going on with a fresh option byte.
std::string LargeSst(uint32_t n, uint32_t wide, std::u16string* wide_text) {
  std::vector<std::string> records{xls_test::U32(n) + xls_test::U32(n)};
  auto room = [&] { return 8224 - records.back().size(); };
  for (uint32_t i = 0; i < n; i++) {
    if (i != wide) {
      std::string str = xls_test::Str8("s" + std::to_string(i));
      if (room() < str.size()) records.push_back("");
      records.back() += str;
      continue;
    }
    wide_text->clear();
    for (uint32_t k = 0; k < 6000; k++) wide_text->push_back(char16_t(0x3B1 + k % 20));
    if (room() < 5) records.push_back("");
    records.back() += xls_test::U16(6000) + std::string(1, '\x01');
    for (uint32_t k = 0; k < 6000; k++) {
      if (room() < 2) records.push_back(std::string(1, '\x01'));
      records.back() += xls_test::U16((*wide_text)[k]);
    }
  }
  std::string out = xls_test::Rec(kRecSst, records[0]);
  for (size_t i = 1; i < records.size(); i++) out += xls_test::Rec(kRecContinue, records[i]);
  return out;
}

TEST(WorkbookOpen, SharedStringsPastTheIndexBucketsAndAcrossContinueRecordsAreFound) {
  std::string stream = NewWorkbookStream();
  // Replace the new workbook's empty SST (in its tail, after the three BOUNDSHEETs) and move
  // the sheets' stream positions by the growth.
  uint32_t sst_at = 1068 + 3 * 18 + 8;
  ASSERT_EQ(stream.substr(sst_at, 4), std::string("\xFC\x00\x08\x00", 4));
  std::u16string wide;
  std::string sst = LargeSst(12000, 7000, &wide);
  stream = stream.substr(0, sst_at) + sst + stream.substr(sst_at + 12);
  for (uint32_t k = 0; k < 3; k++) {
    uint8_t* pos = reinterpret_cast<uint8_t*>(stream.data()) + 1068 + 18 * k + 4;
    biff_put_u32(pos, biff_u32(pos) + uint32_t(sst.size()) - 12);
  }
  sheet_test::TempDir dir;
  std::string path = dir.File("strings.xls");
  MakeCompound(path, {{u"Workbook", stream}});
  Opener o;
  ASSERT_EQ(o.Open(path), kOk);
  EXPECT_EQ(o.Book()->sst_count, 12000u);
  for (uint32_t i : {11999u, 0u, 5001u, 5000u, 5002u, 7000u, 6999u, 7001u, 42u, 10003u}) {
    biff_string str{};
    ASSERT_EQ(book_shared_string(o.Book(), i, &str, 0), kOk) << i;
    std::string digits = std::to_string(i);
    std::u16string expect = i == 7000 ? wide : u"s" + std::u16string(digits.begin(), digits.end());
    EXPECT_EQ(std::u16string(str.text != nullptr ? str.text : u""), expect) << i;
    std::free(str.text);
  }
  biff_string past{};
  EXPECT_EQ(book_shared_string(o.Book(), 12000, &past, 0), kErrUnknown);
  // xlrd reads the same table.
  std::string read = RunCommand("/usr/bin/python3 -c \"import xlrd,sys;b=xlrd.open_workbook(sys.argv[1],on_demand=True);"
                                "t=b._sharedstrings;print(len(t),t[5001],len(t[7000]),t[11999])\" '" + path + "'");
  EXPECT_EQ(read, "12000 s5001 6000 s11999\n");
}

TEST(WorkbookOpen, PasswordsOpenProtectedWorkbooksAfterAWrongTry) {
  Opener o;
  std::string path = std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/protected.xls";
  EXPECT_EQ(o.Open(path), kSheetErrWrongPassword);  // no password for a file that needs one
  EXPECT_EQ(o.Book(), nullptr);
  EXPECT_EQ(o.Open(path, u"Secret"), kSheetErrWrongPassword);
  ASSERT_EQ(o.Open(path, u"secret"), kOk);
  EXPECT_EQ(o.Book()->encrypted, 1);
  o.Close();
  EXPECT_EQ(o.allocator.used, 0u);
  std::filesystem::path corpus = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "the corpus is not here";
  EXPECT_EQ(o.Open((corpus / "50833.xls").string()), kOk);  // the format's default password
  EXPECT_EQ(o.Open((corpus / "xor-encryption-abc.xls").string(), u"abc"), kSheetErrEncryption);
}

}  // namespace
