// DFontWin32: a font object: one face of the font list at a size, weight, slant and width
// scale, with the system fonts it made for them.
#pragma once

#include <cstdint>

#include "common/IQrnFont.h"
#include "platformlib/DWin32FontCache.h"

// Presents one face as a font object whose size, style and width scale can be changed at any time.
// The setters only store values; a system font is made when a handle or metric is first asked for,
// and is then kept in system_fonts_ for the next request with the same settings. Lifetime is
// governed by the reference count, with Release deleting the object at 0.
typedef struct HWND__* HWND;

namespace platformlib {

class DFontWin32 : public IQrnFont {
 public:
  static constexpr uint32_t kFaceSize = 64;

  // The face name is cut to kFaceSize - 1 units.
  DFontWin32(const WCHAR* face, uint32_t family, uint32_t dots_per_inch, HWND host_window);
  ~DFontWin32() override;
  DFontWin32(const DFontWin32&) = delete;
  DFontWin32& operator=(const DFontWin32&) = delete;

  QRESULT AddRef() override;
  QRESULT Release() override;
  QRESULT GetName(VString** name) override;
  QRESULT IsAvailable(uint8_t* available) override;
  QRESULT GetAscent(uint16_t* ascent) override;
  QRESULT GetDescent(uint16_t* descent) override;
  QRESULT GetHeight(uint16_t* height) override;
  QRESULT SetSize(uint16_t points) override;
  QRESULT GetSize(uint16_t* points) override;
  QRESULT SetSizeTwips(uint32_t twentieths) override;
  QRESULT GetSizeTwips(uint32_t* twentieths) override;
  QRESULT SetBold(uint8_t bold) override;
  QRESULT GetBold(uint8_t* bold) override;
  QRESULT SetItalic(uint8_t italic) override;
  QRESULT GetItalic(uint8_t* italic) override;
  QRESULT SetWidthScale(float scale) override;
  QRESULT GetWidthScale(float* scale) override;
  QRESULT GetFontHandle(HFONT* font, uint16_t* ascent, uint16_t* descent,
                        uint16_t* height) override;

  const WCHAR* Face() const { return face_; }
  uint32_t Family() const { return family_; }
  uint32_t SystemFontCount() const { return system_fonts_.Count(); }

 private:
  QRESULT MakeSystemFont(Win32FontRecord* record);

  // The first reference belongs to whoever created the object.
  uint32_t reference_count_ = 1;
  uint32_t dots_per_inch_;
  HWND host_window_;
  // Looked up by points, bold and italic only; the width scale is not part of the lookup, so
  // changing it has to clear the whole cache.
  DWin32FontCache system_fonts_;
  WCHAR face_[kFaceSize] = {};
  uint32_t family_;
  uint16_t points_ = 10;
  uint8_t bold_ = 0;
  uint8_t italic_ = 0;
  float width_scale_ = 1.0f;
};

}  // namespace platformlib
