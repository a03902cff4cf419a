// The view manager: the one view that shows the open presentation (IPresEditView) and what
// the views share (the text flatteners, the picture cache, a message queue).  Every user action
// on the view goes through it: it forwards the action to the current view and then processes
// the messages the action caused.  It follows the model's data and selection channels and
// finds text across the slides and their notes (IFindEngine).
#pragma once

#include <cstdint>

#include "common/DMessageQueue.h"
#include "common/IListener.h"
#include "common/ResultCode.h"
#include "common/Utilities.h"
#include "common/VString.h"
#include "slides/app/DCanvasManager.h"
#include "slides/app/IFindEngine.h"

class IMessage;

namespace slides {

class DCursor;
class DNotesViewFlattener;
class DOutlineViewFlattener;
class DPictureCache;
class DPowerPointDataChangeMessage;
class DRenderEngine;
class DViewPosition;
class IModel;
class IPresEditView;
struct DTextChange;
struct DViewContext;

// A record handed on by reference: counted, destroyed by its last Release.
class IOpenFileParams {
 public:
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  virtual ~IOpenFileParams() = default;
};

// Where a search stands: the scope (a view mode), the slide, text block (0 for notes text),
// offset and length of the match or of the start, and whether it found one (2: the match was
// replaced) and has started.  The view manager fills the position fields directly.  Offset
// and length are 32-bit so that texts longer than 65,535 characters are searched whole.
class DPresFindResult : public IOpenFileParams {
 public:
  DPresFindResult() = default;
  DPresFindResult(const DPresFindResult&) = delete;
  DPresFindResult& operator=(const DPresFindResult&) = delete;

  uint32_t AddRef() override { return ++ref_count_; }
  uint32_t Release() override;
  // Every field but the reference count becomes 0.
  void Clear();
  uint8_t IsFound() const { return found_; }
  void SetFound(uint8_t flag) { found_ = flag; }
  uint8_t IsStarted() const { return started_; }
  void SetStarted(uint8_t flag) { started_ = flag; }

  uint32_t mode = 0;
  uint32_t slide = 0;
  uint32_t block = 0;
  uint32_t offset = 0;
  uint32_t length = 0;

 protected:
  ~DPresFindResult() override = default;

 private:
  uint32_t ref_count_ = 1;
  uint8_t found_ = 0;
  uint8_t started_ = 0;
};

class DPresViewMgr : public IListener, public IFindEngine {
 public:
  DPresViewMgr() = default;
  DPresViewMgr(const DPresViewMgr&) = delete;
  DPresViewMgr& operator=(const DPresViewMgr&) = delete;
  virtual ~DPresViewMgr();

  uint32_t AddRef() { return ++ref_count_; }
  uint32_t Release();

  // Takes the model and the rectangles, makes the picture cache, the flatteners (attached to
  // the model) and the queue, and registers on channels 2003 (queue), 2002 and 2001.
  QRESULT Attach(IModel* model, const QRect& view, const QRect& text, DViewContext* context);
  // Makes the view of a mode (0x073700FE for a mode no view shows), showing `slide` when
  // `show` is set; 0x7FFF7FFF keeps the current view's slide.
  QRESULT CreateViews(uint32_t mode, uint8_t show, uint32_t slide);
  QRESULT SetViewMode(uint32_t mode, uint8_t show, uint32_t slide);
  QRESULT RestoreViewPosition(DViewPosition* position);
  QRESULT SaveViewPosition(DViewPosition* position);
  QRESULT SetBounds(const QRect& rect);
  QRESULT Refresh();
  QRESULT GoToSlide(uint32_t slide);
  QRESULT ScrollStep(uint32_t kind, int32_t amount);
  QRESULT Scroll(uint32_t kind, int32_t amount);
  // The thumb of a text view's scroll bar moved to thousandths of its pane's range.
  QRESULT ScrollToFraction(uint32_t thousandths, uint32_t scrollbar);
  QRESULT PointerDown(DCanvasPoint point, uint8_t* inside);
  QRESULT PointerUp(DCanvasPoint point, uint8_t* inside);
  QRESULT PointerMove(DCanvasPoint point, uint8_t* inside);
  QRESULT MoveByKey(uint32_t kind, int32_t value);
  QRESULT Paint(const QRect& rect);
  // The current view's mode and slide; -1 (0xFFFFFFFF) without a view.
  uint32_t GetViewMode();
  uint32_t GetCurrentSlide();
  IPresEditView* GetView() const { return view_; }

  QRESULT Receive(uint32_t channel, IMessage* message) override;
  // Finds the request's text from the current position on; stop is set when the search ended
  // without a further match.  A match of the text views becomes the model's selection.
  QRESULT Find(const DFindRequest* request, uint8_t* stop) override;
  // The find state is dropped (the next find starts from the current position).
  void ClearFindState();
  const DPresFindResult* GetFindResult() const { return find_result_; }
  // Drops the messages left in the queue.
  void ClearQueue() { queue_.Clear(); }

  DOutlineViewFlattener* GetSlideTextFlattener() const { return slide_text_; }
  DNotesViewFlattener* GetNotesFlattener() const { return notes_; }
  DPictureCache* GetPictureCache() const { return pictures_; }
  // Whether a view of this mode can be made here.
  static bool CanShowMode(uint32_t mode);

 private:
  QRESULT ProcessQueue();
  QRESULT ShowCurrentSlide();
  QRESULT EnsureViewForSelection(uint8_t* switched, uint8_t flag);
  QRESULT OnDataMessage(IMessage* message);
  QRESULT OnSelectionMessage(IMessage* message);
  QRESULT QueueShowSelection(uint32_t value);
  QRESULT BroadcastNotice(uint32_t kind);
  QRESULT FindInScope(uint8_t* stop);
  QRESULT SearchText(const char16_t* text, uint32_t count, uint32_t from, uint32_t limit,
                     uint32_t* at);
  QRESULT ShowMatch();
  QRESULT Prompt(uint32_t kind, uint32_t* answer);
  QRESULT ChangeRange(const DPowerPointDataChangeMessage* change, DTextChange* range);

  uint32_t ref_count_ = 1;
  DMessageQueue queue_;
  bool queue_registered_ = false;
  bool registered_ = false;
  IModel* model_ = nullptr;
  DViewContext* context_ = nullptr;
  DOutlineViewFlattener* slide_text_ = nullptr;
  DNotesViewFlattener* notes_ = nullptr;
  QRect view_rect_ = {0, 0, 0, 0};
  QRect text_rect_ = {0, 0, 0, 0};
  // Find state.
  DPresFindResult* find_result_ = nullptr;
  uint32_t find_begin_mode_ = 0;
  VString find_text_;
  uint8_t find_busy_ = 0;
  uint8_t resume_after_ = 0;  // the found value of the match a continued search starts after
  uint16_t start_slide_ = 0;
  uint16_t start_block_ = 0;
  uint32_t start_offset_ = 0;
  IPresEditView* view_ = nullptr;
  uint32_t depth_ = 0;
  DPictureCache* pictures_ = nullptr;
  DRenderEngine* engine_ = nullptr;  // owned, shared by the text views' blocks
  DCursor* caret_ = nullptr;         // owned
};

}  // namespace slides
