// The text parts' XML positions: where a character's bytes are, byte edits that keep the
// paragraph offsets right, and the places of run and paragraph properties.
#include <cstring>

#include "common/GeneralErrors.h"
#include "word/docx/DXmlByteCache.h"
#include "word/docx/DXmlDomainPart.h"
#include "word/docx/XmlText.h"
#include "word/model/DStoryMap.h"
#include "word/model/ModelErrors.h"

namespace word {

// Moves the stored paragraph offsets of the current story from the paragraph holding position to
// the story's last one. The position counts from the story's start; kNotSet stands for the first
// paragraph, and one past the end is taken as the last character. The offset limits the shift
// further, to entries at or behind it.
QRESULT DXmlDomainPart::ShiftOffsets(uint32_t position, uint32_t offset, int32_t distance) {
  uint32_t story_start = 0;
  QRESULT result = StoryStart(&story_start);
  if (result != kOk) return result;
  const uint32_t length = story_map_->GetStoryLength();
  if (length == 0 || distance == 0) return kOk;
  uint32_t first = 0;
  uint32_t last = 0;
  if ((result = paragraphs_->FindIndex(story_start + length - 1, &last)) != kOk) return result;
  if (position == kNotSet) position = 0;
  if (position >= length) position = length - 1;
  if ((result = paragraphs_->FindIndex(story_start + position, &first)) != kOk) return result;
  return offsets_->AddShift(first, last, offset, distance);
}

namespace {

// The main text and the text boxes are read from one part: an edit of one moves the other's
// offsets after it as well.
uint32_t OtherStoryOfThePart(uint32_t story) { return story == 0 ? 5 : story == 5 ? 0 : kNoStory; }

}  // namespace

// Position is the character in the current story from whose paragraph on offsets may move; offset
// is the byte place in the part. The bytes go in first, and the offsets are shifted only once that
// has succeeded.
QRESULT DXmlDomainPart::InsertXml(uint32_t position, uint32_t offset, const uint8_t* bytes, uint32_t length) {
  if (GetCache() == nullptr || story_map_ == nullptr) return generalErrNotInitialized;
  QRESULT result = GetCache()->Seek(0, static_cast<int32_t>(offset));
  if (result == kOk) result = InsertBytes(bytes, length);
  if (result == kOk) result = ShiftOffsets(position, offset, static_cast<int32_t>(length));
  const uint32_t story = story_map_->GetStory();
  const uint32_t other = OtherStoryOfThePart(story);
  if (result == kOk && other != kNoStory) {
    // ShiftOffsets works on whichever story the map is set to, so the map is switched for the
    // second shift and switched back whether or not that succeeds. The position means nothing in
    // the other story, hence kNotSet: the byte offset alone decides there.
    story_map_->SetStory(other, nullptr);
    result = ShiftOffsets(kNotSet, offset, static_cast<int32_t>(length));
    story_map_->SetStory(story, nullptr);
  }
  return result;
}

// The mirror of InsertXml. Deleting 10 bytes at 100 shifts from 110 by -10, so a paragraph that
// began at 130 is then found at 120.
QRESULT DXmlDomainPart::DeleteXml(uint32_t position, uint32_t offset, uint32_t length) {
  if (GetCache() == nullptr || story_map_ == nullptr) return generalErrNotInitialized;
  QRESULT result = GetCache()->Seek(0, static_cast<int32_t>(offset));
  if (result == kOk) result = DeleteBytes(length);
  // The offsets at or after the deleted bytes' end move back.
  if (result == kOk) result = ShiftOffsets(position, offset + length, -static_cast<int32_t>(length));
  const uint32_t story = story_map_->GetStory();
  const uint32_t other = OtherStoryOfThePart(story);
  if (result == kOk && other != kNoStory) {
    story_map_->SetStory(other, nullptr);
    result = ShiftOffsets(kNotSet, offset + length, -static_cast<int32_t>(length));
    story_map_->SetStory(story, nullptr);
  }
  return result;
}

// Reads the paragraph from its stored offset and lets the locator note the elements around the
// wanted character. The caller must still ask Found(), as kOk says only that the read went
// through.
QRESULT DXmlDomainPart::LocateCharacter(uint32_t position, DXmlElementPath* locator) {
  uint32_t index = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  DLvcElement element{};
  uint32_t offset = 0;
  QRESULT result = ParagraphEntryOf(position, &index, &start, &end, &element, &offset);
  if (result != kOk) return result;
  if ((result = locator->Init(position, start, offset)) != kOk) return result;
  if ((result = StartReading(offset)) != kOk) return result;
  DXmlTokenizer* tokenizer = GetTokenizer();
  DXmlToken token;
  if ((result = tokenizer->NextToken(&token)) != kOk) return result;
  if (XmlTokenIs(&token, xmlKindStartTag, "w:tr")) {
    // A row mark's bytes are its row's end tag.
    if ((result = locator->OnToken(&token)) != kOk) return result;
    // A table nested in the row has w:tr end tags of its own, but deeper ones; the depth picks out
    // the tag that closes this row.
    const int32_t depth = token.depth;
    for (;;) {
      if ((result = tokenizer->NextToken(&token)) != kOk) return result;
      if (XmlTokenIs(&token, xmlKindEndTag, "w:tr") && token.depth <= depth) break;
    }
    locator->OnCharacter(7, token.start, token.end - token.start);
    return locator->OnToken(&token);
  }
  // A stored offset must lead to a row or a paragraph. Anything else means that the offsets and
  // the XML disagree.
  if (!XmlTokenIs(&token, xmlKindStartTag, "w:p") && !XmlTokenIs(&token, xmlKindEmptyTag, "w:p")) {
    return modelErrBadData;
  }
  DXmlParagraphContext context{};
  context.token = &token;
  context.first = start;
  context.end = end;
  context.query = kNone;
  context.locator = locator;
  return ReadParagraph(&context);
}

// A map counts only if story, range, offset and revision all match, so one recorded at another
// revision of the part is never returned.
DXmlParagraphMap* DXmlDomainPart::HeldMap(uint32_t start, uint32_t end, uint32_t offset) {
  if (story_map_ == nullptr) return nullptr;
  DXmlParagraphMap::Key key;
  key.story = story_map_->GetStory();
  key.start = start;
  key.end = end;
  key.offset = offset;
  key.revision = GetRevision();
  for (DXmlParagraphMap& map : maps_) {
    if (map.Usable() && map.GetKey() == key) return &map;
  }
  return nullptr;
}

// Gives the paragraph's recorded map, making it if none is held. Null is no error: mapping is off,
// the paragraph is shorter than mapped_length_, it is a row's end, or the read did not fit, and
// the caller then has to locate the character by reading. The pointer is good only until its slot
// is used again.
const DXmlParagraphMap* DXmlDomainPart::MapOf(uint32_t index, uint32_t start, uint32_t end) {
  if (mapped_length_ == kNone || end < start || end - start < mapped_length_ || paragraphs_ == nullptr ||
      offsets_ == nullptr) {
    return nullptr;
  }
  DLvcElement element{};
  uint32_t offset = 0;
  if (paragraphs_->GetElement(index, &element) != kOk || (element.flags & kLvcRowEnd) != 0 ||
      offsets_->GetAt(index, &offset) != kOk) {
    return nullptr;
  }
  if (DXmlParagraphMap* held = HeldMap(start, end, offset)) return held;
  // The paragraph is read once with a locator that wants no character and feeds the map.
  DXmlParagraphMap& map = maps_[map_next_];
  // The slots are used in turn, so a new map replaces the one made longest ago, even if the read
  // below then fails.
  map_next_ = (map_next_ + 1) % kMapsKept;
  DXmlParagraphMap::Key key;
  key.story = story_map_->GetStory();
  key.start = start;
  key.end = end;
  key.offset = offset;
  key.revision = GetRevision();
  map.Begin(key);
  DXmlElementPath locator;
  if (locator.Init(kNone, start, offset) != kOk) {
    map.Clear();
    return nullptr;
  }
  locator.SetRecorder(&map);
  DXmlParagraphContext context{};
  context.end = end;
  context.query = kNone;
  context.locator = &locator;
  context.runs_map = &map;
  uint8_t row_mark = 0;
  const QRESULT result = ReadStoredParagraph(index, start, &context, &row_mark);
  // Positions are looked up by their distance from start, so a read that met more or fewer
  // characters than the paragraph has would answer for the wrong ones; such a map is dropped.
  if (result != kOk || row_mark || context.count != end - start) {
    map.Clear();
    return nullptr;
  }
  map.Finish();
  return map.Usable() ? &map : nullptr;
}

// False leaves info untouched and tells GetCharacterInfo to read the paragraph instead.
bool DXmlDomainPart::MappedCharacterInfo(uint32_t position, DXmlCharacterInfo* info) {
  uint32_t index = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  if (mapped_length_ == kNone || ParagraphIndexOf(position, &index, &start, &end) != kOk) return false;
  const DXmlParagraphMap* map = MapOf(index, start, end);
  if (map == nullptr) return false;
  DXmlPathRecord path;
  uint16_t code = 0;
  map->GetPath(position, &path, &code);
  info->paragraph = path.paragraph;
  info->run = path.run;
  info->text = path.text;
  info->offset = path.foundOffset;
  info->length = path.foundLength;
  info->code = code;
  info->kind = CharKindOf(code);
  return true;
}

// Tries the map first, which spares reading a long paragraph again for each character, and falls
// back on LocateCharacter. Both ways fill the same fields; info is zeroed first, so a field that
// stays 0 means that no such element was met.
QRESULT DXmlDomainPart::GetCharacterInfo(uint32_t position, DXmlCharacterInfo* info) {
  std::memset(info, 0, sizeof *info);
  if (MappedCharacterInfo(position, info)) return kOk;
  DXmlElementPath locator;
  QRESULT result = LocateCharacter(position, &locator);
  if (result != kOk) return result;
  if (!locator.Found()) return modelErrBadData;
  DXmlPathRecord path;
  locator.GetPath(&path);
  info->paragraph = path.paragraph;
  info->run = path.run;
  info->text = path.text;
  info->offset = locator.FoundOffset();
  info->length = locator.FoundLength();
  info->code = locator.CharacterCode();
  info->kind = CharKindOf(locator.CharacterCode());
  return kOk;
}

// Expects the tokenizer to stand just behind the paragraph's start tag, and gives the offset
// relative to there. With a w:rPr inside w:pPr it is that element's start and exists is 1; with
// only a w:pPr it is the end of its start tag. Without a w:pPr start tag the caller's value stays.
QRESULT DXmlDomainPart::FindMarkPropertiesPlace(uint32_t* offset, uint8_t* exists) {
  DXmlTokenizer* tokenizer = GetTokenizer();
  DXmlToken token;
  bool in_properties = false;
  for (;;) {
    QRESULT result = tokenizer->NextToken(&token);
    if (result != kOk) return result;
    if (!in_properties && ((token.kind == xmlKindStartTag && XmlTokenIs(&token, xmlKindStartTag, "w:r")) ||
                           XmlTokenIs(&token, xmlKindEndTag, "w:p"))) {
      return kOk;
    }
    if (XmlTokenIs(&token, xmlKindStartTag, "w:pPr")) {
      in_properties = true;
      *offset = token.end;
    } else if (in_properties && (XmlTokenIs(&token, xmlKindStartTag, "w:rPr") || XmlTokenIs(&token, xmlKindEmptyTag, "w:rPr"))) {
      *offset = token.start;
      *exists = 1;
      return kOk;
    } else if (XmlTokenIs(&token, xmlKindEndTag, "w:pPr")) {
      return kOk;
    } else if (in_properties && token.kind == xmlKindStartTag) {
      // Other children are skipped whole, so that a w:rPr or w:pPr nested in one of them, as in a
      // tracked change of the properties, is not taken for the paragraph's own.
      if ((result = tokenizer->SkipElement(nullptr, nullptr)) != kOk) return result;
    }
  }
}

// Run_tag_end is an offset in the part. If the run has no properties, offset is that same place,
// where new ones can go, and exists keeps the caller's value. The tokenizer is started anew, so a
// caller's own read cannot go on afterwards.
QRESULT DXmlDomainPart::FindPropertiesInRun(uint32_t run_tag_end, uint32_t* offset, uint8_t* exists) {
  QRESULT result = StartReading(run_tag_end);
  if (result != kOk) return result;
  DXmlToken token;
  *offset = run_tag_end;
  // Whitespace may stand between the run's tag and its properties.
  do {
    if ((result = GetTokenizer()->NextToken(&token)) != kOk) return result;
  } while (token.kind == xmlKindText);
  if (XmlTokenIs(&token, xmlKindStartTag, "w:rPr") || XmlTokenIs(&token, xmlKindEmptyTag, "w:rPr")) {
    *offset = run_tag_end + token.start;
    *exists = 1;
  }
  return kOk;
}

// An offset of 0 means there is no place. Otherwise exists tells whether offset is the start of a
// present w:pPr or, just behind the paragraph's start tag, the point for a new one.
QRESULT DXmlDomainPart::FindParagraphPropertiesPlace(uint32_t position, uint32_t* offset, uint8_t* exists) {
  *offset = 0;
  *exists = 0;
  DXmlCharacterInfo info;
  QRESULT result = GetCharacterInfo(position, &info);
  if (result != kOk) return result;
  const DXmlPathEntry& paragraph = info.paragraph;
  // An empty paragraph's element is its mark: no place inside it.
  if (paragraph.startTagStart == paragraph.endTagStart) return kOk;
  *offset = paragraph.startTagEnd;
  if ((result = StartReading(paragraph.startTagEnd)) != kOk) return result;
  DXmlToken token;
  for (;;) {
    if ((result = GetTokenizer()->NextToken(&token)) != kOk) return result;
    // A w:pPr stands before the paragraph's runs, so the first run ends the search.
    if (XmlTokenIs(&token, xmlKindStartTag, "w:r") || XmlTokenIs(&token, xmlKindEndTag, "w:p")) return kOk;
    if (XmlTokenIs(&token, xmlKindStartTag, "w:pPr") || XmlTokenIs(&token, xmlKindEmptyTag, "w:pPr")) {
      *offset = paragraph.startTagEnd + token.start;
      *exists = 1;
      return kOk;
    }
    if (token.kind == xmlKindStartTag && (result = GetTokenizer()->SkipElement(nullptr, nullptr)) != kOk) return result;
  }
}

// Answers as FindParagraphPropertiesPlace does, with 0 for no place. The character's code chooses
// where to look: a paragraph mark's properties are inside w:pPr, a character in a run has its
// run's, and a begin mark (19) uses a run found after it.
QRESULT DXmlDomainPart::FindRunPropertiesPlace(uint32_t position, uint32_t* offset, uint8_t* exists) {
  *offset = 0;
  *exists = 0;
  DXmlCharacterInfo info;
  QRESULT result = GetCharacterInfo(position, &info);
  if (result != kOk) return result;
  uint32_t index = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t paragraph_offset = 0;
  DLvcElement element{};
  if ((result = ParagraphEntryOf(position, &index, &start, &end, &element, &paragraph_offset)) != kOk) return result;
  // Row marks and cell ends have no place; offset stays 0.
  if (info.code == 7 || (info.code == 13 && (element.flags & kEntryCellEnd) != 0)) return kOk;
  if (info.code == 13) {
    const DXmlPathEntry& paragraph = info.paragraph;
    if (paragraph.startTagStart == paragraph.endTagStart) return kOk;
    if ((result = StartReading(paragraph.startTagEnd)) != kOk) return result;
    uint32_t relative = 0;
    // A relative offset of 0 can only be the untouched start value, as any place found lies behind
    // a w:pPr start tag or at a w:rPr within it.
    if ((result = FindMarkPropertiesPlace(&relative, exists)) != kOk) return result;
    *offset = relative != 0 ? paragraph.startTagEnd + relative : 0;
    return kOk;
  }
  // The recorded run may have closed before this character, so the offsets are compared. With a
  // start tag at 200 and an end tag at 240, a character at 220 is inside and one at 250 is not. An
  // endTagStart of 0 means that no end was recorded, and the start alone decides.
  const bool in_run = info.run.startTagEnd != 0 && info.run.startTagStart <= info.offset &&
                      (info.run.endTagStart == 0 || info.offset < info.run.endTagStart);
  if (in_run) return FindPropertiesInRun(info.run.startTagEnd, offset, exists);
  if (info.code != 19) return kOk;
  // A link's or simple field's begin mark: the first run inside it.
  if ((result = StartReading(info.offset)) != kOk) return result;
  DXmlToken token;
  if ((result = GetTokenizer()->NextToken(&token)) != kOk) return result;
  if (token.kind == xmlKindEmptyTag) return kOk;
  for (;;) {
    if ((result = GetTokenizer()->NextToken(&token)) != kOk) return result;
    if (XmlTokenIs(&token, xmlKindEndTag, "w:p")) return kOk;
    // Token offsets count from where reading began, here info.offset, so the sum is the tag's end
    // in the part.
    if (XmlTokenIs(&token, xmlKindStartTag, "w:r")) return FindPropertiesInRun(info.offset + token.end, offset, exists);
  }
}

// Finds where the bytes behind a text element's last character begin, or gives kNone if there are
// none or spaces are preserved. If the last character is one byte at 302 and the end tag starts at
// 305, from is 303 and two bytes are held.
QRESULT DXmlDomainPart::DroppedSpaceOf(uint32_t position, const DXmlCharacterInfo& info, uint32_t* from) {
  *from = kNone;
  const bool in_text = info.text.startTagEnd != 0 && info.text.startTagEnd <= info.offset &&
                       info.text.endTagStart != 0 && info.offset < info.text.endTagStart;
  if (!in_text || info.text.preserveSpace || info.text.closePosition <= position) return kOk;
  DXmlCharacterInfo last;
  // ClosePosition is one past the element's last character, hence the - 1. The start tags are
  // compared below to make sure that this character belongs to the same element.
  QRESULT result = GetCharacterInfo(info.text.closePosition - 1, &last);
  if (result != kOk) return result;
  const uint32_t end = last.offset + last.length;
  if (last.text.startTagStart == info.text.startTagStart && end < info.text.endTagStart) *from = end;
  return kOk;
}

// Does nothing, with kOk, if apply is 0, the character is not in a text element or its spaces are
// preserved already.
QRESULT DXmlDomainPart::EnsurePreserve(uint32_t position, uint8_t apply) {
  DXmlCharacterInfo info;
  QRESULT result = GetCharacterInfo(position, &info);
  if (result != kOk) return result;
  const bool in_text = info.text.startTagEnd != 0 && info.text.startTagEnd <= info.offset &&
                       (info.text.endTagStart == 0 || info.offset < info.text.endTagStart);
  if (!in_text || info.text.preserveSpace || !apply) return kOk;
  // The whitespace the element holds after its last character reads as nothing while spaces
  // are not preserved: it goes first, so that the element spells the same characters after.
  uint32_t held = kNone;
  if ((result = DroppedSpaceOf(position, info, &held)) != kOk) return result;
  // The deletion lies behind the start tag, so startTagEnd still holds for the insertion below.
  // The other order would move the held bytes and make held wrong.
  if (held != kNone && (result = DeleteXml(position, held, info.text.endTagStart - held)) != kOk) return result;
  // The leading space parts the attribute from what precedes it in the tag. The terminating zero
  // is left out of the length, as it must not get into the XML.
  static const char kPreserve[] = " xml:space=\"preserve\"";
  // Just before the start tag's closing ">".
  return InsertXml(position, info.text.startTagEnd - 1, reinterpret_cast<const uint8_t*>(kPreserve),
                   sizeof kPreserve - 1);
}

}  // namespace word
