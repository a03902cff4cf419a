// The number format dialog: categories and options mapped onto the engine's category model,
// which builds the format code, and the first selected value shown in it as the sample.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/DialogLayout.h"
#include "frame/ResourceModule.h"
#include "host/controls/Controls.h"
#include "host/dialogs/Dialogs.h"
#include "host/graphics/Gdi.h"
#include "host/shell/MenuBar.h"
#include "sheet/app/TallysetDialogs.h"
#include "sheet/engine/cell_store.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/number_format.h"
#include "sheet/formula/typed_input.h"
#include "sheet/formula/values.h"

namespace tallyset {

namespace {

// ReadSelection reports no code; this one is what Init returns when the window brush cannot be
// made.
constexpr uint32_t kErrMemory = 0x7370001;
// Category numbers run from 1 to this count, while list rows start at 0. The code converts by one
// each way, so row 0 is category 1 and row 7 is category 8.
constexpr uint32_t kCategories = 8;
constexpr uint32_t kMaxDecimals = 30;
constexpr int kCategoryList = 1732;
constexpr int kDecimalsList = 1678;
constexpr int kChoiceList = 1734;
constexpr int kThousands = 1625;
constexpr int kParentheses = 1626;
constexpr int kRed = 1627;
constexpr int kSample = 1634;

// Gives LB_ERR, which is -1, when no row is selected. Callers clamp or test the result before
// using it as an index.
int Selected(HWND dialog, int id) { return static_cast<int>(SendDlgItemMessageW(dialog, id, LB_GETCURSEL, 0, 0)); }
bool IsChecked(HWND dialog, int id) { return SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }
// Enables or greys the control; it stays visible either way.
void Show(HWND dialog, int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE); }

// Loads strings first .. first + count - 1 onto the list.
uint32_t LoadStrings(HINSTANCE module, UINT first, UINT count, std::vector<std::u16string>* out) {
  // Stops at the first string that fails to load and returns its code, leaving the strings read so
  // far on the list. Each text is copied into the vector before its own buffer is freed.
  for (UINT id = first; id < first + count; ++id) {
    WCHAR* text = nullptr;
    if (uint32_t rc = LoadStringAlloc(module, id, &text); rc != 0) return rc;
    out->push_back(text);
    std::free(text);
  }
  return 0;
}

}  // namespace

CWM5NumberFormatDialog::~CWM5NumberFormatDialog() {
  if (window_brush_ != nullptr) DeleteObject(window_brush_);
}

// Must succeed before the dialog runs, because SetUpCategory fills the choice list from these
// three vectors and OnColour hands out the brush made here. A null locale falls back to the slash
// and colon sets.
uint32_t CWM5NumberFormatDialog::Init(const sheet::calc_locale* locale) {
  // Row 0 is the plain dollar sign and the 68 loaded strings follow it, so row n above 0 is string
  // 220 + n. ReadSelection relies on row 0 as the fallback for a format without a known currency.
  currencies_ = {u"$"};
  dates_.clear();
  times_.clear();
  if (uint32_t rc = LoadStrings(module_, 221, 68, &currencies_); rc != 0) return rc;
  WCHAR date = locale != nullptr ? locale->date_separator : u'/';
  WCHAR time = locale != nullptr ? locale->time_separator : u':';
  // Each separator has its own block of eight consecutive strings: 977 to 984 by default, 985 to
  // 992 for a full stop, 993 to 1000 for a hyphen. The row number therefore means the same style
  // in every block.
  if (uint32_t rc = LoadStrings(module_, date == u'-' ? 993 : date == u'.' ? 985 : 977, 8, &dates_); rc != 0) return rc;
  if (uint32_t rc = LoadStrings(module_, time == u',' ? 1017 : time == u'.' ? 1009 : 1001, 8, &times_); rc != 0) return rc;
  window_brush_ = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
  return window_brush_ != nullptr ? 0 : kErrMemory;
}

// Turns an accepted dialog into a format change. When the dialog is cancelled, or the model has no
// text to offer, settings_ is left as it was.
uint32_t CWM5NumberFormatDialog::Execute(controller* c, uint32_t* outcome) {
  uint32_t rc = CommandDialog::Execute(c, outcome);
  if (rc != 0 || *outcome != 0) return rc;
  const WCHAR* text = nullptr;
  sheet::fmtcat_text(&model_, &text);
  // The selection's own code chosen again (or none in common, unchanged): nothing to apply.
  if (text == nullptr || (has_own_ && own_text_ == text)) return 0;
  // The code is copied into a member because settings_ keeps only a pointer to it. The dialog
  // object must therefore outlive the use of its settings.
  chosen_ = text;
  settings_.changed = 1;
  settings_.change.number_format = chosen_.data();
  return 0;
}

// The first value of the selection (rows outer, columns inner) and the format all its cells
// share, if they share one.
bool CWM5NumberFormatDialog::ReadSelection() {
  void* book = control_ != nullptr ? controller_current_book(control_) : nullptr;
  void* sheet = book != nullptr ? sheet::book_active_sheet(book) : nullptr;
  if (sheet == nullptr) return false;
  const sheet::calc_locale* locale = controller_locale(control_);
  uint32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
  sheet::sheet_get_selection(sheet, &c1, &r1, &c2, &r2);
  // The selection's corners may come in either order, and the loops below need the smaller one
  // first.
  if (c1 > c2) std::swap(c1, c2);
  if (r1 > r2) std::swap(r1, r2);
  bool first = true, common = true;
  has_sample_ = false;
  // The walk ends early only when both answers are settled: a sample has been found and the
  // formats are known to differ. A uniform selection is read to its last cell even after the
  // sample is found, since a later cell could still break the match.
  for (uint32_t row = r1; row <= r2 && (common || !has_sample_); ++row) {
    for (uint32_t col = c1; col <= c2 && (common || !has_sample_); ++col) {
      sheet::cell_info info{};
      info.flags = sheet::kInfoHandle | sheet::kInfoNumberFormat;
      if (sheet::sheet_get_cell_info(sheet, col, row, &info, locale) != sheet::kOk) return false;
      // A cell without a format text counts as having an empty one, so two such cells agree with
      // each other.
      std::u16string format = info.numfmt_text != nullptr ? info.numfmt_text : u"";
      if (first) {
        own_text_ = format;
        first = false;
      } else if (format != own_text_) {
        common = false;
      }
      // A cell without a handle has no content to show, but its format has already taken part in
      // the comparison above.
      if (!has_sample_ && info.cell != nullptr) {
        const sheet::calc_operand& content = info.cell->content;
        // A formula is judged by its cached result, so one that yields 12.5 gives a number sample,
        // not its formula text.
        const sheet::calc_value& value =
            content.kind == sheet::kOperandFormula ? content.u.formula.cached : content.u.value;
        if (value.kind == sheet::kValueInt || value.kind == sheet::kValueNumber) {
          has_sample_ = true;
          sample_is_text_ = false;
          sample_number_ = sheet::operand_to_number(&content);
        } else if (value.kind != sheet::kValueEmpty) {
          WCHAR* text = sheet::operand_to_text(&content, locale);
          if (text != nullptr && text[0] != 0) {
            has_sample_ = true;
            sample_is_text_ = true;
            sample_source_ = text;
          }
          std::free(text);
        }
      }
      // Released only after the content has been read, because value and content refer into the
      // cell. What the sample needs has been copied into members by now.
      if (info.cell != nullptr) sheet::cell_handle_release(&info.cell);
    }
  }
  // True only if at least one cell was read and no later one differed from the first.
  has_own_ = common && !first;
  sheet::numfmt_info info{};
  sheet::numfmt_info_init(&info);
  // With no common format the analysis gets a null code, so the controls start from what the
  // engine makes of that and not from the first cell's format.
  sheet::numfmt_info_from_code(&info, has_own_ ? own_text_.c_str() : nullptr, locale);
  const sheet::numfmt_half& h = info.half[0];
  // The starting options come from the first half of the code. Decimals above 30 are cut to 30,
  // the last row of the decimals list, and a negative currency row becomes row 0.
  sheet::fmtcat_choice start{h.kind, uint8_t(std::min<uint32_t>(h.decimals, kMaxDecimals)), h.thousands, h.negative_red,
                             h.negative_parens, h.currency_row < 0 ? 0u : uint32_t(h.currency_row), h.date_style,
                             h.time_style};
  model_ = sheet::fmtcat_model{};
  // start and last begin equal, and SetUpCategory reads last, so the controls first show the
  // options of the selection's own format.
  model_.start = model_.last = start;
  // The model keeps a pointer into own_text_, so that string must not change while the model is in
  // use.
  model_.own_text = has_own_ ? own_text_.c_str() : nullptr;
  // A kind of 0 is shown as category 1 and one above 8 as category 8, which keeps category_ - 1 a
  // valid row of the category list.
  category_ = std::clamp<uint32_t>(h.kind, 1, kCategories);
  return true;
}

// The selection is read before any control is filled, since both the chosen category and the
// option values come from it. A false return makes CommandDialog::Handle close the dialog as
// cancelled.
bool CWM5NumberFormatDialog::OnInit(HWND dialog) {
  if (!ReadSelection()) return false;
  for (UINT id = 212; id < 212 + kCategories; ++id) {
    WCHAR* text = nullptr;
    if (LoadStringAlloc(module_, id, &text) != 0) return false;
    SendDlgItemMessageW(dialog, kCategoryList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    std::free(text);
  }
  // The rows are added in order from 0 to 30, so that a row's index is the number of decimals
  // itself.
  for (uint32_t n = 0; n <= kMaxDecimals; ++n) {
    // The tens digit is written only from 10 up: 7 gives "7" and 12 gives "1" followed by "2".
    std::u16string digits = n >= 10 ? std::u16string(1, char16_t(u'0' + n / 10)) : std::u16string();
    digits += char16_t(u'0' + n % 10);
    SendDlgItemMessageW(dialog, kDecimalsList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(digits.c_str()));
  }
  Bold(dialog, {1628, 1629, 1630, 1635});
  // LB_SETCURSEL sends no LBN_SELCHANGE, so the category's controls have to be set up by the
  // explicit call that follows.
  SendDlgItemMessageW(dialog, kCategoryList, LB_SETCURSEL, category_ - 1, 0);
  SetUpCategory(dialog);
  SetFocus(GetDlgItem(dialog, kCategoryList));
  return true;
}

// The controls the category uses enabled and set from the model, its list filled.
void CWM5NumberFormatDialog::SetUpCategory(HWND dialog) {
  // This is a reference into the model, not a copy. The controls are set from it before the final
  // Rebuild hands the model a new choice.
  const sheet::fmtcat_choice& c = model_.last;
  bool number = category_ == sheet::kFmtcatNumber, currency = category_ == sheet::kFmtcatCurrency;
  bool decimals = number || currency || category_ == sheet::kFmtcatPercentage || category_ == sheet::kFmtcatScientific;
  bool list = currency || category_ == sheet::kFmtcatDate || category_ == sheet::kFmtcatTime;
  for (int id : {kDecimalsList, 1628, 1736}) Show(dialog, id, decimals);
  for (int id : {kChoiceList, 1629, 1735}) Show(dialog, id, list);
  Show(dialog, kThousands, number);
  Show(dialog, kParentheses, number || currency);
  Show(dialog, kRed, number || currency);
  // The boxes are set even when they are greyed. Rebuild leaves out the ones the category does not
  // use, so a stale tick cannot reach the format.
  SendDlgItemMessageW(dialog, kThousands, BM_SETCHECK, c.thousands ? BST_CHECKED : BST_UNCHECKED, 0);
  SendDlgItemMessageW(dialog, kRed, BM_SETCHECK, c.negative_red ? BST_CHECKED : BST_UNCHECKED, 0);
  SendDlgItemMessageW(dialog, kParentheses, BM_SETCHECK, c.negative_parentheses ? BST_CHECKED : BST_UNCHECKED, 0);
  SendDlgItemMessageW(dialog, kDecimalsList, LB_SETCURSEL, std::min<uint32_t>(c.decimals, kMaxDecimals), 0);
  SendDlgItemMessageW(dialog, kChoiceList, LB_RESETCONTENT, 0, 0);
  // One list control serves currencies, dates and times. A null pointer means the category has no
  // list, and the control then stays empty and greyed.
  const std::vector<std::u16string>* entries = currency ? &currencies_
                                               : category_ == sheet::kFmtcatDate ? &dates_
                                               : category_ == sheet::kFmtcatTime ? &times_
                                                                                 : nullptr;
  // For a category without a list this value falls through to the time style, but it is used only
  // when there are entries.
  uint32_t chosen = currency ? c.currency : category_ == sheet::kFmtcatDate ? c.date_style : c.time_style;
  if (entries != nullptr) {
    for (const std::u16string& e : *entries)
      SendDlgItemMessageW(dialog, kChoiceList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.c_str()));
    // An index beyond the list selects the first row, so a style number that has no string still
    // leaves a valid choice.
    SendDlgItemMessageW(dialog, kChoiceList, LB_SETCURSEL, chosen < entries->size() ? chosen : 0, 0);
  }
  // Called once all controls are in place, because Rebuild reads the options back from them and
  // not from the model.
  Rebuild(dialog);
}

// The options record from the controls of the current category, built into a format.
void CWM5NumberFormatDialog::Rebuild(HWND dialog) {
  // Starts with every option zero, so options that do not belong to the category are passed as
  // zero whatever their controls hold.
  sheet::fmtcat_choice c{};
  c.kind = category_;
  bool number = category_ == sheet::kFmtcatNumber, currency = category_ == sheet::kFmtcatCurrency;
  if (number || currency || category_ == sheet::kFmtcatPercentage || category_ == sheet::kFmtcatScientific)
    c.decimals = uint8_t(std::max(Selected(dialog, kDecimalsList), 0));
  if (number) c.thousands = IsChecked(dialog, kThousands) ? 1 : 0;
  if (number || currency) {
    c.negative_red = IsChecked(dialog, kRed) ? 1 : 0;
    c.negative_parentheses = IsChecked(dialog, kParentheses) ? 1 : 0;
  }
  // No selection gives -1, which counts as row 0. The row is then stored in the one field that
  // matches the category; for the other categories it is dropped.
  uint32_t choice = uint32_t(std::max(Selected(dialog, kChoiceList), 0));
  if (currency) c.currency = choice;
  if (category_ == sheet::kFmtcatDate) c.date_style = choice;
  if (category_ == sheet::kFmtcatTime) c.time_style = choice;
  // The model must be built before the sample is drawn, because ShowSample asks it for the
  // resulting format text.
  sheet::fmtcat_build(&model_, &c);
  ShowSample(dialog);
}

// Formats the stored sample value with the model's current code by way of a temporary operand,
// leaving the cell itself untouched. Without a sample value the control is blanked.
void CWM5NumberFormatDialog::ShowSample(HWND dialog) {
  sample_text_.clear();
  // All zero means black in OnColour, which is what remains when the format names no colour.
  std::memset(sample_colour_, 0, sizeof sample_colour_);
  const WCHAR* format = nullptr;
  sheet::fmtcat_text(&model_, &format);
  if (has_sample_) {
    sheet::calc_operand operand{};
    operand.kind = sheet::kOperandConstant;
    if (sample_is_text_) {
      operand.u.value.kind = sheet::kValueText;
      // The operand borrows the buffer of sample_source_, so it must not be freed as if it owned
      // the text.
      operand.u.value.u.text = sample_source_.data();
    } else {
      operand.u.value.kind = sheet::kValueNumber;
      operand.u.value.u.d = sample_number_;
    }
    void* book = controller_current_book(control_);
    sheet::value_display_req req{};
    req.operand = &operand;
    req.format = format;
    // The workbook's date system matters for date formats: one serial number stands for days 1462
    // apart in the 1900 and 1904 systems.
    req.flags = book != nullptr && sheet::book_date1904(book) ? 1u : 0u;
    req.locale = controller_locale(control_);
    if (sheet::value_display_text(&req) == sheet::kOk && req.text != nullptr) sample_text_ = req.text;
    // The low bit of the result flags says whether the formatter supplied a colour; otherwise the
    // black set above stays.
    if (req.result_flags & 1) std::memcpy(sample_colour_, req.colour, sizeof sample_colour_);
    std::free(req.text);
  }
  SetDlgItemTextW(dialog, kSample, sample_text_.c_str());
  // Forces a repaint even if the text is the same as before, so that OnColour is asked again and a
  // new colour appears.
  InvalidateRect(GetDlgItem(dialog, kSample), nullptr, TRUE);
}

// Returning true tells CommandDialog::Handle that the message is dealt with. OK and Cancel fall
// through to false and are handled there.
bool CWM5NumberFormatDialog::OnCommand(HWND dialog, int id, int code) {
  if (id == kCategoryList && code == LBN_SELCHANGE) {
    // Row 0 becomes category 1. With no selection, -1 + 1 is 0, which the clamp raises to 1.
    category_ = uint32_t(std::clamp(Selected(dialog, kCategoryList) + 1, 1, int(kCategories)));
    SetUpCategory(dialog);
    return true;
  }
  // A new row or tick leaves the category as it is, so only the format and the sample are made
  // again; refilling the lists would be needless.
  if ((id == kDecimalsList || id == kChoiceList) && code == LBN_SELCHANGE) {
    Rebuild(dialog);
    return true;
  }
  if ((id == kThousands || id == kParentheses || id == kRed) && code == BN_CLICKED) {
    Rebuild(dialog);
    return true;
  }
  return false;
}

// Colours only the sample control and leaves the others to the default. The brush stays the
// dialog's own and is deleted in its destructor, so the receiver must not free it.
bool CWM5NumberFormatDialog::OnColour(HWND control, HDC dc, HBRUSH* brush) {
  if (control != GetDlgItem(GetParent(control), kSample)) return false;
  // Bytes 1 to 3 are red, green and blue; byte 0 takes no part in the colour.
  SetTextColor(dc, RGB(sample_colour_[1], sample_colour_[2], sample_colour_[3]));
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  *brush = window_brush_;
  return true;
}

}  // namespace tallyset

// ---- cell format and colour picker

namespace tallyset {

namespace {

// A face's position here is its row in the list, its value in CellLook and the index OnOk uses.
// LookOf and OnOk both spell out the count of 3, so a new face must be added there too.
constexpr const char16_t* kFaces[] = {u"Arial", u"Courier", u"Times New Roman"};
// Point sizes, which must stay in ascending order because LookOf takes the first one that is large
// enough.
constexpr uint16_t kSizes[] = {8, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 48, 72};
// The order is fixed: rows 0 to 3 must match the alignment values LookOf reads and the general,
// left, centre and right flags in OnOk.
constexpr UINT kAlignStrings[] = {176, 289, 342, 343};
constexpr int kStyleBoxes[] = {1636, 1637, 1638, 1639};  // bold, italic, underline, locked
constexpr int kCellColourButton = 1642;
constexpr int kTextColourButton = 1643;

// Each entry is 0xRRGGBB, with red in the high byte. This is the reverse of a COLORREF, so
// PaintSwatches takes the bytes apart and goes through RGB.
constexpr uint32_t kPalette[40] = {
    0x000000, 0x993300, 0x333300, 0x003300, 0x003366, 0x000080, 0x333399, 0x333333,
    0x800000, 0xFF6600, 0x808000, 0x008000, 0x008080, 0x0000FF, 0x666699, 0x808080,
    0xFF0000, 0xFF9900, 0x99CC00, 0x339966, 0x33CCCC, 0x3366FF, 0x800080, 0x999999,
    0xFF00FF, 0xFFCC00, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x00CCFF, 0x993366, 0xC0C0C0,
    0xFF99CC, 0xFFCC99, 0xFFFF99, 0xCCFFCC, 0xCCFFFF, 0x99CCFF, 0xCC99FF, 0xFFFFFF,
};

// Byte 0 is left out, so two colours that differ only there count as equal.
bool SameRgb(const uint8_t a[4], const uint8_t b[4]) { return a[1] == b[1] && a[2] == b[2] && a[3] == b[3]; }
COLORREF Rgb(const uint8_t c[4]) { return RGB(c[1], c[2], c[3]); }

// The cell values the dialog compares, from one cell's information.
struct CellLook {
  // Here -1 means that the cell's value has no row in the dialog's list; ReadSelection uses the
  // same value for a mixed selection.
  int face = -1, size = -1, align = -1;
  int bold = 0, italic = 0, underline = 0, locked = 0;
  uint8_t cell_colour[4] = {}, text_colour[4] = {};
};

// Translates one cell's formatting into the rows and box states of the dialog, so that cells can
// be compared by what the dialog can show. Returns false only when the cell cannot be read.
bool LookOf(void* sheet, uint32_t col, uint32_t row, const sheet::calc_locale* locale, CellLook* look) {
  sheet::cell_info info{};
  info.flags = sheet::kInfoFormat | sheet::kInfoFont | sheet::kInfoFill;
  if (sheet::sheet_get_cell_info(sheet, col, row, &info, locale) != sheet::kOk) return false;
  // Only formatting fields of info are used below, so the cell handle can go back at once.
  if (info.cell != nullptr) sheet::cell_handle_release(&info.cell);
  // The font record is the workbook's scratch copy: read it at once.
  if (const auto* font = static_cast<const sheet::font_render*>(info.font)) {
    std::u16string name = font->name != nullptr ? font->name : u"";
    // The name must match exactly, capitals included; any other face leaves -1.
    for (int i = 0; i < 3; ++i)
      if (name == kFaces[i]) look->face = i;
    // The height is in twentieths of a point and is rounded up: 210 gives 229 / 20 = 11 points.
    uint32_t points = (font->height + 19) / 20;
    // Takes the first listed size that is not smaller. 13 points shows as 14, row 4, and anything
    // above 72 keeps -1.
    for (int i = 0; i < int(std::size(kSizes)); ++i)
      if (look->size < 0 && kSizes[i] >= points) look->size = i;
    look->bold = font->weight >= 700 ? 1 : 0;
    look->italic = (font->flags & 2) != 0 ? 1 : 0;
    look->underline = font->underline != 0 ? 1 : 0;
  }
  look->locked = (info.prot & 1) != 0 ? 1 : 0;
  uint32_t align = info.align & 7;
  // Only alignments 0 to 3 have a row; the values 4 to 7 that the mask also lets through are shown
  // as no selection.
  look->align = align <= 3 ? int(align) : -1;
  std::memcpy(look->cell_colour, info.pattern_color, 4);
  std::memcpy(look->text_colour, info.font_color, 4);
  return true;
}

// ---- the colour picker's state while it runs

struct PickerState {
  HINSTANCE module = nullptr;
  HWND menu_bar = nullptr;
  std::vector<uint32_t> colours;
  std::vector<RECT> swatches;
  int selected = 0;
} g_picker;

// Places swatches of 34 by 20 pixels in rows, 38 apart across and 24 down. In a client area 240
// wide the sixth starts at 194 and ends at 228; the next would end at 266, so it wraps to the left
// edge.
void LayOutSwatches(HWND dialog) {
  RECT client{};
  GetClientRect(dialog, &client);
  g_picker.swatches.clear();
  int x = 4, y = 4;
  for (size_t i = 0; i < g_picker.colours.size(); ++i) {
    // The test for the first swatch keeps it in the top row even if the window is narrower than
    // one swatch.
    if (i != 0 && x + 34 > client.right) {
      x = 4;
      y += 24;
    }
    g_picker.swatches.push_back(RECT{x, y, x + 34, y + 20});
    x += 38;
  }
}

void PaintSwatches(HWND dialog, HDC dc) {
  for (size_t i = 0; i < g_picker.swatches.size(); ++i) {
    const RECT& r = g_picker.swatches[i];
    uint32_t c = g_picker.colours[i];
    HBRUSH fill = CreateSolidBrush(RGB(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF));
    if (fill != nullptr) {
      FillRect(dc, &r, fill);
      DeleteObject(fill);
    }
    // The frame one pixel outside: black round the selection, white (erasing) round the others.
    HPEN pen = CreatePen(PS_SOLID, 2, int(i) == g_picker.selected ? RGB(0, 0, 0) : RGB(255, 255, 255));
    HGDIOBJ old_pen = SelectObject(dc, pen);
    // A hollow brush makes Rectangle draw only the frame; any other would cover the colour just
    // filled.
    HGDIOBJ old_brush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    Rectangle(dc, r.left - 1, r.top - 1, r.right + 1, r.bottom + 1);
    // The old brush and pen go back first, because a pen must not be deleted while it is selected
    // into a device context.
    SelectObject(dc, old_brush);
    SelectObject(dc, old_pen);
    DeleteObject(pen);
  }
  (void)dialog;
}

// Left and right step through the colours in order and cross row ends, while up and down look for
// the nearest swatch with the same left edge. With six in a row, up from 10 goes to 4; without
// such a swatch the selection stays.
void MoveSelection(HWND dialog, UINT key) {
  int n = int(g_picker.swatches.size()), at = g_picker.selected, to = at;
  if (key == VK_LEFT && at > 0) to = at - 1;
  if (key == VK_RIGHT && at + 1 < n) to = at + 1;
  if (key == VK_UP)
    for (int i = at - 1; i >= 0 && to == at; --i)
      if (g_picker.swatches[size_t(i)].left == g_picker.swatches[size_t(at)].left) to = i;
  if (key == VK_DOWN)
    for (int i = at + 1; i < n && to == at; ++i)
      if (g_picker.swatches[size_t(i)].left == g_picker.swatches[size_t(at)].left) to = i;
  if (to == at) return;
  g_picker.selected = to;
  // The background need not be erased, since painting draws a white frame over the old selection.
  InvalidateRect(dialog, nullptr, FALSE);
}

INT_PTR PickerProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      g_picker.menu_bar = SetUpFrameDialog(dialog, SHIDIF_SIZEDLGFULLSCREEN, g_picker.module, 121, false);
      // The layout must follow the frame set-up, because it wraps the rows by the client width the
      // dialog has by then.
      LayOutSwatches(dialog);
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(dialog, &paint);
      if (dc != nullptr) PaintSwatches(dialog, dc);
      // Called even when there was no device context, since every BeginPaint needs its EndPaint.
      EndPaint(dialog, &paint);
      return TRUE;
    }
    case WM_GETDLGCODE: {
      // The arrows reach a dialog without controls only as this question; they move the
      // selection on their way.
      const MSG* msg = reinterpret_cast<const MSG*>(lparam);
      if (msg != nullptr && msg->message == WM_KEYDOWN &&
          (msg->wParam == VK_LEFT || msg->wParam == VK_RIGHT || msg->wParam == VK_UP || msg->wParam == VK_DOWN))
        MoveSelection(dialog, UINT(msg->wParam));
      // The selection has moved by now; returning FALSE leaves the answer about wanted keys to the
      // default handling.
      return FALSE;
    }
    case WM_COMMAND: {
      int id = int(wparam & 0xFFFF);
      if (id == kCommandOk || id == IDOK) EndDialog(dialog, kCommandOk);
      if (id == kCommandCancel || id == IDCANCEL) EndDialog(dialog, kCommandCancel);
      return TRUE;
    }
    // Only the window's own parts are dropped here. colours and selected must survive, because
    // colour_picker_run reads them after the dialog has closed.
    case WM_DESTROY:
      if (g_picker.menu_bar != nullptr) DestroyWindow(g_picker.menu_bar);
      g_picker.menu_bar = nullptr;
      g_picker.swatches.clear();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

// Shows the picker with the given colour selected. Returns 1 and overwrites the colour only when
// the user accepts; otherwise it returns 0 and leaves the array alone.
int colour_picker_run(HINSTANCE module, HWND owner, uint8_t colour[4]) {
  g_picker = PickerState{};
  g_picker.module = module;
  g_picker.colours.assign(std::begin(kPalette), std::end(kPalette));
  // Packs bytes 1 to 3 into the palette's form: 0xFF, 0x66 and 0x00 give 0xFF6600, which is found
  // at index 9.
  uint32_t given = uint32_t(colour[1]) << 16 | uint32_t(colour[2]) << 8 | colour[3];
  auto found = std::find(g_picker.colours.begin(), g_picker.colours.end(), given);
  // A colour outside the palette is added as entry 40, so that it can be shown and kept. The
  // iterator is taken again because push_back may move the vector's storage.
  if (found == g_picker.colours.end()) {
    g_picker.colours.push_back(given);
    found = g_picker.colours.end() - 1;
  }
  g_picker.selected = int(found - g_picker.colours.begin());
  INT_PTR result = RunModuleDialog(module, 1051, owner, PickerProc);
  int chosen = 0;
  if (result == kCommandOk && g_picker.selected >= 0 && size_t(g_picker.selected) < g_picker.colours.size()) {
    uint32_t c = g_picker.colours[size_t(g_picker.selected)];
    colour[0] = 0;
    colour[1] = uint8_t(c >> 16);
    colour[2] = uint8_t(c >> 8);
    colour[3] = uint8_t(c);
    chosen = 1;
  }
  // Resets the shared state, so the next run inherits neither an added colour nor a selection.
  g_picker = PickerState{};
  return chosen;
}

CWM5CellFormatDialog::~CWM5CellFormatDialog() {
  for (HBRUSH& b : brushes_)
    if (b != nullptr) DeleteObject(b);
}

// Sets the button's brush and its stored colour together. The new brush is made first, so a
// failure returns false with the old brush and colour still in force.
bool CWM5CellFormatDialog::SetButtonColour(int which, const uint8_t colour[4]) {
  HBRUSH brush = CreateSolidBrush(Rgb(colour));
  if (brush == nullptr) return false;
  if (brushes_[which] != nullptr) DeleteObject(brushes_[which]);
  brushes_[which] = brush;
  // The given colour must not be the member array itself, as memcpy needs separate memory; callers
  // pass a local copy.
  std::memcpy(which == 0 ? cell_colour_ : text_colour_, colour, 4);
  return true;
}

// The first cell sets the starting values, and each later cell can only turn a value into its
// mixed form. False means there is no active sheet or a cell could not be read.
bool CWM5CellFormatDialog::ReadSelection() {
  void* book = control_ != nullptr ? controller_current_book(control_) : nullptr;
  void* sheet = book != nullptr ? sheet::book_active_sheet(book) : nullptr;
  if (sheet == nullptr) return false;
  uint32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
  sheet::sheet_get_selection(sheet, &c1, &r1, &c2, &r2);
  if (c1 > c2) std::swap(c1, c2);
  if (r1 > r2) std::swap(r1, r2);
  bool first = true;
  for (uint32_t row = r1; row <= r2; ++row) {
    for (uint32_t col = c1; col <= c2; ++col) {
      CellLook look;
      if (!LookOf(sheet, col, row, controller_locale(control_), &look)) return false;
      if (first) {
        face_ = look.face, size_ = look.size, align_ = look.align;
        bold_state_ = look.bold, italic_ = look.italic, underline_ = look.underline, locked_ = look.locked;
        std::memcpy(first_cell_colour_, look.cell_colour, 4);
        std::memcpy(first_text_colour_, look.text_colour, 4);
        std::memcpy(cell_colour_, look.cell_colour, 4);
        std::memcpy(text_colour_, look.text_colour, 4);
        first = false;
        continue;
      }
      // Once -1, a value stays so: sizes 10, 12, 10 give row 1, then -1, and the last cell cannot
      // bring row 1 back.
      if (look.face != face_) face_ = -1;
      if (look.size != size_) size_ = -1;
      if (look.align != align_) align_ = -1;
      // State 2 stands for a mixed selection and is final, whatever the cells after it hold.
      if (look.bold != bold_state_ && bold_state_ != 2) bold_state_ = 2;
      if (look.italic != italic_ && italic_ != 2) italic_ = 2;
      if (look.underline != underline_ && underline_ != 2) underline_ = 2;
      if (look.locked != locked_ && locked_ != 2) locked_ = 2;
      // The comparison uses the first cell's saved colour, since cell_colour_ may already be the
      // white that marks a mixed fill. Mixed text colours are marked with black.
      if (!SameRgb(look.cell_colour, first_cell_colour_)) std::memset(cell_colour_, 0xFF, 4);
      if (!SameRgb(look.text_colour, first_text_colour_)) std::memset(text_colour_, 0, 4);
    }
  }
  // Keeps what the buttons start with, mixed markers included, for OnOk to compare with.
  std::memcpy(initial_cell_colour_, cell_colour_, 4);
  std::memcpy(initial_text_colour_, text_colour_, 4);
  return true;
}

bool CWM5CellFormatDialog::OnInit(HWND dialog) {
  for (const char16_t* face : kFaces) SendDlgItemMessageW(dialog, 1686, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(face));
  for (uint16_t size : kSizes) {
    std::u16string digits;
    // The digits come out last first and are put at the front: 48 gives "8", then "48".
    for (uint16_t n = size; n != 0; n /= 10) digits.insert(digits.begin(), char16_t(u'0' + n % 10));
    SendDlgItemMessageW(dialog, 1688, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(digits.c_str()));
  }
  for (UINT id : kAlignStrings) {
    WCHAR* text = nullptr;
    if (LoadStringAlloc(module_, id, &text) != 0) return false;
    SendDlgItemMessageW(dialog, 1730, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    std::free(text);
  }
  if (!ReadSelection()) return false;
  // A row of -1 clears the list's selection, which is how a mixed or unlisted value is shown.
  SendDlgItemMessageW(dialog, 1686, LB_SETCURSEL, WPARAM(face_), 0);
  SendDlgItemMessageW(dialog, 1688, LB_SETCURSEL, WPARAM(size_), 0);
  SendDlgItemMessageW(dialog, 1730, LB_SETCURSEL, WPARAM(align_), 0);
  // Must keep the order of kStyleBoxes, since one index serves both arrays.
  const int states[] = {bold_state_, italic_, underline_, locked_};
  for (int i = 0; i < 4; ++i) {
    // A mixed state needs the three-state box.
    if (states[i] == 2) SendDlgItemMessageW(dialog, kStyleBoxes[i], BM_SETSTYLE, BS_AUTO3STATE, TRUE);
    SendDlgItemMessageW(dialog, kStyleBoxes[i], BM_SETCHECK,
                        states[i] == 2 ? BST_INDETERMINATE : states[i] == 1 ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  // Local copies are needed because SetButtonColour copies its argument into these same members.
  uint8_t cell[4], text[4];
  std::memcpy(cell, cell_colour_, 4);
  std::memcpy(text, text_colour_, 4);
  if (!SetButtonColour(0, cell) || !SetButtonColour(1, text)) {
    Report(0x7370001);
    return false;
  }
  Bold(dialog, {1644, 1645, 1646, 1647, 1649});
  SetFocus(GetDlgItem(dialog, 1686));
  return true;
}

bool CWM5CellFormatDialog::OnCommand(HWND dialog, int id, int code) {
  // IDOK comes from the Enter key. With the focus on a style box it is used up here; elsewhere it
  // returns false, and Handle goes on to OnOk.
  if (id == IDOK) {
    // Enter on a check box cycles it: clear, ticked, mixed, clear.
    HWND focus = GetFocus();
    for (int box : kStyleBoxes) {
      if (focus != GetDlgItem(dialog, box)) continue;
      LRESULT state = SendMessageW(focus, BM_GETCHECK, 0, 0);
      LRESULT next = state == BST_UNCHECKED ? BST_CHECKED : state == BST_CHECKED ? BST_INDETERMINATE : BST_UNCHECKED;
      // The box must have the three-state style before the mixed state is set, as a two-state box
      // cannot show it.
      if (next == BST_INDETERMINATE) SendMessageW(focus, BM_SETSTYLE, BS_AUTO3STATE, TRUE);
      SendMessageW(focus, BM_SETCHECK, WPARAM(next), 0);
      return true;
    }
    return false;
  }
  if ((id == kCellColourButton || id == kTextColourButton) && code == BN_CLICKED) {
    int which = id == kCellColourButton ? 0 : 1;
    // The picker works on a copy, so the member changes only through SetButtonColour, together
    // with its brush.
    uint8_t colour[4];
    std::memcpy(colour, which == 0 ? cell_colour_ : text_colour_, 4);
    if (colour_picker_run(module_, dialog, colour) && !SetButtonColour(which, colour)) Report(0x7370001);
    InvalidateRect(GetDlgItem(dialog, id), nullptr, TRUE);
    return true;
  }
  return false;
}

bool CWM5CellFormatDialog::OnColour(HWND control, HDC, HBRUSH* brush) {
  HWND dialog = GetParent(control);
  if (control == GetDlgItem(dialog, kCellColourButton)) *brush = brushes_[0];
  else if (control == GetDlgItem(dialog, kTextColourButton)) *brush = brushes_[1];
  else return false;
  // Without a brush it returns false, so Handle answers with the default colours instead of a null
  // brush.
  return *brush != nullptr;
}

// Fills the change record only with what differs from the values read at the start, so settings
// the user left alone keep their value in each cell.
bool CWM5CellFormatDialog::OnOk(HWND dialog) {
  sheet::journal_format_change& f = settings_.change;
  // Starts from an empty record so that nothing from an earlier change is carried along.
  f = sheet::journal_format_change{};
  bool changed = false;
  int face = Selected(dialog, 1686), size = Selected(dialog, 1688), align = Selected(dialog, 1730);
  // A list still without a selection gives -1, fails the range test and leaves the mixed faces as
  // they are.
  if (face >= 0 && face < 3 && face != face_) {
    // Zeroing comes first because the copy below writes no terminator. The record then points to
    // this member, so the dialog must outlive the use of its settings.
    std::memset(face_name_, 0, sizeof face_name_);
    std::char_traits<char16_t>::copy(face_name_, kFaces[face], std::char_traits<char16_t>::length(kFaces[face]));
    f.font = face_name_;
    changed = true;
  }
  if (size >= 0 && size < int(std::size(kSizes)) && size != size_) {
    // Back to twentieths of a point: 11 points is stored as 220.
    f.font_size = int32_t(kSizes[size]) * 20;
    changed = true;
  }
  if (align >= 0 && align < 4 && align != align_) {
    // The row number picks the flag, so this order must match kAlignStrings.
    uint8_t* flags[] = {&f.halign_general, &f.halign_left, &f.halign_center, &f.halign_right};
    *flags[align] = 1;
    changed = true;
  }
  const int initial[] = {bold_state_, italic_, underline_, locked_};
  // Each style has one flag to turn it on and another to turn it off; with neither set, the style
  // is not part of the change. Both arrays follow the order of kStyleBoxes.
  uint8_t* on[] = {&f.bold, &f.italic, &f.underline, &f.locked};
  uint8_t* off[] = {&f.no_bold, &f.no_italic, &f.no_underline, &f.unlocked};
  for (int i = 0; i < 4; ++i) {
    LRESULT state = SendDlgItemMessageW(dialog, kStyleBoxes[i], BM_GETCHECK, 0, 0);
    int now = state == BST_INDETERMINATE ? 2 : state == BST_CHECKED ? 1 : 0;
    // A box left mixed equals its initial state and is skipped, so the cells keep their different
    // styles.
    if (now == initial[i]) continue;
    *(now != 0 ? on[i] : off[i]) = 1;
    changed = true;
  }
  // A colour counts as chosen where it differs from what its button started with (so that a
  // mixed selection's white or black, accepted untouched or picked again, changes nothing).
  if (!SameRgb(cell_colour_, initial_cell_colour_)) {
    f.cell_color_present = 1;
    f.cell_color[0] = 0;
    std::memcpy(f.cell_color + 1, cell_colour_ + 1, 3);
    changed = true;
  }
  if (!SameRgb(text_colour_, initial_text_colour_)) {
    f.text_color_present = 1;
    f.text_color[0] = 0;
    std::memcpy(f.text_color + 1, text_colour_ + 1, 3);
    changed = true;
  }
  // Stays 0 when nothing differs, even though the dialog was accepted.
  settings_.changed = changed ? 1 : 0;
  return true;
}

}  // namespace tallyset
