// DCanvasWin32: fonts of the drawing state and text drawn and measured one character at a
// time, with character and word spacing, through the glyph cache or the system's text output.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "common/IQrnFont.h"
#include "common/IQrnFontManager.h"
#include "common/VString.h"
#include "host/graphics/Fonts.h"
#include "platformlib/CanvasErrors.h"
#include "platformlib/DCanvasWin32.h"
#include "platformlib/DFontManagerWin32.h"
#include "platformlib/DGlyphCache.h"
#include "platformlib/FontErrors.h"
#include "platformlib/SymbolCharacters.h"

namespace platformlib {

namespace {

// Chooses the canvas font and draws and measures text one character at a time. A text run is bound
// to UTF-16, moves a fractional pen, and hands each character to DrawChar or MeasureChar, which
// try the glyph cache when smooth text is on and otherwise, or if that fails, use the system's
// text output. The font is described twice: state_ keeps the request at its unscaled size, while
// the font_ members keep the values that ApplyFont pushes into the font object, so ApplyFont has
// to run before metrics are read. FillWhite also lives here and relies on the record of white
// pixels that the ink search leaves behind.
constexpr uint32_t kUnsetIndex = kFontIndexNotSet;

// The UTF-16 form of a text: its own buffer when it is wide, else a converted copy.
class WideText {
 public:
  // When the text is already wide this borrows its buffer, so the text must outlive this object
  // and stay unchanged meanwhile. Otherwise the converted copy supplies the characters. After kOk
  // the pointer is not null.
  QRESULT Bind(const VString* text) {
    chars_ = text->GetWide();
    if (chars_ != nullptr) {
      length_ = text->GetLength();
      return kOk;
    }
    QRESULT result = copy_.Assign(*text);
    if (result == kOk) result = copy_.ConvertTo(kVStringUtf16LE);
    if (result != kOk) return result;
    chars_ = copy_.GetWide();
    length_ = copy_.GetLength();
    return chars_ != nullptr ? kOk : generalErrUnknownError;
  }
  const WCHAR* chars() const { return chars_; }
  uint32_t length() const { return length_; }

 private:
  // Owns the converted characters that chars_ points into, so chars_ is good only as long as this
  // object lives.
  VString copy_;
  const WCHAR* chars_ = nullptr;
  uint32_t length_ = 0;
};

}  // namespace

// The result is a fraction of a pixel and is left unrounded, because the callers add it to a
// running total. With a character spacing of 1.5, a word spacing of 2 and a scale of 3/2, a letter
// is followed by 2.25 and a space by 2.25 + 3 = 5.25.
float DCanvasWin32::SpacingAfter(WCHAR character) const {
  float numerator = static_cast<float>(state_->numerator);
  float denominator = static_cast<float>(state_->denominator);
  float spacing = state_->char_spacing * numerator / denominator;
  if (character == u' ') spacing += state_->word_spacing * numerator / denominator;
  return spacing;
}

// Needs a font object. It stops at the first setter that fails, and the settings made before that
// one remain in the font object.
QRESULT DCanvasWin32::ApplyFont() {
  QRESULT result = font_->SetSizeTwips(font_twentieths_);
  if (result == kOk) result = font_->SetBold(font_bold_);
  if (result == kOk) result = font_->SetItalic(font_italic_);
  if (result == kOk) result = font_->SetWidthScale(font_width_scale_);
  return result;
}

QRESULT DCanvasWin32::ReleaseFont() {
  if (font_ == nullptr) return kOk;
  // GDI does not delete a font that is still selected into a device context, so the earlier font
  // goes back in before our reference is dropped. Without a remembered font the stock system font
  // takes its place.
  if (lock_depth_ > 0 && dc_ != nullptr) {
    SelectObject(dc_, old_font_ != nullptr ? old_font_ : GetStockObject(SYSTEM_FONT));
  }
  font_->Release();
  font_ = nullptr;
  return kOk;
}

// Kept unscaled, like the word spacing; SpacingAfter applies the scale on each use, so a later
// change of scale needs no new call here.
QRESULT DCanvasWin32::SetCharSpacing(float spacing) {
  if (state_ == nullptr) return generalErrInvalidParameter;
  state_->char_spacing = spacing;
  return kOk;
}

QRESULT DCanvasWin32::SetWordSpacing(float spacing) {
  if (state_ == nullptr) return generalErrInvalidParameter;
  state_->word_spacing = spacing;
  return kOk;
}

// The mode is stored for later locks and, if the context is locked now, also set on it at once, so
// that text drawn under the present lock follows it.
QRESULT DCanvasWin32::SetTextAlign(int32_t mode) {
  if (state_ == nullptr) return generalErrInvalidParameter;
  state_->text_align = mode;
  if (lock_depth_ > 0 && dc_ != nullptr) {
    // A mode that matches none of the tests below keeps left and top.
    UINT flags = TA_LEFT | TA_TOP;
    if (mode == kCanvasAlignCentre) flags = TA_CENTER | TA_TOP;
    if (mode == kCanvasAlignBaseline) flags = TA_LEFT | TA_BASELINE;
    if (mode == kCanvasAlignBottom) flags = TA_LEFT | TA_BOTTOM;
    ::SetTextAlign(dc_, flags);
  }
  return kOk;
}

QRESULT DCanvasWin32::GetTextAlign(int32_t* mode) {
  if (mode == nullptr || state_ == nullptr) return generalErrInvalidParameter;
  *mode = state_->text_align;
  return kOk;
}

QRESULT DCanvasWin32::SetSmoothText(uint8_t smooth) {
  smooth_text_ = smooth != 0 ? 1 : 0;
  return kOk;
}

QRESULT DCanvasWin32::SetFontPoints(const DFontSpec* spec, uint8_t* exact) {
  if (spec == nullptr) return generalErrInvalidParameter;
  DFontSpec twentieths = *spec;
  // Twenty units to the point: 12 points become 240. The local spec still points at the caller's
  // face name object, which is not copied here.
  twentieths.size = spec->size * 20u;
  return SetFont(&twentieths, exact);
}

// Finds the font, swaps the font object, records the unscaled request in the state, then applies
// the scaled values. A failure clears the state's font name. If the search itself fails the old
// font object is still selected; once ReleaseFont has run, the old one is gone whatever happens
// next.
QRESULT DCanvasWin32::SetFont(const DFontSpec* spec, uint8_t* exact) {
  if (spec == nullptr || exact == nullptr || state_ == nullptr || font_manager_ == nullptr) {
    return generalErrInvalidParameter;
  }
  auto fail = [this](QRESULT result) {
    delete state_->font_name;
    state_->font_name = nullptr;
    return result;
  };
  uint32_t index = kUnsetIndex;
  *exact = 0;
  QRESULT result = font_manager_->FindFont(spec, &index, exact);
  // A request that maps to no font is not an error: font 0 stands in, and *exact stays as the
  // search left it.
  if (result == fontErrFontMapFailed || (result == kOk && index == kUnsetIndex)) {
    index = 0;
    result = kOk;
  }
  if (result != kOk) return fail(result);
  ReleaseFont();
  result = font_manager_->GetFont(index, &font_);
  if (result != kOk) return fail(result);
  if (font_ == nullptr) return fail(fontErrInitError);

  // The state keeps its own copy of the name. The request may also carry the state's own name
  // object, which is then left alone, since deleting or reassigning it would destroy the text
  // being read.
  if (spec->face_name == nullptr) {
    delete state_->font_name;
    state_->font_name = nullptr;
  } else if (spec->face_name != state_->font_name) {
    if (state_->font_name == nullptr) {
      state_->font_name = new (std::nothrow) VString();
      if (state_->font_name == nullptr) return fail(canvasErrMemoryError);
    }
    result = state_->font_name->Assign(*spec->face_name);
    if (result != kOk) return fail(result);
  }
  // A symbol font the machine lacks: its codes are drawn as the characters they show.
  state_->font_symbols = SymbolFontOf(spec->face_name, *exact != 0);
  state_->font_family = spec->family;
  state_->font_size = spec->size;
  // Text scales like everything else.
  uint32_t scaled = spec->size * static_cast<uint32_t>(state_->numerator);
  // Multiplying before dividing keeps the precision: 240 at a scale of 3/4 gives 720 / 4 = 180,
  // where dividing first would give 0. Any remainder is dropped. The denominator must not be zero.
  scaled /= static_cast<uint32_t>(state_->denominator);
  font_twentieths_ = scaled;
  state_->font_bold = font_bold_ = spec->bold;
  state_->font_italic = font_italic_ = spec->italic;
  state_->font_width_scale = font_width_scale_ = spec->width_scale;
  if ((result = ApplyFont()) != kOk) return fail(result);

  // Later requests and GetFont see the face actually used.
  VString* used = nullptr;
  // GetName hands over a string that the receiver must delete. The state takes it here in place of
  // the requested name, so a caller that passed the state's own name object must not use that
  // pointer afterwards.
  result = font_->GetName(&used);
  if (result != kOk) return fail(result);
  delete state_->font_name;
  state_->font_name = used;
  return kOk;
}

// The spec receives the unscaled request from the state, while the ascent, descent and height come
// from the font object at its scaled size, so the two differ whenever the scale is not 1. The face
// name is written only if the caller supplies a string to hold it.
QRESULT DCanvasWin32::GetFont(DFontSpec* spec, uint16_t* ascent, uint16_t* descent,
                              uint16_t* height, uint8_t* available) {
  if (state_ == nullptr) return generalErrInvalidParameter;
  if (spec != nullptr) {
    if (spec->face_name != nullptr) {
      QRESULT result = kOk;
      if (state_->font_name != nullptr) {
        result = spec->face_name->Assign(*state_->font_name);
      } else if (font_ != nullptr) {
        VString* name = nullptr;
        result = font_->GetName(&name);
        if (result == kOk) result = spec->face_name->Assign(*name);
        delete name;
      } else {
        result = spec->face_name->SetWideZ(u"", kVStringUtf16LE);
      }
      if (result != kOk) return result;
    }
    spec->family = state_->font_family;
    spec->size = state_->font_size;
    spec->bold = state_->font_bold;
    spec->italic = state_->font_italic;
    spec->width_scale = state_->font_width_scale;
  }
  // A caller that wants only the spec succeeds even with no font selected. One that also wants
  // metrics gets an error then, but its spec is already filled.
  if (available == nullptr && ascent == nullptr && descent == nullptr && height == nullptr) {
    return kOk;
  }
  if (font_ == nullptr) return fontErrInitError;  // the metrics are the selected font's
  QRESULT result = ApplyFont();
  if (result != kOk) return result;
  if (available != nullptr && (result = font_->IsAvailable(available)) != kOk) return result;
  if (ascent != nullptr && (result = font_->GetAscent(ascent)) != kOk) return result;
  if (descent != nullptr && (result = font_->GetDescent(descent)) != kOk) return result;
  if (height != nullptr && (result = font_->GetHeight(height)) != kOk) return result;
  return kOk;
}

QRESULT DCanvasWin32::GetFontPoints(DFontSpec* spec, uint16_t* ascent, uint16_t* descent,
                                    uint16_t* height, uint8_t* available) {
  QRESULT result = GetFont(spec, ascent, descent, height, available);
  if (result == kOk && spec != nullptr) {
    // Rounds to the nearest point, halves upwards: 249 is 12 remainder 9 and gives 12, while 250
    // is 12 remainder 10 and gives 13.
    spec->size = spec->size / 20 + (spec->size % 20 > 9 ? 1 : 0);
  }
  return result;
}

// Changes only the font object and the font_ members. The font fields in state_ are untouched and
// the canvas scale is not applied, so the size is exactly the points asked for.
QRESULT DCanvasWin32::SelectFontByIndex(uint32_t index, uint32_t points, uint8_t bold,
                                        uint8_t italic) {
  if (font_manager_ == nullptr) return generalErrInvalidParameter;
  ReleaseFont();
  QRESULT result = font_manager_->GetFont(index, &font_);
  if (result != kOk) return result;
  if (font_ == nullptr) return fontErrInitError;
  font_twentieths_ = static_cast<uint16_t>(points) * 20u;
  font_bold_ = bold;
  font_italic_ = italic;
  // The width scale is left as the font object has it.
  if ((result = font_->GetWidthScale(&font_width_scale_)) != kOk) return result;
  return ApplyFont();
}

// SelectFontByIndex overwrites the width scale with the font object's own, so the face's value can
// only be set after it, and the font has to be applied a second time.
QRESULT DCanvasWin32::SelectGlyphFont(const GlyphFace& face) {
  QRESULT result = SelectFontByIndex(face.font_index, face.points, face.bold, face.italic);
  if (result != kOk) return result;
  font_width_scale_ = face.width_scale;
  return ApplyFont();
}

// A font manager that is absent, of another class or reports zero leads to the points-per-inch
// constant instead.
uint32_t DCanvasWin32::FontResolution() const {
  const auto* manager = dynamic_cast<const DFontManagerWin32*>(font_manager_);
  uint32_t dots_per_inch = manager != nullptr ? manager->DotsPerInch() : 0;
  return dots_per_inch != 0 ? dots_per_inch : kPointsPerInch;
}

QRESULT DCanvasWin32::GetFontResolution(uint32_t* dots_per_inch) {
  if (dots_per_inch == nullptr) return generalErrInvalidParameter;
  *dots_per_inch = FontResolution();
  return kOk;
}

// The scaled size was worked out from the old scale, so the font is applied again from the state
// once the new scale is in place. Without a font only the scale changes.
QRESULT DCanvasWin32::ChangeScaleKeepingFont(int32_t numerator, int32_t denominator) {
  QRESULT result = SetScale(numerator, denominator);
  if (result == kOk && font_ != nullptr) result = ApplyStateFont();
  return result;
}

// A canvas that grows for glyphs is widened first, so everything below sees the new bounds. The
// rectangle is in pixels and is not scaled.
QRESULT DCanvasWin32::FillWhite(const QRect& rect) {
  if (state_ == nullptr) return generalErrInvalidParameter;
  const int64_t right = int64_t{rect.x} + rect.width;
  if (grows_for_glyphs_ && right > bounds_.width && bounds_.width < kGlyphCanvasWidth) {
    // Rounds the right edge up to whole steps, so that slightly wider glyphs do not each resize
    // the bitmap. If the step were 64, a right edge of 65 would give 2 steps, or 128 columns,
    // subject to the maximum width.
    const int64_t steps = (right + kGlyphCanvasStep - 1) / kGlyphCanvasStep;
    QRect wider = {0, 0,
                   static_cast<int32_t>(std::min<int64_t>(steps * kGlyphCanvasStep,
                                                          kGlyphCanvasWidth)),
                   bounds_.height};
    QRESULT grown = SetBounds(&wider);
    if (grown != kOk) return grown;
  }
  const int64_t bottom = int64_t{rect.y} + rect.height;
  // Writing the bits directly would ignore the clip, so unless the clip covers the bitmap the fill
  // goes through GDI. Painting white cannot spoil a pixel known to be white, so the record of
  // white may be kept; it merely gains nothing from this path.
  if (kind_ != kCanvasBitmap || bits_ == nullptr || rect.width <= 0 || rect.height <= 0 ||
      !ClipCoversBitmap()) {
    HDC dc = nullptr;
    QRESULT result = LockKeepingWhite(&dc, rect.y, bottom, kApplyClip);
    if (result != kOk) return result;
    RECT area = {rect.x, rect.y, static_cast<LONG>(right), static_cast<LONG>(bottom)};
    // Clears any code left by an earlier call, so that it is not mistaken for the cause of a
    // failure here.
    SetLastError(0);
    if (::FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))) == 0) {
      result = SystemErrorResult();
    }
    UnlockDC();
    return result;
  }
  // The whole rectangle may be painted, and only what may not be white yet is: what the last
  // ink search found, and the columns from the first not known to be white.  White goes on
  // the bits themselves, as the white brush paints it inside the bitmap.
  auto paint = [this](int64_t left, int64_t top, int64_t r, int64_t b) {
    // The rectangle may reach outside the bitmap on any side, and the memset below must not. An
    // empty or inverted range, as from two rectangles that do not meet, paints nothing.
    left = std::clamp<int64_t>(left, 0, bounds_.width);
    r = std::clamp<int64_t>(r, 0, bounds_.width);
    top = std::clamp<int64_t>(top, 0, bounds_.height);
    b = std::clamp<int64_t>(b, 0, bounds_.height);
    if (left >= r || top >= b) return;
    // Rows with white still pending get it before their bits are written directly.
    FillPendingWhite(top, b);
    for (int64_t y = top; y < b; ++y) {
      // Two bytes of 0xFF make 0xFFFF, which is white in 5-6-5.
      std::memset(bits_ + static_cast<size_t>(y) * static_cast<size_t>(stride_) +
                      2 * static_cast<size_t>(left),
                  0xFF, 2 * static_cast<size_t>(r - left));
    }
  };
  const int64_t dirty_right = int64_t{dirty_.x} + dirty_.width;
  const int64_t dirty_bottom = int64_t{dirty_.y} + dirty_.height;
  // The rule relied on is that in the columns left of white_columns_ every pixel outside dirty_ is
  // white. With white_columns_ 40, dirty_ covering columns 5 to 14 and a full-height fill of
  // columns 0 to 63, only 5 to 14 and 40 to 63 are painted, and white_columns_ becomes 64 if the
  // bitmap is that wide.
  if (dirty_.width > 0) {
    paint(std::max<int64_t>(rect.x, dirty_.x), std::max<int64_t>(rect.y, dirty_.y),
          std::min<int64_t>(right, dirty_right), std::min<int64_t>(bottom, dirty_bottom));
    // After a partial overlap the whole of dirty_ is kept. Some white pixels may then be painted
    // again later, but none that needs paint is missed.
    if (rect.x <= dirty_.x && rect.y <= dirty_.y && right >= dirty_right &&
        bottom >= dirty_bottom) {
      dirty_ = QRect{0, 0, 0, 0};
    }
  }
  paint(std::max<int64_t>(rect.x, white_columns_), rect.y, right, bottom);
  // The known white columns must run unbroken from column 0 over the full height. The mark
  // therefore moves only if the fill covers all rows and leaves no gap between the old mark and
  // its own left edge.
  if (rect.y <= 0 && bottom >= bounds_.height && rect.x <= white_columns_ &&
      right > white_columns_) {
    white_columns_ = static_cast<int32_t>(std::min<int64_t>(right, bounds_.width));
  }
  return kOk;
}

QRESULT DCanvasWin32::DrawGlyphBlack(WCHAR character, QPoint point) {
  if (state_ == nullptr) return generalErrInvalidParameter;
  HDC dc = nullptr;
  QRESULT result = LockRows(&dc, INT32_MIN, INT32_MAX, kApplyText);  // ink may land anywhere
  if (result != kOk) return result;
  // Set after the lock, so that the state's own colour and alignment do not replace them. The
  // global SetTextAlign is named explicitly because the member of that name would change the state
  // instead.
  SetTextColor(dc, RGB(0, 0, 0));
  ::SetTextAlign(dc, TA_LEFT | TA_BASELINE);
  SetLastError(0);
  if (!ExtTextOutW(dc, point.x, point.y, 0, nullptr, &character, 1, nullptr)) {
    result = SystemErrorResult();
  }
  UnlockDC();
  return result;
}

// The point is in pixels, already scaled. Colour and alignment are the state's, applied by the
// lock.
QRESULT DCanvasWin32::DrawCharPlain(WCHAR character, const QPoint* point) {
  if (point == nullptr) return generalErrInvalidParameter;
  HDC dc = nullptr;
  QRESULT result = LockRows(&dc, INT32_MIN, INT32_MAX, kApplyText);
  if (result != kOk) return result;
  SetLastError(0);
  if (!ExtTextOutW(dc, point->x, point->y, 0, nullptr, &character, 1, nullptr)) {
    result = SystemErrorResult();
  }
  UnlockDC();
  return result;
}

// *width is written only on success.
QRESULT DCanvasWin32::MeasureCharPlain(WCHAR character, int32_t* width) {
  if (width == nullptr) return generalErrInvalidParameter;
  HDC dc = nullptr;
  // Measuring neither draws nor reads a pixel.
  QRESULT result = LockKeepingWhite(&dc, 0, 0, kApplyFont);
  if (result != kOk) return result;
  SIZE size = {0, 0};
  SetLastError(0);
  if (GetTextExtentPoint32W(dc, &character, 1, &size)) {
    *width = size.cx;
  } else {
    result = SystemErrorResult();
  }
  UnlockDC();
  return result;
}

// The glyph of a character in the current font through the glyph cache, or an error when
// the smooth path cannot serve it (the caller then takes the system's text output).
QRESULT DCanvasWin32::MeasureCharSmooth(WCHAR character, int32_t* advance) {
  // The entry comes from the glyph cache and is only read here, not freed.
  GlyphEntry* entry = nullptr;
  QRESULT result = LookUpCurrentGlyph(character, nullptr, &entry);
  if (result != kOk) return result;
  *advance = entry->Advance();
  return kOk;
}

// Builds the key of a cached glyph, the font's index and its real settings, and asks the cache for
// it. Errors here mean that the smooth path does not apply, and DrawChar and MeasureChar answer
// them with the plain one. The state and the font manager must exist.
QRESULT DCanvasWin32::LookUpCurrentGlyph(WCHAR character, uint16_t* ascent,
                                         GlyphEntry** entry) {
  if (glyph_cache_ == nullptr || !wants_glyph_canvas_ || font_ == nullptr) {
    return generalErrNotImplemented;
  }
  uint32_t twentieths = 0;
  uint8_t bold = 0;
  uint8_t italic = 0;
  float width_scale = 1.0f;
  uint16_t font_ascent = 0, font_descent = 0;
  // The settings are applied and then read back, so the key describes the font object as it really
  // is, including anything it adjusted.
  QRESULT result = ApplyFont();
  if (result == kOk) result = font_->GetSizeTwips(&twentieths);
  if (result == kOk) result = font_->GetBold(&bold);
  if (result == kOk) result = font_->GetItalic(&italic);
  if (result == kOk) result = font_->GetWidthScale(&width_scale);
  if (result == kOk) result = font_->GetAscent(&font_ascent);
  if (result == kOk) result = font_->GetDescent(&font_descent);
  if (result != kOk) return result;
  if (ascent != nullptr) *ascent = font_ascent;
  DFontSpec request = {state_->font_name, state_->font_style, state_->font_family,
                       state_->font_size, state_->font_bold, state_->font_italic,
                       state_->font_width_scale};
  uint32_t index = kUnsetIndex;
  uint8_t exact = 0;
  result = font_manager_->FindFont(&request, &index, &exact);
  // More lenient than SetFont: any failure that leaves the index unset falls back to font 0, not
  // just a failed mapping.
  if (result == fontErrFontMapFailed || index == kUnsetIndex) {
    index = 0;
  } else if (result != kOk) {
    return result;
  }
  // Whole points only, the rest is dropped: 250 twentieths select a 12 point glyph.
  uint32_t points = twentieths / 20;
  // A glyph taller than the glyph canvas cannot be rendered into it: by its size in points,
  // and by its pixels above and below the glyph canvas's baseline at this resolution.
  if (points > static_cast<uint32_t>(kGlyphCanvasHeight)) return generalErrIndexOutOfRange;
  if (font_ascent > DGlyphCache::kBaseline ||
      font_descent > DGlyphCache::kCanvasHeight - DGlyphCache::kBaseline) {
    return generalErrIndexOutOfRange;
  }
  // Must precede the lookup, which is handed glyph_canvas_. Coming after the size checks, it is
  // not reached for glyphs that are refused anyway.
  result = MakeGlyphCanvas();
  if (result != kOk) return result;
  const GlyphFace face = {index, points, bold, italic, width_scale};
  return glyph_cache_->LookUpGlyph(glyph_canvas_, face, character, entry);
}

QRESULT DCanvasWin32::DrawCharSmooth(WCHAR character, const QPoint* point, int32_t* advance) {
  int32_t baseline;
  uint16_t ascent = 0;
  GlyphEntry* entry = nullptr;
  // Centred and bottom-aligned text is left to the system's output; only the two alignments whose
  // baseline is worked out below are blended here.
  if (state_->text_align != kCanvasAlignTopLeft && state_->text_align != kCanvasAlignBaseline) {
    return generalErrNotImplemented;
  }
  QRESULT result = LookUpCurrentGlyph(character, &ascent, &entry);
  if (result != kOk) return result;
  // Glyphs are placed by their baseline. For top-left text it lies the ascent below the point: y
  // 100 with an ascent of 12 gives 112.
  baseline = state_->text_align == kCanvasAlignTopLeft ? point->y + ascent : point->y;
  if (bits_ == nullptr) return generalErrNotImplemented;  // a window canvas
  return DGlyphCache::BlendGlyph(this, point->x, baseline, entry, state_->fore, advance);
}

// Takes a point in pixels and does not scale it. The advance leaves out character and word
// spacing, which the run methods add.
QRESULT DCanvasWin32::DrawChar(WCHAR character, const QPoint* point, int32_t* advance) {
  if (point == nullptr || state_ == nullptr) return generalErrInvalidParameter;
  // Mapped once before either path, and in the same way in MeasureChar, so the character drawn and
  // the character measured are the same.
  character = MapSymbolCharacter(state_->font_symbols, character);
  int32_t width = 0;
  if (smooth_text_ != 0 && DrawCharSmooth(character, point, &width) == kOk) {
    if (advance != nullptr) *advance = width;
    return kOk;
  }
  QRESULT result = DrawCharPlain(character, point);
  if (result != kOk) return result;
  // The plain output does not report how far it moved, so the width is measured separately. A
  // failure to measure is returned even though the character has been drawn.
  result = MeasureCharPlain(character, &width);
  if (result == kOk && advance != nullptr) *advance = width;
  return result;
}

QRESULT DCanvasWin32::DrawCharAt(WCHAR character, const QPoint* point) {
  return DrawChar(character, point, nullptr);
}

QRESULT DCanvasWin32::MeasureChar(WCHAR character, int32_t* width) {
  if (width == nullptr || state_ == nullptr) return generalErrInvalidParameter;
  *width = 0;
  character = MapSymbolCharacter(state_->font_symbols, character);
  // A failed smooth measurement is not reported; the plain one decides the result.
  if (smooth_text_ != 0 && MeasureCharSmooth(character, width) == kOk) return kOk;
  return MeasureCharPlain(character, width);
}

QRESULT DCanvasWin32::MeasureCharChecked(WCHAR character, int32_t* width) {
  if (width == nullptr) return generalErrInvalidParameter;
  return MeasureChar(character, width);
}

// Scales the starting point once; from there on all positions are pixels. If a character fails,
// those before it stay drawn.
QRESULT DCanvasWin32::DrawTextRun(const VString* text, uint32_t start, uint32_t count,
                                  const QPoint* point) {
  if (text == nullptr || point == nullptr || state_ == nullptr) {
    return generalErrInvalidParameter;
  }
  WideText wide;
  QRESULT result = wide.Bind(text);
  if (result != kOk) return result;
  // Characters past the end of the text are not there to draw.
  if (start >= wide.length()) return kOk;
  // Compared by subtraction because start + count could wrap. With length 10, start 7 and a count
  // of 0xFFFFFFFF, 3 characters are drawn.
  if (count > wide.length() - start) count = wide.length() - start;
  QPoint at = ScalePoint(*point);
  float x = static_cast<float>(at.x);
  for (uint32_t i = 0; i < count; ++i) {
    WCHAR c = wide.chars()[start + i];
    int32_t advance = 0;
    result = DrawChar(c, &at, &advance);
    if (result != kOk) return result;
    // The spacing is chosen by the text's own character, not by the one a symbol font maps it to.
    x = x + static_cast<float>(advance) + SpacingAfter(c);
    // Only the drawing position is rounded; x keeps its fraction. From 10, with advances of 7 and
    // a spacing of 0.25, x goes 17.25, 24.5 and the characters land at 18 and 25. Rounding x
    // itself would put the second at 26 and widen long runs.
    at.x = static_cast<int32_t>(std::ceil(x));
  }
  return kOk;
}

// The width is in pixels, like the advances it is compared with. A start past the end gives a
// count of 0.
QRESULT DCanvasWin32::FitTextRun(const VString* text, uint32_t start, int32_t width,
                                 uint32_t* count) {
  if (text == nullptr || count == nullptr || state_ == nullptr) {
    return generalErrInvalidParameter;
  }
  *count = 0;
  if (width == 0) return kOk;
  WideText wide;
  QRESULT result = wide.Bind(text);
  if (result != kOk) return result;
  float total = 0.0f;
  for (uint32_t i = start; i < wide.length(); ++i) {
    WCHAR c = wide.chars()[i];
    int32_t advance = 0;
    result = MeasureCharChecked(c, &advance);
    if (result != kOk) return result;
    total += static_cast<float>(advance) + SpacingAfter(c);
    // The total includes the spacing after the character and must stay strictly below the width.
    // Three characters of 10 without spacing in a width of 30 give totals of 10, 20 and 30, so the
    // count is 2.
    if (total < static_cast<float>(width)) ++*count;
  }
  return kOk;
}

// If a character cannot be measured, *width stays 0 rather than holding a partial sum.
QRESULT DCanvasWin32::MeasureTextRun(const VString* text, uint32_t start, uint32_t count,
                                     int32_t* width) {
  if (text == nullptr || width == nullptr || state_ == nullptr) {
    return generalErrInvalidParameter;
  }
  *width = 0;
  WideText wide;
  QRESULT result = wide.Bind(text);
  if (result != kOk) return result;
  if (start >= wide.length()) return kOk;
  if (count > wide.length() - start) count = wide.length() - start;
  // Summed as fractions and rounded up once at the end, the way DrawTextRun moves its pen, so the
  // width matches where the pen would stop after the same characters.
  float total = 0.0f;
  for (uint32_t i = 0; i < count; ++i) {
    WCHAR c = wide.chars()[start + i];
    int32_t advance = 0;
    result = MeasureCharChecked(c, &advance);
    if (result != kOk) return result;
    total += static_cast<float>(advance) + SpacingAfter(c);
  }
  *width = static_cast<int32_t>(std::ceil(total));
  return kOk;
}

}  // namespace platformlib
