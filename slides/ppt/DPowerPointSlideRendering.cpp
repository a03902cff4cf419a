/*
 * Draws a slide onto a canvas, going down through its master slides first so that the slide's own
 * shapes come out on top. Attach supplies the fonts, model and slide and drops the old canvas, so
 * SetCanvas has to follow it and Draw comes last. DrawSlide sets the scale and asks each slide to
 * draw itself with this object; DrawShape and DrawText then handle single shape records. Both map
 * a shape out of its groups into slide space before drawing. ResolveColor and GetFont turn the
 * document's colour values and font indexes into what a canvas can use.
 */
#include "slides/ppt/DPowerPointSlideRendering.h"

#include <algorithm>
#include <cstdint>

#include "common/DFontSpec.h"
#include "common/GeneralErrors.h"
#include "common/ICanvas.h"
#include "common/IQrnFont.h"
#include "common/IQrnFontManager.h"
#include "common/VString.h"
#include "slides/app/IModel.h"
#include "slides/app/IPlatformExtender.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/ppt/DPictureCache.h"

namespace slides {

namespace {

// A master that names another master as its own is followed no further than this, so masters
// naming each other in a circle cannot recurse without end.
constexpr uint32_t kMaxMasterDepth = 2;

template <class T>
void ReleaseInto(T** held) {
  if (*held != nullptr) (*held)->Release();
  *held = nullptr;
}

template <class T>
void Replace(T** held, T* next) {
  // The new reference is taken before the old one is given up. If both are the same object and
  // this was its last reference, the other order would destroy it.
  if (next != nullptr) next->AddRef();
  ReleaseInto(held);
  *held = next;
}

// For these placeholder types DrawText goes on to the text block without asking whether the shape
// holds one.
bool IsPlaceholderWithText(uint8_t type) {
  return (type >= 1 && type <= 4) || (type >= 13 && type <= 16);
}

bool IsRectangleKind(uint16_t type) {
  return type == kShapeTypeRectangle || type == kShapeTypeRoundRectangle ||
         type == kShapeTypeFlowChartProcess || type == kShapeTypeTextBox;
}

// Applies one colour operation to a channel `c` with the parameter `p`, both 0 to 255. With p 128
// and c 200, darken gives 25600 >> 8 = 100 and lighten (127 * 255 + 128 * 200) >> 8 = 226. An
// operation not listed returns the channel unchanged.
uint8_t Modify(uint32_t operation, uint32_t p, uint32_t c) {
  switch (operation) {
    case 1:  // darken
      return static_cast<uint8_t>((p * c) >> 8);
    case 2:  // lighten
      return static_cast<uint8_t>(((255 - p) * 255 + p * c) >> 8);
    case 3:  // add
      return static_cast<uint8_t>(c + p > 255 ? 255 : c + p);
    case 4:  // subtract
      return static_cast<uint8_t>(c > p ? c - p : 0);
    case 5:  // reverse subtract
      return static_cast<uint8_t>(p > c ? p - c : 0);
    case 6:  // threshold
      return static_cast<uint8_t>(c >= p ? 255 : 0);
    default:
      return static_cast<uint8_t>(c);
  }
}

int64_t ClampToInt32(int64_t v) { return std::clamp<int64_t>(v, INT32_MIN, INT32_MAX); }
int32_t ClampToSlide(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX)); }

// A group's own anchor stays in its parent's units, which its children are mapped by; what is
// drawn of the group itself is a copy in slide space.
DShapeRecord* DrawnShape(DShapeRecord* shape, DShapeRecord* copy) {
  // A plain shape is returned itself, so mapping its anchor later changes the caller's record. For
  // a group the caller's record stays as it was.
  if (!(shape->shape_flags & kShapeFlagGroup)) return shape;
  *copy = *shape;
  DShapeRect& a = copy->anchor;
  // The rectangle's fields are in the order top, left, right, bottom.
  a = {ClampToSlide(a.top), ClampToSlide(a.left), ClampToSlide(a.right), ClampToSlide(a.bottom)};
  return copy;
}

}  // namespace

// Clears the record for the next shape, then puts back the values that hold when a shape does not
// name the property, such as a white fill. They carry kPropertyDefault to set them apart from
// values the shape gave.
void DShapeRecord::Reset() {
  *this = DShapeRecord{};
  const uint32_t kDefaultState = kPropertyPresent | kPropertyDefault;
  properties[kSlotFillColor] = {kDefaultState, 0xFFFFFF, 0};
  properties[kSlotFillStyleBooleans] = {kDefaultState, 0x1C, 0xFFFF0000u};
  properties[kSlotLineStyleBooleans] = {kDefaultState, 0x1E, 0xFFFF0000u};
  properties[kSlotShapeBooleans] = {kDefaultState, 0, 0xFFFF0000u};
}

DPowerPointSlideRendering::DPowerPointSlideRendering() = default;

DPowerPointSlideRendering::~DPowerPointSlideRendering() {
  ReleaseInto(&canvas_);
  ReleaseInto(&platform_);
  ReleaseInto(&slide_);
  ReleaseInto(&picture_cache_);
  ReleaseInto(&model_);
  ReleaseInto(&symbol_font_);
  ReleaseInto(&default_font_);
  ReleaseInto(&font_manager_);
  word_cache_.Clear();
}

// Takes a new set of objects and looks up the two fonts used as fallbacks. The old fonts go first,
// since they came from the previous font manager. A null font manager is accepted and leaves both
// fonts null.
QRESULT DPowerPointSlideRendering::Attach(IQrnFontManager* font_manager,
                                          IPlatformExtender* platform,
                                          DPictureCache* picture_cache, IModel* model,
                                          ISlide* slide) {
  ReleaseInto(&canvas_);
  ReleaseInto(&symbol_font_);
  ReleaseInto(&default_font_);
  Replace(&font_manager_, font_manager);
  Replace(&platform_, platform);
  Replace(&picture_cache_, picture_cache);
  Replace(&model_, model);
  Replace(&slide_, slide);
  QRESULT result = kOk;
  if (font_manager_ != nullptr && default_font_ == nullptr) {
    IQrnFont* font = nullptr;
    uint8_t fell_back = 0;
    // GetFont needs the manager and model set above. default_font_ is still null here, so if entry
    // 0 cannot be served it returns kOk with no font, and the manager's own font 0 is taken
    // instead.
    result = GetFont(0, &font, &fell_back);
    if (result == kOk && font != nullptr) {
      default_font_ = font;
    } else {
      result = font_manager_->GetFont(0, &default_font_);
    }
  }
  if (result == kOk && font_manager_ != nullptr && symbol_font_ == nullptr) {
    VString name;
    result = name.SetWideZ(u"Symbol", kVStringUtf16LE);
    DFontSpec request{&name, 0, kFontFamilySymbol, 0, 0, 0, 1.0f};
    uint32_t index = 0;
    uint8_t exact = 0;
    if (result == kOk) result = font_manager_->FindFont(&request, &index, &exact);
    if (result == kOk) result = font_manager_->GetFont(index, &symbol_font_);
  }
  // Cached words belong to the fonts and slide just replaced.
  word_cache_.Clear();
  return result;
}

// The canvas and target size are stored even when the canvas is null; that call fails but still
// lets go of the old canvas.
QRESULT DPowerPointSlideRendering::SetCanvas(ICanvas* canvas, uint16_t width, uint16_t height) {
  Replace(&canvas_, canvas);
  target_width_ = width;
  target_height_ = height;
  if (canvas_ == nullptr) return generalErrInvalidParameter;
  // A canvas that cannot tell its resolution, or reports 0, is taken as 72 dpi.
  if (canvas_->GetFontResolution(&font_dpi_) != kOk || font_dpi_ == 0) font_dpi_ = 72;
  return canvas_->SetTextAlign(2);
}

QRESULT DPowerPointSlideRendering::Draw() {
  // Reset here and not in DrawSlide, which also runs for masters: a background noted while a
  // master is drawn must still be known when the slide follows.
  background_shape_id_ = 0;
  return DrawSlide(slide_);
}

// Draws the master, then the background if none is there yet, then the slide's shapes. A failure
// in the master stops the rest.
QRESULT DPowerPointSlideRendering::DrawSlide(ISlide* slide) {
  if (slide == nullptr || canvas_ == nullptr) return generalErrInvalidParameter;
  int32_t id = 0;
  int32_t master_id = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint8_t has_drawing = 1;
  uint8_t follows = 0;
  QRESULT result = slide->GetId(&id);
  if (result == kOk) result = slide->HasDrawing(&has_drawing);
  if (result == kOk) result = slide->FollowsMasterBackground(&follows);
  if (result == kOk) result = slide->GetMasterId(&master_id);
  if (result == kOk) result = slide->GetSize(&width, &height);
  if (result != kOk) return result;
  if (width <= 0) return generalErrInvalidParameter;
  // The scale is a fraction, target width over slide width. With a target of 960 and a slide 5760
  // wide, 576 units become 576 * 960 / 5760 = 96. Height uses the same factor.
  scale_[0] = target_width_;
  scale_[1] = width;

  // A slide that names itself as master counts as having none.
  const bool has_master = master_id != 0 && master_id != id;
  ISlide* master = nullptr;
  if (has_master) {
    if (model_ == nullptr) return generalErrInvalidParameter;
    result = model_->GetSlide(master_id, &master);
    if (result == kOk && master == nullptr) result = lndmErrSlideNotFound;
    if (result == kOk) {
      if (follows) {
        result = master->Refresh();
        if (result == kOk) result = master->DrawBackground(this);
        // A slide that follows its master's background draws the master as a full slide, with that
        // one's own master in turn. At the depth limit the background is still drawn but the
        // master's shapes are not.
        if (result == kOk && master_depth_ < kMaxMasterDepth) {
          ++master_depth_;
          result = DrawSlide(master);
          --master_depth_;
        }
      } else {
        result = master->Draw(this, 1);
      }
    }
  }
  if (result == kOk && has_drawing) {
    result = slide->GetSize(&width, &height);
    if (result == kOk && width <= 0) result = generalErrInvalidParameter;
    if (result == kOk) {
      // Set again because drawing the master may have left the master's width in scale_.
      scale_[0] = target_width_;
      scale_[1] = width;
      // Skipped when a background shape was already noted or the master's background is in use, as
      // it would paint over what the master drew.
      if (background_shape_id_ == 0 && !(follows && has_master)) {
        result = slide->DrawBackground(this);
      }
    }
    if (result == kOk) result = slide->Draw(this, 0);
  }
  if (master != nullptr) master->Release();
  return result;
}

// Draws one shape by its type. A null shape or missing canvas is ignored with kOk, unlike in
// DrawText, where both are errors. Types without a case are skipped.
QRESULT DPowerPointSlideRendering::DrawShape(ISlide* slide, const DShapeRecord* parent,
                                             DShapeRecord* shape) {
  if (shape == nullptr || canvas_ == nullptr) return kOk;
  // An embedded object can only be shown through a picture, so one with neither picture nor
  // picture fill is left out.
  if ((shape->presence & kShapeHasExternalObject) && !shape->Has(kSlotPib) &&
      !shape->Has(kSlotFillBlip)) {
    return kOk;
  }
  DShapeRecord group_copy;
  shape = DrawnShape(shape, &group_copy);
  MapChildAnchor(parent, shape);
  const int32_t n = scale_[0];
  const int32_t d = scale_[1];
  switch (shape->shape_type) {
    case kShapeTypeRectangle:
    case kShapeTypeRoundRectangle:
    case kShapeTypeFlowChartProcess:
      // A background shape has no anchor of its own; it is recognised by its flag and covers the
      // slide.
      if (!(shape->presence & kShapeHasAnchor) && (shape->presence & kShapeHasPropertyTable) &&
          (shape->shape_flags & kShapeFlagBackground)) {
        DrawBackground(slide, shape, n, d);
      } else if (shape->shape_flags & kShapeFlagTableCell) {
        DrawTableCell(shape, n, d);
      } else {
        DrawRectangle(shape, n, d);
      }
      if (shape->presence & kShapeHasText) DrawTextBlock(slide, shape, shape->text_block_index);
      break;
    case kShapeTypeLine:
      DrawLine(shape, n, d);
      break;
    case kShapeTypePictureFrame:
      DrawPicture(shape, n, d);
      break;
    case kShapeTypeTextBox:
      DrawRectangle(shape, n, d);
      // Text of a placeholder in a text box is left to DrawText, which would otherwise draw it a
      // second time.
      if (shape->placeholder_type == 0 && (shape->presence & kShapeHasText)) {
        DrawTextBlock(slide, shape, shape->text_block_index);
      }
      break;
    default:  // every other type, 0 included, is not drawn
      break;
  }
  return kOk;
}

// Draws the text of placeholders that have an anchor; other shapes, and slides with a negative id,
// return kOk with nothing drawn.
QRESULT DPowerPointSlideRendering::DrawText(ISlide* slide, const DShapeRecord* parent,
                                            DShapeRecord* shape) {
  if (slide == nullptr || shape == nullptr) return generalErrInvalidParameter;
  int32_t id = 0;
  QRESULT result = slide->GetId(&id);
  if (result != kOk) return result;
  if (!(shape->presence & kShapeHasAnchor) || shape->placeholder_type == 0 || id < 0) {
    return kOk;
  }
  if (canvas_ == nullptr) return generalErrInvalidParameter;
  DShapeRecord group_copy;
  shape = DrawnShape(shape, &group_copy);
  MapChildAnchor(parent, shape);
  QColor fore{};
  // Drawing text changes the canvas's colour, so it is kept here and put back at the end.
  canvas_->GetForeColor(&fore);
  int32_t count = 0;
  result = slide->GetTextBlockCount(&count);
  if (result == kOk && count < shape->placeholder_position) result = generalErrInvalidParameter;
  // A placeholder without a position (-1, as later versions of the format write it) keeps
  // its text in its own text box: the block the slide found there.
  const bool own_text = shape->placeholder_position < 0 && (shape->presence & kShapeHasText);
  const int32_t block = own_text ? shape->text_block_index : shape->placeholder_position;
  // Placeholders of other kinds (content, or a body drawn as another shape) draw their text as
  // a body does when they hold a text block of the slide: their own, or the outline text.
  const bool holds_text =
      (own_text || (shape->presence & (kShapeHasOutlineTextRef | kShapeHasText))) &&
      block >= 0 && block < count;
  if (result == kOk && (IsPlaceholderWithText(shape->placeholder_type) || holds_text)) {
    // The fill is drawn only if the shape has a fill type together with a colour or picture for
    // it. It comes before the text, which would be covered otherwise.
    if (IsRectangleKind(shape->shape_type) && shape->Has(kSlotFillType) &&
        (shape->Has(kSlotFillColor) || shape->Has(kSlotFillBlip))) {
      DrawRectangle(shape, scale_[0], scale_[1]);
    }
    DrawTextBlock(slide, shape, block);
  }
  canvas_->SetForeColor(&fore);
  return result;
}

// The canvas is lent without a reference, so the caller must not release it. `scale` points at the
// live pair and changes when DrawSlide moves to another slide.
QRESULT DPowerPointSlideRendering::GetCanvasInfo(ICanvas** canvas, int32_t** scale) {
  if (canvas != nullptr) *canvas = canvas_;
  if (scale != nullptr) *scale = scale_;
  return kOk;
}

// Finds the font for an entry of the document's font table. A font returned carries a reference
// the caller must release. `fell_back` stays 1 unless the manager reports an exact match. The
// result can be kOk with a null font when there is no default font yet.
QRESULT DPowerPointSlideRendering::GetFont(uint32_t index, IQrnFont** font,
                                           uint8_t* fell_back) {
  if (font == nullptr || fell_back == nullptr) return generalErrInvalidParameter;
  *font = nullptr;
  *fell_back = 1;
  char16_t face[34] = {};
  int16_t charset = 0;
  int16_t pitch = 0;
  int16_t family = 0;
  // A font-table entry the model cannot give is served like one without a face name.
  if (model_ == nullptr ||
      model_->GetFontEntity(index, &charset, &pitch, &family, face, sizeof(face)) != kOk) {
    face[0] = 0;
  }
  // The name may fill the buffer, so the last character is forced to zero.
  face[33] = 0;
  uint32_t found = 0;
  uint8_t exact = 0;
  bool use_default = face[0] == 0 || font_manager_ == nullptr;
  if (!use_default) {
    VString name;
    DFontSpec request{&name, 0, kFontFamilyUnknown, 0, 0, 0, 1.0f};
    switch (family) {
      case 1:
        request.family = kFontFamilyRoman;
        break;
      case 2:
        request.family = kFontFamilySansSerif;
        break;
      case 3:
        request.family = kFontFamilyFixedPitch;
        break;
      default:
        break;
    }
    // Each step runs only if the one before succeeded; the first failure leads to the default
    // font.
    use_default = name.SetWideZ(face, kVStringUtf16LE) != kOk ||
                  font_manager_->FindFont(&request, &found, &exact) != kOk ||
                  font_manager_->GetFont(found, font) != kOk || *font == nullptr;
  }
  if (use_default) {
    *font = default_font_;
    if (*font != nullptr) (*font)->AddRef();
    return kOk;
  }
  *fell_back = exact ? 0 : 1;
  return kOk;
}

// Turns a colour value of the document into red, green and blue. Plain and scheme colours go to
// the slide. A system-index colour starts from one of the shape's own colours and is then
// modified. On failure of the inner call the outputs are not written.
QRESULT DPowerPointSlideRendering::ResolveColor(const DShapeRecord* shape, uint32_t color,
                                                uint32_t property_id, uint8_t* flag,
                                                uint8_t* red, uint8_t* green, uint8_t* blue) {
  if (flag == nullptr || red == nullptr || green == nullptr || blue == nullptr) {
    return generalErrInvalidParameter;
  }
  // A value of 0 is read as scheme colour 0, except for the fill's back colour, where it stays
  // plain black.
  if (color == 0 && property_id != kPropIdFillBackColor) color = 0x08000000;
  if ((color & 0x10000000) == 0 || color >= 0xFE000000u ||
      (color >= 0x08000000 && color <= 0x08000007)) {
    if (slide_ == nullptr) return generalErrInvalidParameter;
    return slide_->ResolveColor(color, flag, red, green, blue);
  }
  // A system-index colour: a base colour of the shape, then modified.
  const uint32_t index = color & 0xFF;
  const uint32_t modifier = (color >> 8) & 0xFF;
  const uint32_t p = (color >> 16) & 0xFF;
  uint32_t slot = kSlotFillColor;
  uint32_t base_id = kPropIdFillColor;
  uint32_t fallback = 0xFFFFFF;
  // These indexes name no colour of the shape, so the slot is set out of range and the base is
  // black.
  if (index < 0xF0 || (index >= 0xF8 && index <= 0xFE)) {
    slot = kShapePropertySlots;
    fallback = 0;
  } else if (index == 0xF1) {
    // The line colour serves only if the shape's line is switched on; otherwise the fill colour
    // chosen above stays.
    if (shape != nullptr && shape->Has(kSlotLineStyleBooleans) &&
        (shape->Value(kSlotLineStyleBooleans) & 0x8)) {
      slot = kSlotLineColor;
      base_id = kPropIdLineColor;
      fallback = 0;
    }
  } else if (index == 0xF2) {
    slot = kSlotLineColor;
    base_id = kPropIdLineColor;
    fallback = 0;
  } else if (index == 0xF3) {
    slot = kSlotShadowColor;
    base_id = 0x201;
    fallback = 0x808080;
  } else if (index == 0xF5) {
    slot = kSlotFillBackColor;
    base_id = kPropIdFillBackColor;
  } else if (index == 0xF6) {
    slot = kSlotLineBackColor;
    base_id = 0x1C2;
  }
  // The fallback holds red in its lowest byte. It remains the base when the shape does not have
  // the property.
  QColor base{0, static_cast<uint8_t>(fallback), static_cast<uint8_t>(fallback >> 8),
              static_cast<uint8_t>(fallback >> 16)};
  if (slot < kShapePropertySlots && shape != nullptr && shape->Has(slot)) {
    const uint32_t value = shape->Value(slot);
    if (value & 0x10000000 && !(value >= 0x08000000 && value <= 0x08000007) &&
        value < 0xFE000000u) {
      base = QColor{0, 0, 0, 0};  // a system colour naming another is not followed
    } else {
      // This goes one level deep at most, since system-index values were turned away above and the
      // rest are answered by the slide.
      QRESULT result =
          ResolveColor(shape, value, base_id, &base.flag, &base.red, &base.green, &base.blue);
      if (result != kOk) return result;
    }
  }
  uint32_t c[3] = {base.red, base.green, base.blue};
  if (modifier & 0x80) {
    // The weights add up to 256, so white stays 255; pure red becomes 77 * 255 >> 8 = 76.
    uint32_t grey = (28 * c[2] + 151 * c[1] + 77 * c[0]) >> 8;
    c[0] = c[1] = c[2] = grey;
  }
  for (uint32_t& channel : c) {
    channel = Modify(modifier & 0x0F, p, channel);
    // The flags act on the modified channel, first flipping the top bit and then inverting, so the
    // order matters.
    if (modifier & 0x40) channel ^= 0x80;
    if (modifier & 0x20) channel = 255 - channel;
  }
  *flag = 0;
  *red = static_cast<uint8_t>(c[0]);
  *green = static_cast<uint8_t>(c[1]);
  *blue = static_cast<uint8_t>(c[2]);
  return kOk;
}

// Carries a shape's anchor from its group's units into slide space, going from the innermost group
// outwards. The result overwrites the anchor, which must still be in the parent's units on entry.
// A parent without an anchor is not applied, but the result is still kept to 16 bits.
void DPowerPointSlideRendering::MapChildAnchor(const DShapeRecord* parent, DShapeRecord* shape) {
  if (shape == nullptr || (shape->shape_flags & kShapeFlagGroup)) return;
  int64_t left = shape->anchor.left;
  int64_t top = shape->anchor.top;
  int64_t right = shape->anchor.right;
  int64_t bottom = shape->anchor.bottom;
  const DShapeRecord* group = parent != nullptr && (parent->presence & kShapeHasAnchor)
                                  ? parent
                                  : nullptr;
  for (uint32_t depth = 0; group != nullptr && depth < kMaxGroupDepth;
       ++depth, group = group->parent) {
    // A group without its own coordinate rectangle, or with an empty one, has no scale to apply
    // and is passed over.
    if (!(group->presence & kShapeHasGroupRect)) continue;
    const int64_t anchor_width = int64_t{group->anchor.right} - group->anchor.left;
    const int64_t anchor_height = int64_t{group->anchor.bottom} - group->anchor.top;
    const int64_t group_width = int64_t{group->group.right} - group->group.left;
    const int64_t group_height = int64_t{group->group.bottom} - group->group.top;
    if (anchor_width <= 0 || anchor_height <= 0 || group_width <= 0 || group_height <= 0) {
      continue;
    }
    const int64_t gl = group->group.left;
    const int64_t gt = group->group.top;
    // Products of 32-bit values fit in 64 bits; the sums are kept within 32 bits per step.
    if (anchor_width != group_width || anchor_height != group_height) {
      // Scales about the group's corner, then moves. With group units 0 to 100 shown at 200 to
      // 400, a left edge of 50 becomes 200 * 50 / 100 = 100, and adding 200 gives 300.
      left = ClampToInt32(gl + anchor_width * (left - gl) / group_width);
      right = ClampToInt32(gl + anchor_width * (right - gl) / group_width);
      top = ClampToInt32(gt + anchor_height * (top - gt) / group_height);
      bottom = ClampToInt32(gt + anchor_height * (bottom - gt) / group_height);
    }
    const int64_t dx = group->anchor.left - gl;
    const int64_t dy = group->anchor.top - gt;
    left = ClampToInt32(left + dx);
    right = ClampToInt32(right + dx);
    top = ClampToInt32(top + dy);
    bottom = ClampToInt32(bottom + dy);
  }
  // What is drawn lies in slide space, whose master units fit 16 bits.
  shape->anchor.left = ClampToSlide(left);
  shape->anchor.top = ClampToSlide(top);
  shape->anchor.right = ClampToSlide(right);
  shape->anchor.bottom = ClampToSlide(bottom);
}

}  // namespace slides
