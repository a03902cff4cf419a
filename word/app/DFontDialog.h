// The character format dialog: font, size, underline, the eight on/off attributes and the two
// colours of the selection; only what the user touched is applied.
#pragma once

#include <cstdint>
#include <memory>

#include "common/ResultCode.h"
#include "host/Host.h"
#include "word/app/DWordDialog.h"

namespace word {
class DCharFormat;
}

namespace quillset {

class DDocumentController;

class DFontDialog : public DWordDialog<DFontDialog> {
 public:
  DFontDialog();
  ~DFontDialog();

  void Init(DDocumentController* controller, HINSTANCE resources, QRESULT* result);
  QRESULT FillControls(HWND dialog);
  INT_PTR OnCommand(HWND dialog, WPARAM wparam, LPARAM lparam, bool* handled);
  INT_PTR OnCtlColorStatic(HWND dialog, UINT message, HDC dc, HWND control, bool* handled);
  INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
  const word::DCharFormat* format() const { return format_.get(); }

 private:
  void OnPairedCheck(HWND dialog, int control, int partner, uint32_t attribute,
                     uint32_t partner_attribute);
  void ChooseColour(HWND dialog, int control);

  void DeleteBrushes();

  std::unique_ptr<word::DCharFormat> format_;
  HBRUSH text_brush_ = nullptr;
  HBRUSH background_brush_ = nullptr;
  uint32_t text_colour_ = 0;
  uint32_t background_colour_ = 0x00FFFFFF;
  bool closing_ = false;
  WCHAR decimal_ = u'.';
};

}  // namespace quillset
