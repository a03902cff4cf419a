// The record layer, strings, RK numbers and the worksheet substream reader over small streams.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "sheet/engine/paged_stream.h"
#include "sheet/formats/biff_sheet_reader.h"
#include "sheet/formats/biff_stream.h"
#include "sheet/formats/biff_string.h"
#include "sheet/formats/tests/biff_fixtures.h"
#include "sheet/formula/values.h"

using namespace sheet;
using namespace xls_test;

namespace {

// A null pointer becomes an empty string, because the readers return null for a text of no
// characters and std::u16string cannot be built from null.
std::u16string Text(const char16_t* t) { return t != nullptr ? std::u16string(t) : std::u16string(); }

// The stream is two records: a bare header at 0 and, at 4, a header with 20 body bytes, so it ends
// at 28. The fill value 0xEE shows which buffer bytes a read left alone.
TEST(BiffRecords, ReadsAsManyBodyBytesAsAskedAndStoresTheRecordsOwnLength) {
  MemStream m(Rec(0x1234, "") + Rec(0x0203, std::string(20, 'x')));
  uint8_t buffer[64];
  std::memset(buffer, 0xEE, sizeof(buffer));
  // 0xFFFF cannot be a literal count here, since only 28 bytes exist. The read succeeds with just
  // the header, so it takes the body's own length.
  ASSERT_EQ(biff_read_record(m.s, 0, buffer, 0xFFFF), kOk);
  EXPECT_EQ(biff_u16(buffer), 0x1234);
  EXPECT_EQ(biff_u16(buffer + 2), 0);
  EXPECT_EQ(buffer[4], 0xEE);  // no body read
  ASSERT_EQ(biff_read_record(m.s, 4, buffer, 10), kOk);
  EXPECT_EQ(biff_u16(buffer + 2), 20);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer + 4), 10), std::string(10, 'x'));
  // Four header bytes and the ten asked for fill 0 to 13, so byte 14 is the first that must stay
  // untouched.
  EXPECT_EQ(buffer[14], 0xEE);
  // Past the end: the port's error, and the caller's id and length are left alone.
  uint16_t id = 7, length = 9;
  EXPECT_EQ(biff_read_record_header(m.s, 28, &id, &length), kErrEof);
  EXPECT_EQ(id, 7);
  EXPECT_EQ(length, 9);
  EXPECT_EQ(biff_read_record(m.s, 4, buffer, 30), kErrEof);  // a count past the record's body
  // Every layer answers its query; a new stream has no base below its extent stream.
  EXPECT_NE(biff_stream_crypt_state(m.s), nullptr);
  EXPECT_NE(biff_stream_page_cache(m.s), nullptr);
  biff_stream* empty = nullptr;
  ASSERT_EQ(biff_stream_create_empty(&m.env, &empty), kOk);
  EXPECT_EQ(biff_stream_crypt_state(empty), nullptr);
  EXPECT_EQ(biff_stream_page_cache(empty), nullptr);
  biff_stream_close(&empty);
  biff_stream_close(&empty);  // a cleared variable is left alone
}

// The stack holds memory only while it has entries, so an owner that pops as often as it pushed
// has nothing left to free.
TEST(BiffRecords, NestingStackFreesItsArrayWithTheLastEntry) {
  sheet_test::TestAllocator allocator;
  host_allocator a = sheet_test::MakeRawAllocator(&allocator);
  biff_nest_stack stack{&a, 0, nullptr};
  // Popping an empty stack must be harmless: the count stays 0 and does not wrap.
  biff_nest_pop(&stack);
  EXPECT_EQ(stack.count, 0u);
  ASSERT_EQ(biff_nest_push(&stack, 5), kOk);
  ASSERT_EQ(biff_nest_push(&stack, 9), kOk);
  EXPECT_EQ(stack.values[1], 9u);
  biff_nest_pop(&stack);
  EXPECT_EQ(stack.values[0], 5u);
  biff_nest_pop(&stack);
  EXPECT_EQ(stack.values, nullptr);
  // The allocator's own tally confirms that the array was given back, not merely that the pointer
  // was cleared.
  EXPECT_EQ(allocator.used, 0u);
  allocator.fail_all = true;
  EXPECT_EQ(biff_nest_push(&stack, 1), kErrMemory);
  // A failed push must leave the count as it was, or a later pop would reach for an entry that was
  // never stored.
  EXPECT_EQ(stack.count, 0u);
}

// The second argument of biff_put_string picks the form: 1 writes a one-byte count, which cannot
// pass 255, and 0 a two-byte count. An option byte follows either, so the headers take 2 and 3
// bytes.
TEST(BiffStrings, PutStringCapsTheShortFormAndWidensOnlyWhenACharacterNeedsIt) {
  std::u16string narrow(300, u'a'), wide = u"ab\u0101";
  std::vector<uint8_t> out(1000);
  EXPECT_EQ(biff_put_string(out.data(), 1, narrow.data(), 300), 2u + 255u);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 0);
  EXPECT_EQ(biff_put_string(out.data(), 0, narrow.data(), 300), 3u + 300u);
  EXPECT_EQ(biff_u16(out.data()), 300);
  // One character above 0xFF makes the whole string 16-bit: 3 header bytes and 3 characters of 2
  // bytes give 9.
  EXPECT_EQ(biff_put_string(out.data(), 0, wide.data(), 3), 3u + 6u);
  EXPECT_EQ(out[2], 1);
  // The third character lies after the 3-byte header and two 2-byte characters, at 3 + 4 = 7.
  EXPECT_EQ(biff_u16(out.data() + 7), 0x0101);
  char16_t* text = nullptr;
  ASSERT_EQ(biff_string_read(out.data(), 9, 0, &text), kOk);
  EXPECT_EQ(Text(text), wide);
  std::free(text);
  EXPECT_EQ(biff_string_read(out.data(), 8, 0, &text), kErrUnknown);  // one byte short
}

TEST(BiffStrings, RunsAndPhoneticBlocksAreCountedButNotRead) {
  // Count 0 gives no text.
  std::string empty = U16(0) + std::string(1, '\0');
  // The pointer starts as a non-null dummy so that the null found afterwards must have been
  // written by the reader.
  char16_t* text = reinterpret_cast<char16_t*>(1);
  ASSERT_EQ(biff_string_read(reinterpret_cast<const uint8_t*>(empty.data()), 3, 0, &text), kOk);
  EXPECT_EQ(text, nullptr);
  // "abc" with two runs and a 5-byte phonetic block.
  std::string rich = U16(3) + std::string(1, '\x0C') + U16(2) + U32(5) + "abc" + std::string(8, 'r') + "PPPPP";
  // Option 0x0C announces both runs and a phonetic block, so their counts stand before the
  // characters. The size is 2 + 1 + 2 + 4 + 3 + 2 * 4 + 5 = 25 bytes, though only "abc" is
  // returned.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(rich.data());
  EXPECT_EQ(biff_string_byte_size(bytes, 0), rich.size());
  ASSERT_EQ(biff_string_read(bytes, uint32_t(rich.size()), 0, &text), kOk);
  EXPECT_EQ(Text(text), u"abc");
  std::free(text);
  // Three characters and the terminator. This reader gets the count as an argument and starts at
  // the option byte, so it reports 25 - 2 = 23 bytes used.
  char16_t counted[4];
  uint32_t size = 0;
  biff_string_read_counted(bytes + 2, uint32_t(rich.size() - 2), 3, counted, &size);
  EXPECT_EQ(size, rich.size() - 2);
  EXPECT_EQ(Text(counted), u"abc");
}

// A stream of SST-like records: the first holds `first`, CONTINUE records hold the rest.
std::string Continued(const std::string& first, const std::vector<std::string>& rest, uint16_t first_id = 0x00FC) {
  std::string out = Rec(first_id, first);
  for (const std::string& r : rest) out += Rec(kRecContinue, r);
  return out;
}

// One row of the continued-string table. The text and run count are compared only when the
// expected code is kOk.
struct StringCase {
  const char* name;
  std::string stream;
  code_t code;
  std::u16string text;
  uint32_t runs;
};

// A string may cross record borders. Its characters resume after a fresh option byte, so the width
// may change from one segment to the next, while formatting runs resume with no such byte. A
// header or a 16-bit character cut in two is refused.
TEST(BiffStrings, ContinuedStringsFollowCONTINUERecords) {
  std::string wide6;
  for (int i = 0; i < 6; i++) wide6 += U16(u'A' + i);
  // In the first row the count 10 is met by six characters of 2 bytes and, after option byte 0, by
  // four of 1 byte. In the straddling row option 8 promises a two-byte run count, but the record
  // ends after one byte of it.
  const StringCase cases[] = {
      {"six 16-bit characters, four 8-bit ones after", Continued(U16(10) + "\x01" + wide6, {std::string("\x00GHIJ", 5)}), kOk,
       u"ABCDEFGHIJ", 0},
      {"the characters begin in the next record",
       Continued(U16(3) + std::string(1, '\0'), {std::string("\x01") + U16(0x3B1) + U16(0x3B2) + U16(0x3B3)}), kOk, u"\u03B1\u03B2\u03B3",
       0},
      {"runs split by a CONTINUE go on at its first byte",
       Continued(U16(2) + "\x08" + U16(2) + "xy" + U32(1), {U32(2)}), kOk, u"xy", 2},
      {"a header that straddles the record's end", Continued(U16(2) + "\x08" + "\x01", {std::string("\x00xy", 3)}), kErrUnknown, u"", 0},
      {"a string that goes on in a record other than CONTINUE",
       Rec(0x00FC, U16(4) + std::string("\x00", 1) + "ab") + Rec(0x00FD, std::string("\x00" "cd", 3)), kErrUnknown, u"", 0},
      {"an odd byte left in a 16-bit segment", Continued(U16(2) + "\x01" + "A", {"\x01" + U16(u'B')}), kErrUnknown, u"", 0},
  };
  for (const StringCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemStream m(c.stream);
    // The reader is entered just past the 4-byte header, so the caller must supply the position,
    // the bytes left in the current record and that record's own place.
    uint32_t offset = 4, record = 0;
    uint16_t left = biff_u16(reinterpret_cast<const uint8_t*>(c.stream.data()) + 2);
    std::vector<uint8_t> scratch(kBiffRecordBuffer);
    // The descriptor is zeroed because it is freed below after failed reads as well.
    biff_string_desc out{};
    code_t rc = biff_read_continued_string(&m.env, m.s, &offset, &left, &record, scratch.data(), &out,
                                           kStrText | kStrRuns);
    EXPECT_EQ(rc, c.code);
    if (rc == kOk) {
      EXPECT_EQ(Text(out.text), c.text);
      EXPECT_EQ(out.run_count, c.runs);
      // On success the position and the bytes left have moved on through the CONTINUE records,
      // which lets the next string be read with the same variables.
      EXPECT_EQ(offset, c.stream.size());  // right after the string
      EXPECT_EQ(left, 0);
    }
    biff_string_desc_free(&m.env.allocator, &out);
  }
}

// The SST record and EXTSST of n strings "s0", "s1", ... in records of at most 8224 bytes.
std::string SstOf(uint32_t n) {
  // The first record opens with two 4-byte totals, so its strings begin 8 bytes into the body.
  std::vector<std::string> records{U32(n) + U32(n)};
  for (uint32_t i = 0; i < n; i++) {
    std::string s = Str8("s" + std::to_string(i));
    // A string that would not fit starts a new record, so none is split and each record after the
    // first begins with a string's count field.
    if (records.back().size() + s.size() > 8224) records.push_back("");
    records.back() += s;
  }
  std::string out = Rec(0x00FC, records[0]);
  for (size_t i = 1; i < records.size(); i++) out += Rec(kRecContinue, records[i]);
  return out;
}

// An EXTSST body is the 2-byte bucket size and 8 bytes per bucket. 20 strings in buckets of 8 need
// 3 entries, 2 + 3 * 8 = 26 bytes. 9000 strings would need 1125 entries, 9002 bytes and too long
// for one record, so the bucket grows to 9: 1000 entries, 8002 bytes.
TEST(BiffStrings, ExtSstHasOneEntryPerBucket) {
  const struct {
    uint32_t strings;
    uint16_t dsst;
    uint32_t length;
  } cases[] = {{0, 8, 2}, {20, 8, 26}, {9000, 9, 8002}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.strings);
    std::string sst = SstOf(c.strings);
    MemStream m(sst);
    std::vector<uint8_t> scratch(kBiffRecordBuffer), record(kBiffRecordBuffer);
    // The position starts at the end of the SST, where the new record is appended, and comes back
    // advanced by its header and body.
    uint32_t out = uint32_t(sst.size());
    ASSERT_EQ(biff_write_extsst(&m.env, scratch.data(), record.data(), 0, m.s, &out), kOk);
    EXPECT_EQ(out, sst.size() + 4 + c.length);
    std::string written = m.Bytes().substr(sst.size());
    const uint8_t* w = reinterpret_cast<const uint8_t*>(written.data());
    EXPECT_EQ(biff_u16(w), 0x00FF);
    EXPECT_EQ(biff_u16(w + 2), c.length);
    EXPECT_EQ(biff_u16(w + 4), c.dsst);
    if (c.strings == 20) {
      // Strings 0, 8 and 16: "s0".."s7" are 5 bytes each, "s8" and "s9" too, then 6.
      EXPECT_EQ(biff_u32(w + 6), 12u);
      EXPECT_EQ(biff_u16(w + 10), 12u);
      // Entries are 8 bytes apart, so the stream offsets of the second and third are at w + 14 and
      // w + 22, giving 52 and 98.
      EXPECT_EQ(biff_u32(w + 14), 12u + 8 * 5);
      EXPECT_EQ(biff_u32(w + 22), 12u + 10 * 5 + 6 * 6);
    }
    if (c.strings == 9000) {
      // Every entry points at its string's count field, inside the record that holds it.
      for (uint32_t e = 0; e < 1000; e++) {
        uint32_t at = biff_u32(w + 6 + 8 * e);
        uint16_t into = biff_u16(w + 10 + 8 * e);
        // Entry e belongs to string 9 * e, the first of its bucket; entry 2, for example, must
        // lead to "s18".
        std::string expect = "s" + std::to_string(e * 9);
        // Three bytes are skipped, the two-byte count and the option byte, to reach the
        // characters.
        ASSERT_EQ(sst.substr(at + 3, expect.size()), expect) << e;
        // Taking the in-record offset from the stream offset must land on a record header, which
        // is checked by its id.
        uint16_t id = biff_u16(reinterpret_cast<const uint8_t*>(sst.data()) + at - into);
        ASSERT_TRUE(id == 0x00FC || id == kRecContinue) << e;
      }
    }
  }
}

// biff_append_string adds to a record being built in the buffer, whose length field says how much
// is there. Records that reach the maximum are written to the extent stream and the rest stays in
// the buffer for the caller to flush.
TEST(BiffStrings, AppendedStringsFlushFullRecordsAndChooseTheirWidthPerSegment) {
  MemStream m("");
  std::vector<uint8_t> buffer(kBiffRecordBuffer);
  uint32_t offset = 0;
  xstream* x = biff_stream_extent(m.s);
  std::u16string long_text(300, u'q');
  biff_string_desc str{long_text.data(), 0, nullptr, 0, nullptr};
  // The caller prepares the pending record first, an id and length 0, since the string is added
  // after whatever the length field covers.
  biff_put_u16(buffer.data(), 0x0085);
  biff_put_u16(buffer.data() + 2, 0);
  ASSERT_EQ(biff_append_string(&m.env, buffer.data(), nullptr, x, &offset, 8224, 1, &str), kOk);
  EXPECT_EQ(biff_u16(buffer.data() + 2), 2u + 255u);  // short form: 255 characters
  EXPECT_EQ(buffer[4], 255);
  // A record already at its maximum: the string starts a CONTINUE with its count.
  biff_put_u16(buffer.data(), kRecString);
  // A length equal to the maximum of 20 leaves no room, so these 20 bytes must go out before the
  // string starts.
  biff_put_u16(buffer.data() + 2, 20);
  std::u16string mixed = u"ab\u0101cdefgh";  // the wide character falls in the first segment
  biff_string_desc m2{mixed.data(), 0, nullptr, 0, nullptr};
  ASSERT_EQ(biff_append_string(&m.env, buffer.data(), nullptr, x, &offset, 20, 0, &m2), kOk);
  // The full record takes 4 + 20 = 24 bytes. The CONTINUE holds count, option byte and eight
  // 2-byte characters, 19 bytes, as a ninth would pass 20; with its header that is 23, and 24 + 23
  // = 47.
  EXPECT_EQ(offset, 47u);  // the full record and the first CONTINUE went out
  // Out: CONTINUE {count 9, option 1, 8 wide characters}; in the buffer: CONTINUE {option 0, "h"}.
  EXPECT_EQ(biff_u16(buffer.data()), kRecContinue);
  std::string all = m.Bytes();
  ASSERT_EQ(all.size(), 24u + 4 + 19);
  const uint8_t* c = reinterpret_cast<const uint8_t*>(all.data()) + 24;
  EXPECT_EQ(biff_u16(c), kRecContinue);
  EXPECT_EQ(biff_u16(c + 4), 9);
  EXPECT_EQ(c[6], 1);
  EXPECT_EQ(biff_u16(c + 11), 0x0101);
  // The last character fits in 8 bits, so the new segment is narrow: an option byte and one
  // character.
  EXPECT_EQ(biff_u16(buffer.data() + 2), 2u);
  EXPECT_EQ(buffer[4], 0);
  EXPECT_EQ(buffer[5], 'h');
  // A maximum that cannot hold the string's start.
  EXPECT_EQ(biff_append_string(&m.env, buffer.data(), nullptr, x, &offset, 3, 0, &m2), kErrUnknown);
}

// The two lowest bits of an RK are flags, bit 1 for an integer and bit 0 for division by 100; the
// other 30 hold the value. 0x402 is 1026, and 1026 >> 2 is 256 with only the integer flag set.
TEST(BiffRk, DecodesIntegersHundredthsAndDoubles) {
  auto number = [](uint32_t rk) {
    calc_operand op{};
    biff_rk_to_operand(rk, &op);
    return op;
  };
  calc_operand a = number(0x00000402);
  EXPECT_EQ(a.u.value.kind, kValueInt);
  EXPECT_EQ(a.u.value.u.i, 256);
  // Without the integer flag the upper 30 bits are the top of a double: 0x3FF00000 is 1.0, and the
  // hundredths flag makes it 0.01.
  calc_operand b = number(0x3FF00000 | 1);
  EXPECT_EQ(b.u.value.kind, kValueNumber);
  EXPECT_DOUBLE_EQ(b.u.value.u.d, 0.01);
  calc_operand c = number(0x00000CE3);
  EXPECT_EQ(c.u.value.kind, kValueNumber);
  EXPECT_EQ(c.u.value.u.d, 8.24);  // 824 / 100, exactly as the format stores it
  // 0x9C43 is 40003, that is 10000 * 4 + 3. As 10000 / 100 leaves no remainder, the result is an
  // integer value, not a double.
  calc_operand d = number(0x00009C43);
  EXPECT_EQ(d.u.value.kind, kValueInt);
  EXPECT_EQ(d.u.value.u.i, 100);
  // The shift must keep the sign: all 30 value bits set mean -1, not a large positive number.
  calc_operand e = number(0xFFFFFFFE);
  EXPECT_EQ(e.u.value.u.i, -1);
}

// An RK integer flagged as hundredths is divided by 100 whatever its last digits.
TEST(BiffRk, HundredthsOfEveryIntegerKeepTheirDigits) {
  struct Case {
    int32_t hundredths;
    bool integer;  // the result is an integer value
    double value;
  } cases[] = {
      {1230, false, 12.3}, {1200, true, 12},   {100, true, 1},     {10, false, 0.1},
      {5, false, 0.05},    {0, true, 0},       {-1230, false, -12.3}, {-100, true, -1},
      {-10, false, -0.1},  {123450, false, 1234.5}, {99999990, false, 999999.9},
  };
  for (const Case& c : cases) {
    calc_operand op{};
    // The cast to unsigned comes first so that negative values shift as plain bits; the 3 sets
    // both the integer and the hundredths flag.
    biff_rk_to_operand((static_cast<uint32_t>(c.hundredths) << 2) | 3, &op);
    if (c.integer) {
      ASSERT_EQ(op.u.value.kind, kValueInt) << c.hundredths;
      EXPECT_EQ(op.u.value.u.i, static_cast<int32_t>(c.value)) << c.hundredths;
    } else {
      ASSERT_EQ(op.u.value.kind, kValueNumber) << c.hundredths;
      // Exact equality is meant: the result must be the double that one division by 100.0 gives,
      // which multiplying by 0.01 could miss in the last bit.
      EXPECT_EQ(op.u.value.u.d, c.hundredths / 100.0) << c.hundredths;
      EXPECT_DOUBLE_EQ(op.u.value.u.d, c.value) << c.hundredths;
    }
  }
}

// ---- the worksheet substream reader

struct Cells {
  std::vector<std::string> lines;
  int listed = 0;
  std::map<std::pair<uint16_t, uint16_t>, std::string> kept;  // the records of refused formulas
};

// Turns each cell into a line that the tests compare, such as "0,1 xf15 f0 2.500000". The word
// "formula" appears only for a formula operand, whose cached result is then printed. The operand
// is released here, so the sink takes over what it is given.
code_t Insert(void* context, uint16_t row, uint16_t col, uint16_t xf, uint8_t flags, uint32_t, calc_operand* v) {
  Cells* c = static_cast<Cells*>(context);
  std::string text = std::to_string(row) + "," + std::to_string(col) + " xf" + std::to_string(xf) + " f" +
                     std::to_string(flags) + " ";
  const calc_value* value = v->kind == kOperandFormula ? &v->u.formula.cached : &v->u.value;
  if (v->kind == kOperandFormula) text += "formula ";
  switch (value->kind) {
    case kValueEmpty: text += "empty"; break;
    case kValueInt: text += std::to_string(value->u.i); break;
    case kValueNumber: text += std::to_string(value->u.d); break;
    case kValueText: for (const char16_t* t = value->u.text; t && *t; t++) text += char(*t); break;
    case kValueError: text += "error " + std::to_string(value->u.error); break;
    case kValueBool: text += value->u.flag ? "TRUE" : "FALSE"; break;
  }
  c->lines.push_back(text);
  operand_free(v);
  return kOk;
}
// Stands in for the string table with two entries. Index 1 is marked rich, which the cell test
// sees again as flag 1 on its line.
code_t Shared(void*, uint32_t index, char16_t** text, int* rich) {
  *rich = index == 1;
  std::u16string t = index == 0 ? u"zero" : u"one";
  *text = static_cast<char16_t*>(std::malloc((t.size() + 1) * 2));
  std::memcpy(*text, t.c_str(), (t.size() + 1) * 2);
  return index < 2 ? kOk : kErrUnknown;
}
// The tokens are not looked at; only their size decides. Every accepted formula comes back empty,
// so the values in the expected lines come from the stored results.
code_t Decode(void*, const uint8_t*, uint32_t size, uint32_t, uint32_t, uint32_t, formula* out, uint8_t* raw) {
  *out = formula{};
  *raw = 0;
  return size == 1 ? kSheetErrCalcList : kOk;  // a one-byte run stands for an unsupported one
}
code_t Range(void*, shared_formula*, uint32_t) { return kOk; }
code_t Keep(void* context, uint16_t row, uint16_t col, const uint8_t* record, uint32_t size) {
  // Appending joins the records handed over for one cell in the order of the calls, so FORMULA,
  // STRING and CONTINUE can be compared as one string.
  static_cast<Cells*>(context)->kept[{row, col}].append(reinterpret_cast<const char*>(record), size);
  return kOk;
}
code_t List(void* context, uint16_t, uint16_t) {
  static_cast<Cells*>(context)->listed++;
  return kOk;
}

// The row, column and format index open the body of every single-cell record, so callers add only
// what follows them.
std::string Cell(uint16_t id, uint16_t row, uint16_t col, const std::string& rest, uint16_t xf = 15) {
  return Rec(id, U16(row) + U16(col) + U16(xf) + rest);
}
// The fixed part is 22 bytes: 6 for the cell, 8 for the result, 2 and 4 of zeros, and 2 for the
// token size. That size therefore lies 4 + 20 = 24 bytes into the record.
std::string FormulaRec(uint16_t row, uint16_t col, const std::string& result, const std::string& tokens) {
  return Cell(kRecFormula, row, col, result + U16(0) + U32(0) + U16(uint32_t(tokens.size())) + tokens);
}
// A result that is not a number: the last two bytes 0xFFFF mark it, byte 0 gives the kind and byte
// 2 the value.
std::string Special(uint8_t kind, uint8_t value) {
  return std::string{char(kind), 0, char(value), 0, 0, 0, char(0xFF), char(0xFF)};
}

// Reads one sheet from offset 0 through the recording sink. Without `keep` the fields and the
// stream are released here; with it the caller must free the fields first and then delete the
// stream, whose allocator they use.
code_t ReadSheet(const std::string& stream, biff_sheet_fields* f, Cells* cells, MemStream** keep = nullptr) {
  MemStream* m = new MemStream(stream);
  biff_cell_sink sink{cells, Insert, Shared, Decode, Range, List, Keep};
  std::vector<uint8_t> buffer(kBiffRecordBuffer), second(kBiffRecordBuffer);
  biff_sheet_fields_init(f);
  code_t rc = biff_read_sheet_cells(&m->env, m->s, 0, f, &sink, buffer.data(), second.data());
  if (keep != nullptr) {
    *keep = m;
  } else {
    biff_sheet_fields_free(&m->env.allocator, f);
    delete m;
  }
  return rc;
}

// Covers the cell records in one sheet. MULRK and MULBLANK spread over neighbouring columns: the
// MULRK in row 2 starts at column 3 and gives 2 and 3 from 0x0A and 0x0E, each with its own
// format.
TEST(BiffSheetReader, CellRecordsBecomeCellsWithTheirFormats) {
  // The length is given because the token bytes include a zero. Being three bytes long, this run
  // is accepted by Decode.
  std::string tokens("\x1E\x01\x00", 3);  // ptgInt 1
  std::string sheet = Bof(0x10) + Rec(kRecIndex, std::string(16, '\0')) +
                      Cell(kRecBlank, 0, 0, "") + Cell(kRecNumber, 0, 1, F64(2.5)) +
                      Cell(kRecRk, 0, 2, U32(0x00000402)) + Cell(kRecBoolErr, 0, 3, std::string("\x01\x00", 2)) +
                      Cell(kRecBoolErr, 0, 4, std::string("\x07\x01", 2)) +
                      Cell(kRecLabel, 1, 0, U16(5) + std::string(1, '\0') + "label") +
                      Cell(kRecLabelSst, 1, 1, U32(1)) +
                      Rec(kRecMulRk, U16(2) + U16(3) + U16(21) + U32(0x0A) + U16(22) + U32(0x0E) + U16(4)) +
                      Rec(kRecMulBlank, U16(3) + U16(0) + U16(30) + U16(31) + U16(1)) +
                      Rec(kRecMulBlank, U16(3) + U16(5) + U16(9)) +  // too short: passed over
                      FormulaRec(4, 0, F64(7.0), tokens) +
                      FormulaRec(4, 1, Special(0, 0), tokens) + Rec(kRecString, Str8("cached")) +
                      FormulaRec(4, 2, Special(0, 0), tokens) +  // a text result without STRING
                      FormulaRec(4, 3, Special(1, 1), tokens) + FormulaRec(4, 4, Special(9, 0), tokens) +
                      FormulaRec(4, 5, F64(3.0), "\x17") +  // not decodable: its stored result, listed
                      Rec(kRecWindow2, U16(0x06B6) + std::string(16, '\0')) + Rec(kRecEof, "");
  biff_sheet_fields f;
  Cells cells;
  ASSERT_EQ(ReadSheet(sheet, &f, &cells), kOk);
  // Cells 4,2 and 4,4 arrive as plain errors, 258 for the text result that has no STRING and 257
  // for result kind 9. Cell 4,5 is the refused formula and arrives as its bare stored number.
  const std::vector<std::string> expect = {
      "0,0 xf15 f0 empty", "0,1 xf15 f0 2.500000", "0,2 xf15 f0 256", "0,3 xf15 f0 TRUE",
      "0,4 xf15 f0 error 7", "1,0 xf15 f2 label", "1,1 xf15 f1 one", "2,3 xf21 f0 2", "2,4 xf22 f0 3",
      "3,0 xf30 f0 empty", "3,1 xf31 f0 empty", "4,0 xf15 f0 formula 7.000000", "4,1 xf15 f0 formula cached",
      "4,2 xf15 f0 error 258", "4,3 xf15 f0 formula TRUE", "4,4 xf15 f0 error 257", "4,5 xf15 f0 3.000000",
  };
  EXPECT_EQ(cells.lines, expect);
  EXPECT_EQ(cells.listed, 1);
  ASSERT_EQ(cells.kept.size(), 1u);
  EXPECT_EQ(cells.kept[std::make_pair(uint16_t(4), uint16_t(5))], FormulaRec(4, 5, F64(3.0), "\x17"));
  // The BOF takes 4 + 16 = 20 bytes, so the INDEX record right after it starts at 20.
  EXPECT_EQ(f.index_offset, 20u);
  EXPECT_NE(f.window2_offset, 0u);
  EXPECT_EQ(f.window[0], 0x06B6);
}

// A refused formula with a text result keeps its FORMULA, its STRING and the CONTINUE records
// of a long STRING; a body past the BIFF8 limit among them fails the read.
TEST(BiffSheetReader, RefusedFormulasKeepTheirRecordsAsStored) {
  std::string head = Bof(0x10) + Rec(kRecIndex, std::string(16, '\0'));
  std::string tail = Rec(kRecWindow2, U16(0x06B6) + std::string(16, '\0')) + Rec(kRecEof, "");
  // The single token byte makes Decode refuse the formula, and the special result says that its
  // text follows in a STRING.
  std::string formula = FormulaRec(0, 0, Special(0, 0), "\x17");
  std::string string = Rec(kRecString, U16(6) + std::string(1, '\0') + "abc");
  // The STRING promises six characters and holds three; the CONTINUE brings an option byte and the
  // other three, making "abcdef".
  std::string more = Rec(kRecContinue, std::string(1, '\0') + "def");
  std::string after = Cell(kRecNumber, 0, 1, F64(1.0));
  biff_sheet_fields f;
  Cells cells;
  ASSERT_EQ(ReadSheet(head + formula + string + more + after + tail, &f, &cells), kOk);
  EXPECT_EQ(cells.lines, (std::vector<std::string>{"0,0 xf15 f0 abcdef", "0,1 xf15 f0 1.000000"}));
  EXPECT_EQ(cells.kept[std::make_pair(uint16_t(0), uint16_t(0))], formula + string + more);
  EXPECT_EQ(cells.kept.size(), 1u);
  Cells hostile;
  std::string huge = Rec(kRecContinue, std::string(kBiffMaxBody + 1, 'x'));
  EXPECT_EQ(ReadSheet(head + formula + string + huge + after + tail, &f, &hostile), kErrUnknown);
}

TEST(BiffSheetReader, SettingsRecordsFillTheSheetsFields) {
  // The selection for pane 4 is well formed, so only its pane number keeps it out.
  std::string selection = std::string(1, '\x04') + U16(1) + U16(1) + U16(0) + U16(1) + U16(1) + U16(1) + "\x01\x01";
  std::string sheet = Bof(0x10) + Rec(kRecDefColWidth, U16(10)) + Rec(kRecStandardWidth, U16(2500)) +
                      Rec(kRecColInfo, U16(250) + U16(256) + U16(3000) + U16(17) + U16(1) + U16(0)) +
                      Rec(kRecColInfo, U16(5) + U16(2) + U16(1) + U16(1) + U16(0) + U16(0)) +  // first > last
                      Rec(kRecDefaultRowHeight, U16(2) + U16(300)) + Rec(kRecProtect, U16(1)) +
                      Rec(kRecPane, U16(0) + U16(3) + U16(3) + U16(0) + U16(2)) +
                      Rec(kRecSelection, std::string(1, '\x02') + U16(5) + U16(6) + U16(0) + U16(1) + U16(5) +
                                             U16(7) + "\x06\x08") +
                      Rec(kRecSelection, selection) +  // pane 4: passed over
                      Bof(0x20) + Rec(0x1001, "xx") + Rec(kRecEof, "") +  // an embedded chart
                      Rec(kRecWindow2, U16(0x00B6) + std::string(16, '\0')) + Rec(kRecNote, std::string(8, '\0')) +
                      Rec(kRecEof, "") + Cell(kRecNumber, 9, 9, F64(1));  // after EOF: not read
  biff_sheet_fields f;
  Cells cells;
  MemStream* m = nullptr;
  // The stream is kept because the checks below follow the selection ranges, which must not be
  // freed before they are read.
  ASSERT_EQ(ReadSheet(sheet, &f, &cells, &m), kOk);
  EXPECT_TRUE(cells.lines.empty());
  EXPECT_EQ(f.default_col_width, 2500);  // the later record wins
  // The COLINFO record runs from column 250 to 256, one past the last column. The range is cut at
  // 255 instead of being refused.
  EXPECT_TRUE(f.cols[255].set);
  EXPECT_EQ(f.cols[255].width, 3000);
  EXPECT_EQ(f.cols[250].xf, 17);
  EXPECT_FALSE(f.cols[5].set);
  EXPECT_EQ(f.default_row_height, 300);
  EXPECT_EQ(f.protect, 1);
  EXPECT_EQ(f.pane.split_y, 3);
  ASSERT_EQ(f.selections[2].count, 1);
  // Rows in a selection range take two bytes and columns one, so the two bytes 6 and 8 are the
  // first and last column.
  EXPECT_EQ(f.selections[2].ranges[0].last_row, 7);
  EXPECT_EQ(f.selections[2].ranges[0].last_col, 8);
  EXPECT_EQ(f.chart_count, 1u);
  // The NOTE comes after the embedded chart, so finding it shows that the chart's EOF did not end
  // the sheet.
  EXPECT_NE(f.notes_offset, 0u);
  biff_sheet_fields_free(&m->env.allocator, &f);
  delete m;
}

TEST(BiffSheetReader, ChartSheetsGiveNothingAndDamagedRecordsARefusal) {
  biff_sheet_fields f;
  Cells cells;
  // A chart as the outermost substream reads without error, yet its NUMBER record produces no
  // cell.
  EXPECT_EQ(ReadSheet(Bof(0x20) + Cell(kRecNumber, 0, 0, F64(1)) + Rec(kRecEof, ""), &f, &cells), kOk);
  EXPECT_TRUE(cells.lines.empty());
  const struct {
    const char* name;
    std::string records;
    code_t code;
  } cases[] = {
      {"a body over 8224 bytes", Rec(0x1234, std::string(8225, '\0')), kErrUnknown},
      {"a FORMULA shorter than 22 bytes", Rec(kRecFormula, std::string(21, '\0')), kErrUnknown},
      {"a FORMULA shorter than its tokens", FormulaRec(0, 0, F64(1), std::string("\x1E\x01\x00", 3)).substr(0, 28) , kErrUnknown},
      {"a NUMBER without its value", Cell(kRecNumber, 0, 0, "abc"), kErrUnknown},
      {"no EOF", Cell(kRecNumber, 0, 0, F64(1)), kErrEof},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string records = c.records;
    if (std::string(c.name) == "a FORMULA shorter than its tokens") {
      records = FormulaRec(0, 0, F64(1), std::string("\x1E\x01\x00", 3));
      // The token size is raised from 3 to 9 while the record's own length stays right, so the
      // tokens would run past the body.
      biff_put_u16(reinterpret_cast<uint8_t*>(records.data()) + 24, 9);
    }
    // The row expecting kErrEof gets no closing EOF record, so the reader runs into the end of the
    // stream.
    EXPECT_EQ(ReadSheet(Bof(0x10) + records + (c.code == kErrEof ? "" : Rec(kRecEof, "")), &f, &cells), c.code);
  }
  // A BOF of another length or version.
  std::string old = Bof(0x10);
  // Bytes 4 and 5 are the version, the first field after the record header; they now read 0x0500
  // instead of 0x0600.
  old[4] = 0x00, old[5] = 0x05;
  EXPECT_EQ(ReadSheet(old + Rec(kRecEof, ""), &f, &cells), kErrUnknown);
  // Here the version is right but the BOF body has 8 bytes, not 16.
  EXPECT_EQ(ReadSheet(Rec(kRecBof, U16(0x0600) + U16(0x10) + U32(0)) + Rec(kRecEof, ""), &f, &cells), kErrUnknown);
}

// The entry count must come from the body length: 18 bytes, less 6 for row, first and last column,
// leave two entries of 6 bytes. Trusting the last column, 4, would read three more from beyond the
// record.
TEST(BiffSheetReader, MulRkReadsOnlyTheEntriesItsBodyHolds) {
  // The last-column field promises five entries; the body holds two.
  std::string sheet = Bof(0x10) + Rec(kRecMulRk, U16(0) + U16(0) + U16(15) + U32(6) + U16(15) + U32(10) + U16(4)) +
                      Rec(kRecEof, "");
  biff_sheet_fields f;
  Cells cells;
  ASSERT_EQ(ReadSheet(sheet, &f, &cells), kOk);
  EXPECT_EQ(cells.lines, (std::vector<std::string>{"0,0 xf15 f0 1", "0,1 xf15 f0 2"}));
}

}  // namespace
