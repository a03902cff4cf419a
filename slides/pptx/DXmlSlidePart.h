// DXmlSlidePart: the part object of one slide, slide layout, slide master or notes page.  One
// scan at load keeps, for every shape, the offsets of the elements later reads need (its
// start tag, its text body, its list style); every later read positions the tokenizer at a
// kept offset.  It answers placeholders, the master's text styles, colour maps, backgrounds,
// chart frames, each shape's text index (text with paragraph and run entries) and each
// shape's drawing properties.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "slides/app/PresFormats.h"
#include "slides/ppt/DShapeRecord.h"
#include "slides/pptx/DXmlCommonPart.h"
#include "slides/pptx/DXmlDrawingReaders.h"
#include "slides/pptx/DXmlTable.h"

namespace slides {

class DXmlDrawingPart;
class DXmlRelationshipPart;
class DXmlTableStylePart;

enum : uint32_t {
  kSlidePartSlide = 1,
  kSlidePartMaster = 2,
  kSlidePartLayout = 3,
  kSlidePartNotes = 4,
};

enum : uint32_t {
  kShapeKindShape = 1,
  kShapeKindConnector = 2,
  kShapeKindPicture = 3,
  kShapeKindFrame = 4,
  kShapeKindGroup = 5,
  kShapeKindTableCell = 6,
};

enum : uint32_t {
  kShapeTextBox = 0x1,
  kShapePlaceholder = 0x2,
  kShapeHasOwnText = 0x4,
  kShapeRawCoordinates = 0x8,
};

enum : uint32_t {
  kPhBody = 0, kPhChart, kPhClipArt, kPhCtrTitle, kPhDgm, kPhDt, kPhFtr, kPhHdr, kPhMedia,
  kPhObj, kPhPic, kPhSldImg, kPhSldNum, kPhSubTitle, kPhTbl, kPhTitle,
};

struct DXmlParagraphEntry {
  uint32_t first;
  uint32_t level;
  uint32_t properties;  // part offset of a:pPr, or unset
};

struct DXmlRunEntry {
  uint32_t first;
  uint32_t properties;  // part offset of a:rPr, or unset
};

struct DXmlSlideShape {
  DXmlTableCell cell;  // a table cell's record (kind 6)
  int32_t rect[4];     // top, left, bottom, right: a frame's p:xfrm in EMU
  uint32_t element;
  uint32_t id;
  uint32_t flags;
  uint32_t kind;
  uint32_t parent;
  uint32_t sequence;
  uint32_t placeholder_index;
  uint32_t placeholder_type;
  uint32_t placeholder_size;
  uint32_t text_body;
  uint32_t list_style;
  bool indexed;
  std::u16string text;
  std::vector<DXmlParagraphEntry> paragraphs;
  std::vector<DXmlRunEntry> runs;
};

struct DXmlChartFrame {
  int32_t left, top, width, height;
  uint8_t converted;
  std::string xml;  // the chart part's bytes, once read
  char relationship[30];
  char name[260];
  uint32_t parent;
};

// The animation index: the click groups of a slide's main sequence, their effects and the
// paragraph ranges (p:pRg) these build.  Offsets are part offsets.
struct DXmlParagraphTarget {
  uint32_t shape_id;  // p:spTgt spid
  int32_t offset;     // of the p:pRg element
  uint32_t first;     // st
  uint32_t last;      // end
};

struct DXmlEffectEntry {
  uint32_t id;     // of the effect's p:cTn
  int32_t offset;  // of the effect's p:par
  std::vector<DXmlParagraphTarget> targets;
};

struct DXmlClickGroup {
  uint32_t id;     // of the group's p:cTn
  int32_t offset;  // of the group's p:par
  std::vector<DXmlEffectEntry> effects;
};

// Result codes of the text edits of a slide part.
enum : QRESULT {
  xmlEditErrCharOffset = 0x07372C22,       // a character offset past a run's text
  xmlEditErrPropertySource = 0x07372C25,   // a property source neither a:rPr nor a:endParaRPr
  xmlEditErrNotParagraphProps = 0x07372C26,
  xmlEditErrParagraphNotFound = 0x07372C27,
};

struct DXmlBackground {
  uint32_t offset;
  uint32_t kind;  // 0x1 picture, 0x10 gradient, 0x80 pattern, 0x100 solid
  DXmlColour first;
  DXmlColour second;
  DShapeRecord properties;
  uint32_t reference;  // p:bgRef idx (kind 0x200)
  DXmlColour reference_colour;
};

class DXmlSlidePart : public DXmlCommonPart {
 public:
  static constexpr uint32_t kMaxGroupDepth = 32;
  static constexpr uint32_t kNoLayoutType = 0x7FFE7FFE;

  DXmlSlidePart() = default;
  ~DXmlSlidePart() override;

  QRESULT Init(DXmlRelationshipPart* relationships, uint32_t kind);
  QRESULT Parse();
  QRESULT OnShift(uint32_t position, int32_t delta, uint32_t removed) override;
  QRESULT Undo(uint8_t* changed) override;
  QRESULT Redo(uint8_t* changed) override;

  // Placeholders, text styles, layouts.
  QRESULT FindPlaceholder(uint32_t index, uint32_t type, DXmlSlideShape** shape);
  static bool PlaceholderServes(uint32_t master_type, uint32_t type);
  QRESULT GetTitleStyleLevel(uint32_t level, DPresParaFormat* paragraph, DPresRunFormat* run);
  QRESULT GetBodyStyleLevel(uint32_t level, DPresParaFormat* paragraph, DPresRunFormat* run);
  QRESULT FindLayoutId(const char* layout_name, uint32_t* id);
  static bool ParseLayoutType(const std::string& name, uint32_t* code);

  // Text index.
  QRESULT IndexText(DXmlSlideShape* shape);
  QRESULT GetText(DXmlSlideShape* shape, const std::u16string** text);
  QRESULT GetParagraph(DXmlSlideShape* shape, uint32_t index, uint32_t* level, uint32_t* first,
                       uint32_t* end);
  QRESULT FindParagraphAt(DXmlSlideShape* shape, uint32_t position, uint32_t* index);
  QRESULT GetRun(DXmlSlideShape* shape, uint32_t index, uint32_t* first, uint32_t* end);
  QRESULT ReadParagraphProperties(DXmlSlideShape* shape, uint32_t index,
                                  DPresParaFormat* paragraph, DPresRunFormat* run);
  QRESULT ReadRunProperties(DXmlSlideShape* shape, uint32_t index, DPresRunFormat* run);
  QRESULT GetListStyleLevel(DXmlSlideShape* shape, uint32_t level, DPresParaFormat* paragraph,
                            DPresRunFormat* run);
  QRESULT LocateRun(DXmlSlideShape* shape, uint32_t position, uint8_t exclusive,
                    uint32_t* paragraph, uint32_t* run);
  void DropIndex(DXmlSlideShape* shape);

  // Animation index.
  QRESULT BuildTimingIndex();
  void FreeTimingIndex();
  void ShiftTimingOffsets(uint32_t position, int32_t delta);
  QRESULT ParagraphInserted(DXmlSlideShape* shape, uint32_t paragraph);
  QRESULT ParagraphDeleted(DXmlSlideShape* shape, uint32_t paragraph);
  const std::vector<DXmlClickGroup>& click_groups() const { return click_groups_; }
  uint32_t timing_offset() const { return timing_; }

  // Text edits: logged byte edits of the part.  delta counts the characters added (removed
  // when negative) so far; changed tells that the shape's text index was rebuilt.
  QRESULT ReplaceText(DXmlSlideShape* shape, uint32_t start, uint32_t end, const char16_t* text,
                      uint32_t count, uint8_t* changed, int32_t* delta);
  QRESULT InsertText(DXmlSlideShape* shape, uint32_t position, uint32_t replaced_end,
                     const char16_t* text, uint32_t count, uint8_t* changed, int32_t* delta);
  QRESULT DeleteRange(DXmlSlideShape* shape, uint32_t start, uint32_t end, uint8_t* changed,
                      int32_t* delta);
  // The elements of one paragraph as a text edit finds them.
  struct ParagraphScan;
  // Adds delta to the level of the paragraphs from the one holding start to the one holding
  // end - 1 (end when start equals end); numbered paragraphs take the numbering of the level.
  QRESULT ChangeLevels(DXmlSlideShape* shape, uint32_t start, uint32_t end, int32_t delta);
  using DXmlCommonPart::DeleteBytes;
  using DXmlCommonPart::InsertBytes;
  QRESULT InsertBytes(DXmlSlideShape* shape, uint32_t offset, const std::string& bytes);
  QRESULT DeleteBytes(DXmlSlideShape* shape, uint32_t from, uint32_t to);
  // UTF-16 to escaped UTF-8 run text: a surrogate pair is one four-byte sequence.
  static void EscapeText(const char16_t* text, uint32_t count, std::string* bytes);

  // Drawing.
  QRESULT ReadShapeProperties(DXmlSlideShape* shape, DShapeRecord* record);
  QRESULT GetBackground(DShapeRecord* record, uint8_t* present, int32_t width, int32_t height);
  QRESULT GetChartFrame(uint32_t index, DXmlChartFrame** frame);
  // The text colour of the shape's p:style font reference, when it has one.
  QRESULT ReadFontReference(DXmlSlideShape* shape, DPresRunFormat* run);

  // Tables: each laid out, its style applied, its cells made shapes of kind 6 (once); then the
  // frame's free height shared out over the rows whose text needs it.
  QRESULT CreateCellShapes(const DXmlTableStylePart* styles);
  template <typename Measure>
  QRESULT FitTableRows(Measure measure);
  uint32_t table_count() const { return uint32_t(tables_.size()); }
  const DXmlTable& table(uint32_t i) const { return tables_[i]; }

  void CopyColorMap(const uint32_t* source);
  bool UsesMasterColorMap() const { return master_colour_mapping_ != 0; }

  uint32_t kind() const { return kind_; }
  uint32_t shape_count() const { return uint32_t(shapes_.size()); }
  DXmlSlideShape* shape(uint32_t i) const { return shapes_[i].get(); }
  DXmlSlideShape* ShapeBySequence(uint32_t sequence) const;
  uint32_t show_master_shapes() const { return show_master_shapes_; }
  uint32_t advance_time() const { return advance_time_; }
  uint32_t layout_type() const { return layout_type_; }
  uint32_t chart_count() const { return uint32_t(charts_.size()); }
  DXmlRelationshipPart* relationships() const { return relationships_; }
  void set_drawing_part(DXmlDrawingPart* vml) { vml_ = vml; }
  DXmlReadContext ReadContext() {
    return DXmlReadContext{&tokenizer_, part_buffer_, font_table_, theme_part_, colour_map_};
  }

 protected:
  // Frees the shapes, tables and chart frames read so far.
  void ResetShapes();
  QRESULT ReadShape(DXmlReadContext* context, const DXmlToken& token, uint32_t kind,
                    uint32_t parent, uint32_t nesting);

 private:
  struct StyleLevel {
    uint32_t loaded;
    DPresParaFormat paragraph;
    DPresRunFormat run;
  };
  struct LayoutEntry {
    uint32_t id;
    std::string relationship;
  };

  QRESULT ReadCommonSlideData(DXmlReadContext* context, int32_t depth);
  QRESULT ReadGroup(DXmlReadContext* context, const DXmlToken& token, uint32_t parent,
                    uint32_t nesting);
  QRESULT ReadNonVisual(DXmlReadContext* context, int32_t depth, DXmlSlideShape* shape);
  QRESULT ReadChartFrame(DXmlReadContext* context, const DXmlToken& token, DXmlSlideShape* shape);
  QRESULT ReadTable(DXmlReadContext* context, const DXmlToken& token, DXmlSlideShape* shape);
  QRESULT ReadTableCell(DXmlReadContext* context, const DXmlToken& token, DXmlTableCell* cell);
  void DistributeRows(DXmlTable* table);
  QRESULT ReadColourMap(const DXmlToken& token);
  QRESULT ReadLayoutIdList(DXmlReadContext* context, const DXmlToken& token);
  QRESULT ReadBackground(DXmlReadContext* context, const DXmlToken& token);
  QRESULT AddShape(std::unique_ptr<DXmlSlideShape> shape);
  QRESULT MarkTextShapes();
  QRESULT ReadTextBody(DXmlReadContext* context, const DXmlToken& token, DXmlSlideShape* shape,
                       uint32_t base);
  QRESULT ReadRunText(DXmlReadContext* context, const DXmlToken& token, std::u16string* text);
  QRESULT StyleLevelOf(StyleLevel* cache, uint32_t offset, uint32_t level,
                       DPresParaFormat* paragraph, DPresRunFormat* run);
  void ShiftOffsets(uint32_t position, int32_t delta);
  void DropAllIndexes();

  // Animation index.
  QRESULT ReadTimingGroup(DXmlReadContext* context, const DXmlToken& ctn, DXmlClickGroup* group);
  QRESULT ReadTimingEffect(DXmlReadContext* context, const DXmlToken& ctn, DXmlEffectEntry* effect);
  QRESULT RewriteRange(DXmlParagraphTarget* target);
  QRESULT DeleteTimingElement(uint32_t offset);

  // Text edits.
  QRESULT ScanParagraph(DXmlSlideShape* shape, uint32_t paragraph, ParagraphScan* scan);
  QRESULT ReadPartBytes(uint32_t from, uint32_t to, std::string* bytes);
  QRESULT CopyPropertiesElement(uint32_t from, uint32_t to, const char* as, std::string* out);
  QRESULT InsertPlainText(DXmlSlideShape* shape, uint32_t paragraph, uint32_t run,
                          uint32_t offset, const char16_t* text, uint32_t count, int32_t* delta);
  QRESULT InsertBreak(DXmlSlideShape* shape, bool paragraph_break, uint32_t paragraph,
                      uint32_t run, uint32_t offset, int32_t* delta);
  QRESULT DeleteInParagraph(DXmlSlideShape* shape, uint32_t paragraph, uint32_t from,
                            uint32_t to, int32_t* delta);
  QRESULT DeleteParagraph(DXmlSlideShape* shape, uint32_t paragraph, int32_t* delta);
  QRESULT MergeWithNext(DXmlSlideShape* shape, uint32_t paragraph, int32_t* delta);
  struct LevelProperties {
    int64_t left_margin;  // EMU
    int64_t indent;
    uint32_t autonumber;  // as the paragraph format holds it
  };
  QRESULT ComputeLevelProperties(DXmlSlideShape* shape, uint32_t paragraph, uint32_t first,
                                 uint32_t last, uint32_t level, LevelProperties* properties,
                                 bool* numbered);
  QRESULT SetParagraphLevel(DXmlSlideShape* shape, uint32_t paragraph, uint32_t level,
                            const LevelProperties* properties);
  QRESULT UpdateAutoNumber(DXmlSlideShape* shape, uint32_t paragraph,
                           const LevelProperties& properties);
  QRESULT RunInParagraph(DXmlSlideShape* shape, uint32_t paragraph, uint32_t run,
                         uint32_t* in_paragraph, uint32_t* offset, uint32_t position);

  // Shape properties.
  QRESULT ReadSpProperties(DXmlReadContext* context, const DXmlToken& token,
                           DXmlSlideShape* shape, DShapeRecord* record);
  QRESULT ReadTransform(DXmlReadContext* context, const DXmlToken& token, DXmlSlideShape* shape,
                        DShapeRecord* record, int32_t* rotation);
  QRESULT ReadGroupProperties(DXmlReadContext* context, const DXmlToken& token,
                              DXmlSlideShape* shape, DShapeRecord* record);
  QRESULT ReadFrameProperties(DXmlReadContext* context, const DXmlToken& token,
                              DXmlSlideShape* shape, DShapeRecord* record);
  QRESULT ReadPictureFill(DXmlReadContext* context, const DXmlToken& token, bool as_fill,
                          DShapeRecord* record);
  QRESULT ReadStyleReference(DXmlReadContext* context, const DXmlToken& token, uint32_t* index,
                             DXmlColour* colour);
  QRESULT ReadPatternFill(DXmlReadContext* context, const DXmlToken& token,
                          DShapeRecord* record, DXmlColour* colour);
  bool ParentIsRaw(const DXmlSlideShape* shape) const;

  uint32_t kind_ = 0;
  std::vector<std::unique_ptr<DXmlSlideShape>> shapes_;
  std::vector<std::unique_ptr<DXmlChartFrame>> charts_;
  std::vector<DXmlTable> tables_;
  uint8_t cells_made_ = 0;
  DXmlRelationshipPart* relationships_ = nullptr;
  DXmlDrawingPart* vml_ = nullptr;
  uint8_t master_colour_mapping_ = 0;
  uint32_t layout_type_ = kNoLayoutType;
  std::vector<LayoutEntry> layouts_;
  uint32_t title_style_ = 0x7FFE7FFE;
  uint32_t body_style_ = 0x7FFE7FFE;
  uint32_t other_style_ = 0x7FFE7FFE;
  StyleLevel title_cache_[9] = {};
  StyleLevel body_cache_[9] = {};
  uint32_t advance_time_ = 0x7FFE7FFE;
  uint32_t timing_ = 0x7FFE7FFE;
  uint8_t timing_stale_ = 0;
  std::vector<DXmlClickGroup> click_groups_;
  uint32_t show_master_shapes_ = 1;
};

template <typename Measure>
QRESULT DXmlSlidePart::FitTableRows(Measure measure) {
  for (uint32_t i = 0; i < shapes_.size(); ++i) {
    DXmlSlideShape* s = shapes_[i].get();
    if (s->kind != kShapeKindTableCell) continue;
    QRESULT rc = measure(s, &s->cell.measured);
    if (rc != kOk) return rc;
  }
  for (DXmlTable& table : tables_) DistributeRows(&table);
  return kOk;
}

}  // namespace slides
