// The text parts' run splits, marker places and bookmark markers: properties copied for new
// runs, a run split before a character, the zone and insertion point of markers at a position,
// the XML of characters of one paragraph deleted, fields' markup removed, and bookmarks added,
// renamed and removed in the XML.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "word/docx/DXmlDomainPart.h"
#include "word/docx/DocxErrors.h"
#include "word/docx/XmlElementRecord.h"
#include "word/docx/XmlText.h"
#include "word/model/DStoryMap.h"
#include "word/model/ModelErrors.h"

namespace word {

// Matches by the last two bytes of the tag name, so w:rPr, w:pPr and w:sectPr count while
// w:rPrChange does not. The name must be longer than two bytes, which also keeps the comparison
// inside the text.
bool DXmlDomainPart::IsPropertiesElement(const DXmlToken& token) {
  return token.textLength > 2 && std::memcmp(token.text + token.textLength - 2, "Pr", 2) == 0;
}

// Fills out with count bytes of the part, starting at offset. A count of zero gives an empty
// string without moving the cache. After a failed seek or read, out still has count bytes, so its
// content counts only when the result is kOk.
QRESULT DXmlDomainPart::ReadPartBytes(uint32_t offset, uint32_t count, std::string* out) {
  try {
    out->resize(count);
  } catch (const std::bad_alloc&) {
    return docxErrOutOfMemory;
  }
  if (count == 0) return kOk;
  QRESULT result = GetCache()->Seek(0, static_cast<int32_t>(offset));
  if (result == kOk) result = GetCache()->ReadBytes(out->data(), count);
  return result;
}

// The tokenizer must stand just behind start_token, with its reading begun at start_offset,
// because token offsets are relative to that point. When there is nothing to copy, bytes and
// length stay untouched, so callers set them to null and zero beforehand. With the filter on,
// <w:rPr><w:b/><w:vanish/></w:rPr> is copied as <w:rPr><w:b/></w:rPr>.
QRESULT DXmlDomainPart::CopyPropertiesXml(uint32_t start_offset, const DXmlToken* start_token, uint8_t** bytes,
                                          uint32_t* length, uint32_t insert_offset, uint8_t filter) {
  if (start_token->kind == xmlKindEmptyTag) return kOk;  // nothing inside to copy
  // The byte ranges that stay, then their bytes, so that the tokenizer's reading is not
  // interleaved with the copying.
  struct Range {
    uint32_t start;
    uint32_t end;
  };
  std::vector<Range> kept;
  kept.push_back({start_offset + start_token->start, start_offset + start_token->end});
  DXmlTokenizer* tokenizer = GetTokenizer();
  const int32_t depth = start_token->depth;
  bool content = false;
  QRESULT result = kOk;
  for (;;) {
    DXmlToken token;
    if ((result = tokenizer->NextToken(&token)) != kOk) return result;
    if (token.kind == xmlKindEndTag && token.depth <= depth) {
      kept.push_back({start_offset + token.start, start_offset + token.end});
      break;
    }
    bool drop = false;
    if (XmlTagIs(&token, "w:rPr") || XmlTagIs(&token, "w:pPr") || XmlTagIs(&token, "w:rPrChange") ||
        XmlTagIs(&token, "w:pPrChange")) {
      // Nested properties and revision records belong to the old element.
      drop = true;
    } else if (XmlTokenIs(&token, xmlKindEmptyTag, "w:del") || XmlTokenIs(&token, xmlKindEmptyTag, "w:ins")) {
      // As empty tags inside properties, these mark the old element itself as inserted or deleted,
      // which must not pass to a new one.
      drop = true;
    } else if (filter && XmlTokenIs(&token, xmlKindEmptyTag, "w:rStyle")) {
      // These character styles belong to a link or a reference mark, so new text beside one must
      // not take them on. Other run styles are copied.
      drop = XmlAttributeIs(&token, "w:val", "Hyperlink") || XmlAttributeIs(&token, "w:val", "FootnoteReference") ||
             XmlAttributeIs(&token, "w:val", "EndnoteReference") || XmlAttributeIs(&token, "w:val", "CommentReference");
    } else if (filter && XmlTokenIs(&token, xmlKindEmptyTag, "w:vanish")) {
      drop = true;
    } else if (filter && XmlTagIs(&token, "w:sectPr")) {
      drop = true;  // a section's properties stay with the paragraph that ends it
    }
    uint32_t end = token.end;
    // A child with content is passed over in one step, so the loop sees direct children only and
    // the child stays or goes as a whole. The skip comes before the drop test because a dropped
    // child's inner tokens must be consumed as well.
    if (token.kind == xmlKindStartTag && (result = tokenizer->SkipElement(nullptr, &end)) != kOk) return result;
    if (drop) continue;
    if (token.kind != xmlKindText) content = true;
    kept.push_back({start_offset + token.start, start_offset + end});
  }
  // If every child was dropped, or only text stood between the tags, nothing is written, which
  // avoids an empty properties element.
  if (!content) return kOk;
  std::string copy;
  for (const Range& range : kept) {
    std::string piece;
    if ((result = ReadPartBytes(range.start, range.end - range.start, &piece)) != kOk) return result;
    copy += piece;
  }
  return InsertBufferBytes(insert_offset, reinterpret_cast<const uint8_t*>(copy.data()), static_cast<uint32_t>(copy.size()),
                           bytes, length);
}

// Looks up the place of the run properties at position and copies them from there. A run without
// properties gives kOk with bytes and length unchanged.
QRESULT DXmlDomainPart::CopyRunPropertiesOf(uint32_t position, uint8_t** bytes, uint32_t* length, uint32_t insert_offset,
                                            uint8_t filter) {
  uint32_t offset = 0;
  uint8_t exists = 0;
  QRESULT result = FindRunPropertiesPlace(position, &offset, &exists);
  if (result != kOk || !exists) return result;
  if ((result = StartReading(offset)) != kOk) return result;
  DXmlToken token;
  if ((result = GetTokenizer()->NextToken(&token)) != kOk) return result;
  if (!XmlTagIs(&token, "w:rPr")) return kOk;
  return CopyPropertiesXml(offset, &token, bytes, length, insert_offset, filter);
}

QRESULT DXmlDomainPart::CopyRunProperties(uint32_t position, uint8_t** bytes, uint32_t* length, uint32_t insert_offset) {
  return CopyRunPropertiesOf(position, bytes, length, insert_offset, 1);
}

// Makes the character at position the first of its run by closing the run in front of it and
// opening another with copied properties. It does nothing when the character lies in no run or
// already begins one. Offsets read before the call are stale after a split, so callers must fetch
// the character's info again.
QRESULT DXmlDomainPart::SplitRunAt(uint32_t position) {
  QRESULT result = kOk;
  if (position > 0) {
    uint32_t kind = 0;
    if ((result = GetCharKind(position - 1, &kind, nullptr)) != kOk) return result;
    if (kind == 2 && (result = EnsurePreserve(position - 1, 1)) != kOk) return result;
  }
  DXmlCharacterInfo info;
  if ((result = GetCharacterInfo(position, &info)) != kOk) return result;
  // An end tag offset of zero means that no end is recorded, and the run is then taken to reach
  // past the character.
  const bool in_run = info.run.startTagEnd != 0 && info.run.startTagStart <= info.offset &&
                      (info.run.endTagStart == 0 || info.offset < info.run.endTagStart);
  if (!in_run || info.run.openPosition >= position) return kOk;
  // A text split inside: its second half preserves spaces, so where the whole holds whitespace
  // that reads as nothing it preserves them first.
  uint32_t dropped = kNone;
  if (info.text.openPosition < position && (result = DroppedSpaceOf(position, info, &dropped)) != kOk) return result;
  if (dropped != kNone) {
    if ((result = EnsurePreserve(position, 1)) != kOk) return result;
    // Preserving spaces may change the XML, so the offsets read above can no longer be used for
    // the insertion.
    if ((result = GetCharacterInfo(position, &info)) != kOk) return result;
  }
  uint8_t* properties = nullptr;
  uint32_t properties_length = 0;
  if ((result = CopyRunProperties(position, &properties, &properties_length, 0)) != kOk) {
    std::free(properties);
    return result;
  }
  // Splitting <w:r><w:t>abcd</w:t></w:r> before c inserts </w:t></w:r><w:r><w:t
  // xml:space="preserve"> at the byte of c. The old end tags then close the second half, so none
  // are added. Copied properties must follow the new run's start tag directly, ahead of any text.
  std::string split = "</w:r><w:r>";
  split.append(reinterpret_cast<const char*>(properties), properties_length);
  std::free(properties);
  uint32_t at = info.offset;
  const bool in_text = info.text.startTagEnd != 0 && info.text.startTagEnd <= info.offset &&
                       (info.text.endTagStart == 0 || info.offset < info.text.endTagStart);
  if (in_text) {
    if (info.text.openPosition >= position) {
      at = info.text.startTagStart;  // the text element starts here: the split goes before it
    } else {
      split = "</w:t>" + split + "<w:t xml:space=\"preserve\">";
    }
  } else {
    std::string first;
    // One byte tells the two remaining cases apart: a "<" means the character is an element of its
    // own, such as a tab, and the run tags alone are enough.
    if ((result = ReadPartBytes(info.offset, 1, &first)) != kOk) return result;
    // Bytes that are no tag lie in an instruction text.
    if (first != "<") split = "</w:instrText>" + split + "<w:instrText xml:space=\"preserve\">";
  }
  result = InsertXml(position, at, reinterpret_cast<const uint8_t*>(split.data()), static_cast<uint32_t>(split.size()));
  // Cached character info holds byte offsets that the insertion has moved. The reset also happens
  // on failure, since the insertion's outcome is then unknown here.
  ResetCaches();
  return result;
}

QRESULT DXmlDomainPart::StoryEndOffset(uint32_t* offset) {
  // The main text's and the notes' zone at their end reaches the part's end; a text box's
  // the end of its content.
  QRESULT result = GetPartSize(offset);
  if (result != kOk || story_map_->GetStory() != 5 || story_map_->GetStoryLength() == 0) return result;
  DXmlCharacterInfo last;
  if ((result = GetCharacterInfo(story_map_->GetStoryLength() - 1, &last)) != kOk) return result;
  if ((result = StartReading(last.offset + last.length)) != kOk) return result;
  // Walks on from the last character to the first end tag, which closes the content. Empty tags in
  // between, such as bookmark markers, are passed over and so fall inside the zone. If the input
  // ends first, that result is returned.
  for (;;) {
    DXmlToken token;
    if ((result = GetTokenizer()->NextToken(&token)) != kOk) return result;
    if (token.kind == xmlKindEndTag) {
      *offset = last.offset + last.length + token.start;
      return kOk;
    }
  }
}

// The zone is the bytes between the end of the character before position and the start of the one
// at it. With the previous character at byte 120, one byte long, and the next at 190, the zone is
// 121 up to 190. A position beyond the story's length is treated as its end.
QRESULT DXmlDomainPart::GetMarkerZone(uint32_t position, uint32_t* start, uint32_t* end) {
  *start = 0;
  *end = 0;
  const uint32_t length = story_map_->GetStoryLength();
  QRESULT result = kOk;
  DXmlCharacterInfo info;
  if (position < length) {
    if ((result = GetCharacterInfo(position, &info)) != kOk) return result;
    *end = info.offset;
  } else if ((result = StoryEndOffset(end)) != kOk) {
    return result;
  }
  if (position > 0) {
    if ((result = GetCharacterInfo(std::min(position, length) - 1, &info)) != kOk) return result;
    *start = info.offset + info.length;
  }
  // Callers rely on start not exceeding end, so an inverted pair becomes an empty zone.
  if (*start > *end) *start = *end;
  return kOk;
}

// Gives a place between runs, since bookmark markers are siblings of runs and not their content.
// It may split a run to make such a place, so it can change the XML and outdate offsets the caller
// holds. An offset of zero together with kOk means that no place was found.
QRESULT DXmlDomainPart::GetMarkerInsertionPoint(uint32_t position, uint32_t* offset) {
  *offset = 0;
  const uint32_t length = story_map_->GetStoryLength();
  DXmlCharacterInfo info;
  QRESULT result = kOk;
  // Captures info by reference, so each call judges the character read last.
  auto in_run = [&]() {
    return info.run.startTagEnd != 0 && info.run.startTagStart <= info.offset &&
           (info.run.endTagStart == 0 || info.offset < info.run.endTagStart);
  };
  if (position < length) {
    if ((result = GetCharacterInfo(position, &info)) != kOk) return result;
    if (info.code == 13 || info.code == 7) {
      *offset = info.offset;
      return kOk;
    }
    if (in_run()) {
      // After the split, the run holding position begins with it, and the second read returns the
      // new run's start tag. Using the old info would put the marker in front of the whole
      // original run.
      if (info.run.openPosition < position) {
        if ((result = SplitRunAt(position)) != kOk || (result = GetCharacterInfo(position, &info)) != kOk) return result;
      }
      *offset = info.run.startTagStart;
      return kOk;
    }
    if (info.code == 19 || info.code == 21) *offset = info.offset;
    return kOk;
  }
  if (position == 0) return kOk;
  if ((result = GetCharacterInfo(position - 1, &info)) != kOk) return result;
  if (info.code == 13 || info.code == 7 || !in_run()) {
    *offset = info.offset + info.length;
    return kOk;
  }
  // The story's last character in a run: after that run's end tag (the run ends with it,
  // since only the mark follows it in its paragraph).
  *offset = info.run.endTagEnd != 0 ? info.run.endTagEnd : info.offset + info.length;
  return kOk;
}

// Passes on tokens that lie wholly inside from and to, and stops at the first that reaches beyond.
// Running out of input counts as a normal end. The callback shares the tokenizer with this loop,
// so it must not start another reading.
QRESULT DXmlDomainPart::ForEachTokenIn(uint32_t from, uint32_t to,
                                       const std::function<QRESULT(const DXmlToken&, bool*)>& each) {
  if (to <= from) return kOk;
  QRESULT result = StartReading(from);
  if (result != kOk) return result;
  for (bool stop = false; !stop;) {
    DXmlToken token;
    result = GetTokenizer()->NextToken(&token);
    if (result == xmlResultEndOfInput) return kOk;
    if (result != kOk) return result;
    if (from + token.end > to) return kOk;
    // Offsets as the part has them.
    token.start += from;
    token.end += from;
    if ((result = each(token, &stop)) != kOk) return result;
  }
  return kOk;
}

// Finds the first empty tag of that name whose attribute matches. Not finding one is no error: the
// result is kOk and length stays zero, which callers test. The id passed in must point to null or
// to memory from malloc, because an old value is freed first.
QRESULT DXmlDomainPart::FindMarker(uint32_t from, uint32_t to, const char* element, const char* attribute,
                                   const char* value, uint32_t* offset, uint32_t* length, char** id) {
  *offset = 0;
  *length = 0;
  if (id != nullptr && *id != nullptr) {
    std::free(*id);
    *id = nullptr;
  }
  std::string text;
  return ForEachTokenIn(from, to, [&](const DXmlToken& token, bool* stop) -> QRESULT {
    if (!XmlTokenIs(&token, xmlKindEmptyTag, element)) return kOk;
    const DXmlAttribute* found = FindXmlAttributeEntry(&token, attribute);
    if (found == nullptr) return kOk;
    text.clear();
    // The comparison is made on decoded text, so a name stored as A&amp;B matches the plain value
    // A&B.
    AppendXmlText(found->value, found->valueLength, &text);
    if (text != value) return kOk;
    *offset = token.start;
    *length = token.end - token.start;
    *stop = true;
    return id != nullptr ? CopyAttributeValue(&token, "w:id", id) : kOk;
  });
}

// The id is cleared before the search because FindMarker would otherwise free whatever the
// caller's variable happened to hold. It stays null when the bookmark is not in the zone;
// otherwise the caller frees it.
QRESULT DXmlDomainPart::FindBookmarkId(uint32_t position, const char* name, char** id) {
  *id = nullptr;
  uint32_t start = 0;
  uint32_t end = 0;
  QRESULT result = GetMarkerZone(position, &start, &end);
  uint32_t offset = 0;
  uint32_t length = 0;
  if (result == kOk) result = FindMarker(start, end, "w:bookmarkStart", "w:name", name, &offset, &length, id);
  return result;
}

// Only the start marker carries the name, so its id has to be found first and then used to look
// for the end marker in the zone at end. Each length left at zero says that this marker was not
// found.
QRESULT DXmlDomainPart::FindBookmarkXml(uint32_t start, uint32_t end, const char* name, uint32_t* start_offset,
                                        uint32_t* start_length, uint32_t* end_offset, uint32_t* end_length) {
  *start_offset = *start_length = *end_offset = *end_length = 0;
  uint32_t from = 0;
  uint32_t to = 0;
  char* id = nullptr;
  QRESULT result = GetMarkerZone(start, &from, &to);
  if (result == kOk) result = FindMarker(from, to, "w:bookmarkStart", "w:name", name, start_offset, start_length, &id);
  if (result == kOk && id != nullptr) {
    // The id was copied as written in the XML, while FindMarker compares decoded text, so it is
    // decoded here first.
    std::string decoded;
    AppendXmlText(id, static_cast<uint32_t>(std::strlen(id)), &decoded);
    if ((result = GetMarkerZone(end, &from, &to)) == kOk) {
      result = FindMarker(from, to, "w:bookmarkEnd", "w:id", decoded.c_str(), end_offset, end_length, nullptr);
    }
  }
  std::free(id);
  return result;
}

// Takes plain name and id and escapes them for the attributes. Inserting the start marker moves
// all later bytes, which decides how the place of the end marker is worked out.
QRESULT DXmlDomainPart::AddBookmark(uint32_t start, uint32_t end, const char* name, const char* id) {
  const std::string escaped_id = EscapeXmlText(id);
  const std::string start_marker =
      "<w:bookmarkStart w:id=\"" + escaped_id + "\" w:name=\"" + EscapeXmlText(name) + "\"/>";
  const std::string end_marker = "<w:bookmarkEnd w:id=\"" + escaped_id + "\"/>";
  uint32_t at = 0;
  QRESULT result = GetMarkerInsertionPoint(start, &at);
  if (result != kOk) return result;
  uint32_t end_at = 0;
  if (at != 0) {
    result = InsertXml(start, at, reinterpret_cast<const uint8_t*>(start_marker.data()),
                       static_cast<uint32_t>(start_marker.size()));
    ResetCaches();
    if (result != kOk) return result;
    // For a bookmark without extent, the end marker goes directly behind the start marker: a start
    // at 200 with 50 bytes puts the end at 250. Looking the place up again could put it in front
    // of the start marker.
    end_at = at + static_cast<uint32_t>(start_marker.size());
  }
  if (end != start || at == 0) {
    end_at = 0;
    // Looked up only now, so that the offset already includes the start marker's bytes and any run
    // split made for it.
    if ((result = GetMarkerInsertionPoint(end, &end_at)) != kOk) return result;
  }
  if (end_at == 0) return kOk;
  result = InsertXml(end, end_at, reinterpret_cast<const uint8_t*>(end_marker.data()), static_cast<uint32_t>(end_marker.size()));
  ResetCaches();
  return result;
}

// The name stands in the start marker alone, so the end marker needs no change and end is not
// used. An unknown old name leaves the XML as it is and returns kOk.
QRESULT DXmlDomainPart::RenameBookmark(uint32_t start, uint32_t end, const char* old_name, const char* new_name) {
  (void)end;
  uint32_t from = 0;
  uint32_t to = 0;
  uint32_t offset = 0;
  uint32_t length = 0;
  QRESULT result = GetMarkerZone(start, &from, &to);
  if (result == kOk) result = FindMarker(from, to, "w:bookmarkStart", "w:name", old_name, &offset, &length, nullptr);
  if (result != kOk || length == 0) return result;
  // The element again, every other attribute as it stands.
  if ((result = StartReading(offset)) != kOk) return result;
  DXmlToken token;
  if ((result = GetTokenizer()->NextToken(&token)) != kOk) return result;
  XmlElementRecord record;
  if ((result = record.SetFromToken(&token)) != kOk) return docxErrOutOfMemory;
  const std::string escaped = EscapeXmlText(new_name);
  if ((result = record.SetAttribute("w:name", 6, escaped.data(), static_cast<uint32_t>(escaped.size()))) != kOk) {
    return docxErrOutOfMemory;
  }
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
  if ((result = record.FormatOwnKind(&bytes, &size)) != kOk) return result;
  // The new element goes in front of the old one, which then begins size bytes further on. With
  // the old 40 bytes at 500 and a new element of 44, the old one is deleted at 544. If the
  // insertion fails, the old marker is not deleted.
  result = InsertXml(start, offset, bytes, size);
  std::free(bytes);
  if (result == kOk) result = DeleteXml(start, offset + size, length);
  ResetCaches();
  return result;
}

QRESULT DXmlDomainPart::RemoveBookmark(uint32_t start, uint32_t end, const char* name) {
  uint32_t start_offset = 0;
  uint32_t start_length = 0;
  uint32_t end_offset = 0;
  uint32_t end_length = 0;
  QRESULT result = FindBookmarkXml(start, end, name, &start_offset, &start_length, &end_offset, &end_length);
  // Both markers must be found before either is deleted, so that no single half of a pair is left
  // behind.
  if (result != kOk || start_length == 0 || end_length == 0) return result;
  // The one further on first, so that the other's offset stays right.
  if (end_offset > start_offset) {
    result = DeleteXml(end, end_offset, end_length);
    if (result == kOk) result = DeleteXml(start, start_offset, start_length);
  } else {
    result = DeleteXml(start, start_offset, start_length);
    if (result == kOk) result = DeleteXml(end, end_offset, end_length);
  }
  ResetCaches();
  return result;
}

namespace {

struct ByteRange {
  uint32_t start;
  uint32_t end;
};

// The ranges with the kept ones taken out, overlapping ones joined, sorted.
std::vector<ByteRange> Subtract(std::vector<ByteRange> ranges, const std::vector<ByteRange>& kept) {
  // Each kept range is cut out of all pieces left so far. Taking 20 to 25 and 40 to 60 out of 10
  // to 50 leaves 10 to 20 and 25 to 40. Ends are exclusive, so ranges that only touch do not cut
  // each other.
  for (const ByteRange& k : kept) {
    std::vector<ByteRange> next;
    for (const ByteRange& r : ranges) {
      if (k.end <= r.start || k.start >= r.end) {
        next.push_back(r);
        continue;
      }
      if (r.start < k.start) next.push_back({r.start, k.start});
      if (k.end < r.end) next.push_back({k.end, r.end});
    }
    ranges.swap(next);
  }
  std::sort(ranges.begin(), ranges.end(), [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  std::vector<ByteRange> joined;
  for (const ByteRange& r : ranges) {
    if (r.end <= r.start) continue;
    // Joining matters because an emptied run and the text inside it both appear as ranges, and
    // deleting the shared bytes twice would destroy what follows them.
    if (!joined.empty() && r.start <= joined.back().end) {
      joined.back().end = std::max(joined.back().end, r.end);
    } else {
      joined.push_back(r);
    }
  }
  return joined;
}

// Elements that go when the characters they held are all deleted.
bool EmptiedElementGoes(const DXmlToken& token) {
  // Other elements, such as w:hyperlink, keep their tags even when nothing is left inside.
  return XmlTokenIs(&token, xmlKindStartTag, "w:r") || XmlTokenIs(&token, xmlKindStartTag, "w:t") ||
         XmlTokenIs(&token, xmlKindStartTag, "w:instrText");
}

}  // namespace

// Deletes the characters from from up to but not including to. When the first and last lie in
// different paragraphs, nothing is deleted and the result is still kOk.
QRESULT DXmlDomainPart::DeleteCharactersXml(uint32_t from, uint32_t to) {
  if (from >= to) return kOk;
  // Comes before any offset is read, since it may change the XML.
  QRESULT result = EnsurePreserve(from, 1);
  if (result != kOk) return result;
  DXmlCharacterInfo first;
  DXmlCharacterInfo last;
  if ((result = GetCharacterInfo(from, &first)) != kOk || (result = GetCharacterInfo(to - 1, &last)) != kOk) return result;
  if (first.paragraph.startTagStart != last.paragraph.startTagStart) return kOk;
  const uint32_t a = first.offset;
  const uint32_t b = last.offset + last.length;
  // One walk over the paragraph: which tags inside [a, b) must stay so that the XML stays
  // balanced (the end tags of elements begun before a, the start tags and properties of those
  // going on after b), and which elements lose all their characters and go whole.
  struct Open {
    uint32_t start;
    uint32_t start_end;
    bool goes_when_empty;
    bool content_before;  // characters of its own before a
    bool content_after;   // and after b
    std::vector<ByteRange> properties;
  };
  std::vector<Open> stack;
  std::vector<ByteRange> kept;
  std::vector<ByteRange> deleted = {{a, b}};
  const uint32_t base = first.paragraph.startTagStart;
  if ((result = StartReading(base)) != kOk) return result;
  DXmlTokenizer* tokenizer = GetTokenizer();
  DXmlToken token;
  if ((result = tokenizer->NextToken(&token)) != kOk) return result;
  const int32_t paragraph_depth = token.depth;
  bool in_text = false;
  // Characters in bytes outside [a, b) (a text may hold some on both sides).
  auto saw_content = [&](uint32_t start, uint32_t end) {
    // Every open element gets the mark, because a character in a text also fills the run around
    // it. For abcd with bc deleted, the text token starts before a and ends after b, so both flags
    // are set and the text and its run stay.
    for (Open& open : stack) {
      if (start < a) open.content_before = true;
      if (end > b) open.content_after = true;
    }
  };
  for (;;) {
    if ((result = tokenizer->NextToken(&token)) != kOk) return result;
    const uint32_t start = base + token.start;
    const uint32_t end = base + token.end;
    if (token.kind == xmlKindEndTag && token.depth <= paragraph_depth) break;
    if (token.kind == xmlKindText) {
      // Whitespace between elements is no character, and counting it would keep emptied runs
      // alive.
      if (in_text) saw_content(start, end);
      continue;
    }
    if (token.kind == xmlKindEndTag) {
      in_text = false;
      if (stack.empty()) continue;
      Open open = stack.back();
      stack.pop_back();
      const bool begun_before = open.start < a;
      const bool ends_after = end > b;
      // Elements wholly inside the range, or wholly outside it, need no entry and match none of
      // these branches. With abcd and efgh in two runs and c to f deleted, the first run and text
      // keep their end tags and the second pair keep their start tags, which leaves ab and gh in
      // two balanced runs.
      if (begun_before && ends_after) {
        if (open.goes_when_empty && !open.content_before && !open.content_after) deleted.push_back({open.start, end});
      } else if (begun_before && start >= a) {
        if (open.goes_when_empty && !open.content_before) {
          deleted.push_back({open.start, end});
        } else {
          kept.push_back({start, end});
        }
      } else if (!begun_before && open.start < b && ends_after) {
        if (open.goes_when_empty && !open.content_after) {
          deleted.push_back({open.start, end});
        } else {
          // The properties lie inside the deleted bytes too, so without this the characters left
          // after b would lose their formatting.
          kept.push_back({open.start, open.start_end});
          kept.insert(kept.end(), open.properties.begin(), open.properties.end());
        }
      }
      continue;
    }
    if (token.kind != xmlKindStartTag && token.kind != xmlKindEmptyTag) continue;
    // Passed over whole, so that nothing inside counts as a character or lands on the stack, and
    // noted with the innermost open element in case its start tag has to stay.
    if (IsPropertiesElement(token)) {
      uint32_t element_end = token.end;
      if (token.kind == xmlKindStartTag && (result = tokenizer->SkipElement(nullptr, &element_end)) != kOk) return result;
      if (!stack.empty()) stack.back().properties.push_back({start, base + element_end});
      continue;
    }
    // A w:hyperlink or w:fldSimple start tag counts as a character of the elements around it. It
    // is noted before the element itself is pushed, so it does not count as the element's own
    // content.
    const bool character = CodeOfElement(&token) != 0 || XmlTagIs(&token, "w:hyperlink") || XmlTagIs(&token, "w:fldSimple");
    if (character) saw_content(start, end);
    if (token.kind == xmlKindEmptyTag) continue;
    if (CodeOfElement(&token) == 1) {
      // An object is one character: its content is not walked.
      uint32_t element_end = token.end;
      if ((result = tokenizer->SkipElement(nullptr, &element_end)) != kOk) return result;
      continue;
    }
    in_text = XmlTokenIs(&token, xmlKindStartTag, "w:t") || XmlTokenIs(&token, xmlKindStartTag, "w:instrText");
    stack.push_back({start, end, EmptiedElementGoes(token), false, false, {}});
  }
  const std::vector<ByteRange> ranges = Subtract(deleted, kept);
  // From the last to the first, so that the earlier offsets stay right.
  for (size_t i = ranges.size(); i > 0 && result == kOk; --i) {
    result = DeleteXml(from, ranges[i - 1].start, ranges[i - 1].end - ranges[i - 1].start);
  }
  ResetCaches();
  return result;
}

// Takes away the field's markup and leaves its result text. A field is stored either as separate
// w:fldChar marks or as one enclosing element, and the token at begin decides which. Any other
// token there leaves the XML unchanged.
QRESULT DXmlDomainPart::RemoveField(uint32_t begin, uint32_t separator, uint32_t end) {
  DXmlToken token;
  uint32_t offset = 0;
  QRESULT result = XmlOffsetOf(begin, &offset);
  if (result == kOk) result = StartReading(offset);
  if (result == kOk) result = GetTokenizer()->NextToken(&token);
  if (result != kOk) return result;
  if (XmlTokenIs(&token, xmlKindEmptyTag, "w:fldChar") || XmlTokenIs(&token, xmlKindStartTag, "w:fldChar")) {
    // The end mark first, so that the code's positions stay where they are.
    result = DeleteCharactersXml(end, end + 1);
    // With begin 10, separator 15 and end 20, character 20 goes first and then 10 to 15, so the
    // result in 16 to 19 remains.
    if (result == kOk) result = DeleteCharactersXml(begin, separator + 1);
    return result;
  }
  if (!XmlTokenIs(&token, xmlKindStartTag, "w:hyperlink") && !XmlTokenIs(&token, xmlKindStartTag, "w:fldSimple")) {
    return kOk;
  }
  const uint32_t start_length = token.end - token.start;
  uint32_t element_end = 0;
  // The reading began at offset, so element_end is relative to it and also serves as the element's
  // length.
  if ((result = GetTokenizer()->SkipElement(nullptr, &element_end)) != kOk) return result;
  // The end tag's own bytes: from the last "<" of the element.
  std::string element;
  if ((result = ReadPartBytes(offset, element_end, &element)) != kOk) return result;
  // A "<" in text or attribute values is escaped in XML, so the last one in the element opens its
  // end tag.
  const size_t end_tag = element.rfind('<');
  if (end_tag == std::string::npos || end_tag < start_length) return modelErrBadData;
  // The end tag goes first, because removing the start tag would move it. In an element of 100
  // bytes with a start tag of 30, </w:hyperlink> takes the 14 bytes from 86, and then the first 30
  // are deleted.
  result = DeleteXml(begin, offset + static_cast<uint32_t>(end_tag), element_end - static_cast<uint32_t>(end_tag));
  if (result == kOk) result = DeleteXml(begin, offset, start_length);
  ResetCaches();
  return result;
}

}  // namespace word
