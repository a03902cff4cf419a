// The number format dialog: categories and options mapped onto the engine's category model,
// which builds the format code, and the first selected value shown in it as the sample.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/ResourceModule.h"
#include "host/controls/Controls.h"
#include "host/dialogs/Dialogs.h"
#include "host/graphics/Gdi.h"
#include "sheet/app/TallysetDialogs.h"
#include "sheet/engine/cell_store.h"
#include "sheet/engine/workbook.h"
#include "sheet/formula/number_format.h"
#include "sheet/formula/typed_input.h"
#include "sheet/formula/values.h"

namespace tallyset {

namespace {

constexpr uint32_t kErrMemory = 0x7370001;
constexpr uint32_t kCategories = 8;
constexpr uint32_t kMaxDecimals = 30;
constexpr int kCategoryList = 1732;
constexpr int kDecimalsList = 1678;
constexpr int kChoiceList = 1734;
constexpr int kThousands = 1625;
constexpr int kParentheses = 1626;
constexpr int kRed = 1627;
constexpr int kSample = 1634;

int Selected(HWND dialog, int id) { return static_cast<int>(SendDlgItemMessageW(dialog, id, LB_GETCURSEL, 0, 0)); }
bool IsChecked(HWND dialog, int id) { return SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }
void Show(HWND dialog, int id, bool on) { EnableWindow(GetDlgItem(dialog, id), on ? TRUE : FALSE); }

// Loads strings first .. first + count - 1 onto the list.
uint32_t LoadStrings(HINSTANCE module, UINT first, UINT count, std::vector<std::u16string>* out) {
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

uint32_t CWM5NumberFormatDialog::Init(const sheet::calc_locale* locale) {
  currencies_ = {u"$"};
  dates_.clear();
  times_.clear();
  if (uint32_t rc = LoadStrings(module_, 221, 68, &currencies_); rc != 0) return rc;
  WCHAR date = locale != nullptr ? locale->date_separator : u'/';
  WCHAR time = locale != nullptr ? locale->time_separator : u':';
  if (uint32_t rc = LoadStrings(module_, date == u'-' ? 993 : date == u'.' ? 985 : 977, 8, &dates_); rc != 0) return rc;
  if (uint32_t rc = LoadStrings(module_, time == u',' ? 1017 : time == u'.' ? 1009 : 1001, 8, &times_); rc != 0) return rc;
  window_brush_ = CreateSolidBrush(GetSysColor(COLOR_WINDOW));
  return window_brush_ != nullptr ? 0 : kErrMemory;
}

uint32_t CWM5NumberFormatDialog::Execute(controller* c, uint32_t* outcome) {
  uint32_t rc = CommandDialog::Execute(c, outcome);
  if (rc != 0 || *outcome != 0) return rc;
  const WCHAR* text = nullptr;
  sheet::fmtcat_text(&model_, &text);
  // The selection's own code chosen again (or none in common, unchanged): nothing to apply.
  if (text == nullptr || (has_own_ && own_text_ == text)) return 0;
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
  if (c1 > c2) std::swap(c1, c2);
  if (r1 > r2) std::swap(r1, r2);
  bool first = true, common = true;
  has_sample_ = false;
  for (uint32_t row = r1; row <= r2 && (common || !has_sample_); ++row) {
    for (uint32_t col = c1; col <= c2 && (common || !has_sample_); ++col) {
      sheet::cell_info info{};
      info.flags = sheet::kInfoHandle | sheet::kInfoNumberFormat;
      if (sheet::sheet_get_cell_info(sheet, col, row, &info, locale) != sheet::kOk) return false;
      std::u16string format = info.numfmt_text != nullptr ? info.numfmt_text : u"";
      if (first) {
        own_text_ = format;
        first = false;
      } else if (format != own_text_) {
        common = false;
      }
      if (!has_sample_ && info.cell != nullptr) {
        const sheet::calc_operand& content = info.cell->content;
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
      if (info.cell != nullptr) sheet::cell_handle_release(&info.cell);
    }
  }
  has_own_ = common && !first;
  sheet::numfmt_info info{};
  sheet::numfmt_info_init(&info);
  sheet::numfmt_info_from_code(&info, has_own_ ? own_text_.c_str() : nullptr, locale);
  const sheet::numfmt_half& h = info.half[0];
  sheet::fmtcat_choice start{h.kind, uint8_t(std::min<uint32_t>(h.decimals, kMaxDecimals)), h.thousands, h.negative_red,
                             h.negative_parens, h.currency_row < 0 ? 0u : uint32_t(h.currency_row), h.date_style,
                             h.time_style};
  model_ = sheet::fmtcat_model{};
  model_.start = model_.last = start;
  model_.own_text = has_own_ ? own_text_.c_str() : nullptr;
  category_ = std::clamp<uint32_t>(h.kind, 1, kCategories);
  return true;
}

bool CWM5NumberFormatDialog::OnInit(HWND dialog) {
  if (!ReadSelection()) return false;
  for (UINT id = 212; id < 212 + kCategories; ++id) {
    WCHAR* text = nullptr;
    if (LoadStringAlloc(module_, id, &text) != 0) return false;
    SendDlgItemMessageW(dialog, kCategoryList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    std::free(text);
  }
  for (uint32_t n = 0; n <= kMaxDecimals; ++n) {
    std::u16string digits = n >= 10 ? std::u16string(1, char16_t(u'0' + n / 10)) : std::u16string();
    digits += char16_t(u'0' + n % 10);
    SendDlgItemMessageW(dialog, kDecimalsList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(digits.c_str()));
  }
  Bold(dialog, {1628, 1629, 1630, 1635});
  SendDlgItemMessageW(dialog, kCategoryList, LB_SETCURSEL, category_ - 1, 0);
  SetUpCategory(dialog);
  SetFocus(GetDlgItem(dialog, kCategoryList));
  return true;
}

// The controls the category uses enabled and set from the model, its list filled.
void CWM5NumberFormatDialog::SetUpCategory(HWND dialog) {
  const sheet::fmtcat_choice& c = model_.last;
  bool number = category_ == sheet::kFmtcatNumber, currency = category_ == sheet::kFmtcatCurrency;
  bool decimals = number || currency || category_ == sheet::kFmtcatPercentage || category_ == sheet::kFmtcatScientific;
  bool list = currency || category_ == sheet::kFmtcatDate || category_ == sheet::kFmtcatTime;
  for (int id : {kDecimalsList, 1628, 1736}) Show(dialog, id, decimals);
  for (int id : {kChoiceList, 1629, 1735}) Show(dialog, id, list);
  Show(dialog, kThousands, number);
  Show(dialog, kParentheses, number || currency);
  Show(dialog, kRed, number || currency);
  SendDlgItemMessageW(dialog, kThousands, BM_SETCHECK, c.thousands ? BST_CHECKED : BST_UNCHECKED, 0);
  SendDlgItemMessageW(dialog, kRed, BM_SETCHECK, c.negative_red ? BST_CHECKED : BST_UNCHECKED, 0);
  SendDlgItemMessageW(dialog, kParentheses, BM_SETCHECK, c.negative_parentheses ? BST_CHECKED : BST_UNCHECKED, 0);
  SendDlgItemMessageW(dialog, kDecimalsList, LB_SETCURSEL, std::min<uint32_t>(c.decimals, kMaxDecimals), 0);
  SendDlgItemMessageW(dialog, kChoiceList, LB_RESETCONTENT, 0, 0);
  const std::vector<std::u16string>* entries = currency ? &currencies_
                                               : category_ == sheet::kFmtcatDate ? &dates_
                                               : category_ == sheet::kFmtcatTime ? &times_
                                                                                 : nullptr;
  uint32_t chosen = currency ? c.currency : category_ == sheet::kFmtcatDate ? c.date_style : c.time_style;
  if (entries != nullptr) {
    for (const std::u16string& e : *entries)
      SendDlgItemMessageW(dialog, kChoiceList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.c_str()));
    SendDlgItemMessageW(dialog, kChoiceList, LB_SETCURSEL, chosen < entries->size() ? chosen : 0, 0);
  }
  Rebuild(dialog);
}

// The options record from the controls of the current category, built into a format.
void CWM5NumberFormatDialog::Rebuild(HWND dialog) {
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
  uint32_t choice = uint32_t(std::max(Selected(dialog, kChoiceList), 0));
  if (currency) c.currency = choice;
  if (category_ == sheet::kFmtcatDate) c.date_style = choice;
  if (category_ == sheet::kFmtcatTime) c.time_style = choice;
  sheet::fmtcat_build(&model_, &c);
  ShowSample(dialog);
}

void CWM5NumberFormatDialog::ShowSample(HWND dialog) {
  sample_text_.clear();
  std::memset(sample_colour_, 0, sizeof sample_colour_);
  const WCHAR* format = nullptr;
  sheet::fmtcat_text(&model_, &format);
  if (has_sample_) {
    sheet::calc_operand operand{};
    operand.kind = sheet::kOperandConstant;
    if (sample_is_text_) {
      operand.u.value.kind = sheet::kValueText;
      operand.u.value.u.text = sample_source_.data();
    } else {
      operand.u.value.kind = sheet::kValueNumber;
      operand.u.value.u.d = sample_number_;
    }
    void* book = controller_current_book(control_);
    sheet::value_display_req req{};
    req.operand = &operand;
    req.format = format;
    req.flags = book != nullptr && sheet::book_date1904(book) ? 1u : 0u;
    req.locale = controller_locale(control_);
    if (sheet::value_display_text(&req) == sheet::kOk && req.text != nullptr) sample_text_ = req.text;
    if (req.result_flags & 1) std::memcpy(sample_colour_, req.colour, sizeof sample_colour_);
    std::free(req.text);
  }
  SetDlgItemTextW(dialog, kSample, sample_text_.c_str());
  InvalidateRect(GetDlgItem(dialog, kSample), nullptr, TRUE);
}

bool CWM5NumberFormatDialog::OnCommand(HWND dialog, int id, int code) {
  if (id == kCategoryList && code == LBN_SELCHANGE) {
    category_ = uint32_t(std::clamp(Selected(dialog, kCategoryList) + 1, 1, int(kCategories)));
    SetUpCategory(dialog);
    return true;
  }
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

bool CWM5NumberFormatDialog::OnColour(HWND control, HDC dc, HBRUSH* brush) {
  if (control != GetDlgItem(GetParent(control), kSample)) return false;
  SetTextColor(dc, RGB(sample_colour_[1], sample_colour_[2], sample_colour_[3]));
  SetBkColor(dc, GetSysColor(COLOR_WINDOW));
  *brush = window_brush_;
  return true;
}

}  // namespace tallyset
