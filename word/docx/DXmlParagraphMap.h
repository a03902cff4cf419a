// DXmlParagraphMap: what the position queries need of one paragraph, read once from its XML:
// each character's code and bytes and the "w:p", "w:r" and "w:t" elements around it, as an
// element-path locator would give them, the paragraph's field marks, and its runs' direct
// properties with the paragraph's style.  The map is fed the
// locator's own tokens and characters while the paragraph is read, and knows the paragraph
// (story, bounds, byte offset) and the part's revision it holds for; any other change of the
// part makes it stale, and a character typed into a text element is put in place.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "common/ResultCode.h"
#include "word/docx/DXmlElementPath.h"
#include "word/model/PropertyConversion.h"

namespace word {

class DXmlParagraphMap {
 public:
  // Which paragraph of which part revision the map holds.
  struct Key {
    uint32_t story = 0;
    uint32_t start = 0;   // story positions
    uint32_t end = 0;
    uint32_t offset = 0;  // the paragraph's byte offset in the part
    uint32_t revision = 0;
    bool operator==(const Key& other) const {
      return story == other.story && start == other.start && end == other.end && offset == other.offset &&
             revision == other.revision;
    }
  };

  // Starts recording a paragraph; the locator feeding the map counts from key.start.
  void Begin(const Key& key);
  // Ends it: usable when every character of [start, end) was seen and nothing failed.
  void Finish();
  void Clear();
  bool Usable() const { return usable_; }
  const Key& GetKey() const { return key_; }
  void SetRevision(uint32_t revision) { key_.revision = revision; }

  // The locator's events, in part offsets and story positions.
  void OnStartTag(const DXmlPathEntry& entry);
  void OnEndTag(uint32_t tag_start, uint32_t tag_end, uint32_t running);
  void OnEmptyParagraph() { failed_ = true; }
  void OnCharacter(uint16_t code, uint32_t offset, uint32_t length, uint32_t running);

  // The path a locator fed the whole paragraph gives for a position of it.
  void GetPath(uint32_t position, DXmlPathRecord* record, uint16_t* code) const;
  uint16_t CodeAt(uint32_t position) const { return chars_[position - key_.start].code; }
  // The part offset of the first byte of the character's XML, and of the paragraph's tag.
  uint32_t OffsetAt(uint32_t position) const { return chars_[position - key_.start].offset; }
  uint32_t TagOffset() const { return tag_offset_; }
  // The field marks (19, 20, 21), by position.
  const std::vector<std::pair<uint32_t, char16_t>>& FieldMarks() const { return marks_; }

  // A run of the paragraph (its mark's too) with its direct properties as its XML gives them.
  struct Run {
    uint32_t start;  // story positions
    uint32_t end;
    ChpRecord direct;
    ChpRecord mask;
    bool deleted;
  };
  std::vector<Run>* MutableRuns() { return &runs_; }
  // The paragraph style its properties name (kNone: none).
  void SetParagraphStyle(uint32_t style) { paragraph_style_ = style; }
  uint32_t ParagraphStyle() const { return paragraph_style_; }
  // The run holding a position; null when none does (a position no run holds).
  const Run* RunAt(uint32_t position) const;

  // One character of length bytes written at the part offset inside the text element of its
  // neighbour (the character before it, or at a paragraph's start the one after): every later
  // byte offset and position moves, the paragraph's end with them.  False when it cannot be
  // kept (the map is then cleared).
  bool InsertCharacter(uint32_t position, uint32_t offset, uint32_t length, uint16_t code);

 private:
  struct Character {
    uint32_t offset;
    uint32_t length;
    uint32_t state;  // index into states_: depth, slot count, the slots' element indexes
    uint16_t code;
  };

  Key key_;
  bool usable_ = false;
  bool failed_ = false;
  bool state_changed_ = true;
  uint32_t depth_ = 0;
  uint32_t current_state_ = 0;
  uint32_t tag_offset_ = 0;
  bool tag_seen_ = false;
  std::vector<uint32_t> slots_;
  std::vector<DXmlPathEntry> elements_;
  std::vector<uint32_t> states_;
  std::vector<Character> chars_;
  std::vector<std::pair<uint32_t, char16_t>> marks_;
  std::vector<Run> runs_;
  uint32_t paragraph_style_ = 0;
};

}  // namespace word
