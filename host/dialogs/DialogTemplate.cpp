// Bounded reading of the platform's dialog template layouts.
#include "host/dialogs/DialogTemplate.h"

namespace host::dialogs {
namespace {

// Reads little-endian fields from a byte block, moving one position forward and failing instead of
// passing the end. ParseDialogTemplate runs a single Reader through the header, the optional font
// and then each item by ReadItem, so the calls must follow the layout's field order. Positions
// count from the block's start, which is what Align4 rounds against.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool U16(uint16_t* value) {
    // pos_ never passes size_, so the subtraction cannot wrap; comparing pos_ + 2 with size_ could
    // overflow instead.
    if (size_ - pos_ < 2) return false;
    *value = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
  }
  // The low word comes first. When only two bytes are left the low word is already consumed, so a
  // failed read ends the parse and is not retried.
  bool U32(uint32_t* value) {
    uint16_t low, high;
    if (!U16(&low) || !U16(&high)) return false;
    *value = low | (static_cast<uint32_t>(high) << 16);
    return true;
  }
  bool I16(int16_t* value) {
    uint16_t raw;
    if (!U16(&raw)) return false;
    *value = static_cast<int16_t>(raw);
    return true;
  }
  bool Byte(uint8_t* value) {
    if (pos_ >= size_) return false;
    *value = data_[pos_++];
    return true;
  }
  // A zero-terminated UTF-16 text.
  bool Text(std::u16string* text) {
    // Fails on a text without its terminator inside the block, and on more than 4096 units before
    // it.
    text->clear();
    for (;;) {
      uint16_t unit;
      if (!U16(&unit)) return false;
      if (unit == 0) return true;
      if (text->size() >= 4096) return false;
      text->push_back(static_cast<char16_t>(unit));
    }
  }
  // The first word decides the form: 0xFFFF is followed by an ordinal, 0 is an empty name, and any
  // other value is already the first character of a name.
  bool NameOrOrd(NameOrOrdinal* field) {
    uint16_t first;
    if (!U16(&first)) return false;
    if (first == 0xFFFF) {
      field->is_ordinal = true;
      return U16(&field->ordinal);
    }
    field->is_ordinal = false;
    if (first == 0) {
      field->name.clear();
      return true;
    }
    // The word just read belongs to the name, so step back and let Text read it again with the
    // rest.
    pos_ -= 2;
    return Text(&field->name);
  }
  bool Align4() {
    // Rounds up to the next multiple of four: 22 becomes 24, and 24 stays. Padding that would
    // reach past the end counts as a cut-short template.
    size_t aligned = (pos_ + 3) & ~static_cast<size_t>(3);
    if (aligned > size_) return false;
    pos_ = aligned;
    return true;
  }
  bool Bytes(size_t count, std::vector<uint8_t>* out) {
    // Compared with what is left rather than by adding to pos_, so that a large count cannot
    // overflow the sum.
    if (count > size_ - pos_) return false;
    out->assign(data_ + pos_, data_ + pos_ + count);
    pos_ += count;
    return true;
  }
  size_t pos() const { return pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Each item starts on a 4-byte boundary. The extended form puts a help id first, swaps the two
// styles and has a 32-bit id; the classic form has a 16-bit one.
bool ReadItem(Reader& in, bool extended, DialogItemTemplate* item) {
  if (!in.Align4()) return false;
  if (extended) {
    uint32_t help_id;
    // The help id is read only to step over it; the item keeps no copy.
    if (!in.U32(&help_id) || !in.U32(&item->ex_style) || !in.U32(&item->style)) return false;
  } else {
    if (!in.U32(&item->style) || !in.U32(&item->ex_style)) return false;
  }
  if (!in.I16(&item->x) || !in.I16(&item->y) || !in.I16(&item->cx) || !in.I16(&item->cy)) {
    return false;
  }
  if (extended) {
    if (!in.U32(&item->id)) return false;
  } else {
    uint16_t id;
    if (!in.U16(&id)) return false;
    item->id = id;
  }
  if (!in.NameOrOrd(&item->class_name) || !in.NameOrOrd(&item->text)) return false;
  uint16_t extra;
  if (!in.U16(&extra)) return false;
  // The classic form counts the word itself in some writers; both read the bytes that follow.
  return in.Bytes(extra, &item->creation_data);
}

}  // namespace

std::u16string DialogItemTemplate::ClassName() const {
  // A class given by name is returned as it stands; an ordinal outside the table gives an empty
  // name.
  if (!class_name.is_ordinal) return class_name.name;
  switch (class_name.ordinal) {
    case kClassButton: return u"BUTTON";
    case kClassEdit: return u"EDIT";
    case kClassStatic: return u"STATIC";
    case kClassListBox: return u"LISTBOX";
    case kClassScrollBar: return u"SCROLLBAR";
    case kClassComboBox: return u"COMBOBOX";
  }
  return u"";
}

// Builds the result in a local template and moves it to out only at the end, so a failed parse
// leaves out and used untouched.
bool ParseDialogTemplate(const uint8_t* data, size_t size, DialogTemplate* out, size_t* used) {
  if (data == nullptr) return false;
  Reader in(data, size);
  DialogTemplate dialog;
  uint16_t first, second;
  if (!in.U16(&first) || !in.U16(&second)) return false;
  uint16_t count;
  // The two forms differ in their first four bytes. In the classic form those bytes are the style
  // itself, so they are joined again below: words 0x00C0 and 0x80C8 give style 0x80C800C0.
  if (first == 1 && second == 0xFFFF) {
    dialog.extended = true;
    uint32_t help_id;
    if (!in.U32(&help_id) || !in.U32(&dialog.ex_style) || !in.U32(&dialog.style)) return false;
  } else {
    dialog.style = first | (static_cast<uint32_t>(second) << 16);
    if (!in.U32(&dialog.ex_style)) return false;
  }
  if (!in.U16(&count) || !in.I16(&dialog.x) || !in.I16(&dialog.y) || !in.I16(&dialog.cx) ||
      !in.I16(&dialog.cy)) {
    return false;
  }
  // Checked before the items are allocated, so the count word alone cannot ask for a large array.
  if (count > 1000) return false;
  if (!in.NameOrOrd(&dialog.menu) || !in.NameOrOrd(&dialog.class_name) || !in.Text(&dialog.title)) {
    return false;
  }
  // The font fields are present only with this style bit. Skipping or reading them wrongly would
  // shift the items that follow.
  if (dialog.style & kDsSetFont) {
    dialog.has_font = true;
    if (!in.U16(&dialog.point_size)) return false;
    // Weight, italic and charset exist only in the extended form; a classic template keeps weight
    // 0, which CreateFromTemplate turns into 400.
    if (dialog.extended) {
      uint8_t italic, charset;
      if (!in.U16(&dialog.weight) || !in.Byte(&italic) || !in.Byte(&charset)) return false;
      dialog.italic = italic != 0;
    }
    if (!in.Text(&dialog.face)) return false;
  }
  dialog.items.resize(count);
  for (auto& item : dialog.items) {
    if (!ReadItem(in, dialog.extended, &item)) return false;
  }
  if (used) *used = in.pos();
  *out = std::move(dialog);
  return true;
}

}  // namespace host::dialogs
