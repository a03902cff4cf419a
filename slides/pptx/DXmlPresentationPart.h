// DXmlPresentationPart: the presentation part ("ppt/presentation.xml"): the slide order with
// the slide ids, the slide masters, the slide size, the default text style, and the next
// free slide id it keeps in the session's saved state.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "slides/app/PresFormats.h"
#include "slides/pptx/DXmlCommonPart.h"

namespace slides {

class DPptSavedState;
class DXmlRelationshipPart;

class DXmlPresentationPart : public DXmlCommonPart {
 public:
  struct Entry {
    uint32_t id;
    std::string relationship;
  };

  DXmlPresentationPart() = default;
  ~DXmlPresentationPart() override = default;

  QRESULT Load(const DXmlLoadContext& context, DXmlRelationshipPart* relationships,
               DXmlFontTable* fonts, DXmlPictureRegistry* pictures, DPptSavedState* saved);
  QRESULT OnShift(uint32_t position, int32_t delta, uint32_t removed) override;
  QRESULT Undo(uint8_t* changed) override;
  QRESULT Redo(uint8_t* changed) override;

  QRESULT GetSlideCount(uint32_t* count) const;
  QRESULT GetSlideIdAt(uint32_t index, uint32_t* id) const;
  QRESULT FindSlideIndex(uint32_t id, uint32_t* index) const;
  // Heap part names (malloc) the caller frees.
  QRESULT GetSlidePath(uint32_t id, char** name) const;
  QRESULT GetMasterPath(uint32_t id, char** name) const;
  QRESULT FindMasterIdByPath(const char* name, uint32_t* id) const;
  QRESULT GetPresPropsPath(char** name) const;
  QRESULT GetViewPropsPath(char** name) const;
  void SetTheme(DXmlThemePart* theme) { set_theme_part(theme); }
  QRESULT GetDefaultTextStyle(uint32_t level, DPresParaFormat* paragraph, DPresRunFormat* run);

  // Slide-list edits: logged edits of the part inside the caller's change step, the list read
  // again after each.  Removes the entry at an index (0x07372C02 past the end).
  QRESULT RemoveSlideAt(uint32_t index);
  // Moves the entry at `from` to the place of the entry at `to` (to <= from).
  QRESULT MoveSlide(uint32_t from, uint32_t to);
  // A slide relationship to the part and a p:sldId with the next free slide id after the
  // entry at `after` (-1: first); the id comes back.  0x07372C2B without a free id.
  QRESULT InsertSlideAfter(int32_t after, const char* part_name, uint32_t* id);
  uint32_t next_slide_id() const { return next_slide_id_; }

  int32_t slide_width() const { return slide_width_; }
  int32_t slide_height() const { return slide_height_; }
  const std::vector<Entry>& slides() const { return slides_; }
  const std::vector<Entry>& masters() const { return masters_; }

 private:
  struct StyleLevel {
    uint32_t loaded;
    DPresParaFormat paragraph;
    DPresRunFormat run;
  };

  QRESULT ReadPresentation();
  QRESULT ReadList(int32_t depth, const char* element, uint32_t low, uint32_t high,
                   std::vector<Entry>* list);
  QRESULT ReadSlideListAgain();
  QRESULT PathOf(const std::vector<Entry>& list, uint32_t id, char** name) const;
  // The bytes [start, end) of the entry at index in the part; the list's content start and
  // end (the offset of its end tag) when index is past the entries.
  QRESULT FindSlideElement(uint32_t index, uint32_t* start, uint32_t* end);
  // At offset: `remove` bytes deleted, then `insert` inserted, as logged edits.
  QRESULT EditBytes(uint32_t offset, uint32_t remove, const std::string& insert);

  uint32_t slide_list_offset_ = 0;
  std::vector<Entry> slides_;
  std::vector<Entry> masters_;
  int32_t slide_width_ = 5760;
  int32_t slide_height_ = 4320;
  uint32_t default_text_style_ = 0x7FFE7FFE;
  StyleLevel style_cache_[9] = {};
  DPptSavedState* saved_state_ = nullptr;
  DXmlRelationshipPart* relationships_ = nullptr;
  uint32_t custom_show_list_ = 0x7FFE7FFE;
  // The next free slide id, as the saved state keeps it.
  uint32_t next_slide_id_ = 256;
};

}  // namespace slides
