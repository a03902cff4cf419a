// The messages the view and its windows and blocks create, and the channels they travel on.
// What has to happen later is never called back directly: it is broadcast, and the view's
// queue on channel 2000 handles it after the current command's own work.
#pragma once

#include <cstdint>
#include <new>

#include "common/DListenerRegistry.h"
#include "common/DMessage.h"
#include "common/Utilities.h"
#include "word/layout/DViewContext.h"
#include "word/layout/ViewErrors.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/ModelMessages.h"

namespace word {

// The model's channels and its selection messages (2004 to 2006) are the model's own.
enum : uint32_t {
  kViewQueueChannel = 2000,     // requests of windows and blocks to the view
  kRedrawChannel = 2007,        // a pane's redraw
  kWindowLayoutChannel = 2008,  // the window layout changed (split, windows closed)
  kHyperlinkChannel = 2009,     // a link to follow, forwarded after a message pass
};

enum : uint32_t {
  kOpenSubWindowMessage = 1,
  kDragScrollMessage = 15,
  kRedrawMessage = 17,
  kTitleBarFocusMessage = 18,
  kWindowLayoutMessage = 19,
  kHyperlinkMessage = 20,
  kWindowClosedMessage = 21,
};

// What the root blocks are asked to show: which end of a range is active (and which range is
// picked), a word the children take, and the show mode.
struct DShowRequest {
  int32_t active_mode;
  int32_t child_word;
  int32_t show_mode;
};

// One story's part of a model data change as the blocks read it: the old and new changed
// range (story positions), the length change, the kind of edit and the nesting levels at the
// change's two ends.
struct DStoryChange {
  uint32_t story;
  int32_t old_start;
  int32_t old_end;
  int32_t new_start;
  int32_t new_end;
  int32_t length_change;
  uint32_t kind;
  int32_t start_level;
  int32_t end_level;
};

// The change of a model message's story record, at nesting level 0 (text outside tables).
DStoryChange StoryChangeOf(const DStoryChangeRecord& record);
// The levels of the text at the change's new ends (how many tables hold it), which route the
// change into the table that holds it.
QRESULT SetChangeLevels(IModel* model, DStoryChange* change);

// The show request of a DShowSelectionMessage mode (1 to 8).
QRESULT GetShowRequestForMode(int32_t mode, DShowRequest* request);

// Asks the view to open a window on a story range.
class DOpenSubWindowMessage : public DMessage {
 public:
  DOpenSubWindowMessage(uint32_t story, int32_t start, int32_t end, int32_t position,
                        const QPoint& point, bool lay_out)
      : DMessage(kOpenSubWindowMessage), story_(story), start_(start), end_(end),
        position_(position), point_(point), lay_out_(lay_out ? 1 : 0) {}
  uint32_t story() const { return story_; }
  int32_t start() const { return start_; }
  int32_t end() const { return end_; }
  int32_t position() const { return position_; }
  const QPoint& point() const { return point_; }
  bool lay_out() const { return lay_out_ != 0; }

 private:
  uint32_t story_;
  int32_t start_;
  int32_t end_;
  int32_t position_;
  int32_t reserved_ = 0;
  QPoint point_;
  uint8_t lay_out_;
};

// Asks the view to scroll while a drag runs outside a block (0 up, 1 down, 2 left, 3 right).
class DDragScrollMessage : public DMessage {
 public:
  DDragScrollMessage(int32_t direction, int32_t speed)
      : DMessage(kDragScrollMessage), direction_(direction), speed_(speed) {}
  int32_t direction() const { return direction_; }
  int32_t speed() const { return speed_; }

 private:
  int32_t direction_;
  int32_t speed_;
};

// A link to follow: action 0 or 1 goes to the bookmark position, 2 writes mail to the address,
// 3 opens it; the trigger is the tap count less one, or 3 when no stylus followed it.
class DHyperlinkMessage : public DMessage {
 public:
  DHyperlinkMessage() : DMessage(kHyperlinkMessage) {}
  ~DHyperlinkMessage() override { delete[] address; }
  DHyperlinkMessage(const DHyperlinkMessage&) = delete;
  DHyperlinkMessage& operator=(const DHyperlinkMessage&) = delete;

  uint32_t action = 3;
  uint32_t trigger = 0;
  char16_t* address = nullptr;  // zero-terminated, owned
  int32_t position = 0;
};

// What lies under a point, for context menus: kind 0 text, 1 a note, comment or text-box mark,
// 2 a link, 3 an object that cannot be shown; flags bit 0: the point is in the selection.
struct DContextInfo {
  uint32_t kind;
  uint32_t flags;
};

class DRedrawMessage : public DMessage {
 public:
  explicit DRedrawMessage(const QRect& rect) : DMessage(kRedrawMessage), rect_(rect) {}
  const QRect& rect() const { return rect_; }

 private:
  QRect rect_;
};

class DTitleBarFocusMessage : public DMessage {
 public:
  DTitleBarFocusMessage() : DMessage(kTitleBarFocusMessage) {}
};

class DWindowClosedMessage : public DMessage {
 public:
  DWindowClosedMessage() : DMessage(kWindowClosedMessage) {}
};

// Broadcasts a message made by its creator on the channel through the context's registry and
// releases the creator's reference; a message that could not be made is out of memory.  The
// broadcast's result is the result.
QRESULT BroadcastViewMessage(const DViewContext* context, uint32_t channel, DMessage* message);

template <typename Message, typename... Args>
QRESULT PostViewMessage(const DViewContext* context, uint32_t channel, Args&&... args) {
  return BroadcastViewMessage(context, channel,
                              new (std::nothrow) Message(static_cast<Args&&>(args)...));
}

// A show-selection message of the mode (1 to 8) on the view's queue.
QRESULT PostShowSelection(const DViewContext* context, int32_t mode);

}  // namespace word
