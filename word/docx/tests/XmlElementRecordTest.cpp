// The element record (tags formatted from names and attributes, tokens taken over, buffers
// grown), the entity decoder and character encoder, byte buffers, pair-array insertion and
// the stream read callback.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/DXmlTokenizer.h"
#include "common/GeneralErrors.h"
#include "common/IQrnStream.h"
#include "common/VFileErrors.h"
#include "word/docx/XmlElementRecord.h"
#include "word/docx/XmlText.h"
#include "word/docx/tests/MemoryInput.h"

namespace word {
namespace {

// A byte buffer owned by the test.
struct Buffer {
  // The destructor releases this with std::free, so the functions that fill it must hand back
  // memory from the malloc family. It starts out null with length 0, which the insert and wrap
  // calls below accept as an empty buffer to grow.
  uint8_t* data = nullptr;
  uint32_t length = 0;
  ~Buffer() { std::free(data); }
  std::string Text() const { return std::string(reinterpret_cast<const char*>(data), length); }
};

// Each call formats into a fresh buffer, so results don't run together. The check is EXPECT and
// not ASSERT because a fatal gtest assertion can't be used in a function that returns a value.
std::string Formatted(const XmlElementRecord& record, int32_t kind) {
  Buffer out;
  EXPECT_EQ(record.Format(kind, &out.data, &out.length), kOk);
  return out.Text();
}

// The record takes names and values with explicit lengths that leave out the terminator; strlen
// gives them here, so neither string may be null.
QRESULT SetText(XmlElementRecord* record, const char* name, const char* value) {
  return record->SetAttribute(name, static_cast<uint32_t>(std::strlen(name)), value,
                              static_cast<uint32_t>(std::strlen(value)));
}

TEST(XmlElementRecordTest, FormatsEachKindOfTag) {
  XmlElementRecord record;
  ASSERT_EQ(record.SetName("w:p", 3, xmlKindStartTag), kOk);
  EXPECT_EQ(Formatted(record, xmlKindStartTag), "<w:p>");
  // The kind passed to Format decides the shape of the tag, not the kind given to SetName: this
  // record was named as a start tag and still yields an end tag and an empty tag.
  EXPECT_EQ(Formatted(record, xmlKindEndTag), "</w:p>");
  EXPECT_EQ(Formatted(record, xmlKindEmptyTag), "<w:p/>");
  ASSERT_EQ(record.SetIntAttribute("w:val", 5, 5), kOk);
  EXPECT_EQ(Formatted(record, xmlKindEmptyTag), "<w:p w:val=\"5\"/>");
  ASSERT_EQ(SetText(&record, "w:rsidR", "00A1"), kOk);
  EXPECT_EQ(Formatted(record, xmlKindStartTag), "<w:p w:val=\"5\" w:rsidR=\"00A1\">");
  // Values are the document's bytes: nothing is escaped on the way out.
  ASSERT_EQ(SetText(&record, "w:val", "a&amp;b"), kOk);
  // Setting "w:val" a second time replaced "5" where it stood, ahead of "w:rsidR", rather than
  // adding a second attribute of that name.
  EXPECT_EQ(Formatted(record, xmlKindEmptyTag), "<w:p w:val=\"a&amp;b\" w:rsidR=\"00A1\"/>");
  // The smallest 32-bit integer is written as a difference because 2147483648 doesn't fit an int
  // before the minus sign is applied. It has to survive the trip to decimal text and back, sign
  // included.
  ASSERT_EQ(record.SetIntAttribute("w:val", 5, -2147483647 - 1), kOk);
  EXPECT_EQ(record.GetIntAttribute("w:val"), -2147483647 - 1);
}

TEST(XmlElementRecordTest, SettingAgainKeepsTheOrderAndRemovingCloses) {
  XmlElementRecord record;
  ASSERT_EQ(record.SetName("w:ind", 5, xmlKindEmptyTag), kOk);
  ASSERT_EQ(SetText(&record, "w:left", "720"), kOk);
  ASSERT_EQ(SetText(&record, "w:hanging", "360"), kOk);
  ASSERT_EQ(SetText(&record, "w:left", "1440"), kOk);
  // The second "w:left" overwrites 720 with 1440 in the first slot, so "w:hanging" stays second.
  EXPECT_EQ(Formatted(record, xmlKindEmptyTag), "<w:ind w:left=\"1440\" w:hanging=\"360\"/>");
  EXPECT_EQ(record.GetIntAttribute("w:left"), 1440);
  // A missing attribute reads as 0, the same as a stored "0"; GetAttribute, which returns null for
  // a missing name, tells the two apart.
  EXPECT_EQ(record.GetIntAttribute("w:right"), 0);
  // "w:lef" is a prefix of "w:left", so this fails if names are compared only up to the shorter
  // length.
  EXPECT_EQ(record.GetAttribute("w:lef"), nullptr);
  ASSERT_EQ(record.RemoveAttribute("w:left", 6), kOk);
  EXPECT_EQ(Formatted(record, xmlKindEmptyTag), "<w:ind w:hanging=\"360\"/>");
  // Removing a name that isn't there counts as success, so callers needn't look it up first.
  ASSERT_EQ(record.RemoveAttribute("w:absent", 8), kOk);
  ASSERT_EQ(record.RemoveAttribute("w:hanging", 9), kOk);
  EXPECT_EQ(Formatted(record, xmlKindEmptyTag), "<w:ind/>");
  // A null name and a null value are both refused with the memory error code, not the null pointer
  // code that SetFromToken uses. Neither call may leave a half-stored attribute behind.
  EXPECT_EQ(record.SetAttribute(nullptr, 0, "1", 1), generalErrMemoryError);
  EXPECT_EQ(record.SetAttribute("w:a", 3, nullptr, 0), generalErrMemoryError);
  // A new name drops the attributes.
  ASSERT_EQ(SetText(&record, "w:left", "1"), kOk);
  ASSERT_EQ(record.SetName("w:r", 3, xmlKindStartTag), kOk);
  EXPECT_EQ(record.AttributeCount(), 0u);
  // A null name changes nothing.
  ASSERT_EQ(record.SetName(nullptr, 0, xmlKindEndTag), kOk);
  EXPECT_EQ(record.Kind(), xmlKindStartTag);
}

TEST(XmlElementRecordTest, ClearedRecordFormatsNothing) {
  XmlElementRecord record;
  ASSERT_EQ(record.SetName("w:b", 3, xmlKindEmptyTag), kOk);
  // Clearing drops the kind along with the name, so FormatOwnKind has no tag to write. It still
  // returns kOk, with a null buffer and length 0: callers must look at the length, not the result,
  // to know whether anything was produced.
  record.Clear();
  EXPECT_EQ(record.Kind(), XmlElementRecord::kNoKind);
  Buffer out;
  EXPECT_EQ(record.FormatOwnKind(&out.data, &out.length), kOk);
  EXPECT_EQ(out.length, 0u);
  EXPECT_EQ(out.data, nullptr);
  // Null arguments are reported differently by each method: the memory error from Format, the null
  // pointer error from SetFromToken and the invalid parameter error from AppendTo. Code that tests
  // for one particular value depends on this.
  EXPECT_EQ(record.Format(xmlKindStartTag, nullptr, &out.length), generalErrMemoryError);
  EXPECT_EQ(record.SetFromToken(nullptr), generalErrNULLPointer);
  EXPECT_EQ(record.AppendTo(nullptr, &out.length), generalErrInvalidParameter);
}

TEST(XmlElementRecordTest, TakesATokenAndInsertsItsTagIntoABuffer) {
  // One value is in double quotes and the other in single quotes with an entity reference inside,
  // to show what the record keeps of the source spelling.
  std::string input = "<w:pStyle w:val=\"Heading1\" w:x='a&lt;b'/>";
  DXmlTokenizer tokenizer;
  ASSERT_EQ(tokenizer.Start(ReadMemory, &input), kOk);
  DXmlToken token;
  ASSERT_EQ(tokenizer.NextToken(&token), kOk);
  ASSERT_EQ(token.kind, xmlKindEmptyTag);
  XmlElementRecord record;
  ASSERT_EQ(record.SetFromToken(&token), kOk);
  EXPECT_STREQ(record.Name(), "w:pStyle");
  // The reference is stored undecoded, which lets it be written out again without escaping. The
  // quotes are not kept: the formatted tag below has double quotes around this value.
  EXPECT_STREQ(record.GetAttribute("w:x"), "a&lt;b");
  ASSERT_EQ(SetText(&record, "w:val", "Title"), kOk);

  Buffer buffer;
  const char* body = "<w:pPr></w:pPr>";
  // Inserting at offset 0 of a null buffer creates it. The 15 bytes are the 7 of "<w:pPr>" and the
  // 8 of "</w:pPr>", without the terminator.
  ASSERT_EQ(InsertBufferBytes(0, reinterpret_cast<const uint8_t*>(body), 15, &buffer.data,
                              &buffer.length), kOk);
  // Offset 7 is just past "<w:pPr>", so the tag lands between the two property tags. InsertInto
  // takes no kind: it writes the empty tag whose kind came over from the token.
  ASSERT_EQ(record.InsertInto(7, &buffer.data, &buffer.length), kOk);
  EXPECT_EQ(buffer.Text(), "<w:pPr><w:pStyle w:val=\"Title\" w:x=\"a&lt;b\"/></w:pPr>");
  // Renaming also discards "w:val" and "w:x" and changes the kind, so the same record now appends
  // a bare end tag.
  ASSERT_EQ(record.SetName("w:pPr", 5, xmlKindEndTag), kOk);
  ASSERT_EQ(record.AppendTo(&buffer.data, &buffer.length), kOk);
  EXPECT_EQ(buffer.Text(), "<w:pPr><w:pStyle w:val=\"Title\" w:x=\"a&lt;b\"/></w:pPr></w:pPr>");
  // An offset one past the current length is refused, since it would leave a gap of undefined
  // bytes.
  EXPECT_EQ(record.InsertInto(buffer.length + 1, &buffer.data, &buffer.length),
            generalErrInvalidParameter);
}

// One reference and its expected result: the single UTF-16 unit it decodes to, and the number of
// bytes consumed, counting the '&' and the ';'.
struct EntityCase {
  const char* bytes;
  char16_t character;
  uint32_t used;
};

TEST(XmlTextTest, DecodesEntityReferences) {
  // The byte count matters as much as the character, because a caller advances by it. In "&gt;x"
  // only 4 bytes are used and the x is left. References that can't be represented become '_' but
  // are still consumed whole: "&#65535;" fits 16 bits, "&#65536;" doesn't, and both use 8 bytes.
  // The 20-digit number would overflow a 32-bit sum and must not wrap round to some valid
  // character.
  const EntityCase cases[] = {
      {"&lt;", u'<', 4},         {"&gt;x", u'>', 4},         {"&amp;", u'&', 5},
      {"&quot;", u'"', 6},       {"&apos;", u'\'', 6},       {"&nbsp;", u' ', 6},
      {"&#65;", u'A', 5},        {"&#x41;", u'A', 6},        {"&#xF0b7;", 0xF0B7, 8},
      {"&#x1F600;", u'_', 9},    {"&bull;", u'_', 6},
      {"&abcd;", u'_', 6},       {"&;", u'_', 2},            {"&#;", u'_', 3},
      {"&#233;rest", 0xE9, 6},   {"&#65535;", 0xFFFF, 8},    {"&#65536;", u'_', 8},
      {"&#99999999999999999999;", u'_', 23},
      {"&#8211", u'_', 6},  // no ';' among the available bytes: all of them
  };
  for (const EntityCase& c : cases) {
    // Preset to a value that no case expects, so a decoder that leaves the output untouched is
    // caught.
    char16_t character = 0x1234;
    uint32_t used = DecodeXmlEntity(reinterpret_cast<const uint8_t*>(c.bytes),
                                    static_cast<uint32_t>(std::strlen(c.bytes)), &character);
    EXPECT_EQ(used, c.used) << c.bytes;
    EXPECT_EQ(character, c.character) << c.bytes;
  }
}

// The flag tells the encoder whether the character goes into an attribute value, where quotes have
// to be escaped, or into element text.
struct EncodeCase {
  char16_t character;
  bool attribute;
  const char* bytes;
};

TEST(XmlTextTest, EncodesCharactersForText) {
  // Both quote characters stay as they are in text and become references in attributes. Tab,
  // carriage return and zero turn into '_'. Other characters become UTF-8: 0xE9 is split into its
  // top bits, 3, and low six bits, 0x29, giving C3 A9, while 0x20AC needs three bytes.
  const EncodeCase cases[] = {
      {u'a', false, "a"},           {u'<', false, "&lt;"},        {u'>', true, "&gt;"},
      {u'&', false, "&amp;"},       {u'\'', false, "'"},          {u'\'', true, "&apos;"},
      {u'"', false, "\""},          {u'"', true, "&quot;"},       {u'\t', false, "_"},
      {u'\r', false, "_"},          {0, false, "_"},              {0xE9, false, "\xC3\xA9"},
      {0x20AC, false, "\xE2\x82\xAC"}, {0xFFFF, true, "\xEF\xBF\xBF"},
  };
  for (const EncodeCase& c : cases) {
    uint8_t out[kXmlCharBufferSize];
    // 0x55 is a printable, non-zero byte. If the encoder forgot its terminator, the string
    // comparison below would run on into the filling and fail.
    std::memset(out, 0x55, sizeof out);
    uint32_t length = 99;
    EncodeXmlChar(c.character, out, &length, c.attribute);
    EXPECT_EQ(length, std::strlen(c.bytes)) << int(c.character);
    EXPECT_STREQ(reinterpret_cast<const char*>(out), c.bytes) << int(c.character);
  }
  uint8_t out[kXmlCharBufferSize];
  // The length pointer is optional; the terminator then marks the end of the result.
  EncodeXmlChar(u'x', out, nullptr, false);
  EXPECT_STREQ(reinterpret_cast<const char*>(out), "x");
}

TEST(XmlTextTest, BuffersGrowToTheirExactLength) {
  Buffer buffer;
  // Wrapping an empty buffer gives just the prefix and the suffix, which makes this the way to
  // start an element with no content.
  ASSERT_EQ(WrapBuffer(reinterpret_cast<const uint8_t*>("<a>"), 3,
                       reinterpret_cast<const uint8_t*>("</a>"), 4, &buffer.data, &buffer.length),
            kOk);
  EXPECT_EQ(buffer.Text(), "<a></a>");
  ASSERT_EQ(InsertBufferBytes(3, reinterpret_cast<const uint8_t*>("xy"), 2, &buffer.data,
                              &buffer.length), kOk);
  EXPECT_EQ(buffer.Text(), "<a>xy</a>");
  // Offset 9 equals the current length, so this is an append, the largest offset that is allowed.
  ASSERT_EQ(InsertBufferBytes(9, reinterpret_cast<const uint8_t*>("!"), 1, &buffer.data,
                              &buffer.length), kOk);
  // A null suffix is accepted when its length is 0, which turns wrapping into a plain prepend.
  ASSERT_EQ(WrapBuffer(reinterpret_cast<const uint8_t*>("<b>"), 3, nullptr, 0, &buffer.data,
                       &buffer.length), kOk);
  EXPECT_EQ(buffer.Text(), "<b><a>xy</a>!");
  EXPECT_EQ(InsertBufferBytes(buffer.length + 1, reinterpret_cast<const uint8_t*>("z"), 1,
                              &buffer.data, &buffer.length), generalErrInvalidParameter);
  // The refused insertion must leave both the bytes and the length as they were.
  EXPECT_EQ(buffer.Text(), "<b><a>xy</a>!");
}

TEST(XmlTextTest, PairArraysGrowByTheirRuleAndInsertInPlace) {
  DGrowPairArray doubling(1, 0);
  std::vector<uint32_t> capacities;
  for (uint32_t i = 0; i < 8; ++i) {
    ASSERT_EQ(doubling.Append(DPair{i, i}), kOk);
    // Only changes of capacity are recorded. The eight appends find the array full at counts 0, 1,
    // 2 and 4, which gives 1, 2, 4 and 8.
    if (capacities.empty() || capacities.back() != doubling.Capacity()) {
      capacities.push_back(doubling.Capacity());
    }
  }
  EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 4, 8}));

  DGrowPairArray array(1, 0);
  // The pairs go in out of order: 2 first, then 0 in front of it, then 1 between them, and 3 at
  // index 3, which equals the count and so appends. Index 5 with four pairs present would leave a
  // hole and is refused.
  ASSERT_EQ(InsertPairAt(&array, 0, 2, 20), kOk);
  ASSERT_EQ(InsertPairAt(&array, 0, 0, 0), kOk);
  ASSERT_EQ(InsertPairAt(&array, 1, 1, 10), kOk);
  ASSERT_EQ(InsertPairAt(&array, 3, 3, 30), kOk);
  EXPECT_EQ(InsertPairAt(&array, 5, 9, 9), generalErrInvalidParameter);
  ASSERT_EQ(array.Count(), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(array.Data()[i].first, i);
    EXPECT_EQ(array.Data()[i].second, i * 10);
  }
}

// A stream that hands out its bytes and reports the end of the file on a short read, as a
// file stream does.
class ShortReadStream : public IQrnStream {
 public:
  // A failure other than kOk makes each Read return that code before it touches the buffer or the
  // count.
  explicit ShortReadStream(std::string bytes, QRESULT failure = kOk)
      : bytes_(std::move(bytes)), failure_(failure) {}
  // The stream lives on the test's stack, so the counts are constant and Release deletes nothing.
  uint32_t AddRef() override { return 1; }
  uint32_t Release() override { return 1; }
  // The end is reported together with the last bytes, not after them: with 4 bytes left and 10
  // asked for, the caller gets 4 bytes and vfileErrEOF. A reader that dropped the data on a
  // non-kOk result would lose the tail. If the count matches the remaining bytes exactly, the
  // result is kOk and the next call returns 0 bytes with the end code.
  QRESULT Read(uint32_t count, void* buffer, uint32_t* read) override {
    if (failure_ != kOk) return failure_;
    uint32_t n = std::min<uint32_t>(count, static_cast<uint32_t>(bytes_.size() - at_));
    std::memcpy(buffer, bytes_.data() + at_, n);
    at_ += n;
    *read = n;
    return n < count ? vfileErrEOF : kOk;
  }
  QRESULT Write(uint32_t, const void*, uint32_t*) override { return generalErrNotImplemented; }
  QRESULT Seek(int32_t, uint32_t) override { return generalErrNotImplemented; }
  QRESULT Tell(uint32_t*) override { return generalErrNotImplemented; }
  QRESULT GetSize(uint32_t*) override { return generalErrNotImplemented; }
  QRESULT SetSize(uint32_t) override { return generalErrNotImplemented; }

 private:
  std::string bytes_;
  QRESULT failure_;
  uint32_t at_ = 0;
};

TEST(XmlTextTest, TokenizerReadsAStreamToItsEnd) {
  // Longer than one read block of the tokenizer, so the last read is a short one.
  std::string xml = "<w:document>";
  for (int i = 0; i < 200; ++i) xml += "<w:p><w:r><w:t>x</w:t></w:r></w:p>";
  xml += "</w:document>";
  ShortReadStream stream(xml);
  DXmlTokenizer tokenizer;
  ASSERT_EQ(tokenizer.Start(ReadXmlFromStream, &stream), kOk);
  DXmlToken token;
  uint32_t paragraphs = 0;
  QRESULT result;
  uint32_t last_end = 0;
  while ((result = tokenizer.NextToken(&token)) == kOk) {
    // Token text is not a terminated string, so the length is compared first. That also keeps
    // "w:pPr" from counting as a paragraph.
    if (token.kind == xmlKindStartTag && token.textLength == 3 &&
        std::memcmp(token.text, "w:p", 3) == 0) {
      ++paragraphs;
    }
    last_end = token.end;
  }
  // The loop stops on any result but kOk; this makes sure it was the end of the input and not an
  // error.
  EXPECT_EQ(result, static_cast<QRESULT>(xmlResultEndOfInput));
  EXPECT_EQ(paragraphs, 200u);
  // Token offsets count from the start of the whole input and not of a block. The last end tag
  // finishing at xml.size() shows that no bytes were lost or read twice where blocks meet.
  EXPECT_EQ(last_end, xml.size());

  // Start succeeds although the stream can't be read; the failure appears at the first NextToken,
  // with the stream's own code passed through unchanged.
  ShortReadStream failing("<a/>", 0x07370109);
  DXmlTokenizer second;
  ASSERT_EQ(second.Start(ReadXmlFromStream, &failing), kOk);
  EXPECT_EQ(second.NextToken(&token), 0x07370109u);
}

}  // namespace
}  // namespace word
