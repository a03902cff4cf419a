// XmlElementRecord: one XML tag held apart from its part so that it can be changed (names,
// attributes, kind) and formatted back to tag text; names and values stay the document's raw
// bytes, entity references included, and nothing is escaped on the way out.
#pragma once

#include <cstdint>

#include "common/DXmlTokenizer.h"
#include "common/ResultCode.h"

namespace word {

struct XmlAttributeEntry {
  char* name;  // zero-terminated copies
  uint32_t nameLength;
  char* value;
  uint32_t valueLength;
};

class XmlElementRecord {
 public:
  // The kind after Clear: no tag.
  static constexpr int32_t kNoKind = 0x7FFF7FFF;

  XmlElementRecord() { Init(); }
  ~XmlElementRecord() { Clear(); }
  XmlElementRecord(const XmlElementRecord&) = delete;
  XmlElementRecord& operator=(const XmlElementRecord&) = delete;

  // No name, no attributes; the kind is left as it is (owns nothing afterwards).
  void Init();
  // Copies the name, drops every attribute and sets the kind; a null name does nothing.
  // 1 when the copy cannot be had (the kind is set all the same).
  QRESULT SetName(const char* name, uint32_t length, int32_t kind);
  // The kind, then every attribute in order, then the name of a tokenizer token.
  // 0x7370003 for a null token; 1 when a copy cannot be had (what was copied stays).
  QRESULT SetFromToken(const DXmlToken* token);
  // Replaces the value in place, or adds the attribute at the end.
  // 0x7370001 for a null name or value; 1 when a copy cannot be had.
  QRESULT SetAttribute(const char* name, uint32_t name_length, const char* value,
                       uint32_t value_length);
  QRESULT SetIntAttribute(const char* name, uint32_t name_length, int32_t number);
  // The value of the attribute named by the zero-terminated name, or null.
  const char* GetAttribute(const char* name) const;
  // That value as a decimal number; 0 when absent.
  int32_t GetIntAttribute(const char* name) const;
  // Succeeds also when there is no such attribute.
  QRESULT RemoveAttribute(const char* name, uint32_t name_length);
  void ClearAttributes();
  // Frees attributes and name; the kind becomes kNoKind.
  void Clear();

  // Writes the tag text of kind (2 start, 4 end, 5 empty element) into *block, reallocated to
  // exactly its length (not zero-terminated).  Nothing is written, and 0 returned, when the
  // record's own kind is not a tag.  0x7370001 for a null out pointer or a failed allocation.
  QRESULT Format(int32_t kind, uint8_t** block, uint32_t* length) const;
  QRESULT FormatOwnKind(uint8_t** block, uint32_t* length) const;
  // The record's own tag text inserted into a byte buffer at offset; 0x7370001 when the buffer
  // cannot grow, 0x7370004 for an offset past its end.
  QRESULT InsertInto(uint32_t offset, uint8_t** buffer, uint32_t* length) const;
  // 0x7370004 when either pointer is null.
  QRESULT AppendTo(uint8_t** buffer, uint32_t* length) const;

  int32_t Kind() const { return kind_; }
  const char* Name() const { return name_; }
  uint32_t NameLength() const { return name_length_; }
  uint32_t AttributeCount() const { return attribute_count_; }
  const XmlAttributeEntry* Attributes() const { return attributes_; }

 private:
  // The index of the attribute of that name, or attribute_count_.
  uint32_t FindAttribute(const char* name, uint32_t name_length) const;
  // Appends a copy of the attribute; 1 when a copy cannot be had.
  QRESULT AddAttribute(const char* name, uint32_t name_length, const char* value,
                       uint32_t value_length);

  int32_t kind_ = kNoKind;
  uint32_t name_length_;
  char* name_;
  uint32_t attribute_count_;
  XmlAttributeEntry* attributes_;
};

}  // namespace word
