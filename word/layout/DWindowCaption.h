// DWindowCaption: the title bar of a story window (its story's title and a close box) or, of
// kind 0, the bar at the top of the lower half of a split view.  It draws straight on the
// window canvas; a press and release on the close box asks the window list to close the
// window, a drag elsewhere moves the border above the window.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/Utilities.h"

class VString;

namespace word {

class DCanvasManager;

// What the view asks of the program's resource manager (view-context word 8): caption titles
// and the notices of empty stories.
class IViewResources {
 public:
  // The text of a string kind; kinds outside 1 to 24 give "Missing String Resource!".
  virtual QRESULT GetString(int32_t kind, VString* text) = 0;
  // Shows the notice of a kind (3 no footnotes, 4 no endnotes, 5 no comments).
  virtual QRESULT ShowNotice(int32_t kind, bool* shown) = 0;

 protected:
  ~IViewResources() = default;
};

enum : int32_t {
  kCaptionSplitBar = 0,
  kCaptionTextBoxes = 1,
  kCaptionFootnotes = 3,
  kCaptionEndnotes = 4,
  kCaptionComments = 5,
};

// The placeholder bitmaps of the close box, released and pressed.
enum : int32_t { kCloseBoxBitmap = 1, kCloseBoxPressedBitmap = 2 };

class DWindowCaption {
 public:
  DWindowCaption() = default;
  ~DWindowCaption() { canvases_ = nullptr; }
  DWindowCaption(const DWindowCaption&) = delete;
  DWindowCaption& operator=(const DWindowCaption&) = delete;

  // The caption kind of a story window's story (0 for a story without a caption of its own).
  static int32_t KindOfStory(uint32_t story);

  QRESULT Init(DCanvasManager* canvases, IViewResources* resources);
  QRESULT SetKind(int32_t kind);
  void SetPosition(int32_t x, int32_t y, int32_t width);
  void MoveBy(int32_t distance);
  const QRect& GetRect() const { return rect_; }
  int32_t GetKind() const { return kind_; }
  bool IsInCaption(const QPoint& point) const;
  bool IsInCloseBox(const QPoint& point) const;
  QRESULT Draw();
  QRESULT DrawClipped(const QRect* rect);
  QRESULT PointerDown(int32_t button, int32_t clicks, uint32_t flags, const QPoint* point,
                      bool* handled);
  QRESULT PointerMove(int32_t button, int32_t clicks, uint32_t flags, const QPoint* point,
                      bool* handled);
  QRESULT PointerUp(int32_t button, int32_t clicks, uint32_t flags, const QPoint* point,
                    bool* handled);
  int32_t GetDragOffset(const QPoint& point) const;
  QRESULT DrawDragBar(int32_t distance, int32_t scrollbar_width, QRect* rect);

  bool pressed() const { return pressed_ != 0; }
  bool highlighted() const { return highlighted_ != 0; }
  const QRect& close_box() const { return close_box_; }

 private:
  int32_t Unit() const;
  // At the right end, two units in, centred in the caption's height.
  void PlaceCloseBox();
  QRESULT SelectCaptionFont();
  QRESULT DrawCloseBox();

  QRect rect_{0, 0, 0, 0};
  QRect close_box_{0, 0, 0, 0};
  int32_t kind_ = 0;
  DCanvasManager* canvases_ = nullptr;
  IViewResources* resources_ = nullptr;
  int32_t press_y_ = 0;
  uint8_t pressed_ = 0;
  uint8_t pressed_on_close_box_ = 0;
  uint8_t highlighted_ = 0;
};

}  // namespace word
