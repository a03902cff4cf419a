/*
 * Runs the modal dialogs around a chart's settings: a wizard that edits them page by page, a range
 * chooser the wizard opens from its first page, and a list of legend entries. Execute copies the
 * settings into the wizard's members and loops over one dialog template per page; the code a page
 * ends with picks the next page. The pages pass data on only through those members, so a page's
 * fields are read back before it closes. A new kind, range or orientation makes the series names
 * anew. After the loop Rebuild frees the former settings and fills them from the members.
 */
#include "sheet/app/TallysetChartDialogs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "frame/DialogLayout.h"
#include "frame/ResourceModule.h"
#include "host/controls/Controls.h"
#include "host/controls/WindowExtras.h"
#include "host/dialogs/Dialogs.h"
#include "host/graphics/Gdi.h"
#include "host/menus/Menus.h"
#include "host/resources/Resources.h"
#include "host/shell/MenuBar.h"
#include "sheet/engine/ref_text.h"
#include "sheet/engine/workbook.h"

namespace tallyset {

namespace {

constexpr uint32_t kErrMemory = 0x7370001;
constexpr uint32_t kErrUnknown = 0x73700FF;
constexpr int kMargin = 5;
// These command ids double as the end codes of the pages: EndPage hands them to EndDialog, and the
// loop in Execute acts on them.
constexpr int kBack = 45136;
constexpr int kNext = 45243;
constexpr int kFinish = 45137;
constexpr UINT kKindNames = 292;         // strings 292 to 310
constexpr UINT kKindDescriptions = 311;  // strings 311 to 329
// The three runs are indexed by the kind, so their order must match: kind 18 takes name 310,
// description 329 and bitmap 148.
constexpr UINT kKindPreviews = 130;      // bitmaps 130 to 148
// Indexed by page_, so the entries stand in page order and not in number order.
constexpr UINT kPageTemplates[3] = {293, 294, 292};
// Room for "=", a quoted sheet name of 31 characters (each quote doubled) and "!A1:B2".
constexpr size_t kRangeText = 96;

// Gives LB_ERR (-1) when nothing is selected, which is why callers test for a negative result.
int ListSelection(HWND dialog, int id) { return static_cast<int>(SendDlgItemMessageW(dialog, id, LB_GETCURSEL, 0, 0)); }
void AddItem(HWND dialog, int id, const std::u16string& text) {
  SendDlgItemMessageW(dialog, id, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// A control's rectangle in its dialog's client coordinates.
RECT ControlRect(HWND dialog, int id) {
  RECT r{};
  GetWindowRect(GetDlgItem(dialog, id), &r);
  // With a count of 2 the rectangle is mapped as two points, its top left and bottom right
  // corners.
  MapWindowPoints(nullptr, dialog, reinterpret_cast<LPPOINT>(&r), 2);
  return r;
}

// A new text (malloc) of the string, null without memory.
WCHAR* Copy(const std::u16string& text) {
  // The extra unit stays zero from calloc and ends the text, since copy() writes no terminator.
  auto* out = static_cast<WCHAR*>(std::calloc(text.size() + 1, sizeof(WCHAR)));
  if (out != nullptr) text.copy(out, text.size());
  return out;
}

// Both ends count: rows 2 to 5 give 3 + 1 = 4 lines. A range whose end lies before its start gives
// 0 instead of wrapping to a huge unsigned number.
uint32_t Lines(const sheet::area_ref& range, bool in_rows) {
  int32_t n = in_rows ? range.second.row - range.first.row : range.second.col - range.first.col;
  return n < 0 ? 0 : uint32_t(n) + 1;
}

// The range as the formula text "=Sheet!A1:B2".
std::u16string RangeText(const sheet::area_ref& range) {
  // "=" and a fully doubled, quoted sheet name take up to 1 + 2 + 62 = 65 units, which leaves 31
  // for "!", the two corners and the final null.
  WCHAR text[kRangeText] = {};
  sheet::chart_range_formula_text(&range, text);
  return text;
}

// A cell typed into the range dialog: one plain reference (no sheet, no range) and nothing else.
bool ParseCorner(void* book, const std::u16string& text, sheet::ref_corner* corner) {
  uint32_t consumed = 0, found = 0;
  sheet::parsed_ref ref{};
  // An empty or refused text returns here and leaves the caller's corner untouched.
  if (text.empty() || sheet::ref_parse(book, text.c_str(), int32_t(text.size()), &consumed, &found, &ref) != 0) return false;
  // Comparing consumed with the length refuses a text that goes on after its reference.
  bool one = found == 1 && consumed == text.size() && ref.kind == sheet::kRefNoSheet && ref.area == 0 &&
             (ref.first.flags & sheet::kRefCornerError) == 0;
  *corner = ref.first;
  // The corner has been copied out by now, even when the verdict is false, so callers must look at
  // the result before they use it.
  sheet::ref_free(&ref);
  return one;
}

}  // namespace

void chart_kind_apply(uint32_t kind, sheet::chart_settings* s) {
  // The engine's own reading of the kinds, as it applies an insert_chart or edit_chart record.
  s->type = sheet::chart_kind_class(kind);
  // The four bits are cleared before they are set again; otherwise a change from a stacked kind to
  // a plain one would leave the stacked bit on.
  uint8_t options = s->options & uint8_t(~(sheet::kChartOptStacked | sheet::kChartOptHorizontal | sheet::kChartOptPercent | sheet::kChartOpt3d));
  if (sheet::chart_kind_flag1(kind)) options |= sheet::kChartOptStacked;
  if (sheet::chart_kind_flag2(kind)) options |= sheet::kChartOptHorizontal;
  if (sheet::chart_kind_flag4(kind)) options |= sheet::kChartOptPercent;
  if (sheet::chart_kind_flag8(kind)) options |= sheet::kChartOpt3d;
  s->options = options;
  s->stock = uint8_t(sheet::chart_kind_variant(kind));
}

std::vector<std::u16string> chart_kind_series_names(uint32_t kind, const sheet::area_ref& range, bool in_rows) {
  // Capped because the settings count their names in 16 bits.
  uint32_t count = std::min<uint32_t>(Lines(range, in_rows), 0xFFFF);
  // Four columns read by columns give "Series 1" to "Series 4", or up to "Series 3" for a scatter
  // chart. A single column keeps its one name even there.
  if (kind == kChartKindScatter && count >= 2) --count;
  std::vector<std::u16string> names;
  for (uint32_t i = 1; i <= count; ++i) {
    std::u16string name = u"Series ";
    std::string number = std::to_string(i);
    // The digits are plain ASCII, so widening each char to a UTF-16 unit is exact.
    name.append(number.begin(), number.end());
    names.push_back(name);
  }
  return names;
}

// ---- the chart range dialog

bool CWM5ChartRangeDialog::OnInit(HWND dialog) {
  void* book = control_ != nullptr ? controller_current_book(control_) : nullptr;
  if (book == nullptr || GetDlgItem(dialog, 1749) == nullptr) return false;
  Bold(dialog, {1719, 1720, 1721});
  int selected = 0, position = 0;
  for (uint32_t i = 0; i < sheet::book_sheet_count(book); ++i) {
    void* sheet = sheet::book_sheet_at(book, i);
    // Skipped sheets make list positions drift from sheet indices, hence the separate position
    // counter and the item data below.
    if (sheet == nullptr || sheet::sheet_type(sheet) != 0 || sheet::sheet_hidden_state(sheet) != 0) continue;
    const WCHAR* name = sheet::sheet_name(sheet);
    AddItem(dialog, 1749, name != nullptr ? name : u"");
    // With sheet 1 hidden, sheet 2 sits at position 1 and carries 2 as its data, which OnOk reads
    // back. This needs a list that keeps the order of insertion.
    SendDlgItemMessageW(dialog, 1749, LB_SETITEMDATA, WPARAM(position), LPARAM(i));
    // The range names its sheet by the object's address, not by index. If no listed sheet matches,
    // the first row stays selected.
    if (reinterpret_cast<uintptr_t>(sheet) == range_.first.sheet) selected = position;
    ++position;
  }
  SendDlgItemMessageW(dialog, 1749, LB_SETCURSEL, WPARAM(selected), 0);
  const sheet::cell_ref* corners[2] = {&range_.first, &range_.second};
  // The ids run against the corners: 1681 takes the first corner and 1680 the second.
  const int fields[2] = {1681, 1680};
  for (int i = 0; i < 2; ++i) {
    WCHAR text[16] = {};
    // Clamped before the narrowing casts, which would otherwise wrap: row 65536 would turn into
    // row 0.
    sheet::ref_format_a1(text, sheet::packed_cell_pos{uint16_t(std::clamp(corners[i]->row, 0, 65535)),
                                                      uint8_t(std::clamp(corners[i]->col, 0, 255))});
    // Seven characters are just enough for IV65536, the last cell the clamped position can
    // express.
    SendDlgItemMessageW(dialog, fields[i], EM_LIMITTEXT, 7, 0);
    SetDlgItemTextW(dialog, fields[i], text);
    StretchDialogControl(dialog, fields[i], kMargin, 0);
  }
  StretchDialogControl(dialog, 1749, kMargin, 0);
  SendDlgItemMessageW(dialog, 1681, EM_SETSEL, 0, -1);
  SetFocus(GetDlgItem(dialog, 1681));
  return true;
}

// Checks both corners and the sheet before it touches range_, so a refused entry leaves the former
// range in place and returns false.
bool CWM5ChartRangeDialog::OnOk(HWND dialog) {
  void* book = control_ != nullptr ? controller_current_book(control_) : nullptr;
  int position = ListSelection(dialog, 1749);
  // The index comes from the item data, not from the list position. Without a book or a selection
  // the sheet is null and refused below.
  void* sheet = book != nullptr && position >= 0
                    ? sheet::book_sheet_at(book, uint32_t(SendDlgItemMessageW(dialog, 1749, LB_GETITEMDATA, WPARAM(position), 0)))
                    : nullptr;
  sheet::ref_corner first{}, second{};
  // Holds the message to show: 623 for a corner that does not parse, 622 for corners in the wrong
  // order, such as B5 then A1, which are not swapped. Equal corners pass and make a range of one
  // cell.
  UINT refusal = 0;
  if (!ParseCorner(book, Text(dialog, 1681), &first) || !ParseCorner(book, Text(dialog, 1680), &second))
    refusal = 623;
  else if (first.row > second.row || first.col > second.col)
    refusal = 622;
  // A missing sheet has no message of its own and is reported with 623.
  if (refusal != 0 || sheet == nullptr) {
    int answer = 0;
    ShowStringMessageBox(module_, dialog, 610, refusal != 0 ? refusal : 623, MB_OK | MB_ICONEXCLAMATION, &answer);
    SetFocus(GetDlgItem(dialog, 1681));
    return false;
  }
  // Starts from an empty reference so that nothing of the former range stays; only row and column
  // are taken from the typed corners.
  range_ = sheet::area_ref{};
  // Both corners carry the sheet's address, the same form OnInit compares with when it selects the
  // row.
  range_.first.sheet = range_.second.sheet = reinterpret_cast<uintptr_t>(sheet);
  range_.first.row = first.row;
  range_.first.col = first.col;
  range_.second.row = second.row;
  range_.second.col = second.col;
  return true;
}

// ---- the chart wizard

CWM5ChartWizard::~CWM5ChartWizard() {
  // Callers reach these settings through GetSettings, so they must be done with them before the
  // wizard is destroyed.
  sheet::chart_settings_free(&settings_.settings);
  if (preview_brush_ != nullptr) DeleteObject(preview_brush_);
  if (preview_ != nullptr) DeleteObject(preview_);
}

// Success and outcome are separate: cancelling returns 0 with outcome 1, and only Finish sets
// outcome to 0. kErrMemory comes back when the settings cannot be copied into the members.
uint32_t CWM5ChartWizard::Execute(controller* c, uint32_t* outcome) {
  control_ = c;
  *outcome = 1;
  sheet::chart_settings& s = settings_.settings;
  // With this bit set the wizard shows message 632 and leaves with outcome 1; no page runs and the
  // settings are not rebuilt.
  if ((s.settings_flags & 1) != 0) {
    int answer = 0;
    ShowStringMessageBox(module_, owner_, 172, 632, MB_OK | MB_ICONHAND, &answer);
    return 0;
  }
  try {
    page_ = 0;
    kind_ = chart_settings_kind(&s);
    range_ = s.range;
    in_rows_ = s.by_columns == 0;
    const WCHAR* titles[3] = {s.title, s.x_title, s.y_title};
    for (int i = 0; i < 3; ++i) {
      // Remembers a missing title apart from an empty one, so that Rebuild gives back a null
      // pointer for a title page that was never reached.
      has_title_[i] = titles[i] != nullptr;
      titles_[i] = titles[i] != nullptr ? titles[i] : u"";
    }
    names_.clear();
    for (uint16_t i = 0; i < s.name_count; ++i) names_.push_back(s.names[i] != nullptr ? s.names[i] : u"");
  } catch (const std::bad_alloc&) {
    // Leaves before any page or Rebuild has run, so the settings are still as the caller gave
    // them.
    return kErrMemory;
  }
  bool finished = false;
  for (;;) {
    // Blocks until the page closes. Each page is a new dialog that fills itself from the members
    // in OnInit.
    INT_PTR code = RunModuleDialog(module_, kPageTemplates[page_], owner_, Procedure());
    // A page that cannot be made at all ends the wizard rather than coming back forever.
    if (code < 0) Report(kErrUnknown);
    if (code == kCommandCancel || code == IDCANCEL || code < 0) break;
    if (code == kFinish) {
      finished = true;
      break;
    }
    // Back on the first page, Next on the last, or a code not known here leaves page_ alone, and
    // the same page opens again.
    if (code == kBack && page_ > 0) --page_;
    else if (code == kNext && page_ < 2) ++page_;
  }
  // Finished or cancelled, the settings are made anew from what the pages hold.
  Rebuild();
  *outcome = finished ? 0 : 1;
  return 0;
}

void CWM5ChartWizard::Rebuild() {
  sheet::chart_settings& s = settings_.settings;
  // Saved before the wipe because chart_kind_apply replaces four of the bits and needs the others
  // from the former settings.
  uint8_t options = s.options;
  // Can be freed first because range_, titles_ and names_ are the wizard's own copies. After the
  // memset, fields that are not filled again below stay zero.
  sheet::chart_settings_free(&s);
  std::memset(&s, 0, sizeof s);
  s.options = options;
  chart_kind_apply(kind_, &s);
  s.range = range_;
  s.by_columns = in_rows_ ? 0 : 1;
  WCHAR** titles[3] = {&s.title, &s.x_title, &s.y_title};
  // Without memory Copy gives null, and the chart then simply has no such title.
  for (int i = 0; i < 3; ++i)
    if (has_title_[i]) *titles[i] = Copy(titles_[i]);
  uint16_t count = uint16_t(std::min<size_t>(names_.size(), 0xFFFF));
  if (count != 0) s.names = static_cast<WCHAR**>(std::calloc(count, sizeof(WCHAR*)));
  // If the pointer array could not be allocated, the loop is skipped and name_count stays 0.
  for (uint16_t i = 0; s.names != nullptr && i < count; ++i) {
    s.names[i] = Copy(names_[i]);
    if (s.names[i] == nullptr) break;
    // The count grows only after its name exists. If the third copy fails, name_count is 2 and no
    // counted entry is null.
    s.name_count = uint16_t(i + 1);
  }
}

bool CWM5ChartWizard::OnInit(HWND dialog) {
  // Cleared for each page, so that a failure from an earlier page is not reported again.
  failure_ = 0;
  bool ok = page_ == 0 ? InitKind(dialog) : page_ == 1 ? InitSeries(dialog) : InitTitles(dialog);
  // The page ends as cancelled, which cancels the wizard; the reason shows first.
  if (!ok) Report(failure_ != 0 ? failure_ : kErrUnknown);
  return ok;
}

// An empty result means failure to the callers. A string that loads but is empty leaves failure_
// at 0, and OnInit then reports kErrUnknown.
std::u16string CWM5ChartWizard::Needed(UINT id) {
  WCHAR* text = nullptr;
  std::u16string out;
  if (uint32_t rc = LoadStringAlloc(module_, id, &text); rc != 0) failure_ = rc;
  else if (text != nullptr) out = text;
  std::free(text);
  return out;
}

void CWM5ChartWizard::OnMenu(HMENU menu) { EnableMenuItem(menu, kBack, MF_BYCOMMAND | (page_ == 0 ? MF_GRAYED : MF_ENABLED)); }

bool CWM5ChartWizard::InitKind(HWND dialog) {
  if (GetDlgItem(dialog, 1749) == nullptr || GetDlgItem(dialog, 1658) == nullptr || GetDlgItem(dialog, 1750) == nullptr)
    return false;
  Bold(dialog, {1659, 1660});
  for (UINT i = 0; i < kChartKindCount; ++i) {
    std::u16string name = Needed(kKindNames + i);
    // A kind's list position is its number, so a missing name must end the page; skipping it would
    // shift the kinds after it by one.
    if (name.empty()) return false;
    AddItem(dialog, 1749, name);
  }
  SendDlgItemMessageW(dialog, 1749, LB_SETCURSEL, WPARAM(std::min(kind_, kChartKindCount - 1)), 0);
  for (int id : {1659, 1749, 1660, 1656}) StretchDialogControl(dialog, id, kMargin, 0);
  // On a low screen (320 x 240) the list gives up what the range button would lose below the
  // dialog's bottom, and the controls under it move up by as much.
  RECT client{}, button = ControlRect(dialog, 1656), list = ControlRect(dialog, 1749);
  GetClientRect(dialog, &client);
  int bottom = int(client.bottom);
  if (menu_bar_ != nullptr) {  // the soft keys' bar may lie over the dialog's foot
    // The bar's rectangle is brought into the dialog's coordinates, and a bar that begins inside
    // the dialog lowers the usable bottom to its top edge.
    RECT bar{};
    GetWindowRect(menu_bar_, &bar);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<LPPOINT>(&bar), 2);
    if (bar.top > 0) bottom = std::min(bottom, int(bar.top));
  }
  // With the button's bottom at 250, a usable bottom of 240 and the margin of 5, the overflow is
  // 250 - 235 = 15. It is capped at half the list's height so that the list keeps at least the
  // other half.
  int overflow = std::min(int(button.bottom) - (bottom - kMargin), int(list.bottom - list.top) / 2);
  if (overflow > 0) {
    MoveWindow(GetDlgItem(dialog, 1749), list.left, list.top, list.right - list.left, list.bottom - list.top - overflow, TRUE);
    for (int id : {1750, 1658, 1660, 1656}) {
      RECT r = ControlRect(dialog, id);
      MoveWindow(GetDlgItem(dialog, id), r.left, r.top - overflow, r.right - r.left, r.bottom - r.top, TRUE);
    }
  }
  // Must follow the moves above, because it places the preview at the description's present top.
  ShowKind(dialog);
  ShowRangeText(dialog);
  SetFocus(GetDlgItem(dialog, 1749));
  return true;
}

void CWM5ChartWizard::ShowKind(HWND dialog) {
  SetDlgItemTextW(dialog, 1750, String(kKindDescriptions + kind_).c_str());
  if (preview_brush_ != nullptr) DeleteObject(preview_brush_);
  if (preview_ != nullptr) DeleteObject(preview_);
  // Cleared at once, since the new brush may not be made and OnColour takes a null brush as no
  // preview.
  preview_brush_ = nullptr;
  preview_ = LoadBitmapW(module_, MAKEINTRESOURCEW(kKindPreviews + kind_));
  BITMAP size{};
  // If the bitmap does not load, size stays zero, the preview shrinks to nothing and the
  // description gets its room.
  if (preview_ != nullptr && GetObjectW(preview_, sizeof size, &size) != 0) preview_brush_ = CreatePatternBrush(preview_);
  // The preview as large as its bitmap at the right edge, the description up to it.
  RECT client{}, text = ControlRect(dialog, 1750);
  GetClientRect(dialog, &client);
  // In a client 240 wide, a bitmap of 60 starts at 240 - 5 - 60 = 175, and the description ends
  // one margin before it, at 170.
  int left = int(client.right) - kMargin - int(size.bmWidth);
  MoveWindow(GetDlgItem(dialog, 1658), left, text.top, size.bmWidth, size.bmHeight, TRUE);
  MoveWindow(GetDlgItem(dialog, 1750), text.left, text.top, std::max(0, left - kMargin - int(text.left)),
             text.bottom - text.top, TRUE);
  // The picture is the control's background brush, so the control must be painted again to ask
  // OnColour for the new one.
  InvalidateRect(GetDlgItem(dialog, 1658), nullptr, TRUE);
}

void CWM5ChartWizard::ShowRangeText(HWND dialog) { SetDlgItemTextW(dialog, 1656, RangeText(range_).c_str()); }

bool CWM5ChartWizard::InitSeries(HWND dialog) {
  if (GetDlgItem(dialog, 1661) == nullptr || GetDlgItem(dialog, 1749) == nullptr || GetDlgItem(dialog, 1663) == nullptr)
    return false;
  Bold(dialog, {1712, 1713, 1714, 1715});
  std::u16string rows = Needed(330), columns = Needed(331);
  if (rows.empty() || columns.empty()) return false;
  // Rows must be added first: position 0 stands for series in rows here and in OnCommand.
  AddItem(dialog, 1661, rows);
  AddItem(dialog, 1661, columns);
  SendDlgItemMessageW(dialog, 1661, LB_SETCURSEL, in_rows_ ? 0 : 1, 0);
  // The orientation list keeps its arrows companion beside it, inside the dialog.
  RECT list = ControlRect(dialog, 1661), arrows = ControlRect(dialog, 1662);
  // The list stops short of the edge by the room its arrows take: arrows that reach 20 beyond the
  // list give 5 + 20 = 25.
  StretchDialogControl(dialog, 1661, kMargin + int(arrows.right - list.right), 1662);
  for (int id : {1713, 1749, 1663, 1664}) StretchDialogControl(dialog, id, kMargin, 0);
  FillSeries(dialog);
  SetFocus(GetDlgItem(dialog, 1749));
  return true;
}

void CWM5ChartWizard::FillSeries(HWND dialog) {
  SendDlgItemMessageW(dialog, 1749, LB_RESETCONTENT, 0, 0);
  for (const std::u16string& name : names_) AddItem(dialog, 1749, name);
  SendDlgItemMessageW(dialog, 1749, LB_SETCURSEL, 0, 0);
  // LB_SETCURSEL sends no LBN_SELCHANGE, so the fields are filled by a direct call.
  ShowSeries(dialog);
}

void CWM5ChartWizard::ShowSeries(HWND dialog) {
  int i = ListSelection(dialog, 1749);
  // Becomes -1 when there are no names, which empties both fields and makes StoreName do nothing.
  selected_ = i >= 0 && size_t(i) < names_.size() ? i : -1;
  SetDlgItemTextW(dialog, 1663, selected_ >= 0 ? names_[size_t(selected_)].c_str() : u"");
  std::u16string source;
  if (selected_ >= 0) {
    // A temporary record with the members' present values, because settings_ keeps the state from
    // before the wizard until Rebuild runs.
    sheet::chart_settings line{};
    line.type = kind_ == kChartKindScatter ? uint32_t(sheet::kChartScatter) : 1u;
    line.by_columns = in_rows_ ? 0 : 1;
    line.range = range_;
    sheet::area_ref area{};
    sheet::chart_source_line_area(&line, &area, uint32_t(selected_), sheet::kChartValues);
    source = RangeText(area);
  }
  SetDlgItemTextW(dialog, 1664, source.c_str());
}

void CWM5ChartWizard::StoreName(HWND dialog) {
  // EndPage calls this on whatever page is closing, so other pages must be turned away before
  // field 1663 is read.
  if (page_ != 1 || selected_ < 0 || size_t(selected_) >= names_.size()) return;
  std::u16string text = Text(dialog, 1663);
  std::u16string& name = names_[size_t(selected_)];
  // A series cannot lose its name here: an emptied field gets the former name back.
  if (text.empty()) {
    SetDlgItemTextW(dialog, 1663, name.c_str());
    return;
  }
  if (text == name) return;
  name = text;
  // A list row's text cannot be changed in place, so the row is deleted and inserted again. The
  // selection is read first because deleting the selected row clears it.
  int current = ListSelection(dialog, 1749);
  SendDlgItemMessageW(dialog, 1749, LB_DELETESTRING, WPARAM(selected_), 0);
  SendDlgItemMessageW(dialog, 1749, LB_INSERTSTRING, WPARAM(selected_), reinterpret_cast<LPARAM>(name.c_str()));
  SendDlgItemMessageW(dialog, 1749, LB_SETCURSEL, WPARAM(current >= 0 ? current : selected_), 0);
}

bool CWM5ChartWizard::InitTitles(HWND dialog) {
  if (GetDlgItem(dialog, 1653) == nullptr || GetDlgItem(dialog, 1654) == nullptr || GetDlgItem(dialog, 1655) == nullptr)
    return false;
  Bold(dialog, {1716, 1717, 1718});
  for (int i = 0; i < 3; ++i) {
    // Relies on the ids 1653 to 1655 following the order of titles_: chart title, x title, y
    // title.
    SetDlgItemTextW(dialog, 1653 + i, titles_[i].c_str());
    StretchDialogControl(dialog, 1653 + i, kMargin, 0);
  }
  SendDlgItemMessageW(dialog, 1653, EM_SETSEL, 0, -1);
  SetFocus(GetDlgItem(dialog, 1653));
  return true;
}

void CWM5ChartWizard::ReadTitles(HWND dialog) {
  if (page_ != 2) return;
  for (int i = 0; i < 3; ++i) {
    titles_[i] = Text(dialog, 1653 + i);
    // Emptying a field removes the title, since Rebuild then leaves its pointer null.
    has_title_[i] = !titles_[i].empty();
  }
}

// The fields must be read while the dialog still exists. Both readers check page_, so only the one
// that belongs to this page does anything.
void CWM5ChartWizard::EndPage(HWND dialog, int code) {
  StoreName(dialog);
  ReadTitles(dialog);
  EndDialog(dialog, code);
}

bool CWM5ChartWizard::OnCommand(HWND dialog, int id, int code) {
  switch (id) {
    case kBack:
      if (page_ > 0) EndPage(dialog, kBack);
      return true;
    case kNext:
    case kFinish:
    case kCommandCancel:
    case IDCANCEL:
      // Both forms of cancel leave as kCommandCancel. The fields are read even then, and Execute
      // still reports outcome 1.
      EndPage(dialog, id == IDCANCEL ? kCommandCancel : id);
      return true;
    // Taken without any action, so that OK does not end a page here.
    case kCommandOk:
    case IDOK:
      return true;
    default:
      break;
  }
  if (page_ == 0 && id == 1749 && code == LBN_SELCHANGE) {
    int kind = ListSelection(dialog, 1749);
    if (kind < 0 || uint32_t(kind) >= kChartKindCount) return true;
    kind_ = uint32_t(kind);
    // Names typed earlier are dropped, because another kind can change how many series the range
    // gives.
    names_ = chart_kind_series_names(kind_, range_, in_rows_);
    ShowKind(dialog);
    return true;
  }
  if (page_ == 0 && id == 1656 && code == BN_CLICKED) {
    // The range travels in and out through the chooser's untyped settings pointer, so both casts
    // must match the type of its range_.
    CWM5ChartRangeDialog chooser(dialog, module_);
    *static_cast<sheet::area_ref*>(chooser.GetSettings()) = range_;
    uint32_t outcome = 1;
    // Both results must be 0; an error or a cancelled chooser keeps the former range and the typed
    // names.
    if (chooser.Execute(control_, &outcome) == 0 && outcome == 0) {
      range_ = *static_cast<sheet::area_ref*>(chooser.GetSettings());
      names_ = chart_kind_series_names(kind_, range_, in_rows_);
      ShowRangeText(dialog);
    }
    SetFocus(GetDlgItem(dialog, 1656));
    return true;
  }
  if (page_ == 1 && id == 1661 && code == LBN_SELCHANGE) {
    bool rows = ListSelection(dialog, 1661) == 0;
    // Choosing the present orientation again changes nothing, which keeps the names typed so far.
    if (rows != in_rows_) {
      in_rows_ = rows;
      names_ = chart_kind_series_names(kind_, range_, in_rows_);
      // The name field still shows a name from the former list; -1 keeps StoreName from writing it
      // into the new one.
      selected_ = -1;
      FillSeries(dialog);
    }
    return true;
  }
  if (page_ == 1 && id == 1749 && code == LBN_SELCHANGE) {
    // A tap on the list first takes the focus from the name field, so the edited name is stored
    // under the former selected_ before this moves it.
    ShowSeries(dialog);
    return true;
  }
  if (page_ == 1 && id == 1663 && code == EN_KILLFOCUS) {
    StoreName(dialog);
    return true;
  }
  return false;
}

bool CWM5ChartWizard::OnColour(HWND control, HDC, HBRUSH* brush) {
  // Applies only to the preview control of the kind page. The brush handed out stays the wizard's
  // and is deleted by ShowKind or the destructor.
  if (page_ != 0 || control != GetDlgItem(GetParent(control), 1658) || preview_brush_ == nullptr) return false;
  *brush = preview_brush_;
  return true;
}

// ---- the chart legend

CWM5ChartLegendDialog::~CWM5ChartLegendDialog() {
  FreeBrushes();
  if (current_ == this) current_ = nullptr;
}

void CWM5ChartLegendDialog::FreeBrushes() {
  for (HBRUSH brush : brushes_)
    if (brush != nullptr) DeleteObject(brush);
  // Emptied together, as the WM_CTLCOLORBTN case pairs buttons_ and brushes_ by position.
  brushes_.clear();
  buttons_.clear();
}

uint32_t CWM5ChartLegendDialog::Show(const sheet::chart_legend_list* entries) {
  // Borrowed, not copied: the caller's list has to last until the modal dialog returns, after
  // which the pointer is dropped.
  entries_ = entries;
  // The dialog procedure is static and gets no instance, so it finds the object here. This allows
  // one legend at a time.
  current_ = this;
  RunModuleDialog(module_, 349, owner_, &Proc);
  current_ = nullptr;
  entries_ = nullptr;
  return 0;
}

INT_PTR CWM5ChartLegendDialog::Proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  return current_ != nullptr ? current_->Handle(dialog, message, wparam, lparam) : 0;
}

bool CWM5ChartLegendDialog::Build(HWND dialog) {
  if (entries_ == nullptr) return false;
  RECT client{};
  GetClientRect(dialog, &client);
  LPARAM font = LPARAM(SendMessageW(dialog, WM_GETFONT, 0, 0));
  for (uint16_t i = 0; i < entries_->count; ++i) {
    // Bytes 1 to 3 are red, green and blue; byte 0 is not used.
    const uint8_t* colour = entries_->colours[i];
    // Rows are 30 pixels apart from the margin on: 5, 35, 65. Each is 20 high, which leaves a gap
    // of 10.
    int y = kMargin + 30 * int(i);
    HBRUSH brush = CreateSolidBrush(RGB(colour[1], colour[2], colour[3]));
    brushes_.push_back(brush);
    // The button is only a colour patch: disabled so it cannot be pressed, without text, and
    // painted with its brush through WM_CTLCOLORBTN.
    HWND button = CreateWindowExW(0, u"BUTTON", u"", WS_CHILD | WS_VISIBLE | WS_DISABLED | BS_PUSHBUTTON, kMargin, y, 80,
                                  20, dialog, nullptr, module_, nullptr);
    buttons_.push_back(button);
    const WCHAR* name = entries_->names != nullptr && entries_->names[i] != nullptr ? entries_->names[i] : u"";
    HWND text = CreateWindowExW(0, u"STATIC", name, WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP, 105, y,
                                std::max(0, int(client.right) - 105), 20, dialog, nullptr, module_, nullptr);
    // Checked after the brush and button are stored, so FreeBrushes still finds the brush. Handle
    // ends the dialog on false, and the child windows go with it.
    if (brush == nullptr || button == nullptr || text == nullptr) return false;
    if (font != 0) SendMessageW(text, WM_SETFONT, WPARAM(font), TRUE);
  }
  return true;
}

INT_PTR CWM5ChartLegendDialog::Handle(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      // Comes before Build, which takes the width of the texts from the client area this call
      // sizes.
      menu_bar_ = SetUpFrameDialog(dialog, SHIDIF_SIZEDLGFULLSCREEN, module_, 128, false);
      if (!Build(dialog)) EndDialog(dialog, kCommandCancel);
      return TRUE;
    case WM_COMMAND:
      EndDialog(dialog, static_cast<int>(wparam & 0xFFFF));
      return TRUE;
    case WM_CTLCOLORBTN:
      // For this message a dialog procedure returns the brush itself instead of TRUE.
      for (size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i] == reinterpret_cast<HWND>(lparam)) return reinterpret_cast<INT_PTR>(brushes_[i]);
      return FALSE;
    case WM_DESTROY:
      if (menu_bar_ != nullptr) DestroyWindow(menu_bar_);
      menu_bar_ = nullptr;
      FreeBrushes();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace tallyset
