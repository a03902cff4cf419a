// The scroll bars the text views ask of the main window, in slot order: ids start at 1, the
// positions run from 0 to 1000.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/Utilities.h"

namespace slides {

// Kinds of CreateScrollBar: 1 horizontal, any other value vertical (the panes pass 2).
enum : uint32_t { kScrollBarHorizontal = 1, kScrollBarVertical = 2 };
constexpr int32_t kScrollBarRange = 1000;

class IScrollbarManager {
 public:
  virtual QRESULT GetScrollBarWidth(int32_t* width) = 0;                              // 0
  virtual QRESULT CreateScrollBar(uint32_t kind, const QRect& rect, uint32_t* id) = 0;  // 1
  virtual QRESULT DestroyScrollBar(uint32_t id) = 0;                                  // 2
  // In the main window's client coordinates.
  virtual QRESULT GetScrollBarRect(uint32_t id, QRect* rect) = 0;                     // 3
  virtual QRESULT MoveScrollBar(uint32_t id, const QRect& rect) = 0;                  // 4
  // The thumb at position of a range of 1000 less page (page 0x7FFF7FFF: none).
  virtual QRESULT SetScrollBarPos(uint32_t id, int32_t position, int32_t page) = 0;   // 5
  virtual QRESULT RedrawScrollBar(uint32_t id) = 0;                                   // 6
  virtual QRESULT ReservedSlot7() = 0;                                                // 7
  virtual QRESULT ReservedSlot8() = 0;                                                // 8
  // The page value the panes set their thumbs with.
  virtual int32_t GetPageValue() = 0;                                                 // 9

 protected:
  ~IScrollbarManager() = default;
};

}  // namespace slides
