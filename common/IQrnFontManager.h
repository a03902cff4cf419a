// IQrnFontManager: the one font manager of the process: the TrueType faces of the device and
// the suite's own font files, matched to font requests and handed out as font objects.
#pragma once

#include <cstdint>

#include "common/DFontSpec.h"
#include "common/ResultCode.h"

class IQrnFont;
typedef struct HWND__* HWND;

// Index answers that name no face (FindFont on an empty list).
constexpr uint32_t kFontIndexNotSet = 0x7FFF7FFF;
// Init's resolution argument asking for the screen's own.
constexpr uint32_t kFontMeasureScreenDpi = 0x7FFF7FFF;

class IQrnFontManager {
 public:
  // Measures the screen, installs the private font files, lists the device's faces and
  // chooses the fallback faces.  Called once, by the library's class factory.
  virtual QRESULT Init(HWND host_window, uint32_t dots_per_inch) = 0;
  // Releases every cached font object.
  virtual QRESULT FlushCache() = 0;
  // Both answer 0; the last Release destroys the manager.
  virtual QRESULT AddRef() = 0;
  virtual QRESULT Release() = 0;
  virtual QRESULT GetFontCount(uint32_t* count) = 0;
  // The list index of the face serving the request; exact 1 when the requested face (or its
  // symbol-font substitute) was found by name.  Never fails for a missing face.
  virtual QRESULT FindFont(const DFontSpec* request, uint32_t* index, uint8_t* exact) = 0;
  // Sets *value to 0 and answers generalErrNotImplemented.
  virtual QRESULT Unsupported(uint32_t a, uint32_t b, uint32_t* value) = 0;
  // The font object of list entry index, with a reference for the caller.
  virtual QRESULT GetFont(uint32_t index, IQrnFont** font) = 0;
  virtual ~IQrnFontManager() {}
};
