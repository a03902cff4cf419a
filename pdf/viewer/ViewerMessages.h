// The view requests that the action manager sends the page pane on channel 2001.
#pragma once

#include <cstdint>

#include "common/DMessage.h"

namespace pdf {

inline constexpr uint32_t kViewChannel = 2001;
// Alerts and password requests for the main view.
inline constexpr uint32_t kMainViewChannel = 2002;

// Each class below passes its own number to DMessage, so a new message needs a number not yet used
// here.
enum : uint32_t {
  kMessageGoToPage = 4,
  kMessagePageZoom = 5,
  kMessageZoomToWidth = 6,
  kMessageZoomToScreen = 7,
  kMessageSetViewMode = 9,
  kMessageWordWrapZoom = 10,
};

class DGoToPageMessage : public DMessage {
 public:
  explicit DGoToPageMessage(uint32_t page) : DMessage(kMessageGoToPage), page(page) {}
  uint32_t page;
};

class DPageZoomMessage : public DMessage {
 public:
  explicit DPageZoomMessage(uint32_t zoom) : DMessage(kMessagePageZoom), zoom(zoom) {}
  uint32_t zoom;
};

// Carries no value: the message number alone is the request, as with DPageZoomToScreen.
class DPageZoomToWidth : public DMessage {
 public:
  DPageZoomToWidth() : DMessage(kMessageZoomToWidth) {}
};

class DPageZoomToScreen : public DMessage {
 public:
  DPageZoomToScreen() : DMessage(kMessageZoomToScreen) {}
};

// Built with defaults and filled in afterwards, unlike the messages that take their values in the
// constructor. Fields a sender leaves alone go out as mode 1 and zeros.
class DSetViewModeMessage : public DMessage {
 public:
  DSetViewModeMessage() : DMessage(kMessageSetViewMode) {}
  uint32_t mode = 1;
  uint32_t width = 0;
  uint32_t small_size = 0;
  uint32_t normal_size = 0;
  uint32_t large_size = 0;
  uint32_t small_threshold = 0;
  uint32_t large_threshold = 0;
};

// Carries the three text sizes without width or thresholds. The arguments share one type, so a
// swapped order compiles unnoticed.
class DWordWrapZoomMessage : public DMessage {
 public:
  DWordWrapZoomMessage(uint32_t small, uint32_t normal, uint32_t large)
      : DMessage(kMessageWordWrapZoom), small_size(small), normal_size(normal), large_size(large) {}
  uint32_t small_size;
  uint32_t normal_size;
  uint32_t large_size;
};

}  // namespace pdf
