// Fonts: names and style, simple encodings and /Differences, ToUnicode and Identity-H
// decoding, width tables and their re-keying, the character set and equivalence.
#include <gtest/gtest.h>

#include <string>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "pdf/reader/DPDFFont.h"
#include "pdf/reader/DPDFFontEncoding.h"
#include "pdf/reader/PDFErrors.h"
#include "pdf/reader/tests/CMapFolderFactory.h"
#include "pdf/reader/tests/PDFContentTestSupport.h"

namespace {

using pdftest::ContentFixture;
using pdftest::OnePagePdf;
using pdftest::StreamBody;

std::u16string Decode(pdf::DPDFFont* font, const std::string& bytes) {
  VString text;
  EXPECT_EQ(font->DecodeText(&text, reinterpret_cast<const uint8_t*>(bytes.data()),
                             static_cast<uint32_t>(bytes.size())),
            kOk);
  const char16_t* wide = text.GetWide();
  return wide != nullptr ? std::u16string(wide, text.GetLength()) : std::u16string();
}

// A page whose /Font resource /F1 is the given dictionary (extra objects from 5 on).
struct FontFixture {
  ContentFixture fixture;
  pdf::DPDFFont* font = nullptr;
  QRESULT result = kOk;
  FontFixture(const std::string& dictionary, const std::vector<std::string>& extra = {})
      : fixture(OnePagePdf("", "<< /Font << /F1 " + dictionary + " >> >>", extra)) {
    EXPECT_EQ(fixture.OpenResult(), kOk);
    DGrowRecordArray operations(10, 0);
    fixture.ReadContent(1, 1, &operations);
    pdf::DPDFContentParser::FreeOperations(&operations);
    result = fixture.Resources()->LoadFont("/F1", &font);
  }
};

TEST(DPDFFontTest, NamesAndStyle) {
  struct Case {
    const char* base_font;
    const char* name;
    int32_t bold;
    int32_t italic;
  } cases[] = {
      {"/BaseFont /ABCDEF+Arial,BoldItalic", "Arial,BoldItalic", 1, 1},
      {"/BaseFont /ABCDE+Arial", "ABCDE+Arial", 0, 0},
      {"/BaseFont /Helvetica-Oblique", "Helvetica-Oblique", 0, 0},
      {"", "TimesNewRoman", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FontFixture f(std::string("<< /Type /Font /Subtype /Type1 ") + c.base_font + " >>");
    ASSERT_EQ(f.result, kOk);
    EXPECT_STREQ(f.font->name->GetNarrow(), c.name);
    EXPECT_EQ(f.font->bold, c.bold);
    EXPECT_EQ(f.font->italic, c.italic);
    EXPECT_EQ(f.font->kind, 3);
  }
}

TEST(DPDFFontTest, SimpleEncodingsAndDifferences) {
  FontFixture win("<< /Subtype /Type1 /BaseFont /Times /Encoding /WinAnsiEncoding >>");
  ASSERT_EQ(win.result, kOk);
  EXPECT_EQ(Decode(win.font, "A\x80"), u"A\u20AC");
  FontFixture mac("<< /Subtype /TrueType /BaseFont /Times /Encoding /MacRomanEncoding >>");
  ASSERT_EQ(mac.result, kOk);
  EXPECT_EQ(Decode(mac.font, "\x80"), u"\u00C4");
  FontFixture diff(
      "<< /Subtype /Type1 /BaseFont /Times /Encoding << /Type /Encoding "
      "/Differences [128 /bullet /fi /nosuchglyph 65 /ffi] >> >>");
  ASSERT_EQ(diff.result, kOk);
  EXPECT_EQ(Decode(diff.font, "\x80\x81\x82"), u"\u00B7\uFB01_");
  // Ligatures beyond fi and fl are spelt out; carriage returns are dropped.
  EXPECT_EQ(Decode(diff.font, "xA\ry"), u"xffiy");
}

// The Latin ligatures whichever way the font encodes them: the device fonts' fi and fl stay,
// the others are spelt out, and Mac OS Roman's fi and fl are not lost on the way through
// Windows-1252.
TEST(DPDFFontTest, LigaturesOfEveryEncodingAreLetters) {
  FontFixture mac("<< /Subtype /TrueType /BaseFont /Times /Encoding /MacRomanEncoding >>");
  ASSERT_EQ(mac.result, kOk);
  EXPECT_EQ(Decode(mac.font, "a \xDEne \xDFy"), u"a \uFB01ne \uFB02y");
  std::string cmap =
      "/CIDInit /ProcSet findresource begin begincmap 1 begincodespacerange <00> <FF> "
      "endcodespacerange 7 beginbfchar <41> <FB00> <42> <FB01> <43> <FB02> <44> <FB03> <45> <FB04> "
      "<46> <FB05> <47> <FB06> endbfchar endcmap end";
  FontFixture mapped("<< /Subtype /TrueType /BaseFont /Arial /ToUnicode 5 0 R >>", {StreamBody("", cmap)});
  ASSERT_EQ(mapped.result, kOk);
  EXPECT_EQ(Decode(mapped.font, "ABCDEFG"), u"ff\uFB01\uFB02ffifflftst");
}

TEST(DPDFFontTest, ToUnicodeAndIdentityH) {
  std::string cmap =
      "/CIDInit /ProcSet findresource begin begincmap 1 begincodespacerange <0000> <FFFF> "
      "endcodespacerange 2 beginbfchar <0003> <0048> <0004> <0069> endbfchar endcmap end";
  std::string descendant =
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial /W [3 [500 600] 10 20 1000] >>";
  FontFixture identity("<< /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H "
                       "/DescendantFonts [" + descendant + "] >>");
  ASSERT_EQ(identity.result, kOk);
  EXPECT_EQ(Decode(identity.font, std::string("\x00\x41", 2)), u"A");
  EXPECT_EQ(Decode(identity.font, std::string("\x00\x41\x00", 3)), u"A");  // odd byte dropped
  FontFixture mapped("<< /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H "
                     "/DescendantFonts [" + descendant + "] /ToUnicode 5 0 R >>",
                     {StreamBody("", cmap)});
  ASSERT_EQ(mapped.result, kOk);
  EXPECT_EQ(Decode(mapped.font, std::string("\x00\x03\x00\x04\x00\x07", 6)),
            std::u16string(u"Hi") + char16_t(0));
  // Widths are keyed by Unicode: codes 3 and 4 became H and i, which do not run on, so the
  // range is cut; the range 10 to 20 keeps its codes.
  int32_t width = 0;
  ASSERT_EQ(mapped.font->GetCharWidth('H', 12.0f, &width), kOk);
  EXPECT_EQ(width, 6);
  ASSERT_EQ(mapped.font->GetCharWidth('i', 10.0f, &width), kOk);
  EXPECT_EQ(width, 6);
  ASSERT_EQ(mapped.font->GetCharWidth(20, 10.0f, &width), kOk);
  EXPECT_EQ(width, 10);
}

TEST(DPDFFontTest, LongStringsDecodeWhole) {
  std::string text(2000, 'a');
  FontFixture plain("<< /Subtype /Type1 /BaseFont /Times >>");
  EXPECT_EQ(Decode(plain.font, text).size(), 2000u);
  FontFixture diff("<< /Subtype /Type1 /BaseFont /Times /Encoding << /Differences [97 /fi] >> >>");
  EXPECT_EQ(Decode(diff.font, text), std::u16string(2000, u'\uFB01'));
  FontFixture identity("<< /Subtype /Type0 /BaseFont /A /Encoding /Identity-H "
                       "/DescendantFonts [<< /Subtype /CIDFontType2 >>] >>");
  EXPECT_EQ(Decode(identity.font, text).size(), 1000u);
}

struct WidthCase {
  int count;
  QRESULT result;
  uint32_t range_count;
};

TEST(DPDFFontTest, WidthTablesOfSimpleFonts) {
  const WidthCase cases[] = {{95, kOk, 95}, {94, kOk, 94}, {93, pdfErrSyntax, 0}, {120, kOk, 95}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    std::string widths;
    for (int i = 0; i < c.count; ++i) widths += "500 ";
    FontFixture f("<< /Subtype /Type1 /BaseFont /Times /FirstChar 32 /LastChar 126 /Widths [" +
                  widths + "] /FontDescriptor << /Flags 34 /MissingWidth 250 >> >>");
    // The page keeps a font whose widths fail, without them, and tells the user once.
    ASSERT_EQ(f.result, kOk);
    if (c.result != kOk) {
      EXPECT_EQ(f.font->range_count, 0u);
      EXPECT_EQ(f.fixture.alerts.codes, std::vector<uint32_t>{pdf::DPDFPageResources::kAlertFont});
      continue;
    }
    ASSERT_EQ(f.font->range_count, 1u);
    EXPECT_EQ(f.font->ranges[0].count, c.range_count);
    EXPECT_EQ(f.font->pitch, pdf::DPDFFont::kPitchSerif);
    int32_t width = 0;
    ASSERT_EQ(f.font->GetCharWidth(126, 10.0f, &width), kOk);
    EXPECT_EQ(width, c.count == 94 ? 3 : 5);  // 250 at size 10 is 2.5, rounded up
  }
}

TEST(DPDFFontTest, WidthsAtASize) {
  struct Case {
    int width;
    float size;
    int32_t expected;
  } cases[] = {{500, 12, 6}, {550, 11, 6}, {750, 10, 8}};
  for (const auto& c : cases) {
    FontFixture f("<< /Subtype /Type1 /BaseFont /T /FirstChar 65 /LastChar 65 /Widths [" +
                  std::to_string(c.width) + "] >>");
    int32_t width = 0;
    ASSERT_EQ(f.font->GetCharWidth('A', c.size, &width), kOk);
    EXPECT_EQ(width, c.expected);
  }
  FontFixture none("<< /Subtype /Type1 /BaseFont /T >>");
  int32_t width = 0;
  EXPECT_EQ(none.font->GetCharWidth('A', 10, &width), generalErrInvalidParameter);
}

// A simple font that names a standard font (or an alias of one) and has no /Widths takes the
// standard font's widths (the metric-compatible URW fonts' AFM figures); its own /Widths win,
// and another name stays without widths.
TEST(DPDFFontTest, StandardFontsWithoutWidthsTakeTheStandardMetrics) {
  struct Case {
    const char* dictionary;
    char16_t character;
    int32_t thousandths;  // at size 1000
  } cases[] = {
      {"/Subtype /Type1 /BaseFont /Times-Roman", u'A', 722},
      {"/Subtype /Type1 /BaseFont /Times-Roman", u' ', 250},
      {"/Subtype /Type1 /BaseFont /Times-Roman", u'W', 944},
      {"/Subtype /Type1 /BaseFont /Times-Roman", u'\u201C', 444},  // quotedblleft
      {"/Subtype /Type1 /BaseFont /Helvetica-Bold", u' ', 278},
      {"/Subtype /TrueType /BaseFont /Arial,Bold", u'\u201C', 500},
      {"/Subtype /Type1 /BaseFont /Courier", u'i', 600},
      {"/Subtype /Type1", u'A', 722},  // no /BaseFont: TimesNewRoman
      {"/Subtype /Type1 /BaseFont /Times-Roman /FirstChar 65 /LastChar 65 /Widths [900]", u'A', 900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dictionary);
    FontFixture f(std::string("<< /Type /Font ") + c.dictionary + " >>");
    ASSERT_EQ(f.result, kOk);
    int32_t width = 0;
    ASSERT_EQ(f.font->GetCharWidth(c.character, 1000.0f, &width), kOk);
    EXPECT_EQ(width, c.thousandths);
  }
  for (const char* other : {"/Subtype /Type1 /BaseFont /Palatino", "/Subtype /Type0 /BaseFont /Times-Roman"}) {
    SCOPED_TRACE(other);
    FontFixture f(std::string("<< /Type /Font ") + other + " >>");
    EXPECT_EQ(f.font->range_count, 0u);
  }
}

// Symbol and ZapfDingbats decode through their built-in encodings where no base encoding is
// named (/Differences still win, and their names are known), and take their standard widths.
// The expected characters are pdftotext's for the same codes.
TEST(DPDFFontTest, SymbolAndDingbatsDecodeThroughTheirOwnEncodings) {
  struct Case {
    const char* dictionary;
    std::string bytes;
    std::u16string text;
    int32_t first_width;  // of the first character, at size 1000; -1: not checked
  } cases[] = {
      {"/Subtype /Type1 /BaseFont /ZapfDingbats", "\x21\x22\x48\x6C", u"\u2701\u2702\u2605\u25CF", 974},
      {"/Subtype /Type1 /BaseFont /ZapfDingbats", " \xA8", u" \u2663", 278},
      {"/Subtype /Type1 /BaseFont /Symbol", "\x61\x57\x22 ", u"\u03B1\u2126\u2200 ", 631},
      {"/Subtype /TrueType /BaseFont /Symbol", "\xB7", u"\u2022", 460},
      {"/Subtype /Type1 /BaseFont /Symbol /Encoding << /Differences [65 /alpha /a1] >>", "AB\x61",
       u"\u03B1\u2701\u03B1", 631},
      {"/Subtype /Type1 /BaseFont /Helvetica /Encoding << /Differences [65 /a20 /Omega] >>", "AB",
       u"\u2714\u2126", -1},
      // A named base encoding replaces the built-in one.
      {"/Subtype /Type1 /BaseFont /Symbol /Encoding /WinAnsiEncoding", "a", u"a", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dictionary);
    FontFixture f(std::string("<< /Type /Font ") + c.dictionary + " >>");
    ASSERT_EQ(f.result, kOk);
    EXPECT_EQ(Decode(f.font, c.bytes), c.text);
    if (c.first_width < 0) continue;
    int32_t width = 0;
    ASSERT_EQ(f.font->GetCharWidth(c.text[0], 1000.0f, &width), kOk);
    EXPECT_EQ(width, c.first_width);
  }
}

TEST(DPDFFontTest, CharacterSetAndEquivalence) {
  std::string widths;
  for (int c = 'A'; c <= 'F'; ++c) widths += "500 ";
  FontFixture f("<< /Subtype /Type1 /BaseFont /Times-Bold /FirstChar 65 /LastChar 70 /Widths [" +
                widths + "] >>");
  VString set;
  ASSERT_EQ(f.font->GetCharacterSet(&set, 1), kOk);
  EXPECT_EQ(std::u16string(set.GetWide(), set.GetLength()), u"ABDE");
  ASSERT_EQ(f.font->GetCharacterSet(&set, 0), kOk);
  EXPECT_EQ(set.GetLength(), 6u);
  FontFixture same("<< /Subtype /Type1 /BaseFont /Times-Bold >>");
  FontFixture other("<< /Subtype /Type1 /BaseFont /Times-Bold /Encoding << /Differences [65 /B] >> >>");
  FontFixture other2("<< /Subtype /TrueType /BaseFont /Times-Bold /Encoding << /Differences [65 /B] >> >>");
  uint8_t equivalent = 0;
  ASSERT_EQ(pdf::DPDFFont::IsEquivalent(same.font, f.font, &equivalent), kOk);
  EXPECT_EQ(equivalent, 1);
  ASSERT_EQ(pdf::DPDFFont::IsEquivalent(other.font, f.font, &equivalent), kOk);
  EXPECT_EQ(equivalent, 0);
  // Tables of equal contents are equal, whichever font owns them.
  ASSERT_EQ(pdf::DPDFFont::IsEquivalent(other2.font, other.font, &equivalent), kOk);
  EXPECT_EQ(equivalent, 1);
  EXPECT_EQ(pdf::DPDFFont::IsEquivalent(nullptr, f.font, &equivalent), generalErrNULLPointer);
}

TEST(DPDFFontTest, PredefinedEncodingWithoutCMapsKeepsTheFontAndItsToUnicode) {
  // A factory without resources: the encoding CMap is missing, the font still decodes
  // through its /ToUnicode.
  std::string cmap = "begincmap 1 begincodespacerange <0000> <FFFF> endcodespacerange "
                     "1 beginbfchar <8140> <3000> endbfchar endcmap";
  auto pdf = OnePagePdf("", "<< /Font << /F1 << /Subtype /Type0 /BaseFont /MS-Mincho "
                            "/Encoding /NoSuchCMap-H /DescendantFonts [<< /Subtype "
                            "/CIDFontType0 >>] /ToUnicode 5 0 R >> >> >>",
                        {StreamBody("", cmap)});
  ContentFixture fixture(pdf);
  DGrowRecordArray operations(10, 0);
  fixture.ReadContent(1, 1, &operations);
  pdf::DPDFContentParser::FreeOperations(&operations);
  pdf::DPDFFont* font = nullptr;
  ASSERT_EQ(fixture.Resources()->LoadFont("/F1", &font), kOk);
  EXPECT_EQ(Decode(font, "\x81\x40"), u"\u3000");
  ASSERT_EQ(fixture.alerts.codes.size(), 1u);
  EXPECT_EQ(fixture.alerts.codes[0], pdf::DPDFPageResources::kAlertFontMissing);
}

}  // namespace

namespace {

TEST(DPDFFontTest, EmbeddedEncodingCMapThroughTheCollectionsUCS2) {
  if (!std::filesystem::exists(pdftest::SystemCMapFolder() / "Adobe-Japan1" / "Adobe-Japan1-UCS2")) {
    GTEST_SKIP() << "poppler-data's CMaps are not installed";
  }
  // One-byte codes whose CIDs are Adobe-Japan1's proportional Latin (CID 34 is A).
  std::string cmap = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap "
                     "/CIDSystemInfo << /Registry (Adobe) /Ordering (Japan1) /Supplement 6 >> def "
                     "1 begincodespacerange <00> <FF> endcodespacerange "
                     "1 begincidrange <41> <5A> 34 endcidrange endcmap end end";
  FontFixture f("<< /Subtype /Type0 /BaseFont /Mincho /Encoding 5 0 R /DescendantFonts "
                "[<< /Subtype /CIDFontType0 /W [34 [500]] >>] >>",
                {StreamBody("", cmap)});
  ASSERT_EQ(f.result, kOk);
  EXPECT_EQ(f.font->encoding->GetDecodeMode(), pdf::DPDFFontEncoding::kModeCMaps);
  EXPECT_EQ(Decode(f.font, "ABZ"), u"ABZ");
  // A byte outside every code-space range empties the text, without an error.
  FontFixture narrow("<< /Subtype /Type0 /BaseFont /Mincho /Encoding 5 0 R /DescendantFonts "
                     "[<< /Subtype /CIDFontType0 >>] >>",
                     {StreamBody("", "begincmap /CIDSystemInfo << /Registry (Adobe) /Ordering "
                                     "(Japan1) >> 1 begincodespacerange <41> <5A> "
                                     "endcodespacerange endcmap")});
  EXPECT_EQ(Decode(narrow.font, "A1"), u"");
}

}  // namespace

namespace {

TEST(DPDFFontTest, WidthsOfPlainEncodingsFollowTheDecodedCharacters) {
  // Bytes 0x80 to 0x9F of WinAnsi and 0xD0 to 0xD5 of MacRoman are quotes, dashes and the
  // euro sign: each gets the width of its own byte.
  struct Case {
    const char* encoding;
    uint32_t first;
    uint32_t last;
    std::string bytes;
  } cases[] = {
      {"/WinAnsiEncoding", 0x80, 0x9F, "\x80\x93\x94\x96\x97\x91"},
      {"/MacRomanEncoding", 0xD0, 0xD5, "\xD0\xD1\xD2\xD3\xD4\xD5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    std::string widths;
    for (uint32_t code = c.first; code <= c.last; ++code) widths += std::to_string(code) + " ";
    FontFixture f(std::string("<< /Subtype /TrueType /BaseFont /Arial /Encoding ") + c.encoding +
                  " /FirstChar " + std::to_string(c.first) + " /LastChar " +
                  std::to_string(c.last) + " /Widths [" + widths + "] >>");
    ASSERT_EQ(f.result, kOk);
    std::u16string text = Decode(f.font, c.bytes);
    ASSERT_EQ(text.size(), c.bytes.size());
    for (size_t i = 0; i < text.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_GT(text[i], 0x2000) << "decoded to the punctuation, not the byte";
      int32_t width = 0;
      ASSERT_EQ(f.font->GetCharWidth(text[i], 1000.0f, &width), kOk);
      EXPECT_EQ(width, static_cast<uint8_t>(c.bytes[i])) << "the width of the byte";
    }
  }
}

}  // namespace
