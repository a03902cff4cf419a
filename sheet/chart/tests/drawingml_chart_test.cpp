// DrawingML chart parts read into the chart record: groups and their options, series with their
// caches, markers and data points, axes, titles (UTF-8 texts decoded), up/down bars, and
// hostile parts that end with result codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "sheet/chart/drawingml_chart.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"

namespace {

using namespace sheet;
using sheet::kOk;
using sheet_test::U8;
using sheet_test::TestAllocator;
using sheet_test::MakeRawAllocator;

// Part writes these declarations into the root element, so the c: and a: prefixes used in the
// fragments below are bound to their namespaces.
const char* kNs =
    "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"";

// The fragments land at three depths: space_extra directly under the root, ahead of c:chart;
// chart_extra inside c:chart, ahead of the plot area; plot after the empty layout. A style
// therefore goes in space_extra and a title in chart_extra.
std::string Part(const std::string& plot, const std::string& chart_extra = "", const std::string& space_extra = "") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><c:chartSpace " + std::string(kNs) + ">" + space_extra +
         "<c:chart>" + chart_extra + "<c:plotArea><c:layout/>" + plot + "</c:plotArea></c:chart></c:chartSpace>";
}

// Holds one read and everything it allocates. The allocator is declared first and so destroyed
// last, and the destructor body runs before any member goes, so the chart is freed while its
// allocator still exists.
struct Read {
  TestAllocator allocator;
  engine_env env{};
  chart c{};
  chart_entry entry{};
  code_t rc = kOk;
  // The result code is stored rather than asserted, so the same helper serves parts that must
  // fail. The text input lives only until the constructor returns; tests look at c and entry
  // afterwards.
  explicit Read(const std::string& xml) {
    env.allocator = MakeRawAllocator(&allocator);
    chart_init(&c, &env);
    sheet_test::XmlTextInput in(xml);
    rc = xlsx_chart_read(&in.tokenizer, &c, &entry, nullptr);
  }
  ~Read() {
    // This also runs after a failed read, when the chart may be only partly filled. A part_ref
    // that was not set is still null from the zero initialisation, which std::free accepts.
    chart_free_contents(&c);
    std::free(entry.part_ref);
  }
  // Callers assert the count first, because the returned pointer is dereferenced without a check.
  chart_series* Series(uint32_t i) { return static_cast<chart_series*>(chunk_array_at(&c.series, i)); }
  chart_axis* Axis(uint32_t i) { return static_cast<chart_axis*>(chunk_array_at(&c.axes, i)); }
};

// The idx is fixed at 0, so charts built with several of these hold series of equal idx. The cases
// below still expect each to be counted.
std::string Ser(const std::string& inner) { return "<c:ser><c:idx val=\"0\"/>" + inner + "</c:ser>"; }

TEST(DrawingmlChart, GroupsGiveTypeFlagsAndOptions) {
  struct Case {
    const char* name;
    std::string group;
    uint32_t type;
    uint8_t flags;
    // Without an element for them, overlap is 0 and gap 150. A given gap is held to 0..500: 700 is
    // read as 500 and -20 as 0.
    int16_t overlap, gap;
    // Rows whose groups hold no series leave this out and get 0.
    uint32_t series = 0;
  } cases[] = {
      {"stacked bar", "<c:barChart><c:barDir val=\"bar\"/><c:grouping val=\"stacked\"/><c:overlap val=\"100\"/></c:barChart>",
       kChartBar, 0x09, 100, 150},
      {"percent column", "<c:barChart><c:barDir val=\"col\"/><c:grouping val=\"percentStacked\"/></c:barChart>",
       kChartBar, 0x03, 0, 150},
      {"3-D pie", "<c:pie3DChart><c:varyColors val=\"1\"/></c:pie3DChart>", kChartPie, 0x24, 0, 150},
      {"doughnut", "<c:doughnutChart></c:doughnutChart>", kChartPie, 0, 0, 150},
      {"radar", "<c:radarChart></c:radarChart>", kChartOther, 0, 0, 150},
      {"gap past 500", "<c:barChart><c:gapWidth val=\"700\"/></c:barChart>", kChartBar, 0, 0, 500},
      {"negative gap", "<c:barChart><c:gapWidth val=\"-20\"/></c:barChart>", kChartBar, 0, 0, 0},
      {"stock", "<c:stockChart><c:hiLowLines/></c:stockChart>", kChartLine, 0x10, 0, 150},
      {"area 3-D", "<c:area3DChart><c:grouping val=\"standard\"/></c:area3DChart>", kChartArea, 0x04, 0, 150},
      // Several groups apply in turn: the last one's type stays, with the options the groups
      // left; each adds its series. High-low lines in any group make the chart a stock chart.
      {"bar and line",
       "<c:barChart><c:barDir val=\"bar\"/><c:grouping val=\"stacked\"/><c:overlap val=\"100\"/>" + Ser("") +
           "</c:barChart><c:lineChart><c:grouping val=\"standard\"/><c:varyColors val=\"1\"/>" + Ser("") +
           Ser("") + "</c:lineChart>",
       kChartLine, 0x20, 100, 150, 3},
      {"line and 3-D column",
       "<c:lineChart><c:grouping val=\"percentStacked\"/>" + Ser("") +
           "</c:lineChart><c:bar3DChart><c:barDir val=\"bar\"/><c:gapWidth val=\"40\"/>" + Ser("") +
           "</c:bar3DChart>",
       kChartBar, 0x0F, 0, 40, 2},
      {"column and line with high-low lines",
       "<c:barChart>" + Ser("") + "</c:barChart><c:lineChart>" + Ser("") + "<c:hiLowLines/></c:lineChart>",
       kChartLine, 0x10, 0, 150, 2},
      {"stock and column",
       "<c:stockChart>" + Ser("") + "<c:hiLowLines/></c:stockChart><c:barChart>" + Ser("") + "</c:barChart>",
       kChartBar, 0x10, 0, 150, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // A new reader for each row keeps options of one chart from reaching the next.
    Read r(Part(k.group));
    // A failed ASSERT leaves the whole test, so the rows after it are not run; the EXPECT lines
    // below let the loop go on.
    ASSERT_EQ(r.rc, kOk);
    EXPECT_EQ(r.c.type, k.type);
    EXPECT_EQ(r.c.flags, k.flags);
    EXPECT_EQ(r.c.overlap, k.overlap);
    EXPECT_EQ(r.c.gap_width, k.gap);
    EXPECT_EQ(r.c.series.count, k.series);
  }
}

TEST(DrawingmlChart, SeriesCachesMarkersAndDataPoints) {
  // The value cache declares four points but lists only 0 and 3, and the data point carries its
  // own marker beside the series-wide one. The checks below rest on both.
  Read r(Part("<c:lineChart>" +
              Ser("<c:tx><c:strRef><c:f>Sheet1!$B$1</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\">"
                  "<c:v>Umsatz \xC3\xBC \xE2\x82\xAC</c:v></c:pt></c:strCache></c:strRef></c:tx>"
                  "<c:marker><c:symbol val=\"none\"/></c:marker>"
                  "<c:dPt><c:idx val=\"2\"/><c:marker><c:symbol val=\"diamond\"/><c:size val=\"7\"/></c:marker></c:dPt>"
                  "<c:cat><c:strRef><c:strCache><c:ptCount val=\"3\"/>"
                  "<c:pt idx=\"0\"><c:v>Gr\xC3\xBC\x6E</c:v></c:pt><c:pt idx=\"1\"><c:v>b&amp;c</c:v></c:pt>"
                  "<c:pt idx=\"2\"><c:v>\xE6\x97\xA5</c:v></c:pt></c:strCache></c:strRef></c:cat>"
                  "<c:val><c:numRef><c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"4\"/>"
                  "<c:pt idx=\"0\"><c:v>1.5</c:v></c:pt><c:pt idx=\"3\"><c:v>-2</c:v></c:pt></c:numCache>"
                  "</c:numRef></c:val>") +
              "</c:lineChart>"));
  ASSERT_EQ(r.rc, kOk);
  ASSERT_EQ(r.c.series.count, 1u);
  chart_series* s = r.Series(0);
  // Texts are UTF-8 in the part: decoded, not taken byte by byte.
  EXPECT_EQ(U8(s->name), "Umsatz \xC3\xBC \xE2\x82\xAC");
  // The categories come from a string cache, so they count as labels.
  EXPECT_EQ(s->categories_are_labels, 1);
  chart_value_list* cats = chart_series_find_values(s, kChartCategories);
  ASSERT_NE(cats, nullptr);
  ASSERT_EQ(cats->values.count, 3u);
  const char* want_cats[] = {"Gr\xC3\xBCn", "b&c", "\xE6\x97\xA5"};
  for (uint32_t i = 0; i < 3; ++i) {
    auto* v = static_cast<calc_value*>(chunk_array_at(&cats->values, i));
    // The kind is asserted before the text member is read, as a value of another kind holds no
    // text there.
    ASSERT_EQ(v->kind, kValueText);
    EXPECT_EQ(U8(v->u.text), want_cats[i]);
  }
  chart_value_list* vals = chart_series_find_values(s, kChartValues);
  ASSERT_NE(vals, nullptr);
  // The length comes from the declared count, not from the points listed: points 1 and 2 are
  // missing in the part, yet the list has four entries and point 3 keeps its index.
  ASSERT_EQ(vals->values.count, 4u);
  EXPECT_DOUBLE_EQ(chart_values_number_at(vals, 0), 1.5);
  // A point the cache leaves out reads as empty, which keeps it apart from a real 0.
  EXPECT_EQ(static_cast<calc_value*>(chunk_array_at(&vals->values, 1))->kind, kValueEmpty);
  EXPECT_DOUBLE_EQ(chart_values_number_at(vals, 3), -2);
  // The series-wide marker first, the data point's after it.
  ASSERT_EQ(s->markers.count, 2u);
  auto* m0 = static_cast<chart_marker*>(chunk_array_at(&s->markers, 0));
  auto* m1 = static_cast<chart_marker*>(chunk_array_at(&s->markers, 1));
  // This value in place of a point index marks the marker that applies to the whole series.
  EXPECT_EQ(m0->point, kChartAllPoints);
  // The symbol "none" is stored as 0, and the size stays 0 because the part gives none.
  EXPECT_EQ(m0->symbol, 0u);
  EXPECT_EQ(m0->size, 0u);
  EXPECT_EQ(m1->point, 2);
  EXPECT_EQ(m1->symbol, 2u);
  // Sizes are stored times 20: 7 * 20 = 140.
  EXPECT_EQ(m1->size, 140u);
}

TEST(DrawingmlChart, AxesTitlesAndUpDownBars) {
  // Two paragraphs, the second with run properties ahead of its text. The expected title joins
  // them with one line feed and none at the end.
  std::string title =
      "<c:title><c:tx><c:rich><a:bodyPr/><a:p><a:r><a:t>Erste \xC3\xA9</a:t></a:r></a:p>"
      "<a:p><a:r><a:rPr/><a:t>zweite</a:t></a:r></a:p></c:rich></c:tx></c:title>";
  Read r(Part("<c:scatterChart><c:scatterStyle val=\"lineMarker\"/></c:scatterChart>"
              "<c:valAx><c:axId val=\"1\"/><c:scaling><c:max val=\"10\"/><c:min val=\"2\"/></c:scaling>"
              "<c:majorGridlines/><c:numFmt formatCode=\"0%\" sourceLinked=\"0\"/><c:majorUnit val=\"2\"/></c:valAx>"
              "<c:valAx><c:axId val=\"2\"/><c:scaling/></c:valAx>",
              title + "<c:dispBlanksAs val=\"zero\"/>", "<c:style val=\"26\"/>"));
  ASSERT_EQ(r.rc, kOk);
  // Each paragraph a line, as the .xls title holds its lines.
  EXPECT_EQ(U8(r.c.title.text), "Erste \xC3\xA9\nzweite");
  EXPECT_EQ(r.c.blanks, 2u);
  // The style is kept in the chart's entry, unlike the blanks setting, which is in the chart
  // record itself.
  EXPECT_EQ(r.entry.words[kChartEntryStyle], 26u);
  ASSERT_EQ(r.c.axes.count, 2u);
  // The part numbers its axes 1 and 2; the record is expected to hold 0 and 1.
  EXPECT_EQ(r.Axis(0)->id, 0u);
  EXPECT_EQ(r.Axis(1)->id, 1u);
  EXPECT_EQ(r.Axis(0)->parts, 0x05);
  EXPECT_EQ(U8(r.Axis(0)->number_format), "0%");
  EXPECT_DOUBLE_EQ(r.Axis(0)->maximum, 10);
  EXPECT_DOUBLE_EQ(r.Axis(0)->minimum, 2);
  // Three of five bits are cleared, leaving 0x14. The axis gives three scaling values: maximum,
  // minimum and major unit.
  EXPECT_EQ(r.Axis(0)->scaling, 0x1F & ~0x0B);
  // Up/down bar gaps: 150 gives 210; past 500 the gap is clamped to 0 rather than wrapping.
  struct Gap {
    // Kept as text so that a negative number, or one too large for 32 signed bits, reaches the
    // reader as written.
    const char* val;
    uint16_t gap;
  } gaps[] = {{"150", 210}, {"0", 300}, {"-20", 300}, {"500", 0}, {"600", 0}, {"4000000000", 0}};
  // The expected gaps fit 300 - val * 3 / 5 with val held to 0..500: 150 gives 300 - 90 = 210 and
  // -20 counts as 0, giving 300. Unclamped, 600 would come to -60, which an unsigned 16-bit field
  // would hold as 65476.
  for (const Gap& g : gaps) {
    // This gap width sits inside the up/down bars element and is checked in up_down_gap, a field
    // apart from the group's own gap_width.
    Read bars(Part("<c:stockChart><c:upDownBars><c:gapWidth val=\"" + std::string(g.val) +
                   "\"/><c:upBars/><c:downBars/></c:upDownBars></c:stockChart>"));
    ASSERT_EQ(bars.rc, kOk) << g.val;
    EXPECT_EQ(bars.c.has_up_down_bars, 1);
    EXPECT_EQ(bars.c.up_down_gap, g.gap) << g.val;
  }
}

TEST(DrawingmlChart, HostilePartsEndWithCodes) {
  // Wraps the fragment in the value cache of a bar series, so an error raised there has to pass up
  // through series, group and plot area to reach the result code.
  auto cache = [](const std::string& inner) {
    return Part("<c:barChart>" + Ser("<c:val><c:numRef><c:numCache>" + inner + "</c:numCache></c:numRef></c:val>") +
                "</c:barChart>");
  };
  // Point indexes start at 0, so index 5 is already outside a count of 5. The counts 65536 and
  // 65537 pin both sides of the limit. The cut-off row keeps 200 characters, which ends the text
  // inside the opening tag of the plot area.
  struct Case {
    const char* name;
    std::string xml;
    code_t rc;
  } cases[] = {
      {"point outside the count", cache("<c:ptCount val=\"5\"/><c:pt idx=\"5\"><c:v>1</c:v></c:pt>"), kErrUnknown},
      {"point without a count", cache("<c:pt idx=\"0\"><c:v>1</c:v></c:pt>"), kErrUnknown},
      {"point without idx", cache("<c:ptCount val=\"1\"/><c:pt><c:v>1</c:v></c:pt>"), kErrNotFound},
      {"count without val", cache("<c:ptCount/>"), kErrNotFound},
      // A count is filled at once: billions of points are refused, not appended.
      {"count of billions", cache("<c:ptCount val=\"4000000000\"/>"), kErrUnknown},
      {"count past 65536", cache("<c:ptCount val=\"65537\"/>"), kErrUnknown},
      {"count of 65536", cache("<c:ptCount val=\"65536\"/>"), kOk},
      {"style without val", Part("<c:barChart/>", "", "<c:style/>"), kErrNotFound},
      {"varyColors without val", Part("<c:pieChart><c:varyColors/></c:pieChart>"), kErrNotFound},
      {"marker size without val", Part("<c:lineChart>" + Ser("<c:marker><c:size/></c:marker>") + "</c:lineChart>"),
       kErrNotFound},
      {"cut off", Part("<c:barChart>").substr(0, 200), code_t(xmlResultEndOfInput)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // For failing rows the destructor matters too: it must release whatever was read before the
    // error.
    Read r(k.xml);
    EXPECT_EQ(r.rc, k.rc);
  }
}

// The title reader of the chart list: the title, the number, whether the type is shown.
TEST(DrawingmlChart, TitleAndShownTypeForTheChartList) {
  // Lets the title reader start over on the same text. Restart has the plain callback form with a
  // void context, so the input is handed through that pointer.
  struct Input {
    sheet_test::XmlTextInput* in;
    std::string xml;
    static code_t Restart(void* c) {
      Input* i = static_cast<Input*>(c);
      // The position goes back to 0 before Start, so that whatever the tokenizer reads from then
      // on comes from the beginning of the text.
      i->in->at = 0;
      DXmlTokenizer& t = i->in->tokenizer;
      t.Start(
          [](void* context, uint32_t n, uint8_t* buffer, uint32_t* count) -> QRESULT {
            // The lambda captures nothing, as it must to convert to a plain function pointer; the
            // input arrives as context instead.
            auto* in = static_cast<sheet_test::XmlTextInput*>(context);
            // The position grows only by what was copied, so it cannot pass the size and the
            // subtraction cannot wrap. With 250 bytes and requests of 100, the counts are 100,
            // 100, 50 and then 0 at the end.
            size_t left = in->text.size() - in->at;
            *count = uint32_t(left < n ? left : n);
            std::memcpy(buffer, in->text.data() + in->at, *count);
            in->at += *count;
            return 0;
          },
          i->in);
      return kOk;
    }
  };
  // The multi-line title has four paragraphs but three expected lines, so one of the two empty
  // paragraphs adds no line. The expected kind is 1 for the radar chart and 0 both for a bar chart
  // and for a plot area without a group.
  struct Case {
    const char* name;
    std::string xml;
    const char* title;
    uint32_t kind;
  } cases[] = {
      {"titled column", Part("<c:barChart/>", "<c:title><c:tx><c:rich><a:p><a:r><a:t>T\xC3\xBC</a:t></a:r></a:p>"
                                                "</c:rich></c:tx></c:title><c:autoTitleDeleted val=\"0\"/>"),
       "T\xC3\xBC", 0},
      {"title of three lines, the second empty",
       Part("<c:barChart/>", "<c:title><c:tx><c:rich><a:p><a:r><a:t>Costs</a:t></a:r></a:p><a:p><a:pPr/>"
                             "<a:endParaRPr/></a:p><a:p/><a:p><a:r><a:t>per year</a:t></a:r></a:p></c:rich></c:tx>"
                             "</c:title>"),
       "Costs\n\nper year", 0},
      {"untitled radar", Part("<c:radarChart><c:ser/></c:radarChart>", "<c:autoTitleDeleted val=\"1\"/>"), "", 1},
      {"no group", Part(""), "", 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    sheet_test::XmlTextInput in(k.xml);
    Input input{&in, k.xml};
    // Zeroed so that the checks and the frees below meet null pointers where the reader sets
    // nothing.
    chart_entry entry{};
    chart_text title{};
    ASSERT_EQ(xlsx_chart_read_title(&in.tokenizer, Input::Restart, &input, "xl/charts/chart1.xml", 3, &entry, &title),
              kOk);
    // A chart without a title may leave the text null; that counts as an empty title and is not
    // passed to U8.
    EXPECT_EQ(title.text != nullptr ? U8(title.text) : "", k.title);
    EXPECT_EQ(entry.kind, k.kind);
    EXPECT_EQ(entry.words[kChartEntryNumber], 3u);
    EXPECT_STREQ(static_cast<char*>(entry.part_ref), "xl/charts/chart1.xml");
    // No Read object owns these results, so the test releases the title and the part name itself
    // on each pass.
    std::free(title.text);
    std::free(entry.part_ref);
  }
}

}  // namespace
