// The viewer's event interface and its panes: ICoreEventHandler (scroll, draw and pen events),
// the reference-counted pane base DPane and the pane manager DPaneMgr that hands events to its
// panes.
#pragma once

#include <cstdint>

#include "common/DItemList.h"
#include "common/ResultCode.h"
#include "common/Utilities.h"

class DListenerRegistry;
class ICanvas;
class IQrnClassFactory;

namespace pdf {

// Scroll directions.
enum : uint32_t { kScrollUp = 0, kScrollDown = 1, kScrollLeft = 2, kScrollRight = 3 };

class ICoreEventHandler {
 public:
  virtual QRESULT Scroll(uint32_t direction, uint32_t amount) = 0;
  virtual QRESULT UnusedEventA(uintptr_t argument) = 0;
  virtual QRESULT UnusedEventB(uintptr_t argument) = 0;
  virtual QRESULT Draw(const QRect* rect) = 0;
  // The three leading words are not read by the panes; point in window coordinates.
  virtual QRESULT OnPenDown(uintptr_t a, uintptr_t b, uintptr_t c, const QPoint* point,
                            uint8_t* handled) = 0;
  virtual QRESULT OnPenUp(uintptr_t a, uintptr_t b, uintptr_t c, const QPoint* point,
                          uint8_t* handled) = 0;
  virtual QRESULT OnPenMove(uintptr_t a, uintptr_t b, uintptr_t c, const QPoint* point,
                            uint8_t* handled) = 0;
  virtual QRESULT OnEvent(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) = 0;
  virtual ~ICoreEventHandler() = default;
};

class IPane : public ICoreEventHandler {
 public:
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  virtual int32_t GetRefCount() = 0;
  virtual QRESULT SetRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
  virtual QRESULT GetRect(QRect* rect) = 0;
  virtual void SetScrollMode(uint32_t mode) = 0;
  virtual uint32_t GetScrollMode() = 0;
};

// The pane base: every event answers "not implemented"; made with one reference.
class DPane : public IPane {
 public:
  DPane() = default;
  ~DPane() override = default;
  DPane(const DPane&) = delete;
  DPane& operator=(const DPane&) = delete;

  QRESULT Scroll(uint32_t direction, uint32_t amount) override;
  QRESULT UnusedEventA(uintptr_t argument) override;
  QRESULT UnusedEventB(uintptr_t argument) override;
  QRESULT Draw(const QRect* rect) override;
  QRESULT OnPenDown(uintptr_t a, uintptr_t b, uintptr_t c, const QPoint* point,
                    uint8_t* handled) override;
  QRESULT OnPenUp(uintptr_t a, uintptr_t b, uintptr_t c, const QPoint* point,
                  uint8_t* handled) override;
  QRESULT OnPenMove(uintptr_t a, uintptr_t b, uintptr_t c, const QPoint* point,
                    uint8_t* handled) override;
  QRESULT OnEvent(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) override;
  int32_t AddRef() override { return ++ref_count_; }
  int32_t Release() override;
  int32_t GetRefCount() override { return ref_count_; }
  QRESULT SetRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
  QRESULT GetRect(QRect* rect) override;
  void SetScrollMode(uint32_t mode) override { scroll_mode_ = mode; }
  uint32_t GetScrollMode() override { return scroll_mode_; }

 protected:
  // Keeps the factory, canvas and registry (0x7370004 for a null one) and the rectangle.
  QRESULT InitPane(IQrnClassFactory* factory, ICanvas* canvas, DListenerRegistry* registry,
                   const QRect* rect);

  int32_t scale_ = 1;
  IQrnClassFactory* factory_ = nullptr;
  ICanvas* canvas_ = nullptr;
  DListenerRegistry* registry_ = nullptr;
  int32_t ref_count_ = 1;
  QRect rect_{};
  uint32_t scroll_mode_ = 0;
};

// The panes of the view: scroll and draw go to every pane in order, pen events and the
// eighth event to the active pane only.  Each listed pane holds one reference.
class DPaneMgr : public ICoreEventHandler {
 public:
  DPaneMgr() = default;
  ~DPaneMgr() override;
  DPaneMgr(const DPaneMgr&) = delete;
  DPaneMgr& operator=(const DPaneMgr&) = delete;

  QRESULT Scroll(uint32_t direction, uint32_t amount) override;
  QRESULT UnusedEventA(uintptr_t) override { return 0; }
  QRESULT UnusedEventB(uintptr_t) override { return 0; }
  QRESULT Draw(const QRect* rect) override;
  QRESULT OnPenDown(uintptr_t a, uintptr_t b, uintptr_t c, const QPoint* point,
                    uint8_t* handled) override;
  QRESULT OnPenUp(uintptr_t a, uintptr_t b, uintptr_t c, const QPoint* point,
                  uint8_t* handled) override;
  QRESULT OnPenMove(uintptr_t a, uintptr_t b, uintptr_t c, const QPoint* point,
                    uint8_t* handled) override;
  QRESULT OnEvent(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) override;

  // Takes one more reference on the pane.
  QRESULT AddPane(IPane* pane);
  void SetActivePane(IPane* pane) { active_ = pane; }
  IPane* GetActivePane() const { return active_; }
  // Releases every pane, last first.
  QRESULT RemoveAllPanes();
  uint32_t PaneCount() const { return panes_.Count(); }

 private:
  IPane* PaneAt(uint32_t index);

  IPane* active_ = nullptr;
  DItemList panes_;
};

}  // namespace pdf
