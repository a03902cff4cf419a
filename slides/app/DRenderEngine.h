// The render engine of the outline and notes views: lays out, measures and paints one line of
// a text flattener's flat character space at a time, and keeps the line it laid out last.  A
// line's characters come from the model, are classified for breaking, measured through the
// canvas manager and cut into runs of one format; a first line of a paragraph in the outline
// carries the slide number with its icon, the bullet and the column marker.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/ResultCode.h"
#include "common/Utilities.h"
#include "common/VString.h"

namespace slides {

class DCanvasManager;
class DPowerPointFlattener;
class IModel;
class IPlatformExtender;

struct DLineRequest {
  DPowerPointFlattener* source;
  uint32_t start;  // 0x7FFF7FFF is refused
  uint32_t end;    // text is read only below it
  int32_t width;
  int32_t left_inset;
  int32_t right_inset;
  uint8_t decorations;  // slide-number lines show whether the slide has notes
};

struct DLineDrawRequest {
  QRect window;
  int32_t window_x_offset;
  int32_t window_y_offset;
  QRect buffer;
  int32_t buffer_x_offset;
  int32_t buffer_y_offset;
  uint8_t mark_selection;
};

struct DParagraphInfo {
  int32_t level;
  uint32_t column;  // 0x7FFF7FFF: none
  uint8_t bulleted;
  uint8_t slide_number;
  uint8_t has_notes;
};

// Character kinds and break classes (bit 1 a break after the character, bit 0 a line end).
enum : uint32_t {
  kCharPlain = 0,
  kCharParagraphEnd = 1,
  kCharLineBreak = 2,
  kCharTab = 3,
  kCharSpace = 4,
  kCharNonBreakingHyphen = 6,
  kCharEmDash = 7,
  kCharEnDash = 8,
  kCharNoBreakSpace = 9,
};
enum : uint32_t { kBreakNone = 0, kBreakAfter = 2, kBreakLineEnd = 3 };

// Hit kinds of a position lookup.
enum : uint32_t { kHitText = 0, kHitSlideIcon = 1, kHitNotesMarker = 2 };

constexpr uint32_t kEnginePictureNotes = 1;
constexpr uint32_t kEngineFont = 3;

class DRenderEngine {
 public:
  DRenderEngine() = default;
  virtual ~DRenderEngine();
  DRenderEngine(const DRenderEngine&) = delete;
  DRenderEngine& operator=(const DRenderEngine&) = delete;

  static void ClassifyChar(uint32_t c, uint32_t* kind, uint32_t* break_class);

  QRESULT Attach(IModel* model, IPlatformExtender* platform);
  void Reset();
  QRESULT LayoutLine(const DLineRequest& request, uint32_t* next_start, int32_t* height,
                     const DLineDrawRequest* draw);
  QRESULT MapPosition(const DLineRequest& request, uint32_t* position, int32_t* x,
                      uint8_t allow_after_line_end, int32_t* caret_height,
                      int32_t* caret_top_offset, uint32_t* hit_kind, uint32_t* line_start);
  QRESULT GetFirstWordEnd(const DLineRequest& request, uint8_t* found, uint32_t* position);
  QRESULT GetTitleLineHeight(int32_t* height);
  QRESULT GetSlideNumberLineHeight(int32_t* height);

  // The cached line, for the views' queries and the tests.
  uint32_t line_start() const { return start_; }
  uint32_t next_start() const { return next_start_; }
  uint32_t laid_count() const { return laid_count_; }
  uint32_t visible_count() const { return visible_; }
  uint32_t hanging_count() const { return hanging_; }
  // The characters drawn: the visible ones that do not hang past the width.
  uint32_t drawn_count() const { return std::min(visible_, laid_count_ - hanging_); }
  int32_t line_height() const { return ascent_ + descent_; }
  int32_t char_x(uint32_t i) const { return i < chars_.size() ? chars_[i].x : 0; }
  const VString& line_text() const { return text_; }
  bool first_line() const { return first_line_ != 0; }
  const DParagraphInfo& paragraph() const { return info_; }
  const VString& bullet_text() const { return bullet_.text; }
  int32_t bullet_x() const { return bullet_.x; }
  uint32_t run_count() const { return static_cast<uint32_t>(runs_.size()); }
  uint32_t run_flags(uint32_t i) const { return runs_[i].flags; }
  uint32_t layout_count() const { return layouts_; }  // lines laid out since Attach

 private:
  struct CharRecord {
    int32_t x;
    uint32_t break_class;
    uint32_t kind;
  };
  struct Run {
    uint32_t start;
    uint32_t end;
    uint32_t flags;  // bit 0 selected, bit 1 split for the selection, bits 2.. the format
  };
  struct Format {
    uint16_t points;
    uint32_t style;  // bit 0 bold
  };
  struct Item {
    VString text;
    Format format{10, 0};
    int32_t width = 0;
    int32_t x = 0;
  };

  QRESULT Layout(const DLineRequest& request);
  QRESULT FillLine(uint32_t p, int32_t w, uint32_t* n);
  QRESULT FetchText(uint32_t p, uint32_t* got);
  QRESULT LineStart(uint32_t p, int32_t* width, int32_t* first_x);
  QRESULT GetParagraphInfo(uint32_t p, uint32_t* start, uint32_t* end, DParagraphInfo* info);
  QRESULT ReadEntryText(uint16_t slide, uint16_t block);
  QRESULT EntryChar(uint32_t p, uint32_t* c);
  QRESULT AddFormatAt(uint32_t p, uint32_t* format);
  QRESULT SelectFormat(const Format& format, uint8_t selected);
  QRESULT MeasureText(const VString& text, int32_t* width);
  QRESULT FontMetrics(const Format& format, int32_t* ascent, int32_t* descent);
  int32_t ContinuationIndent(int32_t w) const;
  int32_t RightMargin(int32_t w) const;
  int32_t NextTabStop(int32_t x, int32_t width) const;
  void BreakLine(uint32_t* n, bool overflowed);
  void CutRuns(uint32_t n);
  void SplitRunAt(uint32_t position, uint32_t split_flag);
  QRESULT ComputeLineMetrics();
  void HangTrailing(uint32_t n, int32_t width);
  QRESULT MarkSelection();
  void ClearSelectionMarks();
  QRESULT PaintLineToWindow(const DLineDrawRequest& draw);
  QRESULT PaintLine(const QRect& r, int32_t x_offset, int32_t y_offset);
  QRESULT DrawItem(const Item& item, const QRect& r, int32_t x_offset, int32_t y_offset);
  QRESULT DrawSlideIcon(int32_t line_x, int32_t x, int32_t y, int32_t ascent);
  void XToPosition(int32_t* x, bool allow_after_line_end, uint32_t* position, uint32_t* hit_kind,
                   uint32_t* line_start);
  QRESULT CaretMetrics(uint32_t p, int32_t* height, int32_t* top_offset);
  int32_t PictureWidth();
  uint32_t Position(uint32_t i) const;  // the flat position of line character i
  uint32_t CharIndex(uint32_t position) const;

  IModel* model_ = nullptr;
  IPlatformExtender* platform_ = nullptr;
  DCanvasManager* canvases_ = nullptr;
  int32_t encoding_ = 1;

  DPowerPointFlattener* source_ = nullptr;
  uint32_t start_ = 0x7FFF7FFF;
  uint32_t end_ = 0;
  int32_t left_inset_ = 0;
  int32_t right_inset_ = 0;
  uint8_t decorations_ = 0;
  uint32_t next_start_ = 0x7FFF7FFF;

  VString text_;
  std::vector<CharRecord> chars_;
  std::vector<Run> runs_;
  std::vector<Format> formats_;
  DParagraphInfo info_{0, 0x7FFF7FFF, 0, 0, 0};
  uint8_t first_line_ = 0;
  uint32_t laid_count_ = 0;
  uint32_t visible_ = 0;
  uint32_t hanging_ = 0;
  int32_t ascent_ = 0;
  int32_t descent_ = 0;
  Item bullet_;
  Item slide_number_;
  int32_t number_width_ = 0;
  int32_t column_width_ = 0;
  int32_t column_x_ = 0;
  Item marker_;
  int32_t notes_marker_x_ = 0;
  uint32_t format_change_ = 0;  // the position at which the next format applies
  uint32_t current_format_ = 0;
  bool new_run_ = false;        // the next character starts a run of its own

  // The entry whose characters the line reads, read once from the model.
  uint16_t entry_slide_ = 0xFFFF;
  uint16_t entry_block_ = 0xFFFF;
  uint32_t entry_start_ = 0;
  uint32_t entry_end_ = 0;
  std::vector<char16_t> entry_text_;
  bool entry_valid_ = false;
  uint32_t layouts_ = 0;
};

}  // namespace slides
