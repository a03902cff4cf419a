// The drawing of a binary slide: its group and shape containers read into shape records and
// handed one by one to the renderer's callback.
#include <cstring>
#include <memory>

#include "common/VFile.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/ppt/DPowerPointSlide.h"
#include "slides/ppt/DPowerPointSlideRendering.h"
#include "slides/ppt/PptRecords.h"

namespace slides {

namespace {

constexpr uint16_t kRtFSPGR = 0xF009;
constexpr uint16_t kRtFSP = 0xF00A;
constexpr uint16_t kRtFOPT = 0xF00B;
constexpr uint16_t kRtChildAnchor = 0xF00F;
constexpr uint16_t kRtClientAnchor = 0xF010;
constexpr uint16_t kRtClientData = 0xF011;
constexpr uint16_t kRtTertiaryFOPT = 0xF122;
// These are atoms one level further down, inside the client data or text box, where FillShape
// looks for them with its inner loop.
constexpr uint16_t kRtExternalObjectRefAtom = 3009;
constexpr uint16_t kRtPlaceholderAtom = 3011;
constexpr uint16_t kRtOutlineTextRef = 3998;
constexpr uint16_t kRtTextHeader = 3999;
constexpr uint16_t kRtTextChars = 4000;
constexpr uint16_t kRtTextBytes = 4008;
constexpr uint16_t kRtTextSpecialInfo = 4010;

// The property ids the shape record keeps, in slot order (0 where a slot is not read).
constexpr uint16_t kSlotIds[kShapePropertySlots] = {
    0x104, 0x105, 0x106, 0x107, 0x180, 0x181, 0x183, 0x186, 0x18B, 0x18C, 0x18F, 0x190,
    0,     0x1BF, 0x1C0, 0x1C2, 0x1CB, 0x1CE, 0x1D0, 0x1D1, 0x1D2, 0x1D3, 0x1D4, 0x1D5,
    0x1D6, 0x1D7, 0,     0x1FF, 0x201, 0x301, 0x33F, 0x081, 0x082, 0x083, 0x084, 0x087,
    0x085, 0x100, 0x101, 0x102, 0x103, 0,     0,     0,     0};

// Ids that the record doesn't keep give -1. Id 0 is refused because 0 marks the unused slots in
// the table.
int32_t PropertySlot(uint16_t id) {
  for (int32_t slot = 0; slot < int32_t(kShapePropertySlots); ++slot) {
    if (kSlotIds[slot] == id && id != 0) return slot;
  }
  return -1;
}

bool IsBooleanSlot(int32_t slot) {
  return slot == kSlotFillStyleBooleans || slot == kSlotLineStyleBooleans ||
         slot == kSlotShapeBooleans;
}

// An entry is 6 bytes: a 16-bit word with the id in its low 14 bits and two flags above, then a
// 32-bit value. The word 0x4104 is id 0x104 with the blip flag and goes to slot 0. A later entry
// for the same slot replaces the earlier one.
void ReadProperties(const uint8_t* data, uint32_t length, uint32_t count, DShapeRecord* shape) {
  // The count comes from the record header and is not relied on alone: 20 bytes hold 3 whole
  // entries, even if the header says 5.
  for (uint32_t i = 0; i < count && 6 * (i + 1) <= length; ++i) {
    const uint16_t op = Le16(data + 6 * i);
    const uint32_t value = Le32(data + 6 * i + 2);
    const int32_t slot = PropertySlot(op & 0x3FFF);
    if (slot < 0) continue;
    DShapeProperty& p = shape->properties[slot];
    p.state = kPropertyPresent;
    if (op & 0x8000) p.state |= kPropertyComplex;
    if (op & 0x4000) p.state |= kPropertyBlipId;
    p.value = value;
    // Boolean groups also keep their low 16 bits with the upper half all ones, so 0x00100010 is
    // stored as 0xFFFF0010.
    if (IsBooleanSlot(slot)) p.third = 0xFFFF0000u | (value & 0xFFFF);
  }
  shape->presence |= kShapeHasPropertyTable;
}

int32_t I32(const uint8_t* p) { return int32_t(Le32(p)); }
int16_t I16(const uint8_t* p) { return int16_t(Le16(p)); }

}  // namespace

// Resets the record and fills it from the direct children of one shape container. The presence
// bits tell which parts were found, and callers test these rather than the values.
QRESULT DPowerPointSlide::FillShape(uint32_t offset, DShapeRecord* shape) {
  shape->Reset();
  // The id stays at this value when the container has no shape atom of at least 8 bytes.
  shape->shape_id = kOutsideShape;
  uint32_t length = 0;
  QRESULT rc = ReadHeader(offset, nullptr, nullptr, &length);
  if (rc != kOk) return rc;
  uint32_t at = offset + kRecordHeaderSize;
  const uint32_t end = at + length;
  while (at + kRecordHeaderSize <= end) {
    uint16_t vi = 0, type = 0;
    uint32_t n = 0;
    rc = ReadHeader(at, &vi, &type, &n);
    if (rc != kOk) return rc;
    // The sum is made in 64 bits because a huge length would wrap in 32 and pass the test.
    if (uint64_t{at} + kRecordHeaderSize + n > end) return lndmErrBadContainerLength;
    const bool wanted = type == kRtFSPGR || type == kRtFSP || type == kRtFOPT ||
                        type == kRtTertiaryFOPT || type == kRtChildAnchor ||
                        type == kRtClientAnchor || type == kRtClientData ||
                        type == kRtClientTextbox;
    if (wanted) {
      uint8_t* raw = nullptr;
      uint32_t got = 0;
      rc = ReadRecordData(stream_, at, &raw, &got);
      if (rc != kOk) return rc;
      // ReadRecordData hands over the buffer, and from here on it is freed on every way out of the
      // block.
      std::unique_ptr<uint8_t[]> data(raw);
      const uint8_t* d = raw;
      switch (type) {
        case kRtFSPGR:
          if (got >= 16) {
            // The first two values change places, to match the order in which the client anchor
            // below fills shape->anchor.
            shape->group = {I32(d + 4), I32(d), I32(d + 8), I32(d + 12)};
            shape->presence |= kShapeHasGroupRect;
          }
          break;
        case kRtFSP:
          // The upper 12 bits of the header's first word carry the shape type: 0x0CA2 gives 0xCA,
          // or 202.
          shape->shape_type = uint16_t(vi >> 4);
          if (got >= 8) {
            shape->shape_id = I32(d);
            shape->shape_flags = Le32(d + 4);
          }
          shape->presence |= kShapeHasAtom;
          break;
        case kRtFOPT:
        case kRtTertiaryFOPT:
          // For property tables the same 12 bits hold the number of entries.
          ReadProperties(d, got, vi >> 4, shape);
          break;
        case kRtChildAnchor:
          if (got >= 16) {
            shape->anchor = {I32(d + 4), I32(d), I32(d + 8), I32(d + 12)};
            shape->presence |= kShapeHasAnchor;
          }
          break;
        case kRtClientAnchor:
          if (got >= 16) {
            // Slide space: the values are master units of the slide, kept to 16 bits.
            shape->anchor = {I16(d), I16(d + 4), I16(d + 8), I16(d + 12)};
            shape->presence |= kShapeHasAnchor;
          } else if (got >= 8) {
            // The short form packs four 16-bit values. A record under 8 bytes sets no anchor and
            // leaves the presence bit off.
            shape->anchor = {I16(d), I16(d + 2), I16(d + 4), I16(d + 6)};
            shape->presence |= kShapeHasAnchor;
          }
          break;
        default: {  // client data and text box: walk their atoms
          for (uint32_t c = 0; c + kRecordHeaderSize <= got;) {
            const uint16_t ct = Le16(d + c + 2);
            const uint32_t cn = Le32(d + c + 4);
            // An atom that runs past its parent ends this walk quietly and what was read so far is
            // kept, unlike the outer loop, which returns an error.
            if (uint64_t{c} + kRecordHeaderSize + cn > got) break;
            const uint8_t* cd = d + c + kRecordHeaderSize;
            if (ct == kRtPlaceholderAtom && cn >= 6) {
              shape->placeholder_position = I32(cd);
              shape->placeholder_type = cd[4];
              shape->placeholder_size = cd[5];
              shape->presence |= kShapeHasPlaceholder;
            } else if (ct == kRtExternalObjectRefAtom && cn >= 4) {
              shape->external_object_reference = I32(cd);
              shape->presence |= kShapeHasExternalObject;
            } else if (ct == kRtOutlineTextRef && cn >= 4) {
              shape->outline_text_reference = I32(cd);
              shape->presence |= kShapeHasOutlineTextRef;
            } else if (ct == kRtTextHeader && cn >= 4) {
              shape->text_type = I32(cd);
              shape->presence |= kShapeHasTextType;
            } else if (ct == kRtTextChars || ct == kRtTextBytes) {
              // Only the presence of text is noted here. Its content is read by AssignTextBlock.
              shape->presence |= kShapeHasText;
            } else if (ct == kRtTextSpecialInfo) {
              shape->presence |= kShapeHasTextSpecialInfo;
            }
            c += kRecordHeaderSize + cn;
          }
          break;
        }
      }
    }
    at += kRecordHeaderSize + n;
  }
  return kOk;
}

// The text box of a shape names its slide text block: the one read from it before, else a new
// block read now (drawing walks only).
QRESULT DPowerPointSlide::AssignTextBlock(uint32_t text_box, uint32_t extension,
                                          DShapeRecord* shape, uint32_t mode) {
  // Searched first, so that a walk repeated over the same slide doesn't add the shape's text a
  // second time.
  for (size_t i = 0; i < blocks_.size(); ++i) {
    if (blocks_[i].source == kBlockSourceDrawing && blocks_[i].shape_id == shape->shape_id) {
      shape->text_block_index = int32_t(i);
      return kOk;
    }
  }
  if (mode != 0 || !(shape->presence & kShapeHasText)) return kOk;
  uint32_t length = 0;
  QRESULT rc = ReadHeader(text_box, nullptr, nullptr, &length);
  if (rc != kOk) return rc;
  WalkState state;
  state.source = kBlockSourceSlide;
  state.in_text_box = true;
  state.shape_id = shape->shape_id;
  state.shape_extension = extension;
  state.out = &blocks_;
  // WalkRecords appends to blocks_, so the old size is the index of the first block it adds, and
  // an unchanged size means the text box gave none.
  const size_t before = blocks_.size();
  rc = WalkRecords(text_box + kRecordHeaderSize, text_box + kRecordHeaderSize + length, 1, &state);
  if (rc != kOk) return rc;
  if (blocks_.size() == before) return kOk;
  DTextBlockRecord& b = blocks_[before];
  drawing_text_count_++;
  // On a slide that is not a master, text of a box is stored with the type for other text, and the
  // flag records that the type was changed.
  if (!is_master_ && b.text_type != kTextTypeOther) {
    b.text_type = kTextTypeOther;
    b.flags |= 1;
  }
  shape->text_block_index = int32_t(before);
  return kOk;
}

// Reads one shape, gives its text a block, and passes it to one of the two callbacks. The block
// comes first so that the callback finds text_block_index already set.
QRESULT DPowerPointSlide::HandleShape(uint32_t offset, const DShapeRecord* parent,
                                      DShapeRecord* shape, IPowerPointModelDrawCallback* callback,
                                      uint32_t mode) {
  QRESULT rc = FillShape(offset, shape);
  if (rc != kOk) return rc;
  // Set after FillShape, which resets the record. The pointer is borrowed from the caller's group
  // record.
  shape->parent = parent;
  // The text box, when the shape has one and no outline text: a block of its own.
  if (!(shape->presence & kShapeHasOutlineTextRef) && (shape->presence & kShapeHasText)) {
    uint32_t length = 0;
    rc = ReadHeader(offset, nullptr, nullptr, &length);
    uint32_t at = offset + kRecordHeaderSize;
    const uint32_t end = at + length;
    uint32_t extension = 0;
    while (rc == kOk && at + kRecordHeaderSize <= end) {
      uint16_t type = 0;
      uint32_t n = 0;
      rc = ReadHeader(at, nullptr, &type, &n);
      // The extension found in client data is passed on with the text box, so it counts only if
      // the client data comes first. Without it the extension is 0.
      if (rc == kOk && type == kRtClientData) rc = FindShapeExtension(at, &extension);
      if (rc == kOk && type == kRtClientTextbox) {
        // A walk without a callback reads the text as mode 0 would, and this is how PrepareShapes
        // loads the blocks. The loop stops at the first text box.
        rc = AssignTextBlock(at, extension, shape, callback == nullptr ? 0 : mode);
        break;
      }
      at += kRecordHeaderSize + n;
    }
    if (rc != kOk) return rc;
  }
  if (callback == nullptr || mode != 0) return kOk;
  // Placeholders and outline text go to the text callback: rectangles, and shapes of the
  // kinds that are not drawn (a body placeholder written as an ellipse still shows its text).
  const uint16_t kind = shape->shape_type;
  const bool other_road = kind == kShapeTypeNone || kind == kShapeTypeRoundRectangle ||
                          kind == kShapeTypeLine || kind == kShapeTypePictureFrame ||
                          kind == kShapeTypeFlowChartProcess || kind == kShapeTypeTextBox;
  const bool text =
      !other_road && (shape->presence & (kShapeHasPlaceholder | kShapeHasOutlineTextRef));
  return text ? callback->DrawText(this, parent, shape) : callback->DrawShape(this, parent, shape);
}

QRESULT DPowerPointSlide::DrawGroup(uint32_t offset, uint32_t length, const DShapeRecord* parent,
                                    IPowerPointModelDrawCallback* callback, uint32_t mode,
                                    uint32_t depth) {
  // Groups nested deeper than the limit are skipped without an error, which also bounds the
  // recursion.
  if (depth > DPowerPointSlideRendering::kMaxGroupDepth) return kOk;
  // Children point to this record as their parent. It lives on this call's stack, so a callback
  // must not keep the pointer after the walk.
  DShapeRecord group;
  group.Reset();
  bool first = true;
  uint32_t at = offset + kRecordHeaderSize;
  const uint32_t end = at + length;
  while (at + kRecordHeaderSize <= end) {
    uint16_t type = 0;
    uint32_t n = 0;
    QRESULT rc = ReadHeader(at, nullptr, &type, &n);
    if (rc != kOk) return rc;
    if (uint64_t{at} + kRecordHeaderSize + n > end) return lndmErrBadContainerLength;
    if (type == kRtSpContainer) {
      // The first shape container describes the group itself and belongs to the outer parent. The
      // shapes after it get the group as parent.
      if (first) {
        rc = HandleShape(at, parent, &group, callback, mode);
        first = false;
      } else {
        DShapeRecord shape;
        rc = HandleShape(at, &group, &shape, callback, mode);
      }
    } else if (type == kRtSpgrContainer) {
      rc = DrawGroup(at, n, first ? parent : &group, callback, mode, depth + 1);
    }
    if (rc != kOk) return rc;
    at += kRecordHeaderSize + n;
  }
  return kOk;
}

// LoadContainer has to come first, as drawing_ is read after it. A slide without a drawing, or one
// that doesn't start with a complete DgContainer, draws nothing and is no error.
QRESULT DPowerPointSlide::DrawWalk(IPowerPointModelDrawCallback* callback, uint32_t mode,
                                   bool background) {
  QRESULT rc = LoadContainer();
  if (rc != kOk) return rc;
  if (drawing_ == 0) return kOk;
  // The drawing holds one DgContainer; its top-level groups and shapes are the slide's.
  uint32_t at = drawing_;
  const uint32_t end = drawing_ + drawing_length_;
  uint16_t type = 0;
  uint32_t n = 0;
  rc = ReadHeader(at, nullptr, &type, &n);
  if (rc != kOk) return rc;
  if (type != kRtDgContainer || uint64_t{at} + kRecordHeaderSize + n > end) return kOk;
  at += kRecordHeaderSize;
  const uint32_t dg_end = at + n;
  while (at + kRecordHeaderSize <= dg_end) {
    rc = ReadHeader(at, nullptr, &type, &n);
    if (rc != kOk) return rc;
    if (uint64_t{at} + kRecordHeaderSize + n > dg_end) return lndmErrBadContainerLength;
    // The background is the first top-level shape that carries the background flag. Groups are
    // passed over, and the walk ends once it is drawn.
    if (background) {
      if (type == kRtSpContainer) {
        DShapeRecord shape;
        rc = FillShape(at, &shape);
        if (rc == kOk && (shape.shape_flags & kShapeFlagBackground)) {
          return callback->DrawShape(this, nullptr, &shape);
        }
      }
    } else if (type == kRtSpgrContainer) {
      rc = DrawGroup(at, n, nullptr, callback, mode, 0);
    } else if (type == kRtSpContainer) {
      DShapeRecord shape;
      rc = HandleShape(at, nullptr, &shape, callback, mode);
    }
    if (rc != kOk) return rc;
    at += kRecordHeaderSize + n;
  }
  return kOk;
}

// A null callback is accepted when mode is not 0, since HandleShape then returns before it would
// use one.
QRESULT DPowerPointSlide::Draw(IPowerPointModelDrawCallback* callback, uint32_t mode) {
  if (callback == nullptr && mode == 0) return lndmErrNULLPointer;
  return DrawWalk(callback, mode, false);
}

QRESULT DPowerPointSlide::DrawBackground(IPowerPointModelDrawCallback* callback) {
  if (callback == nullptr) return lndmErrNULLPointer;
  return DrawWalk(callback, 0, true);
}

// Walks the drawing without a callback so that text boxes get their blocks and nothing is drawn.
// It calls DrawWalk directly, because Draw refuses a null callback in mode 0.
QRESULT DPowerPointSlide::PrepareShapes() {
  if (shapes_prepared_) return kOk;
  // Set before the walk, so a walk that fails is not tried again and later calls return kOk.
  shapes_prepared_ = true;
  return DrawWalk(nullptr, 0, false);
}

}  // namespace slides
