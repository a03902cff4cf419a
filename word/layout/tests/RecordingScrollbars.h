// A scroll bar manager of the tests: it keeps each bar's kind, rectangle, position and page as
// the application's would (bars 9 pixels wide, a thumb reserve of 11), and records every call.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "word/layout/IScrollbarManager.h"
#include "word/layout/ViewErrors.h"

namespace word::viewtest {

class RecordingScrollbars : public word::IScrollbarManager {
 public:
  // One bar's state as last set through the manager; bars holds it under the id that
  // CreateScrollbar gave out.
  struct Bar {
    int32_t kind;
    QRect rect;
    int32_t position;
    int32_t page;
  };

  QRESULT GetScrollbarWidth(int32_t* width) override {
    *width = kWidth;
    return kOk;
  }
  QRESULT CreateScrollbar(int32_t kind, const QRect* rect, uint32_t* id) override {
    *id = next_++;
    // Position and page stay 0 until SetScrollbar is called.
    bars[*id] = Bar{kind, *rect, 0, 0};
    calls.push_back("create " + std::to_string(*id));
    return kOk;
  }
  QRESULT DestroyScrollbar(uint32_t id) override {
    // Logged before the lookup, so a call with an unknown id shows up too.
    calls.push_back("destroy " + std::to_string(id));
    // erase returns how many entries went: 0 for an unknown id or a second destroy.
    return bars.erase(id) == 1 ? kOk : viewErrBadArgument;
  }
  QRESULT GetScrollbarRect(uint32_t id, QRect* rect) override {
    auto bar = bars.find(id);
    if (bar == bars.end()) return viewErrBadArgument;
    *rect = bar->second.rect;
    return kOk;
  }
  // Leaves no entry in calls; a test sees the move in the bar's rect.
  QRESULT MoveScrollbar(uint32_t id, const QRect* rect) override {
    auto bar = bars.find(id);
    if (bar == bars.end()) return viewErrBadArgument;
    bar->second.rect = *rect;
    return kOk;
  }
  QRESULT RedrawScrollbar(uint32_t id) override {
    calls.push_back("redraw " + std::to_string(id));
    return bars.count(id) == 1 ? kOk : viewErrBadArgument;
  }
  // Stores both values as given, without a range check.
  QRESULT SetScrollbar(uint32_t id, int32_t position, int32_t page) override {
    auto bar = bars.find(id);
    if (bar == bars.end()) return viewErrBadArgument;
    bar->second.position = position;
    bar->second.page = page;
    return kOk;
  }
  QRESULT GetMinimumScrollbarHeight(int32_t* height) override {
    *height = kMinimumHeight;
    return kOk;
  }
  QRESULT AdjustScrollbarRect(QRect*) override { return kOk; }
  QRESULT GetThumbReserve(int32_t* reserve) override {
    *reserve = kReserve;
    return kOk;
  }

  static constexpr int32_t kWidth = 9;
  static constexpr int32_t kReserve = 11;
  static constexpr int32_t kMinimumHeight = 20;
  std::map<uint32_t, Bar> bars;
  // Create, destroy and redraw entries in call order, such as "create 1".
  std::vector<std::string> calls;

 private:
  uint32_t next_ = 1;
};

}  // namespace word::viewtest
