/*
 * Runs the application's modal dialogs and turns menu commands into calls on the controller.
 * RunMenuCommand picks the action by id; a command with a dialog builds the object on the stack
 * and passes it to controller_do_command. CommandDialog::Execute then runs the window, and its
 * Handle leads the messages through OnInit, OnCommand and OnOk, which move values between the
 * controls and settings_. Dialogs that load strings beforehand need a successful Init first. The
 * cell contents editor and the calculation list have window procedures of their own, and the
 * editor also stands in as the controller's formula bar while it is open.
 */
#include "sheet/app/TallysetDialogs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/DialogLayout.h"
#include "frame/ResourceModule.h"
#include "host/controls/Controls.h"
#include "host/dialogs/Dialogs.h"
#include "host/graphics/Gdi.h"
#include "host/menus/Menus.h"
#include "host/shell/MenuBar.h"
#include "sheet/app/TallysetBars.h"
#include "sheet/app/TallysetChartDialogs.h"
#include "sheet/app/TallysetGrid.h"
#include "sheet/engine/cell_store.h"
#include "sheet/engine/ref_text.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/values.h"

namespace tallyset {

namespace {

constexpr uint32_t kErrMemory = 0x7370001;
constexpr uint32_t kErrNotOneCell = 0x7371727;
constexpr UINT kOkBar = 128;
constexpr DWORD kFullScreen = SHIDIF_SIZEDLGFULLSCREEN;
constexpr int kMargin = 5;

int CommandOf(WPARAM wparam) { return static_cast<int>(wparam & 0xFFFF); }

// A dialog's menu bar goes with the dialog.
void DestroyMenuBar(HWND* bar) {
  // The bar may be missing if its set-up failed. Clearing the pointer makes a second call
  // harmless.
  if (*bar != nullptr) DestroyWindow(*bar);
  *bar = nullptr;
}
// The high word is the notification code of a control.
int CodeOf(WPARAM wparam) { return static_cast<int>(wparam >> 16 & 0xFFFF); }

void Check(HWND dialog, int id, bool on) { SendDlgItemMessageW(dialog, id, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0); }
bool Checked(HWND dialog, int id) { return SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }
int ListSelection(HWND dialog, int id) { return static_cast<int>(SendDlgItemMessageW(dialog, id, LB_GETCURSEL, 0, 0)); }
void AddItem(HWND dialog, int id, const std::u16string& text) {
  SendDlgItemMessageW(dialog, id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// The functions of each category (strings 487 to 495); 486 lists every function.
const std::vector<std::vector<uint16_t>>& CategoryFunctions() {
  static const std::vector<std::vector<uint16_t>> kCategories = {
      {391, 409, 415, 441, 442, 446, 450, 452, 460, 467},
      {386, 388, 411, 434, 436, 440, 458, 470, 471, 480, 481},
      {371, 372, 374, 375, 376, 381, 392, 403, 405, 406, 414, 426, 427, 428, 435, 443, 445, 447, 448, 451, 456, 459,
       461, 465, 466, 469, 474},
      {377, 382, 383, 384, 385, 431, 433, 462, 463, 477, 478},
      {378, 379, 410, 413, 430, 457, 479},
      {387, 389, 390, 393, 394, 395, 396, 397, 398, 399, 400, 401},
      {380, 404, 408, 424, 425, 429, 432, 449, 453, 454, 455, 464, 468, 472, 475, 476},
      {373, 407, 412, 439, 444, 473},
      {402, 416, 417, 418, 419, 420, 421, 422, 423, 437, 438},
  };
  return kCategories;
}
// The function strings must be consecutive, since a name's index is its id less 371: string 391 is
// entry 20 of the 111 names.
constexpr UINT kFirstFunction = 371;
constexpr UINT kLastFunction = 481;
constexpr UINT kFirstCategory = 486;
constexpr UINT kLastCategory = 495;

}  // namespace

// ---- the shared mechanics

CommandDialog::~CommandDialog() {
  if (bold_ != nullptr) DeleteObject(bold_);
}

// Sets the outcome to 0 for OK and to 1 for everything else, a window that failed to open or
// closed itself included. The return value is 0 in either case, so callers have to look at the
// outcome.
uint32_t CommandDialog::Execute(controller* c, uint32_t* outcome) {
  control_ = c;
  INT_PTR result = RunModuleDialog(module_, template_, owner_, Procedure());
  *outcome = result == kCommandOk ? 0 : 1;
  return 0;
}

// Does nothing if the bold font could not be made. The controls only borrow the font, so it is
// kept until the dialog object is destroyed.
void CommandDialog::Bold(HWND dialog, std::initializer_list<int> ids) {
  if (bold_ == nullptr) return;
  for (int id : ids) SendDlgItemMessageW(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(bold_), TRUE);
}

// Without an error display the code is dropped silently.
void CommandDialog::Report(uint32_t code) {
  if (errors_ != nullptr) errors_->ShowError(code, nullptr);
}

std::u16string CommandDialog::Text(HWND dialog, int id) {
  // The size includes the terminator, so at most 511 characters are returned and longer text is
  // cut.
  WCHAR buffer[512] = {};
  GetDlgItemTextW(dialog, id, buffer, 512);
  return buffer;
}

std::u16string CommandDialog::String(UINT id) {
  WCHAR* text = nullptr;
  std::u16string out;
  // A string that cannot be loaded comes back empty, so callers that care must test for that. free
  // accepts the null pointer left by a failed load.
  if (LoadStringAlloc(module_, id, &text) == 0 && text != nullptr) out = text;
  std::free(text);
  return out;
}

// Serves all the dialogs derived from this class. The hooks decide by their return value: OnInit
// can stop the dialog, OnCommand can use up a message, and OnOk can keep the window open.
INT_PTR CommandDialog::Handle(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      // Full screen with the OK and Cancel soft keys; without them the dialog cannot be used.
      menu_bar_ = SetUpFrameDialog(dialog, kFullScreen, module_, MenuBar(), true);
      if (menu_bar_ == nullptr) {
        EndDialog(dialog, kCommandCancel);
        return TRUE;
      }
      // The font must exist before OnInit, which is where the dialogs set their headings in bold.
      if (bold_ == nullptr) bold_ = CreateBoldHeadingFont(dialog);
      if (!OnInit(dialog)) EndDialog(dialog, kCommandCancel);
      // The focus is where OnInit put it.
      return FALSE;
    }
    case WM_COMMAND: {
      int id = CommandOf(wparam);
      // The dialog sees each command first, so it can give Enter or a button its own meaning
      // before the common OK and Cancel handling.
      if (OnCommand(dialog, id, CodeOf(wparam))) return TRUE;
      if (id == kCommandOk || id == IDOK) {
        // When OnOk returns false the window stays open, so the user can correct the input.
        if (OnOk(dialog)) EndDialog(dialog, kCommandOk);
      } else if (id == kCommandCancel || id == IDCANCEL) {
        EndDialog(dialog, kCommandCancel);
      }
      return TRUE;
    }
    case WM_INITMENUPOPUP:
      OnMenu(reinterpret_cast<HMENU>(wparam));
      return FALSE;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      HBRUSH brush = nullptr;
      // A dialog procedure answers these messages with the brush itself as its return value.
      if (OnColour(reinterpret_cast<HWND>(lparam), reinterpret_cast<HDC>(wparam), &brush))
        return reinterpret_cast<INT_PTR>(brush);
      return FALSE;
    }
    case WM_HOTKEY:
      // The high word of lparam is the key code; only the back key is of interest here.
      if ((static_cast<DWORD>(lparam) >> 16 & 0xFFFF) != VK_ESCAPE) return FALSE;
      if (BackCancels()) {
        // The 0x1000 bit marks the release of the key. The dialog closes on the press, and the
        // release is swallowed too so that it does not act elsewhere.
        if ((lparam & 0x1000) == 0) EndDialog(dialog, kCommandCancel);
        return TRUE;
      }
      // Where back does not cancel, the key is passed on to the control with the focus.
      return HandBackKeyToFocus(message, wparam, lparam);
    case WM_DESTROY:
      DestroyMenuBar(&menu_bar_);
      return TRUE;
    default:
      return FALSE;
  }
}

// ---- insert sheet

bool CWM5InsertSheetDialog::OnInit(HWND dialog) {
  // The starting position must agree with the box ticked below, because OnOk takes position_ and
  // does not read the boxes.
  position_ = kSheetAtEnd;
  Check(dialog, 1674, true);
  Check(dialog, 1670, false);
  Check(dialog, 1669, false);
  SetFocus(GetDlgItem(dialog, 1674));
  return true;
}

bool CWM5InsertSheetDialog::OnCommand(HWND dialog, int id, int code) {
  if (code != BN_CLICKED || (id != 1674 && id != 1670 && id != 1669)) return false;
  position_ = id == 1674 ? kSheetAtEnd : id == 1670 ? kSheetBeforeActive : kSheetAfterActive;
  // The other boxes are cleared by hand, so exactly the clicked one stays ticked.
  for (int other : {1674, 1670, 1669}) Check(dialog, other, other == id);
  return true;
}

bool CWM5InsertSheetDialog::OnOk(HWND) {
  // settings_ changes only on OK; until then a click touches position_ alone.
  settings_.position = position_;
  return true;
}

// ---- insert or delete rows or columns

uint32_t CWM5InsertRowColumnDialog::Execute(controller* c, uint32_t* outcome) {
  *outcome = 1;
  // The outcome has already been set to 1, so a No, or a box that never gave an answer, counts as
  // cancelled and the dialog is not opened.
  int answer = 0;
  ShowStringMessageBox(module_, owner_, 916, 1051, MB_YESNO | MB_ICONQUESTION, &answer);
  if (answer != IDYES) return 0;
  return CommandDialog::Execute(c, outcome);
}

bool CWM5InsertRowColumnDialog::OnInit(HWND dialog) {
  // One window serves four commands: 174 inserts rows, 175 inserts columns, 341 deletes rows and
  // 220 deletes columns.
  UINT caption = insert_ ? (rows_ ? 174 : 175) : (rows_ ? 341 : 220);
  SetWindowTextW(dialog, String(caption).c_str());
  Bold(dialog, {1670});
  // Two digits limit an entry to 99, which also keeps the sum in OnOk far from overflow.
  SendDlgItemMessageW(dialog, 1669, EM_LIMITTEXT, 2, 0);
  std::u16string count;
  // Testing for an empty string makes the loop run at least once, so a count of 0 is written as
  // "0" and not as nothing.
  for (uint32_t n = settings_.count; count.empty() || n != 0; n /= 10) count.insert(count.begin(), char16_t(u'0' + n % 10));
  SetDlgItemTextW(dialog, 1669, count.c_str());
  StretchDialogControl(dialog, 1669, kMargin, 0);
  SendDlgItemMessageW(dialog, 1669, EM_SETSEL, 0, -1);
  SetFocus(GetDlgItem(dialog, 1669));
  return true;
}

bool CWM5InsertRowColumnDialog::OnOk(HWND dialog) {
  uint32_t count = 0;
  // Reads digits up to the first other character: "12" gives 1, then 12, and "3x" gives 3. An
  // empty field, or one that starts with a letter, gives 0 and is refused with a beep.
  for (char16_t ch : Text(dialog, 1669)) {
    if (ch < u'0' || ch > u'9') break;
    count = count * 10 + uint32_t(ch - u'0');
  }
  if (count < 1) {
    MessageBeep(MB_ICONEXCLAMATION);
    return false;
  }
  settings_.count = count;
  return true;
}

// ---- sheet name and protection

bool CWM5FormatSheetDialog::OnInit(HWND dialog) {
  // Both the controller and its workbook are tested before the sheet is asked for; without a sheet
  // the dialog does not open.
  void* sheet = control_ != nullptr && controller_current_book(control_) != nullptr
                    ? sheet::book_active_sheet(controller_current_book(control_))
                    : nullptr;
  if (sheet == nullptr) return false;
  std::memset(settings_.name, 0, sizeof settings_.name);
  const WCHAR* name = sheet::sheet_name(sheet);
  // At most 31 characters are copied into the zeroed buffer, so the name always ends in a
  // terminator.
  if (name != nullptr) std::char_traits<char16_t>::copy(settings_.name, name, std::min<size_t>(31, std::char_traits<char16_t>::length(name)));
  settings_.protected_flag = sheet::sheet_is_protected(sheet) ? 1 : 0;
  Bold(dialog, {1673});
  SendDlgItemMessageW(dialog, 1671, EM_LIMITTEXT, 31, 0);
  SetDlgItemTextW(dialog, 1671, settings_.name);
  Check(dialog, 1672, settings_.protected_flag != 0);
  StretchDialogControl(dialog, 1671, kMargin, 0);
  StretchDialogControl(dialog, 1672, kMargin, 0);
  SendDlgItemMessageW(dialog, 1671, EM_SETSEL, 0, -1);
  SetFocus(GetDlgItem(dialog, 1671));
  return true;
}

bool CWM5FormatSheetDialog::OnOk(HWND dialog) {
  WCHAR name[32] = {};
  GetDlgItemTextW(dialog, 1671, name, 32);
  // The name is checked before anything is stored. A refused name is reported, gets the focus back
  // and leaves settings_ as it was.
  if (uint32_t rc = sheet::sheet_name_check(name, int32_t(std::char_traits<char16_t>::length(name))); rc != 0) {
    Report(rc);
    SetFocus(GetDlgItem(dialog, 1671));
    return false;
  }
  std::memcpy(settings_.name, name, sizeof settings_.name);
  settings_.protected_flag = Checked(dialog, 1672) ? 1 : 0;
  return true;
}

// ---- find

bool CWM5FindDialog::OnInit(HWND dialog) {
  Bold(dialog, {1722, 1723});
  TBBUTTONINFOW info{};
  std::u16string ok = String(496);
  info.cbSize = sizeof info;
  info.dwMask = TBIF_TEXT;
  info.pszText = ok.data();
  // Replaces the label of the OK soft key. The message reads the text out of ok, which therefore
  // has to live until the call returns; if the string is missing the key keeps its old label.
  if (!ok.empty()) SendMessageW(menu_bar_, TB_SETBUTTONINFOW, kCommandOk, reinterpret_cast<LPARAM>(&info));
  SendDlgItemMessageW(dialog, 1679, EM_LIMITTEXT, 255, 0);
  SetDlgItemTextW(dialog, 1679, settings_.text != nullptr ? settings_.text : u"");
  // Any non-zero option becomes 1, because the dialog has just two boxes and exactly one of them
  // is to be ticked.
  options_ = settings_.options != 0 ? 1 : 0;
  Check(dialog, 1668, options_ == 1);
  Check(dialog, 1680, options_ == 0);
  StretchDialogControl(dialog, 1679, kMargin, 0);
  SendDlgItemMessageW(dialog, 1679, EM_SETSEL, 0, -1);
  SetFocus(GetDlgItem(dialog, 1679));
  return true;
}

bool CWM5FindDialog::OnCommand(HWND dialog, int id, int code) {
  if (code != BN_CLICKED || (id != 1668 && id != 1680)) return false;
  options_ = id == 1668 ? 1 : 0;
  Check(dialog, 1668, options_ == 1);
  Check(dialog, 1680, options_ == 0);
  return true;
}

bool CWM5FindDialog::OnOk(HWND dialog) {
  std::u16string text = Text(dialog, 1679);
  // One zeroed element more than the text supplies the terminator, which copy does not write. The
  // new text is allocated before the old one is freed, so a failure leaves the previous search
  // intact.
  auto* copy = static_cast<WCHAR*>(std::calloc(text.size() + 1, sizeof(WCHAR)));
  if (copy == nullptr) {
    Report(kErrMemory);
    return false;
  }
  text.copy(copy, text.size());
  // The replaced text was the controller's; the new one becomes its.
  std::free(settings_.text);
  settings_.text = copy;
  settings_.options = options_;
  return true;
}

// ---- go to

bool CWM5GoDialog::OnInit(HWND dialog) {
  Bold(dialog, {1746});
  // Seven characters hold the longest plain address with two column letters and five row digits,
  // such as IV65536.
  SendDlgItemMessageW(dialog, 1747, EM_LIMITTEXT, 7, 0);
  StretchDialogControl(dialog, 1747, kMargin, 0);
  SetFocus(GetDlgItem(dialog, 1747));
  return true;
}

bool CWM5GoDialog::OnOk(HWND dialog) {
  std::u16string text = Text(dialog, 1747);
  uint32_t consumed = 0, found = 0;
  sheet::parsed_ref ref{};
  void* book = control_ != nullptr ? controller_current_book(control_) : nullptr;
  // Text that is no reference at all closes the dialog as cancelled. Returning false then stops
  // Handle from ending it a second time with OK.
  if (sheet::ref_parse(book, text.c_str(), int32_t(text.size()), &consumed, &found, &ref) != 0) {
    EndDialog(dialog, kCommandCancel);
    return false;
  }
  // Accepts one cell of the current sheet and nothing else. B2 passes; B2:C3 is an area, and text
  // left over after the address makes consumed smaller than the length.
  bool one_cell = found == 1 && consumed == text.size() && ref.kind == sheet::kRefNoSheet && ref.area == 0 &&
                  (ref.first.flags & sheet::kRefCornerError) == 0;
  // The position is copied out before the parsed reference is freed, and used for both corners of
  // the target.
  GoToSettings cell{ref.first.row, ref.first.col, ref.first.row, ref.first.col};
  sheet::ref_free(&ref);
  if (!one_cell) {
    Report(kErrNotOneCell);
    SetFocus(GetDlgItem(dialog, 1747));
    return false;
  }
  settings_ = cell;
  return true;
}

// ---- insert function

uint32_t CWM5InsertFunctionDialog::Init() {
  functions_.clear();
  for (UINT id = kFirstFunction; id <= kLastFunction; ++id) {
    WCHAR* text = nullptr;
    if (uint32_t rc = LoadStringAlloc(module_, id, &text); rc != 0) {
      functions_.clear();
      return rc;
    }
    functions_.push_back(text);
    std::free(text);
  }
  return 0;
}

bool CWM5InsertFunctionDialog::OnInit(HWND dialog) {
  if (functions_.empty() || GetDlgItem(dialog, 1676) == nullptr || GetDlgItem(dialog, 1678) == nullptr) return false;
  Bold(dialog, {1738, 1739});
  for (UINT id = kFirstCategory; id <= kLastCategory; ++id) {
    WCHAR* text = nullptr;
    if (LoadStringAlloc(module_, id, &text) != 0) return false;
    AddItem(dialog, 1676, text);
    std::free(text);
  }
  // Setting the row sends no notification, so the function list is filled by the explicit call
  // further down.
  SendDlgItemMessageW(dialog, 1676, LB_SETCURSEL, 0, 0);
  // The category list keeps its arrows companion beside it, inside the dialog.
  RECT list{}, arrows{};
  GetWindowRect(GetDlgItem(dialog, 1676), &list);
  GetWindowRect(GetDlgItem(dialog, 1677), &arrows);
  // The right margin is widened by what the arrows reach beyond the list: with edges at 213 and
  // 200 it is 5 + 13 = 18.
  StretchDialogControl(dialog, 1676, kMargin + int(arrows.right - list.right), 1677);
  StretchDialogControl(dialog, 1678, kMargin, 0);
  FillFunctions(dialog);
  SetFocus(GetDlgItem(dialog, 1678));
  return true;
}

void CWM5InsertFunctionDialog::FillFunctions(HWND dialog) {
  SendDlgItemMessageW(dialog, 1678, LB_RESETCONTENT, 0, 0);
  // No selection counts as row 0, which lists every function in the order of the strings.
  int category = std::max(ListSelection(dialog, 1676), 0);
  if (category == 0) {
    for (const std::u16string& f : functions_) AddItem(dialog, 1678, f);
  } else if (size_t(category) <= CategoryFunctions().size()) {
    // Row n uses table entry n - 1, and each string id less 371 gives the name's place in
    // functions_. Both need Init to have loaded the full run of strings.
    for (uint16_t id : CategoryFunctions()[size_t(category) - 1]) AddItem(dialog, 1678, functions_[id - kFirstFunction]);
  }
  SendDlgItemMessageW(dialog, 1678, LB_SETCURSEL, 0, 0);
}

bool CWM5InsertFunctionDialog::OnCommand(HWND dialog, int id, int code) {
  if (id != 1676 || code != LBN_SELCHANGE) return false;
  FillFunctions(dialog);
  return true;
}

bool CWM5InsertFunctionDialog::OnOk(HWND dialog) {
  int chosen = ListSelection(dialog, 1678);
  if (chosen >= 0) {
    // settings_.text is made to point at this member, so the name is usable only as long as the
    // dialog object exists. An empty name leaves the earlier text in place.
    std::memset(chosen_, 0, sizeof chosen_);
    SendDlgItemMessageW(dialog, 1678, LB_GETTEXT, WPARAM(chosen), reinterpret_cast<LPARAM>(chosen_));
    chosen_[255] = 0;
    if (chosen_[0] != 0) settings_.text = chosen_;
  }
  // Set on OK even if no function was chosen; RunInsertFunction uses it to decide whether the
  // formula bar gets the focus.
  accepted_ = 1;
  return true;
}

// ---- sort

uint32_t CWM5SortDialog::Execute(controller* c, uint32_t* outcome) {
  uint32_t rc = CommandDialog::Execute(c, outcome);
  if (rc == 0 && *outcome == 0) {
    saved_cursor_ = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    waiting_ = true;
  }
  return rc;
}

bool CWM5SortDialog::OnInit(HWND dialog) {
  // The header box changes the range while the dialog is open. It does so on this copy, so
  // cancelling leaves settings_ as it was.
  working_ = settings_;
  Bold(dialog, {1665, 1726, 1727, 1728});
  Check(dialog, 1667, working_.has_header != 0);
  for (int id : {1640, 1642, 1644}) {
    // Row 0 is ascending and row 1 descending, as OnOk reads them.
    AddItem(dialog, id, String(1043));
    AddItem(dialog, id, String(1044));
    SendDlgItemMessageW(dialog, id, LB_SETCURSEL, 0, 0);
  }
  ShowRange(dialog);
  FillColumns(dialog);
  SetFocus(GetDlgItem(dialog, 1641));
  return true;
}

void CWM5SortDialog::ShowRange(HWND dialog) {
  // The narrower fields of a cell range hold rows up to 65535 and columns up to 255, so larger
  // numbers are cut and do not wrap round.
  sheet::cell_range range{{uint16_t(std::min<uint32_t>(working_.first_row, 65535)), uint8_t(std::min<uint32_t>(working_.first_col, 255))},
                          {uint16_t(std::min<uint32_t>(working_.last_row, 65535)), uint8_t(std::min<uint32_t>(working_.last_col, 255))}};
  WCHAR text[32] = {};
  sheet::range_format_a1(text, &range);
  SetDlgItemTextW(dialog, 1666, text);
}

void CWM5SortDialog::FillColumns(HWND dialog) {
  void* book = control_ != nullptr ? controller_current_book(control_) : nullptr;
  void* sheet = book != nullptr ? sheet::book_active_sheet(book) : nullptr;
  const sheet::calc_locale* locale = control_ != nullptr ? controller_locale(control_) : nullptr;
  std::u16string column = String(1041);
  std::vector<std::u16string> names;
  for (uint32_t col = working_.first_col; col <= working_.last_col && col <= 255; ++col) {
    std::u16string name;
    // The range never includes the header, so the column titles are read from the row just above
    // it.
    if (working_.has_header && sheet != nullptr && working_.first_row > 0) {
      sheet::cell_info info{};
      info.flags = sheet::kInfoHandle;
      if (sheet::sheet_get_cell_info(sheet, col, working_.first_row - 1, &info, locale) == sheet::kOk && info.cell != nullptr) {
        if (WCHAR* text = sheet::operand_to_text(&info.cell->content, locale)) {
          name = text;
          std::free(text);
        }
        sheet::cell_handle_release(&info.cell);
      }
    }
    // A column whose title is empty or cannot be read is named by its letter, so each column keeps
    // its row in the lists.
    names.push_back(name.empty() ? column + ColumnLabel(col) : name);
  }
  std::u16string none = String(1042);
  for (int id : {1641, 1643, 1645}) {
    SendDlgItemMessageW(dialog, id, LB_RESETCONTENT, 0, 0);
    // Only the second and third keys can be left out, so their lists have one row more at the top.
    // OnOk makes up for that shift.
    if (id != 1641) AddItem(dialog, id, none);
    for (const std::u16string& name : names) AddItem(dialog, id, name);
    SendDlgItemMessageW(dialog, id, LB_SETCURSEL, 0, 0);
  }
}

bool CWM5SortDialog::OnCommand(HWND dialog, int id, int code) {
  if (id != 1667 || code != BN_CLICKED) return false;
  bool header = Checked(dialog, 1667);
  // Ticking the box takes the top row out of the range: rows 0 to 9 become 1 to 9. With a single
  // row nothing would be left to sort, so the tick is refused.
  if (header && !working_.has_header && working_.first_row < working_.last_row) {
    working_.first_row += 1;
  } else if (!header && working_.has_header && working_.first_row > 0) {
    // The reverse step takes the title row back into the range.
    working_.first_row -= 1;
  } else {
    // A refused change puts the box back to what the working copy says, so the two always agree.
    Check(dialog, 1667, working_.has_header != 0);
    return true;
  }
  working_.has_header = header ? 1 : 0;
  // The shown address and the column names both depend on the new first row, so both are made
  // again.
  ShowRange(dialog);
  FillColumns(dialog);
  return true;
}

bool CWM5SortDialog::OnOk(HWND dialog) {
  settings_ = working_;
  // The keys are column offsets within the range, counted from 0. The second and third lists start
  // with the entry for none, so row 0 becomes -1 and row 3 becomes offset 2.
  settings_.key1 = int16_t(std::max(ListSelection(dialog, 1641), 0));
  settings_.key2 = int16_t(std::max(ListSelection(dialog, 1643), 0) - 1);
  settings_.key3 = int16_t(std::max(ListSelection(dialog, 1645), 0) - 1);
  // Row 0 means ascending, and so does a list without a selection, which gives -1.
  settings_.ascending1 = ListSelection(dialog, 1640) <= 0 ? 1 : 0;
  settings_.ascending2 = ListSelection(dialog, 1642) <= 0 ? 1 : 0;
  settings_.ascending3 = ListSelection(dialog, 1644) <= 0 ? 1 : 0;
  return true;
}

// ---- cell contents

namespace {

constexpr UINT kCellContentsBar = 345;
constexpr int kShowValue = 45198;
constexpr int kShowFormula = 45199;
constexpr int kInsertFunction = 45227;

// True only when the workbook has a calculation list with at least one entry; a missing workbook
// counts as none.
bool CalcListPending(controller* c) {
  uint32_t count = 0;
  void* book = controller_current_book(c);
  return book != nullptr && sheet::book_calc_list(book, &count) != nullptr && count != 0;
}

}  // namespace

CWM5CellContentsDialog::~CWM5CellContentsDialog() {
  // Clears the shared pointer only if it still refers to this object, so another editor's
  // registration is not lost.
  if (current_ == this) current_ = nullptr;
}

uint32_t CWM5CellContentsDialog::Run(controller* c) {
  control_ = c;
  RunModuleDialog(module_, 346, owner_, &Proc);
  // The window is gone once the modal call returns, so its handle must not be used by later
  // formula bar calls.
  dialog_ = nullptr;
  return 0;
}

INT_PTR CWM5CellContentsDialog::Proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  // The window procedure has no object of its own and finds the editor through current_; without
  // one the message is left to the default.
  return current_ != nullptr ? current_->Handle(dialog, message, wparam, lparam) : 0;
}

uint32_t CWM5CellContentsDialog::SetText(const WCHAR* text) {
  HWND field = Field();
  return field != nullptr ? SetWindowTextCrLf(field, text) : 0;
}

// Returns the field's text with plain line feeds. The pointer refers to buffer_, so the next call
// replaces what it points to.
const WCHAR* CWM5CellContentsDialog::GetText() {
  buffer_.clear();
  HWND field = Field();
  if (field == nullptr) return buffer_.c_str();
  int length = GetWindowTextLengthW(field);
  // One element more than the length leaves room for the terminator, and a length of 0 still gives
  // a valid buffer.
  std::u16string text(size_t(std::max(length, 0)) + 1, u'\0');
  GetWindowTextW(field, text.data(), length + 1);
  for (WCHAR ch : text) {
    if (ch == 0) break;
    // The edit control separates lines with a carriage return and a line feed; dropping the first
    // turns "a\r\nb" into "a\nb".
    if (ch != u'\r') buffer_ += ch;
  }
  return buffer_.c_str();
}

void CWM5CellContentsDialog::SetSelection(uint32_t start, uint32_t end) {
  if (HWND field = Field()) SendMessageW(field, EM_SETSEL, start, end);
}

void CWM5CellContentsDialog::GetSelection(uint32_t* start, uint32_t* end) {
  // Both ends are 0 when there is no field.
  DWORD from = 0, to = 0;
  if (HWND field = Field()) SendMessageW(field, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
  *start = from;
  *end = to;
}

uint32_t CWM5CellContentsDialog::Activate(int on) {
  active_ = on;
  // Switching off hands the focus back to the window that opened the editor.
  HWND target = on ? Field() : owner_;
  if (target != nullptr) SetFocus(target);
  return 0;
}

// The argument says whether editing is allowed: non-zero makes the field editable and 0 makes it
// read-only.
uint32_t CWM5CellContentsDialog::SetReadOnly(int editable) {
  HWND field = Field();
  if (field == nullptr) return 0;
  SendMessageW(field, EM_SETREADONLY, editable ? FALSE : TRUE, 0);
  return 0;
}

void CWM5CellContentsDialog::OnMenu(HMENU menu) {
  uint32_t state = controller_edit_state(control_);
  bool entry = state == kStateTextEntry || state == kStateFormulaEntry;
  // States above formula entry count as showing the value, so exactly one of the two items is
  // ticked.
  CheckMenuItem(menu, kShowValue, MF_BYCOMMAND | (state > kStateFormulaEntry ? MF_CHECKED : MF_UNCHECKED));
  CheckMenuItem(menu, kShowFormula, MF_BYCOMMAND | (state > kStateFormulaEntry ? MF_UNCHECKED : MF_CHECKED));
  std::u16string text = GetText();
  // An equals sign alone does not count as a formula; something must follow it.
  bool formula = text.size() > 1 && text[0] == u'=';
  EnableMenuItem(menu, kInsertFunction, MF_BYCOMMAND | (entry ? MF_ENABLED : MF_GRAYED));
  // During entry the value can be asked for only if the text is a formula; outside entry it is
  // always on offer.
  EnableMenuItem(menu, kShowValue, MF_BYCOMMAND | (!entry || formula ? MF_ENABLED : MF_GRAYED));
}

void CWM5CellContentsDialog::OnCommand(HWND dialog, int id) {
  switch (id) {
    case kCommandOk:
    case IDOK:
      // While the calculation list has entries the field is read-only, so the editor closes
      // without entering anything. Otherwise the entry must be accepted first, and a refused one
      // keeps the editor open.
      if (CalcListPending(control_) || controller_enter(control_)) EndDialog(dialog, kCommandOk);
      return;
    case kCommandCancel:
      controller_cancel_entry(control_);
      EndDialog(dialog, kCommandCancel);
      return;
    case kShowValue:
      // The text has to be entered before its value can be shown; if the controller refuses it,
      // the display stays with the formula.
      if (controller_enter(control_)) controller_show_value(control_);
      InvalidateRect(dialog, nullptr, TRUE);
      return;
    case kShowFormula:
      controller_leave_value_display(control_);
      controller_check_formula_start(control_);
      Activate(1);
      InvalidateRect(dialog, nullptr, TRUE);
      return;
    case kInsertFunction: {
      uint32_t state = controller_edit_state(control_);
      // Outside an entry there is no text to insert into, so the command does nothing, as its
      // greyed menu item suggests.
      if (state != kStateTextEntry && state != kStateFormulaEntry) return;
      CWM5InsertFunctionDialog functions(dialog, module_);
      // If the function names cannot be loaded, the whole editor is closed as cancelled.
      if (functions.Init() != 0) {
        EndDialog(dialog, kCommandCancel);
        return;
      }
      controller_do_command(control_, kCommandInsertFunction, &functions, 0);
      // The function dialog took the focus, so the field gets it back for typing to go on.
      Activate(1);
      return;
    }
    default:
      return;
  }
}

INT_PTR CWM5CellContentsDialog::Handle(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      dialog_ = dialog;
      menu_bar_ = SetUpFrameDialog(dialog, kFullScreen, module_, kCellContentsBar, true);
      if (menu_bar_ == nullptr) {
        EndDialog(dialog, kCommandCancel);
        return TRUE;
      }
      // The action key (134) comes to the dialog too.
      SendMessageW(menu_bar_, SHCMBM_OVERRIDEKEY, 134, (SHMBOF_NODEFAULT | SHMBOF_NOTIFY) << 16 | SHMBOF_NODEFAULT | SHMBOF_NOTIFY);
      RECT client{};
      GetClientRect(dialog, &client);
      MoveWindow(Field(), 0, 0, client.right, client.bottom, TRUE);
      // From here on the controller works with this window as its formula bar. The calls that
      // follow put the editor into its starting state, and RunCellContents later gives the main
      // bar back.
      controller_set_formula_bar(control_, this);
      active_ = 1;
      controller_cancel_entry(control_);
      controller_leave_value_display(control_);
      controller_check_formula_start(control_);
      // Editing is allowed only while the calculation list is empty.
      SetReadOnly(CalcListPending(control_) ? 0 : 1);
      Activate(1);
      SetSelection(0, 0);
      return FALSE;
    }
    case WM_INITMENUPOPUP:
      OnMenu(reinterpret_cast<HMENU>(wparam));
      return TRUE;
    case WM_COMMAND:
      // Lets through menu commands and notifications with code 0. The edit field's own
      // notifications carry a code and a window handle, and are ignored.
      if (CodeOf(wparam) == 0 || lparam == 0) OnCommand(dialog, CommandOf(wparam));
      return TRUE;
    case WM_HOTKEY:
      return HandBackKeyToFocus(message, wparam, lparam);
    case WM_DESTROY:
      DestroyMenuBar(&menu_bar_);
      return TRUE;
    default:
      return FALSE;
  }
}

void RunCellContents(const MenuCommandContext& m, IFormulaBar* main_bar) {
  CWM5CellContentsDialog editor(m.window, m.module, m.errors);
  editor.Run(m.control);
  // Done while the editor object still exists, so the controller is never left with a pointer to a
  // destroyed formula bar.
  controller_set_formula_bar(m.control, main_bar);
  // Comes after the switch, so that the cancelled entry is dealt with by the main bar.
  controller_cancel_entry(m.control);
}

// ---- the calculation list

namespace {

// Hands the controller and module to the window procedure, which has no object. It is set just
// before the dialog runs and cleared after it.
struct CalcListState {
  controller* control = nullptr;
  HINSTANCE module = nullptr;
  HWND menu_bar = nullptr;
} g_calc_list;

bool FillCalcList(HWND dialog) {
  std::vector<std::u16string> lines;
  if (GetDlgItem(dialog, 1749) == nullptr || !controller_calc_list_lines(g_calc_list.control, g_calc_list.module, &lines))
    return false;
  for (const std::u16string& line : lines) AddItem(dialog, 1749, line);
  return true;
}

INT_PTR CalcListProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      g_calc_list.menu_bar = SetUpFrameDialog(dialog, kFullScreen, g_calc_list.module, kOkBar, false);
      RECT client{};
      GetClientRect(dialog, &client);
      // The list fills the window except for a margin of 5 on each side: 240 by 300 gives a list
      // of 230 by 290.
      MoveWindow(GetDlgItem(dialog, 1749), kMargin, kMargin, client.right - 2 * kMargin, client.bottom - 2 * kMargin, TRUE);
      if (!FillCalcList(dialog)) {
        // A list that cannot be filled closes the window straight away, without showing an error.
        EndDialog(dialog, kCommandOk);
        return TRUE;
      }
      SetFocus(GetDlgItem(dialog, 1749));
      return FALSE;
    }
    case WM_COMMAND:
      // Every way of closing gives the same result, since the list is only for reading.
      if (CommandOf(wparam) == kCommandOk || CommandOf(wparam) == IDOK || CommandOf(wparam) == IDCANCEL)
        EndDialog(dialog, kCommandOk);
      return TRUE;
    case WM_DESTROY:
      DestroyMenuBar(&g_calc_list.menu_bar);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// Builds the lines as an explanation, then a heading for each sheet followed by its cell
// addresses. False means there is no list or a string failed to load; lines added before that
// point are not removed.
bool controller_calc_list_lines(controller* c, HINSTANCE module, std::vector<std::u16string>* lines) {
  void* book = c != nullptr ? controller_current_book(c) : nullptr;
  uint32_t count = 0;
  const sheet::calc_list_entry* entries = book != nullptr ? sheet::book_calc_list(book, &count) : nullptr;
  if (entries == nullptr) return false;
  WCHAR* heading = nullptr;
  if (LoadStringAlloc(module, 107, &heading) != 0) return false;
  std::u16string prefix = std::u16string(heading) + u": ";
  std::free(heading);
  // First what the cells have in common and what their being there means, a line at a time.
  WCHAR* about = nullptr;
  if (LoadStringAlloc(module, 1244, &about) != 0) return false;
  std::u16string text = about;
  std::free(about);
  // Splits at line feeds and keeps blank lines: "a\nb" gives two lines, and a text ending in a
  // line feed gives an empty last one. After the final piece, at is one past the length and the
  // loop stops.
  for (size_t at = 0; at <= text.size();) {
    size_t end = text.find(u'\n', at);
    if (end == std::u16string::npos) end = text.size();
    lines->push_back(text.substr(at, end - at));
    at = end + 1;
  }
  const sheet::sheet_rec* previous = nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    // A heading is written whenever the sheet differs from the one before, so entries of a sheet
    // that are not next to each other get a heading each time.
    if (i == 0 || entries[i].sheet != previous) {
      std::u16string name;
      // The name is found by comparing sheet pointers within the workbook; an entry whose sheet is
      // not found gets a heading without a name.
      for (uint32_t s = 0; s < sheet::book_sheet_count(book); ++s) {
        void* candidate = sheet::book_sheet_at(book, s);
        if (static_cast<void*>(entries[i].sheet) == candidate && sheet::sheet_name(candidate) != nullptr)
          name = sheet::sheet_name(candidate);
      }
      lines->push_back(prefix + name);
      previous = entries[i].sheet;
    }
    WCHAR cell[16] = {};
    // The packed position has 16 bits for the row and 8 for the column, so larger numbers are cut
    // to the last cell.
    sheet::ref_format_a1(cell, sheet::packed_cell_pos{uint16_t(std::min<uint32_t>(entries[i].row, 65535)),
                                                      uint8_t(std::min<uint32_t>(entries[i].col, 255))});
    lines->push_back(cell);
  }
  return true;
}

void controller_show_calc_list(controller* c, HINSTANCE module, HWND owner) {
  void* book = c != nullptr ? controller_current_book(c) : nullptr;
  uint32_t count = 0;
  // With nothing in the list no window is opened at all.
  if (book == nullptr || sheet::book_calc_list(book, &count) == nullptr || count == 0) return;
  g_calc_list.control = c;
  g_calc_list.module = module;
  // There is a dialog template for each screen orientation, chosen as the window opens.
  RunModuleDialog(module, GetScreenLayout() == kLayoutPortrait ? 1065 : 1050, owner, CalcListProc);
  g_calc_list = CalcListState{};
}

}  // namespace tallyset

namespace tallyset {

namespace {

// A command whose dialog object is made for it and deleted after it.
template <typename D, typename... A>
void WithDialog(const MenuCommandContext& m, uint32_t command, A... args) {
  // The object lives until the command has returned, which is needed because the settings of some
  // dialogs point into their own members.
  D dialog(m.window, m.module, args...);
  controller_do_command(m.control, command, &dialog, 0);
}

bool AskYesNo(const MenuCommandContext& m, UINT caption, UINT text) {
  // The 0 stands if the box cannot be shown, so a failure counts as No.
  int answer = 0;
  ShowStringMessageBox(m.module, m.window, caption, text, MB_YESNO | MB_ICONQUESTION, &answer);
  return answer == IDYES;
}

// Runs a command under the wait cursor (an undo or a paste may take a while on a large sheet).
void Waiting(const MenuCommandContext& m, uint32_t command) {
  // controller_do_command runs to its end in between, so the previous cursor can be put back
  // straight after it.
  HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  controller_do_command(m.control, command, nullptr, 0);
  SetCursor(previous);
}

}  // namespace

void RunInsertFunction(const MenuCommandContext& m) {
  CWM5InsertFunctionDialog dialog(m.window, m.module);
  // The names must be loaded before the command runs, because OnInit will not open the dialog
  // without them.
  if (uint32_t rc = dialog.Init(); rc != 0) {
    if (m.errors != nullptr) m.errors->ShowError(rc, nullptr);
    return;
  }
  controller_do_command(m.control, kCommandInsertFunction, &dialog, 0);
  IFormulaBar* bar = controller_formula_bar(m.control);
  // The focus moves to the formula bar only after OK, so the user can go on typing the arguments.
  if (dialog.accepted() && bar != nullptr) bar->Activate(1);
}

// Returns true for each id it knows, even when the user declined or the command failed, and false
// only for unknown ids.
bool RunMenuCommand(const MenuCommandContext& m, UINT id) {
  switch (id) {
    case 57643: Waiting(m, kCommandUndo); return true;
    case 57644: Waiting(m, kCommandRedo); return true;
    case 57635: controller_do_command(m.control, kCommandCut, nullptr, 0); return true;
    case 57634: controller_do_command(m.control, kCommandCopy, nullptr, 0); return true;
    case 57637: Waiting(m, kCommandPaste); return true;
    case 57632: Waiting(m, kCommandClear); return true;
    case 45175:
      // The question is asked here for a new sheet; the row and column dialogs below ask it in
      // their own Execute.
      if (AskYesNo(m, 916, 1051)) WithDialog<CWM5InsertSheetDialog>(m, kCommandInsertSheet);
      return true;
    // The two flags are rows and insert, in that order: true, true inserts rows, and false, false
    // deletes columns.
    case 45173: WithDialog<CWM5InsertRowColumnDialog>(m, kCommandInsertRows, true, true); return true;
    case 45174: WithDialog<CWM5InsertRowColumnDialog>(m, kCommandInsertColumns, false, true); return true;
    case 45164: WithDialog<CWM5InsertRowColumnDialog>(m, kCommandDeleteRows, true, false); return true;
    case 45165: WithDialog<CWM5InsertRowColumnDialog>(m, kCommandDeleteColumns, false, false); return true;
    case 45172: RunInsertFunction(m); return true;
    case 45163:
      if (AskYesNo(m, 916, 1051)) controller_do_command(m.control, kCommandDeleteSheet, nullptr, 1);
      return true;
    case 57636: WithDialog<CWM5FindDialog>(m, kCommandFind); return true;
    case 40082: controller_do_command(m.control, kCommandFindNext, nullptr, 0); return true;
    case 45181: WithDialog<CWM5FormatSheetDialog>(m, kCommandSheetNameAndProtection, m.errors); return true;
    case 45180: {
      // Built here and not through WithDialog, because the cursor it saved must be read back after
      // the command. waiting is false after a cancel, and the cursor is then left alone.
      CWM5SortDialog dialog(m.window, m.module);
      controller_do_command(m.control, kCommandSort, &dialog, 0);
      if (dialog.waiting()) SetCursor(dialog.saved_cursor());
      return true;
    }
    case 45192: controller_do_command(m.control, kCommandGoToFirstCell, nullptr, 0); return true;
    case 45193: WithDialog<CWM5GoDialog>(m, kCommandGoTo, m.errors); return true;
    case 45179: WithDialog<CWM5CellFormatDialog>(m, kCommandCellFormat); return true;
    case 45178: {
      CWM5NumberFormatDialog dialog(m.window, m.module);
      // Loads the strings that depend on the locale first. A failure is reported, but the menu
      // command still counts as handled.
      if (uint32_t rc = dialog.Init(controller_locale(m.control)); rc != 0) {
        if (m.errors != nullptr) m.errors->ShowError(rc, nullptr);
        return true;
      }
      // Goes through the same command as the cell format dialog; the settings then carry just a
      // number format.
      controller_do_command(m.control, kCommandCellFormat, &dialog, 0);
      return true;
    }
    case 45176: WithDialog<CWM5ChartWizard>(m, kCommandInsertChart, m.errors); return true;
    case 45201: WithDialog<CWM5ChartWizard>(m, kCommandEditChart, m.errors); return true;
    case 45202: {
      CWM5ChartLegendDialog legend(m.module, m.window);
      controller_set_legend_display(m.control, static_cast<IChartLegendDisplay*>(&legend));
      controller_do_command(m.control, kCommandShowChartLegend, nullptr, 0);
      // The legend object goes out of scope at the end of this case, so the controller must let go
      // of it first.
      controller_set_legend_display(m.control, nullptr);
      return true;
    }
    case 45168: controller_do_command(m.control, kCommandFreezePanes, nullptr, 0); return true;
    case 45235:
      if (AskYesNo(m, 346, 347)) controller_do_command(m.control, kCommandDeleteChartSheet, nullptr, 1);
      return true;
    case 45183: controller_do_command(m.control, kCommandRowHeight, nullptr, 0); return true;
    case 45187: controller_do_command(m.control, kCommandColumnWidth, nullptr, 0); return true;
    case 45184: controller_do_command(m.control, kCommandHideRow, nullptr, 0); return true;
    case 45185: controller_do_command(m.control, kCommandUnhideRows, nullptr, 0); return true;
    case 45188: controller_do_command(m.control, kCommandHideColumn, nullptr, 0); return true;
    case 45189: controller_do_command(m.control, kCommandUnhideColumns, nullptr, 0); return true;
    default: return false;
  }
}

}  // namespace tallyset
