// DXmlElementPath: watches the tokens and characters of one paragraph as the body reader walks
// it and records, for one wanted character position, the bytes of that character's XML and
// the innermost "w:p", "w:r" and "w:t" elements around it, where the in-place writer puts new
// bytes.
#pragma once

#include <cstdint>

#include "common/DXmlTokenizer.h"
#include "common/ResultCode.h"

namespace word {

enum : uint32_t {
  kPathElementOther = 0,
  kPathElementParagraph = 1,  // w:p
  kPathElementRun = 2,        // w:r
  kPathElementText = 3,       // w:t
};

// One open or closed element; offsets are in the part (the paragraph's base added).
struct DXmlPathEntry {
  uint32_t startTagStart;
  uint32_t startTagEnd;
  uint32_t endTagStart;  // 0 and 0 until the end tag is seen
  uint32_t endTagEnd;
  uint32_t openPosition;   // the running position when the element opened
  uint32_t closePosition;  // and when it closed
  uint32_t preserveSpace;  // 1 for a w:t with xml:space="preserve"
  uint32_t kind;
};

// The locator's result: the last w:p, w:r and w:t entries, then the found bytes and target.
struct DXmlPathRecord {
  DXmlPathEntry paragraph;
  DXmlPathEntry run;
  DXmlPathEntry text;
  uint32_t foundOffset;
  uint32_t foundLength;
  uint32_t reserved;
  uint32_t target;
};
static_assert(sizeof(DXmlPathRecord) == 28 * 4, "the path record is 28 words");

class DXmlParagraphMap;

class DXmlElementPath {
 public:
  DXmlElementPath() = default;
  ~DXmlElementPath() { Free(); }
  DXmlElementPath(const DXmlElementPath&) = delete;
  DXmlElementPath& operator=(const DXmlElementPath&) = delete;

  // Starts over for target; 0x73703FD when the stack cannot be made.
  QRESULT Init(uint32_t target, uint32_t first_position, uint32_t base_offset);
  // Feeds one token; 0x7370001 when the stack cannot grow.
  QRESULT OnToken(const DXmlToken* token);
  // The reader left an element without feeding its end tag.
  void PopElement();
  // Feeds one character with its byte offset in the paragraph's XML and byte length.
  void OnCharacter(uint16_t code, uint32_t offset, uint32_t length);
  void GetPath(DXmlPathRecord* record) const;
  // Every later token and character is also given to the map (null: none).
  void SetRecorder(DXmlParagraphMap* map) { recorder_ = map; }
  uint32_t Count() const { return entries_ != nullptr ? count_ : 0; }
  const DXmlPathEntry* EntryAt(uint32_t index) const {
    return index < Count() ? entries_ + index : nullptr;
  }
  void Free();

  bool Found() const { return found_ != 0; }
  uint16_t CharacterCode() const { return code_; }
  uint32_t FoundOffset() const { return found_offset_; }
  uint32_t FoundLength() const { return found_length_; }
  uint32_t Depth() const { return depth_; }

 private:
  // Writes the entry at index (overwriting a closed element's) or appends it there.
  QRESULT PutEntry(uint32_t index, const DXmlPathEntry& entry);
  void RemoveEntry(uint32_t index);

  uint32_t target_ = 0;
  uint16_t code_ = 0;
  uint32_t found_offset_ = 0;
  uint32_t found_length_ = 0;
  uint8_t found_ = 0;
  uint32_t first_position_ = 0;
  uint32_t base_offset_ = 0;
  uint32_t running_ = 0;
  uint32_t depth_ = 0;
  DXmlPathEntry* entries_ = nullptr;
  uint32_t count_ = 0;
  uint32_t capacity_ = 0;
  DXmlParagraphMap* recorder_ = nullptr;
};

}  // namespace word
