// DrawingML colours, fills and lines read from token streams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sheet/chart/drawingml_colors.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"

namespace {

using namespace sheet;
using sheet::kOk;

// Feeds short XML fragments to the DrawingML readers and compares the colour bytes, fills and line
// settings that come back. Each test wraps its fragment in an XmlTextInput and steps the tokenizer
// once, because the readers start on the opening tag of the element they are given by name. A
// colour is four bytes: the leading pair of an eight-digit value, then red, green and blue. The
// namespace string goes on the outer element of the fragments that use the a: prefix, so that the
// prefix is bound there.
const char* kA = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";

// The colour of the first colour element inside <a:solidFill>.
std::string ColourOf(const std::string& inner, const drawingml_callbacks* callbacks = nullptr) {
  sheet_test::XmlTextInput in("<a:solidFill " + std::string(kA) + ">" + inner + "</a:solidFill>");
  // EXPECT rather than ASSERT: gtest's ASSERT macros return without a value, which does not
  // compile in a function that returns a string.
  EXPECT_EQ(in.tokenizer.NextToken(&in.token), 0u);
  // The nines show which bytes the reader leaves alone: an unknown element keeps all four, while
  // scrgbClr and hslClr keep only the first, hence the 09 in front of their results.
  uint8_t c[4] = {9, 9, 9, 9};
  EXPECT_EQ(drawingml_read_color(&in.tokenizer, &in.token, "a:solidFill", c, callbacks), kOk) << inner;
  char text[16];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", c[0], c[1], c[2], c[3]);
  return text;
}

// Fractions are cut, not rounded: a scrgbClr channel of 50000 is half of 255, 127.5, and comes out
// as 7F. A hue counts 60000ths of a degree, so 7200000 is 120 degrees, pure green.
TEST(DrawingmlColours, ColourElementsAndTheirTransforms) {
  struct Case {
    const char* xml;
    const char* want;
  } cases[] = {
      {"<a:srgbClr val=\"4F81BD\"/>", "004F81BD"},
      {"<a:srgbClr val=\"FF336699\"/>", "FF336699"},
      // Three quarters of the luminance, hue and saturation kept (Excel's "darker 25%"); 40 % of
      // the way to white (Excel: 95B3D7; the channel function's breakpoints 0.16667 and 0.6667).
      {"<a:srgbClr val=\"4F81BD\"><a:lumMod val=\"75000\"/></a:srgbClr>", "00366092"},
      {"<a:srgbClr val=\"4F81BD\"><a:lumMod val=\"60000\"/><a:lumOff val=\"40000\"/></a:srgbClr>", "0093B3D7"},
      // A lumOff past 1 is white; negative values (written signed) darken.
      {"<a:srgbClr val=\"808080\"><a:lumOff val=\"90000\"/></a:srgbClr>", "00FFFFFF"},
      {"<a:srgbClr val=\"808080\"><a:lumOff val=\"-25000\"/></a:srgbClr>", "00404040"},
      {"<a:srgbClr val=\"808080\"><a:lumMod val=\"-50000\"/></a:srgbClr>", "00000000"},
      {"<a:scrgbClr r=\"100000\" g=\"50000\" b=\"0\"/>", "09FF7F00"},
      {"<a:hslClr hue=\"7200000\" sat=\"100000\" lum=\"50000\"/>", "0900FF00"},
      // A shade of 25000 keeps three quarters of each channel.
      {"<a:srgbClr val=\"00C86400\"><a:shade val=\"25000\"/></a:srgbClr>", "00964B00"},
      {"<a:sysClr val=\"windowText\" lastClr=\"000000\"/>", "00000000"},
      {"<a:prstClr val=\"red\"/>", "FFFFFFFF"},
      // Without callbacks a scheme colour is {0, 0, 0, 0}.
      {"<a:schemeClr val=\"accent1\"/>", "00000000"},
      // No colour element: the colour stays.
      {"<a:other/>", "09090909"},
  };
  for (const Case& c : cases) EXPECT_EQ(ColourOf(c.xml), c.want) << c.xml;
  // Shade and tint of {0, 200, 100, 0}: a quarter kept, a quarter of the way to white.
  struct Mod {
    const char* transform;
    uint8_t want[3];
  } mods[] = {{"<a:shade val=\"75000\"/>", {50, 25, 0}}, {"<a:tint val=\"25000\"/>", {213, 138, 63}}};
  // Worked for the tint: 200 + 55/4 = 213.75, 100 + 155/4 = 138.75 and 0 + 255/4 = 63.75, each cut
  // to the whole number below. The comparison starts at c + 1, so the first byte is not checked.
  for (const Mod& m : mods) {
    uint8_t c[4] = {0, 200, 100, 0};
    sheet_test::XmlTextInput in("<a:srgbClr " + std::string(kA) + " val=\"00C86400\">" + m.transform + "</a:srgbClr>");
    ASSERT_EQ(in.tokenizer.NextToken(&in.token), 0u);
    ASSERT_EQ(drawingml_apply_color_mods(&in.tokenizer, &in.token, "a:srgbClr", 9, c), kOk);
    EXPECT_EQ(std::memcmp(c + 1, m.want, 3), 0) << m.transform;
  }
}

TEST(DrawingmlColours, SchemeColoursComeFromTheCallbacks) {
  // The lambda captures nothing, so it converts to the plain function pointer the struct holds. It
  // knows one name and answers not found for the others.
  drawingml_callbacks callbacks{nullptr, [](void*, const char* name, uint8_t out[4]) -> code_t {
                                  if (std::strcmp(name, "accent2") != 0) return kErrNotFound;
                                  const uint8_t c[4] = {0, 0xC0, 0x50, 0x4D};
                                  std::memcpy(out, c, 4);
                                  return kOk;
                                }};
  EXPECT_EQ(ColourOf("<a:schemeClr val=\"accent2\"/>", &callbacks), "00C0504D");
  sheet_test::XmlTextInput in("<a:solidFill " + std::string(kA) + "><a:schemeClr val=\"tx9\"/></a:solidFill>");
  ASSERT_EQ(in.tokenizer.NextToken(&in.token), 0u);
  uint8_t c[4];
  // The callback's own code must come back unchanged; c was never set, so only the code may be
  // looked at here.
  EXPECT_EQ(drawingml_read_color(&in.tokenizer, &in.token, "a:solidFill", c, &callbacks), kErrNotFound);
}

TEST(DrawingmlColours, ShapePropertiesGradientsAndLines) {
  sheet_test::XmlTextInput in(
      "<c:spPr " + std::string(kA) + "><a:gradFill><a:gsLst><a:gs pos=\"0\"><a:srgbClr val=\"FF0000\"/></a:gs>"
      "<a:gs pos=\"50000\"><a:srgbClr val=\"00FF00\"/></a:gs><a:gs pos=\"100000\"><a:srgbClr val=\"0000FF\"/></a:gs>"
      "</a:gsLst></a:gradFill><a:ln w=\"9525\"><a:solidFill><a:srgbClr val=\"123456\"/></a:solidFill>"
      "<a:prstDash val=\"sysDot\"/></a:ln></c:spPr>");
  ASSERT_EQ(in.tokenizer.NextToken(&in.token), 0u);
  drawingml_shape_props props;
  ASSERT_EQ(drawingml_read_shape_props(&in.tokenizer, &in.token, &props, nullptr), kOk);
  EXPECT_EQ(props.has_fill, 1u);
  // Equals the mean of the stops at 50000 and 100000 with the fraction cut: green 255/2 = 127 and
  // blue 255/2 = 127, with nothing of the red stop at 0.
  const uint8_t mix[4] = {0, 127, 0, 127};
  EXPECT_EQ(std::memcmp(props.fill, mix, 4), 0);
  EXPECT_EQ(props.dash, 0u);  // a dash other than the three named is solid
  const uint8_t line[4] = {0, 0x12, 0x34, 0x56};
  EXPECT_EQ(std::memcmp(props.line, line, 4), 0);
  chart_line l{};
  chart_fill f{};
  // The low bit is set beforehand so that the last check on the line proves the call clears it; in
  // a zeroed struct that check would pass without any work done.
  l.flags = f.flags = 1;
  chart_apply_shape_props(&l, &f, &props);
  EXPECT_EQ(f.kind, 2u);
  EXPECT_EQ(l.weight, 1);
  EXPECT_EQ(l.flags & 1, 0);

  sheet_test::XmlTextInput none("<c:spPr " + std::string(kA) + "><a:noFill/><a:ln><a:noFill/></a:ln></c:spPr>");
  ASSERT_EQ(none.tokenizer.NextToken(&none.token), 0u);
  // props still holds the first fragment's fill and dash, so the checks below also prove that a
  // second read replaces them.
  ASSERT_EQ(drawingml_read_shape_props(&none.tokenizer, &none.token, &props, nullptr), kOk);
  EXPECT_EQ(props.has_fill, 0u);
  EXPECT_EQ(props.dash, 5u);
}

TEST(DrawingmlColours, IndexedColourList) {
  sheet_test::XmlTextInput in("<indexedColors><rgbColor rgb=\"00000000\"/><rgbColor/><rgbColor rgb=\"FF336699\"/>"
                              "<mruColors/></indexedColors>");
  ASSERT_EQ(in.tokenizer.NextToken(&in.token), 0u);
  // An empty array of four-byte elements, one per colour; the reader allocates the storage behind
  // data, and the test frees it at the end.
  grow_array list{4, 0, 0};
  void* data = nullptr;
  ASSERT_EQ(xlsx_read_rgb_list(&in.tokenizer, &in.token, "indexedColors", &list, &data), kOk);
  // Three rgbColor elements give two entries: the one without an rgb attribute is left out, so the
  // third element lands at byte offset 4.
  ASSERT_EQ(list.count, 2u);
  const uint8_t second[4] = {0xFF, 0x33, 0x66, 0x99};
  EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(data) + 4, second, 4), 0);
  grow_array_free(&list, &data);
}

}  // namespace
