// IPageEngine: what the page pane and the page canvases ask of the page interpreter: a page's
// layout, its display items in batches, its laid-out items one by one, and the switch to
// degraded mode when memory runs short.
#pragma once

#include <cstdint>

#include "common/DLinkedList.h"
#include "common/ResultCode.h"
#include "pdf/viewer/PDFPageItems.h"

namespace pdf {

class DPageLayoutInfo;

// View modes.
enum : uint32_t { kViewModePage = 1, kViewModeWordWrap = 2 };

// The nine words that name a rendering: the page, the mode, the zoom percent, and the wrap
// parameters (three text sizes in twentieths of a point, two thresholds, the width in pixels).
struct PDFViewKey {
  uint32_t page;
  uint32_t mode;
  uint32_t zoom;
  uint32_t small_size;
  uint32_t normal_size;
  uint32_t large_size;
  uint32_t small_threshold;
  uint32_t large_threshold;
  uint32_t width;
};

using DPDFDisplayList = DLinkedList<DPDFDisplayItem>;

class IPageEngine {
 public:
  // The layout info stays the engine's.
  virtual QRESULT LayoutPage(const PDFViewKey* key, DPageLayoutInfo** layout) = 0;
  // The next batch: at most 40 text items, or one image or path, or the end-of-page item;
  // the list stays the engine's until the next call.
  virtual QRESULT GetDisplayItems(const PDFViewKey* key, DPDFDisplayList** items) = 0;
  virtual QRESULT GetNextLayoutItem(const PDFViewKey* key, DPDFDisplayItem* item) = 0;
  virtual QRESULT OnLowMemory(uint8_t alert) = 0;
  virtual ~IPageEngine() = default;
};

// The word-wrap steps over a page's source items (content generation and wrapping), which
// fill the laid-out side of the layout info.
class IPageWrapStep {
 public:
  virtual QRESULT WrapPage(DPageLayoutInfo* layout, const PDFViewKey* key) = 0;
  virtual ~IPageWrapStep() = default;
};

}  // namespace pdf
