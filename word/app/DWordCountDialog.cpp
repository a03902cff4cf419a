// The word count dialog (template 125, menu bar 128).
#include "word/app/DWordCountDialog.h"

#include <cstdio>
#include <new>

#include "frame/ResourceModule.h"
#include "word/app/DDocumentController.h"
#include "word/app/DWordDialog.h"

namespace quillset {

namespace {

// Shows four document counts in a dialog and closes it on OK or cancel. Init comes first, binding
// the controller and choosing the separator. On WM_INITDIALOG the base's CommonProc calls
// FillControls, which fetches the statistics, turns each count into digits, groups them with
// GroupDigits and sets the control's text. Init binds no result pointer, so the base drops a
// failure from FillControls.
constexpr QRESULT kErrTooLong = 0x7370006;

}  // namespace

DWordCountDialog::~DWordCountDialog() { delete counts_; }

void DWordCountDialog::Init(DDocumentController* controller, HINSTANCE resources) {
  Bind(controller, resources, nullptr);
  // A failed or empty answer leaves the comma that thousands_ starts with.
  WCHAR answer[8] = {};
  if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_STHOUSAND, answer, 8) > 0 && answer[0] != 0) {
    thousands_ = answer[0];
  }
}

QRESULT DWordCountDialog::GroupDigits(HWND, WCHAR* text) const {
  uint32_t length = 0;
  while (text[length] != 0) ++length;
  if (length == 0) return kOk;
  // A separator needs a digit before it: 3 digits give 0, 4 give 1, 7 give 2.
  const uint32_t separators = (length - 1) / 3;
  // One place stays free for the terminator. The largest uint32_t has 10 digits and 3 separators,
  // 13 in all, and fits; 11 digits would need 14 and are refused.
  if (separators + length >= kGroupedDigits) return kErrTooLong;
  WCHAR digits[kGroupedDigits] = {};
  for (uint32_t i = 0; i < length; ++i) digits[i] = text[i];
  for (uint32_t i = 0; i < kGroupedDigits; ++i) text[i] = 0;
  uint32_t out = separators + length;
  uint32_t in_group = 0;
  // Fills from the right, so 1234567 is written as 567, separator, 234, separator, 1, and out ends
  // at 0.
  for (uint32_t i = length; i > 0; --i) {
    if (in_group == 3) {
      text[--out] = thousands_;
      in_group = 0;
    }
    text[--out] = digits[i - 1];
    ++in_group;
  }
  return kOk;
}

QRESULT DWordCountDialog::FillControls(HWND dialog) {
  bold_ = CreateBoldLabelFont(dialog);
  SetLabelFont(dialog, bold_, {1161, 1162, 1163, 1164});
  // Zeroed, so without a controller the dialog shows zeros.
  counts_ = new (std::nothrow) word::DDocumentStatistics{};
  if (counts_ == nullptr) return kOk;
  QRESULT result = controller_ != nullptr ? controller_->GetWordCount(counts_) : kOk;
  struct Field {
    uint32_t count;
    int control;
  };
  const Field fields[] = {{counts_->paragraphs, 1133},
                          {counts_->words, 1131},
                          {counts_->characters, 1129},
                          {counts_->characters_with_spaces, 1128}};
  QRESULT grouped = kOk;
  for (const Field& field : fields) {
    WCHAR text[kGroupedDigits] = {};
    char narrow[kGroupedDigits] = {};
    std::snprintf(narrow, sizeof(narrow), "%u", field.count);
    for (uint32_t i = 0; narrow[i] != 0; ++i) text[i] = static_cast<WCHAR>(narrow[i]);
    grouped = GroupDigits(dialog, text);
    if (grouped == kOk) SetDlgItemTextW(dialog, field.control, text);
  }
  delete counts_;
  counts_ = nullptr;
  if (grouped != kOk) EndDialog(dialog, 0);
  return result;
}

INT_PTR DWordCountDialog::OnCommand(HWND dialog, WPARAM wparam, LPARAM, bool* handled) {
  *handled = true;
  const int command = CommandId(wparam);
  // Cancel also ends with IDOK, so the dialog's result does not tell the two apart.
  if (command == kCommandOk || command == IDOK || command == IDCANCEL) EndDialog(dialog, IDOK);
  return TRUE;
}

INT_PTR DWordCountDialog::DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return CommonProc(dialog, message, wparam, lparam, 128, false);
}

}  // namespace quillset
