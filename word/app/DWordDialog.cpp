// The word processor's dialog conventions.
#include "word/app/DWordDialog.h"

#include <vector>

#include "frame/DialogLayout.h"
#include "frame/ScreenDpi.h"

namespace quillset {

// Helpers shared by the dialogs: frame set-up, the bold label font, control texts, locale values
// and list boxes whose entries carry a number. They keep no state of their own; window and font
// handles belong to the caller, which passes their addresses to the destroy functions. For value
// lists, SelectListValue stores the number as item data and ReadListValue gets it back from the
// selected entry.
HWND SetUpWordDialog(HWND dialog, HINSTANCE module, UINT menu_bar, bool back_key) {
  return SetUpFrameDialog(dialog, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN, module, menu_bar,
                          back_key);
}

BOOL HandBackKeyToEdit(UINT message, WPARAM wparam, LPARAM lparam) {
  return HandBackKeyToFocus(message, wparam, lparam);
}

HFONT CreateBoldLabelFont(HWND dialog) {
  LOGFONTW font{};
  HGDIOBJ system = GetStockObject(SYSTEM_FONT);
  if (system == nullptr || GetObjectW(system, sizeof(font), &font) == 0) {
    // Cleared again so that nothing from a failed read reaches the font request.
    font = LOGFONTW{};
    font.lfPitchAndFamily = 0x20;  // FF_SWISS: any sans-serif face
  }
  uint32_t dpi = 96;
  GetScreenDpi(dialog, nullptr, &dpi);
  // A negative height asks for the character height without internal leading. 10 points at 96 dpi
  // give 960 / 72 = 13, so -13; at 192 dpi it is -26.
  font.lfHeight = -static_cast<LONG>(10 * dpi / 72);
  font.lfWeight = 700;
  return CreateFontIndirectW(&font);
}

void SetLabelFont(HWND dialog, HFONT font, std::initializer_list<int> labels) {
  if (font == nullptr) return;
  for (int id : labels) SendDlgItemMessageW(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

// Clearing the handle makes a second call harmless. DeleteDialogFont relies on the same rule, as
// it runs on WM_DESTROY and again in the base's destructor.
void DestroyDialogBar(HWND* bar) {
  if (*bar != nullptr) DestroyWindow(*bar);
  *bar = nullptr;
}

void DeleteDialogFont(HFONT* font) {
  if (*font != nullptr) DeleteObject(*font);
  *font = nullptr;
}

QRESULT ReadControlText(HWND dialog, int control, VString* text) {
  HWND window = GetDlgItem(dialog, control);
  const int length = window != nullptr ? GetWindowTextLengthW(window) : 0;
  // The extra element holds the terminator; a missing control gives length 0 and so an empty text.
  std::vector<WCHAR> buffer(static_cast<size_t>(length) + 1, 0);
  if (length > 0) GetWindowTextW(window, buffer.data(), length + 1);
  return text->SetWideZ(buffer.data(), kVStringUtf16LE);
}

QRESULT WriteControlText(HWND dialog, int control, const VString& text) {
  VString wide;
  // Converts a copy, since the caller's text is const and may be in another encoding.
  QRESULT result = wide.Assign(text);
  if (result == kOk) result = wide.ConvertTo(kVStringUtf16LE);
  if (result != kOk) return result;
  SetDlgItemTextW(dialog, control, wide.GetWide() != nullptr ? wide.GetWide() : u"");
  return kOk;
}

void BeepRefused() { MessageBeep(MB_ICONEXCLAMATION); }

DLocaleValues ReadLocaleValues(LCID locale) {
  DLocaleValues values;
  WCHAR answer[8] = {};
  if (GetLocaleInfoW(locale, LOCALE_SDECIMAL, answer, 8) > 0 && answer[0] != 0) {
    values.decimal = answer[0];
  }
  answer[0] = 0;
  if (GetLocaleInfoW(locale, LOCALE_STHOUSAND, answer, 8) > 0 && answer[0] != 0) {
    values.thousands = answer[0];
  }
  answer[0] = 0;
  if (GetLocaleInfoW(locale, LOCALE_IMEASURE, answer, 8) > 0) {
    // LOCALE_IMEASURE answers 0 for metric and 1 for U.S. units; a failed query keeps the default,
    // false.
    if (answer[0] == u'0') values.metric = true;
    if (answer[0] == u'1') values.metric = false;
  }
  return values;
}

void SelectListValue(HWND list, uint32_t value, const WCHAR* label, bool is_signed) {
  const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
  int before = -1;
  for (int i = 0; i < count; ++i) {
    const uint32_t entry = static_cast<uint32_t>(SendMessageW(list, LB_GETITEMDATA, i, 0));
    if (entry == value) {
      SendMessageW(list, LB_SETCURSEL, i, 0);
      return;
    }
    // The sign matters for values such as 0xFFFFFFFF, which is -1 and sorts first when signed but
    // sorts last when unsigned.
    const bool greater = is_signed ? static_cast<int32_t>(entry) > static_cast<int32_t>(value)
                                   : entry > value;
    // Only the first greater entry counts, which keeps an ascending list ascending: 30 goes into
    // 10, 20, 40 at index 2. The scan still runs on, because an equal entry further down wins.
    if (greater && before < 0) before = i;
  }
  // With no greater entry, before is still -1, which LB_INSERTSTRING takes as the end of the list.
  const LRESULT at = SendMessageW(list, LB_INSERTSTRING, static_cast<WPARAM>(before),
                                  reinterpret_cast<LPARAM>(label));
  if (at < 0) return;
  SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(value));
  SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

uint32_t ReadListValue(HWND list, uint32_t fallback) {
  const LRESULT selected = SendMessageW(list, LB_GETCURSEL, 0, 0);
  // LB_GETCURSEL answers LB_ERR, which is negative, when nothing is selected.
  if (selected < 0) return fallback;
  return static_cast<uint32_t>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(selected), 0));
}

}  // namespace quillset
