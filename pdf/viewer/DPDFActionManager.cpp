/*
 * Opens a PDF file as a chain of file stream, document, interpreter and wrap step, and drives the
 * pane that shows it. Init comes first, since it supplies the canvas, registry and pane manager;
 * OpenDocument builds the chain, and CreatePane then hands the interpreter to a new pane. View and
 * zoom requests travel to that pane as messages, and view_mode_, last_view_ and page_zoom_ record
 * what was last accepted so that some repeats can be skipped. Scroll, pen and draw events go to
 * the pane manager instead.
 */
#include "pdf/viewer/DPDFActionManager.h"

#include <new>

#include "common/GeneralErrors.h"
#include "common/ICanvas.h"
#include "common/VFile.h"
#include "common/VFileErrors.h"
#include "pdf/reader/DPDFDocument.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/PDFErrors.h"
#include "pdf/viewer/DPDFInterpreter.h"
#include "pdf/viewer/DPageLayoutPane.h"
#include "pdf/viewer/PDFViewerErrors.h"
#include "pdf/viewer/ViewerMessages.h"
#include "pdf/viewer/WordWrapStep.h"

namespace pdf {

// CloseDocument returns at once when no file was opened, so a pane created without a document is
// still removed and released here. The canvas goes after the pane that was given it.
DPDFActionManager::~DPDFActionManager() {
  CloseDocument();
  if (pane_manager_ != nullptr) pane_manager_->RemoveAllPanes();
  if (pane_ != nullptr) pane_->Release();
  pane_ = nullptr;
  if (canvas_ != nullptr) canvas_->Release();
  canvas_ = nullptr;
  delete pane_manager_;
}

QRESULT DPDFActionManager::Init(const QRect* rect, ICanvas* canvas, IQrnClassFactory* factory,
                                DListenerRegistry* registry, uint32_t resolution) {
  if (canvas == nullptr || registry == nullptr || rect == nullptr) {
    return generalErrInvalidParameter;
  }
  resolution_ = resolution;
  // The new reference is taken before the old one is dropped, so passing the canvas already held
  // cannot destroy it.
  canvas->AddRef();
  if (canvas_ != nullptr) canvas_->Release();
  canvas_ = canvas;
  registry_ = registry;
  factory_ = factory;
  rect_ = *rect;
  // A repeated Init keeps the existing pane manager together with its panes.
  if (pane_manager_ == nullptr) {
    pane_manager_ = new (std::nothrow) DPaneMgr();
    if (pane_manager_ == nullptr) return generalErrMemoryError;
  }
  return kOk;
}

QRESULT DPDFActionManager::SetOpenFlags(uint32_t flags) {
  open_flags_ = flags;
  return kOk;
}

QRESULT DPDFActionManager::OpenDocument(VFile* file) {
  if (file == nullptr) return generalErrInvalidParameter;
  // The previous document goes before the new file is tried, so a failed open leaves no document
  // open.
  CloseDocument();
  file_stream_ = new (std::nothrow) DPDFFileStream();
  if (file_stream_ == nullptr) return generalErrMemoryError;
  QRESULT result = file_stream_->Attach(file);
  // A file too short to hold a header anywhere in the search range is no PDF file either.
  if (result == vfileErrEOF) result = pdfErrNoHeader;
  if (result == kOk) result = file_stream_->SetBufferSize(1000);
  if (result == kOk) {
    document_ = new (std::nothrow) DPDFDocument();
    result = document_ == nullptr ? generalErrMemoryError
                                  : document_->Open(file_stream_, factory_, registry_, open_flags_);
  }
  uint32_t count = 0;
  if (result == kOk) result = document_->GetPageCount(&count);
  // A page tree that yields no page (no /Kids, an empty or broken one) leaves nothing to show:
  // the file is refused as one that cannot be read.
  if (result == kOk && count == 0) result = pdfErrSyntax;
  if (result == kOk) {
    interpreter_ = new (std::nothrow) DPDFInterpreter();
    result = interpreter_ == nullptr
                 ? generalErrMemoryError
                 : interpreter_->Init(document_, canvas_, resolution_, registry_);
  }
  if (result == kOk) {
    // The wrap step takes the interpreter's progress bar, so it can be made only once the
    // interpreter exists.
    wrap_step_ = NewWordWrapStep(canvas_, resolution_, interpreter_->ProgressBar());
    interpreter_->SetWrapStep(wrap_step_);
  }
  // Each step above runs only while result is kOk, so all failures meet here. CloseDocument copes
  // with a half-built chain because file_stream_ was set first and the later members are still
  // null if not reached.
  if (result != kOk) {
    CloseDocument();
    return result;
  }
  // Page numbers are 16 bits wide: a document of 70000 pages counts as 65535, and GoToPage refuses
  // the pages beyond.
  page_count_ = static_cast<uint16_t>(count > 0xFFFF ? 0xFFFF : count);
  return kOk;
}

QRESULT DPDFActionManager::GetPageCount(uint16_t* count) {
  if (count == nullptr) return generalErrInvalidParameter;
  if (document_ == nullptr) return pdfViewerErrNoDocument;
  *count = page_count_;
  return kOk;
}

// Takes over the message and releases it whatever the pane answers. A null message is reported as
// a memory error, which lets callers pass the result of a nothrow new directly. Without a pane the
// message is dropped and kOk returned, so callers record the request as accepted.
QRESULT DPDFActionManager::Send(IMessage* message) {
  if (message == nullptr) return generalErrMemoryError;
  QRESULT result = pane_ != nullptr ? pane_->Receive(kViewChannel, message) : kOk;
  message->Release();
  return result;
}

QRESULT DPDFActionManager::GoToPage(uint16_t page) {
  if (document_ == nullptr) return pdfViewerErrNoDocument;
  // Pages count from 1, so 0 is out of range.
  if (page == 0 || page > page_count_) return pdfViewerErrPageOutOfRange;
  return Send(new (std::nothrow) DGoToPageMessage(page));
}

QRESULT DPDFActionManager::SetWordWrapView(uint32_t width, uint32_t small_threshold,
                                           uint32_t large_threshold, uint32_t small_size,
                                           uint32_t normal_size, uint32_t large_size) {
  // Only the low 16 bits of the width are compared and sent: 0x10320 becomes 0x320, that is 800.
  // The sizes precede the thresholds in LastView, the reverse of the parameter order.
  LastView wanted{kViewModeWordWrap, small_size, normal_size, large_size,
                  small_threshold,   large_threshold, width & 0xFFFF, {0, 0}};
  // Both mode records have to agree, because view_mode_ survives CloseDocument and CreatePane
  // while last_view_ is cleared by them.
  if (view_mode_ == kViewModeWordWrap && last_view_.mode == kViewModeWordWrap &&
      last_view_.small_size == wanted.small_size && last_view_.normal_size == wanted.normal_size &&
      last_view_.large_size == wanted.large_size &&
      last_view_.small_threshold == wanted.small_threshold &&
      last_view_.large_threshold == wanted.large_threshold && last_view_.width == wanted.width) {
    return kOk;
  }
  auto* message = new (std::nothrow) DSetViewModeMessage();
  if (message != nullptr) {
    message->mode = kViewModeWordWrap;
    message->width = wanted.width;
    message->small_size = small_size;
    message->normal_size = normal_size;
    message->large_size = large_size;
    message->small_threshold = small_threshold;
    message->large_threshold = large_threshold;
  }
  // A failed allocation arrives here as null and Send turns it into an error. The view is recorded
  // only after success, so a failed request can be made again without being taken for a repeat.
  QRESULT result = Send(message);
  if (result != kOk) return result;
  view_mode_ = kViewModeWordWrap;
  last_view_ = wanted;
  if (pane_ != nullptr) pane_->SetScrollMode(0);
  return kOk;
}

QRESULT DPDFActionManager::SetPageView() {
  if (view_mode_ == kViewModePage && last_view_.mode == kViewModePage) return kOk;
  auto* message = new (std::nothrow) DSetViewModeMessage();
  if (message != nullptr) message->mode = kViewModePage;
  QRESULT result = Send(message);
  if (result != kOk) return result;
  view_mode_ = kViewModePage;
  // Drops the word-wrap sizes and thresholds, so a later WordWrapZoom is compared with zeros and
  // not with the sizes of the view just left.
  ClearLastView();
  last_view_.mode = kViewModePage;
  if (pane_ != nullptr) pane_->SetScrollMode(1);
  return kOk;
}

QRESULT DPDFActionManager::Zoom(uint8_t zoom) {
  if (zoom == page_zoom_) return kOk;
  QRESULT result = Send(new (std::nothrow) DPageZoomMessage(zoom));
  if (result == kOk) page_zoom_ = zoom;
  return result;
}

QRESULT DPDFActionManager::ZoomToWidth() {
  QRESULT result = Send(new (std::nothrow) DPageZoomToWidth());
  // 0 marks a fitted zoom, whose factor is not known here. If page_zoom_ was 150, a following
  // Zoom(150) differs from 0 and is sent, where it would otherwise be skipped.
  if (result == kOk) page_zoom_ = 0;
  return result;
}

QRESULT DPDFActionManager::ZoomToScreen() {
  QRESULT result = Send(new (std::nothrow) DPageZoomToScreen());
  if (result == kOk) page_zoom_ = 0;
  return result;
}

QRESULT DPDFActionManager::WordWrapZoom(uint32_t small_size, uint32_t normal_size,
                                        uint32_t large_size) {
  // Compares sizes only, whatever the view mode. Storing them in last_view_ afterwards lets
  // SetWordWrapView recognise the same sizes as already in effect.
  if (last_view_.small_size == small_size && last_view_.normal_size == normal_size &&
      last_view_.large_size == large_size) {
    return kOk;
  }
  QRESULT result = Send(new (std::nothrow) DWordWrapZoomMessage(small_size, normal_size, large_size));
  if (result != kOk) return result;
  last_view_.small_size = small_size;
  last_view_.normal_size = normal_size;
  last_view_.large_size = large_size;
  return kOk;
}

QRESULT DPDFActionManager::Scroll(uint32_t direction, uint32_t amount) {
  return pane_manager_ == nullptr ? generalErrNULLPointer : pane_manager_->Scroll(direction, amount);
}

QRESULT DPDFActionManager::UnusedEventA(uintptr_t) { return generalErrNotImplemented; }
QRESULT DPDFActionManager::UnusedEventB(uintptr_t) { return generalErrNotImplemented; }

QRESULT DPDFActionManager::Draw(const QRect* rect) {
  return pane_manager_ == nullptr ? generalErrNULLPointer : pane_manager_->Draw(rect);
}

QRESULT DPDFActionManager::OnPenDown(uintptr_t a, uintptr_t b, uintptr_t c, const QPoint* point,
                                     uint8_t* handled) {
  if (pane_manager_ == nullptr) return generalErrNULLPointer;
  return pane_manager_->OnPenDown(a, b, c, point, handled);
}

QRESULT DPDFActionManager::OnPenUp(uintptr_t a, uintptr_t b, uintptr_t c, const QPoint* point,
                                   uint8_t* handled) {
  if (pane_manager_ == nullptr) return generalErrNULLPointer;
  return pane_manager_->OnPenUp(a, b, c, point, handled);
}

QRESULT DPDFActionManager::OnPenMove(uintptr_t a, uintptr_t b, uintptr_t c, const QPoint* point,
                                     uint8_t* handled) {
  if (pane_manager_ == nullptr) return generalErrNULLPointer;
  return pane_manager_->OnPenMove(a, b, c, point, handled);
}

QRESULT DPDFActionManager::OnEvent(uintptr_t a, uintptr_t b, uintptr_t c, uintptr_t d) {
  return pane_manager_ == nullptr ? generalErrNULLPointer : pane_manager_->OnEvent(a, b, c, d);
}

// Redraws the whole rectangle copied by Init.
QRESULT DPDFActionManager::Paint() { return Draw(&rect_); }

QRESULT DPDFActionManager::GetScrollPosition(int32_t* x, int32_t* y) {
  // Without a pane the position reads as 0, 0 with success.
  if (x == nullptr || y == nullptr) return generalErrInvalidParameter;
  *x = *y = 0;
  if (pane_ != nullptr) pane_->GetScrollPosition(x, y);
  return kOk;
}

QRESULT DPDFActionManager::SetScrollPosition(int32_t x, int32_t y) {
  // Without a pane the position is not kept for a later one, though kOk is returned.
  return pane_ == nullptr ? kOk : pane_->SetScrollPosition(x, y);
}

// Replaces the current pane. The old one is gone before the new one is made, so a failure leaves
// no pane. The interpreter is passed as it stands, so this belongs after OpenDocument, and is
// needed again after each reopening because CloseDocument discards the pane.
QRESULT DPDFActionManager::CreatePane() {
  if (pane_manager_ == nullptr) return generalErrNULLPointer;
  pane_manager_->RemoveAllPanes();
  if (pane_ != nullptr) pane_->Release();
  pane_ = nullptr;
  ClearLastView();
  auto* pane = new (std::nothrow) DPageLayoutPane();
  if (pane == nullptr) return generalErrMemoryError;
  QRESULT result = pane->Init(factory_, canvas_, registry_, interpreter_, &rect_);
  if (result == kOk) result = pane_manager_->AddPane(pane);
  if (result != kOk) {
    pane->Release();
    return result;
  }
  // Has to be set before SetPageView, since Send delivers only to pane_.
  pane_ = pane;
  pane_manager_->SetActivePane(pane);
  return SetPageView();
}

QRESULT DPDFActionManager::CloseDocument() {
  // The file stream is the sign that something is open; a second call does nothing.
  if (file_stream_ == nullptr) return kOk;
  // The pane's page canvases and the interpreter go before the document they read.
  QRESULT result = pane_manager_ != nullptr ? pane_manager_->RemoveAllPanes() : kOk;
  if (pane_ != nullptr) pane_->Release();
  pane_ = nullptr;
  // The interpreter holds a pointer to the wrap step, so it is deleted first.
  delete interpreter_;
  interpreter_ = nullptr;
  delete wrap_step_;
  wrap_step_ = nullptr;
  if (document_ != nullptr) {
    document_->Close();
    document_->ReleaseParser();
    delete document_;
    document_ = nullptr;
  }
  // The stream is closed last because the document was opened on it.
  file_stream_->Close();
  file_stream_->Release();
  file_stream_ = nullptr;
  page_count_ = 0;
  ClearLastView();
  return result;
}

}  // namespace pdf
