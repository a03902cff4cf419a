// IQrnClassFactory: the platform library's class factory, which makes its objects by
// four-character class code ('zlst' an inflating stream, 'flst' a file stream, ...).
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/Utilities.h"

class ICanvas;
typedef struct HWND__* HWND;

// A class code holds four ASCII characters, the first in the most significant byte.
constexpr uint32_t QrnClassCode(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) |
         (uint32_t(uint8_t(c)) << 8) | uint32_t(uint8_t(d));
}

constexpr uint32_t kClassCanvas = QrnClassCode('c', 'n', 'v', 's');
constexpr uint32_t kClassFontManager = QrnClassCode('f', 'n', 't', 'm');
constexpr uint32_t kClassFileStream = QrnClassCode('f', 'l', 's', 't');
constexpr uint32_t kClassZlibStream = QrnClassCode('z', 'l', 's', 't');
constexpr uint32_t kClassOleStreamStream = QrnClassCode('o', 'l', 's', 's');
constexpr uint32_t kClassCompoundFileCreator = QrnClassCode('f', 'c', 'o', 'f');
constexpr uint32_t kClassOleStorageCreator = QrnClassCode('f', 'o', 'o', 'f');

// What 'fcof' and 'foof' hand out in place of an object: a creator function that takes no
// arguments (both answer generalErrNotImplemented: compound files live in each program).
typedef QRESULT (*QrnStorageCreator)();

class IQrnClassFactory;
// The library's one export, "GetClassFactory": a new factory that the caller deletes.
typedef QRESULT (*QrnGetClassFactoryProc)(IQrnClassFactory** factory);

class IQrnClassFactory {
 public:
  virtual ~IQrnClassFactory() {}
  // The object comes with one reference for the caller.  Its type follows the code:
  // 'flst' an IQrnFileStream*, 'zlst' an IQrnInflateStream*, 'olss' an IQrnOleStreamStream*,
  // 'fntm' an IQrnFontManager* (the shared one), 'cnvs' an ICanvas* not yet initialised;
  // 'fcof' and 'foof' a QrnStorageCreator.  A canvas or the font manager needs SetHost first.
  virtual QRESULT CreateInstance(uint32_t class_code, void** object) = 0;
  // A canvas initialised with the shared font manager and the host window; when its Init
  // fails the canvas is still handed out, for the caller to release.
  virtual QRESULT CreateCanvas(ICanvas** canvas, uint32_t kind, const QRect* bounds) = 0;
  // 16.
  virtual uint32_t GetInterfaceVersion() = 0;
  virtual QRESULT SetHost(HWND window) = 0;
  // Handed to the font manager when it is first created; 0x7FFF7FFF measures the screen.
  virtual void SetDisplayDpi(uint32_t dots_per_inch) = 0;
};
