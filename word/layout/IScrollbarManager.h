// IScrollbarManager: the system scroll bars that the application makes for the view's panes
// (ranges of 0 to 1000, ids counted from 1).
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/Utilities.h"

namespace word {

enum : int32_t { kScrollbarHorizontal = 1, kScrollbarVertical = 2 };

class IScrollbarManager {
 public:
  virtual QRESULT GetScrollbarWidth(int32_t* width) = 0;
  virtual QRESULT CreateScrollbar(int32_t kind, const QRect* rect, uint32_t* id) = 0;
  virtual QRESULT DestroyScrollbar(uint32_t id) = 0;
  virtual QRESULT GetScrollbarRect(uint32_t id, QRect* rect) = 0;
  virtual QRESULT MoveScrollbar(uint32_t id, const QRect* rect) = 0;
  virtual QRESULT RedrawScrollbar(uint32_t id) = 0;
  // The range end becomes 1000 less the page (an unset page counts as 0).
  virtual QRESULT SetScrollbar(uint32_t id, int32_t position, int32_t page) = 0;
  virtual QRESULT GetMinimumScrollbarHeight(int32_t* height) = 0;
  virtual QRESULT AdjustScrollbarRect(QRect* rect) = 0;
  virtual QRESULT GetThumbReserve(int32_t* reserve) = 0;

 protected:
  ~IScrollbarManager() = default;
};

}  // namespace word
