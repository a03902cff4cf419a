// Opening workbook files: content picks the reader, encrypted packages and missing streams are
// refused, passwords are asked for, a new workbook's stream reads in xlrd, and every corpus
// workbook's fonts, formats and palette answer as xlrd reads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <filesystem>
#include <fstream>
#include <initializer_list>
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
#include "sheet/formula/calc_chain.h"
#include "sheet/formula/formula_text.h"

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
  EXPECT_EQ(o.Open(zip), kErrUnknown);  // a package, even named .xls, that is no zip archive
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

// The engine's paged stream addresses 16 MB: a package file or a workbook stream past that is
// refused as too large (the package without being read), one of exactly that size is read.
TEST(WorkbookOpen, FilesPastTheStreamLimitAreRefusedAsTooLarge) {
  constexpr size_t kLimit = 16u << 20;
  Opener o;
  std::string zip = o.dir.File("big.xlsx");
  for (size_t size : {kLimit, kLimit + 1}) {
    SCOPED_TRACE(size);
    std::ofstream(zip, std::ios::binary) << std::string("PK\x03\x04", 4) << std::string(size - 4, '\0');
    // At the limit the reader looks for the archive, which is not there.
    EXPECT_EQ(o.Open(zip), size > kLimit ? code_t(kSheetErrTooLarge) : code_t(kErrUnknown));
  }
  std::remove(zip.c_str());
  const std::string stream = NewWorkbookStream();
  std::string xls = o.dir.File("big.xls");
  for (size_t size : {kLimit, kLimit + 1}) {
    SCOPED_TRACE(size);
    // Bytes after the last sheet's end of file are no records of it.
    MakeCompound(xls, {{u"Workbook", stream + std::string(size - stream.size(), '\0')}});
    EXPECT_EQ(o.Open(xls), size > kLimit ? code_t(kSheetErrTooLarge) : code_t(kOk));
    o.Close();
  }
  std::remove(xls.c_str());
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

// Hand-built workbooks of data/make_xls_cases.py, opened as the program opens them.
std::string CaseFile(const char* name) { return std::string(QRN_SOURCE_DIR) + "/sheet/formats/tests/data/" + name; }

biff_sheet* SheetOf(biff_book* b, uint32_t i) { return *static_cast<biff_sheet**>(chunk_array_at(&b->sheets, i)); }

// What a cell shows: "n:7.5", "s:text", "b:1", "e:42", "empty", or "none" without a cell.
std::string Shown(biff_sheet* s, uint32_t row, uint32_t col) {
  cell_handle h = nullptr;
  if (cell_list_lookup(&h, &s->cells, col, row) == nullptr) return "none";
  const calc_value* v = operand_value(&h->content);
  std::string out = "other";
  if (v != nullptr) {
    char number[40];
    switch (v->kind) {
      case kValueEmpty: out = "empty"; break;
      case kValueInt: out = "n:" + std::to_string(v->u.i); break;
      case kValueNumber:
        std::snprintf(number, sizeof number, "%.17g", v->u.d);
        out = std::string("n:") + number;
        break;
      case kValueText: out = "s:" + xls_test::Utf8(v->u.text != nullptr ? v->u.text : u""); break;
      case kValueBool: out = "b:" + std::to_string(v->u.flag ? 1 : 0); break;
      case kValueError: out = "e:" + std::to_string(v->u.error); break;
      default: break;
    }
  }
  cell_handle_release(&h);
  return out;
}

struct ShownCell {
  uint32_t row, col;
  const char* shown;
};

void ExpectShown(biff_sheet* s, std::initializer_list<ShownCell> cells) {
  for (const ShownCell& c : cells) EXPECT_EQ(Shown(s, c.row, c.col), c.shown) << c.row << " " << c.col;
}

std::string FormulaText(biff_sheet* s, uint32_t row, uint32_t col) {
  cell_handle h = nullptr;
  if (cell_list_lookup(&h, &s->cells, col, row) == nullptr) return "none";
  std::string out = "not a formula";
  if (operand_is_parsed_formula(&h->content)) {
    wchar* text = nullptr;
    code_t rc = formula_to_text(s, row, col, &h->content.u.formula.f, &text, nullptr);
    out = rc == kOk && text != nullptr ? xls_test::Utf8(text) : "failed " + std::to_string(rc);
    std::free(text);
  }
  cell_handle_release(&h);
  return out;
}

TEST(WorkbookOpen, ACellStoredTwiceIsOneCellWithTheLaterRecordsValue) {
  Opener o;
  ASSERT_EQ(o.Open(CaseFile("doubled_cells.xls")), kOk);
  biff_sheet* s = SheetOf(o.Book(), 0);
  // A MULBLANK of A1:D1 and BLANKs of A2:B2, then a LABELSST, a MULRK, a NUMBER and a LABELSST
  // for five of those places: as xlrd reads them (the generator checks it).
  EXPECT_EQ(cell_list_count(&s->cells), 6u);
  ExpectShown(s, {{0, 0, "empty"}, {0, 1, "s:text"}, {0, 2, "n:7"}, {0, 3, "n:8"}, {1, 0, "n:2.5"}, {1, 1, "s:later"}});
  // Every position of the list holds another place, in order.
  std::set<std::pair<uint32_t, uint32_t>> places;
  for (uint32_t i = 0; i < cell_list_count(&s->cells); ++i) {
    cell_handle h = nullptr;
    ASSERT_NE(cell_list_get(&h, &s->cells, i), nullptr);
    EXPECT_TRUE(places.insert({h->row, h->col}).second) << h->row << " " << h->col;
    cell_handle_release(&h);
  }
  cell_handle h = nullptr;
  ASSERT_NE(cell_list_lookup(&h, &s->cells, 1, 1), nullptr);
  EXPECT_EQ(biff_sheet_string_index(s, h), 1u);  // the later record's string
  cell_handle_release(&h);
  o.Close();
  EXPECT_EQ(o.allocator.used, 0u);
}

TEST(WorkbookOpen, FormulaRecordsOfTheOlderIdAreReadAsFormulas) {
  Opener o;
  ASSERT_EQ(o.Open(CaseFile("formula_0406.xls")), kOk);
  biff_sheet* s = SheetOf(o.Book(), 0);
  const struct {
    uint32_t row, col;
    const char* text;
    const char* shown;
  } cells[] = {{0, 1, "=A1*2", "n:8"}, {0, 2, "=A1+1", "n:5"}, {1, 0, "=B1+4", "n:12"}};
  for (const auto& c : cells) {
    EXPECT_EQ(FormulaText(s, c.row, c.col), c.text);
    EXPECT_EQ(Shown(s, c.row, c.col), c.shown);
  }
  EXPECT_EQ(o.Book()->calc_list.count, 0u);
}

TEST(WorkbookOpen, AShortPaletteLeavesTheDefaultColoursAfterItAsXlrdReadsThem) {
  Opener o;
  std::string path = CaseFile("short_palette.xls");
  ASSERT_EQ(o.Open(path), kOk);
  std::string ours;
  for (uint32_t i = 8; i < 64; ++i) {
    uint8_t c[4];
    ASSERT_EQ(book_palette_color(o.Book(), i, c), kOk);
    ours += std::to_string(i) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]) + " " +
            std::to_string(c[3]) + "\n";
  }
  std::string xlrd = RunCommand("/usr/bin/python3 -c \"import xlrd,sys;b=xlrd.open_workbook(sys.argv[1],"
                                "formatting_info=True);print(''.join('%d %d %d %d\\n'%((i,)+b.colour_map[i]) "
                                "for i in range(8,64)),end='')\" '" + path + "'");
  EXPECT_EQ(ours.substr(0, 11), "8 18 52 86\n");
  EXPECT_EQ(ours, xlrd);
}

TEST(WorkbookOpen, ANameOfAnotherSheetCalledThroughNameXPrintsWithThatSheet) {
  Opener o;
  ASSERT_EQ(o.Open(CaseFile("sheet_name_x.xls")), kOk);
  biff_sheet* s = SheetOf(o.Book(), 0);
  EXPECT_EQ(FormulaText(s, 0, 0), "=Sheet2!Local");
  EXPECT_EQ(Shown(s, 0, 0), "n:6");
  const name_record* name = book_name_at(o.Book(), 1);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->sheet, reinterpret_cast<uintptr_t>(SheetOf(o.Book(), 1)));
  // With the name's sheet deleted the name reads as a reference to it does.
  ASSERT_EQ(biff_book_delete_sheet(o.Book(), SheetOf(o.Book(), 1), nullptr), kOk);
  EXPECT_EQ(name->sheet, kRefSheetDeleted);
  EXPECT_EQ(FormulaText(SheetOf(o.Book(), 0), 0, 0), "=#REF!Local");
}

TEST(WorkbookOpen, FormulasTheDecoderRefusesShowTheirStoredResultsAndFeedTheCellsReadingThem) {
  Opener o;
  ASSERT_EQ(o.Open(CaseFile("refused_formulas.xls")), kOk);
  biff_sheet* s = SheetOf(o.Book(), 0);
  // B1 holds ptgAreaErr, B2 an add-in call; C1 = B1+1 and C2 = B2&"!" are recalculated.
  ExpectShown(s, {{0, 1, "n:7.5"}, {0, 2, "n:8.5"}, {1, 1, "s:kept"}, {1, 2, "s:kept!"}});
  uint32_t listed = 0;
  const calc_list_entry* list = book_calc_list(o.Book(), &listed);
  ASSERT_EQ(listed, 2u);
  EXPECT_EQ(list[0].row * 256 + list[0].col, 1u);
  EXPECT_EQ(list[1].row * 256 + list[1].col, 257u);
  // Each keeps its records as stored: FORMULA, and STRING for the text result.
  const biff_kept_formula* b1 = biff_sheet_kept_formula(s, 1, 0);
  const biff_kept_formula* b2 = biff_sheet_kept_formula(s, 1, 1);
  ASSERT_NE(b1, nullptr);
  ASSERT_NE(b2, nullptr);
  EXPECT_EQ(biff_u16(b1->bytes), kRecFormula);
  EXPECT_EQ(b1->size, 4u + 22 + 9);
  EXPECT_EQ(biff_u16(b2->bytes + 4 + biff_u16(b2->bytes + 2)), kRecString);
  EXPECT_EQ(biff_sheet_kept_formula(s, 2, 0), nullptr);
  o.Close();
  EXPECT_EQ(o.allocator.used, 0u);
}

}  // namespace
