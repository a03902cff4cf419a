// Charts in slides: the series values the chart engine reads from each chart part a corpus
// slide frames are the part's cached c:pt values, as python's zipfile and ElementTree read
// them; damaged chart parts and points outside their cache leave the chart out and the rest
// of the slide is drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/tests/ZipCorpusListing.h"
#include "sheet/chart/chart_in_rect.h"
#include "sheet/engine/chart_record.h"
#include "sheet/engine/containers.h"
#include "sheet/formula/values.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/DXmlStream.h"
#include "slides/pptx/tests/PackageModelSupport.h"
#include "slides/pptx/tests/SyntheticPackage.h"
#include "slides/pptx/tools/PptxImage.h"

namespace slides {
namespace {

const std::string kSourceDir = QRN_SOURCE_DIR;

// A read cursor over a string it does not own: the string must outlive it, and `at` counts the
// bytes already handed out, so a test can also tell from it whether anything was read.
struct Text {
  const std::string* bytes;
  uint32_t at;
};
// Hands out the next bytes and moves the cursor. The end of the text is a count of 0 with kOk, not
// an error: with 10 bytes, `at` 8 and 4 wanted it gives 2, and the next call gives 0.
QRESULT ReadText(void* context, uint32_t wanted, uint8_t* buffer, uint32_t* count) {
  auto* t = static_cast<Text*>(context);
  // The unsigned subtraction cannot wrap, because `at` grows only by an `n` that was cut to what
  // is left.
  const uint32_t n = std::min<uint32_t>(wanted, uint32_t(t->bytes->size()) - t->at);
  std::copy_n(t->bytes->data() + t->at, n, buffer);
  t->at += n;
  *count = n;
  return kOk;
}
// The three allocator callbacks stay in the malloc family, so a block from Alloc may go to Resize
// or Free. Their context argument is unused.
void* Alloc(void*, size_t n) { return std::malloc(n); }
void Free(void*, void* p) { std::free(p); }
void* Resize(void*, void* p, size_t n) { return std::realloc(p, n); }
uint64_t NoLimit() { return ~uint64_t{0}; }
// Answers every colour name with success and four zero bytes, so a colour lookup cannot be what
// makes a chart fail here.
sheet::code_t NoColour(void*, const char*, uint8_t out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0;
  return sheet::kOk;
}

// "series<TAB>values" lines of a chart part as the chart engine reads it, or the reader's code.
std::vector<std::string> EngineSeries(const std::string& xml, sheet::code_t* result) {
  sheet::engine_env env{};
  env.allocator = sheet::host_allocator{Alloc, Free, Resize, NoLimit, nullptr};
  // The rectangle is empty because this request only serves the reading; nothing is drawn with it.
  sheet::chart_draw_request request{nullptr, NoColour, nullptr, nullptr, 100, 100, 72, {0, 0, 0, 0}};
  sheet::chart c{};
  Text text{&xml, 0};
  *result = sheet::xlsx_chart_read_stream(&c, ReadText, &text, &env, &request);
  std::vector<std::string> out;
  // The result is part of the loop condition, so a refused chart gives no lines at all, even if
  // some series were read before the error.
  for (uint32_t i = 0; *result == sheet::kOk && i < c.series.count; ++i) {
    auto* s = static_cast<sheet::chart_series*>(sheet::chunk_array_at(&c.series, i));
    std::string values;
    for (uint32_t l = 0; l < s->lists.count; ++l) {
      auto* list = static_cast<sheet::chart_value_list*>(sheet::chunk_array_at(&s->lists, l));
      // A series can hold lists of several kinds; the others would mix foreign entries into the
      // line that is compared.
      if (list->kind != sheet::kChartValues) continue;
      for (uint32_t p = 0; p < list->values.count; ++p) {
        auto* v = static_cast<sheet::calc_value*>(sheet::chunk_array_at(&list->values, p));
        // Starts empty, so a value that is neither a number nor an integer still keeps its place:
        // 1.5, such a value and 3 give "1.5,,3".
        char number[32] = "";
        if (v->kind == sheet::kValueNumber) std::snprintf(number, sizeof number, "%.6g", v->u.d);
        if (v->kind == sheet::kValueInt) std::snprintf(number, sizeof number, "%d", v->u.i);
        values += (p ? "," : "") + std::string(number);
      }
    }
    out.push_back(std::to_string(i) + "\t" + values);
  }
  // Runs after a failed read too, as the reader may have allocated before it stopped. The chart
  // itself is on the stack, so only its contents are freed.
  sheet::chart_free_contents(&c);
  return out;
}

// Gives an empty string when the part does not open. Both streams start as null and are released
// on either path.
std::string PartText(DXmlPowerPointFile* model, const char* name) {
  DXmlStream* stream = nullptr;
  DXmlStream* relationships = nullptr;
  std::string bytes;
  if (model->OpenPart(name, 0, 0, &stream, &relationships) == kOk) {
    bytes = pptxtest::ReadRest(stream, 60000);
  }
  model->ReleaseParts(&stream, &relationships);
  return bytes;
}

TEST(ChartValuesTest, SeriesValuesAreTheCachedPointsPythonReads) {
  std::vector<std::string> packages;
  const std::filesystem::path folder = std::filesystem::path(ziptest::CorpusDir()) / "slideshow";
  std::error_code ec;
  // The overload with an error code does not throw, so a machine without the corpus skips the test
  // instead of failing it.
  if (!std::filesystem::is_directory(folder, ec)) GTEST_SKIP() << "corpus not found";
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().extension() == ".pptx") packages.push_back(e.path().string());
  std::sort(packages.begin(), packages.end());
  std::string command = "/usr/bin/python3 " +
                        ziptest::Quote(kSourceDir + "/slides/pptx/tests/oracles/pptx_charts.py");
  for (const auto& p : packages) command += " " + ziptest::Quote(p);
  std::map<std::string, std::vector<std::string>> theirs;  // package -> "part\tseries\tvalues"
  for (const std::string& line : ziptest::Lines(ziptest::RunCommand(command))) {
    // A line is split at its first two tabs only: C, package, part, series, values gives the
    // package as key and keeps "part, series, values" with its tabs as one string, the same form
    // `ours` is built in.
    const size_t a = line.find('\t'), b = line.find('\t', a + 1);
    if (line[0] == 'C') theirs[line.substr(a + 1, b - a - 1)].push_back(line.substr(b + 1));
  }
  size_t series = 0;
  for (const auto& path : packages) {
    pptxtest::OpenedPackage package(path);
    if (package.Result() != kOk) continue;
    std::vector<std::string> ours;
    int16_t count = 0;
    package.model->GetSlideCount(&count);
    for (int16_t i = 0; i < count; ++i) {
      int32_t id = 0;
      ISlide* slide = nullptr;
      // A slide that does not load is passed over here, but if the script lists charts for it
      // their lines are missing from `ours` and the comparison fails.
      if (package.model->GetSlideIdAt(uint32_t(i), &id) != kOk ||
          package.model->GetSlide(id, &slide) != kOk)
        continue;
      // The part and its frames are reached through the slide, so they are used only before the
      // Release at the end of the loop.
      DXmlSlidePart* part = static_cast<DXmlPowerPointSlide*>(slide)->slide_part();
      for (uint32_t f = 0; f < part->chart_count(); ++f) {
        DXmlChartFrame* frame = nullptr;
        ASSERT_EQ(part->GetChartFrame(f, &frame), kOk);
        sheet::code_t rc = 0;
        for (const std::string& s : EngineSeries(PartText(package.model, frame->name), &rc))
          ours.push_back(std::string(frame->name) + "\t" + s);
        EXPECT_EQ(rc, sheet::kOk) << path << " " << frame->name;
      }
      slide->Release();
    }
    // Indexing adds an empty list for a package the script printed nothing for, which then has to
    // match an empty `ours`.
    std::vector<std::string> want = theirs[path];
    // Slide order and the script's order need not agree, so both sides are sorted. Duplicates
    // stay: a chart framed twice must be listed twice.
    std::sort(ours.begin(), ours.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(ours, want) << path;
    series += ours.size();
  }
  // Without this lower bound the test would pass with nothing compared, for instance when the
  // script printed no lines and no slide had a chart.
  EXPECT_GT(series, 20u);
}

TEST(ChartValuesTest, BrokenChartPartsAreLeftOutAndTheSlideDrawn) {
  const std::string frame =
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"9\" name=\"c\"/><p:cNvGraphicFramePr/>"
      "<p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"914400\" "
      "cy=\"914400\"/></p:xfrm><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/"
      "drawingml/2006/chart\"><c:chart xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/"
      "chart\" r:id=\"rId7\"/></a:graphicData></a:graphic></p:graphicFrame>";
  const std::string shape = pptxtest::Sp(4, "", "", pptxtest::Xfrm(0, 0, 9144, 9144));
  struct Case {
    const char* chart;  // null: no chart part in the package
    const char* what;
  };
  const Case cases[] = {
      {nullptr, "a missing chart part"},
      {"<c:chartSpace xmlns:c=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart>"
       "<c:plotArea><c:barChart><c:ser><c:idx val=\"0\"/><c:val><c:numRef><c:numCache><c:ptCount "
       "val=\"2\"/><c:pt idx=\"5\"><c:v>1</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>"
       "</c:barChart></c:plotArea></c:chart></c:chartSpace>",
       "a point outside its cache"},
      {"<c:chartSpace><c:chart><c:plotArea", "damaged XML"},
  };
  for (const Case& c : cases) {
    // The frame comes before the shape, so a chart error that ended the drawing would lose the
    // shape as well.
    pptxtest::Package package({pptxtest::SlideXml(frame + shape)});
    package.parts["ppt/slides/_rels/slide1.xml.rels"] = pptxtest::Relationships(
        {{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"},
         {"rId7", "chart", "../charts/chart1.xml"}});
    // In the first case the relationship rId7 still names the part, but the package does not
    // contain it.
    if (c.chart != nullptr) package.parts["ppt/charts/chart1.xml"] = c.chart;
    testbinding::TempFolder folder("pptx_chart");
    const std::string path = package.Write(folder.path());
    // Drawn on a canvas: the chart is missing, the slide's result is 0 and its shape is there.
    std::vector<pptximage::Image> images;
    std::vector<QRESULT> results;
    ASSERT_EQ(pptximage::RenderSlides(path, {0}, 240, &images, &results), kOk) << c.what;
    EXPECT_EQ(results.at(0), kOk) << c.what;
    pptxtest::OpenedPackage opened(path);
    ASSERT_EQ(opened.Result(), kOk) << c.what;
    int32_t id = 0;
    ISlide* slide = nullptr;
    ASSERT_EQ(opened.model->GetSlideIdAt(0, &id), kOk);
    ASSERT_EQ(opened.model->GetSlide(id, &slide), kOk);
    DXmlSlidePart* part = static_cast<DXmlPowerPointSlide*>(slide)->slide_part();
    // The frame counts even when its chart cannot be read.
    ASSERT_EQ(part->chart_count(), 1u) << c.what;
    // The same text goes straight to the reader, to show that the slide succeeds although the
    // reader fails. A missing part has no text to try.
    if (c.chart != nullptr) {
      sheet::code_t rc = 0;
      EngineSeries(c.chart, &rc);
      EXPECT_NE(rc, sheet::kOk) << c.what << ": the reader refuses it";
      // Only this case expects one exact code: its cache declares 2 points, so indexes 0 and 1,
      // and the point has index 5.
      if (std::string(c.what) == "a point outside its cache") {
        EXPECT_EQ(rc, sheet::kErrUnknown) << c.what;
      }
    }
    slide->Release();
  }
}

// A frame scaled to no width or no height draws nothing and answers 0; it reads nothing either.
TEST(ChartValuesTest, AnEmptyRectangleDrawsNothing) {
  sheet::engine_env env{};
  env.allocator = sheet::host_allocator{Alloc, Free, Resize, NoLimit, nullptr};
  // Reading this text could not succeed, so kOk together with an untouched cursor shows that the
  // rectangle is tested before any input is taken.
  const std::string damaged = "<c:chartSpace";
  const int32_t rects[2][4] = {{0, 0, 0, 40}, {0, 0, 40, 0}};
  for (const int32_t* rect : rects) {
    sheet::chart_draw_request request{nullptr, NoColour, nullptr, nullptr, 100, 100, 72,
                                      {rect[0], rect[1], rect[2], rect[3]}};
    Text text{&damaged, 0};
    // Any canvas will do: nothing is drawn on it.
    EXPECT_EQ(sheet::chart_draw_in_rect(reinterpret_cast<ICanvas*>(&text), ReadText, &text, &env,
                                        &request),
              sheet::kOk);
    EXPECT_EQ(text.at, 0u);
  }
}

}  // namespace
}  // namespace slides
