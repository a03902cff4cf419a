// The paragraph map: the locator's element stack replayed over every character at once.
#include "word/docx/DXmlParagraphMap.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace word {

namespace {

// Records one paragraph while a locator reads it, then answers position queries from that record.
// Begin clears the map and sets the key, the tag and character events fill it, and Finish decides
// whether it may be used. The open elements are held in slots_ as indexes into elements_, and a
// character keeps the index of a copy of that stack in states_, so GetPath can rebuild its path
// without the XML. InsertCharacter keeps a usable map current by shifting its offsets and
// positions in place.
bool Closed(const DXmlPathEntry& entry) { return entry.endTagStart != 0 || entry.endTagEnd != 0; }

}  // namespace

// The key, the runs and the paragraph style go too, so runs and style have to be set after Begin,
// and Usable has to be asked before the key means anything.
void DXmlParagraphMap::Clear() {
  usable_ = false;
  failed_ = false;
  state_changed_ = true;
  depth_ = 0;
  current_state_ = 0;
  tag_offset_ = 0;
  tag_seen_ = false;
  key_ = Key{};
  slots_.clear();
  elements_.clear();
  states_.clear();
  chars_.clear();
  marks_.clear();
  runs_.clear();
  paragraph_style_ = 0;
}

void DXmlParagraphMap::Begin(const Key& key) {
  Clear();
  key_ = key;
}

void DXmlParagraphMap::Finish() {
  // Lookups index chars_ by position minus start, so a paragraph at [10, 15) must have given
  // exactly five characters.
  usable_ = !failed_ && tag_seen_ && chars_.size() == key_.end - key_.start;
  slots_.clear();
  slots_.shrink_to_fit();
  if (!usable_) Clear();
}

void DXmlParagraphMap::OnStartTag(const DXmlPathEntry& entry) {
  if (failed_) return;
  try {
    if (!tag_seen_) {
      tag_seen_ = true;
      tag_offset_ = entry.startTagStart;
    }
    const uint32_t id = static_cast<uint32_t>(elements_.size());
    elements_.push_back(entry);
    // Deeper slots stay when this one is overwritten: a second run replaces slot 1 while slot 2
    // still names the first run's closed text. GetPath tells such leftovers apart by depth and end
    // tag.
    if (depth_ < slots_.size()) {
      slots_[depth_] = id;
    } else {
      slots_.push_back(id);
    }
    ++depth_;
    state_changed_ = true;
  } catch (const std::bad_alloc&) {
    failed_ = true;
  }
}

void DXmlParagraphMap::OnEndTag(uint32_t tag_start, uint32_t tag_end, uint32_t running) {
  if (failed_ || depth_ == 0) return;
  // The slot outlives its element because a character made from the end tag itself still has to
  // find it.
  --depth_;
  state_changed_ = true;
  if (depth_ >= slots_.size()) return;
  DXmlPathEntry& entry = elements_[slots_[depth_]];
  if (Closed(entry)) return;
  entry.closePosition = running;
  entry.endTagStart = tag_start;
  entry.endTagEnd = tag_end;
}

void DXmlParagraphMap::OnCharacter(uint16_t code, uint32_t offset, uint32_t length, uint32_t running) {
  if (failed_) return;
  try {
    // A snapshot is stored only if a tag came since the last one, so the characters of one text
    // share it. With elements 0, 1 and 2 open, states_ gains 3, 3, 0, 1, 2.
    if (state_changed_) {
      current_state_ = static_cast<uint32_t>(states_.size());
      states_.push_back(depth_);
      states_.push_back(static_cast<uint32_t>(slots_.size()));
      states_.insert(states_.end(), slots_.begin(), slots_.end());
      state_changed_ = false;
    }
    chars_.push_back({offset, length, current_state_, code});
    if (code == 19 || code == 20 || code == 21) marks_.emplace_back(running, static_cast<char16_t>(code));
  } catch (const std::bad_alloc&) {
    failed_ = true;
    return;
  }
  // A closed element whose end tag is this character's bytes (a paragraph's mark) counts it.
  if (depth_ < slots_.size()) {
    DXmlPathEntry& entry = elements_[slots_[depth_]];
    if (entry.endTagStart == offset) ++entry.closePosition;
  }
}

// The position must lie within the key's bounds of a usable map; it is not checked here. Kinds of
// element that are not found stay zeroed.
void DXmlParagraphMap::GetPath(uint32_t position, DXmlPathRecord* record, uint16_t* code) const {
  std::memset(record, 0, sizeof *record);
  const Character& c = chars_[position - key_.start];
  record->foundOffset = c.offset;
  record->foundLength = c.length;
  record->target = position;
  *code = c.code;
  const uint32_t depth = states_[c.state];
  const uint32_t count = states_[c.state + 1];
  const uint32_t* ids = states_.data() + c.state + 2;
  // The open elements, and the closed ones left on the stack whose end tag is the character's
  // bytes; of each kind the innermost.
  for (uint32_t k = 0; k < count; ++k) {
    const DXmlPathEntry& entry = elements_[ids[k]];
    if (k >= depth && entry.endTagStart != c.offset) continue;
    if (entry.kind == kPathElementParagraph) record->paragraph = entry;
    else if (entry.kind == kPathElementRun) record->run = entry;
    else if (entry.kind == kPathElementText) record->text = entry;
  }
}

// The search needs runs_ sorted by start. With runs [10, 14) and [14, 20), position 14 gives the
// second and position 20 gives null.
const DXmlParagraphMap::Run* DXmlParagraphMap::RunAt(uint32_t position) const {
  auto after = std::upper_bound(runs_.begin(), runs_.end(), position,
                                [](uint32_t p, const Run& run) { return p < run.start; });
  if (after == runs_.begin()) return nullptr;
  const Run& run = *(after - 1);
  return position < run.end ? &run : nullptr;
}

bool DXmlParagraphMap::InsertCharacter(uint32_t position, uint32_t offset, uint32_t length, uint16_t code) {
  if (!usable_ || position < key_.start || position >= key_.end) {
    Clear();
    return false;
  }
  const uint32_t at = position - key_.start;
  const uint32_t neighbour = at > 0 ? at - 1 : at;
  try {
    // The new character shares its neighbour's snapshot, so states_ needs no new entry. Nothing
    // after this insertion allocates.
    chars_.insert(chars_.begin() + at, Character{offset, length, chars_[neighbour].state, code});
  } catch (const std::bad_alloc&) {
    Clear();
    return false;
  }
  for (size_t i = at + 1; i < chars_.size(); ++i) {
    if (chars_[i].offset >= offset) chars_[i].offset += length;
  }
  // Tags from the offset on move; an element whose tag follows the new character counts it.
  for (DXmlPathEntry& entry : elements_) {
    // Starts move at the offset itself, ends only beyond it: with one byte put in at 50, a start
    // tag ending at 50 stays and an end tag starting at 50 moves to 51. A paragraph mark and its
    // end tag move together, which keeps the equality GetPath tests.
    if (entry.startTagStart >= offset) {
      entry.startTagStart += length;
      ++entry.openPosition;
    }
    if (entry.startTagEnd > offset) entry.startTagEnd += length;
    if (Closed(entry)) {
      if (entry.endTagStart >= offset) {
        entry.endTagStart += length;
        ++entry.closePosition;
      }
      if (entry.endTagEnd > offset) entry.endTagEnd += length;
    }
  }
  if (tag_offset_ >= offset) tag_offset_ += length;
  for (auto& mark : marks_) {
    if (mark.first >= position) ++mark.first;
  }
  // The run of the character the new one continues grows; the runs after it move.
  const uint32_t continued = at > 0 ? position - 1 : position;
  // With runs [10, 14) and [14, 20), a character put in at 14 continues position 13, giving [10,
  // 15) and [15, 21).
  for (Run& run : runs_) {
    if (run.start <= continued && continued < run.end) {
      ++run.end;
    } else if (run.start > continued) {
      ++run.start;
      ++run.end;
    }
  }
  // The key's revision is left as it was; SetRevision changes it.
  ++key_.end;
  return true;
}

}  // namespace word
