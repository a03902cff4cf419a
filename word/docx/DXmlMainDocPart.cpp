// The main document part's stories.
#include "word/docx/DXmlMainDocPart.h"

#include <cstring>
#include <string>

#include "common/Utilities.h"
#include "word/docx/DocxErrors.h"
#include "word/docx/XmlText.h"
#include "word/model/DByteCache.h"
#include "word/model/DPointPlex.h"
#include "word/model/DStoryMap.h"

namespace word {

namespace {

// Passes over tokens up to the start tag of that name.
QRESULT PassTo(DXmlTokenizer* tokenizer, const char* name) {
  // On success the start tag has been consumed, so the next token is the element's first content.
  // An empty tag of that name does not match, and a missing element comes back as
  // xmlResultEndOfInput for the caller to interpret.
  DXmlToken token;
  for (;;) {
    QRESULT result = tokenizer->NextToken(&token);
    if (result != kOk) return result;
    if (XmlTokenIs(&token, xmlKindStartTag, name)) return kOk;
  }
}

}  // namespace

DXmlMainDocPart::DXmlMainDocPart() {
  buffer_size_ = kBufferSize;
  fill_percentage_ = kFillPercentage;
}

DXmlMainDocPart::~DXmlMainDocPart() = default;

QRESULT DXmlMainDocPart::ReadStory(DXmlStoryTargets* targets, uint32_t byte_limit, uint8_t* reached_end,
                                   uint32_t story) {
  // Cleared before any early return, so a story that loads nothing is not reported as read to its
  // end.
  if (reached_end != nullptr) *reached_end = 0;
  if (story != 0 && story != 5) return kOk;
  if (targets == nullptr || targets->story_map == nullptr) return kOk;
  targets->story_map->SetStory(story, nullptr);
  // Reading begins again from the start, so the resume point and caches of an earlier read must
  // not carry over.
  resume_offset_ = 0;
  ResetCaches();
  if (story == 5) return ReadTextBoxes(targets);
  // Has to come before the reading proper: it may insert bytes, which moves later offsets, and it
  // leaves the tokenizer in mid-part, hence the StartReading(0) after it.
  QRESULT result = GiveEmptyBodyAParagraph();
  if (result == kOk) result = StartReading(0);
  if (result != kOk) return result;
  result = PassTo(GetTokenizer(), "w:document");
  if (result == xmlResultEndOfInput) return docxErrNoDocument;
  if (result != kOk) return result;
  if ((result = PassTo(GetTokenizer(), "w:body")) != kOk) return result;
  return DXmlDomainPart::ReadStory(0, 0, byte_limit, "w:body", targets, reached_end, &resume_offset_);
}

// Scans first and changes the bytes only once the place is known. A body that has a paragraph is
// left alone, so a second call adds nothing. Input that ends early is no error here and changes
// nothing.
QRESULT DXmlMainDocPart::GiveEmptyBodyAParagraph() {
  QRESULT result = StartReading(0);
  if (result != kOk) return result;
  DXmlTokenizer* tokenizer = GetTokenizer();
  DXmlToken token;
  // The body's start.
  for (;;) {
    if ((result = tokenizer->NextToken(&token)) != kOk) return result == xmlResultEndOfInput ? kOk : result;
    if (XmlTokenIs(&token, xmlKindStartTag, "w:body") || XmlTokenIs(&token, xmlKindEmptyTag, "w:body")) break;
  }
  std::string bytes = "<w:p/>";
  uint32_t at = token.start;
  uint32_t replaced = 0;
  // An empty tag has no inside to insert into, so the whole tag is replaced: for "<w:body/>", 9
  // bytes go and the full element takes their place.
  if (token.kind == xmlKindEmptyTag) {
    bytes = "<w:body><w:p/></w:body>";
    replaced = token.end - token.start;
  } else {
    // Any paragraph (a table's too) makes a story; else the new one goes before the body's own
    // section properties or its end.
    uint32_t depth = 0;
    uint32_t section = kNone;
    for (;;) {
      if ((result = tokenizer->NextToken(&token)) != kOk) return result == xmlResultEndOfInput ? kOk : result;
      if ((token.kind == xmlKindStartTag || token.kind == xmlKindEmptyTag) && XmlTokenIs(&token, token.kind, "w:p")) {
        return kOk;
      }
      // Depth 0 means a direct child of the body, so section properties nested deeper are ignored.
      // For "<w:body><w:sectPr/></w:body>" the paragraph lands just before "<w:sectPr/>".
      if (depth == 0 && section == kNone && XmlTokenIs(&token, token.kind, "w:sectPr")) section = token.start;
      if (token.kind == xmlKindStartTag) {
        ++depth;
      } else if (token.kind == xmlKindEndTag) {
        // An end tag at depth 0 is the body's own, since each inner start tag raised the depth.
        if (depth == 0) break;
        --depth;
      }
    }
    at = section != kNone ? section : token.start;
  }
  // Not an edit: the body is made as Word reads it, before the story is read.
  DByteCache* cache = GetCache();
  if ((result = cache->Seek(0, static_cast<int32_t>(at))) != kOk) return result;
  if (replaced != 0 && (result = cache->DeleteBytes(replaced)) != kOk) return result;
  return cache->InsertBytes(static_cast<uint32_t>(bytes.size()), bytes.data());
}

QRESULT DXmlMainDocPart::ReadTextBoxes(DXmlStoryTargets* targets) {
  DPointPlex* anchors = targets->text_box_anchors;
  DPlex* stories = targets->text_box_stories;
  // Without both plexes there is nothing to read from or record into, and this counts as success.
  if (anchors == nullptr || stories == nullptr) return kOk;
  DStoryMap* map = targets->story_map;
  uint8_t element[kTextBoxElementSize] = {};
  for (uint32_t i = 0; i < anchors->GetCount(); ++i) {
    uint32_t anchor = 0;
    QRESULT result = anchors->GetAt(i, &anchor, nullptr);
    if (result != kOk) return result;
    // The anchor is a main-text position.
    map->SetStory(0, nullptr);
    uint32_t offset = 0;
    result = XmlOffsetOf(anchor, &offset);
    // Story 5 is selected again before the result is checked, so a failed lookup does not leave
    // the map on the main text.
    map->SetStory(5, nullptr);
    if (result != kOk) return result;
    if ((result = StartReading(offset)) != kOk) return result;
    if ((result = PassTo(GetTokenizer(), "w:txbxContent")) != kOk) return result;
    const uint32_t before = map->GetStoryLength();
    uint8_t ended = 0;
    uint32_t stop = 0;
    result = DXmlDomainPart::ReadStory(5, offset, 0, "w:txbxContent", targets, &ended, &stop);
    if (result != kOk) return result;
    // Each box covers the stretch its text added to the story. If the first box adds 5 positions
    // and the second 7, they get 0 to 5 and 5 to 12.
    uint32_t positions[2] = {before, map->GetStoryLength()};
    std::memset(element, 0, sizeof element);
    WriteLE32(i, element + kTextBoxIdOffset);
    if ((result = stories->AppendEntries(1, positions, element)) != kOk) return result;
  }
  // A closing entry one position long follows the last box, 12 to 13 in that example. It is added
  // even when there are no anchors.
  const uint32_t length = map->GetStoryLength();
  uint32_t positions[2] = {length, length + 1};
  std::memset(element, 0, sizeof element);
  WriteLE32(kClosingTextBox, element + kTextBoxIdOffset);
  QRESULT result = stories->AppendEntries(1, positions, element);
  if (result != kOk) return result;
  // One entry per anchor plus the closing one; entries already in the plex before the call would
  // also make this fail.
  return stories->GetCount() == anchors->GetCount() + 1 ? kOk : docxErrNotesMismatch;
}

}  // namespace word
