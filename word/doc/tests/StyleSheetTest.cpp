// The stylesheet read in place: the default one written into a document without any, names in
// both forms, blocks at even offsets, base chains that loop or run too deep, stylesheets that do
// not fit their stream, and every corpus stylesheet against the python reader's names.
#include <gtest/gtest.h>

#include <cstring>

#include "word/doc/DStyleSheet.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/model/ModelErrors.h"

namespace word {
namespace {

// Appends v as two bytes, low byte first, and drops the bits above 16, so callers can pass packed
// fields held in a uint32_t.
void Put16(std::vector<uint8_t>* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}

// One STD of a 10-byte fixed part: sti 1, kind, base, cupx, next, a name, then the UPXes.
std::vector<uint8_t> Std(uint32_t stk, uint32_t base, uint32_t cupx, uint32_t next,
                         const std::u16string& name, const std::vector<std::vector<uint8_t>>& upx,
                         bool byte_name = false) {
  // Each 16-bit field packs 4 bits below and 12 above: kind 2 with base 0xFFF gives 0xFFF2, and
  // cupx 3 with next 2 gives 0x0023. The five words make the 10-byte fixed part that Stylesheet
  // announces.
  std::vector<uint8_t> s;
  Put16(&s, 1);
  Put16(&s, stk | base << 4);
  Put16(&s, cupx | next << 4);
  Put16(&s, 0);
  Put16(&s, 0);
  // The byte form has a one-byte length and a one-byte terminator, the other form two bytes for
  // each. Neither length counts the terminator.
  if (byte_name) {
    s.push_back(static_cast<uint8_t>(name.size()));
    for (char16_t c : name) s.push_back(static_cast<uint8_t>(c));
    s.push_back(0);
  } else {
    Put16(&s, static_cast<uint32_t>(name.size()));
    for (char16_t c : name) Put16(&s, c);
    Put16(&s, 0);
  }
  // UPXes start at even offsets from the start of the STD. A byte name "Old" takes 1 + 3 + 1
  // bytes, ending the name at 15, so one pad byte moves the first UPX to 16.
  if (s.size() & 1) s.push_back(0);
  for (const auto& u : upx) {
    // The length is the unpadded one: a 5-byte block is stored as 5 and followed by a pad byte
    // that a reader has to step over.
    Put16(&s, static_cast<uint32_t>(u.size()));
    s.insert(s.end(), u.begin(), u.end());
    if (u.size() & 1) s.push_back(0);
  }
  return s;
}

// A table stream of 16 filler bytes and a stylesheet of those entries (an empty one for {}).
std::vector<uint8_t> Stylesheet(const std::vector<std::vector<uint8_t>>& entries,
                                uint32_t cstd_override = 0) {
  // The filler keeps the stylesheet away from offset 0, so a reader that ignores fcStshf would
  // meet 0xEE bytes.
  std::vector<uint8_t> t(16, 0xEE);
  // 18 bytes of header follow this length: cstd, the fixed part size 10, four zero words and three
  // fonts, nine words in all.
  Put16(&t, 18);
  // An override lets the header promise more entries than are written; 0 means the true count.
  Put16(&t, cstd_override != 0 ? cstd_override : static_cast<uint32_t>(entries.size()));
  Put16(&t, 10);
  for (int i = 0; i < 4; ++i) Put16(&t, 0);
  Put16(&t, 4);  // the three standard fonts
  Put16(&t, 5);
  Put16(&t, 6);
  for (const auto& e : entries) {
    // Each STD is preceded by its own length, so an empty entry is just a zero word and still
    // takes up a style index.
    Put16(&t, static_cast<uint32_t>(e.size()));
    t.insert(t.end(), e.begin(), e.end());
  }
  return t;
}

// Points the FIB at the stylesheet behind the 16 filler bytes. A table of filler alone gets length
// 0, the case of a document without styles; lcb_cut shortens the recorded length while the stream
// keeps its bytes.
struct Fixture : doctest::TableFixture {
  explicit Fixture(const std::vector<uint8_t>& table, uint32_t lcb_cut = 0)
      : doctest::TableFixture(table, "stsh") {
    fib.fc[kFibStshf] = table.empty() ? 0 : 16;
    fib.lcb[kFibStshf] = table.size() <= 16 ? 0 : static_cast<uint32_t>(table.size()) - 16 - lcb_cut;
  }
  DStsh stsh;
};

TEST(StyleSheetTest, ADocumentWithoutStylesGetsTheDefaultStylesheet) {
  Fixture f(std::vector<uint8_t>(16, 0xEE));
  ASSERT_EQ(kOk, f.stsh.Load(f.context));
  // Load writes the default stylesheet at the end of the stream, here offset 16, and records it in
  // both FIB pairs. The stream must grow by exactly the recorded 146 bytes.
  EXPECT_EQ(16u, f.fib.fc[kFibStshfOrig]);
  EXPECT_EQ(16u, f.fib.fc[kFibStshf]);
  EXPECT_EQ(146u, f.fib.lcb[kFibStshfOrig]);
  EXPECT_EQ(146u, f.fib.lcb[kFibStshf]);
  uint32_t size = 0;
  f.stream->GetSize(&size);
  EXPECT_EQ(16u + 146u, size);
  uint32_t count = 0;
  f.stsh.GetStyleCount(&count);
  EXPECT_EQ(15u, count);
  std::u16string name;
  ASSERT_EQ(kOk, f.stsh.GetStyleName(0, &name));
  EXPECT_EQ(u"Normal", name);
  ASSERT_EQ(kOk, f.stsh.GetStyleName(10, &name));
  EXPECT_EQ(u"Default Paragraph Font", name);
  uint32_t base = 0, next = 0, stk = 0;
  f.stsh.GetBaseStyle(0, &base);
  f.stsh.GetNextStyle(10, &next);
  f.stsh.GetStyleKind(10, &stk);
  EXPECT_EQ(0xFFFu, base);
  EXPECT_EQ(10u, next);
  EXPECT_EQ(2u, stk);
  uint8_t papx[16], chpx[16];
  // The lengths start at 9, a value no block here has, so one that ReadStyle leaves unset fails
  // the checks below.
  uint32_t papx_length = 9, chpx_length = 9, tapx_length = 9;
  ASSERT_EQ(kOk, f.stsh.ReadStyle(0, &papx_length, papx, &chpx_length, chpx, &tapx_length, nullptr));
  EXPECT_EQ(2u, papx_length);
  EXPECT_EQ(4u, chpx_length);
  EXPECT_EQ(0u, tapx_length);
  EXPECT_EQ(0, std::memcmp(chpx, "\x6D\x48\x09\x04", 4));
  // An empty style: base 4095, next itself, no blocks.
  f.stsh.GetBaseStyle(5, &base);
  f.stsh.GetNextStyle(5, &next);
  EXPECT_EQ(0xFFFu, base);
  EXPECT_EQ(5u, next);
  // Null buffers ask for the lengths alone, and the tapx length pointer may be null too.
  ASSERT_EQ(kOk, f.stsh.ReadStyle(5, &papx_length, nullptr, &chpx_length, nullptr, nullptr, nullptr));
  EXPECT_EQ(0u, papx_length + chpx_length);
}

TEST(StyleSheetTest, BlocksFollowNamesOfBothFormsAtEvenOffsets) {
  // Both blocks have odd lengths, so each needs its pad byte skipped before whatever follows can
  // be found.
  std::vector<uint8_t> odd_papx = {0x00, 0x00, 0x03, 0x24, 0x01};  // istd 0, sprmPJc 1
  std::vector<uint8_t> chpx = {0x35, 0x08, 0x01};                  // sprmCFBold 1
  std::vector<uint8_t> tapx = {0x01, 0x02};
  // The entries cover the block orders by kind: papx then chpx for 1, chpx alone for 2, tapx,
  // papx, chpx for 3, and papx alone for 4. The last entry is empty and must read as a style with
  // no name and no blocks.
  Fixture f(Stylesheet({Std(1, 0xFFF, 2, 0, u"Body", {odd_papx, chpx}),
                        Std(1, 0, 2, 1, u"Old", {odd_papx, chpx}, true),
                        Std(3, 0xFFF, 3, 2, u"Grid", {tapx, odd_papx, chpx}),
                        Std(2, 0xFFF, 1, 3, u"Strong", {chpx}),
                        Std(4, 0xFFF, 1, 4, u"Numbers", {odd_papx}),
                        {}}));
  ASSERT_EQ(kOk, f.stsh.Load(f.context));
  EXPECT_EQ(4, f.stsh.GetStandardFont(0));
  EXPECT_EQ(6, f.stsh.GetStandardFont(2));
  struct Case {
    uint32_t istd;
    const char16_t* name;
    uint32_t papx, chpx, tapx;
  } cases[] = {{0, u"Body", 5, 3, 0}, {1, u"Old", 5, 3, 0}, {2, u"Grid", 5, 3, 2},
               {3, u"Strong", 0, 3, 0}, {4, u"Numbers", 5, 0, 0}, {5, u"", 0, 0, 0}};
  for (const Case& c : cases) {
    std::u16string name;
    ASSERT_EQ(kOk, f.stsh.GetStyleName(c.istd, &name)) << c.istd;
    EXPECT_EQ(std::u16string(c.name), name);
    uint8_t p[16] = {}, ch[16] = {}, t[16] = {};
    uint32_t pl = 0, cl = 0, tl = 0;
    ASSERT_EQ(kOk, f.stsh.ReadStyle(c.istd, &pl, p, &cl, ch, &tl, t)) << c.istd;
    EXPECT_EQ(c.papx, pl) << c.istd;
    EXPECT_EQ(c.chpx, cl) << c.istd;
    EXPECT_EQ(c.tapx, tl) << c.istd;
    if (pl != 0) { EXPECT_EQ(0, std::memcmp(p, odd_papx.data(), pl)); }
    if (cl != 0) { EXPECT_EQ(0, std::memcmp(ch, chpx.data(), cl)); }
    if (tl != 0) { EXPECT_EQ(0, std::memcmp(t, tapx.data(), tl)); }
  }
  // Past the count: the empty-style answers without an error.
  uint32_t base = 0, next = 0, count = 0;
  f.stsh.GetStyleCount(&count);
  EXPECT_EQ(6u, count);
  // Index 40 is past the six entries, yet it answers like an empty slot: no base (0xFFF) and
  // itself as next.
  EXPECT_EQ(kOk, f.stsh.GetBaseStyle(40, &base));
  EXPECT_EQ(kOk, f.stsh.GetNextStyle(40, &next));
  EXPECT_EQ(0xFFFu, base);
  EXPECT_EQ(40u, next);
}

TEST(StyleSheetTest, FormatCacheKeepsCopiesPerStyle) {
  Fixture f(std::vector<uint8_t>(16, 0xEE));
  ASSERT_EQ(kOk, f.stsh.Load(f.context));
  PapRecord pap{};
  pap.bytes[3] = 7;
  ChpRecord chp{};
  // A null output only asks whether a format is cached; nothing is before the first Set.
  EXPECT_FALSE(f.stsh.GetParagraphFormat(0, nullptr));
  ASSERT_EQ(kOk, f.stsh.SetParagraphFormat(0, pap));
  ASSERT_EQ(kOk, f.stsh.SetCharacterFormat(99, chp));  // past the count: nothing
  PapRecord out{};
  EXPECT_TRUE(f.stsh.GetParagraphFormat(0, &out));
  EXPECT_EQ(7, out.bytes[3]);
  // Paragraph and character formats are cached apart: storing the first for style 0 leaves the
  // second absent. Style 99 stays absent although its Set returned kOk.
  EXPECT_FALSE(f.stsh.GetCharacterFormat(0, nullptr));
  EXPECT_FALSE(f.stsh.GetCharacterFormat(99, nullptr));
}

TEST(StyleSheetTest, BaseChainsThatLoopOrRunTooDeepAreRefused) {
  // 0 based on itself; 1 -> 2 -> 1; 3 -> 4 -> ... -> 15 (twelve bases); 16 -> 17 (ends).
  std::vector<std::vector<uint8_t>> entries;
  entries.push_back(Std(1, 0, 0, 0, u"Self", {}));
  entries.push_back(Std(1, 2, 0, 1, u"A", {}));
  entries.push_back(Std(1, 1, 0, 2, u"B", {}));
  // Styles 3 to 14 are each based on the following one and 15 ends the run with 0xFFF, so the
  // starting style alone decides the depth.
  for (uint32_t i = 3; i < 16; ++i) entries.push_back(Std(1, i + 1 < 16 ? i + 1 : 0xFFF, 0, i, u"D", {}));
  entries.push_back(Std(1, 17, 0, 16, u"E", {}));
  entries.push_back(Std(1, 0xFFF, 0, 17, u"F", {}));
  Fixture f(Stylesheet(entries));
  // Load accepts looping chains; they are refused only when GetBaseChain walks them.
  ASSERT_EQ(kOk, f.stsh.Load(f.context));
  // GetBaseChain takes no capacity, so the array must have room for the longest accepted chain,
  // the style itself plus eleven bases.
  uint16_t chain[12];
  uint32_t length = 0;
  EXPECT_EQ(modelErrBadData, f.stsh.GetBaseChain(0, chain, &length));
  EXPECT_EQ(modelErrBadData, f.stsh.GetBaseChain(1, chain, &length));
  EXPECT_EQ(modelErrBadData, f.stsh.GetBaseChain(3, chain, &length));
  // From 4 to 15 there are twelve styles, which just fill the array. Starting at 3 would need a
  // thirteenth place.
  ASSERT_EQ(kOk, f.stsh.GetBaseChain(4, chain, &length));  // eleven bases: the limit
  EXPECT_EQ(12u, length);
  ASSERT_EQ(kOk, f.stsh.GetBaseChain(16, chain, &length));
  ASSERT_EQ(2u, length);
  EXPECT_EQ(17, chain[1]);
}

TEST(StyleSheetTest, StylesheetsThatDoNotFitAreRefused) {
  std::vector<uint8_t> chpx = {0x35, 0x08, 0x01};
  std::vector<uint8_t> good = Stylesheet({Std(2, 0xFFF, 1, 0, u"Strong", {chpx})});
  {
    // Even 400 empty entries would need 800 bytes of length words, far more than this block holds.
    // After the refusal the count must be 0, not the promised 400.
    Fixture f(Stylesheet({Std(2, 0xFFF, 1, 0, u"Strong", {chpx})}, 400));  // cstd past the block
    EXPECT_EQ(modelErrBadData, f.stsh.Load(f.context));
    uint32_t count = 9;
    f.stsh.GetStyleCount(&count);
    EXPECT_EQ(0u, count);
  }
  {
    Fixture f(good, 0);
    f.fib.lcb[kFibStshf] += 100;  // past the table stream
    EXPECT_EQ(modelErrBadData, f.stsh.Load(f.context));
  }
  {
    // The stream still holds the whole entry, so this passes only if entries are checked against
    // the recorded length and not the stream's size.
    Fixture f(good, 4);  // the entry runs past lcbStshf
    EXPECT_EQ(modelErrBadData, f.stsh.Load(f.context));
  }
  {
    std::vector<uint8_t> table = good;
    table[16] = 0xFF;  // cbStshi past the block
    Fixture f(table);
    EXPECT_EQ(modelErrBadData, f.stsh.Load(f.context));
  }
  {
    // A UPX longer than its entry.
    std::vector<uint8_t> entry = Std(2, 0xFFF, 1, 0, u"Strong", {chpx});
    // The entry ends with a two-byte length, three bytes of chpx and a pad, so size - 5 is the
    // high byte of that length: 3 becomes 0x4003.
    entry[entry.size() - 5] = 0x40;
    Fixture f(Stylesheet({entry}));
    // Load checks that entries fit but not the UPXes inside them, so the bad length shows only
    // when the style is read.
    ASSERT_EQ(kOk, f.stsh.Load(f.context));
    uint32_t cl = 0;
    EXPECT_EQ(modelErrBadData, f.stsh.ReadStyle(0, nullptr, nullptr, &cl, nullptr, nullptr, nullptr));
  }
}

std::string Escape(const std::u16string& name) {
  std::string out;
  for (char16_t c : name) {
    if (c >= 0x20 && c < 0x7F && c != '|' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\u%04X", static_cast<unsigned>(c));
      out += hex;
    }
  }
  return out;
}

TEST(StyleSheetTest, EveryCorpusStylesheetHasThePythonReadersNames) {
  std::vector<std::filesystem::path> files = doctest::CorpusDocuments();
  if (files.empty()) GTEST_SKIP() << "the corpus is not there";
  const doctest::TablesOracle& oracle = doctest::OracleTables();
  int compared = 0;
  for (const auto& path : files) {
    std::string name = path.filename().string();
    doctest::Session session;
    if (doctest::OpenDocument(&session, path) != kOk) continue;
    DStsh stsh;
    QRESULT result = stsh.Load(doctest::TableContext(&session));
    auto row = oracle.find(name);
    if (row == oracle.end()) {
      ADD_FAILURE() << name << ": opened but not in the python reader's table";
      continue;
    }
    // A "-" in place of the count marks a stylesheet that the python reader could not read, and
    // Load has to refuse it too.
    if (row->second[0] == "-") {
      EXPECT_EQ(modelErrBadData, result) << name;
      continue;
    }
    ASSERT_EQ(kOk, result) << name;
    uint32_t count = 0;
    stsh.GetStyleCount(&count);
    EXPECT_EQ(row->second[0], std::to_string(count)) << name;
    // Fuzzed files may have single styles that fail to read, so the per-style results are not
    // checked for them. Their count and joined names still have to match.
    bool fuzzed = name.rfind("clusterfuzz", 0) == 0;
    std::string names;
    for (uint32_t i = 0; i < count; ++i) {
      std::u16string style;
      QRESULT named = stsh.GetStyleName(i, &style);
      if (!fuzzed) { EXPECT_EQ(kOk, named) << name << " style " << i; }
      if (i != 0) names += '|';
      names += Escape(style);
      uint32_t pl = 0, cl = 0, tl = 0;
      QRESULT read = stsh.ReadStyle(i, &pl, nullptr, &cl, nullptr, &tl, nullptr);
      if (!fuzzed) { EXPECT_EQ(kOk, read) << name << " style " << i; }
      uint16_t chain[12];
      uint32_t length = 0;
      // The result is left unchecked because a corpus chain may rightly be refused; the call only
      // has to return without overrunning the array.
      stsh.GetBaseChain(i, chain, &length);
    }
    EXPECT_EQ(row->second.size() > 1 ? row->second[1] : std::string(), names) << name;
    ++compared;
  }
  // Files that do not open are skipped silently, so this floor keeps the test from passing with
  // hardly anything compared.
  EXPECT_GT(compared, 80);
}

}  // namespace
}  // namespace word
