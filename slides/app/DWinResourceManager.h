// The program's texts and message boxes: text numbers map to the resource module's strings,
// message numbers to a table of kind, title, text and buttons, shown with the system's box.
#pragma once

#include <cstdint>

#include "host/base/Types.h"
#include "host/modules/Modules.h"
#include "slides/app/IPlatformExtender.h"

typedef struct HWND__* HWND;

namespace slides {

class DWinResourceManager : public IResourceManager {
 public:
  DWinResourceManager(HWND main_window, HINSTANCE module)
      : main_window_(main_window), module_(module) {}

  // Numbers 1 to 23 name resource strings; any other gives "Missing String Resource!".
  QRESULT GetString(uint32_t number, VString* text) override;
  QRESULT ShowResourceMessage(uint32_t number, uint32_t* answer) override;
  QRESULT ShowMessage(uint32_t kind, const VString* title, const VString& text, uint32_t buttons,
                      uint32_t* answer) override;
  // The slide-marker picture's bitmap by the zoom class.
  QRESULT GetBitmapId(uint32_t picture, uint32_t* id) const;
  void SetZoomClass(uint32_t zoom_class) { zoom_class_ = zoom_class; }
  HINSTANCE Module() const { return module_; }

  // The resource string of a text number, 0 when the number has none.
  static uint32_t StringIdOf(uint32_t number);

 private:
  QRESULT ShowMessageByEntry(uint32_t kind, uint32_t title, uint32_t text, uint32_t buttons,
                             uint32_t* answer);

  HWND main_window_;
  HINSTANCE module_;
  uint32_t zoom_class_ = 1;
  uint32_t showing_ = 0;  // the message on screen: a second request for it is ignored
};

}  // namespace slides
