// Drawing on the default screen (480x640 at 192 dpi), over a LibreOffice-made document
// (data/make_drawing_fixture.py): the seventeen underlines, strikes, tab leaders, the selection,
// list numbers, the page-break rule and a picture, and over a second one (data/
// make_marks_fixture.py) note and comment references and a picture whose file is not there,
// each line drawn on the off-screen canvas and its pixels read where the decoration must be;
// a picture that cannot be decoded drawn as missing; the documents' screens, and corpus
// pictures and objects, written as PNG snapshots
// (snapshots/ in the build folder) to be looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/graphics/GdiObjects.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/DViewBlockManager.h"
#include "word/layout/tests/DocumentView.h"
#include "word/layout/tests/StoryView.h"
#include "word/model/IModel.h"

namespace {

using word::viewtest::DocumentView;

using word::viewtest::FixturePath;

bool Dark(uint32_t rgb) {
  return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF) < 3 * 128;
}

// One line drawn alone at the top of the off-screen canvas, and what the engine knows of it.
struct DrawnLine {
  int32_t start = 0, next = 0, height = 0, baseline = 0, width = 0;
  std::vector<int32_t> x;  // the left edge of each character, and behind the last
  std::vector<uint32_t> pixels;

  bool At(int32_t px, int32_t py) const {
    return px >= 0 && px < width && py >= 0 && py < height &&
           Dark(pixels[static_cast<size_t>(py) * width + px]);
  }
  // The share of dark pixels of the row between two x.
  double Coverage(int32_t row, int32_t from, int32_t to) const {
    if (to <= from) return 0;
    int dark = 0;
    for (int32_t px = from; px < to; ++px) dark += At(px, row) ? 1 : 0;
    return static_cast<double>(dark) / (to - from);
  }
  int32_t X(int32_t position) const { return x[static_cast<size_t>(position - start)]; }
};

// One line drawn alone at the top of the off-screen canvas at the pane's width.
DrawnLine DrawAlone(DocumentView* view, int32_t start, int32_t limit, bool selection) {
  DrawnLine line;
  int32_t width = view->screen.canvases().Metrics().view_width;
  int32_t margin = view->screen.canvases().Metrics().margin;
  word::DLineRequest request{0, start, limit, width, margin, margin};
  int32_t next = 0, height = 0;
  EXPECT_EQ(view->engine.RenderLine(&request, &next, &height, nullptr), kOk);
  word::DLineDrawContext draw{};
  draw.destination = QRect{0, 0, width, height};
  draw.source = QRect{0, 0, width, height};
  draw.mark_selection = selection;
  EXPECT_EQ(view->engine.RenderLine(&request, &next, &height, &draw), kOk);
  line.start = start;
  line.next = next;
  line.height = height;
  line.width = width;
  line.baseline = view->engine.SpaceAbove() + view->engine.Ascent();
  for (const word::DCharRecord& c : view->engine.Chars()) line.x.push_back(c.x);
  line.pixels = view->Pixels(1, QRect{0, 0, width, height});
  return line;
}

class DrawingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_ = std::make_unique<DocumentView>(FixturePath("drawing.doc"));
    ASSERT_EQ(view_->status(), kOk);
    paragraphs_ = word::viewtest::MainStoryParagraphs(view_->loaded.model.get());
    ASSERT_GE(paragraphs_.size(), 30u);
    width_ = view_->screen.canvases().Metrics().view_width;
    margin_ = view_->screen.canvases().Metrics().margin;
  }

  DrawnLine Draw(int32_t start, int32_t limit, bool selection = false) {
    return DrawAlone(view_.get(), start, limit, selection);
  }

  // The underlined words of paragraph k ("one " and then the decorated text).
  DrawnLine Decorated(size_t k) { return Draw(paragraphs_[k].first, paragraphs_[k].second); }

  std::unique_ptr<DocumentView> view_;
  std::vector<std::pair<int32_t, int32_t>> paragraphs_;
  int32_t width_ = 0, margin_ = 0;
};

constexpr int32_t kDecorated = 4;   // "one " comes first
constexpr int32_t kTextLength = 22;  // "came across more rooms"

// The screens of a document from its start, a page apart, as PNG files of the whole screen;
// each compared with the same screen of a fresh view of the document (its own model, canvases
// and caches, laid out anew): the pixels agree, every screen has ink in the pane, and each
// page shows other pixels than the one before it (the scroll moved the text).
void WriteSnapshots(DocumentView* view, const std::string& name, int pages) {
  std::vector<word::viewtest::ScreenPixels> written;
  word::viewtest::WriteScreenSnapshots(&view->screen, &view->context, &view->window, name, pages,
                                       nullptr, &written);
  ASSERT_FALSE(written.empty()) << name;
  DocumentView fresh(view->loaded.path);
  ASSERT_EQ(fresh.status(), kOk);
  std::vector<word::viewtest::ScreenPixels> again;
  word::viewtest::WriteScreenSnapshots(&fresh.screen, &fresh.context, &fresh.window, "", pages,
                                       nullptr, &again);
  ASSERT_EQ(written.size(), again.size()) << name << ": pages shown";
  // The fresh view drew each of its screens itself: the host screen was drawn on after the
  // first view's last screen and between its own.
  EXPECT_GT(again[0].changes, written.back().changes) << name;
  for (size_t page = 1; page < again.size(); ++page) EXPECT_GT(again[page].changes, again[page - 1].changes);
  const int32_t view_width = view->screen.canvases().Metrics().view_width;
  for (size_t page = 0; page < written.size(); ++page) {
    SCOPED_TRACE(name + " page " + std::to_string(page));
    const auto& shown = written[page];
    ASSERT_EQ(shown.width, again[page].width);
    ASSERT_EQ(shown.height, again[page].height);
    size_t differing = 0, ink = 0;
    for (size_t i = 0; i < shown.rgb.size(); ++i) differing += shown.rgb[i] != again[page].rgb[i];
    EXPECT_EQ(differing, 0u) << "pixels unlike the fresh view's";
    // The pane: inside the screen's frame (four pixels at either edge, 20 rows at top and foot).
    for (int y = 20; y + 20 < shown.height; ++y) {
      for (int x = 4; x + 4 < view_width; ++x) ink += Dark(shown.rgb[static_cast<size_t>(y) * shown.width + x]);
    }
    EXPECT_GT(ink, 100u) << "no text in the pane";
    if (page > 0) {
      EXPECT_NE(shown.rgb, written[page - 1].rgb) << "the page did not move";
    }
  }
}

TEST_F(DrawingTest, TheScreensAreWrittenAsSnapshots) {
  WriteSnapshots(view_.get(), "drawing", 4);
  std::filesystem::path picture = word::doctest::CorpusDocument("picture.doc");
  if (picture.empty() || !std::filesystem::exists(picture)) GTEST_SKIP() << "the corpus is absent";
  DocumentView view(picture);
  ASSERT_EQ(view.status(), kOk);
  WriteSnapshots(&view, "picture", 2);
}

// The marks' fixture (data/make_marks_fixture.py): a footnote's and an endnote's reference
// raised and coloured, a comment's mark on its background, a picture whose linked file is not
// there drawn as the unknown object's placeholder.
TEST(DrawingMarks, ReferenceMarksAreRaisedAndAPictureNotThereIsAPlaceholder) {
  DocumentView view(FixturePath("marks.doc"));
  ASSERT_EQ(view.status(), kOk);
  auto paragraphs = word::viewtest::MainStoryParagraphs(view.loaded.model.get());
  ASSERT_GE(paragraphs.size(), 4u);
  auto coloured = [](uint32_t rgb, bool yellow) {
    uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return yellow ? r > 200 && g > 200 && b < 100 : b > 150 && r < 100 && g < 100;
  };
  struct Case {
    const char* name;
    uint32_t kind;
    bool yellow;  // a background rather than coloured ink
  } cases[] = {{"footnote", word::kCharFootnoteReference, false},
               {"endnote", word::kCharEndnoteReference, false},
               {"comment", word::kCharCommentReference, true}};
  for (size_t k = 0; k < std::size(cases); ++k) {
    SCOPED_TRACE(cases[k].name);
    DrawnLine line = DrawAlone(&view, paragraphs[k].first, paragraphs[k].second, false);
    const auto& chars = view.engine.Chars();
    auto mark = std::find_if(chars.begin(), chars.end(),
                             [&](const word::DCharRecord& c) { return c.kind == cases[k].kind; });
    ASSERT_NE(mark, chars.end());
    int32_t from = mark->x, to = (mark + 1)->x;
    ASSERT_GT(to, from);
    int32_t lowest = -1, hits = 0;
    for (int32_t row = 0; row < line.height; ++row) {
      for (int32_t px = from; px < to; ++px) {
        if (!coloured(line.pixels[static_cast<size_t>(row) * line.width + px], cases[k].yellow)) continue;
        ++hits;
        lowest = row;
      }
    }
    EXPECT_GT(hits, 10);
    // A note's reference stands above the baseline, raised as superscript.
    if (!cases[k].yellow) {
      EXPECT_LT(lowest, line.baseline - 4);
    }
  }
  DrawnLine line = DrawAlone(&view, paragraphs[3].first, paragraphs[3].second, false);
  const auto& chars = view.engine.Chars();
  auto object = std::find_if(chars.begin(), chars.end(),
                             [](const word::DCharRecord& c) { return c.object_kind == 4; });
  ASSERT_NE(object, chars.end());
  int32_t side = 0;
  ASSERT_EQ(view.screen.canvases().GetPlaceholderSize(4, &side, nullptr), kOk);
  int32_t left = object->x;
  int red = 0;
  for (int32_t row = 0; row < line.height; ++row) {
    for (int32_t px = left; px < left + side; ++px) {
      uint32_t rgb = line.pixels[static_cast<size_t>(row) * line.width + px];
      red += ((rgb >> 16) & 0xFF) > 200 && ((rgb >> 8) & 0xFF) < 60 ? 1 : 0;
    }
  }
  EXPECT_EQ(red, (side / 2) * (side / 2)) << "the placeholder's mark";
}

// A picture whose data cannot be decoded (data/make_missing_picture.py spoils the fixture's)
// is drawn as missing: its box, grey with a cross and a frame, at the picture's size.
TEST(DrawingMarks, APictureThatCannotBeDecodedIsDrawnAsMissing) {
  DocumentView view(FixturePath("missing_picture.doc"));
  ASSERT_EQ(view.status(), kOk);
  auto paragraphs = word::viewtest::MainStoryParagraphs(view.loaded.model.get());
  ASSERT_GE(paragraphs.size(), 30u);
  DrawnLine line = DrawAlone(&view, paragraphs[29].first, paragraphs[29].second, false);
  const auto& chars = view.engine.Chars();
  auto picture = std::find_if(chars.begin(), chars.end(),
                              [](const word::DCharRecord& c) { return c.kind == word::kCharPicture; });
  ASSERT_NE(picture, chars.end());
  int32_t left = picture->x;
  int32_t width = (picture + 1)->x - left - view.screen.canvases().Metrics().unit;
  ASSERT_GT(width, 8);
  int grey = 0, dark = 0, top = line.height, bottom = -1;
  for (int32_t row = 0; row < line.height; ++row) {
    for (int32_t px = left; px < left + width; ++px) {
      uint32_t rgb = line.pixels[static_cast<size_t>(row) * line.width + px];
      uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
      if (r > 150 && r < 230 && std::abs(static_cast<int>(r) - static_cast<int>(g)) < 16 &&
          std::abs(static_cast<int>(g) - static_cast<int>(b)) < 16) {
        ++grey;
      }
      if (Dark(rgb)) {
        ++dark;
        top = std::min(top, row);
        bottom = std::max(bottom, row);
      }
    }
  }
  EXPECT_GT(grey, width * (bottom - top) / 2) << "the box is grey: "
      << std::hex << line.pixels[static_cast<size_t>(top + 3) * line.width + left + width / 2];
  // The frame's top and bottom rows and the cross between them.
  EXPECT_GE(line.Coverage(top, left, left + width), 0.99);
  EXPECT_GE(line.Coverage(bottom, left, left + width), 0.99);
  int32_t middle = (top + bottom) / 2;
  EXPECT_LT(line.Coverage(middle, left + 1, left + width - 1), 0.2) << "a cross, not a fill";
  EXPECT_GT(line.Coverage(middle, left + 1, left + width - 1), 0);
  std::filesystem::create_directories("snapshots");
  WriteSnapshots(&view, "missing_picture", 3);
}

// The colours' fixture (data/make_colours_fixture.py): the view draws no page colour and no
// cell shading, so white words are drawn black unless their own background stands behind them.
TEST(DrawingColours, WhiteWordsWithoutABackgroundOfTheirOwnAreDrawnBlack) {
  DocumentView view(FixturePath("colours.doc"));
  ASSERT_EQ(view.status(), kOk);
  auto paragraphs = word::viewtest::MainStoryParagraphs(view.loaded.model.get());
  ASSERT_GE(paragraphs.size(), 4u);
  struct Case {
    size_t paragraph;
    const char* what;
    bool on_black;  // dark ground with light letters, else dark letters on the white pane
  } cases[] = {{0, "white on the page", false},
               {1, "white on black", true},
               {2, "white in a black cell", false},
               {paragraphs.size() - 1, "black words", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto& [start, end] = paragraphs[c.paragraph];
    DrawnLine line = DrawAlone(&view, start, end, false);
    const int32_t length = static_cast<int32_t>(std::string(c.what).size());
    ASSERT_GT(static_cast<int32_t>(line.x.size()), length);
    // The letters' band: from the top of the ascent to the baseline, over the words.
    int dark = 0, all = 0;
    for (int32_t row = line.baseline - view.engine.Ascent() / 2; row < line.baseline; ++row) {
      for (int32_t px = line.x[0]; px < line.x[static_cast<size_t>(length)]; ++px) {
        dark += line.At(px, row) ? 1 : 0;
        ++all;
      }
    }
    ASSERT_GT(all, 0);
    double share = static_cast<double>(dark) / all;
    if (c.on_black) {
      EXPECT_GT(share, 0.5);
      EXPECT_LT(share, 0.95);
    } else {
      EXPECT_GT(share, 0.05);
      EXPECT_LT(share, 0.5);
    }
  }
}

TEST(DrawingMarks, TheScreenIsWrittenAsASnapshot) {
  DocumentView view(FixturePath("marks.doc"));
  ASSERT_EQ(view.status(), kOk);
  WriteSnapshots(&view, "marks", 1);
  for (const char* name : {"equation.doc", "word_with_embeded_ooxml.doc"}) {
    std::filesystem::path path = word::doctest::CorpusDocument(name);
    if (path.empty() || !std::filesystem::exists(path)) continue;
    DocumentView objects(path);
    ASSERT_EQ(objects.status(), kOk);
    WriteSnapshots(&objects, std::filesystem::path(name).stem().string(), 1);
  }
}

// The rows below the baseline under the decorated words: how many hold ink, and the largest
// share of the words' width one of them covers.
struct Band {
  int rows = 0;
  double widest = 0;
  std::vector<uint32_t> pixels;
};

Band UnderlineBand(const DrawnLine& line) {
  Band band;
  int32_t from = line.X(line.start + kDecorated), to = line.X(line.start + kDecorated + kTextLength);
  for (int32_t row = line.baseline; row < line.height; ++row) {
    double c = line.Coverage(row, from, to);
    if (c > 0) ++band.rows;
    band.widest = std::max(band.widest, c);
    for (int32_t px = from; px < to; ++px) band.pixels.push_back(line.At(px, row) ? 1 : 0);
  }
  return band;
}

TEST_F(DrawingTest, TheSeventeenUnderlinesLieUnderTheRunEachItsOwnPattern) {
  // In the fixture's order: single, words, double, dotted, thick, dash, dot dash, dot dot
  // dash, wavy, and the heavy dotted, dash, dot dash, dot dot dash and wavy, long dash,
  // double wavy, heavy long dash; rows of ink and the widest row's share of the words.
  struct Kind {
    const char* name;
    int rows;
    double widest;
  } kinds[] = {
      {"single", 1, 1.00},        {"words", 1, 0.93},          {"double", 2, 1.00},
      {"dotted", 1, 0.50},        {"thick", 2, 1.00},          {"dash", 1, 0.72},
      {"dot dash", 1, 0.63},      {"dot dot dash", 1, 0.60},   {"wavy", 4, 0.36},
      {"dotted heavy", 2, 0.50},  {"dash heavy", 2, 0.72},     {"dot dash heavy", 2, 0.63},
      {"dot dot dash heavy", 2, 0.60}, {"wavy heavy", 5, 0.71}, {"long dash", 1, 0.61},
      {"wavy double", 6, 0.50},   {"long dash heavy", 2, 0.61},
  };
  std::vector<Band> bands;
  for (size_t k = 0; k < std::size(kinds); ++k) {
    SCOPED_TRACE(kinds[k].name);
    DrawnLine line = Decorated(k);
    ASSERT_EQ(line.next, paragraphs_[k].second) << "one line";
    Band band = UnderlineBand(line);
    EXPECT_EQ(band.rows, kinds[k].rows);
    EXPECT_NEAR(band.widest, kinds[k].widest, 0.04);
    // "one" before the run has nothing below the baseline.
    for (int32_t row = line.baseline; row < line.height; ++row) {
      EXPECT_EQ(line.Coverage(row, line.X(line.start), line.X(line.start + 3)), 0) << row;
    }
    bands.push_back(band);
  }
  // Underlining words leaves the spaces between them out.
  DrawnLine words = Decorated(1);
  int32_t space = words.start + kDecorated + 4;  // after "came"
  for (int32_t row = words.baseline; row < words.height; ++row) {
    EXPECT_EQ(words.Coverage(row, words.X(space) + 1, words.X(space + 1) - 1), 0) << row;
  }
  for (size_t i = 0; i < bands.size(); ++i) {
    for (size_t j = i + 1; j < bands.size(); ++j) {
      EXPECT_NE(bands[i].pixels, bands[j].pixels) << kinds[i].name << " and " << kinds[j].name;
    }
  }
}

TEST_F(DrawingTest, StrikesCrossTheWordsAndTheSpacesBetweenThem) {
  struct Case {
    size_t paragraph;
    int full_rows;
  } cases[] = {{17, 1}, {18, 2}, {0, 0}};
  for (const Case& c : cases) {
    DrawnLine line = Decorated(c.paragraph);
    int32_t from = line.X(line.start + kDecorated), to = line.X(line.start + kDecorated + kTextLength);
    int full = 0;
    for (int32_t row = 0; row < line.baseline; ++row) {
      if (line.Coverage(row, from, to) >= 0.99) {
        ++full;
        // Through the middle of the letters, not at their feet or their tops.
        EXPECT_GT(row, line.baseline - view_->engine.Ascent() + 2);
        EXPECT_LT(row, line.baseline - 4);
      }
    }
    EXPECT_EQ(full, c.full_rows) << "paragraph " << c.paragraph;
  }
}

TEST_F(DrawingTest, LeadersFillTheTabUpToTheStop) {
  // Dots, heavy (drawn as a line), middle dots (LibreOffice's .doc keeps no leader for them,
  // and its own PDF shows none), hyphens, a line.
  struct Case {
    const char* name;
    int rows;
    double low, high;
    bool at_foot;  // at the baseline rather than in the middle of the letters
  } cases[] = {{"dots", 1, 0.25, 0.7, true},      {"heavy", 1, 0.95, 1.0, true},
               {"middle dots", 0, 0, 0, true},    {"hyphens", 1, 0.4, 0.8, false},
               {"line", 1, 0.95, 1.0, true}};
  for (size_t k = 0; k < std::size(cases); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.name);
    DrawnLine line = Decorated(19 + k);
    int32_t tab = line.start + 4;  // "name" then the tab
    int32_t from = line.X(tab) + 2, to = line.X(tab + 1) - 2;
    ASSERT_GT(to - from, 20) << "the tab reaches a stop well right of its start";
    int rows = 0;
    for (int32_t row = 0; row < line.height; ++row) {
      double coverage = line.Coverage(row, from, to);
      if (coverage == 0) continue;
      ++rows;
      EXPECT_GE(coverage, c.low) << row;
      EXPECT_LE(coverage, c.high) << row;
      if (c.at_foot) {
        EXPECT_GE(row, line.baseline - 2) << row;
      } else {
        EXPECT_LT(row, line.baseline - 2) << row;
      }
    }
    EXPECT_EQ(rows, c.rows);
  }
}

TEST_F(DrawingTest, TheSelectionIsDrawnInverted) {
  int32_t start = paragraphs_[0].first;
  word::DSelectionPair pair{static_cast<uint32_t>(start + kDecorated),
                            static_cast<uint32_t>(start + kDecorated + 4)};
  ASSERT_EQ(view_->loaded.model->SetSelection(1, &pair, 0), kOk);
  DrawnLine marked = Draw(start, paragraphs_[0].second, true);
  DrawnLine plain = Draw(start, paragraphs_[0].second, false);
  int32_t from = marked.X(start + kDecorated), to = marked.X(start + kDecorated + 4);
  int dark_rows = 0;
  for (int32_t row = 0; row < marked.height; ++row) {
    if (marked.Coverage(row, from, to) > 0.5) ++dark_rows;
    // Outside the selection the line is as drawn without it.
    EXPECT_EQ(marked.Coverage(row, 0, from), plain.Coverage(row, 0, from)) << row;
  }
  EXPECT_GT(dark_rows, marked.height * 3 / 4);
}

TEST_F(DrawingTest, ListNumbersStandBeforeTheirParagraphsText) {
  std::vector<std::vector<uint32_t>> numbers;
  for (size_t k = 24; k < 27; ++k) {
    DrawnLine line = Decorated(k);
    word::DLineRequest request{0, line.start, paragraphs_[k].second, width_, margin_, margin_};
    int32_t position = line.start, x = 0;
    ASSERT_EQ(view_->engine.LocatePosition(&request, &position, &x, true, nullptr, nullptr,
                                           nullptr, nullptr),
              kOk);
    ASSERT_GT(x, 10) << "the text stands right of its number";
    std::vector<uint32_t> left;
    int ink = 0;
    for (int32_t row = 0; row < line.height; ++row) {
      for (int32_t px = 0; px < x; ++px) {
        left.push_back(line.At(px, row) ? 1 : 0);
        ink += line.At(px, row) ? 1 : 0;
      }
    }
    EXPECT_GT(ink, 20) << "paragraph " << k;
    numbers.push_back(left);
  }
  // 1., 2. and 3. are each their own.
  EXPECT_NE(numbers[0], numbers[1]);
  EXPECT_NE(numbers[1], numbers[2]);
}

TEST_F(DrawingTest, APageBreakDrawsARuleAcrossThePane) {
  auto rule_rows = [&](size_t k) {
    DrawnLine line = Decorated(k);
    int rows = 0;
    for (int32_t row = 0; row < line.height; ++row) rows += line.Coverage(row, 0, width_) >= 0.99 ? 1 : 0;
    return rows;
  };
  EXPECT_EQ(rule_rows(27), 0) << "before the break";
  EXPECT_GE(rule_rows(28), 1) << "after the break";
}

// The sizes LibreOffice gives the pictures (data/picture_sizes.py made the table), over the
// pane's twips per pixel: the picture's box, and one unit of room behind it.
struct PictureSize {
  std::string file;
  int index;
  int32_t width, height;
};

std::vector<PictureSize> LibreOfficeSizes() {
  std::vector<PictureSize> sizes;
  std::ifstream in(FixturePath("picture_sizes.txt"));
  PictureSize size;
  while (in >> size.file >> size.index >> size.width >> size.height) sizes.push_back(size);
  return sizes;
}

TEST_F(DrawingTest, PicturesAreDrawnAtLibreOfficesTwipsOverTwipsPerPixel) {
  std::vector<PictureSize> sizes = LibreOfficeSizes();
  ASSERT_FALSE(sizes.empty());
  int32_t per_pixel = view_->screen.canvases().Metrics().twips_per_pixel_first;
  ASSERT_GT(per_pixel, 0);
  int32_t unit = view_->screen.canvases().Metrics().unit;
  for (const char* file : {"drawing.doc", "picture.doc"}) {
    SCOPED_TRACE(file);
    std::string path = std::string(file) == "drawing.doc"
                           ? FixturePath(file)
                           : word::doctest::CorpusDocument(file).string();
    if (path.empty() || !std::filesystem::exists(path)) {
      std::printf("the corpus is absent: %s is passed over\n", file);
      continue;
    }
    DocumentView view(path);
    ASSERT_EQ(view.status(), kOk);
    int found = 0;
    for (auto [from, to] : word::viewtest::MainStoryParagraphs(view.loaded.model.get())) {
      for (int32_t at = from; at < to;) {
        word::DLineRequest request{0, at, to, width_, margin_, margin_};
        int32_t next = 0, height = 0;
        ASSERT_EQ(view.engine.RenderLine(&request, &next, &height, nullptr), kOk);
        const auto& chars = view.engine.Chars();
        for (size_t i = 0; i + 1 < chars.size(); ++i) {
          if (chars[i].kind != word::kCharPicture) continue;
          auto size = std::find_if(sizes.begin(), sizes.end(), [&](const PictureSize& s) {
            return s.file == file && s.index == found;
          });
          ASSERT_NE(size, sizes.end()) << "picture " << found;
          // Too wide for the pane, a picture keeps its proportions at the pane's width.
          int32_t w = size->width / per_pixel, h = size->height / per_pixel;
          int32_t widest = view.screen.canvases().Metrics().max_picture_width;
          if (widest > 0 && w > widest) {
            h = static_cast<int32_t>(static_cast<int64_t>(h) * widest / w);
            w = widest;
          }
          EXPECT_NEAR(chars[i + 1].x - chars[i].x - unit, w, 1) << "picture " << found;
          EXPECT_GE(height, h) << "picture " << found;
          ++found;
        }
        at = next > at ? next : at + 1;
      }
    }
    EXPECT_EQ(found, std::count_if(sizes.begin(), sizes.end(),
                                   [&](const PictureSize& s) { return s.file == file; }));
  }
}

TEST_F(DrawingTest, ThePictureFillsItsBoxAndTheCacheStaysWithinItsBudget) {
  int32_t width = 0, height = 0;
  ASSERT_EQ(view_->screen.canvases().ScaleGraphicSize(1440, 720, &width, &height), kOk);
  DrawnLine line = Decorated(29);
  int32_t picture = line.start + 4;
  int32_t left = line.X(picture);
  int rows = 0, columns = 0;
  for (int32_t row = 0; row < line.height; ++row) rows += line.Coverage(row, left, left + width) >= 0.99 ? 1 : 0;
  int32_t middle = line.baseline - height / 2;
  for (int32_t px = left; px < line.X(picture + 1); ++px) columns += line.At(px, middle) ? 1 : 0;
  EXPECT_EQ(rows, height);
  EXPECT_EQ(columns, width);
  uint32_t bytes = 0;
  ASSERT_EQ(view_->screen.canvases().GetGraphicCacheSize(&bytes), kOk);
  EXPECT_GT(bytes, 0u);
  EXPECT_LE(bytes, 4u << 20);
}

}  // namespace
