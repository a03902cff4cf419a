// The load scan of a slide part: root attributes, the shape tree, colour maps, text styles,
// the layout list of a master, the background and chart frames; placeholders and the
// master's cached text styles.
#include "slides/pptx/DXmlSlidePart.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "common/GeneralErrors.h"
#include "slides/pptx/DXmlModelTables.h"
#include "slides/pptx/DXmlRelationshipPart.h"
#include "slides/pptx/DXmlTableStylePart.h"

namespace slides {

namespace {

constexpr char kTableUri[] = "http://schemas.openxmlformats.org/drawingml/2006/table";
constexpr char kChartUri[] = "http://schemas.openxmlformats.org/drawingml/2006/chart";

// The position in this table is the code kept in placeholder_type and compared with the kPh
// constants, so the order must not change. "body" is 0 and "title" is 15.
constexpr const char* kPlaceholderTypes[] = {
    "body", "chart", "clipArt", "ctrTitle", "dgm",   "dt",     "ftr",      "hdr",
    "media", "obj",  "pic",     "sldImg",   "sldNum", "subTitle", "tbl", "title",
};

// The position is the layout type code that ParseLayoutType returns, for example 0 for "blank" and
// 9 for "obj"; a name put in the middle would renumber those behind it.
constexpr const char* kLayoutTypes[] = {
    "blank", "chart", "chartAndTx", "clipArtAndTx", "clipArtAndVertTx", "cust", "dgm",
    "fourObj", "mediaAndTx", "obj", "objAndTwoObj", "objAndTx", "objOnly", "objOverTx",
    "objTx", "picTx", "secHead", "tbl", "title", "titleOnly", "twoColTx", "twoObj",
    "twoObjAndObj", "twoObjAndTx", "twoObjOverTx", "twoTxTwoObj", "tx", "txAndChart",
    "txAndClipArt", "txAndMedia", "txAndObj", "txAndTwoObj", "txOverObj", "vertTitleAndTx",
    "vertTitleAndTxOverChart", "vertTx",
};

const char* RootName(uint32_t kind) {
  switch (kind) {
    case kSlidePartMaster: return "p:sldMaster";
    case kSlidePartLayout: return "p:sldLayout";
    case kSlidePartNotes: return "p:notes";
    default: return "p:sld";
  }
}

}  // namespace

DXmlSlidePart::~DXmlSlidePart() = default;

// Cell shapes live in shapes_ beside the parsed ones, so clearing it must also clear cells_made_,
// or CreateCellShapes would not make them again.
void DXmlSlidePart::ResetShapes() {
  shapes_.clear();
  charts_.clear();
  tables_.clear();
  cells_made_ = 0;
}

// Has to come before Parse, which picks the expected root element by kind and needs the
// relationships to resolve charts.
QRESULT DXmlSlidePart::Init(DXmlRelationshipPart* relationships, uint32_t kind) {
  relationships_ = relationships;
  kind_ = kind;
  return kOk;
}

// The match is exact, including case. For an unknown name *code is not written, and Parse leaves
// the layout type as it was.
bool DXmlSlidePart::ParseLayoutType(const std::string& name, uint32_t* code) {
  for (uint32_t i = 0; i < sizeof(kLayoutTypes) / sizeof(kLayoutTypes[0]); ++i) {
    if (name == kLayoutTypes[i]) {
      *code = i;
      return true;
    }
  }
  return false;
}

// Goes through the root's children once. Each branch has to use up its element to the end tag, by
// reading or by SkipContent, so that the next token is again a child of the root. Text styles and
// timing are only noted as offsets. The text marking and the timing index come last, when the
// shape list is complete.
QRESULT DXmlSlidePart::Parse() {
  DXmlReadContext context = ReadContext();
  QRESULT rc = StartAt(&context, 0);
  if (rc != kOk) return rc;
  const char* root = RootName(kind_);
  DXmlToken t;
  bool empty = false;
  rc = FindRoot(&context, root, &t, &empty);
  if (rc != kOk || empty) return rc;
  bool present = false;
  const std::string type = AttributeText(t, "type", &present);
  uint32_t code = 0;
  if (present && ParseLayoutType(type, &code)) layout_type_ = code;
  const std::string show = AttributeText(t, "showMasterSp", &present);
  // Only "0" and "false" hide the master's shapes; without the attribute the field keeps its
  // value.
  if (present) show_master_shapes_ = (show == "0" || show == "false") ? 0 : 1;
  const int32_t depth = t.depth;
  for (;;) {
    rc = NextToken(&context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) break;
    if (!IsOpen(t)) continue;
    if (IsStart(t) && TokenIs(t, "p:cSld")) {
      rc = ReadCommonSlideData(&context, t.depth);
    } else if (TokenIs(t, "p:clrMap")) {
      rc = ReadColourMap(t);
      if (rc == kOk) rc = SkipContent(&context, t);
    } else if (IsStart(t) && TokenIs(t, "p:clrMapOvr")) {
      const int32_t over = t.depth;
      for (;;) {
        rc = NextToken(&context, &t);
        if (rc != kOk || IsEndOf(t, over)) break;
        // An override rewrites the entries of this part's colour map that it names;
        // p:masterClrMapping only sets a flag and leaves the map alone.
        if (TokenIs(t, "a:overrideClrMapping")) rc = ReadColourMap(t);
        if (TokenIs(t, "a:masterClrMapping")) master_colour_mapping_ = 1;
        if (rc == kOk) rc = SkipContent(&context, t);
        if (rc != kOk) break;
      }
    } else if (IsStart(t) && TokenIs(t, "p:txStyles")) {
      const int32_t styles = t.depth;
      for (;;) {
        rc = NextToken(&context, &t);
        if (rc != kOk || IsEndOf(t, styles)) break;
        // Only the offsets are kept. StyleLevelOf parses a level from there when it is first asked
        // for.
        if (IsStart(t) && TokenIs(t, "p:titleStyle")) title_style_ = t.start;
        if (IsStart(t) && TokenIs(t, "p:bodyStyle")) body_style_ = t.start;
        if (IsStart(t) && TokenIs(t, "p:otherStyle")) other_style_ = t.start;
        rc = SkipContent(&context, t);
        if (rc != kOk) break;
      }
    } else if (TokenIs(t, "p:timing")) {
      // timing_ stays unset for masters, layouts and notes even if they have the element.
      if (kind_ == kSlidePartSlide) timing_ = t.start;
      rc = SkipContent(&context, t);
    } else if (TokenIs(t, "p:sldLayoutIdLst") && kind_ == kSlidePartMaster) {
      rc = ReadLayoutIdList(&context, t);
    } else if (TokenIs(t, "p:transition")) {
      const uint32_t time = AttributeDecimal(t, "advTm", &present);
      if (present) advance_time_ = time;
      rc = SkipContent(&context, t);
    } else {
      rc = SkipContent(&context, t);
    }
    if (rc != kOk) return rc;
  }
  QRESULT marked = MarkTextShapes();
  return marked == kOk ? BuildTimingIndex() : marked;
}

// Shapes directly in the tree get kXmlUnset as parent, while those in a group get the group's id.
// Outermost groups start at nesting 1. Unknown children are skipped whole, so shapes inside them
// are not found.
QRESULT DXmlSlidePart::ReadCommonSlideData(DXmlReadContext* context, int32_t depth) {
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
    if (!IsOpen(t)) continue;
    if (IsStart(t) && TokenIs(t, "p:spTree")) {
      const int32_t tree = t.depth;
      for (;;) {
        rc = NextToken(context, &t);
        if (rc != kOk) return rc;
        if (IsEndOf(t, tree)) break;
        if (!IsOpen(t)) continue;
        if (IsStart(t) && TokenIs(t, "p:sp")) {
          rc = ReadShape(context, t, kShapeKindShape, kXmlUnset, 0);
        } else if (IsStart(t) && TokenIs(t, "p:cxnSp")) {
          rc = ReadShape(context, t, kShapeKindConnector, kXmlUnset, 0);
        } else if (IsStart(t) && TokenIs(t, "p:pic")) {
          rc = ReadShape(context, t, kShapeKindPicture, kXmlUnset, 0);
        } else if (IsStart(t) && TokenIs(t, "p:graphicFrame")) {
          rc = ReadShape(context, t, kShapeKindFrame, kXmlUnset, 0);
        } else if (IsStart(t) && TokenIs(t, "p:grpSp")) {
          rc = ReadGroup(context, t, kXmlUnset, 1);
        } else {
          rc = SkipContent(context, t);
        }
        if (rc != kOk) return rc;
      }
    } else if (IsStart(t) && TokenIs(t, "p:bg")) {
      rc = ReadBackground(context, t);
    } else {
      rc = SkipContent(context, t);
    }
    if (rc != kOk) return rc;
  }
}

// Fills in the id, the text box flag and the placeholder data from one of the p:nv...Pr elements.
QRESULT DXmlSlidePart::ReadNonVisual(DXmlReadContext* context, int32_t depth,
                                     DXmlSlideShape* shape) {
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
    if (!IsOpen(t)) continue;
    if (TokenIs(t, "p:cNvPr")) {
      shape->id = AttributeDecimal(t, "id");
      rc = SkipContent(context, t);
    } else if (TokenIs(t, "p:cNvSpPr")) {
      if (AttributeText(t, "txBox") == "1") shape->flags |= kShapeTextBox;
      rc = SkipContent(context, t);
    } else if (IsStart(t) && TokenIs(t, "p:nvPr")) {
      const int32_t nv = t.depth;
      for (;;) {
        rc = NextToken(context, &t);
        if (rc != kOk || IsEndOf(t, nv)) break;
        if (TokenIs(t, "p:ph")) {
          shape->flags |= kShapePlaceholder;
          // A p:ph without a type, or with one that is not in the table, counts as a body
          // placeholder.
          shape->placeholder_type = kPhBody;
          bool present = false;
          const std::string type = AttributeText(t, "type", &present);
          // The bound of 16 is the length of kPlaceholderTypes and has to follow it if names are
          // added. Case is ignored.
          for (uint32_t i = 0; present && i < 16; ++i) {
            if (strcasecmp(type.c_str(), kPlaceholderTypes[i]) == 0) shape->placeholder_type = i;
          }
          const std::string size = AttributeText(t, "sz", &present);
          // A missing or unknown size matches none of the three and leaves the field alone.
          if (strcasecmp(size.c_str(), "full") == 0) shape->placeholder_size = 0;
          if (strcasecmp(size.c_str(), "half") == 0) shape->placeholder_size = 1;
          if (strcasecmp(size.c_str(), "quarter") == 0) shape->placeholder_size = 2;
          shape->placeholder_index = AttributeDecimal(t, "idx");
        }
        rc = SkipContent(context, t);
        if (rc != kOk) break;
      }
    } else {
      rc = SkipContent(context, t);
    }
    if (rc != kOk) return rc;
  }
}

// Collects one shape and hands it to AddShape at the end, so a shape whose reading failed never
// enters the list. Of the text only the offset of p:txBody is kept. The shape properties element
// is skipped, so rect is filled only from a p:xfrm that is a direct child, as graphic frames have
// it.
QRESULT DXmlSlidePart::ReadShape(DXmlReadContext* context, const DXmlToken& token,
                                 uint32_t kind, uint32_t parent, uint32_t nesting) {
  (void)nesting;
  std::unique_ptr<DXmlSlideShape> shape(new (std::nothrow) DXmlSlideShape());
  if (!shape) return lndmErrMemoryError;
  shape->element = token.start;
  shape->kind = kind;
  shape->parent = parent;
  shape->placeholder_type = kXmlUnset;
  shape->text_body = kXmlUnset;
  shape->list_style = kXmlUnset;
  bool table = false;
  const int32_t depth = token.depth;
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) break;
    if (!IsOpen(t)) continue;
    if (IsStart(t) && (TokenIs(t, "p:nvSpPr") || TokenIs(t, "p:nvCxnSpPr") ||
                       TokenIs(t, "p:nvPicPr") || TokenIs(t, "p:nvGraphicFramePr"))) {
      rc = ReadNonVisual(context, t.depth, shape.get());
    } else if (TokenIs(t, "p:txBody")) {
      shape->text_body = t.start;
      rc = SkipContent(context, t);
    } else if (IsStart(t) && TokenIs(t, "p:xfrm")) {
      const int32_t x = t.depth;
      for (;;) {
        rc = NextToken(context, &t);
        if (rc != kOk || IsEndOf(t, x)) break;
        // rect holds top, left, bottom, right in EMU. Position and size are both added into the
        // far edges, so their order does not matter: x 100 and cx 50 make a right edge of 150
        // either way.
        if (t.kind == xmlKindEmptyTag && TokenIs(t, "a:off")) {
          shape->rect[1] = AttributeSigned(t, "x");
          shape->rect[0] = AttributeSigned(t, "y");
          shape->rect[3] += shape->rect[1];
          shape->rect[2] += shape->rect[0];
        } else if (t.kind == xmlKindEmptyTag && TokenIs(t, "a:ext")) {
          shape->rect[3] += int32_t(AttributeDecimal(t, "cx"));
          shape->rect[2] += int32_t(AttributeDecimal(t, "cy"));
        }
        rc = SkipContent(context, t);
        if (rc != kOk) break;
      }
    } else if (IsStart(t) && TokenIs(t, "a:graphic")) {
      const int32_t g = t.depth;
      for (;;) {
        rc = NextToken(context, &t);
        if (rc != kOk || IsEndOf(t, g)) break;
        // Both the table and the chart reader take their position from shape->rect, so p:xfrm has
        // to come before a:graphic, as the format orders it.
        if (TokenIs(t, "a:graphicData")) {
          const std::string uri = AttributeText(t, "uri");
          if (uri == kTableUri) {
            // Tables live in the part's table list; their cells are laid out for drawing.
            table = true;
            rc = ReadTable(context, t, shape.get());
          } else if (uri == kChartUri) {
            rc = ReadChartFrame(context, t, shape.get());
          } else {
            rc = SkipContent(context, t);
          }
        } else {
          rc = SkipContent(context, t);
        }
        if (rc != kOk) break;
      }
    } else {
      rc = SkipContent(context, t);
    }
    if (rc != kOk) return rc;
  }
  // A table's frame is dropped here; CreateCellShapes later adds one shape for each of its cells.
  // A chart's frame is added as a shape besides its entry in charts_.
  if (table) return kOk;
  return AddShape(std::move(shape));
}

// The group enters the list before its members and so gets a lower sequence number than they do.
QRESULT DXmlSlidePart::ReadGroup(DXmlReadContext* context, const DXmlToken& token,
                                 uint32_t parent, uint32_t nesting) {
  // Groups nested deeper than the renderer follows are passed over whole.
  if (nesting > kMaxGroupDepth) return SkipContent(context, token);
  std::unique_ptr<DXmlSlideShape> group(new (std::nothrow) DXmlSlideShape());
  if (!group) return lndmErrMemoryError;
  // The plain pointer stays good after the move, because the list holds owning pointers and its
  // growth moves those, not the shapes.
  DXmlSlideShape* g = group.get();
  g->element = token.start;
  g->kind = kShapeKindGroup;
  g->parent = parent;
  g->placeholder_type = kXmlUnset;
  g->text_body = kXmlUnset;
  g->list_style = kXmlUnset;
  QRESULT rc = AddShape(std::move(group));
  if (rc != kOk) return rc;
  const int32_t depth = token.depth;
  DXmlToken t;
  for (;;) {
    rc = NextToken(context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
    if (!IsOpen(t)) continue;
    // Members take g->id as their parent at the time they are read, so this element has to come
    // before them, as it does in the format.
    if (IsStart(t) && TokenIs(t, "p:nvGrpSpPr")) {
      const int32_t nv = t.depth;
      for (;;) {
        rc = NextToken(context, &t);
        if (rc != kOk || IsEndOf(t, nv)) break;
        if (TokenIs(t, "p:cNvPr")) g->id = AttributeDecimal(t, "id");
        rc = SkipContent(context, t);
        if (rc != kOk) break;
      }
    } else if (IsStart(t) && TokenIs(t, "p:sp")) {
      rc = ReadShape(context, t, kShapeKindShape, g->id, nesting);
    } else if (IsStart(t) && TokenIs(t, "p:cxnSp")) {
      rc = ReadShape(context, t, kShapeKindConnector, g->id, nesting);
    } else if (IsStart(t) && TokenIs(t, "p:pic")) {
      rc = ReadShape(context, t, kShapeKindPicture, g->id, nesting);
    } else if (IsStart(t) && TokenIs(t, "p:graphicFrame")) {
      rc = ReadShape(context, t, kShapeKindFrame, g->id, nesting);
    } else if (IsStart(t) && TokenIs(t, "p:grpSp")) {
      rc = ReadGroup(context, t, g->id, nesting + 1);
    } else {
      rc = SkipContent(context, t);
    }
    if (rc != kOk) return rc;
  }
}

// Placeholders are kept together at the front, in the order they were read, and other shapes
// follow. A picture read first and a title placeholder read second stand as title, picture, with
// sequence numbers 1 and 0. The sequence is the only record of the reading order.
QRESULT DXmlSlidePart::AddShape(std::unique_ptr<DXmlSlideShape> shape) {
  shape->sequence = uint32_t(shapes_.size());
  if (shape->flags & kShapePlaceholder) {
    size_t at = 0;
    while (at < shapes_.size() && (shapes_[at]->flags & kShapePlaceholder)) ++at;
    shapes_.insert(shapes_.begin() + at, std::move(shape));
  } else {
    shapes_.push_back(std::move(shape));
  }
  return kOk;
}

// Needed because AddShape moves placeholders forward, so a position in the list is not a sequence
// number. The part keeps ownership of the shape; null means that no shape has the number.
DXmlSlideShape* DXmlSlidePart::ShapeBySequence(uint32_t sequence) const {
  for (const auto& s : shapes_) {
    if (s->sequence == sequence) return s.get();
  }
  return nullptr;
}

// Copies the frame's edges as position and size, still in EMU, and resolves the chart part's name
// from r:id. A chart without a usable id or name is left out and the call still succeeds; only an
// error from reading or resolving stops the load.
QRESULT DXmlSlidePart::ReadChartFrame(DXmlReadContext* context, const DXmlToken& token,
                                      DXmlSlideShape* shape) {
  std::unique_ptr<DXmlChartFrame> frame(new (std::nothrow) DXmlChartFrame());
  if (!frame) return lndmErrMemoryError;
  frame->left = shape->rect[1];
  frame->top = shape->rect[0];
  frame->width = shape->rect[3] - shape->rect[1];
  frame->height = shape->rect[2] - shape->rect[0];
  // Charts outside a group have 0 as parent, where shapes have kXmlUnset.
  frame->parent = shape->parent == kXmlUnset ? 0 : shape->parent;
  std::string id;
  bool found = false;
  if (token.kind == xmlKindStartTag) {
    const int32_t depth = token.depth;
    DXmlToken t;
    for (;;) {
      QRESULT rc = NextToken(context, &t);
      if (rc != kOk) return rc;
      if (IsEndOf(t, depth)) break;
      if (IsOpen(t) && TokenIs(t, "c:chart")) id = AttributeText(t, "r:id", &found);
      rc = SkipContent(context, t);
      if (rc != kOk) return rc;
    }
  }
  // Ids and names that do not fit the frame's fields leave the chart out.
  if (!found || id.empty() || id.size() >= sizeof(frame->relationship)) return kOk;
  std::memcpy(frame->relationship, id.c_str(), id.size() + 1);
  if (relationships_ == nullptr) return kOk;
  char* name = nullptr;
  QRESULT rc = relationships_->FindTargetById(id.c_str(), &name, 1);
  if (rc != kOk) return rc;
  if (name == nullptr) return kOk;
  const size_t length = std::strlen(name);
  // The strict comparison leaves room for the terminator, which is copied along with the text.
  if (length < sizeof(frame->name)) {
    std::memcpy(frame->name, name, length + 1);
    charts_.push_back(std::move(frame));
  }
  std::free(name);
  return kOk;
}

// Each attribute maps one scheme colour to another: bg1="lt1" stores the index of lt1 in the entry
// of bg1. Names that give no index inside the map are passed over, and entries not named keep
// their value.
QRESULT DXmlSlidePart::ReadColourMap(const DXmlToken& token) {
  for (uint32_t i = 0; i < token.attributeCount; ++i) {
    const DXmlAttribute& a = token.attributes[i];
    const std::string_view name(a.name, a.nameLength);
    if (name.find(':') != std::string_view::npos) continue;  // namespace declarations
    const uint32_t index = SchemeColourIndex(name);
    if (index < kColourMapSize)
      colour_map_[index] = SchemeColourIndex(std::string_view(a.value, a.valueLength));
  }
  return kOk;
}

// Reads a master's list of layouts as pairs of id and relationship id; FindLayoutId searches them.
// An empty list element is valid and adds nothing.
QRESULT DXmlSlidePart::ReadLayoutIdList(DXmlReadContext* context, const DXmlToken& token) {
  if (token.kind != xmlKindStartTag) return kOk;
  const int32_t depth = token.depth;
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
    if (IsOpen(t) && TokenIs(t, "p:sldLayoutId")) {
      bool has_id = false;
      const std::string text = AttributeText(t, "id", &has_id);
      uint64_t id = std::strtoull(text.c_str(), nullptr, 10);
      const std::string relationship = AttributeText(t, "r:id");
      // The id is optional: a layout without one gets an id of its own, unique in the process,
      // below those given to masters without one.
      static uint32_t next_unnamed = 0xFFFEFFFFu;
      // The first layout without an id gets 0xFFFEFFFF and the next 0xFFFEFFFE. Once 0xF0000000
      // has been given out the count starts again at the top.
      if (!has_id && t.attributeCount != 0) {
        id = next_unnamed--;
        if (next_unnamed < 0xF0000000u) next_unnamed = 0xFFFEFFFFu;
      } else if (text.empty() || text[0] < '0' || text[0] > '9') {
        return lndmErrInvalidXml;
      }
      // Layout ids lie from 0x80000000 to 0xFFFFFFFF. The comparison is made in 64 bits, so that a
      // longer number is refused instead of being cut to a valid one.
      if (t.attributeCount == 0 || id < 0x80000000ull || id > 0xFFFFFFFFull ||
          relationship.empty())
        return lndmErrInvalidXml;
      layouts_.push_back(LayoutEntry{uint32_t(id), relationship});
    }
    rc = SkipContent(context, t);
    if (rc != kOk) return rc;
  }
}

// The new record is handed to the part before anything is read into it, so the error returns below
// have nothing to free. It starts zeroed, and a kind of 0 means that no reference or supported
// fill was found.
QRESULT DXmlSlidePart::ReadBackground(DXmlReadContext* context, const DXmlToken& token) {
  SetBackgroundRecord(nullptr);
  auto* background = static_cast<DXmlBackground*>(std::calloc(1, sizeof(DXmlBackground)));
  if (background == nullptr) return lndmErrMemoryError;
  SetBackgroundRecord(background);
  if (!(IsStart(token) && TokenIs(token, "p:bg"))) return lndmErrInvalidXml;
  background->offset = token.start;
  const int32_t depth = token.depth;
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
    if (IsOpen(t) && TokenIs(t, "p:bgRef")) {
      // kind collects bits: 0x200 for a style reference, 0x100 solid, 0x80 pattern, 0x10 gradient
      // and 0x1 picture.
      background->kind |= 0x200;
      rc = ReadStyleReference(context, t, &background->reference, &background->reference_colour);
      if (rc != kOk) return rc;
      continue;
    }
    if (!(IsStart(t) && TokenIs(t, "p:bgPr"))) {
      rc = SkipContent(context, t);
      if (rc != kOk) return rc;
      continue;
    }
    const int32_t pr = t.depth;
    for (;;) {
      rc = NextToken(context, &t);
      if (rc != kOk) return rc;
      if (IsEndOf(t, pr)) break;
      if (!IsOpen(t)) continue;
      // The fill readers use up their element just as SkipContent does, so none of these branches
      // skips afterwards.
      if (TokenIs(t, "a:solidFill")) {
        background->kind |= 0x100;
        rc = ReadSolidFillElement(context, t, &background->properties, &background->first);
      } else if (TokenIs(t, "a:blipFill")) {
        background->kind |= 0x1;
        rc = ReadPictureFill(context, t, true, &background->properties);
      } else if (TokenIs(t, "a:pattFill")) {
        background->kind |= 0x80;
        rc = ReadPatternFill(context, t, &background->properties, &background->first);
      } else if (TokenIs(t, "a:gradFill")) {
        background->kind |= 0x10;
        rc = ReadGradientFillElement(context, t, &background->properties, &background->first,
                                     &background->second);
      } else {
        rc = SkipContent(context, t);
      }
      if (rc != kOk) return rc;
    }
  }
}

// The index counts the charts that were kept, in reading order, and is not a shape index. The
// frame still belongs to the part and is gone after ResetShapes.
QRESULT DXmlSlidePart::GetChartFrame(uint32_t index, DXmlChartFrame** frame) {
  if (frame == nullptr) return lndmErrNULLPointer;
  if (index >= charts_.size()) return generalErrIndexOutOfRange;
  *frame = charts_[index].get();
  return kOk;
}

// Reads the grid, the rows and the cells of one table. a:tbl is entered, not skipped, so its
// children arrive in the same loop as the children of a:graphicData. The table joins tables_ only
// after it was read without error; cell positions are worked out later, in CreateCellShapes.
QRESULT DXmlSlidePart::ReadTable(DXmlReadContext* context, const DXmlToken& token,
                                 DXmlSlideShape* shape) {
  DXmlTable table;
  // EMU become units of 1/576 inch, so 914400 gives 576. The limit of 0x3FFFFFFF lets two such
  // values be added or subtracted within 32 bits.
  auto master = [](int64_t emu) { return int32_t(std::clamp<int64_t>(emu * 10 / 15875, -0x3FFFFFFF, 0x3FFFFFFF)); };
  table.left = master(shape->rect[1]);
  table.top = master(shape->rect[0]);
  table.frame_height = master(shape->rect[2]) - table.top;
  table.offset = token.start;
  if (token.kind != xmlKindStartTag) return kOk;
  const int32_t depth = token.depth;
  DXmlToken t;
  uint32_t row_count = 0, column = 0;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) break;
    if (!IsOpen(t)) continue;
    if (TokenIs(t, "a:tbl") && IsStart(t)) continue;  // its children are read here
    if (IsOpen(t) && TokenIs(t, "a:tblPr")) {
      static constexpr const char* kFlags[6] = {"bandCol", "firstCol", "firstRow",
                                                "lastCol", "lastRow",  "bandRow"};
      static constexpr uint32_t kSlots[6] = {kTableBandCol, kTableFirstCol, kTableFirstRow,
                                             kTableLastCol, kTableLastRow, kTableBandRow};
      for (int k = 0; k < 6; ++k) {
        const std::string v = AttributeText(t, kFlags[k]);
        // The first character decides, so "1" and "true" switch a flag on.
        if (!v.empty() && (v[0] == '1' || v[0] == 'T' || v[0] == 't')) table.flags[kSlots[k]] = 1;
      }
      if (!IsStart(t)) continue;
      const int32_t pr = t.depth;
      for (;;) {
        rc = NextToken(context, &t);
        if (rc != kOk) return rc;
        if (IsEndOf(t, pr)) break;
        if (IsStart(t) && TokenIs(t, "a:tableStyleId")) {
          const int32_t id_depth = t.depth;
          std::string id;
          for (;;) {
            rc = NextToken(context, &t);
            if (rc != kOk) return rc;
            if (IsEndOf(t, id_depth)) break;
            // The id's text may come in several tokens, so the pieces are joined.
            if (t.kind == xmlKindText) id.append(t.text, t.textLength);
          }
          // A longer id than a style can have names no style.
          table.style_id = id.size() <= DXmlTable::kMaxStyleId ? id : std::string("?");
        } else {
          rc = SkipContent(context, t);
          if (rc != kOk) return rc;
        }
      }
    } else if (IsStart(t) && TokenIs(t, "a:tblGrid")) {
      const int32_t grid = t.depth;
      for (;;) {
        rc = NextToken(context, &t);
        if (rc != kOk) return rc;
        if (IsEndOf(t, grid)) break;
        if (IsOpen(t) && TokenIs(t, "a:gridCol")) {
          bool present = false;
          const uint32_t w = AttributeDecimal(t, "w", &present);
          if (present && table.columns.size() < DXmlTable::kMaxGrid)
            table.columns.push_back(master(w));
        }
        rc = SkipContent(context, t);
        if (rc != kOk) return rc;
      }
    } else if (TokenIs(t, "a:tr")) {
      bool present = false;
      const uint32_t h = AttributeDecimal(t, "h", &present);
      // Rows past the grid limit are not stored but are still counted, which gives their cells a
      // row number that the check below turns away.
      if (table.rows.size() < DXmlTable::kMaxGrid) table.rows.push_back(master(h));
      ++row_count;
      column = 0;
      if (!IsStart(t)) continue;
      const int32_t tr = t.depth;
      for (;;) {
        rc = NextToken(context, &t);
        if (rc != kOk) return rc;
        if (IsEndOf(t, tr)) break;
        if (!IsStart(t) || !TokenIs(t, "a:tc")) {
          rc = SkipContent(context, t);
          if (rc != kOk) return rc;
          continue;
        }
        // Counted before looking for a merge, so that a covered cell keeps its place in the grid:
        // after a gridSpan of 2 in column 0 and its hMerge cell in column 1, the next cell is in
        // column 2.
        ++column;
        DXmlTableCell cell{};
        cell.row_span = cell.column_span = 1;
        bool continuation = false;
        for (uint32_t a = 0; a < t.attributeCount; ++a) {
          const std::string_view name(t.attributes[a].name, t.attributes[a].nameLength);
          const std::string value(t.attributes[a].value, t.attributes[a].valueLength);
          if (name == "hMerge" || name == "vMerge") {
            continuation = true;
            break;
          }
          if (name == "rowSpan") cell.row_span = ParseDecimal(value.c_str());
          if (name == "gridSpan") cell.column_span = ParseDecimal(value.c_str());
        }
        cell.element = t.start;
        cell.text_body = kXmlUnset;
        cell.row = row_count - 1;
        cell.column = column - 1;
        // Covered cells and those outside the grid are skipped; the spanning cell stands for the
        // covered ones.
        if (continuation || cell.row >= DXmlTable::kMaxGrid || cell.column >= DXmlTable::kMaxGrid) {
          rc = SkipContent(context, t);
        } else {
          rc = ReadTableCell(context, t, &cell);
          if (rc == kOk) table.AddCell(cell);
        }
        if (rc != kOk) return rc;
      }
    } else {
      rc = SkipContent(context, t);
      if (rc != kOk) return rc;
    }
  }
  tables_.push_back(std::move(table));
  return kOk;
}

// Reads the text offset and the cell's own anchor, borders and fill. What the cell does not give
// stays zero from its initialisation, which sets it apart from a value given explicitly.
QRESULT DXmlSlidePart::ReadTableCell(DXmlReadContext* context, const DXmlToken& token,
                                     DXmlTableCell* cell) {
  static constexpr const char* kBorders[4] = {"a:lnL", "a:lnR", "a:lnT", "a:lnB"};
  const int32_t depth = token.depth;
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk || IsEndOf(t, depth)) return rc;
    if (IsStart(t) && TokenIs(t, "a:txBody")) {
      cell->text_body = t.start;
      rc = SkipContent(context, t);
    } else if (IsOpen(t) && TokenIs(t, "a:tcPr")) {
      bool given = false;
      const std::string anchor = AttributeText(t, "anchor", &given);
      // The anchor is 2 for centre, 3 for bottom and 1 for other given values; 0 means that the
      // cell says nothing.
      if (given) cell->anchor = anchor == "ctr" ? 2 : anchor == "b" ? 3 : 1;
      if (!IsStart(t)) continue;
      const int32_t pr = t.depth;
      for (;;) {
        rc = NextToken(context, &t);
        if (rc != kOk) return rc;
        if (IsEndOf(t, pr)) break;
        if (!IsOpen(t)) continue;
        int border = -1;
        for (int k = 0; k < 4; ++k) {
          if (IsStart(t) && TokenIs(t, kBorders[k])) border = k;
        }
        if (border >= 0) {
          const uint32_t w = AttributeDecimal(t, "w");
          // A border of width 0 is left unset. For others the width stays in EMU, limited to what
          // a signed 32-bit field can hold.
          if (w == 0) {
            rc = SkipContent(context, t);
          } else {
            DXmlCellBorder& b = cell->borders[border];
            b.set = 1;
            b.width = int32_t(w > 0x7FFFFFFF ? 0x7FFFFFFF : w);
            const int32_t ln = t.depth;
            for (;;) {
              rc = NextToken(context, &t);
              if (rc != kOk || IsEndOf(t, ln)) break;
              // Only a solid line colour is read; with another kind of line fill the border is
              // still set, but its colour stays as it was.
              rc = IsOpen(t) && TokenIs(t, "a:solidFill") ? ReadSolidFillElement(context, t, nullptr, &b.colour)
                                                          : SkipContent(context, t);
              if (rc != kOk) break;
            }
          }
        } else if (TokenIs(t, "a:solidFill")) {
          rc = ReadSolidFillElement(context, t, nullptr, &cell->fill);
          cell->fill_set = 1;
        } else if (TokenIs(t, "a:gradFill")) {
          // A cell has a single fill colour, so just the first colour slot of the gradient is
          // filled and the second is turned down with null.
          rc = ReadGradientFillElement(context, t, nullptr, &cell->fill, nullptr);
          cell->fill_set = 1;
        } else if (TokenIs(t, "a:noFill")) {
          // An explicit no-fill keeps the style's fill away.
          cell->fill = DXmlColour{};
          cell->fill_set = 2;
          rc = SkipContent(context, t);
        } else {
          rc = SkipContent(context, t);
        }
        if (rc != kOk) return rc;
      }
    } else {
      rc = SkipContent(context, t);
    }
    if (rc != kOk) return rc;
  }
}

// Turns the table cells into shapes, once for each load. The layout and the table style have to be
// applied first, because each shape takes a copy of its cell and would not see later changes to
// the table.
QRESULT DXmlSlidePart::CreateCellShapes(const DXmlTableStylePart* styles) {
  if (cells_made_) return kOk;
  // Set before the work starts, so that a call after a failure does not add again the cells that
  // were already made.
  cells_made_ = 1;
  static uint32_t next_cell_id = 250;
  DXmlReadContext context = ReadContext();
  for (DXmlTable& table : tables_) {
    table.LayoutCells();
    const DXmlTableStyle* style = nullptr;
    if (styles != nullptr && !table.style_id.empty() && styles->FindStyle(table.style_id, &style))
      table.ApplyStyle(*style, context);
    for (const DXmlTableCell& cell : table.cells) {
      std::unique_ptr<DXmlSlideShape> shape(new (std::nothrow) DXmlSlideShape());
      if (!shape) return lndmErrMemoryError;
      shape->cell = cell;
      shape->element = cell.element;
      shape->kind = kShapeKindTableCell;
      shape->parent = kXmlUnset;
      shape->placeholder_type = kXmlUnset;
      shape->text_body = cell.text_body;
      shape->list_style = kXmlUnset;
      shape->flags = kShapeTextBox;
      for (;;) {
        // The counter is shared by all slide parts and starts at 250. Ids that a shape of this
        // part already has are passed over: with 250 and 251 taken, the first cell gets 252. Zero
        // is left out when the counter wraps.
        const uint32_t id = next_cell_id++;
        bool used = id == 0;
        for (const auto& s : shapes_) used = used || s->id == id;
        if (!used) {
          shape->id = id;
          break;
        }
      }
      QRESULT rc = AddShape(std::move(shape));
      if (rc != kOk) return rc;
    }
  }
  return kOk;
}

// Spreads the table's leftover height over its rows, once the text heights of the cells are
// measured. Rows whose text needs more than they have share it by their shortfall: 60 left over
// and shortfalls of 10, 20 and 0 add 20, 40 and 0. If no row falls short, each gets an equal part,
// rounded down. Only the cell copies in the shapes move; the table's own rows and cells stay as
// they were.
void DXmlSlidePart::DistributeRows(DXmlTable* table) {
  const size_t rows = table->rows.size();
  if (rows == 0) return;  // a table without rows has nothing to grow
  std::vector<int64_t> need(rows, 0), current(rows, 0), extra(rows, 0), added(rows, 0);
  std::vector<DXmlSlideShape*> cells;
  for (auto& s : shapes_) {
    if (s->kind != kShapeKindTableCell) continue;
    // Cells belong to this table when their a:tc lies inside it (tables do not nest).
    bool mine = false;
    for (const DXmlTableCell& c : table->cells) mine = mine || c.element == s->cell.element;
    if (!mine) continue;
    cells.push_back(s.get());
    const DXmlTableCell& c = s->cell;
    // Cells that span several rows do not say which row needs the height, so they are left out of
    // the measuring.
    if (c.row_span == 1 && c.row < rows) {
      need[c.row] = std::max<int64_t>(need[c.row], c.measured);
      current[c.row] = c.bottom - c.top;
    }
  }
  int64_t extra_sum = 0;
  for (size_t r = 0; r < rows; ++r) {
    extra[r] = std::max<int64_t>(0, need[r] - current[r]);
    extra_sum += extra[r];
  }
  const int64_t free = table->LeftoverHeight();
  for (size_t r = 0; r < rows; ++r)
    added[r] = extra_sum > 0 ? int64_t(double(free) * double(extra[r]) / double(extra_sum))
                             : free / int64_t(rows);
  for (DXmlSlideShape* s : cells) {
    DXmlTableCell& c = s->cell;
    // The top moves down by what the rows above gained, and the bottom also by what the cell's own
    // rows gained. In the example the cell in row 1 has its top moved by 20 and its bottom by 60.
    // A span of 0 counts as 1.
    int64_t above = 0, spanned = 0;
    for (size_t r = 0; r < rows; ++r) {
      if (r < c.row) above += added[r];
      if (r >= c.row && r < c.row + std::max(1u, c.row_span)) spanned += added[r];
    }
    c.top = int32_t(std::min<int64_t>(c.top + above, 0x3FFFFFFF));
    c.bottom = int32_t(std::min<int64_t>(c.bottom + above + spanned, 0x3FFFFFFF));
  }
}

// Entry 0 is not copied and keeps this part's value. The source needs kColourMapSize entries.
void DXmlSlidePart::CopyColorMap(const uint32_t* source) {
  for (uint32_t i = 1; i < kColourMapSize; ++i) colour_map_[i] = source[i];
}

// Says which placeholder of a master stands behind one of a given type. A body or subtitle serves
// all content kinds, so a chart finds the body, and the two title kinds serve each other. The
// remaining types, such as the date or footer, need the same type.
bool DXmlSlidePart::PlaceholderServes(uint32_t master_type, uint32_t type) {
  switch (master_type) {
    case kPhBody:
    case kPhSubTitle:
      return type == kPhBody || type == kPhChart || type == kPhClipArt || type == kPhDgm ||
             type == kPhMedia || type == kPhObj || type == kPhPic || type == kPhSldImg ||
             type == kPhSubTitle || type == kPhTbl;
    case kPhCtrTitle:
    case kPhTitle:
      return type == kPhCtrTitle || type == kPhTitle;
    default:
      return master_type == type;
  }
}

// Masters are searched by type and other parts by placeholder index; the first match in reading
// order wins. When there is none, masters and layouts answer kOk with a null shape and other parts
// give an error, so callers have to check both.
QRESULT DXmlSlidePart::FindPlaceholder(uint32_t index, uint32_t type, DXmlSlideShape** shape) {
  if (shape == nullptr) return lndmErrNULLPointer;
  *shape = nullptr;
  for (const auto& s : shapes_) {
    if (!(s->flags & kShapePlaceholder)) continue;
    const bool match = kind_ == kSlidePartMaster ? PlaceholderServes(s->placeholder_type, type)
                                                 : s->placeholder_index == index;
    if (match) {
      *shape = s.get();
      return kOk;
    }
  }
  return kind_ == kSlidePartMaster || kind_ == kSlidePartLayout ? kOk : lndmErrXmlShapeNotFound;
}

// Shared by the title and body styles, each with its own cache of nine levels. If the part has no
// such style the call succeeds without touching the outputs. An entry is cleared before reading
// and marked loaded only on success, so a partly read level is never handed out.
QRESULT DXmlSlidePart::StyleLevelOf(StyleLevel* cache, uint32_t offset, uint32_t level,
                                    DPresParaFormat* paragraph, DPresRunFormat* run) {
  if (offset == kXmlUnset) return kOk;
  if (level > 8) return lndmErrInvalidStyleIndex;
  if (paragraph == nullptr) return lndmErrNULLPointer;
  StyleLevel& entry = cache[level];
  if (!entry.loaded) {
    entry = StyleLevel{};
    DXmlReadContext context = ReadContext();
    QRESULT rc = ReadListStyleLevel(&context, level, offset, &entry.paragraph, &entry.run);
    if (rc != kOk) return rc;
    entry.loaded = 1;
  }
  *paragraph = entry.paragraph;
  if (run != nullptr) *run = entry.run;
  return kOk;
}

QRESULT DXmlSlidePart::GetTitleStyleLevel(uint32_t level, DPresParaFormat* paragraph,
                                          DPresRunFormat* run) {
  return StyleLevelOf(title_cache_, title_style_, level, paragraph, run);
}

QRESULT DXmlSlidePart::GetBodyStyleLevel(uint32_t level, DPresParaFormat* paragraph,
                                         DPresRunFormat* run) {
  return StyleLevelOf(body_cache_, body_style_, level, paragraph, run);
}

// Goes from part name to relationship id and from there to the layout's entry. Failures, including
// bad arguments, all come back as lndmErrSlideNotFound.
QRESULT DXmlSlidePart::FindLayoutId(const char* layout_name, uint32_t* id) {
  if (relationships_ == nullptr || layout_name == nullptr || id == nullptr)
    return lndmErrSlideNotFound;
  const char* relationship = nullptr;
  if (relationships_->FindIdByTarget(layout_name, &relationship) != kOk) return lndmErrSlideNotFound;
  for (const LayoutEntry& e : layouts_) {
    if (e.relationship == relationship) {
      *id = e.id;
      return kOk;
    }
  }
  return lndmErrSlideNotFound;
}

// Moves stored offsets that lie behind an edit, so that elements can still be read from them
// without a new scan. An element that starts exactly at position stays: 30 bytes inserted at 200
// leave 200 alone and take 201 to 231.
void DXmlSlidePart::ShiftOffsets(uint32_t position, int32_t delta) {
  auto shift = [&](uint32_t* offset) {
    if (*offset != kXmlUnset && *offset > position) *offset = uint32_t(int64_t(*offset) + delta);
  };
  for (auto& s : shapes_) {
    shift(&s->element);
    shift(&s->text_body);
    shift(&s->list_style);
    for (DXmlParagraphEntry& p : s->paragraphs) shift(&p.properties);
    for (DXmlRunEntry& r : s->runs) shift(&r.properties);
  }
  // A cell is held twice, as a copy in its shape and in its table, so both sets of offsets have to
  // move.
  for (auto& s : shapes_) {
    if (s->kind == kShapeKindTableCell) {
      shift(&s->cell.element);
      shift(&s->cell.text_body);
    }
  }
  for (DXmlTable& t : tables_) t.Shift(position, delta);
  shift(&title_style_);
  shift(&body_style_);
  shift(&other_style_);
  shift(&timing_);
  ShiftTimingOffsets(position, delta);
}

QRESULT DXmlSlidePart::OnShift(uint32_t position, int32_t delta, uint32_t /*removed*/) {
  // A replayed edit at or behind p:timing leaves the animation index to be read again.
  if (timing_ != kXmlUnset && position >= timing_) timing_stale_ = 1;
  ShiftOffsets(position, delta);
  return kOk;
}

// A replay reports only that something changed, not which shape was affected, so the index of each
// one is dropped.
void DXmlSlidePart::DropAllIndexes() {
  for (auto& s : shapes_) DropIndex(s.get());
}

// The shapes are not parsed again; the shifts made during the replay keep their offsets right. The
// timing index is rebuilt only if an edit at or behind the timing marked it stale. *changed is
// reported even when the replay failed.
QRESULT DXmlSlidePart::Undo(uint8_t* changed) {
  uint8_t local = 0;
  QRESULT rc = DXmlCommonPart::Undo(&local);
  if (rc == kOk && local) DropAllIndexes();
  if (rc == kOk && timing_stale_) rc = BuildTimingIndex();
  if (changed != nullptr) *changed = local;
  return rc;
}

// Follows the same order as Undo: replay, drop the shape indexes, then rebuild the timing index if
// it is stale.
QRESULT DXmlSlidePart::Redo(uint8_t* changed) {
  uint8_t local = 0;
  QRESULT rc = DXmlCommonPart::Redo(&local);
  if (rc == kOk && local) DropAllIndexes();
  if (rc == kOk && timing_stale_) rc = BuildTimingIndex();
  if (changed != nullptr) *changed = local;
  return rc;
}

}  // namespace slides
