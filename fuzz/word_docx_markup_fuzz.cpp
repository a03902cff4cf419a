// The text parts' tables, objects, fields, markers and edits over outside XML: the input is a
// main document part, read as the main story with a fixed relationships part; every row,
// object, symbol, positional tab and link of the story's first positions is asked for, then
// the XML is edited where the first byte points: a merge rewritten in each row, a bookmark
// added, found, renamed and removed, a run split, a field removed or characters deleted,
// character and paragraph formats applied, text typed with a paragraph mark, and a range
// deleted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/VString.h"
#include "word/model/DCharFormat.h"
#include "word/model/DParaFormat.h"
#include "word/docx/tests/StoryFixture.h"

namespace {

constexpr uint32_t kQueriedPositions = 2000;

const char kRelationships[] =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" Type=\"t\" Target=\"media/image1.png\"/>"
    "<Relationship Id=\"rId2\" Type=\"t\" Target=\"http://example.com/\" TargetMode=\"External\"/></Relationships>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t seed = data[0];
  const std::string part(reinterpret_cast<const char*>(data + 1), size - 1);
  word::testsupport::StoryPart story(part, "w:body", 0, "", kRelationships);
  if (story.result != kOk) return 0;
  const uint32_t length = story.Length();
  const uint32_t queried = length < kQueriedPositions ? length : kQueriedPositions;
  const std::u16string text = story.Text();
  for (uint32_t p = 0; p < queried && p < text.size(); ++p) {
    const char16_t c = text[p];
    if (c == 1 || c == 8 || c == 15) {
      word::DXmlPictureSize picture{};
      char* target = nullptr;
      story.part.GetPictureAt(p, &picture, &target);
      std::free(target);
    } else if (c == 24) {
      VString character;
      uint32_t font = 0;
      story.part.GetSymbolAt(p, &character, &font);
    } else if (c == 25) {
      uint32_t alignment = 0, leader = 0;
      story.part.GetPositionalTabAt(p, &alignment, &leader);
    } else if (c == 19) {
      uint32_t kind = 0;
      VString target;
      story.part.GetLinkAt(p, &kind, &target);
    }
  }
  std::vector<uint32_t> rows;
  for (const auto& entry : story.Entries()) {
    if (entry.start >= queried) break;
    if ((entry.element.flags & word::kLvcRowEnd) != 0) rows.push_back(entry.start);
  }
  if (story.session_begin() != kOk) return 0;
  for (uint32_t row : rows) {
    word::TapRecord record{};
    int16_t indent = 0;
    uint16_t grid[word::DXmlDomainPart::kMaxGridColumns];
    story.part.GetTableGrid(row, &indent, grid);
    if (story.part.GetRowProperties(row, &record) != kOk) continue;
    record.bytes[word::kTapCells] ^= static_cast<uint8_t>(seed & 0x60);
    story.part.WriteVerticalMerges(row, record);
  }
  if (length > 1) {
    const uint32_t at = seed % length;
    const uint32_t to = at + 1 + seed % 7 < length ? at + 1 + seed % 7 : length;
    story.part.AddBookmark(at, to, "fuzz", "99999999999999999999");
    char* id = nullptr;
    story.part.FindBookmarkId(at, "fuzz", &id);
    std::free(id);
    story.part.RenameBookmark(at, to, "fuzz", "renamed");
    story.part.RemoveBookmark(at, to, "renamed");
    story.part.ResetCaches();
    story.part.SplitRunAt(at);
    story.part.ResetCaches();
    const size_t begin = text.find(u'\x13');
    const size_t separator = begin != std::u16string::npos ? text.find(u'\x14', begin) : begin;
    const size_t end = separator != std::u16string::npos ? text.find(u'\x15', separator) : separator;
    if (end != std::u16string::npos) {
      story.part.RemoveField(static_cast<uint32_t>(begin), static_cast<uint32_t>(separator), static_cast<uint32_t>(end));
    } else if (at + 1 < length) {
      story.part.DeleteCharactersXml(at, at + 1);
    }
  }
  const uint32_t now = story.Length();
  if (now > 1) {
    const uint32_t at = seed % now;
    const uint32_t to = at + 1 + seed % 5 < now ? at + 1 + seed % 5 : now - 1;
    word::DCharFormat character;
    character.bold_ = 1;
    character.colour_ = 0x123456;
    character.SetSpecified(word::kCharBold, true);
    character.SetSpecified(word::kCharColour, true);
    story.part.ApplyCharFormat(at, to, character);
    word::DParaFormat paragraph;
    paragraph.hanging_ = 360;
    paragraph.list_ = seed & 1;
    paragraph.SetSpecified(word::kParaHanging, true);
    paragraph.SetSpecified(word::kParaList, true);
    story.part.ApplyParaFormat(at, to, paragraph);
    const char16_t typed[] = {u'a', u' ', 9, 13, u'b', 7, u'<'};
    story.part.InsertText(at, typed, 7);
    if (to > at && to < story.Length()) story.part.DeleteRange(at, to);
  }
  story.session_end();
  return 0;
}
