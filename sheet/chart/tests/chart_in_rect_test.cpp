// Charts drawn from a chart part into a rectangle (the presentation program's charts): the texts
// the chart puts on the canvas, the title and the category labels from the part's caches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/DXmlTokenizer.h"
#include "common/ICanvas.h"
#include "common/VString.h"
#include "platformlib/DCanvasWin32.h"
#include "platformlib/DFontManagerWin32.h"
#include "platformlib/tests/HostWindow.h"
#include "sheet/chart/chart_in_rect.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"

namespace {

using namespace sheet;

// A bitmap canvas that keeps the text of every run it draws.
class TextKeepingCanvas : public platformlib::DCanvasWin32 {
 public:
  QRESULT DrawTextRun(const VString* text, uint32_t start, uint32_t count, const QPoint* point) override {
    const WCHAR* wide = text->GetWide();
    if (wide != nullptr) {
      std::u16string run(reinterpret_cast<const char16_t*>(wide) + start, count);
      drawn.push_back(sheet_test::U8(run.c_str()));
    }
    return platformlib::DCanvasWin32::DrawTextRun(text, start, count, point);
  }
  std::vector<std::string> drawn;
};

struct Text {
  std::string bytes;
  size_t at = 0;
};
QRESULT ReadText(void* context, uint32_t wanted, uint8_t* buffer, uint32_t* count) {
  auto* t = static_cast<Text*>(context);
  const size_t n = std::min<size_t>(wanted, t->bytes.size() - t->at);
  std::memcpy(buffer, t->bytes.data() + t->at, n);
  t->at += n;
  *count = uint32_t(n);
  return 0;
}
void* Alloc(void*, size_t n) { return std::malloc(n); }
void Free(void*, void* p) { std::free(p); }
void* Resize(void*, void* p, size_t n) { return std::realloc(p, n); }
uint64_t NoLimit() { return ~uint64_t{0}; }
code_t NoColour(void*, const char*, uint8_t out[4]) {
  out[0] = 0xFF;
  out[1] = out[2] = out[3] = 0x80;
  return sheet::kOk;
}
code_t Palette(void*, uint32_t, uint8_t out[4]) { return NoColour(nullptr, nullptr, out); }
int Date1904(void*) { return 1; }

std::string Series(const std::string& name, double scale) {
  std::string cats;
  const char* names[] = {"1st Qtr", "2nd Qtr", "3rd Qtr", "4th Qtr"};
  for (int i = 0; i < 4; ++i)
    cats += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + names[i] + "</c:v></c:pt>";
  std::string vals;
  const double values[] = {8.2, 3.2, 1.4, 1.2};
  for (int i = 0; i < 4; ++i)
    vals += "<c:pt idx=\"" + std::to_string(i) + "\"><c:v>" + std::to_string(values[i] * scale) + "</c:v></c:pt>";
  return "<c:ser><c:tx><c:strRef><c:f>Sheet1!$B$1</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>" +
         name + "</c:v></c:pt></c:strCache></c:strRef></c:tx><c:cat><c:strRef><c:f>Sheet1!$A$2:$A$5</c:f>"
         "<c:strCache><c:ptCount val=\"4\"/>" + cats + "</c:strCache></c:strRef></c:cat><c:val><c:numRef>"
         "<c:f>Sheet1!$B$2:$B$5</c:f><c:numCache><c:ptCount val=\"4\"/>" + vals +
         "</c:numCache></c:numRef></c:val></c:ser>";
}

// A bar chart part as PowerPoint writes one: a c:title without text of its own.
std::string BarChart(const std::string& direction, const std::string& series, const std::string& title,
                     const std::string& deleted) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><c:chartSpace "
         "xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\" "
         "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><c:chart>" + title +
         "<c:autoTitleDeleted val=\"" + deleted + "\"/><c:plotArea><c:layout/><c:barChart><c:barDir val=\"" +
         direction + "\"/><c:grouping val=\"clustered\"/>" + series +
         "<c:axId val=\"7\"/><c:axId val=\"8\"/></c:barChart><c:valAx><c:axId val=\"8\"/><c:scaling/>"
         "<c:majorGridlines/><c:tickLblPos val=\"nextTo\"/></c:valAx><c:catAx><c:axId val=\"7\"/><c:scaling/>"
         "<c:tickLblPos val=\"nextTo\"/></c:catAx></c:plotArea><c:legend><c:legendPos val=\"r\"/></c:legend>"
         "</c:chart></c:chartSpace>";
}

class ChartInRect : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(window_.Get(), nullptr);
    fonts_ = new platformlib::DFontManagerWin32();
    fonts_->Init(window_.Get(), 192);
    canvas_ = new TextKeepingCanvas();
    QRect bounds{0, 0, 480, 360};
    ASSERT_EQ(canvas_->Init(kCanvasBitmap, &bounds, fonts_, window_.Get()), 0u);
    canvas_->SetTextAlign(kCanvasAlignBaseline);
  }
  void TearDown() override {
    if (canvas_ != nullptr) canvas_->Release();
    if (fonts_ != nullptr) fonts_->Release();
  }
  // The texts drawing the part puts on the canvas.
  std::vector<std::string> Drawn(const std::string& xml) {
    canvas_->drawn.clear();
    engine_env env{};
    env.allocator = host_allocator{Alloc, Free, Resize, NoLimit, nullptr};
    chart_draw_request request{nullptr, NoColour, Palette, Date1904, 100, 100, 72, {0, 0, 480, 360}};
    Text text{xml};
    EXPECT_EQ(chart_draw_in_rect(canvas_, ReadText, &text, &env, &request), sheet::kOk);
    return canvas_->drawn;
  }
  static bool Has(const std::vector<std::string>& texts, const std::string& t) {
    return std::find(texts.begin(), texts.end(), t) != texts.end();
  }

  HostWindow window_;
  platformlib::DFontManagerWin32* fonts_ = nullptr;
  TextKeepingCanvas* canvas_ = nullptr;
};

// Text categories label the category axis, bars along either direction; no label stands for a
// category past the last one.
TEST_F(ChartInRect, TextCategoriesLabelTheCategoryAxis) {
  for (const char* direction : {"bar", "col"}) {
    SCOPED_TRACE(direction);
    std::vector<std::string> drawn = Drawn(BarChart(direction, Series("Sales", 1), "", "1"));
    ASSERT_FALSE(drawn.empty());
    for (const char* label : {"1st Qtr", "2nd Qtr", "3rd Qtr", "4th Qtr"}) EXPECT_TRUE(Has(drawn, label)) << label;
    for (const char* number : {"1", "2", "3", "4", "5"}) EXPECT_FALSE(Has(drawn, number)) << number;
    // The value axis keeps its numbers.
    EXPECT_TRUE(Has(drawn, "0"));
  }
}

// A c:title without text is the automatic title: the name of the only series; none when the
// title was deleted, when there is no c:title, or with more than one series.
TEST_F(ChartInRect, AnAutomaticTitleIsTheNameOfTheOnlySeries) {
  const std::string title = "<c:title><c:layout/><c:overlay val=\"0\"/></c:title>";
  struct Case {
    std::string series, title, deleted;
    bool shown;
  } cases[] = {
      {Series("Sales", 1), title, "0", true},
      {Series("Sales", 1), "<c:title/>", "0", true},
      {Series("Sales", 1), title, "1", false},
      {Series("Sales", 1), "", "0", false},
      {Series("Sales", 1) + Series("Costs", 0.5), title, "0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title + " deleted " + c.deleted);
    std::vector<std::string> drawn = Drawn(BarChart("bar", c.series, c.title, c.deleted));
    ASSERT_TRUE(Has(drawn, "1st Qtr"));
    EXPECT_EQ(Has(drawn, "Sales"), c.shown);
    EXPECT_FALSE(Has(drawn, "Costs"));
  }
  // A title of its own is drawn as it stands.
  std::vector<std::string> drawn = Drawn(BarChart(
      "bar", Series("Sales", 1), "<c:title><c:tx><c:rich><a:p><a:r><a:t>Quarters</a:t></a:r></a:p></c:rich></c:tx></c:title>",
      "0"));
  EXPECT_TRUE(Has(drawn, "Quarters"));
  EXPECT_FALSE(Has(drawn, "Sales"));
}

}  // namespace
