// MessageBoxW: a modal dialog laid out for the screen from the title, the text and the
// buttons of the style's type.
#include <algorithm>

#include "host/controls/ControlCommon.h"
#include "host/dialogs/DialogWindows.h"
#include "host/graphics/GdiObjects.h"
#include "host/system/System.h"

namespace host::dialogs {
namespace {

// Builds a message box as an in-memory dialog template, runs it modally and returns the id of the
// button that ended it. MessageBoxW checks the style, measures the text, title and button labels
// with the box's own font, settles the layout in pixels, then converts it to dialog units item by
// item. ButtonsOf supplies the button row both for that layout and for BoxProcedure, which uses it
// to decide which command ids count as answers. The two share a BoxState that lives on
// MessageBoxW's stack and reaches the procedure through WM_INITDIALOG.
struct BoxButton {
  int id;
  const char16_t* label;
};

// The order matters twice: buttons are laid out left to right in it, and the default button is an
// index into it. MB_OK has no case and takes the final return.
std::vector<BoxButton> ButtonsOf(UINT type) {
  switch (type) {
    case MB_OKCANCEL: return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, u"Abort"}, {IDRETRY, u"Retry"}, {IDIGNORE, u"Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, u"Yes"}, {IDNO, u"No"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNO: return {{IDYES, u"Yes"}, {IDNO, u"No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, u"Retry"}, {IDCANCEL, u"Cancel"}};
  }
  return {{IDOK, u"OK"}};
}

// Must outlive the dialog, because DWLP_USER holds its bare address. It does, since RunModal
// returns before MessageBoxW's frame ends.
struct BoxState {
  UINT type = MB_OK;
  int default_id = IDOK;
};

// The box's answers: its buttons; Escape (IDCANCEL) where Cancel is there, or OK alone.
INT_PTR BoxProcedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* state = reinterpret_cast<BoxState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (message == WM_INITDIALOG) {
    state = reinterpret_cast<BoxState*>(lparam);
    SetWindowLongPtrW(dialog, DWLP_USER, lparam);
    SendMessageW(dialog, DM_SETDEFID, state->default_id, 0);
    if (HWND button = GetDlgItem(dialog, state->default_id)) SetFocus(button);
    // FALSE tells the dialog code that the focus has been set here, so it does not move it to the
    // first control.
    return FALSE;
  }
  // A command that arrives before WM_INITDIALOG has stored the state finds null here and is left
  // unhandled.
  if (message == WM_COMMAND && state != nullptr) {
    int id = static_cast<int>(wparam & 0xFFFF);
    std::vector<BoxButton> buttons = ButtonsOf(state->type);
    bool present = std::any_of(buttons.begin(), buttons.end(), [&](const BoxButton& b) { return b.id == id; });
    if (present) EndDialog(dialog, id);
    else if (id == IDCANCEL && state->type == MB_OK) EndDialog(dialog, IDOK);
    // An id that is not an answer is swallowed and the box stays open, as with Escape in a Yes/No
    // box.
    return TRUE;
  }
  return FALSE;
}

// Rounds up, so a control never gets fewer units than its pixels need: 100 pixels with base 6 and
// 4 units per base give (400 + 5) / 6 = 67, where plain division gives 66.
int Units(int pixels, int base, int per) { return (pixels * per + base - 1) / base; }

}  // namespace
}  // namespace host::dialogs

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR title, UINT style) {
  using namespace host::dialogs;
  UINT type = style & MB_TYPEMASK;
  if (type > MB_RETRYCANCEL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::vector<BoxButton> buttons = ButtonsOf(type);
  BoxState state;
  state.type = type;
  // A default beyond the row falls back to the last button: MB_DEFBUTTON3 gives 2, which becomes 1
  // in a Yes/No box.
  size_t default_index = std::min<size_t>((style & MB_DEFMASK) >> 8, buttons.size() - 1);
  state.default_id = buttons[default_index].id;

  // Lay out in pixels with the box's font, then express it in its dialog units.
  DialogTemplate box;
  box.style = static_cast<DWORD>(WS_POPUP) | WS_BORDER | DS_SETFONT | DS_CENTER | DS_MODALFRAME;
  box.has_font = true;
  box.point_size = 8;
  box.face = u"Tahoma";
  box.title = title ? title : u"";
  LOGFONTW log_font{};
  // A negative height asks for character height without internal leading: 8 points at 96 dpi give
  // -11.
  log_font.lfHeight = -MulDiv(8, host::ScreenDpi(), 72);
  log_font.lfPitchAndFamily = 0x20;
  std::copy_n(u"Tahoma", 6, log_font.lfFaceName);
  HFONT font = CreateFontIndirectW(&log_font);
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE alphabet{};
  GetTextExtentPoint32W(dc, u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &alphabet);
  // Average letter width, rounded to nearest: 312 pixels for the 52 letters give 12, then 13 / 2 =
  // 6.
  int bx = std::max(1, static_cast<int>((alphabet.cx / 26 + 1) / 2));
  int line = host::controls::LineHeight(dc);
  int by = std::max(1, line);
  int screen_width = GetSystemMetrics(SM_CXSCREEN);
  int pad = bx * 2;
  // The style's icon (the system's, drawn at the screen's resolution) stands left of the text.
  UINT icon_kind = style & MB_ICONMASK;
  uint16_t icon_id = icon_kind == MB_ICONHAND ? 32513 : icon_kind == MB_ICONQUESTION ? 32514
                   : icon_kind == MB_ICONEXCLAMATION ? 32515 : icon_kind == MB_ICONASTERISK ? 32516 : 0;
  int icon_size = icon_id ? MulDiv(16, host::ScreenDpi(), 96) : 0;
  int icon_room = icon_id ? icon_size + bx : 0;
  // With a 240 pixel screen, bx 6 and no icon this is 240 - 24 - 24 = 192. The floor of ten
  // average letters keeps the wrapping width positive on a tiny screen.
  int max_text = std::max(bx * 10, screen_width - 2 * pad - screen_width / 10 - icon_room);
  std::u16string body = text ? text : u"";
  auto lines = host::controls::LayOutText(dc, body, max_text, true);
  int text_width = 0;
  for (const auto& l : lines) {
    text_width = std::max(text_width, host::controls::TextWidth(dc, body.data() + l.start, l.length));
  }
  int title_width = host::controls::TextWidth(dc, box.title.data(), box.title.size());
  int button_width = bx * 12;
  int widest_label = 0;
  for (const BoxButton& b : buttons) {
    std::u16string label(b.label);
    widest_label = std::max(widest_label, host::controls::TextWidth(dc, label.data(), label.size()));
  }
  button_width = std::max(button_width, widest_label + bx * 4);
  // All measuring must be done by now. The font has to leave the device context before it can be
  // deleted.
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);

  // The buttons share the widest row the box may have; on a narrow screen they give up their
  // spare width (down to their labels and a margin) rather than leave the frame.
  int count = static_cast<int>(buttons.size());
  int gap = bx;
  int room = max_text + icon_room;
  if (count * button_width + (count - 1) * gap > room) {
    // With room 192 and bx 6, three 72 pixel buttons need 228, so each shrinks to (192 - 12) / 3 =
    // 60, unless the widest label plus 12 is more.
    button_width = std::max(widest_label + bx * 2, (room - (count - 1) * gap) / count);
  }
  int buttons_width = count * button_width + (count - 1) * gap;
  // The title is capped so that a long one cannot widen the box beyond the text limit; its control
  // does not wrap, so the excess is cut off.
  int inner = std::min(max_text, std::max({text_width, std::min(title_width, max_text), buttons_width - icon_room}));
  // The row of buttons never reaches past the frame, even where not even their labels fit.
  int content = std::max(inner + icon_room, std::min(buttons_width, screen_width - 2 * pad));
  int width = content + 2 * pad;
  int title_height = box.title.empty() ? 0 : line + line / 2;
  // One line of text beside a taller icon still reserves the icon's height, which keeps the
  // buttons below it.
  int text_height = std::max(static_cast<int>(lines.size()) * line, icon_size);
  int button_height = line + line / 2;
  int height = pad + title_height + text_height + pad + button_height + pad;

  auto ux = [&](int p) { return static_cast<int16_t>(Units(p, bx, 4)); };
  auto uy = [&](int p) { return static_cast<int16_t>(Units(p, by, 8)); };
  box.cx = ux(width);
  box.cy = uy(height);
  int y = pad;
  if (!box.title.empty()) {
    DialogItemTemplate caption;
    // The style has no caption bar, so the title is drawn as a text control at the top.
    // SS_NOPREFIX shows an ampersand as it is.
    caption.style = WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP | SS_NOPREFIX;
    caption.x = ux(pad);
    caption.y = uy(y);
    caption.cx = ux(content);
    caption.cy = uy(line);
    // The text and icon controls share this id, which matches no button, so GetDlgItem and the
    // answer check cannot confuse them with one.
    caption.id = 0xFFFF;
    caption.class_name = {true, kClassStatic, {}};
    caption.text = {false, 0, box.title};
    box.items.push_back(caption);
    y += title_height;
  }
  if (icon_id) {
    DialogItemTemplate icon;
    icon.style = WS_CHILD | WS_VISIBLE | SS_ICON;
    icon.x = ux(pad);
    icon.y = uy(y);
    icon.cx = ux(icon_size);
    icon.cy = uy(icon_size);
    icon.id = 0xFFFF;
    icon.class_name = {true, kClassStatic, {}};
    icon.text = {true, icon_id, {}};
    box.items.push_back(icon);
  }
  DialogItemTemplate message;
  message.style = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
  message.x = ux(pad + icon_room);
  message.y = uy(y);
  message.cx = ux(inner);
  message.cy = uy(text_height);
  message.id = 0xFFFF;
  message.class_name = {true, kClassStatic, {}};
  message.text = {false, 0, body};
  box.items.push_back(message);
  y += text_height + pad;
  // Centres the row. A 72 pixel button in a content of 192 starts 60 past the pad; a row wider
  // than the content starts at the pad.
  int x = pad + std::max(0, content - buttons_width) / 2;
  for (size_t i = 0; i < buttons.size(); ++i) {
    DialogItemTemplate button;
    button.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP |
                   static_cast<DWORD>(i == default_index ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) |
                   (i == 0 ? static_cast<DWORD>(WS_GROUP) : 0u);
    button.x = ux(x);
    button.y = uy(y);
    button.cx = ux(button_width);
    button.cy = uy(button_height);
    button.id = static_cast<uint32_t>(buttons[i].id);
    button.class_name = {true, kClassButton, {}};
    button.text = {false, 0, buttons[i].label};
    box.items.push_back(button);
    x += button_width + gap;
  }
  box.extended = true;  // 32-bit ids; nothing else differs here

  // The icon's sound.
  if (style & MB_ICONMASK) MessageBeep(style & MB_ICONMASK);
  // Must be read before the dialog is created, because WM_INITDIALOG moves the focus to the
  // default button.
  HWND focus_before = GetFocus();
  HWND dialog = CreateFromTemplate(box, nullptr, owner, BoxProcedure, reinterpret_cast<LPARAM>(&state), true);
  if (dialog == nullptr) return 0;
  return static_cast<int>(RunModal(dialog, owner, focus_before));
}
