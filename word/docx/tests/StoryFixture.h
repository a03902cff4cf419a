// A text part read as a story: the part's bytes in one store session, the paragraph table and
// offset table in another, the main story read from "w:body" (or another container).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/DGrowArray.h"
#include "word/doc/DFieldPlexes.h"
#include "word/docx/DXmlByteCache.h"
#include "word/docx/DXmlDomainPart.h"
#include "word/docx/DXmlEditablePlex.h"
#include "word/docx/DXmlFontsPart.h"
#include "word/docx/DXmlMainDocPart.h"
#include "word/docx/DXmlRefDocPart.h"
#include "word/docx/DXmlRelationshipPart.h"
#include "word/docx/DXmlStylesPart.h"
#include "word/docx/tests/PartFixture.h"
#include "word/model/DBkmk.h"
#include "word/model/DLvc.h"
#include "word/model/DPointPlex.h"
#include "word/model/DRangePlex.h"

class VString;

namespace word {
namespace testsupport {

// The main document part around a body's children.
std::string MainDocument(const std::string& body);
// "w:r" around its content, and a run holding one field character of that type.
std::string RunXml(const std::string& inner);
std::string FieldCharXml(const char* type);
// A bold run holding a (non-preserving) text.
std::string BoldRunXml(const std::string& text);
// Whether Python's XML reader parses the bytes.
bool ParsesAsXml(const std::string& bytes);
// A text as UTF-8 (empty when it cannot be converted).
std::string Utf8Of(const VString& text);

struct StoryPart {
  // Reads story 0 from the first start tag container, or with the main part's own loader
  // when container is null (reading stops there when limit is set).
  // With styles, the styles part is read from those bytes; with relationships or fonts, the
  // main part's relationships ("word/" its base) and font table likewise.
  explicit StoryPart(const std::string& part, const char* container = "w:body", uint32_t limit = 0,
                     const std::string& styles_part = "", const std::string& relationships_part = "",
                     const std::string& fonts_part = "");
  ~StoryPart();
  // The whole story's characters (empty when they cannot be read).
  std::u16string Text();
  // The paragraph-table entries with their story bounds and stored offsets (up to the first
  // that cannot be read).
  struct Entry {
    uint32_t start;
    uint32_t end;
    DLvcElement element;
    uint32_t offset;
  };
  std::vector<Entry> Entries();
  uint32_t Length() { return tables->context.story_map->GetStoryLength(); }
  // An edit bracket over both sessions (the part's bytes and the tables).
  QRESULT session_begin() {
    QRESULT result = store.session->BeginChange(1);
    return result == kOk ? tables->BeginChange(1) : result;
  }
  QRESULT session_end() {
    QRESULT result = tables->EndChange();
    QRESULT part_result = store.session->EndChange();
    return result == kOk ? part_result : result;
  }
  // A notes or comments part bound to this story's tables, read as story (1, 3 or 4).
  struct Notes {
    Notes(StoryPart* main, const std::string& bytes, uint32_t story, uint8_t reorder = 1);
    ~Notes();
    PartStore store;
    DXmlRefDocPart part;
    QRESULT result = 0;
  };

  PartStore store;
  PartStore styles_store;
  DXmlStylesPart styles;
  PartStore relationships_store;
  DXmlRelationshipPart relationships;
  PartStore fonts_store;
  DXmlFontsPart fonts;
  TempFolder tables_folder{"tables"};
  TestFib fib;
  std::unique_ptr<StoreSession> tables;
  DLvc lvc;
  DXmlByteCache offsets;
  DPointPlex footnotes;
  DPointPlex endnotes;
  DAndRef comments;
  DPointPlex fields;
  DBkmkMgr bookmarks;
  DXmlEditablePlex structure;
  DPointPlex text_boxes;
  DRangePlex text_box_stories;
  DRangePlex footnote_texts;
  DRangePlex endnote_texts;
  DRangePlex comment_texts;
  DGrowArray footnote_ids{1, 0};
  DGrowArray endnote_ids{1, 0};
  DGrowArray comment_ids{1, 0};
  DGrowArray list_indexes{1, 0};
  DGrowArray bookmark_ids{1, 0};
  DGrowArray comment_range_ids{1, 0};
  DXmlStoryTargets targets{};
  DXmlMainDocPart part;
  QRESULT result = 0;
  bool with_styles = false;
  uint8_t reached_end = 0;
  uint32_t stop_offset = 0;
};

}  // namespace testsupport
}  // namespace word
