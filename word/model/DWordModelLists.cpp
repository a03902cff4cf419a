// The number text in front of a list paragraph: the level text of the paragraph's list level
// with each placeholder replaced by that level's current number, counted over the earlier
// paragraphs of the same list in the level cache.
#include <cstring>
#include <memory>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/model/DLvc.h"
#include "word/model/DStoryMap.h"
#include "word/model/DWordModelBase.h"
#include "word/model/ListNumbers.h"
#include "word/model/ModelErrors.h"

namespace word {

namespace {

constexpr uint32_t kLevels = 9;
// Keeps a paragraph out of the count, though a restart flag on the same paragraph is still obeyed.
constexpr uint8_t kLvcNotCounted = kLvcFormat4;
constexpr uint8_t kLvcRestart = kLvcListStart;

uint16_t Read16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }
// Each byte is widened before its shift, since a top byte of 0x80 or more shifted by 24 would not
// fit an int.
uint32_t Read32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

// The level entry held in a level's properties (start value, format, flags, restart limit).
DListLevelEntry EntryOf(const DListLevelProperties& properties) {
  // Gives the paragraph's own level the same form as the entries of the shallower levels, so that
  // CountListNumbers reads one table.
  DListLevelEntry entry{};
  entry.start_value = Read32(properties.bytes);
  entry.number_format = properties.bytes[4];
  entry.flags = properties.bytes[5];
  entry.extra = properties.bytes[26];
  return entry;
}

// The number format byte read as a signed format (255 is "no number").
int32_t FormatOf(const DListLevelEntry& entry) {
  return static_cast<int32_t>(static_cast<int8_t>(entry.number_format)) == -1
             ? kNumberNone
             : static_cast<int32_t>(entry.number_format);
}

}  // namespace

// A paragraph outside any list gives kOk with empty text, and alignment and follow are then not
// written, so a caller that reads them must preset them.
QRESULT DWordModelBase::GetListNumberText(uint32_t story, uint32_t position, VString* text,
                                          uint32_t* alignment, uint32_t* follow) {
  if (text == nullptr) return generalErrInvalidParameter;
  QRESULT result = text->SetWide(u"", 0, kVStringUtf16LE);
  if (result != kOk) return result;
  if (story_map_ == nullptr) return generalErrNotInitialized;
  result = SelectStory(story);
  if (result != kOk) return result;
  const uint32_t at = ToDocument(position);

  PapRecord paragraph;
  result = GetParagraphProperties(at, nullptr, nullptr, &paragraph);
  if (result != kOk) return result;
  const uint16_t list = Read16(paragraph.bytes + kPapListIndex);
  if (list == 0) return kOk;
  const uint32_t level = paragraph.bytes[kPapListLevel];
  if (level >= kLevels) return modelErrNotInTable;

  DListLevelProperties properties{};
  char16_t* level_text = nullptr;
  uint32_t length = 0;
  uint8_t value = 0;
  result = GetListLevelText(list, level, &properties, &level_text, &length, &value);
  // Takes ownership before the result is checked, so the text is freed on the error path too.
  std::unique_ptr<char16_t[]> owned(level_text);
  if (result != kOk) return result;

  DListLevelEntry table[kLevels] = {};
  for (uint32_t l = 0; l < level && result == kOk; ++l) result = GetListLevelEntry(list, l, &table[l]);
  if (result != kOk) return result;
  table[level] = EntryOf(properties);

  uint32_t numbers[kLevels] = {};
  result = CountListNumbers(at, table, numbers);
  if (result != kOk) return result;

  const bool bullet = table[level].number_format == kNumberBullet;
  for (uint32_t i = 0; i < length && result == kOk; ++i) {
    char16_t unit = level_text[i];
    // A bullet unit from 0xF000 to 0xF0FF loses its top four bits: 0xF0B7 becomes 0x00B7.
    if (bullet && (unit & 0xFF00) == 0xF000) unit = static_cast<char16_t>(unit & 0x0FFF);
    // Units 0 to 8 are placeholders that name a level. With decimal formats and numbers 2 and 3,
    // the units 0, '.', 1, '.' give "2.3.".
    if (unit < kLevels) {
      result = FormatListNumber(numbers[unit], FormatOf(table[unit]), text);
    } else {
      result = text->AppendWideChar(unit, kVStringUtf16LE);
    }
  }
  if (alignment != nullptr) *alignment = table[level].flags & 3u;
  if (follow != nullptr) *follow = properties.bytes[kListLevelFollowOffset];
  return result;
}

// Walks the level cache backwards from the paragraph, itself included, over elements with its
// list_id. Their list_value may differ, and it tells whose start value applies. levels and numbers
// need nine entries; numbers deeper than the paragraph's level stay 0.
QRESULT DWordModelBase::CountListNumbers(uint32_t position, const DListLevelEntry* levels,
                                         uint32_t* numbers) {
  uint32_t counters[kLevels] = {};
  uint16_t recorded[kLevels] = {};
  // A level's count fixed, with the list it was counted in, where the walk went on past it.
  bool cached[kLevels] = {};
  uint32_t cache[kLevels] = {};
  uint16_t cache_list[kLevels] = {};
  uint32_t bound = kLevels;
  uint32_t previous = 0;
  for (uint32_t l = 0; l < kLevels; ++l) numbers[l] = 0;

  DLvc* lvc = GetLevelCache();
  if (lvc == nullptr) return generalErrNULLPointer;
  uint32_t index = 0;
  QRESULT result = lvc->FindIndex(position, &index);
  if (result != kOk) return result;
  DLvcElement own{};
  result = lvc->GetElement(index, &own);
  if (result != kOk) return result;
  uint32_t level = own.flags >> 4;
  if (level >= kLevels) level = kLevels - 1;

  if (own.list_value != 0) {
    uint32_t last = level;
    for (uint32_t i = index + 1; i-- > 0;) {
      DLvcElement e{};
      result = lvc->GetElement(i, &e);
      if (result != kOk) return result;
      if (e.list_value == 0 || e.list_id != own.list_id) continue;
      if ((e.flags & kLvcNotCounted) == 0) {
        const uint32_t u = e.flags >> 4;
        if (u <= level) {
          // bound is the shallowest level passed so far. A paragraph counts while that is not
          // below its level's restart limit: with limit 1, level 1 paragraphs count until the walk
          // has passed one of level 0.
          if (GetLevelRestartLimit(u, levels[u]) < bound + 1) {
            recorded[u] = e.list_value;
            ++counters[u];
          }
          // Handles levels skipped between this paragraph and the later one. Going from level 2
          // back to level 0, v is 1; if its limit allows, its counter rises and recorded is
          // cleared, as no real paragraph stands behind that step.
          for (uint32_t v = u + 1; v + 1 <= previous; ++v) {
            const uint32_t r = GetLevelRestartLimit(v, levels[v]);
            if (r < bound + 1 && r >= u + 1) {
              recorded[v] = 0;
              ++counters[v];
            }
          }
          if (u <= bound) bound = u;
        }
        previous = u;
        last = u;
      }
      // Checked after counting, so the paragraph that restarts the list is still part of the
      // count.
      if ((e.flags & kLvcRestart) != 0) break;
    }
    for (uint32_t v = last + 1; v <= level; ++v) {
      // Keeps the count of real paragraphs from the increment below. For one level 0 paragraph
      // followed by two of level 1, with limit 1, cache[1] is 2 while counters[1] goes on to 3.
      if (recorded[v] != 0) {
        cached[v] = true;
        cache[v] = counters[v];
        cache_list[v] = recorded[v];
        recorded[v] = 0;
      }
      ++counters[v];
    }
  }

  for (uint32_t l = 0; l <= level; ++l) {
    if (counters[l] == 0) counters[l] = 1;
  }
  for (uint32_t l = 0; l <= level; ++l) {
    const uint16_t from = cached[l] ? cache_list[l] : recorded[l];
    const uint32_t count = cached[l] ? cache[l] : counters[l];
    uint32_t start = levels[l].start_value;
    // The level was last counted in another list with the same list_id, so that list's start value
    // is used.
    if (from != 0 && from != own.list_value) {
      DListLevelEntry other{};
      result = GetListLevelEntry(from, l, &other);
      if (result != kOk) return result;
      start = other.start_value;
    }
    // The first paragraph carries the start value itself: start 5 and count 3 give 7.
    numbers[l] = start + count - 1;
  }
  return kOk;
}

}  // namespace word
