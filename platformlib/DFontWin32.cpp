// Font objects and the system fonts they make.
#include "platformlib/DFontWin32.h"

#include <new>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "host/graphics/Fonts.h"
#include "host/system/System.h"
#include "platformlib/FontErrors.h"

namespace platformlib {

namespace {

// The system's last error, never 0 for a call that failed.
QRESULT LastErrorOr(QRESULT fallback) {
  DWORD error = GetLastError();
  return error != 0 ? error : fallback;
}

// Text metrics of a font, read through a context of the host window.
QRESULT ReadMetrics(HWND window, HFONT font, TEXTMETRICW* metrics) {
  HDC dc = GetDC(window);
  if (dc == nullptr) return LastErrorOr(fontErrInitError);
  HGDIOBJ old = SelectObject(dc, font);
  BOOL ok = old != nullptr && GetTextMetricsW(dc, metrics);
  // The error is read before the clean-up calls below, which could overwrite the system's last
  // error.
  QRESULT result = ok ? 0 : LastErrorOr(fontErrInitError);
  // A font should not be deleted while it is selected into a context, and MakeSystemFont may
  // delete this one as soon as the metrics are read.
  if (old != nullptr) SelectObject(dc, old);
  ReleaseDC(window, dc);
  return result;
}

}  // namespace

DFontWin32::DFontWin32(const WCHAR* face, uint32_t family, uint32_t dots_per_inch,
                       HWND host_window)
    : dots_per_inch_(dots_per_inch), host_window_(host_window), family_(family) {
  // The copy stops one unit short of the array, and face_ starts zeroed, so the name is always
  // terminated. A null face gives an empty name.
  for (uint32_t i = 0; face != nullptr && i + 1 < kFaceSize && face[i] != 0; ++i) {
    face_[i] = face[i];
  }
}

DFontWin32::~DFontWin32() = default;

QRESULT DFontWin32::AddRef() {
  ++reference_count_;
  return 0;
}

QRESULT DFontWin32::Release() {
  if (--reference_count_ == 0) delete this;
  return 0;
}

// The caller receives a new string and owns it. After a failure past the first check the pointer
// is null.
QRESULT DFontWin32::GetName(VString** name) {
  if (name == nullptr) return generalErrInvalidParameter;
  *name = nullptr;
  VString* text = new (std::nothrow) VString();
  if (text == nullptr) return generalErrMemoryError;
  QRESULT result = text->SetWideZ(face_, kVStringUtf16LE);
  if (result != 0) {
    delete text;
    return result;
  }
  *name = text;
  return 0;
}

QRESULT DFontWin32::IsAvailable(uint8_t* available) {
  if (available == nullptr) return generalErrInvalidParameter;
  *available = 1;
  return 0;
}

// Ascent, descent and height all go through GetFontHandle, so merely asking for a metric can
// create a system font and can fail for the same reasons.
QRESULT DFontWin32::GetAscent(uint16_t* ascent) {
  if (ascent == nullptr) return generalErrInvalidParameter;
  return GetFontHandle(nullptr, ascent, nullptr, nullptr);
}

QRESULT DFontWin32::GetDescent(uint16_t* descent) {
  if (descent == nullptr) return generalErrInvalidParameter;
  return GetFontHandle(nullptr, nullptr, descent, nullptr);
}

QRESULT DFontWin32::GetHeight(uint16_t* height) {
  if (height == nullptr) return generalErrInvalidParameter;
  return GetFontHandle(nullptr, nullptr, nullptr, height);
}

// The system fonts are kept here, since size, bold and italic are part of their lookup; the next
// GetFontHandle finds or makes the matching one.
QRESULT DFontWin32::SetSize(uint16_t points) {
  points_ = points;
  return 0;
}

QRESULT DFontWin32::GetSize(uint16_t* points) {
  if (points == nullptr) return generalErrInvalidParameter;
  *points = points_;
  return 0;
}

// Rounds to whole points, halves upwards: 209 gives 10 and 210 gives 11. GetSizeTwips then reports
// 220 for the latter, not the value that was set.
QRESULT DFontWin32::SetSizeTwips(uint32_t twentieths) {
  uint32_t points = twentieths / 20 + (twentieths % 20 > 9 ? 1 : 0);
  return SetSize(static_cast<uint16_t>(points));
}

QRESULT DFontWin32::GetSizeTwips(uint32_t* twentieths) {
  if (twentieths == nullptr) return generalErrInvalidParameter;
  *twentieths = uint32_t{points_} * 20;
  return 0;
}

QRESULT DFontWin32::SetBold(uint8_t bold) {
  bold_ = bold;
  return 0;
}

QRESULT DFontWin32::GetBold(uint8_t* bold) {
  if (bold == nullptr) return generalErrInvalidParameter;
  *bold = bold_;
  return 0;
}

QRESULT DFontWin32::SetItalic(uint8_t italic) {
  italic_ = italic;
  return 0;
}

QRESULT DFontWin32::GetItalic(uint8_t* italic) {
  if (italic == nullptr) return generalErrInvalidParameter;
  *italic = italic_;
  return 0;
}

QRESULT DFontWin32::SetWidthScale(float scale) {
  // Every system font was made for the old scale.
  if (scale != width_scale_) system_fonts_.Clear();
  width_scale_ = scale;
  return 0;
}

QRESULT DFontWin32::GetWidthScale(float* scale) {
  if (scale == nullptr) return generalErrInvalidParameter;
  *scale = width_scale_;
  return 0;
}

// Looks for a font of the current size and style and makes one only when there is none; each
// output may be null. Later calls can hand out the same handle, so the caller must not delete it.
QRESULT DFontWin32::GetFontHandle(HFONT* font, uint16_t* ascent, uint16_t* descent,
                                  uint16_t* height) {
  const Win32FontRecord* record = system_fonts_.Find(points_, bold_, italic_);
  if (record == nullptr) {
    Win32FontRecord made{points_, bold_, italic_, 0, 0, 0, nullptr};
    QRESULT result = MakeSystemFont(&made);
    if (result != 0) return result;
    record = system_fonts_.Add(made);
  }
  if (font != nullptr) *font = record->font;
  if (ascent != nullptr) *ascent = record->ascent;
  if (descent != nullptr) *descent = record->descent;
  if (height != nullptr) *height = record->height;
  return 0;
}

QRESULT DFontWin32::MakeSystemFont(Win32FontRecord* record) {
  LOGFONTW description{};
  // A negative height asks for the character height without internal leading, which is what a
  // point size means. 12 points at 96 dots per inch give -16.
  description.lfHeight = -MulDiv(points_, static_cast<int>(dots_per_inch_), 72);
  description.lfWeight = bold_ ? FW_BOLD : FW_NORMAL;
  description.lfItalic = italic_;
  description.lfCharSet = DEFAULT_CHARSET;
  description.lfOutPrecision = OUT_DEFAULT_PRECIS;
  description.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  description.lfQuality = ANTIALIASED_QUALITY;
  description.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  // The system's name field is shorter than face_, so a long name is cut again here; the zeroed
  // description supplies the terminator.
  for (uint32_t i = 0; i < LF_FACESIZE - 1 && face_[i] != 0; ++i) {
    description.lfFaceName[i] = face_[i];
  }
  HFONT made = CreateFontIndirectW(&description);
  if (made == nullptr) return LastErrorOr(fontErrInitError);
  TEXTMETRICW metrics{};
  QRESULT result;
  // The first font is made with width 0, which lets the system pick the natural width, and serves
  // only to measure it. An average width of 6 at scale 1.5 then asks for a width of 9; fractions
  // are cut off.
  if (width_scale_ != 1.0f) {
    // The scale applies to the face's own average width at this size.
    result = ReadMetrics(host_window_, made, &metrics);
    // Deleted before the result is checked, so that the measuring font is freed on both paths.
    DeleteObject(made);
    if (result != 0) return result;
    description.lfWidth =
        static_cast<LONG>(static_cast<float>(metrics.tmAveCharWidth) * width_scale_);
    made = CreateFontIndirectW(&description);
    if (made == nullptr) return LastErrorOr(fontErrInitError);
  }
  result = ReadMetrics(host_window_, made, &metrics);
  if (result != 0) {
    DeleteObject(made);
    return result;
  }
  // The record is filled in only once everything has worked; on failure GetFontHandle drops it and
  // nothing is added to system_fonts_.
  record->font = made;
  record->descent = static_cast<uint16_t>(metrics.tmDescent);
  record->height = static_cast<uint16_t>(metrics.tmHeight);
  record->ascent = static_cast<uint16_t>(metrics.tmHeight - metrics.tmDescent);
  return 0;
}

}  // namespace platformlib
