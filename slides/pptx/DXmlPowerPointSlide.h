// DXmlPowerPointSlide: a slide, slide layout or slide master of an Open XML presentation as
// the views and the slide renderer see it (ISlide): its text blocks with the formats their
// paragraphs and runs inherit along master, layout and slide, bullets, its notes page, and
// its drawing, on top of its layout and master.  DXmlPowerPointNotes is the notes page of one
// slide.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "slides/app/IModel.h"
#include "slides/app/PresFormats.h"
#include "slides/ppt/DShapeRecord.h"
#include "slides/pptx/DXmlDrawingPart.h"
#include "slides/pptx/DXmlRelationshipPart.h"
#include "slides/pptx/DXmlSlidePart.h"

namespace slides {

class DXmlRelationshipPart;
class DXmlSlidePart;
class DXmlStream;
class DXmlThemePart;
class IXmlPowerPointParentFile;
struct DXmlSlideShape;

enum : uint32_t { kSlideObjectSlide = 1, kSlideObjectMaster = 2, kSlideObjectLayout = 3 };

// A slide, layout or master part opened through the package model, with its relationships.
class DXmlPartHolder {
 public:
  DXmlPartHolder() = default;
  ~DXmlPartHolder();
  DXmlPartHolder(const DXmlPartHolder&) = delete;
  DXmlPartHolder& operator=(const DXmlPartHolder&) = delete;

  // kind: the slide part kind (1 slide, 2 master, 3 layout, 4 notes).
  QRESULT Load(IXmlPowerPointParentFile* model, const char* name, uint32_t kind, uint32_t mode);
  DXmlSlidePart* part() const { return part_.get(); }
  DXmlRelationshipPart* relationships() const { return relationships_.get(); }
  const std::string& name() const { return name_; }

 private:
  IXmlPowerPointParentFile* model_ = nullptr;
  std::string name_;
  DXmlStream* stream_ = nullptr;
  DXmlStream* relationship_stream_ = nullptr;
  std::unique_ptr<DXmlRelationshipPart> relationships_;
  std::unique_ptr<DXmlSlidePart> part_;
};

class DXmlPowerPointNotes {
 public:
  DXmlPowerPointNotes() = default;
  ~DXmlPowerPointNotes() = default;

  QRESULT Init(IXmlPowerPointParentFile* model, const char* name, DXmlThemePart* theme);
  // The body placeholder, or null.
  DXmlSlideShape* FindBody() const;
  // The body's text (empty without a body).
  QRESULT GetText(std::u16string* text);
  DXmlSlidePart* part() const { return holder_.part(); }

 private:
  DXmlPartHolder holder_;
};

class DXmlPowerPointSlide : public ISlide {
 public:
  DXmlPowerPointSlide();
  ~DXmlPowerPointSlide() override;

  // Binds the object to its part: opens and parses it, its notes page (slides), its parent
  // (layout of a slide, master of a layout) and its theme.
  QRESULT Init(IXmlPowerPointParentFile* model, const char* name, int32_t id, uint32_t kind);

  uint32_t AddRef() override;
  uint32_t Release() override;
  QRESULT GetId(int32_t* id) override;
  QRESULT GetMasterId(int32_t* id) override;
  QRESULT GetTitleBlockIndex(int32_t* index) override;
  QRESULT GetTextBlockCount(int32_t* count) override;
  QRESULT GetTextType(uint32_t block, int32_t* type) override;
  QRESULT GetText(uint32_t block, char16_t** text, uint32_t* count) override;
  QRESULT GetParagraphFormat(uint32_t block, int32_t type, uint32_t paragraph, uint32_t* length,
                             uint16_t* level, DPresParaFormat* format) override;
  QRESULT GetRunFormat(uint32_t block, int32_t type, uint32_t run, uint32_t* length,
                       DPresRunFormat* format) override;
  QRESULT GetBulletText(uint32_t block, int32_t type, uint32_t offset, VString* text,
                        uint8_t* is_character) override;
  QRESULT GetTextBlockFlags(uint32_t block, int32_t* flags) override;
  QRESULT GetNotesParagraphRange(uint32_t block, uint32_t offset, uint32_t* start,
                                 uint32_t* end) override;
  QRESULT GetLayout(int32_t* layout) override;
  QRESULT GetPlaceholderId(uint32_t position, int32_t* type) override;
  QRESULT PrepareShapes() override;
  QRESULT HasNotesText(uint8_t* has) override;
  QRESULT GetNotesText(char16_t** text, uint32_t* count) override;
  QRESULT GetSize(int32_t* width, int32_t* height) override;
  QRESULT FollowsMasterBackground(uint8_t* follows) override;
  QRESULT Refresh() override;
  QRESULT HasDrawing(uint8_t* has) override;
  QRESULT ResolveColor(uint32_t value, uint8_t* flag, uint8_t* red, uint8_t* green,
                       uint8_t* blue) override;
  QRESULT DrawBackground(IPowerPointModelDrawCallback* callback) override;
  QRESULT Draw(IPowerPointModelDrawCallback* callback, uint32_t mode) override;

  // Replaces the range of the selection (anchor: start, active end: end, on one block) by
  // the text.  flags: 0x1 a forward delete, 0x10 open a change first.  An empty range
  // without text deletes the character before (after, for a forward delete) it, and the
  // range is moved to what was removed.
  QRESULT InsertText(DPresSelection* range, const char16_t* text, uint32_t length,
                     uint32_t flags, uint32_t* inserted, uint8_t* title);
  // The level of the range's paragraphs by +1 or -1.
  QRESULT ChangeIndent(const DPresSelection& range, int32_t direction);
  // A notes page for a slide without one: a new notes part, named by a notesSlide
  // relationship of the slide (a logged edit of the change open), loaded.
  QRESULT CreateNotes();
  // The notes page read again after an undo or redo changed the slide's relationships.
  QRESULT ReloadNotes();
  // Whether the paragraph holding the position has the auto-number bit (false on any error),
  // and its length with its paragraph mark.
  bool IsAutoNumbered(uint32_t block, uint32_t position, uint32_t* paragraph_length);

  int32_t id() const { return id_; }
  uint32_t kind() const { return kind_; }
  uint32_t reference_count() const { return references_; }
  const std::string& part_name() const { return holder_.name(); }
  DXmlSlidePart* slide_part() const { return holder_.part(); }
  DXmlPowerPointSlide* parent() const { return parent_; }
  DXmlPowerPointNotes* notes() const { return notes_.get(); }
  DXmlThemePart* theme() const { return theme_; }
  uint32_t GetAdvanceTime() const;
  void set_id(int32_t id) { id_ = id; }

 private:
  QRESULT BlockShape(uint32_t block, DXmlSlideShape** shape);
  bool IsTextBlock(const DXmlSlideShape* shape) const;
  QRESULT LoadNotes();
  QRESULT ResolveParent();
  QRESULT LoadTheme();
  QRESULT LoadVmlDrawing();
  QRESULT ParagraphFormat(DXmlSlideShape* shape, uint32_t paragraph, DPresParaFormat* format,
                          DPresRunFormat* run);
  QRESULT ApplyPlaceholderFormat(uint32_t level, uint32_t index, uint32_t type,
                                 DPresParaFormat* format, DPresRunFormat* run);
  QRESULT ApplyShapeFormat(uint32_t level, DXmlSlideShape* shape, DPresParaFormat* format,
                           DPresRunFormat* run);
  void ApplyFormatDefaults(bool typed, uint32_t type, uint32_t level, DPresParaFormat* format,
                           DPresRunFormat* run) const;
  QRESULT ApplyInheritedDrawing(const DXmlSlideShape* placeholder, DShapeRecord* record,
                                uint32_t depth);
  QRESULT DrawShapes(IPowerPointModelDrawCallback* callback, uint32_t depth);
  QRESULT PrepareForDrawing(IPowerPointModelDrawCallback* callback);
  QRESULT DrawCharts(IPowerPointModelDrawCallback* callback);

 public:
  // A theme colour name resolved through this slide's colour map and theme, as the chart
  // engine asks for it: {flag, red, green, blue}.
  QRESULT MapThemeColor(const char* name, uint8_t out[4]);

 private:
  static QRESULT CopyOut(const std::u16string& text, char16_t** out, uint32_t* count);

  uint32_t references_ = 1;
  int32_t id_ = 0;
  uint32_t kind_ = 0;
  IXmlPowerPointParentFile* model_ = nullptr;
  DXmlPartHolder holder_;
  DXmlThemePart* theme_ = nullptr;
  DXmlPowerPointSlide* parent_ = nullptr;
  std::unique_ptr<DXmlPowerPointNotes> notes_;
  // The legacy VML drawing part, when the slide has one.
  DXmlStream* vml_stream_ = nullptr;
  DXmlStream* vml_relationship_stream_ = nullptr;
  std::unique_ptr<DXmlRelationshipPart> vml_relationships_;
  std::unique_ptr<DXmlDrawingPart> vml_;
  uint8_t prepared_ = 0;
  // The formats last asked for: ten paragraphs (with their default run format) and ten runs,
  // the oldest dropped first; a block of all ones marks an empty entry.
  struct ParagraphCacheEntry {
    uint32_t block;
    uint32_t paragraph;
    DPresParaFormat format;
    DPresRunFormat run;
  };
  struct RunCacheEntry {
    uint32_t block;
    uint32_t run;
    DPresRunFormat format;
  };
  static constexpr uint32_t kCacheEntries = 10;
  static constexpr uint32_t kAllBlocks = 0x7FFF7FFF;
  ParagraphCacheEntry paragraph_cache_[kCacheEntries];
  RunCacheEntry run_cache_[kCacheEntries];
  void InvalidateFormats(uint32_t block);
  QRESULT CachedParagraphFormat(uint32_t block, DXmlSlideShape* shape, uint32_t paragraph,
                                DPresParaFormat* format, DPresRunFormat* run);
};

}  // namespace slides
