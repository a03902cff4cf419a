// The word count dialog: paragraphs, words, characters without and with spaces of the
// document or the selection, each grouped with the locale's thousands separator.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "host/Host.h"
#include "word/model/IModel.h"

namespace quillset {

class DDocumentController;

// The grouping buffer: 13 characters and the terminator.
inline constexpr uint32_t kGroupedDigits = 14;

class DWordCountDialog {
 public:
  DWordCountDialog();
  ~DWordCountDialog();
  DWordCountDialog(const DWordCountDialog&) = delete;
  DWordCountDialog& operator=(const DWordCountDialog&) = delete;

  void Init(DDocumentController* controller, HINSTANCE resources);
  // Groups the decimal number in text (a buffer of kGroupedDigits) in place; 0x7370006 when
  // it would not fit, the text unchanged.
  QRESULT GroupDigits(HWND dialog, WCHAR* text) const;
  QRESULT FillControls(HWND dialog);
  INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
  static INT_PTR StaticDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
  void SetThousandsSeparator(WCHAR separator) { thousands_ = separator; }

 private:
  DDocumentController* controller_ = nullptr;
  word::DDocumentStatistics* counts_ = nullptr;
  HINSTANCE resources_ = nullptr;
  HWND menu_bar_ = nullptr;
  HFONT bold_ = nullptr;
  WCHAR thousands_ = u',';
};

}  // namespace quillset
