// The interface through which the view manager drives the view that shows the document (the
// slide view, and the outline and notes views of the text engine), in the slot order the three
// views share.  Views are reference counted and made by the view manager for one view mode.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/Utilities.h"
#include "slides/app/DCanvasManager.h"
#include "slides/ppt/DViewPosition.h"

namespace slides {

class DPictureCache;
class DPowerPointDataChangeMessage;
class DPowerPointFlattener;
class DSelectionChangeMessage;
class IModel;
struct DTextChange;
struct DViewContext;

// The slide show's mode code: no view class shows it.
constexpr uint32_t kViewModeShow = 0x73686F77;  // 'show'

// Scroll kinds of ScrollStep and Scroll.
enum : uint32_t { kScrollUp = 0, kScrollDown = 1, kScrollLeft = 2, kScrollRight = 3 };
// The view's own step (Scroll, ScrollStep) or a whole slide's height (PageDown).
constexpr int32_t kViewOwnStep = 0x7FFF7FFF;

class IPresEditView {
 public:
  virtual uint32_t AddRef() = 0;   // 0
  virtual uint32_t Release() = 0;  // 1
  virtual QRESULT Attach(IModel* model, const QRect& view, const QRect& text,
                         DViewContext* context, DPowerPointFlattener* slide_text,
                         DPowerPointFlattener* notes, DPictureCache* pictures,
                         uint32_t slide) = 0;                          // 2
  virtual QRESULT SetBounds(const QRect& rect) = 0;                    // 3
  virtual QRESULT SetTextBounds(const QRect& rect) = 0;                // 4
  virtual QRESULT SaveViewPosition(DViewPosition* position) = 0;       // 5
  virtual QRESULT RestoreViewPosition(DViewPosition* position) = 0;    // 6
  virtual uint32_t GetViewMode() = 0;                                  // 7
  virtual uint32_t GetCurrentSlide() = 0;                              // 8
  virtual uint8_t HasNeighbour(uint8_t forward) = 0;                   // 9
  virtual QRESULT GoToSlide(uint32_t slide) = 0;                       // 10
  virtual QRESULT ShowSlide(uint32_t slide) = 0;                       // 11
  virtual QRESULT Paint(const QRect& rect) = 0;                        // 12
  virtual QRESULT ScrollStep(uint32_t kind, int32_t amount) = 0;       // 13
  virtual QRESULT Scroll(uint32_t kind, int32_t amount) = 0;           // 14
  virtual QRESULT ScrollToFraction(uint32_t thousandths, uint32_t scrollbar) = 0;  // 15
  virtual QRESULT ScrollBy(uint32_t kind, int32_t amount) = 0;                     // 16
  virtual QRESULT PointerDown(DCanvasPoint point, uint8_t* inside) = 0;            // 17
  virtual QRESULT PointerUp(DCanvasPoint point, uint8_t* inside) = 0;              // 18
  virtual QRESULT PointerMove(DCanvasPoint point, uint8_t* inside) = 0;            // 19
  virtual QRESULT QueryPoint(DCanvasPoint point) = 0;                              // 20
  virtual QRESULT PageDown(uint8_t* at_end, int32_t value) = 0;                    // 21
  virtual QRESULT ScrollThrough() = 0;                                             // 22
  virtual QRESULT MoveByKey(uint32_t kind, int32_t value) = 0;                     // 23
  // Where the selection is brought into the window: horizontal and vertical codes.
  virtual QRESULT SetAlignment(uint8_t horizontal, uint8_t vertical) = 0;  // 24
  virtual QRESULT OnDataRedraw() = 0;                                      // 25
  virtual QRESULT OnDataChange(const DPowerPointDataChangeMessage* change,
                               const DTextChange* range) = 0;  // 26
  virtual QRESULT OnSelectionChange(const DSelectionChangeMessage* change,
                                    uint32_t offset) = 0;                             // 27
  virtual QRESULT OnCursorChange(int16_t slide, int16_t block, uint32_t offset) = 0;  // 28
  virtual ~IPresEditView() = default;                                                 // 29
};

}  // namespace slides
