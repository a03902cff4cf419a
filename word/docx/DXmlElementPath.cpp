// The element-path locator of one paragraph.
#include "word/docx/DXmlElementPath.h"

#include <cstdlib>
#include <cstring>

#include "common/GeneralErrors.h"
#include "word/docx/DXmlParagraphMap.h"
#include "word/docx/DocxErrors.h"
#include "word/docx/XmlIds.h"

namespace word {

namespace {

// The length test comes first so that memcmp reads three bytes only from a name that has them. The
// name passed in must itself be three bytes long.
bool NameIs(const DXmlToken* token, const char* name) {
  return token->textLength == 3 && token->text != nullptr && std::memcmp(token->text, name, 3) == 0;
}

// The match is on the literal prefix and name, so an element written with any other prefix counts
// as kPathElementOther. Such an element still takes a level in the path.
uint32_t ElementKind(const DXmlToken* token) {
  if (NameIs(token, "w:p")) return kPathElementParagraph;
  if (NameIs(token, "w:r")) return kPathElementRun;
  if (NameIs(token, "w:t")) return kPathElementText;
  return kPathElementOther;
}

uint32_t PreservesSpace(const DXmlToken* token) {
  const DXmlAttribute* space = FindXmlAttributeEntry(token, "xml:space");
  return space != nullptr && space->valueLength == 8 && std::memcmp(space->value, "preserve", 8) == 0
             ? 1
             : 0;
}

}  // namespace

// Leaves the locator as if newly made as far as the stack goes, so Init can call it before each
// paragraph and the destructor can call it again without harm.
void DXmlElementPath::Free() {
  std::free(entries_);
  entries_ = nullptr;
  count_ = 0;
  capacity_ = 0;
}

// The recorder is not reset here, so a map set earlier keeps receiving tokens after a restart.
QRESULT DXmlElementPath::Init(uint32_t target, uint32_t first_position, uint32_t base_offset) {
  Free();
  target_ = target;
  code_ = 0;
  found_offset_ = 0;
  found_length_ = 0;
  found_ = 0;
  first_position_ = first_position;
  running_ = first_position;
  base_offset_ = base_offset;
  depth_ = 0;
  entries_ = static_cast<DXmlPathEntry*>(std::malloc(sizeof(DXmlPathEntry)));
  if (entries_ == nullptr) return docxErrOutOfMemory;
  capacity_ = 1;
  return kOk;
}

// The index is the element's depth. A sibling that opens at a depth already used overwrites the
// closed element there, while an index beyond count_ would leave a gap and is refused.
QRESULT DXmlElementPath::PutEntry(uint32_t index, const DXmlPathEntry& entry) {
  if (index > count_) return generalErrInvalidParameter;
  if (index < count_) {
    entries_[index] = entry;
    return kOk;
  }
  if (count_ == capacity_) {
    // Capacity doubles from 1 to 2, 4 and so on. The limit keeps the byte size within 32 bits, and
    // a failed realloc leaves the old block and its entries in place.
    uint64_t capacity = capacity_ == 0 ? 1 : uint64_t{capacity_} * 2;
    void* block = capacity <= UINT32_MAX / sizeof(DXmlPathEntry)
                      ? std::realloc(entries_, capacity * sizeof(DXmlPathEntry))
                      : nullptr;
    if (block == nullptr) return generalErrMemoryError;
    entries_ = static_cast<DXmlPathEntry*>(block);
    capacity_ = static_cast<uint32_t>(capacity);
  }
  entries_[count_++] = entry;
  return kOk;
}

// The index must be below count_, or the unsigned length of the move would wrap.
void DXmlElementPath::RemoveEntry(uint32_t index) {
  std::memmove(entries_ + index, entries_ + index + 1, (count_ - index - 1) * sizeof(DXmlPathEntry));
  --count_;
}

QRESULT DXmlElementPath::OnToken(const DXmlToken* token) {
  if (token == nullptr) return kOk;
  switch (token->kind) {
    case xmlKindStartTag: {
      // Once the character is found the path is frozen: later start tags reach the recorder but
      // add no entry.
      if (!found_ || recorder_ != nullptr) {
        uint32_t kind = ElementKind(token);
        DXmlPathEntry entry = {base_offset_ + token->start, base_offset_ + token->end, 0, 0,
                               running_, 0, kind == kPathElementText ? PreservesSpace(token) : 0,
                               kind};
        if (recorder_ != nullptr) recorder_->OnStartTag(entry);
        QRESULT result = found_ ? kOk : PutEntry(depth_, entry);
        if (result != kOk) return result;
      }
      // Depth is counted even after the find, so that later end tags still pair with their own
      // start tags.
      ++depth_;
      return kOk;
    }
    case xmlKindEndTag: {
      // An end tag without its start (a reader fed part of a paragraph) leaves the depth at 0.
      if (depth_ == 0) return kOk;
      if (recorder_ != nullptr) recorder_->OnEndTag(base_offset_ + token->start, base_offset_ + token->end, running_);
      // Depth drops first because an element opened at depth n has its entry at index n.
      --depth_;
      if (depth_ < count_) {
        DXmlPathEntry& entry = entries_[depth_];
        // Only an entry still open is filled in. After the find, a later sibling at this depth has
        // no entry of its own, and its end tag must not overwrite that of the closed element kept
        // there.
        if (entry.endTagStart == 0 && entry.endTagEnd == 0) {
          entry.closePosition = running_;
          entry.endTagStart = base_offset_ + token->start;
          entry.endTagEnd = base_offset_ + token->end;
        }
      }
      return kOk;
    }
    case xmlKindEmptyTag: {
      // Other empty tags are passed over without touching depth_, since no end tag will follow to
      // bring it back.
      if (!NameIs(token, "w:p") || found_) return kOk;
      if (recorder_ != nullptr) recorder_->OnEmptyParagraph();
      // An empty paragraph: its mark is the element itself.
      found_ = 1;
      code_ = 13;
      found_offset_ = base_offset_ + token->start;
      found_length_ = token->end - token->start;
      DXmlPathEntry entry = {base_offset_ + token->start, base_offset_ + token->end,
                             base_offset_ + token->start, base_offset_ + token->end,
                             running_, running_, 0, kPathElementParagraph};
      return PutEntry(count_, entry);
    }
    default:
      return kOk;
  }
}

// The entry stays with zero end offsets until a sibling overwrites it or the find drops it.
void DXmlElementPath::PopElement() {
  if (depth_ > 0) --depth_;
}

// Each call is one position whatever its byte length: with a first position of 5 and a target of
// 7, the third call is the match, even if an earlier character took five bytes as an entity.
void DXmlElementPath::OnCharacter(uint16_t code, uint32_t offset, uint32_t length) {
  if (recorder_ != nullptr) recorder_->OnCharacter(code, base_offset_ + offset, length, running_);
  if (running_ == target_ && !found_) {
    found_ = 1;
    code_ = code;
    found_offset_ = base_offset_ + offset;
    found_length_ = length;
    // Elements closed earlier in the paragraph leave the path, but one that ends right where
    // the character begins stays.
    for (uint32_t i = count_; i > depth_; --i) {
      if (entries_[i - 1].endTagStart != found_offset_) RemoveEntry(i - 1);
    }
  }
  // A character placed at the end tag of the element just closed counts as inside it. If that
  // element closed at position 12, its closePosition becomes 13.
  if (depth_ < count_ && entries_[depth_].endTagStart == base_offset_ + offset) {
    ++entries_[depth_].closePosition;
  }
  ++running_;
}

void DXmlElementPath::GetPath(DXmlPathRecord* record) const {
  if (record == nullptr) return;
  std::memset(record, 0, sizeof *record);
  record->foundOffset = found_offset_;
  record->foundLength = found_length_;
  record->target = target_;
  // Entries run from outermost to innermost, so a later one of the same kind replaces an earlier
  // one. A kind missing from the path leaves its part of the record zero.
  for (uint32_t i = 0; i < Count(); ++i) {
    const DXmlPathEntry& entry = entries_[i];
    if (entry.kind == kPathElementParagraph) record->paragraph = entry;
    else if (entry.kind == kPathElementRun) record->run = entry;
    else if (entry.kind == kPathElementText) record->text = entry;
  }
}

}  // namespace word
