// The paragraph format dialog (template 124, menu bar 121).
#include "word/app/DParagraphDialog.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "frame/DialogLayout.h"
#include "frame/ResourceModule.h"
#include "word/app/DDocumentController.h"
#include "word/app/DWordDialog.h"
#include "word/model/DParaFormat.h"

namespace quillset {

namespace {

// Shows the paragraph format of the selection in list boxes and collects the changes in format_,
// which OK applies through the controller. Each list entry carries its value as item data, so
// choices are read as values rather than label text. Most lists write one field, but two groups
// are coupled: special indent type with its amount, and line spacing type with the multiple and
// points lists. For line spacing, mode_ records which kind is active and from_type_list_ whether
// the type list acted last; together they decide whether a change keeps or resets the companion
// list.
constexpr int kAlignment = 1692;
constexpr int kLeftIndent = 1694;
constexpr int kRightIndent = 1696;
constexpr int kSpecialType = 1698;
constexpr int kSpecialAmount = 1700;
constexpr int kSpaceBefore = 1702;
constexpr int kSpaceAfter = 1704;
constexpr int kSpacingType = 1706;
constexpr int kMultiple = 1708;
constexpr int kMultipleLabel = 1709;
constexpr int kPoints = 1710;
constexpr int kPointsLabel = 1711;

// Special indent types and line-spacing types by their item values.
enum : uint32_t { kSpecialNone = 0, kSpecialFirstLine = 1, kSpecialHanging = 2 };
// These are the item data of the type lists and drive the branches below, so they must match the
// values given to AddStringEntries.
enum : uint32_t { kSingle = 0, kOneAndAHalf = 1, kDouble = 2, kAtLeast = 3, kExactly = 4, kMultipleType = 5 };

// The label is written with a point, which WithSeparator exchanges for the locale's sign. The
// value is in twips, 1440 to the inch and about 567 to the centimetre: 1.25 cm is 709.
struct Ready {
  const char* number;
  int32_t value;
};
constexpr Ready kMetricIndents[] = {
    {"-10.0", -5670}, {"-8.0", -4536}, {"-5.0", -2835}, {"-4.0", -2268}, {"-3.0", -1701},
    {"-2.0", -1134},  {"-1.5", -850},  {"-1.25", -709}, {"-0.5", -283},  {"0", 0},
    {"0.5", 283},     {"1.25", 709},   {"1.5", 850},    {"2.0", 1134},   {"3.0", 1701},
    {"4.0", 2268},    {"5.0", 2835},   {"8.0", 4536},   {"10.0", 5670}};
constexpr Ready kInchIndents[] = {
    {"-5.0", -7200}, {"-4.0", -5760}, {"-3.0", -4320},  {"-2.0", -2880}, {"-1.5", -2160},
    {"-1.0", -1440}, {"-0.75", -1080}, {"-0.5", -720},  {"-0.25", -360}, {"0", 0},
    {"0.25", 360},   {"0.5", 720},    {"0.75", 1080},   {"1.0", 1440},   {"1.5", 2160},
    {"2.0", 2880},   {"3.0", 4320},   {"4.0", 5760},    {"5.0", 7200}};
// Twips, 20 to the point: the entries read 0, 6, 12, 18 and 24 Pt.
constexpr uint32_t kSpacings[] = {0, 120, 240, 360, 480};
// Here 240 stands for one line, so the entries run from 0.5 to 5.0. The same numbers in
// kPointValues are twips and run from 6 to 60 points.
constexpr uint32_t kMultiples[] = {120, 240, 360, 480, 600, 720, 960, 1200};
constexpr uint32_t kPointValues[] = {120, 240, 360, 480, 600, 720, 960, 1200};

// Widens character by character, which is right only for ASCII, such as the numbers and units
// built here.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string WithSeparator(std::string number, WCHAR decimal) {
  std::u16string wide = Wide(number);
  for (char16_t& c : wide) {
    if (c == u'.') c = decimal;
  }
  return wide;
}

// Negative indents come in as their unsigned 32-bit pattern and are cast back when read: -5670 is
// stored as 0xFFFFE9DA.
void AddEntry(HWND list, const std::u16string& label, uint32_t value) {
  const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
  if (at >= 0) SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(value));
}

// The division drops a fraction of a point: 250 twips is labelled "12 Pt". The exact value travels
// separately as item data.
std::u16string PointsLabel(uint32_t twips) { return Wide(std::to_string(twips / 20) + " Pt"); }

// The entries made from string resources; one that cannot be loaded is left out.
void AddStringEntries(HWND list, HINSTANCE resources, std::initializer_list<std::pair<UINT, uint32_t>> entries) {
  for (const auto& [id, value] : entries) {
    WCHAR* text = nullptr;
    if (LoadStringAlloc(resources, id, &text) != kOk) continue;
    AddEntry(list, text, value);
    std::free(text);
  }
}

// Selects the entry whose text is the string's, exactly.
void SelectByString(HWND list, HINSTANCE resources, UINT id) {
  WCHAR* text = nullptr;
  if (LoadStringAlloc(resources, id, &text) != kOk) return;
  const LRESULT found = SendMessageW(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
  if (found >= 0) SendMessageW(list, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
  std::free(text);
}

// Selects the entry of the value; false when the list has none.
bool SelectExisting(HWND list, uint32_t value) {
  const int count = static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    // Comparing as 32 bits keeps negative indents matching, however wide the message result is.
    // The first entry with the value wins.
    if (static_cast<uint32_t>(SendMessageW(list, LB_GETITEMDATA, i, 0)) == value) {
      SendMessageW(list, LB_SETCURSEL, i, 0);
      return true;
    }
  }
  return false;
}

bool HasSelection(HWND list) { return SendMessageW(list, LB_GETCURSEL, 0, 0) >= 0; }

uint32_t SelectedValue(HWND list) {
  const LRESULT at = SendMessageW(list, LB_GETCURSEL, 0, 0);
  // No selection gives 0, which is also a real value such as "none" or "single"; callers for whom
  // that matters ask HasSelection first.
  return at < 0 ? 0 : static_cast<uint32_t>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(at), 0));
}

}  // namespace

DParagraphDialog::DParagraphDialog() = default;

DParagraphDialog::~DParagraphDialog() = default;

void DParagraphDialog::Init(DDocumentController* controller, HINSTANCE resources, QRESULT* result) {
  Bind(controller, resources, result);
  WCHAR answer[8] = {};
  // Windows answers "0" for metric and "1" for US measure. With a failed call or another answer
  // metric_ keeps the value it had.
  if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_IMEASURE, answer, 8) > 0) {
    if (answer[0] == u'0') metric_ = 1;
    if (answer[0] == u'1') metric_ = 0;
  }
  decimal_ = ReadLocaleValues().decimal;
}

void DParagraphDialog::FillIndentList(HWND list) const {
  const char16_t* unit = metric_ ? u" cm" : u"\"";
  // The unit system picks the whole table and not just the suffix, so that the offered steps are
  // round numbers in either unit.
  for (const Ready& ready : metric_ ? kMetricIndents : kInchIndents) {
    AddEntry(list, WithSeparator(ready.number, decimal_) + unit, static_cast<uint32_t>(ready.value));
  }
}

void DParagraphDialog::SelectIndentValue(int32_t value, HWND list) const {
  char number[32];
  // Turns twips into the displayed unit with two decimals: 709 / 567 prints as 1.25 and 720 / 1440
  // as 0.50. The exact twips go to the list with the label, so rounding affects only what is
  // shown.
  std::snprintf(number, sizeof(number), "%.2f", value / (metric_ ? 567.0 : 1440.0));
  std::u16string label = Wide(number);
  if (decimal_ == u',') label = WithSeparator(number, u',');
  label += metric_ ? u" cm" : u"\"";
  SelectListValue(list, static_cast<uint32_t>(value), label.c_str(), true);
}

void DParagraphDialog::FillSpacingList(HWND list) const {
  for (uint32_t value : kSpacings) AddEntry(list, PointsLabel(value), value);
}

void DParagraphDialog::SelectSpacingValue(uint32_t value, HWND list) const {
  SelectListValue(list, value, PointsLabel(value).c_str(), false);
}

void DParagraphDialog::FillMultipleList(HWND dialog) const {
  HWND list = GetDlgItem(dialog, kMultiple);
  for (uint32_t value : kMultiples) {
    char number[16];
    // The stored value is in 240ths of a line: 360 becomes 1.5 and 1200 becomes 5.0.
    std::snprintf(number, sizeof(number), "%.1f", value / 240.0);
    AddEntry(list, WithSeparator(number, decimal_), value);
  }
}

void DParagraphDialog::SelectMultipleValue(uint32_t value, HWND dialog) const {
  char number[16];
  std::snprintf(number, sizeof(number), "%.1f", value / 240.0);
  SelectListValue(GetDlgItem(dialog, kMultiple), value, Wide(number).c_str(), false);
}

void DParagraphDialog::FillPointsList(HWND dialog) const {
  HWND list = GetDlgItem(dialog, kPoints);
  for (uint32_t value : kPointValues) AddEntry(list, PointsLabel(value), value);
}

void DParagraphDialog::SelectPointsValue(uint32_t value, HWND dialog) const {
  SelectListValue(GetDlgItem(dialog, kPoints), value, PointsLabel(value).c_str(), false);
}

// The multiple and points lists share one place in the dialog, so each call shows one list with
// its label and hides the other pair.
void DParagraphDialog::ShowSpacingLists(HWND dialog, bool points) {
  for (int id : {kMultiple, kMultipleLabel}) ShowWindow(GetDlgItem(dialog, id), points ? SW_HIDE : SW_SHOW);
  for (int id : {kPoints, kPointsLabel}) ShowWindow(GetDlgItem(dialog, id), points ? SW_SHOW : SW_HIDE);
}

QRESULT DParagraphDialog::FillControls(HWND dialog) {
  format_.reset(new (std::nothrow) word::DParaFormat());
  QRESULT result = kOk;
  // A failure does not stop the filling: the lists still get their entries, and the error is
  // returned at the end.
  if (format_ != nullptr && controller_ != nullptr) result = controller_->GetSelectionParaFormat(format_.get());
  bold_ = CreateBoldLabelFont(dialog);
  SetLabelFont(dialog, bold_, {1169, 1170, 1171});
  word::DParaFormat empty;
  // If the allocation failed, a local default format fills the controls. As format_ stays null,
  // later choices and OK then change nothing.
  const word::DParaFormat& format = format_ != nullptr ? *format_ : empty;
  HWND alignment = GetDlgItem(dialog, kAlignment);
  AddStringEntries(alignment, resources_, {{921, 0}, {922, 1}, {923, 2}, {924, 3}, {925, 4}});
  if (!format.IsMixed(word::kParaAlignment)) {
    // The entries were added in the order of their values 0 to 4, so the alignment serves directly
    // as the list position. A new entry must keep that order.
    SendMessageW(alignment, LB_SETCURSEL, static_cast<WPARAM>(format.alignment_), 0);
  }
  for (int id : {kLeftIndent, kRightIndent}) {
    HWND list = GetDlgItem(dialog, id);
    FillIndentList(list);
    const uint32_t attribute = id == kLeftIndent ? word::kParaLeftIndent : word::kParaRightIndent;
    if (!format.IsMixed(attribute)) {
      SelectIndentValue(id == kLeftIndent ? format.left_indent_ : format.right_indent_, list);
    }
  }
  HWND amount = GetDlgItem(dialog, kSpecialAmount);
  HWND special = GetDlgItem(dialog, kSpecialType);
  FillIndentList(amount);
  AddStringEntries(special, resources_, {{889, kSpecialNone}, {926, kSpecialFirstLine}, {927, kSpecialHanging}});
  // A mixed first-line indent is treated as 0, that is, as absent.
  const uint32_t first = format.IsMixed(word::kParaFirstLine) ? 0 : format.first_line_;
  if (!format.IsMixed(word::kParaHanging) && format.hanging_ != 0) {
    SelectExisting(special, first != 0 ? kSpecialFirstLine : kSpecialHanging);
    SelectIndentValue(static_cast<int32_t>(first != 0 ? first : format.hanging_), amount);
  } else if (first == 0) {
    SelectExisting(special, kSpecialNone);
  } else {
    SelectExisting(special, kSpecialFirstLine);
    SelectIndentValue(static_cast<int32_t>(first), amount);
  }
  for (int id : {kSpaceBefore, kSpaceAfter}) {
    HWND list = GetDlgItem(dialog, id);
    FillSpacingList(list);
    const uint32_t attribute = id == kSpaceBefore ? word::kParaSpaceBefore : word::kParaSpaceAfter;
    if (!format.IsMixed(attribute)) {
      SelectSpacingValue(id == kSpaceBefore ? format.space_before_ : format.space_after_, list);
    }
  }
  HWND type = GetDlgItem(dialog, kSpacingType);
  AddStringEntries(type, resources_,
                   {{895, kSingle}, {928, kOneAndAHalf}, {897, kDouble}, {929, kAtLeast}, {930, kExactly}, {931, kMultipleType}});
  FillMultipleList(dialog);
  FillPointsList(dialog);
  // With mixed line spacing no type is selected, and mode_ and the visible list stay as they were.
  if (!format.IsMixed(word::kParaLineSpacing)) {
    uint32_t value = 0;
    uint8_t exact = 0;
    uint8_t at_least = 0;
    format.GetLineSpacing(&value, &exact, &at_least);
    // With neither flag set the value counts 240ths of a line. 240, 360 and 480 have types of
    // their own; another value, such as 600, appears as a multiple, here 2.5.
    if (!exact && !at_least) {
      ShowSpacingLists(dialog, false);
      if (value == 240 || value == 360 || value == 480) {
        SelectByString(type, resources_, value == 240 ? 895 : value == 360 ? 928 : 897);
        mode_ = kSpacingFixed;
      } else {
        SelectMultipleValue(value, dialog);
        SelectByString(type, resources_, 931);
        mode_ = kSpacingMultiple;
      }
    } else if (exact != at_least) {
      // Exactly one flag is set here, so the value is a distance in twips: 240 is shown as 12 Pt,
      // and the flag picks "exactly" or "at least".
      ShowSpacingLists(dialog, true);
      SelectPointsValue(value, dialog);
      SelectByString(type, resources_, exact ? 930 : 929);
      mode_ = kSpacingPoints;
    }
  }
  const int stretched[][2] = {{kAlignment, 1693}, {kLeftIndent, 1695}, {kRightIndent, 1697}, {kSpecialAmount, 1701},
                              {kSpecialType, 1699}, {kSpaceBefore, 1703}, {kSpaceAfter, 1705}, {kSpacingType, 1707},
                              {kMultiple, kMultipleLabel}};
  for (const auto& pair : stretched) StretchDialogControl(dialog, pair[0], 50, pair[1]);
  // The points list lies where the multiple list does.
  StretchDialogControl(dialog, kPoints, 50, kPointsLabel);
  SetFocus(alignment);
  return result;
}

// Makes the two indent fields follow the type and amount lists and keeps at most one of them
// non-zero. Choosing hanging with no amount in metric units selects 709, sets hanging_ to 709 and
// first_line_ to 0.
void DParagraphDialog::ApplySpecialIndent(HWND type_list, HWND dialog) {
  if (format_ == nullptr) return;
  HWND amount = GetDlgItem(dialog, kSpecialAmount);
  // Both defaults, 1.25 cm and half an inch, are entries of the matching table, so SelectExisting
  // can show them.
  const uint32_t fallback = metric_ ? 709 : 720;
  auto amount_value = [&] {
    // Selecting by message raises no LBN_SELCHANGE, so this does not come back through
    // OnSpecialAmountChange.
    if (!HasSelection(amount)) SelectExisting(amount, fallback);
    return HasSelection(amount) ? SelectedValue(amount) : fallback;
  };
  switch (SelectedValue(type_list)) {
    case kSpecialNone:
      // With no special indent an amount has no meaning, so its selection is removed.
      SendMessageW(amount, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
      format_->first_line_ = 0;
      format_->hanging_ = 0;
      break;
    case kSpecialFirstLine:
      format_->hanging_ = 0;
      format_->first_line_ = amount_value();
      break;
    default:
      format_->first_line_ = 0;
      format_->hanging_ = amount_value();
      break;
  }
  // Both attributes are marked whichever was chosen, because the zero in the other one is part of
  // the change.
  format_->SetSpecified(word::kParaFirstLine, true);
  format_->SetSpecified(word::kParaHanging, true);
}

void DParagraphDialog::OnSpecialAmountChange(HWND, HWND dialog) {
  HWND type = GetDlgItem(dialog, kSpecialType);
  // An amount picked while the type is "none" implies a first-line indent. The type must change
  // before the call below, which would otherwise take the "none" branch and clear the amount just
  // picked. An unselected type also reads as 0 and is treated alike.
  if (SelectedValue(type) == kSpecialNone) SelectExisting(type, kSpecialFirstLine);
  ApplySpecialIndent(type, dialog);
}

// Brings the format, the companion lists and mode_ into line with the selected type. It is reached
// from the type list and from both companion lists, so each branch must tell a fresh type from a
// new value under the current type.
void DParagraphDialog::ApplyLineSpacing(HWND type_list, HWND dialog) {
  if (format_ == nullptr || !HasSelection(type_list)) return;
  HWND multiple = GetDlgItem(dialog, kMultiple);
  HWND points = GetDlgItem(dialog, kPoints);
  const uint32_t type = SelectedValue(type_list);
  if (type == kSingle || type == kOneAndAHalf || type == kDouble) {
    // A multiple picked while a simple type is selected turns the type into "multiple": with
    // "single" showing, picking 2.5 stores 600. If the type list acted last, the simple type wins
    // instead: the multiple is deselected and "single" stores 240.
    if (HasSelection(multiple) && from_type_list_ == 0) {
      SelectExisting(type_list, kMultipleType);
      mode_ = kSpacingMultiple;
      format_->SetLineSpacing(SelectedValue(multiple), 0, 0);
    } else {
      SendMessageW(multiple, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
      format_->SetLineSpacing(type == kSingle ? 240 : type == kOneAndAHalf ? 360 : 480, 0, 0);
      mode_ = kSpacingFixed;
    }
    ShowSpacingLists(dialog, false);
  } else if (type == kAtLeast || type == kExactly) {
    // The points list is reset to 12 Pt only on coming from another mode. Switching between "at
    // least" and "exactly" keeps the chosen distance, so 360 stays 360 and only the flags change.
    if (mode_ != kSpacingPoints) {
      ShowSpacingLists(dialog, true);
      if (!SelectExisting(points, 240)) SendMessageW(points, LB_SETCURSEL, 0, 0);
      mode_ = kSpacingPoints;
    }
    // With nothing selected in the points list, 120, or 6 Pt, is stored.
    const uint32_t value = HasSelection(points) ? SelectedValue(points) : 120;
    format_->SetLineSpacing(value, type == kExactly ? 1 : 0, type == kAtLeast ? 1 : 0);
  } else {
    // Entering this mode offers 720, three lines, as the start. If the mode is already "multiple",
    // the user's choice is left alone.
    if (mode_ != kSpacingMultiple) {
      if (mode_ == kSpacingPoints) SendMessageW(points, LB_SETCURSEL, 0, 0);
      if (!SelectExisting(multiple, 720)) SendMessageW(multiple, LB_SETCURSEL, 0, 0);
      mode_ = kSpacingMultiple;
      ShowSpacingLists(dialog, false);
    }
    // Without a value the format is not touched and line spacing is not marked as specified.
    if (!HasSelection(multiple)) return;
    format_->SetLineSpacing(SelectedValue(multiple), 0, 0);
  }
  format_->SetSpecified(word::kParaLineSpacing, true);
}

void DParagraphDialog::OnMultipleChange(HWND multiple_list, HWND dialog) {
  // The mode is set before ApplyLineSpacing so that its "multiple" branch does not take this for a
  // fresh switch and replace the picked value with 720.
  mode_ = kSpacingMultiple;
  HWND type = GetDlgItem(dialog, kSpacingType);
  if (!HasSelection(multiple_list)) SelectExisting(type, kMultipleType);
  ApplyLineSpacing(type, dialog);
}

INT_PTR DParagraphDialog::OnCommand(HWND dialog, WPARAM wparam, LPARAM, bool* handled) {
  *handled = true;
  const int command = CommandId(wparam);
  const int notification = static_cast<int>((wparam >> 16) & 0xFFFF);
  if (command == kCommandOk || command == IDOK) {
    // A failed apply still closes the dialog with IDOK; the error reaches the caller through
    // *result_.
    QRESULT result = controller_ != nullptr && format_ != nullptr ? controller_->ApplyParaFormat(format_.get()) : kOk;
    if (result_ != nullptr) *result_ = result;
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  if (command == kCommandCancel || command == IDCANCEL) {
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  // This stands before the notification test, so any notification of the type list sets the flag,
  // not only a changed selection. A new selection in the multiple or points list clears it again.
  if (command == kSpacingType) from_type_list_ = 1;
  // Without a selection change or a format there is nothing to record. Commands from ids 1692 to
  // 1711 still count as handled; others are passed on.
  if (notification != LBN_SELCHANGE || format_ == nullptr) {
    *handled = command >= kAlignment && command <= kPointsLabel;
    return *handled ? TRUE : FALSE;
  }
  HWND list = GetDlgItem(dialog, command);
  switch (command) {
    case kAlignment:
      format_->alignment_ = SelectedValue(list);
      format_->SetSpecified(word::kParaAlignment, true);
      break;
    case kLeftIndent:
      // The cast restores the sign lost in the item data: 0xFFFFE9DA becomes -5670 again.
      format_->left_indent_ = static_cast<int32_t>(SelectedValue(list));
      format_->SetSpecified(word::kParaLeftIndent, true);
      break;
    case kRightIndent:
      format_->right_indent_ = static_cast<int32_t>(SelectedValue(list));
      format_->SetSpecified(word::kParaRightIndent, true);
      break;
    case kSpaceBefore:
      format_->space_before_ = SelectedValue(list);
      format_->SetSpecified(word::kParaSpaceBefore, true);
      break;
    case kSpaceAfter:
      format_->space_after_ = SelectedValue(list);
      format_->SetSpecified(word::kParaSpaceAfter, true);
      break;
    case kSpecialType: ApplySpecialIndent(list, dialog); break;
    case kSpecialAmount: OnSpecialAmountChange(list, dialog); break;
    case kSpacingType: ApplyLineSpacing(list, dialog); break;
    case kMultiple:
      from_type_list_ = 0;
      OnMultipleChange(list, dialog);
      break;
    case kPoints:
      from_type_list_ = 0;
      // Set beforehand for the same reason as in OnMultipleChange: ApplyLineSpacing would
      // otherwise put the list back to 12 Pt and lose the choice.
      mode_ = kSpacingPoints;
      ApplyLineSpacing(GetDlgItem(dialog, kSpacingType), dialog);
      break;
    default:
      *handled = false;
      return FALSE;
  }
  return TRUE;
}

INT_PTR DParagraphDialog::DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return CommonProc(dialog, message, wparam, lparam, 121, false);
}

}  // namespace quillset
