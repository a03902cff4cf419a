/*
 * Turns text numbers into strings and message numbers into system message boxes. A numbered
 * message is looked up in a table, its title and body are fetched as strings, and all of it ends
 * in ShowMessage, which picks the icon and waits for the user. Text that cannot be loaded is
 * replaced by a placeholder, so a box still appears. The zoom class set from outside decides which
 * marker bitmap is named.
 */
#include "slides/app/DWinResourceManager.h"

#include <cstdlib>

#include "common/VString.h"
#include "frame/ResourceModule.h"
#include "host/dialogs/Dialogs.h"
#include "slides/app/LanternsetErrors.h"

namespace slides {

namespace {

struct MessageEntry {
  uint32_t kind, title, text, buttons;
};

// Message n is entry n - 1: kind, title text number (0: the kind's), body text number, buttons.
const MessageEntry kMessages[] = {
    {2, 5, 6, kButtonsOk},        {2, 7, 8, kButtonsOk},         {2, 7, 9, kButtonsOkCancel},
    {2, 7, 10, kButtonsOkCancel}, {2, 7, 11, kButtonsOkCancel},  {2, 7, 12, kButtonsOkCancel},
    {2, 14, 13, kButtonsOk},      {1, 16, 15, kButtonsOkCancel}, {1, 18, 17, kButtonsOkCancel},
    {0, 1, 19, kButtonsOk},       {0, 1, 20, kButtonsOk},
};

}  // namespace

// The bound 23 has to match the length of the table. Two numbers may share a string: 16 and 18
// both give 158.
uint32_t DWinResourceManager::StringIdOf(uint32_t number) {
  static const uint32_t kIds[] = {120, 121, 122, 123, 131, 132, 133, 134, 135,   136,   137,  138,
                                  139, 141, 157, 158, 161, 158, 162, 163, 45289, 45290, 45291};
  return number >= 1 && number <= 23 ? kIds[number - 1] : 0;
}

QRESULT DWinResourceManager::GetString(uint32_t number, VString* text) {
  if (text == nullptr) return lnResourcesErrInvalidParam;
  uint32_t id = StringIdOf(number);
  WCHAR* loaded = nullptr;
  if (id != 0 && module_ != nullptr && LoadStringAlloc(module_, id, &loaded) == kOk) {
    QRESULT rc = text->SetWideZ(loaded, 1);
    // The loaded buffer is released with free, not delete[], after SetWideZ has taken the text.
    free(loaded);
    return rc;
  }
  static const char kMissing[] = "Missing String Resource!";
  // A failed load is not reported: the caller gets the placeholder and the result of storing it.
  return text->SetNarrow(kMissing, sizeof(kMissing) - 1, 3);
}

QRESULT DWinResourceManager::ShowResourceMessage(uint32_t number, uint32_t* answer) {
  if (number < 1 || number > sizeof(kMessages) / sizeof(kMessages[0])) {
    VString title, text;
    static const char kTitle[] = "Missing Resource!";
    static const char kText[] = "This message needs to be added to the Windows project!";
    QRESULT rc = title.SetNarrow(kTitle, sizeof(kTitle) - 1, 3);
    if (rc == kOk) rc = text.SetNarrow(kText, sizeof(kText) - 1, 3);
    if (rc == kOk) rc = ShowMessage(0, &title, text, kButtonsOk, nullptr);
    if (answer != nullptr) *answer = 1;
    return rc;
  }
  // The box runs its own message loop, so the same request can arrive while it is open. That
  // second call returns success and leaves the answer unwritten.
  if (showing_ == number) return kOk;
  // Message 8 uses entry 7, which has title text 16 and body text 15.
  const MessageEntry& e = kMessages[number - 1];
  showing_ = number;
  QRESULT rc = ShowMessageByEntry(e.kind, e.title, e.text, e.buttons, answer);
  showing_ = 0;
  return rc;
}

QRESULT DWinResourceManager::ShowMessageByEntry(uint32_t kind, uint32_t title, uint32_t text,
                                                uint32_t buttons, uint32_t* answer) {
  VString title_text, body;
  QRESULT rc = title != 0 ? GetString(title, &title_text) : kOk;
  if (rc == kOk) rc = GetString(text, &body);
  if (rc != kOk) return rc;
  // A title number of 0 is passed on as null, which makes ShowMessage choose the title that goes
  // with the kind.
  return ShowMessage(kind, title != 0 ? &title_text : nullptr, body, buttons, answer);
}

QRESULT DWinResourceManager::ShowMessage(uint32_t kind, const VString* title, const VString& text,
                                         uint32_t buttons, uint32_t* answer) {
  UINT style = 0;
  uint32_t default_title = 1;
  switch (kind) {
    case kBoxQuestion:
      style = MB_ICONQUESTION;
      default_title = 2;
      break;
    case kBoxExclamation:
      style = MB_ICONEXCLAMATION;
      default_title = 3;
      break;
    case kBoxStop:
      style = MB_ICONERROR;
      default_title = 4;
      break;
    default:
      style = MB_ICONINFORMATION;
      break;
  }
  VString shown_title, body;
  QRESULT rc =
      title != nullptr ? shown_title.Assign(*title) : GetString(default_title, &shown_title);
  if (rc == kOk) rc = body.Assign(text);
  // Both texts are converted in local copies, so the caller's strings keep their encoding.
  if (rc == kOk) rc = shown_title.ConvertTo(1);
  if (rc == kOk) rc = body.ConvertTo(1);
  if (rc != kOk) return rc;
  if (buttons == kButtonsOkCancel) style |= MB_OKCANCEL;
  int pressed = MessageBoxW(main_window_, body.GetWide(), shown_title.GetWide(), style);
  // The answer is 2 only for an OK/Cancel box left without OK, which includes Escape and a box
  // that could not be shown. A box with OK alone gives 1.
  if (answer != nullptr) *answer = buttons == kButtonsOkCancel && pressed != IDOK ? 2 : 1;
  return kOk;
}

// Only picture 1 exists here. Class 0 gives 132, class 2 gives 133, and any other class, the
// initial 1 included, gives 134.
QRESULT DWinResourceManager::GetBitmapId(uint32_t picture, uint32_t* id) const {
  if (picture != 1 || id == nullptr) return lnResourcesErrInvalidParam;
  *id = zoom_class_ == 0 ? 132 : zoom_class_ == 2 ? 133 : 134;
  return kOk;
}

}  // namespace slides
