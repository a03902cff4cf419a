// The element record: copies of one tag's name and attributes, formatted back to tag text.
#include "word/docx/XmlElementRecord.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/GeneralErrors.h"
#include "word/docx/XmlText.h"

namespace word {

namespace {

// A zero-terminated copy of length bytes, or null when it cannot be had.
char* CopyBytes(const char* bytes, uint32_t length) {
  // One byte more than the text is allocated, so names and values can go to strlen and strtoll
  // even though their lengths are kept beside them. Widening to size_t before the addition keeps a
  // length of 0xFFFFFFFF from wrapping to 0 where size_t has 64 bits.
  char* copy = static_cast<char*>(std::malloc(size_t{length} + 1));
  if (copy == nullptr) return nullptr;
  // A zero length may come with a null pointer, which memcpy must not be given. The result is then
  // an empty text, so null stands only for a failed allocation.
  if (length != 0) std::memcpy(copy, bytes, length);
  copy[length] = 0;
  return copy;
}

// The result of a failed copy.
constexpr QRESULT kCopyFailed = 1;

}  // namespace

// Overwrites the pointers without freeing them, so it suits a record that owns nothing yet, as in
// the constructor; a filled record is emptied with Clear.
void XmlElementRecord::Init() {
  name_length_ = 0;
  name_ = nullptr;
  attribute_count_ = 0;
  attributes_ = nullptr;
}

QRESULT XmlElementRecord::SetName(const char* name, uint32_t length, int32_t kind) {
  if (name == nullptr) return kOk;
  // The old attributes and name are given up before the new copy is tried: a failure leaves a
  // record without a name, and name must not point into this record.
  ClearAttributes();
  std::free(name_);
  name_length_ = 0;
  kind_ = kind;
  name_ = CopyBytes(name, length);
  if (name_ == nullptr) return kCopyFailed;
  name_length_ = length;
  return kOk;
}

QRESULT XmlElementRecord::SetFromToken(const DXmlToken* token) {
  if (token == nullptr) return generalErrNULLPointer;
  kind_ = token->kind;
  ClearAttributes();
  // Attributes are appended in token order without a search for duplicates; if a name is repeated,
  // FindAttribute later returns the first of them.
  for (uint32_t i = 0; i < token->attributeCount && token->attributes != nullptr; ++i) {
    const DXmlAttribute& attribute = token->attributes[i];
    QRESULT result = AddAttribute(attribute.name, attribute.nameLength, attribute.value,
                                  attribute.valueLength);
    if (result != kOk) return result;
  }
  std::free(name_);
  name_length_ = 0;
  name_ = CopyBytes(token->text != nullptr ? token->text : "", token->textLength);
  if (name_ == nullptr) return kCopyFailed;
  name_length_ = token->text != nullptr ? token->textLength : 0;
  return kOk;
}

uint32_t XmlElementRecord::FindAttribute(const char* name, uint32_t name_length) const {
  for (uint32_t i = 0; i < attribute_count_; ++i) {
    const XmlAttributeEntry& entry = attributes_[i];
    // The lengths are compared first, so memcmp reads no further than the entry's own name.
    if (entry.nameLength == name_length && std::memcmp(entry.name, name, name_length) == 0) {
      return i;
    }
  }
  return attribute_count_;
}

QRESULT XmlElementRecord::AddAttribute(const char* name, uint32_t name_length, const char* value,
                                       uint32_t value_length) {
  void* block = std::realloc(attributes_, (size_t{attribute_count_} + 1) * sizeof(XmlAttributeEntry));
  if (block == nullptr) return kCopyFailed;
  // realloc may have moved the block, so the pointer is stored before the text copies can fail.
  // After such a failure the extra slot is not counted, and the next call reallocates to the same
  // size.
  attributes_ = static_cast<XmlAttributeEntry*>(block);
  char* name_copy = CopyBytes(name, name_length);
  char* value_copy = CopyBytes(value, value_length);
  if (name_copy == nullptr || value_copy == nullptr) {
    std::free(name_copy);
    std::free(value_copy);
    return kCopyFailed;
  }
  attributes_[attribute_count_++] = {name_copy, name_length, value_copy, value_length};
  return kOk;
}

QRESULT XmlElementRecord::SetAttribute(const char* name, uint32_t name_length, const char* value,
                                       uint32_t value_length) {
  if (name == nullptr || value == nullptr) return generalErrMemoryError;
  uint32_t index = FindAttribute(name, name_length);
  if (index == attribute_count_) return AddAttribute(name, name_length, value, value_length);
  // The copy is made before the old value is freed, so a failure leaves the attribute as it was,
  // and value may even be the pointer GetAttribute returned for it.
  char* value_copy = CopyBytes(value, value_length);
  if (value_copy == nullptr) return kCopyFailed;
  std::free(attributes_[index].value);
  attributes_[index].value = value_copy;
  attributes_[index].valueLength = value_length;
  return kOk;
}

QRESULT XmlElementRecord::SetIntAttribute(const char* name, uint32_t name_length, int32_t number) {
  // The longest text, -2147483648, takes 11 characters and the terminator.
  char text[16];
  int length = std::snprintf(text, sizeof text, "%d", number);
  return SetAttribute(name, name_length, text, static_cast<uint32_t>(length));
}

// The returned text belongs to the record and is good only until that attribute is replaced or
// removed or the attributes are cleared.
const char* XmlElementRecord::GetAttribute(const char* name) const {
  if (name == nullptr) return nullptr;
  uint32_t index = FindAttribute(name, static_cast<uint32_t>(std::strlen(name)));
  return index < attribute_count_ ? attributes_[index].value : nullptr;
}

int32_t XmlElementRecord::GetIntAttribute(const char* name) const {
  const char* value = GetAttribute(name);
  if (value == nullptr) return 0;
  // Read as a decimal number, stopping at the first byte that is not a digit; out-of-range
  // values are clamped instead of overflowing.
  long long number = std::strtoll(value, nullptr, 10);
  // Without the clamp the cast would not keep the value: 3000000000 gives 2147483647 here.
  if (number > INT32_MAX) return INT32_MAX;
  if (number < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(number);
}

QRESULT XmlElementRecord::RemoveAttribute(const char* name, uint32_t name_length) {
  if (name == nullptr) return kOk;
  uint32_t index = FindAttribute(name, name_length);
  if (index == attribute_count_) return kOk;
  std::free(attributes_[index].name);
  std::free(attributes_[index].value);
  // The entries behind the removed one move down, which keeps their order: with 4 attributes and
  // index 1, two entries move. The block is not shrunk, since AddAttribute sizes it from the
  // count.
  std::memmove(attributes_ + index, attributes_ + index + 1,
               (attribute_count_ - index - 1) * sizeof(XmlAttributeEntry));
  --attribute_count_;
  return kOk;
}

void XmlElementRecord::ClearAttributes() {
  for (uint32_t i = 0; i < attribute_count_; ++i) {
    std::free(attributes_[i].name);
    std::free(attributes_[i].value);
  }
  std::free(attributes_);
  attributes_ = nullptr;
  attribute_count_ = 0;
}

void XmlElementRecord::Clear() {
  ClearAttributes();
  std::free(name_);
  name_ = nullptr;
  name_length_ = 0;
  kind_ = kNoKind;
}

QRESULT XmlElementRecord::Format(int32_t kind, uint8_t** block, uint32_t* length) const {
  if (block == nullptr || length == nullptr) return generalErrMemoryError;
  // On these early returns *block and *length stay untouched, so a caller must have set both
  // beforehand, as InsertInto does with null and 0.
  if (kind_ != xmlKindStartTag && kind_ != xmlKindEndTag && kind_ != xmlKindEmptyTag) return kOk;
  if (kind != xmlKindStartTag && kind != xmlKindEndTag && kind != xmlKindEmptyTag) return kOk;
  uint64_t size;
  if (kind == xmlKindEndTag) {
    size = uint64_t{name_length_} + 3;
  } else {
    size = uint64_t{name_length_} + (kind == xmlKindEmptyTag ? 3 : 2);
    for (uint32_t i = 0; i < attribute_count_; ++i) {
      // The 4 bytes are the space, the equals sign and two quotes. An empty element w:b with w:val
      // of 0 takes 3 + 3 + (5 + 1 + 4) = 16 bytes.
      size += uint64_t{attributes_[i].nameLength} + attributes_[i].valueLength + 4;
    }
  }
  // The sum is kept in 64 bits so that a tag text too long for *length fails instead of wrapping.
  // *block must be null or come from malloc, as realloc takes it over.
  void* grown = size <= UINT32_MAX ? std::realloc(*block, size) : nullptr;
  if (grown == nullptr) {
    // A failed realloc leaves the old block allocated, so it is freed here and the caller is left
    // with null and 0.
    std::free(*block);
    *block = nullptr;
    *length = 0;
    return generalErrMemoryError;
  }
  uint8_t* out = static_cast<uint8_t*>(grown);
  std::memset(out, 0, size);
  *block = out;
  auto put = [&out](const void* bytes, uint32_t count) {
    // After a failed SetName the name is null with length 0, and memcpy must not see that pointer.
    if (count != 0) std::memcpy(out, bytes, count);
    out += count;
  };
  // XML allows no attributes in an end tag, so those of the record are left out of both the size
  // and the text.
  if (kind == xmlKindEndTag) {
    put("</", 2);
    put(name_, name_length_);
    put(">", 1);
  } else {
    put("<", 1);
    put(name_, name_length_);
    for (uint32_t i = 0; i < attribute_count_; ++i) {
      put(" ", 1);
      put(attributes_[i].name, attributes_[i].nameLength);
      put("=\"", 2);
      put(attributes_[i].value, attributes_[i].valueLength);
      put("\"", 1);
    }
    if (kind == xmlKindEmptyTag) put("/>", 2);
    else put(">", 1);
  }
  *length = static_cast<uint32_t>(size);
  return kOk;
}

QRESULT XmlElementRecord::FormatOwnKind(uint8_t** block, uint32_t* length) const {
  return Format(kind_, block, length);
}

QRESULT XmlElementRecord::InsertInto(uint32_t offset, uint8_t** buffer, uint32_t* length) const {
  if (buffer == nullptr || length == nullptr) return generalErrInvalidParameter;
  if (offset > *length) return generalErrInvalidParameter;
  uint8_t* text = nullptr;
  uint32_t text_length = 0;
  QRESULT result = FormatOwnKind(&text, &text_length);
  if (result == kOk) {
    result = InsertBufferBytes(offset, text, text_length, buffer, length);
    if (result != kOk) result = generalErrMemoryError;
  }
  // The formatted text is a temporary of this call and is freed on success and failure alike.
  std::free(text);
  return result;
}

QRESULT XmlElementRecord::AppendTo(uint8_t** buffer, uint32_t* length) const {
  // InsertInto makes the same test, but *length is read here first to serve as the offset.
  if (buffer == nullptr || length == nullptr) return generalErrInvalidParameter;
  return InsertInto(*length, buffer, length);
}

}  // namespace word
