// The bullets and numbering dialog: a list type (bullets, numbers, outline numbers, the lists
// the document uses), a gallery of list formats drawn as four preview rows each, and for a
// list of the document the choice to continue the list before the selection.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/VString.h"
#include "host/Host.h"
#include "word/app/DWordDialog.h"

namespace word {
class DListManagerBase;
}

namespace quillset {

class DDocumentController;

// The suite's own face that previews a list level whose font is font_name (prefixes compared
// case-sensitively): symbol fonts keep their pictures.
const char16_t* ListPreviewFace(const VString& font_name);

class DBulletsNumberingDialog : public DWordDialog<DBulletsNumberingDialog> {
 public:
  ~DBulletsNumberingDialog();

  // The slot is cleared when the caller is done, before the object goes.
  void ReleaseSlot();
  // Runs template 1064 in the portrait layout, else 139; the dialog's end code.
  INT_PTR Run(DDocumentController* controller, HWND owner, HINSTANCE resources, QRESULT* result);
  QRESULT FillControls(HWND dialog);
  QRESULT FillGallery(HWND dialog, uint32_t type);
  QRESULT UpdateContinueChoice(HWND dialog);
  QRESULT DrawGalleryItem(HWND dialog, const DRAWITEMSTRUCT* item);
  INT_PTR OnCommand(HWND dialog, WPARAM wparam, LPARAM lparam, bool* handled);
  INT_PTR DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  QRESULT Apply(HWND dialog);

  HWND gallery_ = nullptr;
  bool gallery_focus_ = false;
  bool has_list_ = false;
  word::DListManagerBase* manager_ = nullptr;
  uint8_t continue_default_ = 0;
  // The last gallery entry chosen for each list type (0: the none cell).
  uint16_t remembered_[4] = {};
};

}  // namespace quillset
