// BIFF8 formula tokens: decoding into trees, printing, encoding back, hostile runs, and every
// cell formula of the corpus's .xls workbooks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/biff_decode.h"
#include "sheet/formula/biff_encode.h"
#include "sheet/formula/formula_text.h"

namespace sheet_test {
namespace {

using namespace sheet;
using sheet::kOk;

std::vector<uint8_t> Hex(const std::string& hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string ToHex(const uint8_t* p, uint32_t n) {
  static const char* digits = "0123456789abcdef";
  std::string s;
  for (uint32_t i = 0; i < n; i++) s += digits[p[i] >> 4], s += digits[p[i] & 15];
  return s;
}

class BiffFormula : public ::testing::Test {
 protected:
  void SetUp() override {
    dump_ = PlainBook({"Sheet1", "Q1", "Q4"});
    dump_.names.push_back(DumpName{"Total", "Sheet1!$A$1", -1});
    swap_ = std::make_unique<TestFile>(dir_.File("swap"));
    engine_env env = MakeEnv(&allocator_, swap_.get());
    ASSERT_EQ(LoadPackage(dump_, env, &doc_), kOk);
    sheet_ = book_sheet_at(doc_, 0);
    uintptr_t q1 = reinterpret_cast<uintptr_t>(book_sheet_at(doc_, 1));
    uintptr_t q4 = reinterpret_cast<uintptr_t>(book_sheet_at(doc_, 2));
    // 0: Q1, 1: Q1:Q4, 2: the book itself, 3: another workbook.
    entries_ = {{1, q1, q1}, {1, q1, q4}, {1, kRefSheetBook, kRefSheetBook}, {0, q1, q1}};
    externs_ = biff_externs{entries_.data(), uint32_t(entries_.size())};
  }
  void TearDown() override {
    if (doc_ != nullptr) book_free(doc_);
  }

  code_t Decode(const std::vector<uint8_t>& bytes, formula* f, uint32_t row = 0, uint32_t col = 0,
                uint32_t token_length = 0xFFFFFFFF, uint8_t* unevaluable = nullptr) {
    formula_builder work;
    formula_builder_init(&work, 0);
    uint8_t flag = 0;
    uint32_t n = token_length == 0xFFFFFFFF ? uint32_t(bytes.size()) : token_length;
    code_t rc = formula_from_biff(doc_, &externs_, sheet_, bytes.data(), n, uint32_t(bytes.size()), row, col,
                                  &work, f, unevaluable != nullptr ? unevaluable : &flag);
    EXPECT_EQ(work.nodes, nullptr);
    return rc;
  }

  std::u16string Print(const formula* f, uint32_t row = 0, uint32_t col = 0) {
    wchar* out = nullptr;
    code_t rc = formula_to_text(sheet_, row, col, f, &out, nullptr);
    if (rc != kOk) return u"<" + U16(std::to_string(rc)) + u">";
    std::u16string s(out);
    std::free(out);
    return s;
  }

  // Decodes and prints; "<code>" for a refusal.
  std::string Text(const std::string& hex, uint32_t row = 0, uint32_t col = 0) {
    formula f;
    code_t rc = Decode(Hex(hex), &f, row, col);
    if (rc != kOk) {
      char b[16];
      std::snprintf(b, sizeof b, "<%08X>", rc);
      return b;
    }
    std::string s = U8(Print(&f, row, col).c_str());
    formula_free(&f, 1);
    return s;
  }

  std::string Encode(const formula* f, uint32_t row, uint32_t col, uint32_t type = kBiffCellFormula,
                     int force_3d = 0, uint32_t size = 4096) {
    std::vector<uint8_t> buffer(size + 1);
    uint32_t tokens = 0, total = 0;
    code_t rc = formula_to_biff(doc_, &externs_, buffer.data(), size, &tokens, &total, 0, row, col, f, type, force_3d);
    if (rc != kOk) {
      EXPECT_EQ(tokens, 0u);
      char b[16];
      std::snprintf(b, sizeof b, "<%08X>", rc);
      return b;
    }
    return ToHex(buffer.data(), tokens) + (total > tokens ? "|" + ToHex(buffer.data() + tokens, total - tokens) : "");
  }

  std::string EncodeText(const std::u16string& text, uint32_t row = 0, uint32_t col = 0,
                         uint32_t type = kBiffCellFormula, int force_3d = 0) {
    formula f{};
    parse_report r{};
    EXPECT_EQ(formula_parse_text(text.c_str(), nullptr, sheet_, col, row, &r, &f), kOk);
    EXPECT_EQ(r.kind, 0u) << U8(text.c_str());
    std::string out = Encode(&f, row, col, type, force_3d);
    formula_free(&f, 1);
    return out;
  }

  TempDir dir_;
  TestAllocator allocator_;
  std::unique_ptr<TestFile> swap_;
  DumpBook dump_;
  package_doc* doc_ = nullptr;
  void* sheet_ = nullptr;
  std::vector<biff_extern_entry> entries_;
  biff_externs externs_{};
};

TEST_F(BiffFormula, TokensDecodeToTheTreesThatPrint) {
  const struct {
    const char* hex;
    uint32_t row, col;
    const char* text;
  } cases[] = {
      {"1e01001e02001e03000503", 0, 0, "=1+2*3"},
      {"1e01001e0200031e030005", 0, 0, "=(1+2)*3"},  // no paren token: the tree alone decides
      {"1e01001e020003151e030005", 0, 0, "=(1+2)*3"},
      // IF(A1>0,1,2): IF attribute of 7, goto of 10 after the true branch, goto of 3.
      {"24000000c01e00000d1902070" "01e0100190" "80a001e0200190803004203" "0100", 0, 0, "=IF(A1>0,1,2)"},
      // CHOOSE(2,"a","b","c") with its jump table and a goto per choice.
      {"1e0200" "1904030000000000000000" "170100" "61" "190808000" "170100" "62" "190808000" "170100" "63" "190803000"
       "420464" "00", 0, 0, ""},
      {"44000000c0411800" "ff", 0, 0, "=ABS(A1)"},              // a byte of 0x80 or more ends the run
      {"22820400", 0, 0, "=SUM()"},                      // the prompt bit is not part of the count
      {"1e01001e0200228204001e", 0, 0, "<07371715>"},   // a truncated ptgInt
      {"3a000002000000", 0, 0, "='Q1'!$A$3"},              // ptgRef3d of one sheet
      {"3a010002000000", 0, 0, "='Q1:Q4'!$A$3"},
      {"3a030002000000", 0, 0, "=#REF!"},               // another workbook's entry
      {"3a020002000000", 0, 0, "=#REF!"},               // the book's own no-sheet entry
      {"3b02000000000000000000", 0, 0, "=#REF!"},
      {"3c0000000000000", 0, 0, "<07371715>"},
      {"3d000000000000000000000", 0, 0, "=#REF!"},
      {"2a00000000", 0, 0, "=#REF!"},
      {"2b0000000000000000", 0, 0, "<07371715>"},
      {"1e050019100000", 0, 0, "=SUM(5)"},
      {"2305000000", 0, 0, "<07371715>"},              // no name 5
      {"2301000000", 0, 0, "=Total"},
      {"39020001000000", 0, 0, "=Total"},
      {"3900000100000", 0, 0, "<07371715>"},           // ptgNameX through a sheet's entry
      {"2c0100ffc0", 4, 4, "=D6"},                      // ptgRefN: offsets +1 row, -1 column
      {"24050003c0", 4, 4, "=D6"},                      // ptgRef: relative to the cell
      {"250100050001c003c0", 0, 0, "=B2:D6"},
      {"1f000000000000f83f", 0, 0, "=1.5"},
      {"17030061627a", 0, 0, "=\"abz\""},
      {"1703016100", 0, 0, "<07371715>"},
      {"1d01", 0, 0, "=TRUE"},
      {"1c07", 0, 0, "=#DIV/0!"},
      {"1e0100140d", 0, 0, "<073700FF>"},              // ">" with one operand
      {"02", 0, 0, "<07371715>"},
      {"10", 0, 0, "<07371715>"},
      {"21ff00", 0, 0, "<07371715>"},                   // add-in functions
      {"217c01", 0, 0, "<07371715>"},                   // number 380
      {"210400", 0, 0, "<07371715>"},                   // ptgFunc of SUM carries no count
      {"1e0100190800000", 0, 0, "<07371715>"},         // goto of 0 would go back
      {"1e0100190802000", 0, 0, "<07371715>"},
      {"1e01001908ff7f", 0, 0, "<07371715>"},          // goto past the run
      {"1e01001902ff001e0200", 0, 0, "<07371715>"},    // IF branch past the run
      {"1e0100190000001e0200", 0, 0, "<07371715>"},    // option byte 0
      {"1e0100192000001e0200", 0, 0, "<07371715>"},
  };
  for (const auto& c : cases) {
    std::string hex = c.hex;
    if (hex.size() % 2) hex.pop_back();
    if (std::string(c.text).empty()) continue;
    EXPECT_EQ(Text(hex, c.row, c.col), c.text) << c.hex;
  }
}

// A reference into another workbook cannot be followed: it prints and evaluates as #REF!, but
// its tokens are kept, so that a save writes back the reference the file held, and the stored
// result is what such a formula shows.
TEST_F(BiffFormula, ReferencesIntoAnotherWorkbookEncodeBackAsRead) {
  const char* cases[] = {
      "3b030001000500020003004201" "0400",  // SUM over an area through the other workbook's entry
      "3b020001000500020003004201" "0400",  // through the book's own entry without sheets
      "5b03000000ffff0000ff00",             // an area of value class, whole columns
      "5a030002000000",                     // one cell
  };
  for (const char* hex : cases) {
    SCOPED_TRACE(hex);
    formula f;
    ASSERT_EQ(Decode(Hex(hex), &f), kOk);
    EXPECT_NE(U8(Print(&f).c_str()).find("#REF!"), std::string::npos);
    EXPECT_TRUE(formula_calls_unimplemented(&f, formula_root(&f)));
    EXPECT_EQ(Encode(&f, 0, 0), hex);
    formula_free(&f, 1);
  }
}

TEST_F(BiffFormula, IfAndChooseKeepTheirOperandsInOrder) {
  formula f;
  // CHOOSE(2,"a","b","c"): the first two gotos are passed over, the third honoured.
  std::vector<uint8_t> t = Hex("1e0200" "190403000a00120016001a00" "170100" "61" "1908110000" "170100" "62" "19080a0000"
                               "170100" "63" "1908030000" "42046400");
  // Strip the spacer bytes the table above needs for readability: every goto is 4 bytes.
  std::string hex = "1e0200" "190403000a0012001600" "1a00" "17010061" "19081100" "17010062" "19080a00" "17010063"
                    "19080300" "42046400";
  ASSERT_EQ(Decode(Hex(hex), &f), kOk);
  EXPECT_EQ(Print(&f), u"=CHOOSE(2,\"a\",\"b\",\"c\")");
  formula_node* root = formula_root(&f);
  ASSERT_EQ(root->kind, kNodeFunction);
  EXPECT_EQ(root->word, 100u);
  EXPECT_EQ(root->argc, 4u);
  formula_free(&f, 1);
  (void)t;
  // IF(A1>0,1,2) as Excel writes it.
  ASSERT_EQ(Decode(Hex("24000000c01e00000d19020700" "1e0100" "19080a00" "1e0200" "19080300" "42030100"), &f), kOk);
  root = formula_root(&f);
  ASSERT_EQ(root->kind, kNodeFunction);
  ASSERT_EQ(root->argc, 3u);
  EXPECT_EQ(formula_node_arg(&f, root, 0)->kind, kNodeGt);
  EXPECT_EQ(formula_node_arg(&f, root, 1)->operand.u.value.u.i, 1);
  EXPECT_EQ(formula_node_arg(&f, root, 2)->operand.u.value.u.i, 2);
  EXPECT_EQ(Print(&f), u"=IF(A1>0,1,2)");
  formula_free(&f, 1);
}

TEST_F(BiffFormula, ArrayConstantsAreReadFromTheDataAfterTheTokensAndRefusedWhenBad) {
  formula f;
  // {1,"x";TRUE,#N/A} followed by a second array {7}.
  std::string tokens = "2000000000000000" "2000000000000000" "03";
  std::string data = "010100" "01000000000000f03f" "020100" "0178" "00" "0401" "00000000000000" "102a" "00000000000000"
                     "000000" "01" "0000000000001c40";
  std::vector<uint8_t> bytes = Hex(tokens + data);
  // The 16-bit text of the second element: count 1, option 1, then "x\0".
  ASSERT_EQ(Decode(bytes, &f, 0, 0, 17), kOk);
  EXPECT_EQ(Print(&f), u"={1,\"x\";TRUE,#N/A}+{7}");
  std::string enc = Encode(&f, 0, 0);
  EXPECT_EQ(enc.substr(0, 34), "4001010000000000400000000000000003");
  formula g;
  std::vector<uint8_t> again = Hex(enc.substr(0, 34) + enc.substr(35));
  ASSERT_EQ(Decode(again, &g, 0, 0, 17), kOk);
  EXPECT_EQ(Print(&g), Print(&f));
  formula_free(&g, 1);
  formula_free(&f, 1);
  // A bad element type, a shape the data cannot hold, and data cut short.
  for (const std::string& bad : {std::string("010100" "03"), std::string("ffff00" "01"), std::string("010100" "0100")}) {
    std::vector<uint8_t> b = Hex("2000000000000000" + bad);
    EXPECT_EQ(Decode(b, &f, 0, 0, 8), kSheetErrCalcList) << bad;
  }
}

TEST_F(BiffFormula, EncoderWritesTheTokensTheDecoderReads) {
  EXPECT_EQ(EncodeText(u"1+2*3"), "1e01001e02001e03000503");
  EXPECT_EQ(EncodeText(u"(1+2)*3"), "1e01001e020003151e030005");
  EXPECT_EQ(EncodeText(u"B2", 10, 5), "440100" "01c0");
  EXPECT_EQ(EncodeText(u"B2", 10, 5, kBiffSharedFormula), "4cf7ff" "fcc0");
  EXPECT_EQ(EncodeText(u"70000"), "1f00000000" "0017f140");
  EXPECT_EQ(EncodeText(u"65535"), "1effff");
  EXPECT_EQ(EncodeText(u"SUM(1,2,3)"), "1e01001e02001e0300420304" "00");
  EXPECT_EQ(EncodeText(u"ABS(-1)"), "1e010013411800");
  EXPECT_EQ(EncodeText(u"Q1!A1"), "5a0000" "0000" "00c0");
  EXPECT_EQ(EncodeText(u"Q1!A1:A1"), "5a0000" "0000" "00c0");
  // A one-cell area on another sheet: a cell reference unless 3-D is forced.
  formula a;
  ASSERT_EQ(Decode(Hex("3b0000" "0000" "0000" "0000" "0000"), &a), kOk);
  EXPECT_EQ(Encode(&a, 0, 0), "5a0000" "0000" "0000");
  EXPECT_EQ(Encode(&a, 0, 0, kBiffCellFormula, 1), "5b0000" "0000" "0000" "0000" "0000");
  formula_free(&a, 1);
  // 3-D references are written with their sheets' own entry, or refused when the table has
  // none (index 0 would name Q1).
  const struct {
    std::u16string text;
    const char* encoded;
  } externs[] = {
      {u"Q1:Q4!B2", "5a0100" "0100" "01c0"},
      {u"Q1:Q4!A1:B2", "5b0100" "0000" "0100" "00c0" "01c0"},
      {u"Q4!A1", "<073700FF>"},
      {u"Q4!A1:B2", "<073700FF>"},
      {u"Sheet1!A1", "<073700FF>"},
      {u"1+SUM(Q4!A1,2)", "<073700FF>"},
  };
  for (const auto& c : externs) EXPECT_EQ(EncodeText(c.text), c.encoded) << U8(c.text.c_str());
  // The entry of another workbook with the same sheet is not the workbook's own.
  const std::vector<biff_extern_entry> kept = entries_;
  entries_ = {{0, reinterpret_cast<uintptr_t>(book_sheet_at(doc_, 2)), reinterpret_cast<uintptr_t>(book_sheet_at(doc_, 2))}};
  externs_ = biff_externs{entries_.data(), uint32_t(entries_.size())};
  EXPECT_EQ(EncodeText(u"Q4!A1"), "<073700FF>");
  entries_ = kept;
  externs_ = biff_externs{entries_.data(), uint32_t(entries_.size())};
  // A buffer too small is refused before anything is written past it.
  formula f{};
  parse_report r{};
  ASSERT_EQ(formula_parse_text(u"SUM(1,2,3)&\"some text\"", nullptr, sheet_, 0, 0, &r, &f), kOk);
  ASSERT_EQ(r.kind, 0u);
  for (uint32_t size = 0; size < 26; size++) EXPECT_EQ(Encode(&f, 0, 0, kBiffCellFormula, 0, size), "<07370004>") << size;
  EXPECT_EQ(Encode(&f, 0, 0, kBiffCellFormula, 0, 26).size(), 52u);
  formula_free(&f, 1);
}

// ---- the corpus

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
  if (pclose(pipe) != 0) out = "failed";
  return out;
}

constexpr int kShards = 8;
class BiffCorpus : public BiffFormula, public ::testing::WithParamInterface<int> {};

// Every cell formula decodes or is refused with a result code; what decodes prints, encodes,
// and decodes again to a tree that prints the same; runs without attributes and parentheses
// come back byte for byte.
TEST_P(BiffCorpus, EveryCellFormulaDecodesPrintsAndEncodesBack) {
  std::filesystem::path dir = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "the corpus is not here (" << testcorpus::CorpusRoot() << ")";
  std::vector<std::filesystem::path> books;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".xls") books.push_back(e.path());
  std::sort(books.begin(), books.end());
  // External sheets of the corpus map onto the fixture's: more entries than any file uses.
  entries_.clear();
  for (uint32_t i = 0; i < 512; i++) {
    uintptr_t s = reinterpret_cast<uintptr_t>(book_sheet_at(doc_, i % 3));
    entries_.push_back(biff_extern_entry{1, s, s});
  }
  externs_ = biff_externs{entries_.data(), uint32_t(entries_.size())};
  std::string script = std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/xls_records.py";
  std::map<code_t, int> refused;
  int decoded = 0, exact = 0, shared_uses = 0;
  std::vector<std::string> samples;
  for (size_t i = GetParam(); i < books.size(); i += kShards) {
    std::string listing = RunCommand("/usr/bin/python3 '" + script + "' --formulas '" + books[i].string() + "' 2>/dev/null");
    std::istringstream in(listing);
    uint32_t row, col;
    std::string tokens, extra;
    while (in >> row >> col >> tokens >> extra) {
      std::vector<uint8_t> bytes = Hex(tokens == "-" ? "" : tokens);
      uint32_t token_length = uint32_t(bytes.size());
      if (extra != "-") {
        std::vector<uint8_t> more = Hex(extra);
        bytes.insert(bytes.end(), more.begin(), more.end());
      }
      formula f;
      uint8_t unevaluable = 0;
      code_t rc = Decode(bytes, &f, row, col, token_length, &unevaluable);
      if (rc != kOk) {
        EXPECT_TRUE(rc == kSheetErrCalcList || rc == kErrUnknown) << books[i] << " " << tokens << " " << std::hex << rc;
        // A shared or array formula's use needs its group, which only the .xls reader makes.
        if (bytes.size() == 5 && bytes[0] == 0x01) shared_uses++;
        else refused[rc]++, samples.size() < 6 ? samples.push_back(tokens) : void();
        continue;
      }
      decoded++;
      std::u16string printed = Print(&f, row, col);
      std::vector<uint8_t> again(8300);
      uint32_t n = 0, total = 0;
      rc = formula_to_biff(doc_, &externs_, again.data(), uint32_t(again.size()), &n, &total, 0, row, col, &f,
                           kBiffCellFormula, 0);
      if (f.count != 0 && f.nodes[f.count - 1].kind == kNodeShared) {
        formula_free(&f, 1);
        continue;
      }
      ASSERT_EQ(rc, kOk) << books[i] << " " << tokens;
      formula g;
      again.resize(total);
      ASSERT_EQ(Decode(again, &g, row, col, n), kOk) << books[i] << " " << tokens << " -> " << ToHex(again.data(), total);
      EXPECT_EQ(Print(&g, row, col), printed) << books[i] << " " << tokens;
      if (ToHex(again.data(), n) == tokens) exact++;
      formula_free(&g, 1);
      formula_free(&f, 1);
    }
  }
  std::printf("decoded %d (%d byte for byte), shared-formula uses %d", decoded, exact, shared_uses);
  for (auto [rc, count] : refused) std::printf(", refused %08X: %d", rc, count);
  for (const std::string& t : samples) std::printf("\n  refused: %s", t.substr(0, 60).c_str());
  std::printf("\n");
}

INSTANTIATE_TEST_SUITE_P(Shards, BiffCorpus, ::testing::Range(0, kShards));

// Spacing and case aside, the decoded formulas of a formula-rich corpus workbook print as
// openpyxl reads LibreOffice's .xlsx conversion of it (tests/data/make_lo_formulas.py).
// Formulas with sheet or name references are left out: the fixture book has other sheets.
TEST_F(BiffFormula, PrintsAsLibreOfficeConvertsTheWorkbook) {
  std::filesystem::path book = testcorpus::CorpusRoot() / "spreadsheet" / "FormulaEvalTestData.xls";
  if (!std::filesystem::exists(book)) GTEST_SKIP() << "the corpus is not here (" << testcorpus::CorpusRoot() << ")";
  std::string source = QRN_SOURCE_DIR;
  std::map<std::string, std::string> theirs;
  {
    std::istringstream in(RunCommand("cat '" + source + "/sheet/formula/tests/data/FormulaEvalTestData.formulas'"));
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string s, r, c, text;
      fields >> s >> r >> c;
      std::getline(fields, text);
      theirs[s + " " + r + " " + c] = text.substr(1);
    }
  }
  ASSERT_GT(theirs.size(), 1000u);
  // LibreOffice writes the constants TRUE, FALSE and #N/A as calls.
  auto normal = [](std::string t) {
    std::string out;
    for (char ch : t)
      if (ch != ' ') out += char(std::toupper(uint8_t(ch)));
    for (auto [from, to] : {std::pair<std::string, std::string>{"TRUE()", "TRUE"}, {"FALSE()", "FALSE"}, {"NA()", "#N/A"}})
      for (size_t at; (at = out.find(from)) != std::string::npos;) out.replace(at, from.size(), to);
    return out;
  };
  std::istringstream in(RunCommand("/usr/bin/python3 '" + source + "/sheet/engine/tests/data/xls_records.py' --sheet-formulas '" +
                                   book.string() + "'"));
  std::string s, tokens, extra;
  uint32_t row, col;
  int compared = 0, differ = 0;
  while (in >> s >> row >> col >> tokens >> extra) {
    std::vector<uint8_t> bytes = Hex(tokens == "-" ? "" : tokens);
    uint32_t n = uint32_t(bytes.size());
    if (extra != "-") {
      std::vector<uint8_t> more = Hex(extra);
      bytes.insert(bytes.end(), more.begin(), more.end());
    }
    formula f;
    if (Decode(bytes, &f, row, col, n) != kOk) continue;
    std::string ours = U8(Print(&f, row, col).c_str());
    formula_free(&f, 1);
    auto found = theirs.find(s + " " + std::to_string(row) + " " + std::to_string(col));
    ASSERT_NE(found, theirs.end()) << s << " " << row << " " << col << " " << ours;
    if (ours.find('!') != std::string::npos || found->second.find('!') != std::string::npos) continue;
    compared++;
    // Where the printer's spelling differs from LibreOffice's, cell by cell.
    static const std::map<std::string, const char*> kKnown = {
        {"0 62 7", "a small number in exponent form"},
        {"0 66 7", "a percent of a percent keeps its parentheses"},
        {"0 167 14", "the file holds #NAME? where LibreOffice shows an empty argument"},
        {"0 1175 8", "the same"},
        {"0 255 4", "whole rows print as 1:2"},
        {"0 1231 5", "the same"},
        {"0 803 11", "a one-cell area prints as its cell"},
        {"0 1067 7", "the same"},
        {"0 1367 7", "the same"},
        {"0 1367 9", "the same"},
    };
    if (normal(ours) != normal(found->second)) {
      differ++;
      if (kKnown.count(found->first) != 0) continue;
      ADD_FAILURE() << "sheet " << s << " " << row << "," << col << ": ours " << ours << " theirs " << found->second;
    }
  }
  std::printf("compared %d formulas with LibreOffice's, %d differ\n", compared, differ);
  EXPECT_GT(compared, 1000);
}

}  // namespace
}  // namespace sheet_test

namespace sheet_test {
namespace {

// Runs the fuzz target found: what decodes must encode to tokens that decode again.
TEST_F(BiffFormula, FuzzFoundRunsEncodeToTokensThatDecode) {
  const struct {
    const char* hex;
    uint32_t tokens, row, col;
  } cases[] = {
      {"443e0204c01700000e19022500443e0205c0443d0205c00e190207001e010019080a008881e84bad55000003010019080a00"
       "17000019080300423a030100", 61, 42, 6},
      {"244800074024490007402454000740245d0040245d000740246b000740ffffffffffffffffffffffffffffffffffffffffff"
       "ffffffffffffffffffffffffffffffff246c00074024760007402484000740249f00074024a500074024a600074024a7a900"
       "0740420d0400", 69, 49, 7},
  };
  for (const auto& c : cases) {
    formula f;
    std::vector<uint8_t> bytes = Hex(c.hex);
    if (Decode(bytes, &f, c.row, c.col, c.tokens) != kOk) continue;
    std::u16string printed = Print(&f, c.row, c.col);
    std::string enc = Encode(&f, c.row, c.col);
    formula_free(&f, 1);
    std::string tokens = enc.substr(0, enc.find('|'));
    formula g;
    std::vector<uint8_t> again = Hex(enc.find('|') == std::string::npos ? enc : tokens + enc.substr(enc.find('|') + 1));
    ASSERT_EQ(Decode(again, &g, c.row, c.col, uint32_t(tokens.size() / 2)), kOk) << c.hex << " -> " << enc;
    EXPECT_EQ(Print(&g, c.row, c.col), printed);
    formula_free(&g, 1);
  }
}

}  // namespace
}  // namespace sheet_test
