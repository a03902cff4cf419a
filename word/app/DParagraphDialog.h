// The paragraph format dialog: alignment, indents, the special indent, spacing and line
// spacing of the selected paragraphs, each a list of ready values in the user's measurement
// system with the current value added when it is none of them; only what the user touched
// is applied.
#pragma once

#include <cstdint>
#include <memory>

#include "common/ResultCode.h"
#include "host/Host.h"
#include "word/app/DWordDialog.h"

namespace word {
class DParaFormat;
}

namespace quillset {

class DDocumentController;

// Line-spacing modes: a fixed one (single, 1.5 lines, double), a multiple, points.
enum : uint32_t { kSpacingFixed = 0, kSpacingMultiple = 1, kSpacingPoints = 2 };

class DParagraphDialog : public DWordDialog<DParagraphDialog> {
 public:
  DParagraphDialog();
  ~DParagraphDialog();

  void Init(DDocumentController* controller, HINSTANCE resources, QRESULT* result);
  QRESULT FillControls(HWND dialog);
  INT_PTR OnCommand(HWND dialog, WPARAM wparam, LPARAM lparam, bool* handled);
  INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

  void FillIndentList(HWND list) const;
  void SelectIndentValue(int32_t value, HWND list) const;
  void FillSpacingList(HWND list) const;
  void SelectSpacingValue(uint32_t value, HWND list) const;
  void FillMultipleList(HWND dialog) const;
  void SelectMultipleValue(uint32_t value, HWND dialog) const;
  void FillPointsList(HWND dialog) const;
  void SelectPointsValue(uint32_t value, HWND dialog) const;
  void ApplySpecialIndent(HWND type_list, HWND dialog);
  void OnSpecialAmountChange(HWND amount_list, HWND dialog);
  void ApplyLineSpacing(HWND type_list, HWND dialog);
  void OnMultipleChange(HWND multiple_list, HWND dialog);

  // For the tests: the measurement system and separator a locale would give.
  void SetUnits(bool metric, WCHAR decimal) {
    metric_ = metric ? 1 : 0;
    decimal_ = decimal;
  }
  const word::DParaFormat* format() const { return format_.get(); }

 private:
  void ShowSpacingLists(HWND dialog, bool points);

  std::unique_ptr<word::DParaFormat> format_;
  uint32_t mode_ = kSpacingFixed;
  uint32_t from_type_list_ = 0;
  uint8_t metric_ = 0;
  WCHAR decimal_ = u'.';
};

}  // namespace quillset
