/*
 * Classifies word characters, checks and repairs bookmark names, finds the field around a position
 * and counts text for statistics. The bookmark functions both rely on the word-character table.
 * The field search sees its marks only through IFieldMarks, which DPlexFieldMarks implements over
 * a plex. The statistics counter keeps state between calls, so characters must be fed to it in
 * text order.
 */
#include "word/model/TextQueries.h"

#include <new>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/model/DBkmk.h"
#include "word/model/DPointPlex.h"
#include "word/model/IModel.h"
#include "word/model/ModelErrors.h"

namespace word {

namespace {

struct WordRange {
  uint16_t first, last;
  uint8_t joining;
};

// The scan stops at the first match and the ranges are not in ascending order, so a binary search
// would need them sorted first. Entries with joining 1 belong to words but are refused in bookmark
// names.
constexpr WordRange kWordRanges[] = {
    {0x27, 0x27, 1},     {0x2D, 0x2E, 1},     {0x30, 0x39, 0},   {0x41, 0x5A, 0},
    {0x61, 0x7A, 0},     {0xAD, 0xAD, 1},     {0xC0, 0xD6, 0},   {0xD8, 0xF6, 0},
    {0xF8, 0xFF, 0},     {0x100, 0x241, 0},   {0x1E00, 0x1EFF, 0}, {0x2010, 0x2014, 1},
    {0x2019, 0x2019, 1}, {0x2BC, 0x2BC, 1},   {0x275C, 0x275C, 1},
};

bool IsDigit(uint32_t c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsWordCharacter(uint32_t character, uint32_t* joining) {
  for (const WordRange& range : kWordRanges) {
    if (character >= range.first && character <= range.last) {
      if (joining != nullptr) *joining = range.joining;
      return true;
    }
  }
  if (joining != nullptr) *joining = 0;
  return false;
}

uint32_t IsUnsuitableLinkText(const VString& text) {
  const uint32_t length = text.GetLength();
  // A text of 510 characters is still accepted. Control characters such as tabs and line breaks
  // make a text unsuitable as well.
  if (length >= 511) return 1;
  for (uint32_t i = 0; i < length; ++i) {
    if (text.GetCharAt(i) < 32) return 1;
  }
  return 0;
}

uint32_t DPlexFieldMarks::GetMarkCount() { return plex_ != nullptr ? plex_->GetCount() : 0; }

QRESULT DPlexFieldMarks::GetMark(uint32_t index, uint32_t* position, uint8_t element[2]) {
  if (plex_ == nullptr) return modelErrNotInTable;
  return plex_->GetAt(index, position, element);
}

// Finds the field that begins at the position or else the innermost one enclosing it. With marks
// begin 5, separator 9 and end 12, position 5 is resolved by the forward walk alone; position 10
// takes the end from the forward walk and the separator and begin from the backward one.
QRESULT FindFieldAt(IFieldMarks* marks, uint32_t position, DFieldExtent* field) {
  DFieldExtent found{kNone, kNone, kNone, kNone, 0};
  // Every exit goes through here, so the output is written even on errors, and a field with only
  // one end found is reported as none.
  auto finish = [field, &found](QRESULT result) {
    if (field != nullptr) {
      if (result != kOk || found.begin == kNone || found.end == kNone) {
        *field = DFieldExtent{kNone, kNone, kNone, kNone, 0};
      } else {
        *field = found;
      }
    }
    return result;
  };
  if (marks == nullptr) return finish(kOk);
  const uint32_t count = marks->GetMarkCount();
  // The first mark at or after the position.
  uint32_t low = 0, high = count;
  // This needs the marks in ascending position order.
  while (low < high) {
    const uint32_t middle = low + (high - low) / 2;
    uint32_t at = 0;
    uint8_t element[2] = {};
    QRESULT result = marks->GetMark(middle, &at, element);
    if (result != kOk) return finish(result);
    if (at < position) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  const uint32_t first = low;
  // Forward: the field beginning here, or the separator and end of the one enclosing it.
  uint32_t depth = 0;
  for (uint32_t i = first; i < count; ++i) {
    uint32_t at = 0;
    uint8_t element[2] = {};
    QRESULT result = marks->GetMark(i, &at, element);
    if (result != kOk) return finish(result);
    const uint8_t mark = element[0] & 0x1F;
    if (mark == kFieldBegin) {
      if (at == position && found.begin == kNone && depth == 0) {
        found.type = element[1];
        found.begin = at;
      } else {
        // A begin that is not the wanted one opens a nested or later field; depth skips its
        // separator and end.
        ++depth;
      }
    } else if (mark == kFieldSeparator) {
      if (depth == 0) found.separator = at;
    } else if (mark == kFieldEnd) {
      if (depth == 0) {
        found.end = at;
        found.nested_end = (element[1] & kFieldNestedEnd) != 0 ? 1 : 0;
        break;
      }
      --depth;
    }
  }
  // Backward: the begin of the enclosing field.
  if (found.begin == kNone) {
    depth = 0;
    for (uint32_t i = first; i > 0; --i) {
      uint32_t at = 0;
      uint8_t element[2] = {};
      QRESULT result = marks->GetMark(i - 1, &at, element);
      if (result != kOk) return finish(result);
      const uint8_t mark = element[0] & 0x1F;
      if (mark == kFieldEnd) {
        // An end without the nested flag closes an outermost field, so no earlier begin can
        // enclose the position. With fields at 5 to 12 and 20 to 30, position 15 stops here and
        // yields none.
        if ((element[1] & kFieldNestedEnd) == 0) break;
        ++depth;
      } else if (mark == kFieldSeparator) {
        // Reached when the position lies after the separator, which the forward walk therefore did
        // not see.
        if (depth == 0) found.separator = at;
      } else if (mark == kFieldBegin) {
        if (depth == 0) {
          found.type = element[1];
          found.begin = at;
          break;
        }
        --depth;
      }
    }
  }
  return finish(kOk);
}

// The two answers are independent: existence is looked up even for an invalid name. "a1" is valid,
// while "1a" and "a-b" are not.
QRESULT CheckBookmarkName(DBkmkMgr* bookmarks, const VString& name, uint32_t* valid,
                          uint32_t* exists) {
  const uint32_t length = name.GetLength();
  uint32_t ok = length != 0 && length <= kMaxBookmarkName ? 1 : 0;
  for (uint32_t i = 0; i < length && ok != 0; ++i) {
    const uint32_t c = name.GetCharAt(i);
    uint32_t joining = 0;
    if (!IsWordCharacter(c, &joining) || joining != 0 || (i == 0 && IsDigit(c))) ok = 0;
  }
  if (valid != nullptr) *valid = ok;
  if (exists == nullptr) return kOk;
  *exists = 0;
  if (bookmarks == nullptr) return kOk;
  uint32_t index = 0;
  const QRESULT result = bookmarks->FindByName(name, &index);
  if (result == kOk) {
    *exists = 1;
    return kOk;
  }
  // Not finding the name is a normal answer; other lookup errors are passed on.
  return result == modelErrNoBookmark ? kOk : result;
}

// Works on a copy and assigns it last, so a failure before that leaves the name as it was. Whether
// the result is already taken is not checked.
QRESULT MakeValidBookmarkName(DBkmkMgr* bookmarks, VString* name) {
  if (name == nullptr) return generalErrInvalidParameter;
  uint32_t valid = 0;
  QRESULT result = CheckBookmarkName(bookmarks, *name, &valid, nullptr);
  if (result != kOk || valid != 0) return result;
  VString copy;
  const uint32_t length = name->GetLength();
  if (length == 0) {
    result = copy.SetNarrow("a", 1, kVStringWindows1252);
  } else {
    result = copy.SetSubstring(*name, 0, length > kMaxBookmarkName ? kMaxBookmarkName : length);
  }
  if (result == kOk) result = copy.ConvertTo(kVStringUtf16LE);
  for (uint32_t i = 0; i < copy.GetLength() && result == kOk; ++i) {
    const uint32_t c = copy.GetCharAt(i);
    uint32_t joining = 0;
    // A leading digit is replaced, not prefixed, so the length stays the same: "1ab" becomes
    // "aab".
    if (i == 0 && IsDigit(c)) {
      result = copy.SetCharAt(i, 'a');
    } else if (!IsWordCharacter(c, &joining) || joining != 0) {
      result = copy.SetCharAt(i, '_');
    }
  }
  if (result == kOk) result = name->Assign(copy);
  return result;
}

// A list number counts as one word whatever its length. Length 2 with follow 0 adds 2 characters,
// or 3 with spaces. The word state is untouched, so the text after it still starts its own word.
void DStatisticsCounter::AddListNumber(uint32_t length, uint32_t follow) {
  if (counts_ == nullptr || length == 0) return;
  counts_->words += 1;
  counts_->characters += length;
  counts_->characters_with_spaces += length + (follow == 0 || follow == 1 ? 1 : 0);
}

void DStatisticsCounter::AddCharacter(uint32_t kind) {
  if (counts_ == nullptr) return;
  switch (kind) {
    case 1:
    case 11:
      // A word is counted at its first character only. The kinds 1, 1, 2, 1 give 2 words, 3
      // characters and 4 with spaces.
      if (!previous_word_) counts_->words += 1;
      counts_->characters += 1;
      counts_->characters_with_spaces += 1;
      has_text_ = true;
      previous_word_ = true;
      break;
    case 2:
    case 4:
    case 6:
    case 7:
    case 14:
      counts_->characters_with_spaces += 1;
      previous_word_ = false;
      break;
    case 3:
    case 5:
    case 8:
    case 9:
      // Paragraph ends seen before any word character are not counted.
      if (has_text_) counts_->paragraphs += 1;
      previous_word_ = false;
      break;
    case 12:
    case 13:
    case 18:
    case 19:
      // These count as characters but not as words, and they end the word before them.
      counts_->characters += 1;
      counts_->characters_with_spaces += 1;
      previous_word_ = false;
      break;
    // Other kinds leave the state alone, so a word continues across them.
    default:
      break;
  }
}

}  // namespace word
