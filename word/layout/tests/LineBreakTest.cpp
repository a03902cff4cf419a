// Line breaks beside LibreOffice's: two LibreOffice-made documents (layout: the three Liberation
// families at 8 to 28 points, alignments, indents, tabs, a long word, super- and subscript and
// bold and italic runs; features: tab stops of every alignment with leaders, lists, line, page
// and column breaks, hidden text, symbol fonts, long words), corpus documents and packages
// (through the package model), laid out at both screens and three zooms, each line's first
// word held to the lines LibreOffice lays out on a copy given the pane's geometry at that font
// scale (data/make_layout_fixture.py made the documents, data/make_line_tables.py the
// committed lists through data/line_oracle.py).
// LINE_BREAK_DUMP=FOLDER writes our lists there under the oracle lists' names, each first word
// followed by a tab and the line's shown text, to compare by diff.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/TextOracles.h"
#include "host/graphics/GdiObjects.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/DViewBlockManager.h"
#include "word/layout/tests/DocumentView.h"
#include "word/layout/tests/PackageView.h"
#include "word/model/IModel.h"
#include "word/model/PropertyConversion.h"

namespace {

using word::DLineRequest;
using word::viewtest::DocumentView;
using word::viewtest::PackageView;

std::string DataPath(const std::string& name) {
  return std::string(QRN_SOURCE_DIR) + "/word/layout/tests/data/" + name;
}


// The first word of every line of the main story, as the text blocks lay them out (one pixel
// of offset on both sides); with lines, each line's shown text too.
std::vector<std::string> OurFirstWords(word::IModel* model, word::DRenderEngine* engine,
                                       const word::DDisplayMetrics& metrics,
                                       std::vector<std::string>* lines = nullptr) {
  std::vector<std::string> words;
  uint32_t story_start = 0, story_end = 0;
  model->GetStoryRange(0, &story_start, &story_end);
  uint32_t text_end = 0;  // the end of the block of text paragraphs at
  int32_t width = metrics.view_width;
  int32_t margin = metrics.margin;
  for (uint32_t at = story_start; at < story_end;) {
    uint32_t start = 0, end = 0;
    word::PapRecord pap{};
    if (model->GetParagraphAt(0, at, &start, &end, &pap) != kOk || end <= at) break;
    // Tables are left out: the binary model marks their paragraphs, the package model only
    // answers with a table block (asked once for each block of text paragraphs).
    if (at >= text_end) {
      uint32_t block_start = story_start, block_end = story_end, nested = 0;  // the bounds
      if (model->GetBlockAt(0, at, 0, &block_start, &block_end, &nested) == kOk && block_end > at) {
        if (nested == 1) {
          at = block_end;
          continue;
        }
        text_end = block_end;
      }
    }
    if (pap.bytes[word::kPapInTable] != 0) {
      at = end;
      continue;
    }
    for (int32_t line = static_cast<int32_t>(at); line < static_cast<int32_t>(end);) {
      DLineRequest request{0, line, static_cast<int32_t>(end), width, margin, margin};
      int32_t next = 0, height = 0;
      if (engine->RenderLine(&request, &next, &height, nullptr) != kOk || next <= line) break;
      // A first line shows its list number before its text.
      VString text;
      if (engine->FirstLine() && engine->HasListNumber()) {
        text.Assign(engine->ListNumberText());
        text.ConvertTo(kVStringUtf16LE);
      }
      // The engine's text of the line: hidden spans are not fetched, symbols are their
      // characters.
      VString line_text;
      line_text.Assign(engine->Text());
      line_text.ConvertTo(kVStringUtf16LE);
      std::u16string word;
      for (const VString* part : {&text, &line_text}) {
        uint32_t count = part == &text ? part->GetLength()
                                       : std::min(part->GetLength(), engine->CharCount());
        for (uint32_t i = 0; i < count; ++i) {
          char16_t c = static_cast<char16_t>(part->GetCharAt(i));
          bool blank = c == u' ' || c == u'\t' || c < 32 || c == 0xA0;
          if (blank && !word.empty()) break;
          if (!blank) word.push_back(c);
        }
        if (!word.empty()) break;
      }
      if (!word.empty()) {
        words.push_back(word::doctest::oracles::ToUtf8(word));
        if (lines != nullptr) {
          std::u16string shown;
          for (uint32_t i = 0; i < std::min(line_text.GetLength(), engine->CharCount()); ++i) {
            shown.push_back(static_cast<char16_t>(line_text.GetCharAt(i)));
          }
          std::replace(shown.begin(), shown.end(), u'\t', u'\u2192');
          lines->push_back(word::doctest::oracles::ToUtf8(text.GetLength() > 0 ? u"[list] " + shown : shown));
        }
      }
      line = next;
    }
    at = end;
  }
  return words;
}

// Two first words agree when they are the same but for the case of their ASCII letters (the
// model's text is drawn in capitals where the format says all or small capitals; the PDF holds
// the capitals), or when one of at least three characters begins the other: pdftotext takes a
// word behind a tab into the one before it when the tab's leader joins them, and the dots of
// a leader into the word before them.
bool SameWord(const std::string& a, const std::string& b) {
  const std::string& shorter = a.size() < b.size() ? a : b;
  const std::string& longer = a.size() < b.size() ? b : a;
  if (shorter.size() < longer.size() && shorter.size() < 3) return false;
  for (size_t i = 0; i < shorter.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(shorter[i])) !=
        std::toupper(static_cast<unsigned char>(longer[i]))) {
      return false;
    }
  }
  return true;
}

// The length of the longest common subsequence of the two lists over the longer one's (two
// rows of the table: the corpus lists run to thousands of lines; the words are numbered first
// and compared once for each pair of distinct words).
double AgreeingShare(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  std::map<std::string, uint32_t> ours, theirs;
  std::vector<uint32_t> ai, bi;
  for (const std::string& w : a) ai.push_back(ours.emplace(w, static_cast<uint32_t>(ours.size())).first->second);
  for (const std::string& w : b) bi.push_back(theirs.emplace(w, static_cast<uint32_t>(theirs.size())).first->second);
  std::vector<uint8_t> same(ours.size() * theirs.size());
  for (const auto& [x, i] : ours) {
    for (const auto& [y, j] : theirs) same[i * theirs.size() + j] = SameWord(x, y) ? 1 : 0;
  }
  std::vector<uint32_t> previous(b.size() + 1, 0), row(b.size() + 1, 0);
  for (size_t i = 1; i <= a.size(); ++i) {
    const uint8_t* matches = &same[ai[i - 1] * theirs.size()];
    for (size_t j = 1; j <= b.size(); ++j) {
      row[j] = matches[bi[j - 1]] != 0 ? previous[j - 1] + 1 : std::max(previous[j], row[j - 1]);
    }
    std::swap(previous, row);
  }
  size_t longest = std::max(a.size(), b.size());
  return longest == 0 ? 1.0 : static_cast<double>(previous[b.size()]) / longest;
}

struct Screen {
  int32_t width, height;
  uint32_t dpi;
  int16_t zoom;      // the canvas manager's zoom value
  int zoom_percent;  // as the oracle was given it
};

constexpr Screen kScreens[] = {
    {480, 640, 192, 1000, 75}, {480, 640, 192, 1001, 100}, {480, 640, 192, 1002, 140},
    {240, 320, 96, 1000, 75},  {240, 320, 96, 1001, 100},  {240, 320, 96, 1002, 140},
};

// A document on one of the screens at its zoom.
struct ZoomedView : DocumentView {
  ZoomedView(const std::filesystem::path& path, const Screen& c)
      : DocumentView(path, c.width, c.height, c.dpi) {
    screen.canvases().SetZoom(c.zoom);
  }
  const word::DDisplayMetrics& metrics() { return screen.canvases().Metrics(); }
};

// A binary document or a package on one of the screens at its zoom, through the model of its
// kind.
struct ZoomedPane {
  ZoomedPane(const std::filesystem::path& path, const Screen& c) {
    if (word::viewtest::IsPackage(path)) {
      package = std::make_unique<PackageView>(path, c.width, c.height, c.dpi);
      status = package->status;
      model = &package->model;
      engine = &package->engine;
      canvases = &package->screen.canvases();
    } else {
      document = std::make_unique<DocumentView>(path, c.width, c.height, c.dpi);
      status = document->status();
      model = document->loaded.model.get();
      engine = &document->engine;
      canvases = &document->screen.canvases();
    }
    canvases->SetZoom(c.zoom);
  }
  std::unique_ptr<DocumentView> document;
  std::unique_ptr<PackageView> package;
  QRESULT status = 0;
  word::IModel* model = nullptr;
  word::DRenderEngine* engine = nullptr;
  word::DCanvasManager* canvases = nullptr;
};

struct Document {
  const char* name;  // a fixture of data/, or a corpus file (of document/ unless a folder is named)
  bool corpus;
  double share;      // the least share of agreeing first words at every screen and zoom
  double lines;      // the largest difference of the line counts, a share of theirs
};

// Each document's first words at both screens and three zooms against LibreOffice's lists.
void HoldToLibreOffice(const Document& document) {
  std::filesystem::path path = !document.corpus ? std::filesystem::path(DataPath(document.name))
                               : std::strchr(document.name, '/') != nullptr
                                   ? testcorpus::CorpusRoot() / document.name
                                   : word::doctest::CorpusDocument(document.name);
  if (path.empty() || !std::filesystem::exists(path)) {
    GTEST_SKIP() << "the corpus is absent: " << document.name;
  }
  std::string stem = path.stem().string();
  const char* dump = std::getenv("LINE_BREAK_DUMP");
  for (const Screen& c : kScreens) {
    ZoomedPane view(path, c);
    ASSERT_EQ(view.status, kOk);
    const word::DDisplayMetrics& metrics = view.canvases->Metrics();
    std::string name = "lines_" + stem + "_" + std::to_string(metrics.view_width) + "_" +
                       std::to_string(c.zoom_percent) + ".txt";
    SCOPED_TRACE(name);
    std::ifstream file(DataPath(name));
    ASSERT_TRUE(file) << "no oracle list " << name;
    std::string header;
    std::getline(file, header);
    std::ostringstream expected_header;
    expected_header << "# width " << metrics.view_width << " dpi " << c.dpi << " zoom "
                    << c.zoom_percent << " tpp " << metrics.twips_per_pixel;
    ASSERT_EQ(header, expected_header.str()) << "the pane's geometry changed: make the list again";
    std::vector<std::string> theirs;
    for (std::string line; std::getline(file, line);) {
      if (!line.empty()) theirs.push_back(line);
    }
    ASSERT_FALSE(theirs.empty()) << "the oracle list has no line to compare";
    std::vector<std::string> shown;
    std::vector<std::string> ours = OurFirstWords(view.model, view.engine, metrics, dump != nullptr ? &shown : nullptr);
    if (dump != nullptr) {
      std::ofstream out(std::filesystem::path(dump) / name);
      for (size_t i = 0; i < ours.size(); ++i) out << ours[i] << "\t" << shown[i] << "\n";
    }
    double share = AgreeingShare(ours, theirs);
    ::testing::Test::RecordProperty(name, std::to_string(share));
    EXPECT_GE(share, document.share) << ours.size() << " lines against " << theirs.size();
    EXPECT_LE(std::abs(static_cast<double>(ours.size()) - static_cast<double>(theirs.size())),
              document.lines * static_cast<double>(theirs.size()))
        << ours.size() << " lines against " << theirs.size();
    std::printf("%s: %zu lines against %zu, %.3f agree\n", name.c_str(), ours.size(), theirs.size(), share);
  }
}

// Where the pane and LibreOffice part, measured at both screens and three zooms:
// - The pane sizes fonts in whole pixels (8 points at 192 dpi are 21 pixels, not 21.33; 10
//   points 27, not 26.67) and advances each glyph by its hinted whole pixels, where LibreOffice
//   lays out in twips: a line whose last word fits by a pixel or two goes the other way, and
//   the lines after it in its paragraph start on other words (most of every list's misses).
// - The pane breaks only at spaces and tabs; LibreOffice also after hyphens and slashes
//   ("all-|inclusive", "https://example.org/|segment/").
// - A right stop beyond the text width is held at the width; LibreOffice lets the tab reach
//   into the margin (tables of contents' page numbers stay on their lines there).
// - Super- and subscript are drawn at two thirds of the size, LibreOffice's at 58 %.
// - Symbol-font text: the host shows the Symbol font's substitute (URW Standard Symbols PS)
//   with missing-glyph boxes, measured as such; LibreOffice recodes it to OpenSymbol.
// - Corpus documents: text boxes and frames stand elsewhere in the PDF's reading order than in
//   the story, and tables are left out on both sides (the pane shows a filler for them), so
//   Bug47958.doc, all tables, gives no line to compare here: its cells' lines are held to
//   LibreOffice's in TableLineBreaks.
TEST(LineBreaks, FixtureFirstWordsAgreeWithLibreOffice) {
  // Measured: layout 0.775 to 0.853 of the first words agree, the line counts within 2 %;
  // features 0.624 to 0.777, within 2.5 %.
  HoldToLibreOffice({"layout.doc", false, 0.74, 0.04});
  HoldToLibreOffice({"features.doc", false, 0.60, 0.04});
}

TEST(LineBreaks, CorpusFirstWordsAgreeWithLibreOffice) {
  // Measured: parentinvguid 0.631 to 0.842 (its small screen at 75 and 100 % lowest: more
  // lines part by a pixel at 12 and 16 pixel fonts), the line counts within 4.1 %;
  // lists-margins 0.75 to 1 (four to eight lines: one line's miss is a quarter); o_kurs 0.455
  // to 0.695 with a fifth fewer lines (its Pragmatica, which the machine lacks, is DejaVu Sans
  // in LibreOffice and a narrower font of its family here); 53379 0.591 to
  // 0.889, the line counts within 5.1 % (its missing fonts likewise).
  HoldToLibreOffice({"parentinvguid.doc", true, 0.60, 0.05});
  HoldToLibreOffice({"lists-margins.doc", true, 0.74, 0.26});
  HoldToLibreOffice({"o_kurs.doc", true, 0.43, 0.22});
  HoldToLibreOffice({"53379.doc", true, 0.56, 0.06});
}

// Word-processing packages through the package model, laid out and compared as the binary
// documents are (line_oracle.py reads a package as it stands). Beside the differences above:
// - Office 2007's theme faces (Calibri, Cambria), which the machine lacks: LibreOffice takes
//   DejaVu Sans and DejaVu Serif for them, the host a Liberation face by the font table's
//   family (Liberation Serif where it says "auto", as heading123's Calibri does), narrower by
//   a tenth or more, so LibreOffice's lists are 11 to 20 % longer (sample, endnotes,
//   heading123, TestPackageCommon; with the copy's theme faces set to Liberation, heading123's
//   first paragraph agrees line for line). "Times" is Nimbus Roman there (the Times metrics),
//   Liberation Serif here (Times New Roman's).
// - IllustrativeCases' Perpetua and Albertus Medium are missing on both sides, each taking
//   its own substitute.
// - LibreOffice breaks after a hyphen ("long-|time" in 61991).
TEST(LineBreaks, PackageFirstWordsAgreeWithLibreOffice) {
  // Measured, the least share agreeing and the largest line-count difference: bug65649 0.816
  // (its small screen at 75 %, 2.9 % fewer lines) to 0.962; 61787 0.634 to 0.991, 7.6 %;
  // 61991 0.583 to 0.941, 4.2 %; HeaderFooterUnicode 0.625 to 0.737, 10.5 %;
  // IllustrativeCases 0.396 to 0.896, 8.2 %; the theme faces' packages: heading123 0.333 to
  // 0.674, 15.5 %; endnotes 0.370 to 0.514, 20 %; sample 0.200 to 0.388, 18.8 %;
  // TestPackageCommon 0.340 to 0.474, 20.3 %.
  HoldToLibreOffice({"bug65649.docx", true, 0.79, 0.04});
  HoldToLibreOffice({"61787.docx", true, 0.61, 0.09});
  HoldToLibreOffice({"61991.docx", true, 0.56, 0.06});
  HoldToLibreOffice({"HeaderFooterUnicode.docx", true, 0.60, 0.12});
  HoldToLibreOffice({"IllustrativeCases.docx", true, 0.37, 0.10});
  HoldToLibreOffice({"heading123.docx", true, 0.31, 0.17});
  HoldToLibreOffice({"endnotes.docx", true, 0.35, 0.22});
  HoldToLibreOffice({"sample.docx", true, 0.18, 0.21});
  HoldToLibreOffice({"openxml4j/TestPackageCommon.docx", true, 0.32, 0.22});
}

// The main story's paragraphs whose text begins with the prefix.
std::vector<std::pair<int32_t, int32_t>> ParagraphsStartingWith(DocumentView* view, const std::u16string& prefix) {
  std::vector<std::pair<int32_t, int32_t>> found;
  for (auto [start, end] : word::viewtest::MainStoryParagraphs(view->loaded.model.get())) {
    VString text;
    view->loaded.model->GetText(0, static_cast<uint32_t>(start), static_cast<uint32_t>(prefix.size()), &text);
    text.ConvertTo(kVStringUtf16LE);
    bool same = text.GetLength() == prefix.size();
    for (uint32_t i = 0; same && i < prefix.size(); ++i) same = text.GetCharAt(i) == prefix[i];
    if (same) found.push_back({start, end});
  }
  return found;
}

// A centred, right or decimal stop whose text runs past the line: the line breaks before the
// word that overflowed, and the text it keeps after the tab is aligned at the stop as if the
// line had ended there (the alignment made while the overflowing word was measured is not
// kept), the tab's leader filling the room, as in a table of contents' long entries.
TEST(LineBreaks, TextKeptAfterAnAlignedStopMeetsTheStop) {
  for (const Screen& c : {kScreens[1], kScreens[4]}) {
    ZoomedView view(DataPath("features.doc"), c);
    ASSERT_EQ(view.status(), kOk);
    const word::DDisplayMetrics& metrics = view.metrics();
    int checked = 0, aligned = 0;
    for (auto [start, end] : ParagraphsStartingWith(&view, u"Q-")) {
      uint32_t ps = 0, pe = 0;
      word::PapRecord pap{};
      ASSERT_EQ(view.loaded.model->GetParagraphAt(0, static_cast<uint32_t>(start), &ps, &pe, &pap), kOk);
      const uint8_t* b = pap.bytes;
      uint32_t alignment = b[word::kPapTabKinds] & 7;
      int32_t twips = static_cast<int16_t>(b[word::kPapTabPositions] | (b[word::kPapTabPositions + 1] << 8));
      DLineRequest request{0, start, end, metrics.view_width, metrics.margin, metrics.margin};
      int32_t next = 0, height = 0;
      ASSERT_EQ(view.engine.RenderLine(&request, &next, &height, nullptr), kOk);
      ASSERT_LT(next, end) << "the text fits on one line";
      const auto& chars = view.engine.Chars();
      uint32_t count = view.engine.CharCount();
      ASSERT_GT(count, 5u);
      ASSERT_EQ(chars[4].kind, word::kCharTab);
      int32_t stop = std::min(metrics.margin + twips / metrics.twips_per_pixel, view.engine.UsableWidth());
      // Where the kept text is wider than the room before the stop, the tab takes no width.
      int32_t tab_left = chars[4].x, after_tab = chars[5].x, content = chars[count].x - after_tab;
      SCOPED_TRACE(std::to_string(metrics.view_width) + " " + std::to_string(alignment));
      if (alignment == 1) {
        EXPECT_EQ(after_tab, std::max(tab_left, stop - content / 2));
      } else {
        EXPECT_EQ(after_tab, std::max(tab_left, stop - content));  // decimal without a point: as right
      }
      if (after_tab > tab_left) ++aligned;
      ++checked;
    }
    EXPECT_EQ(checked, 3);
    EXPECT_GE(aligned, 2) << "the lines keep text narrower than the room before the stop";
  }
}

// Indents that reach past the pane's text edges (a page's margins have room for them, the
// pane none): every line and the list number start at the left offset and end before the
// right one, not beyond the window's edges where they could not be read, and the lines still
// fill the width.
TEST(LineBreaks, TextIndentedPastTheEdgesStaysInTheWindow) {
  for (const Screen& c : {kScreens[0], kScreens[4]}) {
    ZoomedView view(DataPath("features.doc"), c);
    ASSERT_EQ(view.status(), kOk);
    const word::DDisplayMetrics& metrics = view.metrics();
    SCOPED_TRACE(metrics.view_width);
    int paragraphs = 0;
    for (auto [start, end] : ParagraphsStartingWith(&view, u"Outdented")) {
      ++paragraphs;
      int lines = 0;
      for (int32_t line = start; line < end; ++lines) {
        DLineRequest request{0, line, end, metrics.view_width, metrics.margin, metrics.margin};
        int32_t next = 0, height = 0;
        ASSERT_EQ(view.engine.RenderLine(&request, &next, &height, nullptr), kOk);
        ASSERT_GT(next, line);
        EXPECT_GE(view.engine.Chars()[0].x, metrics.margin) << line;
        EXPECT_LE(view.engine.UsableWidth(), metrics.view_width - metrics.margin) << line;
        if (view.engine.FirstLine() && view.engine.HasListNumber()) {
          EXPECT_GE(view.engine.ListNumberX(), metrics.margin);
          EXPECT_LT(view.engine.ListNumberX(), view.engine.Chars()[0].x);
        }
        if (next < end) {
          EXPECT_GT(view.engine.Chars()[view.engine.KeptCount()].x, view.engine.UsableWidth() / 2);
        }
        line = next;
      }
      EXPECT_GE(lines, 3);
    }
    EXPECT_EQ(paragraphs, 2);
  }
}

// With LINE_BREAK_DUMP=FOLDER, the fixtures' screens at every screen and zoom, shown from the
// story's start and from each window height down to the story's end (as pictures to look at beside
// `pdftoppm -r DPI*ZOOM/100` of line_oracle.py's PDF copy, its half-inch margins cropped; the
// small screen's window is the picture's top left 240 x 320 pixels; nothing is held here).
TEST(LineBreaks, FixtureScreensForLookingAt) {
  const char* dump = std::getenv("LINE_BREAK_DUMP");
  if (dump == nullptr) GTEST_SKIP() << "LINE_BREAK_DUMP names no folder for the pictures";
  for (const char* name : {"layout.doc", "features.doc"}) {
    for (const Screen& c : kScreens) {
      ZoomedView view(DataPath(name), c);
      ASSERT_EQ(view.status(), kOk);
      view.screen.canvases().SetDirectDrawing(true);
      int32_t width = view.metrics().view_width;
      uint32_t start = 0, end = 0;
      view.loaded.model->GetStoryRange(0, &start, &end);
      bool more = true;
      for (int32_t page = 0; more && page < 40; ++page) {
        word::DViewBlockManager manager;
        ASSERT_EQ(manager.Init(0, static_cast<int32_t>(start), static_cast<int32_t>(end), 0, width,
                               word::kViewUnset, 0, &view.context, nullptr, &view.window),
                  kOk);
        int32_t height = c.height - 2;
        // Each screen on a blank window, as a fresh view shows it.
        QColor white{0, 255, 255, 255};
        QRect all{0, 0, width, height};
        ASSERT_EQ(view.screen.canvases().SetFillColour(&white), kOk);
        ASSERT_EQ(view.screen.canvases().FillRect(0, &all), kOk);
        word::DViewRecord window{0, 0, width, 0, 0, page * height, word::kViewUnset, word::kViewUnset};
        word::DViewRecord canvas{0, 0, width, 0, 0, page * height, word::kViewUnset, word::kViewUnset};
        ASSERT_EQ(manager.SetViewRects(&window, &canvas), kOk);
        int32_t distance = height;
        ASSERT_EQ(manager.MoveEdge(word::kEdgeBottom, &distance, height), kOk);
        more = distance == height;  // a screen short of its height holds the story's end
        std::string picture = std::string(dump) + "/" + std::filesystem::path(name).stem().string() +
                              "_" + std::to_string(width) + "_" + std::to_string(c.zoom_percent) +
                              "_" + std::to_string(page) + ".png";
        EXPECT_TRUE(host::WriteScreenPng(picture)) << picture;
      }
    }
  }
}

}  // namespace
