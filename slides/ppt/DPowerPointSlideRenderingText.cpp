// The text of one slide text block laid out in a shape's text frame and drawn glyph by glyph:
// word wrapping at break characters, bullets, alignment, anchoring, underlines and tabs, with
// each character measured once per call.
#include <algorithm>
#include <memory>
#include <vector>

#include "common/DFontSpec.h"
#include "common/GeneralErrors.h"
#include "common/ICanvas.h"
#include "common/IQrnFont.h"
#include "common/VString.h"
#include "slides/app/IModel.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/PresFormats.h"
#include "slides/ppt/DPowerPointSlideRendering.h"

namespace slides {

namespace {

// An inset of 91440 divided by this is 57.6, which Run cuts to 57 master units.
constexpr double kEmuPerMasterUnit = 1587.5;
constexpr int32_t kDefaultTab = 720;

// DrawBullet compares the charset of the bullet's font entity with this before it translates a
// bullet code through SymbolBullet.
constexpr int16_t kSymbolCharset = 2;

// A bullet of a symbol font the machine lacks: its code names a shape of that font, not a
// letter, so the shape is drawn as the Unicode character it shows (Wingdings' common bullet
// codes, also in the private-use form 0xF0xx); any other code becomes a round bullet.
char16_t SymbolBullet(char16_t c) {
  // The private-use form is folded first so that one switch serves both: 0xF06E becomes 0x6E and
  // gives the black square.
  if (c >= 0xF000 && c <= 0xF0FF) c = char16_t(c - 0xF000);
  switch (c) {
    case 0x6C: return u'\u25CF';  // l: black circle
    case 0x6E: return u'\u25A0';  // n: black square
    case 0x71: return u'\u2751';  // q: shadowed square
    case 0x75: return u'\u25C6';  // u: black diamond
    case 0x76: return u'\u2756';  // v: diamond of four diamonds
    case 0xA7: return u'\u25AA';  // small black square
    case 0xD8: return u'\u27A2';  // arrowhead
    case 0xFC: return u'\u2714';  // check mark
    default: return u'\u2022';
  }
}

// Tab, line break (11), paragraph end (13), space and hyphen end a word. MeasureWord counts their
// widths as trailing, so they take no part in the test of whether the word fits.
bool IsBreak(char16_t c) { return c == 9 || c == 11 || c == 13 || c == u' ' || c == u'-'; }

uint32_t FamilyCode(int16_t family) {
  switch (family) {
    case 1: return kFontFamilyRoman;
    case 2: return kFontFamilySansSerif;
    case 3: return kFontFamilyFixedPitch;
    default: return kFontFamilyUnknown;
  }
}

// Runs lie end to end: start is the sum of the lengths before it. ParaAt relies on this order when
// it takes the first run that ends after a position.
struct ParaRun {
  uint32_t start;
  uint32_t length;
  DPresParaFormat format;
};
// Pass and MeasureWord compare the addresses of these records to notice a change of format, so the
// vector must not change once LoadRuns has filled it.
struct CharRun {
  uint32_t start;
  uint32_t length;
  DPresRunFormat format;
};

enum Anchor { kTop, kMiddle, kBottom };

}  // namespace

// One call's layout: the block's text and runs, the frame and the caches.
class DSlideTextLayout {
 public:
  // scale_ is a fraction of pixels over master units. A denominator that is zero or negative
  // becomes 1, so the divisions by d_ can't fail.
  DSlideTextLayout(DPowerPointSlideRendering* r, ISlide* slide, DShapeRecord* shape,
                   int32_t block)
      : r_(r), canvas_(r->canvas_), slide_(slide), shape_(shape), block_(block),
        n_(r->scale_[0]), d_(r->scale_[1] > 0 ? r->scale_[1] : 1) {}
  // The text came from GetText and is freed here. The word cache belongs to the renderer and
  // outlives this object, so its entries for this text are dropped too.
  ~DSlideTextLayout() {
    delete[] text_;
    r_->word_cache_.Clear();
  }

  // measure_only: nothing is drawn and *height gets the accumulated y in master units.
  QRESULT Run(bool measure_only, int32_t* height);

 private:
  // The product is formed in 64 bits and the quotient is cut toward zero. With a scale of 1/6, 720
  // master units give 120 pixels.
  int32_t Scale(int32_t v) const { return int32_t(int64_t{n_} * v / d_); }
  // A value of zero or more is a percentage of the line height h, a negative one a fixed distance
  // in master units cut to a multiple of 8. So 50 with h = 20 gives 10 pixels, while -100 gives 12
  // * 8 = 96 master units, which are then scaled.
  int32_t Spacing(int32_t v, int32_t h) const {
    if (v >= 0) return int32_t(uint32_t(v) * uint32_t(h) / 100u);
    return int32_t(int64_t{v / -8} * 8 * n_ / d_);
  }
  QRESULT LoadRuns();
  const ParaRun& ParaAt(uint32_t pos) const;
  const CharRun& CharAt(uint32_t pos) const;
  QRESULT SelectRunFont(const DPresRunFormat& format);
  int32_t LineHeight();
  // A private-use character (0xF020-0xF0FF) of a run with a symbol font is that font's: the
  // font is selected over a saved state, which the caller restores when this answers true.
  bool SelectSymbolFont(uint32_t pos);
  int32_t Width(uint32_t pos);
  // For "ab  cd" measured from 0, width covers "ab", trailing the two spaces, and end is 4, where
  // the next word starts.
  struct Word {
    int32_t width, height;
    uint32_t end;
    int32_t trailing;
  };
  QRESULT MeasureWord(uint32_t start, Word* word);
  QRESULT MeasureLine(uint32_t start, int32_t available, int32_t* width, int32_t* height);
  int32_t NextTabStop(int32_t x, const DPresParaFormat& f) const;
  void DrawUnderline(int32_t x1, int32_t x2, int32_t y, int32_t line_height);
  QRESULT DrawBullet(const VString& bullet, uint8_t symbol, const DPresParaFormat& p,
                     const DPresRunFormat& c, bool drawing, int32_t x, int32_t y,
                     int32_t line_height, int32_t* width);
  QRESULT Pass(bool drawing, int32_t offset, int32_t* height);

  DPowerPointSlideRendering* r_;
  ICanvas* canvas_;
  ISlide* slide_;
  DShapeRecord* shape_;
  int32_t block_;
  int32_t n_, d_;
  char16_t* text_ = nullptr;
  uint32_t count_ = 0;
  // Handed to GetRunFormat for every character run. It stays -1 when the shape has neither an
  // outline text reference nor a text type.
  int32_t style_type_ = -1;
  int32_t title_ = -1;
  bool wrap_ = true;
  // Set from the shape's anchor code before LoadRuns, which turns it into centre alignment for
  // paragraphs that state none of their own.
  bool centred_ = false;
  Anchor anchor_ = kTop;
  // The frame is in pixels of the target, but bottom_ stays in master units and must go through
  // Scale before it is compared or combined with the others.
  int32_t frame_x_ = 0, frame_y_ = 0, frame_w_ = 0, frame_h_ = 0, bottom_ = 0;
  std::vector<ParaRun> paras_;
  std::vector<CharRun> chars_;
  // One byte per character of the text. Zero means not measured yet, so a character of zero width
  // is measured again on each request.
  std::vector<uint8_t> widths_;
};

// Both loops ask for runs until count_ + 1 positions are covered, one more than the text has. Run
// must have set centred_ and style_type_ before, since the formats depend on them.
QRESULT DSlideTextLayout::LoadRuns() {
  for (uint32_t run = 0, covered = 0; covered < count_ + 1; ++run) {
    ParaRun p{covered, 0, {}};
    uint16_t level = 0;
    QRESULT rc = slide_->GetParagraphFormat(uint32_t(block_), -1, run, &p.length, &level,
                                            &p.format);
    // Running out of runs is an error only for the first one. Later it ends the list, and
    // positions beyond it take the last run's format.
    if (rc == lndmErrInvalidTextLength && !paras_.empty()) break;
    if (rc != kOk) return rc;
    // The alignment is written into the format itself, so Pass treats it like one the paragraph
    // stated.
    if (centred_ && !(p.format.flags & kParaAlignment)) {
      p.format.alignment = 1;
      p.format.flags |= kParaAlignment;
    }
    paras_.push_back(p);
    // A run of no length would leave covered where it is and the loop would never end.
    if (p.length == 0) break;
    covered += p.length;
  }
  for (uint32_t run = 0, covered = 0; covered < count_ + 1; ++run) {
    CharRun c{covered, 0, {}};
    QRESULT rc = slide_->GetRunFormat(uint32_t(block_), style_type_, run, &c.length, &c.format);
    if (rc == lndmErrInvalidTextLength && !chars_.empty()) break;
    if (rc != kOk) return rc;
    chars_.push_back(c);
    if (c.length == 0) break;
    covered += c.length;
  }
  return kOk;
}

// Positions past the last run get the last run. The list must not be empty, which Run checks
// before it starts a pass.
const ParaRun& DSlideTextLayout::ParaAt(uint32_t pos) const {
  for (const ParaRun& p : paras_) {
    if (pos < p.start + p.length) return p;
  }
  return paras_.back();
}

const CharRun& DSlideTextLayout::CharAt(uint32_t pos) const {
  for (const CharRun& c : chars_) {
    if (pos < c.start + c.length) return c;
  }
  return chars_.back();
}

// Sets the text colour and the font of a run on the canvas. Both stay selected afterwards, so
// callers that only want to measure wrap this in SaveState and RestoreState.
QRESULT DSlideTextLayout::SelectRunFont(const DPresRunFormat& f) {
  char16_t face[34] = {};
  int16_t charset = 0, pitch = 0, family = 0;
  // When the font entity can't be read the face is left empty. The font is then asked for with no
  // name and only the family code as a hint.
  if (r_->model_ == nullptr ||
      r_->model_->GetFontEntity(f.font, &charset, &pitch, &family, face, sizeof face) != kOk) {
    face[0] = 0;
  }
  face[33] = 0;
  const bool styled = (f.flags & kRunStyle) != 0;
  // A point is 8 master units, so 18 points are 144 units, or 24 pixels at a scale of 1/6. A run
  // without a size gets 12 pixels, whatever the scale.
  const uint32_t size = (f.flags & kRunSize) ? uint32_t(std::max(1, Scale(f.size * 8))) : 12u;
  if (f.flags & kRunColour) {
    uint8_t flag = 0, red = 0, green = 0, blue = 0;
    // A colour that can't be resolved leaves the canvas with the colour it had.
    if (r_->ResolveColor(shape_, f.colour, kPropIdLineColor, &flag, &red, &green, &blue) == kOk) {
      QColor c{0, red, green, blue};
      canvas_->SetForeColor(&c);
    }
  }
  VString name;
  QRESULT rc = name.SetWideZ(face, kVStringUtf16LE);
  if (rc != kOk) return rc;
  // The spec holds the address of the local name, so name has to live until SelectFontPixels has
  // returned.
  DFontSpec spec{face[0] != 0 ? &name : nullptr, 0, FamilyCode(family), 0,
                 uint8_t(styled && (f.style & 0x1)), uint8_t(styled && (f.style & 0x2)), 1.0f};
  return r_->SelectFontPixels(spec, size);
}

// Reports the height of the font selected at the moment, so the run's font must be selected first.
// A canvas error gives 0.
int32_t DSlideTextLayout::LineHeight() {
  DFontSpec spec{};
  uint16_t ascent = 0, descent = 0, height = 0;
  uint8_t available = 0;
  if (canvas_->GetFontPoints(&spec, &ascent, &descent, &height, &available) != kOk) return 0;
  // GetFontPoints hands over the face name in the spec, and it is freed here because only the
  // height is wanted.
  delete spec.face_name;
  return height;
}

bool DSlideTextLayout::SelectSymbolFont(uint32_t pos) {
  if (text_[pos] < 0xF020 || text_[pos] > 0xF0FF) return false;
  // A copy is changed, not the run's own format. The symbol font thus gets the run's size, style
  // and colour.
  DPresRunFormat symbol = CharAt(pos).format;
  if (!(symbol.flags & kRunSymbolFont)) return false;
  symbol.font = symbol.symbol_font;
  canvas_->SaveState();
  SelectRunFont(symbol);
  return true;
}

// The first call for a position measures with the font then selected, so its run's font must
// already be on the canvas. Later calls answer from widths_ whatever is selected.
int32_t DSlideTextLayout::Width(uint32_t pos) {
  if (pos < widths_.size() && widths_[pos] != 0) return widths_[pos];
  int32_t w = 0;
  const bool symbol = SelectSymbolFont(pos);
  if (canvas_->MeasureCharChecked(text_[pos], &w) != kOk) w = 0;
  if (symbol) canvas_->RestoreState();
  if (pos < widths_.size()) widths_[pos] = uint8_t(std::clamp(w, 0, 255));
  return w;
}

// Measures from start through the break characters that follow, over as many runs as the word
// spans. The result is kept by start position, so the repeated calls from Pass and MeasureLine
// measure a word once.
QRESULT DSlideTextLayout::MeasureWord(uint32_t start, Word* word) {
  const uint32_t cached = r_->word_cache_.GetCount();
  for (uint32_t i = 0; i < cached; ++i) {
    DWordMeasureEntry e{};
    if (r_->word_cache_.GetAt(i, &e) == kOk && e.words[0] == start) {
      *word = {int32_t(e.words[1]), int32_t(e.words[2]), e.words[3], int32_t(e.words[4])};
      return kOk;
    }
  }
  // Measuring selects the fonts of the runs it meets. The saved state gives Pass back the font of
  // the character it is about to draw.
  canvas_->SaveState();
  *word = {0, 0, start, 0};
  const CharRun* run = nullptr;
  uint32_t pos = start;
  // Selects a font only where the run changes and raises the word's height to that of the tallest
  // font used in it.
  auto select = [&](uint32_t at) {
    const CharRun& c = CharAt(at);
    if (&c != run) {
      run = &c;
      SelectRunFont(c.format);
      word->height = std::max(word->height, LineHeight());
    }
  };
  for (; pos < count_ && !IsBreak(text_[pos]); ++pos) {
    select(pos);
    word->width += Width(pos);
  }
  // Consecutive break characters join the same word, but a paragraph end or line break closes it
  // at once and adds no width. That way a word never reaches over the end of a line.
  for (; pos < count_ && IsBreak(text_[pos]); ++pos) {
    select(pos);
    if (text_[pos] != 13 && text_[pos] != 11) word->trailing += Width(pos);
    if (text_[pos] == 13 || text_[pos] == 11) {
      ++pos;
      break;
    }
  }
  // No character was visited, which happens when start is the end of the text. The last
  // character's run then supplies the height.
  if (run == nullptr && pos < count_ + 1) select(std::min(pos, count_ == 0 ? 0 : count_ - 1));
  word->end = pos;
  canvas_->RestoreState();
  // The order is start, width, height, end, trailing, and the lookup at the top of this method
  // reads it by the same indexes.
  r_->word_cache_.Append(DWordMeasureEntry{{start, uint32_t(word->width), uint32_t(word->height),
                                            word->end, uint32_t(word->trailing)}});
  return kOk;
}

// Adds words until one doesn't fit, and reports the tallest height and the width without left
// margin or closing break characters. With 100 available, no margin and words of 40, 50 and 20
// each trailed by 5, the first two bring x to 100, the third is refused, and the width is 95.
QRESULT DSlideTextLayout::MeasureLine(uint32_t start, int32_t available, int32_t* width,
                                      int32_t* height) {
  const DPresParaFormat& f = ParaAt(start).format;
  int32_t x = (f.flags & kParaLeftMargin) ? Scale(f.left_margin) : 0;
  const int32_t begin = x;
  *height = 0;
  int32_t trailing = 0;
  for (uint32_t pos = start; pos < count_;) {
    Word w{};
    QRESULT rc = MeasureWord(pos, &w);
    if (rc != kOk) return rc;
    // The first word is accepted even when it is too wide, since otherwise a line could stay empty
    // and have no height.
    if (pos != start && x + w.width >= available) break;
    x += w.width + w.trailing;
    trailing = w.trailing;
    *height = std::max(*height, w.height);
    // A word that ends where it began would repeat without end.
    if (w.end <= pos) break;
    const char16_t last = text_[w.end - 1];
    pos = w.end;
    if (last == 13 || last == 11) break;
  }
  *width = std::max(0, x - trailing - begin);
  return kOk;
}

// Gives the first stop strictly to the right of x. With stops every 120 pixels, 119 goes to 120
// and 120 goes to 240.
int32_t DSlideTextLayout::NextTabStop(int32_t x, const DPresParaFormat& f) const {
  const int32_t tab = (f.flags & kParaDefaultTab) && f.default_tab != 0 ? f.default_tab
                                                                         : kDefaultTab;
  // At a very small scale the distance could become 0, and the division below would fail. One
  // pixel is the least.
  const int32_t t = std::max(1, int32_t(int16_t(Scale(tab))));
  return t * (x / t + 1);
}

// The pen is a twelfth of the line height, rounded up and at least 1: a line of 24 gets a pen of
// 2. The line is lowered by half the pen, and the old pen is put back afterwards.
void DSlideTextLayout::DrawUnderline(int32_t x1, int32_t x2, int32_t y, int32_t line_height) {
  int16_t style = 0;
  int32_t old_width = 0, third = 0;
  canvas_->GetPenStyle(&style, &old_width, &third);
  const int32_t width = std::max(1, (line_height + 11) / 12);
  canvas_->SetPenStyle(nullptr, width, third);
  canvas_->DrawLine(x1, y + width / 2, x2, y + width / 2);
  canvas_->SetPenStyle(&style, old_width, third);
}

// Measures the bullet and, when drawing, draws it from x. The text colour is restored at the end
// but the bullet's font stays selected, so the caller must select the run's font again or wrap the
// call in a saved state.
QRESULT DSlideTextLayout::DrawBullet(const VString& bullet, uint8_t symbol,
                                     const DPresParaFormat& p, const DPresRunFormat& c,
                                     bool drawing, int32_t x, int32_t y, int32_t line_height,
                                     int32_t* width) {
  *width = 0;
  // No bullet unless the character is present and not zero and the lowest bullet flag is on. The
  // width then stays 0, which Pass reads as no bullet.
  if (!(p.flags & kParaBulletChar) || p.bullet_char == 0 || !(p.flags & kParaBulletFlags) ||
      !(p.bullet_flags & 1)) {
    return kOk;
  }
  QColor fore{};
  canvas_->GetForeColor(&fore);
  IQrnFont* font = nullptr;
  uint8_t fell_back = 0;
  QRESULT rc = r_->GetFont(p.bullet_font, &font, &fell_back);
  if (rc != kOk) return rc;
  std::u16string chars;
  for (uint32_t i = 0; i < bullet.GetLength(); ++i) chars += char16_t(bullet.GetCharAt(i));
  // The translation is for a single symbol character whose font was replaced by another. With its
  // own font the code already selects the right shape.
  if (font != nullptr && fell_back && symbol && chars.size() == 1 && r_->model_ != nullptr) {
    char16_t face[34] = {};
    int16_t charset = 0, pitch = 0, family = 0;
    if (r_->model_->GetFontEntity(p.bullet_font, &charset, &pitch, &family, face,
                                  sizeof face) == kOk &&
        charset == kSymbolCharset) {
      chars = std::u16string(1, SymbolBullet(chars[0]));
    }
  }
  if (font == nullptr) {
    font = r_->symbol_font_;
    if (font != nullptr) font->AddRef();
    if (symbol && chars != u"\u2022") chars = u"-";
  }
  // The 96 is 12 points of 8 master units, used when the run has no size. The percentage comes
  // after scaling: 18 points at 1/6 are 24 pixels, and a bullet of 50 percent is 12.
  int64_t size = (c.flags & kRunSize) ? int64_t{n_} * c.size * 8 : int64_t{n_} * 96;
  size /= d_;
  if (p.flags & kParaBulletSize) size = size * p.bullet_size / 100;
  if (p.flags & kParaBulletColour) {
    // A bullet colour of 0 counts as not given, and the run's colour is used.
    const uint32_t colour = p.bullet_colour != 0 ? p.bullet_colour : c.colour;
    uint8_t flag = 0, red = 0, green = 0, blue = 0;
    if (r_->ResolveColor(shape_, colour, kPropIdLineColor, &flag, &red, &green, &blue) == kOk) {
      QColor bc{0, red, green, blue};
      canvas_->SetForeColor(&bc);
    }
  }
  VString* face = nullptr;
  uint8_t bold = 0, italic = 0;
  if (font != nullptr) {
    font->GetName(&face);
    font->GetBold(&bold);
    font->GetItalic(&italic);
  }
  r_->SelectFontPixels(DFontSpec{face, 0, 0, 0, bold, italic, 1.0f}, size);
  delete face;
  if (font != nullptr) font->Release();
  auto measure = [&]() {
    int32_t total = 0;
    for (char16_t ch : chars) {
      int32_t w = 0;
      if (canvas_->MeasureCharChecked(ch, &w) == kOk) total += w;
    }
    return total;
  };
  *width = measure();
  // A width of 0 means the font has nothing to show for these characters, or they couldn't be
  // measured. A hyphen takes their place.
  if (*width == 0) {
    chars = u"-";
    *width = measure();
  }
  int32_t baseline = y + Spacing(p.line_spacing, line_height);
  // y grows downward, so a bullet below 75 percent is lifted by two pixels.
  if ((p.flags & kParaBulletSize) && p.bullet_size < 75) baseline -= 2;
  if (drawing) {
    int32_t at = x;
    for (char16_t ch : chars) {
      QPoint point{at, baseline};
      canvas_->DrawCharAt(ch, &point);
      int32_t w = 0;
      canvas_->MeasureCharChecked(ch, &w);
      at += w;
    }
  }
  canvas_->SetForeColor(&fore);
  return kOk;
}

// Walks the text once, character by character. Measuring and drawing share this code so that both
// break lines alike; drawing only decides whether anything is put on the canvas. y starts at
// offset, counts from frame_y_, and its final value, offset included, is the height returned.
QRESULT DSlideTextLayout::Pass(bool drawing, int32_t offset, int32_t* height) {
  int32_t y = offset, x = 0, line_h = 0;
  uint32_t word_end = 0;
  const CharRun* run = nullptr;
  bool underline = false;
  int32_t underline_x = 0;
  int32_t left_margin_extra = 0;
  int32_t line_width = 0;
  // Moves y by the line just finished, so it must run before line_h takes the height of the next
  // one. A line spacing that is absent or 0 means one full line height.
  auto advance = [&](const DPresParaFormat& f) {
    y += (f.flags & kParaLineSpacing) && f.line_spacing != 0 ? Spacing(f.line_spacing, line_h)
                                                            : line_h;
  };
  auto underline_y = [&](const DPresParaFormat& f) {
    return frame_y_ + y + Spacing((f.flags & kParaLineSpacing) ? f.line_spacing : 0, line_h) + 1;
  };
  for (uint32_t pos = 0; pos < count_; ++pos) {
    const char16_t c = text_[pos];
    const bool para_start = pos == 0 || text_[pos - 1] == 13;
    const bool line_start = para_start || text_[pos - 1] == 11;
    const DPresParaFormat& f = ParaAt(pos).format;
    const int32_t margin = (f.flags & kParaLeftMargin) ? Scale(f.left_margin) : 0;
    if (para_start) left_margin_extra = 0;
    // The first paragraph gets no space before it. A percentage refers to the previous line,
    // because the new one is not measured yet.
    if (para_start && pos > 0 && (f.flags & kParaSpaceBefore)) y += Spacing(f.space_before, line_h);
    const CharRun& cr = CharAt(pos);
    if (&cr != run) {
      run = &cr;
      SelectRunFont(cr.format);
      const bool underlined = (cr.format.flags & kRunStyle) && (cr.format.style & 0x4);
      // The underline ends with the last run that had it. It is drawn before the wrap test below,
      // while x and y still describe the line it belongs to.
      if (underline && !underlined) {
        if (drawing) DrawUnderline(frame_x_ + underline_x, frame_x_ + x, underline_y(f), line_h);
        underline = false;
      }
    }
    bool wrapped = false;
    if (pos == word_end) {
      Word w{};
      QRESULT rc = MeasureWord(pos, &w);
      if (rc != kOk) return rc;
      word_end = w.end;
      // The test x > margin keeps a word that is too wide on a line it already begins. Wrapping it
      // would only leave an empty line, as the next one is no wider.
      if (wrap_ && !line_start && x > margin && x + w.width >= frame_w_) {
        // The part on the old line is drawn before x and y move, and the underline then starts
        // again on the new line.
        if (underline && drawing) {
          DrawUnderline(frame_x_ + underline_x, frame_x_ + x, underline_y(f), line_h);
        }
        x = margin;
        advance(f);
        underline_x = x;
        wrapped = true;
        int32_t h = 0;
        rc = MeasureLine(pos, frame_w_ - x, &line_width, &h);
        if (rc != kOk) return rc;
        line_h = h;
      }
    }
    if (line_start) {
      int32_t h = 0;
      QRESULT rc = MeasureLine(pos, frame_w_ - x, &line_width, &h);
      if (rc != kOk) return rc;
      line_h = h;
    }
    // The title block and empty paragraphs show no bullet.
    if (para_start && block_ != title_ && (f.flags & kParaBulletChar) && f.bullet_char != 0 &&
        c != 13) {
      VString bullet;
      uint8_t symbol = 0;
      QRESULT rc = slide_->GetBulletText(uint32_t(block_), -1, pos, &bullet, &symbol);
      if (rc != kOk) return rc;
      const bool has_indent = (f.flags & kParaIndent) != 0;
      const bool has_margin = (f.flags & kParaLeftMargin) != 0;
      int32_t bw = 0;
      // When indent and left margin are equal there is no gap for the bullet, so it is measured
      // first without drawing. If it has a width, the text's margin grows by 90 master units: from
      // 200 to 290, say.
      if (has_indent && has_margin && f.indent == f.left_margin) {
        canvas_->SaveState();
        DrawBullet(bullet, symbol, f, cr.format, false, 0, 0, line_h, &bw);
        canvas_->RestoreState();
        if (bw > 0) left_margin_extra = 90;
      }
      x = has_indent ? Scale(f.indent) : 0;
      rc = DrawBullet(bullet, symbol, f, cr.format, drawing, frame_x_ + x, frame_y_ + y, line_h,
                      &bw);
      if (rc != kOk) return rc;
      if (has_indent && bw == 0) {
        x = Scale(f.indent);
      } else if (has_margin) {
        // Text starts at the margin, or right after the bullet if that reaches further.
        x = std::max(x + bw, Scale(f.left_margin + left_margin_extra));
      } else {
        x += bw;
      }
      underline_x = x;
      // DrawBullet left its own font on the canvas, and the characters that follow need the run's.
      SelectRunFont(cr.format);
    } else if (para_start) {
      // A paragraph without a bullet starts at its left margin, whichever paragraph it is.
      x = margin;
    }
    // Every line of the paragraph is aligned: its first and each one wrapped.
    if ((line_start || wrapped) && (f.flags & kParaAlignment) &&
        (f.alignment == 1 || f.alignment == 2)) {
      int32_t h = 0;
      // The bullet or margin may have moved x since the line was measured, so it is measured again
      // for the space that is left. The bullet is already drawn, and only the text shifts.
      QRESULT rc = MeasureLine(pos, frame_w_ - x, &line_width, &h);
      if (rc != kOk) return rc;
      if (line_width < frame_w_ - x) {
        // In a frame of 400 with x at 0, a line of 300 starts at 50 when centred and at 99 when
        // set right. A line that fills the space stays where it is.
        if (f.alignment == 1) x += (frame_w_ - x - line_width) / 2;
        else x = frame_w_ - line_width - 1;
      }
    }
    // This comes after alignment so that a new underline starts at the shifted x.
    if ((cr.format.flags & kRunStyle) && (cr.format.style & 0x4) && !underline) {
      underline = true;
      underline_x = x;
    }
    const int32_t baseline =
        frame_y_ + y + Spacing((f.flags & kParaLineSpacing) ? f.line_spacing : 0, line_h);
    if (c == 13 || c == 11) {
      if (underline && drawing) {
        DrawUnderline(frame_x_ + underline_x, frame_x_ + x, underline_y(f), line_h);
      }
      // A line break returns to the paragraph's margin. After a paragraph end x is 0, and the next
      // paragraph sets its own start.
      x = (c == 11 && (f.flags & kParaLeftMargin)) ? margin : 0;
      underline_x = x;
      // An empty paragraph whose line has no height would vanish, so it takes the run's size, or
      // 12.
      if (c == 13 && pos > 0 && text_[pos - 1] == 13 && line_h == 0) {
        line_h = (cr.format.flags & kRunSize) ? cr.format.size : 12;
      }
      advance(f);
      if (c == 13 && (f.flags & kParaSpaceAfter)) y += Spacing(f.space_after, line_h);
    } else if (c == 9) {
      // The left margin acts as the first tab stop for text that starts before it.
      if ((f.flags & kParaLeftMargin) && x < margin) {
        x = margin;
      } else {
        x = NextTabStop(x, f);
        // A stop beyond the frame moves the text to the first stop of the next line.
        if (x > frame_w_) {
          x = NextTabStop(0, f);
          if (line_h == 0) line_h = (cr.format.flags & kRunSize) ? cr.format.size : 12;
          advance(f);
        }
      }
    } else {
      const int32_t w = Width(pos);
      // Control characters take their measured width but are not drawn.
      if (drawing && c > 31) {
        QPoint point{frame_x_ + x, baseline};
        const bool symbol = SelectSymbolFont(pos);
        canvas_->DrawCharAt(c, &point);
        if (symbol) canvas_->RestoreState();
      }
      x += w;
    }
  }
  if (underline && drawing && !paras_.empty()) {
    DrawUnderline(frame_x_ + underline_x, frame_x_ + x, underline_y(ParaAt(count_ - 1).format),
                  line_h);
  }
  // A last line not closed by a paragraph end hasn't been added to y yet. It counts with a quarter
  // more, so a line of 20 adds 25.
  if (count_ > 0 && text_[count_ - 1] != 13) y += line_h / 4 + line_h;
  *height = y;
  return kOk;
}

// Finds the block, computes the frame from the anchor and insets, loads the runs and then makes
// one or two passes. A block that doesn't exist or has no text is no error: nothing is drawn and
// the height is 0.
QRESULT DSlideTextLayout::Run(bool measure_only, int32_t* height) {
  if (height != nullptr) *height = 0;
  if (slide_ == nullptr || shape_ == nullptr || canvas_ == nullptr) {
    return generalErrInvalidParameter;
  }
  wrap_ = !(shape_->Has(kSlotWrapText) && shape_->Value(kSlotWrapText) == 2);
  int32_t count = 0;
  slide_->GetTitleBlockIndex(&title_);
  QRESULT rc = slide_->GetTextBlockCount(&count);
  if (rc != kOk) return rc;
  if (block_ < 0) return kOk;
  // When drawing, an index past the last block is lowered by one if the layout is 8 to 14 and the
  // shape matches the slide's placeholder for it. If it is still too high, the check below
  // returns.
  if (block_ >= count && !measure_only) {
    int32_t layout = 0, id = 0;
    rc = slide_->GetLayout(&layout);
    if (rc == kOk) rc = slide_->GetPlaceholderId(uint32_t(block_), &id);
    if (rc != kOk) return rc;
    if (layout >= 8 && layout <= 14 && shape_->placeholder_type == id &&
        shape_->placeholder_size != 0) {
      --block_;
    }
  }
  if (block_ >= count) return kOk;
  // Cache entries are told apart by start position alone, so words of another text would be taken
  // for this one's.
  r_->word_cache_.Clear();
  if (r_->default_font_ != nullptr) r_->default_font_->SetSize(12);
  rc = slide_->GetText(uint32_t(block_), &text_, &count_);
  if (rc != kOk) return rc;
  if (text_ == nullptr || count_ == 0) return kOk;
  widths_.assign(count_, 0);

  if (shape_->presence & kShapeHasOutlineTextRef) {
    style_type_ = shape_->outline_text_reference;
  } else if (shape_->presence & kShapeHasTextType) {
    style_type_ = shape_->text_type;
  }
  if ((shape_->presence & (kShapeHasOutlineTextRef | kShapeHasTextType)) && count > 2 &&
      shape_->placeholder_type == 14 && style_type_ != 0 && style_type_ != 1) {
    style_type_ = 1;
  }

  int32_t left = shape_->anchor.left + 72, top = shape_->anchor.top;
  int32_t right = shape_->anchor.right, bottom = shape_->anchor.bottom;
  // An absent inset, or one as large as the frame's own width or height, counts as 0.
  auto inset = [&](uint32_t slot, int32_t limit) -> int32_t {
    if (!shape_->Has(slot)) return 0;
    const int32_t v = int32_t(int32_t(shape_->Value(slot)) / kEmuPerMasterUnit);
    return v < limit ? v : 0;
  };
  // Both sizes are taken before an inset is applied, so the inset on one side doesn't change the
  // limit for the other.
  const int32_t width = right - left, tall = bottom - top;
  const int32_t dl = inset(kSlotTextLeft, width), dr = inset(kSlotTextRight, width);
  const int32_t dt = inset(kSlotTextTop, tall), db = inset(kSlotTextBottom, tall);
  left += dl;
  right -= dr;
  top += dt;
  bottom -= db;
  if (shape_->shape_flags & kShapeFlagDrawingMLText) {
    left -= 102;
    top -= 40;
    right += 50;
  }
  // Two insets that each pass the limit can still cross when added, so the frame is kept from
  // turning negative.
  right = std::max(right, left);
  bottom = std::max(bottom, top);
  bottom_ = bottom;
  frame_x_ = int16_t(Scale(left));
  frame_y_ = int16_t(Scale(top));
  frame_w_ = Scale(right - left);
  frame_h_ = Scale(bottom - top);
  // The frame ends one pixel inside the target: with a target 800 wide, a frame at 700 of width
  // 200 is cut to 99.
  if (frame_x_ + frame_w_ >= r_->target_width_) frame_w_ = r_->target_width_ - frame_x_ - 1;
  if (frame_y_ + frame_h_ >= r_->target_height_) frame_h_ = r_->target_height_ - frame_y_ - 1;

  if (shape_->shape_flags & kShapeFlagTableCell) {
    // A cell's text stands where its own anchor puts it (top without one), aligned as its
    // paragraphs say.
    const uint32_t anchor = shape_->Has(kSlotAnchorText) ? shape_->Value(kSlotAnchorText) : 0;
    anchor_ = anchor == 1 ? kMiddle : anchor == 2 ? kBottom : kTop;
  } else if (shape_->Has(kSlotAnchorText)) {
    switch (shape_->Value(kSlotAnchorText)) {
      case 1: case 4: anchor_ = kMiddle; centred_ = true; break;
      case 2: case 7: anchor_ = kBottom; break;
      case 3: case 8: centred_ = true; break;
      case 5: case 9: anchor_ = kBottom; centred_ = true; break;
      default: break;
    }
  }
  // A pass needs at least one run of each kind, because ParaAt and CharAt fall back on the last
  // element.
  rc = LoadRuns();
  if (rc != kOk || paras_.empty() || chars_.empty()) return rc;

  QColor fore{};
  canvas_->GetForeColor(&fore);
  canvas_->SaveState();
  int32_t measured = 0, offset = 0, y = 0;
  // The height has to be known before middle or bottom text can be placed. Text anchored at the
  // top is drawn in a single pass.
  if (anchor_ != kTop || measure_only) rc = Pass(false, 0, &measured);
  if (rc == kOk && anchor_ != kTop) {
    // In a frame of 300, text of 100 starts at 100 when anchored in the middle and at 200 at the
    // bottom.
    if (measured < frame_h_) {
      offset = anchor_ == kMiddle ? (frame_h_ - measured) / 2 : frame_h_ - measured;
    } else if (anchor_ == kBottom && measured < frame_y_ + frame_h_) {
      // Text taller than its frame grows upward from the shape's bottom edge. bottom_ is used
      // because frame_h_ may have been cut at the target's edge.
      frame_y_ = Scale(bottom_) - measured;
    } else if (anchor_ == kMiddle && measured < r_->target_height_) {
      // Tall text keeps the frame's centre but doesn't start above the target: a frame at 100 of
      // height 100 with text of 160 moves to 70.
      frame_y_ = std::max(0, frame_y_ + frame_h_ / 2 - measured / 2);
    }
  }
  if (rc == kOk) {
    if (measure_only) {
      // The offset is added so that the answer equals the final y a drawing pass would reach.
      y = anchor_ != kTop ? measured + offset : measured;
    } else {
      rc = Pass(true, offset, &y);
    }
  }
  canvas_->RestoreState();
  canvas_->SetForeColor(&fore);
  // Pixels go back to master units, so 120 at a scale of 1/6 gives 720. A numerator of 0 has no
  // inverse and gives 0.
  if (rc == kOk && height != nullptr) *height = n_ != 0 ? int32_t(int64_t{y} * d_ / n_) : 0;
  return rc;
}

QRESULT DPowerPointSlideRendering::SelectFontPixels(DFontSpec spec, int64_t pixels) {
  // Twentieths of a point to the nearest, so that a screen of more than 72 dots per inch gets
  // text of the pixel height the slide asks for and not that many points.
  const int64_t dpi = font_dpi_ != 0 ? font_dpi_ : 72;
  // At 96 dots per inch, 24 pixels become 360 twentieths, or 18 points. Half of dpi is added so
  // that the division rounds.
  const int64_t twentieths = (std::clamp<int64_t>(pixels, 1, 0x7FFF) * 1440 + dpi / 2) / dpi;
  spec.size = uint32_t(std::max<int64_t>(1, twentieths));
  uint8_t exact = 0;
  return canvas_->SetFont(&spec, &exact);
}

QRESULT DPowerPointSlideRendering::DrawTextBlock(ISlide* slide, DShapeRecord* shape,
                                                 int32_t block) {
  DSlideTextLayout layout(this, slide, shape, block);
  return layout.Run(false, nullptr);
}

// The height comes back in master units, and it is zeroed first so that a failure doesn't leave an
// old value.
QRESULT DPowerPointSlideRendering::MeasureText(ISlide* slide, DShapeRecord* shape, int32_t block,
                                               int32_t* height) {
  if (height == nullptr) return generalErrInvalidParameter;
  *height = 0;
  DSlideTextLayout layout(this, slide, shape, block);
  return layout.Run(true, height);
}

}  // namespace slides
