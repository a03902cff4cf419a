/*
 * Holds one set of character attributes with two bit masks over them, and merges one set into
 * another. TakeDifferences copies whatever differs from the other set, while ApplySpecified copies
 * what the other set's specified mask names. Both mark what they copy as specified and not mixed
 * through Take. Assign copies the other side's masks as they are. The shading setters change
 * values only, so a caller that wants shading marked calls SetSpecified as well.
 */
#include "word/model/DCharFormat.h"


namespace word {

namespace {

// Anything but 1 or 2 counts as normal, so a merge stores only the three known positions. The
// callers compare raw values first: a 5 against a 0 is taken as a difference, stored as 0 and
// marked specified.
uint8_t NormalVertical(uint8_t value) { return value == 1 || value == 2 ? value : 0; }

// The one-byte attributes, in the order differences are taken.
struct Flag {
  uint8_t DCharFormat::*field;
  uint32_t index;
};
// Both merge functions loop over this table. A new one-byte attribute needs a row here, and also
// its own line in Reset and Assign, which name the fields one by one.
constexpr Flag kFlags[] = {
    {&DCharFormat::bold_, kCharBold},           {&DCharFormat::italic_, kCharItalic},
    {&DCharFormat::strike_, kCharStrike},       {&DCharFormat::double_strike_, kCharDoubleStrike},
    {&DCharFormat::small_caps_, kCharSmallCaps}, {&DCharFormat::all_caps_, kCharAllCaps},
};

}  // namespace

DCharFormat::DCharFormat() { Reset(); }

DCharFormat::~DCharFormat() = default;

void DCharFormat::Reset() {
  specified_ = 0;
  mixed_ = 0;
  bold_ = italic_ = strike_ = double_strike_ = small_caps_ = all_caps_ = 0;
  vertical_ = 0;
  underline_ = 0;
  colour_ = 0;
  highlight_ = kNoHighlight;
  shading_foreground_ = 0;
  shading_background_ = 0xFFFFFF;
  shading_pattern_ = 0;
  // Half-points: 24 is 12 points.
  size_ = 24;
  font_index_ = 0;
  font_name_.Clear();
  explicit_font_ = 0;
}

// Index 4 gives 0x10 and index 11 gives 0x800. Index 12 gives 0x800 too, so marking subscript also
// marks superscript. The font name, index 14, takes the next free bit, 0x1000. Index 13 and
// anything above 14 give 0, which makes Take do nothing and the mask tests answer false.
uint32_t DCharFormat::MaskBit(uint32_t index) {
  if (index <= 11) return 1u << index;
  if (index == kCharSubscript) return 0x800;
  if (index == kCharFontName) return 0x1000;
  return 0;
}

// The mixed bit goes in both directions of the switch, so turning an attribute off leaves it
// neither specified nor mixed. To have an attribute both specified and mixed, call SetMixed after
// this.
void DCharFormat::SetSpecified(uint32_t index, bool on) {
  SetFormatMaskBit(&mixed_, MaskBit(index), false);
  SetFormatMaskBit(&specified_, MaskBit(index), on);
}

void DCharFormat::SetMixed(uint32_t index, bool on) {
  SetFormatMaskBit(&mixed_, MaskBit(index), on);
}

// A null pointer leaves its part unchanged, so one part can be set without reading the others
// first.
void DCharFormat::SetShading(const uint32_t* highlight, const uint32_t* foreground,
                             const uint32_t* background, const uint16_t* pattern) {
  if (highlight != nullptr) highlight_ = *highlight;
  if (foreground != nullptr) shading_foreground_ = *foreground;
  if (background != nullptr) shading_background_ = *background;
  if (pattern != nullptr) shading_pattern_ = *pattern;
}

void DCharFormat::GetShading(uint32_t* highlight, uint32_t* foreground, uint32_t* background,
                             uint16_t* pattern) const {
  if (highlight != nullptr) *highlight = highlight_;
  if (foreground != nullptr) *foreground = shading_foreground_;
  if (background != nullptr) *background = shading_background_;
  if (pattern != nullptr) *pattern = shading_pattern_;
}

// The other three parts are cleared so that GetEffectiveBackground gives back this colour: no
// highlight overrides it, and pattern 0 selects the background.
void DCharFormat::SetBackgroundColour(uint32_t colour) {
  highlight_ = kNoHighlight;
  shading_foreground_ = 0;
  shading_pattern_ = 0;
  shading_background_ = colour;
}

uint32_t DCharFormat::GetEffectiveBackground() const {
  if (highlight_ != kNoHighlight) return highlight_;
  if (shading_foreground_ == 0 && shading_background_ == 0) return 0;
  const uint16_t p = shading_pattern_;
  // Solid and the patterns denser than one half show the foreground.
  if (p == 1 || (p >= 9 && p <= 13) || (p >= 48 && p <= 62)) return shading_foreground_;
  return shading_background_;
}

void DCharFormat::CopyShading(const DCharFormat& other) {
  highlight_ = other.highlight_;
  shading_foreground_ = other.shading_foreground_;
  shading_background_ = other.shading_background_;
  shading_pattern_ = other.shading_pattern_;
}

// The name as narrow Windows-1252 text.
QRESULT DCharFormat::CopyFontName(const DCharFormat& other) {
  // The conversion works on a local copy, so if it fails font_name_ still holds its former text.
  VString copy;
  QRESULT result = copy.Assign(other.font_name_);
  if (result == kOk && copy.GetKind() != kVStringWindows1252) {
    result = copy.ConvertTo(kVStringWindows1252);
  }
  if (result != kOk) return result;
  return font_name_.Assign(copy);
}

QRESULT DCharFormat::Assign(const DCharFormat& other) {
  if (this == &other) return kOk;
  specified_ = other.specified_;
  mixed_ = other.mixed_;
  bold_ = other.bold_;
  italic_ = other.italic_;
  strike_ = other.strike_;
  double_strike_ = other.double_strike_;
  small_caps_ = other.small_caps_;
  all_caps_ = other.all_caps_;
  vertical_ = other.vertical_;
  underline_ = other.underline_;
  colour_ = other.colour_;
  CopyShading(other);
  size_ = other.size_;
  font_index_ = other.font_index_;
  explicit_font_ = other.explicit_font_;
  // The name is copied only if the other side specifies it. Otherwise the former name stays behind
  // a cleared mask bit, so check IsSpecified before reading it.
  if (other.IsSpecified(kCharFontName)) return font_name_.Assign(other.font_name_);
  return kOk;
}

// Compares values only and ignores the other side's masks. With size_ 24 here and 28 there, size_
// becomes 28 and bit 0x2 is set in specified_; attributes that are equal keep their mask bits.
QRESULT DCharFormat::TakeDifferences(const DCharFormat& other) {
  for (const Flag& flag : kFlags) {
    if (this->*flag.field != other.*flag.field) {
      this->*flag.field = other.*flag.field;
      Take(flag.index);
    }
  }
  if (vertical_ != other.vertical_) {
    vertical_ = NormalVertical(other.vertical_);
    Take(kCharSuperscript);
  }
  if (underline_ != other.underline_) {
    underline_ = other.underline_;
    Take(kCharUnderline);
  }
  if (colour_ != other.colour_) {
    colour_ = other.colour_;
    Take(kCharColour);
  }
  // The four shading values share one mask bit, so a difference in one of them brings over all
  // four.
  if (highlight_ != other.highlight_ || shading_foreground_ != other.shading_foreground_ ||
      shading_background_ != other.shading_background_ ||
      shading_pattern_ != other.shading_pattern_) {
    CopyShading(other);
    Take(kCharShading);
  }
  if (size_ != other.size_) {
    size_ = other.size_;
    Take(kCharSize);
  }
  if (font_index_ != other.font_index_) {
    font_index_ = other.font_index_;
    Take(kCharFontIndex);
  }
  // No mask bit stands for this field, so it is copied without a mark.
  if (explicit_font_ != other.explicit_font_) explicit_font_ = other.explicit_font_;
  QRESULT result = kOk;
  const int32_t kind = other.font_name_.GetKind();
  // An empty name, or one whose kind lies outside 1 to 12, is not taken as a difference; the
  // present name then stays.
  if (other.font_name_.GetByteLength() != 0 && kind >= 1 && kind <= 12 &&
      !font_name_.Equals(other.font_name_, 1)) {
    result = CopyFontName(other);
    if (result == kOk) Take(kCharFontName);
  }
  return result;
}

// A mask of 0x22 on the other side, for example, brings over size (0x2) and bold (0x20), even
// where the values are already equal. explicit_font_ stays as it is here, unlike in
// TakeDifferences.
QRESULT DCharFormat::ApplySpecified(const DCharFormat& other) {
  const uint32_t mask = other.specified_;
  auto has = [mask](uint32_t index) { return (mask & MaskBit(index)) != 0; };
  for (const Flag& flag : kFlags) {
    if (has(flag.index)) {
      this->*flag.field = other.*flag.field;
      Take(flag.index);
    }
  }
  // Subscript shares this bit, so the one test covers both positions.
  if (has(kCharSuperscript)) {
    vertical_ = NormalVertical(other.vertical_);
    Take(kCharSuperscript);
  }
  if (has(kCharUnderline)) {
    underline_ = other.underline_;
    Take(kCharUnderline);
  }
  if (has(kCharColour)) {
    colour_ = other.colour_;
    Take(kCharColour);
  }
  if (has(kCharShading)) {
    CopyShading(other);
    Take(kCharShading);
  }
  if (has(kCharSize)) {
    size_ = other.size_;
    Take(kCharSize);
  }
  if (has(kCharFontIndex)) {
    font_index_ = other.font_index_;
    Take(kCharFontIndex);
  }
  QRESULT result = kOk;
  if (has(kCharFontName)) {
    // Marked only once the copy has succeeded, so a failed copy does not flag a name that never
    // arrived.
    result = CopyFontName(other);
    if (result == kOk) Take(kCharFontName);
  }
  return result;
}

}  // namespace word
