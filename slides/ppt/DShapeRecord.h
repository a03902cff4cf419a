// The shape record both presentation models fill for the slide renderer, and the draw
// callback through which a slide hands its shapes over, one call per shape.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

class ICanvas;

namespace slides {

class ISlide;

// Shape types that are drawn (OfficeArt numbering); every other type is invisible.
enum : uint16_t {
  kShapeTypeNone = 0,
  kShapeTypeRectangle = 1,
  kShapeTypeRoundRectangle = 2,
  kShapeTypeLine = 20,
  kShapeTypePictureFrame = 75,
  kShapeTypeFlowChartProcess = 109,
  kShapeTypeTextBox = 202,
};

// Shape flags: the OfficeArt ones and two of the Open XML model.
enum : uint32_t {
  kShapeFlagGroup = 0x1,
  kShapeFlagFlipH = 0x40,
  kShapeFlagFlipV = 0x80,
  kShapeFlagBackground = 0x400,
  kShapeFlagTableCell = 0x10000000,
  kShapeFlagDrawingMLText = 0x20000000,
};

// Presence bits: which parts of the record the shape's records supplied.
enum : uint32_t {
  kShapeHasAtom = 0x1,
  kShapeHasAnchor = 0x2,
  kShapeHasGroupRect = 0x10,
  kShapeHasPlaceholder = 0x20,
  kShapeHasOutlineTextRef = 0x40,
  kShapeHasTextType = 0x80,
  kShapeHasExternalObject = 0x100,
  kShapeHasText = 0x200,
  kShapeHasTextSpecialInfo = 0x400,
  kShapeHasPropertyTable = 0x800,
};

// States of a property slot.
enum : uint32_t {
  kPropertyPresent = 0x1,
  kPropertyComplex = 0x2,
  kPropertyBlipId = 0x4,
  kPropertyDefault = 0x8,
};

// Property slots and the OfficeArt property ids they hold.
enum : uint32_t {
  kSlotPib = 0,                     // 0x104
  kSlotPibName = 1,                 // 0x105
  kSlotPibFlags = 2,                // 0x106
  kSlotPictureTransparent = 3,      // 0x107
  kSlotFillType = 4,                // 0x180
  kSlotFillColor = 5,               // 0x181
  kSlotFillBackColor = 6,           // 0x183
  kSlotFillBlip = 7,                // 0x186
  kSlotFillAngle = 8,               // 0x18B
  kSlotFillFocus = 9,               // 0x18C
  kSlotFillToRight = 10,            // 0x18F
  kSlotFillToBottom = 11,           // 0x190
  kSlotFillRectRight = 12,          // 0x1BB, not read
  kSlotFillStyleBooleans = 13,      // 0x1BF
  kSlotLineColor = 14,              // 0x1C0
  kSlotLineBackColor = 15,          // 0x1C2
  kSlotLineWidth = 16,              // 0x1CB
  kSlotLineDashing = 17,            // 0x1CE
  kSlotLineStartArrowhead = 18,     // 0x1D0
  kSlotLineEndArrowhead = 19,       // 0x1D1
  kSlotLineStartArrowWidth = 20,    // 0x1D2
  kSlotLineStartArrowLength = 21,   // 0x1D3
  kSlotLineEndArrowWidth = 22,      // 0x1D4
  kSlotLineEndArrowLength = 23,     // 0x1D5
  kSlotLineJoinStyle = 24,          // 0x1D6
  kSlotLineEndCapStyle = 25,        // 0x1D7
  kSlotLine1FC = 26,                // 0x1FC, not read
  kSlotLineStyleBooleans = 27,      // 0x1FF
  kSlotShadowColor = 28,            // 0x201
  kSlotHspMaster = 29,              // 0x301
  kSlotShapeBooleans = 30,          // 0x33F
  kSlotTextLeft = 31,               // 0x081
  kSlotTextTop = 32,                // 0x082
  kSlotTextRight = 33,              // 0x083
  kSlotTextBottom = 34,             // 0x084
  kSlotAnchorText = 35,             // 0x087
  kSlotWrapText = 36,               // 0x085
  kSlotCropFromTop = 37,            // 0x100
  kSlotCropFromBottom = 38,         // 0x101
  kSlotCropFromLeft = 39,           // 0x102
  kSlotCropFromRight = 40,          // 0x103
  kSlotCellRightBorder = 41,
  kSlotCellLeftBorder = 42,
  kSlotCellTopBorder = 43,
  kSlotCellBottomBorder = 44,
  kShapePropertySlots = 45,
};

// OfficeArt property ids the colour resolution distinguishes.
enum : uint32_t {
  kPropIdPictureTransparent = 0x107,
  kPropIdFillColor = 0x181,
  kPropIdFillBackColor = 0x183,
  kPropIdLineColor = 0x1C0,
};

struct DShapeProperty {
  uint32_t state;
  uint32_t value;
  uint32_t third;  // boolean sets: 0xFFFF0000 | the file's bits; cell borders: the colour
};

// top, left, right, bottom in master units.  32-bit: a group's rectangle and its children's
// anchors are in the group's own units, which later writers make large.
struct DShapeRect {
  int32_t top;
  int32_t left;
  int32_t right;
  int32_t bottom;
};

struct DShapeRecord {
  uint16_t shape_type;
  int32_t shape_id;
  uint32_t shape_flags;
  int32_t placeholder_position;
  uint8_t placeholder_type;
  uint8_t placeholder_size;
  int32_t outline_text_reference;
  int32_t text_type;
  int32_t external_object_reference;
  int32_t text_block_index;
  uint32_t presence;
  const DShapeRecord* parent;  // set by the Open XML model
  DShapeRect group;
  DShapeRect anchor;
  DShapeProperty properties[kShapePropertySlots];

  bool Has(uint32_t slot) const { return (properties[slot].state & kPropertyPresent) != 0; }
  uint32_t Value(uint32_t slot) const { return properties[slot].value; }
  // Zeroes the record and sets the defaults every model starts from.
  void Reset();
};

class IPowerPointModelDrawCallback {
 public:
  virtual QRESULT DrawShape(ISlide* slide, const DShapeRecord* parent, DShapeRecord* shape) = 0;
  virtual QRESULT DrawText(ISlide* slide, const DShapeRecord* parent, DShapeRecord* shape) = 0;
  virtual QRESULT MeasureText(ISlide* slide, DShapeRecord* shape, int32_t block,
                              int32_t* height) = 0;
  virtual QRESULT GetCanvasInfo(ICanvas** canvas, int32_t** scale) = 0;
  virtual ~IPowerPointModelDrawCallback() = default;
};

}  // namespace slides
