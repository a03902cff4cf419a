// The main window: its procedure, painting, the busy cursor, the one report of a fatal error,
// the scroll bars the view asks for, the caret's repaint and the text entry's keys.
#include "word/app/DQuillsetMainView.h"

#include <stdlib.h>

#include <new>
#include <string>

#include "common/DPasswordMessage.h"
#include "common/DTimerManagerWin.h"
#include "common/VFile.h"
#include "common/VString.h"
#include "frame/DeviceModel.h"
#include "frame/FileAssociations.h"
#include "frame/FrameDialogs.h"
#include "frame/ResourceModule.h"
#include "frame/RunningInstance.h"
#include "frame/Sending.h"
#include "frame/Settings.h"
#include "word/app/DDocumentController.h"
#include "word/app/DPlatformExtenderWin.h"
#include "word/app/DWinCanvasManager.h"
#include "word/app/DWinMobResourceManager.h"
#include "word/app/QuillsetErrors.h"
#include "word/layout/DCursor.h"
#include "word/layout/DViewMessages.h"
#include "word/layout/DWordView.h"
#include "word/model/DLinkTarget.h"

namespace quillset {

namespace {

// Window procedures are plain functions without an object, so MainWindowProc and
// TextEntryWindowProc find the view through this pointer. It is set by the constructor and cleared
// in OnDestroy or the destructor; while it is null, messages get the default handling.
DQuillsetMainView* g_main_view = nullptr;

constexpr UINT kMainMenuBar = 118;
constexpr UINT kRefreshTimer = 1;
constexpr UINT kRefreshDelay = 300;
constexpr int kScrollModeButton = 32774;
// The scroll bar's requests in the low word of WM_VSCROLL's and WM_HSCROLL's wParam.
enum : uint32_t {
  kScrollLineUp = 0,
  kScrollLineDown = 1,
  kScrollPageUp = 2,
  kScrollPageDown = 3,
  kScrollThumbPosition = 4,
  kScrollThumbTrack = 5,
};

// The result is unsigned, so a caller that needs a signed coordinate casts it to int16_t: a low
// word of 0xFFFB reads as 65531 here and as -5 after the cast.
inline uint32_t LowWord(uintptr_t value) { return static_cast<uint32_t>(value & 0xFFFF); }
inline uint32_t HighWord(uintptr_t value) { return static_cast<uint32_t>((value >> 16) & 0xFFFF); }

// A tap on an internal link goes to its target once the view's message pass is over.
constexpr UINT kGoToPositionMessage = WM_APP + 1;

// Arrow keys as the view's directions: left 2, up 0, right 3, down 1.
int32_t DirectionOfKey(uint32_t key) {
  switch (key) {
    case VK_LEFT: return 2;
    case VK_UP: return 0;
    case VK_RIGHT: return 3;
    case VK_DOWN: return 1;
    default: return -1;
  }
}

// Web addresses and mail go to the shell and the mail composer unasked; anything else (a
// program, a file, an unknown scheme) only after the user agreed.
bool IsWebAddress(const char16_t* address) {
  static const char16_t* const kPrefixes[] = {u"http://", u"https://", u"www."};
  for (const char16_t* prefix : kPrefixes) {
    size_t i = 0;
    while (prefix[i] != 0 && address[i] != 0 &&
           (address[i] | 0x20) == (prefix[i] | 0x20)) {
      ++i;
    }
    if (prefix[i] == 0) return true;
  }
  return false;
}

}  // namespace

// Puts the argument in place of the first "%s", or of the first "%d" when there is no "%s". The
// replacement is plain text, so percent signs inside the argument have no effect. When the string
// cannot be loaded the result is false and *text keeps its old value.
bool FormatResourceString(HINSTANCE module, UINT id, const std::u16string& argument,
                          std::u16string* text) {
  WCHAR* format = nullptr;
  if (LoadStringAlloc(module, id, &format) != kOk || format == nullptr) return false;
  *text = format;
  free(format);
  for (const char16_t* mark : {u"%s", u"%d"}) {
    size_t at = text->find(mark);
    if (at != std::u16string::npos) {
      text->replace(at, 2, argument);
      break;
    }
  }
  return true;
}

DQuillsetMainView* GetMainView() { return g_main_view; }

DQuillsetMainView::DQuillsetMainView() { g_main_view = this; }

// After OnDestroy has released the document machinery, its pointers are null and the second
// release here has no object left to delete; a view whose window was never destroyed gets its
// release only here.
DQuillsetMainView::~DQuillsetMainView() {
  if (g_main_view == this) g_main_view = nullptr;
  ReleaseDocumentMachinery();
  free(zoom_levels_);
  ReleaseStartLock(start_lock_);
}

void DQuillsetMainView::SetModules(HINSTANCE instance, HINSTANCE resources) {
  instance_ = instance;
  resources_ = resources;
  device_model_ = GetDeviceModel();
}

// Handlers ask this again after calls into the controller or after a paint, since such a call can
// end the document. A missing controller or document file counts as no document.
bool DQuillsetMainView::IsDocumentOpen() const {
  bool open = false;
  if (controller_ != nullptr && document_file_ != nullptr) controller_->HasDocument(&open);
  return open;
}

// The result holds a width and a height, not a right and bottom edge: a client area of 240 by 268
// gives x 2, y 1, width 239, height 266.
QRect DQuillsetMainView::DocumentRect() const {
  RECT client{};
  GetClientRect(main_window_, &client);
  int32_t width = client.right - client.left;
  int32_t height = client.bottom - client.top;
  return QRect{2, 1, width - 1, height - 2};
}

LRESULT DQuillsetMainView::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Message boxes and dialogs run their own message loops, so this procedure is entered again
  // while an outer call still waits. The guard keeps that depth for every way out, the early
  // return below included, and its destructor does the work that has to wait for the outermost
  // call.
  DepthGuard guard(this);
  main_window_ = window;
  // Each message the loop hands out starts a new action; saving, sending and opening say so.
  if (depth_ == 1) operation_ = FailedOperation::kOther;
  // The system assigns the number of a registered message at run time, so it cannot be a case
  // label and is compared ahead of the switch. The static registers it once, at the first message.
  static const UINT kOpenFileMessage = RegisterWindowMessageW(u"kWinMsgOpenFile");
  QRESULT result = kOk;
  bool handled = false;
  // These inputs can act on the document, so a deferred record is written before they do. Changes
  // that come with other messages are caught by the destructor of DepthGuard.
  if (message == WM_COMMAND || message == WM_LBUTTONDOWN || message == WM_LBUTTONUP ||
      message == kGoToPositionMessage) {
    WriteDeferredRecord();
  }
  if (message == kOpenFileMessage) {
    // While a window owned by this one is active, the request is dropped, with the open dialog as
    // the one exception.
    if (!owned_window_active_ || open_dialog_up_) result = OnOpenFileMessage();
    if (result != kOk) ReportFatalError(result, 0);
    return 0;
  }
  switch (message) {
    case WM_CREATE:
      OnCreate(window);
      break;
    case WM_DESTROY:
      OnDestroy();
      handled = true;
      break;
    case WM_ACTIVATE:
      // The key may be let go while another window has the focus, and its WM_KEYUP would then not
      // come here; a Shift still noted as held would extend the selection at the next arrow key.
      shift_held_ = false;
      if (LowWord(wparam) != 0) {
        owned_window_active_ = false;
      } else if (lparam != 0 &&
                 GetWindow(reinterpret_cast<HWND>(lparam), GW_OWNER) == main_window_) {
        owned_window_active_ = true;
      }
      break;
    case WM_SETFOCUS:
      // Keys, characters and compositions are handled in TextEntryProc, so the main window passes
      // the focus on as soon as it gets it.
      if (text_entry_ != nullptr) SetFocus(text_entry_);
      handled = true;
      break;
    case WM_PAINT: {
      // BeginPaint and EndPaint run even when there is nothing to draw, as under the open dialog:
      // without them the area would stay invalid and WM_PAINT would come again and again. The
      // canvas holds the device context only between AttachDC and DetachDC, because EndPaint
      // releases it.
      PAINTSTRUCT paint{};
      HDC dc = BeginPaint(window, &paint);
      ICanvas* canvas = canvases_ != nullptr ? canvases_->Canvas(0) : nullptr;
      if (canvas != nullptr && dc != nullptr) canvas->AttachDC(dc, 0);
      if (!open_dialog_up_) result = Paint();
      if (canvas != nullptr && dc != nullptr) canvas->DetachDC();
      EndPaint(window, &paint);
      handled = true;
      break;
    }
    case WM_COMMAND:
      // A menu choice has 0 in the high word; the text entry, a child of this window, sends its
      // notifications with their code there, and those go to the default handling.
      if (HighWord(wparam) == 0) result = OnCommand(window, wparam, lparam, &handled);
      break;
    case WM_INITMENUPOPUP:
      result = OnInitMenuPopup(reinterpret_cast<HMENU>(wparam), lparam, &handled);
      break;
    case WM_TIMER:
      // SetTimer repeats, so the timer is killed at its first tick to make it run once. KillTimer
      // does not take back a WM_TIMER already in the queue; the test for a nonzero refresh_timer_
      // makes such a late one do nothing.
      if (wparam == kRefreshTimer && refresh_timer_ != 0) {
        KillTimer(window, refresh_timer_);
        refresh_timer_ = 0;
        if (IsDocumentOpen()) Refresh(false);
        handled = true;
      }
      break;
    case WM_DEVICECHANGE:
      if (IsDocumentOpen() && wparam == 0x8004) result = OnStorageRemoved();
      break;
    case WM_HOTKEY:
      // The Back key comes to the main window as a hot key; the shell helper passes it on to the
      // window with the focus, normally the text entry.
      if (HighWord(lparam) == VK_ESCAPE) SHSendBackToFocusWindow(message, wparam, lparam);
      break;
    case 0x3FF:  // WM_HIBERNATE: the device asks the program to go away
      if (IsDocumentOpen()) {
        bool kept = false;
        result = CloseForExit(&kept);
        PostQuitMessage(0);
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      if (IsDocumentOpen()) {
        result = OnPen(message, lparam);
        handled = true;
      }
      break;
    case WM_VSCROLL:
    case WM_HSCROLL:
      if (IsDocumentOpen()) {
        result = OnScroll(reinterpret_cast<HWND>(lparam), message == WM_HSCROLL, LowWord(wparam),
                          static_cast<int16_t>(HighWord(wparam)));
        handled = true;
      }
      break;
    case kGoToPositionMessage:
      // The message was posted by FollowLink, so the document may have gone since; hence the new
      // check. Start and end of the pair are the same position, which makes the selection a bare
      // caret at the target.
      if (IsDocumentOpen() && controller_->model() != nullptr) {
        word::DSelectionPair pair{static_cast<uint32_t>(lparam), static_cast<uint32_t>(lparam)};
        result = controller_->model()->GetSelectionChanger()->ChangeSelection(
            0, 1, &pair, 0, word::kViewUnset, word::kViewUnset);
        if (result == kOk) result = controller_->Refresh();
        if (result == kOk) Refresh(false);
      }
      handled = true;
      break;
    default:
      break;
  }
  // A result other than kOk from any handler is final: the report destroys the window. Handlers
  // therefore return kOk for whatever the user can simply go on from.
  if (result != kOk) ReportFatalError(result, 0);
  return handled ? 0 : DefWindowProcW(window, message, wparam, lparam);
}

void DQuillsetMainView::OnCreate(HWND window) {
  main_window_ = window;
  ReleaseStartLock(start_lock_);
  start_lock_ = nullptr;
  ShowMainMenuBar();
  RECT client{};
  GetClientRect(window, &client);
  int width = client.right - client.left;
  // The entry lies outside the client area: with a client width of 240 it starts at x 241 and
  // covers y -25 to 0. It takes keys and input-method messages without being seen, and
  // SyncTextEntry later changes only its top and height, so it stays beyond the right edge.
  text_entry_ = CreateWindowExW(0, u"EDIT", u"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN,
                                width + 1, -25, width, 25, window, nullptr, instance_, nullptr);
  if (text_entry_ != nullptr) {
    // The edit control's own procedure is kept, because TextEntryProc passes on to it each message
    // it does not keep for itself. Until it is stored, TextEntryProc falls back on the default
    // procedure.
    text_entry_proc_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(text_entry_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TextEntryWindowProc)));
    SendMessageW(text_entry_, 0xDE, 0, 1);
    SetFocus(text_entry_);
  }
  RegisterSuiteFromProgramFolder();
  CheckWordFileHandler(resources_, window, nullptr, nullptr);
}

void DQuillsetMainView::ShowMainMenuBar() {
  // Nothing to do when the main bar is already up. In place of the find bar a new bar is made, and
  // SetScrollMode then puts the label of the current mode on its button.
  if (menu_bar_ != nullptr && !find_bar_shown_) return;
  if (menu_bar_ != nullptr) DestroyWindow(menu_bar_);
  menu_bar_ = nullptr;
  find_bar_shown_ = false;
  if (CreateMenuBar(kMainMenuBar)) SetScrollMode(scroll_mode_);
}

// On success menu_bar_ is overwritten without a look at its old value, so the caller has to
// destroy the previous bar first or its handle is lost. On failure the member stays as it was.
bool DQuillsetMainView::CreateMenuBar(UINT id) {
  SHMENUBARINFO bar{};
  bar.cbSize = sizeof(bar);
  bar.hwndParent = main_window_;
  bar.nToolBarId = id;
  bar.hInstRes = resources_;
  if (!SHCreateMenuBar(&bar)) return false;
  menu_bar_ = bar.hwndMB;
  SendMessageW(menu_bar_, 0x593, VK_ESCAPE, 0x30003);
  return true;
}

void DQuillsetMainView::OnDestroy() {
  if (refresh_timer_ != 0) KillTimer(main_window_, refresh_timer_);
  refresh_timer_ = 0;
  // Destroyed under a call that waits on the user (a question, the model's message while it
  // opens): the document machinery goes when that call has returned.
  if (depth_ > 1) {
    release_pending_ = true;
  } else {
    EndDocumentMachinery();
  }
  if (menu_bar_ != nullptr) DestroyWindow(menu_bar_);
  menu_bar_ = nullptr;
  PostQuitMessage(0);
  // From here on the window procedures no longer reach the view. A release still pending is not
  // affected, as the waiting DepthGuard holds its own pointer to the view.
  if (g_main_view == this) g_main_view = nullptr;
}

void DQuillsetMainView::EndDocumentMachinery() {
  // Cleared first: a message handled during the close below brings the depth back to 0 at its end,
  // and its guard would otherwise start this whole sequence a second time.
  release_pending_ = false;
  bool kept = false;
  // The document is closed while the controller still exists, then the session folder is removed,
  // and the objects go last.
  CloseForExit(&kept);
  DeleteSessionFolder(true);
  ReleaseDocumentMachinery();
}

DQuillsetMainView::DepthGuard::~DepthGuard() {
  // The decrement stands first in the condition, so it happens on every exit, whatever the other
  // two tests say. The release further down comes after the record, which needs the document still
  // open.
  if (--view_->depth_ == 0 && view_->record_deferred_ && view_->IsDocumentOpen()) {
    // A change that came by another way than the input above still gets its record at once.
    bool modified = false;
    view_->controller_->IsModified(&modified);
    if (modified) view_->WriteDeferredRecord();
  }
  if (view_->depth_ == 0 && view_->release_pending_) view_->EndDocumentMachinery();
}

void DQuillsetMainView::ReleaseDocumentMachinery() {
  // The order matters. The composition pointer came from the controller and is dropped before it.
  // The controller goes before the timers, resources and binding, and this view leaves the
  // listener registry while the binding that owns the registry still exists. The binding owns its
  // canvas manager too, so canvases_ is only cleared.
  composition_ = nullptr;
  for (HWND bar : scroll_bars_) {
    if (bar != nullptr) DestroyWindow(bar);
  }
  scroll_bars_.clear();
  delete controller_;
  controller_ = nullptr;
  delete timers_;
  timers_ = nullptr;
  if (binding_ != nullptr && binding_->GetListenerRegistry() != nullptr) {
    for (uint32_t channel : {2004u, 2009u, 1000u}) binding_->GetListenerRegistry()->Remove(channel, this);
  }
  delete resource_manager_;
  resource_manager_ = nullptr;
  delete binding_;
  binding_ = nullptr;
  canvases_ = nullptr;
  delete document_file_;
  document_file_ = nullptr;
  CloseClipboardFiles();
}

// The text of a failure the error table does not name, by what was being done: a damaged file
// while opening, a save, a zip program missing for sending zipped, a place where text cannot be
// inserted; the number only where nothing better is known.
UINT FailureText(QRESULT code, FailedOperation operation) {
  switch (operation) {
    // The mask drops the low byte, so each code from 0x07370200 to 0x073702FF counts as a damaged
    // file: 0x07370208 gives text 581, as does 0x07370303, while 0x07370304 gives 591.
    case FailedOperation::kOpening:
      // The compound file's faults and a piece table that does not hold together.
      return (code & ~0xFFu) == 0x07370200 || code == 0x07370303 ? 581 : 591;
    case FailedOperation::kSaving: return 1215;
    case FailedOperation::kSendingZipped:
      if (code == kErrZipProgram) return 1216;
      return 1218;
    case FailedOperation::kOther:
      // A position outside the story or its tables: the place takes no text.
      if (code == kErrOutsideStory || code == kErrNoEntryAtSelection) return 1217;
      return 1218;
  }
  return 591;
}

void DQuillsetMainView::ReportFatalError(QRESULT code, uint32_t detail) {
  // The flag is set before any box appears, because the box handles messages and a paint that
  // fails under it would otherwise report again. Only the first failure is shown, and later calls
  // do not destroy the window a second time.
  if (error_reported_) return;
  error_reported_ = true;
  UINT text = 0;
  switch (code) {
    case kErrAccessDenied: text = 646; break;
    case kErrNotSupported:
      text = detail == 2 ? 553 : detail == 3 ? 554 : detail == 4 ? 596 : detail == 5 ? 555
             : detail == 6 ? 579 : 580;
      break;
    // These two codes show no box, but the window is still destroyed and the error still recorded
    // below.
    case 0x07370302:
    case 0x07370330: text = 0; break;
    case 0x07370312: text = 584; break;
    case 0x07370313: text = 585; break;
    case 0x07370314: text = 587; break;
    case 0x07370315: text = 588; break;
    case 0x07370331: text = 1214; break;  // an encryption the model does not read
    default:
      // Full storage is tested before lack of memory. Both tests belong to the binding, so without
      // one the code falls to the general text 591.
      if (binding_ != nullptr && binding_->IsOutOfStorage(code)) {
        text = 590;
      } else if (binding_ != nullptr && binding_->IsOutOfMemory(code)) {
        text = 589;
      } else {
        text = 591;
      }
      break;
  }
  // Only the general text is refined by the operation under way; a text chosen above stays. For
  // instance a code no case names, 0x07370999, while saving turns 591 into 1215, whose box shows
  // the number in decimal, 121047449. A code with its top bit set is shown as a negative number.
  if (text == 591) text = FailureText(code, operation_);
  if (text == 591 || text == 1215 || text == 1218) {
    std::string number = std::to_string(static_cast<int>(code));
    std::u16string message;
    WCHAR* title = nullptr;
    if (FormatResourceString(resources_, text, std::u16string(number.begin(), number.end()), &message) &&
        LoadStringAlloc(resources_, 364, &title) == kOk) {
      if (busy_) ShowBusyCursor(false);
      MessageBoxW(main_window_, message.c_str(), title, MB_ICONHAND);
    }
    free(title);
  } else if (text != 0) {
    if (busy_) ShowBusyCursor(false);
    ShowStringMessageBox(resources_, main_window_, 364, text, MB_ICONHAND, nullptr);
  }
  SetErrorOccurred(kQuillsetKey, 1);
  // WM_DESTROY is handled inside this call. Under a window message the depth is then 2, so
  // OnDestroy only marks the release, and the document objects outlive the calls that are still
  // using them.
  DestroyWindow(main_window_);
}

void DQuillsetMainView::Refresh(bool erase) {
  if (main_window_ == nullptr) return;
  InvalidateRect(main_window_, nullptr, erase ? TRUE : FALSE);
  // UpdateWindow has WM_PAINT handled before it returns, and a failure in that paint can end the
  // document, so the document is checked again afterwards.
  UpdateWindow(main_window_);
  if (IsDocumentOpen() && !caret_only_) {
    word::DCursor* caret = nullptr;
    controller_->GetCursor(&caret);
    if (caret != nullptr) {
      // With direct drawing on, InvalidateCaret answers 1 and the caret draws itself; with it off,
      // Redraw would ask for another paint instead.
      canvases_->SetDirectDrawing(true);
      caret->Redraw();
      canvases_->SetDirectDrawing(false);
    }
  }
}

void DQuillsetMainView::BeginBusy() {
  // No delayed refresh may fall into the busy time. EndBusy starts the timer anew, and the window
  // is refreshed once, 300 milliseconds later.
  if (refresh_timer_ != 0) KillTimer(main_window_, refresh_timer_);
  refresh_timer_ = 0;
  saved_cursor_ = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  ShowCursor(TRUE);
  busy_ = true;
}

void DQuillsetMainView::EndBusy() {
  ShowCursor(FALSE);
  SetCursor(saved_cursor_);
  busy_ = false;
  if (IsDocumentOpen()) refresh_timer_ = SetTimer(main_window_, kRefreshTimer, kRefreshDelay, nullptr);
}

void DQuillsetMainView::ShowBusyCursor(bool show) {
  // ShowCursor keeps a count rather than a state, so a call with false is to be followed by one
  // with true, as AskPassword does around its dialog. Outside BeginBusy and EndBusy there is
  // nothing to switch.
  if (!busy_) return;
  if (show) {
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    ShowCursor(TRUE);
  } else {
    ShowCursor(FALSE);
    SetCursor(saved_cursor_);
  }
}

QRESULT DQuillsetMainView::Paint() {
  if (!IsDocumentOpen()) return kOk;
  canvases_->SetDirectDrawing(true);
  QRESULT result = kOk;
  // A paint that InvalidateCaret asked for leaves out the document and deals with the caret alone.
  if (!caret_only_) {
    QRect rect = DocumentRect();
    result = controller_->Redraw(&rect);
  }
  word::DCursor* caret = nullptr;
  // Redraw can end the document and with it the controller and the canvases, hence the second
  // check here and the null test before direct drawing is switched off.
  if (IsDocumentOpen()) controller_->GetCursor(&caret);
  if (caret != nullptr) {
    if (caret_blink_pending_) {
      // Cleared before the toggle, so that one request flips the caret once; any further paint
      // redraws it in its present state.
      caret_blink_pending_ = false;
      caret->ToggleBlink();
    } else {
      caret->Redraw();
    }
  }
  if (canvases_ != nullptr) canvases_->SetDirectDrawing(false);
  return result;
}

// The caret draws and erases only while the window is drawn on directly.  Asked at any other
// time, the window paints the caret's place at once and the paint does what the caret asked
// (a caret is drawn when it is not, erased when it is); the caret's own call then does nothing.
uint32_t DQuillsetMainView::InvalidateCaret() {
  if (canvases_ != nullptr && canvases_->DirectDrawing()) return 1;
  // While a document is opened, nothing of it is on the window yet and the open's refresh paints
  // the window whole, the caret as its calls left it: the caret keeps its state, and its drawing,
  // like the layout's, is left to that paint.
  if (opening_) return 1;
  word::DCursor* caret = nullptr;
  if (controller_ == nullptr || controller_->GetCursor(&caret) != kOk || caret == nullptr) return 0;
  QRect rect{0, 0, 0, 0};
  caret->GetRect(&rect);
  // An erase restores where the caret was drawn, which a move has left behind.
  if (caret->drawn()) RectUnion(rect, caret->drawn_rect(), &rect);
  // The two flags are meant for the WM_PAINT that UpdateWindow has handled before it returns. They
  // are reset afterwards by hand, since no paint comes at all when the area is empty or hidden,
  // and a flag left set would make the next full paint skip the document.
  caret_only_ = true;
  caret_blink_pending_ = true;
  RECT area{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
  InvalidateRect(main_window_, &area, FALSE);
  UpdateWindow(main_window_);
  caret_blink_pending_ = false;
  caret_only_ = false;
  return 0;
}

QRESULT DQuillsetMainView::Receive(uint32_t channel, IMessage* message) {
  if (message == nullptr) return kOk;
  // The message's type is tested before the cast, as one channel may carry messages of other
  // types.
  if (channel == 1000 && message->GetType() == DPasswordMessage::kKind) {
    return AskPassword(static_cast<DPasswordMessage*>(message));
  }
  // While typing_guard_ is set, the change comes from the text entry's own call into the
  // controller or composition. A reset then would empty the entry and drop the composition pointer
  // in the middle of that call.
  if (channel == 2004 && !typing_guard_) {
    ResetTextEntry();
    return kOk;
  }
  if (channel == word::kHyperlinkChannel && message->GetType() == word::kHyperlinkMessage) {
    auto* link = static_cast<word::DHyperlinkMessage*>(message);
    return FollowLink(link->action, link->position, link->address);
  }
  return kOk;
}

QRESULT DQuillsetMainView::FollowLink(uint32_t action, int32_t position, const char16_t* address) {
  if (action == 0 || action == 1) {
    // An internal link or a table-of-contents entry: its target, after the message pass.
    PostMessageW(main_window_, kGoToPositionMessage, 0, static_cast<LPARAM>(position));
    return kOk;
  }
  if (address == nullptr || address[0] == 0) return kOk;
  if (action == 2) {
    const char16_t* recipient = address;
    if (recipient[0] != 0 && (recipient[0] | 0x20) == u'm') recipient += 7;  // "mailto:"
    ComposeMail(reinterpret_cast<const WCHAR*>(recipient), nullptr, 0);
    return kOk;
  }
  if (action != 3) return kOk;
  if (!IsWebAddress(address)) {
    std::u16string text;
    // When the question cannot be loaded the link is not followed, so nothing is started without
    // the user's answer.
    if (!FormatResourceString(resources_, 1190, address, &text)) return kOk;
    WCHAR* title = nullptr;
    LoadStringAlloc(resources_, 1191, &title);
    int answer = MessageBoxW(main_window_, text.c_str(), title != nullptr ? title : u"",
                             MB_OKCANCEL | MB_ICONQUESTION);
    free(title);
    if (answer != IDOK) return kOk;
  }
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.lpVerb = u"open";
  info.lpFile = reinterpret_cast<const WCHAR*>(address);
  info.nShow = 5;
  // A program that fails to start leaves the document untouched, and the result is kOk all the
  // same.
  ShellExecuteExW(&info);
  return kOk;
}

QRESULT DQuillsetMainView::AskPassword(DPasswordMessage* message) {
  ShowBusyCursor(false);
  if (message->retry != 0) ShowStringMessageBox(resources_, main_window_, 32, 31, MB_ICONHAND, nullptr);
  VString name;
  const WCHAR* file_name = u"";
  if (document_file_ != nullptr && document_file_->GetFileName(&name) == kOk &&
      name.ConvertTo(kVStringUtf16LE) == kOk && name.GetWide() != nullptr) {
    file_name = name.GetWide();
  }
  WCHAR* prompt = nullptr;
  LoadStringAlloc(resources_, 34, &prompt);
  WCHAR* typed = nullptr;
  INT_PTR answer = RunPasswordDialog(resources_, main_window_, prompt != nullptr ? prompt : u"",
                                     file_name, &typed);
  free(prompt);
  QRESULT result = kOk;
  if (answer == kCommandOk) {
    // The answer goes back through the pointers in the message, each of which may be null. Both
    // outcomes set answered; cancelled tells them apart, and the password is filled in only after
    // OK, with an empty text when none came back.
    if (message->answered != nullptr) *message->answered = 1;
    if (message->cancelled != nullptr) *message->cancelled = 0;
    if (message->password != nullptr) {
      result = message->password->SetWideZ(typed != nullptr ? typed : u"", kVStringUtf16LE);
    }
  } else {
    if (message->answered != nullptr) *message->answered = 1;
    if (message->cancelled != nullptr) *message->cancelled = 1;
  }
  free(typed);
  ShowBusyCursor(true);
  return result;
}

// ---- Scroll bars.

QRESULT DQuillsetMainView::GetScrollbarWidth(int32_t* width) {
  if (width != nullptr) *width = 9;
  return kOk;
}

QRESULT DQuillsetMainView::CreateScrollbar(int32_t kind, const QRect* rect, uint32_t* id) {
  if (rect == nullptr || id == nullptr) return kControllerErrMissingArgument;
  HWND bar = CreateWindowExW(0, u"SCROLLBAR", u"", WS_CHILD | WS_VISIBLE | (kind == 1 ? SBS_HORZ : SBS_VERT),
                             rect->x, rect->y, rect->width, rect->height, main_window_, nullptr,
                             instance_, nullptr);
  if (bar == nullptr) return kErrOutOfMemory;
  SCROLLINFO info{};
  // 28 bytes is the whole SCROLLINFO, seven members of 4 bytes. SIF_DISABLENOSCROLL keeps a bar
  // with nothing to scroll visible but disabled.
  info.cbSize = 28;
  info.fMask = SIF_RANGE | SIF_DISABLENOSCROLL;
  info.nMin = 0;
  info.nMax = 1000;
  SendMessageW(bar, SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&info));
  // An id is the bar's place in this list counted from 1, so that 0 can mean no bar.
  scroll_bars_.push_back(bar);
  *id = static_cast<uint32_t>(scroll_bars_.size());
  return kOk;
}

QRESULT DQuillsetMainView::DestroyScrollbar(uint32_t id) {
  if (id == 0 || id > scroll_bars_.size()) return 0x07370005;
  if (scroll_bars_[id - 1] != nullptr) DestroyWindow(scroll_bars_[id - 1]);
  // The slot stays, empty, so the other ids keep their meaning: with three bars made and the
  // second destroyed, id 3 is still the third and the next bar gets 4. The other calls accept the
  // id of an empty slot and do nothing.
  scroll_bars_[id - 1] = nullptr;
  return kOk;
}

QRESULT DQuillsetMainView::GetScrollbarRect(uint32_t id, QRect* rect) {
  if (id == 0 || id > scroll_bars_.size()) return 0x07370005;
  HWND bar = scroll_bars_[id - 1];
  if (bar == nullptr || rect == nullptr) return kOk;
  RECT r{};
  GetWindowRect(bar, &r);
  // Only the corner is converted from screen to client coordinates; width and height are the same
  // in both. For an empty slot *rect is left as it was.
  POINT corner{r.left, r.top};
  ScreenToClient(main_window_, &corner);
  *rect = QRect{corner.x, corner.y, r.right - r.left, r.bottom - r.top};
  return kOk;
}

QRESULT DQuillsetMainView::MoveScrollbar(uint32_t id, const QRect* rect) {
  if (id == 0 || id > scroll_bars_.size()) return 0x07370005;
  HWND bar = scroll_bars_[id - 1];
  // Moved without repainting; RedrawScrollbar does that as a separate step.
  if (bar != nullptr && rect != nullptr) MoveWindow(bar, rect->x, rect->y, rect->width, rect->height, FALSE);
  return kOk;
}

QRESULT DQuillsetMainView::RedrawScrollbar(uint32_t id) {
  if (id == 0 || id > scroll_bars_.size()) return 0x07370005;
  HWND bar = scroll_bars_[id - 1];
  if (bar != nullptr) {
    InvalidateRect(bar, nullptr, FALSE);
    UpdateWindow(bar);
  }
  return kOk;
}

QRESULT DQuillsetMainView::SetScrollbar(uint32_t id, int32_t position, int32_t page) {
  if (id == 0 || id > scroll_bars_.size()) return 0x07370005;
  HWND bar = scroll_bars_[id - 1];
  if (bar == nullptr) return kOk;
  SCROLLINFO info{};
  info.cbSize = 28;
  info.fMask = SIF_RANGE | SIF_POS | SIF_DISABLENOSCROLL;
  info.nMin = 0;
  // Positions are thousandths of the whole. The part in view is taken off the end: with a page of
  // 250 the range is 0 to 750, and position 750 is the end. An unset page leaves 0 to 1000. nPage
  // is not in the mask, so the bar does not learn the page size.
  info.nMax = 1000 - (page == word::kViewUnset ? 0 : page);
  info.nPage = 0;
  info.nPos = position;
  SendMessageW(bar, SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&info));
  return kOk;
}

// The caller's value is left as it was and stands as the answer.
QRESULT DQuillsetMainView::GetMinimumScrollbarHeight(int32_t*) { return kOk; }

QRESULT DQuillsetMainView::AdjustScrollbarRect(QRect*) { return kOk; }

QRESULT DQuillsetMainView::GetThumbReserve(int32_t* reserve) {
  if (reserve != nullptr) *reserve = 11;
  return kOk;
}

QRESULT DQuillsetMainView::OnScroll(HWND bar, bool horizontal, uint32_t code, int32_t thumb) {
  uint32_t id = 0;
  for (size_t i = 0; i < scroll_bars_.size(); ++i) {
    if (scroll_bars_[i] == bar && bar != nullptr) id = static_cast<uint32_t>(i + 1);
  }
  if (id == 0) return kOk;
  if (code == kScrollThumbTrack || code == kScrollThumbPosition) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_TRACKPOS;
    // Where the thumb was dragged to, while it moves and when it is let go: the bar's own
    // position is still the one the view set before the drag.
    if (SendMessageW(bar, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&info))) thumb = info.nTrackPos;
  }
  // Requests above 5, such as the end of a scroll, move nothing; 0 to 5 go to the controller with
  // the same numbers.
  if (code > kScrollThumbTrack) return kOk;
  QRESULT result = controller_->ScrollBar(id, horizontal, static_cast<int32_t>(code), thumb);
  if (result == kOk) Refresh(false);
  return result;
}

// ---- The stylus.

QRESULT DQuillsetMainView::OnPen(UINT message, LPARAM lparam) {
  QPoint point{static_cast<int16_t>(LowWord(lparam)), static_cast<int16_t>(HighWord(lparam))};
  bool handled = false;
  QRESULT result = kOk;
  if (message == WM_LBUTTONDOWN) {
    // With the capture, moves and the lift arrive even when the stylus leaves the window, with
    // coordinates that may be negative. pen_down_ makes the view ignore a move or lift whose touch
    // began elsewhere, for example in a dialog that has just closed.
    SetCapture(main_window_);
    pen_down_ = true;
    result = controller_->PointerDown(point, 1, &handled);
  } else if (message == WM_MOUSEMOVE) {
    if (pen_down_) result = controller_->PointerMove(point, &handled);
  } else {
    if (pen_down_) result = controller_->PointerUp(point, &handled);
    pen_down_ = false;
    ReleaseCapture();
  }
  if (result == kOk) {
    // The touch may have left the focus elsewhere; the entry needs it for the next key.
    if (text_entry_ != nullptr) SetFocus(text_entry_);
    Refresh(false);
  }
  return result;
}

// ---- Text entry.

LRESULT DQuillsetMainView::TextEntryProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DepthGuard guard(this);
  // Keys, characters and compositions may change the document.
  if (message == WM_KEYDOWN || message == WM_CHAR || (message >= WM_IME_STARTCOMPOSITION &&
                                                      message <= WM_IME_COMPOSITION)) {
    WriteDeferredRecord();
  }
  QRESULT result = kOk;
  // True once the message is dealt with here; the edit control's own procedure then does not see
  // it.
  bool kept = false;
  switch (message) {
    case WM_KEYDOWN:
      if (IsDocumentOpen()) {
        bool handled = false;
        result = OnArrowKey(LowWord(wparam), static_cast<uint32_t>(lparam), &handled);
        if (handled) {
          kept = true;
        } else if (IsDeviceShiftKey(LowWord(wparam), static_cast<uint32_t>(lparam))) {
          shift_held_ = true;
        }
      }
      break;
    case WM_KEYUP:
      if (IsDeviceShiftKey(LowWord(wparam), static_cast<uint32_t>(lparam))) shift_held_ = false;
      break;
    case WM_CHAR:
      // Kept even when no document is open or characters are suppressed: the control must not
      // insert the character itself, since its text is only a copy of what stands before the
      // caret, written by SyncTextEntry.
      kept = true;
      if (IsDocumentOpen() && !characters_suppressed_) result = OnChar(LowWord(wparam));
      break;
    case WM_IME_STARTCOMPOSITION:
      if (no_predictive_text_) {
        kept = true;
      } else if (IsDocumentOpen()) {
        // Puts the text before the caret into the entry ahead of the composition, so the input
        // method starts with the right context.
        result = SyncTextEntry();
      }
      break;
    case WM_IME_ENDCOMPOSITION:
      if (no_predictive_text_) {
        kept = true;
      } else if (IsDocumentOpen() && composition_ != nullptr) {
        typing_guard_ = true;
        result = composition_->EndComposition();
        typing_guard_ = false;
        Refresh(false);
        ResetTextEntry();
      }
      break;
    case WM_IME_COMPOSITION:
      if (no_predictive_text_) {
        kept = true;
      } else if (IsDocumentOpen()) {
        result = SyncTextEntry();
        // A null composition is no failure: SyncTextEntry has dropped it because a range is
        // selected.
        if (result != kOk || composition_ == nullptr) break;
        std::u16string composed = GetImeComposition(main_window_);
        if (composed.empty()) break;
        VString text;
        result = text.SetWide(reinterpret_cast<const WCHAR*>(composed.data()), static_cast<uint32_t>(composed.size()),
                              kVStringUtf16LE);
        typing_guard_ = true;
        if (result == kOk) result = composition_->UpdateComposition(&text);
        typing_guard_ = false;
        Refresh(false);
      }
      break;
    default:
      break;
  }
  if (result != kOk) ReportFatalError(result, 0);
  if (kept) return 0;
  return text_entry_proc_ != nullptr ? CallWindowProcW(text_entry_proc_, window, message, wparam, lparam)
                                     : DefWindowProcW(window, message, wparam, lparam);
}

QRESULT DQuillsetMainView::OnArrowKey(uint32_t key, uint32_t flags, bool* handled) {
  if (key == VK_HOME || key == VK_END) return MoveToLineEdge(key, handled);
  // Keys that IsNavigationPadKey accepts scroll in either mode; the other arrow keys move the
  // caret unless scroll mode is on.
  if (!IsNavigationPadKey(key, flags) && !scroll_mode_) return MoveByArrowKey(key, handled);
  return ScrollModeArrowKey(key, handled);
}

// Home and End take the caret to its line's start or end (the story's with Ctrl), extending the
// selection as the arrows do; the text entry, which would move only its own caret, never sees
// them.  Scroll mode leaves them as they are: they scroll nothing.
QRESULT DQuillsetMainView::MoveToLineEdge(uint32_t key, bool* handled) {
  *handled = true;
  if (!IsDocumentOpen()) return kOk;
  // The two flags are separate bits: Ctrl+Shift+Home passes 1 | 2 = 3 with direction 4, plain End
  // passes 0 with direction 5.
  const uint32_t extend = select_mode_ || shift_held_ ? 1 : 0;
  const uint32_t story = (GetKeyState(VK_CONTROL) & 0x8000) != 0 ? 2 : 0;
  QRESULT result = controller_->Scroll(key == VK_HOME ? 4 : 5, extend | story);
  if (result == kOk) Refresh(false);
  return result;
}

QRESULT DQuillsetMainView::MoveByArrowKey(uint32_t key, bool* handled) {
  int32_t direction = DirectionOfKey(key);
  // Any other key stays unhandled, so TextEntryProc can go on to test it for Shift and pass it to
  // the edit control.
  if (direction < 0) return kOk;
  QRESULT result = controller_->Scroll(direction, select_mode_ || shift_held_);
  if (result == kOk) Refresh(false);
  *handled = true;
  return result;
}

QRESULT DQuillsetMainView::ScrollModeArrowKey(uint32_t key, bool* handled) {
  int32_t direction = DirectionOfKey(key);
  if (direction < 0 || !IsDocumentOpen()) return kOk;
  QRESULT result = kOk;
  if (key == VK_LEFT || key == VK_RIGHT) {
    bool caret = false;
    // VK_LEFT is 37 and VK_RIGHT 39, so the second argument is 0 or 2. A false answer moves
    // nothing, yet the key still counts as handled and does not reach the edit control.
    result = controller_->HasCaret(&caret, static_cast<int32_t>(key) - 37);
    if (result == kOk && caret) result = controller_->MoveCaret(direction, word::kViewUnset);
  } else {
    result = controller_->MoveCaretVertical(direction, word::kViewUnset);
  }
  if (result == kOk) Refresh(false);
  *handled = true;
  return result;
}

QRESULT DQuillsetMainView::OnChar(uint32_t character) {
  word::DCallbackList* gate = binding_ != nullptr ? binding_->GetCaretGate() : nullptr;
  uint32_t state = gate != nullptr ? gate->GetMode() : 0;
  QRESULT result = kOk;
  // Without a binding the state is 0. In an editable document Backspace, Enter and characters from
  // 32 up have an effect and other control characters do not; in a read-only one Enter can still
  // activate what is at the caret.
  if (state == kDocumentStateEditable && !read_only_) {
    if (character == 8) {
      typing_guard_ = true;
      result = controller_->InsertPendingText();
      typing_guard_ = false;
      ResetTextEntry();
    } else if (character == 13) {
      bool acted = false;
      result = controller_->ActivateAtCaret(&acted);
      // A paragraph mark is inserted only when nothing at the caret took the Enter, and only if
      // the activation has left the document open.
      if (result == kOk && !acted && IsDocumentOpen()) {
        typing_guard_ = true;
        result = controller_->InsertParagraphMark();
        typing_guard_ = false;
        if (result == kOk) result = SyncTextEntry();
      }
    } else if (character >= 32) {
      VString text;
      result = text.AppendWideChar(static_cast<WCHAR>(character), kVStringUtf16LE);
      typing_guard_ = true;
      if (result == kOk) result = controller_->InsertText(&text);
      typing_guard_ = false;
      if (result == kOk) result = SyncTextEntry();
    }
  } else if (read_only_ && character == 13) {
    bool acted = false;
    result = controller_->ActivateAtCaret(&acted);
  }
  if (result == kOk) Refresh(false);
  return result;
}

// Gives the input method its surroundings: the entry is moved level with the caret and filled with
// the text before it. Each early return with kOk means there is nothing to sync, not a failure.
QRESULT DQuillsetMainView::SyncTextEntry() {
  if (no_predictive_text_ || !IsDocumentOpen() || text_entry_ == nullptr) return kOk;
  word::DCursor* caret = nullptr;
  controller_->GetCursor(&caret);
  if (caret == nullptr) return kOk;
  QRect rect{0, 0, 0, 0};
  caret->GetRect(&rect);
  RECT entry{};
  GetWindowRect(text_entry_, &entry);
  POINT corner{entry.left, entry.top};
  ScreenToClient(main_window_, &corner);
  int32_t height = rect.height < 25 ? 25 : rect.height;
  int32_t bottom = corner.y + (entry.bottom - entry.top);
  // Moved only when neither top nor bottom already fits. A caret at y 100 with height 14 asks for
  // height 25 and bottom 125, so an entry starting at 100 or ending at 125 stays where it is.
  if (corner.y != rect.y && bottom != rect.y + height) {
    MoveWindow(text_entry_, corner.x, rect.y, entry.right - entry.left, height, FALSE);
  }
  if (composition_ == nullptr) {
    // Fetched when first needed and fetched again after each ResetTextEntry, which forgets it.
    QRESULT result = controller_->GetImeComposition(&composition_);
    if (result != kOk) return result;
  }
  // Over a selected range the input method gets no context; the composition's own text, which
  // stays selected while it is composed, is no such range.
  uint32_t start = 0, end = 0;
  if (composition_->GetSelectionRange(&start, &end, nullptr) != kOk ||
      (start != end && !composition_->IsComposing())) {
    ResetTextEntry();
    return kOk;
  }
  QRESULT result = composition_->SyncWithSelection();
  if (result == kOk) result = composition_->GetCaretContext(&start, &end);
  if (result != kOk || start != end) return result;
  // Up to 25 characters before the caret, with the entry's caret behind them.
  const uint32_t from = start < 25 ? 0 : start - 25;
  // With the caret at 40 this reads 25 characters from 15 and puts the entry's caret at 25; at 10
  // it reads from 0 and the entry's caret is at 10. The test against 25 keeps the unsigned
  // subtraction from wrapping.
  VString before;
  result = composition_->GetTextBefore(from, start - from, &before);
  if (result == kOk) result = before.ConvertTo(kVStringUtf16LE);
  if (result != kOk) return result;
  SetWindowTextW(text_entry_, before.GetWide() != nullptr ? before.GetWide() : u"");
  SendMessageW(text_entry_, EM_SETSEL, start - from, start - from);
  return kOk;
}

void DQuillsetMainView::EndCompositionForMenu() {
  if (composition_ != nullptr && composition_->IsComposing() && text_entry_ != nullptr) {
    // On device models 2 and 3, characters that arrive while the entry is disabled, enabled and
    // focused again are swallowed by TextEntryProc; on other models they go into the document.
    characters_suppressed_ = device_model_ == 2 || device_model_ == 3;
    EnableWindow(text_entry_, FALSE);
    EnableWindow(text_entry_, TRUE);
    SetFocus(text_entry_);
    characters_suppressed_ = false;
  }
  ResetTextEntry();
}

void DQuillsetMainView::ResetTextEntry() {
  // The pointer is only forgotten, not deleted, and this is done even when there is no entry to
  // empty.
  composition_ = nullptr;
  if (text_entry_ == nullptr) return;
  SendMessageW(text_entry_, EM_SETSEL, 0, 0);
  SetWindowTextW(text_entry_, u"");
}

std::u16string DQuillsetMainView::GetImeComposition(HWND window) {
  std::u16string text;
  HIMC context = ImmGetContext(window);
  if (context == nullptr) return text;
  // The first call only asks for the length, in bytes: 6 bytes make 3 characters. A negative
  // length is an error and gives an empty text. The second call may deliver less, so the text is
  // cut to what came.
  LONG bytes = ImmGetCompositionStringW(context, GCS_COMPSTR, nullptr, 0);
  if (bytes > 0) {
    text.assign(static_cast<size_t>(bytes) / 2, u'\0');
    LONG got = ImmGetCompositionStringW(context, GCS_COMPSTR, text.data(), static_cast<DWORD>(bytes));
    text.resize(got > 0 ? static_cast<size_t>(got) / 2 : 0);
  }
  ImmReleaseContext(window, context);
  return text;
}

void DQuillsetMainView::SetScrollMode(bool on) {
  // The mode is kept even when there is no bar or its label cannot be loaded; ShowMainMenuBar
  // calls this again for a new bar.
  scroll_mode_ = on;
  if (menu_bar_ == nullptr) return;
  WCHAR* label = nullptr;
  if (LoadStringAlloc(resources_, on ? 970 : 971, &label) != kOk || label == nullptr) return;
  TBBUTTONINFOW info{};
  info.cbSize = sizeof(info);
  info.dwMask = TBIF_TEXT;
  info.pszText = label;
  SendMessageW(menu_bar_, TB_SETBUTTONINFOW, kScrollModeButton, reinterpret_cast<LPARAM>(&info));
  free(label);
}

// ---- The window procedures and the start.

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DQuillsetMainView* view = GetMainView();
  // Messages also come before a view exists and after OnDestroy has cleared the pointer.
  if (view == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return view->WindowProc(window, message, wparam, lparam);
}

LRESULT TextEntryWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  DQuillsetMainView* view = GetMainView();
  if (view == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return view->TextEntryProc(window, message, wparam, lparam);
}

}  // namespace quillset
