// IParentWindow: the one interface of the view's windows (the view, window lists and panes),
// and DWindowBase, its common behaviour.  Callers never test a window's class: a window list
// answers itself or passes the call to the child concerned.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/Utilities.h"
#include "word/layout/DViewContext.h"

namespace word {

// Puts the view, its window lists and its panes behind one set of virtual calls, so a parent can
// hand a command down to a child through the same methods it was called by. Most calls return a
// QRESULT and write their answer through a pointer. DWindowBase keeps the state that windows share
// and implements a few of the calls; the others stay pure, so a concrete window has to supply
// them. The context, scroll bar manager and parent pointers start out null, so Init has to run
// before code that relies on them.
class IScrollbarManager;
struct DShowRequest;

// A window's place and its layout words (horizontal offset, vertical offset, top position,
// top offset); unset words are filled in by the window.
struct DWindowRecord {
  QRect rect;
  int32_t horizontal_offset;
  int32_t vertical_offset;
  int32_t top_position;
  int32_t top_offset;
};

// HoldsSplitPanes in DWordView compares the first child's kind with kWindowKindList to tell a
// split from a plain view, so a list that did not report kind 2 would leave a split unnoticed.
enum : int32_t { kWindowKindPane = 1, kWindowKindList = 2 };

class IParentWindow {
 public:
  virtual bool IsActiveChild(IParentWindow* child) = 0;
  // Public and virtual, so a window can be deleted through a pointer to this interface;
  // IScrollbarManager keeps its destructor protected and so forbids that.
  virtual ~IParentWindow() = default;
  virtual QRESULT Init(uint32_t story, DViewContext* context, IScrollbarManager* scrollbars,
                       IParentWindow* parent) = 0;
  virtual QRESULT GetShownRange(int32_t* first, int32_t* last) = 0;
  virtual QRESULT GetRect(QRect* rect) = 0;
  virtual QRESULT GetContentRect(QRect* rect) = 0;
  // The record is not const, unlike the rectangle of SetRect, so the window can fill in unset
  // words in place.
  virtual QRESULT SetBounds(DWindowRecord* record, const QPoint* origin) = 0;
  virtual QRESULT SetRect(const QRect* rect, const QPoint* origin) = 0;
  // DWordView declares a ScrollStep without the distance and needs a using declaration to keep
  // this form callable on it, since a name declared in a derived class hides the inherited
  // overloads.
  virtual QRESULT ScrollStep(int32_t direction, int32_t distance, uint32_t scrollbar) = 0;
  virtual QRESULT ScrollPage(int32_t direction, uint32_t scrollbar) = 0;
  virtual QRESULT ScrollToThumb(uint32_t scrollbar, int32_t thumb) = 0;
  virtual bool OwnsScrollbar(uint32_t scrollbar) = 0;
  virtual QRESULT Redraw(const QRect* rect) = 0;
  virtual QRESULT Relayout() = 0;
  virtual QRESULT RedrawRange(uint32_t story, int32_t first, int32_t end, int32_t mode) = 0;
  virtual QRESULT PlaceCaret(uint32_t story, int32_t position, int32_t mode) = 0;
  virtual QRESULT ShrinkFrom(int32_t edge, int32_t amount) = 0;
  virtual QRESULT GrowFrom(int32_t edge, int32_t amount) = 0;
  virtual QRESULT MoveBy(int32_t direction, int32_t amount) = 0;
  virtual QRESULT RemoveHorizontalScrollbar() = 0;
  virtual QRESULT PointerDown(int32_t button, int32_t clicks, uint32_t flags, const QPoint* point,
                              bool* handled) = 0;
  virtual QRESULT PointerUp(int32_t button, int32_t clicks, uint32_t flags, const QPoint* point,
                            bool* handled) = 0;
  virtual QRESULT PointerMove(int32_t button, int32_t clicks, uint32_t flags, const QPoint* point,
                              bool* handled) = 0;
  virtual QRESULT HitTestPart(const QPoint* point, int32_t* part) = 0;
  virtual QRESULT GetCaptionDragOffset(const QPoint* point, int32_t* distance) = 0;
  virtual QRESULT GetMinimumHeight(int32_t* height) = 0;
  virtual QRESULT RedrawCaptionCorner() = 0;
  virtual QRESULT DrawDragBar(int32_t distance, QRect* rect) = 0;
  virtual QRESULT BlockContainsPoint(const QPoint* point, bool* inside) = 0;
  virtual QRESULT HitTest(const QPoint* point, bool* inside) = 0;
  virtual QRESULT MoveCaret(int32_t direction, uint32_t flags) = 0;
  virtual QRESULT ActivateAtSelection(bool* handled) = 0;
  virtual QRESULT ShowSelection(const DShowRequest* request) = 0;
  virtual QRESULT HasHorizontalScrollbar(bool* present, int32_t direction) = 0;
  virtual QRESULT CheckConsistency(uint32_t flag) = 0;
  virtual QRESULT ScrollSelfTest() = 0;
  virtual QRESULT ScrollScreenDown(bool* reached_end) = 0;
  virtual QRESULT SelectAll() = 0;
};

// The fields and the base behaviour of every window.
class DWindowBase : public IParentWindow {
 public:
  DWindowBase() = default;
  ~DWindowBase() override;

  bool IsActiveChild(IParentWindow* child) override;
  QRESULT Init(uint32_t story, DViewContext* context, IScrollbarManager* scrollbars,
               IParentWindow* parent) override;
  QRESULT GetRect(QRect* rect) override;
  QRESULT SetRect(const QRect* rect, const QPoint* origin) override;
  QRESULT PointerDown(int32_t button, int32_t clicks, uint32_t flags, const QPoint* point,
                      bool* handled) override;
  QRESULT PointerUp(int32_t button, int32_t clicks, uint32_t flags, const QPoint* point,
                    bool* handled) override;
  QRESULT HitTest(const QPoint* point, bool* inside) override;

  uint32_t story() const { return story_; }
  DViewContext* context() const { return context_; }
  IParentWindow* parent() const { return parent_; }
  int32_t kind() const { return kind_; }
  // Changes just the upward link. The child lists of the old and the new parent stay as they are,
  // so whoever moves a window between lists has to update those as well.
  void SetParent(IParentWindow* parent) { parent_ = parent; }
  bool pressed() const { return pressed_; }

 protected:
  QRect rect_{0, 0, 0, 0};
  uint32_t story_ = 0;
  DViewContext* context_ = nullptr;
  IScrollbarManager* scrollbars_ = nullptr;
  IParentWindow* parent_ = nullptr;
  // 0 is neither pane nor list, so a concrete window has to set its kind before a parent asks for
  // it.
  int32_t kind_ = 0;
  bool pressed_ = false;
};

}  // namespace word
