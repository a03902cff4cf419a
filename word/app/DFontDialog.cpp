// The character format dialog (template 119, menu bar 121).
#include "word/app/DFontDialog.h"

#include <cstdlib>
#include <new>
#include <string>

#include "frame/DialogLayout.h"
#include "frame/ResourceModule.h"
#include "word/app/DColourDialog.h"
#include "word/app/DDocumentController.h"
#include "word/app/DWordDialog.h"
#include "word/model/DCharFormat.h"

namespace quillset {

namespace {

// Shows the character format of the selection and gathers the user's changes in one DCharFormat,
// format_. FillControls allocates it, loads it from the controller and sets the lists, boxes and
// swatch colours from it. OnCommand then writes each change into it and marks that attribute as
// specified, and OK passes the whole object to the controller. Colours are kept twice: as 0xRRGGBB
// in the format and as 0x00BBGGRR in the members from which the swatch brushes are made. The
// brushes are created when a swatch asks for one and dropped when its colour changes or the window
// goes.
constexpr int kFontList = 1686;
constexpr int kSizeList = 1688;
constexpr int kUnderlineList = 1690;
constexpr int kBold = 1003;
constexpr int kItalic = 1004;
constexpr int kSuperscript = 1005;
constexpr int kSubscript = 1006;
constexpr int kStrike = 1007;
constexpr int kDoubleStrike = 1008;
constexpr int kSmallCaps = 1009;
constexpr int kAllCaps = 1010;
constexpr int kTextSwatch = 1015;
constexpr int kBackgroundSwatch = 1016;
constexpr QRESULT kErrNoMemory = 0x7370001;

// The sizes offered, in half-points; 21 is 10.5 points.
constexpr uint32_t kSizes[] = {16, 18, 20, 21, 22, 24, 28, 32, 36, 40, 44, 48, 52, 56, 72, 96, 144};

// Underline codes of the Word binary format, by the string that names each.
struct Underline {
  UINT text;
  uint8_t code;
};
constexpr Underline kUnderlines[] = {{894, 0},  {895, 1},  {896, 2},  {897, 3},  {898, 4},  {899, 6},
                                     {900, 7},  {901, 9},  {902, 10}, {903, 11}, {904, 20}, {905, 23},
                                     {906, 25}, {907, 26}, {908, 27}, {909, 39}, {910, 43}, {911, 55}};

// 0xRRGGBB and 0x00BBGGRR are each other's with the first and third bytes exchanged.
uint32_t SwapRedBlue(uint32_t colour) {
  // The function is its own inverse, so it serves both directions: 0x112233 becomes 0x332211 and
  // back. The top byte is dropped.
  return ((colour & 0xFF) << 16) | (colour & 0xFF00) | ((colour >> 16) & 0xFF);
}

// An odd count of half-points is a half point: 21 gives "10", the separator and "5", while 24
// gives plain "12".
std::u16string SizeLabel(uint32_t half_points, WCHAR decimal) {
  const std::string whole = std::to_string(half_points / 2);
  std::u16string label(whole.begin(), whole.end());
  if (half_points % 2 != 0) {
    label += decimal;
    label += u'5';
  }
  return label;
}

void Check(HWND dialog, int control, bool on) { CheckDlgButton(dialog, control, on ? BST_CHECKED : BST_UNCHECKED); }
bool Checked(HWND dialog, int control) { return IsDlgButtonChecked(dialog, control) == BST_CHECKED; }

// Returns a pointer into the format, valid only as long as the format lives. Superscript and
// subscript both reach vertical_ through the default case, so writing one overwrites the other; a
// new attribute needs its own case or it would land there too.
uint8_t* AttributeByte(word::DCharFormat* format, uint32_t attribute) {
  switch (attribute) {
    case word::kCharBold: return &format->bold_;
    case word::kCharItalic: return &format->italic_;
    case word::kCharStrike: return &format->strike_;
    case word::kCharDoubleStrike: return &format->double_strike_;
    case word::kCharSmallCaps: return &format->small_caps_;
    case word::kCharAllCaps: return &format->all_caps_;
    default: return &format->vertical_;
  }
}

// The byte a checked box writes: the vertical position's code, else 1.
uint8_t CheckedValue(uint32_t attribute) {
  if (attribute == word::kCharSuperscript) return 1;
  if (attribute == word::kCharSubscript) return 2;
  return 1;
}

}  // namespace

// Constructor and destructor are defined here because the header only declares DCharFormat, and
// unique_ptr needs the complete type to delete it.
DFontDialog::DFontDialog() = default;

// Covers a dialog object whose window never got WM_DESTROY. After that message the handles are
// already null and this does nothing.
DFontDialog::~DFontDialog() { DeleteBrushes(); }

// Setting each handle to null makes repeated calls harmless and tells OnCtlColorStatic to create a
// new brush when next asked.
void DFontDialog::DeleteBrushes() {
  for (HBRUSH* brush : {&text_brush_, &background_brush_}) {
    if (*brush != nullptr) DeleteObject(*brush);
    *brush = nullptr;
  }
}

void DFontDialog::Init(DDocumentController* controller, HINSTANCE resources, QRESULT* result) {
  Bind(controller, resources, result);
  // Must be read before FillControls runs, because the size labels are built with this separator.
  decimal_ = ReadLocaleValues().decimal;
}

QRESULT DFontDialog::FillControls(HWND dialog) {
  // An allocation failure leaves format_ null, and OnCommand then still takes OK and Cancel but
  // ignores the other controls.
  format_.reset(new (std::nothrow) word::DCharFormat());
  if (format_ == nullptr) return kErrNoMemory;
  word::DCharFormat& format = *format_;
  // A failure here does not return at once: the label font is still set, the font loop is skipped,
  // and the function leaves before the size list is filled.
  QRESULT result = controller_ != nullptr ? controller_->GetSelectionCharFormat(&format) : kOk;
  bold_ = CreateBoldLabelFont(dialog);
  SetLabelFont(dialog, bold_, {1173, 1174, 1175, 1176, 1177, 1178, 1179});
  // Fonts by the document's font table, each with its index.
  HWND fonts = GetDlgItem(dialog, kFontList);
  uint32_t count = 0;
  if (result == kOk && controller_ != nullptr) result = controller_->GetFontCount(&count);
  VString current;
  for (uint32_t i = 0; result == kOk && i < count; ++i) {
    VString name;
    result = controller_->GetFontName(i, &name);
    if (result == kOk) result = name.ConvertTo(kVStringUtf16LE);
    if (result != kOk) break;
    const WCHAR* text = name.GetWide() != nullptr ? name.GetWide() : u"";
    // The list answers with the position it gave the entry, which in a sorted list need not be i.
    // The font table index is therefore kept as item data, and a negative answer means that
    // nothing was added.
    const LRESULT at = SendMessageW(fonts, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (at >= 0) SendMessageW(fonts, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
    // The name is remembered instead of the position, since later insertions into a sorted list
    // could move the entry.
    if (i == format.font_index_) current.Assign(name);
  }
  if (result != kOk) return result;
  // When the selection has several fonts, no entry is selected, so the list does not claim one of
  // them.
  if (!format.IsMixed(word::kCharFontIndex) && current.GetWide() != nullptr) {
    const LRESULT found = SendMessageW(fonts, LB_FINDSTRING, static_cast<WPARAM>(-1),
                                       reinterpret_cast<LPARAM>(current.GetWide()));
    // LB_SETCURSEL sends no LBN_SELCHANGE, so preselecting here does not mark the font as
    // specified. The same holds for the other lists.
    if (found >= 0) SendMessageW(fonts, LB_SETCURSEL, static_cast<WPARAM>(found), 0);
  }
  HWND sizes = GetDlgItem(dialog, kSizeList);
  for (uint32_t size : kSizes) {
    const std::u16string label = SizeLabel(size, decimal_);
    const LRESULT at = SendMessageW(sizes, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
    if (at >= 0) SendMessageW(sizes, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(size));
  }
  if (!format.IsMixed(word::kCharSize)) {
    // The selection may have a size that kSizes does not offer, so its label goes along with the
    // value: 23 half-points is labelled 11 and a half.
    SelectListValue(sizes, format.size_, SizeLabel(format.size_, decimal_).c_str(), false);
  }
  HWND underlines = GetDlgItem(dialog, kUnderlineList);
  for (const Underline& underline : kUnderlines) {
    WCHAR* text = nullptr;
    // A string that cannot be loaded costs only its own entry. Codes are item data, so the
    // remaining entries keep their meaning.
    if (LoadStringAlloc(resources_, underline.text, &text) != kOk) continue;
    const LRESULT at = SendMessageW(underlines, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (at >= 0) SendMessageW(underlines, LB_SETITEMDATA, static_cast<WPARAM>(at), underline.code);
    std::free(text);
  }
  if (!format.IsMixed(word::kCharUnderline)) {
    const int entries = static_cast<int>(SendMessageW(underlines, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < entries; ++i) {
      // Both sides are cut to the same signed byte, so only the low eight bits of the item data
      // take part in the comparison.
      const auto code = static_cast<int8_t>(SendMessageW(underlines, LB_GETITEMDATA, i, 0));
      if (code == static_cast<int8_t>(format.underline_)) SendMessageW(underlines, LB_SETCURSEL, i, 0);
    }
  }
  struct Box {
    int control;
    uint32_t attribute;
    bool on;
  };
  // Superscript and subscript are two readings of the one vertical_ byte, 1 and 2, so at most one
  // of their boxes starts checked.
  const Box boxes[] = {{kBold, word::kCharBold, format.bold_ != 0},
                       {kItalic, word::kCharItalic, format.italic_ != 0},
                       {kSuperscript, word::kCharSuperscript, format.vertical_ == 1},
                       {kSubscript, word::kCharSubscript, format.vertical_ == 2},
                       {kStrike, word::kCharStrike, format.strike_ != 0},
                       {kDoubleStrike, word::kCharDoubleStrike, format.double_strike_ != 0},
                       {kSmallCaps, word::kCharSmallCaps, format.small_caps_ != 0},
                       {kAllCaps, word::kCharAllCaps, format.all_caps_ != 0}};
  // A mixed attribute is shown unchecked. CheckDlgButton sends no click, so the attribute stays
  // unspecified until the user presses the box.
  for (const Box& box : boxes) Check(dialog, box.control, !format.IsMixed(box.attribute) && box.on);
  // White stands in for a mixed colour on the swatch only; format_ is not changed. The exchange
  // turns the format's 0xRRGGBB into the byte order that CreateSolidBrush expects.
  text_colour_ = SwapRedBlue(format.IsMixed(word::kCharColour) ? 0xFFFFFF : format.colour_);
  background_colour_ =
      SwapRedBlue(format.IsMixed(word::kCharShading) ? 0xFFFFFF : format.GetEffectiveBackground());
  SetFocus(fonts);
  StretchDialogControl(dialog, kFontList, 50, 1687);
  StretchDialogControl(dialog, kSizeList, 50, 1689);
  StretchDialogControl(dialog, kUnderlineList, 50, 1691);
  // The boxes and the swatches stand in two columns: only the right column reaches to the
  // edge, so that no left control lies over its neighbour.
  for (int id : {kItalic, kSubscript, kDoubleStrike, kAllCaps, kBackgroundSwatch}) {
    StretchDialogControl(dialog, id, 15, 0);
  }
  return kOk;
}

// Superscript and subscript, the two strikethroughs, the two capitals: checking one clears
// the other.
void DFontDialog::OnPairedCheck(HWND dialog, int control, int partner, uint32_t attribute,
                                uint32_t partner_attribute) {
  word::DCharFormat& format = *format_;
  // Unchecking is a change as well: the 0 is marked as specified so that it counts as a choice of
  // the user. The partner is left as it is.
  if (!Checked(dialog, control)) {
    *AttributeByte(&format, attribute) = 0;
    format.SetSpecified(attribute, true);
    return;
  }
  // The partner is cleared before the new value is written because superscript and subscript share
  // a byte. Going from subscript to superscript, vertical_ goes 2, 0, 1; in the reverse order the
  // final 0 would wipe out the choice. Both attributes end up specified.
  if (Checked(dialog, partner)) {
    Check(dialog, partner, false);
    *AttributeByte(&format, partner_attribute) = 0;
    format.SetSpecified(partner_attribute, true);
  }
  *AttributeByte(&format, attribute) = CheckedValue(attribute);
  format.SetSpecified(attribute, true);
}

void DFontDialog::ChooseColour(HWND dialog, int control) {
  const bool text = control == kTextSwatch;
  // The colour dialog works on a local copy, so any answer other than 1 leaves the swatch, its
  // brush and the format untouched.
  uint32_t colour = text ? text_colour_ : background_colour_;
  if (RunColourDialog(resources_, dialog, &colour) != 1) return;
  HBRUSH* brush = text ? &text_brush_ : &background_brush_;
  if (text) {
    text_colour_ = colour;
    format_->colour_ = SwapRedBlue(colour);
    format_->SetSpecified(word::kCharColour, true);
  } else {
    background_colour_ = colour;
    format_->SetBackgroundColour(SwapRedBlue(colour));
    format_->SetSpecified(word::kCharShading, true);
  }
  // The old brush still has the former colour. Once it is deleted and nulled, the repaint asked
  // for below makes OnCtlColorStatic build one from the new colour, so the colour member must be
  // set before this.
  if (*brush != nullptr) DeleteObject(*brush);
  *brush = nullptr;
  InvalidateRect(GetDlgItem(dialog, control), nullptr, TRUE);
}

INT_PTR DFontDialog::OnCommand(HWND dialog, WPARAM wparam, LPARAM, bool* handled) {
  *handled = true;
  // Once OK or Cancel has been taken, later commands are swallowed, so the format cannot be
  // applied twice while the dialog is closing.
  if (closing_) return TRUE;
  const int command = CommandId(wparam);
  const int notification = static_cast<int>((wparam >> 16) & 0xFFFF);
  if (command == kCommandOk || command == IDOK) {
    closing_ = true;
    // The format is applied while the dialog still exists. A failure does not keep it open: it
    // ends with IDOK either way, and the caller learns of the error only through *result_.
    QRESULT result = controller_ != nullptr && format_ != nullptr ? controller_->ApplyCharFormat(format_.get()) : kOk;
    if (result_ != nullptr) *result_ = result;
    EndDialog(dialog, IDOK);
    return TRUE;
  }
  if (command == kCommandCancel || command == IDCANCEL) {
    closing_ = true;
    EndDialog(dialog, IDCANCEL);
    return TRUE;
  }
  // OK and Cancel are handled above this test so that the dialog can be closed even without a
  // format.
  if (format_ == nullptr) return TRUE;
  word::DCharFormat& format = *format_;
  switch (command) {
    case kBold:
    case kItalic: {
      const uint32_t attribute = command == kBold ? word::kCharBold : word::kCharItalic;
      *AttributeByte(&format, attribute) = Checked(dialog, command) ? 1 : 0;
      format.SetSpecified(attribute, true);
      return TRUE;
    }
    case kSuperscript: OnPairedCheck(dialog, kSuperscript, kSubscript, word::kCharSuperscript, word::kCharSubscript); return TRUE;
    case kSubscript: OnPairedCheck(dialog, kSubscript, kSuperscript, word::kCharSubscript, word::kCharSuperscript); return TRUE;
    case kStrike: OnPairedCheck(dialog, kStrike, kDoubleStrike, word::kCharStrike, word::kCharDoubleStrike); return TRUE;
    case kDoubleStrike: OnPairedCheck(dialog, kDoubleStrike, kStrike, word::kCharDoubleStrike, word::kCharStrike); return TRUE;
    case kSmallCaps: OnPairedCheck(dialog, kSmallCaps, kAllCaps, word::kCharSmallCaps, word::kCharAllCaps); return TRUE;
    case kAllCaps: OnPairedCheck(dialog, kAllCaps, kSmallCaps, word::kCharAllCaps, word::kCharSmallCaps); return TRUE;
    case kTextSwatch:
    case kBackgroundSwatch:
      ChooseColour(dialog, command);
      return TRUE;
    case kFontList:
    case kSizeList:
    case kUnderlineList: {
      // Other notifications of the lists, such as focus changes, are taken as handled but change
      // nothing.
      if (notification != LBN_SELCHANGE) return TRUE;
      HWND list = GetDlgItem(dialog, command);
      const LRESULT selected = SendMessageW(list, LB_GETCURSEL, 0, 0);
      // LB_GETCURSEL is negative when nothing is selected, and there is then no item data to read.
      if (selected < 0) return TRUE;
      const auto value = static_cast<uint32_t>(SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(selected), 0));
      if (command == kFontList) {
        // The item data is the index in the document's font table, not the list position, and is
        // narrowed to the 16 bits of the field.
        format.font_index_ = static_cast<uint16_t>(value);
        format.SetSpecified(word::kCharFontIndex, true);
      } else if (command == kSizeList) {
        format.size_ = value;
        format.SetSpecified(word::kCharSize, true);
      } else {
        format.underline_ = static_cast<uint8_t>(value);
        format.SetSpecified(word::kCharUnderline, true);
      }
      return TRUE;
    }
    default:
      *handled = false;
      return FALSE;
  }
}

// Supplies the background brush of the two swatches, which is what shows their colour. For other
// controls it returns 0 and reports the message as not handled.
INT_PTR DFontDialog::OnCtlColorStatic(HWND, UINT, HDC, HWND control, bool* handled) {
  const int id = GetDlgCtrlID(control);
  *handled = id == kTextSwatch || id == kBackgroundSwatch;
  if (!*handled) return 0;
  HBRUSH* brush = id == kTextSwatch ? &text_brush_ : &background_brush_;
  // The brush is made on first request and kept for later repaints. The dialog stays its owner, as
  // Windows does not delete a brush returned from this message.
  if (*brush == nullptr) *brush = CreateSolidBrush(id == kTextSwatch ? text_colour_ : background_colour_);
  return reinterpret_cast<INT_PTR>(*brush);
}

INT_PTR DFontDialog::DialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    // The swatches are push buttons here, which ask with WM_CTLCOLORBTN.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
      // The flag is not looked at afterwards: a 0 returned from the dialog procedure already gives
      // other controls their default colours.
      bool handled = false;
      return OnCtlColorStatic(dialog, message, reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam), &handled);
    }
    case WM_DESTROY:
      // The brushes go here, but the message still continues to CommonProc below.
      DeleteBrushes();
      break;
    default:
      break;
  }
  return CommonProc(dialog, message, wparam, lparam, 121, false);
}

}  // namespace quillset
