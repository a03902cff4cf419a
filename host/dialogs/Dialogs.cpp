// The dialog manager: dialogs from templates, their default procedure, the dialog keyboard and
// the modal loop.
#include "host/dialogs/Dialogs.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "host/controls/ControlCommon.h"
#include "host/dialogs/DialogTemplate.h"
#include "host/dialogs/DialogWindows.h"
#include "host/graphics/GdiObjects.h"
#include "host/resources/Resources.h"
#include "host/system/System.h"

namespace host::dialogs {
namespace {

using host::controls::MakeWparam;

// Holds what the dialog manager remembers for one dialog window, from CreateFromTemplate until
// WM_NCDESTROY. Window messages enter at DialogProcedure, which asks the program's procedure first
// and falls back to DefDlgProcW. RunModal pumps messages until EndDialog sets ended here, and
// IsDialogMessageW turns keys into focus moves and commands. Program code can destroy the dialog
// during a sent message, so a state pointer has to be looked up again after one.
struct DialogState {
  HFONT font = nullptr;
  // True only for a font made from the template; the stock system font must not be deleted with
  // the dialog.
  bool own_font = false;
  int base_x = 4, base_y = 8;
  bool modal = false;
  bool ended = false;
  INT_PTR result = 0;
  HWND focus = nullptr;  // the control that had the focus last
  int default_id = IDOK;
};

// Allocated once and not freed, so the table is still there for windows destroyed while the
// process shuts down.
host::controls::StateTable<DialogState>& Dialogs() {
  static auto* table = new host::controls::StateTable<DialogState>();
  return *table;
}

std::mutex& ModalLock() {
  static std::mutex lock;
  return lock;
}
// The running modal dialogs, innermost last. Touch it only while holding ModalLock.
std::vector<HWND>& ModalStack() {
  static auto* stack = new std::vector<HWND>();
  return *stack;
}

// MessageBeep records its calls here, and BeepCount and LastBeep read them back.
std::atomic<unsigned> g_beeps{0};
std::atomic<UINT> g_last_beep{0};

constexpr const char16_t* kDialogClass = u"Dialog";

// Messages whose answer a dialog procedure returns itself rather than through DWLP_MSGRESULT.
bool AnswersDirectly(UINT message) {
  switch (message) {
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_INITDIALOG:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
      return true;
  }
  return false;
}

LRESULT DialogProcedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  // The last message of the window: Take removes the state from the table, and the font goes with
  // it when the dialog made it. The program's procedure does not see this message.
  if (message == WM_NCDESTROY) {
    if (auto state = Dialogs().Take(dialog)) {
      if (state->own_font) DeleteObject(state->font);
    }
    return 0;
  }
  auto procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
  // Messages sent while CreateWindowExW is still running find no state yet, so they skip the
  // program's procedure and go to the default.
  if (procedure != nullptr && Dialogs().Get(dialog) != nullptr) {
    INT_PTR answer = procedure(dialog, message, wparam, lparam);
    if (AnswersDirectly(message)) {
      // For WM_INITDIALOG zero is an answer too (leave the focus alone), so it is returned as it
      // is. For the colour and item messages zero means unanswered and goes on to DefDlgProcW.
      if (answer != 0 || message == WM_INITDIALOG) return answer;
    } else if (answer) {
      // A nonzero answer only says the message was handled; the value for the sender is what the
      // procedure stored in DWLP_MSGRESULT before returning.
      return GetWindowLongPtrW(dialog, DWLP_MSGRESULT);
    }
  }
  return DefDlgProcW(dialog, message, wparam, lparam);
}

void RegisterDialogClass() {
  static std::once_flag once;
  // The class is registered once per process, however many dialogs are made.
  std::call_once(once, [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DialogProcedure;
    // Three slots of 8 bytes each.
    window_class.cbWndExtra = 24;  // DWLP_MSGRESULT, DWLP_DLGPROC, DWLP_USER
    window_class.lpszClassName = kDialogClass;
    RegisterClassW(&window_class);
  });
}

DWORD Style(HWND window) { return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)); }

// Visible and enabled itself (the dialog may not show yet).
bool TakesFocus(HWND control) {
  DWORD style = Style(control);
  return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// Fills the client area with the dialog's WM_CTLCOLORDLG brush (none for the null brush).
void PaintBackground(HWND dialog, HDC dc) {
  // Set before the program is asked, so that its WM_CTLCOLORDLG handler can change them.
  SetBkColor(dc, host::controls::kWindowColour);
  SetTextColor(dc, host::controls::kTextColour);
  // Sent to the dialog itself, so the program's procedure can supply the brush; without one the
  // answer comes from DefDlgProcW.
  auto brush = reinterpret_cast<HBRUSH>(
      SendMessageW(dialog, WM_CTLCOLORDLG, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(dialog)));
  if (brush == nullptr) brush = host::controls::SolidBrush(host::controls::kWindowColour);
  RECT client;
  GetClientRect(dialog, &client);
  if (brush != GetStockObject(NULL_BRUSH)) FillRect(dc, &client, brush);
}

// Copies the direct children in window order, which is also the order Tab and the arrow keys
// follow. Controls nested deeper are not included.
std::vector<HWND> Controls(HWND dialog) {
  std::vector<HWND> out;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    out.push_back(child);
  }
  return out;
}

// Moves the focus inside the dialog; an edit reached from the keyboard has its text selected.
void FocusControl(HWND dialog, HWND control, bool select_text) {
  // Callers pass on the result of a search, which is null when nothing can take the focus.
  if (control == nullptr) return;
  SetFocus(control);
  // Looked up after SetFocus, since the focus messages run program code that may destroy the
  // dialog.
  if (DialogState* state = Dialogs().Get(dialog)) state->focus = control;
  if (select_text && (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)) {
    // The range 0 to -1 selects the whole text, so that typing replaces it.
    SendMessageW(control, EM_SETSEL, 0, -1);
  }
}

// Acts as a click on the button with this id. The command is sent even when no such control
// exists, with a null handle, so Escape reaches a dialog that has no Cancel button.
void Command(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  SendMessageW(dialog, WM_COMMAND, MakeWparam(static_cast<UINT>(id), BN_CLICKED),
               reinterpret_cast<LPARAM>(control));
}

// The horizontal unit is the average width of the 52 letters, rounded: an extent of 365 gives 365
// / 26 = 14, then (14 + 1) / 2 = 7. The vertical unit is the font's height. Both are at least 1,
// so sizes do not all collapse to zero.
void MeasureBaseUnits(HFONT font, int* x, int* y) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  static const char16_t kAlphabet[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  SIZE size{};
  GetTextExtentPoint32W(dc, kAlphabet, 52, &size);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  *x = std::max(1, static_cast<int>((size.cx / 26 + 1) / 2));
  *y = std::max(1, static_cast<int>(metrics.tmHeight));
}

}  // namespace

// Gives the innermost modal dialog that still exists, or null. A dialog destroyed by its own
// handler can stay on the stack until its RunModal loop notices, so dead windows are dropped from
// the top first.
HWND FrontModalWindow() {
  std::lock_guard<std::mutex> guard(ModalLock());
  auto& stack = ModalStack();
  while (!stack.empty() && !IsWindow(stack.back())) stack.pop_back();
  return stack.empty() ? nullptr : stack.back();
}

unsigned BeepCount() { return g_beeps.load(); }
UINT LastBeep() { return g_last_beep.load(); }

// Fails for a window that has no dialog state and leaves x and y unset.
bool DialogBaseUnits(HWND dialog, int* x, int* y) {
  DialogState* state = Dialogs().Get(dialog);
  if (state == nullptr) return false;
  *x = state->base_x;
  *y = state->base_y;
  return true;
}

// Works in a fixed order: font, base units, size and place, window, state, controls,
// WM_INITDIALOG, focus, and only then showing. Returns null when a window cannot be made or when
// the program destroys the dialog during WM_INITDIALOG.
HWND CreateFromTemplate(const DialogTemplate& dialog_template, HINSTANCE instance, HWND owner,
                        DLGPROC procedure, LPARAM param, bool modal) {
  RegisterDialogClass();
  host::controls::RegisterControlClasses();
  if (owner != nullptr && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // The font, at the screen's resolution, gives the dialog units.
  HFONT font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  bool own_font = false;
  if (dialog_template.has_font) {
    LOGFONTW log_font{};
    // Points to pixels, negative to ask for the character height rather than the cell height: 8
    // points at 96 dpi give MulDiv(8, 96, 72) = 11, so -11.
    log_font.lfHeight = -MulDiv(dialog_template.point_size, host::ScreenDpi(), 72);
    log_font.lfWeight = dialog_template.weight ? dialog_template.weight : 400;
    log_font.lfItalic = dialog_template.italic ? 1 : 0;
    log_font.lfPitchAndFamily = 0x20;  // FF_SWISS: sans serif when the face is not there
    // The face name field holds 32 units; 31 leave room for the terminator, which the zeroed
    // structure already has.
    size_t length = std::min<size_t>(dialog_template.face.size(), 31);
    std::copy(dialog_template.face.begin(), dialog_template.face.begin() + length, log_font.lfFaceName);
    // When the font cannot be made, the system font stays and own_font stays false.
    if (HFONT made = CreateFontIndirectW(&log_font)) {
      font = made;
      own_font = true;
    }
  }
  int base_x, base_y;
  MeasureBaseUnits(font, &base_x, &base_y);
  // Four horizontal units make one base width and eight vertical units one base height: with
  // base_x 7, 40 units are 40 * 7 / 4 = 70 pixels.
  auto px = [&](int units) { return MulDiv(units, base_x, 4); };
  auto py = [&](int units) { return MulDiv(units, base_y, 8); };

  int width = px(dialog_template.cx), height = py(dialog_template.cy);
  int screen_width = GetSystemMetrics(SM_CXSCREEN), screen_height = GetSystemMetrics(SM_CYSCREEN);
  RECT owner_rect{0, 0, 0, 0};
  if (owner != nullptr) GetWindowRect(owner, &owner_rect);
  int x, y;
  // A template placed at 0, 0 is centred like one with DS_CENTER, on the screen and not on the
  // owner. A dialog larger than the screen starts at its top left corner.
  if ((dialog_template.style & DS_CENTER) || (dialog_template.x == 0 && dialog_template.y == 0)) {
    x = std::max(0, (screen_width - width) / 2);
    y = std::max(0, (screen_height - height) / 2);
  } else {
    x = owner_rect.left + px(dialog_template.x);
    y = owner_rect.top + py(dialog_template.y);
  }
  // The dialog is a popup even when the template says child, and visibility is held back so that
  // WM_INITDIALOG can fill the controls before anything shows.
  DWORD style = (dialog_template.style & ~static_cast<DWORD>(WS_VISIBLE | WS_CHILD)) | WS_POPUP;
  // Windows are placed relative to their owner here.
  HWND dialog = CreateWindowExW(dialog_template.ex_style, kDialogClass, dialog_template.title.c_str(),
                                style, x - owner_rect.left, y - owner_rect.top, width, height,
                                owner, nullptr, instance, nullptr);
  // No state owns the font yet, so it is deleted here. Once the state has it, WM_NCDESTROY does
  // this.
  if (dialog == nullptr) {
    if (own_font) DeleteObject(font);
    return nullptr;
  }
  DialogState* state = Dialogs().Make(dialog);
  state->font = font;
  state->own_font = own_font;
  state->base_x = base_x;
  state->base_y = base_y;
  state->modal = modal;
  // From here on the program's procedure receives the dialog's messages, beginning with the
  // WM_SETFONT below.
  SetWindowLongPtrW(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(procedure));
  SendMessageW(dialog, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);

  for (const DialogItemTemplate& item : dialog_template.items) {
    // An ordinal text becomes "#" and its decimal digits, such as "#105". Digits are found from
    // the last to the first and inserted in front; the do loop makes 0 give "#0".
    std::u16string text = item.text.is_ordinal ? u"#" + [](uint16_t n) {
      std::u16string digits;
      do { digits.insert(digits.begin(), static_cast<char16_t>(u'0' + n % 10)); n /= 10; } while (n);
      return digits;
    }(item.text.ordinal) : item.text.name;
    std::u16string class_name = item.ClassName();
    // Classic ids stay 16 bits wide and unsigned, so -1 arrives as 0xFFFF; GetDlgItem allows for
    // that.
    uint32_t id = dialog_template.extended ? item.id : (item.id & 0xFFFF);
    // The creation data pointer leads into the parsed template, so it is valid only as long as
    // that template lives.
    HWND control = CreateWindowExW(
        item.ex_style, class_name.c_str(), text.c_str(), item.style | WS_CHILD, px(item.x),
        py(item.y), px(item.cx), py(item.cy), dialog,
        reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), instance,
        item.creation_data.empty() ? nullptr : const_cast<uint8_t*>(item.creation_data.data()));
    // One control that cannot be made gives up the whole dialog. Destroying it also frees the
    // state and its font through WM_NCDESTROY.
    if (control == nullptr) {
      DestroyWindow(dialog);
      return nullptr;
    }
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }

  // The first visible, enabled tab stop, or null. WM_INITDIALOG receives it as the control about
  // to get the focus.
  HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
  LRESULT set_focus = SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param);
  if (!IsWindow(dialog)) return nullptr;
  if (set_focus) {
    if (first != nullptr) FocusControl(dialog, first, true);
    else SetFocus(dialog);  // a dialog without controls takes the keys itself
  } else if (GetFocus() == nullptr || (GetFocus() != dialog && !IsChild(dialog, GetFocus()))) {
    if (first == nullptr) SetFocus(dialog);
  }
  // WM_INITDIALOG and the focus changes ran program code, so the earlier pointer may no longer be
  // valid.
  if ((state = Dialogs().Get(dialog)) == nullptr) return nullptr;
  // A procedure may call EndDialog already in WM_INITDIALOG; such a dialog is not shown, and
  // RunModal returns its result without pumping a message.
  if (!state->ended && (modal || (dialog_template.style & WS_VISIBLE))) ShowWindow(dialog, SW_SHOW);
  return dialog;
}

namespace {

// While a modal dialog runs, keys meant for a window it has disabled (its owner, or a window
// inside it) go to the dialog's focus: the windows behind a dialog take no keys.
void KeepKeysInDialog(HWND dialog, MSG* msg) {
  if (msg->message != WM_KEYDOWN && msg->message != WM_KEYUP && msg->message != WM_CHAR) return;
  if (msg->hwnd == nullptr || msg->hwnd == dialog || IsChild(dialog, msg->hwnd)) return;
  bool disabled = false;
  // Climbs from the key's window through its parents, since an edit inside a disabled owner is
  // itself still enabled. Windows with no disabled ancestor, such as an independent one, keep
  // their keys.
  for (HWND window = msg->hwnd; window != nullptr && !disabled; window = GetParent(window)) {
    disabled = !IsWindowEnabled(window);
  }
  if (!disabled) return;
  HWND focus = GetFocus();
  msg->hwnd = focus != nullptr && IsChild(dialog, focus) ? focus : dialog;
}

}  // namespace

INT_PTR RunModal(HWND dialog, HWND owner, HWND focus_before) {
  // Only an owner disabled here is enabled again at the end, so one that was already disabled
  // stays so.
  bool owner_was_enabled = owner != nullptr && IsWindowEnabled(owner);
  if (owner_was_enabled) EnableWindow(owner, FALSE);
  {
    std::lock_guard<std::mutex> guard(ModalLock());
    ModalStack().push_back(dialog);
  }
  bool quit = false;
  WPARAM quit_code = 0;
  for (;;) {
    // Fetched anew on each turn, because a dispatched message may have ended or destroyed the
    // dialog.
    DialogState* state = Dialogs().Get(dialog);
    if (state == nullptr || state->ended) break;
    MSG msg;
    // Takes what is queued first and blocks in GetMessageW only when the queue is empty. Either
    // call can deliver the quit, so both are brought to the same WM_QUIT check.
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      BOOL got = GetMessageW(&msg, nullptr, 0, 0);
      if (got == -1) break;
      if (got == 0) msg.message = WM_QUIT;
    }
    if (msg.message == WM_QUIT) {
      quit = true;
      quit_code = msg.wParam;
      break;
    }
    // Must come before IsDialogMessageW, which ignores messages for windows outside the dialog.
    KeepKeysInDialog(dialog, &msg);
    if (!IsDialogMessageW(dialog, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  DialogState* state = Dialogs().Get(dialog);
  // Read before DestroyWindow below, which drops the state. The result is 0 when the dialog was
  // destroyed or the program quit without EndDialog.
  INT_PTR result = state != nullptr && state->ended ? state->result : 0;
  {
    std::lock_guard<std::mutex> guard(ModalLock());
    auto& stack = ModalStack();
    // Removed by value, as the dialog need not be on top and FrontModalWindow may have dropped it
    // already.
    stack.erase(std::remove(stack.begin(), stack.end(), dialog), stack.end());
  }
  // The owner is enabled before the dialog goes away, so that it can be activated when the dialog
  // disappears.
  if (owner_was_enabled && IsWindow(owner)) EnableWindow(owner, TRUE);
  if (IsWindow(dialog)) DestroyWindow(dialog);
  if (owner != nullptr && IsWindow(owner)) {
    bool back = focus_before != nullptr && IsWindow(focus_before) &&
                (focus_before == owner || IsChild(owner, focus_before));
    SetFocus(back ? focus_before : owner);
    InvalidateRect(owner, nullptr, TRUE);
  }
  // This loop consumed the quit message, so it is posted again with the same exit code for the
  // loop outside.
  if (quit) PostQuitMessage(static_cast<int>(quit_code));  // the program's loop ends too
  return result;
}

}  // namespace host::dialogs

using host::dialogs::Dialogs;
using host::dialogs::DialogState;

namespace {

// Finds how far the template may be read, then parses it. For a template in the caller's memory
// the length is unknown: 1 MiB is only an upper limit, and the template's own counts and
// terminators decide where reading stops.
bool ReadTemplate(LPCDLGTEMPLATEW dialog_template, host::dialogs::DialogTemplate* out) {
  if (dialog_template == nullptr) return false;
  const uint8_t* start = nullptr;
  size_t size = 0;
  // From a module: read within the resource; otherwise the caller's template in memory.
  if (!host::resources::ResourceExtent(dialog_template, &start, &size)) {
    start = reinterpret_cast<const uint8_t*>(dialog_template);
    size = 1u << 20;
  }
  return host::dialogs::ParseDialogTemplate(start, size, out);
}

}  // namespace

// Returns what EndDialog was given, or -1 when the template cannot be read or the dialog cannot be
// made.
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialog_template, HWND owner,
                                DLGPROC procedure, LPARAM param) {
  host::dialogs::DialogTemplate parsed;
  if (!ReadTemplate(dialog_template, &parsed)) {
    SetLastError(ERROR_INVALID_DATA);
    return -1;
  }
  // Noted before the dialog is made, because creating it moves the focus.
  HWND focus_before = GetFocus();
  HWND dialog = host::dialogs::CreateFromTemplate(parsed, instance, owner, procedure, param, true);
  if (dialog == nullptr) return -1;
  return host::dialogs::RunModal(dialog, owner, focus_before);
}

// The modeless form: the owner stays enabled and no loop runs here. The program's own loop has to
// call IsDialogMessageW for the dialog keys to work.
HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialog_template, HWND owner,
                                DLGPROC procedure, LPARAM param) {
  host::dialogs::DialogTemplate parsed;
  if (!ReadTemplate(dialog_template, &parsed)) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  return host::dialogs::CreateFromTemplate(parsed, instance, owner, procedure, param, false);
}

// Only marks the dialog as ended, so the calling handler can go on using its window. RunModal
// destroys a modal dialog once control is back in its loop; a modeless one is hidden and remains
// for the program to destroy.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  DialogState* state = Dialogs().Get(dialog);
  if (state == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  state->ended = true;
  state->result = result;
  if (!state->modal) ShowWindow(dialog, SW_HIDE);
  return TRUE;
}

// Searches direct children only; with duplicate ids the first in window order is found.
HWND GetDlgItem(HWND dialog, int id) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    LONG_PTR have = GetWindowLongPtrW(child, GWLP_ID);
    // A classic template's 16-bit id -1 is 0xFFFF.
    if (have == id || (id < 0 && have == (id & 0xFFFF))) return child;
  }
  SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
  return nullptr;
}

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wparam, LPARAM lparam) {
  HWND control = GetDlgItem(dialog, id);
  // A missing control gives 0, which the caller cannot tell from a control that answered 0.
  return control ? SendMessageW(control, message, wparam, lparam) : 0;
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
  HWND control = GetDlgItem(dialog, id);
  return control ? SetWindowTextW(control, text) : FALSE;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR buffer, int size) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) {
    // Leaves an empty text rather than the buffer's old contents when the control is missing.
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowTextW(control, buffer, size));
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) return FALSE;
  SendMessageW(control, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  // A missing control reads as unchecked, since the send then gives 0.
  return static_cast<UINT>(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
}

// Goes through the ids from first to last inclusive and skips gaps. When check lies outside the
// range, the whole group ends up unchecked.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  for (int id = first; id <= last; ++id) {
    if (HWND control = GetDlgItem(dialog, id)) {
      SendMessageW(control, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    }
  }
  return TRUE;
}

// Goes round the children from the one beside control and gives the next tab stop that is visible
// and enabled. With no such child it returns control itself, which is null when the search began
// without one.
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> all = host::dialogs::Controls(dialog);
  if (all.empty()) return nullptr;
  auto at = std::find(all.begin(), all.end(), control);
  // An unknown or null control starts one step outside the list: forward from the last index, so
  // the first step lands on 0, and backward from 0, so it lands on the last.
  size_t start = at == all.end() ? (previous ? 0 : all.size() - 1) : static_cast<size_t>(at - all.begin());
  for (size_t k = 1; k <= all.size(); ++k) {
    size_t i = previous ? (start + all.size() - k) % all.size() : (start + k) % all.size();
    if ((host::dialogs::Style(all[i]) & WS_TABSTOP) && host::dialogs::TakesFocus(all[i])) return all[i];
  }
  return control;
}

// Moves inside one group and wraps at its ends. It does not ask for WS_TABSTOP, as the other radio
// buttons of a group usually lack it.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
  std::vector<HWND> all = host::dialogs::Controls(dialog);
  auto at = std::find(all.begin(), all.end(), control);
  if (at == all.end()) return nullptr;
  // The group: from the last WS_GROUP at or before the control to before the next one.
  size_t index = static_cast<size_t>(at - all.begin());
  size_t first = index;
  while (first > 0 && !(host::dialogs::Style(all[first]) & WS_GROUP)) --first;
  size_t last = index + 1;
  while (last < all.size() && !(host::dialogs::Style(all[last]) & WS_GROUP)) ++last;
  size_t count = last - first;
  for (size_t k = 1; k < count; ++k) {
    // Counts within the group: with first 2, count 3 and index 4, one step forward is 2 + (2 + 1)
    // % 3 = 2, the group's start.
    size_t i = first + (previous ? (index - first + count - k) % count : (index - first + k) % count);
    if (host::dialogs::TakesFocus(all[i])) return all[i];
  }
  return control;
}

// Scales the four edges from dialog units to pixels with the units measured at creation; a window
// that is not a dialog gives FALSE and leaves the rectangle as it was.
BOOL MapDialogRect(HWND dialog, LPRECT rect) {
  int x, y;
  if (rect == nullptr || !host::dialogs::DialogBaseUnits(dialog, &x, &y)) return FALSE;
  rect->left = MulDiv(rect->left, x, 4);
  rect->right = MulDiv(rect->right, x, 4);
  rect->top = MulDiv(rect->top, y, 8);
  rect->bottom = MulDiv(rect->bottom, y, 8);
  return TRUE;
}

LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  DialogState* state = Dialogs().Get(dialog);
  // True for messages that arrive before the state is made or after it is gone.
  if (state == nullptr) return DefWindowProcW(dialog, message, wparam, lparam);
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(dialog, &paint);
      if (dc == nullptr) return 0;
      RECT client;
      GetClientRect(dialog, &client);
      // The background comes with the erase that BeginPaint asks for; without one it is
      // painted here.
      if (!paint.fErase) host::dialogs::PaintBackground(dialog, dc);
      // Drawn inside the client area, so it has to come after the background.
      if (host::dialogs::Style(dialog) & (WS_BORDER | WS_DLGFRAME)) {
        host::controls::Frame(dc, client, host::controls::kFrameColour);
      }
      EndPaint(dialog, &paint);
      return 0;
    }
    // As the platform's: the background is the erase's, so that a dialog procedure painting
    // for itself (BeginPaint in its own WM_PAINT) still has it beneath what it draws.
    case WM_ERASEBKGND:
      host::dialogs::PaintBackground(dialog, reinterpret_cast<HDC>(wparam));
      return 1;
    case WM_CTLCOLORDLG: return reinterpret_cast<LRESULT>(host::controls::SolidBrush(host::controls::kWindowColour));
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return 0;  // the control keeps its default colours
    // Closing counts as Cancel: the program's procedure decides whether the dialog ends.
    case WM_CLOSE: host::dialogs::Command(dialog, IDCANCEL); return 0;
    // When the dialog itself gets the focus it hands it to the control that had it last, or to the
    // first tab stop. The text selection is left as it was.
    case WM_SETFOCUS: {
      HWND target = state->focus != nullptr && IsWindow(state->focus) ? state->focus
                                                                      : GetNextDlgTabItem(dialog, nullptr, FALSE);
      if (target != nullptr) host::dialogs::FocusControl(dialog, target, false);
      return 0;
    }
    case WM_NEXTDLGCTL: {
      // A nonzero low word of lparam means wparam is the control's handle; otherwise wparam only
      // gives the direction, nonzero for backward.
      HWND target = (lparam & 0xFFFF) ? reinterpret_cast<HWND>(wparam)
                                      : GetNextDlgTabItem(dialog, GetFocus(), wparam ? TRUE : FALSE);
      host::dialogs::FocusControl(dialog, target, true);
      return 0;
    }
    // The id is in the low word and the DC_HASDEFID mark in the high word, which the Enter key's
    // code checks before it uses the id.
    case DM_GETDEFID: return static_cast<LRESULT>(host::controls::MakeWparam(static_cast<UINT>(state->default_id), DC_HASDEFID));
    case DM_SETDEFID: state->default_id = static_cast<int>(wparam); return TRUE;
    // The font stays the one the base units were measured with, so a later WM_SETFONT changes
    // nothing here.
    case WM_SETFONT: return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(state->font);
  }
  return DefWindowProcW(dialog, message, wparam, lparam);
}

// TRUE means the message is used up and the caller must not translate or dispatch it. Key releases
// and messages for windows outside the dialog are left to the caller.
BOOL IsDialogMessageW(HWND dialog, LPMSG msg) {
  if (msg == nullptr || !IsWindow(dialog)) return FALSE;
  if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_CHAR) return FALSE;
  HWND target = msg->hwnd;
  // The control is asked about this very key, so it can claim some keys and leave others to the
  // dialog.
  LRESULT code = SendMessageW(target, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
  if (code & DLGC_WANTALLKEYS) return FALSE;
  UINT key = static_cast<UINT>(msg->wParam);
  if (msg->message == WM_CHAR) {
    if (code & DLGC_WANTCHARS) return FALSE;
    // These characters belong to keys the dialog acts on at key-down, so they are swallowed and do
    // not act a second time in the control.
    return key == u'\t' || key == u'\r' || key == 0x1B || key == u'\b';
  }
  switch (key) {
    case VK_TAB:
      if (code & DLGC_WANTTAB) return FALSE;
      // When the dialog itself has the focus, the search starts from null and so reaches the first
      // or last tab stop.
      host::dialogs::FocusControl(
          dialog,
          GetNextDlgTabItem(dialog, target == dialog ? nullptr : target, GetKeyState(VK_SHIFT) < 0),
          true);  // Shift+Tab goes back
      return TRUE;
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN: {
      if (code & DLGC_WANTARROWS) return FALSE;
      if (target == dialog) return TRUE;
      HWND next = GetNextDlgGroupItem(dialog, target, key == VK_LEFT || key == VK_UP);
      if (next != nullptr && next != target) {
        host::dialogs::FocusControl(dialog, next, true);
        // Arrowing onto a radio button also clicks it, so the choice follows the focus.
        if (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON) SendMessageW(next, BM_CLICK, 0, 0);
      }
      return TRUE;
    }
    case VK_RETURN: {
      // Three candidates, each overriding the one before: IDOK, the dialog's default id, and the
      // focused control when it is a push button. With default id 5 and the focus in an edit that
      // leaves Enter to the dialog, command 5 is sent.
      int id = IDOK;
      LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
      if (((def >> 16) & 0xFFFF) == DC_HASDEFID) id = static_cast<int>(def & 0xFFFF);
      if (target != dialog && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
        id = GetDlgCtrlID(target);
      }
      host::dialogs::Command(dialog, id);
      return TRUE;
    }
    case VK_ESCAPE: host::dialogs::Command(dialog, IDCANCEL); return TRUE;
    // Backspace cancels the dialog unless the focused control takes characters.
    case VK_BACK:
      if (code & DLGC_WANTCHARS) return FALSE;  // the edit deletes a character
      host::dialogs::Command(dialog, IDCANCEL);
      return TRUE;
  }
  return FALSE;
}

// Makes no sound here; it only counts the call and keeps its type.
BOOL MessageBeep(UINT type) {
  host::dialogs::g_beeps++;
  host::dialogs::g_last_beep = type;
  return TRUE;
}
