// DXmlDomainPart: the part object of every WordprocessingML part that holds text (the main
// document, footnotes, endnotes, comments).  It reads a story's paragraphs into the model's
// paragraph table, offset table and plexes, mapping the XML to the binary format's character
// codes, and afterwards answers character queries by reading one paragraph's XML again at its
// stored byte offset; no tree is ever built.
#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "common/DGrowArray.h"
#include "word/docx/DXmlDataObject.h"
#include "word/docx/DXmlElementPath.h"
#include "word/docx/DXmlParagraphMap.h"
#include "word/model/DLvc.h"
#include "word/model/PropertyConversion.h"

class VString;

namespace word {

class DPlex;
class DRangePlex;
class DPointPlex;
class DStoryMap;
class DXmlByteCache;
class DXmlEditablePlex;
class DXmlFontsPart;
class DXmlNumbersPart;
class DXmlRelationshipPart;
class DXmlStylesPart;
class DBkmkMgr;
class DAndRef;
class DCharFormat;
class DParaFormat;
class IFib;

// The model's objects a text part is bound to.
struct DXmlDomainHandles {
  DLvc* paragraphs;
  void* model;  // kept for the part's owner, not used here
  DStoryMap* story_map;
  DPointPlex* text_box_anchors;
  DPlex* text_box_stories;
};

// What a story read fills; absent members are not filled.
struct DXmlStoryTargets {
  IFib* fib;
  DLvc* paragraphs;
  DXmlByteCache* offsets;
  DStoryMap* story_map;
  DXmlEditablePlex* structure;
  DBkmkMgr* bookmarks;
  DPointPlex* text_box_anchors;
  DPlex* text_box_stories;
  DPointPlex* footnote_references;
  void* unused1;
  DPointPlex* endnote_references;
  void* unused2;
  DPointPlex* comments;
  void* unused3;
  DPlex* fields;
  DGrowArray* list_indexes;
  DGrowArray* footnote_ids;
  DGrowArray* endnote_ids;
  DGrowArray* comment_ids;
  DGrowArray* comment_range_ids;
  DGrowArray* bookmark_ids;
  // The notes' and comments' text plexes (stories 1, 4 and 3), filled by their parts.
  DPlex* footnote_texts;
  DPlex* endnote_texts;
  DPlex* comment_texts;
  // The comment plex whose bookmarks are the comment ranges (null: the ranges are not kept).
  DAndRef* comment_ranges;
};

// The XML of one character: the "w:p", "w:r" and "w:t" around it (zeros when absent), its own
// bytes (a paragraph mark's are the "w:p" end tag or the empty "w:p", a row mark's the "w:tr"
// end tag), its kind and its code.
struct DXmlCharacterInfo {
  DXmlPathEntry paragraph;
  DXmlPathEntry run;
  DXmlPathEntry text;
  uint32_t offset;
  uint32_t length;
  uint32_t kind;
  uint32_t code;
};

// A picture's size as its object's XML gives it; all zero when none is known.
struct DXmlPictureSize {
  uint32_t flags;  // kPictureSized when a size was found
  int32_t width;   // twips
  int32_t height;
};
constexpr uint32_t kPictureSized = 8;

// The field marks (19, 20, 21) of one paragraph around a position, seen as its characters pass:
// the position's own character, the nearest mark before it with the nesting depth after that
// mark, and the first mark after it before end.
struct DXmlFieldScan {
  uint32_t position;
  uint32_t end;
  char16_t own = 0;
  uint32_t depth = 0;
  uint32_t nearest = kNone;
  char16_t nearest_code = 0;
  uint32_t depth_after_nearest = 0;
  uint32_t next = kNone;
  // When given, every field mark seen, its position and code, while there is room.
  std::vector<std::pair<uint32_t, char16_t>>* marks = nullptr;
  bool marks_overflow = false;

  void See(uint32_t at, char16_t c) {
    if (at == position) own = c;
    if (c != 19 && c != 20 && c != 21) return;
    if (marks != nullptr) Keep(at, c);
    if (at < position) {
      if (c == 19) ++depth;
      if (c == 21 && depth > 0) --depth;
      nearest = at;
      nearest_code = c;
      depth_after_nearest = depth;
    } else if (at > position && at < end && next == kNone) {
      next = at;
    }
  }

 private:
  static constexpr size_t kMarksKept = 4096;
  void Keep(uint32_t at, char16_t c) {
    if (marks_overflow) return;
    if (marks->size() >= kMarksKept) {
      marks_overflow = true;
      return;
    }
    try {
      marks->emplace_back(at, c);
    } catch (const std::bad_alloc&) {
      marks_overflow = true;
    }
  }
};

// A new table row's XML and the offsets in it of its cells' paragraphs.
struct DXmlNewRow {
  std::string bytes;
  std::vector<uint32_t> cell_paragraphs;
};

// One paragraph read by DXmlDomainPart::ReadParagraph.
struct DXmlParagraphContext {
  DXmlToken* token;    // the paragraph's start (or empty) tag, just read
  uint32_t first;      // position of its first character
  uint32_t end;        // its end position (property queries)
  uint32_t query;      // the position whose token offset is wanted (kNone: none)
  uint32_t flags;      // kRecordText, kCollectRuns
  DXmlStoryTargets* targets;  // build mode only
  uint32_t count;             // out: characters read, the mark included
  DLvcElement* entry;         // build mode only
  uint32_t query_offset;      // out: the query position's token, from the paragraph's tag
  DXmlElementPath* locator;   // fed every token and character when given
  DXmlFieldScan* field_scan;  // shown every character up to its end when given (the read stops there)
  DXmlParagraphMap* runs_map;  // given every run's direct properties and the paragraph's style when given
};

class DXmlDomainPart : public DXmlDataObject {
 public:
  static constexpr uint32_t kTextCacheSize = 1000;
  static constexpr uint32_t kEntryBlock = 1000;
  // One row-start offset per table depth; a story nested deeper is refused.
  static constexpr uint32_t kMaxTableDepth = 50;
  static constexpr uint32_t kTableCacheSize = 5;
  static constexpr uint32_t kParagraphCacheSize = 5;
  static constexpr uint32_t kRunCacheSize = 32;
  // The runs a property read keeps: those ending after the query position, and those ending
  // fewer characters than kRunsBehind before it.
  static constexpr uint32_t kRunsAhead = 14;
  static constexpr uint32_t kRunsBehind = 128;
  static constexpr uint32_t kEndOfBody = 0x7FFE7FFE;

  enum : uint32_t {
    kRecordText = 1,
    kCollectRuns = 2,
  };

  // Table-entry flags beside the DLvc's own.
  static constexpr uint8_t kEntryCellEnd = 0x08;

  DXmlDomainPart();
  ~DXmlDomainPart() override;

  QRESULT Flush() override;

  QRESULT Init(const DXmlDomainHandles& handles, const DDataObjectContext* context,
               uint32_t part_kind, DXmlStylesPart* styles, DXmlFontsPart* fonts,
               DXmlNumbersPart* numbers, DXmlRelationshipPart* relationships,
               DXmlByteCache* offsets, uint32_t story);
  void ResetCaches();

  // Reads the story's paragraphs from the tokenizer's place (its offsets count from
  // start_offset) up to the container's end tag, or to the first paragraph outside a table at
  // or beyond byte_limit bytes from where reading began (0: no limit).
  QRESULT ReadStory(uint32_t story, uint32_t start_offset, uint32_t byte_limit,
                    const char* container, DXmlStoryTargets* targets, uint8_t* reached_end,
                    uint32_t* stop_offset);
  QRESULT ReadParagraph(DXmlParagraphContext* context);

  // The byte offset in the part of the token of the character at a story position.
  QRESULT XmlOffsetOf(uint32_t position, uint32_t* offset);

  // Byte edits of the part that keep the stored paragraph offsets right: the offsets of the
  // paragraphs from the one holding position (kNotSet: the story's first) on move, in the
  // current story and in the other story of the same part (main text and text boxes).
  QRESULT InsertXml(uint32_t position, uint32_t offset, const uint8_t* bytes, uint32_t length);
  QRESULT DeleteXml(uint32_t position, uint32_t offset, uint32_t length);
  QRESULT ShiftOffsets(uint32_t position, uint32_t offset, int32_t distance);
  QRESULT LocateCharacter(uint32_t position, DXmlElementPath* locator);
  QRESULT GetCharacterInfo(uint32_t position, DXmlCharacterInfo* info);
  // Where the character's run properties are or would go; exists 1 when there are some.
  // Offset 0: no place (a cell or row mark, a paragraph mark without paragraph properties).
  QRESULT FindRunPropertiesPlace(uint32_t position, uint32_t* offset, uint8_t* exists);
  QRESULT FindParagraphPropertiesPlace(uint32_t position, uint32_t* offset, uint8_t* exists);
  // Marks the "w:t" holding the character as preserving its spaces (the whitespace after its
  // last character, which read as nothing, goes).
  QRESULT EnsurePreserve(uint32_t position, uint8_t apply);
  // Where the whitespace after the last character of a "w:t" that does not preserve spaces
  // begins, given the character at position in it; kNone when it holds none.
  QRESULT DroppedSpaceOf(uint32_t position, const DXmlCharacterInfo& info, uint32_t* from);

  QRESULT FillTextCache(uint32_t position, uint32_t count);
  // count UTF-16 units of the current story from position.
  QRESULT GetText(uint32_t position, uint32_t count, char16_t* out);
  QRESULT GetCharKind(uint32_t position, uint32_t* kind, uint32_t* character_class);
  void ShiftCaches(uint32_t position, const char16_t* text, uint32_t count);
  static uint32_t CharKindOf(uint16_t code);

  // Paragraph and run properties (resolved against styles and numbering), through the caches.
  QRESULT GetParagraphProperties(uint32_t start, PapRecord* record);
  QRESULT ReadDirectParagraphProperties(uint32_t start, PapRecord* direct, PapRecord* mask, ChpRecord* mark_direct,
                                        ChpRecord* mark_mask);
  // range_plex (document positions) holds the positions outside runs that still have
  // properties (the marks of links and simple fields); it may be null.
  QRESULT GetRunProperties(uint32_t position, DRangePlex* range_plex, uint32_t* start, uint32_t* end,
                           ChpRecord* record);
  // The run around a position cut at the field marks around it: flags kRunFieldCode,
  // kRunFieldResult, kRunDeleted, kRunHidden; hidden text is selectable when the position is
  // in hidden_plex (document positions; may be null).
  QRESULT GetRunRange(uint32_t position, DRangePlex* range_plex, DRangePlex* hidden_plex, uint32_t* start,
                      uint32_t* end, uint8_t* selectable, uint32_t* flags);
  // Document defaults, the paragraph style's run properties (32767: the default paragraph
  // style), the direct character style's, then the direct ones.  The highlight is given as
  // the colour index alone, which is what the view reads.
  QRESULT ResolveRunProperties(uint32_t paragraph_style, const ChpRecord& direct, const ChpRecord& mask,
                               ChpRecord* record);

  QRESULT FindCachedParagraph(uint32_t start, uint32_t* index) const;
  QRESULT FindCachedRun(uint32_t position, uint32_t* index) const;
  void AddCachedRun(uint32_t start, uint32_t end, const ChpRecord& record);
  void PromoteCachedRun(uint32_t index);
  void AddCachedParagraph(uint32_t start, const PapRecord& record);
  uint32_t GetCachedRunCount() const { return run_count_; }
  uint32_t GetCachedParagraphCount() const { return paragraph_count_; }
  // How many times a paragraph's XML was read for a property query.
  uint32_t GetPropertyReads() const { return property_reads_; }
  // How many times a paragraph's XML was read from its stored offset, for any query.
  uint32_t GetParagraphReads() const { return paragraph_reads_; }
  // Paragraphs of at least this many characters are mapped once for the position queries
  // (kNone: none is; the queries read the XML each time).
  static constexpr uint32_t kMappedParagraphLength = kTextCacheSize;
  void SetMappedParagraphLength(uint32_t length) { mapped_length_ = length; }

  enum : uint32_t {
    kRunFieldCode = 1,
    kRunFieldResult = 2,
    kRunDeleted = 4,
    kRunHidden = 8,
  };

  // Document defaults, then the paragraph style (the direct one or the default), the list
  // level's properties, and the direct properties over them.
  QRESULT ResolveParagraphProperties(const PapRecord& direct, const PapRecord& mask, PapRecord* record);

  // ---- Tables: grids, row properties and vertical merges, read from the XML on demand.
  static constexpr uint32_t kMaxGridColumns = 64;
  static constexpr uint16_t kCellMerged = 32;
  static constexpr uint16_t kCellMergeRestart = 64;
  // The twips of a "w:w" / "w:type" pair: "auto" and "nil" 0, a percentage of a 8640-twip text
  // width, any other type "w:w" itself; held in 16 bits.
  static QRESULT ReadWidth(const DXmlToken* token, int32_t* width);
  // After a "w:trPr" start tag, up to its end: the row's alignment (0 left, 1 centre, 2 right)
  // and whether it is a deleted row; with grid_before, the grid columns left before its cells.
  QRESULT ReadRowLook(uint32_t* alignment, uint8_t* deleted, uint32_t* grid_before = nullptr);
  // From a "w:tbl" start tag at offset to its first row: the grid widths (64) and the indent.
  QRESULT ReadTableGrid(uint32_t offset, int16_t* indent, uint16_t* grid);
  // The grid and indent of the table holding a story position, through the table cache.
  QRESULT GetTableGrid(uint32_t position, int16_t* indent, uint16_t* grid);
  // The offset of the "w:tbl" start tag of the table [table_start, ...) (document positions) of
  // a level; kNone when the XML before its first row holds none.
  QRESULT TableStartTagOffset(uint32_t table_start, uint32_t level, uint32_t* offset);
  // The "w:tbl" element holding the row whose mark is entry row_index, of a level: its offset
  // and length and its first entry; offset kNone when the XML gives none.  Tables one after
  // another are one run of entries of their level; their elements tell them apart.
  QRESULT TableElementOf(uint32_t row_index, uint32_t level, uint32_t* first_index, uint32_t* offset,
                         uint32_t* length);
  // After a "w:tcPr" start tag, up to its end: the cell's width (1440 when none), its merge
  // flags (kCellMerged, with kCellMergeRestart) and its grid span.
  QRESULT ReadCellLook(int32_t* width, uint16_t* merge, uint32_t* span);
  // The row record of the innermost row holding a story position: alignment, cell count, cell
  // edges from the table indent, and each cell's merge flags.
  QRESULT GetRowProperties(uint32_t position, TapRecord* record);
  // Just after the start tag of the cell-th "w:tc" of the row, or just after its "w:tcPr"
  // start tag (has_properties 1), or at its empty "w:tcPr" (has_properties 2).
  QRESULT FindCell(uint32_t position, uint32_t cell, uint32_t* offset, uint8_t* has_properties);
  // Each cell's merge flags of the record written into the row's "w:tcPr" elements.
  QRESULT WriteVerticalMerges(uint32_t position, const TapRecord& record);

  // ---- Objects, symbols and positional tabs inside runs.
  // A length with the unit "pt" or "in" in twips (fractions dropped); 0 for any other text.
  static QRESULT ParseLength(const char* text, int32_t* twips);
  // A style attribute's "name: value" pairs, each as a new string, into the two arrays.
  static QRESULT SplitStyle(const char* text, uint32_t length, DGrowArray* names, DGrowArray* values);
  // The tokenizer stands after the object's start tag; reads to its end tag.  kind 1 picture,
  // 8 text box, 15 anything else; the size and the image's part name (free it with free) of
  // its one picture.  Every output may be null.
  QRESULT ReadObject(const DXmlToken* start, uint32_t* kind, DXmlPictureSize* size, char** target);
  QRESULT GetPictureAt(uint32_t position, DXmlPictureSize* size, char** target);
  // The symbol's character (the low 12 bits of its code) and its font's index.
  QRESULT GetSymbolAt(uint32_t position, VString* character, uint32_t* font);
  // alignment 0 left, 1 centre, 2 right; leader 0 none, 1 dot, 2 hyphen, 3 underscore, 5
  // middle dot.
  QRESULT GetPositionalTabAt(uint32_t position, uint32_t* alignment, uint32_t* leader);

  // ---- Fields, links, bookmarks and comment ranges.
  // While a story is read (positions as the reader counts them): one field mark (19, 20, 21)
  // into the field plex, a field's range into the structure ranges.
  QRESULT RecordFieldMark(uint32_t position, uint32_t mark, DXmlStoryTargets* targets);
  // The empty marker elements; a bookmark start without a name stops the read (0x7370334).
  QRESULT RecordBookmarkStart(DXmlStoryTargets* targets, const DXmlToken* token, uint32_t position);
  QRESULT RecordBookmarkEnd(DXmlStoryTargets* targets, const DXmlToken* token, uint32_t position);
  QRESULT RecordCommentRangeStart(DXmlStoryTargets* targets, const DXmlToken* token, uint32_t position);
  QRESULT RecordCommentRangeEnd(DXmlStoryTargets* targets, const DXmlToken* token, uint32_t position);
  // Any of the four; handled says whether the token was one.
  QRESULT RecordMarker(DXmlStoryTargets* targets, const DXmlToken* token, uint32_t position, bool* handled);
  // A field instruction's link kind (kLinkAddress ... kLinkNone) and target (UTF-8).
  static QRESULT ParseLinkInstruction(const char* text, uint32_t length, uint32_t* kind, VString* target);
  // The link a field's begin token ("w:fldChar", "w:hyperlink", "w:fldSimple") gives; the
  // tokenizer stands after the token.
  QRESULT ReadLinkTarget(const DXmlToken* token, uint32_t* kind, VString* target);
  // The link of the field whose begin mark is at a story position.
  QRESULT GetLinkAt(uint32_t position, uint32_t* kind, VString* target);

  // ---- Run splits, marker places and bookmark markers.
  // The tokenizer stands after the "w:rPr" or "w:pPr" start tag at start_offset: the element
  // copied into the buffer at insert_offset, without nested properties, revision records and
  // empty "w:del"/"w:ins", and with filter without the reference styles and "w:vanish";
  // nothing when only the wrapper would be left.
  QRESULT CopyPropertiesXml(uint32_t start_offset, const DXmlToken* start_token, uint8_t** bytes, uint32_t* length,
                            uint32_t insert_offset, uint8_t filter);
  // The filtered "w:rPr" of the run of the character at a position.
  QRESULT CopyRunProperties(uint32_t position, uint8_t** bytes, uint32_t* length, uint32_t insert_offset);
  // Splits the run holding the character at a position just before it.
  QRESULT SplitRunAt(uint32_t position);
  // The bytes between the character before a position and the character at it.
  QRESULT GetMarkerZone(uint32_t position, uint32_t* start, uint32_t* end);
  // Where a marker at a position goes (0: no place); may split a run.
  QRESULT GetMarkerInsertionPoint(uint32_t position, uint32_t* offset);
  // The first empty element of that name in [from, to) whose attribute has the value (decoded);
  // its offset and length (0: none) and, when asked, its "w:id" (free it with free).
  QRESULT FindMarker(uint32_t from, uint32_t to, const char* element, const char* attribute, const char* value,
                     uint32_t* offset, uint32_t* length, char** id);
  // Bookmark markers, names and ids UTF-8.
  QRESULT AddBookmark(uint32_t start, uint32_t end, const char* name, const char* id);
  QRESULT RenameBookmark(uint32_t start, uint32_t end, const char* old_name, const char* new_name);
  QRESULT RemoveBookmark(uint32_t start, uint32_t end, const char* name);
  QRESULT FindBookmarkId(uint32_t position, const char* name, char** id);
  QRESULT FindBookmarkXml(uint32_t start, uint32_t end, const char* name, uint32_t* start_offset,
                          uint32_t* start_length, uint32_t* end_offset, uint32_t* end_length);
  // Removes the XML of the characters [from, to) of one paragraph; an element left without
  // characters ("w:t", "w:r", "w:instrText") goes with them.
  QRESULT DeleteCharactersXml(uint32_t from, uint32_t to);
  // Removes a field's markup (its begin, code, separator and end), keeping its result.
  QRESULT RemoveField(uint32_t begin, uint32_t separator, uint32_t end);
  // ---- Text inserted into the body XML.
  // UTF-16 characters as run content appended to the buffer: tabs, breaks and field marks as
  // their elements, the rest in text (or field code) elements, opened at once when asked or
  // after an element, else written bare to continue the text element at the insertion point.
  QRESULT TextToRunXml(const char16_t* text, uint32_t count, uint8_t open_at_once, uint8_t** bytes, uint32_t* length,
                       uint8_t* markup_written);
  // Characters without paragraph or cell marks inserted at a story position, beside their
  // neighbours; the paragraph table and the story grow with them.
  QRESULT InsertRunText(uint32_t position, const char16_t* text, uint32_t count);
  // One paragraph mark: a new empty paragraph at a paragraph's start, else the paragraph split.
  // A link or simple field around the split ends with the first paragraph: its end mark comes
  // before the new mark, and GetSplitMovedMarks says how many marks moved so.
  QRESULT InsertParagraphMark(uint32_t position);
  uint32_t GetSplitMovedMarks() const { return split_moved_marks_; }
  // The model's insertion: pieces of text and a paragraph mark for each 13 or 7, then the
  // range markers around the new text put in order.
  QRESULT InsertText(uint32_t position, const char16_t* text, uint32_t count);
  // After count characters were inserted at a position: the markers from before them to the
  // next character go before the new text, but for the starts of ranges other than bookmarks
  // (a comment range), which go after it.
  QRESULT NormaliseMarkersAfterInsert(uint32_t position, uint32_t count);
  // Joins the paragraph whose mark is at the position with the next: the first's properties,
  // the second's mark formatting, the runs of both.
  QRESULT DeleteParagraphMark(uint32_t position);
  // Whether the paragraph whose mark is at the position can join the entry at next_index once
  // the whole paragraphs and tables between are gone: only range markers may stand between
  // their elements then (no content control's or section's tags, no row end); 0x73703FF
  // otherwise.  Checked
  // before a deletion's first change, so a refused deletion leaves the part as it was.
  QRESULT CheckParagraphJoin(uint32_t position, uint32_t next_index);
  // New rows (with head and tail bytes around them: a new table's) inserted at a byte offset,
  // their entries of the depth before the entry that begins at the position.
  QRESULT InsertRowsXml(uint32_t position, uint32_t offset, const std::string& head, const std::vector<DXmlNewRow>& rows,
                        const std::string& tail, uint32_t depth);
  // A new table of empty cells, each cell_width twips wide, before the paragraph that begins at
  // the position, single borders all round (the look of the binary model's new tables).
  QRESULT InsertTable(uint32_t position, uint32_t rows, uint32_t columns, uint32_t depth, uint32_t cell_width);
  // A copy of the row whose mark is at row_mark (its row and cell properties, one paragraph per
  // cell with the properties of the cell's mark at cell_marks) and the byte offset before that
  // row or after it, with the row's depth, for InsertRowsXml; nothing changes.
  QRESULT CopyRow(uint32_t row_mark, const std::vector<uint32_t>& cell_marks, bool after, DXmlNewRow* row,
                  uint32_t* offset, uint32_t* depth);
  // The model's deletion of [from, to): characters, whole paragraphs and whole rows; range
  // markers whose partner stays are written back at the deletion point.
  QRESULT DeleteRange(uint32_t from, uint32_t to);
  // The code an element inside a run stands for (0: none).
  static uint16_t CodeOfElement(const DXmlToken* token);

  // ---- Formatting written into the body XML.
  struct PropertyChange;
  // Rewrites the "w:rPr" (or "w:pPr") at offset with the format's attributes; without
  // exists an empty one is first inserted there.
  QRESULT RewriteRunProperties(uint32_t offset, const DCharFormat& format, uint8_t exists);
  QRESULT RewriteParagraphProperties(uint32_t offset, const DParaFormat& format, uint8_t exists);
  // The "w:numPr" of a paragraph-property rewrite; with copying the tokenizer stands after an
  // existing one's start tag and its children are kept.
  QRESULT WriteNumberingProperties(std::string* out, const DParaFormat& format, bool copying);
  // Gives the paragraph of a position a "w:pPr" (an empty "w:p" is written with its tags).
  QRESULT EnsureParagraphProperties(uint32_t position);
  // The model's formatting of the story positions [from, to): every run (and paragraph mark)
  // of the range, its ends made run boundaries first; every paragraph the range touches.
  QRESULT ApplyCharFormat(uint32_t from, uint32_t to, const DCharFormat& format);
  QRESULT ApplyParaFormat(uint32_t from, uint32_t to, const DParaFormat& format);
  // The unfiltered "w:rPr" of a position's run appended to the buffer.
  QRESULT CopyRunPropertiesAll(uint32_t position, uint8_t** bytes, uint32_t* length);
  // Every "w:rPr" (or "w:pPr") at the position's place deleted.
  QRESULT RemoveRunProperties(uint32_t position);
  QRESULT RemoveParagraphProperties(uint32_t position);
  // A "w:pPr" for a new paragraph: the paragraph's own (filtered) with the run properties of
  // the character at the position for its mark.
  QRESULT CopyParagraphProperties(uint32_t position, uint8_t** bytes, uint32_t* length);
  // The mark of the paragraph holding a position takes the run properties of its character.
  QRESULT SetMarkRunProperties(uint32_t position);
  // Given "w:rPr" bytes on every run of a range, given "w:pPr" bytes on every paragraph (each
  // mark keeping its run properties).
  QRESULT ApplyRunPropertiesXml(uint32_t from, uint32_t to, const uint8_t* bytes, uint32_t length);
  QRESULT ApplyParagraphPropertiesXml(uint32_t from, uint32_t to, const uint8_t* bytes, uint32_t length);

  uint32_t GetResumeOffset() const { return resume_offset_; }
  void SetResumeOffset(uint32_t offset) { resume_offset_ = offset; }
  uint32_t GetFieldDepth() const { return field_depth_; }
  uint32_t GetTextFirst() const { return text_first_; }
  uint32_t GetTextEnd() const { return text_end_; }

 protected:
  // The document position of the current story's first character.
  QRESULT StoryStart(uint32_t* start);
  // The paragraph-table index of a story position and the paragraph's story bounds.
  QRESULT ParagraphIndexOf(uint32_t position, uint32_t* index, uint32_t* start, uint32_t* end);
  // From the tokenizer's place to the first "w:r" start or the paragraph's end: the place of
  // the run properties inside a "w:pPr" there.
  QRESULT FindMarkPropertiesPlace(uint32_t* offset, uint8_t* exists);
  // The place of a run's properties, the run's start tag ending at run_tag_end.
  QRESULT FindPropertiesInRun(uint32_t run_tag_end, uint32_t* offset, uint8_t* exists);
  // The tokenizer stands before a row's "w:tr": whether its "w:trPr" marks it deleted.
  QRESULT RowIsDeleted(uint8_t* deleted);
  // The table entry of the paragraph holding a story position: index, story bounds, element
  // and stored offset.
  QRESULT ParagraphEntryOf(uint32_t position, uint32_t* index, uint32_t* start, uint32_t* end,
                           DLvcElement* element, uint32_t* offset);
  // The same gathered: the entry's index, story bounds, element and stored offset.
  struct ParagraphEntry {
    uint32_t index;
    uint32_t start;
    uint32_t end;
    DLvcElement element;
    uint32_t offset;
  };
  QRESULT ParagraphEntryOf(uint32_t position, ParagraphEntry* entry) {
    *entry = ParagraphEntry{};
    return ParagraphEntryOf(position, &entry->index, &entry->start, &entry->end, &entry->element, &entry->offset);
  }
  // Reads the paragraph of a table entry from its stored offset (a row mark is not read).
  QRESULT ReadStoredParagraph(uint32_t index, uint32_t start, DXmlParagraphContext* context, uint8_t* row_mark);

  // The map of the paragraph of a table entry, read now when no map holds it at this revision;
  // null when the paragraph is not mapped (short, a row mark, or the map could not be made).
  const DXmlParagraphMap* MapOf(uint32_t index, uint32_t start, uint32_t end);
  // The map that holds the paragraph at this revision without reading it; null when none.
  DXmlParagraphMap* HeldMap(uint32_t start, uint32_t end, uint32_t offset);
  // The path of a character through its paragraph's map; false when the paragraph has none.
  bool MappedCharacterInfo(uint32_t position, DXmlCharacterInfo* info);

  // The row mark of the innermost row holding a story position, and its row's offset.
  QRESULT RowMarkOf(uint32_t position, uint32_t* mark, uint32_t* offset);
  // The first token of the character at a story position.
  QRESULT ReadTokenAt(uint32_t position, DXmlToken* token);
  // count bytes of the part from offset (the tokenizer's place is lost).
  QRESULT ReadPartBytes(uint32_t offset, uint32_t count, std::string* out);
  // Where the current story's marker zone ends at its end.
  QRESULT StoryEndOffset(uint32_t* offset);
  struct Marker {
    uint32_t kind;  // 1 bookmark, 2 comment range, 3 to 9 the other ranges
    uint8_t start;
    std::string id;
    std::string bytes;
    uint32_t offset;
    uint32_t length;
  };
  // The range markers whose bytes lie in [from, to).
  QRESULT ListMarkers(uint32_t from, uint32_t to, std::vector<Marker>* markers);
  // The bytes from the first paragraph's element to the end of the last one's.
  QRESULT ParagraphBytes(uint32_t first, uint32_t last, uint32_t* start, uint32_t* end);
  // A paragraph's entry gone from the offset and paragraph tables, and its characters.
  QRESULT RemoveParagraphEntry(uint32_t index, uint32_t start, uint32_t end);
  QRESULT RunText(const char16_t* text, uint32_t count, uint8_t open_at_once, std::string* out, uint8_t* markup);
  QRESULT RunPropertiesCopy(uint32_t position, std::string* out);
  // A properties element ("w:rPr", "w:pPr", "w:tcPr" ...): its name ends in "Pr".
  static bool IsPropertiesElement(const DXmlToken& token);
  // The byte length of the element whose tag is at offset.
  QRESULT ElementLengthAt(uint32_t offset, uint32_t* length);
  QRESULT RemovePropertiesAt(uint32_t position, bool run);
  // A paragraph mark's "w:rPr" replaced by the given element (none when empty).
  QRESULT PutMarkRunProperties(uint32_t mark, const std::string& properties);
  // Each token whose bytes end by to, from the one at from (offsets as the part has them),
  // until each sets stop.
  QRESULT ForEachTokenIn(uint32_t from, uint32_t to, const std::function<QRESULT(const DXmlToken&, bool*)>& each);
  // The "w:rPr" of a position's run copied into the buffer, filtered or not.
  QRESULT CopyRunPropertiesOf(uint32_t position, uint8_t** bytes, uint32_t* length, uint32_t insert_offset, uint8_t filter);
  // Each run (and paragraph mark) of [from, to), the ends split first: its position, its XML
  // and whether it lies in a run; each paragraph the range touches but row marks.
  QRESULT ForEachRun(uint32_t from, uint32_t to,
                     const std::function<QRESULT(uint32_t, const DXmlCharacterInfo&, bool)>& each);
  QRESULT ForEachParagraph(uint32_t from, uint32_t to, const std::function<QRESULT(uint32_t, uint32_t)>& each);
  // Where a paragraph mark's "w:rPr" is or would go (its paragraph has a "w:pPr").
  QRESULT MarkPropertiesPlace(uint32_t position, uint32_t* offset, uint8_t* exists);
  // The properties element named name at offset re-serialised with the changes (and the
  // numbering properties of a paragraph format).
  QRESULT RewriteProperties(uint32_t offset, const char* name, std::vector<PropertyChange>* changes,
                            const DParaFormat* numbering);

  struct TableCacheEntry {
    uint32_t start;
    uint32_t end;
    uint16_t widths[64];
    uint16_t indent;
  };

  DLvc* paragraphs_ = nullptr;
  void* model_ = nullptr;
  DStoryMap* story_map_ = nullptr;
  DXmlStylesPart* styles_ = nullptr;
  DXmlFontsPart* fonts_ = nullptr;
  DXmlNumbersPart* numbers_ = nullptr;
  DXmlRelationshipPart* relationships_ = nullptr;
  DXmlByteCache* offsets_ = nullptr;
  DPointPlex* text_box_anchors_ = nullptr;
  DPlex* text_box_stories_ = nullptr;
  uint32_t story_ = 0;
  uint32_t field_depth_ = 0;
  uint32_t resume_offset_ = 0;
  uint32_t text_first_ = 0;
  uint32_t text_end_ = 0;
  char16_t* text_ = nullptr;
  TableCacheEntry tables_[kTableCacheSize] = {};
  uint32_t table_count_ = 0;
  uint32_t text_story_ = 0;
  struct ParagraphCacheEntry {
    uint32_t start;
    PapRecord record;
  };
  struct RunCacheEntry {
    uint32_t start;
    uint32_t end;
    ChpRecord record;
  };
  ParagraphCacheEntry paragraphs_cache_[kParagraphCacheSize] = {};
  uint32_t paragraph_count_ = 0;
  RunCacheEntry runs_[kRunCacheSize] = {};
  uint32_t run_count_ = 0;
  // The field marks of the last paragraph longer than the text window whose runs were asked
  // for (kNone: none kept), so that the runs along it read its XML once, not once each.
  uint32_t field_marks_start_ = kNone;
  std::vector<std::pair<uint32_t, char16_t>> field_marks_;
  static constexpr uint32_t kMapsKept = 2;
  DXmlParagraphMap maps_[kMapsKept];
  uint32_t map_next_ = 0;
  uint32_t mapped_length_ = kMappedParagraphLength;
  uint32_t property_reads_ = 0;
  uint32_t paragraph_reads_ = 0;
  uint32_t split_moved_marks_ = 0;
};

}  // namespace word
