#include "word/app/DWinMobResourceManager.h"

#include <stdlib.h>

#include "common/VString.h"
#include "frame/ResourceModule.h"
#include "host/Host.h"
#include "word/app/DQuillsetMainView.h"
#include "word/app/QuillsetErrors.h"

namespace quillset {

namespace {

// Strings of kinds 1 to 24 (0: none).  Kinds 1, 3, 4 and 5 are the captions of the text-box,
// footnote, endnote and comment panes, which have strings of their own (strings 25 to 28 hold
// the suite's name and memory and storage messages that other programs show).  Kinds 6 to 9
// title the boxes of the four icons.
constexpr uint32_t kKindStrings[25] = {0,   1210, 0,   1211, 1212, 1213, 120, 121, 122,
                                       123, 119, 124, 118, 125, 126, 127, 128, 149,
                                       150, 129, 130, 151, 152, 131, 132};

// Each row holds icon, title kind, text kind and buttons, and message 1 is the first row. Message
// 6 is {3, 17, 18, 0}: the hand icon, strings 149 and 150, and OK alone.
constexpr MessageTableRow kMessageTable[9] = {
    {0, 10, 12, 0}, {0, 10, 13, 0}, {2, 11, 14, 0}, {2, 11, 15, 0}, {2, 11, 16, 0},
    {3, 17, 18, 0}, {2, 19, 20, 0}, {0, 21, 22, 0}, {2, 23, 24, 0},
};

}  // namespace

uint32_t StringOfKind(int32_t kind) {
  return kind >= 1 && kind <= 24 ? kKindStrings[kind] : 0;
}

bool FindMessageTableRow(uint32_t number, MessageTableRow* row) {
  // Numbers start at 1, so the index is one less. A null row only asks whether the message exists.
  if (number < 1 || number > 9) return false;
  if (row != nullptr) *row = kMessageTable[number - 1];
  return true;
}

QRESULT DWinMobResourceManager::GetString(int32_t kind, VString* text) {
  if (text == nullptr) return kResourceErrMissingArgument;
  uint32_t id = StringOfKind(kind);
  // An unknown kind is no error for the caller, whereas a known kind whose string does not load is
  // one.
  if (id == 0) return text->SetWideZ(u"Missing String Resource!", kVStringUtf16LE);
  WCHAR* loaded = nullptr;
  if (LoadStringAlloc(module_, id, &loaded) != kOk || loaded == nullptr) {
    return kResourceErrStringNotFound;
  }
  QRESULT result = text->SetWideZ(loaded, kVStringUtf16LE);
  // The loaded buffer belongs to this method and is freed even if setting the text failed.
  free(loaded);
  return result;
}

QRESULT DWinMobResourceManager::ShowMessage(uint32_t number, uint32_t* answer) {
  MessageTableRow row{};
  if (FindMessageTableRow(number, &row)) return ShowTableMessage(row, answer);
  VString title, text;
  QRESULT result = title.SetNarrow("Missing Resource!", 17, kVStringWindows1252);
  static const char kText[] = "This message needs to be added to the Windows project!";
  if (result == kOk) result = text.SetNarrow(kText, sizeof(kText) - 1, kVStringWindows1252);
  if (result == kOk) result = ShowMessageBox(0, &title, text, 0, nullptr);
  // The answer is 1 even if the box could not be shown, so a caller that waits for a choice goes
  // on as if OK was pressed.
  if (answer != nullptr) *answer = 1;
  return result;
}

QRESULT DWinMobResourceManager::ShowTableMessage(const MessageTableRow& row, uint32_t* answer) {
  VString title, text;
  // A title kind of 0 passes a null title on, and ShowMessageBox then picks one by the icon.
  if (row.title != 0) {
    QRESULT result = GetString(static_cast<int32_t>(row.title), &title);
    if (result != kOk) return result;
  }
  QRESULT result = GetString(static_cast<int32_t>(row.text), &text);
  if (result != kOk) return result;
  return ShowMessageBox(row.icon, row.title != 0 ? &title : nullptr, text, row.buttons, answer);
}

QRESULT DWinMobResourceManager::ShowMessageBox(uint32_t icon, const VString* title,
                                               const VString& text, uint32_t buttons,
                                               uint32_t* answer) {
  VString shown_title, shown_text;
  QRESULT result = kOk;
  if (title == nullptr) {
    // Icons 1, 2 and 3 take title kinds 7, 8 and 9, and any other icon takes 6, in step with the
    // styles chosen below.
    int32_t kind = icon == 1 ? 7 : icon == 2 ? 8 : icon == 3 ? 9 : 6;
    result = GetString(kind, &shown_title);
  } else {
    result = shown_title.Assign(*title);
  }
  // Title and text are copied because they are converted in place to the UTF-16 that MessageBoxW
  // needs, and the caller's strings must stay as they are.
  if (result == kOk) result = shown_text.Assign(text);
  if (result == kOk) result = shown_title.ConvertTo(kVStringUtf16LE);
  if (result == kOk) result = shown_text.ConvertTo(kVStringUtf16LE);
  if (result != kOk) return result;
  UINT style = icon == 1   ? MB_ICONQUESTION
               : icon == 2 ? MB_ICONEXCLAMATION
               : icon == 3 ? MB_ICONHAND
                           : MB_ICONASTERISK;
  style |= buttons == 1 ? MB_OKCANCEL : MB_OK;
  if (main_view_ != nullptr) main_view_->ShowBusyCursor(false);
  int pressed = MessageBoxW(owner_, shown_text.GetWide(), shown_title.GetWide(), style);
  if (main_view_ != nullptr) main_view_->ShowBusyCursor(true);
  // With two buttons anything but OK counts as Cancel, including a box closed by Escape or one
  // that failed to open (0). With OK alone the answer is 1 in all cases.
  if (answer != nullptr) *answer = buttons != 1 || pressed == IDOK ? 1 : 2;
  return kOk;
}

QRESULT DWinMobResourceManager::ShowNotice(int32_t kind, bool* shown) {
  // A negative kind turns into a large number here, finds no row and shows the missing message
  // text.
  QRESULT result = ShowMessage(static_cast<uint32_t>(kind), nullptr);
  if (shown != nullptr) *shown = result == kOk;
  return result;
}

QRESULT DWinMobResourceManager::GetPlaceholderBitmapId(int32_t placeholder,
                                                       uint32_t* number) const {
  if (number == nullptr) return kResourceErrMissingArgument;
  // The numbers follow no common order, so they cannot be computed from the size class: the normal
  // size is 134 for placeholder 3 but 138 for placeholder 4. A size class other than 0 or 2 counts
  // as normal.
  if (placeholder == 3) {
    *number = size_class_ == 0 ? 135 : size_class_ == 2 ? 136 : 134;
  } else if (placeholder == 4) {
    *number = size_class_ == 0 ? 137 : size_class_ == 2 ? 139 : 138;
  } else {
    return kResourceErrMissingArgument;
  }
  return kOk;
}

}  // namespace quillset
