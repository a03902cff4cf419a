// The numbering part: the list index, level loading and new lists.
#include "word/docx/DXmlNumbersPart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/Utilities.h"
#include "word/docx/DXmlListFormat.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/DocxErrors.h"
#include "word/docx/XmlElementRecord.h"
#include "word/docx/XmlProperties.h"
#include "word/docx/XmlPropertyWriters.h"
#include "word/docx/XmlText.h"

namespace word {

namespace {

// Internal status for a byte that cannot start a character. ReadLevel turns it back into kOk, so
// one damaged label does not stop the whole level from loading.
constexpr QRESULT kBadLevelText = 4;

// A missing attribute and a negative number both come out as 0, so a caller that must tell
// "absent" from "zero" has to test for the attribute itself, as IsLevel does.
uint32_t DecimalOf(const DXmlAttribute* attribute) {
  if (attribute == nullptr) return 0;
  int32_t value = ParseXmlDecimal(attribute->value, attribute->valueLength);
  return value < 0 ? 0 : static_cast<uint32_t>(value);
}

// The length is compared before the bytes, so a longer value that merely begins with the text does
// not match, and memcmp stays within the attribute's value.
bool ValueIs(const DXmlAttribute* attribute, const char* text) {
  size_t length = std::strlen(text);
  return attribute != nullptr && attribute->valueLength == length && std::memcmp(attribute->value, text, length) == 0;
}

// Whether the token is the element's start tag for that level ("w:ilvl").
bool IsLevel(const DXmlToken& token, const char* name, uint32_t level) {
  // DecimalOf gives 0 for a missing "w:ilvl", so without the last test an element lacking the
  // attribute would pass as level 0.
  return XmlTokenIs(&token, xmlKindStartTag, name) && DecimalOf(FindXmlAttributeEntry(&token, "w:ilvl")) == level &&
         FindXmlAttributeEntry(&token, "w:ilvl") != nullptr;
}

QRESULT Append(const std::string& text, uint8_t** buffer, uint32_t* length) {
  return InsertBufferBytes(*length, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()),
                           buffer, length);
}

// The text is the one heap block a record owns. Clearing the record leaves that pointer null, so
// freeing an unused or already freed slot does nothing.
void FreeRecord(DXmlLevelRecord* record) {
  std::free(record->text);
  std::memset(record, 0, sizeof *record);
}

}  // namespace

DXmlNumbersPart::DXmlNumbersPart() {
  buffer_size_ = 8192;
  fill_percentage_ = 100;
}

DXmlNumbersPart::~DXmlNumbersPart() { DropIndex(); }

// Frees every cache slot, used or not, which works because unused slots are zeroed. Text pointers
// given out by GetLevelInfo are dangling after this.
void DXmlNumbersPart::DropIndex() {
  for (uint32_t i = 0; i < kCacheSize; ++i) FreeRecord(&records_[i]);
  cache_count_ = 0;
  std::free(entries_);
  entries_ = nullptr;
  count_ = 0;
  capacity_ = 0;
}

QRESULT DXmlNumbersPart::Open(const DDataObjectContext* context, DXmlStylesPart* styles,
                              const DXmlFontsPart* fonts) {
  // Both pointers are borrowed and are used long after Open, when levels are loaded or written, so
  // the two parts must outlive this one.
  styles_ = styles;
  fonts_ = fonts;
  QRESULT result = DXmlDataObject::Open(context, kPartKind);
  uint32_t size = 0;
  if (result == kOk) result = GetPartSize(&size);
  if (result == kOk && size != 0) result = Read();
  return result;
}

// An index equal to count_ appends; a larger one is refused. The table must stay sorted by
// numbering id for FindNum, but that order is not checked here: Read picks the right index.
QRESULT DXmlNumbersPart::InsertNumEntry(uint32_t index, const NumEntry& entry) {
  if (index > count_) return generalErrInvalidParameter;
  if (count_ == capacity_) {
    uint32_t capacity = capacity_ == 0 ? 1 : capacity_ * 2;
    // Capacity runs 1, 2, 4, 8 and so on. If doubling wraps round, the new value is not larger and
    // counts as out of memory. A failed realloc leaves the old table in place.
    void* block = capacity > capacity_ ? std::realloc(entries_, size_t{capacity} * sizeof(NumEntry)) : nullptr;
    if (block == nullptr) return generalErrMemoryError;
    entries_ = static_cast<NumEntry*>(block);
    capacity_ = capacity;
  }
  std::memmove(entries_ + index + 1, entries_ + index, (count_ - index) * sizeof(NumEntry));
  entries_[index] = entry;
  ++count_;
  return kOk;
}

// Binary search for the first entry whose id is not below the one asked for. With ids 1, 3, 3, 7
// and 3 wanted, the range shrinks from 0-4 to 0-2, 0-1 and 1-1, giving position 1. Among
// duplicates this is the one that came first in the XML. On failure the output is left untouched.
QRESULT DXmlNumbersPart::FindNum(uint32_t numbering_id, uint32_t* position) const {
  uint32_t low = 0;
  uint32_t high = count_;
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    if (entries_[middle].numbering_id < numbering_id) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low >= count_ || entries_[low].numbering_id != numbering_id) return docxErrNoSuchList;
  *position = low;
  return kOk;
}

QRESULT DXmlNumbersPart::GetAbstractNumId(uint32_t numbering_id, uint32_t* id) const {
  uint32_t position = 0;
  QRESULT result = FindNum(numbering_id, &position);
  if (result == kOk) *id = entries_[position].abstract_id;
  return result;
}

// Turns a self-closed "w:numbering" into a start tag and an end tag, so that there is a place
// between them where AddList can insert.
QRESULT DXmlNumbersPart::RewriteEmptyNumbering(const DXmlToken& token) {
  XmlElementRecord element;
  QRESULT result = element.SetFromToken(&token);
  uint8_t* text = nullptr;
  uint32_t length = 0;
  if (result == kOk) result = element.Format(xmlKindStartTag, &text, &length);
  // Taken before the end tag is appended, because length then grows by 14 and no longer marks the
  // end of the start tag.
  uint32_t start_tag = length;
  if (result == kOk) result = InsertBufferBytes(length, reinterpret_cast<const uint8_t*>("</w:numbering>"), 14, &text, &length);
  // Part of the opened state, like the fonts a table gains: not recorded for undo.
  if (result == kOk) result = cache_->Seek(0, static_cast<int32_t>(token.start));
  if (result == kOk) result = cache_->DeleteBytes(token.end - token.start);
  if (result == kOk) result = cache_->InsertBytes(length, text);
  std::free(text);
  // Nothing stands between the tags yet, so both insertion points are the same. For a tag starting
  // at 55 whose rewritten start tag takes 90 bytes, both become 145.
  if (result == kOk) abstract_insertion_ = num_insertion_ = token.start + start_tag;
  return result;
}

// Rebuilds the index from the XML in one pass, then joins each list to its abstract numbering. It
// has to run again after any change to the part, since the stored offsets are positions in the XML
// and the cached levels were read from the old text.
QRESULT DXmlNumbersPart::Read() {
  DropIndex();
  abstract_insertion_ = 0;
  num_insertion_ = 0;
  highest_abstract_ = 0;
  highest_num_ = 0;
  // Id and start offset of each abstract numbering, in document order. They are matched with the
  // lists after the scan, so it does not matter which of the two comes first.
  std::vector<std::pair<uint32_t, uint32_t>> abstracts;
  QRESULT result = StartReading(0);
  DXmlToken token;
  bool ended = false;
  while (result == kOk && !ended) {
    result = tokenizer_.NextToken(&token);
    if (result != kOk) break;
    if (XmlTokenIs(&token, xmlKindStartTag, "w:abstractNum")) {
      uint32_t id = DecimalOf(FindXmlAttributeEntry(&token, "w:abstractNumId"));
      if (id > highest_abstract_) highest_abstract_ = id;
      abstracts.emplace_back(id, token.start);
      uint32_t end = 0;
      result = tokenizer_.SkipElement(nullptr, &end);
      // Overwritten for each abstract numbering, so it ends up behind the last one, where AddList
      // puts the next.
      if (result == kOk) abstract_insertion_ = end;
    } else if (XmlTokenIs(&token, xmlKindStartTag, "w:num")) {
      NumEntry entry = {DecimalOf(FindXmlAttributeEntry(&token, "w:numId")), 0, token.start, 0};
      if (entry.numbering_id > highest_num_) highest_num_ = entry.numbering_id;
      // Saved because the same token variable is reused for the children; the end tag at this
      // depth or above closes the "w:num".
      const int32_t depth = token.depth;
      while ((result = tokenizer_.NextToken(&token)) == kOk) {
        if (token.kind == xmlKindEndTag && token.depth <= depth) break;
        if (XmlTokenIs(&token, xmlKindEmptyTag, "w:abstractNumId")) {
          entry.abstract_id = DecimalOf(FindXmlAttributeEntry(&token, "w:val"));
        } else if (token.kind == xmlKindStartTag) {
          result = tokenizer_.SkipElement(nullptr, nullptr);
          if (result != kOk) break;
        }
      }
      if (result != kOk) break;
      num_insertion_ = token.end;
      // Walks back from the end past larger ids, so lists already in ascending order cost no
      // moves. With 1, 2, 5 in the table, id 3 goes to index 2. An equal id stops the walk, which
      // puts a duplicate behind the earlier one.
      uint32_t index = count_;
      while (index > 0 && entries_[index - 1].numbering_id > entry.numbering_id) --index;
      result = InsertNumEntry(index, entry);
    } else if (XmlTokenIs(&token, xmlKindEndTag, "w:numbering")) {
      // With no abstract numbering or no list to follow, the insertion point is just before the
      // closing tag.
      if (abstract_insertion_ == 0) abstract_insertion_ = token.start;
      if (num_insertion_ == 0) num_insertion_ = token.start;
      ended = true;
    } else if (XmlTokenIs(&token, xmlKindEmptyTag, "w:numbering")) {
      return RewriteEmptyNumbering(token);
    }
  }
  if (result != kOk) return result;
  // The first abstract numbering with a matching id wins. An entry without a match keeps offset 0,
  // which cannot be a real position because abstract numberings lie inside "w:numbering";
  // LoadLevel refuses such a list.
  for (uint32_t i = 0; i < count_; ++i) {
    for (const auto& [id, offset] : abstracts) {
      if (id == entries_[i].abstract_id) {
        entries_[i].abstract_offset = offset;
        break;
      }
    }
  }
  return kOk;
}

// Decodes the UTF-8 attribute value into UTF-16 and turns each "%n" into a single unit holding n -
// 1. "%1.%2)" becomes the four units 0, '.', 1, ')'. Since unit 0 is a valid placeholder, readers
// must go by text_length and not stop at the terminating zero.
QRESULT DXmlNumbersPart::DecodeLevelText(uint32_t position, const char* text, uint32_t length) {
  DXmlLevelRecord& record = records_[position];
  // An override's level is decoded into the same record as the abstract level, so an earlier text
  // may be present and would leak.
  std::free(record.text);
  record.text = nullptr;
  record.text_length = 0;
  uint32_t capacity = 0;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text);
  bool after_percent = false;
  QRESULT result = kOk;
  for (uint32_t i = 0; i < length && bytes[i] != 0;) {
    uint8_t lead = bytes[i];
    char16_t c = 0;
    uint32_t used = 1;
    if (lead == '&') {
      used = DecodeXmlEntity(bytes + i, length - i, &c);
      // Steps over one byte even when no entity was decoded, otherwise the loop would never
      // advance.
      if (used == 0) used = 1;
    } else if (lead < 0x80) {
      c = lead;
    } else if ((lead & 0xE0) == 0xC0 && length - i >= 2) {
      // For example 0xC2 0xB7 gives (2 << 6) | 0x37 = 0xB7.
      c = static_cast<char16_t>(((lead & 0x1F) << 6) | (bytes[i + 1] & 0x3F));
      used = 2;
    } else if ((lead & 0xF0) == 0xE0 && length - i >= 3) {
      // For example 0xEF 0x82 0xB7 gives 0xF000 | 0x80 | 0x37 = 0xF0B7, which the symbol-font step
      // below stores as 0xB7.
      c = static_cast<char16_t>(((lead & 0x0F) << 12) | ((bytes[i + 1] & 0x3F) << 6) | (bytes[i + 2] & 0x3F));
      used = 3;
    } else if ((lead & 0xF8) == 0xF0) {
      // A four-byte character does not fit in one char16_t, so a single underscore stands in for
      // it.
      c = '_';
      used = 4;
    } else if ((lead & 0xFC) == 0xF8) {
      c = '_';
      used = 5;
    } else {
      // Reached by a stray continuation byte, by a lead of 0xFC or more, and by a two- or
      // three-byte sequence cut off at the end of the value.
      result = kBadLevelText;
      break;
    }
    // Symbol-font characters (U+F0xx) are kept as their low byte.
    if ((c & 0xFF00) == 0xF000) c = static_cast<char16_t>(c & 0xFF);
    // The four- and five-byte cases do not check how much is left, so the step is limited to the
    // end of the value here.
    i = used > length - i ? length : i + used;
    if (c == '%' && !after_percent) {
      after_percent = true;
      continue;
    }
    if (after_percent) {
      // 0x31 is the digit '1', so "%1" stores 0 and "%9" stores 8.
      c = static_cast<char16_t>(c - 0x31);
      after_percent = false;
    }
    // One unit is kept free for the terminating zero: a block of 16 holds 15 units, and the next
    // one grows it to 32.
    if (record.text_length + 1u >= capacity) {
      // Keeps the length within the 16-bit text_length. Text beyond the limit is dropped and the
      // result is still kOk.
      if (capacity + 16 > 0xFFFF) break;
      void* block = std::realloc(record.text, (capacity + 16) * sizeof(char16_t));
      // The units decoded so far stay with the record, which still owns the block; GetCachedLevel
      // frees it when the load fails.
      if (block == nullptr) return docxErrOutOfMemory;
      record.text = static_cast<char16_t*>(block);
      capacity += 16;
    }
    record.text[record.text_length++] = c;
    record.text[record.text_length] = 0;
  }
  return result;
}

// Expects the tokenizer just behind the "w:lvl" start tag and leaves it behind the end tag. Only
// what the XML names is written, so an override read into a filled record replaces some settings
// and keeps the rest.
QRESULT DXmlNumbersPart::ReadLevel(uint32_t level, uint32_t position, DXmlTokenizer* tokenizer) {
  DXmlLevelRecord& record = records_[position];
  DXmlToken token;
  QRESULT result = kOk;
  while ((result = tokenizer->NextToken(&token)) == kOk) {
    if (token.kind == xmlKindEndTag) break;  // "</w:lvl>": the children are read or skipped whole
    if (token.kind == xmlKindStartTag) {
      if (XmlTokenIs(&token, xmlKindStartTag, "w:pPr")) {
        result = ReadParagraphProperties(tokenizer, styles_, fonts_, &record.pap, &record.pap_mask, nullptr, nullptr);
      } else if (XmlTokenIs(&token, xmlKindStartTag, "w:rPr")) {
        result = ReadRunProperties(tokenizer, styles_, fonts_, &record.chp, &record.chp_mask);
      } else {
        result = tokenizer->SkipElement(nullptr, nullptr);
      }
      if (result != kOk) break;
      continue;
    }
    if (token.kind != xmlKindEmptyTag) continue;
    const DXmlAttribute* value = FindXmlAttributeEntry(&token, "w:val");
    // An element without "w:val" changes nothing, so the earlier value or the zero default stands.
    if (value == nullptr) continue;
    if (XmlTokenIs(&token, xmlKindEmptyTag, "w:start")) {
      WriteLE32(DecimalOf(value), record.block + kLevelStart);
    } else if (XmlTokenIs(&token, xmlKindEmptyTag, "w:numFmt")) {
      static const std::pair<const char*, uint8_t> kFormats[] = {
          {"none", 255}, {"upperRoman", 1}, {"lowerRoman", 2}, {"upperLetter", 3},
          {"lowerLetter", 4}, {"ordinal", 5}, {"bullet", 23}};
      // Names not in the table, "decimal" among them, give 0. The codes shared with the table in
      // GenerateLevels must agree, or a list would change its format when written and read back.
      uint8_t format = 0;
      for (const auto& [name, code] : kFormats) {
        if (ValueIs(value, name)) format = code;
      }
      record.block[kLevelFormat] = format;
    } else if (XmlTokenIs(&token, xmlKindEmptyTag, "w:lvlText")) {
      result = DecodeLevelText(position, value->value, value->valueLength);
      // A bad byte keeps the text decoded so far; the level is read on.
      if (result == kBadLevelText) result = kOk;
      if (result != kOk) break;
    } else if (XmlTokenIs(&token, xmlKindEmptyTag, "w:lvlJc")) {
      // The codes 0, 1 and 2 are also the order of kAlignments in GenerateLevels; anything other
      // than "center" and "right" counts as left.
      record.block[kLevelAlignment] = ValueIs(value, "center") ? 1 : ValueIs(value, "right") ? 2 : 0;
    } else if (XmlTokenIs(&token, xmlKindEmptyTag, "w:suff")) {
      record.block[kLevelSuffix] = ValueIs(value, "nothing") ? 2 : ValueIs(value, "space") ? 1 : 0;
    } else if (XmlTokenIs(&token, xmlKindEmptyTag, "w:lvlRestart")) {
      uint32_t restart = DecimalOf(value);
      // A level can restart only after itself or a lower number: level 2 accepts 0 to 2, while 5
      // is ignored and the value already in the block remains.
      if (restart <= level) WriteLE16(restart, record.block + kLevelRestart);
    }
  }
  return result;
}

// Fills the record in two passes: first the level in the abstract numbering, then the overrides in
// the list's own "w:num". A style link is reported through linked and ends the work before the
// overrides, as the caller then loads the other list instead. The record's id and level are left
// for GetCachedLevel to set.
QRESULT DXmlNumbersPart::LoadLevel(uint32_t numbering_id, uint32_t level, uint32_t position, uint32_t* linked) {
  DXmlLevelRecord& record = records_[position];
  FreeRecord(&record);
  // The default when the XML has no "w:lvlRestart": the level's own number.
  WriteLE16(level, record.block + kLevelRestart);
  *linked = 0;
  uint32_t index = 0;
  QRESULT result = FindNum(numbering_id, &index);
  if (result != kOk) return result;
  const NumEntry entry = entries_[index];
  if (entry.abstract_offset == 0 || cache_ == nullptr) return docxErrNoSuchList;
  // A tokenizer of its own leaves tokenizer_ alone. Its offsets count from the cursor's start and
  // not from the start of the part.
  Cursor cursor{cache_.get(), entry.abstract_offset};
  DXmlTokenizer tokenizer;
  result = tokenizer.Start(ReadAtCallback, &cursor);
  DXmlToken token;
  if (result == kOk) result = tokenizer.NextToken(&token);
  if (result != kOk) return result;
  if (!XmlTokenIs(&token, xmlKindStartTag, "w:abstractNum")) return docxErrNoSuchList;
  while ((result = tokenizer.NextToken(&token)) == kOk) {
    // The children are consumed whole, so an end tag seen here can only be the one of the abstract
    // numbering.
    if (token.kind == xmlKindEndTag) break;
    if (IsLevel(token, "w:lvl", level)) {
      result = ReadLevel(level, position, &tokenizer);
    } else if (token.kind == xmlKindStartTag) {
      result = tokenizer.SkipElement(nullptr, nullptr);
    } else if (XmlTokenIs(&token, xmlKindEmptyTag, "w:numStyleLink") && styles_ != nullptr) {
      const DXmlAttribute* value = FindXmlAttributeEntry(&token, "w:val");
      // The link names a style, and the list index in that style's paragraph properties is the
      // numbering id passed back in linked.
      uint32_t style = value != nullptr ? styles_->FindStyleIndex(value->value, value->valueLength) : 0;
      PapRecord scratch = {};
      result = styles_->GetStyleProperties(style, &scratch, nullptr);
      *linked = ReadLE16(scratch.bytes + kPapListIndex);
    }
    if (result != kOk) return result;
  }
  if (result != kOk || *linked != 0) return result;
  cursor = Cursor{cache_.get(), entry.num_offset};
  result = tokenizer.Start(ReadAtCallback, &cursor);
  if (result == kOk) result = tokenizer.NextToken(&token);
  if (result != kOk) return result;
  if (!XmlTokenIs(&token, xmlKindStartTag, "w:num")) return docxErrNoSuchList;
  while ((result = tokenizer.NextToken(&token)) == kOk) {
    if (token.kind == xmlKindEndTag) break;
    // Overrides of other levels are skipped as a whole, so their children are never taken for this
    // level's.
    if (!IsLevel(token, "w:lvlOverride", level)) {
      if (token.kind == xmlKindStartTag) result = tokenizer.SkipElement(nullptr, nullptr);
      if (result != kOk) return result;
      continue;
    }
    while ((result = tokenizer.NextToken(&token)) == kOk) {
      if (token.kind == xmlKindEndTag) break;
      if (XmlTokenIs(&token, xmlKindEmptyTag, "w:startOverride")) {
        WriteLE32(DecimalOf(FindXmlAttributeEntry(&token, "w:val")), record.block + kLevelStart);
        record.start_override = 1;
      } else if (IsLevel(token, "w:lvl", level)) {
        // The start value is put back after the override's level is read, so the "w:start" inside
        // it has no effect. With 1 in the abstract numbering, a "w:startOverride" of 5 and 3 in
        // the override's level, the result is 5.
        uint32_t start = ReadLE32(record.block + kLevelStart);
        result = ReadLevel(level, position, &tokenizer);
        WriteLE32(start, record.block + kLevelStart);
      } else if (token.kind == xmlKindStartTag) {
        result = tokenizer.SkipElement(nullptr, nullptr);
      }
      if (result != kOk) return result;
    }
    if (result != kOk) return result;
  }
  return result;
}

// Looks the level up in the cache and loads it into slot 0 on a miss, moving the others down. A
// hit does not move its record, so the oldest load is dropped first, however often it is used. A
// position is good only until the next miss.
QRESULT DXmlNumbersPart::GetCachedLevel(uint32_t numbering_id, uint32_t level, uint32_t* position) {
  for (uint32_t i = 0; i < cache_count_; ++i) {
    if (records_[i].numbering_id == numbering_id && records_[i].level == level) {
      *position = i;
      return kOk;
    }
  }
  // The last record is about to be overwritten by the move, so its text has to be freed first.
  if (cache_count_ == kCacheSize) FreeRecord(&records_[kCacheSize - 1]);
  std::memmove(records_ + 1, records_, (kCacheSize - 1) * sizeof(DXmlLevelRecord));
  // Cleared without freeing: after the move the text belongs to slot 1, and LoadLevel, which frees
  // the record it fills, would otherwise destroy it.
  std::memset(&records_[0], 0, sizeof records_[0]);
  if (cache_count_ < kCacheSize) ++cache_count_;
  uint32_t linked = 0;
  QRESULT result = LoadLevel(numbering_id, level, 0, &linked);
  // A style link is followed once: a linked list that links again gives its own levels.
  uint32_t again = 0;
  // Loading the linked list starts by resetting slot 0, so nothing from the first attempt is left
  // in it. A list that links to itself is not loaded again.
  if (result == kOk && linked != 0 && linked != numbering_id) result = LoadLevel(linked, level, 0, &again);
  if (result != kOk) {
    // Not kept: the records after it move back up.
    FreeRecord(&records_[0]);
    std::memmove(records_, records_ + 1, (kCacheSize - 1) * sizeof(DXmlLevelRecord));
    // After moving back, the last two slots could hold the same text pointer; clearing the last
    // leaves one owner. A record pushed out to make room is not restored, so a full cache ends up
    // with nine.
    std::memset(&records_[kCacheSize - 1], 0, sizeof records_[0]);
    --cache_count_;
    return result;
  }
  // Stored under the id that was asked for, even when the levels came from a linked list, so the
  // next request finds it without following the link.
  records_[0].numbering_id = numbering_id;
  records_[0].level = level;
  *position = 0;
  return kOk;
}

QRESULT DXmlNumbersPart::GetLevelInfo(uint32_t numbering_id, uint32_t level, const char16_t** text, uint16_t* length,
                                      uint8_t* block, uint8_t* start_override) {
  uint32_t position = 0;
  QRESULT result = GetCachedLevel(numbering_id, level, &position);
  if (result != kOk) return result;
  const DXmlLevelRecord& record = records_[position];
  // Null when the level has no "w:lvlText" or an empty one.
  if (text != nullptr) *text = record.text;
  if (length != nullptr) *length = record.text_length;
  // Copies all 28 bytes, so the caller's buffer must be at least that large.
  if (block != nullptr) std::memcpy(block, record.block, sizeof record.block);
  if (start_override != nullptr) *start_override = record.start_override;
  return kOk;
}

QRESULT DXmlNumbersPart::ApplyLevelParagraphProperties(uint32_t numbering_id, uint32_t level, PapRecord* pap) {
  uint32_t position = 0;
  QRESULT result = GetCachedLevel(numbering_id, level, &position);
  // The mask goes along so that the merge can tell the properties the level sets from those it
  // leaves alone. With a null pap the call just brings the level into the cache.
  if (result == kOk && pap != nullptr) MergeParagraphProperties(pap, records_[position].pap, records_[position].pap_mask);
  return result;
}

QRESULT DXmlNumbersPart::ApplyLevelRunProperties(uint32_t numbering_id, uint32_t level, ChpRecord* chp) {
  uint32_t position = 0;
  QRESULT result = GetCachedLevel(numbering_id, level, &position);
  if (result == kOk && chp != nullptr) MergeRunProperties(chp, records_[position].chp, records_[position].chp_mask);
  return result;
}

// Appends XML of an existing abstract numbering, taken from behind its start tag. That tag carries
// the old id, and AddList has already written one with the new id.
QRESULT DXmlNumbersPart::AbstractContent(uint32_t abstract_offset, uint8_t** buffer, uint32_t* length) {
  Cursor cursor{cache_.get(), abstract_offset};
  DXmlTokenizer tokenizer;
  QRESULT result = tokenizer.Start(ReadAtCallback, &cursor);
  DXmlToken token;
  if (result == kOk) result = tokenizer.NextToken(&token);
  if (result != kOk) return result;
  if (!XmlTokenIs(&token, xmlKindStartTag, "w:abstractNum")) return docxErrNoSuchList;
  // Token offsets are relative to the abstract numbering, so its position is added to get an
  // offset in the part; the same is done for end below.
  uint32_t content = abstract_offset + token.end;
  uint32_t end = 0;
  result = tokenizer.SkipElement(nullptr, &end);
  if (result != kOk) return result;
  end += abstract_offset;
  std::string bytes(end - content, '\0');
  uint32_t got = static_cast<uint32_t>(bytes.size());
  result = cache_->Seek(0, static_cast<int32_t>(content));
  if (result == kOk) result = cache_->Read(bytes.data(), &got);
  // A short read would put a truncated fragment into the part, so it is refused.
  if (result == kOk && got != bytes.size()) result = docxErrNoSuchList;
  return result == kOk ? Append(bytes, buffer, length) : result;
}

// Writes the list type and then every level up to kXmlListLevels, whichever kind the list is.
// Formats that are null pointers are left out.
QRESULT DXmlNumbersPart::GenerateLevels(const DXmlListFormat* format, uint8_t** buffer, uint32_t* length) {
  QRESULT result = Append(format->GetKind() == DXmlListFormat::kOutline ? "<w:multiLevelType w:val=\"multilevel\"/>"
                                                                         : "<w:multiLevelType w:val=\"singlelevel\"/>",
                          buffer, length);
  for (uint32_t level = 0; level < kXmlListLevels && result == kOk; ++level) {
    const DXmlListLevel& entry = format->Level(level);
    std::string text = "<w:lvl w:ilvl=\"" + std::to_string(level) + "\"><w:start w:val=\"" +
                       std::to_string(static_cast<int32_t>(entry.start)) + "\"/>";
    static const std::pair<uint8_t, const char*> kFormats[] = {{1, "upperRoman"}, {2, "lowerRoman"}, {3, "upperLetter"},
                                                               {4, "lowerLetter"}, {5, "ordinal"}, {23, "bullet"}};
    for (const auto& [code, name] : kFormats) {
      // Code 0 has no name here and writes no "w:numFmt"; on reading, the zeroed block gives 0
      // again.
      if (entry.number_format == code) text += std::string("<w:numFmt w:val=\"") + name + "\"/>";
    }
    text += "<w:lvlText w:val=\"";
    for (uint32_t i = 0; i < entry.text_length && entry.text != nullptr; ++i) {
      char16_t unit = entry.text[i];
      // The reverse of DecodeLevelText: unit 2 is written as "%3". Other units go through the XML
      // encoder.
      if (unit < 9) {
        text += '%';
        text += static_cast<char>('1' + unit);
        continue;
      }
      uint8_t encoded[kXmlCharBufferSize];
      EncodeXmlChar(unit, encoded, nullptr, true);
      text += reinterpret_cast<const char*>(encoded);
    }
    text += "\"/>";
    static const char* kAlignments[] = {"left", "center", "right"};
    // The test keeps the index inside the three names.
    if (entry.alignment < 3) text += std::string("<w:lvlJc w:val=\"") + kAlignments[entry.alignment] + "\"/>";
    result = Append(text, buffer, length);
    // The level's formats written into a buffer of their own, then appended.
    uint8_t* properties = nullptr;
    uint32_t properties_length = 0;
    if (result == kOk && entry.paragraph != nullptr) {
      result = WriteParagraphProperties(*entry.paragraph, styles_, &properties, &properties_length);
      if (result == kOk && properties_length != 0) result = InsertBufferBytes(*length, properties, properties_length, buffer, length);
      // Freed whether or not the write succeeded, then reset because the run properties use the
      // same two variables.
      std::free(properties);
      properties = nullptr;
      properties_length = 0;
    }
    if (result == kOk && entry.character != nullptr) {
      result = WriteRunProperties(*entry.character, fonts_, &properties, &properties_length);
      if (result == kOk && properties_length != 0) result = InsertBufferBytes(*length, properties, properties_length, buffer, length);
      std::free(properties);
    }
    if (result == kOk) result = Append("</w:lvl>", buffer, length);
  }
  return result;
}

// Inserts a new abstract numbering and a "w:num" that names it, then reads the part again. Both
// ids are one above the highest known: with 3 and 5 in use, the new ones are 4 and 6. They are
// raised before anything is written, so a failure leaves a gap and no id is given twice.
QRESULT DXmlNumbersPart::AddList(const DXmlListFormat* format, uint16_t* numbering_id) {
  if (format == nullptr || numbering_id == nullptr) return generalErrInvalidParameter;
  if (cache_ == nullptr) return generalErrNotInitialized;
  uint32_t abstract_id = ++highest_abstract_;
  uint32_t num_id = ++highest_num_;
  uint8_t* buffer = nullptr;
  uint32_t length = 0;
  QRESULT result = Append("<w:abstractNum w:abstractNumId=\"" + std::to_string(abstract_id) + "\">", &buffer, &length);
  uint32_t source = 0;
  // A list that came from this part is copied as XML, which keeps content the format object does
  // not hold. If its source is not found, the levels are generated from the format.
  if (result == kOk && format->GetSourceNumberingId() != 0 &&
      FindNum(format->GetSourceNumberingId(), &source) == kOk && entries_[source].abstract_offset != 0) {
    result = AbstractContent(entries_[source].abstract_offset, &buffer, &length);
  } else if (result == kOk) {
    result = GenerateLevels(format, &buffer, &length);
  }
  if (result == kOk) result = Append("</w:abstractNum>", &buffer, &length);
  if (result == kOk) result = cache_->Seek(0, static_cast<int32_t>(abstract_insertion_));
  if (result == kOk) result = InsertBytes(buffer, length);
  std::free(buffer);
  if (result != kOk) return result;
  // The first insertion pushes everything behind it along. With both points at 200 and 640 bytes
  // inserted, the "w:num" belongs at 840; a point that lies before the abstract numbering does not
  // move.
  if (num_insertion_ >= abstract_insertion_) num_insertion_ += length;
  *numbering_id = static_cast<uint16_t>(num_id);
  std::string num = "<w:num w:numId=\"" + std::to_string(num_id) + "\"><w:abstractNumId w:val=\"" +
                    std::to_string(abstract_id) + "\"/></w:num>";
  result = cache_->Seek(0, static_cast<int32_t>(num_insertion_));
  if (result == kOk) {
    result = InsertBytes(reinterpret_cast<const uint8_t*>(num.data()), static_cast<uint32_t>(num.size()));
  }
  // All offsets behind the insertions are out of date now. This also empties the level cache, so
  // text pointers obtained earlier must not be used after AddList.
  if (result == kOk) result = Read();
  return result;
}

// Shared end of Undo and Redo: the index is rebuilt only if a step was really replayed, since
// otherwise the XML and its offsets are unchanged.
QRESULT DXmlNumbersPart::Reread(QRESULT result, bool replayed) {
  if (result != kOk || !replayed) return result;
  return Read();
}

QRESULT DXmlNumbersPart::Undo() {
  bool undone = false;
  QRESULT result = UndoStep(&undone);
  return Reread(result, undone);
}

QRESULT DXmlNumbersPart::Redo() {
  bool redone = false;
  QRESULT result = RedoStep(&redone);
  return Reread(result, redone);
}

}  // namespace word
