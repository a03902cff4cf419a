// The text parts' text edits: characters turned into run markup and inserted beside their
// neighbours so that the XML spells the model's characters, paragraphs split at a new mark.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "word/docx/DXmlByteCache.h"
#include "word/docx/DXmlDomainPart.h"
#include "word/docx/DocxErrors.h"
#include "word/docx/XmlElementRecord.h"
#include "word/docx/XmlText.h"
#include "word/model/DStoryMap.h"
#include "word/model/ModelErrors.h"

namespace word {

namespace {

// Elements opened with these strings keep leading and trailing spaces, so text placed in one needs
// no check of its edges. Text put inside an element already there does, because that element may
// lack the attribute.
const char kTextOpen[] = "<w:t xml:space=\"preserve\">";
const char kTextClose[] = "</w:t>";
const char kCodeOpen[] = "<w:instrText xml:space=\"preserve\">";
const char kCodeClose[] = "</w:instrText>";

// Characters that have an element of their own inside a run, such as the tab, line break and page
// break that TextToRunXml writes for 9, 11 and 12. Text beside one can share its run but needs a
// separate text element.
bool IsInlineMark(uint32_t code) {
  return code == 15 || code == 11 || code == 9 || code == 25 || code == 12 || code == 31 || code == 30 || code == 24;
}
bool IsObjectOrReference(uint32_t code) { return code == 1 || code == 8 || code == 16 || code == 17 || code == 18; }
bool IsFieldMark(uint32_t code) { return code == 19 || code == 20 || code == 21; }
// Whatever the three groups above and the paragraph and row marks leave over, so a new special
// code must be added to one of those groups or it is treated as plain text.
bool IsText(uint32_t code) { return !IsInlineMark(code) && !IsObjectOrReference(code) && !IsFieldMark(code) && code != 13 && code != 7; }

// A startTagEnd of 0 means that no run was recorded, and an endTagStart of 0 leaves the run open
// towards the end. The lower bound is the start of the tag, while InText wants the character
// behind the whole tag.
bool InRun(const DXmlCharacterInfo& info) {
  return info.run.startTagEnd != 0 && info.run.startTagStart <= info.offset &&
         (info.run.endTagStart == 0 || info.offset < info.run.endTagStart);
}
bool InText(const DXmlCharacterInfo& info) {
  return info.text.startTagEnd != 0 && info.text.startTagEnd <= info.offset &&
         (info.text.endTagStart == 0 || info.offset < info.text.endTagStart);
}

}  // namespace

// Returns one of two shapes. Without markup and with open_at_once 0 the result is bare escaped
// characters, fit only for the inside of a text element. Otherwise it is complete elements for the
// inside of a run. "a", tab, "b" gives a text element with "a", the tab element, and a text
// element with "b", and sets markup_written. The callers here start with a null buffer and length
// 0 and free the buffer themselves.
QRESULT DXmlDomainPart::TextToRunXml(const char16_t* text, uint32_t count, uint8_t open_at_once, uint8_t** bytes,
                                     uint32_t* length, uint8_t* markup_written) {
  std::string out;
  bool open = false;
  bool bare = false;      // characters continue a text element that is already there
  bool elements = false;  // a tab, break or field character was written
  bool code = false;      // after a begin mark: the field's code
  // Wrapping the whole of out is right for bare characters because they can only come before the
  // first element: once elements is set, the next character opens a text element instead.
  auto close = [&]() {
    if (open) {
      out += code ? kCodeClose : kTextClose;
    } else if (bare) {
      // The characters written bare get a text element of their own.
      out = std::string(code ? kCodeOpen : kTextOpen) + out + (code ? kCodeClose : kTextClose);
    }
    open = false;
    bare = false;
  };
  try {
    for (uint32_t i = 0; i < count; ++i) {
      const char16_t c = text[i];
      const char* element = nullptr;
      switch (c) {
        case 9: element = "<w:tab/>"; break;
        case 11: element = "<w:br/>"; break;
        case 12: element = "<w:br w:type=\"page\"/>"; break;
        case 13: element = ""; break;
        case 19: element = "<w:fldChar w:fldCharType=\"begin\"/>"; break;
        case 20: element = "<w:fldChar w:fldCharType=\"separate\"/>"; break;
        case 21: element = "<w:fldChar w:fldCharType=\"end\"/>"; break;
        default: break;
      }
      if (element != nullptr) {
        // A paragraph mark adds nothing and leaves an open text element open; InsertParagraphMark
        // is what writes paragraphs.
        if (*element == 0) continue;
        // The open element has to be closed before code changes below, since code decides which
        // end tag is written.
        close();
        out += element;
        elements = true;
        code = c == 19;
        continue;
      }
      // After an element there is no surrounding text to continue, so the next character opens its
      // own even when the caller asked for bare text.
      if (!open && (elements || open_at_once)) {
        out += code ? kCodeOpen : kTextOpen;
        open = true;
      } else if (!open) {
        bare = true;
      }
      uint8_t encoded[kXmlCharBufferSize];
      uint32_t size = 0;
      // A surrogate is written as the story reads a character beyond the plane: one "_" each.
      EncodeXmlChar(c >= 0xD800 && c < 0xE000 ? u'_' : c, encoded, &size, false);
      out.append(reinterpret_cast<const char*>(encoded), size);
    }
    // Bare characters with no element among them stay unwrapped; markup_written is then 0, which
    // tells the caller to place them inside an existing text element.
    if (open || (bare && elements)) close();
  } catch (const std::bad_alloc&) {
    return docxErrOutOfMemory;
  }
  if (markup_written != nullptr) *markup_written = elements ? 1 : 0;
  return InsertBufferBytes(*length, reinterpret_cast<const uint8_t*>(out.data()), static_cast<uint32_t>(out.size()), bytes,
                           length);
}

// Moves the C buffer into a string and frees it whatever the result. A success replaces what out
// held, so a caller may try bare text first and ask again with open_at_once 1; on an error out is
// unchanged.
QRESULT DXmlDomainPart::RunText(const char16_t* text, uint32_t count, uint8_t open_at_once, std::string* out,
                                uint8_t* markup) {
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  QRESULT result = TextToRunXml(text, count, open_at_once, &bytes, &length, markup);
  if (result == kOk && bytes != nullptr) out->assign(reinterpret_cast<const char*>(bytes), length);
  std::free(bytes);
  return result;
}

// Leaves out as it was when the character has no run properties to copy, so callers pass an empty
// string and can join the result into a run without a test.
QRESULT DXmlDomainPart::RunPropertiesCopy(uint32_t position, std::string* out) {
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  QRESULT result = CopyRunProperties(position, &bytes, &length, 0);
  if (result == kOk && bytes != nullptr) out->assign(reinterpret_cast<const char*>(bytes), length);
  std::free(bytes);
  return result;
}

// Works in two stages. First it picks the bytes and their offset from the neighbour: the character
// before the position, or the one at it when a paragraph starts there. Then it inserts them and
// brings the paragraph offsets, paragraph positions, story length and caches into step. The text
// must hold no paragraph marks; InsertText cuts them out before calling.
QRESULT DXmlDomainPart::InsertRunText(uint32_t position, const char16_t* text, uint32_t count) {
  if (count == 0) return kOk;
  const uint32_t length = story_map_->GetStoryLength();
  if (position >= length) return modelErrNotInTable;  // the story ends with its last mark
  QRESULT result = kOk;
  DXmlCharacterInfo before{};
  DXmlCharacterInfo at{};
  if (position > 0 && (result = GetCharacterInfo(position - 1, &before)) != kOk) return result;
  if ((result = GetCharacterInfo(position, &at)) != kOk) return result;
  // With a paragraph or row mark before it, the new text has no left neighbour in its own
  // paragraph and must join what follows.
  const bool paragraph_start = position == 0 || before.code == 13 || before.code == 7;
  std::string bytes;
  uint8_t markup = 0;
  uint32_t offset = 0;
  bool continues_text = false;  // bare text inside a text element already there
  bool replaces_empty_paragraph = false;
  uint32_t empty_length = 0;
  // Needs the text's elements in bytes already, since it puts the run's tags around them. kNone
  // gives a run without properties.
  auto wrap_in_run = [&](uint32_t properties_of) -> QRESULT {
    std::string properties;
    QRESULT copied = properties_of != kNone ? RunPropertiesCopy(properties_of, &properties) : kOk;
    bytes = "<w:r>" + properties + bytes + "</w:r>";
    return copied;
  };
  if (!paragraph_start) {
    const uint32_t code = before.code;
    const uint32_t after_before = before.offset + before.length;
    if (IsInlineMark(code)) {
      if ((result = RunText(text, count, 1, &bytes, &markup)) != kOk) return result;
      offset = after_before;
    } else if (IsText(code)) {
      if ((result = RunText(text, count, 0, &bytes, &markup)) != kOk) return result;
      // True when the text's end tag comes directly after the character, so that markup can go
      // behind the element without splitting it.
      const bool last_in_text = InText(before) && before.text.endTagStart == after_before;
      if (markup) {
        if (last_in_text) {
          // For a tab typed after "ab" at the end of its element, the tab element goes behind the
          // text's end tag and still lies in the same run.
          offset = before.text.endTagEnd;
          if ((result = RunText(text, count, 1, &bytes, &markup)) != kOk) return result;
        } else {
          // The text is split around the markup and its second half preserves spaces.
          uint32_t dropped = kNone;
          if (InText(before) && (result = DroppedSpaceOf(position - 1, before, &dropped)) != kOk) return result;
          // The first half will now end in a space that an element without the preserve attribute
          // would lose. The attribute therefore goes onto its start tag before the split.
          if ((code == 32 || dropped != kNone) && InText(before) && !before.text.preserveSpace) {
            if ((result = EnsurePreserve(position - 1, 1)) != kOk) return result;
            // The attribute lengthens the start tag, so the offset read earlier no longer points
            // at the character.
            if ((result = GetCharacterInfo(position - 1, &before)) != kOk) return result;
          }
          // A tab between "a" and "b" gives: "a", an end tag, the tab element, a new preserving
          // start tag, "b". The old end tag, which is not touched, closes the second half.
          bytes = std::string(kTextClose) + bytes + kTextOpen;
          offset = before.offset + before.length;
        }
      } else {
        offset = after_before;
        continues_text = true;
        // A space added as the last character of an element that does not preserve spaces would be
        // dropped on reading. The old element is closed here and the new text starts a preserving
        // one that takes over the old end tag. As tags are written, this no longer counts as
        // continuing a text.
        if (last_in_text && !before.text.preserveSpace && text[count - 1] == 32) {
          bytes = std::string(kTextClose) + kTextOpen + bytes;
          continues_text = false;
        }
      }
    } else if (code == 19 && InRun(before)) {
      // Text right after a begin mark is the field's code, in the mark's run.
      std::string escaped;
      if ((result = RunText(text, count, 0, &escaped, &markup)) != kOk) return result;
      bytes = std::string(kCodeOpen) + escaped + kCodeClose;
      offset = after_before;
    } else if (IsObjectOrReference(code) || (IsFieldMark(code) && InRun(before))) {
      if ((result = RunText(text, count, 1, &bytes, &markup)) != kOk) return result;
      // When the next character lies in the same run, the text goes between the two inside that
      // run. Otherwise a run of its own follows the mark's run and copies its properties, so the
      // text looks like its neighbour.
      const bool run_goes_on = InRun(at) && at.run.startTagStart == before.run.startTagStart;
      if (!run_goes_on && InRun(before)) {
        if ((result = wrap_in_run(position - 1)) != kOk) return result;
        offset = before.run.endTagEnd != 0 ? before.run.endTagEnd : after_before;
      } else {
        offset = after_before;
      }
    } else {
      // A link's or simple field's tags: a run of its own after the tag.
      if ((result = RunText(text, count, 1, &bytes, &markup)) != kOk) return result;
      bytes = "<w:r>" + bytes + "</w:r>";
      offset = after_before;
    }
  } else {
    const uint32_t code = at.code;
    if (code == 7) return modelErrBadData;  // no text before a row's end
    if (IsInlineMark(code)) {
      if ((result = RunText(text, count, 1, &bytes, &markup)) != kOk) return result;
      offset = at.offset;
    } else if (IsText(code) && InText(at)) {
      if ((result = RunText(text, count, 0, &bytes, &markup)) != kOk) return result;
      if (markup) {
        if ((result = RunText(text, count, 1, &bytes, &markup)) != kOk) return result;
        offset = at.text.startTagStart;
      } else if (!at.text.preserveSpace && text[0] == 32) {
        bytes = kTextOpen + bytes + kTextClose;
        offset = at.text.startTagStart;
      } else {
        offset = at.text.startTagEnd;
        continues_text = true;
      }
    } else if (code == 13 && at.paragraph.startTagStart == at.paragraph.endTagStart) {
      // An empty "w:p": written again with its start and end tags around the new run.
      if ((result = RunText(text, count, 1, &bytes, &markup)) != kOk) return result;
      // Reading the tag into a record and formatting it as a start tag carries the paragraph's
      // attributes over to the new form.
      if ((result = StartReading(at.paragraph.startTagStart)) != kOk) return result;
      DXmlToken token;
      if ((result = GetTokenizer()->NextToken(&token)) != kOk) return result;
      XmlElementRecord record;
      if (record.SetFromToken(&token) != kOk) return docxErrOutOfMemory;
      uint8_t* tag = nullptr;
      uint32_t tag_length = 0;
      if ((result = record.Format(xmlKindStartTag, &tag, &tag_length)) != kOk) return result;
      bytes = std::string(reinterpret_cast<const char*>(tag), tag_length) + "<w:r>" + bytes + "</w:r></w:p>";
      std::free(tag);
      offset = at.paragraph.startTagStart;
      // Token positions count from where reading started, so their difference is the byte length
      // of the empty tag to be deleted.
      empty_length = token.end - token.start;
      replaces_empty_paragraph = true;
    } else if (code == 13) {
      if ((result = RunText(text, count, 1, &bytes, &markup)) != kOk) return result;
      // The paragraph has a start and an end tag but no characters. The mark's offset is that of
      // the end tag, so the run lands just before it and takes the mark's formatting.
      if ((result = wrap_in_run(position)) != kOk) return result;
      offset = at.offset;
    } else {
      // Before an object, a reference or a field mark: a run of its own with its properties.
      if ((result = RunText(text, count, 1, &bytes, &markup)) != kOk) return result;
      if ((result = wrap_in_run(InRun(at) ? position : kNone)) != kOk) return result;
      offset = InRun(at) ? at.run.startTagStart : at.offset;
    }
  }
  uint32_t index = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  // Looked up before the XML and the position tables change, while position still names the
  // paragraph that receives the text.
  if ((result = ParagraphIndexOf(position, &index, &start, &end)) != kOk) return result;
  // One plain character continuing a text: the paragraph's map, when one holds it, takes the
  // character in place.
  const bool one_character =
      continues_text && count == 1 && bytes.size() <= 2 && text[0] >= 0x20 && (text[0] < 0xD800 || text[0] >= 0xE000);
  DXmlParagraphMap* map = nullptr;
  // Remembered so that the map is kept only if the insertion turns out to be the single change
  // made since the map was fetched.
  const uint32_t revision = GetRevision();
  uint32_t paragraph_offset = 0;
  if (one_character && offsets_->GetAt(index, &paragraph_offset) == kOk) map = HeldMap(start, end, paragraph_offset);
  if (replaces_empty_paragraph) result = DeleteXml(position, offset, empty_length);
  if (result == kOk) {
    result = InsertXml(position, offset, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
  }
  // The paragraph was deleted and written again at its own first byte, so its entry is set
  // outright to that offset instead of relying on how the two edits moved it.
  if (result == kOk && replaces_empty_paragraph) result = offsets_->SetAt(index, offset);
  uint32_t story_start = 0;
  if (result == kOk) result = StoryStart(&story_start);
  // Paragraph positions count from the start of the document and the position argument from the
  // start of the story: position 8 in a story that begins at 100 is 108 here.
  if (result == kOk) result = paragraphs_->ShiftFrom(story_start + position, static_cast<int32_t>(count));
  // The XML may have changed already, so cached character data cannot be kept even though the call
  // fails.
  if (result != kOk) {
    ResetCaches();
    return result;
  }
  story_map_->AddToStoryLength(static_cast<int32_t>(count));
  if (map != nullptr) {
    // One more revision than before means one edit, which the map can follow by adding the
    // character. With any other count, or if the map refuses, it is emptied and has to be built
    // again.
    if (GetRevision() == revision + 1 &&
        map->InsertCharacter(position, offset, static_cast<uint32_t>(bytes.size()), text[0])) {
      map->SetRevision(GetRevision());
    } else {
      map->Clear();
    }
  }
  // One character of one or two bytes continuing a text: the caches follow it.
  if (continues_text && count == 1 && bytes.size() <= 2) {
    ShiftCaches(position, text, 1);
  } else {
    ResetCaches();
  }
  return kOk;
}

// At a paragraph's start it writes a new empty paragraph in front. Anywhere else it closes the
// elements open around the split and opens them again in a second paragraph with copies of the
// paragraph and run properties. Then the offset table, the position table and the story length
// each gain the new mark, in that order.
QRESULT DXmlDomainPart::InsertParagraphMark(uint32_t position) {
  const uint32_t length = story_map_->GetStoryLength();
  if (position >= length) return modelErrNotInTable;
  QRESULT result = kOk;
  DXmlCharacterInfo before{};
  if (position > 0 && (result = GetCharacterInfo(position - 1, &before)) != kOk) return result;
  const bool paragraph_start = position == 0 || before.code == 13 || before.code == 7;
  ParagraphEntry entry;
  if ((result = ParagraphEntryOf(position, &entry)) != kOk) return result;
  // The entry of a row's end is no paragraph that could be split.
  if ((entry.element.flags & kLvcRowEnd) != 0) return modelErrBadData;
  const uint32_t index = entry.index;
  const uint32_t paragraph_offset = entry.offset;
  uint8_t* copy = nullptr;
  uint32_t copy_length = 0;
  // Copied before any edit, so that both halves end up with the same properties. The buffer is
  // freed before the result is tested, which covers the failing path too.
  result = CopyParagraphProperties(position, &copy, &copy_length);
  const std::string paragraph_properties = copy != nullptr ? std::string(reinterpret_cast<const char*>(copy), copy_length) : "";
  std::free(copy);
  if (result != kOk) return result;
  uint32_t story_start = 0;
  if ((result = StoryStart(&story_start)) != kOk) return result;
  uint32_t moved_marks = 0;
  if (paragraph_start) {
    // A new empty paragraph before this one.
    const std::string bytes = "<w:p>" + paragraph_properties + "</w:p>";
    result = InsertXml(position, paragraph_offset, reinterpret_cast<const uint8_t*>(bytes.data()),
                       static_cast<uint32_t>(bytes.size()));
    // The new paragraph takes over the old one's index and first byte, and the old paragraph
    // becomes the next entry.
    if (result == kOk) result = offsets_->InsertAt(index, paragraph_offset);
  } else {
    // A text split here opens its second half preserving spaces.
    uint32_t dropped = kNone;
    if ((result = DroppedSpaceOf(position - 1, before, &dropped)) != kOk) return result;
    if ((before.code == 32 || dropped != kNone) && (result = EnsurePreserve(position - 1, 1)) != kOk) return result;
    std::string run_properties;
    if ((result = RunPropertiesCopy(position, &run_properties)) != kOk) return result;
    // Read again because EnsurePreserve may have added bytes in front of this character, and the
    // split offset is computed from it.
    if ((result = GetCharacterInfo(position - 1, &before)) != kOk) return result;
    // Every element of the paragraph from its start tag on: which are around the split, their
    // end tags, and whether characters come in them after the split.
    struct Open {
      std::string name;
      bool around = true;
      uint32_t end_start = 0;
      uint32_t end_end = 0;
      bool content_after = false;
    };
    // The byte right behind the last character of the first half. Tags that start there or later
    // belong after the split.
    const uint32_t split = before.offset + before.length;
    const uint32_t base = before.paragraph.startTagStart;
    if ((result = StartReading(base)) != kOk) return result;
    DXmlTokenizer* tokenizer = GetTokenizer();
    DXmlToken token;
    if ((result = tokenizer->NextToken(&token)) != kOk) return result;
    std::vector<Open> open = {{"w:p"}};
    std::vector<size_t> stack = {0};
    bool in_text = false;
    for (;;) {
      if ((result = tokenizer->NextToken(&token)) != kOk) return result;
      const uint32_t token_start = base + token.start;
      const uint32_t token_end = base + token.end;
      const bool tag = token.kind == xmlKindStartTag || token.kind == xmlKindEmptyTag;
      // The things that show up as characters in the story: text inside a text or code element,
      // elements with a character code, and the tags of links and simple fields. White space
      // between elements does not count.
      const bool character = (token.kind == xmlKindText && in_text) ||
                             (tag && (CodeOfElement(&token) != 0 || XmlTokenIs(&token, token.kind, "w:hyperlink") ||
                                      XmlTokenIs(&token, token.kind, "w:fldSimple")));
      // A text may hold characters on both sides of the split.
      if (character && (token.kind == xmlKindText ? token_end > split : token_start >= split)) {
        for (size_t i : stack) open[i].content_after = true;
      }
      if (token.kind == xmlKindStartTag) {
        // Jumped over whole, after being counted as a character where it is one, so that nothing
        // inside is taken for an element around the split.
        if (IsPropertiesElement(token) || CodeOfElement(&token) == 1) {
          if ((result = tokenizer->SkipElement(nullptr, nullptr)) != kOk) return result;
          continue;
        }
        open.push_back({std::string(token.text, token.textLength), token_start < split});
        stack.push_back(open.size() - 1);
        in_text = XmlTokenIs(&token, xmlKindStartTag, "w:t") || XmlTokenIs(&token, xmlKindStartTag, "w:instrText");
        continue;
      }
      if (token.kind != xmlKindEndTag) continue;
      in_text = false;
      const size_t closed = stack.back();
      if (stack.size() > 1) stack.pop_back();
      // The two offsets serve the loop below: end_end moves the split behind an element left
      // whole, and both locate a wrapper's old end tag for deletion.
      open[closed].end_start = token_start;
      open[closed].end_end = token_end;
      // An end tag exactly at the split leaves the element around it. With nothing after the split
      // inside it, that element is then stepped over instead of being split.
      if (token_start < split) open[closed].around = false;
      if (closed == 0) break;
    }
    // Innermost first: an element with no characters after the split stays whole before it;
    // the others are split around it (a link or other wrapper ends at the split instead).
    uint32_t point = split;
    std::string closing;
    std::string opening;
    std::vector<Open> moved_ends;
    bool splitting = false;
    for (size_t i = open.size(); i > 0; --i) {
      const Open& e = open[i - 1];
      if (!e.around) continue;
      if (!splitting && !e.content_after && i - 1 != 0) {
        point = e.end_end;
        continue;
      }
      // Once an inner element is split, those around it must be split too, or the tags would no
      // longer nest. The paragraph itself, at index 0, is always split.
      splitting = true;
      // End tags are appended and start tags put in front because the walk goes from the inside
      // out. For "a|b" in a plain run, closing holds the ends of text, run and paragraph, and
      // opening the starts of paragraph, run and text.
      if (e.name == "w:t") {
        closing += kTextClose;
        opening = std::string(kTextOpen) + opening;
      } else if (e.name == "w:instrText") {
        closing += kCodeClose;
        opening = std::string(kCodeOpen) + opening;
      } else if (e.name == "w:r") {
        closing += "</w:r>";
        opening = "<w:r>" + run_properties + opening;
      } else if (e.name == "w:p") {
        closing += "</w:p>";
        opening = "<w:p>" + paragraph_properties + opening;
      } else {
        // The wrapper is not opened again, so what follows the split leaves it, and its old end
        // tag would have no start tag to match.
        closing += "</" + e.name + ">";
        moved_ends.push_back(e);
        // A link's or simple field's end tag is its end mark, now in the first paragraph.
        if (e.name == "w:hyperlink" || e.name == "w:fldSimple") ++moved_marks;
      }
    }
    // The wrappers' old end tags go first (they lie after the point).
    std::sort(moved_ends.begin(), moved_ends.end(), [](const Open& a, const Open& b) { return a.end_start > b.end_start; });
    for (const Open& e : moved_ends) {
      if ((result = DeleteXml(position, e.end_start, e.end_end - e.end_start)) != kOk) {
        ResetCaches();
        return result;
      }
    }
    const std::string bytes = closing + opening;
    result = InsertXml(position, point, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));
    // The second paragraph's start tag is the first thing in opening, so it stands right after the
    // closing tags.
    const uint32_t second = point + static_cast<uint32_t>(closing.size());
    if (result == kOk) {
      result = index + 1 < offsets_->GetCount() ? offsets_->InsertAt(index + 1, second) : offsets_->InsertAfterLast(second);
    }
  }
  if (result == kOk) result = paragraphs_->ShiftFrom(story_start + position, 1);
  // The first paragraph ends after the new mark and after the end marks that moved into it. At
  // position 5 with one link split, the boundary is 5 + 1 + 1 = 7; with none it is 6.
  if (result == kOk) result = paragraphs_->SplitAt(story_start + position + 1 + moved_marks);
  if (result != kOk) {
    ResetCaches();
    return result;
  }
  story_map_->AddToStoryLength(1);
  // Must come before the mark's formatting is set, because that call looks characters up in the
  // changed XML.
  ResetCaches();
  // The first half's mark takes the formatting of the character before it.
  if (!paragraph_start) result = SetMarkRunProperties(position - 1);
  // Kept in a member because the return value has no room for it: it tells how many link or field
  // end marks now stand before the new paragraph mark.
  split_moved_marks_ = moved_marks;
  return result;
}

// Cuts the text at its marks and inserts the pieces from left to right. "ab", mark, "c" at 10
// becomes text at 10, a mark at 12 and text at 13. An error stops the loop, and the pieces before
// it stay in the story.
QRESULT DXmlDomainPart::InsertText(uint32_t position, const char16_t* text, uint32_t count) {
  uint32_t at = position;
  uint32_t i = 0;
  QRESULT result = kOk;
  while (i < count && result == kOk) {
    if (text[i] == 13 || text[i] == 7) {
      // A cell mark typed becomes a paragraph mark.
      result = InsertParagraphMark(at);
      ++at;
      ++i;
      continue;
    }
    uint32_t j = i;
    while (j < count && text[j] != 13 && text[j] != 7) ++j;
    result = InsertRunText(at, text + i, j - i);
    at += j - i;
    i = j;
  }
  // Run once for the whole text, so that range markers are placed against its full length and not
  // against one piece.
  if (result == kOk) result = NormaliseMarkersAfterInsert(position, count);
  return result;
}

namespace {

// The range markers: empty start and end elements with a "w:id".
const char* const kMarkerStarts[] = {"w:bookmarkStart", "w:commentRangeStart", "w:moveFromRangeStart",
                                     "w:moveToRangeStart", "w:permStart", "w:customXmlDeleteRangeStart",
                                     "w:customXmlInsRangeStart", "w:customXmlMoveFromRangeStart",
                                     "w:customXmlMoveToRangeStart"};
// The two tables run in parallel: a start and an end at the same index belong together and share a
// kind, index + 1. NormaliseMarkersAfterInsert relies on bookmarks being kind 1.
const char* const kMarkerEnds[] = {"w:bookmarkEnd", "w:commentRangeEnd", "w:moveFromRangeEnd", "w:moveToRangeEnd",
                                   "w:permEnd", "w:customXmlDeleteRangeEnd", "w:customXmlInsRangeEnd",
                                   "w:customXmlMoveFromRangeEnd", "w:customXmlMoveToRangeEnd"};

// kind 1 to 9, start 1 or 0; kind 0 for any other token.
uint32_t MarkerKind(const DXmlToken& token, uint8_t* start) {
  // An element that is not written as an empty tag, or that has no id to find its partner by, is
  // not taken for a marker.
  if (token.kind != xmlKindEmptyTag || FindXmlAttributeEntry(&token, "w:id") == nullptr) return 0;
  for (uint32_t i = 0; i < 9; ++i) {
    if (XmlTokenIs(&token, xmlKindEmptyTag, kMarkerStarts[i])) {
      *start = 1;
      return i + 1;
    }
    if (XmlTokenIs(&token, xmlKindEmptyTag, kMarkerEnds[i])) {
      *start = 0;
      return i + 1;
    }
  }
  return 0;
}

}  // namespace

// Takes copies, so the list stays usable after the XML it was read from is edited. The stored
// length is that of the tag in the part and serves to delete it, while the stored bytes are a
// rewritten tag to insert; the two lengths may differ.
QRESULT DXmlDomainPart::ListMarkers(uint32_t from, uint32_t to, std::vector<Marker>* markers) {
  markers->clear();
  return ForEachTokenIn(from, to, [&](const DXmlToken& token, bool*) -> QRESULT {
    uint8_t start = 0;
    const uint32_t kind = MarkerKind(token, &start);
    if (kind == 0) return kOk;
    const DXmlAttribute* id = FindXmlAttributeEntry(&token, "w:id");
    XmlElementRecord record;
    uint8_t* text = nullptr;
    uint32_t length = 0;
    QRESULT result = record.SetFromToken(&token) != kOk ? docxErrOutOfMemory : record.FormatOwnKind(&text, &length);
    if (result == kOk) {
      markers->push_back({kind, start, std::string(id->value, id->valueLength),
                          std::string(reinterpret_cast<const char*>(text), length), token.start, token.end - token.start});
    }
    std::free(text);
    return result;
  });
}

// Takes story positions, and any position inside a paragraph will do. The results can be used only
// when it succeeds.
QRESULT DXmlDomainPart::ParagraphBytes(uint32_t first, uint32_t last, uint32_t* start, uint32_t* end) {
  // From the first paragraph's stored offset to the end of the last one's element.
  uint32_t index = 0;
  uint32_t s = 0;
  uint32_t e = 0;
  DLvcElement element{};
  QRESULT result = ParagraphEntryOf(first, &index, &s, &e, &element, start);
  uint32_t last_offset = 0;
  if (result == kOk) result = ParagraphEntryOf(last, &index, &s, &e, &element, &last_offset);
  uint32_t length = 0;
  if (result == kOk) result = ElementLengthAt(last_offset, &length);
  *end = last_offset + length;
  return result;
}

// The offset table and the position table share their indexes, so an entry must leave both or
// later lookups pair a paragraph with the wrong bytes. The start and end given count from the
// story's start.
QRESULT DXmlDomainPart::RemoveParagraphEntry(uint32_t index, uint32_t start, uint32_t end) {
  uint32_t story_start = 0;
  QRESULT result = StoryStart(&story_start);
  if (result == kOk) result = offsets_->RemoveAt(index);
  if (result == kOk) result = paragraphs_->DeleteRange(story_start + start, story_start + end);
  if (result == kOk) story_map_->AddToStoryLength(-static_cast<int32_t>(end - start));
  return result;
}

// Joins the next paragraph onto this one. The first paragraph keeps its own paragraph properties
// and takes the second's mark formatting; the second loses its properties, then the tags between
// the two texts are cut out and its entry is removed.
QRESULT DXmlDomainPart::DeleteParagraphMark(uint32_t position) {
  uint32_t index = 0;
  uint32_t start = 0;
  uint32_t end = 0;
  QRESULT result = ParagraphIndexOf(position, &index, &start, &end);
  if (result != kOk) return result;
  // The position must be the last of its paragraph, and the story's final mark has no paragraph
  // after it to join.
  if (end != position + 1 || end >= story_map_->GetStoryLength()) return modelErrBadData;
  DLvcElement element{};
  uint32_t next_start = 0;
  uint32_t next_end = 0;
  uint32_t offset = 0;
  if ((result = ParagraphEntryOf(end, &index, &next_start, &next_end, &element, &offset)) != kOk) return result;
  if ((element.flags & kLvcRowEnd) != 0) return modelErrBadData;  // a row's end is no paragraph
  if ((result = EnsureParagraphProperties(position)) != kOk || (result = EnsureParagraphProperties(end)) != kOk) {
    return result;
  }
  // The second paragraph's mark formatting goes to the joined paragraph's mark.
  uint8_t* copy = nullptr;
  uint32_t copy_length = 0;
  // Has to happen before the second paragraph's properties are removed, since a mark's run
  // properties are stored inside them.
  result = CopyRunPropertiesAll(next_end - 1, &copy, &copy_length);
  const std::string mark = copy != nullptr ? std::string(reinterpret_cast<const char*>(copy), copy_length) : std::string();
  std::free(copy);
  // Left in place, these properties would end up in the middle of the joined paragraph, where the
  // format allows them only at the front.
  if (result == kOk) result = RemoveParagraphProperties(end);
  if (result == kOk) result = PutMarkRunProperties(position, mark);
  if (result != kOk) return result;
  // The property edits above moved bytes in both paragraphs, so the mark and the second
  // paragraph's offset are looked up afresh.
  DXmlCharacterInfo first_mark;
  if ((result = GetCharacterInfo(position, &first_mark)) != kOk) return result;
  if ((result = ParagraphEntryOf(end, &index, &next_start, &next_end, &element, &offset)) != kOk) return result;
  if ((result = StartReading(offset)) != kOk) return result;
  DXmlToken token;
  if ((result = GetTokenizer()->NextToken(&token)) != kOk) return result;
  const uint32_t next_tag_end = offset + token.end - token.start;
  // Markers between the two elements move before the first one's end tag; other XML there
  // (a section's end, a content control's tags) cannot be joined across.
  const uint32_t between = first_mark.offset + first_mark.length;
  std::string markers;
  if (offset > between) {
    if ((result = StartReading(between)) != kOk) return result;
    for (;;) {
      if ((result = GetTokenizer()->NextToken(&token)) != kOk) return result;
      if (between + token.start >= offset) break;
      uint8_t start_flag = 0;
      if (token.kind == xmlKindText) continue;
      if (MarkerKind(token, &start_flag) == 0) return modelErrBadData;
    }
    std::string bytes;
    // The span is copied whole, with any white space between the markers.
    if ((result = ReadPartBytes(between, offset - between, &bytes)) != kOk) return result;
    markers = bytes;
  }
  // One deletion from the first end tag to the second start tag's end, the markers written
  // back where the end tag stood.
  result = DeleteXml(position, first_mark.offset, next_tag_end - first_mark.offset);
  if (result == kOk && !markers.empty()) {
    result = InsertXml(position, first_mark.offset, reinterpret_cast<const uint8_t*>(markers.data()),
                       static_cast<uint32_t>(markers.size()));
  }
  // The position table has not changed yet, so the old start position still finds the second
  // paragraph.
  if (result == kOk) result = ParagraphIndexOf(end, &index, &next_start, &next_end);
  if (result == kOk) result = RemoveParagraphEntry(index, position, position + 1);
  ResetCaches();
  return result;
}

// A dry run for DeleteRange that reads the XML between the two paragraphs and changes nothing. It
// allows more than DeleteParagraphMark does, because whole paragraphs and tables found there will
// be gone by the time the join takes place.
QRESULT DXmlDomainPart::CheckParagraphJoin(uint32_t position, uint32_t next_index) {
  DLvcElement element{};
  uint32_t offset = 0;
  QRESULT result = paragraphs_->GetAt(next_index, nullptr, nullptr, reinterpret_cast<uint8_t*>(&element));
  if (result == kOk) result = offsets_->GetAt(next_index, &offset);
  if (result != kOk) return result;
  if ((element.flags & kLvcRowEnd) != 0) return modelErrBadData;
  DXmlCharacterInfo mark;
  if ((result = GetCharacterInfo(position, &mark)) != kOk) return result;
  const uint32_t between = mark.offset + mark.length;
  if (offset <= between || (result = StartReading(between)) != kOk) return result;
  for (;;) {
    DXmlToken token;
    if ((result = GetTokenizer()->NextToken(&token)) != kOk) return result;
    // Reaching the next paragraph's first byte means that nothing in between stood in the way.
    if (between + token.start >= offset) return kOk;
    uint8_t start_flag = 0;
    if (token.kind == xmlKindText || XmlTokenIs(&token, xmlKindEmptyTag, "w:p") ||
        MarkerKind(token, &start_flag) != 0) {
      continue;
    }
    // A paragraph or table between goes whole with the deletion.
    if (!XmlTokenIs(&token, xmlKindStartTag, "w:p") && !XmlTokenIs(&token, xmlKindStartTag, "w:tbl")) {
      return modelErrBadData;
    }
    // The contents need no look, as they disappear with their element; reading goes on behind its
    // end tag.
    if ((result = GetTokenizer()->SkipElement(nullptr, nullptr)) != kOk) return result;
  }
}

// Works from the back so that earlier positions stay valid. With paragraphs 0-10, 10-20 and 20-35,
// deleting 5 to 30 removes 20-30, then 10-20 whole, then the mark at 9, which joins the rest, and
// last 5-9. Afterwards, range markers whose partner survived are written back where the range was.
QRESULT DXmlDomainPart::DeleteRange(uint32_t from, uint32_t to) {
  if (from >= to) return kOk;
  const uint32_t length = story_map_->GetStoryLength();
  if (to >= length) return modelErrNotInTable;  // the story's last mark stays
  uint32_t index = 0;
  uint32_t from_start = 0;
  uint32_t from_end = 0;
  uint32_t to_start = 0;
  uint32_t to_end = 0;
  QRESULT result = ParagraphIndexOf(from, &index, &from_start, &from_end);
  uint32_t to_index = 0;
  if (result == kOk) result = ParagraphIndexOf(to, &to_index, &to_start, &to_end);
  if (result != kOk) return result;
  // A range that ends in a later paragraph joins its first paragraph's head to the last's tail:
  // refused before any change when the two cannot be joined.
  // Between two paragraphs outside tables, the tables between go whole.
  if (to_start > from && from > from_start) {
    DLvcElement first_element{};
    DLvcElement last_element{};
    result = paragraphs_->GetElement(index, &first_element);
    if (result == kOk) result = paragraphs_->GetElement(to_index, &last_element);
    const bool in_tables = first_element.level != 0 || last_element.level != 0;
    if (result == kOk && !in_tables) result = CheckParagraphJoin(from_end - 1, to_index);
    if (result != kOk) return result;
  }
  // The markers of the bytes touched, to write back those whose partner stays.
  uint32_t bytes_start = 0;
  uint32_t bytes_end = 0;
  std::vector<Marker> before;
  if ((result = ParagraphBytes(from_start, to_start, &bytes_start, &bytes_end)) != kOk ||
      (result = ListMarkers(bytes_start, bytes_end, &before)) != kOk) {
    return result;
  }
  // The difference from the size after the deletion shows how far the end of the touched bytes has
  // moved.
  uint32_t part_size = 0;
  if ((result = GetPartSize(&part_size)) != kOk) return result;
  uint32_t story_start = 0;
  if ((result = StoryStart(&story_start)) != kOk) return result;
  uint32_t reinsert_at = from;
  // Both ends lie in one paragraph, so no mark is removed and the tables only lose characters.
  if (to_start <= from) {
    result = DeleteCharactersXml(from, to);
    if (result == kOk) result = paragraphs_->DeleteRange(story_start + from, story_start + to);
    if (result == kOk) story_map_->AddToStoryLength(-static_cast<int32_t>(to - from));
  } else {
    if (to > to_start) {
      result = DeleteCharactersXml(to_start, to);
      if (result == kOk) result = paragraphs_->DeleteRange(story_start + to_start, story_start + to);
      if (result == kOk) story_map_->AddToStoryLength(-static_cast<int32_t>(to - to_start));
    }
    // Whole paragraphs and rows, last first.
    bool from_paragraph_kept = true;
    // Starts below the paragraph that holds the range's end, since that one keeps its tail.
    for (uint32_t i = to_index; result == kOk && i > 0;) {
      --i;
      uint32_t s = 0;
      uint32_t e = 0;
      DLvcElement element{};
      if ((result = paragraphs_->GetAt(i, &s, &e, reinterpret_cast<uint8_t*>(&element))) != kOk) break;
      // This entry belongs to what precedes the story, and the subtraction below would wrap
      // around.
      if (s < story_start) break;
      s -= story_start;
      e -= story_start;
      // An entry before the range ends the walk; a row mark inside it takes its whole row.
      if (s < from) break;
      uint32_t first = i;
      if ((element.flags & kLvcRowEnd) != 0) {
        // The row goes whole: its paragraphs back to the previous row mark of its level.
        while (first > 0) {
          DLvcElement previous{};
          uint32_t ps = 0;
          if ((result = paragraphs_->GetAt(first - 1, &ps, nullptr, reinterpret_cast<uint8_t*>(&previous))) != kOk) break;
          // Deeper levels are passed over, so nested tables go with the row. A lower level, or a
          // row mark of the same level, shows that the row has begun.
          if (ps < story_start || previous.level < element.level ||
              (previous.level == element.level && (previous.flags & kLvcRowEnd) != 0)) {
            break;
          }
          --first;
        }
        if (result != kOk) break;
        // From here the unit to delete runs from the row's first paragraph to the end of its mark;
        // for a plain paragraph it is that paragraph alone.
        if ((result = paragraphs_->GetAt(first, &s, nullptr, nullptr)) != kOk) break;
        s -= story_start;
      }
      uint32_t offset = kNone;
      uint32_t element_length = 0;
      if ((element.flags & kLvcRowEnd) != 0) {
        // The last row of a table the range holds whole: the table element goes with its rows,
        // since a "w:tbl" without rows is a damaged table to Word.
        uint32_t table_first = 0;
        uint32_t table_offset = kNone;
        uint32_t table_length = 0;
        uint32_t table_start = 0;
        uint32_t next_offset = 0;
        if ((result = TableElementOf(i, element.level, &table_first, &table_offset, &table_length)) != kOk) break;
        // The table goes whole if it starts inside the range and the next entry lies behind its
        // end, which makes this row its last one. Otherwise the row element alone is deleted.
        if (table_offset != kNone && (result = paragraphs_->GetAt(table_first, &table_start, nullptr, nullptr)) == kOk &&
            (result = offsets_->GetAt(i + 1, &next_offset)) == kOk && table_start >= story_start + from &&
            next_offset >= table_offset + table_length) {
          first = table_first;
          s = table_start - story_start;
          offset = table_offset;
          element_length = table_length;
        }
        if (result != kOk) break;
      }
      // The entry of a row mark holds the offset of the row element, so a row is measured from
      // entry i and not from its first paragraph.
      if ((offset == kNone &&
           ((result = offsets_->GetAt((element.flags & kLvcRowEnd) != 0 ? i : first, &offset)) != kOk ||
            (result = ElementLengthAt(offset, &element_length)) != kOk)) ||
          (result = DeleteXml(s, offset, element_length)) != kOk) {
        break;
      }
      // Removed from the highest index down, so the lower ones still name the same entries.
      for (uint32_t k = i + 1; result == kOk && k > first; --k) result = offsets_->RemoveAt(k - 1);
      // The range left is the following paragraph's: it keeps that paragraph's entry.
      DLvcElement following{};
      // Read before the positions are deleted, while i + 1 still names the paragraph behind the
      // unit.
      if (result == kOk) result = paragraphs_->GetElement(i + 1, &following);
      if (result == kOk) result = paragraphs_->DeleteRange(story_start + s, story_start + e);
      if (result == kOk) result = paragraphs_->ChangeElement(first, kNotSet, reinterpret_cast<const uint8_t*>(&following), 1);
      if (result == kOk) story_map_->AddToStoryLength(-static_cast<int32_t>(e - s));
      // The unit reaches back to the start of the range, so no head is left to join, and the
      // surviving markers go where the unit began.
      if (s <= from) {
        from_paragraph_kept = false;
        reinsert_at = s;
      }
      i = first;
    }
    // The paragraph the range starts in joins what follows, then loses its tail.
    if (result == kOk && from_paragraph_kept) {
      // Joining first puts what is left to delete, from the range's start to the old mark, inside
      // a single paragraph, which the inner call handles by its short branch.
      result = DeleteParagraphMark(from_end - 1);
      if (result == kOk && from_end - 1 > from) result = DeleteRange(from, from_end - 1);
    }
  }
  ResetCaches();
  if (result != kOk) return result;
  // Markers that lost their partner's company: written back at the deletion point.
  uint32_t now_size = 0;
  if ((result = GetPartSize(&now_size)) != kOk) return result;
  std::vector<Marker> after;
  // With bytes 1000 to 5000 touched and the part 3000 bytes smaller, the same stretch now ends at
  // 2000. If nothing of it is left, the second list stays empty and every marker counts as
  // removed.
  const uint32_t shrunk = part_size - now_size;
  if (bytes_end > bytes_start + shrunk && (result = ListMarkers(bytes_start, bytes_end - shrunk, &after)) != kOk) return result;
  std::vector<Marker> removed;
  for (const Marker& m : before) {
    auto kept = std::find_if(after.begin(), after.end(), [&](const Marker& a) {
      return a.kind == m.kind && a.start == m.start && a.id == m.id;
    });
    if (kept != after.end()) {
      // A match is used up, so two equal markers before need two equal ones after to count as
      // kept.
      after.erase(kept);
    } else {
      removed.push_back(m);
    }
  }
  std::string survivors;
  for (const Marker& m : removed) {
    // With both ends removed, the range lay inside the deleted text and goes with it. A lone start
    // or end still has its partner in the part and must return, or that partner would stand
    // unmatched.
    const bool pair_gone = std::any_of(removed.begin(), removed.end(), [&](const Marker& other) {
      return other.kind == m.kind && other.start != m.start && other.id == m.id;
    });
    if (!pair_gone) survivors += m.bytes;
  }
  if (survivors.empty() || reinsert_at >= story_map_->GetStoryLength()) return kOk;
  uint32_t point = 0;
  if ((result = GetMarkerInsertionPoint(reinsert_at, &point)) != kOk) return result;
  if (point == 0) {
    DXmlCharacterInfo info;
    if ((result = GetCharacterInfo(reinsert_at, &info)) != kOk) return result;
    point = info.paragraph.startTagEnd;  // no place at the point: the paragraph's start
  }
  result = InsertXml(reinsert_at, point, reinterpret_cast<const uint8_t*>(survivors.data()),
                     static_cast<uint32_t>(survivors.size()));
  ResetCaches();
  return result;
}

// Takes out the markers found between the marker zone at the position and the first character
// after the new text, then writes them back one by one on the proper side of that text.
QRESULT DXmlDomainPart::NormaliseMarkersAfterInsert(uint32_t position, uint32_t count) {
  const uint32_t length = story_map_->GetStoryLength();
  if (count == 0 || position + count >= length) return kOk;
  uint32_t zone_start = 0;
  uint32_t zone_end = 0;
  QRESULT result = GetMarkerZone(position, &zone_start, &zone_end);
  DXmlCharacterInfo after;
  if (result == kOk) result = GetCharacterInfo(position + count, &after);
  std::vector<Marker> markers;
  if (result == kOk) result = ListMarkers(zone_start, after.offset, &markers);
  if (result != kOk || markers.empty()) return result;
  // Last first, so the offsets listed for the earlier markers still hold.
  for (size_t i = markers.size(); i > 0; --i) {
    if ((result = DeleteXml(position, markers[i - 1].offset, markers[i - 1].length)) != kOk) {
      ResetCaches();
      return result;
    }
  }
  ResetCaches();
  // A range that starts here (a bookmark's aside) begins after the new text; every end, and
  // a bookmark's start, stays before it.  Markers put at one place keep their order: each goes
  // right after the one before it (an empty range keeps its start before its end).
  uint32_t previous_target = kNone;
  uint32_t previous_end = 0;
  for (size_t i = 0; i < markers.size(); ++i) {
    const Marker& m = markers[i];
    const bool partner_here = std::any_of(markers.begin(), markers.end(), [&](const Marker& other) {
      return other.kind == m.kind && other.start != m.start && other.id == m.id;
    });
    // A comment's start at position 10 before three new characters goes to 13. If its end is here
    // too, both stay at 10, since moving the start alone would put it behind its end.
    const uint32_t target = m.start && m.kind != 1 && !partner_here ? position + count : position;
    uint32_t point = 0;
    if (target == previous_target) {
      point = previous_end;
    } else {
      if ((result = GetMarkerInsertionPoint(target, &point)) != kOk) return result;
      // A result of 0 means there is no place at that character; the point before the new text is
      // tried next, then the start of the paragraph's content.
      if (point == 0 && (result = GetMarkerInsertionPoint(position, &point)) != kOk) return result;
      if (point == 0) {
        DXmlCharacterInfo info;
        if ((result = GetCharacterInfo(position, &info)) != kOk) return result;
        point = info.paragraph.startTagEnd;
      }
    }
    result = InsertXml(position, point, reinterpret_cast<const uint8_t*>(m.bytes.data()), static_cast<uint32_t>(m.bytes.size()));
    // The next round looks up an insertion point, which must come from the XML as it is after this
    // marker.
    ResetCaches();
    if (result != kOk) return result;
    previous_target = target;
    // Uses the size of the bytes written, which may differ from the length the marker had before.
    previous_end = point + static_cast<uint32_t>(m.bytes.size());
  }
  return kOk;
}

}  // namespace word
