/*
 * Lays out one line of a flattener's text at a time and keeps it, so that painting, hit testing
 * and caret placement all work from the same character edges. LayoutLine is the gate: it reuses
 * the kept line when start position and source kind match, and otherwise has Layout read the
 * characters from the model, break the line, measure its height and trim its runs. Runs hold
 * flattener positions, while character records are indexed from the line's start. Attach has to
 * come first, and Reset has to follow a change of text, width or insets, because reuse does not
 * compare them.
 */
#include "slides/app/DRenderEngine.h"

#include <algorithm>
#include <string>

#include "slides/app/DCanvasManager.h"
#include "slides/app/DPowerPointFlattener.h"
#include "slides/app/IModel.h"
#include "slides/app/IPlatformExtender.h"
#include "slides/app/ViewEngineErrors.h"

namespace slides {

namespace {

constexpr uint32_t kUnset = 0x7FFF7FFF;
// Upper bound of one FetchText call; FillLine fetches again when it has used up what it got, so a
// long paragraph is not read whole for one line.
constexpr uint32_t kMaxFetch = 100;
// The low two bits of a run's flags are marks and the rest is its index in formats_, so flags 5
// means format 1, selected.
constexpr uint32_t kRunSelected = 1;
// Set on the left piece of a run cut for the selection, so that ClearSelectionMarks knows which
// neighbours to join again.
constexpr uint32_t kRunSplit = 2;
constexpr QRESULT kNoTextRuns = 0x07372C0A;  // the block is empty or its runs end

// Holds the reference that GetSlide hands out and gives it back on every return path, including
// the early error returns.
struct SlideHandle {
  ISlide* slide = nullptr;
  ~SlideHandle() {
    if (slide != nullptr) slide->Release();
  }
};

// Owns the character array the slide's text getters allocate; it is released with delete[], so the
// text has to be copied out before the scope ends.
struct TextBuffer {
  char16_t* text = nullptr;
  ~TextBuffer() { delete[] text; }
};

// Goes from slide index to id to slide. A null slide reported with kOk becomes an error, so
// callers may use handle->slide after checking the result alone.
QRESULT OpenSlide(IModel* model, uint16_t index, SlideHandle* handle) {
  int32_t id = 0;
  QRESULT rc = model->GetSlideIdAt(index, &id);
  if (rc == kOk) rc = model->GetSlide(id, &handle->slide);
  if (rc == kOk && handle->slide == nullptr) rc = lnViewErrInvalidParam;
  return rc;
}

bool IsTitleType(int32_t type) { return type == kTextTypeTitle || type == kTextTypeCentreTitle; }

QRESULT SetDecimal(VString* text, uint32_t value, int32_t encoding) {
  std::string digits = std::to_string(value);
  return SetAsciiText(text, digits.c_str(), static_cast<uint32_t>(digits.size()), encoding);
}

}  // namespace

DRenderEngine::~DRenderEngine() = default;

// Sorts a character by how it is laid out and whether a line may break at it. The layout tests the
// class by bits: bit 2 lets a line break after the character, bit 1 marks a character that ends
// the line and is not drawn. Dashes and the no-break space give no break, so "a-b" written with an
// en dash moves to the next line as one word.
void DRenderEngine::ClassifyChar(uint32_t c, uint32_t* kind, uint32_t* break_class) {
  switch (c) {
    case 9: *kind = kCharTab; *break_class = kBreakAfter; return;
    case 11: *kind = kCharLineBreak; *break_class = kBreakLineEnd; return;
    case 13: *kind = kCharParagraphEnd; *break_class = kBreakLineEnd; return;
    case 30: *kind = kCharNonBreakingHyphen; *break_class = kBreakNone; return;
    case 32:
    case 0x2005: *kind = kCharSpace; *break_class = kBreakAfter; return;
    // 150 and 151 are the Windows-1252 codes of the en and em dash, accepted beside their Unicode
    // values.
    case 150:
    case 0x2013: *kind = kCharEnDash; *break_class = kBreakNone; return;
    case 151:
    case 0x2014: *kind = kCharEmDash; *break_class = kBreakNone; return;
    case 160: *kind = kCharNoBreakSpace; *break_class = kBreakNone; return;
    default: *kind = kCharPlain; *break_class = kBreakNone; return;
  }
}

// Keeps plain pointers to the model and the platform without counting them, so both have to
// outlive the engine's use of them.
QRESULT DRenderEngine::Attach(IModel* model, IPlatformExtender* platform) {
  if (model == nullptr || platform == nullptr) return lnViewErrInvalidParam;
  model_ = model;
  platform_ = platform;
  // Without a canvas manager (a binding with no text views) every layout is refused.
  canvases_ = platform->GetCanvasManager();
  runs_.reserve(5);
  formats_.reserve(5);
  if (canvases_ != nullptr) {
    QRESULT rc = canvases_->GetTextEncoding(&encoding_);
    if (rc != kOk) return rc;
  }
  Reset();
  entry_valid_ = false;
  layouts_ = 0;
  return kOk;
}

// Returns the engine to "no line kept". An unset start_ matches no valid request, so the next
// LayoutLine lays the line out anew.
void DRenderEngine::Reset() {
  // The entry's characters are read again: the text may have changed.
  entry_valid_ = false;
  // A line that is already blank needs no further clearing; the entry cache above is dropped in
  // either case.
  if (start_ == kUnset && next_start_ == kUnset && chars_.empty()) return;
  start_ = next_start_ = kUnset;
  chars_.clear();
  runs_.clear();
  formats_.clear();
  info_ = DParagraphInfo{0, kUnset, 0, 0, 0};
  first_line_ = 0;
  laid_count_ = visible_ = hanging_ = 0;
  ascent_ = descent_ = 0;
  text_.Clear();
  bullet_.text.Clear();
  slide_number_.text.Clear();
  marker_.text.Clear();
  bullet_.width = bullet_.x = slide_number_.width = slide_number_.x = marker_.width = marker_.x = 0;
  number_width_ = column_width_ = column_x_ = notes_marker_x_ = 0;
  // Zero makes the first character of the next line pass the p >= format_change_ test in FillLine,
  // which is what selects the text font.
  format_change_ = 0;
  current_format_ = 0;
  new_run_ = false;
}

uint32_t DRenderEngine::Position(uint32_t i) const { return start_ + i; }

// Clamps a position to the kept line. Positions before it give 0 and those past it give
// laid_count_, whose character record holds the line's right edge, so the result can always index
// chars_ of a laid line.
uint32_t DRenderEngine::CharIndex(uint32_t position) const {
  if (position <= start_) return 0;
  return std::min(position - start_, laid_count_);
}

// Copies the model text of one entry. The missing-title entry and a slide without notes leave it
// empty, and EntryChar then reads such an entry as paragraph ends.
QRESULT DRenderEngine::ReadEntryText(uint16_t slide, uint16_t block) {
  entry_text_.clear();
  if (block == kFlatNoTitleBlock) return kOk;
  SlideHandle handle;
  QRESULT rc = OpenSlide(model_, slide, &handle);
  if (rc != kOk) return rc;
  TextBuffer text;
  uint32_t count = 0;
  if (block == kFlatNotesBlock) {
    uint8_t has = 0;
    rc = handle.slide->HasNotesText(&has);
    if (rc == kOk && has) rc = handle.slide->GetNotesText(&text.text, &count);
  } else {
    rc = handle.slide->GetText(block, &text.text, &count);
  }
  if (rc != kOk) return rc;
  if (text.text != nullptr) entry_text_.assign(text.text, text.text + count);
  return kOk;
}

// Reads one character by flattener position, keeping the text of the last entry used, so that
// walking along a paragraph opens the slide once. With an entry at 10 to 16 and the text "Hello",
// positions 10 to 14 give the letters and 15 gives 13.
QRESULT DRenderEngine::EntryChar(uint32_t p, uint32_t* c) {
  if (!entry_valid_ || p < entry_start_ || p >= entry_end_) {
    uint16_t slide = 0, block = 0;
    uint32_t column = 0, start = 0, end = 0;
    // Cleared before the lookups and set again after the last of them, so that a failure half way
    // cannot leave the old range paired with new text.
    entry_valid_ = false;
    QRESULT rc = source_->GetEntryAt(p, &slide, &block, &column);
    if (rc == kOk) rc = source_->GetBlockRange(slide, block, &start, &end);
    if (rc == kOk) rc = ReadEntryText(slide, block);
    if (rc != kOk) return rc;
    entry_slide_ = slide;
    entry_block_ = block;
    entry_start_ = start;
    entry_end_ = end;
    entry_valid_ = true;
  }
  uint32_t offset = p - entry_start_;
  // The entry's last position is the paragraph end the views read after its text; a model
  // text shorter than the entry reads as paragraph ends, so nothing runs past the entry.
  *c = offset < entry_text_.size() && offset + 1 < entry_end_ - entry_start_
           ? entry_text_[offset]
           : 13;
  return kOk;
}

// Appends the characters from p on to text_, stopping at the end of the entry, the end of the
// request or 100 characters, whichever comes first. A count of 0 tells FillLine that the request
// has no more text.
QRESULT DRenderEngine::FetchText(uint32_t p, uint32_t* got) {
  *got = 0;
  if (p >= end_) return kOk;
  uint32_t c = 0;
  // This read loads the entry of p, so that entry_end_ in the limit below belongs to p and not to
  // the entry read before.
  QRESULT rc = EntryChar(p, &c);
  if (rc != kOk) return rc;
  uint32_t limit = std::min({entry_end_, end_, p + kMaxFetch});
  for (uint32_t q = p; q < limit; ++q) {
    rc = EntryChar(q, &c);
    if (rc != kOk) return rc;
    rc = text_.AppendWideChar(static_cast<WCHAR>(c), kVStringUtf16LE);
    if (rc != kOk) return rc;
    ++*got;
  }
  // One record more than there are characters: the extra one takes the x of the line's right edge.
  // After a first fetch of 100 characters there are 101 records.
  chars_.resize(text_.GetLength() + 1, CharRecord{0, 0, 0});
  return kOk;
}

QRESULT DRenderEngine::SelectFormat(const Format& format, uint8_t selected) {
  return canvases_->SetFont(kEngineFont, format.points, format.style, selected);
}

// Adds up the widths of single characters in the font selected at the moment, so the caller has to
// call SelectFormat first.
QRESULT DRenderEngine::MeasureText(const VString& text, int32_t* width) {
  *width = 0;
  for (uint32_t i = 0; i < text.GetLength(); ++i) {
    int32_t w = 0;
    QRESULT rc = canvases_->MeasureChar(text, i, &w);
    if (rc != kOk) return rc;
    *width += w;
  }
  return kOk;
}

// Splits the cell height into the parts above and below the baseline: a cell of 13 with 3 below
// gives ascent 10 and descent 3. The format stays selected afterwards, and DrawItem relies on
// that.
QRESULT DRenderEngine::FontMetrics(const Format& format, int32_t* ascent, int32_t* descent) {
  int32_t cell = 0, below = 0;
  QRESULT rc = SelectFormat(format, 0);
  if (rc == kOk) rc = canvases_->GetFontMetrics(&cell, &below);
  if (rc != kOk) return rc;
  *ascent = cell - below;
  *descent = below;
  return kOk;
}

// A picture that cannot be measured counts as 0 wide, so the margins still come out and the layout
// goes on.
int32_t DRenderEngine::PictureWidth() {
  int32_t width = 0, height = 0;
  if (canvases_->GetBitmapSize(kEnginePictureNotes, &width, &height) != kOk) return 0;
  return width;
}

// Chooses the format of the entry at p: 10 points, with style 1 for the title block of an outline
// entry that has text. The choice holds up to entry_end_, so the slide is not asked again for each
// character.
QRESULT DRenderEngine::AddFormatAt(uint32_t p, uint32_t* format) {
  uint32_t c = 0;
  QRESULT rc = EntryChar(p, &c);
  if (rc != kOk) return rc;
  Format wanted{10, 0};
  if (source_->GetKind() == kFlattenerOutline && entry_end_ - entry_start_ > 1 &&
      entry_block_ != kFlatNoTitleBlock && entry_block_ != kFlatNotesBlock) {
    SlideHandle handle;
    rc = OpenSlide(model_, entry_slide_, &handle);
    if (rc != kOk) return rc;
    int32_t title = -1;
    // A slide without a title block answers an error with -1: no block is bold.
    if (handle.slide->GetTitleBlockIndex(&title) != kOk) title = -1;
    if (title >= 0 && static_cast<uint32_t>(title) == entry_block_) wanted.style = 1;
  }
  // An unchanged format keeps its index, and FillLine compares indexes to decide whether a new run
  // has to start.
  if (formats_.empty() || formats_.back().points != wanted.points ||
      formats_.back().style != wanted.style) {
    formats_.push_back(wanted);
  }
  *format = static_cast<uint32_t>(formats_.size() - 1);
  format_change_ = entry_end_;
  return kOk;
}

// Finds the bounds of the paragraph at p and what stands beside it: level, bullet, slide number,
// notes flag and column. Sources other than the outline get the bounds alone, with the other
// fields left at their defaults.
QRESULT DRenderEngine::GetParagraphInfo(uint32_t p, uint32_t* start, uint32_t* end,
                                        DParagraphInfo* info) {
  *info = DParagraphInfo{0, kUnset, 0, 0, 0};
  uint16_t slide = 0, block = 0;
  uint32_t column = 0, slide_start = 0, slide_end = 0, block_start = 0, block_end = 0;
  QRESULT rc = source_->GetEntryAt(p, &slide, &block, &column);
  if (rc == kOk) rc = source_->GetSlideRange(slide, &slide_start, &slide_end);
  if (rc == kOk) rc = source_->GetBlockRange(slide, block, &block_start, &block_end);
  if (rc != kOk) return rc;
  bool outline = source_->GetKind() == kFlattenerOutline;
  if (outline) {
    SlideHandle handle;
    rc = OpenSlide(model_, slide, &handle);
    if (rc != kOk) return rc;
    // An entry of length 1 holds just its closing paragraph end. As the slide's first entry it is
    // an empty title, which still carries the slide number.
    if (block_end - block_start == 1 && block_start == slide_start) {
      info->slide_number = 1;
      if (decorations_) {
        rc = handle.slide->HasNotesText(&info->has_notes);
        if (rc != kOk) return rc;
      }
    } else if (block_end - block_start > 1 && block != kFlatNoTitleBlock &&
               block != kFlatNotesBlock) {
      int32_t type = 0;
      rc = handle.slide->GetTextType(block, &type);
      if (rc != kOk) return rc;
      uint32_t offset = p - block_start, covered = 0;
      // Adds up the format runs until one covers the offset. With runs of 10 and 5 characters,
      // offset 12 is past the first (12 < 10 fails) and inside the second (12 < 15), so the second
      // run's level counts. A run of length 0 ends the search, which otherwise could go on without
      // progress.
      for (uint32_t run = 0;; ++run) {
        uint32_t length = 0;
        uint16_t level = 0;
        DPresParaFormat* no_format = nullptr;
        rc = handle.slide->GetParagraphFormat(block, -1, run, &length, &level, no_format);
        if (rc == kNoTextRuns) break;  // the runs end: the last one found holds
        if (rc != kOk) return rc;
        // Titles keep their level and other text is moved one deeper, so a body paragraph of model
        // level 0 gets level 1, the first level that LineStart does not indent.
        info->level = level + (IsTitleType(type) ? 0 : 1);
        covered += length;
        if (length == 0 || offset < covered) break;
      }
      rc = kOk;
      info->column = column;
      if (type == kTextTypeBody || type == kTextTypeHalfBody || type == kTextTypeQuarterBody) {
        info->bulleted = 1;
      } else if (IsTitleType(type)) {
        info->slide_number = 1;
        if (decorations_) {
          rc = handle.slide->HasNotesText(&info->has_notes);
          if (rc != kOk) return rc;
        }
      }
    }
  }
  // The paragraph start: after the nearest paragraph end at or before p; a paragraph end at p
  // itself starts the next paragraph, except at the block's start (an empty first paragraph
  // keeps its bullet).
  uint32_t s = block_start;
  // Walks back to the nearest paragraph end. In a block at 20 to 27 with "ab", a paragraph end and
  // "cde", p = 24 meets the 13 at 22, so the paragraph starts at 23. The block's last position is
  // left out, since no paragraph of this block follows it.
  for (uint32_t q = p; q > block_start; --q) {
    uint32_t c = 0;
    rc = EntryChar(q, &c);
    if (rc != kOk) return rc;
    if (c == 13 && q < block_end - 1) {
      s = q + 1;
      break;
    }
    // The loop stops before it reads block_start itself, so a paragraph end standing there is
    // looked at here.
    if (q - 1 == block_start) {
      rc = EntryChar(block_start, &c);
      if (rc != kOk) return rc;
      if (c == 13 && block_end - block_start > 1) s = block_start + 1;
    }
  }
  *start = s;
  // The slide number and the column marker belong to the block's first paragraph; later paragraphs
  // keep just their level and bullet.
  if (s != block_start) {
    info->slide_number = 0;
    info->column = kUnset;
  }
  uint32_t e = block_end;
  // Walks forward from p. In the block above, p = 24 meets the closing paragraph end at 26, which
  // becomes the end and is not part of the text before it.
  for (uint32_t q = p; q < block_end; ++q) {
    uint32_t c = 0;
    rc = EntryChar(q, &c);
    if (rc != kOk) return rc;
    if (c == 13) {
      e = q;
      break;
    }
  }
  *end = e;
  return kOk;
}

// Left edge of the lines after a paragraph's first: past the number column and, with a bullet,
// past the bullet, so that the text lines up. It reads bullet_ and column_width_, which LineStart
// has to fill first.
int32_t DRenderEngine::ContinuationIndent(int32_t w) const {
  const DCanvasLayoutMetrics& m = canvases_->Metrics();
  int32_t c = column_width_ + left_inset_ + (column_width_ != 0 ? m.gapWidth : 0);
  if (info_.bulleted) c = std::max(c, bullet_.x + m.gapWidth + bullet_.width);
  if (w < m.pixelsPerInch) return 0;
  // Indent and right margin are each capped at half of what exceeds an inch, so together they
  // leave at least an inch of text. At 96 pixels per inch and width 300 each is at most 102,
  // leaving 96.
  return std::min(c, (w - m.pixelsPerInch) / 2);
}

// Keeps room at the right for the notes picture and a gap, or for the right inset if that is
// larger. Under an inch of width the cap would turn negative, so the picture's room is returned
// uncapped.
int32_t DRenderEngine::RightMargin(int32_t w) const {
  const DCanvasLayoutMetrics& m = canvases_->Metrics();
  int32_t picture = const_cast<DRenderEngine*>(this)->PictureWidth();
  if (w < m.pixelsPerInch) return picture + m.gapWidth;
  int32_t r = std::max(right_inset_, picture + m.gapWidth);
  return std::min(r, (w - m.pixelsPerInch) / 2);
}

// Gives the x a tab moves to. On a paragraph's first line a tab short of the continuation indent
// lands on it, so the text after it lines up with the following lines.
int32_t DRenderEngine::NextTabStop(int32_t x, int32_t width) const {
  if (first_line_) {
    int32_t indent = ContinuationIndent(width);
    if (x < indent) return indent;
  }
  int32_t h = canvases_->Metrics().pixelsPerHalfInch;
  // Guards the remainder below against division by zero.
  if (h <= 0) return x;
  // The result lies past x even when x is on a stop: with stops 48 apart, both 96 and 100 go to
  // 144.
  return x + h - (x % h);
}

// Prepares everything left of the text and narrows the width. On entry *width is the whole line
// width; on return it is the x the text may not pass, and *first_x is where the text starts if no
// bullet stands before it.
QRESULT DRenderEngine::LineStart(uint32_t p, int32_t* width, int32_t* first_x) {
  const DCanvasLayoutMetrics& m = canvases_->Metrics();
  const int32_t w = *width;
  uint32_t paragraph_start = 0, paragraph_end = 0;
  QRESULT rc = GetParagraphInfo(p, &paragraph_start, &paragraph_end, &info_);
  if (rc != kOk) return rc;
  first_line_ = p == paragraph_start ? 1 : 0;
  if (source_->GetKind() != kFlattenerOutline) {
    *first_x = ContinuationIndent(w);
    *width = w - RightMargin(w);
    return kOk;
  }
  uint16_t slide = 0, block = 0;
  uint32_t column = 0, block_start = 0, block_end = 0;
  rc = source_->GetEntryAt(p, &slide, &block, &column);
  if (rc == kOk) rc = source_->GetBlockRange(slide, block, &block_start, &block_end);
  if (rc != kOk) return rc;
  // The bullet is measured on continuation lines too, although it is not drawn there, because
  // their indent starts from its right edge.
  if (info_.bulleted) {
    SlideHandle handle;
    rc = OpenSlide(model_, slide, &handle);
    uint8_t is_character = 0;
    if (rc == kOk) {
      rc = handle.slide->GetBulletText(block, -1, paragraph_start - block_start, &bullet_.text,
                                       &is_character);
    }
    if (rc != kOk) return rc;
    bullet_.format = Format{10, 0};
    // A bullet character from the model is replaced by a middle dot in style 1; other bullet text,
    // such as a number, is kept as it came.
    if (is_character && bullet_.text.GetLength() > 0) {
      rc = bullet_.text.SetWide(u"\u00B7", 1, kVStringUtf16LE);
      bullet_.format.style = 1;
    }
    if (rc == kOk) rc = SelectFormat(bullet_.format, 0);
    if (rc == kOk) rc = MeasureText(bullet_.text, &bullet_.width);
    if (rc != kOk) return rc;
  }
  column_width_ = 0;
  column_x_ = 0;
  if (info_.slide_number) {
    slide_number_.format = Format{10, 0};
    rc = SetDecimal(&slide_number_.text, uint32_t(slide) + 1, encoding_);
    if (rc == kOk) rc = SelectFormat(slide_number_.format, 0);
    if (rc == kOk) rc = MeasureText(slide_number_.text, &number_width_);
    if (rc != kOk) return rc;
    // Nine line units are the room DrawSlideIcon needs around the number. With a unit of 1, a
    // number 6 wide gives 15 and is raised to 18, while one 14 wide gives 23.
    column_width_ = std::max(number_width_ + 9 * m.lineUnit, 18);
    column_x_ = left_inset_;
    slide_number_.x = column_x_;
  }
  if (info_.column != kUnset) {
    marker_.format = Format{6, 0};
    std::string text = "[" + std::to_string(info_.column) + "]";
    rc = SetAsciiText(&marker_.text, text.c_str(), uint32_t(text.size()), encoding_);
    if (rc == kOk) rc = SelectFormat(marker_.format, 0);
    if (rc == kOk) rc = MeasureText(marker_.text, &marker_.width);
    if (rc != kOk) return rc;
    // Without a slide number the marker takes the column itself, so that it stays on the
    // screen instead of standing left of the line.
    if (column_width_ == 0) {
      column_width_ = marker_.width;
      column_x_ = left_inset_;
    }
    // Sets the marker flush with the right edge of the column.
    marker_.x = column_x_ + column_width_ - marker_.width;
  }
  int32_t x = column_width_ + left_inset_ + (column_width_ != 0 ? m.gapWidth : 0);
  // Each level past the first moves the bullet by a gap and a quarter inch. With a gap of 4 and 48
  // pixels per half inch, level 3 adds 2 * (4 + 24) = 56.
  if (info_.bulleted && info_.level >= 1) {
    int32_t g = bullet_.text.GetLength() > 0 ? m.gapWidth : 0;
    x += (info_.level - 1) * (g + m.pixelsPerHalfInch / 2);
  }
  // With less than an inch left beside the notes picture the indent is given up, so that the text
  // gets the room.
  if (w - m.gapWidth - PictureWidth() < m.pixelsPerInch) {
    x = 0;
  } else {
    x = std::min(x, (w - m.pixelsPerInch) / 2);
  }
  // Has to be set before ContinuationIndent is called for a later line of the paragraph, since
  // that reads it.
  bullet_.x = x;
  *first_x = first_line_ ? x : ContinuationIndent(w);
  *width = w - RightMargin(w);
  if (info_.has_notes) notes_marker_x_ = m.gapWidth + *width;
  return kOk;
}

// Places characters one after another until a line end, the end of the request or a character that
// does not fit, recording each one's left edge and class. Runs grow along with it. It returns in
// *n the count that BreakLine settles on.
QRESULT DRenderEngine::FillLine(uint32_t p, int32_t w, uint32_t* n) {
  const DCanvasLayoutMetrics& m = canvases_->Metrics();
  // LineStart narrows w to the right limit, but tab stops are worked out from the whole width.
  const int32_t request_width = w;
  uint32_t i = 0;
  int32_t x = 0;
  bool overflowed = false;
  QRESULT rc = kOk;
  for (;;) {
    if (text_.GetLength() == i) {
      uint32_t got = 0;
      rc = FetchText(p, &got);
      if (rc != kOk) return rc;
      // The request's text has run out. A run is made if there is none, and the current x is
      // stored as the right edge of the last character.
      if (got == 0) {
        if (runs_.empty()) runs_.push_back(Run{p, p, 0});
        if (chars_.size() < i + 1) chars_.resize(i + 1, CharRecord{0, 0, 0});
        chars_[i] = CharRecord{x, 0, 0};
        break;
      }
    }
    uint32_t c = text_.GetCharAt(i), kind = 0, klass = 0;
    ClassifyChar(c, &kind, &klass);
    // Done at the first character, before any width is added. It may leave a bullet or marker font
    // selected; the format step below then selects the text font again.
    if (i == 0) {
      int32_t first_x = 0;
      rc = LineStart(p, &w, &first_x);
      if (rc != kOk) return rc;
      x = first_line_ && info_.bulleted && bullet_.text.GetLength() > 0
              ? bullet_.x + bullet_.width + m.gapWidth
              : first_x;
    }
    bool new_format = false;
    if (p >= format_change_) {
      uint32_t format = 0;
      rc = AddFormatAt(p, &format);
      if (rc == kOk) rc = SelectFormat(formats_[format], 0);
      if (rc != kOk) return rc;
      new_format = runs_.empty() || (runs_.back().flags >> 2) != format;
      current_format_ = format;
    }
    // Besides a new format, a preceding tab or a gap in positions starts a run, because a run is
    // drawn with one call from one x.
    if (runs_.empty() || new_format || new_run_ || runs_.back().end != p) {
      runs_.push_back(Run{p, p, current_format_ << 2});
      new_run_ = false;
    }
    int32_t start_x = x;
    bool stop_after = false, stop_before = false;
    switch (kind) {
      case kCharParagraphEnd:
      case kCharLineBreak:
        // A line end gets its own run, so that the painter can skip its drawing yet still fill its
        // selection background, one gap wide.
        if (runs_.back().start != p) runs_.push_back(Run{p, p, current_format_ << 2});
        x += m.gapWidth;
        stop_after = true;
        break;
      case kCharTab:
        if (runs_.back().start != p) runs_.push_back(Run{p, p, current_format_ << 2});
        // The text after a tab needs a run of its own, since its x comes from the tab stop and not
        // from the widths before it.
        new_run_ = true;
        x = NextTabStop(x, request_width);
        break;
      // Spaces are not checked against the width: they may run past the edge, and the next plain
      // character ends the line instead. HangTrailing takes the overhang out of the runs.
      case kCharSpace: {
        int32_t width = 0;
        rc = canvases_->MeasureChar(text_, i, &width);
        if (rc != kOk) return rc;
        x += width;
        break;
      }
      case kCharNonBreakingHyphen: {
        int32_t width = 0;
        // Replaces the control character with a visible hyphen in the line's own copy, so that
        // measuring and drawing both use the hyphen; the model's text stays as it is.
        rc = text_.SetCharAt(i, '-');
        if (rc == kOk) rc = canvases_->MeasureChar(text_, i, &width);
        if (rc != kOk) return rc;
        x += width;
        break;
      }
      default: {
        int32_t width = 0;
        rc = canvases_->MeasureChar(text_, i, &width);
        if (rc != kOk) return rc;
        x += width;
        // The first character is accepted however wide it is, so each line takes at least one and
        // the layout moves forward.
        if (x > w && i > 0) stop_before = true;
        break;
      }
    }
    // A first character wider than the line has its right edge pulled back to the limit, so later
    // steps treat it as fitting.
    if (i == 0 && !(klass & 1) && x > w) {
      x = w;
      start_x = std::min(start_x, w);
    }
    // Stored even for the character that does not fit: its left edge is the right edge of the line
    // so far, and BreakLine reads its class.
    chars_[i] = CharRecord{start_x, klass, kind};
    if (stop_before) {
      overflowed = true;
      // Removes the run opened just for the rejected character.
      if (runs_.back().start == p && runs_.back().end == p) runs_.pop_back();
      break;
    }
    ++p;
    ++i;
    // Run ends are exclusive: after the character at 20 the run is 20 to 21.
    runs_.back().end = p;
    if (stop_after) {
      chars_[i].x = x;
      break;
    }
  }
  *n = i;
  BreakLine(n, overflowed);
  return kOk;
}

// Limits the runs to the first n characters. The last remaining run is kept even if it starts at
// the limit, so that the line still has a format to measure.
void DRenderEngine::CutRuns(uint32_t n) {
  uint32_t limit = start_ + n;
  while (!runs_.empty() && runs_.back().start >= limit && runs_.size() > 1) runs_.pop_back();
  if (!runs_.empty() && runs_.back().end > limit) runs_.back().end = limit;
}

// Moves the end of an overfull line back to a place where it may break, then fixes where the next
// line starts. In "ab cdef" with "e" not fitting, count is 5 and s walks back to 3: the line keeps
// "ab " and the next one starts at "c".
void DRenderEngine::BreakLine(uint32_t* n, bool overflowed) {
  uint32_t count = *n;
  if (overflowed && count > 0) {
    if (chars_[count - 1].break_class & 2) {
      // A tab that fits before a word that does not goes to the next line with the word.
      if (chars_[count - 1].kind == kCharTab && count > 1 && !(chars_[count].break_class & 2)) {
        count -= 1;
      }
    } else {
      uint32_t s = count;
      while (s > 0 && !(chars_[s - 1].break_class & 2)) --s;
      if (s > 0) {
        count = s;
        // A tab before the moved word goes with it: for "ab", a tab and "cdef", s is 3 and the
        // line keeps 2 characters.
        if (s > 1 && chars_[s - 1].kind == kCharTab) count = s - 1;
      }
      // s = 0: one word wider than the line, cut at the last character that fits.
    }
  }
  *n = count;
  CutRuns(count);
  // Settled before HangTrailing shortens the runs, so characters dropped there are not laid out
  // again on the next line.
  next_start_ = runs_.empty() ? start_ + count : runs_.back().end;
  if (runs_.size() > 1 && runs_.back().start == runs_.back().end) runs_.pop_back();
  // The next line starts no earlier than the last character kept here.
  if (next_start_ < start_ + count) next_start_ = start_ + count;
}

// Cuts the run that has the position strictly inside it; a position on a run's edge changes
// nothing. The flag goes to the left piece alone, and both pieces keep the format.
void DRenderEngine::SplitRunAt(uint32_t position, uint32_t split_flag) {
  for (size_t r = 0; r < runs_.size(); ++r) {
    Run run = runs_[r];
    if (run.start < position && position < run.end) {
      runs_[r].end = position;
      runs_[r].flags = run.flags | split_flag;
      runs_.insert(runs_.begin() + static_cast<std::ptrdiff_t>(r) + 1,
                   Run{position, run.end, run.flags});
      return;
    }
  }
}

// Takes the largest ascent and descent of everything on the line, so that all of it can share one
// baseline. The number, bullet and marker count on a paragraph's first line, where they are drawn.
QRESULT DRenderEngine::ComputeLineMetrics() {
  const DCanvasLayoutMetrics& m = canvases_->Metrics();
  ascent_ = descent_ = 0;
  if (runs_.empty()) {
    // A line without runs still gets a height, so that views stepping down by line heights make
    // progress.
    ascent_ = m.lineUnit;
    return kOk;
  }
  int32_t a = 0, d = 0;
  QRESULT rc = kOk;
  for (const Run& run : runs_) {
    rc = FontMetrics(formats_[run.flags >> 2], &a, &d);
    if (rc != kOk) return rc;
    ascent_ = std::max(ascent_, a);
    descent_ = std::max(descent_, d);
  }
  if (first_line_) {
    if (info_.slide_number) {
      rc = FontMetrics(slide_number_.format, &a, &d);
      if (rc != kOk) return rc;
      if (info_.has_notes) {
        int32_t width = 0, height = 0;
        rc = canvases_->GetBitmapSize(kEnginePictureNotes, &width, &height);
        if (rc != kOk) return rc;
        d = std::max(d, m.lineUnit);
        // Makes ascent and descent together at least as high as the notes picture: 16 high with 3
        // below the baseline needs 13 above it.
        a = std::max(a, height - d);
      }
      // Four units of space above the icon and five below the baseline, where its lower edge ends.
      a += 4 * m.lineUnit;
      d = std::max(d, 5 * m.lineUnit);
      ascent_ = std::max(ascent_, a);
      descent_ = std::max(descent_, d);
    }
    if (info_.bulleted && bullet_.text.GetLength() > 0) {
      rc = FontMetrics(bullet_.format, &a, &d);
      if (rc != kOk) return rc;
      ascent_ = std::max(ascent_, a);
      descent_ = std::max(descent_, d);
    }
    if (info_.column != kUnset) {
      rc = FontMetrics(marker_.format, &a, &d);
      if (rc != kOk) return rc;
      ascent_ = std::max(ascent_, a);
      descent_ = std::max(descent_, d);
    }
  }
  return kOk;
}

// Takes characters whose right edge passes the full width out of the runs. With left edges 90 and
// 98 and a right edge of 104 at width 100, b goes from 2 to 1 and the character at 98 is no longer
// painted. Its record stays.
void DRenderEngine::HangTrailing(uint32_t n, int32_t width) {
  uint32_t b = n;
  while (b > 0 && chars_[b].x > width) --b;
  if (b < n) {
    CutRuns(b);
    hanging_ += n - b;
  }
}

// Builds the line in a fixed order: the runs have to exist before the heights are taken from their
// formats, and the line's end has to be settled before trailing blanks are split off and overhang
// is cut.
QRESULT DRenderEngine::Layout(const DLineRequest& request) {
  Reset();
  source_ = request.source;
  start_ = next_start_ = request.start;
  end_ = request.end;
  left_inset_ = request.left_inset;
  right_inset_ = request.right_inset;
  decorations_ = request.decorations;
  ++layouts_;
  uint32_t n = 0;
  QRESULT rc = FillLine(request.start, request.width, &n);
  if (rc != kOk) return rc;
  laid_count_ = n;
  visible_ = n;
  // Counts back over trailing spaces and line ends; for "ab", two spaces and a paragraph end,
  // visible_ goes from 5 to 2. Tabs stop the count.
  while (visible_ > 0 && (chars_[visible_ - 1].kind == kCharSpace ||
                          (chars_[visible_ - 1].break_class & 1))) {
    --visible_;
  }
  rc = ComputeLineMetrics();
  if (rc != kOk) return rc;
  // Gives the trailing blanks their own run. The flag is 0, so this cut survives
  // ClearSelectionMarks.
  SplitRunAt(Position(visible_), 0);
  HangTrailing(n, request.width);
  return kOk;
}

// Gives the line's next start and height, and paints it when draw is set; each output may be null.
QRESULT DRenderEngine::LayoutLine(const DLineRequest& request, uint32_t* next_start,
                                  int32_t* height, const DLineDrawRequest* draw) {
  if (request.start == kUnset || request.source == nullptr || canvases_ == nullptr) {
    return lnViewErrInvalidParam;
  }
  QRESULT rc = kOk;
  if (start_ == request.start && source_ != nullptr &&
      source_->GetKind() == request.source->GetKind()) {
    // Marks from an earlier painting are removed, since the selection may have moved while the
    // line stayed the same.
    ClearSelectionMarks();
  } else {
    rc = Layout(request);
    if (rc != kOk) return rc;
  }
  if (draw != nullptr) {
    if (draw->mark_selection) rc = MarkSelection();
    if (rc == kOk) rc = PaintLineToWindow(*draw);
    if (rc != kOk) return rc;
  }
  if (next_start != nullptr) *next_start = next_start_;
  if (height != nullptr) *height = ascent_ + descent_;
  return kOk;
}

// Splits the runs at the selection's ends and marks those between. Anchor and active offset may
// come in either order: offsets 7 and 3 in a block starting at 20 give 23 to 27.
QRESULT DRenderEngine::MarkSelection() {
  DPresSelection selection{};
  QRESULT rc = model_->GetSelection(&selection);
  if (rc != kOk) return rc;
  if (!selection.IsSet() || runs_.empty()) return kOk;
  uint32_t block_start = 0, block_end = 0;
  rc = source_->GetBlockRange(uint16_t(selection.anchor_slide), uint16_t(selection.anchor_block),
                              &block_start, &block_end);
  if (rc == lnViewErrInvalidParam) return kOk;  // no range here: no selection in this view
  if (rc != kOk) return rc;
  int32_t low = std::min(selection.anchor_offset, selection.active_offset);
  int32_t high = std::max(selection.anchor_offset, selection.active_offset);
  if (low < 0) low = 0;
  uint32_t s = block_start + uint32_t(low), e = block_start + uint32_t(high);
  // An empty selection or one that does not touch this line leaves the runs whole.
  if (s >= e || e <= runs_.front().start || s >= runs_.back().end) return kOk;
  SplitRunAt(s, kRunSplit);
  SplitRunAt(e, kRunSplit);
  for (Run& run : runs_) {
    if (run.start >= s && run.end <= e && run.start < run.end) run.flags |= kRunSelected;
  }
  return kOk;
}

// Undoes MarkSelection, so that a kept line does not gather more cuts with each painting.
void DRenderEngine::ClearSelectionMarks() {
  bool any = false;
  for (Run& run : runs_) {
    if (run.flags & kRunSelected) any = true;
    run.flags &= ~kRunSelected;
  }
  if (!any) return;
  for (size_t r = 0; r + 1 < runs_.size();) {
    if (runs_[r].flags & kRunSplit) {
      runs_[r].end = runs_[r + 1].end;
      // The right piece's flags carry over its own split mark, and r stays put, so a run cut twice
      // joins fully: 0 to 3, 3 to 6 and 6 to 10 become 0 to 6, then 0 to 10.
      runs_[r].flags = runs_[r + 1].flags;
      runs_.erase(runs_.begin() + static_cast<std::ptrdiff_t>(r) + 1);
    } else {
      ++r;
    }
  }
}

QRESULT DRenderEngine::PaintLineToWindow(const DLineDrawRequest& draw) {
  const int32_t height = ascent_ + descent_;
  QRect buffer = draw.buffer;
  buffer.height = std::min(buffer.height, height - draw.buffer_y_offset);
  if (buffer.height <= 0 || buffer.width <= 0) return kOk;
  QRESULT rc = canvases_->FillRectWhite(1, buffer);
  if (rc == kOk) rc = PaintLine(buffer, draw.buffer_x_offset, draw.buffer_y_offset);
  if (rc != kOk) return rc;
  QRect window = draw.window;
  window.height = std::min(window.height, height - draw.window_y_offset);
  if (window.height <= 0 || window.width <= 0) return kOk;
  // Turns the window's offset within the line into buffer coordinates, as the buffer may itself
  // start part way into the line.
  QRect source{buffer.x - draw.buffer_x_offset + draw.window_x_offset,
               buffer.y - draw.buffer_y_offset + draw.window_y_offset, window.width,
               window.height};
  return canvases_->CopyRect(1, 0, source, DCanvasPoint{window.x, window.y});
}

// Draws a bullet or marker on the line's baseline: with a line ascent of 13 and an item ascent of
// 6 its top lies 7 below the line's top.
QRESULT DRenderEngine::DrawItem(const Item& item, const QRect& r, int32_t x_offset,
                                int32_t y_offset) {
  int32_t a = 0, d = 0;
  QRESULT rc = FontMetrics(item.format, &a, &d);
  if (rc == kOk) rc = canvases_->SetTextColour(0);
  if (rc != kOk) return rc;
  return canvases_->DrawText(1, item.text, 0, item.text.GetLength(), r.x - x_offset + item.x,
                             r.y - y_offset + ascent_ - a);
}

// Paints the runs, then the things beside a paragraph's first line. Errors leave the loop instead
// of returning, so that the clip rectangle is put back; the first error is the one returned.
QRESULT DRenderEngine::PaintLine(const QRect& r, int32_t x_offset, int32_t y_offset) {
  QRect saved{0, 0, 0, 0};
  QRESULT rc = canvases_->GetClipRect(1, &saved);
  if (rc == kOk) rc = canvases_->SetClipRect(1, r);
  if (rc != kOk) return rc;
  for (const Run& run : runs_) {
    if (rc != kOk) break;
    if (run.start >= run.end) continue;
    uint32_t first = CharIndex(run.start), last = CharIndex(run.end);
    const Format& format = formats_[run.flags >> 2];
    uint8_t selected = (run.flags & kRunSelected) ? 1 : 0;
    int32_t cell = 0, below = 0;
    rc = SelectFormat(format, selected);
    if (rc == kOk) rc = canvases_->GetFontMetrics(&cell, &below);
    if (rc != kOk) break;
    // A run that reaches the line's end takes its right edge from the extra record after the last
    // character.
    int32_t x0 = chars_[first].x, x1 = chars_[last].x;
    if (selected) {
      rc = canvases_->FillSelectionRect(1, QRect{r.x + x0 - x_offset, r.y, x1 - x0, r.height});
      if (rc != kOk) break;
    }
    uint32_t kind = chars_[first].kind;
    // Tabs and line ends have no glyph to draw, but their selection background has been filled
    // above.
    if (kind == kCharTab || (chars_[first].break_class & 1)) continue;
    rc = canvases_->SetTextColour(0);
    if (rc == kOk) {
      rc = canvases_->DrawText(1, text_, first, last - first, r.x - x_offset + x0,
                               r.y - y_offset + ascent_ - (cell - below));
    }
  }
  if (rc == kOk && first_line_) {
    if (info_.slide_number) {
      int32_t a = 0, d = 0;
      rc = FontMetrics(slide_number_.format, &a, &d);
      if (rc == kOk) {
        rc = DrawSlideIcon(r.x - x_offset, r.x - x_offset + column_x_, r.y - y_offset + ascent_ - a, a);
      }
    }
    if (rc == kOk && info_.bulleted && bullet_.text.GetLength() > 0) {
      rc = DrawItem(bullet_, r, x_offset, y_offset);
    }
    if (rc == kOk && info_.column != kUnset) rc = DrawItem(marker_, r, x_offset, y_offset);
  }
  QRESULT restored = canvases_->SetClipRect(1, saved);
  return rc != kOk ? rc : restored;
}

// Draws the slide number in a box with cut corners and a thick bottom and right edge. With u = 1
// and a = 9, h is 6 and the bottom bar ends at y + 14, five below the baseline at y + 9, which is
// the descent ComputeLineMetrics reserves. Sideways it ends at x + w + 8, one unit inside the
// column.
QRESULT DRenderEngine::DrawSlideIcon(int32_t line_x, int32_t x, int32_t y, int32_t a) {
  const int32_t u = canvases_->Metrics().lineUnit;
  const int32_t w = column_width_ - 9 * u;
  const int32_t h = a - 3 * u;
  QRESULT rc = canvases_->SetFillColour(0);
  if (rc == kOk) rc = canvases_->SetTextColour(0);
  // Both helpers do nothing once rc holds an error, so the calls below need no checks of their
  // own.
  auto line = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (rc == kOk) rc = canvases_->DrawLine(1, DCanvasPoint{x0, y0}, DCanvasPoint{x1, y1});
  };
  auto fill = [&](int32_t fx, int32_t fy, int32_t fw, int32_t fh) {
    if (rc == kOk) rc = canvases_->FillRect(1, QRect{fx, fy, fw, fh});
  };
  line(x + 3 * u, y, x + 3 * u + w, y);
  line(x + 3 * u, y, x, y + 3 * u);
  line(x, y + 3 * u, x, y + 3 * u + h);
  line(x, y + 3 * u + h, x + 3 * u, y + 6 * u + h);
  fill(x + 3 * u, y + 6 * u + h, w, 2 * u);
  line(x + 3 * u + w, y + 6 * u + h, x + 6 * u + w, y + 3 * u + h);
  fill(x + 6 * u + w, y + 3 * u, 2 * u, h);
  line(x + 6 * u + w, y + 3 * u, x + 3 * u + w, y);
  if (rc == kOk) {
    rc = canvases_->DrawText(1, slide_number_.text, 0, slide_number_.text.GetLength(),
                             x + 4 * u + (w - number_width_) / 2, y);
  }
  // The notes marker stands at its x in the line, level with the icon.
  if (rc == kOk && info_.has_notes) {
    rc = canvases_->DrawBitmap(1, kEnginePictureNotes, DCanvasPoint{line_x + notes_marker_x_, y});
  }
  return rc;
}

// Finds the character edge nearest to *x and moves *x onto it. The hit kind is judged from the x
// as it came in, and is skipped when hit_kind is null.
void DRenderEngine::XToPosition(int32_t* x, bool allow_after_line_end, uint32_t* position,
                                uint32_t* hit_kind, uint32_t* line_start) {
  const int32_t at = *x;
  if (hit_kind != nullptr) {
    int32_t picture = PictureWidth();
    if (first_line_ && info_.slide_number && column_x_ <= at && at < chars_[0].x) {
      *hit_kind = kHitSlideIcon;
    } else if (info_.has_notes && notes_marker_x_ < at && at < notes_marker_x_ + picture) {
      *hit_kind = kHitNotesMarker;
    } else {
      *hit_kind = kHitText;
    }
  }
  const uint32_t n = laid_count_;
  uint32_t b = n;
  for (uint32_t i = 0; i < n; ++i) {
    int32_t start = chars_[i].x, end = chars_[i + 1].x;
    if (at < end) {
      // A character from 10 to 18 is split at 14: 13 gives the position before it and 14 the one
      // after. An x left of the text gives the first position, one right of it the last.
      b = at >= start + (end - start) / 2 ? i + 1 : i;
      break;
    }
  }
  // The position after a paragraph end or line break belongs to the next line, so unless the
  // caller allows it the result steps back in front of that character.
  if (!allow_after_line_end && b > 0 && (chars_[b - 1].break_class & 1)) b -= 1;
  *x = chars_[b].x;
  *position = Position(b);
  if (line_start != nullptr) *line_start = Position(0);
}

// Gives the caret the height and baseline of the text it stands in. Runs are tried from the left
// and one ending at p matches too, so between two formats the caret takes the earlier one. Without
// a match it spans the whole line.
QRESULT DRenderEngine::CaretMetrics(uint32_t p, int32_t* height, int32_t* top_offset) {
  for (const Run& run : runs_) {
    if ((run.start <= p && p < run.end) || run.end == p) {
      int32_t cell = 0, below = 0;
      QRESULT rc = SelectFormat(formats_[run.flags >> 2], 0);
      if (rc == kOk) rc = canvases_->GetFontMetrics(&cell, &below);
      if (rc != kOk) return rc;
      if (height != nullptr) *height = cell;
      if (top_offset != nullptr) *top_offset = ascent_ - (cell - below);
      return kOk;
    }
  }
  if (height != nullptr) *height = ascent_ + descent_;
  if (top_offset != nullptr) *top_offset = 0;
  return kOk;
}

// Works both ways: with *position unset it turns *x into a position, otherwise it turns *position
// into an x, clamped to the line. The request has to be for the line meant, as no other line is
// searched.
QRESULT DRenderEngine::MapPosition(const DLineRequest& request, uint32_t* position, int32_t* x,
                                   uint8_t allow_after_line_end, int32_t* caret_height,
                                   int32_t* caret_top_offset, uint32_t* hit_kind,
                                   uint32_t* line_start) {
  if (position == nullptr || x == nullptr || request.start == kUnset) {
    return lnViewErrInvalidParam;
  }
  QRESULT rc = LayoutLine(request, nullptr, nullptr, nullptr);
  if (rc != kOk) return rc;
  if (*position == kUnset) {
    XToPosition(x, allow_after_line_end != 0, position, hit_kind, line_start);
  } else {
    *x = chars_[CharIndex(*position)].x;
    if (hit_kind != nullptr) *hit_kind = kHitText;
    if (line_start != nullptr) *line_start = *position;
  }
  if (caret_height != nullptr || caret_top_offset != nullptr) {
    rc = CaretMetrics(*position, caret_height, caret_top_offset);
  }
  return rc;
}

// Gives the position of the line's first character that allows a break after it: "ab cd" starting
// at 20 gives 22. If there is none, *found is 0 and *position is unset.
QRESULT DRenderEngine::GetFirstWordEnd(const DLineRequest& request, uint8_t* found,
                                       uint32_t* position) {
  if (found == nullptr || position == nullptr) return lnViewErrInvalidParam;
  QRESULT rc = LayoutLine(request, nullptr, nullptr, nullptr);
  if (rc != kOk) return rc;
  *position = kUnset;
  const uint32_t n = laid_count_;
  if (n > 0 && (chars_[0].break_class & 2)) {
    *position = start_;
  } else {
    uint32_t i = 0;
    while (i < n && !(chars_[i].break_class & 2)) ++i;
    if (i < n) *position = start_ + i;
  }
  *found = *position != kUnset ? 1 : 0;
  return kOk;
}

// Uses the format AddFormatAt gives titles, 10 points in style 1, so the two have to change
// together.
QRESULT DRenderEngine::GetTitleLineHeight(int32_t* height) {
  if (height == nullptr || canvases_ == nullptr) return lnViewErrInvalidParam;
  int32_t cell = 0, below = 0;
  QRESULT rc = SelectFormat(Format{10, 1}, 0);
  if (rc == kOk) rc = canvases_->GetFontMetrics(&cell, &below);
  if (rc == kOk) *height = cell;
  return rc;
}

// Repeats the slide number sums of ComputeLineMetrics without laying out a line, and has to stay
// in step with them; the notes picture is not counted. Ascent 9, descent 3 and a unit of 1 give 9
// + 4 + 5 = 18.
QRESULT DRenderEngine::GetSlideNumberLineHeight(int32_t* height) {
  if (height == nullptr || canvases_ == nullptr) return lnViewErrInvalidParam;
  const int32_t u = canvases_->Metrics().lineUnit;
  int32_t a = 0, d = 0;
  QRESULT rc = FontMetrics(Format{10, 0}, &a, &d);
  if (rc == kOk) *height = a + 4 * u + std::max(d, 5 * u);
  return rc;
}

}  // namespace slides
