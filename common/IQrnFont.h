// IQrnFont: a font object of the font manager: a face of the font list with a size, weight,
// slant and width scale, turned into system fonts on demand.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "host/base/Types.h"

class VString;
typedef HANDLE HFONT;  // as the host's graphics header has it

class IQrnFont {
 public:
  // Both answer 0; the last Release destroys the font.
  virtual QRESULT AddRef() = 0;
  virtual QRESULT Release() = 0;
  // A new UTF-16 VString holding the face name; the caller deletes it.
  virtual QRESULT GetName(VString** name) = 0;
  virtual QRESULT IsAvailable(uint8_t* available) = 0;
  // Pixel metrics of the system font for the current size and style.
  virtual QRESULT GetAscent(uint16_t* ascent) = 0;
  virtual QRESULT GetDescent(uint16_t* descent) = 0;
  virtual QRESULT GetHeight(uint16_t* height) = 0;
  // Whole points.
  virtual QRESULT SetSize(uint16_t points) = 0;
  virtual QRESULT GetSize(uint16_t* points) = 0;
  // Twentieths of a point, rounded to whole points from a remainder of 10 up.
  virtual QRESULT SetSizeTwips(uint32_t twentieths) = 0;
  virtual QRESULT GetSizeTwips(uint32_t* twentieths) = 0;
  virtual QRESULT SetBold(uint8_t bold) = 0;
  virtual QRESULT GetBold(uint8_t* bold) = 0;
  virtual QRESULT SetItalic(uint8_t italic) = 0;
  virtual QRESULT GetItalic(uint8_t* italic) = 0;
  // A new scale drops every system font the object made.
  virtual QRESULT SetWidthScale(float scale) = 0;
  virtual QRESULT GetWidthScale(float* scale) = 0;
  virtual ~IQrnFont() {}
  // The system font for the current size and style with its pixel metrics; each output may
  // be null.  The font stays the object's own: the caller selects it but never deletes it.
  virtual QRESULT GetFontHandle(HFONT* font, uint16_t* ascent, uint16_t* descent,
                                uint16_t* height) = 0;
};
