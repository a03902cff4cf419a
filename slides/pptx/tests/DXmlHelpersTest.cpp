// The Open XML model's helpers as tables: numbers, character references, UTF-8, colours, the
// font table and picture list, and the tokenizer's byte sources over a zip entry and a stream.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "common/DXmlTokenizer.h"
#include "common/VFile.h"
#include "common/VFileStream.h"
#include "host/files/PathMapping.h"
#include "common/ZipReader.h"
#include "common/tests/TestFiles.h"
#include "common/tests/ZipTestSupport.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/pptx/DXmlHelpers.h"
#include "slides/pptx/DXmlPartBuffer.h"
#include "slides/pptx/tests/PptxTestSupport.h"

using namespace slides;

namespace {

// Parsing stops at the first character that is no digit of the base, so "12px" gives 12, "7g" in
// base 16 gives 7, and "-5" gives 0 because the minus already ends it. Null and empty text give 0
// too. Letters count from 10 in either case, which makes "zz" in base 36 35 * 36 + 35 = 1295.
TEST(XmlNumbers, ParseByBase) {
  struct Case {
    const char* text;
    uint32_t base, value;
  } cases[] = {
      {"12px", 10, 12},  {"-5", 10, 0},       {"FF00", 16, 65280}, {"ff00", 16, 65280},
      {"", 10, 0},       {nullptr, 10, 0},    {"7g", 16, 7},       {"zz", 36, 35 * 36 + 35},
      {"0042", 10, 42},  {"4294967295", 10, 4294967295u},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseUnsigned(c.text, c.base), c.value) << (c.text ? c.text : "null");
  EXPECT_EQ(ParseDecimal("12px"), 12u);
  EXPECT_EQ(ParseHex("FF00"), 65280u);
}

// The count returned includes the ampersand and the semicolon, so a caller can step over the
// reference by it. Names are case-sensitive and an unknown one becomes a single underscore;
// without a semicolon the whole rest is taken, 10 characters for "&lt no end". A number keeps its
// low 16 bits: 70000 becomes 70000 - 65536 = 4464.
TEST(XmlText, CharacterReferences) {
  struct Case {
    const char* text;
    uint32_t taken;
    char16_t unit;
  } cases[] = {
      {"&lt;x", 4, u'<'},     {"&gt;", 4, u'>'},      {"&amp;", 5, u'&'},
      {"&quot;", 6, u'"'},    {"&apos;", 6, u'\''},   {"&nbsp;", 6, u' '},
      {"&#65;", 5, u'A'},     {"&#x41;", 6, 0},       {"&#70000;", 8, 70000 & 0xFFFF},
      {"&foo;", 5, u'_'},     {"&LT;", 4, u'_'},      {"&a;b", 3, u'_'},
      {"&;", 2, u'_'},        {"&#;", 3, u'_'},       {"&lt no end", 10, u'_'},
      {"&", 1, u'_'},
  };
  for (const Case& c : cases) {
    // A filler that no case expects, so a unit the decoder failed to write would show.
    char16_t unit = 0x1234;
    uint32_t length = static_cast<uint32_t>(std::strlen(c.text));
    EXPECT_EQ(DecodeEntity(c.text, length, &unit), c.taken) << c.text;
    EXPECT_EQ(unit, c.unit) << c.text;
    // The output pointer may be null when only the length of the reference is wanted.
    EXPECT_EQ(DecodeEntity(c.text, length, nullptr), c.taken) << c.text;
  }
}

// A cut-off sequence or a stray continuation byte ends the conversion with kXmlBadUtf8, and the
// units before it are kept: "x", 0x80, "y" leaves "x". A complete sequence of four or five bytes
// becomes one underscore, never a surrogate pair. Character references are resolved in the same
// pass.
TEST(XmlText, Utf8ToUtf16) {
  struct Case {
    std::string text;
    QRESULT result;
    std::u16string units;
  } cases[] = {
      {"caf\xC3\xA9", kOk, u"caf\u00E9"},
      {"caf\xC3", kXmlBadUtf8, u"caf"},
      {"\xE2\x80\xA2 a", kOk, u"\u2022 a"},
      {"\xE2\x80", kXmlBadUtf8, u""},
      {"a\xF0\x9F\x98\x80z", kOk, u"a_z"},
      {"\xF8\x88\x80\x80\x80!", kOk, u"_!"},
      {"x\x80y", kXmlBadUtf8, u"x"},
      {"\xFC\x80", kXmlBadUtf8, u""},
      {"\xFE", kXmlBadUtf8, u""},
      {"A &amp; B &#66;", kOk, u"A & B B"},
      {"rest &lt without end", kOk, u"rest _"},
      {"", kOk, u""},
  };
  for (const Case& c : cases) {
    char16_t* out = nullptr;
    uint32_t length = 99;
    EXPECT_EQ(Utf8ToUtf16(c.text.c_str(), &out, &length), c.result) << c.text;
    ASSERT_NE(out, nullptr) << "the buffer is handed out also after an error";
    EXPECT_EQ(std::u16string(out, length), c.units) << c.text;
    // The terminator is not counted in `length`, so the buffer holds length + 1 units.
    EXPECT_EQ(out[length], 0) << "zero-terminated";
    // The caller owns the buffer, after an error as well, and gives it back with free, not delete.
    std::free(out);
  }
}

// Colours hold red in the low byte, and hue, lightness and saturation run to 240. Greys have no
// hue and report 160. For 0xBD814F the channels are 79, 129 and 189: lightness is (189 + 79) / 510
// * 240 = 126.1, and as that is above half, saturation is 110 / (510 - 268) * 240 = 109.1.
TEST(XmlColours, HlsRoundTrips) {
  struct Case {
    uint32_t rgb;
    int32_t h, l, s;
  } cases[] = {
      {0x0000FF, 0, 120, 240},   {0xFFFFFF, 160, 240, 0}, {0x000000, 160, 0, 0},
      {0x00FF00, 80, 120, 240},  {0xFF0000, 160, 120, 240}, {0x808080, 160, 120, 0},
      // accent1 of the Office theme (R 4F, G 81, B BD); python's colorsys gives 141.8, 126.1
      // and 109.1 on this scale
      {0xBD814F, 142, 126, 109},
  };
  for (const Case& c : cases) {
    int32_t h = -1, l = -1, s = -1;
    RgbToHls(c.rgb, &h, &l, &s);
    EXPECT_EQ(h, c.h) << std::hex << c.rgb;
    EXPECT_EQ(l, c.l) << std::hex << c.rgb;
    EXPECT_EQ(s, c.s) << std::hex << c.rgb;
  }
  EXPECT_EQ(HlsToRgb(0, 120, 240), 0x0000FFu);
  EXPECT_EQ(HlsToRgb(160, 240, 0), 0xFFFFFFu);
  // Lightness 120 is half of 255, 127.5, and comes out as 0x7F, so the grey 0x808080 does not
  // return exactly. The grid below therefore allows a small difference.
  EXPECT_EQ(HlsToRgb(160, 120, 0), 0x7F7F7Fu);
  // Every colour of a coarse grid comes back within one step per channel.
  for (uint32_t r = 0; r < 256; r += 51)
    for (uint32_t g = 0; g < 256; g += 51)
      for (uint32_t b = 0; b < 256; b += 51) {
        uint32_t rgb = r | g << 8 | b << 16;
        int32_t h, l, s;
        RgbToHls(rgb, &h, &l, &s);
        uint32_t back = HlsToRgb(h, l, s);
        // Each channel is compared as a signed int, since an unsigned difference would wrap when
        // the returned colour is darker.
        for (int shift : {0, 8, 16})
          EXPECT_LE(std::abs(int((back >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)), 3)
              << std::hex << rgb << " " << back;
      }
  // Hues wrap at 240. 230 lies in the last third, where the lower bound 0 applies; 10 is a quarter
  // of the rising part from 0 to 40, so it gives 240 * 10 / 40 = 60.
  EXPECT_EQ(HueToRgb(0, 240, -10), 0) << "wraps to 230";
  EXPECT_EQ(HueToRgb(0, 240, 250), 60) << "wraps to 10";
}

// Both tables give a repeated name its first index, so indexes handed out earlier stay valid as
// entries are added.
TEST(XmlTables, FontTableAndPictureList) {
  FontTable fonts;
  uint32_t index = 99;
  // The third argument packs two values: the low four bits are the pitch and the high four the
  // family, so 0x31 reads back as pitch 1 and family 3.
  ASSERT_EQ(fonts.Add("Arial", 0, 0x22, &index), kOk);
  EXPECT_EQ(index, 0u);
  ASSERT_EQ(fonts.Add("Arial", 2, 0x12, &index), kOk);
  EXPECT_EQ(index, 0u);
  ASSERT_EQ(fonts.Add("arial", 1, 0, &index), kOk);
  EXPECT_EQ(index, 1u) << "names compare exactly";
  ASSERT_EQ(fonts.Add("Caf&#233; \xE2\x80\xA2", 128, 0x31, &index), kOk);
  EXPECT_EQ(index, 2u);
  // A name that does not convert adds no entry, and the count stays at 3.
  EXPECT_EQ(fonts.Add("bad\x80", 0, 0, &index), kXmlBadUtf8);
  EXPECT_EQ(fonts.count, 3u);
  const char16_t* name = nullptr;
  uint32_t length = 0, charset = 0, pitch = 0, family = 0;
  ASSERT_EQ(fonts.Get(0, &name, &length, &charset, &pitch, &family), kOk);
  EXPECT_EQ(std::u16string(name, length), u"Arial");
  EXPECT_EQ(charset, 0u) << "the first entry keeps its charset";
  EXPECT_EQ(pitch, 2u);
  EXPECT_EQ(family, 2u);
  ASSERT_EQ(fonts.Get(2, &name, &length, &charset, &pitch, &family), kOk);
  EXPECT_EQ(std::u16string(name, length), u"Caf\u00E9 \u2022");
  EXPECT_EQ(charset, 128u);
  EXPECT_EQ(pitch, 1u);
  EXPECT_EQ(family, 3u);
  EXPECT_EQ(fonts.Get(3, &name, &length, &charset, &pitch, &family), lndmErrInvalidFontIndex);
  fonts.Free();
  EXPECT_EQ(fonts.count, 0u);

  PictureList pictures;
  ASSERT_EQ(pictures.Add("ppt/media/image1.png", &index), kOk);
  EXPECT_EQ(index, 0u);
  ASSERT_EQ(pictures.Add("ppt/media/image2.jpeg", &index), kOk);
  EXPECT_EQ(index, 1u);
  ASSERT_EQ(pictures.Add("ppt/media/image1.png", &index), kOk);
  EXPECT_EQ(index, 0u);
  const char* part = nullptr;
  ASSERT_EQ(pictures.Get(1, &part), kOk);
  EXPECT_STREQ(part, "ppt/media/image2.jpeg");
  // Three adds made two entries, so index 2 is already past the end.
  EXPECT_EQ(pictures.Get(2, &part), lndmErrInvalidPictureIndex);
  pictures.Free();
}

// The tokenizer reads a part through the zip-entry source and the stream source alike.
TEST(XmlSources, ZipEntryPartAndStream) {
  ziptest::TempDir dir;
  std::string archive = dir / "one.zip";
  // 3017 bytes, so the 700-byte buffer below needs at least five reads and the loop is tested
  // across refills.
  std::string xml = "<a><b x=\"1\"/>" + std::string(3000, 't') + "</a>";
  ziptest::WriteAll(dir / "part.xml", std::vector<uint8_t>(xml.begin(), xml.end()));
  int status = 0;
  // Zipping from inside the folder stores the entry as plain part.xml, the name looked up later.
  ziptest::RunCommand("cd " + ziptest::Quote(dir / "") + " && zip -q one.zip part.xml", &status);
  ASSERT_EQ(status, 0);

  VFile file;
  std::u16string device;
  ASSERT_TRUE(host::ToDevicePath(archive, &device));
  ASSERT_EQ(file.SetPath(device.c_str()), kOk);
  // The record points at `file`, so both have to live until the reader is closed.
  qrnzip::ZipVFileContext record;
  qrnzip::ZipFileFuncs table;
  BindZipToFile(&file, &record, &table);
  EXPECT_EQ(record.file, &file);
  qrnzip::UnzHandle* reader = qrnzip::unzOpen2("vfile:", &table);
  ASSERT_NE(reader, nullptr);
  // The source reads whichever entry is current, so the entry is located and opened first.
  ASSERT_EQ(qrnzip::unzLocateFile(reader, "part.xml", 0), UNZ_OK);
  ASSERT_EQ(::unzOpenCurrentFile(reader->file), UNZ_OK);
  std::string read;
  uint8_t buffer[700];
  uint32_t count = 0;
  for (;;) {
    ASSERT_EQ(ZipEntrySource(reader, sizeof buffer, buffer, &count), kOk);
    if (count == 0) break;
    read.append(reinterpret_cast<char*>(buffer), count);
  }
  EXPECT_EQ(read, xml);
  ::unzCloseCurrentFile(reader->file);
  count = 77;
  // The cast makes the sign visible: errors of the zip layer are negative.
  EXPECT_LT(static_cast<int32_t>(ZipEntrySource(reader, sizeof buffer, buffer, &count)), 0)
      << "no entry open: the zip layer's value";
  EXPECT_EQ(count, 77u) << "the count is left alone";
  qrnzip::unzClose(reader);

  VFile part;
  ASSERT_TRUE(host::ToDevicePath(dir / "part.xml", &device));
  ASSERT_EQ(part.SetPath(device.c_str()), kOk);
  // Reference counted, so it is created with new and ended by Release.
  VFileStream* stream = new VFileStream();
  ASSERT_EQ(stream->Open(&part, 1), kOk);
  // Collects the text of every token that is not character data. The self-closing b gives one
  // token and a gives two, hence a, b, a. Any result but a plain end of input fails the test, so a
  // source that broke off early would be noticed.
  auto Tags = [](DXmlReadCallback source, void* context) {
    DXmlTokenizer tokenizer;
    EXPECT_EQ(tokenizer.Start(source, context), kOk);
    std::vector<std::string> tags;
    DXmlToken token;
    QRESULT result;
    while ((result = tokenizer.NextToken(&token)) == xmlResultOk)
      if (token.kind != xmlKindText) tags.push_back(token.text);
    EXPECT_EQ(result, xmlResultEndOfInput);
    tokenizer.Free();
    return tags;
  };
  EXPECT_EQ(Tags(StreamSource, stream), (std::vector<std::string>{"a", "b", "a"}));
  // The part source through a buffer far smaller than the part: refilled as the tokenizer reads.
  DXmlPartBuffer buffer_of_part;
  // With 90 bytes at a time the part takes at least 34 fills. It starts at offset 0 although the
  // pass before has read the stream to its end.
  ASSERT_EQ(buffer_of_part.Init(stream, 0, static_cast<uint32_t>(xml.size()), 0, 90), kOk);
  EXPECT_EQ(Tags(PartSource, &buffer_of_part), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(PartSource(nullptr, sizeof buffer, buffer, &count), lndmErrNULLPointer);
  // The buffer was set up over the stream, so it is released first.
  buffer_of_part.Release();
  stream->Release();
}

}  // namespace
