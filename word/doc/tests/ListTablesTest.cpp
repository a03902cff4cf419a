// List tables read and added in place: the level routines, simple lists completed to nine
// levels, overrides of the start and of the whole level, level areas cut short, tables that do
// not fit, the first list of a document without any, and every corpus list table; list
// formats: number texts, default lists, levels written back as LVLs and read again.
#include <gtest/gtest.h>

#include <cstring>

#include "word/doc/DListFormat.h"
#include "word/doc/DListTables.h"
#include "word/doc/DWordBuilder.h"
#include "host/files/Files.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/model/DDataMessenger.h"
#include "word/model/ModelErrors.h"

namespace word {
namespace {

using namespace std::string_literals;

// Low byte first, as the file format stores its numbers; bits above the low 16 are dropped, so a
// uint32_t count or a char16_t can both be passed.
void Put16(std::vector<uint8_t>* b, uint32_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The two bytes join in an int and the cast then brings the sign back: 0x98 0xFE gives 0xFE98,
// which is -360, the hanging indent checked below.
int16_t Get16s(const uint8_t* p) { return static_cast<int16_t>(p[0] | p[1] << 8); }

// An LVL: start, nfc, flag byte, papx, chpx, text.
std::vector<uint8_t> Lvl(uint32_t start, uint8_t nfc, uint8_t flags, const std::vector<uint8_t>& papx,
                         const std::vector<uint8_t>& chpx, const std::u16string& text,
                         uint8_t restart_limit = 0) {
  // The fixed part comes to 28 bytes: start 4, nfc 1, flags 1, nine placeholder positions,
  // ixchFollow 1, two 32-bit fields, two lengths, the restart limit and a last byte. The tests
  // index into it directly: 4 is nfc, 5 the flags, 25 the papx length, 26 the limit.
  std::vector<uint8_t> b;
  Put32(&b, start);
  b.push_back(nfc);
  b.push_back(flags);
  for (int i = 0; i < 9; ++i) b.push_back(i == 0 ? 1 : 0);
  b.push_back(0);  // ixchFollow
  Put32(&b, 0);
  Put32(&b, 0);
  // The chpx length stands before the papx length, although the papx bytes stand before the chpx
  // bytes. Each length has one byte, so neither array may exceed 255.
  b.push_back(static_cast<uint8_t>(chpx.size()));
  b.push_back(static_cast<uint8_t>(papx.size()));
  b.push_back(restart_limit);
  b.push_back(0);
  b.insert(b.end(), papx.begin(), papx.end());
  b.insert(b.end(), chpx.begin(), chpx.end());
  // The text is counted in UTF-16 units, without a terminator, so a record takes 28 + papx + chpx
  // + 2 + 2 * units bytes. The bullet level of MakeListDocument is 28 + 4 + 0 + 2 + 2 = 36.
  Put16(&b, static_cast<uint32_t>(text.size()));
  for (char16_t c : text) Put16(&b, c);
  return b;
}

// One 28-byte list entry: lsid, a second 32-bit field, nine 16-bit style numbers, the flags and a
// closing byte. Only level 0 takes a style here, the others get 0x0FFF, no style. Flag bit 0 marks
// a simple list, one stored with a single level.
std::vector<uint8_t> Lstf(uint32_t lsid, uint16_t style0, uint8_t flags) {
  std::vector<uint8_t> b;
  Put32(&b, lsid);
  Put32(&b, 0);
  for (int i = 0; i < 9; ++i) Put16(&b, i == 0 ? style0 : 0x0FFF);
  b.push_back(flags);
  b.push_back(0);
  return b;
}

// A table stream: 8 filler bytes, PlfLst (simple list 10 with style 3, list 20 of nine
// levels), the levels, PlfLfo (LFO 1 -> 10, LFO 2 -> 20 with a start override of level 0
// and a whole-level override of level 1, LFO 3 -> 20 with both on level 2), 8 filler bytes.
struct ListDocument {
  // The fc and lcb values below are offsets and lengths within this array, so a test that damages
  // a table can address it as table[lfo_fc].
  std::vector<uint8_t> table;
  uint32_t lst_fc, lst_lcb, lfo_fc, lfo_lcb;
  // Four bytes, the opcode and a 16-bit operand, shared by every level of both lists. The
  // whole-level overrides have an empty papx, which lets a test tell which of the two levels it
  // was given.
  std::vector<uint8_t> papx = {0x0F, 0x84, 0x20, 0x03};  // sprmPDxaLeft80 800
};

// cut_levels drops that many bytes from the end of the level area. lst_covers_levels makes the
// list table's length include the levels as well, 58 + 405 = 463 instead of 58; the bytes of the
// stream stay the same.
ListDocument MakeListDocument(uint32_t cut_levels = 0, bool lst_covers_levels = false) {
  ListDocument d;
  std::vector<uint8_t>& t = d.table;
  t.assign(8, 0xEE);
  d.lst_fc = 8;
  Put16(&t, 2);
  auto a = Lstf(10, 3, 0x01);
  auto b = Lstf(20, 7, 0x00);
  t.insert(t.end(), a.begin(), a.end());
  t.insert(t.end(), b.begin(), b.end());
  // 2 + 2 * 28 = 58 bytes, taken before the levels are appended, so the level area begins at
  // offset 66.
  d.lst_lcb = static_cast<uint32_t>(t.size()) - 8;
  std::vector<uint8_t> levels = Lvl(1, 23, 0, d.papx, {}, u"\xF0B7");
  // Levels differ in start, text and, for level 0, nfc, so that a read of the wrong level shows.
  // Level 3 alone sets flag 0x08 with a limit of 2, the one case here where the restart level is
  // not the level itself. Each record is 28 + 4 + 3 + 2 + 4 = 41 bytes.
  for (uint32_t l = 0; l < 9; ++l) {
    auto lvl = Lvl(l + 1, l == 0 ? 1 : 0, l == 3 ? 0x08 : 0, d.papx, {0x35, 0x08, 0x01},
                   std::u16string(1, static_cast<char16_t>(l)) + u")", l == 3 ? 2 : 0);
    levels.insert(levels.end(), lvl.begin(), lvl.end());
  }
  // The cut takes effect before lfo_fc is taken, so the override table follows the shortened area
  // directly and stays intact itself.
  levels.resize(levels.size() - cut_levels);
  t.insert(t.end(), levels.begin(), levels.end());
  if (lst_covers_levels) d.lst_lcb += static_cast<uint32_t>(levels.size());
  d.lfo_fc = static_cast<uint32_t>(t.size());
  Put32(&t, 3);
  const uint32_t lsids[3] = {10, 20, 20};
  // Overrides per LFO. The LFOData behind the LFOs must hold just as many level entries, since
  // nothing else tells a reader where the next LFOData begins.
  const uint8_t counts[3] = {0, 2, 1};
  for (int i = 0; i < 3; ++i) {
    Put32(&t, lsids[i]);
    Put32(&t, 0);
    Put32(&t, 0);
    t.push_back(counts[i]);
    t.push_back(0);
    t.push_back(0);
    t.push_back(0);
  }
  // LFOData of LFO 1: a cp.  LFO 2: a cp, level 0 start 40, level 1 formatting.  LFO 3: a cp,
  // level 2 start 7 and formatting.
  Put32(&t, 0xFFFFFFFF);
  Put32(&t, 0xFFFFFFFF);
  Put32(&t, 40);
  // The low bits name the level, 0x10 says the start is overridden and 0x20 that a whole LVL
  // follows. This entry has no 0x20, so the next one comes right after its three padding bytes.
  t.push_back(0x10 | 0);
  t.insert(t.end(), 3, 0);
  Put32(&t, 0);
  t.push_back(0x20 | 1);
  t.insert(t.end(), 3, 0);
  // The start of 99 must not come through for LFO 2, as its entry lacks 0x10; the level keeps the
  // list's start, 2.
  auto whole = Lvl(99, 3, 0, {}, {}, u"(\x01)");
  t.insert(t.end(), whole.begin(), whole.end());
  Put32(&t, 0xFFFFFFFF);
  Put32(&t, 7);
  t.push_back(0x30 | 2);
  t.insert(t.end(), 3, 0);
  auto both = Lvl(99, 4, 0, {}, {}, u"[\x02]");
  t.insert(t.end(), both.begin(), both.end());
  // 52 bytes of count and LFOs, then LFOData of 4, 56 and 48 bytes: 160 in all. The last
  // override's LVL ends exactly at the table's end, which the test of a shortened table relies on.
  d.lfo_lcb = static_cast<uint32_t>(t.size()) - d.lfo_fc;
  t.insert(t.end(), 8, 0xEE);
  return d;
}

struct Lists {
  // The fib gets the places of the two tables before any Load. It listens on the store channel
  // because loading can change the tables' sizes, and tests read the new fc and lcb back from it.
  explicit Lists(const ListDocument& d) : fixture(d.table, "lists") {
    fixture.fib.fc[kFibPlfLst] = d.lst_fc;
    fixture.fib.lcb[kFibPlfLst] = d.lst_lcb;
    fixture.fib.fc[kFibPlfLfo] = d.lfo_fc;
    fixture.fib.lcb[kFibPlfLfo] = d.lfo_lcb;
    fixture.binding.GetListenerRegistry()->Add(kStoreChannel, &fixture.fib);
    // The levels have no entry of their own in the fib; DLvl works them out with the help of the
    // list and override tables, so it is bound to both before it loads.
    lvl.Bind(&lst, &lfo);
  }
  // Runs before the members are destroyed, so the registry lets go of the fib while the fib still
  // exists.
  ~Lists() { fixture.binding.GetListenerRegistry()->Remove(kStoreChannel, &fixture.fib); }
  // The order counts: list table, then levels, then overrides, which is also their order in the
  // stream. The first failure ends the chain and is returned, leaving the later tables unloaded.
  QRESULT Load() {
    QRESULT result = lst.Load(&fixture.context);
    if (result == kOk) result = lvl.Load(&fixture.context);
    if (result == kOk) result = lfo.Load(&fixture.context);
    return result;
  }
  // Declared before the tables, so it is destroyed after them and its context and stream outlast
  // their use.
  doctest::TableFixture fixture;
  DLst lst;
  DLvl lvl;
  DLfo lfo;
};

// Checks the default levels byte by byte, because they are written into the stream as they are to
// complete a list, then the two helpers that need no document.
TEST(ListTablesTest, DefaultLevelsAndTheLevelRoutines) {
  std::unique_ptr<uint8_t[]> buffer;
  uint32_t size = 0;
  ASSERT_EQ(kOk, DLvl::BuildDefaultLevels(1, 8, &buffer, &size));
  // Levels 1 to 8 at 50 bytes each: 28 fixed, a 16-byte papx, no chpx, a 2-byte count and two
  // characters.
  ASSERT_EQ(400u, size);
  struct Case {
    uint32_t level;
    uint8_t nfc, jc;
    int16_t left, first_line;
  } cases[] = {{1, 4, 0, 1440, -360}, {2, 2, 2, 2160, -180}, {3, 0, 0, 2880, -360}, {8, 2, 2, 6480, -180}};
  for (const Case& c : cases) {
    // The buffer begins with level 1, not level 0, hence the minus one. Formats go round in
    // threes, and the left indent is 720 * (level + 1): level 8 gives 6480.
    const uint8_t* at = buffer.get() + 50 * (c.level - 1);
    EXPECT_EQ(1, at[0]);
    EXPECT_EQ(c.nfc, at[4]) << c.level;
    EXPECT_EQ(c.jc, at[5]) << c.level;
    EXPECT_EQ(16, at[25]);
    // The papx holds four modifiers of a 2-byte opcode and a 2-byte operand, so the operands lie
    // at 2, 6, 10 and 14. The left indent and first line each appear twice and both copies must
    // agree.
    EXPECT_EQ(c.left, Get16s(at + 28 + 2)) << c.level;
    EXPECT_EQ(c.first_line, Get16s(at + 28 + 6)) << c.level;
    EXPECT_EQ(c.left, Get16s(at + 28 + 10)) << c.level;
    EXPECT_EQ(c.first_line, Get16s(at + 28 + 14)) << c.level;
    EXPECT_EQ(2, at[44]);
    EXPECT_EQ(c.level, at[46]);
    EXPECT_EQ('.', at[48]);
  }
  // Without flag 0x08 the limit is ignored and the level itself is the answer. With it the limit
  // counts, but one above the level gives 0, as 5 does at level 3. Bit 0x10 of the limit is
  // dropped: 0x13 counts as 3.
  struct Restart {
    uint32_t level;
    uint8_t flags, limit;
    uint32_t expected;
  } restarts[] = {{0, 0x08, 1, 0}, {3, 0x00, 1, 3}, {3, 0x08, 2, 2}, {3, 0x08, 5, 0}, {3, 0x08, 0x13, 3}};
  for (const Restart& r : restarts) {
    DLevelSummary summary{1, 0, r.flags, r.limit, 0};
    EXPECT_EQ(r.expected, DLvl::GetRestartLevel(r.level, summary)) << r.level << " " << int(r.limit);
  }
  // 0xFFFFFFFF must rank above 1, so the comparison is unsigned; read as signed it would be -1 and
  // the order would turn round.
  uint32_t a[2] = {9, 0xFFFFFFFF}, b[2] = {0, 1};
  EXPECT_EQ(1, CompareSecondWords(a, b));
  EXPECT_EQ(-1, CompareSecondWords(b, a));
  EXPECT_EQ(0, CompareSecondWords(a, a));
}

TEST(ListTablesTest, ALevelRecordReadWithAndWithoutItsText) {
  // The text begins with a zero character, the placeholder of level 0, so its length has to be
  // given; a plain literal would end at once and be empty.
  std::vector<uint8_t> bytes = Lvl(5, 1, 0x08, {1, 2, 3}, {4, 5}, std::u16string(u"\x00.", 2));
  doctest::TableFixture f(bytes, "lvl");
  DByteCache cache;
  ASSERT_EQ(kOk, cache.Init(f.stream, nullptr, 1, 0, static_cast<uint32_t>(bytes.size()), 512, 90));
  uint8_t record[28];
  // A value the record does not have, so that the check fails if the call leaves the length
  // untouched.
  uint32_t length = 9;
  char16_t* text = nullptr;
  // A null text pointer asks for the length only; the 28 fixed bytes are filled in either way.
  ASSERT_EQ(kOk, DLvl::ReadLevelRecord(&cache, record, nullptr, &length));
  EXPECT_EQ(2u, length);
  EXPECT_EQ(5, record[0]);
  // The first read moved the cache on, so the second has to go back to the start of the record.
  cache.Seek(0, 0);
  ASSERT_EQ(kOk, DLvl::ReadLevelRecord(&cache, record, &text, &length));
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(std::u16string(u"\x00.", 2), std::u16string(text, length));
  // The text comes as a new array that belongs to the caller, without a promise of a terminator,
  // which is why it is compared by length.
  delete[] text;
}

TEST(ListTablesTest, SimpleListsGetNineLevelsAndOverridesApply) {
  // Both layouts must load alike. With true the list table's length starts at 463 and has to end
  // at 58, the entries alone.
  for (bool covers : {false, true}) {
    ListDocument d = MakeListDocument(0, covers);
    Lists lists(d);
    ASSERT_EQ(kOk, lists.Load()) << covers;
    EXPECT_EQ(2u + 2 * 28, lists.fixture.fib.lcb[kFibPlfLst]);
    EXPECT_EQ(2u, lists.lst.GetCount());
    EXPECT_EQ(3u, lists.lfo.GetCount());
    // The simple list: level 0 as stored, levels 1-8 the defaults with level 0's style.
    DLevelRecord level;
    ASSERT_EQ(kOk, lists.lvl.ReadLevel(1, 0, &level, nullptr));
    EXPECT_EQ(23, level.nfc);
    EXPECT_EQ(u"\xF0B7", level.text);
    EXPECT_EQ(d.papx, level.papx);
    EXPECT_EQ(3, level.style);
    // Level 2 of the simple list was never stored. Its format and text are the defaults, while
    // style 3 is taken from the list's level 0.
    ASSERT_EQ(kOk, lists.lvl.ReadLevel(1, 2, &level, nullptr));
    EXPECT_EQ(2, level.nfc);
    EXPECT_EQ(2, level.jc);
    EXPECT_EQ(3, level.style);
    EXPECT_EQ(std::u16string(u"\x02."), level.text);
    DLstEntry entry{};
    ASSERT_EQ(kOk, lists.lst.ReadListEntry(0, &entry));
    // With nine levels in the stream the entry must no longer say it is simple, or the next reader
    // would take the second list's levels from the wrong place.
    EXPECT_EQ(0, entry.flags & 1);
    // The list of nine through LFO 2: level 0's start overridden only.
    uint8_t overridden = 9;
    ASSERT_EQ(kOk, lists.lvl.ReadLevel(2, 0, &level, &overridden));
    EXPECT_EQ(40u, level.start_at);
    EXPECT_EQ(1, level.nfc);
    EXPECT_EQ(std::u16string(u"\x00)", 2), level.text);
    EXPECT_EQ(1, overridden);
    // Level 1 replaced whole, its start the list's.
    ASSERT_EQ(kOk, lists.lvl.ReadLevel(2, 1, &level, &overridden));
    // The replacing LVL carries 99, but its entry has no start flag, so the start stays the list's
    // l + 1 = 2.
    EXPECT_EQ(2u, level.start_at);
    EXPECT_EQ(3, level.nfc);
    EXPECT_EQ(u"(\x01)", level.text);
    EXPECT_TRUE(level.papx.empty());
    EXPECT_EQ(0, overridden);
    // LFO 3: level 2 replaced and its own start kept.
    ASSERT_EQ(kOk, lists.lvl.ReadLevel(3, 2, &level, &overridden));
    EXPECT_EQ(99u, level.start_at);
    EXPECT_EQ(4, level.nfc);
    EXPECT_EQ(1, overridden);
    DLevelSummary summary{};
    // LFO 2 does not override level 3, so this is the list's own level with flag 0x08 and limit 2.
    ASSERT_EQ(kOk, lists.lvl.ReadLevelSummary(2, 3, &summary));
    EXPECT_EQ(2u, DLvl::GetRestartLevel(3, summary));
    std::vector<uint8_t> grpprl;
    ASSERT_EQ(kOk, lists.lvl.GetLevelCharacterGrpprl(2, 4, &grpprl));
    EXPECT_EQ(3u, grpprl.size());
    // Levels and LFOs that are not there.
    EXPECT_EQ(docErrNoListEntry, lists.lvl.ReadLevel(4, 0, &level, nullptr));
    EXPECT_EQ(docErrNoListEntry, lists.lvl.ReadLevel(0, 0, &level, nullptr));
    EXPECT_EQ(docErrNoListEntry, lists.lvl.ReadLevel(1, 9, &level, nullptr));
  }
}

TEST(ListTablesTest, ALevelAreaCutShortGetsDefaultLevels) {
  // The last record has 41 bytes, so 11 of it remain: its end is missing, not the whole level.
  ListDocument d = MakeListDocument(30);
  Lists lists(d);
  ASSERT_EQ(kOk, lists.Load());
  // All levels are replaced, not just the damaged one: two lists of nine defaults at 50 bytes make
  // 900, against the 441 bytes that were there.
  EXPECT_EQ(2u * 9 * 50, lists.lvl.GetAreaLength());
  for (uint32_t ilfo = 1; ilfo <= 3; ++ilfo) {
    for (uint32_t l = 0; l < 9; ++l) {
      DLevelRecord level;
      ASSERT_EQ(kOk, lists.lvl.ReadLevel(ilfo, l, &level, nullptr)) << ilfo << " " << l;
      // Texts are checked for LFO 1 only, as LFOs 2 and 3 have whole-level overrides. Even its
      // level 0, an intact bullet in the stream, is now a default, but the style from the list
      // table stays.
      if (ilfo == 1) {
        EXPECT_EQ(std::u16string(1, static_cast<char16_t>(l)) + u".", level.text);
        EXPECT_EQ(3, level.style);
      }
    }
  }
  // The override table moved behind the grown area and still reads.
  uint32_t lsid = 0;
  ASSERT_EQ(kOk, lists.lfo.GetLsid(3, &lsid));
  EXPECT_EQ(20u, lsid);
}

TEST(ListTablesTest, TablesThatDoNotFitAreRefused) {
  {
    ListDocument d = MakeListDocument();
    // Only the low byte of the count changes, from 2 to 200; 2 + 200 * 28 = 5602 bytes do not fit
    // in 58. After the refusal the table must count no lists.
    d.table[8] = 200;  // cLst past the table
    Lists lists(d);
    EXPECT_EQ(modelErrBadData, lists.lst.Load(&lists.fixture.context));
    EXPECT_EQ(0u, lists.lst.GetCount());
  }
  {
    ListDocument d = MakeListDocument();
    // 4 + 90 * 16 = 1444 bytes of LFOs against a table of 160. The list table and levels load
    // first, so the error comes from the override table.
    d.table[d.lfo_fc] = 90;  // lfoMac past the table
    Lists lists(d);
    EXPECT_EQ(modelErrBadData, lists.Load());
    EXPECT_EQ(0u, lists.lfo.GetCount());
  }
  {
    ListDocument d = MakeListDocument();
    // The LFOs and their counts still fit; the lack shows only once the last 36-byte LVL is read.
    d.lfo_lcb -= 10;  // the last whole-level override runs past the table
    Lists lists(d);
    EXPECT_EQ(modelErrBadData, lists.Load());
  }
  {
    ListDocument d = MakeListDocument();
    // The contents are sound, but 471 + 260 = 731 lies beyond the 639 bytes of the stream.
    d.lfo_lcb += 100;  // past the stream
    Lists lists(d);
    EXPECT_EQ(modelErrBadData, lists.Load());
  }
}

// Starts from a stream of eight filler bytes, so the new tables can only go behind them. No levels
// are added; the test is about the two tables and their places in the fib.
TEST(ListTablesTest, TheFirstListAddedCreatesBothTables) {
  doctest::TableFixture f(std::vector<uint8_t>(8, 0xEE), "addlist");
  f.fib.lcb[kFibPlfLst] = 2;  // below 3: no table
  f.binding.GetListenerRegistry()->Add(kStoreChannel, &f.fib);
  DLst lst;
  DLvl lvl;
  DLfo lfo;
  lvl.Bind(&lst, &lfo);
  ASSERT_EQ(kOk, lst.Load(&f.context));
  ASSERT_EQ(kOk, lvl.Load(&f.context));
  ASSERT_EQ(kOk, lfo.Load(&f.context));
  // Loading sets the useless length of 2 to 0, so that adding begins from an empty table rather
  // than from two stray bytes.
  EXPECT_EQ(0u, f.fib.lcb[kFibPlfLst]);
  uint16_t styles[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  uint32_t lsid = 0, ilfo = 0;
  ASSERT_EQ(kOk, lst.AddList(styles, &lsid));
  EXPECT_EQ(1u, lsid);
  ASSERT_EQ(kOk, lfo.AddOverride(lsid, &ilfo));
  EXPECT_EQ(1u, ilfo);
  // The additions sit in the caches until they are flushed; only then do the raw bytes read below
  // show them.
  ASSERT_EQ(kOk, lst.Flush());
  ASSERT_EQ(kOk, lfo.Flush());
  EXPECT_EQ(8u, f.fib.fc[kFibPlfLst]);
  EXPECT_EQ(2u + 28, f.fib.lcb[kFibPlfLst]);
  // The count, one 16-byte LFO and its 4-byte LFOData, which is there even though the LFO
  // overrides nothing.
  EXPECT_EQ(4u + 16 + 4, f.fib.lcb[kFibPlfLfo]);
  std::vector<uint8_t> bytes = f.Bytes();
  uint32_t lfo_at = f.fib.fc[kFibPlfLfo];
  ASSERT_LE(lfo_at + 24, bytes.size());
  EXPECT_EQ(1, bytes[lfo_at]);
  EXPECT_EQ(1, bytes[lfo_at + 4]);
  EXPECT_EQ(0, std::memcmp(&bytes[lfo_at + 20], "\xFF\xFF\xFF\xFF", 4));  // one LFOData per LFO
  uint16_t style = 0;
  ASSERT_EQ(kOk, lst.GetLevelStyle(1, 4, &style));
  EXPECT_EQ(5, style);
  f.binding.GetListenerRegistry()->Remove(kStoreChannel, &f.fib);
}

// The entries are not in order of lsid, and a new one must avoid them all: with 7 and 5 the free 6
// is given, with 6 and 5 it is 7. Past 0xFFFFFFFF the count goes on at 1, so 0 is not handed out.
TEST(ListTablesTest, NewListIdentifiersAreOnesNoListHas) {
  struct Case {
    std::vector<uint32_t> lsids;
    uint32_t expected;
  } cases[] = {{{0xFFFFFFFF}, 1}, {{7, 5}, 6}, {{6, 5}, 7}, {{2, 1, 0xFFFFFFFF}, 3}, {{0xFFFFFFFE}, 0xFFFFFFFF}};
  for (const Case& c : cases) {
    std::vector<uint8_t> t(8, 0xEE);
    Put16(&t, static_cast<uint32_t>(c.lsids.size()));
    for (uint32_t lsid : c.lsids) {
      auto e = Lstf(lsid, 0, 0);
      t.insert(t.end(), e.begin(), e.end());
    }
    doctest::TableFixture f(t, "lsid");
    f.fib.fc[kFibPlfLst] = 8;
    f.fib.lcb[kFibPlfLst] = static_cast<uint32_t>(t.size()) - 8;
    DLst lst;
    ASSERT_EQ(kOk, lst.Load(&f.context));
    uint16_t styles[9] = {};
    uint32_t lsid = 0;
    ASSERT_EQ(kOk, lst.AddList(styles, &lsid));
    EXPECT_EQ(c.expected, lsid);
  }
}

TEST(ListTablesTest, EveryCorpusListTableReadsAsThePythonReaderCountsIt) {
  std::vector<std::filesystem::path> files = doctest::CorpusDocuments();
  if (files.empty()) GTEST_SKIP() << "the corpus is not there";
  const doctest::TablesOracle& oracle = doctest::OracleTables();
  int compared = 0;
  for (const auto& path : files) {
    std::string name = path.filename().string();
    doctest::Session session;
    if (doctest::OpenDocument(&session, path) != kOk) continue;
    auto row = oracle.find(name);
    // Fields 9 and 10 hold the two counts, so a shorter row has nothing to compare with.
    if (row == oracle.end() || row->second.size() < 11) continue;
    DDataObjectContext context = doctest::TableContext(&session);
    DListenerRegistry* registry = session.binding.GetListenerRegistry();
    registry->Add(kStoreChannel, session.model->GetFib());
    DLst lst;
    DLvl lvl;
    DLfo lfo;
    lvl.Bind(&lst, &lfo);
    QRESULT result = lst.Load(&context);
    if (result == kOk) result = lvl.Load(&context);
    if (result == kOk) result = lfo.Load(&context);
    // True only for names that begin with the word, since the search may match at position 0
    // alone. Such files may fail in any way that returns an error.
    bool fuzzed = name.rfind("clusterfuzz", 0) == 0;
    if (result == kOk) {
      EXPECT_EQ(row->second[9], std::to_string(lst.GetCount())) << name;
      EXPECT_EQ(row->second[10], std::to_string(lfo.GetCount())) << name;
      for (uint32_t ilfo = 1; ilfo <= lfo.GetCount(); ++ilfo) {
        for (uint32_t l = 0; l < 9; ++l) {
          DLevelRecord level;
          // Damaged files are read too, with the result left unchecked: the calls must still come
          // back.
          QRESULT read = lvl.ReadLevel(ilfo, l, &level, nullptr);
          if (!fuzzed) { EXPECT_EQ(kOk, read) << name << " lfo " << ilfo << " level " << l; }
        }
      }
      ++compared;
    } else {
      // An ordinary document may be refused as well, but only as bad data; another error points to
      // a fault in the loading.
      EXPECT_TRUE(fuzzed || result == modelErrBadData) << name << " " << std::hex << result;
    }
    registry->Remove(kStoreChannel, session.model->GetFib());
  }
  // Keeps the test from passing with hardly anything compared, for instance when most files no
  // longer open or match no row.
  EXPECT_GT(compared, 80);
}

// ---- List formats.

std::u16string Wide(const VString& text) {
  std::u16string out;
  for (uint32_t i = 0; i < text.GetLength(); ++i) out += static_cast<char16_t>(text.GetCharAt(i));
  return out;
}

// A list format of nine levels: level l starts at starts[l] in format nfcs[l], text "l.".
DListFormatWord* MakeFormat(const std::vector<uint32_t>& starts, const std::vector<uint8_t>& nfcs) {
  DListFormatWord* format = new DListFormatWord();
  for (uint32_t l = 0; l < 9; ++l) {
    DListFormatWord::Level* level = format->AddLevel();
    level->record.start_at = starts[l];
    level->record.nfc = nfcs[l];
    level->record.text = std::u16string{static_cast<char16_t>(l), u'.'};
  }
  return format;
}

TEST(ListFormatTest, NumberTexts) {
  struct Case {
    uint32_t level;
    uint32_t n;
    uint8_t nfc;
    uint32_t start;
    std::u16string text;  // of the level
    std::u16string expected;
  };
  // The number shown is start + n - 1: start 111 and n 2 give 112. Letters repeat instead of
  // counting on, so 27 is aa and 28 is BB. The s suffix keeps texts that begin with a zero
  // character, which would otherwise end there. The symbol bullet loses its 0xF000 part.
  const Case cases[] = {
      {0, 1, 0, 1, u"\x0000."s, u"1."},
      {0, 12, 5, 1, u"\x0000"s, u"12th"},
      {0, 21, 5, 1, u"\x0000"s, u"21st"},
      {0, 2, 5, 111, u"\x0000"s, u"112th"},
      {0, 3, 1, 1, u"(\x0000)"s, u"(III)"},
      {0, 14, 2, 1, u"\x0000"s, u"xiv"},
      {0, 28, 3, 1, u"\x0000"s, u"BB"},
      {0, 27, 4, 1, u"\x0000"s, u"aa"},
      {0, 7, 0xFF, 1, u"\x0000."s, u"."},       // no number
      {0, 5, 9, 1, u"\x0000"s, u"5"},           // any other format: decimal
      {0, 9, 23, 1, u"\xF0B7", u"\x00B7"},     // a symbol-font bullet
      {0, 9, 0, 1, u"Item", u"Item"},          // no placeholder
      {12, 2, 4, 1, u"\x0008)", u"b)"},        // level 12 is level 8
      {0, 2, 1, 0xFFFFFFF0u, u"\x0000"s, u"4294967281"},  // a roman past 3999: decimal
      {0, 1, 3, 0xFFFFFF00u, u"\x0000"s, u"4294967040"},  // a letter past 32 repeats: decimal
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> starts(9, c.start);
    std::vector<uint8_t> nfcs(9, c.nfc);
    DListFormatWord* format = MakeFormat(starts, nfcs);
    // Level numbers above 8 are held to 8, so the text under test has to be put where
    // GetNumberText will look for it.
    format->GetLevel(c.level > 8 ? 8 : c.level)->record.text = c.text;
    VString text;
    ASSERT_EQ(kOk, format->GetNumberText(c.level, c.n, &text));
    EXPECT_EQ(c.expected, Wide(text)) << c.level << " " << c.n;
    format->Release();
  }
  // One n serves every placeholder: "0.1" at level 1, n 3, both starting at 1.
  DListFormatWord* format = MakeFormat(std::vector<uint32_t>(9, 1), std::vector<uint8_t>(9, 0));
  format->GetLevel(1)->record.text = u"\x0000.\x0001"s;
  VString text;
  ASSERT_EQ(kOk, format->GetNumberText(1, 3, &text));
  EXPECT_EQ(u"3.3", Wide(text));
  EXPECT_EQ(modelErrOutOfMemory, format->GetNumberText(1, 3, nullptr));
  format->Release();
  // A format on the stack, without levels: lookups by level fail with an index error, and the kind
  // is reported as not set rather than as an error.
  DListFormatWord empty;
  EXPECT_EQ(generalErrIndexOutOfRange, empty.GetNumberText(0, 1, &text));
  uint8_t nfc = 0;
  EXPECT_EQ(generalErrIndexOutOfRange, empty.GetNumberFormat(0, &nfc));
  EXPECT_EQ(kListKindNotSet, empty.GetListKind());
}

TEST(ListFormatTest, EqualityLeavesOutRestartAndStyle) {
  DListFormatWord* a = MakeFormat(std::vector<uint32_t>(9, 1), std::vector<uint8_t>(9, 0));
  DListFormatWord* b = MakeFormat(std::vector<uint32_t>(9, 1), std::vector<uint8_t>(9, 0));
  // A restart flag and a style are changed first, and the formats still count as equal. Code that
  // needs these two to match has to compare them itself.
  b->GetLevel(3)->record.no_restart = 1;
  b->GetLevel(4)->record.style = 7;
  EXPECT_EQ(1u, a->IsEqual(*b));
  EXPECT_TRUE(a->IsSame(b));
  b->GetLevel(5)->record.chpx = {0x35, 0x08, 0x01};
  EXPECT_EQ(0u, a->IsEqual(*b));
  // Undone before the next change, so that the start of level 8 alone accounts for the second
  // difference.
  b->GetLevel(5)->record.chpx.clear();
  b->GetLevel(8)->record.start_at = 2;
  EXPECT_EQ(0u, a->IsEqual(*b));
  a->AddRef();
  a->Release();
  a->Release();
  b->Release();
}

TEST(ListFormatTest, DefaultListsOfTheGalleries) {
  DListManagerWord manager;
  DListFormatWord* numbered = manager.CreateListFormat();
  ASSERT_EQ(kOk, manager.BuildNumberedList(numbered, 0));
  EXPECT_EQ(kListKindNumbered, numbered->GetListKind());
  ASSERT_EQ(9u, numbered->GetLevelCount());
  VString text;
  const std::u16string expected[9] = {u"2.", u"b.", u"ii.", u"2.", u"b.", u"ii.", u"2.", u"b.", u"ii."};
  for (uint32_t l = 0; l < 9; ++l) {
    ASSERT_EQ(kOk, numbered->GetNumberText(l, 2, &text));
    EXPECT_EQ(expected[l], Wide(text)) << l;
    const DParaFormat* para = nullptr;
    ASSERT_EQ(kOk, numbered->GetLevelParagraphFormat(l, &para));
    // left_indent_ is where the number stands and hanging_ the way from there to the text, so the
    // sum is the text's indent. Level 2 has 1980 + 180 = 2160, the left value of the default
    // levels.
    EXPECT_EQ(static_cast<int32_t>(720 * (l + 1)), para->left_indent_ + static_cast<int32_t>(para->hanging_));
    EXPECT_EQ(l % 3 == 2 ? 180u : 360u, para->hanging_) << l;
  }
  uint8_t jc = numbered->GetLevel(2)->record.jc;
  EXPECT_EQ(2, jc);  // roman numbers align right
  numbered->Release();

  DListFormatWord* bullets = manager.CreateListFormat();
  ASSERT_EQ(kOk, manager.BuildBulletedList(bullets, 1));
  EXPECT_EQ(kListKindBulleted, bullets->GetListKind());
  const char* fonts[3] = {"Courier New", "Courier New", "Wingdings"};
  for (uint32_t l = 0; l < 3; ++l) {
    const DCharFormat* chars = nullptr;
    ASSERT_EQ(kOk, bullets->GetLevelCharacterFormat(l, &chars));
    VString font;
    font.SetNarrow(fonts[l], kVStringNotSet, kVStringWindows1252);
    EXPECT_TRUE(chars->font_name_.Equals(font, 1)) << l;
    // The name alone is not enough: the format must also mark it as specified.
    EXPECT_TRUE(chars->IsSpecified(kCharFontName));
  }
  ASSERT_EQ(kOk, bullets->GetNumberText(0, 5, &text));
  EXPECT_EQ(u"o", Wide(text));
  bullets->Release();

  DListFormatWord* outline = manager.CreateListFormat();
  ASSERT_EQ(kOk, manager.BuildOutlineList(outline, 2));
  EXPECT_EQ(kListKindOutline, outline->GetListKind());
  // The text has a placeholder for each level down to this one, and a single n fills them all,
  // hence 1.1.1. for n 1.
  ASSERT_EQ(kOk, outline->GetNumberText(2, 1, &text));
  EXPECT_EQ(u"1.1.1.", Wide(text));
  const DParaFormat* para = nullptr;
  ASSERT_EQ(kOk, outline->GetLevelParagraphFormat(3, &para));
  EXPECT_EQ(1728, para->left_indent_ + static_cast<int32_t>(para->hanging_));
  EXPECT_EQ(648u, para->hanging_);
  outline->Release();
}

// Converts by keeping the grpprl's length in the format's space-after field.
class CountingProvider : public IListInfoProvider {
 public:
  // Stands in for real modifier conversion: only the length survives, which is enough to see which
  // grpprl arrived and whether it was cut.
  QRESULT GetParaFormatOfModifiers(const uint8_t*, uint32_t length, DParaFormat* format) override {
    format->space_after_ = length;
    return kOk;
  }
  // Lengths of character modifiers go into size_, apart from the paragraph ones, so a mix-up of
  // the two would show.
  QRESULT GetCharFormatOfModifiers(const uint8_t*, uint32_t length, DCharFormat* format) override {
    format->size_ = length;
    return kOk;
  }
  QRESULT GetModifiersOfCharFormat(const DCharFormat& format, uint8_t* grpprl, uint32_t capacity,
                                   uint32_t* length) override {
    *length = format.size_ < capacity ? format.size_ : capacity;
    // Filled with 0x11 here and 0x22 for paragraphs, so the two kinds also differ in content once
    // written. The length never exceeds the capacity given.
    std::memset(grpprl, 0x11, *length);
    return kOk;
  }
  QRESULT GetModifiersOfParaFormat(const DParaFormat& format, uint8_t* grpprl, uint32_t capacity,
                                   uint32_t* length) override {
    *length = format.space_after_ < capacity ? format.space_after_ : capacity;
    std::memset(grpprl, 0x22, *length);
    return kOk;
  }
};

// Releases a list format at the end of a scope.
struct Held {
  // Takes over the caller's reference without an AddRef. A copy would release it a second time, so
  // a Held stays a local of one scope.
  explicit Held(DListFormatWord* f) : format(f) {}
  ~Held() { format->Release(); }
  DListFormatWord* operator->() const { return format; }
  DListFormatWord* format;
};

TEST(ListFormatTest, ALevelWrittenAndReadBackKeepsItsModifiersTextAndStart) {
  Lists lists(MakeListDocument());
  ASSERT_EQ(kOk, lists.Load());
  // The messenger moves the later tables' caches when one grows, as in the model.
  DDataMessenger messenger;
  // In the order of the stream, because growth in one table shifts those behind it.
  DDataObject* objects[3] = {&lists.lst, &lists.lvl, &lists.lfo};
  ASSERT_EQ(kOk, messenger.SetObjects(objects, 3));
  DListenerRegistry* registry = lists.fixture.binding.GetListenerRegistry();
  ASSERT_EQ(kOk, registry->Add(kStoreChannel, &messenger));
  CountingProvider provider;
  DListManagerWord manager;
  ASSERT_EQ(kOk, manager.Init(&lists.lfo, &lists.lst, &lists.lvl, 0, &provider));
  // The list of LFO 2 before anything is added.
  Held before(manager.CreateListFormat());
  ASSERT_EQ(kOk, manager.LoadListFormat(before.format, 2));
  EXPECT_EQ(u"\x0001)", before->GetLevel(1)->record.text);  // the list's own, not the override's
  // The list's papx has 4 bytes and the override's has none, so 4 confirms that the level is the
  // list's own.
  EXPECT_EQ(4u, before->GetLevel(1)->para->space_after_);

  Held format(manager.CreateListFormat());
  ASSERT_EQ(kOk, manager.BuildNumberedList(format.format, 1));
  format->GetLevel(0)->record.start_at = 5;
  format->GetLevel(0)->record.no_restart = 1;
  format->GetLevel(4)->chars->size_ = 300;   // cut to 255 bytes
  format->GetLevel(4)->para->space_after_ = 12;
  // Has to follow the changes to chars and para and come before AddListLevels, as the levels are
  // written from the grpprls. The length field of an LVL has one byte, hence the cut from 300 to
  // 255.
  ASSERT_EQ(kOk, format->ConvertFormatsToGrpprls(&provider));
  EXPECT_EQ(255u, format->GetLevel(4)->record.chpx.size());
  for (uint32_t l = 0; l < 9; ++l) ASSERT_EQ(kOk, format->SetLevelStyle(l, static_cast<uint16_t>(l + 1)));
  uint16_t styles[9];
  for (uint32_t l = 0; l < 9; ++l) format->GetLevelStyle(l, &styles[l]);
  const uint32_t area = lists.lvl.GetAreaLength();
  // The levels go in first, then the list entry, then the LFO, which needs the lsid that AddList
  // hands out.
  ASSERT_EQ(kOk, lists.lvl.AddListLevels(*format.format));
  EXPECT_GT(lists.lvl.GetAreaLength(), area);
  uint32_t lsid = 0, ilfo = 0;
  ASSERT_EQ(kOk, lists.lst.AddList(styles, &lsid));
  ASSERT_EQ(kOk, lists.lfo.AddOverride(lsid, &ilfo));
  EXPECT_EQ(4u, ilfo);

  Held loaded(manager.CreateListFormat());
  ASSERT_EQ(kOk, manager.LoadListFormat(loaded.format, ilfo));
  EXPECT_EQ(1u, loaded->IsEqual(*format.format));
  // Checked apart, as is the style below, because IsEqual passes over both.
  EXPECT_EQ(1, loaded->GetLevel(0)->record.no_restart);
  uint16_t style = 0;
  ASSERT_EQ(kOk, loaded->GetLevelStyle(6, &style));
  EXPECT_EQ(7, style);
  VString text;
  ASSERT_EQ(kOk, loaded->GetNumberText(0, 1, &text));
  EXPECT_EQ(u"5)", Wide(text));
  // dxaIndentSav 360 and fIndentSav set in every level written.
  for (uint32_t l = 0; l < 9; ++l) {
    // Reads the raw 28 bytes from the stream's cache instead of a decoded level, since the saved
    // indent is not part of what was compared above.
    ASSERT_EQ(kOk, lists.lvl.SeekToLevel(ilfo, l));
    uint8_t lvlf[28];
    ASSERT_EQ(kOk, DLvl::ReadLevelRecord(lists.lvl.GetCache(), lvlf, nullptr, nullptr));
    EXPECT_EQ(360u, static_cast<uint32_t>(lvlf[16] | lvlf[17] << 8 | lvlf[18] << 16 | lvlf[19] << 24));
    EXPECT_EQ(0x10, lvlf[5] & 0x10);
    // Positions count from 1, with 0 for no placeholder.
    EXPECT_EQ(1, lvlf[6]);  // the placeholder stands first
  }
  // The lists that were there read as before.
  Held after(manager.CreateListFormat());
  // The same LFO as at the start: the new levels must go behind the old ones without shifting what
  // LFO 2 finds.
  ASSERT_EQ(kOk, manager.LoadListFormat(after.format, 2));
  EXPECT_EQ(1u, after->IsEqual(*before.format));
  // A format without levels is turned away, since each list in the area must have its nine.
  EXPECT_EQ(generalErrInvalidParameter, lists.lvl.AddListLevels(DListFormatWord()));
  // The messenger is a local, so it has to leave the registry before it goes out of scope.
  registry->Remove(kStoreChannel, &messenger);
}

TEST(ListFormatTest, TheFirstListOfADocumentWithoutListsReadsBackInOrder) {
  testsupport::TempFolder folder("firstlist");
  const std::filesystem::path path = folder.path() / "new.doc";
  {
    // The inner block ends the file object and the builder before the document is opened again for
    // the session.
    VFile output;
    ASSERT_EQ(kOk, output.SetPath(host::DevicePath(path.string()).c_str()));
    DWordBuilder builder;
    ASSERT_EQ(kOk, builder.Build(&output, nullptr));
  }
  doctest::Session session;
  ASSERT_EQ(kOk, doctest::OpenDocument(&session, path));
  DDataObjectContext context = doctest::TableContext(&session);
  DListenerRegistry* registry = session.binding.GetListenerRegistry();
  DFib* fib = session.model->GetFib();
  ASSERT_EQ(kOk, registry->Add(kStoreChannel, fib));
  DLst lst;
  DLvl lvl;
  DLfo lfo;
  lvl.Bind(&lst, &lfo);
  ASSERT_EQ(kOk, lst.Load(&context));
  ASSERT_EQ(kOk, lvl.Load(&context));
  ASSERT_EQ(kOk, lfo.Load(&context));
  DDataMessenger messenger;
  DDataObject* objects[3] = {&lst, &lvl, &lfo};
  ASSERT_EQ(kOk, messenger.SetObjects(objects, 3));
  // The fib was added to the channel earlier, the messenger after it, the same order as in the
  // test above.
  ASSERT_EQ(kOk, registry->Add(kStoreChannel, &messenger));
  DListManagerWord manager;
  ASSERT_EQ(kOk, manager.Init(&lfo, &lst, &lvl, 0, nullptr));
  Held format(manager.CreateListFormat());
  ASSERT_EQ(kOk, manager.BuildNumberedList(format.format, 0));
  uint16_t styles[9];
  // 0x0FFF means that no paragraph style is linked to the level.
  for (uint32_t l = 0; l < 9; ++l) styles[l] = 0x0FFF;
  // Nothing exists yet, neither list table nor level area, so this is where the levels could end
  // up ahead of the list table; the checks at the end rule that out.
  ASSERT_EQ(kOk, lvl.AddListLevels(*format.format));
  uint32_t lsid = 0, ilfo = 0;
  ASSERT_EQ(kOk, lst.AddList(styles, &lsid));
  ASSERT_EQ(kOk, lfo.AddOverride(lsid, &ilfo));
  ASSERT_EQ(1u, ilfo);
  Held loaded(manager.CreateListFormat());
  ASSERT_EQ(kOk, manager.LoadListFormat(loaded.format, ilfo));
  EXPECT_EQ(1u, loaded->IsEqual(*format.format));
  // The three tables lie in their order: the list table, the levels, the override table.
  for (DListTable* table : std::initializer_list<DListTable*>{&lst, &lvl, &lfo}) ASSERT_EQ(kOk, table->Flush());
  // Read only after all three flushes, when the places in the fib are final.
  const uint32_t lst_fc = fib->GetFc(kFibPlfLst), lst_lcb = fib->GetLcb(kFibPlfLst);
  EXPECT_EQ(2u + 28, lst_lcb);
  // The levels have no place of their own in the fib, so the gap between the two tables must be
  // exactly the level area.
  EXPECT_EQ(lst_fc + lst_lcb + lvl.GetAreaLength(), fib->GetFc(kFibPlfLfo));
  // So a new session finds the levels where it looks for them: behind the list table.
  EXPECT_EQ(lst_fc + lst_lcb, lvl.GetCache()->GetBase());
  registry->Remove(kStoreChannel, &messenger);
  registry->Remove(kStoreChannel, fib);
}

}  // namespace
}  // namespace word
