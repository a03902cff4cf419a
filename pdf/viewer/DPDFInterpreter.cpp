// DPDFInterpreter: page set-up, passes over the content, the operator dispatch, graphics
// state, colours, paths and the memory rules.  Text and images are in
// DPDFInterpreterText.cpp.
#include "pdf/viewer/DPDFInterpreter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "common/DAlertMessage.h"
#include "common/DListenerRegistry.h"
#include "common/GeneralErrors.h"
#include "common/IPDFImageStream.h"
#include "pdf/reader/DPDFContentParser.h"
#include "pdf/reader/DPDFDocument.h"
#include "pdf/reader/DPDFFont.h"
#include "pdf/reader/DPDFPage.h"
#include "pdf/reader/DPDFPageTree.h"
#include "pdf/reader/PDFOperation.h"
#include "pdf/reader/PDFErrors.h"
#include "pdf/viewer/DPageLayoutInfo.h"
#include "pdf/viewer/DPageProgressBar.h"

namespace pdf {

namespace {

constexpr uint32_t kAlertChannel = 2002;
constexpr uint32_t kAlertNoMemory = 2;
// Compared with the total physical memory that Init reads. A machine below it starts with
// degraded_ set, so LayoutPage goes straight to the low-memory layout and ReadWholePage runs no
// operations.
constexpr uint32_t kDegradedTotalMemory = 900000;

// Separates the failures that LayoutPage turns into the low-memory layout from those it returns to
// its caller. A code missing from this list counts as an ordinary error.
bool IsOutOfMemoryCode(QRESULT result) {
  switch (result) {
    case 0x07370001:
    case 0x07370003:
    case 0x07370102:
    case 0x07370601:
    case 0x07371301:
    case 0x07371401:
    case 0x07371E01: return true;
    default: return false;
  }
}

}  // namespace

void FreeSubpaths(DPDFSubpathList* subpaths) {
  if (subpaths == nullptr) return;
  // Each list entry owns its segment list through a raw pointer. GetAt fills a local copy, and
  // deleting through that copy leaves the pointer in the list dangling until the list itself is
  // deleted below.
  for (uint32_t i = 0; i < subpaths->Count(); ++i) {
    DPDFSubpath subpath{};
    if (subpaths->GetAt(i, &subpath) == kOk) delete subpath.segments;
  }
  delete subpaths;
}

void ReleaseDisplayItem(DPDFDisplayItem* item) {
  if (item == nullptr) return;
  switch (item->kind) {
    case kItemText:
      delete[] item->text.characters;
      if (item->text.font != nullptr) item->text.font->Release();
      break;
    case kItemImage:
      if (item->image.image != nullptr) item->image.image->Release();
      break;
    case kItemPath:
      FreeSubpaths(item->path.subpaths);
      delete item->path.attributes.dash;
      break;
    default: break;
  }
  // Clearing the item nulls its pointers, so releasing the same item again finds nothing to free.
  std::memset(item, 0, sizeof(*item));
}

DPDFInterpreter::DPDFInterpreter() = default;

DPDFInterpreter::~DPDFInterpreter() {
  if (layout_ != nullptr) layout_->Release();
  delete state_;
  for (uint32_t i = 0; i < saved_.Count(); ++i) {
    DPDFGraphicsState* saved = nullptr;
    if (saved_.GetAt(i, &saved) == kOk) delete saved;
  }
  saved_.RemoveAll();
  // Records before read_position_ were freed as soon as they were executed, so only the unread
  // tail still owns anything.
  FreeBuffer(&operations_, read_position_);
  delete progress_;
  DiscardPath();
  ReleaseFonts();
  ReleaseDisplayItems();
  if (pending_set_) ReleaseDisplayItem(&pending_);
}

// May be called again on the same object: the state and the progress bar are reused when they
// already exist. The document, canvas and registry are kept as plain pointers and the destructor
// does not release them, so they must outlive their use here. The registry may be null, which only
// silences the low-memory alert.
QRESULT DPDFInterpreter::Init(DPDFDocument* document, ICanvas* canvas, uint32_t resolution,
                              DListenerRegistry* registry) {
  if (document == nullptr || canvas == nullptr) return generalErrInvalidParameter;
  document_ = document;
  canvas_ = canvas;
  registry_ = registry;
  resolution_ = static_cast<float>(resolution);
  // Zero stands for no page set up, so the next BeginPage with a non-zero number does the full
  // set-up.
  current_page_ = 0;
  page_read_complete_ = 0;
  collect_ = 1;
  layout_counter_ = 0;
  wrap_key_ = PDFViewKey{};
  wrap_key_valid_ = 0;
  MEMORYSTATUS status{};
  ReadMemory(&status);
  if (status.dwTotalPhys < kDegradedTotalMemory) degraded_ = 1;
  if (state_ == nullptr) {
    state_ = new (std::nothrow) DPDFGraphicsState;
    if (state_ == nullptr) return generalErrMemoryError;
  }
  NewGraphicsState(state_);
  if (progress_ == nullptr) {
    progress_ = new (std::nothrow) DPageProgressBar(canvas);
    if (progress_ == nullptr) return generalErrMemoryError;
  }
  progress_->SetCanvas(canvas);
  return kOk;
}

void DPDFInterpreter::ReadMemory(MEMORYSTATUS* status) const {
  // A memory_status_ callback, when set, takes the place of the system call, so the memory rules
  // can run on supplied figures.
  if (memory_status_ != nullptr) {
    memory_status_(status);
  } else {
    GlobalMemoryStatus(status);
  }
}

void DPDFInterpreter::NewGraphicsState(DPDFGraphicsState* state) {
  // Zeroing also wipes ctm, tm and tlm. ResetPass therefore calls SetPageMatrix after this, and
  // points cannot be mapped before that has happened.
  std::memset(state, 0, sizeof(*state));
  state->font_index = -1;
  state->tfs = 12.0f;
  state->line_width = 1.0f;
  state->miter_limit = 10.0f;
}

// ---- matrices and points ----

void DPDFInterpreter::MultiplyMatrix(const float* m1, const float* m2, float* out) {
  // The product is built in a local array because out may be one of the inputs: the cm operator
  // passes ctm as both m2 and out. m1 is applied first, then m2: a move by 5 in x followed by a
  // scale of 2 gives an x offset of 5 * 2 = 10.
  float r[6] = {
      m1[0] * m2[0] + m1[1] * m2[2],         m1[0] * m2[1] + m1[1] * m2[3],
      m1[2] * m2[0] + m1[3] * m2[2],         m1[2] * m2[1] + m1[3] * m2[3],
      m1[4] * m2[0] + m1[5] * m2[2] + m2[4], m1[4] * m2[1] + m1[5] * m2[3] + m2[5],
  };
  std::memcpy(out, r, sizeof(r));
}

void DPDFInterpreter::TransformPoint(float x, float y, const float* m, float* ox, float* oy) {
  float tx = x * m[0] + y * m[2] + m[4];
  float ty = x * m[1] + y * m[3] + m[5];
  *ox = tx;
  *oy = ty;
}

void DPDFInterpreter::TransformToDevice(int32_t x, int32_t y, int32_t* dx, int32_t* dy) const {
  float fx = 0, fy = 0;
  TransformPoint(static_cast<float>(x), static_cast<float>(y), state_->ctm, &fx, &fy);
  *dx = RoundPixel(fx);
  *dy = RoundPixel(fy);
}

void DPDFInterpreter::RotatePoint(int32_t x, int32_t y, int32_t* rx, int32_t* ry) const {
  // Width and height are those of the unrotated page in pixels. With a 100 by 200 box and a
  // rotation of 90, the point (10, 20) becomes (200 - 20, 10) = (180, 10). The inputs are passed
  // by value, so the outputs may be the same variables, as in PathRect. An angle not listed leaves
  // the point as it is.
  int32_t w = box_.width;
  int32_t h = box_.height;
  switch (rotation_) {
    case 90:
    case -270: *rx = h - y; *ry = x; break;
    case 180:
    case -180: *rx = w - x; *ry = h - y; break;
    case 270:
    case -90: *rx = y; *ry = w - x; break;
    default: *rx = x; *ry = y; break;
  }
}

bool DPDFInterpreter::QuarterTurn() const {
  // Must accept the same angles as the quarter-turn cases of RotatePoint, or the layout extent
  // would no longer match the rotated points.
  return rotation_ == 90 || rotation_ == -90 || rotation_ == 270 || rotation_ == -270;
}

// ---- pages ----

QRESULT DPDFInterpreter::SetUpPageGeometry(uint32_t page_number) {
  QRect box{};
  float unit = 1.0f / 72.0f;
  int32_t rotation = 0;
  QRESULT result = document_->GetPageBox(page_number, &box);
  if (result == kOk) result = document_->GetUserUnit(page_number, &unit);
  if (result == kOk) result = document_->GetRotation(page_number, &rotation);
  if (result != kOk) return result;
  // Pixels per user-space unit. At a resolution of 96 and the default unit of 1/72 the scale is
  // about 1.33, so a box 300 units wide becomes about 400 pixels.
  page_scale_ = resolution_ * unit;
  // Written as a negated comparison so that NaN is caught as well as zero and negative values. The
  // fallback is the scale for a unit of 1/72.
  if (!(page_scale_ > 0.0f) || !std::isfinite(page_scale_)) page_scale_ = resolution_ / 72.0f;
  // From here box_ mixes units: x and y stay in user space while width and height are in pixels.
  // SetPageMatrix relies on this, scaling the origin but adding the height as it is.
  box_.x = box.x;
  box_.y = box.y;
  box_.width = std::max(0, TruncatePixel(static_cast<float>(box.width) * page_scale_));
  box_.height = std::max(0, TruncatePixel(static_cast<float>(box.height) * page_scale_));
  rotation_ = rotation;
  SetPageMatrix();
  return kOk;
}

void DPDFInterpreter::SetPageMatrix() {
  // Flips the y axis, since PDF counts upwards and the device downwards. With a scale of 2, an
  // origin of 0 and a height of 1584 pixels, the point (72, 720) maps to (144, -1440 + 1584) =
  // (144, 144).
  float s = page_scale_;
  float m[6] = {s, 0, 0, -s, -static_cast<float>(box_.x) * s,
                static_cast<float>(box_.y) * s + static_cast<float>(box_.height)};
  std::memcpy(state_->ctm, m, sizeof(m));
  const float identity[6] = {1, 0, 0, 1, 0, 0};
  std::memcpy(state_->tm, identity, sizeof(identity));
  std::memcpy(state_->tlm, identity, sizeof(identity));
}

void DPDFInterpreter::SetLayoutExtent() {
  if (layout_ == nullptr) return;
  // On a quarter turn the sides change places, because box_ keeps the unrotated size.
  if (QuarterTurn()) {
    layout_->SetExtent(0, 0, box_.height, box_.width);
  } else {
    layout_->SetExtent(0, 0, box_.width, box_.height);
  }
}

QRESULT DPDFInterpreter::BeginPage(uint32_t page_number) {
  if (document_ == nullptr) return generalErrNotInitialized;
  // Asking for the current page again keeps everything: the fonts, the read position, the graphics
  // state and the layout. Only a change of page goes through the set-up below, which needs the
  // state_ that Init creates.
  if (page_number == current_page_) return kOk;
  if (progress_ != nullptr) progress_->Draw(0);
  ReleaseFonts();
  ReleaseDisplayItems();
  if (pending_set_) {
    ReleaseDisplayItem(&pending_);
    pending_set_ = 0;
  }
  if (layout_ == nullptr) {
    layout_ = new (std::nothrow) DPageLayoutInfo();
    if (layout_ == nullptr) return generalErrMemoryError;
  } else {
    layout_->EmptyAll();
  }
  QRESULT result = layout_->Init();
  if (result != kOk) return result;
  stroke_kind_ = fill_kind_ = 0;
  state_->stroke = state_->fill = QColor{0, 0, 0, 0};
  page_read_complete_ = 0;
  wrap_key_valid_ = 0;
  // The last page's operations belong to the last page's content.
  FreeBuffer(&operations_, read_position_);
  read_position_ = 0;
  content_started_ = 0;
  // Cleared before the geometry is read, so that if this fails no page counts as current and the
  // next call tries the whole set-up again.
  current_page_ = 0;
  if ((result = SetUpPageGeometry(page_number)) != kOk) return result;
  current_page_ = page_number;
  document_->RewindContent();
  // Has to follow SetUpPageGeometry, because the page matrix is built from the new scale and box.
  ResetPass();
  SetLayoutExtent();
  return kOk;
}

// A pass over the content starts from a fresh state under the page matrix.
void DPDFInterpreter::ResetPass() {
  for (uint32_t i = 0; i < saved_.Count(); ++i) {
    DPDFGraphicsState* saved = nullptr;
    if (saved_.GetAt(i, &saved) == kOk) delete saved;
  }
  saved_.RemoveAll();
  // The count belongs to the stack just emptied. Left over, it would swallow the first Q operators
  // of the new pass.
  skipped_saves_ = 0;
  NewGraphicsState(state_);
  stroke_kind_ = fill_kind_ = 0;
  // Must come after NewGraphicsState, which zeroes the matrices.
  SetPageMatrix();
  DiscardPath();
}

uint32_t DPDFInterpreter::ContentSize() {
  // Gives the range of the progress bar. The page is loaded if needed, and a page that cannot be
  // loaded gives 0 instead of an error.
  DPDFPageTree* tree = document_ != nullptr ? document_->GetPageTree() : nullptr;
  if (tree == nullptr || tree->LoadPage(current_page_) != kOk || tree->GetPage() == nullptr) {
    return 0;
  }
  return tree->GetPage()->GetContentSize();
}

uint32_t DPDFInterpreter::ContentPosition() {
  DPDFPageTree* tree = document_ != nullptr ? document_->GetPageTree() : nullptr;
  if (tree == nullptr || tree->GetPage() == nullptr) return 0;
  return tree->GetPage()->GetContentPosition();
}

// Frees the records from index from onwards, then empties the whole array. Callers pass
// read_position_ for operations_ because the records before it are already freed, and they set
// read_position_ back to 0 afterwards so that it does not point into the next batch.
void DPDFInterpreter::FreeBuffer(DGrowRecordArray* buffer, uint32_t from) {
  for (uint32_t i = from; i < buffer->Count(); ++i) {
    DPDFContentParser::FreeOperation(&buffer->Data()[i]);
  }
  buffer->RemoveAll();
}

QRESULT DPDFInterpreter::ReadWholePage(uint32_t page_number) {
  if (page_read_complete_) return kOk;
  // While this is 0, Paint frees finished paths instead of adding them to the display list. Every
  // way out of this method must set it back to 1, or later display passes would lose their paths.
  collect_ = 0;
  if (layout_ == nullptr) {
    layout_ = new (std::nothrow) DPageLayoutInfo();
    if (layout_ == nullptr) {
      collect_ = 1;
      return generalErrMemoryError;
    }
  } else {
    layout_->EmptyAll();
  }
  QRESULT result = layout_->Init();
  if (result == kOk) result = SetUpPageGeometry(page_number);
  if (result != kOk) {
    collect_ = 1;
    return result;
  }
  SetLayoutExtent();
  document_->RewindContent();
  FreeBuffer(&operations_, read_position_);
  read_position_ = 0;
  content_started_ = 0;
  ResetPass();
  DGrowRecordArray buffer(100, 100);
  bool ended = false;
  // Low memory found during an operation also ends the loop. In that case the result is still kOk,
  // but ended stays false and the page is not marked as read.
  while (result == kOk && !ended && !degraded_) {
    FreeBuffer(&buffer, 0);
    result = document_->ReadContent(page_number, per_read_, &buffer);
    if (result != kOk) break;
    // An empty read ends the page just as an end-of-content record does.
    if (buffer.Count() == 0) {
      ended = true;
      break;
    }
    for (uint32_t i = 0; i < buffer.Count(); ++i) {
      uintptr_t* record = buffer.Data()[i].words;
      // Progress is reported on records 0, 8, 16 and so on of each batch, to keep the redraws few.
      if (i % 8 == 0 && progress_ != nullptr) {
        progress_->Update(kProgressWordWrap, 0, static_cast<int32_t>(ContentPosition()), false);
      }
      if (record[0] == kOpEndOfContent) {
        ended = true;
        break;
      }
      QRESULT executed = Execute(record);
      DPDFContentParser::FreeOperation(&buffer.Data()[i]);
      if (executed != kOk) {
        result = executed;
        break;
      }
      if (degraded_) break;
    }
  }
  FreeBuffer(&buffer, 0);
  // Only a page read to its end counts as complete. The content is rewound and the state reset so
  // that a display pass can then start from the beginning.
  if (ended) {
    document_->RewindContent();
    ResetPass();
    current_page_ = page_number;
    page_read_complete_ = 1;
    SetLayoutExtent();
  }
  collect_ = 1;
  return result;
}

QRESULT DPDFInterpreter::LayoutPage(const PDFViewKey* key, DPageLayoutInfo** layout) {
  if (key == nullptr || layout == nullptr) return generalErrInvalidParameter;
  *layout = nullptr;
  if (state_ == nullptr) return generalErrNotInitialized;
  // BeginPage returns early when the page has not changed, so these text values are reset here and
  // not left as an earlier pass set them.
  state_->tl = 0;
  state_->tfs = 12.0f;
  state_->font_index = -1;
  QRESULT result = BeginPage(key->page);
  if (result != kOk) return result;
  // Other modes get the layout as it stands after BeginPage; no content is read for them here.
  if (key->mode != kViewModeWordWrap) {
    *layout = layout_;
    return kOk;
  }
  // The finished layout is reused only while every field of the key compared here is unchanged. A
  // new width alone wraps the page again, but does not read it again, since page_read_complete_
  // stays set.
  if (wrap_key_valid_ && wrap_key_.page == key->page &&
      wrap_key_.small_size == key->small_size && wrap_key_.normal_size == key->normal_size &&
      wrap_key_.large_size == key->large_size &&
      wrap_key_.small_threshold == key->small_threshold &&
      wrap_key_.large_threshold == key->large_threshold && wrap_key_.width == key->width) {
    *layout = layout_;
    return kOk;
  }
  if (degraded_) {
    // Stored before OnLowMemory, which takes the width of the replacement layout from wrap_key_.
    // wrap_key_valid_ is left alone, so this does not mark the key as laid out.
    wrap_key_ = *key;
    result = OnLowMemory(alert_allowed_);
    alert_allowed_ = 0;
    *layout = layout_;
    return result;
  }
  // GetNextLayoutItem then hands out the new layout from its first item.
  layout_counter_ = 0;
  if (!page_read_complete_) {
    if (progress_ != nullptr) {
      progress_->BeginStep(kProgressWordWrap, 0, static_cast<int32_t>(ContentSize()));
    }
    result = ReadWholePage(key->page);
  }
  if (result == kOk && progress_ != nullptr) {
    progress_->BeginStep(kProgressWordWrap, 1,
                         static_cast<int32_t>(layout_->GetSourceItemCount()));
  }
  if (result == kOk) {
    // Only the wrapped result is dropped. The source items have to remain, because a page that is
    // already read is not read again for a new key.
    layout_->EmptyLaidOut();
    if (wrap_ != nullptr) result = wrap_->WrapPage(layout_, key);
  }
  if (result != kOk) {
    // Running out of memory is not reported as an error: the caller gets the emptied low-memory
    // layout and kOk. Other errors are returned with the layout pointer still null.
    if (!IsOutOfMemoryCode(result)) return result;
    wrap_key_ = *key;
    result = OnLowMemory(1);
    *layout = layout_;
    return result;
  }
  wrap_key_ = *key;
  wrap_key_valid_ = 1;
  *layout = layout_;
  return kOk;
}

QRESULT DPDFInterpreter::CheckMemory(uint32_t mode) {
  // The result is kOk both with enough memory and without it. Callers learn of a shortage through
  // degraded_, not through the return value.
  if (degraded_) return kOk;
  // The host reads the memory status from a file: a reading serves the batches of the next
  // few milliseconds.
  DWORD now = GetTickCount();
  // The unsigned subtraction stays right when the tick count wraps: a reading at 0xFFFFFFFE
  // checked at 3 gives an age of 5 ms.
  if (!memory_read_ || now - memory_read_at_ >= kMemoryReadInterval) {
    MEMORYSTATUS status{};
    ReadMemory(&status);
    available_ = status.dwAvailPhys;
    memory_read_at_ = now;
    memory_read_ = 1;
  }
  // Word wrap carries on down to 32768 bytes available, other modes down to 65536. Exactly the
  // floor still passes.
  uint64_t floor = mode == kViewModeWordWrap ? 32768 : 65536;
  if (available_ < floor) {
    memory_read_ = 0;
    return OnLowMemory(mode == kViewModeWordWrap ? alert_allowed_ : 0);
  }
  return kOk;
}

QRESULT DPDFInterpreter::OnLowMemory(uint8_t alert) {
  // Once set, this turns CheckMemory into a no-op, stops ReadWholePage and sends LayoutPage down
  // its low-memory branch.
  degraded_ = 1;
  if (layout_ != nullptr) layout_->EmptyAllAndFreeText();
  if (alert && registry_ != nullptr) {
    auto* message = new (std::nothrow) DAlertMessage(kAlertNoMemory);
    if (message != nullptr) {
      // The alert is used up only if the broadcast succeeded. The reference from new is given back
      // either way.
      if (registry_->Broadcast(kAlertChannel, message) == kOk) alert_allowed_ = 0;
      message->Release();
    }
  }
  // The emptied layout still gets a size: the width of the last wrap key and a height of 20.
  if (layout_ != nullptr) layout_->SetExtent(0, 0, static_cast<int32_t>(wrap_key_.width), 20);
  return kOk;
}

void DPDFInterpreter::ReleaseDisplayItems() {
  for (uint32_t i = 0; i < items_.Count(); ++i) {
    DPDFDisplayList::Node* node = nullptr;
    // Works on the list's own node rather than a copy, so the item in the list is the one that is
    // cleared.
    if (items_.GetNodeAt(i, &node) == kOk) ReleaseDisplayItem(&node->item);
  }
  items_.RemoveAll();
}

QRESULT DPDFInterpreter::AppendItem(const DPDFDisplayItem& item) {
  // On success the list takes over what the item points to. On failure the caller still owns it
  // and must release it, as Paint does.
  QRESULT result = items_.Append(item);
  if (result != kOk) return result;
  // Tells GetDisplayItems that the operation it just ran produced something.
  item_added_ = 1;
  return kOk;
}

QRESULT DPDFInterpreter::GetDisplayItems(const PDFViewKey* key, DPDFDisplayList** items) {
  // Returns the page in batches. Text items gather up to batch_limit_, while any other item
  // travels alone. For text, text, image and then the end of the page, the calls return the two
  // texts, then the image, then an empty list, then the end-of-page item.
  if (key == nullptr || items == nullptr) return generalErrInvalidParameter;
  *items = &items_;
  if (state_ == nullptr) return generalErrNotInitialized;
  QRESULT begun = BeginPage(key->page);
  if ((begun != kOk || !content_started_) && progress_ != nullptr) {
    progress_->BeginStep(kProgressPageView, 0, static_cast<int32_t>(ContentSize()));
  }
  item_added_ = 0;
  // The items of the previous batch are freed here, so a caller must be finished with them before
  // it asks for more.
  ReleaseDisplayItems();
  if (begun != kOk) return begun;
  QRESULT result = CheckMemory(key->mode);
  if (result != kOk) return result;
  if (pending_set_) {
    // The list takes a copy that carries the same pointers, so pending_ is cleared below without
    // being released. If the append fails, pending_set_ stays set and the item is still owned
    // here.
    result = items_.Append(pending_);
    if (result != kOk) return result;
    pending_set_ = 0;
    int32_t kind = pending_.kind;
    std::memset(&pending_, 0, sizeof(pending_));
    // Once the end marker is delivered the pass is wound back, and the next call starts the page
    // again from its beginning.
    if (kind == kItemEndOfPage) {
      page_read_complete_ = 1;
      document_->RewindContent();
      FreeBuffer(&operations_, read_position_);
      read_position_ = 0;
      content_started_ = 0;
      ResetPass();
    } else if (progress_ != nullptr) {
      progress_->Update(kProgressPageView, 0, static_cast<int32_t>(ContentPosition()), true);
    }
    return kOk;
  }
  if (!content_started_) {
    // A new pass: the content from its start, under a fresh state.
    document_->RewindContent();
    FreeBuffer(&operations_, read_position_);
    read_position_ = 0;
    ResetPass();
    content_started_ = 1;
  }
  bool seen_end = false;
  for (;;) {
    if (read_position_ >= operations_.Count()) {
      // Every record has been consumed at this point, so this only empties the array before it is
      // refilled.
      FreeBuffer(&operations_, read_position_);
      read_position_ = 0;
      result = document_->ReadContent(key->page, per_read_, &operations_);
      if (result != kOk) return EndPass(result);
      if (operations_.Count() == 0) {
        seen_end = true;
      }
    }
    // seen_end is tested first because an empty read leaves no record to look at.
    if (!seen_end && operations_.Data()[read_position_].words[0] == kOpEndOfContent) {
      seen_end = true;
      ++read_position_;
    }
    if (seen_end) {
      // The end marker is held back for the next call even when this batch is empty, so it arrives
      // in a list of its own.
      pending_ = DPDFDisplayItem{};
      pending_.kind = kItemEndOfPage;
      pending_set_ = 1;
      break;
    }
    uintptr_t* record = operations_.Data()[read_position_].words;
    // Moved on before Execute, because EndPass frees from read_position_ onwards and this record
    // is freed just below. Otherwise a failing operation would have its record freed twice.
    ++read_position_;
    item_added_ = 0;
    result = Execute(record);
    // Execute nulls the words whose data it takes over, so this frees only what is left in the
    // record.
    DPDFContentParser::FreeOperation(reinterpret_cast<PDFOperation*>(record));
    if (result != kOk) return EndPass(result);
    if (!item_added_) continue;
    DPDFDisplayList::Node* last = nullptr;
    if (items_.GetNodeAt(items_.Count() - 1, &last) != kOk) break;
    if (last->item.kind == kItemText) {
      // Text keeps the batch open until the limit is reached.
      if (items_.Count() < batch_limit_) continue;
      break;
    }
    if (items_.Count() > 1) {
      // A non-text item that follows text is moved to pending_ for the next call. RemoveAt drops
      // only the list entry; the image or path now belongs to pending_. A non-text item that comes
      // first is returned at once.
      pending_ = last->item;
      pending_set_ = 1;
      items_.RemoveAt(items_.Count() - 1);
    }
    break;
  }
  if (progress_ != nullptr) {
    progress_->Update(kProgressPageView, 0, static_cast<int32_t>(ContentPosition()), !seen_end);
  }
  return kOk;
}

// A failing operation ends the pass: the renderer stops at the error, and the next pass
// starts again from the page's beginning rather than where this one stopped.
QRESULT DPDFInterpreter::EndPass(QRESULT result) {
  // The caller's list pointer stays valid but the list is empty, so no half-built batch is drawn.
  // The result is passed through so that callers can return it directly.
  ReleaseDisplayItems();
  if (pending_set_) {
    ReleaseDisplayItem(&pending_);
    pending_set_ = 0;
  }
  document_->RewindContent();
  FreeBuffer(&operations_, read_position_);
  read_position_ = 0;
  content_started_ = 0;
  ResetPass();
  return result;
}

QRESULT DPDFInterpreter::GetNextLayoutItem(const PDFViewKey* key, DPDFDisplayItem* item) {
  if (key == nullptr || item == nullptr) return generalErrInvalidParameter;
  QRESULT result = BeginPage(key->page);
  if (result != kOk) return result;
  ReleaseDisplayItems();
  // The page is read and wrapped on first use, so callers need not call LayoutPage beforehand.
  if (!page_read_complete_) {
    DPageLayoutInfo* layout = nullptr;
    if ((result = LayoutPage(key, &layout)) != kOk) return result;
  }
  if (layout_counter_ % 8 == 0 && progress_ != nullptr) {
    if (layout_counter_ == 0) {
      progress_->BeginStep(kProgressWordWrap, 3,
                           static_cast<int32_t>(layout_->GetLaidOutItemCount()));
    } else {
      progress_->Update(kProgressWordWrap, 3, static_cast<int32_t>(layout_counter_), false);
    }
  }
  if (layout_counter_ < layout_->GetLaidOutItemCount()) {
    result = layout_->GetLaidOutItem(layout_counter_, item);
    ++layout_counter_;
    return result;
  }
  // After the last item comes one end marker, and the counter goes back to 0. With three items,
  // calls one to three return them, the fourth returns the marker and the fifth starts again with
  // the first item.
  std::memset(item, 0, sizeof(*item));
  item->kind = kItemEndOfPage;
  layout_counter_ = 0;
  return kOk;
}

// ---- operations ----

void DPDFInterpreter::SaveState() {
  // A save beyond the limit, or one that fails for lack of memory, is counted instead of stored so
  // that q and Q stay paired. With two saves skipped, the next two Q operators only count down and
  // the third restores a stored state.
  if (saved_.Count() >= kMaxSavedStates) {
    ++skipped_saves_;
    return;
  }
  auto* copy = new (std::nothrow) DPDFGraphicsState(*state_);
  if (copy == nullptr || saved_.Append(copy) != kOk) {
    delete copy;
    ++skipped_saves_;
  }
}

void DPDFInterpreter::RestoreState() {
  // Skipped saves are the innermost ones, so they have to be used up before a stored state is
  // popped.
  if (skipped_saves_ > 0) {
    --skipped_saves_;
    return;
  }
  DPDFGraphicsState* last = nullptr;
  if (saved_.Count() > 0 && saved_.GetAt(saved_.Count() - 1, &last) == kOk) {
    saved_.RemoveAt(saved_.Count() - 1);
    // The saved object itself becomes the current state, so a pointer to the old state_ must not
    // be kept across a Q.
    delete state_;
    state_ = last;
    return;
  }
  NewGraphicsState(state_);
}

namespace {

// Truncated to an integer, the low 8 bits kept.
uint8_t LowByte(float v) {
  // Values wrap instead of saturating: a component of 1.5 gives 382.5, then 382, and the low 8
  // bits are 126. Infinity and NaN give 0.
  if (!std::isfinite(v)) return 0;
  // The bounds are the largest floats that fit an int32_t, which keeps the cast below defined.
  v = std::clamp(v, -2147483520.0f, 2147483520.0f);
  return static_cast<uint8_t>(static_cast<uint32_t>(static_cast<int32_t>(v)) & 0xFF);
}

uint8_t ColourByte(float component) { return LowByte(component * 255.0f); }

uint8_t CmykByte(float c, float k) {
  float cc = c * 255.0f;
  float kk = k * 255.0f;
  // Ink and black are combined on a 0 to 255 scale and then inverted. For c = 0.5 and k = 0.5 this
  // is 63.75 + 127.5 = 191.25, leaving 63.75, which is cut to 63. With k = 1 the result is 0
  // whatever c is.
  return LowByte(255.0f - std::min(255.0f, cc * (1.0f / 255.0f) * (255.0f - kk) + kk));
}

// The string bytes of a text operation, taken from the record.
uint8_t* TakeBytes(uintptr_t* payload) {
  auto* bytes = reinterpret_cast<uint8_t*>(payload[0]);
  // Nulling the word hands the bytes to the receiver, and the later FreeOperation no longer sees
  // them.
  payload[0] = 0;
  return bytes;
}

}  // namespace

void DPDFInterpreter::SetColor(bool stroking, uint32_t kind, const float* v) {
  // Kind 1 reads one component, kind 2 three and kind 3 four. Any other kind gives the all-zero
  // colour.
  QColor color{0, 0, 0, 0};
  switch (kind) {
    case 1: color.red = color.green = color.blue = ColourByte(v[0]); break;
    case 2:
      color.red = ColourByte(v[0]);
      color.green = ColourByte(v[1]);
      color.blue = ColourByte(v[2]);
      break;
    case 3:
      color.red = CmykByte(v[0], v[3]);
      color.green = CmykByte(v[1], v[3]);
      color.blue = CmykByte(v[2], v[3]);
      break;
    default: break;
  }
  if (stroking) {
    state_->stroke = color;
  } else {
    state_->fill = color;
  }
}

QRESULT DPDFInterpreter::Execute(const uintptr_t* record) {
  if (record == nullptr) return generalErrInvalidParameter;
  if (state_ == nullptr) return generalErrNotInitialized;
  // The record is modified in spite of the const parameter: operators that take over an image,
  // string or array null its word.
  auto* words = const_cast<uintptr_t*>(record);
  uintptr_t* p = words + 1;
  float f[6];
  // All six words are decoded both as floats and as integers for every operator, and each case
  // uses the view that suits it. A record must therefore have at least seven readable words, even
  // for operators without operands.
  for (int i = 0; i < 6; ++i) f[i] = WordFloat(p[i]);
  int32_t n[6];
  for (int i = 0; i < 6; ++i) n[i] = WordInt(p[i]);
  DPDFGraphicsState* s = state_;
  switch (record[0]) {
    case kOp_b:
    case kOp_B: return Paint(kPaintFill | kPaintStroke, 1, true);
    case kOp_bStar:
    case kOp_BStar: return Paint(kPaintFill | kPaintStroke, 0, true);
    case kOp_BT: {
      const float identity[6] = {1, 0, 0, 1, 0, 0};
      std::memcpy(s->tm, identity, sizeof(identity));
      std::memcpy(s->tlm, identity, sizeof(identity));
      return kOk;
    }
    case kOp_c: return PathSegment(kSegmentCurve, n);
    case kOp_cm: {
      for (float value : f) {
        // A matrix with an infinite or NaN entry is ignored, because it would spoil every later
        // point.
        if (!std::isfinite(value)) return kOk;
      }
      MultiplyMatrix(f, s->ctm, s->ctm);
      return kOk;
    }
    case kOp_CS: stroke_kind_ = static_cast<uint32_t>(p[0]); return kOk;
    case kOp_cs: fill_kind_ = static_cast<uint32_t>(p[0]); return kOk;
    case kOp_Do: {
      auto* image = reinterpret_cast<IPDFImageStream*>(p[0]);
      p[0] = 0;
      return DrawXObject(image);
    }
    case kOp_f:
    case kOp_F: return Paint(kPaintFill, 1, true);
    case kOp_fStar: return Paint(kPaintFill, 0, true);
    case kOp_G: stroke_kind_ = 1; SetColor(true, 1, f); return kOk;
    case kOp_g: fill_kind_ = 1; SetColor(false, 1, f); return kOk;
    case kOp_h: PathClose(); return kOk;
    case kOp_K: stroke_kind_ = 3; SetColor(true, 3, f); return kOk;
    case kOp_k: fill_kind_ = 3; SetColor(false, 3, f); return kOk;
    case kOp_l: return PathSegment(kSegmentLine, n);
    case kOp_m: return PathBegin(n[0], n[1]);
    case kOp_n: DiscardPath(); return kOk;
    case kOp_q: SaveState(); return kOk;
    case kOp_Q: RestoreState(); return kOk;
    case kOp_re: return PathRect(n[0], n[1], n[2], n[3]);
    case kOp_RG: stroke_kind_ = 2; SetColor(true, 2, f); return kOk;
    case kOp_rg: fill_kind_ = 2; SetColor(false, 2, f); return kOk;
    case kOp_s: return Paint(kPaintStroke, 0, true);
    case kOp_S: return Paint(kPaintStroke, 0, false);
    case kOp_SC:
    // The components are read according to the colour kind last set by CS, G, RG or K; sc and scn
    // do the same with the fill kind.
    case kOp_SCN: SetColor(true, stroke_kind_, f); return kOk;
    case kOp_sc:
    case kOp_scn: SetColor(false, fill_kind_, f); return kOk;
    case kOp_TStar:
    case kOp_Td:
    case kOp_TD: {
      float tx = record[0] == kOp_TStar ? 0.0f : f[0];
      float ty = record[0] == kOp_TStar ? -s->tl : f[1];
      // TD also sets the leading: 0 -14 TD stores 14, so a following T* moves by -14 as well.
      if (record[0] == kOp_TD) s->tl = -ty;
      const float move[6] = {1, 0, 0, 1, tx, ty};
      // The move starts from the line matrix, not from where the last text ended. tm is then set
      // to the new line start.
      MultiplyMatrix(move, s->tlm, s->tlm);
      std::memcpy(s->tm, s->tlm, sizeof(s->tm));
      return kOk;
    }
    case kOp_Tc: s->tc = f[0]; return kOk;
    case kOp_Tf: return SelectFont(f[0], reinterpret_cast<DPDFFont*>(p[1]));
    // TakeBytes clears only p[0], so the length in p[1] is the same whichever argument is
    // evaluated first.
    case kOp_Tj: return ShowText(TakeBytes(p), static_cast<uint32_t>(p[1]));
    case kOp_TJ: {
      auto* list = reinterpret_cast<TextArrayList*>(p[0]);
      p[0] = 0;
      return ShowTextArray(list);
    }
    case kOp_TL: s->tl = f[0]; return kOk;
    case kOp_Tm:
      std::memcpy(s->tm, f, sizeof(s->tm));
      std::memcpy(s->tlm, f, sizeof(s->tlm));
      return kOk;
    case kOp_Ts: s->ts = f[0]; return kOk;
    case kOp_Tw: s->tw = f[0]; return kOk;
    case kOp_Tz: s->tz = f[0]; return kOk;
    case kOp_v: {
      // The first control point of v is the current point, which is already in device space. The
      // negative kind tells PathSegment not to transform it a second time.
      int32_t points[6] = {point_x_, point_y_, n[0], n[1], n[2], n[3]};
      return PathSegment(-kSegmentCurve, points);
    }
    case kOp_y: {
      // For y the second control point is the same as the end point.
      int32_t points[6] = {n[0], n[1], n[2], n[3], n[2], n[3]};
      return PathSegment(kSegmentCurve, points);
    }
    case kOp_Quote: return ShowTextNextLine(TakeBytes(p), static_cast<uint32_t>(p[1]));
    case kOp_DoubleQuote:
      // The string and its length fill the first two words, so the word and character spacing are
      // in the third and fourth.
      s->tw = f[2];
      s->tc = f[3];
      return ShowTextNextLine(TakeBytes(p), static_cast<uint32_t>(p[1]));
    default: return kOk;
  }
}

// ---- paths ----

void DPDFInterpreter::DiscardPath() {
  // The subpath under construction is not yet in the path's list, so it has to be freed
  // separately.
  if (subpath_ != nullptr) {
    delete subpath_->segments;
    delete subpath_;
    subpath_ = nullptr;
  }
  if (path_ != nullptr) {
    FreeSubpaths(path_->subpaths);
    delete path_;
    path_ = nullptr;
  }
  path_segments_ = 0;
}

void DPDFInterpreter::GrowBox(int32_t x, int32_t y) {
  QRect& box = path_->box;
  // The far edges are taken before the origin moves, or they would shift with it. A box at x = 10
  // with width 5 that grows to x = 4 keeps its right edge at 15 and gets width 11. The 64-bit sums
  // cannot overflow.
  int64_t right = int64_t{box.x} + box.width;
  int64_t bottom = int64_t{box.y} + box.height;
  if (x < box.x) box.x = x;
  if (y < box.y) box.y = y;
  right = std::max<int64_t>(right, x);
  bottom = std::max<int64_t>(bottom, y);
  box.width = static_cast<int32_t>(std::min<int64_t>(right - box.x, INT32_MAX));
  box.height = static_cast<int32_t>(std::min<int64_t>(bottom - box.y, INT32_MAX));
}

QRESULT DPDFInterpreter::AppendSubpath() {
  if (subpath_ == nullptr) return kOk;
  // A subpath without segments, such as one from a lone m, is dropped and leaves no empty entry in
  // the path.
  if (subpath_->segments == nullptr || subpath_->segments->Count() == 0) {
    delete subpath_->segments;
    delete subpath_;
    subpath_ = nullptr;
    return kOk;
  }
  QRESULT result = path_->subpaths->Append(*subpath_);
  if (result != kOk) return result;
  // The list entry now owns the segments, so only the outer struct is deleted. If the append
  // fails, subpath_ keeps everything and DiscardPath can still free it.
  delete subpath_;
  subpath_ = nullptr;
  return kOk;
}

QRESULT DPDFInterpreter::PathBegin(int32_t x, int32_t y) {
  int32_t dx = 0, dy = 0;
  TransformToDevice(x, y, &dx, &dy);
  // The current point is kept in rotated device pixels. PathSegment uses it directly as the start
  // of the next segment.
  RotatePoint(dx, dy, &point_x_, &point_y_);
  if (path_ == nullptr) {
    path_ = new (std::nothrow) DPDFPath{};
    if (path_ == nullptr) return generalErrMemoryError;
    path_->subpaths = new (std::nothrow) DPDFSubpathList();
    if (path_->subpaths == nullptr) {
      delete path_;
      path_ = nullptr;
      return generalErrMemoryError;
    }
    // The box starts at the first point, not at the origin, which would otherwise be counted as
    // part of the path.
    path_->box = QRect{point_x_, point_y_, 0, 0};
  }
  // Only a subpath that has segments is closed off. After two m operators in a row the empty
  // subpath is reused and the second point counts.
  if (subpath_ != nullptr && subpath_->segments != nullptr && subpath_->segments->Count() > 0) {
    QRESULT result = AppendSubpath();
    if (result != kOk) return result;
  }
  if (subpath_ == nullptr) {
    subpath_ = new (std::nothrow) DPDFSubpath{nullptr, 0};
    if (subpath_ == nullptr) return generalErrMemoryError;
  }
  GrowBox(point_x_, point_y_);
  return kOk;
}

// kind -kSegmentCurve: a v curve whose first point pair is the current point untransformed.
QRESULT DPDFInterpreter::PathSegment(int32_t kind, const int32_t* points) {
  // A segment needs an earlier m or re. In a display pass this error ends the pass through
  // EndPass.
  if (path_ == nullptr) return pdfErrSyntax;
  int32_t device[6] = {};
  int32_t first = 0;
  if (kind == -kSegmentCurve) {
    device[0] = point_x_;
    device[1] = point_y_;
    first = 1;
    kind = kSegmentCurve;
  }
  int32_t pairs = kind == kSegmentLine ? 1 : 3;
  for (int32_t i = first; i < pairs; ++i) {
    int32_t dx = 0, dy = 0;
    TransformToDevice(points[2 * i], points[2 * i + 1], &dx, &dy);
    RotatePoint(dx, dy, &device[2 * i], &device[2 * i + 1]);
  }
  // Beyond the limit segments are dropped without an error, and the current point stays where it
  // was.
  if (path_segments_ >= kMaxPathSegments) return kOk;
  // After re there is no open subpath, so a following segment opens a new one at the current
  // point.
  if (subpath_ == nullptr) {
    subpath_ = new (std::nothrow) DPDFSubpath{nullptr, 0};
    if (subpath_ == nullptr) return generalErrMemoryError;
  }
  if (subpath_->segments == nullptr) {
    subpath_->segments = new (std::nothrow) DPDFSegmentList();
    if (subpath_->segments == nullptr) return generalErrMemoryError;
  }
  // The start point goes in v[0] and v[1] and the transformed pairs follow, so a line ends at
  // v[2], v[3] and a curve at v[6], v[7]. CloseSegments depends on this order.
  DPDFPathSegment segment{kind, {point_x_, point_y_}};
  for (int32_t i = 0; i < 2 * pairs; ++i) segment.v[2 + i] = device[i];
  QRESULT result = subpath_->segments->Append(segment);
  if (result != kOk) return result;
  ++path_segments_;
  point_x_ = device[2 * pairs - 2];
  point_y_ = device[2 * pairs - 1];
  GrowBox(point_x_, point_y_);
  return kOk;
}

QRESULT DPDFInterpreter::PathRect(int32_t x, int32_t y, int32_t w, int32_t h) {
  // Widened to 64 bits so that negating and adding cannot overflow. A negative size is turned
  // round: x = 10 with w = -4 becomes x = 6 with w = 4.
  int64_t x0 = x, y0 = y, w0 = w, h0 = h;
  if (w0 < 0) {
    x0 += w0;
    w0 = -w0;
  }
  if (h0 < 0) {
    y0 += h0;
    h0 = -h0;
  }
  auto clamp = [](int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN / 2, INT32_MAX / 2));
  };
  int32_t ax = 0, ay = 0, bx = 0, by = 0;
  TransformToDevice(clamp(x0), clamp(y0), &ax, &ay);
  TransformToDevice(clamp(x0 + w0), clamp(y0 + h0), &bx, &by);
  RotatePoint(ax, ay, &ax, &ay);
  RotatePoint(bx, by, &bx, &by);
  // Creates the path if needed, stores any open subpath and leaves a fresh subpath_ for the
  // rectangle. Its corner also remains the current point afterwards.
  QRESULT result = PathBegin(clamp(x0), clamp(y0));
  if (result != kOk) return result;
  // The y flip and the page rotation can swap the corners, so the smaller coordinates are picked
  // again in device space.
  int32_t rx = std::min(ax, bx);
  int32_t ry = std::min(ay, by);
  // A flat rectangle, often used as a rule, keeps a thickness of at least one pixel.
  int64_t rw = std::max<int64_t>(1, std::llabs(int64_t{ax} - bx));
  int64_t rh = std::max<int64_t>(1, std::llabs(int64_t{ay} - by));
  if (subpath_->segments == nullptr) {
    subpath_->segments = new (std::nothrow) DPDFSegmentList();
    if (subpath_->segments == nullptr) return generalErrMemoryError;
  }
  if (path_segments_ < kMaxPathSegments) {
    DPDFPathSegment segment{kSegmentRect,
                            {rx, ry, static_cast<int32_t>(std::min<int64_t>(rw, INT32_MAX)),
                             static_cast<int32_t>(std::min<int64_t>(rh, INT32_MAX))}};
    if ((result = subpath_->segments->Append(segment)) != kOk) return result;
    ++path_segments_;
  }
  // Marked closed so that Paint adds no closing line. If the segment limit kept the rectangle out,
  // AppendSubpath drops the empty subpath.
  subpath_->closed = 1;
  GrowBox(ax, ay);
  GrowBox(bx, by);
  return AppendSubpath();
}

// A closing line from the last end point to the first start point, unless they meet.
void DPDFInterpreter::CloseSegments(DPDFSegmentList* segments) {
  DPDFPathSegment first{}, last{};
  // The list must not be empty; both callers check this first.
  segments->GetAt(0, &first);
  segments->GetAt(segments->Count() - 1, &last);
  // A rectangle segment holds a position and a size, not end points, so no closing line can be
  // worked out from it.
  if (last.kind == kSegmentRect || first.kind == kSegmentRect) return;
  int32_t ex = last.kind == kSegmentCurve ? last.v[6] : last.v[2];
  int32_t ey = last.kind == kSegmentCurve ? last.v[7] : last.v[3];
  if (ex == first.v[0] && ey == first.v[1]) return;
  if (segments->Append(DPDFPathSegment{kSegmentLine, {ex, ey, first.v[0], first.v[1]}}) == kOk) {
    ++path_segments_;
  }
}

void DPDFInterpreter::PathClose() {
  if (subpath_ == nullptr || path_ == nullptr) return;
  DPDFSegmentList* segments = subpath_->segments;
  if (segments != nullptr && segments->Count() > 0) {
    CloseSegments(segments);
    // Keeps Paint from closing the same subpath again.
    subpath_->closed = 1;
    if (AppendSubpath() != kOk) return;
  } else {
    delete segments;
    subpath_->segments = nullptr;
  }
  // Drawing may go on after h without a new m. If this allocation fails, PathSegment tries again
  // when it needs a subpath.
  if (subpath_ == nullptr) subpath_ = new (std::nothrow) DPDFSubpath{nullptr, 0};
}

QRESULT DPDFInterpreter::Paint(int32_t paint, int32_t non_zero, bool close) {
  if (path_ == nullptr) {
    DiscardPath();
    return kOk;
  }
  // The open subpath has to be in the list before the loop below, which closes only what is
  // listed.
  QRESULT result = AppendSubpath();
  if (result != kOk) {
    DiscardPath();
    return result;
  }
  if (close) {
    for (uint32_t i = 0; i < path_->subpaths->Count(); ++i) {
      DPDFSubpathList::Node* node = nullptr;
      if (path_->subpaths->GetNodeAt(i, &node) != kOk) break;
      DPDFSegmentList* segments = node->item.segments;
      if (segments == nullptr || segments->Count() == 0 || node->item.closed) continue;
      CloseSegments(segments);
      node->item.closed = 1;
    }
  }
  DPDFPath* path = path_;
  // Detached so that the DiscardPath below resets the segment count without freeing the path being
  // painted.
  path_ = nullptr;
  path->attributes.stroke = state_->stroke;
  // As long as no fill colour kind has been chosen, a fixed light grey is used in place of the
  // state's colour.
  path->attributes.fill = fill_kind_ != 0 ? state_->fill : QColor{0, 200, 200, 200};
  path->attributes.dash = nullptr;
  path->attributes.dash_phase = state_->dash_phase;
  auto whole = [](float v) {
    // Fractions are cut off, so a width of 1.9 becomes 1 and 0.5 becomes 0. The clamp keeps the
    // cast in range, and a value that is not finite gives 0.
    return std::isfinite(v) ? static_cast<int32_t>(std::clamp(v, -1e9f, 1e9f)) : 0;
  };
  path->attributes.line_width = whole(state_->line_width);
  path->attributes.line_cap = state_->line_cap;
  path->attributes.line_join = state_->line_join;
  path->attributes.miter_limit = whole(state_->miter_limit);
  path->attributes.paint = paint;
  path->attributes.non_zero = non_zero;
  DiscardPath();
  if (collect_) {
    DPDFDisplayItem item{};
    item.kind = kItemPath;
    item.path = *path;
    // The item has taken over the subpath list with the copy, so only the outer struct is deleted.
    delete path;
    result = AppendItem(item);
    if (result != kOk) ReleaseDisplayItem(&item);
    return result;
  }
  // When the page is only being read, nobody receives the path, so it is freed here.
  FreeSubpaths(path->subpaths);
  delete path;
  return kOk;
}

// ---- fonts of the page ----

void DPDFInterpreter::ReleaseFonts() {
  // Both lists hold their own reference to a font, and each entry is released once. Code that adds
  // a font to either list must therefore bring a reference for that entry, even if the other list
  // already has the same font.
  for (uint32_t i = 0; i < width_scales_.Count(); ++i) {
    WidthScaleEntry entry{};
    if (width_scales_.GetAt(i, &entry) == kOk && entry.font != nullptr) entry.font->Release();
  }
  width_scales_.RemoveAll();
  for (uint32_t i = 0; i < fonts_.Count(); ++i) {
    DPDFFont* font = nullptr;
    if (fonts_.GetAt(i, &font) == kOk && font != nullptr) font->Release();
  }
  fonts_.RemoveAll();
}

}  // namespace pdf
