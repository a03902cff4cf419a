// The system's colours and their brushes, as the device's default colour scheme has them.
#include <array>
#include <mutex>

#include "host/graphics/GdiObjects.h"
#include "host/windows/WindowState.h"

namespace host {
namespace {

// By colour index, 0 .. 26.
constexpr std::array<COLORREF, 27> kColors{
    RGB(192, 192, 192),  // 0 scroll bar
    RGB(0, 128, 128),    // 1 background
    RGB(0, 0, 128),      // 2 active caption
    RGB(128, 128, 128),  // 3 inactive caption
    RGB(255, 255, 255),  // 4 menu
    RGB(255, 255, 255),  // 5 window
    RGB(0, 0, 0),        // 6 window frame
    RGB(0, 0, 0),        // 7 menu text
    RGB(0, 0, 0),        // 8 window text
    RGB(255, 255, 255),  // 9 caption text
    RGB(192, 192, 192),  // 10 active border
    RGB(192, 192, 192),  // 11 inactive border
    RGB(128, 128, 128),  // 12 application workspace
    RGB(0, 0, 128),      // 13 highlight
    RGB(255, 255, 255),  // 14 highlight text
    RGB(192, 192, 192),  // 15 button face
    RGB(128, 128, 128),  // 16 button shadow
    RGB(128, 128, 128),  // 17 grey text
    RGB(0, 0, 0),        // 18 button text
    RGB(192, 192, 192),  // 19 inactive caption text
    RGB(255, 255, 255),  // 20 button highlight
    RGB(0, 0, 0),        // 21 3-D dark shadow
    RGB(192, 192, 192),  // 22 3-D light
    RGB(0, 0, 0),        // 23 tool-tip text
    RGB(255, 255, 225),  // 24 tool-tip background
    RGB(255, 255, 255),  // 25 static
    RGB(0, 0, 0),        // 26 static text
};

// The index without the device's flag that marks it as one.
int ColorIndex(int index) { return index & ~static_cast<int>(SYS_COLOR_INDEX_FLAG); }

}  // namespace
}  // namespace host

DWORD GetSysColor(int index) {
  int color = host::ColorIndex(index);
  return color >= 0 && color < static_cast<int>(host::kColors.size()) ? host::kColors[color] : 0;
}

HBRUSH GetSysColorBrush(int index) {
  int color = host::ColorIndex(index);
  if (color < 0 || color >= static_cast<int>(host::kColors.size())) return nullptr;
  static std::mutex lock;
  static std::array<HBRUSH, 27> brushes{};
  std::lock_guard<std::mutex> guard(lock);
  if (brushes[color] == nullptr) {
    // Kept for the process, as stock objects are: DeleteObject leaves it alone.
    brushes[color] = CreateSolidBrush(host::kColors[color]);
    if (host::GdiObject* object = host::LookupAnyGdiObject(brushes[color])) object->stock = true;
  }
  return brushes[color];
}
