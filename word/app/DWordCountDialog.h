// The word count dialog: paragraphs, words, characters without and with spaces of the
// document or the selection, each grouped with the locale's thousands separator.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "host/Host.h"
#include "word/app/DWordDialog.h"
#include "word/model/IModel.h"

namespace quillset {

class DDocumentController;

// The grouping buffer: 13 characters and the terminator.
inline constexpr uint32_t kGroupedDigits = 14;

class DWordCountDialog : public DWordDialog<DWordCountDialog> {
 public:
  ~DWordCountDialog();

  void Init(DDocumentController* controller, HINSTANCE resources);
  // Groups the decimal number in text (a buffer of kGroupedDigits) in place; 0x7370006 when
  // it would not fit, the text unchanged.
  QRESULT GroupDigits(HWND dialog, WCHAR* text) const;
  QRESULT FillControls(HWND dialog);
  INT_PTR OnCommand(HWND dialog, WPARAM wparam, LPARAM lparam, bool* handled);
  INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
  void SetThousandsSeparator(WCHAR separator) { thousands_ = separator; }

 private:
  word::DDocumentStatistics* counts_ = nullptr;
  WCHAR thousands_ = u',';
};

}  // namespace quillset
