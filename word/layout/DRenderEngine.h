// DRenderEngine: one line of one paragraph as measured characters, segments of one format and
// four heights, laid out through the model's queries and the canvas manager's fonts; the line
// is kept in hand until another is asked for.  It answers position questions about the line
// and draws it (background, selection, text, pictures, placeholders, marks, list number,
// underlines, strikes, tab leaders and page-break rules) on the off-screen canvas, copied to
// the window canvas.
#pragma once

#include <cstdint>
#include <vector>

#include "common/ResultCode.h"
#include "common/Utilities.h"
#include "common/VString.h"
#include "word/model/DPictureRecord.h"
#include "word/model/DStoryMap.h"
#include "word/model/PropertyConversion.h"

namespace word {

class IModel;
class IPlatformModelExtender;
class DCanvasManager;

// What a text block asks for: the story, where the line starts, where the paragraph's text
// ends (never read at or past it), the width and the offsets on either side, in pixels.
struct DLineRequest {
  uint32_t story;
  int32_t start;
  int32_t limit;
  int32_t width;
  int32_t left_offset;
  int32_t right_offset;
};

// Where to draw a line: on canvas 1 at the source rectangle, from the line's corner moved by
// the source offsets; then onto canvas 0 at the destination rectangle.
struct DLineDrawContext {
  QRect destination;
  int32_t destination_x;
  int32_t destination_y;
  QRect source;
  int32_t source_x;
  int32_t source_y;
  bool mark_selection;
};

// One character of the line (and a closing record behind the last).
struct DCharRecord {
  int32_t x;
  uint32_t display_flags;
  uint32_t break_flags;  // bit 0 ends the line, bit 1 white space, bit 2 page or column break
  uint32_t kind;
  uint32_t object_kind;  // 3 or 4 for a placeholder box
};

// A stretch of characters drawn with one format.
struct DSegment {
  int32_t start;
  int32_t end;
  uint32_t flags;  // bit 0 selected, bit 1 split for a selection, bits 2-3 leader, 4+ format
};

struct DRunFormat {
  uint16_t font;  // 65535 the fallback "Arial"
  uint16_t size;  // points
  uint32_t style;
  QColor text;
  QColor background;  // white with flag 255: none
};

// Style bits of a run format.
enum : uint32_t {
  kStyleBold = 1u << 0,
  kStyleItalic = 1u << 1,
  kStyleCaps = 1u << 2,
  kStyleSmallCaps = 1u << 3,
  kStyleStrike = 1u << 4,
  kStyleDoubleStrike = 1u << 5,
  kStyleSuperscript = 1u << 6,
  kStyleSubscript = 1u << 7,
  kStyleShadow = 1u << 8,
  kStyleOutline = 1u << 9,
  kStyleEmboss = 1u << 10,
  kStyleImprint = 1u << 11,
  kStyleUnderlineShift = 12,
};

// Character kinds of the model.
enum : uint32_t {
  kCharOrdinary = 1,
  kCharSpace = 2,
  kCharParagraphMark = 3,
  kCharLineBreak = 4,
  kCharCellMark = 5,
  kCharTab = 6,
  kCharPositionalTab = 7,
  kCharPageBreak = 8,
  kCharColumnBreak = 9,
  kCharZeroWidth = 10,
  kCharNonBreakingHyphen = 11,
  kCharEmDash = 12,
  kCharEnDash = 13,
  kCharNoBreakSpace = 14,
  kCharPicture = 15,
  kCharDrawing = 16,
  kCharSymbol = 17,
  kCharFootnoteReference = 18,
  kCharEndnoteReference = 19,
  kCharCommentReference = 20,
};


constexpr uint16_t kFallbackFont = 65535;

class DRenderEngine {
 public:
  DRenderEngine() = default;
  virtual ~DRenderEngine();
  DRenderEngine(const DRenderEngine&) = delete;
  DRenderEngine& operator=(const DRenderEngine&) = delete;

  QRESULT Init(IModel* model, IPlatformModelExtender* platform);
  void Reset();
  QRESULT LayoutLine(const DLineRequest* request);
  QRESULT RenderLine(const DLineRequest* request, int32_t* next_start, int32_t* height,
                     const DLineDrawContext* draw);
  QRESULT LocatePosition(const DLineRequest* request, int32_t* position, int32_t* x, bool snap,
                         int32_t* caret_height, int32_t* caret_top, uint32_t* object_kind,
                         int32_t* object_position);
  QRESULT FindFirstWordEnd(const DLineRequest* request, bool* found, int32_t* position);

  // The line in hand, for the tests and the text blocks.
  int32_t LineStart() const { return line_start_; }
  int32_t NextStart() const { return next_start_; }
  int32_t LineHeight() const { return space_above_ + ascent_ + descent_ + space_below_; }
  int32_t SpaceAbove() const { return space_above_; }
  int32_t Ascent() const { return ascent_; }
  int32_t Descent() const { return descent_; }
  int32_t SpaceBelow() const { return space_below_; }
  uint32_t CharCount() const { return char_count_; }
  // How many lines were drawn since the engine was made (what an edit drew again).
  uint32_t DrawnLines() const { return drawn_lines_; }
  uint32_t KeptCount() const { return kept_; }
  uint32_t DroppedCount() const { return dropped_; }
  bool ParagraphEnd() const { return paragraph_end_; }
  bool FirstLine() const { return first_line_; }
  // The list number laid out for the line's paragraph (drawn on its first line only).
  bool HasListNumber() const { return has_list_number_; }
  const VString& ListNumberText() const { return list_text_; }
  int32_t ListNumberX() const { return list_x_; }
  int32_t UsableWidth() const { return usable_width_; }
  const std::vector<DCharRecord>& Chars() const { return chars_; }
  const std::vector<DSegment>& Segments() const { return segments_; }
  const std::vector<DRunFormat>& Formats() const { return formats_; }
  const VString& Text() const { return text_; }
  static QRESULT GetColourOfIndex(uint32_t index, QColor* colour);

 private:
  struct PictureEntry {
    uint32_t index;
    DPictureRecord picture;
  };
  bool InHand(const DLineRequest& request) const {
    return line_start_ != 0x7FFF7FFF && request.story == story_ && request.start == line_start_;
  }
  QRESULT EnsureLaidOut(const DLineRequest& request);
  QRESULT MeasureCharacters(uint32_t* taken);
  QRESULT FetchText(int32_t* position, bool* got);
  QRESULT BeginLine(int32_t position, uint32_t first_break_flags);
  QRESULT BreakLine(uint32_t n);
  QRESULT ComputeLineMetrics();
  QRESULT AlignLine();
  QRESULT JustifyLine(int32_t spare);
  void TrimToWidth();
  QRESULT MarkSelection();
  void ClearSelectionMarks();
  QRESULT ConvertRunFormat(const ChpRecord& chp, DRunFormat* format);
  QRESULT SelectRunFont(const DRunFormat& format);
  QRESULT LayoutListNumber(int32_t paragraph_start);
  QRESULT NextTabStop(uint32_t kind, int32_t x, int32_t* stop, uint32_t* alignment,
                      uint32_t* leader);
  void AlignTab(uint32_t upto);
  QRESULT GetReferenceMarkText(uint32_t kind, int32_t position, VString* text);
  QRESULT MeasureText(const VString& text, int32_t* width);
  void FindWordBounds(uint32_t index, uint32_t count, uint32_t* start, uint32_t* end) const;
  bool IsWordBoundaryChar(uint32_t index) const;
  QRESULT SplitSegmentAt(uint32_t char_index, bool temporary);
  uint32_t SegmentIndexOfChar(uint32_t char_index) const;
  uint32_t CharIndexOfPosition(int32_t position) const;
  int32_t IndexToPosition(uint32_t index) const;
  int32_t SegmentCharStart(uint32_t segment) const;
  QRESULT FontMetrics(const DRunFormat& format, int32_t* ascent, int32_t* descent);
  int32_t Raise(const DRunFormat& format, int32_t ascent) const;
  int32_t Lower(const DRunFormat& format, int32_t ascent) const;
  QRESULT GetCaretMetrics(int32_t position, int32_t* height, int32_t* top);
  const DRunFormat& FormatOf(const DSegment& segment) const;
  int32_t Unit() const;
  int32_t ToPixels(int32_t twips) const;

  // Drawing.
  QRESULT DrawLine(const DLineDrawContext& draw);
  QRESULT DrawSegments(const DLineDrawContext& draw);
  QRESULT DrawRuleAt(const QRect& area, int32_t y);
  QRESULT DrawBackground(const QRect& area, int32_t left, int32_t right, int32_t top,
                         int32_t bottom, bool selected, const QColor& background);
  QRESULT DrawDecorations(const DRunFormat& format, bool selected, int32_t a, int32_t b,
                          int32_t top, int32_t ascent, uint32_t segment, const QRect& area);
  QRESULT DrawUnderline(uint32_t kind, int32_t a, int32_t b, int32_t y, uint32_t segment);
  QRESULT DrawDashedUnderline(const int32_t* dashes, int count, int32_t gap, int32_t a, int32_t b,
                              int32_t y, int32_t height);
  QRESULT DrawWavyUnderline(int32_t a, int32_t b, int32_t y);
  bool IsUnderlineContinued(uint32_t segment) const;

  IModel* model_ = nullptr;
  IPlatformModelExtender* platform_ = nullptr;
  DCanvasManager* canvases_ = nullptr;
  int32_t encoding_ = kVStringUtf16LE;

  uint32_t story_ = kNoStory;
  int32_t line_start_ = 0x7FFF7FFF;
  int32_t limit_ = 0;
  int32_t next_start_ = 0;
  int32_t width_ = 0;
  int32_t left_offset_ = 0;
  int32_t right_offset_ = 0;
  VString text_;
  int32_t text_start_ = 0;  // the position of the next character to fetch
  std::vector<DCharRecord> chars_;
  std::vector<int32_t> char_positions_;  // the story position of each character
  std::vector<DSegment> segments_;
  std::vector<DRunFormat> formats_;
  std::vector<PictureEntry> pictures_;
  bool aligned_ = false;
  bool paragraph_start_ = false;
  bool paragraph_end_ = false;
  bool first_line_ = false;
  bool break_line_ = false;  // the line begins with a page or column break
  uint32_t char_count_ = 0;
  uint32_t drawn_lines_ = 0;
  uint32_t kept_ = 0;
  uint32_t dropped_ = 0;
  int32_t space_above_ = 0;
  int32_t ascent_ = 0;
  int32_t descent_ = 0;
  int32_t space_below_ = 0;
  int32_t start_x_ = 0;
  int32_t continuation_x_ = 0;
  int32_t usable_width_ = 0;
  int32_t right_indent_ = 0;
  PapRecord pap_{};
  int32_t paragraph_start_position_ = 0;
  uint16_t cached_font_ = 32767;
  VString cached_font_name_;
  uint32_t cached_family_ = 0;
  int32_t run_end_ = -1;  // the end of the run whose format is current
  uint32_t run_format_ = 0;
  // The list number.
  bool has_list_number_ = false;
  VString list_text_;
  DRunFormat list_format_{};
  int32_t list_width_ = 0;
  int32_t list_x_ = 0;
  uint32_t list_alignment_ = 0;
  uint32_t list_follow_ = 2;
  // A centred, right or decimal tab whose stop the characters after it align to.
  bool tab_pending_ = false;
  uint32_t tab_index_ = 0;
  int32_t tab_stop_ = 0;
  uint32_t tab_alignment_ = 0;
  bool selection_marked_ = false;
};

}  // namespace word
