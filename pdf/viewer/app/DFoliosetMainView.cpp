// The main window: start-up of the engine on each open, showing and closing a document,
// painting and the window procedure.
#include "pdf/viewer/app/DFoliosetMainView.h"

#include <new>
#include <utility>

#include "common/DListenerRegistry.h"
#include "common/DTimerManagerWin.h"
#include "common/GeneralErrors.h"
#include "common/ICanvas.h"
#include "common/VFile.h"
#include "frame/DeviceModel.h"
#include "frame/FileAssociations.h"
#include "frame/Paths.h"
#include "frame/ResourceModule.h"
#include "frame/RunningInstance.h"
#include "frame/Settings.h"
#include "pdf/viewer/DFoliosetClassFactory.h"
#include "pdf/viewer/DPDFActionManager.h"
#include "pdf/viewer/ViewerMessages.h"

namespace folioset {

namespace {

constexpr UINT kMenuBar = 123;
constexpr uint32_t kLayoutResolution = 144;
constexpr uint32_t kCanvasDpi = 72;
constexpr UINT kOpenDialogTitle = 881;
// Draws the whole window again after a message box covered it during a drawing.
constexpr UINT kRedrawMessage = WM_APP + 1;
// Opens the file that FileToOpen names (a hand-over, the open dialog's choice).
constexpr UINT kOpenRequestedMessage = WM_APP + 2;

DFoliosetMainView* g_main_view = nullptr;

UINT OpenFileMessage() {
  static UINT message = RegisterWindowMessageW(u"kWinMsgOpenFile");
  return message;
}

}  // namespace

DFoliosetMainView* GetMainView() { return g_main_view; }

DFoliosetMainView::DFoliosetMainView() { g_main_view = this; }

DFoliosetMainView::~DFoliosetMainView() {
  ReleaseStartLock(start_lock_);
  if (g_main_view == this) g_main_view = nullptr;
  CloseDocument();
  ReleaseEngine();
  free(zoom_levels_);
  platform_.Unload();
}

void DFoliosetMainView::SetInstance(HINSTANCE instance, HINSTANCE resources) {
  instance_ = instance;
  resources_ = resources;
}

void DFoliosetMainView::RepaintWindow(bool erase) {
  if (main_window_ == nullptr) return;
  InvalidateRect(main_window_, nullptr, erase ? TRUE : FALSE);
  UpdateWindow(main_window_);
}

QRESULT DFoliosetMainView::OpenRequestedFile() {
  bool through_dialog = false;
  if (open_dialog_running_) {
    open_dialog_running_ = 0;
    WCHAR* title = nullptr;
    if (LoadStringAlloc(resources_, kOpenDialogTitle, &title) == kOk && title != nullptr) {
      HWND dialog = FindWindowW(nullptr, title);
      if (dialog != nullptr) SendMessageW(dialog, WM_CLOSE, 0, 0);
    }
    free(title);
    through_dialog = true;
  }
  RepaintWindow(true);
  WCHAR path[kPathCharacters] = {};
  QRESULT result = static_cast<QRESULT>(GetFileToOpen(kFoliosetKey, path, kPathCharacters));
  if (result == kOk) {
    if (through_dialog) SetInitialDir(kFoliosetKey, path);
    result = OpenDocument(path);
  }
  RepaintWindow(false);
  return result;
}

QRESULT DFoliosetMainView::OpenDocument(const WCHAR* path) {
  EnsureFreeMemory(6);
  // The document being read stays aside until the next one shows; its zoom goes to the
  // settings first, as a close would store it, so that the next one opens at that zoom.
  HeldEngine held;
  const bool holding = document_open_ != 0;
  if (holding) {
    SaveViewSettings(kFoliosetKey, page_zoom_index_, wrap_zoom_index_, kKeepViewSetting,
                     kKeepViewSetting, kKeepViewSetting, kKeepViewSetting);
    GetWindowTextW(main_window_, held.title, kPathCharacters);
    SwapEngine(&held);
  }
  bool silent = false;
  QRESULT result = generalErrMemoryError;
  if (CreateEngine() != kOk || action_manager_ == nullptr) {
    silent = true;
  } else {
    delete document_file_;
    document_file_ = new (std::nothrow) VFile();
    if (document_file_ != nullptr) result = document_file_->SetPath(path);
    if (result == kOk) {
      SetWindowTitleFromFile(kTitle, path, main_window_);
      result = ShowDocument();
    }
  }
  if (result == kOk) {
    document_open_ = 1;
    if (holding) DiscardHeld(&held);
    return kOk;
  }
  // What the open built stays until the next open; the file is no longer held.
  if (action_manager_ != nullptr) action_manager_->CloseDocument();
  if (holding) {
    ReleaseEngine();
    SwapEngine(&held);
    if (main_window_ != nullptr && IsWindow(main_window_)) SetWindowTextW(main_window_, held.title);
    RepaintWindow(false);
  } else if (main_window_ != nullptr) {
    SetWindowTextW(main_window_, kTitle);
  }
  if (!silent) ReportError(result);
  return kOk;
}

void DFoliosetMainView::SwapEngine(HeldEngine* held) {
  std::swap(timer_manager_, held->timer_manager);
  std::swap(class_factory_, held->class_factory);
  std::swap(factory_wrapper_, held->factory_wrapper);
  std::swap(registry_, held->registry);
  std::swap(action_manager_, held->action_manager);
  std::swap(canvas_, held->canvas);
  std::swap(document_file_, held->document_file);
  std::swap(zoom_levels_, held->zoom_levels);
  std::swap(zoom_level_count_, held->zoom_level_count);
  std::swap(document_open_, held->document_open);
  std::swap(warn_once_, held->warn_once);
  std::swap(page_count_, held->page_count);
  std::swap(current_page_, held->current_page);
  std::swap(page_zoom_index_, held->page_zoom_index);
  std::swap(wrap_zoom_index_, held->wrap_zoom_index);
  std::swap(window_rect_, held->window_rect);
}

void DFoliosetMainView::DiscardHeld(HeldEngine* held) {
  SwapEngine(held);
  if (action_manager_ != nullptr) action_manager_->CloseDocument();
  ReleaseEngine();
  free(zoom_levels_);
  zoom_levels_ = nullptr;
  SwapEngine(held);
}

QRESULT DFoliosetMainView::CreateEngine() {
  if (!platform_.Load()) return generalErrMemoryError;
  ReleaseEngine();
  timer_manager_ = new (std::nothrow) DTimerManagerWin();
  if (timer_manager_ == nullptr) return generalErrMemoryError;
  QRESULT result = platform_.GetClassFactory(&class_factory_);
  if (result != kOk) return result;
  if (class_factory_ == nullptr) return generalErrNULLPointer;
  factory_wrapper_ = new (std::nothrow) pdf::DFoliosetClassFactory(class_factory_);
  if (factory_wrapper_ == nullptr) return generalErrMemoryError;
  if ((result = CreateCanvas()) != kOk) return result;
  registry_ = new (std::nothrow) DListenerRegistry();
  if (registry_ == nullptr) return generalErrMemoryError;
  registry_->Init();
  if ((result = registry_->Add(pdf::kMainViewChannel, this)) != kOk) return result;
  return CreateActionManager();
}

QRESULT DFoliosetMainView::CreateCanvas() {
  GetWindowRect(main_window_, &window_rect_);
  // Page text is sized in twentieths of a point of page pixels: the fonts are made at 72 dpi.
  factory_wrapper_->SetDisplayDpi(kCanvasDpi);
  QRESULT result = factory_wrapper_->SetHost(main_window_);
  if (result == kOk) {
    uint32_t bits = factory_wrapper_->GetInterfaceVersion() & 0xFFFF;
    (void)bits;  // the canvas's depth is the screen's
    QRect bounds{0, 0, window_rect_.right - window_rect_.left, window_rect_.bottom - window_rect_.top};
    result = factory_wrapper_->CreateCanvas(&canvas_, kCanvasWindow, &bounds);
  }
  if (canvas_ == nullptr) return generalErrMemoryError;
  return result;
}

QRESULT DFoliosetMainView::CreateActionManager() {
  action_manager_ = new (std::nothrow) pdf::DPDFActionManager();
  if (action_manager_ == nullptr) return generalErrMemoryError;
  QRect bounds{};
  QRESULT result = canvas_->GetBounds(&bounds);
  if (result == kOk) {
    result = action_manager_->Init(&bounds, canvas_, factory_wrapper_, registry_, kLayoutResolution);
  }
  return result;
}

QRESULT DFoliosetMainView::ShowDocument() {
  QRESULT result = action_manager_->SetOpenFlags(0);
  if (result == kOk) result = action_manager_->OpenDocument(document_file_);
  uint16_t count = 0;
  if (result == kOk) result = action_manager_->GetPageCount(&count);
  if (result != kOk) return result;
  page_count_ = count;
  current_page_ = 1;
  if (LoadViewSettings(kFoliosetKey, &page_zoom_index_, &wrap_zoom_index_, nullptr, nullptr,
                       nullptr, nullptr) != 0) {
    page_zoom_index_ = kIndexNotSet;
    wrap_zoom_index_ = kIndexNotSet;
  }
  LoadZoomList();
  if ((result = action_manager_->CreatePane()) != kOk) return result;
  if ((result = action_manager_->GoToPage(static_cast<uint16_t>(current_page_))) != kOk) return result;
  if ((result = action_manager_->SetPageView()) != kOk) return result;
  uint32_t level = page_zoom_index_ < zoom_level_count_ ? zoom_levels_[page_zoom_index_] : 1;
  if ((result = ApplyZoom(level, false)) != kOk) return result;
  return action_manager_->SetScrollPosition(0, 0);
}

QRESULT DFoliosetMainView::CloseDocument() {
  if (!document_open_) return kOk;
  QRESULT result = action_manager_ != nullptr ? action_manager_->CloseDocument() : kOk;
  delete document_file_;
  document_file_ = nullptr;
  document_open_ = 0;
  warn_once_ = 1;
  if (main_window_ != nullptr && IsWindow(main_window_)) SetWindowTextW(main_window_, kTitle);
  SaveViewSettings(kFoliosetKey, page_zoom_index_, wrap_zoom_index_, kKeepViewSetting,
                   kKeepViewSetting, kKeepViewSetting, kKeepViewSetting);
  return result;
}

void DFoliosetMainView::ReleaseEngine() {
  delete timer_manager_;
  timer_manager_ = nullptr;
  // The controller holds the canvas and the pages' canvases; it goes before the factories.
  delete action_manager_;
  action_manager_ = nullptr;
  if (canvas_ != nullptr) canvas_->Release();
  canvas_ = nullptr;
  delete factory_wrapper_;
  factory_wrapper_ = nullptr;
  delete class_factory_;
  class_factory_ = nullptr;
  if (registry_ != nullptr) registry_->Init();
  delete registry_;
  registry_ = nullptr;
  delete document_file_;
  document_file_ = nullptr;
}

QRESULT DFoliosetMainView::OnPaint(const RECT* paint) {
  if (closing_) return kOk;
  if (document_open_ && action_manager_ != nullptr) {
    QRESULT result = action_manager_->Paint();
    if (result != kOk) ReportError(result);
    return result;
  }
  if (paint != nullptr && main_window_ != nullptr) {
    HDC dc = GetDC(main_window_);
    RECT client{};
    GetClientRect(main_window_, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW | SYS_COLOR_INDEX_FLAG));
    ReleaseDC(main_window_, dc);
  }
  return kOk;
}

QRESULT DFoliosetMainView::CheckDocumentPresent() {
  WCHAR path[kPathCharacters] = {};
  QRESULT result = DocumentPath(path);
  if (result != kOk) return result;
  HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  DWORD attributes = GetFileAttributesW(path);
  SetCursor(previous);
  RepaintWindow(false);
  if (attributes == INVALID_FILE_ATTRIBUTES) CloseDocument();
  RepaintWindow(true);
  return kOk;
}

QRESULT DFoliosetMainView::DocumentPath(WCHAR* path) {
  if (document_file_ == nullptr) return generalErrNULLPointer;
  WCHAR name[kPathCharacters] = {};
  return document_file_->GetPathParts(path, name);
}

LRESULT DFoliosetMainView::WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  main_window_ = window;
  bool handled = false;
  if (message == OpenFileMessage()) {
    // A hand-over is answered at once, so that a second start never waits on this viewer's
    // alerts; the open itself runs from the message loop.
    PostMessageW(window, kOpenRequestedMessage, 0, 0);
    return 0;
  }
  switch (message) {
    case kOpenRequestedMessage:
      // Under an engine call that waits on the user (an alert, a password prompt) the engine
      // cannot be rebuilt: the open waits until that call is over.
      if (engine_depth_ > 0) {
        open_pending_ = 1;
      } else {
        // The document being read is closed only when the requested one shows.
        OpenRequestedFile();
      }
      return 0;
    case kRedrawMessage:
      RepaintWindow(false);
      return 0;
    case kAlertsMessage:
      ShowPendingAlerts();
      return 0;
    case WM_CREATE: {
      ReleaseStartLock(start_lock_);
      start_lock_ = nullptr;
      SHMENUBARINFO bar{};
      bar.cbSize = sizeof(bar);
      bar.hwndParent = window;
      bar.nToolBarId = kMenuBar;
      bar.hInstRes = resources_;
      if (SHCreateMenuBar(&bar)) menu_bar_ = bar.hwndMB;
      RegisterSuiteFromProgramFolder();
      CheckPdfFileHandler(resources_, window, nullptr);
      break;
    }
    case WM_DESTROY:
      closing_ = 1;
      // Closed while the engine waits on the user: the engine is taken down at the end.
      if (engine_depth_ == 0) {
        CloseDocument();
        ReleaseEngine();
      }
      if (menu_bar_ != nullptr) DestroyWindow(menu_bar_);
      menu_bar_ = nullptr;
      PostQuitMessage(0);
      if (g_main_view == this) g_main_view = nullptr;
      break;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      HDC dc = BeginPaint(window, &paint);
      // The window canvas draws through the paint context, which shows the window as it is
      // now; a context it kept from before (taken while a dialog covered the window) would not.
      if (canvas_ != nullptr && dc != nullptr) canvas_->AttachDC(dc, 0);
      if (!open_dialog_running_) OnPaint(&paint.rcPaint);
      if (canvas_ != nullptr && dc != nullptr) canvas_->DetachDC();
      EndPaint(window, &paint);
      if (redraw_after_message_) {
        redraw_after_message_ = 0;
        PostMessageW(window, kRedrawMessage, 0, 0);
      }
      break;
    }
    case WM_KEYDOWN:
      if (document_open_) OnKeyDown(wparam, lparam, &handled);
      break;
    case WM_TIMER:
      if (wparam == kKeyRepeatTimer) {
        OnKeyRepeatTimer();
        handled = true;
      }
      break;
    case WM_COMMAND:
      if (((wparam >> 16) & 0xFFFF) == 0) OnCommand(window, wparam, lparam, &handled);
      break;
    case WM_INITMENUPOPUP:
      OnInitMenuPopup(reinterpret_cast<HMENU>(wparam), lparam, &handled);
      break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      OnPen(message, wparam, lparam, &handled);
      break;
    case WM_DEVICECHANGE:
      if (document_open_ && wparam == 0x8004) CheckDocumentPresent();
      break;
    default:
      break;
  }
  return handled ? 0 : DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace folioset
