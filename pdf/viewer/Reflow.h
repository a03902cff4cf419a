// DPageWrapper: the word-wrap view of a page.  It lays the text of the content generator's
// blocks out again as lines that fit a width, in one of three text sizes, as laid-out items of
// the page's layout info.  Table cells are not reflowed: they keep their page layout, scaled
// down to the width and framed.
//
// DPageWordWrap: the interpreter's word-wrap step (content generation, then wrapping), with
// the generator and the wrapper it owns.
#pragma once

#include <cstdint>

#include "common/DGrowableArray.h"
#include "common/ResultCode.h"
#include "pdf/viewer/ContentGenerator.h"
#include "pdf/viewer/IPageEngine.h"
#include "pdf/viewer/PDFPageItems.h"

class ICanvas;

namespace pdf {

class DPDFFont;
class DPageLayoutInfo;
class DPageProgressBar;

class DPageWrapper {
 public:
  // Margins and spacing in pixels.
  static constexpr int32_t kMargin = 3;
  static constexpr int32_t kBlockSpace = 10;
  static constexpr int32_t kItemGap = 3;

  DPageWrapper() = default;
  ~DPageWrapper();
  DPageWrapper(const DPageWrapper&) = delete;
  DPageWrapper& operator=(const DPageWrapper&) = delete;

  void SetCanvas(ICanvas* canvas) { canvas_ = canvas; }
  // Lays the blocks out at the key's width and sizes; takes the blocks over: each is freed
  // when laid out and its slot cleared.
  QRESULT WrapPage(const PDFViewKey* key, DPageLayoutInfo* layout, DContentBlockArray* blocks,
                   DPageProgressBar* progress);

 private:
  // A piece of an item's text placed in one word; the characters stay in the layout info's
  // text buffer.
  struct Run {
    const char16_t* characters;
    uint32_t count;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    DPDFFont* font;  // a reference of its own
    DPDFTextStyle style;
    int32_t ascent;
    int32_t descent;  // the font's descent + 1
  };
  struct Placed {
    int64_t last;  // the last character consumed; start - 1 when none
    bool done;
    bool word_break;
  };

  void Reset();
  void ReleaseRuns(DGrowableArray<Run>* runs);
  QRESULT WrapBlock(ContentBlock* block);
  QRESULT PlaceText(const DPDFTextItem& item, uint32_t start, Placed* placed);
  QRESULT EndWord();
  QRESULT FlushLine();
  QRESULT PlaceTables();
  QRESULT AddFrame(int32_t x, int32_t y, int32_t width, int32_t height);
  QRESULT SelectFont(DPDFFont* font, int32_t size);
  QRESULT MeasureCharacter(char16_t character, int32_t* width);
  QRESULT MeasureOnCanvas(char16_t character, int32_t* width);
  void SetBounds();

  ICanvas* canvas_ = nullptr;
  DPageLayoutInfo* layout_ = nullptr;
  PDFViewKey key_{};
  DGrowableArray<Run> word_{8, 8};
  int32_t word_width_ = 0;
  int32_t space_width_ = 0;  // the pending space after the word
  DGrowableArray<Run> line_{16, 16};
  int32_t used_width_ = 0;
  int32_t x_ = kMargin;
  int32_t y_ = kMargin;
  int32_t line_limit_ = 0;
  DContentBlockArray tables_{8, 8};
  uint8_t pending_space_ = 0;
  int32_t gap_x_ = kItemGap;
  int32_t gap_y_ = kItemGap;
  struct {
    int32_t space_width;
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    bool ended_in_space;
    // The item ended in a hyphen after a letter: the hyphen's width, else 0.
    int32_t hyphen_width;
  } previous_{};
  // The device font last selected on the canvas, with its ascent and descent.
  DPDFFont* selected_font_ = nullptr;
  int32_t selected_size_ = 0;
  int32_t selected_ascent_ = 0;
  int32_t selected_descent_ = 0;
  // Widths of the first 256 characters in the last few fonts and sizes of a run, as the
  // canvas measured them (-1: not measured yet).
  struct Widths {
    DPDFFont* font;
    int32_t size;
    int16_t width[256];
  };
  static constexpr uint32_t kWidthCaches = 4;
  Widths widths_[kWidthCaches]{};
  Widths* current_widths_ = nullptr;
  uint32_t next_widths_ = 0;
};

class DPageWordWrap : public IPageWrapStep {
 public:
  DPageWordWrap() = default;
  DPageWordWrap(const DPageWordWrap&) = delete;
  DPageWordWrap& operator=(const DPageWordWrap&) = delete;

  // The interpreter's measuring canvas and resolution, and its progress bar (or none).
  QRESULT Init(ICanvas* canvas, uint32_t resolution, DPageProgressBar* progress);
  // Generates the page's blocks and wraps them into the laid-out side of the layout info.
  QRESULT WrapPage(DPageLayoutInfo* layout, const PDFViewKey* key) override;

  DPageContentGenerator* Generator() { return &generator_; }
  DPageWrapper* Wrapper() { return &wrapper_; }

 private:
  DPageContentGenerator generator_;
  DPageWrapper wrapper_;
  DPageProgressBar* progress_ = nullptr;
};

}  // namespace pdf
