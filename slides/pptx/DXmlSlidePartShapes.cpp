// Drawing properties of a slide part's shapes, read on demand from the shape's element: the
// transform, preset geometry, fill, line, picture and text-body properties, into the shape
// record of the slide renderer; and the part's background record.
#include "slides/pptx/DXmlSlidePart.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "slides/pptx/DXmlDrawingPart.h"
#include "slides/pptx/DXmlModelTables.h"
#include "slides/pptx/DXmlRelationshipPart.h"
#include "slides/pptx/DXmlThemePart.h"

namespace slides {

namespace {

// Converts EMU to master units of 1/576 inch, 1587.5 EMU each, hence the 10/15875: 914400 gives
// 576. Division truncates toward zero. With raw set the value is taken as it stands, so the call
// only clamps it; either way the result is held to the 16-bit range instead of wrapping.
int16_t ToMaster(int64_t emu, bool raw) {
  const int64_t v = raw ? emu : emu * 10 / 15875;
  return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// Turns both end points of a line about the centre of its anchor, clockwise for positive degrees
// since y grows downwards. A line from (0,0) to (100,0) turned by 90 has its centre at (50,0) and
// ends up running from (50,-50) to (50,50). Afterwards left may be greater than right, or top
// greater than bottom: the anchor then holds two end points, not an ordered box.
void RotateLine(DShapeRecord* record, int32_t degrees) {
  const int32_t l = record->anchor.left, t = record->anchor.top;
  const int32_t r = record->anchor.right, b = record->anchor.bottom;
  const int32_t cx = l + (r - l) / 2, cy = t + (b - t) / 2;
  const double a = degrees * 0.0174532925;
  auto turn = [&](int32_t x, int32_t y, int32_t* ox, int32_t* oy) {
    *ox = int16_t(cx + int32_t((x - cx) * std::cos(a) - (y - cy) * std::sin(a)));
    *oy = int16_t(cy + int32_t((x - cx) * std::sin(a) + (y - cy) * std::cos(a)));
  };
  // The corners were copied to l, t, r and b above because each call overwrites part of the
  // anchor; reading the anchor here would mix turned and unturned values.
  turn(l, t, &record->anchor.left, &record->anchor.top);
  turn(r, b, &record->anchor.right, &record->anchor.bottom);
}

}  // namespace

// Looks up the enclosing group by id and reports whether it keeps its children's coordinates
// unscaled. ReadTransform sets that flag on the group, so the group's transform has to be read
// before its children's. A shape without a parent, or whose parent id matches no other group,
// counts as not raw.
bool DXmlSlidePart::ParentIsRaw(const DXmlSlideShape* shape) const {
  if (shape->parent == kXmlUnset) return false;
  for (const auto& s : shapes_) {
    if (s->kind == kShapeKindGroup && s->id == shape->parent && s.get() != shape)
      return (s->flags & kShapeRawCoordinates) != 0;
  }
  return false;
}

// Starts a fresh read at the shape's element on each call, takes its opening token and hands both
// to the reader for the shape's kind. The record is not cleared first: values are added to what
// the caller passes in, and slots the element does not mention keep their contents.
QRESULT DXmlSlidePart::ReadShapeProperties(DXmlSlideShape* shape, DShapeRecord* record) {
  if (shape == nullptr || record == nullptr) return lndmErrNULLPointer;
  DXmlReadContext context = ReadContext();
  QRESULT rc = StartAt(&context, shape->element);
  DXmlToken t;
  if (rc == kOk) rc = NextToken(&context, &t);
  if (rc != kOk) return rc;
  switch (shape->kind) {
    case kShapeKindTableCell: {
      // A cell's box, borders and fill were parsed earlier and are copied from the shape. Its
      // anchor field is one above the code that goes into the slot, with 0 for unset: 2 is stored
      // as 1, middle.
      const DXmlTableCell& c = shape->cell;
      record->shape_flags |= kShapeFlagTableCell;
      record->presence |= kShapeHasAtom | kShapeHasAnchor;
      record->shape_type = kShapeTypeRectangle;
      auto clamp16 = [](int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); };
      // The initialiser runs top, left, right, bottom, so top comes before left. Swapping the
      // first two would compile and silently transpose the cell.
      record->anchor = DShapeRect{clamp16(c.top), clamp16(c.left), clamp16(c.right), clamp16(c.bottom)};
      static constexpr uint32_t kSlots[4] = {kSlotCellLeftBorder, kSlotCellRightBorder,
                                             kSlotCellTopBorder, kSlotCellBottomBorder};
      for (int k = 0; k < 4; ++k) {
        // An unset border leaves its slot alone, so whatever the record already holds for that
        // side stays.
        if (!c.borders[k].set) continue;
        // The cell is const here and ResolveDrawingColour takes a pointer to a modifiable colour,
        // so it gets a local copy.
        DXmlColour colour = c.borders[k].colour;
        record->properties[kSlots[k]] = {kPropertyPresent, uint32_t(c.borders[k].width),
                                         ResolveDrawingColour(context, &colour, 0)};
      }
      if (c.fill_set == 1) {
        DXmlColour colour = c.fill;
        SetSolidFill(record, ResolveDrawingColour(context, &colour, 0));
      }
      // The cell's vertical anchor: 0 top, 1 middle, 2 bottom.
      if (c.anchor != 0) record->properties[kSlotAnchorText] = {kPropertyPresent, uint32_t(c.anchor - 1), 0};
      // The cell's element is still walked for its text body. This runs last, so insets and an
      // anchor given on a:bodyPr replace the values set above.
      return ReadSpProperties(&context, t, shape, record);
    }
    case kShapeKindFrame:
      return ReadFrameProperties(&context, t, shape, record);
    case kShapeKindGroup:
      return ReadGroupProperties(&context, t, shape, record);
    // Pictures and ordinary shapes share this reader; it tells them apart by the element names it
    // meets and by the kind at the end.
    default:
      return ReadSpProperties(&context, t, shape, record);
  }
}

// Reads flips, rotation, offset and extent, and for groups the child offset and extent, then
// stores them as rectangles in master units. It also decides whether the shape's coordinates are
// raw, and records that on the shape for its children to find through ParentIsRaw.
QRESULT DXmlSlidePart::ReadTransform(DXmlReadContext* context, const DXmlToken& token,
                                     DXmlSlideShape* shape, DShapeRecord* record,
                                     int32_t* rotation) {
  if (AttributeDecimal(token, "flipH") != 0) record->shape_flags |= kShapeFlagFlipH;
  if (AttributeDecimal(token, "flipV") != 0) record->shape_flags |= kShapeFlagFlipV;
  // The angle is given in 60000ths of a degree and cut to whole degrees: 5400000 gives 90. Groups
  // and frames pass null and take no rotation.
  if (rotation != nullptr) *rotation = int32_t(AttributeDecimal(token, "rot") / 60000);
  int64_t x = 0, y = 0, cx = 0, cy = 0, chx = 0, chy = 0, chcx = 0, chcy = 0;
  bool off = false, ch_off = false;
  // The attributes above are read from an empty tag too; only a start tag has children to walk.
  if (token.kind == xmlKindStartTag) {
    const int32_t depth = token.depth;
    DXmlToken t;
    for (;;) {
      QRESULT rc = NextToken(context, &t);
      if (rc != kOk) return rc;
      if (IsEndOf(t, depth)) break;
      if (t.kind == xmlKindEmptyTag) {
        if (TokenIs(t, "a:off")) {
          x = AttributeSigned(t, "x");
          y = AttributeSigned(t, "y");
          off = true;
        } else if (TokenIs(t, "a:ext")) {
          cx = AttributeDecimal(t, "cx");
          cy = AttributeDecimal(t, "cy");
        } else if (TokenIs(t, "a:chOff")) {
          chx = AttributeSigned(t, "x");
          chy = AttributeSigned(t, "y");
          ch_off = true;
        } else if (TokenIs(t, "a:chExt")) {
          chcx = AttributeDecimal(t, "cx");
          chcy = AttributeDecimal(t, "cy");
        }
      } else {
        rc = SkipContent(context, t);
        if (rc != kOk) return rc;
      }
    }
  }
  // raw_self covers the shape's own offset and extent, raw_child the child offset and extent. They
  // differ for the outermost raw group, whose own box is in EMU while its children's space is not.
  bool raw_self = false, raw_child = false;
  if (ParentIsRaw(shape)) {
    // Passing the flag on lets raw coordinates reach through nested groups, since ParentIsRaw
    // looks just one level up.
    shape->flags |= kShapeRawCoordinates;
    raw_self = raw_child = true;
  } else if (shape->kind == kShapeKindGroup && shape->parent == kXmlUnset && cx != 0 &&
             chcx != 0 && cx / chcx > 100) {
    // A top-level group whose extent is more than 100 times its child extent has children in units
    // far coarser than EMU. With cx 9144000 and chcx 5760 the quotient is 1587, so the child
    // values are kept; scaling them as EMU would shrink 5760 to 3. Both widths must be non-zero,
    // which also keeps the division valid.
    shape->flags |= kShapeRawCoordinates;
    raw_child = true;
  }
  // Without a:off no anchor is recorded, even when an extent was read.
  if (off) {
    record->presence |= kShapeHasAnchor;
    record->anchor.left = ToMaster(x, raw_self);
    record->anchor.top = ToMaster(y, raw_self);
    // Offset and extent are scaled separately and then added, so the width depends on cx alone and
    // not on the position. With x and cx both 2500 each scales to 1 and right becomes 2, where
    // scaling the sum 5000 would give 3. The sum is already in master units, so ToMaster is told
    // raw and just clamps it.
    record->anchor.right = ToMaster(raw_self ? x + cx : (x * 10 / 15875 + cx * 10 / 15875), true);
    record->anchor.bottom =
        ToMaster(raw_self ? y + cy : (y * 10 / 15875 + cy * 10 / 15875), true);
  }
  // The group rectangle is the coordinate space the children are placed in. It follows raw_child,
  // so it stays in the same units as the children's own anchors.
  if (ch_off) {
    record->presence |= kShapeHasGroupRect;
    record->group.left = ToMaster(chx, raw_child);
    record->group.top = ToMaster(chy, raw_child);
    record->group.right =
        ToMaster(raw_child ? chx + chcx : (chx * 10 / 15875 + chcx * 10 / 15875), true);
    record->group.bottom =
        ToMaster(raw_child ? chy + chcy : (chy * 10 / 15875 + chcy * 10 / 15875), true);
  }
  return kOk;
}

// Reads one style reference: its idx and the colour inside it. The colour is reset first, while
// the index is written only when idx is present and the colour was read without error, so the
// caller's initial 0 goes on meaning no reference.
QRESULT DXmlSlidePart::ReadStyleReference(DXmlReadContext* context, const DXmlToken& token,
                                          uint32_t* index, DXmlColour* colour) {
  bool present = false;
  const uint32_t idx = AttributeDecimal(token, "idx", &present);
  *colour = DXmlColour{};
  QRESULT rc = ReadColourElement(context, token, colour);
  if (rc == kOk && present) *index = idx;
  return rc;
}

// Works in two stages. The walk over the children writes explicit properties straight into the
// record and collects the style references and the position of a:ln. After the walk the theme's
// fill and line are applied, then the explicit line, because p:style follows p:spPr and the
// references are not known when a:ln is met.
QRESULT DXmlSlidePart::ReadSpProperties(DXmlReadContext* context, const DXmlToken& token,
                                        DXmlSlideShape* shape, DShapeRecord* record) {
  uint32_t line = kXmlUnset;
  int32_t rotation = 0;
  bool rotated = false;
  // Set by each fill element handled below, a:noFill included, so a shape that asks for no fill
  // does not get the theme's fill instead.
  bool fill_given = false;
  uint32_t fill_ref = 0, line_ref = 0;
  DXmlColour fill_colour{}, line_colour{};
  const int32_t depth = token.depth;
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) break;
    if (!IsOpen(t)) continue;
    if (IsStart(t) && TokenIs(t, "p:spPr")) {
      const int32_t pr = t.depth;
      for (;;) {
        rc = NextToken(context, &t);
        if (rc != kOk) return rc;
        if (IsEndOf(t, pr)) break;
        if (!IsOpen(t)) continue;
        if (IsStart(t) && TokenIs(t, "a:xfrm")) {
          rc = ReadTransform(context, t, shape, record, &rotation);
          rotated = true;
        } else if (TokenIs(t, "a:prstGeom")) {
          const std::string preset = AttributeText(t, "prst");
          // Presets other than these four get kShapeTypeNone. The line type matters further down,
          // where it decides whether the rotation is applied to the anchor.
          record->shape_type = preset == "rect" || preset == "roundRect" ? kShapeTypeRectangle
                               : preset == "line" || preset == "straightConnector1"
                                   ? kShapeTypeLine
                                   : kShapeTypeNone;
          // Marking the atom as present also keeps a picture with its own geometry from being
          // turned into a picture frame after the walk.
          record->presence |= kShapeHasAtom;
          rc = SkipContent(context, t);
        } else if (TokenIs(t, "a:custGeom")) {
          record->shape_type = kShapeTypeNone;
          record->presence |= kShapeHasAtom;
          rc = SkipContent(context, t);
        } else if (TokenIs(t, "a:ln")) {
          // Only the position is kept; the element is read again after the theme's line has been
          // applied.
          line = t.start;
          rc = SkipContent(context, t);
        } else if (TokenIs(t, "a:gradFill")) {
          fill_given = true;
          // The shape keeps its own identity; only the fill comes from the gradient.
          const uint16_t type = record->shape_type;
          const int32_t id = record->shape_id;
          const uint32_t flags = record->shape_flags;
          rc = ReadGradientFillElement(context, t, record, nullptr, nullptr);
          record->shape_type = type;
          record->shape_id = id;
          record->shape_flags = flags;
        } else if (TokenIs(t, "a:solidFill")) {
          fill_given = true;
          record->properties[kSlotFillType] = {kPropertyPresent, 0, kThirdSet};
          rc = ReadSolidFillElement(context, t, record, nullptr);
        } else if (TokenIs(t, "a:noFill")) {
          fill_given = true;
          record->properties[kSlotFillStyleBooleans] = {kPropertyPresent, 0x00100000, kThirdSet};
          rc = SkipContent(context, t);
        } else if (TokenIs(t, "a:blipFill")) {
          fill_given = true;
          // True selects the fill slots; the p:blipFill of a picture passes false and sets the
          // picture slot.
          rc = ReadPictureFill(context, t, true, record);
        } else if (TokenIs(t, "a:pattFill")) {
          fill_given = true;
          rc = ReadPatternFill(context, t, record, nullptr);
        } else {
          rc = SkipContent(context, t);
        }
        if (rc != kOk) return rc;
      }
    } else if (IsStart(t) && TokenIs(t, "p:style")) {
      const int32_t st = t.depth;
      for (;;) {
        rc = NextToken(context, &t);
        if (rc != kOk) return rc;
        if (IsEndOf(t, st)) break;
        if (IsOpen(t) && TokenIs(t, "a:lnRef")) {
          rc = ReadStyleReference(context, t, &line_ref, &line_colour);
          if (rc != kOk) return rc;
          // ReadStyleReference has already read the element to its end, so the shared SkipContent
          // below must not run for it.
          continue;
        }
        if (IsOpen(t) && TokenIs(t, "a:fillRef")) {
          rc = ReadStyleReference(context, t, &fill_ref, &fill_colour);
          if (rc != kOk) return rc;
          continue;
        }
        // Takes the references not used here, such as a:fontRef, which ReadFontReference reads in
        // a pass of its own.
        if (rc == kOk) rc = SkipContent(context, t);
        if (rc != kOk) return rc;
      }
    } else if (IsStart(t) && (TokenIs(t, "p:txBody") || TokenIs(t, "a:txBody"))) {
      const int32_t tb = t.depth;
      for (;;) {
        rc = NextToken(context, &t);
        if (rc != kOk) return rc;
        if (IsEndOf(t, tb)) break;
        // Of the text body only a:bodyPr matters here; the paragraphs are skipped.
        if (IsOpen(t) && TokenIs(t, "a:bodyPr")) {
          record->shape_flags |= kShapeFlagDrawingMLText;
          static constexpr const char* kInsets[4] = {"lIns", "tIns", "rIns", "bIns"};
          static constexpr uint32_t kSlots[4] = {kSlotTextLeft, kSlotTextTop, kSlotTextRight,
                                                 kSlotTextBottom};
          for (int i = 0; i < 4; ++i) {
            bool present = false;
            const uint32_t v = AttributeDecimal(t, kInsets[i], &present);
            // An inset that is not given leaves its slot unset rather than storing 0, so a missing
            // inset can be told from an explicit zero.
            if (present) record->properties[kSlots[i]] = {kPropertyPresent, v, 0};
          }
          bool present = false;
          const std::string anchor = AttributeText(t, "anchor", &present);
          if (present) {
            // Codes are 0 top, 1 middle and 2 bottom, with 1 for any value other than t and b.
            // Horizontal centring adds 3, so a centred bottom anchor is 5. anchorCtr is looked at
            // only when anchor is present.
            uint32_t code = anchor == "t" ? 0 : anchor == "b" ? 2 : 1;
            if (AttributeText(t, "anchorCtr") == "1") code += 3;
            record->properties[kSlotAnchorText] = {kPropertyPresent, code, 0};
          }
        }
        rc = SkipContent(context, t);
        if (rc != kOk) return rc;
      }
    } else if (IsStart(t) && TokenIs(t, "p:blipFill")) {
      rc = ReadPictureFill(context, t, false, record);
    } else {
      rc = SkipContent(context, t);
    }
    if (rc != kOk) return rc;
  }
  // A picture that names no geometry still needs a shape type. This has to wait until the whole
  // element was read, when it is certain that none was given.
  if (shape->kind == kShapeKindPicture && !(record->presence & kShapeHasAtom)) {
    record->shape_type = kShapeTypePictureFrame;
    record->presence |= kShapeHasAtom;
  }
  // The shape's style references: the theme's fill when the shape names none, the theme's
  // line under an explicit one; their colour stands for the style's phClr.
  if (theme_part_ != nullptr && fill_ref != 0 && !fill_given) {
    // The placeholder colour is set on a copy, so the caller's context never points at a local of
    // this method and the explicit line below is read without it.
    DXmlReadContext reference = *context;
    reference.placeholder_colour = &fill_colour;
    QRESULT rc = theme_part_->GetFillStyle(fill_ref, record, nullptr, &reference);
    if (rc != kOk) return rc;
  }
  // Unlike the fill, the theme's line is applied even when the shape has its own a:ln, which is
  // then laid over it.
  if (theme_part_ != nullptr && line_ref != 0) {
    DXmlReadContext reference = *context;
    reference.placeholder_colour = &line_colour;
    QRESULT rc = theme_part_->GetLineStyle(line_ref, record, &reference);
    if (rc != kOk) return rc;
  }
  if (line != kXmlUnset) {
    // Token offsets count from the shape's element, where the reading was started.
    QRESULT rc = StartAt(context, shape->element + line);
    DXmlToken l;
    if (rc == kOk) rc = NextToken(context, &l);
    if (rc == kOk) rc = ReadLineElement(context, l, record);
    if (rc != kOk) return rc;
  }
  // Waits until the end because the geometry follows the transform in the element, so the shape
  // type is not yet known when the angle is read. The end points are turned in the anchor itself.
  if (rotated && rotation != 0 && record->shape_type == kShapeTypeLine)
    RotateLine(record, rotation);
  return kOk;
}

// Needs just the transform in p:grpSpPr and returns as soon as it has it, leaving the context in
// the middle of the element. That works because ReadShapeProperties starts a new context for each
// shape; the group's children are read through their own calls.
QRESULT DXmlSlidePart::ReadGroupProperties(DXmlReadContext* context, const DXmlToken& token,
                                           DXmlSlideShape* shape, DShapeRecord* record) {
  record->shape_flags |= kShapeFlagGroup;
  record->presence |= kShapeHasAtom;
  record->shape_type = kShapeTypeNone;
  const int32_t depth = token.depth;
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
    if (IsStart(t) && TokenIs(t, "p:grpSpPr")) {
      const int32_t pr = t.depth;
      for (;;) {
        rc = NextToken(context, &t);
        if (rc != kOk) return rc;
        if (IsEndOf(t, pr)) return kOk;
        if (IsStart(t) && TokenIs(t, "a:xfrm")) return ReadTransform(context, t, shape, record, nullptr);
        rc = SkipContent(context, t);
        if (rc != kOk) return rc;
      }
    }
    rc = SkipContent(context, t);
    if (rc != kOk) return rc;
  }
}

// A graphic frame carries its transform as a direct p:xfrm child, not inside p:spPr. The type
// starts as none and becomes a picture frame when an embedded object's preview is found.
QRESULT DXmlSlidePart::ReadFrameProperties(DXmlReadContext* context, const DXmlToken& token,
                                           DXmlSlideShape* shape, DShapeRecord* record) {
  record->shape_type = kShapeTypeNone;
  record->presence |= kShapeHasAtom;
  const int32_t depth = token.depth;
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
    if (IsStart(t) && TokenIs(t, "p:xfrm")) {
      rc = ReadTransform(context, t, shape, record, nullptr);
    } else if (IsOpen(t) && TokenIs(t, "p:oleObj")) {
      // An OLE object shows the preview picture its VML shape names.
      const std::string spid = AttributeText(t, "spid");
      uint32_t picture = 0;
      bool found = false;
      if (vml_ != nullptr && !spid.empty()) rc = vml_->FindShapePicture(spid, &picture, &found);
      // An object whose picture is not found leaves the record as it is. So a p:oleObj without
      // spid in mc:Fallback does not undo the picture found through mc:Choice.
      if (rc == kOk && found) {
        record->shape_type = kShapeTypePictureFrame;
        // The stored id counts from 1, as in ReadPictureFill: picture 0 becomes 1.
        record->properties[kSlotPib] = {kPropertyPresent | kPropertyBlipId, picture + 1, 0};
      }
      if (rc == kOk) rc = SkipContent(context, t);
    } else if (IsStart(t) && (TokenIs(t, "a:graphic") || TokenIs(t, "a:graphicData") ||
                              TokenIs(t, "mc:AlternateContent") || TokenIs(t, "mc:Choice") ||
                              TokenIs(t, "mc:Fallback"))) {
      continue;  // their children are read here
    } else {
      rc = SkipContent(context, t);
    }
    if (rc != kOk) return rc;
  }
}

// Resolves the a:blip relationship to a part name, registers that name and stores the resulting
// picture id, either as the shape's fill or as its picture. If the id, the relationships, the
// target or the registry is missing, nothing is stored and the call still succeeds.
QRESULT DXmlSlidePart::ReadPictureFill(DXmlReadContext* context, const DXmlToken& token,
                                       bool as_fill, DShapeRecord* record) {
  if (token.kind != xmlKindStartTag) return kOk;
  const int32_t depth = token.depth;
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
    if (IsOpen(t) && TokenIs(t, "a:blip")) {
      const std::string id = AttributeText(t, "r:embed");
      // FindTargetById hands over a name that is released with std::free below; it stays null when
      // there is no lookup or no target, which std::free accepts.
      char* name = nullptr;
      if (!id.empty() && relationships_ != nullptr)
        rc = relationships_->FindTargetById(id.c_str(), &name, 1);
      uint32_t index = 0;
      if (rc == kOk && name != nullptr && picture_registry_ != nullptr)
        rc = picture_registry_->Add(name, &index);
      if (rc == kOk && name != nullptr && picture_registry_ != nullptr) {
        // Picture ids count from 1: the renderer asks the model for picture id - 1.
        if (as_fill) {
          record->properties[kSlotFillType] = {kPropertyPresent, 3, kThirdSet};
          record->properties[kSlotFillBlip] = {kPropertyPresent | kPropertyBlipId, index + 1, 0};
        } else {
          record->properties[kSlotPib] = {kPropertyPresent | kPropertyBlipId, index + 1, 0};
        }
      }
      std::free(name);
    }
    // The error check comes after the name is released, so a failed lookup or registration does
    // not leak it.
    if (rc == kOk) rc = SkipContent(context, t);
    if (rc != kOk) return rc;
  }
}

// Stands in for a pattern with a solid fill in its background colour; the foreground colour and
// the pattern itself are skipped. Record and out are both optional: the record gets the resolved
// colour, out the colour as it was read.
QRESULT DXmlSlidePart::ReadPatternFill(DXmlReadContext* context, const DXmlToken& token,
                                       DShapeRecord* record, DXmlColour* out) {
  DXmlColour colour{};
  if (token.kind == xmlKindStartTag) {
    const int32_t depth = token.depth;
    DXmlToken t;
    for (;;) {
      QRESULT rc = NextToken(context, &t);
      if (rc != kOk) return rc;
      if (IsEndOf(t, depth)) break;
      if (IsStart(t) && TokenIs(t, "a:bgClr")) {
        rc = ReadColourElement(context, t, &colour);
      } else {
        rc = SkipContent(context, t);
      }
      if (rc != kOk) return rc;
    }
  }
  const uint32_t resolved = ResolveDrawingColour(*context, &colour, 0);
  if (record != nullptr) SetSolidFill(record, resolved);
  if (out != nullptr) *out = colour;
  return kOk;
}

// Builds a record for the slide's background and sets *present to 1 when there is one to draw.
// *present is never cleared here, so the caller must set it to 0 beforehand. The kind bits are
// tested in order: theme reference, single colour, stored properties, two-colour gradient.
QRESULT DXmlSlidePart::GetBackground(DShapeRecord* record, uint8_t* present, int32_t width,
                                     int32_t height) {
  if (record == nullptr || present == nullptr) return lndmErrNULLPointer;
  auto* background = static_cast<DXmlBackground*>(background_record_);
  if (background == nullptr) return kOk;
  DXmlReadContext context = ReadContext();
  // Without a theme part a reference cannot be resolved, and the kind's other bits decide below.
  if ((background->kind & 0x200) && theme_part_ != nullptr) {
    // A theme background: its fill style with the reference's colour for phClr.
    DXmlReadContext reference = context;
    reference.placeholder_colour = &background->reference_colour;
    // The theme's fill goes into a scratch record, so the caller's record stays untouched if the
    // lookup fails or yields nothing to paint.
    DShapeRecord filled{};
    QRESULT rc = theme_part_->GetFillStyle(background->reference, &filled, nullptr, &reference);
    if (rc != kOk) return rc;
    // Fill types from 4 up are taken as gradients, which count as paint even with neither a fill
    // colour nor a picture set.
    const bool gradient = filled.Has(kSlotFillType) && filled.Value(kSlotFillType) >= 4;
    if (!gradient && !filled.Has(kSlotFillColor) && !filled.Has(kSlotFillBlip)) return kOk;
    *record = filled;
    record->shape_id = 2049;
    record->shape_flags = 0x0C00;
    record->shape_type = kShapeTypeRectangle;
    record->presence |= kShapeHasAtom | kShapeHasPropertyTable;
    // The slide-sized rectangle is stored below, yet the presence bit is cleared, so code that
    // goes by the presence bits sees no anchor.
    record->presence &= ~uint32_t(kShapeHasAnchor);
    // Sizes are capped to 16 bits before the cast: a width of 40000 becomes 32767 instead of
    // turning negative.
    record->anchor = DShapeRect{0, 0, int16_t(width > 32767 ? 32767 : width),
                                int16_t(height > 32767 ? 32767 : height)};
    record->properties[kSlotShapeBooleans] = {kPropertyPresent, 0x00010001, 0xFFFF0001u};
    *present = 1;
    return kOk;
  }
  *record = background->properties;
  if (background->kind & (0x100 | 0x80)) {
    // The colour is resolved on each call and replaces the fill colour copied from the stored
    // properties.
    const uint32_t colour = ResolveDrawingColour(context, &background->first, 1);
    record->properties[kSlotFillColor] = {kPropertyPresent, colour, kThirdSet};
    record->shape_id = 2049;
    record->shape_flags = 0x0C00;
    record->shape_type = kShapeTypeRectangle;
    record->presence |= kShapeHasAtom | kShapeHasPropertyTable;
  } else if (background->kind & 0x1) {
    // The stored properties already describe the fill, so only the shape's identity is added.
    record->shape_id = 2049;
    record->shape_flags = 0x0C00;
    record->shape_type = kShapeTypeRectangle;
    record->presence |= kShapeHasAtom | kShapeHasPropertyTable;
  } else if (background->kind & 0x10) {
    // The two colours become the gradient's ends. Shape id, flags and type stay as the stored
    // properties have them, unlike in the branches above.
    const uint32_t first = ResolveDrawingColour(context, &background->first, 1);
    const uint32_t second = ResolveDrawingColour(context, &background->second, 1);
    record->properties[kSlotFillColor] = {kPropertyPresent, first, kThirdSet};
    record->properties[kSlotFillBackColor] = {kPropertyPresent, second, kThirdSet};
    // The gradient covers the slide, whatever its size.
    record->anchor.left = 0;
    record->anchor.top = 0;
    record->anchor.right = int16_t(width > 32767 ? 32767 : width);
    record->anchor.bottom = int16_t(height > 32767 ? 32767 : height);
    record->presence |= kShapeHasAtom | kShapeHasPropertyTable;
  } else {
    // No known kind. The record has been overwritten by now, so the caller must go by *present and
    // not by the record's contents.
    return kOk;
  }
  record->properties[kSlotShapeBooleans] = {kPropertyPresent, 0x00010001, 0xFFFF0001u};
  *present = 1;
  return kOk;
}

}  // namespace slides

namespace slides {

// Gives a text run the colour of the shape's a:fontRef, found by walking the element again to
// p:style. Null arguments and groups are accepted and change nothing, whereas ReadShapeProperties
// reports null as an error.
QRESULT DXmlSlidePart::ReadFontReference(DXmlSlideShape* shape, DPresRunFormat* run) {
  if (shape == nullptr || run == nullptr || shape->kind == kShapeKindGroup) return kOk;
  DXmlReadContext context = ReadContext();
  QRESULT rc = StartAt(&context, shape->element);
  DXmlToken t;
  if (rc == kOk) rc = NextToken(&context, &t);
  if (rc != kOk || t.kind != xmlKindStartTag) return rc;
  const int32_t depth = t.depth;
  for (;;) {
    rc = NextToken(&context, &t);
    // Reaching the end of the shape without a p:style is a normal result: rc is kOk and the run is
    // unchanged.
    if (rc != kOk || IsEndOf(t, depth)) return rc;
    if (!(IsStart(t) && TokenIs(t, "p:style"))) {
      rc = SkipContent(&context, t);
      if (rc != kOk) return rc;
      continue;
    }
    const int32_t style = t.depth;
    for (;;) {
      rc = NextToken(&context, &t);
      // Returns at the end of p:style, so whatever follows it in the shape is not read.
      if (rc != kOk || IsEndOf(t, style)) return rc;
      if (IsStart(t) && TokenIs(t, "a:fontRef")) {
        DXmlColour colour{};
        rc = ReadColourElement(&context, t, &colour);
        // A reference without a colour leaves the run alone. With one, any colour already in the
        // run is replaced, so a more specific colour has to be applied after this call.
        if (rc == kOk && colour.kind != 0) {
          run->colour = ResolveDrawingColour(context, &colour, 0);
          run->flags |= kRunColour;
        }
      } else {
        rc = SkipContent(&context, t);
      }
      if (rc != kOk) return rc;
    }
  }
}

}  // namespace slides
