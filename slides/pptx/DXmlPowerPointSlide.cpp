/*
 * Turns one slide, layout or master part into text blocks, resolved formats and draw calls. Init
 * loads the part, then its notes, parent, theme and VML drawing, in an order where later steps use
 * earlier results. Text is addressed by block number, the position among the shapes that
 * IsTextBlock accepts, and queries map that number back to a shape. Placeholder formats and
 * geometry are built from the farthest parent down, so nearer settings win. Drawing first makes
 * the shapes for table cells, then draws the parents beneath the part's own shapes, with its
 * charts last.
 */
#include "slides/pptx/DXmlPowerPointSlide.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/VString.h"
#include "sheet/chart/chart_in_rect.h"
#include "sheet/engine/workbook.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/ppt/BulletAutoNumber.h"
#include "slides/pptx/DXmlModelTables.h"
#include "slides/pptx/DXmlPresentationPart.h"
#include "slides/pptx/DXmlRelationshipPart.h"
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/DXmlStream.h"
#include "slides/pptx/DXmlTableStylePart.h"
#include "slides/pptx/DXmlThemePart.h"
#include "slides/pptx/IXmlPowerPointParentFile.h"

namespace slides {

namespace {

// Bounds the climb through the parents in DrawBackground, ApplyInheritedDrawing and DrawShapes, so
// that a chain which loops back on itself still ends there.
constexpr uint32_t kMaxParentDepth = 8;

// The chart engine's side of a chart frame: its part's text read from memory, the slide's
// theme colours, the default palette, heap memory without a limit.
struct ChartText {
  const char* text;
  uint32_t position;
  uint32_t length;
};

// Hands out the text in pieces and reports 0 bytes once it is used up. The position never passes
// the length, so the subtraction cannot wrap: with length 10, position 8 and 4 wanted, 2 bytes go
// out and the next call gives 0.
QRESULT ReadChartText(void* context, uint32_t wanted, uint8_t* buffer, uint32_t* count) {
  auto* in = static_cast<ChartText*>(context);
  const uint32_t n = std::min(wanted, in->length - in->position);
  std::memcpy(buffer, in->text + in->position, n);
  in->position += n;
  *count = n;
  return kOk;
}

// The context is the slide object that DrawCharts puts first in its request, so a chart on a
// master takes the master's colours and not those of the slide drawn over it.
sheet::code_t MapChartThemeColour(void* context, const char* name, uint8_t out[4]) {
  return static_cast<DXmlPowerPointSlide*>(context)->MapThemeColor(name, out);
}
sheet::code_t DefaultChartPalette(void*, uint32_t index, uint8_t out[4]) {
  return sheet::wbrec_palette_color(nullptr, index, out);
}
int ChartDate1904(void*) { return 1; }
void* ChartAlloc(void*, size_t size) { return std::malloc(size); }
void ChartFree(void*, void* block) { std::free(block); }
void* ChartResize(void*, void* block, size_t size) { return std::realloc(block, size); }
uint64_t ChartFreeMemory() { return ~uint64_t{0}; }

bool IsTitleType(uint32_t type) { return type == kPhCtrTitle || type == kPhTitle; }

}  // namespace

// --- DXmlPartHolder ---------------------------------------------------------------------------

DXmlPartHolder::~DXmlPartHolder() {
  // The part was given a pointer to the relationships, and both were made from the streams. They
  // therefore go in this order, and the streams last.
  part_.reset();
  relationships_.reset();
  if (model_ != nullptr) model_->ReleaseParts(&stream_, &relationship_stream_);
}

QRESULT DXmlPartHolder::Load(IXmlPowerPointParentFile* model, const char* name, uint32_t kind,
                             uint32_t mode) {
  if (model == nullptr || name == nullptr) return lndmErrNULLPointer;
  // Stored before anything is opened, so that the destructor gives the streams back even when
  // loading stops halfway.
  model_ = model;
  name_ = name;
  QRESULT rc = model->OpenPart(name, 0, mode, &stream_, &relationship_stream_);
  if (rc != kOk) return rc;
  if (relationship_stream_ != nullptr) {
    DXmlRelationshipPart* relationships = nullptr;
    rc = model->OpenRelationshipPart(name, relationship_stream_, &relationships);
    // Owned before rc is checked, so an object handed out along with an error is freed as well.
    relationships_.reset(relationships);
    if (rc != kOk) return rc;
  }
  part_.reset(new (std::nothrow) DXmlSlidePart());
  if (!part_) return lndmErrMemoryError;
  DXmlPartDescriptor descriptor{};
  DXmlLoadContext context{};
  rc = model->GetPartContext(stream_, name, &descriptor, &context);
  // The relationships go in first, then the context with the model's font and picture tables.
  // Parsing comes last, when what it may refer to is in place.
  if (rc == kOk) rc = part_->Init(relationships_.get(), kind);
  if (rc == kOk) rc = part_->LoadWithTables(context, model->GetFontTable(), model->GetPictureTable());
  if (rc == kOk) rc = part_->Parse();
  return rc;
}

// --- DXmlPowerPointNotes ----------------------------------------------------------------------

QRESULT DXmlPowerPointNotes::Init(IXmlPowerPointParentFile* model, const char* name,
                                  DXmlThemePart* theme) {
  QRESULT rc = holder_.Load(model, name, kSlidePartNotes, 1);
  // A part can exist even after a failed load, hence the test on the part and not on rc. LoadNotes
  // passes a null theme here, and LoadTheme sets the real one later.
  if (holder_.part() != nullptr) holder_.part()->set_theme_part(theme);
  return rc;
}

// Takes the first body placeholder in the part's shape order. Null means that the page has none or
// that no part was loaded, which GetText turns into an empty text with kOk.
DXmlSlideShape* DXmlPowerPointNotes::FindBody() const {
  DXmlSlidePart* part = holder_.part();
  if (part == nullptr) return nullptr;
  for (uint32_t i = 0; i < part->shape_count(); ++i) {
    DXmlSlideShape* s = part->shape(i);
    if ((s->flags & kShapePlaceholder) && s->placeholder_type == kPhBody) return s;
  }
  return nullptr;
}

QRESULT DXmlPowerPointNotes::GetText(std::u16string* text) {
  text->clear();
  DXmlSlideShape* body = FindBody();
  if (body == nullptr) return kOk;
  const std::u16string* own = nullptr;
  QRESULT rc = holder_.part()->GetText(body, &own);
  if (rc == kOk) *text = *own;
  return rc;
}

// --- DXmlPowerPointSlide ----------------------------------------------------------------------

DXmlPowerPointSlide::DXmlPowerPointSlide() { InvalidateFormats(kAllBlocks); }

// Filling an entry with 0xFF makes its block 0xFFFFFFFF, the mark of a free slot that CacheSlot
// looks for. The cache lookups do not check whether an entry is still current, so a change to a
// format has to be followed by this call. The entry types must stay plain data, since they are
// filled and moved as bytes.
void DXmlPowerPointSlide::InvalidateFormats(uint32_t block) {
  for (ParagraphCacheEntry& e : paragraph_cache_) {
    if (block == kAllBlocks || e.block == block) std::memset(&e, 0xFF, sizeof e);
  }
  for (RunCacheEntry& e : run_cache_) {
    if (block == kAllBlocks || e.block == block) std::memset(&e, 0xFF, sizeof e);
  }
}

// Serves both caches, as it asks only for a block member. The returned slot may still hold old
// data, so the caller has to overwrite all of it: a full cache A B C D becomes B C D D, and the
// last D is the slot handed back.
template <typename Entry>
static Entry* CacheSlot(Entry* cache, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (cache[i].block == 0xFFFFFFFFu) return &cache[i];
  }
  // All taken: the oldest goes, the others move down.
  std::memmove(cache, cache + 1, (count - 1) * sizeof(Entry));
  return &cache[count - 1];
}

// The key is the block and paragraph alone, so shape must be the one that BlockShape gives for
// this block. The run format is the paragraph's base, over which GetRunFormat reads the run's own
// properties. A failed lookup is not stored.
QRESULT DXmlPowerPointSlide::CachedParagraphFormat(uint32_t block, DXmlSlideShape* shape,
                                                   uint32_t paragraph, DPresParaFormat* format,
                                                   DPresRunFormat* run) {
  for (const ParagraphCacheEntry& e : paragraph_cache_) {
    if (e.block == block && e.paragraph == paragraph) {
      *format = e.format;
      *run = e.run;
      return kOk;
    }
  }
  QRESULT rc = ParagraphFormat(shape, paragraph, format, run);
  if (rc != kOk) return rc;
  ParagraphCacheEntry* slot = CacheSlot(paragraph_cache_, kCacheEntries);
  *slot = ParagraphCacheEntry{block, paragraph, *format, *run};
  return kOk;
}

DXmlPowerPointSlide::~DXmlPowerPointSlide() {
  // parent_ is a counted reference and is released, while theme_ is only borrowed and is left
  // alone. The drawing part goes before the relationships and streams it was loaded from.
  notes_.reset();
  if (parent_ != nullptr) parent_->Release();
  vml_.reset();
  vml_relationships_.reset();
  if (model_ != nullptr) model_->ReleaseParts(&vml_stream_, &vml_relationship_stream_);
}

// A part without relationships or without a VML drawing is normal and gives kOk. An error in the
// lookup itself is returned, but from opening the drawing onward an error only costs the drawing.
QRESULT DXmlPowerPointSlide::LoadVmlDrawing() {
  DXmlRelationshipPart* relationships = holder_.relationships();
  if (relationships == nullptr) return kOk;
  char* name = nullptr;
  QRESULT rc = relationships->FindTargetByType(kRelVmlDrawing, &name, 1);
  if (rc == lndmErrXmlRelationshipNotFound) return kOk;
  if (rc != kOk) return rc;
  rc = model_->OpenPart(name, 0, 0, &vml_stream_, &vml_relationship_stream_);
  if (rc == kOk && vml_relationship_stream_ != nullptr) {
    DXmlRelationshipPart* parts = nullptr;
    rc = model_->OpenRelationshipPart(name, vml_relationship_stream_, &parts);
    vml_relationships_.reset(parts);
  }
  if (rc == kOk) {
    vml_.reset(new (std::nothrow) DXmlDrawingPart());
    DXmlPartDescriptor descriptor{};
    DXmlLoadContext context{};
    rc = vml_ ? model_->GetPartContext(vml_stream_, name, &descriptor, &context) : lndmErrMemoryError;
    if (rc == kOk)
      rc = vml_->Load(context, vml_relationships_.get(), model_->GetFontTable(), model_->GetPictureTable());
  }
  std::free(name);
  // A drawing part that cannot be read leaves the OLE objects without pictures.
  if (rc != kOk) {
    vml_.reset();
    return kOk;
  }
  // The slide part gets a bare pointer; vml_ stays the owner.
  holder_.part()->set_drawing_part(vml_.get());
  return kOk;
}

uint32_t DXmlPowerPointSlide::AddRef() { return ++references_; }

uint32_t DXmlPowerPointSlide::Release() {
  // Counts of 0 and 1 both mean the last holder, so an object on which AddRef was never called is
  // deleted by its first Release.
  if (references_ <= 1) {
    delete this;
    return 0;
  }
  return --references_;
}

// LoadNotes and ResolveParent have to come before LoadTheme, which falls back on the parent's
// theme and hands the result to the notes part. Only a slide loads notes. The first error ends the
// sequence, and the destructor then frees what was loaded so far.
QRESULT DXmlPowerPointSlide::Init(IXmlPowerPointParentFile* model, const char* name, int32_t id,
                                  uint32_t kind) {
  if (model == nullptr || name == nullptr) return lndmErrNULLPointer;
  model_ = model;
  id_ = id;
  kind_ = kind;
  const uint32_t part_kind = kind == kSlideObjectMaster   ? kSlidePartMaster
                             : kind == kSlideObjectLayout ? kSlidePartLayout
                                                          : kSlidePartSlide;
  QRESULT rc = holder_.Load(model, name, part_kind, kind == kSlideObjectSlide ? 1 : 0);
  if (rc == kOk && kind == kSlideObjectSlide) rc = LoadNotes();
  if (rc == kOk) rc = ResolveParent();
  if (rc == kOk) rc = LoadTheme();
  if (rc == kOk) rc = LoadVmlDrawing();
  return rc;
}

// Notes are optional. Only a failed lookup, other than a missing relationship, or a failed
// allocation of the notes object stops the slide from loading.
QRESULT DXmlPowerPointSlide::LoadNotes() {
  DXmlRelationshipPart* relationships = holder_.relationships();
  if (relationships == nullptr) return kOk;
  char* name = nullptr;
  QRESULT rc = relationships->FindTargetByType(kRelNotesSlide, &name, 1);
  if (rc == lndmErrXmlRelationshipNotFound) return kOk;
  if (rc != kOk) return rc;
  notes_.reset(new (std::nothrow) DXmlPowerPointNotes());
  if (!notes_) {
    std::free(name);
    return lndmErrMemoryError;
  }
  rc = notes_->Init(model_, name, nullptr);
  std::free(name);
  // A notes page that cannot be read leaves the slide without notes.
  if (rc != kOk) notes_.reset();
  return kOk;
}

// A slide's parent is its layout, a layout's is its master, and a master has none. A missing
// relationship leaves parent_ null, which the methods that climb the chain test for.
QRESULT DXmlPowerPointSlide::ResolveParent() {
  DXmlRelationshipPart* relationships = holder_.relationships();
  if (relationships == nullptr || kind_ == kSlideObjectMaster) return kOk;
  char* name = nullptr;
  QRESULT rc = relationships->FindTargetByType(
      kind_ == kSlideObjectSlide ? kRelSlideLayout : kRelSlideMaster, &name, 1);
  if (rc == lndmErrXmlRelationshipNotFound) return kOk;
  if (rc != kOk) return rc;
  // Otherwise ApplyPlaceholderFormat, which calls itself on the parent, would never end.
  if (name == holder_.name()) {  // a part that names itself as its parent
    std::free(name);
    return kOk;
  }
  rc = kind_ == kSlideObjectSlide ? model_->GetPartObject(name, &parent_)
                                  : model_->GetSlideByPartName(name, &parent_);
  // The id passed to Init gives way to the one under which the master lists this layout. If the
  // master does not list it, the first id stays.
  if (rc == kOk && kind_ == kSlideObjectLayout && parent_ != nullptr) {
    uint32_t layout_id = 0;
    if (parent_->slide_part()->FindLayoutId(holder_.name().c_str(), &layout_id) == kOk)
      id_ = int32_t(layout_id);
  }
  std::free(name);
  if (rc != kOk) return rc;
  if (parent_ != nullptr) {
    DXmlSlidePart* part = holder_.part();
    // A map counts as missing when its entries from 1 up are all 0; entry 0 is not looked at.
    bool unmapped = true;
    for (uint32_t i = 1; i < DXmlCommonPart::kColourMapSize; ++i)
      unmapped = unmapped && part->colour_map()[i] == 0;
    // Without a map of its own a part uses its parent's.
    if (part->UsesMasterColorMap() || unmapped) part->CopyColorMap(parent_->slide_part()->colour_map());
  }
  return kOk;
}

// Tries the theme override, then the part's theme, then the parent's. A failure on the way ends in
// that last fallback, so the result is always kOk. theme_ can still be null, for instance without
// a parent, and ApplyFormatDefaults then uses font 0.
QRESULT DXmlPowerPointSlide::LoadTheme() {
  DXmlRelationshipPart* relationships = holder_.relationships();
  char* name = nullptr;
  QRESULT rc = lndmErrXmlRelationshipNotFound;
  if (relationships != nullptr) {
    rc = relationships->FindTargetByType(kRelThemeOverride, &name, 1);
    if (rc == lndmErrXmlRelationshipNotFound) rc = relationships->FindTargetByType(kRelTheme, &name, 1);
  }
  if (rc == kOk) {
    rc = model_->GetThemePart(name, &theme_);
    std::free(name);
    if (rc != kOk) theme_ = nullptr;  // a theme that cannot be read: the parent's
  }
  if (theme_ == nullptr && parent_ != nullptr) theme_ = parent_->theme();
  holder_.part()->set_theme_part(theme_);
  if (notes_ && notes_->part() != nullptr) notes_->part()->set_theme_part(theme_);
  return kOk;
}

uint32_t DXmlPowerPointSlide::GetAdvanceTime() const {
  return holder_.part() != nullptr ? holder_.part()->advance_time() : kXmlUnset;
}

// This test defines the block numbers. BlockShape, GetTextBlockCount, PrepareForDrawing and
// DrawShapes each count the shapes that pass it, so a change here renumbers the blocks for all of
// them. A title, subtitle or body placeholder with a text body passes; any other shape needs the
// text box or own text flag.
bool DXmlPowerPointSlide::IsTextBlock(const DXmlSlideShape* shape) const {
  if (shape->flags & kShapePlaceholder) {
    const uint32_t t = shape->placeholder_type;
    if ((t == kPhBody || t == kPhCtrTitle || t == kPhSubTitle || t == kPhTitle) &&
        shape->text_body != kXmlUnset)
      return true;
  }
  return (shape->flags & (kShapeTextBox | kShapeHasOwnText)) != 0;
}

// With a picture without text, a title and a body in that order, block 0 is the title and block 1
// the body. A number past the last block gives lndmErrXmlShapeNotFound.
QRESULT DXmlPowerPointSlide::BlockShape(uint32_t block, DXmlSlideShape** shape) {
  DXmlSlidePart* part = holder_.part();
  if (part == nullptr) return lndmErrXmlShapeNotFound;
  uint32_t n = 0;
  for (uint32_t i = 0; i < part->shape_count(); ++i) {
    DXmlSlideShape* s = part->shape(i);
    if (!IsTextBlock(s)) continue;
    if (n++ == block) {
      *shape = s;
      return kOk;
    }
  }
  return lndmErrXmlShapeNotFound;
}

QRESULT DXmlPowerPointSlide::GetId(int32_t* id) {
  if (id == nullptr) return lndmErrNULLPointer;
  *id = id_;
  return kOk;
}

// Gives the id of the direct parent, so a slide answers with its layout's id and not with the
// master's; 0 means that there is no parent.
QRESULT DXmlPowerPointSlide::GetMasterId(int32_t* id) {
  if (id == nullptr) return lndmErrNULLPointer;
  *id = parent_ != nullptr ? parent_->id() : 0;
  return kOk;
}

// The first title or centre title wins. Without one the caller gets both index -1 and an error
// code.
QRESULT DXmlPowerPointSlide::GetTitleBlockIndex(int32_t* index) {
  if (index == nullptr) return lndmErrNULLPointer;
  int32_t count = 0;
  GetTextBlockCount(&count);
  for (int32_t i = 0; i < count; ++i) {
    int32_t type = 0;
    if (GetTextType(uint32_t(i), &type) == kOk &&
        (type == kTextTypeTitle || type == kTextTypeCentreTitle)) {
      *index = i;
      return kOk;
    }
  }
  *index = -1;
  return lndmErrTextBlockNotFound;
}

QRESULT DXmlPowerPointSlide::GetTextBlockCount(int32_t* count) {
  if (count == nullptr) return lndmErrNULLPointer;
  *count = 0;
  DXmlSlidePart* part = holder_.part();
  if (part == nullptr) return kOk;
  for (uint32_t i = 0; i < part->shape_count(); ++i) {
    if (IsTextBlock(part->shape(i))) ++*count;
  }
  return kOk;
}

QRESULT DXmlPowerPointSlide::GetTextType(uint32_t block, int32_t* type) {
  if (type == nullptr) return lndmErrNULLPointer;
  DXmlSlideShape* s = nullptr;
  QRESULT rc = BlockShape(block, &s);
  if (rc != kOk) return rc;
  // The placeholder type decides first. A placeholder of a type not listed here falls through and
  // is reported as other text if it has one of the two text flags.
  if (s->flags & kShapePlaceholder) {
    switch (s->placeholder_type) {
      case kPhBody:
        *type = s->placeholder_size == 1   ? kTextTypeHalfBody
                : s->placeholder_size == 2 ? kTextTypeQuarterBody
                                           : kTextTypeBody;
        return kOk;
      case kPhCtrTitle: *type = kTextTypeCentreTitle; return kOk;
      case kPhSubTitle: *type = kTextTypeCentreBody; return kOk;
      case kPhTitle: *type = kTextTypeTitle; return kOk;
      default: break;
    }
  }
  if (s->flags & (kShapeTextBox | kShapeHasOwnText)) {
    *type = kTextTypeOther;
    return kOk;
  }
  return lndmErrInvalidXml;
}

// The count leaves out the final paragraph mark, but the copy keeps it and adds a zero: for two
// letters and a mark the count is 2 and the buffer holds 4 units. The caller owns the buffer and
// frees it with delete[]. A null out asks for the count alone, and a text of nothing but its mark
// gives a null buffer with kOk.
QRESULT DXmlPowerPointSlide::CopyOut(const std::u16string& text, char16_t** out,
                                     uint32_t* count) {
  const uint32_t length = text.empty() ? 0 : uint32_t(text.size() - 1);
  if (count != nullptr) *count = length;
  if (out == nullptr) return kOk;
  *out = nullptr;
  if (length == 0) return kOk;
  char16_t* copy = new (std::nothrow) char16_t[text.size() + 1];
  if (copy == nullptr) return lndmErrMemoryError;
  std::memcpy(copy, text.data(), text.size() * sizeof(char16_t));
  copy[text.size()] = 0;
  *out = copy;
  return kOk;
}

QRESULT DXmlPowerPointSlide::GetText(uint32_t block, char16_t** text, uint32_t* count) {
  DXmlSlideShape* s = nullptr;
  QRESULT rc = BlockShape(block, &s);
  const std::u16string* own = nullptr;
  if (rc == kOk) rc = holder_.part()->GetText(s, &own);
  if (rc != kOk) return rc;
  return CopyOut(*own, text, count);
}

// Fills only what is still unset, so the moment of the call decides how much it weighs.
// ApplyPlaceholderFormat calls it after the master's text styles; ApplyShapeFormat calls it before
// the shape's font reference and list style, which are read over the defaults. The bullet defaults
// go to placeholders alone, which are passed as typed.
void DXmlPowerPointSlide::ApplyFormatDefaults(bool typed, uint32_t type, uint32_t level,
                                              DPresParaFormat* format,
                                              DPresRunFormat* run) const {
  if (!(run->flags & kRunFont)) {
    // For a shape that is not typed, the type argument is only a filler 0, so it must not be
    // tested without typed.
    run->font = uint16_t(theme_ == nullptr           ? 0
                         : typed && IsTitleType(type) ? theme_->major_font()
                                                      : theme_->minor_font());
    run->flags |= kRunFont;
  }
  if (!(run->flags & kRunSize)) {
    run->size = 18;
    run->flags |= kRunSize;
  }
  if (!(format->flags & kParaLineSpacing)) {
    format->line_spacing = 100;
    format->flags |= kParaLineSpacing;
  }
  if (!(format->flags & kParaDefaultTab)) {
    format->default_tab = 576;
    format->flags |= kParaDefaultTab;
  }
  if (!typed) return;
  if (!(format->flags & kParaBulletChar)) {
    format->bullet_char = 0x2022;
    format->flags |= kParaBulletChar;
  }
  if (!(format->flags & kParaBulletSize)) {
    format->bullet_size = 100;
    format->flags |= kParaBulletSize;
  }
  // Each level moves both values by 216: level 0 gets margin 216 and indent 0, level 2 gets 648
  // and 432.
  if (type == kPhBody) {
    if (!(format->flags & kParaLeftMargin)) {
      format->left_margin = int16_t(216 * (level + 1));
      format->flags |= kParaLeftMargin;
    }
    if (!(format->flags & kParaIndent)) {
      format->indent = int16_t(216 * level);
      format->flags |= kParaIndent;
    }
  }
}

// Climbs to the top parent first and applies settings on the way back. For a slide's body text the
// order is the master's body style, the defaults, then the list style of the matching placeholder
// on the master, on the layout and on the slide. A part without a matching placeholder adds
// nothing and is no error.
QRESULT DXmlPowerPointSlide::ApplyPlaceholderFormat(uint32_t level, uint32_t index,
                                                    uint32_t type, DPresParaFormat* format,
                                                    DPresRunFormat* run) {
  if (parent_ != nullptr) {
    QRESULT rc = parent_->ApplyPlaceholderFormat(level, index, type, format, run);
    if (rc != kOk) return rc;
  }
  DXmlSlidePart* part = holder_.part();
  if (kind_ == kSlideObjectMaster) {
    QRESULT rc = IsTitleType(type) ? part->GetTitleStyleLevel(level, format, run)
                                   : part->GetBodyStyleLevel(level, format, run);
    if (rc != kOk) return rc;
    ApplyFormatDefaults(true, type, level, format, run);
  }
  DXmlSlideShape* shape = nullptr;
  if (part->FindPlaceholder(index, type, &shape) == kOk && shape != nullptr)
    return part->GetListStyleLevel(shape, level, format, run);
  return kOk;
}

// A shape that is not a placeholder takes nothing from layout or master. Its sources run from
// general to specific: the presentation's default text style, the built-in defaults for what is
// still unset, the shape's font reference, its list style and, for a table cell, the table style.
QRESULT DXmlPowerPointSlide::ApplyShapeFormat(uint32_t level, DXmlSlideShape* shape,
                                              DPresParaFormat* format, DPresRunFormat* run) {
  if (shape->flags & (kShapeTextBox | kShapeHasOwnText)) {
    DXmlPresentationPart* presentation = model_->GetPresentationPart();
    if (presentation != nullptr) {
      QRESULT rc = presentation->GetDefaultTextStyle(level, format, run);
      if (rc != kOk) return rc;
    }
  }
  ApplyFormatDefaults(false, 0, level, format, run);
  QRESULT rc = holder_.part()->ReadFontReference(shape, run);
  if (rc == kOk) rc = holder_.part()->GetListStyleLevel(shape, level, format, run);
  if (rc != kOk || shape->kind != kShapeKindTableCell) return rc;
  // A table cell takes its style's text colour, bold and italic.
  const DXmlTableCell& cell = shape->cell;
  if (cell.text_colour_set) {
    DXmlColour colour = cell.text_colour;
    DXmlReadContext context = holder_.part()->ReadContext();
    run->colour = ResolveDrawingColour(context, &colour, 0);
    run->flags |= kRunColour;
  }
  // The two bits are only added, so a cell without bold or italic does not take away what the list
  // style has set.
  if (cell.bold || cell.italic) {
    run->flags |= kRunStyle;
    run->style |= (cell.bold ? 0x1 : 0) | (cell.italic ? 0x2 : 0);
  }
  return kOk;
}

// Builds the format from nothing: the inherited settings come first and the paragraph's own
// properties last, so that these win. The cache is not touched here; CachedParagraphFormat wraps
// this method, while GetBulletText calls it directly.
QRESULT DXmlPowerPointSlide::ParagraphFormat(DXmlSlideShape* shape, uint32_t paragraph,
                                             DPresParaFormat* format, DPresRunFormat* run) {
  uint32_t level = 0;
  DXmlSlidePart* part = holder_.part();
  QRESULT rc = part->GetParagraph(shape, paragraph, &level, nullptr, nullptr);
  if (rc != kOk) return rc;
  *format = DPresParaFormat{};
  *run = DPresRunFormat{};
  rc = (shape->flags & kShapePlaceholder)
           ? ApplyPlaceholderFormat(level, shape->placeholder_index, shape->placeholder_type,
                                    format, run)
           : ApplyShapeFormat(level, shape, format, run);
  if (rc == kOk) rc = part->ReadParagraphProperties(shape, paragraph, format, run);
  // An automatic number takes the font resolved for the paragraph's text, which replaces a bullet
  // font set earlier. A plain bullet character keeps its own.
  if (rc == kOk && (format->autonumber & 1) && (run->flags & kRunFont)) {
    format->bullet_font = run->font;
    format->flags |= kParaBulletFont;
  }
  return rc;
}

QRESULT DXmlPowerPointSlide::GetParagraphFormat(uint32_t block, int32_t /*type*/,
                                                uint32_t paragraph, uint32_t* length,
                                                uint16_t* level, DPresParaFormat* format) {
  DXmlSlideShape* s = nullptr;
  QRESULT rc = BlockShape(block, &s);
  DXmlSlidePart* part = holder_.part();
  uint32_t lvl = 0, first = 0, end = 0;
  if (rc == kOk) rc = part->GetParagraph(s, paragraph, &lvl, &first, &end);
  if (rc != kOk) return rc;
  if (paragraph >= s->paragraphs.size()) return lndmErrInvalidTextLength;
  // Only the last paragraph leaves out its mark: in a text of 6 units the range 0 to 3 gives 3,
  // and the range 3 to 6 gives 2. The test on end > first keeps an empty range from wrapping below
  // 0.
  if (length != nullptr) *length = end - first - (end == s->text.size() && end > first ? 1 : 0);
  if (level != nullptr) *level = uint16_t(lvl);
  // A caller that wants only the length or level stops here, before formats are resolved.
  if (format == nullptr) return kOk;
  DPresRunFormat run{};
  return CachedParagraphFormat(block, s, paragraph, format, &run);
}

QRESULT DXmlPowerPointSlide::GetRunFormat(uint32_t block, int32_t /*type*/, uint32_t run,
                                          uint32_t* length, DPresRunFormat* format) {
  DXmlSlideShape* s = nullptr;
  QRESULT rc = BlockShape(block, &s);
  DXmlSlidePart* part = holder_.part();
  uint32_t first = 0, end = 0;
  if (rc == kOk) rc = part->GetRun(s, run, &first, &end);
  if (rc != kOk) return rc;
  if (run >= s->runs.size()) return lndmErrInvalidTextLength;
  if (length != nullptr) *length = end - first - (end == s->text.size() && end > first ? 1 : 0);
  if (format == nullptr) return kOk;
  for (const RunCacheEntry& e : run_cache_) {
    if (e.block == block && e.run == run) {
      *format = e.format;
      return kOk;
    }
  }
  // The paragraph that holds the run's first character supplies the base. Its run format lands in
  // format, and the run's own properties are then read over it.
  uint32_t paragraph = 0;
  rc = part->FindParagraphAt(s, first, &paragraph);
  if (rc != kOk) return rc;
  DPresParaFormat para{};
  rc = CachedParagraphFormat(block, s, paragraph, &para, format);
  if (rc == kOk) rc = part->ReadRunProperties(s, run, format);
  // Stored only once every step has worked, so a half-built format never gets into the cache.
  if (rc == kOk) *CacheSlot(run_cache_, kCacheEntries) = RunCacheEntry{block, run, *format};
  return rc;
}

// An empty text with kOk means that the paragraph shows no bullet. is_character becomes 1 for a
// bullet character and stays 0 for a number.
QRESULT DXmlPowerPointSlide::GetBulletText(uint32_t block, int32_t /*type*/, uint32_t offset,
                                           VString* text, uint8_t* is_character) {
  if (text == nullptr || is_character == nullptr) return lndmErrNULLPointer;
  text->Clear();
  *is_character = 0;
  DXmlSlideShape* s = nullptr;
  QRESULT rc = BlockShape(block, &s);
  DXmlSlidePart* part = holder_.part();
  uint32_t p = 0;
  if (rc == kOk) rc = part->FindParagraphAt(s, offset, &p);
  if (rc != kOk) return rc;
  DPresParaFormat format{};
  DPresRunFormat run{};
  rc = ParagraphFormat(s, p, &format, &run);
  if (rc != kOk) return rc;
  // The bullet must be present in the flags, switched on in bit 0 and have a character other than
  // 0. Numbered paragraphs have to pass this test too.
  if ((format.flags & (kParaBulletFlags | kParaBulletChar)) != (kParaBulletFlags | kParaBulletChar) ||
      !(format.bullet_flags & 1) || format.bullet_char == 0)
    return kOk;
  if (!(format.autonumber & 1)) {
    const char16_t c[2] = {char16_t(format.bullet_char), 0};
    *is_character = 1;
    return text->SetWideZ(c, kVStringUtf16LE);
  }
  // autonumber packs four values: bit 0 switches numbering on, bit 1 says that a start is given,
  // bits 8 to 15 hold the scheme and the bits from 16 up the start. 0x00050303 thus means scheme 3
  // starting at 5; without bit 1 the start is 1.
  const uint32_t start = (format.autonumber & 2) ? (format.autonumber >> 16) : 1;
  const uint32_t scheme = (format.autonumber >> 8) & 0xFF;
  uint32_t number = start;
  const uint32_t level = s->paragraphs[p].level;
  // Finds the number by counting back over the paragraphs before this one. Deeper levels and
  // paragraphs of nothing but a mark are skipped. A shallower level, a paragraph without numbering
  // or one with another start or scheme ends the list. With start 5 and two matching paragraphs
  // before it, the result is 7.
  for (uint32_t q = p; q-- > 0;) {
    const uint32_t l = s->paragraphs[q].level;
    if (l > level) continue;
    if (l < level) break;
    uint32_t first = 0, end = 0;
    part->GetParagraph(s, q, nullptr, &first, &end);
    if (end - first <= 1) continue;
    DPresParaFormat other{};
    DPresRunFormat other_run{};
    if (ParagraphFormat(s, q, &other, &other_run) != kOk) break;
    const uint32_t other_start = (other.autonumber & 2) ? (other.autonumber >> 16) : 1;
    if (!(other.autonumber & 1) || other_start != start ||
        ((other.autonumber >> 8) & 0xFF) != scheme)
      break;
    ++number;
  }
  return FormatAutoNumber(number, int32_t(scheme), text);
}

QRESULT DXmlPowerPointSlide::GetTextBlockFlags(uint32_t block, int32_t* flags) {
  if (flags == nullptr) return lndmErrNULLPointer;
  DXmlSlideShape* s = nullptr;
  QRESULT rc = BlockShape(block, &s);
  if (rc != kOk) return rc;
  *flags = (s->flags & (kShapeTextBox | kShapeHasOwnText)) ? 1 : 0;
  return kOk;
}

QRESULT DXmlPowerPointSlide::GetNotesParagraphRange(uint32_t, uint32_t, uint32_t*, uint32_t*) {
  return lndmErrNotImplemented;
}
QRESULT DXmlPowerPointSlide::GetLayout(int32_t*) { return lndmErrNotImplemented; }
QRESULT DXmlPowerPointSlide::GetPlaceholderId(uint32_t, int32_t*) { return lndmErrNotImplemented; }
QRESULT DXmlPowerPointSlide::PrepareShapes() { return kOk; }

// A missing notes page and a page without a body placeholder both answer 0 with kOk.
QRESULT DXmlPowerPointSlide::HasNotesText(uint8_t* has) {
  if (has == nullptr) return lndmErrNULLPointer;
  *has = 0;
  if (!notes_) return kOk;
  std::u16string text;
  QRESULT rc = notes_->GetText(&text);
  if (rc == kOk) *has = text.empty() ? 0 : 1;
  return rc;
}

// The outputs are cleared first, so a slide without notes gives a null text, a count of 0 and kOk.
// GetWordRange tests for that null.
QRESULT DXmlPowerPointSlide::GetNotesText(char16_t** text, uint32_t* count) {
  if (count != nullptr) *count = 0;
  if (text != nullptr) *text = nullptr;
  if (!notes_) return kOk;
  std::u16string own;
  QRESULT rc = notes_->GetText(&own);
  if (rc != kOk) return rc;
  return CopyOut(own, text, count);
}

QRESULT DXmlPowerPointSlide::GetSize(int32_t* width, int32_t* height) {
  if (width == nullptr || height == nullptr) return lndmErrNULLPointer;
  return model_->GetSlideSize(width, height);
}

// Answers 0 whatever the slide holds; DrawBackground does its own search through the parents.
QRESULT DXmlPowerPointSlide::FollowsMasterBackground(uint8_t* follows) {
  if (follows == nullptr) return lndmErrNULLPointer;
  *follows = 0;
  return kOk;
}

QRESULT DXmlPowerPointSlide::Refresh() { return kOk; }

QRESULT DXmlPowerPointSlide::HasDrawing(uint8_t* has) {
  if (has == nullptr) return lndmErrNULLPointer;
  *has = 1;
  return kOk;
}

QRESULT DXmlPowerPointSlide::ResolveColor(uint32_t value, uint8_t* flag, uint8_t* red,
                                          uint8_t* green, uint8_t* blue) {
  if (flag == nullptr || red == nullptr || green == nullptr || blue == nullptr)
    return lndmErrNULLPointer;
  *red = uint8_t(value);
  *green = uint8_t(value >> 8);
  *blue = uint8_t(value >> 16);
  // The top byte becomes the flag, apart from a few forms that are reported as 0. 0x03000000 gives
  // flag 0, but 0x03000001 gives 3; 0x08000005 gives 0, but 0x08000009 gives 8. The colour bytes
  // are filled in either way, red from the lowest.
  const uint32_t top = value >> 24;
  if (top >= 0xFE || (top == 0x08 && (value & 0x00FFFFF8u) == 0) ||
      (top >= 1 && top <= 7 && (value & 0x00FFFFFFu) == 0))
    *flag = 0;
  else
    *flag = uint8_t(top);
  return kOk;
}

QRESULT DXmlPowerPointSlide::DrawBackground(IPowerPointModelDrawCallback* callback) {
  if (callback == nullptr) return lndmErrNULLPointer;
  const DXmlPowerPointSlide* object = this;
  // Starts with this part and climbs until one has a background; only that one is drawn. The
  // callback is given this object even when the background comes from a parent. If none has one,
  // nothing is drawn and the result is kOk.
  for (uint32_t depth = 0; object != nullptr && depth < kMaxParentDepth; ++depth) {
    DShapeRecord record{};
    uint8_t present = 0;
    int32_t width = 0, height = 0;
    model_->GetSlideSize(&width, &height);
    QRESULT rc = object->slide_part()->GetBackground(&record, &present, width, height);
    if (rc != kOk) return rc;
    if (present) return callback->DrawShape(this, nullptr, &record);
    object = object->parent();
  }
  return kOk;
}

// The parents write into the record first and this part last, so a position set on the slide
// replaces the layout's, and one left out there is inherited. Each level looks for its own
// placeholder of the same index and type; a level without one leaves the record as it is.
QRESULT DXmlPowerPointSlide::ApplyInheritedDrawing(const DXmlSlideShape* placeholder,
                                                   DShapeRecord* record, uint32_t depth) {
  if (parent_ != nullptr && depth < kMaxParentDepth) {
    QRESULT rc = parent_->ApplyInheritedDrawing(placeholder, record, depth + 1);
    if (rc != kOk) return rc;
  }
  DXmlSlidePart* part = holder_.part();
  DXmlSlideShape* own = nullptr;
  if (part->FindPlaceholder(placeholder->placeholder_index, placeholder->placeholder_type,
                            &own) != kOk ||
      own == nullptr)
    return kOk;
  return part->ReadShapeProperties(own, record);
}

QRESULT DXmlPowerPointSlide::PrepareForDrawing(IPowerPointModelDrawCallback* callback) {
  if (prepared_) return kOk;
  // Set before the work starts, so the cell shapes are made at most once, however often the slide
  // is drawn.
  prepared_ = 1;
  DXmlTableStylePart* styles = nullptr;
  DXmlSlidePart* part = holder_.part();
  if (part->table_count() == 0) return kOk;
  QRESULT rc = model_->GetTableStylePart(&styles);
  if (rc == kOk) rc = part->CreateCellShapes(styles);
  if (rc != kOk) return rc;
  // Rows grow to the text their cells measure; a failed measure leaves the rows as they are.
  std::vector<int32_t> blocks(part->shape_count(), -1);
  // Numbered after CreateCellShapes, with the same test and order as BlockShape, so the index
  // given to MeasureText names the block that GetText would return.
  int32_t block = 0;
  for (uint32_t i = 0; i < part->shape_count(); ++i) {
    if (IsTextBlock(part->shape(i))) blocks[i] = block++;
  }
  part->FitTableRows([&](DXmlSlideShape* cell, int32_t* height) {
    DShapeRecord record{};
    int32_t index = -1;
    for (uint32_t i = 0; i < part->shape_count(); ++i) {
      if (part->shape(i) == cell) index = blocks[i];
    }
    QRESULT measured = part->ReadShapeProperties(cell, &record);
    // A cell that cannot be read or is not a text block leaves height untouched, and kOk lets the
    // fitting go on with the other cells.
    if (measured != kOk || index < 0) return kOk;
    record.presence |= kShapeHasText;
    record.text_block_index = index;
    *height = 0;
    callback->MeasureText(this, &record, index, height);
    return kOk;
  });
  return kOk;
}

// The four bytes go out as flag, red, green and blue, the order in which ResolveColor takes them
// here. A null name is looked up as an empty one.
QRESULT DXmlPowerPointSlide::MapThemeColor(const char* name, uint8_t out[4]) {
  DXmlColour colour{};
  colour.kind = kColourScheme;
  colour.value = SchemeColourIndex(name != nullptr ? name : "");
  DXmlReadContext context = holder_.part()->ReadContext();
  const uint32_t value = ResolveDrawingColour(context, &colour, 1);
  ResolveColor(value, &out[0], &out[1], &out[2], &out[3]);
  return kOk;
}

QRESULT DXmlPowerPointSlide::DrawCharts(IPowerPointModelDrawCallback* callback) {
  DXmlSlidePart* part = holder_.part();
  QRESULT result = kOk;
  for (uint32_t i = 0; i < part->chart_count(); ++i) {
    DXmlChartFrame* frame = nullptr;
    if (part->GetChartFrame(i, &frame) != kOk) break;
    // The frame outlives the draw, so converting it again on the next one would shrink it each
    // time.
    if (!frame->converted) {
      // EMU become units of 576 to the inch: 914400 * 10 / 15875 is 576. The 64-bit parameter
      // leaves room for the product.
      auto master = [](int64_t emu) { return int32_t(emu * 10 / 15875); };
      frame->left = master(frame->left);
      frame->top = master(frame->top);
      frame->width = master(frame->width);
      frame->height = master(frame->height);
      frame->converted = 1;
    }
    // The text stays in the frame after the first successful read, so later draws do not open the
    // part again.
    if (frame->xml.empty()) {
      // A chart part that cannot be read leaves the frame empty; the slide draws on.
      DXmlStream* stream = nullptr;
      DXmlStream* relationships = nullptr;
      if (model_->OpenPart(frame->name, 0, 0, &stream, &relationships) == kOk) {
        uint32_t size = 0;
        if (stream->GetSize(&size) == kOk && stream->Seek(0, 0) == kOk) {
          frame->xml.resize(size);
          uint32_t got = 0;
          // An empty part or a failed read sets got to 0, which empties the text and makes the
          // loop pass over this chart. A short read trims it to what arrived.
          if (size == 0 || stream->Read(size, frame->xml.data(), &got) != kOk) got = 0;
          frame->xml.resize(got);
        }
      }
      model_->ReleaseParts(&stream, &relationships);
      if (frame->xml.empty()) continue;
    }
    ICanvas* canvas = nullptr;
    int32_t* scale = nullptr;
    result = callback->GetCanvasInfo(&canvas, &scale);
    // The scale is a fraction, scale[0] over scale[1], so a zero divisor has to be ruled out
    // first. With 1 over 2, a width of 576 becomes 288.
    if (result != kOk || canvas == nullptr || scale == nullptr || scale[1] == 0) continue;
    const double ratio = double(scale[0]) / double(scale[1]);
    sheet::chart_draw_request request{this, MapChartThemeColour, DefaultChartPalette, ChartDate1904,
                                      100, 100, 72,
                                      {int32_t(frame->left * ratio), int32_t(frame->top * ratio),
                                       int32_t(frame->width * ratio), int32_t(frame->height * ratio)}};
    sheet::engine_env env{};
    env.allocator = sheet::host_allocator{ChartAlloc, ChartFree, ChartResize, ChartFreeMemory, nullptr};
    // Carries the read position for this one call, so each draw starts at the beginning of the
    // text. It must live until chart_draw_in_rect returns.
    ChartText text{frame->xml.data(), 0, uint32_t(frame->xml.size())};
    sheet::chart_draw_in_rect(canvas, ReadChartText, &text, &env, &request);
  }
  return result;
}

// A mode other than 0 only prepares the table cells and draws nothing. The background is not part
// of this call; DrawBackground draws it.
QRESULT DXmlPowerPointSlide::Draw(IPowerPointModelDrawCallback* callback, uint32_t mode) {
  if (callback == nullptr) return lndmErrNULLPointer;
  QRESULT rc = PrepareForDrawing(callback);
  if (rc != kOk || mode != 0) return rc;
  return DrawShapes(callback, 0);
}

QRESULT DXmlPowerPointSlide::DrawShapes(IPowerPointModelDrawCallback* callback, uint32_t depth) {
  DXmlSlidePart* part = holder_.part();
  // The parent draws first and so lies beneath this part. It needs its own preparation, since only
  // the object asked to draw went through Draw.
  if (parent_ != nullptr && part->show_master_shapes() && depth < kMaxParentDepth) {
    QRESULT rc = parent_->PrepareForDrawing(callback);
    if (rc == kOk) rc = parent_->DrawShapes(callback, depth + 1);
    if (rc != kOk) return rc;
  }
  // Group records drawn on this part; children point at their group's.
  std::vector<std::unique_ptr<DShapeRecord>> groups;
  // Runs in parallel with groups: the same index gives a group's id and its record. The records
  // are held by pointer so that their addresses stay valid for the children while the vector
  // grows.
  std::vector<uint32_t> group_ids;
  uint32_t block = 0;
  std::vector<int32_t> blocks(part->shape_count(), -1);
  for (uint32_t i = 0; i < part->shape_count(); ++i) {
    if (IsTextBlock(part->shape(i))) blocks[i] = int32_t(block++);
  }
  // Shapes are drawn by their sequence value, not in storage order. The values must therefore run
  // from 0 to the shape count less one without a gap; a missing value ends the draw with an error.
  for (uint32_t sequence = 0; sequence < part->shape_count(); ++sequence) {
    DXmlSlideShape* shape = nullptr;
    int32_t text_block = -1;
    for (uint32_t i = 0; i < part->shape_count(); ++i) {
      if (part->shape(i)->sequence == sequence) {
        shape = part->shape(i);
        text_block = blocks[i];
        break;
      }
    }
    if (shape == nullptr) return lndmErrXmlShapeNotFound;
    const bool placeholder = (shape->flags & kShapePlaceholder) != 0;
    // Placeholders on a layout or master only lend their format and position to the slide's own,
    // so they are not drawn themselves.
    if (placeholder && kind_ != kSlideObjectSlide) continue;
    DShapeRecord record{};
    QRESULT rc = kOk;
    if (!placeholder) {
      record.shape_id = int32_t(shape->id);
      if (text_block >= 0) record.presence |= kShapeHasText;
      rc = part->ReadShapeProperties(shape, &record);
    } else {
      // Starts from this slide, so the call covers both the inherited properties and the slide's
      // own, which are read last.
      rc = ApplyInheritedDrawing(shape, &record, 0);
      record.presence |= kShapeHasPlaceholder;
      const uint32_t t = shape->placeholder_type;
      record.placeholder_type = uint8_t(t == kPhBody       ? 14
                                        : t == kPhCtrTitle ? 15
                                        : t == kPhSubTitle ? 16
                                        : t == kPhTitle    ? 13
                                                           : 0);
      if (shape->text_body != kXmlUnset && record.placeholder_type != 0)
        record.presence |= kShapeHasText;
      // Sizes above 2, an unset one among them, become 0, so the value fits the byte.
      record.placeholder_size = uint8_t(shape->placeholder_size <= 2 ? shape->placeholder_size : 0);
      record.placeholder_position = -1;
      record.shape_id = int32_t(shape->id);
    }
    if (rc != kOk) return rc;
    // A shape without geometry or position is passed over; the others are drawn.
    if ((record.presence & (kShapeHasAtom | kShapeHasAnchor)) != (kShapeHasAtom | kShapeHasAnchor))
      continue;
    if (record.presence & kShapeHasText) {
      static constexpr uint32_t kSlots[4] = {kSlotTextLeft, kSlotTextTop, kSlotTextRight,
                                             kSlotTextBottom};
      // In EMU, at 914400 to the inch: 0.1 inch at the left and right, 0.05 inch at the top and
      // bottom. Margins the shape has set are kept.
      static constexpr uint32_t kDefaults[4] = {91440, 45720, 91440, 45720};
      for (int k = 0; k < 4; ++k) {
        if (!record.Has(kSlots[k])) record.properties[kSlots[k]] = {kPropertyPresent, kDefaults[k], 0};
      }
      if (!record.Has(kSlotAnchorText)) record.properties[kSlotAnchorText] = {kPropertyPresent, 0, 0};
    }
    if (text_block >= 0) record.text_block_index = text_block;
    const DShapeRecord* group = nullptr;
    if (shape->parent != kXmlUnset) {
      // Finds only groups drawn earlier in this loop, so a group's sequence has to come before
      // those of its children.
      for (size_t g = 0; g < group_ids.size(); ++g) {
        if (group_ids[g] == shape->parent) group = groups[g].get();
      }
    }
    record.parent = group;
    if (shape->kind == kShapeKindGroup) {
      // The record is local to one pass of the loop, so children need a copy that lasts. It is
      // taken after parent is set, which lets nested groups chain upward.
      std::unique_ptr<DShapeRecord> copy(new (std::nothrow) DShapeRecord(record));
      if (!copy) return lndmErrMemoryError;
      groups.push_back(std::move(copy));
      group_ids.push_back(shape->id);
    }
    // Only a placeholder that is a text block goes to DrawText; a text box goes to DrawShape with
    // its block index in the record.
    rc = placeholder && text_block >= 0 ? callback->DrawText(this, group, &record)
                                        : callback->DrawShape(this, group, &record);
    if (rc != kOk) return rc;
  }
  // A part's charts come after all its shapes and so lie over them. A parent's charts were drawn
  // within its own call and lie beneath.
  return DrawCharts(callback);
}

}  // namespace slides
