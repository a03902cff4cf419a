/*
 * Lays out one line of text at a time and draws it, keeping the finished line so that drawing,
 * caret placement and word search can share it. Measuring pulls characters from the model and
 * gives each a left edge, breaking settles how many stay, and heights follow from the fonts,
 * pictures and marks left. text_, char_positions_ and chars_ run in parallel, indexed from the
 * line's first shown character, while segments_ cuts the same characters into stretches of
 * consecutive positions with one format. Init must come first; a request is laid out when the line
 * in hand does not match it, and alignment is applied once before any x is used. Drawing is
 * composed on canvas 1 and the finished strip copied to canvas 0.
 */
#include "word/layout/DRenderEngine.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "word/layout/DCanvasManager.h"
#include "word/layout/ViewErrors.h"
#include "word/model/DSttbf.h"
#include "word/model/IModel.h"
#include "word/model/IPlatformModelExtender.h"

namespace word {
namespace {

// Stands for no position: a request starting here is refused, and LocatePosition takes it as the
// sign to search by x instead.
constexpr int32_t kUnset = 0x7FFF7FFF;
// Upper bound for one text request to the model. A visible span of 250 characters comes in three
// fetches, and the later ones happen only if the line still has room.
constexpr uint32_t kMaxFetch = 100;
// White with the flag also at 255. SameRgb leaves the flag out, so an ordinary white background
// counts as none too.
constexpr QColor kNone{255, 255, 255, 255};
constexpr QColor kBlackText{0, 0, 0, 0};

// Low byte first, put together from single bytes, so that neither alignment nor the machine's byte
// order matters: 0x34, 0x12 gives 0x1234. Callers must make sure that both bytes are within the
// record.
uint16_t Le16(const uint8_t* b, uint32_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
int16_t Le16s(const uint8_t* b, uint32_t at) { return static_cast<int16_t>(Le16(b, at)); }
// Each byte is widened to unsigned before the shift; otherwise a top byte of 0x80 or more would be
// shifted into the sign bit of an int.
uint32_t Le32(const uint8_t* b, uint32_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
int32_t Le32s(const uint8_t* b, uint32_t at) { return static_cast<int32_t>(Le32(b, at)); }

// The casts keep eight bits per component, so anything above the low 24 bits is dropped. The flag
// is 0, which sets a real colour apart from kNone.
QColor FromRgb(uint32_t rgb) {
  return QColor{0, static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                static_cast<uint8_t>(rgb)};
}

bool SameRgb(const QColor& a, const QColor& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// The colours are compared whole, flag included, so a white with flag 0 and kNone are different
// formats here although SameRgb holds them equal.
bool SameFormat(const DRunFormat& a, const DRunFormat& b) {
  return a.font == b.font && a.size == b.size && a.style == b.style &&
         std::memcmp(&a.text, &b.text, sizeof a.text) == 0 &&
         std::memcmp(&a.background, &b.background, sizeof a.background) == 0;
}

// The model's underline codes and the engine's kinds 1-17.
uint32_t UnderlineKind(uint32_t code) {
  // Codes without a case get 0, no underline. A kind has to fit the five bits that UnderlineOf
  // masks out of the style, so 31 is the highest that could be added.
  switch (code) {
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 4;
    case 6: return 5;
    case 7: return 6;
    case 9: return 7;
    case 10: return 8;
    case 11: return 9;
    case 20: return 10;
    case 23: return 11;
    case 25: return 12;
    case 26: return 13;
    case 27: return 14;
    case 39: return 15;
    case 43: return 16;
    case 55: return 17;
    default: return 0;
  }
}

// How far below the baseline an underline of the kind reaches, in units.
int32_t UnderlineDepth(uint32_t kind) {
  // These depths go with what DrawUnderline fills and must change with it. Kind 1 is a bar from
  // one to two units below the baseline, so 2; kind 3 has its second bar from two to three units,
  // so 3. Too small a value would let the line's lower edge cut the underline.
  switch (kind) {
    case 1: case 2: case 4: case 6: case 7: case 8: case 15: return 2;
    case 3: case 5: case 10: case 11: case 12: case 13: case 17: return 3;
    case 9: return 4;
    case 14: return 5;
    case 16: return 6;
    default: return 0;
  }
}

// Shading patterns that draw in the foreground colour.
bool ForegroundPattern(uint32_t pattern) {
  return pattern == 1 || (pattern >= 9 && pattern <= 13) || (pattern >= 48 && pattern <= 62);
}

uint32_t UnderlineOf(const DRunFormat& format) { return (format.style >> kStyleUnderlineShift) & 0x1F; }

}  // namespace

// Reset releases the streams of the pictures still held by the last line.
DRenderEngine::~DRenderEngine() { Reset(); }

QRESULT DRenderEngine::GetColourOfIndex(uint32_t index, QColor* colour) {
  static constexpr uint32_t kColours[] = {
      0xFFFFFF, 0x000000, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0xFFFF00, 0xFFFFFF,
      0x000080, 0x008080, 0x008000, 0x800080, 0x800000, 0x808000, 0x808080, 0xC0C0C0,
  };
  // The table has 17 entries, so 16 is the last index it can answer; index 6, for example, gives
  // 0xFF0000.
  if (colour == nullptr || index > 16) return viewErrBadArgument;
  *colour = FromRgb(kColours[index]);
  return kOk;
}

// The pointers are stored only after all three are known to be non-null, so a refused argument
// leaves the engine as it was. The canvases decide the text encoding, and text from the model is
// converted to it before it is measured.
QRESULT DRenderEngine::Init(IModel* model, IPlatformModelExtender* platform) {
  if (model == nullptr || platform == nullptr) return viewErrBadArgument;
  DCanvasManager* canvases = platform->GetCanvasManager();
  if (canvases == nullptr) return viewErrBadArgument;
  model_ = model;
  platform_ = platform;
  canvases_ = canvases;
  segments_.reserve(5);
  formats_.reserve(5);
  return canvases_->GetTextEncoding(&encoding_);
}

// Returns the engine to having no line. The cached font name and family are left alone, so that
// the next line can go on using them.
void DRenderEngine::Reset() {
  // The engine holds one reference for each picture of the line; clearing the list straight after
  // the release keeps a second Reset from releasing it again.
  for (PictureEntry& entry : pictures_) {
    if (entry.picture.stream != nullptr) entry.picture.stream->Release();
  }
  pictures_.clear();
  // Without a start and without characters no line was begun since the last reset, so there is
  // nothing more to undo.
  if (line_start_ == kUnset && chars_.empty()) return;
  line_start_ = kUnset;
  left_offset_ = right_offset_ = 0;
  text_.SetWide(nullptr, 0, encoding_);
  text_start_ = 0;
  chars_.clear();
  char_positions_.clear();
  segments_.clear();
  formats_.clear();
  aligned_ = paragraph_start_ = paragraph_end_ = first_line_ = break_line_ = false;
  char_count_ = kept_ = dropped_ = 0;
  space_above_ = ascent_ = descent_ = space_below_ = 0;
  start_x_ = continuation_x_ = usable_width_ = right_indent_ = 0;
  std::memset(&pap_, 0, sizeof pap_);
  paragraph_start_position_ = 0;
  // Any position is beyond -1, so the first character of the next line looks up its run and
  // selects its font.
  run_end_ = -1;
  run_format_ = 0;
  has_list_number_ = false;
  list_text_.SetWide(nullptr, 0, encoding_);
  list_format_ = DRunFormat{};
  list_width_ = list_x_ = 0;
  list_alignment_ = 0;
  // 2 means that nothing follows the number: MeasureCharacters adds a tab for 0 and a small gap
  // for 1.
  list_follow_ = 2;
  tab_pending_ = false;
  selection_marked_ = false;
}

// At least one pixel, so that rules, underlines and placeholder margins do not shrink to nothing.
int32_t DRenderEngine::Unit() const { return std::max(canvases_->Metrics().unit, 1); }

// Division truncates toward zero: at 15 twips per pixel, 720 gives 48 and -20 gives -1. A metric
// of zero or less gives 0 instead of a division by zero.
int32_t DRenderEngine::ToPixels(int32_t twips) const {
  int32_t per = canvases_->Metrics().twips_per_pixel;
  return per > 0 ? twips / per : 0;
}

// Segment flags hold several things: bit 0 is selected, bit 1 marks a cut made for the selection,
// bits 2 and 3 hold a tab's leader, and the format's index starts at bit 4. The reference points
// into formats_, so it must not be kept while formats are being added.
const DRunFormat& DRenderEngine::FormatOf(const DSegment& segment) const {
  static const DRunFormat kEmpty{};
  uint32_t index = segment.flags >> 4;
  return index < formats_.size() ? formats_[index] : kEmpty;
}

// ---- Layout.

QRESULT DRenderEngine::LayoutLine(const DLineRequest* request) {
  // The steps depend on their order. Measuring fills chars_, breaking reduces it to char_count_,
  // kept_ is counted back from there, and the metrics read kept_ to leave out underlines below
  // trailing blanks.
  if (request == nullptr || request->start == kUnset) return viewErrBadArgument;
  if (model_ == nullptr || canvases_ == nullptr) return viewErrBadArgument;
  Reset();
  story_ = request->story;
  line_start_ = request->start;
  next_start_ = request->start;
  limit_ = request->limit;
  width_ = request->width;
  left_offset_ = request->left_offset;
  right_offset_ = request->right_offset;
  text_start_ = request->start;
  uint32_t taken = 0;
  QRESULT result = MeasureCharacters(&taken);
  if (result == kOk) result = BreakLine(taken);
  if (result != kOk) return result;
  // kept_ ends after the last character that is neither a space nor a line-ending mark: three
  // letters and two spaces give char_count_ 5 and kept_ 3. The blanks remain in the line for the
  // caret, but alignment, underlines and unselected backgrounds leave them out.
  kept_ = char_count_;
  while (kept_ > 0 && (chars_[kept_ - 1].kind == kCharSpace || (chars_[kept_ - 1].break_flags & 1))) {
    --kept_;
  }
  result = ComputeLineMetrics();
  // Trailing blanks get a segment of their own, because drawing decides about decorations for a
  // whole segment by comparing its first character with kept_.
  if (result == kOk && kept_ < char_count_) result = SplitSegmentAt(kept_, false);
  if (result != kOk) return result;
  TrimToWidth();
  return kOk;
}

// A line that matches the request is used again with its alignment, but without its selection
// marks, since the selection may have changed since it was drawn.
QRESULT DRenderEngine::EnsureLaidOut(const DLineRequest& request) {
  if (request.start == kUnset) return viewErrBadArgument;
  if (InHand(request)) {
    ClearSelectionMarks();
    return kOk;
  }
  return LayoutLine(&request);
}

// Adds the next stretch of visible characters, at most 100, to text_, char_positions_ and chars_
// together. Success with *got false means that there is no more text below the limit or that the
// model gave none.
QRESULT DRenderEngine::FetchText(int32_t* position, bool* got) {
  *got = false;
  int32_t q = text_start_;
  // Only hidden spans bring the loop round again, so the guard bounds how many of them one fetch
  // steps over.
  for (int guard = 0; guard < 100000 && q < limit_; ++guard) {
    uint32_t start = 0, end = 0, shown = 1, reasons = 0;
    QRESULT result = model_->GetVisibilityAt(story_, static_cast<uint32_t>(q), &start, &end,
                                             &shown, &reasons);
    if (result != kOk) return result;
    int32_t span_end = static_cast<int32_t>(end);
    // A span that ends at or before q would hold the loop in place; moving on by one position
    // makes sure that it advances.
    if (span_end <= q) span_end = q + 1;
    if (!shown) {
      q = span_end;
      continue;
    }
    span_end = std::min(span_end, limit_);
    uint32_t count = std::min<uint32_t>(kMaxFetch, static_cast<uint32_t>(span_end - q));
    VString piece;
    result = model_->GetText(story_, static_cast<uint32_t>(q), count, &piece);
    // text_ grows piece by piece, so the pieces must share one encoding for its indexes to match
    // those of chars_.
    if (result == kOk && piece.GetKind() != encoding_) result = piece.ConvertTo(encoding_);
    if (result != kOk) return result;
    uint32_t got_count = std::min(piece.GetLength(), count);
    if (got_count == 0) return kOk;
    VString part;
    result = part.SetSubstring(piece, 0, got_count);
    if (result == kOk) result = text_.GetLength() == 0 ? text_.Assign(part) : text_.Append(part);
    if (result != kOk) return result;
    for (uint32_t k = 0; k < got_count; ++k) {
      // Positions run on within a piece but jump where hidden text was skipped. The difference
      // between a position and the line's start is therefore not its index.
      char_positions_.push_back(q + static_cast<int32_t>(k));
      DCharRecord record{};
      record.display_flags = reasons;
      // The last fetch left one record beyond the characters. The first new character takes it
      // over, and its x is written again when it is measured.
      if (chars_.size() < char_positions_.size()) chars_.push_back(record);
      else chars_[char_positions_.size() - 1] = record;
    }
    // chars_ stays one record longer than the text, as a character's right edge is stored as the x
    // of the record after it.
    chars_.resize(char_positions_.size() + 1, DCharRecord{});
    text_start_ = q + static_cast<int32_t>(got_count);
    *position = char_positions_[char_positions_.size() - got_count];
    *got = true;
    return kOk;
  }
  // Moving text_start_ past the hidden text lets BreakLine find the next line's start even when
  // this line shows nothing.
  text_start_ = std::max(q, text_start_);
  return kOk;
}

// Runs once per line, when its first shown character is known, since indents, list number and tab
// stops come from that character's paragraph. position can lie beyond line_start_ if hidden text
// comes first.
QRESULT DRenderEngine::BeginLine(int32_t position, uint32_t first_break_flags) {
  uint32_t start = 0, end = 0;
  QRESULT result = model_->GetParagraphAt(story_, static_cast<uint32_t>(position), &start, &end, &pap_);
  if (result != kOk) return result;
  paragraph_start_position_ = static_cast<int32_t>(start);
  // Not a test for equality: with hidden text in front, the line may start before the paragraph to
  // which its first shown character belongs.
  paragraph_start_ = line_start_ <= static_cast<int32_t>(start);
  bool starts_with_break = (first_break_flags & 4) != 0;
  first_line_ = (paragraph_start_ && !starts_with_break) ||
                (line_start_ == static_cast<int32_t>(start) + 1 && starts_with_break);
  const uint8_t* b = pap_.bytes;
  // The number is measured for every line of a list paragraph, not just the first, because its
  // width can push continuation_x_ to the right.
  if (Le16(b, kPapListIndex) != 0) {
    result = LayoutListNumber(static_cast<int32_t>(start));
    if (result != kOk) return result;
  }
  int32_t left = ToPixels(Le32s(b, kPapLeftIndent));
  int32_t first = ToPixels(Le32s(b, kPapFirstLine));
  // Indents reaching past the text's edges would run into a page's margins; the pane has none,
  // and text beyond its edges could not be read: lines keep within them.
  int32_t right = std::max(ToPixels(Le32s(b, kPapRightIndent)), 0);
  // A negative first-line value makes a hanging indent: left 48 and first -24 start the first line
  // at 24 and the others at 48. Neither may go left of the text's edge.
  int32_t first_x = std::max(left + first, 0) + left_offset_;
  continuation_x_ = std::max(left, 0) + left_offset_;
  if (has_list_number_) {
    // With alignment 2 the number ends at first_x, with 1 it is centred there, otherwise it begins
    // there. first_x is raised so that a wide number does not stick out on the left. A width of 20
    // with alignment 2 at 30 puts list_x_ at 10.
    if (list_alignment_ == 2) first_x = std::max(first_x, list_width_);
    if (list_alignment_ == 1) first_x = std::max(first_x, list_width_ / 2);
    list_x_ = first_x - (list_alignment_ == 2 ? list_width_ : list_alignment_ == 1 ? list_width_ / 2 : 0);
    // In a hanging indent the text starts behind the number and a small gap, so that a wide number
    // does not run into the column of the lines below it.
    if (Le32s(b, kPapFirstLine) < 0) {
      continuation_x_ = std::max(continuation_x_,
                                 list_x_ + list_width_ + canvases_->Metrics().third_of_w);
    }
  }
  start_x_ = first_line_ ? first_x : continuation_x_;
  int32_t minimum = canvases_->Metrics().pixels_per_inch;
  // An inch of text is kept free. In a narrower view the indents are dropped altogether.
  if (width_ < minimum) {
    start_x_ = 0;
    right_indent_ = 0;
  } else {
    // The right indent gets at most half of what the inch leaves over, and the start then gives
    // way. With width 500, an inch of 96, a right indent of 300 and a start of 250, the right
    // becomes 202 and the start 202, which leaves 96 between them. The halving also keeps the
    // start from going below zero.
    right_indent_ = std::min(right + right_offset_, (width_ - minimum) / 2);
    if (start_x_ + minimum + right_indent_ > width_) start_x_ = width_ - minimum - right_indent_;
  }
  usable_width_ = width_ - right_indent_;
  return kOk;
}

QRESULT DRenderEngine::ConvertRunFormat(const ChpRecord& chp, DRunFormat* format) {
  const uint8_t* b = chp.bytes;
  DRunFormat f{};
  f.font = Le16(b, kChpFontIndex);
  // The record counts in half steps, and an odd value loses its half: 24 gives 12 and 21 gives 10.
  f.size = static_cast<uint16_t>(Le16(b, kChpSize) / 2);
  uint16_t flags = Le16(b, kChpFlags);
  uint16_t flags2 = Le16(b, kChpFlags2);
  if (flags & 0x0001) f.style |= kStyleBold;
  if (flags & 0x0002) f.style |= kStyleItalic;
  if (flags & 0x0040) f.style |= kStyleCaps;
  if (flags & 0x0020) f.style |= kStyleSmallCaps;
  if (flags & 0x0400) f.style |= kStyleStrike;
  if (flags2 & 0x0004) f.style |= kStyleDoubleStrike;
  uint16_t position = Le16(b, kChpPositionColour);
  if ((position & 7) == 1) f.style |= kStyleSuperscript;
  if ((position & 7) == 2) f.style |= kStyleSubscript;
  // Just one of these four effects is kept. If several bits are set, the order of the tests
  // decides.
  if (flags & 0x0008) {
    f.style |= kStyleOutline;
  } else if (flags & 0x1000) {
    f.style |= kStyleShadow;
  } else if (flags2 & 0x0001) {
    f.style |= kStyleEmboss;
  } else if (flags2 & 0x0002) {
    f.style |= kStyleImprint;
  }
  f.style |= UnderlineKind(Le16(b, kChpUnderline)) << kStyleUnderlineShift;
  // Colour indexes beyond Word's sixteen (damaged files) stand for the automatic colour.
  uint32_t rgb = Le32(b, kChpColour);
  // The word holds the position in its low three bits and the colour index from bit 8: 0x0601 is
  // superscript in colour 6.
  uint32_t ico = (position >> 8) & 0x1F;
  f.text = kBlackText;
  // A direct colour wins over the index. Zero counts as not given, so a direct black falls through
  // to the index and, without one, ends as black again.
  if (rgb != 0) {
    f.text = FromRgb(rgb & 0xFFFFFF);
  } else if (ico != 0 && ico <= 16) {
    GetColourOfIndex(ico, &f.text);
  }
  f.background = kNone;
  uint16_t highlight = Le16(b, kChpHighlight);
  uint16_t shading = Le16(b, kChpShadingWord);
  uint16_t pattern = Le16(b, kChpShadingPattern);
  uint32_t fore = Le32(b, kChpShadingForeground);
  uint32_t back = Le32(b, kChpShadingBackground);
  // Without a separate pattern the packed shading word supplies it: pattern from bit 10,
  // background index in bits 5 to 9, foreground index in bits 0 to 4. 0x0407 is pattern 1 with
  // foreground 7, and since pattern 1 draws in the foreground, the result is 0xFFFF00.
  if (pattern == 0) pattern = static_cast<uint16_t>(shading >> 10);
  auto from_index = [](uint32_t index, QColor* out) {
    // An index of 0 or above 16 leaves the output untouched, so the background stays kNone. White
    // is turned into kNone as well, so that it is not painted.
    if (index != 0 && index <= 16) {
      GetColourOfIndex(index, out);
      out->flag = 0;
      if (SameRgb(*out, kNone)) *out = kNone;
    }
  };
  // Bit 0x20 says that a highlight is present, the low five bits which one. It goes before any
  // shading.
  if (highlight & 0x20) {
    from_index(highlight & 0x1F, &f.background);
  } else if (fore == 0 && back == 0) {
    if (shading != 0) from_index(ForegroundPattern(pattern) ? (shading & 0x1F) : ((shading >> 5) & 0x1F), &f.background);
  } else {
    uint32_t chosen = ForegroundPattern(pattern) ? fore : back;
    f.background = FromRgb(chosen & 0xFFFFFF);
    if (SameRgb(f.background, kNone)) f.background = kNone;
  }
  // White letters are shown only on a background of their own: the view draws no page colour,
  // paragraph or cell shading that they may have been meant for.
  if (SameRgb(f.text, kNone) && SameRgb(f.background, kNone)) f.text = kBlackText;
  *format = f;
  return kOk;
}

// Looks the font's name and family up again only when the font index changes, while size and style
// go to the canvas on each call. An index that the model cannot resolve gets the fallback face
// instead of failing the line.
QRESULT DRenderEngine::SelectRunFont(const DRunFormat& format) {
  if (format.font != cached_font_) {
    if (format.font == kFallbackFont) {
      cached_font_name_.SetWideZ(u"Arial", kVStringUtf16LE);
      cached_family_ = kFontFamilySansSerif;
    } else {
      DFontFamily family;
      QRESULT result = model_->GetFontFamily(format.font, &family);
      if (result != kOk) {
        // A font index outside the table: the fallback face.
        cached_font_name_.SetWideZ(u"Arial", kVStringUtf16LE);
        cached_family_ = kFontFamilySansSerif;
      } else {
        cached_font_name_.Assign(family.name);
        switch (family.family) {
          case 1: cached_family_ = kFontFamilyRoman; break;
          case 2: cached_family_ = kFontFamilySansSerif; break;
          case 3: cached_family_ = kFontFamilyFixedPitch; break;
          case 4: cached_family_ = kFontFamilySansSerif; break;
          case 5: cached_family_ = kFontFamilySymbol; break;
          default: cached_family_ = kFontFamilyUnknown; break;
        }
      }
    }
    if (cached_font_name_.GetKind() != encoding_) cached_font_name_.ConvertTo(encoding_);
    cached_font_ = format.font;
  }
  int32_t size = format.size;
  // Superscript and subscript use two thirds of the size, so 12 becomes 8. Raise and Lower then
  // work from the ascent of this smaller font.
  if (format.style & (kStyleSuperscript | kStyleSubscript)) size = size * 2 / 3;
  // Only these eight style bits are passed on to the canvas. The size is kept at 1 or more, as
  // scaling down a very small one would give 0.
  uint32_t style = (format.style & 0xF) | (format.style & 0xF00);
  return canvases_->SelectFont(&cached_font_name_, cached_family_, std::max(size, 1), style);
}

// Adds up the characters in whichever font is selected, so the caller has to select the right one
// first.
QRESULT DRenderEngine::MeasureText(const VString& text, int32_t* width) {
  *width = 0;
  for (uint32_t k = 0; k < text.GetLength(); ++k) {
    int32_t w = 0;
    QRESULT result = canvases_->MeasureChar(&text, k, &w);
    if (result != kOk) return result;
    *width += w;
  }
  return kOk;
}

// Prepares the number's text, format and width for BeginLine, which places it. If the model gives
// no text, the line is laid out without a number and without an error.
QRESULT DRenderEngine::LayoutListNumber(int32_t paragraph_start) {
  has_list_number_ = false;
  VString text;
  uint32_t alignment = 0, follow = 2;
  QRESULT result = model_->GetListNumberText(story_, static_cast<uint32_t>(paragraph_start), &text,
                                             &alignment, &follow);
  if (result != kOk || text.GetLength() == 0) return kOk;  // a list without a number text
  if (text.GetKind() != encoding_) {
    result = text.ConvertTo(encoding_);
    if (result != kOk) return result;
  }
  ChpRecord chp{};
  result = model_->GetListNumberRunProperties(story_, static_cast<uint32_t>(paragraph_start),
                                              pap_.bytes[kPapListLevel], &chp);
  if (result != kOk) return result;
  result = ConvertRunFormat(chp, &list_format_);
  if (result == kOk) result = SelectRunFont(list_format_);
  if (result != kOk) return result;
  bool replaced = false;
  // When a replacement is reported, the number switches to the fallback font, which must be
  // selected before the width is measured. The text is converted once more in case it came back in
  // another encoding.
  result = canvases_->NeedsFallbackFont(&text, &cached_font_name_, &replaced);
  if (result != kOk) return result;
  if (replaced) {
    list_format_.font = kFallbackFont;
    if (text.GetKind() != encoding_) text.ConvertTo(encoding_);
    result = SelectRunFont(list_format_);
    if (result != kOk) return result;
  }
  list_text_.Assign(text);
  // An alignment above 2 is treated as 0, so the number begins at the indent.
  list_alignment_ = alignment <= 2 ? alignment : 0;
  list_follow_ = follow;
  result = MeasureText(list_text_, &list_width_);
  if (result != kOk) return result;
  has_list_number_ = true;
  run_end_ = -1;  // the run's font is selected again for the text
  return kOk;
}

// Finds where a tab starting at x ends. A hanging indent comes first, then the paragraph's own
// stops, then the regular default stops. The answer for a positional tab can be one past the
// usable width, which makes the line break there.
QRESULT DRenderEngine::NextTabStop(uint32_t kind, int32_t x, int32_t* stop, uint32_t* alignment,
                                   uint32_t* leader) {
  *alignment = 0;
  *leader = 0;
  int32_t w = usable_width_;
  if (kind == kCharPositionalTab) {
    // The models place no positional tab stops: at the line's left, which a tab beyond it
    // cannot reach, so the line breaks.
    int32_t at = left_offset_;
    *stop = at < x ? w + 1 : at;
    return kOk;
  }
  // On a first line the indent of the following lines acts as a stop: with lines continuing at 48,
  // a tab at 30 goes to 48, so that the text after a hanging label lines up with the rest.
  if (first_line_ && x < continuation_x_) {
    *stop = continuation_x_;
    return kOk;
  }
  const uint8_t* b = pap_.bytes;
  // The count comes from the record and is held to the size of the table, so the loop cannot read
  // past it.
  int32_t count = std::clamp<int32_t>(Le16s(b, kPapTabCount), 0, kMaxTabStops);
  for (int32_t t = 0; t < count; ++t) {
    uint8_t descriptor = b[kPapTabKinds + t];
    uint32_t align = descriptor & 7;
    if (align == 4) continue;  // bar tabs draw a bar and stop nothing
    int32_t at = left_offset_ + ToPixels(Le16s(b, kPapTabPositions + 2 * t));
    // A right-aligned stop beyond the usable width is pulled back to its edge, so the text in
    // front of it stays on the line.
    if (align == 2) at = std::min(at, w);
    // The first stop to the right of x wins, in the order of the table, so the stops have to be
    // stored in ascending order.
    if (at <= x) continue;
    *stop = at;
    *alignment = align <= 3 ? align : 0;
    // A segment has two bits for the leader, so the eight codes are reduced to 0 to 3: code 4
    // draws like 3, code 5 like 1, and 6 and 7 draw none.
    static constexpr uint32_t kLeaders[] = {0, 1, 2, 3, 3, 1, 0, 0};
    *leader = kLeaders[(descriptor >> 3) & 7];
    return kOk;
  }
  int32_t interval = std::max(canvases_->Metrics().pixels_per_half_inch, 1);
  int32_t from = x - left_offset_;
  // Default stops are counted from left_offset_. With an interval of 48, a distance of 50 gives
  // phase 2 and a step of 46 to 96. A distance of -10 leaves remainder -10, which becomes 38 and
  // gives a step of 10. On a stop the phase is 0 and the tab moves a whole interval.
  int32_t phase = from % interval;
  if (phase < 0) phase += interval;
  *stop = x + interval - phase;
  return kOk;
}

// Called again after each character behind the tab. The shift is taken from where the text stands
// now, so calls do not add up wrongly. For a right tab at 200 with content of 30, the text starts
// at 170; a further 10 moves it to 160. chars_[upto + 1].x must be set beforehand.
void DRenderEngine::AlignTab(uint32_t upto) {
  // The characters after the tab, [tab + 1, upto], with the tab's right edge at chars_[tab + 1].x.
  uint32_t first = tab_index_ + 1;
  if (first > upto) return;
  int32_t right_edge = chars_[first].x;
  int32_t content = chars_[upto + 1].x - right_edge;
  int32_t wanted = tab_stop_ - content;
  if (tab_alignment_ == 1) wanted = tab_stop_ - content / 2;
  // A decimal tab puts the first full stop at the stop. Until one has been reached, the text is
  // placed as for a right tab.
  if (tab_alignment_ == 3) {
    for (uint32_t d = first; d <= upto; ++d) {
      if (text_.GetCharAt(d) == u'.') {
        wanted = tab_stop_ - (chars_[d].x - right_edge);
        break;
      }
    }
  }
  // Text wider than the space before the stop begins at the tab's left edge and grows to the right
  // from there, so it does not cover what comes before the tab.
  wanted = std::max(wanted, chars_[tab_index_].x);
  int32_t shift = wanted - right_edge;
  if (shift == 0) return;
  for (uint32_t k = first; k <= upto + 1; ++k) chars_[k].x += shift;
}

// Used for both measuring and drawing, so that the width reserved is that of the text drawn. A
// mark the model cannot give becomes empty text, and the line goes on.
QRESULT DRenderEngine::GetReferenceMarkText(uint32_t kind, int32_t position, VString* text) {
  QRESULT result = kOk;
  uint32_t p = static_cast<uint32_t>(position);
  if (kind == kCharFootnoteReference) result = model_->GetFootnoteMarkText(story_, p, text);
  if (kind == kCharEndnoteReference) result = model_->GetEndnoteMarkText(story_, p, text);
  if (kind == kCharCommentReference) result = model_->GetCommentMarkText(story_, p, text);
  if (result != kOk) {
    text->SetWide(nullptr, 0, encoding_);
    return kOk;
  }
  if (text->GetKind() != encoding_) text->ConvertTo(encoding_);
  // Short marks are padded: "1" becomes " 1 " and "12" becomes "12 ". The second test also sees
  // the result of the first, which is how a single character gets its trailing space.
  if (text->GetLength() == 1) {
    VString spaced;
    spaced.SetWide(u" ", 1, kVStringUtf16LE);
    spaced.ConvertTo(encoding_);
    spaced.Append(*text);
    text->Assign(spaced);
  }
  if (text->GetLength() == 2) text->AppendWideChar(u' ', encoding_);
  return kOk;
}

// Places characters from left to right until one does not fit, the line ends or the text runs out,
// and returns how many fit. A character that does not fit has its record filled in but is not
// counted; BreakLine reads its flags to see whether a word was cut.
QRESULT DRenderEngine::MeasureCharacters(uint32_t* taken) {
  *taken = 0;
  const DDisplayMetrics& metrics = canvases_->Metrics();
  int32_t x = 0;
  uint32_t i = 0;
  bool overflow = false;
  bool force_new_segment = false;
  for (;;) {
    int32_t p = 0;
    if (i >= char_positions_.size()) {
      bool got = false;
      QRESULT result = FetchText(&p, &got);
      if (result != kOk) return result;
      if (!got) break;
    }
    p = char_positions_[i];
    uint32_t kind = 0, break_flags = 0;
    QRESULT result = model_->GetCharKindAt(story_, static_cast<uint32_t>(p), &kind, &break_flags);
    if (result != kOk) return result;
    if (i == 0) {
      result = BeginLine(p, break_flags);
      if (result != kOk) return result;
      x = start_x_;
      // The first line's text begins after the number rather than at start_x_, with a tab, a small
      // gap or nothing in between.
      if (first_line_ && has_list_number_) {
        x = list_x_ + list_width_;
        if (list_follow_ == 0) {
          int32_t stop = 0;
          uint32_t alignment = 0, leader = 0;
          result = NextTabStop(kCharTab, x, &stop, &alignment, &leader);
          if (result != kOk) return result;
          x = stop;
        } else if (list_follow_ == 1) {
          x += metrics.third_of_w;
        }
      }
    }
    bool format_added = false;
    // A run is looked up once and serves up to its end. A symbol always looks up its own, since
    // its character and font are in the run's properties.
    if (p >= run_end_ || kind == kCharSymbol) {
      uint32_t run_start = 0, run_end = 0;
      ChpRecord chp{};
      result = model_->GetRunAt(story_, static_cast<uint32_t>(p), &run_start, &run_end, &chp);
      if (result != kOk) return result;
      DRunFormat format{};
      result = ConvertRunFormat(chp, &format);
      if (result != kOk) return result;
      // A run has to reach past p, otherwise an empty one would leave run_end_ behind the
      // character just handled.
      run_end_ = std::max(static_cast<int32_t>(run_end), p + 1);
      if (kind == kCharSymbol) {
        // The symbol alone: its own character in its own font.
        uint16_t symbol = Le16(chp.bytes, kChpSymbolCharacter);
        // Codes 0xF000 to 0xF0FF are reduced to their low byte, so 0xF0B7 is measured and drawn as
        // 0xB7.
        if ((symbol & 0xFF00) == 0xF000) symbol &= 0x00FF;
        text_.SetCharAt(i, symbol);
        format.font = Le16(chp.bytes, kChpSymbolFont);
        run_end_ = p + 1;
      }
      // Neighbouring runs that look the same share a format entry and can stay in one segment.
      if (formats_.empty() || !SameFormat(formats_.back(), format)) {
        formats_.push_back(format);
        format_added = true;
      }
      run_format_ = static_cast<uint32_t>(formats_.size() - 1);
      result = SelectRunFont(formats_[run_format_]);
      if (result != kOk) return result;
    }
    // These kinds stand alone in a segment, because metrics and drawing look at a segment's first
    // character to decide what the whole of it is.
    bool own_segment = kind == kCharParagraphMark || kind == kCharLineBreak || kind == kCharCellMark ||
                       kind == kCharTab || kind == kCharPositionalTab || kind == kCharZeroWidth ||
                       kind == kCharPicture || kind == kCharDrawing || kind == kCharFootnoteReference ||
                       kind == kCharEndnoteReference || kind == kCharCommentReference ||
                       kind == kCharPageBreak || kind == kCharColumnBreak || kind == 0 ||
                       kind > kCharCommentReference;
    // A new segment starts with a new format, after skipped hidden text, after a character that
    // stands alone, and before one. A gap must cut, since positions within a segment are computed
    // by adding to its start.
    if (segments_.empty() || format_added || p != segments_.back().end || force_new_segment ||
        (own_segment && segments_.back().start != segments_.back().end)) {
      if (!segments_.empty() && segments_.back().start == segments_.back().end) segments_.pop_back();
      segments_.push_back(DSegment{p, p, run_format_ << 4});
    }
    force_new_segment = own_segment;
    int32_t width = 0;
    uint32_t stored_kind = kind;
    uint32_t object_kind = 0;
    // Kinds from kCharSpace to kCharColumnBreak may run past the right edge without ending the
    // line, so blanks after the last word do not wrap. The test depends on the numeric order of
    // the kinds.
    bool counts_for_overflow = !(kind >= kCharSpace && kind <= kCharColumnBreak);
    bool take = true;
    switch (kind) {
      case kCharParagraphMark:
      case kCharLineBreak:
      case kCharCellMark:
        width = metrics.third_of_w;
        // A line break does not end the paragraph, so its line gets no space after and may still
        // be justified.
        if (kind != kCharLineBreak) paragraph_end_ = true;
        break;
      case kCharTab:
      case kCharPositionalTab: {
        int32_t stop = 0;
        uint32_t alignment = 0, leader = 0;
        result = NextTabStop(kind, x, &stop, &alignment, &leader);
        if (result != kOk) return result;
        width = std::max(stop - x, 0);
        // The leader is kept in the tab's own segment, where DrawSegments finds it.
        segments_.back().flags |= (leader & 3) << 2;
        stored_kind = kCharTab;
        // For alignments 1 to 3 the tab's final width depends on the text after it, so the stop is
        // remembered and AlignTab moves that text as it arrives. A later tab replaces it and fixes
        // what came before.
        if (alignment == 1 || alignment == 2 || alignment == 3) {
          tab_pending_ = true;
          tab_index_ = i;
          tab_stop_ = stop;
          tab_alignment_ = alignment;
        } else {
          tab_pending_ = false;
        }
        break;
      }
      case kCharPageBreak:
      case kCharColumnBreak:
        // A break takes the rest of the width if it comes first in the line. Further on it is
        // refused, which ends the line before it and leaves the break to start the next one.
        if (i == 0) {
          width = std::max(usable_width_ - x, 0);
          break_line_ = true;
        } else {
          take = false;
        }
        break;
      case kCharZeroWidth: width = 0; break;
      case kCharNonBreakingHyphen:
        // The hyphen is written into the text itself, so that measuring and drawing both use an
        // ordinary one.
        text_.SetCharAt(i, u'-');
        result = canvases_->MeasureChar(&text_, i, &width);
        break;
      case kCharPicture:
      case kCharDrawing: {
        uint32_t shape = 2;
        if (kind == kCharDrawing) {
          result = model_->GetShapeKindAt(story_, static_cast<uint32_t>(p), &shape);
          // A shape of unknown kind shows as a placeholder, and the error is cleared so that one
          // object does not stop the line.
          if (result != kOk) shape = 3;
          result = kOk;
        }
        if (shape == 0 || shape == 1) {
          object_kind = 3;
        } else if (shape == 2) {
          DPictureRecord picture{};
          result = model_->GetPictureAt(story_, static_cast<uint32_t>(p), kind == kCharDrawing ? 1 : 0,
                                        &picture);
          if (result != kOk) {
            // A picture the model cannot give shows as an unknown object.
            object_kind = 4;
            result = kOk;
          } else {
            // From here on Reset has to release the picture's stream. The entry is found again by
            // the character's index, which is also the first index of the picture's own segment.
            pictures_.push_back(PictureEntry{i, picture});
            int32_t h = 0;
            result = canvases_->GetGraphicSize(&picture, &width, &h);
            width += Unit();
            stored_kind = kCharPicture;
          }
        } else {
          object_kind = 4;
        }
        break;
      }
      case kCharSymbol:
        result = canvases_->MeasureChar(&text_, i, &width);
        stored_kind = kCharOrdinary;
        break;
      case kCharFootnoteReference:
      case kCharEndnoteReference:
      case kCharCommentReference: {
        VString mark;
        result = GetReferenceMarkText(kind, p, &mark);
        if (result == kOk) result = MeasureText(mark, &width);
        break;
      }
      case kCharOrdinary:
      case kCharSpace:
      case kCharEmDash:
      case kCharEnDash:
      case kCharNoBreakSpace:
        result = canvases_->MeasureChar(&text_, i, &width);
        break;
      default: object_kind = 4; break;
    }
    if (result != kOk) return result;
    if (object_kind != 0) {
      int32_t h = 0;
      result = canvases_->GetPlaceholderSize(static_cast<int32_t>(object_kind), &width, &h);
      if (result != kOk) return result;
      width += Unit();
    }
    DCharRecord& record = chars_[i];
    record.x = x;
    record.break_flags = break_flags;
    record.kind = stored_kind;
    record.object_kind = object_kind;
    int32_t after = x + width;
    // The spare record behind the characters makes this write valid for the last one fetched.
    chars_[i + 1].x = after;
    // Aligning may move this character along with those before it, so its right edge is read again
    // before the overflow test.
    if (tab_pending_ && i > tab_index_) {
      AlignTab(i);
      after = chars_[i + 1].x;
    }
    // The first character is taken whatever its width, so that a line moves forward even in a very
    // narrow view. With a usable width of 100 and letters of 30, the fourth would end at 120, so
    // three are taken.
    if (!take || (counts_for_overflow && after > usable_width_ && i > 0)) {
      overflow = true;
      break;
    }
    // A first character that is too wide is treated as ending at the edge, so ordinary text after
    // it goes to the next line.
    if (i == 0 && after > usable_width_) {
      if (record.x > usable_width_) record.x = usable_width_;
      after = usable_width_;
      chars_[1].x = after;
    }
    x = after;
    ++i;
    // The segment grows only now, so a refused character leaves behind at most an empty segment,
    // which is removed below.
    segments_.back().end = p + 1;
    if (kind == kCharParagraphMark || kind == kCharLineBreak || kind == kCharCellMark || break_line_) {
      break;
    }
  }
  // Without an overflow the record after the last character is only a right edge and is given a
  // neutral kind. After an overflow it belongs to the refused character, whose flags BreakLine
  // still needs.
  if (!overflow) {
    if (chars_.size() <= i) chars_.resize(i + 1, DCharRecord{});
    chars_[i].x = x;
    chars_[i].kind = kCharOrdinary;
  }
  if (!segments_.empty() && segments_.back().start == segments_.back().end) segments_.pop_back();
  *taken = i;
  return kOk;
}

// Pictures, breaks and placeholders divide words and belong to none, so a line may be cut on
// either side of them.
bool DRenderEngine::IsWordBoundaryChar(uint32_t index) const {
  const DCharRecord& c = chars_[index];
  return c.kind == kCharPicture || (c.break_flags & 4) != 0 || c.object_kind != 0;
}

// A word is the longest stretch around the index that is either all white space or all not, as the
// half-open range [start, end). In "ab cd", index 3 gives 3 to 5. An index beyond count, or on a
// boundary character, gives just itself.
void DRenderEngine::FindWordBounds(uint32_t index, uint32_t count, uint32_t* start, uint32_t* end) const {
  *start = index;
  *end = index + 1;
  if (index >= count || IsWordBoundaryChar(index)) return;
  uint32_t cls = chars_[index].break_flags & 2;
  while (*start > 0 && !IsWordBoundaryChar(*start - 1) && (chars_[*start - 1].break_flags & 2) == cls) {
    --*start;
  }
  while (*end < count && !IsWordBoundaryChar(*end) && (chars_[*end].break_flags & 2) == cls) ++*end;
}

// Turns the number of characters that fit into the number that stay. If the cut falls inside a
// word, the line goes back to the word's start. A word that begins at the line's start has no
// earlier place to break and is cut where the width ran out.
QRESULT DRenderEngine::BreakLine(uint32_t n) {
  uint32_t available = static_cast<uint32_t>(char_positions_.size());
  if (n > 0 && n < available) {
    const DCharRecord& last = chars_[n - 1];
    if ((last.break_flags & 7) == 0 && !IsWordBoundaryChar(n - 1)) {
      uint32_t start = 0, end = 0;
      FindWordBounds(n, available, &start, &end);
      bool continues = start < n && end > n;
      if (continues && start > 0) {
        n = start;
        // A tab directly before the moved word goes with it, so that it does its work on the next
        // line. Requiring two characters leaves this line at least one.
        if (n >= 2 && chars_[n - 1].kind == kCharTab) --n;
      }
    } else if (last.kind == kCharTab && n >= 2 && (chars_[n].break_flags & 7) == 0) {
      --n;
    }
  }
  char_count_ = n;
  if (n == 0) {
    segments_.clear();
    // Nothing was shown, so the next line starts after the hidden text that was stepped over. If
    // that did not move, it starts one position on, as a caller going from line to line would
    // otherwise not advance.
    next_start_ = std::max(line_start_, std::min(text_start_, limit_));
    if (next_start_ == line_start_ && line_start_ < limit_) next_start_ = line_start_ + 1;
    return kOk;
  }
  // Cut the segments after n characters.
  uint32_t counted = 0;
  size_t keep = 0;
  for (; keep < segments_.size(); ++keep) {
    DSegment& segment = segments_[keep];
    uint32_t length = static_cast<uint32_t>(segment.end - segment.start);
    // With segments of 5 and 4 characters and n at 7, the first is passed with 5 counted and the
    // second is shortened to 2.
    if (counted + length >= n) {
      segment.end = segment.start + static_cast<int32_t>(n - counted);
      ++keep;
      break;
    }
    counted += length;
  }
  segments_.resize(keep);
  while (!segments_.empty() && segments_.back().start == segments_.back().end) segments_.pop_back();
  next_start_ = segments_.empty() ? line_start_ + 1 : segments_.back().end;
  // The characters not taken come back with the next line.
  if (tab_pending_ && tab_index_ >= n) tab_pending_ = false;
  // The text after a centred, right or decimal tab was last aligned with the characters that
  // went to the next line: align what stays as if the line had ended with it.
  if (tab_pending_ && n > tab_index_ + 1) AlignTab(n - 1);
  return kOk;
}

// Indexes count shown characters and positions count document text, so lengths have to be added
// up. For segments [10, 13) and [20, 22), the second begins at index 3.
int32_t DRenderEngine::SegmentCharStart(uint32_t segment) const {
  int32_t index = 0;
  for (uint32_t s = 0; s < segment && s < segments_.size(); ++s) index += segments_[s].end - segments_[s].start;
  return index;
}

// An index past the last segment gives the number of segments, which callers must check before
// using it.
uint32_t DRenderEngine::SegmentIndexOfChar(uint32_t char_index) const {
  uint32_t counted = 0;
  for (uint32_t s = 0; s < segments_.size(); ++s) {
    uint32_t length = static_cast<uint32_t>(segments_[s].end - segments_[s].start);
    if (char_index < counted + length) return s;
    counted += length;
  }
  return static_cast<uint32_t>(segments_.size());
}

// Cuts a segment so that the character at the index begins a new one, with the same format and
// flags. It does nothing at a segment's start or past the end, so it can be asked for a cut that
// exists already.
QRESULT DRenderEngine::SplitSegmentAt(uint32_t char_index, bool temporary) {
  uint32_t s = SegmentIndexOfChar(char_index);
  if (s >= segments_.size()) return kOk;
  int32_t offset = static_cast<int32_t>(char_index) - SegmentCharStart(s);
  if (offset <= 0) return kOk;
  DSegment tail = segments_[s];
  tail.start += offset;
  segments_[s].end = tail.start;
  if (temporary) tail.flags |= 2;
  segments_.insert(segments_.begin() + s + 1, tail);
  return kOk;
}

// Leaves the font selected on the canvas. DrawSegments relies on this: its DrawText calls use the
// font chosen here.
QRESULT DRenderEngine::FontMetrics(const DRunFormat& format, int32_t* ascent, int32_t* descent) {
  QRESULT result = SelectRunFont(format);
  int32_t height = 0, below = 0;
  if (result == kOk) result = canvases_->GetFontMetrics(&height, &below);
  if (result != kOk) return result;
  *ascent = height - below;
  *descent = below;
  return kOk;
}

// Half the ascent of the already reduced font; Lower does the same downwards for subscript.
int32_t DRenderEngine::Raise(const DRunFormat& format, int32_t ascent) const {
  return (format.style & kStyleSuperscript) ? ascent / 2 : 0;
}

int32_t DRenderEngine::Lower(const DRunFormat& format, int32_t ascent) const {
  return (format.style & kStyleSubscript) ? ascent / 2 : 0;
}

QRESULT DRenderEngine::ComputeLineMetrics() {
  const DDisplayMetrics& metrics = canvases_->Metrics();
  int32_t line_ascent = 0, line_descent = 0;
  uint32_t counted = 0;
  auto take = [&](int32_t a, int32_t d) {
    line_ascent = std::max(line_ascent, a);
    line_descent = std::max(line_descent, d);
  };
  for (const DSegment& segment : segments_) {
    uint32_t first = counted;
    counted += static_cast<uint32_t>(segment.end - segment.start);
    const DCharRecord& c = chars_[first];
    if (break_line_) {
      // The line step is shared between ascent and descent, with an odd pixel going to the ascent:
      // 15 gives 8 and 7.
      take(metrics.line_step - metrics.line_step / 2, metrics.line_step / 2);
      continue;
    }
    if (c.kind == kCharPicture) {
      for (const PictureEntry& entry : pictures_) {
        if (entry.index != first) continue;
        int32_t w = 0, h = 0;
        QRESULT result = canvases_->GetGraphicSize(&entry.picture, &w, &h);
        if (result != kOk) return result;
        // A picture stands on the baseline with its whole height above it, while a placeholder
        // reaches one unit below.
        take(h, 0);
      }
      continue;
    }
    if (c.object_kind != 0) {
      int32_t w = 0, h = 0;
      QRESULT result = canvases_->GetPlaceholderSize(static_cast<int32_t>(c.object_kind), &w, &h);
      if (result != kOk) return result;
      take(h - Unit(), Unit());
      continue;
    }
    const DRunFormat& format = FormatOf(segment);
    int32_t a = 0, d = 0;
    QRESULT result = FontMetrics(format, &a, &d);
    if (result != kOk) return result;
    int32_t raise = Raise(format, a), lower = Lower(format, a);
    int32_t ascent = a + raise;
    int32_t descent = d + lower;
    uint32_t underline = UnderlineOf(format);
    // An underline can reach lower than the letters: kind 3 at a unit of 1 needs 3 pixels, so a
    // descent of 2 becomes 3. The shift follows the underline up or down with raised or lowered
    // text. Trailing blanks are not underlined and so do not count.
    if (underline != 0 && first < kept_) {
      int32_t shift = (format.style & kStyleSubscript) ? (a + raise) / 2
                      : (format.style & kStyleSuperscript) ? -(a + raise) / 2 : 0;
      descent = std::max(descent, UnderlineDepth(underline) * Unit() + shift);
    }
    take(ascent, descent);
  }
  if (first_line_ && has_list_number_) {
    int32_t a = 0, d = 0;
    QRESULT result = FontMetrics(list_format_, &a, &d);
    if (result != kOk) return result;
    take(a + Raise(list_format_, a), d + Lower(list_format_, a));
  }
  // An empty line without a number still gets one unit of height.
  if (segments_.empty() && !(first_line_ && has_list_number_)) line_ascent = Unit();
  ascent_ = line_ascent;
  descent_ = line_descent;
  const uint8_t* b = pap_.bytes;
  int32_t h = ascent_ + descent_;
  int16_t spacing = Le16s(b, kPapLineSpacing);
  bool multiple = Le16s(b, kPapMultiple) != 0;
  space_above_ = 0;
  if (!multiple && metrics.twips_per_pixel > 0) {
    // The factor turns pixels into twips: a line step of 16 gives 15. With spacing 360, a height
    // of 16 and 15 twips per pixel, 360 - 240 leaves 120, so 8 pixels go above the line. The sign
    // of the spacing is ignored, and a line taller than the spacing keeps its height.
    int32_t factor = std::max(1, 240 / std::max(metrics.line_step, 1));
    space_above_ = std::max(0, (std::abs(static_cast<int32_t>(spacing)) - h * factor) / metrics.twips_per_pixel);
  }
  if (first_line_) space_above_ += ToPixels(static_cast<int32_t>(Le32(b, kPapSpaceBefore)));
  // Makes room for the rule that DrawSegments draws above such a paragraph.
  if (paragraph_start_ && b[kPapPageBreakBefore] != 0) space_above_ += metrics.line_step;
  space_below_ = 0;
  // 240 stands for single spacing: 360 on a height of 20 adds 10 pixels below, before the division
  // by line_count_class. Smaller values do not squeeze the line.
  if (multiple && spacing > 240) {
    space_below_ = ((spacing - 240) * h / 240) / std::max(metrics.line_count_class, 1);
  }
  if (paragraph_end_) space_below_ += ToPixels(static_cast<int32_t>(Le32(b, kPapSpaceAfter)));
  return kOk;
}

// The shifts are added to the x values in place, so a second run would move the line again;
// aligned_ prevents that for a line used more than once.
QRESULT DRenderEngine::AlignLine() {
  if (aligned_) return kOk;
  aligned_ = true;
  uint8_t alignment = pap_.bytes[kPapAlignment];
  if (alignment == 0 || char_count_ == 0 || break_line_) return kOk;
  // Measured from the right edge of the last character that is not a trailing blank, so the blanks
  // hang beyond the aligned text.
  int32_t spare = usable_width_ - chars_[kept_].x;
  switch (alignment) {
    case 1:
    case 2: {
      int32_t shift = alignment == 1 ? spare / 2 : spare;
      // The record after the last character moves as well, since it is that character's right
      // edge. The list number has its own x and must be moved separately.
      for (uint32_t k = 0; k <= char_count_; ++k) chars_[k].x += shift;
      if (has_list_number_) list_x_ += shift;
      break;
    }
    case 3:
    case 4: {
      QRESULT result = JustifyLine(spare);
      if (result != kOk) return result;
      break;
    }
    default: return kOk;
  }
  // The shift may have carried trailing characters past the edge, so the line is trimmed a second
  // time.
  TrimToWidth();
  return kOk;
}

// Spreads the spare width over gaps, each named by the character it comes before. A paragraph's
// last line stays as it is unless the alignment is 4.
QRESULT DRenderEngine::JustifyLine(int32_t spare) {
  bool distributed = pap_.bytes[kPapAlignment] == 4;
  if (spare < 1 || (!distributed && paragraph_end_)) return kOk;
  // Only the text after the last tab is stretched; moving anything earlier would take it off its
  // tab stop.
  uint32_t from = 0;
  for (uint32_t k = 0; k < kept_; ++k) {
    if (chars_[k].kind == kCharTab) from = k + 1;
  }
  auto is_text = [this](uint32_t k) { return (chars_[k].break_flags & 7) == 0; };
  std::vector<uint32_t> gaps;
  bool seen_text = false, white_since = false;
  for (uint32_t k = from; k < kept_; ++k) {
    // In a distributed line every character after the first text character gets a gap; otherwise
    // only the first character of each word that follows white space.
    if (distributed) {
      if (seen_text) gaps.push_back(k);
      if (is_text(k)) seen_text = true;
      continue;
    }
    if (is_text(k)) {
      if (seen_text && white_since) gaps.push_back(k);
      seen_text = true;
      white_since = false;
    } else if (chars_[k].break_flags & 2) {
      white_since = true;
    }
  }
  if (gaps.empty()) return kOk;
  uint32_t count = static_cast<uint32_t>(gaps.size());
  // The pixels left by the division are spread out, not all put at the front. A spare width of 10
  // over 4 gaps gives 2 each, a rest of 2 and every second gap one more: the stretches move by 3,
  // 5, 8 and 10, and the last equals the spare width.
  int32_t each = spare / static_cast<int32_t>(count);
  uint32_t rest = static_cast<uint32_t>(spare) % count;
  uint32_t every = rest != 0 ? count / rest : 0;
  int32_t moved = 0;
  uint32_t given = 0;
  for (uint32_t g = 0; g < count; ++g) {
    moved += each;
    if (rest != 0 && given < rest && every != 0 && g % every == 0) {
      ++moved;
      ++given;
    }
    uint32_t upto = g + 1 < count ? gaps[g + 1] : char_count_ + 1;
    for (uint32_t k = gaps[g]; k < upto && k <= char_count_; ++k) chars_[k].x += moved;
  }
  // Each segment is drawn with one text call from one x, so the text must be cut wherever a gap
  // was widened.
  for (uint32_t g = count; g-- > 0;) {
    QRESULT result = SplitSegmentAt(gaps[g], false);
    if (result != kOk) return result;
  }
  return kOk;
}

// Takes characters that start beyond the right edge out of the segments, so they are not drawn.
// char_count_ and next_start_ stay, so the next line does not repeat them. dropped_ records how
// many went, and a second call cuts only if more have to go.
void DRenderEngine::TrimToWidth() {
  if (break_line_ || char_count_ == 0) return;
  int32_t limit = width_ - right_indent_;
  uint32_t last = char_count_;
  while (last > 0 && chars_[last - 1].x > limit) --last;
  uint32_t drop = char_count_ - last;
  uint32_t already = dropped_;
  if (drop <= already) return;
  // Cut the characters behind `last` from the segments' ends.
  uint32_t keep_chars = last;
  uint32_t counted = 0;
  size_t s = 0;
  for (; s < segments_.size(); ++s) {
    uint32_t length = static_cast<uint32_t>(segments_[s].end - segments_[s].start);
    if (counted + length >= keep_chars) {
      segments_[s].end = segments_[s].start + static_cast<int32_t>(keep_chars - counted);
      ++s;
      break;
    }
    counted += length;
  }
  segments_.resize(std::min(s, segments_.size()));
  while (!segments_.empty() && segments_.back().start == segments_.back().end) segments_.pop_back();
  dropped_ = drop;
}

// Cuts segments at the selection's ends so that each lies wholly inside or outside. A selection of
// 13 to 16 in [10, 20) gives [10, 13), [13, 16) and [16, 20), with the middle one flagged. The
// ends may come in either order, and an empty range is skipped.
QRESULT DRenderEngine::MarkSelection() {
  uint32_t count = 0;
  const uint32_t* pairs = nullptr;
  QRESULT result = model_->GetSelection(story_, &count, &pairs);
  if (result != kOk || pairs == nullptr) return result;
  for (uint32_t r = 0; r < count; ++r) {
    int32_t a = static_cast<int32_t>(std::min(pairs[2 * r], pairs[2 * r + 1]));
    int32_t b = static_cast<int32_t>(std::max(pairs[2 * r], pairs[2 * r + 1]));
    if (a == b) continue;
    for (int32_t bound : {a, b}) {
      for (size_t s = 0; s < segments_.size(); ++s) {
        if (bound > segments_[s].start && bound < segments_[s].end) {
          DSegment tail = segments_[s];
          tail.start = bound;
          // Bit 1 tells ClearSelectionMarks that this cut was made for the selection and can be
          // closed again.
          tail.flags |= 2;
          segments_[s].end = bound;
          segments_.insert(segments_.begin() + static_cast<std::ptrdiff_t>(s) + 1, tail);
          break;
        }
      }
    }
    for (DSegment& segment : segments_) {
      if (segment.start >= a && segment.end <= b) segment.flags |= 1;
    }
  }
  selection_marked_ = true;
  return kOk;
}

// Joins the pieces again, so that repeated drawing does not leave the line in ever smaller
// segments. Cuts from justification and trailing blanks lack the bit and stay.
void DRenderEngine::ClearSelectionMarks() {
  if (!selection_marked_) return;
  std::vector<DSegment> joined;
  for (DSegment segment : segments_) {
    segment.flags &= ~1u;
    if ((segment.flags & 2) && !joined.empty() && joined.back().end == segment.start) {
      joined.back().end = segment.end;
      continue;
    }
    joined.push_back(segment);
  }
  segments_.swap(joined);
  selection_marked_ = false;
}

// ---- Positions.

uint32_t DRenderEngine::CharIndexOfPosition(int32_t position) const {
  // A position in no segment, such as one in hidden text or behind the line, gives the index after
  // the last segment.
  uint32_t index = 0;
  for (const DSegment& segment : segments_) {
    if (position >= segment.start && position < segment.end) {
      return index + static_cast<uint32_t>(position - segment.start);
    }
    index += static_cast<uint32_t>(segment.end - segment.start);
  }
  return index;
}

// Past the last segment this gives the position just behind it, and for a line without segments
// the line's start.
int32_t DRenderEngine::IndexToPosition(uint32_t index) const {
  uint32_t counted = 0;
  for (const DSegment& segment : segments_) {
    uint32_t length = static_cast<uint32_t>(segment.end - segment.start);
    if (index < counted + length) return segment.start + static_cast<int32_t>(index - counted);
    counted += length;
  }
  return segments_.empty() ? line_start_ : segments_.back().end;
}

QRESULT DRenderEngine::GetCaretMetrics(int32_t position, int32_t* height, int32_t* top) {
  int32_t h = ascent_ + descent_, t = space_above_;
  if (break_line_) {
    h = canvases_->Metrics().line_step;
  } else if (!segments_.empty()) {
    // A position behind the text uses the last segment, so the caret at the line's end is as high
    // as the text before it.
    const DSegment* holding = &segments_.back();
    for (const DSegment& segment : segments_) {
      if (position >= segment.start && position < segment.end) {
        holding = &segment;
        break;
      }
    }
    int32_t a = 0, d = 0;
    QRESULT result = FontMetrics(FormatOf(*holding), &a, &d);
    if (result != kOk) return result;
    h = a + d;
    // The top of the segment's own letters, counted from the top of the line: with 4 above, a line
    // ascent of 20 and a segment ascent of 12, the caret begins at 12.
    t = space_above_ + ascent_ - a - Raise(FormatOf(*holding), a) + Lower(FormatOf(*holding), a);
  }
  if (height != nullptr) *height = h;
  if (top != nullptr) *top = t;
  return kOk;
}

QRESULT DRenderEngine::LocatePosition(const DLineRequest* request, int32_t* position, int32_t* x,
                                      bool snap, int32_t* caret_height, int32_t* caret_top,
                                      uint32_t* object_kind, int32_t* object_position) {
  // Works in both directions: a given position yields x, and an unset position is found from x.
  // The line is aligned first, as the x values are final only then.
  if (request == nullptr || position == nullptr || x == nullptr) return viewErrBadArgument;
  QRESULT result = EnsureLaidOut(*request);
  if (result == kOk) result = AlignLine();
  if (result != kOk) return result;
  auto kind_of = [this](uint32_t index) -> uint32_t {
    if (index >= char_count_) return 0;
    const DCharRecord& c = chars_[index];
    if (c.kind == kCharPicture) return 6;
    if (c.kind == kCharFootnoteReference) return 2;
    if (c.kind == kCharEndnoteReference) return 3;
    if (c.kind == kCharCommentReference) return 4;
    if (c.object_kind == 3) return 5;
    if (c.object_kind == 4) return 1;
    if (c.display_flags & 2) return 7;
    return 0;
  };
  uint32_t index = 0;
  // Characters trimmed at the right edge are left out of the search, so a point beyond the text
  // leads to the last one shown.
  uint32_t shown = char_count_ - std::min(dropped_, char_count_);
  if (*position != kUnset) {
    index = std::min(CharIndexOfPosition(*position), char_count_);
    *x = chars_[index].x;
    if (object_kind != nullptr) *object_kind = kind_of(index);
    if (object_position != nullptr) *object_position = *position;
  } else {
    // The character whose [left edge, next left edge) holds x: its right half places the caret
    // after it, its left half before it; beyond every character, after the last.
    index = shown;
    for (uint32_t k = 0; k < shown; ++k) {
      int32_t left = chars_[k].x, right = chars_[k + 1].x;
      if (*x < right) {
        // For a character from 40 to 50, an x of 44 puts the caret before it and 45 after it. An x
        // left of the line picks the first character, as its right edge is already greater.
        index = *x >= left + (right - left) / 2 ? k + 1 : k;
        if (object_kind != nullptr) *object_kind = kind_of(k);
        if (object_position != nullptr) *object_position = IndexToPosition(k);
        break;
      }
    }
    // The caret does not stay behind a line-ending mark or a break.
    if (!snap && index > 0 && (chars_[index - 1].break_flags & 5) != 0) --index;
    *x = chars_[index].x;
    *position = IndexToPosition(index);
  }
  if (caret_height != nullptr || caret_top != nullptr) {
    result = GetCaretMetrics(*position, caret_height, caret_top);
  }
  return result;
}

QRESULT DRenderEngine::FindFirstWordEnd(const DLineRequest* request, bool* found, int32_t* position) {
  if (request == nullptr || found == nullptr || position == nullptr) return viewErrBadArgument;
  QRESULT result = EnsureLaidOut(*request);
  if (result != kOk) return result;
  *found = false;
  if (char_count_ == 0) return kOk;
  // A line that starts with white space has no word to skip, so its own start is the answer.
  if (chars_[0].break_flags & 2) {
    *found = true;
    *position = line_start_;
    return kOk;
  }
  // The end is taken as one past the word's last character, not as the position of the next one,
  // which may lie behind hidden text: with segments [10, 13) and [20, 25), a word of three
  // characters ends at 13, not 20.
  uint32_t start = 0, end = 0;
  FindWordBounds(0, char_count_, &start, &end);
  *found = true;
  *position = IndexToPosition(end - 1) + 1;
  return kOk;
}

QRESULT DRenderEngine::RenderLine(const DLineRequest* request, int32_t* next_start, int32_t* height,
                                  const DLineDrawContext* draw) {
  // Without a draw context the line is only laid out, which is enough for its height and the next
  // line's start. Both are filled in after a failure too, so the result must be looked at first.
  if (request == nullptr || request->start == kUnset) return viewErrBadArgument;
  QRESULT result = EnsureLaidOut(*request);
  if (result == kOk && draw != nullptr) {
    result = AlignLine();
    if (result == kOk && draw->mark_selection) result = MarkSelection();
    if (result == kOk) result = DrawLine(*draw);
  }
  if (next_start != nullptr) *next_start = next_start_;
  if (height != nullptr) *height = LineHeight();
  return result;
}

// ---- Drawing.

QRESULT DRenderEngine::DrawLine(const DLineDrawContext& draw) {
  ++drawn_lines_;
  int32_t h = LineHeight();
  QRect source = draw.source;
  // Nothing is erased or drawn below the line's last row, so a strip that starts at source_y gets
  // at most the rows left from there.
  source.height = std::min(source.height, h - draw.source_y);
  if (source.height < 0) source.height = 0;
  QRESULT result = canvases_->EraseRect(1, &source);
  if (result == kOk) result = DrawSegments(draw);
  if (result != kOk) return result;
  // The destination's offset within the line is applied to the canvas 1 rectangle: if source_y is
  // 0 and destination_y is 10, the copy starts ten rows down and covers at most the line's height
  // less 10.
  QRect copied{draw.source.x + (draw.destination_x - draw.source_x),
               draw.source.y + (draw.destination_y - draw.source_y), draw.destination.width,
               std::min(draw.destination.height, h - draw.destination_y)};
  if (copied.width <= 0 || copied.height <= 0) return kOk;
  QPoint at{draw.destination.x, draw.destination.y};
  return canvases_->CopyRect(1, 0, &copied, &at);
}

QRESULT DRenderEngine::DrawRuleAt(const QRect& area, int32_t y) {
  QRect rule{area.x, y, area.width, Unit()};
  return canvases_->DrawRule(1, &rule);
}

QRESULT DRenderEngine::DrawBackground(const QRect& area, int32_t left, int32_t right, int32_t top,
                                      int32_t bottom, bool selected, const QColor& background) {
  if (right <= left) return kOk;
  const DDefaultTextStyle& style = canvases_->Metrics().style;
  QRect band{left, top, right - left, bottom - top};
  QColor colour = background;
  // A selected segment is filled over the full height of the area, not just the text's. On a
  // background that is black already, blue is used so that the selection can be seen.
  if (selected) {
    band.y = area.y;
    band.height = area.height;
    colour = SameRgb(background, style.black) ? style.blue : style.black;
  } else if (SameRgb(background, kNone)) {
    return kOk;
  }
  RectIntersect(band, area, &band);
  if (band.width <= 0 || band.height <= 0) return kOk;
  QRESULT result = canvases_->SetFillColour(&colour);
  return result == kOk ? canvases_->FillRect(1, &band) : result;
}

// Finds superscript text beside normal text with the same underline. DrawDecorations then lowers
// its underline by half the ascent, the amount Raise lifted it, so that both meet in one line.
bool DRenderEngine::IsUnderlineContinued(uint32_t segment) const {
  const DRunFormat& format = FormatOf(segments_[segment]);
  uint32_t kind = UnderlineOf(format);
  if (kind == 0 || !(format.style & kStyleSuperscript)) return false;
  auto plain_same = [&](uint32_t other) {
    const DRunFormat& f = FormatOf(segments_[other]);
    return UnderlineOf(f) == kind && !(f.style & (kStyleSuperscript | kStyleSubscript));
  };
  return (segment > 0 && plain_same(segment - 1)) ||
         (segment + 1 < segments_.size() && plain_same(segment + 1));
}

QRESULT DRenderEngine::DrawDashedUnderline(const int32_t* dashes, int count, int32_t gap, int32_t a,
                                           int32_t b, int32_t y, int32_t height) {
  int32_t period = gap * count;
  for (int k = 0; k < count; ++k) period += dashes[k];
  // A period of zero would make the loop endless and the remainder below a division by zero.
  if (period <= 0) return kOk;
  // The pattern is anchored at canvas x 0, so that neighbouring runs continue it.
  int32_t x = a - a % period;
  while (x < b) {
    for (int k = 0; k < count && x < b; ++k) {
      // The pattern begins before a, and the part left of it is cut off. Dashes of 2 and 5 with a
      // gap of 2 have a period of 11, so for a at 25 it starts at 22: the dash from 22 to 24 is
      // skipped and the next runs from 26 to 31.
      int32_t from = std::max(x, a), to = std::min(x + dashes[k], b);
      if (to > from) {
        QRect dash{from, y, to - from, height};
        QRESULT result = canvases_->FillRect(1, &dash);
        if (result != kOk) return result;
      }
      x += dashes[k] + gap;
    }
  }
  return kOk;
}

QRESULT DRenderEngine::DrawWavyUnderline(int32_t a, int32_t b, int32_t y) {
  int32_t level = y + Unit();
  // The wave is made of straight strokes, one every seven pixels from canvas x 0, alternately
  // rising and falling. Piece 0 goes from level + 2 up to level, and piece 7 from level - 1 down
  // to level + 1. The fixed raster lets neighbouring runs continue the same wave.
  for (int32_t piece = a - a % 7; piece < b; piece += 7) {
    bool down_first = (piece / 7) % 2 == 0;
    int32_t from_y = down_first ? level + 2 : level - 1;
    int32_t direction = down_first ? -1 : 1;
    int32_t x1 = std::max(piece, a), x2 = std::min(piece + 6, b);
    if (x2 < x1) continue;
    QPoint p1{x1, from_y + direction * 3 * (x1 - piece) / 7};
    QPoint p2{x2, from_y + direction * 3 * (x2 - piece) / 7};
    QRESULT result = canvases_->DrawLine(1, &p1, &p2);
    if (result != kOk) return result;
  }
  return kOk;
}

// y is the baseline. segment matters only to kind 2, which needs the characters; a segment number
// past the end stands for a leader or list number and gives a plain line.
QRESULT DRenderEngine::DrawUnderline(uint32_t kind, int32_t a, int32_t b, int32_t y, uint32_t segment) {
  int32_t u = Unit();
  static constexpr int32_t kDotted[] = {2};
  static constexpr int32_t kDash[] = {5};
  static constexpr int32_t kDotDash[] = {2, 5};
  static constexpr int32_t kDotDotDash[] = {2, 2, 5};
  static constexpr int32_t kLong[] = {8};
  auto fill = [&](int32_t top, int32_t height) {
    QRect line{a, top, b - a, height};
    return canvases_->FillRect(1, &line);
  };
  switch (kind) {
    case 1: return fill(y + u, u);
    case 2: {
      // Under each stretch of characters that are neither white space nor breaks.
      if (segment >= segments_.size()) return fill(y + u, u);
      uint32_t first = static_cast<uint32_t>(SegmentCharStart(segment));
      uint32_t last = first + static_cast<uint32_t>(segments_[segment].end - segments_[segment].start);
      int32_t shift = a - (chars_[first].x);
      uint32_t k = first;
      while (k < last) {
        while (k < last && (chars_[k].break_flags & 7) != 0) ++k;
        uint32_t from = k;
        while (k < last && (chars_[k].break_flags & 7) == 0) ++k;
        if (k > from) {
          QRect line{chars_[from].x + shift, y + u, chars_[k].x - chars_[from].x, u};
          line.x = std::max(line.x, a);
          line.width = std::min(line.x + line.width, b) - line.x;
          if (line.width > 0) {
            QRESULT result = canvases_->FillRect(1, &line);
            if (result != kOk) return result;
          }
        }
      }
      return kOk;
    }
    case 3: {
      QRESULT result = fill(y, u);
      return result == kOk ? fill(y + 2 * u, u) : result;
    }
    case 4: return DrawDashedUnderline(kDotted, 1, 2, a, b, y + u, u);
    case 5: return fill(y + u, 2 * u);
    case 6: return DrawDashedUnderline(kDash, 1, 2, a, b, y + u, u);
    case 7: return DrawDashedUnderline(kDotDash, 2, 2, a, b, y + u, u);
    case 8: return DrawDashedUnderline(kDotDotDash, 3, 2, a, b, y + u, u);
    case 9: return DrawWavyUnderline(a, b, y);
    case 10: return DrawDashedUnderline(kDotted, 1, 2, a, b, y + u, 2 * u);
    case 11: return DrawDashedUnderline(kDash, 1, 2, a, b, y + u, 2 * u);
    case 12: return DrawDashedUnderline(kDotDash, 2, 2, a, b, y + u, 2 * u);
    case 13: return DrawDashedUnderline(kDotDotDash, 3, 2, a, b, y + u, 2 * u);
    // The wave is drawn twice, one pixel apart to thicken it here and two apart in kind 16.
    case 14: {
      QRESULT result = DrawWavyUnderline(a, b, y);
      return result == kOk ? DrawWavyUnderline(a, b, y + 1) : result;
    }
    case 15: return DrawDashedUnderline(kLong, 1, 5, a, b, y + u, u);
    case 16: {
      QRESULT result = DrawWavyUnderline(a, b, y);
      return result == kOk ? DrawWavyUnderline(a, b, y + 2) : result;
    }
    case 17: return DrawDashedUnderline(kLong, 1, 5, a, b, y + u, 2 * u);
    default: return kOk;
  }
}

QRESULT DRenderEngine::DrawDecorations(const DRunFormat& format, bool selected, int32_t a, int32_t b,
                                       int32_t top, int32_t ascent, uint32_t segment,
                                       const QRect&) {
  // The dash and wave patterns find their start with a remainder, which for a negative x would
  // land to the right of a, so the left part is cut off first.
  a = std::max(a, 0);
  b = std::max(b, 0);
  if (b <= a) return kOk;
  uint32_t underline = UnderlineOf(format);
  bool strike = (format.style & kStyleStrike) != 0;
  bool double_strike = (format.style & kStyleDoubleStrike) != 0;
  if (underline == 0 && !strike && !double_strike) return kOk;
  const DDefaultTextStyle& style = canvases_->Metrics().style;
  QColor colour = selected ? style.white : format.text;
  QRESULT result = canvases_->SetFillColour(&colour);
  if (result != kOk) return result;
  int32_t u = Unit();
  if (underline != 0) {
    // top already includes the raise or lowering, so top + ascent is the segment's own baseline,
    // not the line's.
    int32_t y = top + ascent;
    if (segment < segments_.size() && IsUnderlineContinued(segment)) y += ascent / 2;
    result = DrawUnderline(underline, a, b, y, segment);
    if (result != kOk) return result;
  }
  int32_t middle = top + ascent / 2;
  // In larger text the strike line sits a little below half the ascent: with a unit of 1, an
  // ascent of 12 puts it at 6 + 2 = 8 below the top.
  if (ascent > 8 * u) {
    middle += 2 * u;
  } else if (ascent > 4 * u) {
    middle += u;
  }
  if (strike) {
    QRect line{a, middle, b - a, u};
    result = canvases_->FillRect(1, &line);
    if (result != kOk) return result;
  }
  if (double_strike) {
    QRect above{a, middle - u, b - a, u};
    QRect below{a, middle + u, b - a, u};
    result = canvases_->FillRect(1, &above);
    if (result == kOk) result = canvases_->FillRect(1, &below);
  }
  return result;
}

QRESULT DRenderEngine::DrawSegments(const DLineDrawContext& draw) {
  const DDisplayMetrics& metrics = canvases_->Metrics();
  const QRect& area = draw.source;
  QRect saved{};
  QRESULT result = canvases_->GetClipRect(1, &saved);
  // The canvas clips one pixel past the rectangle's right and bottom edges: the rectangle one
  // smaller keeps the line's drawing to its own pixels (a strip's neighbour stays as copied).
  QRect clip{area.x, area.y, area.width - 1, area.height - 1};
  if (result == kOk) result = canvases_->SetClipRect(1, &clip);
  if (result != kOk) return result;
  // The canvas point of the line's own left top corner. For a strip starting at source_y 30 it
  // lies 30 above the area, and the clip hides the rows before the strip.
  int32_t origin_x = area.x - draw.source_x;
  int32_t origin_y = area.y - draw.source_y;
  int32_t baseline = origin_y + space_above_ + ascent_;
  int32_t rule_shift = 0;
  // The rule goes in the middle of the extra line step that ComputeLineMetrics put above the line.
  if (paragraph_start_ && pap_.bytes[kPapPageBreakBefore] != 0) {
    result = DrawRuleAt(area, origin_y + (metrics.line_step - Unit()) / 2);
    if (result != kOk) return result;
    rule_shift = metrics.line_step;
  }
  const DDefaultTextStyle& style = metrics.style;
  uint32_t first = 0;
  for (uint32_t s = 0; s < segments_.size() && result == kOk; ++s) {
    const DSegment& segment = segments_[s];
    uint32_t length = static_cast<uint32_t>(segment.end - segment.start);
    // The first character speaks for the whole segment, which holds because special kinds stand
    // alone.
    const DCharRecord& c = chars_[first];
    bool selected = (segment.flags & 1) != 0;
    int32_t left = origin_x + c.x;
    int32_t right = origin_x + chars_[first + length].x;
    if (c.break_flags & 4) {
      result = DrawRuleAt(area, origin_y + space_above_ + rule_shift + (metrics.line_step - Unit()) / 2);
      first += length;
      continue;
    }
    const DRunFormat& format = FormatOf(segment);
    int32_t a = 0, d = 0;
    const PictureEntry* picture = nullptr;
    if (c.kind == kCharPicture) {
      for (const PictureEntry& entry : pictures_) {
        if (entry.index == first) picture = &entry;
      }
    }
    if (picture != nullptr) {
      int32_t w = 0;
      result = canvases_->GetGraphicSize(&picture->picture, &w, &a);
    } else if (c.object_kind != 0) {
      int32_t w = 0, h = 0;
      result = canvases_->GetPlaceholderSize(static_cast<int32_t>(c.object_kind), &w, &h);
      a = h - Unit();
      d = Unit();
    } else {
      result = FontMetrics(format, &a, &d);
    }
    if (result != kOk) break;
    // All segments share the baseline, so smaller text starts lower; raised or lowered text is
    // then moved by half its ascent.
    int32_t top = baseline - a - Raise(format, a) + Lower(format, a);
    QColor text_colour = format.text;
    QColor background = format.background;
    // Footnote and endnote marks use a colour of their own in place of the run's, and comment
    // marks a background of their own.
    if (c.kind == kCharFootnoteReference || c.kind == kCharEndnoteReference) text_colour = QColor{0, 0, 0, 255};
    if (c.kind == kCharCommentReference) background = QColor{0, 255, 255, 0};
    // Trailing blanks get a background only when selected.
    if (selected || first < kept_) {
      result = DrawBackground(area, left, right, baseline - ascent_, baseline + descent_, selected,
                              background);
      if (result != kOk) break;
    }
    QColor drawn_colour = selected ? style.white : text_colour;
    result = canvases_->SetTextColour(&drawn_colour);
    if (result != kOk) break;
    QPoint at{left, top};
    if (c.object_kind != 0) {
      result = canvases_->DrawPlaceholder(1, static_cast<int32_t>(c.object_kind), &at);
    } else if (picture != nullptr) {
      result = canvases_->DrawGraphic(1, &picture->picture, &at, selected);
    } else if (c.kind == kCharFootnoteReference || c.kind == kCharEndnoteReference ||
               c.kind == kCharCommentReference) {
      VString mark;
      // The mark is asked for again because text_ holds the document's character, not the mark's
      // text.
      result = GetReferenceMarkText(c.kind, segment.start, &mark);
      if (result == kOk && mark.GetLength() > 0) {
        result = canvases_->DrawText(1, &mark, 0, mark.GetLength(), left, top);
      }
    } else if (c.kind != kCharTab && c.kind != kCharZeroWidth && (c.break_flags & 1) == 0) {
      result = canvases_->DrawText(1, &text_, first, first + length, left, top);
    }
    if (result != kOk) break;
    if (first < kept_) {
      result = DrawDecorations(format, selected, left, right, top, a, s, area);
      if (result != kOk) break;
    }
    uint32_t leader = (segment.flags >> 2) & 3;
    if (c.kind == kCharTab && leader != 0) {
      // A leader is drawn as an underline across the tab's width: dotted for 1, dashed at half the
      // ascent for 2, solid for 3. The format is copied so that the tab's own underline and
      // strikes, drawn above, are not drawn twice.
      DRunFormat temporary = format;
      int32_t leader_ascent = a;
      uint32_t kind = 1;
      if (leader == 1) {
        kind = 4;
        if (leader_ascent > 2) leader_ascent -= 2;
      } else if (leader == 2) {
        kind = 6;
        leader_ascent = (leader_ascent + 1) / 2;
      }
      temporary.style = (temporary.style & ~(0x1Fu << kStyleUnderlineShift) & ~(kStyleStrike | kStyleDoubleStrike)) |
                        (kind << kStyleUnderlineShift);
      // Two pixels stay free at either end, to keep the leader off the text. The segment number
      // past the end skips the look at neighbouring underlines.
      result = DrawDecorations(temporary, selected, left + 2, right - 2, top, leader_ascent,
                               static_cast<uint32_t>(segments_.size()), area);
      if (result != kOk) break;
    }
    first += length;
  }
  // The number is in neither text_ nor segments_, so the loop above does not reach it, and it is
  // drawn unselected even when the line's text is selected.
  if (result == kOk && first_line_ && has_list_number_) {
    int32_t a = 0, d = 0;
    result = FontMetrics(list_format_, &a, &d);
    int32_t top = baseline - a - Raise(list_format_, a) + Lower(list_format_, a);
    if (result == kOk) result = canvases_->SetTextColour(&list_format_.text);
    if (result == kOk) {
      result = canvases_->DrawText(1, &list_text_, 0, list_text_.GetLength(), origin_x + list_x_, top);
    }
    if (result == kOk) {
      result = DrawDecorations(list_format_, false, origin_x + list_x_, origin_x + list_x_ + list_width_,
                               top, a, static_cast<uint32_t>(segments_.size()), area);
    }
  }
  if (result != kOk) return result;
  return canvases_->SetClipRect(1, &saved);
}

}  // namespace word
