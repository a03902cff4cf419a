// The main view's commands, menus, zoom lists, keys and pen, the go-to-page dialog, and the
// alerts, password requests and error messages.
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "common/DAlertMessage.h"
#include "common/DPasswordMessage.h"
#include "common/GeneralErrors.h"
#include "common/ICanvas.h"
#include "common/VFile.h"
#include "common/VString.h"
#include "frame/DeviceModel.h"
#include "frame/DialogLayout.h"
#include "frame/FileAssociations.h"
#include "frame/FrameDialogs.h"
#include "frame/OpenFileDialog.h"
#include "frame/ResourceModule.h"
#include "frame/SaveAsDialog.h"
#include "frame/Sending.h"
#include "frame/Settings.h"
#include "frame/ZoomList.h"
#include "pdf/viewer/DPDFActionManager.h"
#include "pdf/viewer/DPageLayoutPane.h"
#include "pdf/viewer/IPageEngine.h"
#include "pdf/viewer/PDFViewerErrors.h"
#include "pdf/viewer/ViewerMessages.h"
#include "pdf/viewer/app/DFoliosetMainView.h"

namespace folioset {

namespace {

// Resource numbers of the go-to-page dialog: its template, the edit field, the three controls set
// in bold, and its menu bar. They have to match the resources the view was given.
constexpr UINT kGoToPageDialog = 129;
constexpr int kPageEdit = 1134;
constexpr int kPageCount = 1135;
constexpr int kPageLabel = 1622;
constexpr int kCountLabel = 1623;
constexpr UINT kDialogMenuBar = 121;
// The menu's Zoom submenu (position 4) lists the same levels as the Zoom soft key's pop-up.
constexpr UINT kMenuZoomPosition = 4;
// The pane's grey margin: the text is wrapped to the width inside it on both sides, so that
// a wrapped page (as wide as asked) never reaches under the margin.
constexpr int32_t kPaneMargin = 5;
// The index of a level in these lists is what the menu commands and the settings carry.
// LoadZoomList falls back to index 1, which is level 1 (page width) here and 100 in the word-wrap
// list, so reordering either list changes the default zoom.
constexpr const WCHAR* kPageViewLevels = u"0,1,200,150,125,100,75,50,25";
constexpr const WCHAR* kWordWrapLevels = u"150,100,50";

// Copies a resource string and frees the allocated original. A missing string gives an empty text,
// so a message box still appears, without words, rather than the caller failing.
std::u16string Text(HINSTANCE module, UINT id) {
  if (id == kNoString) return u"";
  WCHAR* text = nullptr;
  if (LoadStringAlloc(module, id, &text) != kOk || text == nullptr) return u"";
  std::u16string copy = text;
  free(text);
  return copy;
}

// The buffer holds the longest results of the two formats in use: ten decimal digits or eight hex
// digits, plus the terminator. The digits are plain ASCII, so widening them one by one is enough.
std::u16string Digits(const char* format, uint32_t value) {
  char digits[16];
  std::snprintf(digits, sizeof digits, format, value);
  return std::u16string(digits, digits + std::char_traits<char>::length(digits));
}

std::u16string Hex(uint32_t value) { return Digits("%x", value); }

// The go-to-page dialog's refusal of a page the document does not have: its own message, which
// names the pages there are.
constexpr UINT kNoSuchPageTitle = 45292;
constexpr UINT kNoSuchPageText = 45293;

// The page count replaces "%d" by a text search, not by formatting, so a resource string without
// the mark is shown as it stands.
void ShowNoSuchPage(HINSTANCE module, HWND dialog, uint32_t count) {
  std::u16string text = Text(module, kNoSuchPageText);
  size_t at = text.find(u"%d");
  if (at != std::u16string::npos) text.replace(at, 2, Digits("%u", count));
  MessageBoxW(dialog, text.c_str(), Text(module, kNoSuchPageTitle).c_str(), 0);
}

// What the go-to-page dialog works on.
struct GoToPageData {
  HINSTANCE module;
  uint32_t current;
  uint32_t count;
  // Set only when a valid page was entered; it counts only if the dialog ended with 1.
  uint32_t chosen;
  // Owned by RunGoToPageDialog, which deletes it after the dialog has gone, because the controls
  // draw with it until then.
  HFONT bold;
  HWND menu_bar;
};
// Set only while RunGoToPageDialog runs the dialog. It points at a local variable there, so it
// must be null again before that method returns.
GoToPageData* g_go_to_page = nullptr;

// Reads its working data through g_go_to_page. It ends the dialog with 1 for a valid page and with
// 2 for a cancel; a refused entry leaves the dialog open for another try.
INT_PTR GoToPageDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  GoToPageData* data = g_go_to_page;
  if (data == nullptr) return FALSE;
  switch (message) {
    case WM_INITDIALOG: {
      data->menu_bar = SetUpFrameDialog(dialog, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN,
                                        data->module, kDialogMenuBar, true);
      SetDlgItemTextW(dialog, kPageEdit, u"");
      SetFocus(GetDlgItem(dialog, kPageEdit));
      SetDlgItemTextW(dialog, kPageCount, Digits("%u", data->count).c_str());
      for (int id : {kPageCount, kPageLabel, kCountLabel}) {
        SendDlgItemMessageW(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(data->bold), TRUE);
      }
      // FALSE keeps the focus that was just put on the edit field; TRUE would let the system
      // choose the control itself.
      return FALSE;
    }
    case WM_COMMAND:
      switch (wparam & 0xFFFF) {
        case kCommandOk:
        case IDOK: {
          WCHAR text[65] = {};
          GetDlgItemTextW(dialog, kPageEdit, text, 64);
          uint64_t page = 0;
          bool digits = text[0] != 0;
          // Accepts plain digits only. Once the value passes 32 bits, further digits are checked
          // but no longer added, so a 64-digit entry cannot overflow the 64-bit sum and still ends
          // up larger than the page count. An empty field fails because digits starts out false.
          for (const WCHAR* c = text; *c != 0 && digits; ++c) {
            if (*c < u'0' || *c > u'9') {
              digits = false;
            } else if (page <= 0xFFFFFFFFull) {
              page = page * 10 + (*c - u'0');
            }
          }
          if (digits && page >= 1 && page <= data->count) {
            data->chosen = static_cast<uint32_t>(page);
            EndDialog(dialog, 1);
          } else {
            ShowNoSuchPage(data->module, dialog, data->count);
          }
          return TRUE;
        }
        case kCommandCancel:
        case IDCANCEL:
          EndDialog(dialog, 2);
          return TRUE;
      }
      return FALSE;
    case WM_HOTKEY:
      // The device's back key arrives as a hot key. Sending it on to the focused field lets it
      // delete a character there.
      if (((lparam >> 16) & 0xFFFF) == VK_ESCAPE) {
        SHSendBackToFocusWindow(message, wparam, lparam);
        return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      if (data->menu_bar != nullptr) DestroyWindow(data->menu_bar);
      data->menu_bar = nullptr;
      return FALSE;
  }
  return FALSE;
}

// Makes a 10 point bold variant of the system font; the caller deletes it. The negative height
// asks for character height: at 96 dpi, 10 * 96 / 72 gives -13. If the stock font cannot be read,
// a blank description with only the pitch and family set is used.
HFONT MakeBoldFont(HWND window) {
  LOGFONTW font{};
  if (GetObjectW(GetStockObject(SYSTEM_FONT), sizeof font, &font) == 0) {
    font = LOGFONTW{};
    font.lfPitchAndFamily = 0x20;
  }
  HDC dc = GetDC(window);
  font.lfHeight = -MulDiv(10, GetDeviceCaps(dc, LOGPIXELSY), 72);
  ReleaseDC(window, dc);
  font.lfWeight = 700;
  return CreateFontIndirectW(&font);
}

}  // namespace

// Shows nothing once the window is going away and answers as if cancelled. Otherwise it marks the
// window for a fresh drawing, which the next WM_PAINT turns into a posted redraw message, as the
// box may have covered it during a drawing.
int DFoliosetMainView::ShowMessage(UINT title, UINT text, UINT style) {
  if (closing_) return IDCANCEL;
  redraw_after_message_ = 1;
  std::u16string caption = Text(resources_, title);
  std::u16string body = Text(resources_, text);
  return MessageBoxW(main_window_, body.c_str(), caption.c_str(), style);
}

// Maps a result code to a title and text pair in the resources. Several codes share a pair, and
// codes without their own text are shown with their hex value, so that the user can pass it on.
void DFoliosetMainView::ReportError(QRESULT result) {
  if (closing_) return;
  UINT title = 47;
  UINT text = 48;
  UINT style = MB_ICONERROR;
  switch (result) {
    // These two results end quietly: success, and one code that is not shown to the user.
    case 0:
    case 0x07371C13:
      return;
    case 0x07370001:
    case 0x07370102:
    case 0x07370601:
    case 0x07371301:
    case 0x07371E01:
      title = 43;
      text = 44;
      break;
    case 112:
    case 0x07370107:
    case 0x07370109:
    case 0x07370324:
    case 0x07370A06:
      title = 45;
      text = 46;
      break;
    case 0x0737010B:
      title = 364;
      text = 646;
      break;
    case 0x07371C01:
      title = 39;
      text = 40;
      style = 0;
      break;
    case 0x07371C0D:
      title = 37;
      text = 38;
      style = 0;
      break;
    case 0x07371C0E:
      title = 35;
      text = 36;
      style = 0;
      break;
    default:
      // Codes with a case of their own, such as 0x07371C0D, never get here. The rest of the range,
      // for instance 0x07371C0F from Receive, share one text.
      if (result >= 0x07371C02 && result <= 0x07371C11) {
        title = 41;
        text = 42;
      } else {
        // The number is added to the general error text, giving for instance "... 0x7370002". Both
        // strings are cut to a fixed length.
        std::u16string caption = Text(resources_, 47).substr(0, 511);
        std::u16string body = (Text(resources_, 48) + u" 0x" + Hex(result)).substr(0, 2047);
        MessageBoxW(main_window_, body.c_str(), caption.c_str(), MB_ICONERROR);
        return;
      }
  }
  ShowMessage(title, text, style);
}

// Entry for messages from the engine. The depth counter covers the whole call, because a password
// prompt runs its own message loop, in which WndProc may get a request to open another file.
// Rebuilding the engine then would destroy the code that is still waiting for the answer.
QRESULT DFoliosetMainView::Receive(uint32_t channel, IMessage* message) {
  if (channel != pdf::kMainViewChannel) return 0x07371C0F;
  ++engine_depth_;
  QRESULT result = OnAppMessage(message);
  // The outermost call has ended, so an open that WndProc put off is asked for again. It is
  // posted, not called, since the engine code that sent this message is still on the stack.
  if (--engine_depth_ == 0 && open_pending_ && !closing_) {
    open_pending_ = 0;
    PostMessageW(main_window_, RegisterWindowMessageW(u"kWinMsgOpenFile"), 0, 0);
  }
  return result;
}

QRESULT DFoliosetMainView::OnAppMessage(IMessage* message) {
  if (message == nullptr) return kOk;
  // The type value decides the cast, so each kind must belong to exactly the class it is cast to.
  // Unknown kinds are accepted and ignored.
  switch (message->GetType()) {
    case DPasswordMessage::kKind:
      return AskPassword(static_cast<DPasswordMessage*>(message));
    case DAlertMessage::kKind: {
      // Raised in the middle of drawing a page: shown once the page is on the screen (the
      // window behind the box would otherwise be what it was before the drawing).
      uint32_t code = static_cast<DAlertMessage*>(message)->GetCode();
      // Code 6 is shown once per document; closing the document sets the flag again.
      if (code == 6) {
        if (!warn_once_) return kOk;
        warn_once_ = 0;
      }
      // One posted message serves the whole queue, so it is sent only when the queue goes from
      // empty to filled. The post must come before the push, or the test would never hold.
      if (pending_alerts_.empty() && main_window_ != nullptr) PostMessageW(main_window_, kAlertsMessage, 0, 0);
      pending_alerts_.push_back(code);
      return kOk;
    }
    default:
      return kOk;
  }
}

// Shows the queued alerts one after another. A message box dispatches window messages, so
// kAlertsMessage can arrive again while one is open; the flag turns that nested call away, and
// this loop picks up whatever was added meanwhile.
void DFoliosetMainView::ShowPendingAlerts() {
  if (showing_alerts_) return;
  showing_alerts_ = 1;
  // Finishes any drawing still due, so the page is behind the first box.
  if (main_window_ != nullptr) UpdateWindow(main_window_);
  while (!pending_alerts_.empty() && !closing_) {
    uint32_t code = pending_alerts_.front();
    // Taken out before the box opens, because new alerts may be added to the vector while it is
    // shown.
    pending_alerts_.erase(pending_alerts_.begin());
    switch (code) {
      case 0:
      case 5:
        ShowMessage(49, 50, MB_ICONEXCLAMATION);
        break;
      case 2:
        ShowMessage(43, 44, MB_ICONEXCLAMATION);
        break;
      case 3:
        ShowMessage(51, 52, MB_ICONEXCLAMATION);
        break;
      case 6:
        ShowMessage(45278, 45279, MB_ICONEXCLAMATION);
        break;
      default:
        break;
    }
  }
  // Drops what is left when the window closed during the loop.
  pending_alerts_.clear();
  showing_alerts_ = 0;
}

// Fills the request in place: the password, then the cancelled and answered flags. A cancel is a
// normal result and returns kOk with cancelled set; an error return leaves the flags untouched.
QRESULT DFoliosetMainView::AskPassword(DPasswordMessage* request) {
  if (request == nullptr || request->password == nullptr || request->answered == nullptr ||
      request->cancelled == nullptr) {
    return generalErrInvalidParameter;
  }
  // With the window gone nobody can answer, so the request is cancelled at once and the engine can
  // finish.
  if (closing_) {
    *request->cancelled = 1;
    *request->answered = 1;
    return kOk;
  }
  // The previous password was refused; the user is told before being asked again.
  if (request->retry) ShowMessage(32, 31, 0);
  if (document_file_ == nullptr) return generalErrNULLPointer;
  WCHAR full[kPathCharacters] = {};
  WCHAR name[kPathCharacters] = {};
  QRESULT result = document_file_->GetPathParts(full, name);
  if (result != kOk) return result;
  std::u16string prompt = Text(resources_, 34).substr(0, 1023);
  // Repeats until there is a non-empty password or a cancel. The typed text is allocated by the
  // dialog and freed on every way out of a round.
  for (;;) {
    WCHAR* typed = nullptr;
    redraw_after_message_ = 1;
    INT_PTR answer = RunPasswordDialog(resources_, main_window_, prompt.c_str(), name, &typed);
    if (answer != kCommandOk || typed == nullptr) {
      free(typed);
      *request->cancelled = 1;
      *request->answered = 1;
      return kOk;
    }
    if (typed[0] != 0) {
      result = request->password->SetWideZ(typed, kVStringUtf16LE);
      // The engine gets the password as Windows-1252 bytes rather than as UTF-16.
      if (result == kOk) result = request->password->ConvertTo(kVStringWindows1252);
      free(typed);
      if (result != kOk) return result;
      *request->cancelled = 0;
      *request->answered = 1;
      return kOk;
    }
    free(typed);
    ShowMessage(32, 31, 0);
  }
}

void DFoliosetMainView::OnCommand(HWND window, WPARAM wparam, LPARAM, bool* handled) {
  UINT id = static_cast<UINT>(wparam & 0xFFFF);
  // Marks the command handled even without a document, so that a command that cannot run is
  // swallowed rather than passed to the default procedure.
  auto needs_document = [&]() {
    *handled = true;
    return document_open_ != 0;
  };
  switch (id) {
    case kCmdExit:
      *handled = true;
      // Closed while the window still exists, since closing resets the title and stores the zoom.
      // WM_DESTROY then finds no open document.
      CloseDocument();
      DestroyWindow(window);
      return;
    case kCmdOpen:
      *handled = true;
      OnFileOpen(window);
      return;
    case kCmdMail:
      if (needs_document()) MailDocument();
      return;
    case kCmdBluetooth:
      if (needs_document()) SendDocumentByBluetooth();
      return;
    case kCmdPageView:
      if (needs_document()) SetViewMode(pdf::kViewModePage);
      return;
    case kCmdWordWrap:
      if (needs_document()) SetViewMode(pdf::kViewModeWordWrap);
      return;
    case kCmdFirstPage:
      if (needs_document()) GoToPage(1);
      return;
    case kCmdLastPage:
      if (needs_document()) GoToPage(page_count_);
      return;
    case kCmdGoToPage:
      if (needs_document()) RunGoToPageDialog();
      return;
    case kCmdNextPage:
      if (needs_document() && current_page_ < page_count_) GoToPage(current_page_ + 1);
      return;
    case kCmdPreviousPage:
      if (needs_document() && current_page_ > 1) GoToPage(current_page_ - 1);
      return;
    case kCmdSaveCopy:
      if (needs_document()) SaveCopy();
      return;
    case kCmdAbout:
      *handled = true;
      RunAboutDialog(resources_, window, u"Folioset\u00AE");
      return;
    case kCmdFileTypes:
      *handled = true;
      RunFileHandlerOptionsDialog(resources_, window);
      return;
    case kCmdMailZipped:
      if (needs_document()) MailDocumentZipped();
      return;
    default:
      break;
  }
  // Zoom commands are numbered by list position: with the default page list, 60002 is index 2,
  // level 200. The upper limit follows the list in use, so an id past its end is ignored.
  if (id >= kCmdZoomFirst && id < kCmdZoomFirst + zoom_level_count_) {
    *handled = true;
    if (!document_open_) return;
    uint32_t index = id - kCmdZoomFirst;
    // Writes through the returned reference, so the choice is kept for the current view mode and
    // saved when the document closes.
    CurrentZoomIndex() = index;
    ApplyZoom(zoom_levels_[index], true);
  }
}

// Brings a menu up to date just before it opens. The low word of lparam is either the submenu's
// position in the main menu (0, 2, 3, 4) or the command of the soft key that opened it.
void DFoliosetMainView::OnInitMenuPopup(HMENU menu, LPARAM lparam, bool* handled) {
  const bool open = document_open_ != 0;
  const UINT enabled = MF_BYCOMMAND | (open ? MF_ENABLED : MF_GRAYED);
  switch (lparam & 0xFFFF) {
    case 0:
      for (UINT id : {kCmdSaveCopy, kCmdMail, kCmdMailZipped, kCmdBluetooth}) {
        EnableMenuItem(menu, id, enabled);
        CheckMenuItem(menu, id, MF_BYCOMMAND | MF_UNCHECKED);
      }
      *handled = true;
      return;
    case 2: {
      // 0 stands in while there is no document; the open test below keeps both items unchecked
      // then.
      uint32_t mode = open && action_manager_ != nullptr ? action_manager_->GetViewMode() : 0;
      for (UINT id : {kCmdPageView, kCmdWordWrap}) {
        EnableMenuItem(menu, id, enabled);
        bool checked = open && (id == kCmdPageView ? mode == pdf::kViewModePage
                                                   : mode == pdf::kViewModeWordWrap);
        CheckMenuItem(menu, id, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
      }
      *handled = true;
      return;
    }
    case 3:
      if (open) {
        // On page 1 of 10 the two backward items are grey and the two forward ones enabled; in a
        // one-page document all four are grey.
        const UINT first = MF_BYCOMMAND | (current_page_ <= 1 ? MF_GRAYED : MF_ENABLED);
        const UINT last = MF_BYCOMMAND | (current_page_ >= page_count_ ? MF_GRAYED : MF_ENABLED);
        EnableMenuItem(menu, kCmdPreviousPage, first);
        EnableMenuItem(menu, kCmdFirstPage, first);
        EnableMenuItem(menu, kCmdNextPage, last);
        EnableMenuItem(menu, kCmdLastPage, last);
        EnableMenuItem(menu, kCmdGoToPage, MF_BYCOMMAND | MF_ENABLED);
        for (UINT id : {kCmdPreviousPage, kCmdFirstPage, kCmdNextPage, kCmdLastPage, kCmdGoToPage}) {
          CheckMenuItem(menu, id, MF_BYCOMMAND | MF_UNCHECKED);
        }
      } else {
        for (UINT id : {kCmdFirstPage, kCmdLastPage, kCmdGoToPage}) {
          EnableMenuItem(menu, id, MF_BYCOMMAND | MF_GRAYED);
        }
      }
      *handled = true;
      return;
    case kCmdMenu: {
      uint8_t available = 0;
      // Called without a window or file, this only asks whether Bluetooth sending is available. If
      // not, the item is removed rather than greyed.
      SendFileByBluetooth(nullptr, nullptr, &available);
      if (!available) DeleteMenu(menu, kCmdBluetooth, MF_BYCOMMAND);
      // The submenus that need a document: view, pages and zoom, at the positions handled in the
      // cases above and below.
      for (UINT position : {2u, 3u, 4u}) {
        EnableMenuItem(menu, position, MF_BYPOSITION | (open ? MF_ENABLED : MF_GRAYED));
      }
      return;
    }
    case kCmdZoomMenu:
    case kMenuZoomPosition:
      // Opening a document or changing the view loads the list; without a document it may not be
      // there yet, so it is loaded here to fill the greyed menu.
      if (!open) LoadZoomList();
      MenuZoomItems(menu, 0, open ? 1 : 0);
      *handled = true;
      return;
    default:
      return;
  }
}

// Page view and word wrap each remember their own zoom. Without an engine the page view's index is
// used.
uint32_t& DFoliosetMainView::CurrentZoomIndex() {
  bool wrap = action_manager_ != nullptr && action_manager_->GetViewMode() == pdf::kViewModeWordWrap;
  return wrap ? wrap_zoom_index_ : page_zoom_index_;
}

// Loads the levels of the current view mode and makes its index fit them. Call it after every
// change of mode, because indexes of one list mean other levels in the other.
QRESULT DFoliosetMainView::LoadZoomList() {
  const bool wrap =
      action_manager_ != nullptr && action_manager_->GetViewMode() == pdf::kViewModeWordWrap;
  uint32_t& index = wrap ? wrap_zoom_index_ : page_zoom_index_;
  const int alternative = wrap ? 0 : 1;
  const WCHAR* defaults = wrap ? kWordWrapLevels : kPageViewLevels;
  uint32_t held = index;
  WCHAR text[kPathCharacters] = {};
  DWORD stored = 0;
  QRESULT result = kOk;
  if (GetZoomSettings(kFoliosetKey, text, kPathCharacters, &stored, alternative) != 0) {
    // Nothing usable is stored: the defaults are used and written back. A failed write is
    // returned, but the list is still loaded.
    std::char_traits<char16_t>::copy(text, defaults, std::char_traits<char16_t>::length(defaults) + 1);
    index = 1;
    LONG written = SetZoomSettings(kFoliosetKey, text, 1, alternative);
    if (written != 0) result = static_cast<QRESULT>(written);
  } else {
    // An index already set for this mode wins over the stored one, so switching views back and
    // forth keeps the user's choice.
    index = held != kIndexNotSet ? held : stored;
  }
  ParseNumberList(text, &zoom_levels_, &zoom_level_count_);
  // A shorter list than the one the index came from falls back to its first level.
  if (index >= zoom_level_count_) index = 0;
  return result;
}

// Rebuilds the zoom items and sets their state. For check and enable, kIndexNotSet means leave
// that state alone, 0 clears it and any other value sets it.
void DFoliosetMainView::MenuZoomItems(HMENU menu, uint32_t check, uint32_t enable) {
  uint32_t index = CurrentZoomIndex();
  // 0xFFFF tells the menu builder that no level is current.
  uint16_t current = static_cast<uint16_t>(index < zoom_level_count_ ? index : 0xFFFF);
  BuildZoomMenu(resources_, menu, zoom_levels_, zoom_level_count_, kCmdZoomFirst, current);
  for (uint16_t i = 0; i < zoom_level_count_; ++i) {
    UINT id = kCmdZoomFirst + i;
    if (enable != kIndexNotSet) EnableMenuItem(menu, id, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
    if (check != kIndexNotSet) CheckMenuItem(menu, id, MF_BYCOMMAND | (check ? MF_CHECKED : MF_UNCHECKED));
  }
  // Must follow the loop, which with check 0 has just cleared every mark, the current one
  // included.
  if (document_open_ && index < zoom_level_count_) {
    CheckMenuItem(menu, kCmdZoomFirst + index, MF_BYCOMMAND | MF_CHECKED);
  }
}

// Turns a list level into an engine call. In page view 0 and 1 are not percentages but
// fit-to-screen and fit-to-width; in word wrap every level is a percentage.
QRESULT DFoliosetMainView::ApplyZoom(uint32_t level, bool repaint_first) {
  if (action_manager_ == nullptr) return kOk;
  // A menu choice asks for this, so that the area the menu covered is drawn before the new layout
  // is made.
  if (repaint_first && document_open_) RepaintWindow(false);
  QRESULT result = kOk;
  if (action_manager_->GetViewMode() == pdf::kViewModePage) {
    if (level == 0) {
      result = action_manager_->ZoomToScreen();
    } else if (level == 1) {
      result = action_manager_->ZoomToWidth();
    } else {
      // The engine takes half the percentage: level 150 is passed as 75. The 8-bit argument holds
      // levels up to 511.
      result = action_manager_->Zoom(static_cast<uint8_t>(level / 2));
    }
  } else {
    // Scales three base text sizes together, so their proportions stay: level 50 gives 150, 170
    // and 190.
    result = action_manager_->WordWrapZoom(static_cast<uint32_t>(level * 0.01 * 300),
                                           static_cast<uint32_t>(level * 0.01 * 340),
                                           static_cast<uint32_t>(level * 0.01 * 380));
  }
  if (result != kOk) ReportError(result);
  // During an open the document is not marked open yet, so nothing is painted until OpenDocument
  // has finished.
  if (document_open_) RepaintWindow(false);
  return result;
}

// Pages count from 1. A page out of range or already shown is ignored without an error, so callers
// may pass current_page_ - 1 or + 1 unchecked. The page number changes only when the engine
// succeeded.
QRESULT DFoliosetMainView::GoToPage(uint32_t page) {
  if (action_manager_ == nullptr || !document_open_ || page < 1 || page > page_count_ ||
      page == current_page_) {
    return kOk;
  }
  RepaintWindow(false);
  // The cast loses nothing: the page count itself came from a 16-bit value and bounds the page.
  QRESULT result = action_manager_->GoToPage(static_cast<uint16_t>(page));
  if (result == kOk) {
    current_page_ = page;
  } else {
    ReportError(result);
  }
  RepaintWindow(false);
  return result;
}

// Switches the layout, then applies that mode's own zoom. Order matters: LoadZoomList and
// CurrentZoomIndex both ask the engine for its mode, so they can only run after the switch.
QRESULT DFoliosetMainView::SetViewMode(uint32_t mode) {
  if (action_manager_ == nullptr || action_manager_->GetViewMode() == mode) return kOk;
  QRect bounds{};
  QRESULT result = canvas_->GetBounds(&bounds);
  if (result == kOk) {
    RepaintWindow(false);
    // The wrap width leaves out the margin on both sides: a canvas 240 wide wraps at 230.
    result = mode == pdf::kViewModeWordWrap
                 ? action_manager_->SetWordWrapView(static_cast<uint16_t>(bounds.width - 2 * kPaneMargin),
                                                    360, 480, 0, 0, 0)
                 : action_manager_->SetPageView();
  }
  if (result != kOk) {
    ReportError(result);
    RepaintWindow(false);
    return result;
  }
  LoadZoomList();
  uint32_t index = CurrentZoomIndex();
  if (index < zoom_level_count_) return ApplyZoom(zoom_levels_[index], false);
  return kOk;
}

// Runs the dialog modally and turns the page only after it has closed and its font is deleted. A
// result other than 1, including a dialog that could not be created, changes nothing.
void DFoliosetMainView::RunGoToPageDialog() {
  GoToPageData data{resources_, current_page_, page_count_, 0, MakeBoldFont(main_window_), nullptr};
  g_go_to_page = &data;
  INT_PTR result = RunModuleDialog(resources_, kGoToPageDialog, main_window_, GoToPageDialogProc);
  g_go_to_page = nullptr;
  if (data.bold != nullptr) DeleteObject(data.bold);
  if (result == 1) GoToPage(data.chosen);
}

void DFoliosetMainView::OnKeyDown(WPARAM key, LPARAM lparam, bool* handled) {
  // Bit 30 of lparam says the key was already down. A first press resets the count to 0 and each
  // repeat adds one, which ScrollByKey uses to speed up.
  key_repeat_count_ = (lparam & (1 << 30)) != 0 ? key_repeat_count_ + 1 : 0;
  bool pad = IsNavigationPadKey(static_cast<uint32_t>(key), static_cast<uint32_t>(lparam)) != 0;
  HandleKey(key, lparam, pad, handled);
}

void DFoliosetMainView::HandleKey(WPARAM key, LPARAM lparam, bool from_pad, bool* handled) {
  uint32_t direction = 0;
  switch (key) {
    case VK_UP:
      direction = pdf::kScrollUp;
      break;
    case VK_DOWN:
      direction = pdf::kScrollDown;
      break;
    case VK_LEFT:
      direction = pdf::kScrollLeft;
      break;
    case VK_RIGHT:
      direction = pdf::kScrollRight;
      break;
    default:
      // Other keys stay unhandled and go to the default procedure.
      return;
  }
  *handled = true;
  if (from_pad) {
    // On page 1 the step back gives 0, and on the last page the step forward exceeds the count;
    // GoToPage ignores both.
    GoToPage(direction == pdf::kScrollUp ? current_page_ - 1 : current_page_ + 1);
    return;
  }
  ScrollByKey(key, lparam, direction);
}

// A first press scrolls with one engine call; a held key is played as a small pen drag from the
// middle of the window. When the engine reports the page's edge, up and down turn the page. Needs
// an engine, which the callers ensure by handling keys only with a document open.
QRESULT DFoliosetMainView::ScrollByKey(WPARAM key, LPARAM, uint32_t direction) {
  QPoint point{(window_rect_.right - window_rect_.left) / 2,
               (window_rect_.bottom - window_rect_.top) / 2};
  QRESULT result = kOk;
  pdf::DPageLayoutPane* pane = action_manager_->Pane();
  if (key_repeat_count_ == 0) {
    if (pane != nullptr) pane->SetScrollMode(2);
    result = action_manager_->Scroll(direction, 0x7FFF7FFF);
  } else {
    // The longer the key is held, the larger the step: 6 for repeats 1 and 2, 12 for 3 and 4, 18
    // for 5 and 6, then 26.
    int32_t step = key_repeat_count_ > 6 ? 26 : key_repeat_count_ > 4 ? 18 : key_repeat_count_ > 2 ? 12 : 6;
    uint8_t taken = 0;
    // If the engine does not take the pen, no drag follows and nothing scrolls.
    result = action_manager_->OnPenDown(0, 0, 0, &point, &taken);
    if (result == kOk && taken) {
      switch (direction) {
        // The pen moves against the scrolling direction, as a finger pulling the page: to see what
        // is further down, the point goes up.
        case pdf::kScrollUp: point.y += step; break;
        case pdf::kScrollDown: point.y -= step; break;
        case pdf::kScrollLeft: point.x += step; break;
        default: point.x -= step; break;
      }
      // A drag that cannot move the page further is the page's edge.
      int32_t before_x = 0;
      int32_t before_y = 0;
      // Both the scroll position and the pane's origin are compared, as a drag may change either.
      // Only the axis of the key counts.
      action_manager_->GetScrollPosition(&before_x, &before_y);
      QPoint origin_before = pane != nullptr ? pane->Origin() : QPoint{};
      uint8_t moved = 0;
      result = action_manager_->OnPenMove(0, 0, 0, &point, &moved);
      uint8_t up = 0;
      if (result == kOk) result = action_manager_->OnPenUp(0, 0, 0, &point, &up);
      int32_t after_x = 0;
      int32_t after_y = 0;
      action_manager_->GetScrollPosition(&after_x, &after_y);
      QPoint origin_after = pane != nullptr ? pane->Origin() : QPoint{};
      bool vertical = direction == pdf::kScrollUp || direction == pdf::kScrollDown;
      if (result == kOk && (vertical ? before_y == after_y && origin_before.y == origin_after.y
                                     : before_x == after_x && origin_before.x == origin_after.x)) {
        // Asks for a plain scroll, whose result can then report the edge and lead to the page turn
        // below.
        result = action_manager_->Scroll(direction, 0x7FFF7FFF);
      }
    }
  }
  if (result == pdfViewerErrAtPageEdge) {
    int32_t x = 0;
    int32_t y = 0;
    action_manager_->GetScrollPosition(&x, &y);
    // The edge itself is no error. On the first or last page, or for left and right, the key
    // simply has no effect.
    result = kOk;
    bool turned = false;
    if (direction == pdf::kScrollDown && current_page_ < page_count_) {
      result = action_manager_->GoToPage(static_cast<uint16_t>(current_page_ + 1));
      if (result == kOk) ++current_page_;
      // The next page starts at its top and the previous one far down, so reading goes on where it
      // left off; x is kept for both.
      y = 0;
      turned = true;
    } else if (direction == pdf::kScrollUp && current_page_ > 1) {
      result = action_manager_->GoToPage(static_cast<uint16_t>(current_page_ - 1));
      if (result == kOk) --current_page_;
      y = 4000000;
      turned = true;
    }
    if (turned && result == kOk) result = action_manager_->SetScrollPosition(x, y);
    if (result != kOk) ReportError(result);
  } else if (result != kOk) {
    ReportError(result);
  }
  RepaintWindow(false);
  // A held key goes on after 50 ms.  The wait is a timer, not a sleep: the message loop goes
  // idle meanwhile and takes the device's input, so the key's release is seen and ends it.
  if (result == kOk && (GetAsyncKeyState(static_cast<int>(key)) & 0x8000) != 0) {
    repeat_key_ = key;
    SetTimer(main_window_, kKeyRepeatTimer, kKeyRepeatDelayMs, nullptr);
  }
  return result;
}

// One round of a held key. If it is still down, a key message marked as a repeat is posted, which
// passes through OnKeyDown, raises the count and leads back to ScrollByKey, where the timer is set
// again.
void DFoliosetMainView::OnKeyRepeatTimer() {
  // Windows timers repeat on their own; killing it makes each wait a single one.
  KillTimer(main_window_, kKeyRepeatTimer);
  WPARAM key = repeat_key_;
  repeat_key_ = 0;
  if (key != 0 && document_open_ && (GetAsyncKeyState(static_cast<int>(key)) & 0x8000) != 0) {
    PostMessageW(main_window_, WM_KEYDOWN, key, static_cast<LPARAM>(1u << 30));
  }
}

// Passes pen events to the engine in window coordinates. Events it does not take go on to the
// default procedure and cause no drawing.
QRESULT DFoliosetMainView::OnPen(UINT message, WPARAM, LPARAM lparam, bool* handled) {
  if (!document_open_ || action_manager_ == nullptr) return kOk;
  QPoint point{static_cast<int32_t>(lparam & 0xFFFF), static_cast<int32_t>((lparam >> 16) & 0xFFFF)};
  uint8_t taken = 0;
  QRESULT result = kOk;
  switch (message) {
    case WM_MOUSEMOVE:
      result = action_manager_->OnPenMove(0, 0, 0, &point, &taken);
      break;
    case WM_LBUTTONDOWN:
      result = action_manager_->OnPenDown(0, 0, 0, &point, &taken);
      break;
    default:
      result = action_manager_->OnPenUp(0, 0, 0, &point, &taken);
      break;
  }
  if (result != kOk) ReportError(result);
  if (taken) {
    *handled = true;
    RepaintWindow(false);
  }
  return result;
}

QRESULT DFoliosetMainView::OnFileOpen(HWND window) {
  WCHAR path[kPathCharacters] = {};
  // While this is set, WM_PAINT leaves the page undrawn, and a file handed over by another start
  // makes OpenRequestedFile close the dialog first.
  open_dialog_running_ = 1;
  // Pairs of label and pattern, each ended by a null; the literal's own terminator adds the empty
  // string that ends the list.
  static const WCHAR kFilter[] = u"PDF Files (*.pdf)\0*.pdf\0";
  int chosen = RunOpenFileDialog(resources_, window, kFoliosetKey, kFilter, path, kPathCharacters);
  open_dialog_running_ = 0;
  if (!chosen) return kOk;
  // The document stays until the chosen one shows (it stays when that one cannot be opened).
  RepaintWindow(true);
  // The choice takes the same road as a hand-over: the path goes into the settings, and the posted
  // message makes OpenRequestedFile read it once this command has returned.
  SetFileToOpen(kFoliosetKey, path);
  PostMessageW(window, RegisterWindowMessageW(u"kWinMsgOpenFile"), 0, 0);
  return kOk;
}

// Copies the document's file, not the displayed pages. The dialog starts with the document's own
// name, and a non-zero answer ends the command without a copy.
void DFoliosetMainView::SaveCopy() {
  WCHAR full[kPathCharacters] = {};
  WCHAR target[kPathCharacters] = {};
  if (DocumentPath(full) != kOk) return;
  document_file_->GetPathParts(full, target);
  SaveAsFileType type{u"PDF", u".pdf", 0};
  if (RunSaveAsDialog(resources_, main_window_, target, nullptr, &type, 1, kSaveAsAskBeforeReplacing) != 0) {
    return;
  }
  // Choosing the document's own path would copy the open file onto itself, so nothing is done.
  if (std::u16string(target) == std::u16string(full)) return;
  VFile copy;
  if (copy.SetPath(target) != kOk) return;
  HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  document_file_->CopyTo(&copy);
  SetCursor(previous);
  RepaintWindow(false);
}

// Like the two methods below, works on the file's full path and does nothing when that cannot be
// had.
void DFoliosetMainView::MailDocument() {
  WCHAR full[kPathCharacters] = {};
  if (DocumentPath(full) == kOk) ComposeMail(nullptr, full, 1);
}

void DFoliosetMainView::MailDocumentZipped() {
  WCHAR full[kPathCharacters] = {};
  if (DocumentPath(full) != kOk) return;
  MailFileZipped(full);
}

// The same function that OnInitMenuPopup uses to ask about availability, here with a window and a
// file to send.
void DFoliosetMainView::SendDocumentByBluetooth() {
  WCHAR full[kPathCharacters] = {};
  if (DocumentPath(full) == kOk) SendFileByBluetooth(main_window_, full, nullptr);
}

}  // namespace folioset
