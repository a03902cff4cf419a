// The notes and comments parts' stories and their reordering.
#include "word/docx/DXmlRefDocPart.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <new>
#include <utility>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/Utilities.h"
#include "word/docx/DocxErrors.h"
#include "word/docx/XmlProperties.h"
#include "word/docx/XmlText.h"
#include "word/model/DLvc.h"
#include "word/model/ModelErrors.h"
#include "word/model/DPointPlex.h"
#include "word/model/DStoryMap.h"

namespace word {

namespace {

// Reads the footnotes, endnotes or comments part into its story, can first put the part's notes in
// the order of their references, and removes a single note. ReadStory picks the element names and
// tables for the story, runs ReorderNotes if asked, then walks the part from its start and lets
// the base class read each accepted note's content, adding a text entry for the characters gained.
// Order matters because texts and references are matched by index, not by id. RemoveNote works on
// the part's bytes and paragraph entries, and drops the caches when the entries are done.
bool IsSeparator(const DXmlToken& token) {
  const DXmlAttribute* type = FindXmlAttributeEntry(&token, "w:type");
  if (type == nullptr) return false;
  auto is = [&](const char* value) {
    return type->valueLength == std::strlen(value) && std::memcmp(type->value, value, type->valueLength) == 0;
  };
  return is("separator") || is("continuationSeparator");
}

// Without the attribute, id keeps the value the caller gave it.
bool IdOf(const DXmlToken& token, int32_t* id) {
  const DXmlAttribute* attribute = FindXmlAttributeEntry(&token, "w:id");
  if (attribute == nullptr) return false;
  *id = ParseXmlDecimal(attribute->value, attribute->valueLength);
  return true;
}

bool Referenced(const DGrowArray* ids, int32_t id) {
  if (ids == nullptr) return false;
  for (uint32_t i = 0; i < ids->Count(); ++i) {
    uintptr_t value = 0;
    ids->GetAt(i, &value);
    // Only the low 32 bits count, so a negative id matches whether or not it was sign-extended
    // when stored.
    if (static_cast<int32_t>(static_cast<uint32_t>(value)) == id) return true;
  }
  return false;
}

// The first bytes of the initials as a count of UTF-16 units and the units; a sequence cut
// by the byte bound is left out.
void PutInitials(const char* value, uint32_t length, uint8_t* record) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(value);
  uint16_t count = 0;
  uint32_t i = 0;
  // The first two bytes of the record are kept for the count, so a further unit must fit behind it
  // and the units already written.
  while (i < length && 2u + 2u * (count + 1u) <= DXmlRefDocPart::kCommentRecordSize) {
    uint32_t code = bytes[i];
    uint32_t extra = code < 0x80 ? 0 : (code & 0xE0) == 0xC0 ? 1 : (code & 0xF0) == 0xE0 ? 2 : 3;
    if (i + extra >= length) break;
    // The mask strips the length bits of the lead byte. For C3 A9, extra is 1, C3 & 1F gives 3,
    // and the next step makes (3 << 6) | 29 hex = E9 hex.
    if (extra > 0) code &= 0x3F >> extra;
    for (uint32_t k = 1; k <= extra; ++k) code = (code << 6) | (bytes[i + k] & 0x3F);
    // A code above FFFF would need two UTF-16 units, so one placeholder unit stands for it.
    if (code > 0xFFFF) code = '_';
    WriteLE16(code, record + 2 + 2 * count);
    ++count;
    i += extra + 1;
  }
  WriteLE16(count, record);
}

}  // namespace

DXmlRefDocPart::DXmlRefDocPart() {
  buffer_size_ = kBufferSize;
  fill_percentage_ = kFillPercentage;
}

DXmlRefDocPart::~DXmlRefDocPart() = default;

QRESULT DXmlRefDocPart::ReadStory(DXmlStoryTargets* targets, uint32_t, uint8_t* reached_end, uint32_t story,
                                  uint8_t reorder_first) {
  if (reached_end != nullptr) *reached_end = 0;
  const char* root = nullptr;
  const char* element = nullptr;
  DPointPlex* references = nullptr;
  DPlex* texts = nullptr;
  DGrowArray* ids = nullptr;
  if (targets == nullptr || targets->story_map == nullptr) return generalErrInvalidParameter;
  switch (story) {
    case 1:
      root = "w:footnotes", element = "w:footnote";
      references = targets->footnote_references, texts = targets->footnote_texts, ids = targets->footnote_ids;
      break;
    case 4:
      root = "w:endnotes", element = "w:endnote";
      references = targets->endnote_references, texts = targets->endnote_texts, ids = targets->endnote_ids;
      break;
    case 3:
      root = "w:comments", element = "w:comment";
      references = targets->comments, texts = targets->comment_texts, ids = targets->comment_ids;
      break;
    // Another story has nothing to read here: the result is success, with reached_end left at 0.
    default:
      return kOk;
  }
  // The id list may be null, unlike these two: ReorderNotes then moves nothing, and no footnote or
  // endnote counts as referenced.
  if (references == nullptr || texts == nullptr) return generalErrInvalidParameter;
  DStoryMap* map = targets->story_map;
  map->SetStory(story, nullptr);
  resume_offset_ = 0;
  ResetCaches();
  QRESULT result = kOk;
  // This has to come before StartReading, since it may rewrite the part and the offsets of its
  // notes.
  if (reorder_first && (result = ReorderNotes(ids, element)) != kOk) return result;
  if ((result = StartReading(0)) != kOk) return result;
  DXmlTokenizer* tokenizer = GetTokenizer();
  DXmlToken token;
  for (;;) {
    result = tokenizer->NextToken(&token);
    if (result == xmlResultEndOfInput) return docxErrNotesMismatch;
    if (result != kOk) return result;
    if (XmlTokenIs(&token, xmlKindStartTag, root)) break;
  }
  const bool comments = story == 3;
  uint32_t comments_read = 0;
  // The loop is bounded by text entries, so notes beyond the number of references are left unread.
  while (texts->GetCount() < references->GetCount()) {
    if ((result = tokenizer->NextToken(&token)) != kOk) return result;
    if (XmlTokenIs(&token, xmlKindEndTag, root)) break;
    if (!XmlTokenIs(&token, xmlKindStartTag, element)) continue;
    if (comments) {
      uint8_t record[kCommentRecordSize] = {};
      const DXmlAttribute* initials = FindXmlAttributeEntry(&token, "w:initials");
      if (initials != nullptr) {
        PutInitials(initials->value, initials->valueLength < kInitialsBytes ? initials->valueLength : kInitialsBytes,
                    record);
      }
      // Comments are not looked up by id: the nth one read fills the nth reference. A comment
      // without characters adds no text entry, so comments_read can run ahead of the texts and
      // needs its own bound.
      if (comments_read < references->GetCount() &&
          (result = references->SetAt(comments_read, nullptr, record)) != kOk) {
        return result;
      }
      ++comments_read;
    } else {
      int32_t id = 0;
      // The whole element is skipped so that the text of a separator or of an unreferenced note
      // does not enter the story and shift the notes after it.
      if (IsSeparator(token) || !IdOf(token, &id) || !Referenced(ids, id)) {
        if ((result = tokenizer->SkipElement(nullptr, nullptr)) != kOk) return result;
        continue;
      }
    }
    // The note's range is taken from the growth of the story: a length going from 5 to 8 gives the
    // entry [5, 8).
    const uint32_t before = map->GetStoryLength();
    uint8_t ended = 0;
    uint32_t stop = 0;
    if ((result = DXmlDomainPart::ReadStory(story, 0, 0, element, targets, &ended, &stop)) != kOk) return result;
    const uint32_t after = map->GetStoryLength();
    if (after > before) {
      uint32_t positions[2] = {before, after};
      if ((result = texts->AppendEntries(1, positions, nullptr)) != kOk) return result;
    }
  }
  const uint32_t length = map->GetStoryLength();
  // A closing entry one character long follows the notes. Two notes of 5 and 3 characters in an
  // empty story give [0, 5), [5, 8) and then [8, 9).
  uint32_t positions[2] = {length, length + 1};
  if ((result = texts->AppendEntries(1, positions, nullptr)) != kOk) return result;
  // Too few notes for the references show up here: two references need three entries, and a single
  // note gives only two.
  if (texts->GetCount() != references->GetCount() + 1) return docxErrNotesMismatch;
  if (reached_end != nullptr) *reached_end = 1;
  return kOk;
}

// Splits the part into notes and the gaps between them, reorders the list alone, and rewrites the
// bytes only if two notes changed places. Gaps keep their places in the list; separators and notes
// without an id belong to them.
QRESULT DXmlRefDocPart::ReorderNotes(const DGrowArray* ids, const char* element) {
  struct Segment {
    bool note;
    int32_t id;
    uint32_t offset;
    uint32_t length;
  };
  std::vector<Segment> segments;
  QRESULT result = StartReading(0);
  if (result != kOk) return result;
  DXmlTokenizer* tokenizer = GetTokenizer();
  try {
    DXmlToken token;
    for (;;) {
      result = tokenizer->NextToken(&token);
      if (result == xmlResultEndOfInput) break;
      if (result != kOk) return result;
      int32_t id = 0;
      if (XmlTokenIs(&token, xmlKindStartTag, element) && !IsSeparator(token) && IdOf(token, &id)) {
        const uint32_t start = token.start;
        uint32_t end = 0;
        if ((result = tokenizer->SkipElement(nullptr, &end)) != kOk) return result;
        segments.push_back({true, id, start, end - start});
        continue;
      }
      // Neighbouring tokens outside the notes grow one gap, measured from its first token to the
      // end of the latest.
      if (!segments.empty() && !segments.back().note) {
        segments.back().length = token.end - segments.back().offset;
      } else {
        segments.push_back({false, 0, token.start, token.end - token.start});
      }
    }
  } catch (const std::bad_alloc&) {
    return generalErrMemoryError;
  }
  // Each referenced note in turn goes to the first place not yet filled.  The fill position
  // moves over the gaps that lead up to the next note.
  size_t fill = 0;
  bool exchanged = false;
  for (uint32_t i = 0; ids != nullptr && i < ids->Count(); ++i) {
    uintptr_t value = 0;
    ids->GetAt(i, &value);
    const int32_t id = static_cast<int32_t>(static_cast<uint32_t>(value));
    // Remembers the first place held by another note; segments.size() means none so far. For ids
    // 5, 6, 7 and notes 7, 5, 6, the first pass swaps to 5, 7, 6 and the second to 5, 6, 7. An id
    // without a note swaps nothing, and its place goes to the next id.
    size_t remembered = segments.size();
    for (size_t k = fill; k < segments.size(); ++k) {
      if (!segments[k].note) {
        if (remembered == segments.size()) fill = k + 1;
        continue;
      }
      if (segments[k].id != id) {
        if (remembered == segments.size()) remembered = k;
        continue;
      }
      if (remembered != segments.size()) {
        std::swap(segments[k], segments[remembered]);
        exchanged = true;
        fill = remembered + 1;
      } else {
        fill = k + 1;
      }
      break;
    }
  }
  if (!exchanged) return kOk;
  uint32_t old_end = 0;
  if ((result = GetPartSize(&old_end)) != kOk) return result;
  DByteCache* cache = GetCache();
  std::vector<uint8_t> bytes;
  uint32_t end = old_end;
  // The segments are copied in their new order behind the old content. Inserting only at the end
  // leaves the original offsets valid for the reads still to come.
  for (const Segment& segment : segments) {
    try {
      bytes.resize(segment.length);
    } catch (const std::bad_alloc&) {
      return docxErrOutOfMemory;
    }
    if ((result = cache->Seek(0, static_cast<int32_t>(segment.offset))) != kOk ||
        (result = cache->ReadBytes(bytes.data(), segment.length)) != kOk ||
        (result = cache->Seek(0, static_cast<int32_t>(end))) != kOk ||
        (result = cache->InsertBytes(segment.length, bytes.data())) != kOk) {
      return result;
    }
    end += segment.length;
  }
  // The old content still stands in front, so deleting its old_end bytes leaves just the reordered
  // copy.
  if ((result = cache->Seek(0, 0)) != kOk) return result;
  return cache->DeleteBytes(old_end);
}

// Takes the story range [start, end) of the note's paragraphs. The tags around them are found and
// checked before anything is changed, so a range that does not fit the XML is refused with the
// part untouched.
QRESULT DXmlRefDocPart::RemoveNote(uint32_t start, uint32_t end) {
  const char* element = story_ == 1 ? "w:footnote" : story_ == 4 ? "w:endnote" : story_ == 3 ? "w:comment" : nullptr;
  if (element == nullptr || end <= start) return modelErrBadData;
  uint32_t first_offset = 0;
  uint32_t last_end = 0;
  QRESULT result = ParagraphBytes(start, end - 1, &first_offset, &last_end);
  if (result != kOk) return result;
  // The note's start tag: the last one before its first paragraph, with nothing but its
  // attributes and white space between.
  const uint32_t look_back = std::min<uint32_t>(first_offset, 4096);
  std::string before;
  if ((result = ReadPartBytes(first_offset - look_back, look_back, &before)) != kOk) return result;
  const std::string open = std::string("<") + element;
  size_t tag = before.rfind(open);
  // The name must end here, or the root's "<w:footnotes" would pass for "<w:footnote". A match at
  // index 0 ends the search, as tag - 1 would wrap around.
  while (tag != std::string::npos && tag + open.size() < before.size() && before[tag + open.size()] != ' ' &&
         before[tag + open.size()] != '>') {
    tag = tag == 0 ? std::string::npos : before.rfind(open, tag - 1);
  }
  if (tag == std::string::npos || before.find('<', tag + 1) != std::string::npos) return modelErrBadData;
  // The tag's index counts from where the look-back began: with first_offset 5000, 4096 bytes read
  // and the tag at 4060, the note starts at 4964.
  const uint32_t note_start = first_offset - look_back + static_cast<uint32_t>(tag);
  // Its end tag right after the last paragraph.
  uint32_t size = 0;
  if ((result = GetPartSize(&size)) != kOk) return result;
  const std::string close = std::string("</") + element + ">";
  std::string after;
  // The longest closing tag, "</w:footnote>", takes 13 of the 64 bytes, which leaves room for 51
  // of white space before it.
  if ((result = ReadPartBytes(last_end, std::min<uint32_t>(size - last_end, 64), &after)) != kOk) return result;
  const size_t blank = after.find_first_not_of(" \t\r\n");
  if (blank == std::string::npos || after.compare(blank, close.size(), close) != 0) return modelErrBadData;
  const uint32_t note_end = last_end + static_cast<uint32_t>(blank + close.size());
  if ((result = DeleteXml(start, note_start, note_end - note_start)) != kOk) return result;
  // The paragraphs' entries, from the last.
  for (uint32_t at = end; at > start && result == kOk;) {
    uint32_t index = 0;
    uint32_t s = 0;
    uint32_t e = 0;
    if ((result = ParagraphIndexOf(at - 1, &index, &s, &e)) != kOk) break;
    if (s < start || e > end) return modelErrBadData;
    result = RemoveParagraphEntry(index, s, e);
    at = s;
  }
  // Reached also when an entry could not be found or removed, since the XML is already gone by
  // then; the error is still returned.
  ResetCaches();
  return result;
}

}  // namespace word
