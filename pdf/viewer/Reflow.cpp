// DPageWrapper: words, lines, tables and frames of the word-wrap view; DPageWordWrap: the
// generator and the wrapper as the interpreter's word-wrap step.
#include "pdf/viewer/Reflow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <new>

#include "common/DFontSpec.h"
#include "common/GeneralErrors.h"
#include "common/ICanvas.h"
#include "common/VString.h"
#include "pdf/reader/DPDFFont.h"
#include "pdf/viewer/DPageLayoutInfo.h"
#include "pdf/viewer/DPageProgressBar.h"
#include "pdf/viewer/PDFDeviceFont.h"

namespace pdf {

namespace {

// Latin letters of ASCII, Latin-1 and the blocks up to 0x24F; 0xD7 and 0xF7 are the multiplication
// and division signs that sit among them.
bool IsLetter(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0x24F && c != 0xD7 && c != 0xF7);
}

// Narrower than IsLetter: from 0x100 up no character counts as lowercase, so a line starting with
// one is not joined to a divided word.
bool IsLowercase(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= 0xDF && c <= 0xFF && c != 0xF7); }

// A hyphen-minus, soft hyphen or hyphen after a letter: a word divided at the end of a line.
bool EndsInHyphen(const DPDFTextItem& item) {
  // A lone hyphen has no letter before it, and the test below reads two characters back.
  if (item.count < 2) return false;
  char16_t last = item.characters[item.count - 1];
  return (last == u'-' || last == 0xAD || last == 0x2010) && IsLetter(item.characters[item.count - 2]);
}

// White text would vanish on the view's white page.
QColor Visible(QColor color) {
  if (color.red >= 250 && color.green >= 250 && color.blue >= 250) return QColor{0, 0, 0, 0};
  return color;
}

// Positions and widths are added in 64 bits and saturated here, so extreme page coordinates stop
// at the int32_t limits instead of wrapping round.
int32_t Clamp(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

DPageWrapper::~DPageWrapper() { Reset(); }

// A run in word_ or line_ holds a font reference, so the lists are emptied through here unless the
// references have already gone elsewhere, as in EndWord.
void DPageWrapper::ReleaseRuns(DGrowableArray<Run>* runs) {
  for (uint32_t i = 0; i < runs->Count(); ++i) {
    if (runs->Data()[i].font != nullptr) runs->Data()[i].font->Release();
  }
  runs->RemoveAll();
}

// Called before and after a page, a failed one included, so that no font reference or table cell
// is carried into the next.
void DPageWrapper::Reset() {
  ReleaseRuns(&word_);
  ReleaseRuns(&line_);
  FreeContentBlocks(&tables_);
  word_width_ = 0;
  space_width_ = 0;
  used_width_ = 0;
  x_ = kMargin;
  y_ = kMargin;
  pending_space_ = 0;
  previous_ = {};
  gap_x_ = kItemGap;
  gap_y_ = kItemGap;
  // These font pointers hold no reference. Kept past the page, one could match a new font at the
  // same address and bring back the old font's widths.
  selected_font_ = nullptr;
  for (Widths& widths : widths_) widths.font = nullptr;
  current_widths_ = nullptr;
}

void DPageWrapper::SetBounds() {
  layout_->SetLaidOutBounds(0, 0, static_cast<int32_t>(key_.width), y_);
}

// Null arguments are refused before any block is taken over. Once the canvas state is saved, each
// exit passes RestoreState and Reset, and a layout error takes precedence over a failure to
// restore.
QRESULT DPageWrapper::WrapPage(const PDFViewKey* key, DPageLayoutInfo* layout,
                               DContentBlockArray* blocks, DPageProgressBar* progress) {
  if (key == nullptr || layout == nullptr || blocks == nullptr) return generalErrInvalidParameter;
  if (canvas_ == nullptr) return generalErrNULLPointer;
  Reset();
  QRESULT result = canvas_->SaveState();
  if (result != kOk) return result;
  layout_ = layout;
  key_ = *key;
  // The width is a 16-bit value of the view.
  key_.width &= 0xFFFF;
  SetBounds();
  layout->EmptyLaidOut();
  // Scale or spacing left on the canvas would otherwise count in the measured widths.
  canvas_->SetScale(1, 1);
  canvas_->SetCharSpacing(0);
  canvas_->SetWordSpacing(0);
  // One margin on each side: a width of 240 leaves 234 for text.
  line_limit_ = static_cast<int32_t>(key_.width) - 2 * kMargin;
  for (uint32_t b = 0; b < blocks->Count() && result == kOk; ++b) {
    ContentBlock* block = blocks->Data()[b];
    if (block == nullptr) {
      result = generalErrNULLPointer;
      break;
    }
    // Cells gather until another kind of block or the end of the page, then are placed as one
    // table; tables_ owns them from here.
    if (block->kind == kBlockTableCell) {
      if ((result = tables_.Append(block)) != kOk) break;
    } else {
      if (tables_.Count() > 0) result = PlaceTables();
      if (result == kOk) result = WrapBlock(block);
      if (result == kOk) result = FlushLine();
      y_ += kBlockSpace;
      SetBounds();
      // Deleted even when its layout failed. The slot is cleared below, so the caller's cleanup
      // does not free the block again.
      delete block;
    }
    blocks->Data()[b] = nullptr;
    if (progress != nullptr) progress->Update(kProgressWordWrap, 2, static_cast<int32_t>(b), false);
  }
  if (result == kOk && tables_.Count() > 0) result = PlaceTables();
  if (result == kOk) result = FlushLine();
  if (result == kOk) {
    SetBounds();
    QRect bounds{};
    layout->GetLaidOutBounds(&bounds);
    // y_ started below the top margin, so the bounds lack only the bottom one.
    layout->SetLaidOutBounds(bounds.x, bounds.y, bounds.width, bounds.height + kMargin);
  }
  QRESULT restored = canvas_->RestoreState();
  Reset();
  layout_ = nullptr;
  key_ = PDFViewKey{};
  return result != kOk ? result : restored;
}

// Feeds each text item to PlaceText until it is used up and closes the word wherever a break is
// reported. A word may span items: the end of an item other than the last closes nothing by
// itself, so "wo" and "rd" set side by side stay one word.
QRESULT DPageWrapper::WrapBlock(ContentBlock* block) {
  QRESULT result = kOk;
  for (uint32_t k = 0; k < block->items.Count() && result == kOk; ++k) {
    DPDFDisplayItem source{};
    if ((result = layout_->GetSourceItem(block->items.Data()[k], &source)) != kOk) break;
    if (source.kind != kItemText || source.text.count == 0 || source.text.characters == nullptr ||
        source.text.font == nullptr) {
      continue;
    }
    bool last_item = k + 1 == block->items.Count();
    int64_t start = 0;
    Placed placed{};
    do {
      if ((result = PlaceText(source.text, static_cast<uint32_t>(start), &placed)) != kOk) break;
      // A call that only settled the join between two items leaves last at start - 1, so the same
      // character is tried again.
      start = placed.last + 1;
      if (placed.word_break || (placed.done && last_item)) result = EndWord();
    } while (result == kOk && !placed.done);
  }
  // A word still open (the block ended in an item without characters) ends with the block.
  if (result == kOk && word_.Count() > 0) result = EndWord();
  // The next block's first item must not be measured against this block's last.
  pending_space_ = 0;
  previous_ = {};
  return result;
}

QRESULT DPageWrapper::SelectFont(DPDFFont* font, int32_t size) {
  if (font == selected_font_ && size == selected_size_) return kOk;
  // Forgotten first, so that a failure below cannot leave the old font marked as selected.
  selected_font_ = nullptr;
  current_widths_ = nullptr;
  DFontSpec spec = DeviceFontRequest(font, size, 1.0f);
  uint8_t exact = 0;
  QRESULT result = canvas_->SetFont(&spec, &exact);
  if (result != kOk) return result;
  uint16_t ascent = 0, descent = 0;
  if ((result = canvas_->GetFontPoints(nullptr, &ascent, &descent, nullptr, nullptr)) != kOk) {
    return result;
  }
  selected_font_ = font;
  selected_size_ = size;
  selected_ascent_ = ascent;
  selected_descent_ = descent;
  current_widths_ = nullptr;
  for (Widths& widths : widths_) {
    if (widths.font == font && widths.size == size) current_widths_ = &widths;
  }
  if (current_widths_ == nullptr) {
    // The slots are reused in turn: a fifth font and size takes the place of the oldest of the
    // four.
    current_widths_ = &widths_[next_widths_++ % kWidthCaches];
    current_widths_->font = font;
    current_widths_->size = size;
    std::fill(std::begin(current_widths_->width), std::end(current_widths_->width), -1);
  }
  return kOk;
}

QRESULT DPageWrapper::MeasureCharacter(char16_t character, int32_t* width) {
  bool cached = current_widths_ != nullptr && character < 256;
  if (cached && current_widths_->width[character] >= 0) {
    *width = current_widths_->width[character];
    return kOk;
  }
  QRESULT result = MeasureOnCanvas(character, width);
  // A width that does not fit int16_t is still returned, but is measured again next time.
  if (result == kOk && cached && *width >= 0 && *width <= INT16_MAX) {
    current_widths_->width[character] = static_cast<int16_t>(*width);
  }
  return result;
}

QRESULT DPageWrapper::MeasureOnCanvas(char16_t character, int32_t* width) {
  VString one;
  QRESULT result = one.SetWide(&character, 1, kVStringUtf16LE);
  if (result != kOk) return result;
  return canvas_->MeasureTextRun(&one, 0, 1, width);
}

// Does one of two things per call. After a finished item it only decides how the next one joins
// it, consuming no character; otherwise it adds one run to the word, up to a space, the width
// limit or the item's end. The caller makes sure that the item has characters and a font.
QRESULT DPageWrapper::PlaceText(const DPDFTextItem& item, uint32_t start, Placed* placed) {
  placed->last = int64_t{start} - 1;
  placed->done = false;
  placed->word_break = false;
  if (pending_space_) {
    // The previous item is finished: a gap, or a change of line, between the two is a space.
    int64_t gap = int64_t{item.x} - previous_.x - previous_.width;
    // With the previous item at x 10 and 30 wide, an item at x 45 leaves a gap of 5, enough for a
    // space at the limit of 3; at x 41 the gap of 1 joins the two. Tops 3 or more pixels apart
    // count as a change of line.
    const bool next_line = std::llabs(int64_t{item.top} - previous_.y) >= gap_y_;
    if (next_line && previous_.hyphen_width > 0 && IsLowercase(item.characters[0]) && word_.Count() > 0 &&
        word_.Data()[word_.Count() - 1].count > 0) {
      // A word divided at the line's end ("al-" and "ready") is one word again, without its
      // hyphen.
      Run& divided = word_.Data()[word_.Count() - 1];
      // For "al-" the count drops from 3 to 2. word_break stays false, so the word remains open
      // and "ready" is added to it.
      --divided.count;
      divided.width -= previous_.hyphen_width;
      word_width_ = Clamp(int64_t{word_width_} - previous_.hyphen_width);
    } else if (((gap > 0 && gap >= gap_x_) || next_line) && !previous_.ended_in_space) {
      // A previous item that ended in a space has had its space already.
      if (item.characters[0] != 32) {
        placed->word_break = true;
        space_width_ = previous_.space_width;
      }
    }
    pending_space_ = 0;
    previous_ = {};
    return kOk;
  }
  Run run{};
  run.characters = item.characters + start;
  run.font = item.font;
  int32_t height = item.style.font_height;
  int32_t size = static_cast<int32_t>(key_.normal_size);
  // With thresholds of 10 and 16, a height of 8 gets the small size, 10 to 16 the normal one and
  // 20 the large one.
  if (height < static_cast<int32_t>(key_.small_threshold)) {
    size = static_cast<int32_t>(key_.small_size);
  } else if (height > static_cast<int32_t>(key_.large_threshold)) {
    size = static_cast<int32_t>(key_.large_size);
  }
  run.style = DPDFTextStyle{size, 0, 0, item.style.style, Visible(item.style.color), 0, 1.0f};
  QRESULT result = SelectFont(item.font, size);
  if (result != kOk) return result;
  run.ascent = selected_ascent_;
  run.descent = selected_descent_ + 1;
  uint32_t position = start;
  for (; position < item.count; ++position) {
    char16_t c = item.characters[position];
    int32_t w = 0;
    if ((result = MeasureCharacter(c, &w)) != kOk) return result;
    // The space is consumed but left out of the run; EndWord adds its width after the word.
    if (c == 32) {
      space_width_ = w;
      placed->word_break = true;
      ++position;
      break;
    }
    // A word has to stay below the limit. At a limit of 234, a word of 230 is cut before a
    // character 5 wide, which is not consumed and opens the next word.
    if (int64_t{word_width_} + w >= line_limit_) {
      bool word_empty = word_.Count() == 0 && run.count == 0 && word_width_ == 0;
      if (!word_empty) {
        space_width_ = w;
        placed->word_break = true;
        break;
      }
      // Wider than a whole line: it stands alone on a line of its own, so that wrapping
      // always advances.
      if (line_.Count() > 0 && (result = FlushLine()) != kOk) return result;
    }
    ++run.count;
    run.width += w;
    word_width_ = Clamp(int64_t{word_width_} + w);
  }
  placed->last = int64_t{position} - 1;
  if (position >= item.count) {
    placed->done = true;
    // Recorded while this item's font is still selected, since the next item may bring another and
    // the space and hyphen widths belong to this one.
    pending_space_ = 1;
    previous_.x = item.x;
    previous_.y = item.top;
    previous_.width = item.width;
    previous_.height = item.height;
    previous_.ended_in_space = item.characters[item.count - 1] == 32;
    if ((result = MeasureCharacter(32, &previous_.space_width)) != kOk) return result;
    previous_.hyphen_width = 0;
    if (EndsInHyphen(item) && (result = MeasureCharacter(item.characters[item.count - 1], &previous_.hyphen_width)) != kOk) {
      return result;
    }
  }
  // The reference is taken once the list has the run, so a failed Append leaves nothing to
  // release.
  if ((result = word_.Append(run)) != kOk) return result;
  run.font->AddRef();
  return kOk;
}

// Moves the open word to the line, starting a new line first if it does not fit. The space after
// the word is not counted in that test: with 200 of 234 used, a word of 34 still fits and one of
// 35 does not.
QRESULT DPageWrapper::EndWord() {
  QRESULT result = kOk;
  if (int64_t{used_width_} + word_width_ > line_limit_ && (result = FlushLine()) != kOk) {
    return result;
  }
  for (uint32_t i = 0; i < word_.Count(); ++i) {
    Run& run = word_.Data()[i];
    run.x = x_;
    x_ = Clamp(int64_t{x_} + run.width);
    // A run without width, such as that of a lone space, is dropped with its reference; so are the
    // runs left after a failed Append.
    if (run.width < 1 || result != kOk) {
      run.font->Release();
      continue;
    }
    if ((result = line_.Append(run)) != kOk) run.font->Release();
  }
  // Not ReleaseRuns: the references have moved to line_ or were released above.
  word_.RemoveAll();
  used_width_ = Clamp(int64_t{used_width_} + word_width_ + space_width_);
  x_ = Clamp(int64_t{x_} + space_width_);
  word_width_ = 0;
  space_width_ = 0;
  return result;
}

// Emits the line with its runs on a common baseline, then moves down by its tallest ascent and
// descent. With nothing on the line it only returns the cursor to the left margin.
QRESULT DPageWrapper::FlushLine() {
  QRESULT result = kOk;
  if (line_.Count() > 0) {
    int32_t ascent = 0, descent = 0;
    for (uint32_t i = 0; i < line_.Count(); ++i) {
      ascent = std::max(ascent, line_.Data()[i].ascent);
      descent = std::max(descent, line_.Data()[i].descent);
    }
    for (uint32_t i = 0; i < line_.Count() && result == kOk; ++i) {
      Run& run = line_.Data()[i];
      run.height = run.ascent + run.descent + 1;
      // In a line whose largest ascent is 14, a run with an ascent of 9 starts 5 pixels lower, so
      // both stand on the same baseline.
      run.y = y_ + ascent - run.ascent;
      result = layout_->AddLaidOutText(run.characters, run.count, run.x, run.y, run.width,
                                       run.height, run.font, &run.style);
    }
    ReleaseRuns(&line_);
    y_ = Clamp(int64_t{y_} + ascent + descent + 1);
    SetBounds();
  }
  used_width_ = 0;
  x_ = kMargin;
  return result;
}

// Lays the collected cells out as one table at y_. Needs at least one cell, which WrapPage checks
// before calling.
QRESULT DPageWrapper::PlaceTables() {
  QRESULT result = kOk;
  uint32_t cells = tables_.Count();
  QRect table = tables_.Data()[0]->box;
  for (uint32_t i = 1; i < cells; ++i) RectUnion(table, tables_.Data()[i]->box, &table);
  // Scaled down to the line, in whole hundredths; never to nothing.
  float scale = 1.0f;
  if (table.width > 0) {
    // A table 500 wide on a line of 234 gives 0.468, cut to 0.46; rounding up could push it past
    // the line.
    scale = std::trunc(static_cast<float>(line_limit_) / static_cast<float>(table.width) *
                       100.0f) / 100.0f;
  }
  // The upper bound keeps a narrow table at its own size instead of enlarging it.
  scale = std::clamp(scale, 0.01f, 1.0f);
  bool scaled = scale != 1.0f;
  x_ = kMargin;
  if (scaled) {
    // The small addition keeps truncation from losing a hundredth when the product lands just
    // under a whole number. At y_ 100 and scale 0.46 the vertical offset is 117, and (100 + 117) *
    // 0.46 is about 100 again.
    DPDFScaleItem item{static_cast<int32_t>(std::trunc((scale + 0.001f) * 100.0f)), 100,
                       Clamp(static_cast<int64_t>(std::trunc(y_ / scale - y_))), kMargin};
    result = layout_->AddScaleItem(&item);
  }
  // Rows are runs of cells with one row number; the cells come in row order.
  for (uint32_t i = 0; i < cells && result == kOk; ++i) {
    ContentBlock* cell = tables_.Data()[i];
    for (uint32_t k = 0; k < cell->items.Count() && result == kOk; ++k) {
      DPDFDisplayItem source{};
      if ((result = layout_->GetSourceItem(cell->items.Data()[k], &source)) != kOk) break;
      if (source.kind != kItemText) continue;
      const DPDFTextItem& t = source.text;
      DPDFTextStyle style = t.style;
      style.color = Visible(style.color);
      // Cells keep their distances from the table's top left corner, in unscaled units: a text at
      // x 120 in a table at x 100 goes to 23.
      result = layout_->AddLaidOutText(
          t.characters, t.count, Clamp(int64_t{t.x} + kMargin - table.x),
          Clamp(int64_t{t.top} + y_ - table.y), t.width, t.height, t.font, &style);
    }
  }
  // Back to full size, or the frame and the text after the table would be scaled too.
  if (result == kOk && scaled) {
    DPDFScaleItem plain{100, 100, 0, 0};
    result = layout_->AddScaleItem(&plain);
  }
  int32_t height = Clamp(static_cast<int64_t>(std::trunc(table.height * double{scale})));
  if (result == kOk) {
    // The frame spans the line whatever the table's width, with 3 pixels above and below: a table
    // 300 high at 0.46 takes 138, its frame 144.
    result = AddFrame(1, y_ - kMargin, line_limit_ + kMargin,
                      Clamp(static_cast<int64_t>(std::trunc(table.height * double{scale} + 6.0))));
  }
  y_ = Clamp(int64_t{y_} + height + kBlockSpace);
  FreeContentBlocks(&tables_);
  return result;
}

// Builds a path of one subpath holding one rectangle, to be stroked and not filled.
QRESULT DPageWrapper::AddFrame(int32_t x, int32_t y, int32_t width, int32_t height) {
  auto* subpaths = new (std::nothrow) DPDFSubpathList();
  if (subpaths == nullptr) return generalErrMemoryError;
  auto* segments = new (std::nothrow) DPDFSegmentList();
  if (segments == nullptr) {
    delete subpaths;
    return generalErrMemoryError;
  }
  QRESULT result = segments->Append(DPDFPathSegment{kSegmentRect, {x, y, width, height}});
  if (result == kOk) {
    result = subpaths->Append(DPDFSubpath{segments, 1});
  }
  // Neither list has been handed on yet, so both are freed here.
  if (result != kOk) {
    delete segments;
    delete subpaths;
    return result;
  }
  DPDFPath path{};
  path.box = QRect{x, y, width, height};
  path.subpaths = subpaths;
  path.attributes.stroke = QColor{0, 0, 0, 0};
  path.attributes.fill = QColor{0, 0, 0, 0};
  path.attributes.line_width = 0;
  path.attributes.paint = kPaintStroke;
  return layout_->AddLaidOutPath(&path);
}

// Has to come before WrapPage, which fails in the wrapper without a canvas. The canvas and
// progress bar are kept as plain pointers and must outlive their use here.
QRESULT DPageWordWrap::Init(ICanvas* canvas, uint32_t resolution, DPageProgressBar* progress) {
  progress_ = progress;
  wrapper_.SetCanvas(canvas);
  return generator_.SetResolution(canvas, resolution);
}

QRESULT DPageWordWrap::WrapPage(DPageLayoutInfo* layout, const PDFViewKey* key) {
  if (layout == nullptr || key == nullptr) return generalErrInvalidParameter;
  DContentBlockArray blocks(40, 20);
  QRESULT result = generator_.Generate(key, layout, &blocks, progress_);
  if (result == kOk && progress_ != nullptr) {
    // The step's length is known only now, after generation; the wrapper then reports block by
    // block against it.
    progress_->BeginStep(kProgressWordWrap, 2, static_cast<int32_t>(blocks.Count()));
  }
  if (result == kOk) result = wrapper_.WrapPage(key, layout, &blocks, progress_);
  // The wrapper has cleared the slots of blocks it took over, so this frees what a failure in
  // either step left behind.
  FreeContentBlocks(&blocks);
  return result;
}

}  // namespace pdf
