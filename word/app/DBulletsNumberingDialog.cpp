// The bullets and numbering dialog (templates 139 and 1064, menu bar 121).
#include "word/app/DBulletsNumberingDialog.h"

#include <cstdlib>
#include <string>

#include "common/VString.h"
#include "frame/DialogLayout.h"
#include "frame/ResourceModule.h"
#include "word/app/DDocumentController.h"
#include "word/model/DCharFormat.h"
#include "word/model/DListManagerBase.h"

namespace quillset {

namespace {

constexpr int kTypeList = 1147;
constexpr int kGallery = 1149;
constexpr int kRestartRadio = 1159;
constexpr int kContinueRadio = 1160;
// Types are the rows 0 to 3 of the type list, and the same number selects the manager's collection
// and the slot in remembered_. This last type stands for the lists of the document itself.
constexpr uint32_t kDocumentLists = 3;
constexpr uint32_t kTypeCount = 4;
constexpr UINT kNoneLabel = 889;
constexpr UINT kFirstTypeLabel = 890;
constexpr QRESULT kErrNoControl = 0x7370003;
constexpr QRESULT kErrNoSelection = 0x73700FF;
constexpr int kPreviewRows = 4;
constexpr int kRowHeight = 18;
constexpr int kOutlineStep = 10;

int ListSelection(HWND dialog, int control) {
  return static_cast<int>(SendDlgItemMessageW(dialog, control, LB_GETCURSEL, 0, 0));
}

bool IsChecked(HWND dialog, int control) {
  return SendDlgItemMessageW(dialog, control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void SetChecked(HWND dialog, int control, bool checked) {
  SendDlgItemMessageW(dialog, control, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void ShowRadios(HWND dialog, bool shown) {
  for (int control : {kRestartRadio, kContinueRadio}) {
    ShowWindow(GetDlgItem(dialog, control), shown ? SW_SHOW : SW_HIDE);
  }
}

// The comparison is case-sensitive. The length test comes before the character read, so a name
// shorter than the prefix gives false without reading past its end.
bool StartsWith(const VString& name, const char16_t* prefix) {
  uint32_t i = 0;
  for (; prefix[i] != 0; ++i) {
    if (i >= name.GetLength() || name.GetCharAt(i) != prefix[i]) return false;
  }
  return true;
}


// One preview row: the level's text at (x, y) and a line from after it to the cell's right.
QRESULT DrawPreviewRow(HDC dc, const word::IListFormat* format, uint32_t level, uint32_t counter,
                       int x, int y, int right) {
  VString text;
  QRESULT result = format->GetLevelText(level, counter, &text);
  const word::DCharFormat* chars = nullptr;
  if (result == kOk) result = format->GetLevelCharFormat(level, &chars);
  if (result == kOk) result = text.ConvertTo(kVStringUtf16LE);
  if (result != kOk) return result;
  LOGFONTW face{};
  face.lfHeight = kRowHeight;
  face.lfWeight = 700;
  face.lfCharSet = 1;
  face.lfQuality = 4;
  const VString no_font;
  // The level may have no character format, in which case chars stays null and the empty name is
  // passed instead.
  const char16_t* name = ListPreviewFace(chars != nullptr ? chars->font_name_ : no_font);
  // At most LF_FACESIZE - 1 characters are copied; the zeroed LOGFONTW supplies the terminating
  // null.
  for (int i = 0; name[i] != 0 && i < LF_FACESIZE - 1; ++i) face.lfFaceName[i] = name[i];
  HFONT font = CreateFontIndirectW(&face);
  if (font == nullptr) return kErrNoControl;
  HGDIOBJ old = SelectObject(dc, font);
  const WCHAR* wide = text.GetLength() > 0 ? text.GetWide() : u"";
  const int count = static_cast<int>(text.GetLength());
  ExtTextOutW(dc, x, y, 0, nullptr, wide, static_cast<UINT>(count), nullptr);
  SIZE size{0, 0};
  GetTextExtentPoint32W(dc, wide, count, &size);
  // The line starts 5 pixels after the text and stops 3 short of the cell's right edge. At 16
  // below y it stays inside the row height of 18.
  MoveToEx(dc, x + size.cx + 5, y + 16, nullptr);
  LineTo(dc, right - 3, y + 16);
  // A font must not be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(dc, old);
  DeleteObject(font);
  return kOk;
}

}  // namespace

// The document's font is replaced by one of four preview faces, chosen by prefix: "Courier New"
// gives "Cumberland AMT", and a name that matches no prefix gives "Thorndale AMT". The results are
// literals, so the caller frees nothing.
const char16_t* ListPreviewFace(const VString& font_name) {
  if (StartsWith(font_name, u"Wing")) return u"Tressimarks";
  if (StartsWith(font_name, u"Symbol")) return u"Symbol MT";
  if (StartsWith(font_name, u"Courier")) return u"Cumberland AMT";
  return u"Thorndale AMT";
}

// WM_DESTROY normally has deleted the manager and set the pointer to null by now, which makes this
// delete a no-op; it matters when the window never got that far.
DBulletsNumberingDialog::~DBulletsNumberingDialog() { delete manager_; }

void DBulletsNumberingDialog::ReleaseSlot() {
  // The slot is cleared only while it still points to this object, so another instance registered
  // since then keeps its place.
  if (DDialogInstanceSlot<DBulletsNumberingDialog>::current == this) {
    DDialogInstanceSlot<DBulletsNumberingDialog>::current = nullptr;
  }
}

INT_PTR DBulletsNumberingDialog::Run(DDocumentController* controller, HWND owner, HINSTANCE resources,
                                     QRESULT* result) {
  Bind(controller, resources, result);
  const UINT layout = GetScreenLayout() == 2 ? 1064 : 139;
  return RunModuleDialog(resources, layout, owner, StaticDialogProc);
}

QRESULT DBulletsNumberingDialog::FillControls(HWND dialog) {
  gallery_ = GetDlgItem(dialog, kGallery);
  if (gallery_ == nullptr) return kErrNoControl;
  HWND types = GetDlgItem(dialog, kTypeList);
  for (UINT id = kFirstTypeLabel; id < kFirstTypeLabel + kTypeCount; ++id) {
    WCHAR* label = nullptr;
    const QRESULT loaded = LoadStringAlloc(resources_, id, &label);
    if (loaded == kOk) SendMessageW(types, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label));
    // The buffer belongs to this loop and is freed in each round; free accepts null, so a failed
    // load needs no branch of its own.
    std::free(label);
    if (loaded != kOk && id == kFirstTypeLabel + kTypeCount - 1) return loaded;
  }
  if (controller_ == nullptr) return kOk;
  QRESULT result = controller_->CreateListManager(&manager_);
  word::IListFormat* selection = nullptr;
  bool continues = false;
  if (result == kOk) result = controller_->GetSelectionList(&selection, nullptr, &continues);
  // This becomes the preset of the restart and continue buttons whenever UpdateContinueChoice
  // shows them.
  continue_default_ = continues ? 1 : 0;
  uint32_t type = 1;
  if (result == kOk && selection != nullptr && manager_ != nullptr) {
    has_list_ = true;
    // The document's lists are walked until GetItem yields no format, to find the one the
    // selection uses. Each format obtained is released in the same round.
    for (uint32_t index = 0; result == kOk; ++index) {
      word::IListFormat* format = nullptr;
      result = manager_->GetItem(kDocumentLists, index, &format);
      if (format == nullptr) break;
      // Gallery row 0 is the entry for no list, so rows are one ahead of manager indexes: a match
      // at index 2 is remembered as row 3.
      if (format->IsSame(selection)) remembered_[kDocumentLists] = static_cast<uint16_t>(index + 1);
      format->Release();
    }
    type = kDocumentLists;
  }
  // LB_SETCURSEL sends no LBN_SELCHANGE, so the gallery is filled by an explicit call. The type
  // must be selected first, because UpdateContinueChoice reads it back from the list box.
  SendMessageW(types, LB_SETCURSEL, type, 0);
  if (result == kOk) result = FillGallery(dialog, type);
  if (selection != nullptr) selection->Release();
  SetFocus(types);
  return result;
}

QRESULT DBulletsNumberingDialog::FillGallery(HWND dialog, uint32_t type) {
  if (gallery_ == nullptr || manager_ == nullptr || type >= kTypeCount) return kOk;
  SendMessageW(gallery_, LB_RESETCONTENT, 0, 0);
  int entry = static_cast<int>(SendMessageW(gallery_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"")));
  // Item data 0 marks the entry for no list; the other rows hold the manager index plus 1. The row
  // strings stay empty because DrawGalleryItem paints the cells from this number.
  SendMessageW(gallery_, LB_SETITEMDATA, entry, 0);
  QRESULT result = kOk;
  for (uint32_t index = 0; result == kOk; ++index) {
    word::IListFormat* format = nullptr;
    result = manager_->GetItem(type, index, &format);
    if (format == nullptr) break;
    // The format was fetched only to learn that the item exists; drawing and applying fetch it
    // again by index.
    format->Release();
    entry = static_cast<int>(SendMessageW(gallery_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"")));
    SendMessageW(gallery_, LB_SETITEMDATA, entry, index + 1);
  }
  if (result != kOk) return result;
  // Each type gets back the row last chosen for it. As this sends no notification either, the
  // radio buttons are updated by hand.
  SendMessageW(gallery_, LB_SETCURSEL, remembered_[type], 0);
  result = UpdateContinueChoice(dialog);
  InvalidateRect(dialog, nullptr, TRUE);
  UpdateWindow(dialog);
  return result;
}

// The buttons are hidden for the row of no list. If the selection is already in a list, they
// appear only for the document's lists. If it is not, a document list is put to the controller and
// the other types hide them: type 1, row 2 without a current list takes the second branch and
// gives false.
QRESULT DBulletsNumberingDialog::UpdateContinueChoice(HWND dialog) {
  const int type = ListSelection(dialog, kTypeList);
  const int chosen = ListSelection(dialog, kGallery);
  bool shown = true;
  if (type >= 0 && chosen >= 0) {
    if (chosen == 0) {
      shown = false;
    } else if (has_list_ || type != static_cast<int>(kDocumentLists)) {
      shown = has_list_ && type == static_cast<int>(kDocumentLists);
    } else {
      word::IListFormat* format = nullptr;
      // Subtracting 1 undoes the offset of the first row, so row 3 asks for item 2.
      QRESULT result = manager_ != nullptr ? manager_->GetItem(kDocumentLists, chosen - 1, &format) : kOk;
      if (result != kOk) return result;
      if (format != nullptr) {
        bool can = false;
        result = controller_ != nullptr ? controller_->CanContinueList(format, manager_, &can) : kOk;
        format->Release();
        if (result != kOk) return result;
        shown = can;
      }
    }
  }
  ShowRadios(dialog, shown);
  // The preset is written again on each showing, so a new choice in the gallery replaces an
  // earlier click on a radio button.
  if (shown) {
    SetChecked(dialog, kRestartRadio, continue_default_ == 0);
    SetChecked(dialog, kContinueRadio, continue_default_ != 0);
  }
  return kOk;
}

QRESULT DBulletsNumberingDialog::DrawGalleryItem(HWND dialog, const DRAWITEMSTRUCT* item) {
  const bool focused = GetFocus() == gallery_;
  // Whole-cell and selection draws pass. A focus draw passes only when gallery_focus_, kept by the
  // list box notifications, agrees with the real focus, so one that arrives between the two states
  // is skipped.
  if (item->itemAction != ODA_DRAWENTIRE && item->itemAction != ODA_SELECT &&
      !(item->itemAction == ODA_FOCUS && gallery_focus_ == focused)) {
    return kOk;
  }
  // An item number of all ones is what an empty list box sends; there is no cell data to paint.
  if (item->itemID == 0xFFFFFFFFu) return kOk;
  int background = COLOR_WINDOW;
  int foreground = COLOR_WINDOWTEXT;
  if ((item->itemState & ODS_SELECTED) != 0) {
    // The colours of a selected cell depend on the focus, so the choice stays visible while the
    // user is in another control.
    background = focused ? COLOR_HIGHLIGHT : 3;
    foreground = focused ? COLOR_HIGHLIGHTTEXT : 19;
  }
  HDC dc = item->hDC;
  const COLORREF text_colour = GetSysColor(foreground);
  // System colour brushes belong to the system and are not deleted here, unlike the pen created
  // next.
  HBRUSH brush = GetSysColorBrush(background);
  HPEN pen = CreatePen(PS_SOLID, 1, text_colour);
  const int saved = SaveDC(dc);
  HGDIOBJ old_pen = pen != nullptr ? SelectObject(dc, pen) : nullptr;
  SelectObject(dc, brush);
  SetTextColor(dc, text_colour);
  SetBkMode(dc, TRANSPARENT);
  const RECT& cell = item->rcItem;
  QRESULT result = kOk;
  if (item->itemData == 0) {
    WCHAR* label = nullptr;
    result = LoadStringAlloc(resources_, kNoneLabel, &label);
    FillRect(dc, &cell, brush);
    if (result == kOk) {
      const int count = static_cast<int>(std::char_traits<char16_t>::length(label));
      SIZE size{0, 0};
      GetTextExtentPoint32W(dc, label, count, &size);
      // The label is centred by its measured size: in a cell 100 wide, a text of 40 starts at left
      // + 50 - 20, which is left + 30.
      const int x = cell.left + (cell.right - cell.left) / 2 - size.cx / 2;
      const int y = cell.top + (cell.bottom - cell.top) / 2 - size.cy / 2;
      ExtTextOutW(dc, x, y, 0, nullptr, label, static_cast<UINT>(count), nullptr);
    }
    std::free(label);
  } else {
    const int type = ListSelection(dialog, kTypeList);
    word::IListFormat* format = nullptr;
    if (type < 0) {
      result = kErrNoSelection;
    } else if (manager_ != nullptr) {
      result = manager_->GetItem(static_cast<uint32_t>(type), static_cast<uint32_t>(item->itemData - 1), &format);
    }
    if (result == kOk && format != nullptr) {
      FillRect(dc, &cell, brush);
      // Types 2 and 3 show one level per row, levels 0 to 3, each with counter 1 and 10 pixels
      // further right: left + 3, 13, 23 and 33. Types 0 and 1 repeat level 0 with counters 1 to 4
      // and no indent.
      const bool outline = type >= 2;
      int x = cell.left + 3;
      int y = cell.top + 3;
      for (int row = 0; row < kPreviewRows && result == kOk; ++row, y += kRowHeight) {
        const uint32_t level = outline ? static_cast<uint32_t>(row) : 0;
        const uint32_t counter = outline ? 1 : static_cast<uint32_t>(row) + 1;
        result = DrawPreviewRow(dc, format, level, counter, x, y, cell.right);
        if (outline) x += kOutlineStep;
      }
    }
    if (format != nullptr) format->Release();
  }
  // The pen is taken out of the device context before it is deleted below; RestoreDC then undoes
  // the brush, text colour and background mode.
  if (old_pen != nullptr) SelectObject(dc, old_pen);
  RestoreDC(dc, saved);
  if (pen != nullptr) DeleteObject(pen);
  return result;
}

QRESULT DBulletsNumberingDialog::Apply(HWND dialog) {
  const int type = ListSelection(dialog, kTypeList);
  const int chosen = ListSelection(dialog, kGallery);
  if (type < 0 || chosen < 0 || controller_ == nullptr) return kOk;
  const uint32_t value = static_cast<uint32_t>(SendMessageW(gallery_, LB_GETITEMDATA, chosen, 0));
  // A null format tells the controller that the entry for no list was chosen.
  if (value == 0) return controller_->ApplyList(nullptr, manager_, 0);
  word::IListFormat* format = nullptr;
  QRESULT result = manager_ != nullptr ? manager_->GetItem(static_cast<uint32_t>(type), value - 1, &format) : kOk;
  if (result != kOk || format == nullptr) return result;
  HWND continue_radio = GetDlgItem(dialog, kContinueRadio);
  // UpdateContinueChoice hides the buttons without clearing them, so a check left on a hidden
  // button must not count.
  const uint32_t continue_list = IsWindowVisible(continue_radio) && IsChecked(dialog, kContinueRadio) ? 1 : 0;
  result = controller_->ApplyList(format, manager_, continue_list);
  format->Release();
  return result;
}

INT_PTR DBulletsNumberingDialog::OnCommand(HWND dialog, WPARAM wparam, LPARAM, bool* handled) {
  *handled = true;
  const int command = CommandId(wparam);
  const UINT notification = static_cast<UINT>((wparam >> 16) & 0xFFFF);
  switch (command) {
    case kRestartRadio:
    case kContinueRadio:
      if (notification == BN_CLICKED) {
        // Clearing the partner keeps the two buttons exclusive.
        SetChecked(dialog, command == kRestartRadio ? kContinueRadio : kRestartRadio, false);
      }
      return TRUE;
    case kTypeList:
      if (notification == LBN_SELCHANGE) {
        const int type = ListSelection(dialog, kTypeList);
        if (type >= 0) Store(FillGallery(dialog, static_cast<uint32_t>(type)));
      }
      return TRUE;
    case kGallery: {
      if (notification == LBN_SELCHANGE) {
        const int type = ListSelection(dialog, kTypeList);
        const int chosen = ListSelection(dialog, kGallery);
        // The bounds are tested before the write because type is used directly as an index into
        // remembered_.
        if (type >= 0 && type < static_cast<int>(kTypeCount) && chosen >= 0) {
          remembered_[type] = static_cast<uint16_t>(chosen);
        }
        Store(UpdateContinueChoice(dialog));
      } else if (notification == LBN_SETFOCUS) {
        gallery_focus_ = true;
      } else if (notification == LBN_KILLFOCUS) {
        gallery_focus_ = false;
      }
      return TRUE;
    }
    case IDOK:
    case kCommandOk:
      // Without a selection in both lists there is nothing to apply, and the dialog stays open.
      if (ListSelection(dialog, kTypeList) < 0 || ListSelection(dialog, kGallery) < 0) return TRUE;
      // Apply reads the controls and uses the manager, which WM_DESTROY deletes, so it has to run
      // before the dialog is ended. An error is stored and the dialog still closes.
      Store(Apply(dialog));
      EndDialog(dialog, IDOK);
      return TRUE;
    case IDCANCEL:
    case kCommandCancel:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    default:
      *handled = false;
      return FALSE;
  }
}

INT_PTR DBulletsNumberingDialog::DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_MEASUREITEM: {
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
      RECT client{0, 0, 0, 0};
      // The control is looked up by its id because gallery_ is set only in FillControls, which may
      // not have run yet.
      GetClientRect(GetDlgItem(dialog, kGallery), &client);
      // Three cells fit side by side and each takes the full height: a client area of 240 by 80
      // gives cells of 80 by 80.
      measure->itemWidth = static_cast<UINT>((client.right - client.left) / 3);
      measure->itemHeight = static_cast<UINT>(client.bottom - client.top);
      return TRUE;
    }
    case WM_DRAWITEM:
      Store(DrawGalleryItem(dialog, reinterpret_cast<const DRAWITEMSTRUCT*>(lparam)));
      return TRUE;
    case WM_DESTROY:
      delete manager_;
      // The null keeps the destructor from deleting the manager twice and makes a late FillGallery
      // or preview draw skip it. The message then goes on to CommonProc.
      manager_ = nullptr;
      break;
    default:
      break;
  }
  return CommonProc(dialog, message, wparam, lparam, 121, false);
}

}  // namespace quillset
