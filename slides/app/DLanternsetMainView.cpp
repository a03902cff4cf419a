// The presentation program's main window: its procedure, the menu bars, the hidden text entry,
// painting, keys and characters, the stylus, full screen, the slide show's timer, the view
// manager's notifications and the scroll bars the text views ask for.
#include "slides/app/DLanternsetMainView.h"

#include <cstring>

#include "common/DListenerRegistry.h"
#include "common/DTimerManagerWin.h"
#include "common/VFile.h"
#include "frame/DeviceModel.h"
#include "frame/DialogLayout.h"
#include "frame/FileAssociations.h"
#include "frame/ProgramFolder.h"
#include "frame/ResourceModule.h"
#include "frame/RunningInstance.h"
#include "frame/Settings.h"
#include "host/Host.h"
#include "slides/app/DCursor.h"
#include "slides/app/DImeComposition.h"
#include "slides/app/DPresDocument.h"
#include "slides/app/DWinCanvasManager.h"
#include "slides/app/DWinPlatformExtender.h"
#include "slides/app/DWinResourceManager.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/PresViewMessages.h"

namespace slides {

namespace {

// The one main view, through which the plain window procedures reach their object. The constructor
// sets it; OnDestroy and the destructor clear it.
DLanternsetMainView* g_main_view = nullptr;

constexpr UINT kHibernate = 0x3FF;
constexpr UINT kSetInputMode = 0xDE;
constexpr UINT kGetInputMode = 0xDD;
constexpr WPARAM kDeviceRemoveComplete = 0x8004;
// Height of the text entry, and also how far above the client area it is parked while hidden.
constexpr int kTextEntryHeight = 25;
// aygshell's full-screen states: task bar, input button and start icon hidden, or shown.
constexpr DWORD kFullScreenHide = 0x2A;
constexpr DWORD kFullScreenShow = 0x15;

// The arrow keys' directions: 0 up, 1 down, 2 left, 3 right.
bool ArrowDirection(uint32_t key, uint32_t* direction) {
  switch (key) {
    case VK_LEFT: *direction = 2; return true;
    case VK_UP: *direction = 0; return true;
    case VK_RIGHT: *direction = 3; return true;
    case VK_DOWN: *direction = 1; return true;
    default: return false;
  }
}

// Pixels to drag for a held arrow key, growing with the repeats: 6 for the first two, 12 for the
// third and fourth, 18 up to the sixth, then 26.
int32_t DragStep(uint32_t count) {
  if (count <= 2) return 6;
  if (count <= 4) return 12;
  if (count <= 6) return 18;
  return 26;
}

}  // namespace

DLanternsetMainView* GetLanternsetMainView() { return g_main_view; }

LRESULT LanternsetMainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Messages that arrive before the view is constructed or after OnDestroy get the system's
  // default handling.
  if (g_main_view != nullptr) return g_main_view->WindowProc(window, message, wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT LanternsetEditWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (g_main_view != nullptr) return g_main_view->EditProc(window, message, wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

DLanternsetMainView::DLanternsetMainView() { g_main_view = this; }

DLanternsetMainView::~DLanternsetMainView() {
  // The timer is stopped while timers_ still exists. A document end put off by OnDestroy is made
  // up for here, before the machinery goes.
  StopSlideShowTimer();
  if (end_pending_) EndDocumentMachinery();
  ReleaseMachinery();
  if (g_main_view == this) g_main_view = nullptr;
}

void DLanternsetMainView::SetModules(HINSTANCE instance, HINSTANCE resources,
                                     uint32_t device_model) {
  instance_ = instance;
  resources_ = resources;
  device_model_ = device_model;
}

bool DLanternsetMainView::IsDocumentOpen() const {
  if (controller_ == nullptr || document_file_ == nullptr) return false;
  uint8_t open = 0;
  return controller_->IsOpen(&open) == kOk && open != 0;
}

bool DLanternsetMainView::ResumeRecordExists() const {
  if (IsDocumentOpen()) return false;
  uint32_t id = 0;
  // The cast is needed because LoadCurrentDocument is not a const method; only the record's id is
  // asked for.
  const_cast<DLanternsetMainView*>(this)->LoadCurrentDocument(nullptr, &id, nullptr);
  return id != 0;
}

QRect DLanternsetMainView::ClientRect() const {
  RECT client{};
  if (main_window_ != nullptr) GetClientRect(main_window_, &client);
  return QRect{0, 0, client.right - client.left, client.bottom - client.top};
}

void DLanternsetMainView::Repaint() {
  if (main_window_ == nullptr) return;
  InvalidateRect(main_window_, nullptr, FALSE);
  // While a hold is active the window is only marked invalid, and the paint is left to the last
  // RepaintHold to end.
  if (repaint_holds_ > 0) {
    repaint_pending_ = 1;
    return;
  }
  UpdateWindow(main_window_);
}

DLanternsetMainView::RepaintHold::RepaintHold(DLanternsetMainView* view, bool hold)
    : view_(hold ? view : nullptr) {
  if (view_ != nullptr) ++view_->repaint_holds_;
}

DLanternsetMainView::RepaintHold::~RepaintHold() {
  // Holds nest: with two active, the inner one only lowers the count, and the outer one paints if
  // a Repaint came in between.
  if (view_ == nullptr || --view_->repaint_holds_ > 0 || !view_->repaint_pending_) return;
  view_->repaint_pending_ = 0;
  // The window may have been destroyed while the hold was active.
  if (view_->main_window_ != nullptr && IsWindow(view_->main_window_)) {
    UpdateWindow(view_->main_window_);
  }
}

LRESULT DLanternsetMainView::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Counts nested calls, since a message box or a dialog dispatches further messages while an
  // outer call still runs. OnDestroy reads the depth, and the guard's destructor finishes the work
  // put off until the outermost call returns.
  DepthGuard depth(this);
  main_window_ = window;
  QRESULT result = kOk;
  bool handled = false;
  // The number is given out by the system at run time, so it cannot be a case label and is
  // compared before the switch.
  static const UINT open_file_message = RegisterWindowMessageW(u"kWinMsgOpenFile");
  if (message == open_file_message) {
    // The request is dropped while an owned dialog is up, unless that dialog is the open dialog.
    if (!owned_dialog_active_ || open_dialog_) result = OnOpenFileMessage();
    if (result != kOk) ShowError(result, 0);
    return 0;
  }
  switch (message) {
    case WM_CREATE:
      OnCreate(window);
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    case WM_ACTIVATE:
      OnActivate(wparam, lparam);
      handled = true;
      break;
    case WM_SETFOCUS:
      // The main window hands the focus on, because characters and composition messages are
      // handled in EditProc.
      if (text_entry_ != nullptr) SetFocus(text_entry_);
      handled = true;
      break;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      BeginPaint(window, &paint);
      // BeginPaint and EndPaint run even when nothing is drawn; they validate the window, which
      // would otherwise be sent WM_PAINT again and again.
      if (!open_dialog_) Paint();
      EndPaint(window, &paint);
      return 0;
    }
    case WM_KEYDOWN: {
      uint32_t mode = 0;
      // Outside the slide view the text entry has the focus and EditProc handles the keys, so the
      // key is left to the default here.
      if (IsDocumentOpen() && controller_->GetViewMode(&mode) == kOk && mode == kViewModeSlide) {
        result = OnKeyDown(static_cast<uint32_t>(wparam), lparam, &handled);
        handled = true;
      }
      break;
    }
    case WM_KEYUP:
      if (IsDocumentOpen()) {
        result = OnKeyUp(static_cast<uint32_t>(wparam));
        handled = true;
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      if (IsDocumentOpen()) {
        // The casts to a signed type matter during capture, when the pointer may leave the window:
        // 0xFFFB means x = -5, not 65531.
        DCanvasPoint point{static_cast<int16_t>(lparam & 0xFFFF),
                           static_cast<int16_t>((lparam >> 16) & 0xFFFF)};
        uint8_t taken = 0;
        if (message == WM_LBUTTONDOWN) {
          // Capture brings the moves and the release to this window even when the stylus leaves
          // it.
          SetCapture(window);
          result = controller_->PointerDown(1, 1, 0, point, &taken);
        } else if (message == WM_MOUSEMOVE) {
          result = controller_->PointerMove(1, 1, 0, point, &taken);
        } else {
          ReleaseCapture();
          result = controller_->PointerUp(1, 1, 0, point, &taken);
        }
        if (result == kOk) Repaint();
        handled = true;
      }
      break;
    case WM_VSCROLL:
      if (IsDocumentOpen()) {
        result = OnScrollBar(reinterpret_cast<HWND>(lparam), static_cast<uint32_t>(wparam & 0xFFFF),
                             static_cast<int16_t>((wparam >> 16) & 0xFFFF));
        handled = true;
      }
      break;
    case WM_COMMAND:
      // A high word other than 0 carries a control's notification code, as the text entry sends
      // them; those go to the default handling.
      if (wparam <= 0xFFFF) result = OnCommand(static_cast<UINT>(wparam & 0xFFFF), &handled);
      break;
    case WM_INITMENUPOPUP:
      if (IsDocumentOpen()) {
        result = UpdateMenus(reinterpret_cast<HMENU>(wparam), static_cast<UINT>(lparam & 0xFFFF),
                             &handled);
      }
      break;
    case WM_DEVICECHANGE:
      if (wparam == kDeviceRemoveComplete && IsDocumentOpen()) result = OnCardRemoved();
      handled = true;
      break;
    case WM_HOTKEY:
      // WM_HOTKEY has the virtual key in the high word of lparam.
      if (((lparam >> 16) & 0xFFFF) == VK_ESCAPE) {
        SHSendBackToFocusWindow(message, wparam, lparam);
        handled = true;
      }
      break;
    case kHibernate:
      if (IsDocumentOpen()) {
        uint8_t suspended = 0;
        result = SuspendOrClose(&suspended);
        // The program quits whether or not the document could be suspended; a failure is still
        // shown below.
        PostQuitMessage(0);
      }
      handled = true;
      break;
    default:
      break;
  }
  // Failures of the cases that break out of the switch end here, so the handlers return a result
  // and leave the showing to this line.
  if (result != kOk) ShowError(result, 0);
  return handled ? 0 : DefWindowProcW(window, message, wparam, lparam);
}

void DLanternsetMainView::OnCreate(HWND window) {
  main_window_ = window;
  ReleaseStartLock(start_lock_);
  start_lock_ = nullptr;
  ShowMenuBar(0);
  QRect client = ClientRect();
  // The entry is a real edit control that lies outside the client area: in a window 240 wide it
  // starts at x 241 and y -25. It can hold the focus and serve the input method without being
  // seen.
  text_entry_ = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE, client.width + 1,
                                -kTextEntryHeight, client.width, kTextEntryHeight, window, nullptr,
                                instance_, nullptr);
  if (text_entry_ != nullptr) {
    // The control's own procedure is kept, because EditProc passes on to it what it does not take
    // itself.
    text_entry_proc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        text_entry_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LanternsetEditWindowProc)));
    SendMessageW(text_entry_, kSetInputMode, 0, 1);
    SetFocus(text_entry_);
  }
  WCHAR folder[kProgramFolderSize] = {};
  if (GetProgramFolder(folder) == kOk) WriteSuiteRegistration(folder);
  CheckSlideshowFileHandler(resources_, window, nullptr);
  registration_done_ = 1;
}

DLanternsetMainView::DepthGuard::~DepthGuard() {
  // Only the outermost call goes on, when no method of the view is left on the stack that could
  // still use the document.
  if (--view_->depth_ != 0) return;
  view_->StoreDeferredRecord();
  if (view_->end_pending_) view_->EndDocumentMachinery();
}

void DLanternsetMainView::EndDocumentMachinery() {
  // Cleared first: a message dispatched while the document is being suspended passes through a
  // DepthGuard of its own, which would otherwise start the ending again.
  end_pending_ = 0;
  uint8_t suspended = 0;
  SuspendOrClose(&suspended);
  CleanTempFolder(1);
  ReleaseMachinery();
}

void DLanternsetMainView::OnDestroy() {
  StopSlideShowTimer();
  // Destroyed under a call that waits on the user (a message box of the views or the model):
  // the document and the machinery go once that call has returned.
  if (depth_ > 1) {
    end_pending_ = 1;
  } else {
    EndDocumentMachinery();
  }
  if (menu_bar_ != nullptr) DestroyWindow(menu_bar_);
  menu_bar_ = main_bar_window_ = find_bar_window_ = nullptr;
  PostQuitMessage(0);
  // Later messages, such as WM_NCDESTROY, then go to DefWindowProcW. The guard of the running call
  // keeps its own pointer to the view and still works.
  if (g_main_view == this) g_main_view = nullptr;
}

void DLanternsetMainView::OnActivate(WPARAM wparam, LPARAM lparam) {
  if ((wparam & 0xFFFF) == WA_INACTIVE) {
    // The key-up of a held shift key would go to the other window, so the state is reset here and
    // again on activation.
    shift_down_ = 0;
    HWND other = reinterpret_cast<HWND>(lparam);
    // On deactivation lparam names the window that takes over. If the main window owns it, it is
    // treated as a dialog of the program, which holds back the open-file message.
    if (other != nullptr && GetWindow(other, GW_OWNER) == main_window_) owned_dialog_active_ = 1;
    if (slide_show_running_) {
      // A running show ends when the window loses the activation, and full screen is left first so
      // that the bars are there for the next window.
      if (full_screen_) ToggleFullScreen();
      EndSlideShow();
    }
  } else {
    owned_dialog_active_ = 0;
    shift_down_ = 0;
  }
}

void DLanternsetMainView::ReleaseMachinery() {
  // Takes the machinery down from its users to what they use. The controller goes before the
  // canvas manager, the timers and the blocker list, because the caret it hands out holds pointers
  // to all three. Each pointer is nulled, so a second call, as from the destructor after
  // OnDestroy, finds nothing left to do.
  for (HWND bar : scroll_bars_) {
    if (bar != nullptr && IsWindow(bar)) DestroyWindow(bar);
  }
  scroll_bars_.clear();
  DropSelectionEditor();
  delete controller_;
  controller_ = nullptr;
  delete canvases_;
  canvases_ = nullptr;
  if (registry_ != nullptr) {
    // The view unsubscribes from both channels before the registry that lists it is deleted.
    registry_->Remove(kViewNoticeChannel, this);
    registry_->Remove(2002, this);
    delete registry_;
    registry_ = nullptr;
  }
  delete timers_;
  timers_ = nullptr;
  delete resource_manager_;
  resource_manager_ = nullptr;
  delete blockers_;
  blockers_ = nullptr;
  if (platform_ != nullptr) platform_->Release();
  platform_ = nullptr;
  delete document_file_;
  document_file_ = nullptr;
  if (clipboard_file_ != nullptr) clipboard_file_->Close();
  delete clipboard_file_;
  clipboard_file_ = nullptr;
}

void DLanternsetMainView::ShowMenuBar(int which) {
  // A reference, so that the new handle is stored further down in the member for the bar asked
  // for.
  HWND& wanted = which == 0 ? main_bar_window_ : find_bar_window_;
  if (wanted != nullptr && menu_bar_ == wanted) return;
  if (menu_bar_ != nullptr) DestroyWindow(menu_bar_);
  // The old bar is gone by now, so its handle is cleared in both members. If the new bar cannot be
  // created, the view is left without one and the next call tries again.
  menu_bar_ = main_bar_window_ = find_bar_window_ = nullptr;
  find_bar_shown_ = 0;
  SHMENUBARINFO bar{};
  bar.cbSize = sizeof(bar);
  bar.hwndParent = main_window_;
  bar.nToolBarId = which == 0 ? kMainMenuBar : kFindMenuBar;
  bar.hInstRes = resources_;
  if (!SHCreateMenuBar(&bar)) return;
  menu_bar_ = bar.hwndMB;
  wanted = menu_bar_;
  find_bar_shown_ = which == 1 ? 1 : 0;
  SendMessageW(menu_bar_, 0x593, VK_ESCAPE, 0x30003);
}

void DLanternsetMainView::Paint() {
  if (IsDocumentOpen()) {
    // Direct drawing is on just for the paint. AllowBackgroundDraw reads it and lets the caret
    // draw meanwhile, except in the slide view.
    canvases_->SetDirectDrawing(1);
    QRESULT rc = controller_->Paint(ClientRect());
    canvases_->SetDirectDrawing(0);
    if (rc != kOk) ShowError(rc, 0);
    return;
  }
  // Without a document the client area is simply filled with the system's window colour.
  HDC dc = GetDC(main_window_);
  RECT client{};
  GetClientRect(main_window_, &client);
  HBRUSH brush = GetSysColorBrush(COLOR_WINDOW);
  FillRect(dc, &client, brush);
  ReleaseDC(main_window_, dc);
}

void DLanternsetMainView::BeginWaitCursor() {
  // Only the outermost begin saves the cursor; an inner one would save the wait cursor and leave
  // it standing at the end.
  if (wait_depth_++ == 0) saved_cursor_ = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

void DLanternsetMainView::EndWaitCursor() {
  // An end without a begin is ignored; the count is unsigned and would wrap around.
  if (wait_depth_ == 0) return;
  if (--wait_depth_ == 0) SetCursor(saved_cursor_);
}

// The text views' scroll bars: lines and pages by the arrows and the track, the dragged thumb
// as thousandths of the pane (the bar's range is 1000 less the page).
QRESULT DLanternsetMainView::OnScrollBar(HWND bar, uint32_t request, int32_t position) {
  uint32_t id = 0;
  for (size_t i = 0; i < scroll_bars_.size(); ++i) {
    // Ids are the position in the list plus one. Destroyed bars leave a null slot, which is
    // skipped.
    if (scroll_bars_[i] != nullptr && scroll_bars_[i] == bar) id = static_cast<uint32_t>(i + 1);
  }
  if (id == 0) return kOk;
  QRESULT rc = kOk;
  switch (request) {
    case 0:
    case 1: rc = controller_->ScrollByKey(request, static_cast<int32_t>(id)); break;
    case 2:
    // Requests 2 and 3 are page up and page down; taking 2 off gives the directions 0 and 1.
    case 3: rc = controller_->ScrollByPad(request - 2, static_cast<int32_t>(id)); break;
    case 4:
    case 5: {
      // With a page of 200 the range is 800, so a thumb at 400 becomes 400 * 1000 / 800 = 500, the
      // middle. Positions outside the range are clamped, and a range of 0 gives 0 instead of a
      // division by zero.
      const int32_t range = kScrollBarRange - GetPageValue();
      const int32_t at = position < 0 ? 0 : position > range ? range : position;
      rc = controller_->ScrollToFraction(range > 0 ? static_cast<uint32_t>(at * kScrollBarRange / range) : 0, id);
      break;
    }
    default: return kOk;
  }
  Repaint();
  return rc;
}

// ---- The text entry ----

LRESULT DLanternsetMainView::EditProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const bool open = IsDocumentOpen();
  QRESULT result = kOk;
  switch (message) {
    case WM_SETFOCUS:
      // Gives the entry back the input mode noted when it lost the focus; 0x7FFE7FFE here and -1
      // below mean that there is none to restore.
      if (open && GetScreenLayout() == 2 && input_mode_ != 0x7FFE7FFE)
        SendMessageW(window, kSetInputMode, 0, input_mode_);
      if (open && device_model_ == 2 && device_input_mode_ != -1)
        SendMessageW(window, kSetInputMode, 0, device_input_mode_);
      break;
    case WM_KILLFOCUS:
      if (open && GetScreenLayout() == 2)
        input_mode_ = static_cast<int32_t>(SendMessageW(window, kGetInputMode, 0, 0));
      // Only the lowest bit of the mode is looked at: set, it is noted as 1 for the next focus,
      // otherwise as -1, which restores nothing.
      if (open && device_model_ == 2)
        device_input_mode_ = (SendMessageW(window, kGetInputMode, 0, 0) & 1) != 0 ? 1 : -1;
      break;
    case WM_KEYDOWN:
      if (open) {
        bool taken = false;
        result = OnKeyDown(static_cast<uint32_t>(wparam), lparam, &taken);
        if (result != kOk) ShowError(result, 0);
        // A key the document has taken must not reach the edit control, whose own caret would move
        // as well.
        if (taken) return 0;
      }
      // The shift state is followed here because OnKeyDown extends the selection by it.
      if (IsDeviceShiftKey(static_cast<uint32_t>(wparam), static_cast<uint32_t>(lparam)))
        shift_down_ = 1;
      break;
    case WM_KEYUP:
      if (IsDeviceShiftKey(static_cast<uint32_t>(wparam), static_cast<uint32_t>(lparam)))
        shift_down_ = 0;
      if (open) {
        result = OnKeyUp(static_cast<uint32_t>(wparam));
        if (result != kOk) ShowError(result, 0);
      }
      break;
    case WM_CHAR: {
      // Characters are swallowed without a document and while edit_control_enabling_ is set, so
      // none of them collect in the hidden entry.
      if (!open || edit_control_enabling_) return 0;
      bool taken = false;
      result = OnChar(static_cast<uint32_t>(wparam), lparam, &taken);
      if (result != kOk) ShowError(result, 0);
      if (taken) return 0;
      break;
    }
    case WM_IME_STARTCOMPOSITION:
      if (no_predictive_text_) return 0;
      if (open) RefreshTextMirror();
      break;
    case WM_IME_ENDCOMPOSITION:
      if (no_predictive_text_) return 0;
      if (open && selection_editor_ != nullptr) {
        // While the flag is set, Receive ignores the edit notice. Otherwise it could hide the
        // mirror, and with it release the editor whose method is still running.
        edit_busy_ = 1;
        result = selection_editor_->EndComposition();
        edit_busy_ = 0;
        if (result != kOk) ShowError(result, 0);
        Repaint();
        HideTextMirror();
      }
      break;
    case WM_IME_COMPOSITION:
      if (no_predictive_text_) return 0;
      if (open) {
        // RefreshTextMirror can leave the editor null, as it does on device models other than 5,
        // so the editor is then fetched directly.
        if (selection_editor_ == nullptr) RefreshTextMirror();
        if (selection_editor_ == nullptr) result = controller_->GetSelectionEditor(&selection_editor_);
        // Has to come before the update, which reads the base; it also drops a composition left
        // over from another block.
        if (result == kOk) result = selection_editor_->SyncWithSelection();
        std::u16string composed;
        if (result == kOk) GetImeComposition(window, &composed);
        // An empty composition changes nothing in the document.
        if (result == kOk && !composed.empty()) {
          VString text;
          result = text.SetWide(composed.data(), static_cast<uint32_t>(composed.size()), kVStringUtf16LE);
          edit_busy_ = 1;
          if (result == kOk) result = selection_editor_->UpdateComposition(&text);
          edit_busy_ = 0;
        }
        if (result != kOk) ShowError(result, 0);
        Repaint();
      }
      break;
    default:
      break;
  }
  // What was not taken above goes on to the edit control, so that its own input handling keeps
  // working.
  if (text_entry_proc_ != nullptr) return CallWindowProcW(text_entry_proc_, window, message, wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

QRESULT DLanternsetMainView::OnChar(uint32_t character, LPARAM lparam, bool* handled) {
  *handled = false;
  uint32_t mode = 0;
  QRESULT rc = controller_->GetViewMode(&mode);
  // A missing document counts as nothing to do rather than as an error.
  if (rc != kOk) return rc == kDocErrNoDocument ? kOk : rc;
  // The slide view and the show take no typed text; the character stays unhandled.
  if (mode == kViewModeSlide || mode == kViewModeShow) return kOk;
  if (blockers_ == nullptr || blockers_->state != 2) return kOk;
  canvases_->SetDirectDrawing(1);
  if (character == 8) {
    // Set for the call so that Receive leaves the mirror alone; it is brought up to date right
    // after.
    edit_busy_ = 1;
    rc = controller_->DeleteBackward();
    edit_busy_ = 0;
    if (device_model_ == 5) RefreshTextMirror(); else HideTextMirror();
    *handled = true;
  } else if (character == 13) {
    // Enter on the navigation pad switches the selection mode, while Enter on a keyboard breaks
    // the paragraph.
    if (IsNavigationPadKey(13, static_cast<uint32_t>(lparam))) {
      ToggleSelectMode(0);
    } else {
      rc = controller_->InsertParagraphBreak();
      RefreshTextMirror();
    }
    *handled = true;
  } else if (character >= 32) {
    VString text;
    WCHAR one[2] = {static_cast<WCHAR>(character), 0};
    rc = text.SetWideZ(one, 1);
    if (rc == kOk) rc = controller_->InsertText(text);
    RefreshTextMirror();
    *handled = true;
  }
  canvases_->SetDirectDrawing(0);
  // An unhandled or failed character causes no repaint.
  if (*handled && rc == kOk) Repaint();
  return rc;
}

QRESULT DLanternsetMainView::GetImeComposition(HWND control, std::u16string* text) {
  text->clear();
  HIMC context = ImmGetContext(control);
  // A control without an input context gives an empty text and no error, which the caller treats
  // as no change.
  if (context == nullptr) return kOk;
  // The first call asks for the size in bytes, the second fills the buffer. 6 bytes are 3 UTF-16
  // characters.
  LONG bytes = ImmGetCompositionStringW(context, GCS_COMPSTR, nullptr, 0);
  if (bytes > 0) {
    text->assign(static_cast<size_t>(bytes) / 2, u'\0');
    LONG got = ImmGetCompositionStringW(context, GCS_COMPSTR, text->data(), static_cast<DWORD>(bytes));
    // Cuts the text to what was really copied; a negative result is an error code and leaves it
    // empty.
    text->resize(got > 0 ? static_cast<size_t>(got) / 2 : 0);
  }
  ImmReleaseContext(control, context);
  return kOk;
}

void DLanternsetMainView::DropSelectionEditor() {
  // Gives back the reference that GetSelectionEditor handed to the view. Clearing the pointer
  // makes the next refresh fetch the editor anew.
  if (selection_editor_ != nullptr) selection_editor_->Release();
  selection_editor_ = nullptr;
}

// On device model 5 the text entry lies over the caret's line holding up to 25 characters of the
// caret's block before it, so that the predictive input sees the words being typed.
void DLanternsetMainView::RefreshTextMirror() {
  if (device_model_ != 5 || no_predictive_text_ || text_entry_ == nullptr || !IsDocumentOpen()) {
    HideTextMirror();
    return;
  }
  if (selection_editor_ == nullptr && controller_->GetSelectionEditor(&selection_editor_) != kOk) {
    HideTextMirror();
    return;
  }
  DPresSelection context;
  // The sync comes first, because GetCaretContext subtracts the base offset that it sets.
  QRESULT rc = selection_editor_->SyncWithSelection();
  if (rc == kOk) rc = selection_editor_->GetCaretContext(&context);
  // Over a range that is not the composition there is nothing to show.
  if (rc != kOk || (!context.IsCaret() && !selection_editor_->IsComposing())) {
    HideTextMirror();
    return;
  }
  const int32_t caret = context.active_offset;
  // A caret at 40 gives the characters from 15 to 39, a caret at 10 the ten before it.
  const int32_t from = caret < 25 ? 0 : caret - 25;
  VString before;
  if (caret < 0 ||
      selection_editor_->GetTextBefore(DImePosition{context.active_slide, context.active_block, from},
                                       static_cast<uint32_t>(caret - from), &before) != kOk ||
      before.ConvertTo(kVStringUtf16LE) != kOk) {
    HideTextMirror();
    return;
  }
  // Without a caret to go by, the entry lies across the top of the window.
  QRect line{0, 0, ClientRect().width, kTextEntryHeight};
  DCursor* cursor = nullptr;
  if (controller_->GetCaret(&cursor) == kOk && cursor != nullptr) {
    QRect at{};
    cursor->GetRect(&at);
    line.y = at.y;
    // The entry is never lower than its standard height, even over a line of small text.
    line.height = at.height < kTextEntryHeight ? kTextEntryHeight : at.height;
  }
  MoveWindow(text_entry_, line.x, line.y, line.width, line.height, FALSE);
  SetWindowTextW(text_entry_, before.GetWide() != nullptr ? before.GetWide() : u"");
  // Puts the entry's own caret behind the copied text, where the document's caret stands.
  SendMessageW(text_entry_, EM_SETSEL, static_cast<WPARAM>(caret - from), caret - from);
}

void DLanternsetMainView::HideTextMirror() {
  // Hiding also releases the selection editor, which is why it must not happen during a call to
  // that editor; edit_busy_ guards against it.
  DropSelectionEditor();
  if (text_entry_ == nullptr) return;
  QRect client = ClientRect();
  MoveWindow(text_entry_, client.width + 1, -kTextEntryHeight, client.width, kTextEntryHeight,
             FALSE);
  SendMessageW(text_entry_, EM_SETSEL, 0, 0);
  SetWindowTextW(text_entry_, u"");
}

// ---- Keys ----

QRESULT DLanternsetMainView::OnKeyDown(uint32_t key, LPARAM lparam, bool* handled) {
  *handled = false;
  // Bit 30 of lparam is set when the key was already down. A first press therefore resets the
  // count to 0, and the repeats count 1, 2, 3 and so on.
  key_repeat_count_ = (lparam & (1 << 30)) == 0 ? 0 : key_repeat_count_ + 1;
  uint32_t direction = 0;
  // Other keys stay unhandled, so the caller may pass them on.
  if (!ArrowDirection(key, &direction)) return kOk;
  uint32_t mode = 0;
  QRESULT rc = controller_->GetViewMode(&mode);
  if (rc != kOk) return rc;
  const bool pad = IsNavigationPadKey(key, static_cast<uint32_t>(lparam)) != 0;
  uint32_t slide_before = 0;
  controller_->GetCurrentSlide(&slide_before);
  // The pad scrolls in every view; the other arrow keys scroll or drag in the slide view and the
  // show, and move the caret in the text views.
  if (pad || mode == kViewModeSlide || mode == kViewModeShow) {
    if (pad) {
      rc = controller_->ScrollByPad(direction, 0x7FFF7FFF);
    } else if (key_repeat_count_ > 0) {
      rc = DragSlide(direction, key_repeat_count_);
    } else {
      rc = controller_->ScrollByKey(direction, 0x7FFF7FFF);
    }
    if (rc == kOk && slide_show_running_) {
      uint32_t slide_after = 0;
      controller_->GetCurrentSlide(&slide_after);
      // When the key has changed the slide during a show, the timer starts afresh, so the new
      // slide gets its own time and not the rest of the former one's.
      if (slide_after != slide_before) {
        StopSlideShowTimer();
        StartAdvanceTimer();
      }
    }
    if (rc == kOk && !pad) {
      // The program's own auto-repeat while the key is held.
      Sleep(50);
      // The high bit tells that the key is still down. The message is posted with bit 30 set, so
      // its handler counts it as a repeat and DragStep grows. Without the check the slide would
      // run on after the key was let go.
      if ((GetAsyncKeyState(static_cast<int>(key)) & 0x8000) != 0)
        PostMessageW(main_window_, WM_KEYDOWN, key, lparam | (1 << 30));
    }
  } else {
    // A caret key extends the selection in selection mode or with shift held, and otherwise just
    // moves the caret.
    rc = controller_->MoveCaret(direction, (select_mode_ || shift_down_) ? 1 : 0);
    if (device_model_ == 5) RefreshTextMirror(); else HideTextMirror();
  }
  *handled = true;
  if (rc == kOk) Repaint();
  return rc;
}

// Moves the slide by playing a stylus stroke from the middle of the window. Up drags downwards so
// that the part above comes into view: in a client of 240 by 320, a count of 3 goes from (120,
// 160) to (120, 172).
QRESULT DLanternsetMainView::DragSlide(uint32_t direction, uint32_t count) {
  QRect client = ClientRect();
  DCanvasPoint centre{client.width / 2, client.height / 2};
  DCanvasPoint to = centre;
  int32_t step = DragStep(count);
  switch (direction) {
    case 0: to.y += step; break;
    case 1: to.y -= step; break;
    case 2: to.x += step; break;
    default: to.x -= step; break;
  }
  uint8_t taken = 0;
  QRESULT rc = controller_->PointerDown(1, 1, 0, centre, &taken);
  if (rc == kOk) rc = controller_->PointerMove(1, 1, 0, to, &taken);
  if (rc == kOk) rc = controller_->PointerUp(1, 1, 0, to, &taken);
  return rc;
}

QRESULT DLanternsetMainView::OnKeyUp(uint32_t key) {
  if (!full_screen_) return kOk;
  uint32_t mode = 0;
  if (controller_ != nullptr) controller_->GetViewMode(&mode);
  bool leave = key == VK_ESCAPE;
  // Which keys leave full screen depends on the model. On 2 and 3, F1 and F2 count only in the
  // slide view and key 229 only in the others; elsewhere F1 and F2 count in every view.
  if (device_model_ == 2 || device_model_ == 3) {
    if (mode == kViewModeSlide && (key == VK_F1 || key == VK_F2)) leave = true;
    if (mode != kViewModeSlide && key == 229) leave = true;
  } else if (key == VK_F1 || key == VK_F2) {
    leave = true;
  }
  if (!leave) return kOk;
  QRESULT rc = ToggleFullScreen();
  // Leaving full screen by a key also ends a running show; without one this has no effect.
  EndSlideShow();
  return rc;
}

void DLanternsetMainView::ToggleSelectMode(int force) {
  // A call with force set does not turn the mode on, it can only leave it.
  if (force == 0 && !select_mode_) {
    select_mode_ = 1;
    return;
  }
  select_mode_ = 0;
  uint8_t copy_enabled = 0;
  // An enabled copy command is the sign that something is selected. The caret then goes one step
  // left without extending.
  if (controller_ != nullptr &&
      controller_->QueryCommandState(kCommandKindCopy, &copy_enabled) == kOk && copy_enabled) {
    controller_->MoveCaret(2, 0);
  }
  Repaint();
}

// ---- Full screen and the slide show ----

QRESULT DLanternsetMainView::ToggleFullScreen() {
  // The flag changes first and picks the branch, so the rest of the method works for the new
  // state.
  full_screen_ = full_screen_ ? 0 : 1;
  if (full_screen_) {
    if (menu_bar_ != nullptr) CommandBar_Show(menu_bar_, FALSE);
    SHFullScreen(main_window_, kFullScreenHide);
    MoveWindow(main_window_, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
               TRUE);
  } else {
    if (menu_bar_ != nullptr) CommandBar_Show(menu_bar_, TRUE);
    SHFullScreen(main_window_, kFullScreenShow);
    RECT work{};
    // The work area leaves out the task bar, which the full-screen rectangle covers.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    MoveWindow(main_window_, work.left, work.top, work.right - work.left, work.bottom - work.top,
               TRUE);
    // The bar shown again takes the activation with it; the keys stay with the main window.
    SetActiveWindow(main_window_);
  }
  QRect client = ClientRect();
  QRESULT rc = kOk;
  // The canvases get the new size before the controller's bounds are set, so that the views are
  // laid out over canvases that already fit.
  if (canvases_ != nullptr) rc = canvases_->Resize(client);
  // A fitted slide is fitted to the new client anew: the resize's scaling by one side's ratio
  // made it wider than the full screen (cut off in the show) and a pixel short after it.
  if (rc == kOk && canvases_ != nullptr && canvases_->FitMode()) rc = canvases_->SetZoom(0, 1);
  if (rc == kOk && controller_ != nullptr && IsDocumentOpen()) rc = controller_->SetBounds(client);
  Repaint();
  return rc;
}

QRESULT DLanternsetMainView::StartSlideShow() {
  if (!IsDocumentOpen()) return kOk;
  BeginWaitCursor();
  int16_t first = 0, last = 0;
  QRESULT rc = controller_->GetShowRange(&first, &last);
  // A negative first slide is taken as 0, because the cast to unsigned would turn it into a huge
  // index.
  if (rc == kOk) rc = controller_->GoToSlide(first > 0 ? static_cast<uint32_t>(first) : 0);
  uint8_t switched = 0;
  if (rc == kOk) rc = controller_->SetViewMode(kViewModeSlide, &switched);
  if (rc == kOk) {
    // Applies the first entry of the zoom list that is 0; a list without one leaves the zoom as it
    // is.
    for (size_t i = 0; i < zoom_list_.size(); ++i) {
      if (zoom_list_[i] == 0) {
        rc = ApplyZoom(static_cast<uint32_t>(i), kViewModeSlide);
        if (rc == kOk) rc = controller_->Refresh();
        break;
      }
    }
  }
  // Checked because the toggle would leave full screen if it were already on.
  if (rc == kOk && !full_screen_) rc = ToggleFullScreen();
  if (rc == kOk) StartAdvanceTimer();
  // Runs after a failure too, so that the wait cursor's count stays balanced.
  EndWaitCursor();
  Repaint();
  return rc;
}

void DLanternsetMainView::StartAdvanceTimer() {
  // Set before the early returns: a show without a timer still counts as running, so the keys and
  // the loss of activation treat it as one.
  slide_show_running_ = 1;
  if (timers_ == nullptr || controller_ == nullptr) return;
  uint32_t slide = 0;
  int32_t milliseconds = 0;
  if (controller_->GetCurrentSlide(&slide) != kOk) return;
  // A slide without automatic advance (lndmErrNoAutoAdvance) waits for the keys.
  if (controller_->GetAdvanceTime(slide, &milliseconds) != kOk || milliseconds < 0) return;
  // One timer serves one slide; OnTimer starts the next after it has moved on.
  timers_->SetTimer(static_cast<uint32_t>(milliseconds), this, 0, &slide_show_timer_);
}

void DLanternsetMainView::StopSlideShowTimer() {
  if (slide_show_timer_ != 0 && timers_ != nullptr) timers_->KillTimer(slide_show_timer_);
  slide_show_timer_ = 0;
}

void DLanternsetMainView::EndSlideShow() {
  StopSlideShowTimer();
  slide_show_running_ = 0;
}

QRESULT DLanternsetMainView::OnTimer(uint32_t, uint32_t) {
  // The timer has fired and is gone, so its id is forgotten and StopSlideShowTimer will not kill
  // it a second time.
  slide_show_timer_ = 0;
  if (!IsDocumentOpen()) {
    slide_show_running_ = 0;
    return kOk;
  }
  uint32_t slide = 0;
  int16_t count = 0, first = 0, last = 0;
  QRESULT rc = controller_->GetCurrentSlide(&slide);
  if (rc == kOk) rc = controller_->GetSlideCount(&count);
  if (rc == kOk) rc = controller_->GetShowRange(&first, &last);
  // Slides count from 0, so with 10 slides the show moves on up to slide 9. A last slide above 0
  // ends it sooner: with last 4, slide 3 still goes to 4, and slide 4 ends the show.
  if (rc == kOk && slide + 1 < static_cast<uint32_t>(count) &&
      (last <= 0 || slide + 1 <= static_cast<uint32_t>(last))) {
    rc = controller_->GoToSlide(slide + 1);
    Repaint();
    if (rc == kOk) StartAdvanceTimer();
  } else if (rc == kOk) {
    uint32_t answer = 0;
    if (resource_manager_ != nullptr) {
      VString text;
      if (resource_manager_->GetString(23, &text) == kOk)
        resource_manager_->ShowMessage(kBoxInformation, nullptr, text, kButtonsOk, &answer);
    }
    // After the closing message the document is back at its first slide, full screen is left and
    // no new timer is set.
    rc = controller_->GoToSlide(0);
    if (full_screen_) ToggleFullScreen();
    slide_show_running_ = 0;
  }
  // Errors are shown here and kOk goes back to the timer manager, which has no use for them.
  if (rc != kOk) ShowError(rc, 0);
  return kOk;
}

// ---- The view manager's notifications ----

QRESULT DLanternsetMainView::Receive(uint32_t channel, IMessage* message) {
  if (message == nullptr) return generalErrInvalidParameter;
  uint32_t type = message->GetType();
  if (channel == kViewNoticeChannel) {
    if (type == kMsgViewSwitching) {
      auto* switching = static_cast<DSwitchViewMessage*>(message);
      uint32_t current = 0;
      if (controller_ != nullptr) controller_->GetViewMode(&current);
      // The new view's zoom is loaded before the switch is made, and a failure is returned to the
      // sender.
      if (switching->mode != current) {
        QRESULT rc = LoadZoomLevels(switching->mode);
        if (rc == kOk) rc = ApplyZoom(kNotChosen, switching->mode);
        return rc;
      }
    } else if (type == kMsgViewSwitched) {
      UpdateViewButton(true);
    } else if (type == kMsgFindScopeEnd) {
      EndWaitCursor();
    } else if (type == kMsgFindScopeContinue) {
      BeginWaitCursor();
    }
  } else if (channel == 2002 && type == 16 && !edit_busy_) {
    if (device_model_ == 5) RefreshTextMirror(); else HideTextMirror();
  }
  return kOk;
}

QRESULT DLanternsetMainView::UpdateViewButton(bool label_only) {
  QRESULT rc = kOk;
  uint32_t mode = kViewModeOutline;
  const bool open = IsDocumentOpen();
  if (open) rc = controller_->GetViewMode(&mode);
  if (rc != kOk) return rc;
  // Receive passes label_only after a switch, so that answering the notice does not switch the
  // view once more.
  if (!label_only && open) {
    // The cycle notes, outline, slide; views the program cannot make yet refuse, and the slide
    // view stays.
    uint32_t next = mode == kViewModeNotes ? kViewModeOutline
                    : mode == kViewModeOutline ? kViewModeSlide
                                               : kViewModeNotes;
    uint8_t switched = 0;
    rc = controller_->SetViewMode(next, &switched);
    // A view that is not implemented counts as no switch. The mode is read again below, so the
    // label shows the view that is really there.
    if (rc == generalErrNotImplemented) rc = kOk;
    if (rc == kOk && switched) {
      rc = LoadZoomLevels(next);
      if (rc == kOk) rc = ApplyZoom(kNotChosen, next);
      if (rc == kOk) rc = controller_->Refresh();
    }
    if (rc != kOk) return rc;
    controller_->GetViewMode(&mode);
  }
  UINT label = mode == kViewModeSlide ? 332 : mode == kViewModeNotes ? 333 : 334;
  if (text_entry_ != nullptr) {
    // In the slide view the main window takes the keys, so the entry is disabled and gives up the
    // focus; in the text views it gets both back.
    EnableWindow(text_entry_, mode == kViewModeSlide ? FALSE : TRUE);
    SetFocus(mode == kViewModeSlide ? main_window_ : text_entry_);
  }
  WCHAR* text = nullptr;
  // The find bar does not carry the view button, so the label is set only while the main bar is
  // up.
  if (menu_bar_ != nullptr && !find_bar_shown_ && LoadStringAlloc(resources_, label, &text) == kOk) {
    TBBUTTONINFOW info{};
    info.cbSize = sizeof(info);
    info.dwMask = TBIF_TEXT;
    info.pszText = text;
    SendMessageW(menu_bar_, TB_SETBUTTONINFOW, kCmdViewButton, reinterpret_cast<LPARAM>(&info));
  }
  // The text was allocated by LoadStringAlloc and belongs to the caller; when no label was loaded,
  // free gets null and does nothing.
  free(text);
  Repaint();
  return kOk;
}

// ---- Background drawing and scroll bars ----

// Outside the slide view the caret draws only while the canvas manager draws directly: during
// a paint it may; between paints (its blink, a move) it is drawn here, with direct drawing on
// for the time of the call, and its own drawing is told not to.
uint32_t DLanternsetMainView::AllowBackgroundDraw() {
  // Without a controller the mode stays at the slide view, so the answer is no.
  uint32_t mode = kViewModeSlide;
  if (controller_ != nullptr) controller_->GetViewMode(&mode);
  if (canvases_ == nullptr) return 0;
  // The inner question ends here: when Blink below asks again with direct drawing on, it is
  // answered at once instead of starting another blink.
  if (canvases_->DirectDrawing()) return mode != kViewModeSlide ? 1 : 0;
  // Outside a paint the caret (its timer, a move) draws or erases itself with direct drawing on,
  // which answers its own question above; the caller draws nothing more.
  DCursor* caret = nullptr;
  if (controller_ != nullptr && controller_->GetCaret(&caret) == kOk && caret != nullptr) {
    canvases_->SetDirectDrawing(1);
    caret->Blink();
    canvases_->SetDirectDrawing(0);
  }
  return 0;
}

QRESULT DLanternsetMainView::GetScrollBarWidth(int32_t* width) {
  if (width != nullptr) *width = 9;
  return kOk;
}

QRESULT DLanternsetMainView::CreateScrollBar(uint32_t kind, const QRect& rect, uint32_t* id) {
  DWORD style = WS_CHILD | WS_VISIBLE | (kind == kScrollBarHorizontal ? SBS_HORZ : SBS_VERT);
  HWND bar = CreateWindowExW(0, u"SCROLLBAR", u"", style, rect.x, rect.y, rect.width, rect.height,
                             main_window_, nullptr, instance_, nullptr);
  if (bar == nullptr) return generalErrMemoryError;
  SendMessageW(bar, SBM_SETRANGE, 0, kScrollBarRange);
  scroll_bars_.push_back(bar);
  // The id is the bar's place in the list counted from 1, which leaves 0 free to mean no bar.
  if (id != nullptr) *id = static_cast<uint32_t>(scroll_bars_.size());
  return kOk;
}

QRESULT DLanternsetMainView::DestroyScrollBar(uint32_t id) {
  if (id == 0 || id > scroll_bars_.size()) return generalErrIndexOutOfRange;
  HWND& bar = scroll_bars_[id - 1];
  if (bar != nullptr) DestroyWindow(bar);
  // The slot stays in the list as null. Removing it would shift the later bars: after bar 1 is
  // destroyed, bar 2 must still answer to id 2.
  bar = nullptr;
  return kOk;
}

QRESULT DLanternsetMainView::GetScrollBarRect(uint32_t id, QRect* rect) {
  if (id == 0 || id > scroll_bars_.size()) return generalErrIndexOutOfRange;
  HWND bar = scroll_bars_[id - 1];
  // A destroyed bar gives kOk and leaves the rectangle unwritten.
  if (bar == nullptr || rect == nullptr) return kOk;
  RECT r{};
  GetWindowRect(bar, &r);
  POINT corner{r.left, r.top};
  // GetWindowRect answers in screen coordinates, while CreateScrollBar and MoveScrollBar take the
  // main window's client coordinates.
  ScreenToClient(main_window_, &corner);
  *rect = QRect{corner.x, corner.y, r.right - r.left, r.bottom - r.top};
  return kOk;
}

QRESULT DLanternsetMainView::MoveScrollBar(uint32_t id, const QRect& rect) {
  if (id == 0 || id > scroll_bars_.size()) return generalErrIndexOutOfRange;
  HWND bar = scroll_bars_[id - 1];
  if (bar != nullptr) MoveWindow(bar, rect.x, rect.y, rect.width, rect.height, TRUE);
  return kOk;
}

QRESULT DLanternsetMainView::SetScrollBarPos(uint32_t id, int32_t position, int32_t page) {
  if (id == 0 || id > scroll_bars_.size()) return generalErrIndexOutOfRange;
  HWND bar = scroll_bars_[id - 1];
  if (bar == nullptr) return kOk;
  // 0x7FFF7FFF stands for no page and keeps the full range. A page of 250 leaves 750, the same
  // reckoning by which OnScrollBar turns the thumb's place back into a fraction.
  int32_t range = page == 0x7FFF7FFF ? kScrollBarRange : kScrollBarRange - page;
  // The range goes first, so that the position is set within the new limits.
  SendMessageW(bar, SBM_SETRANGE, 0, range);
  SendMessageW(bar, SBM_SETPOS, position, TRUE);
  return kOk;
}

QRESULT DLanternsetMainView::RedrawScrollBar(uint32_t id) {
  if (id == 0 || id > scroll_bars_.size()) return generalErrIndexOutOfRange;
  HWND bar = scroll_bars_[id - 1];
  if (bar != nullptr) {
    InvalidateRect(bar, nullptr, TRUE);
    // Paints the bar at once instead of waiting for the message queue to run empty.
    UpdateWindow(bar);
  }
  return kOk;
}

}  // namespace slides
