// Property-modifier lengths: a table of opcodes and operands, grpprls that end early or run
// past their end, and every grpprl of every character and paragraph page of the corpus walked
// to its end as the python reader of the same rules (doc_sprms.py) walks it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "word/doc/DSprm.h"
#include "word/doc/tests/DocTestSupport.h"

namespace word {
namespace {

// Traced by hand: 0xCA71 has 0x071 in its low nine bits, fSpec in bit 9, sgc 2 in bits 10 to 12
// and spra 6 in the top three. The loop then puts each spra into an otherwise valid opcode; 6
// gives 0 because its length is in the operand itself.
TEST(SprmTest, OpcodesSplitIntoTheirFields) {
  DSprmParts p = SplitSprmOpcode(0xCA71);  // sprmCShd
  EXPECT_EQ(0x071, p.ispmd);
  EXPECT_EQ(1, p.fSpec);
  EXPECT_EQ(2, p.sgc);
  EXPECT_EQ(6, p.spra);
  EXPECT_EQ(0, p.fixed);
  const uint8_t sizes[8] = {1, 1, 2, 4, 2, 2, 0, 3};
  for (uint16_t spra = 0; spra < 8; ++spra) {
    EXPECT_EQ(sizes[spra], SplitSprmOpcode(static_cast<uint16_t>(spra << 13 | 0x0400)).fixed);
  }
}

TEST(SprmTest, OperandLengthsByRule) {
  struct Case {
    const char* what;
    uint16_t opcode;
    std::vector<uint8_t> operand;
    uint32_t length;
  };
  // The expected length covers the operand's own length bytes: 10 becomes 11, and the 16-bit
  // 0x0134 becomes 0x0135, since that field counts one more than the bytes behind it. For 255 the
  // length is worked out from the two counts: 3 bytes for the 255 and the counts, 4 for each
  // deleted tab, 3 for each added one, so 14 here.
  const Case cases[] = {
      {"sprmCFBold, 1 byte", 0x0835, {1}, 1},
      {"sprmPJc80, 1 byte", 0x2403, {1}, 1},
      {"sprmCHps, 2 bytes", 0x4A43, {24, 0}, 2},
      {"sprmPDxaLeft, 2 bytes", 0x840F, {0, 1}, 2},
      {"sprmCDttmRMark, 4 bytes", 0x6805, {1, 2, 3, 4}, 4},
      {"sprmPHugePapx, 4 bytes", sprmPHugePapx, {1, 2, 3, 4}, 4},
      {"sprmPDcs... 3 bytes", 0xE634, {1, 2, 3}, 3},
      {"sprmCShd, variable", 0xCA71, {10}, 11},
      {"sprmTDefTable, 16-bit length", sprmTDefTable, {0x34, 0x01}, 0x135},
      {"sprmTDefTable10", sprmTDefTable10, {5, 0}, 6},
      {"sprmPChgTabs, short", sprmPChgTabs, {7}, 8},
      {"sprmPChgTabs, 255: 2 deleted, 1 added", sprmPChgTabs, {255, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 4 * 2 + 3 + 3},
      {"sprmPChgTabs, 255 with the counts missing", sprmPChgTabs, {255}, 3},
  };
  for (const Case& c : cases) {
    DSprmParts parts = SplitSprmOpcode(c.opcode);
    // The available size goes along so that the function can tell when the counts behind a 255 are
    // not there; it then answers 3, as if both were zero.
    EXPECT_EQ(c.length, GetSprmOperandLength(c.opcode, c.operand.data(), parts.fixed,
                                             static_cast<uint32_t>(c.operand.size())))
        << c.what;
  }
}

TEST(SprmTest, GrpprlsEndInsideOrAreSeenToRunPast) {
  struct Case {
    const char* what;
    std::vector<uint8_t> grpprl;
    uint32_t sprms;
    bool inside;
  };
  // A leftover too short for an opcode still ends inside and is not counted as a sprm. A sprm
  // whose operand is cut off is counted, but clears ends_inside. The last case needs a 32-bit
  // length: 0xFFFF plus 1 would wrap to 0 in 16 bits.
  const Case cases[] = {
      {"empty", {}, 0, true},
      {"a single byte", {0x35}, 0, true},
      {"two sprms", {0x35, 0x08, 1, 0x43, 0x4A, 24, 0}, 2, true},
      {"a trailing byte", {0x35, 0x08, 1, 0x43}, 1, true},
      {"a 2-byte operand cut short", {0x35, 0x08, 1, 0x43, 0x4A, 24}, 2, false},
      {"a variable operand past the end", {0x71, 0xCA, 10, 0, 0}, 1, false},
      {"a table definition naming 65536 bytes", {0x08, 0xD6, 0xFF, 0xFF}, 1, false},
  };
  for (const Case& c : cases) {
    DGrpprlWalk walk = WalkGrpprl(c.grpprl.data(), static_cast<uint32_t>(c.grpprl.size()));
    EXPECT_EQ(c.sprms, walk.sprms) << c.what;
    EXPECT_EQ(c.inside, walk.ends_inside) << c.what;
  }
}

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened before its shift, because a value of 0x80 or more would not fit a
  // signed int. Nothing checks the index, so callers must.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

struct Walked {
  uint32_t total = 0, clean = 0, sprms = 0, applied = 0;
};


// Every grpprl of the pages the bin table of a FIB pair names.
// Each is also applied to fresh records: to the character record, or to the paragraph and row
// records, as the model applies them.
void WalkPages(const std::vector<uint8_t>& wd, const std::vector<uint8_t>& table, DFib* fib,
               uint32_t kind, ISprmInfoProvider* provider, Walked* walked) {
  uint32_t fc = fib->GetFc(kind), lcb = fib->GetLcb(kind);
  // This keeps lcb - 4 from going below zero, and the 64-bit sum keeps a large fc from wrapping
  // past the check.
  if (lcb < 4 || uint64_t{fc} + lcb > table.size()) return;
  // The table is n + 1 file positions and then n page numbers, 4 bytes each: an lcb of 20 gives n
  // = 2, with the page numbers at 12 and 16.
  uint32_t n = (lcb - 4) / 8;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t pn = Le32(table, fc + 4 * (n + 1) + 4 * i) & 0x3FFFFF;
    if (uint64_t{pn} * 512 + 512 > wd.size()) continue;
    const uint8_t* page = wd.data() + pn * 512;
    uint32_t crun = page[511];
    uint32_t entry = kind == 12 ? 1 : 13;
    // The positions and entries must end before byte 511, which holds the run count.
    if (4 * (crun + 1) + entry * crun > 511) continue;
    for (uint32_t r = 0; r < crun; ++r) {
      // Offsets are stored in 2-byte units, and 0 means that the run has no properties on the
      // page.
      uint32_t off = page[4 * (crun + 1) + entry * r] * 2u;
      if (off == 0 || off >= 511) continue;
      uint32_t start, length;
      if (kind == 12) {
        length = page[off];
        start = off + 1;
      } else {
        uint32_t c = page[off];
        // A paragraph's count c stands for 2c - 1 bytes, so 5 gives 9. When c is 0 the next byte
        // counts whole words and the data starts one byte later.
        length = c != 0 ? 2 * c - 1 : 2u * page[off + 1];
        start = c != 0 ? off + 1 : off + 2;
        // Two bytes of istd are taken off below, and a shorter length would wrap.
        if (length < 2) continue;
      }
      if (start + length > 511) continue;
      const uint8_t* grpprl = page + start + (kind == 12 ? 0 : 2);
      uint32_t grpprl_length = kind == 12 ? length : length - 2;
      DGrpprlWalk walk = WalkGrpprl(grpprl, grpprl_length);
      ++walked->total;
      walked->clean += walk.ends_inside ? 1 : 0;
      walked->sprms += walk.sprms;
      doctest::FreshRecords records;
      QRESULT result = kind == 12 ? ApplyGrpprl(provider, grpprl, grpprl_length, nullptr, &records.chp, nullptr)
                                  : ApplyGrpprl(provider, grpprl, grpprl_length, &records.pap, nullptr, &records.tap);
      walked->applied += result == kOk ? 1 : 0;
    }
  }
}

TEST(SprmTest, EveryCorpusGrpprlWalksAsThePythonReaderWalksIt) {
  std::vector<std::filesystem::path> files = doctest::CorpusDocuments();
  if (files.empty()) GTEST_SKIP() << "the corpus is not there";
  std::map<std::string, std::vector<uint32_t>> oracle;
  std::ifstream in(doctest::FixturePath("doc_sprms.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    uint32_t total = 0, clean = 0, sprms = 0;
    // Only the name ends at the tab, so file names with spaces stay whole.
    std::getline(fields, name, '\t');
    fields >> total >> clean >> sprms;
    oracle[name] = {total, clean, sprms};
  }
  int compared = 0;
  for (const auto& path : files) {
    std::string name = path.filename().string();
    doctest::Session session;
    if (doctest::OpenDocument(&session, path) != kOk) continue;
    std::vector<uint8_t> wd = doctest::ReadWhole(session.model->GetWordDocumentStream()->GetFile());
    std::vector<uint8_t> table = doctest::ReadWhole(session.model->GetTableStream()->GetFile());
    Walked walked;
    doctest::DocumentProvider provider(session.model->GetDataStream(), 200, 50);
    WalkPages(wd, table, session.model->GetFib(), 12, &provider, &walked);
    // Both kinds add to the same counters, as the three numbers in the fixture cover characters
    // and paragraphs together.
    WalkPages(wd, table, session.model->GetFib(), 13, &provider, &walked);
    auto expected = oracle.find(name);
    ASSERT_NE(expected, oracle.end()) << name << " is not in doc_sprms.txt";
    EXPECT_EQ(expected->second, (std::vector<uint32_t>{walked.total, walked.clean, walked.sprms})) << name;
    // Only the fuzzers' files hold grpprls that run past their ends.
    if (name.rfind("clusterfuzz", 0) != 0) {
      EXPECT_EQ(walked.total, walked.clean) << name;
      EXPECT_EQ(walked.total, walked.applied) << name;
    }
    ++compared;
  }
  // Documents that don't open are passed over, so this floor stops the test from succeeding on
  // next to nothing.
  EXPECT_GT(compared, 90);
}

}  // namespace
}  // namespace word
