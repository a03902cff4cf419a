/*
 * Reads a theme or theme override part in two stages. Parse walks the part once from its start,
 * keeping the scheme colours, the two font indices and only the offsets of the format scheme's
 * style lists. GetLineStyle and GetFillStyle later go back to those offsets and read the wanted
 * child into a shape record, so they find nothing until Parse has run. All reading shares the
 * part's one tokenizer, and a style request moves it away from wherever it stood. Picture fills
 * also need the relationships and the picture registry to be set.
 */
#include "slides/pptx/DXmlThemePart.h"

#include <cstdlib>
#include <string>

#include "slides/ppt/DShapeRecord.h"
#include "slides/pptx/DXmlDrawingReaders.h"
#include "slides/pptx/DXmlModelTables.h"
#include "slides/pptx/DXmlRelationshipPart.h"

namespace slides {

namespace {

struct SlotName {
  const char* name;
  uint32_t slot;
};
// The slot of each entry is an index into colours_, so this table and the enum in the header have
// to agree.
constexpr SlotName kSlots[] = {
    {"a:dk1", DXmlThemePart::kDk1},         {"a:lt1", DXmlThemePart::kLt1},
    {"a:dk2", DXmlThemePart::kDk2},         {"a:lt2", DXmlThemePart::kLt2},
    {"a:accent1", DXmlThemePart::kAccent1}, {"a:accent2", DXmlThemePart::kAccent2},
    {"a:accent3", DXmlThemePart::kAccent3}, {"a:accent4", DXmlThemePart::kAccent4},
    {"a:accent5", DXmlThemePart::kAccent5}, {"a:accent6", DXmlThemePart::kAccent6},
    {"a:hlink", DXmlThemePart::kHlink},     {"a:folHlink", DXmlThemePart::kFolHlink},
};

}  // namespace

// Each method builds its own context, but all of them point to the same tokenizer_, so a nested
// reader goes on exactly where its caller stopped. Theme and colour map are null here: while the
// theme itself is being read there is nothing to resolve scheme colours against.
#define QRN_THEME_CONTEXT \
  DXmlReadContext context { &tokenizer_, part_buffer_, font_table_, nullptr, nullptr }

// Several numbers share a slot, since the text and background numbers (13, 14, 16, 17) name the
// same colours as the light and dark ones. For example, scheme 4 gives colours_[4 + 4 - 1], which
// is slot 7, kAccent4. Numbers without a case, such as 0 or 15, give kUnknownColour.
uint32_t DXmlThemePart::GetColor(uint32_t scheme) const {
  switch (scheme) {
    case 1: case 2: case 3: case 4: case 5: case 6:
      return colours_[kAccent1 + scheme - 1];
    case 7: case 13: return colours_[kLt1];
    case 8: case 14: return colours_[kLt2];
    case 9: return colours_[kFolHlink];
    case 10: return colours_[kHlink];
    case 11: case 16: return colours_[kDk1];
    case 12: case 17: return colours_[kDk2];
    default: return kUnknownColour;
  }
}

QRESULT DXmlThemePart::Parse() {
  QRN_THEME_CONTEXT;
  QRESULT rc = StartAt(&context, 0);
  if (rc != kOk) return rc;
  DXmlToken t;
  for (;;) {
    // The tokenizer is asked directly so that the end of input can be told from malformed XML: a
    // well-formed part without a theme root is reported as not recognized, not as invalid.
    const QRESULT r = tokenizer_.NextToken(&t);
    if (r == xmlResultEndOfInput) return lndmErrFileNotRecognized;
    if (r != xmlResultOk) return r == xmlResultNoMemory ? QRESULT(lndmErrMemoryError) : QRESULT(lndmErrInvalidXml);
    if (t.kind == xmlKindStartTag && (TokenIs(t, "a:theme") || TokenIs(t, "a:themeOverride")))
      break;
  }
  // Kept apart because t is overwritten by the tokens that follow, while the end of the root is
  // recognized by this depth.
  const int32_t depth = t.depth;
  // An override has no a:themeElements level; its schemes are direct children of the root, so the
  // root's own depth ends the read.
  if (TokenIs(t, "a:themeOverride")) return ReadElements(depth);
  for (;;) {
    rc = NextToken(&context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
    if (IsStart(t) && TokenIs(t, "a:themeElements")) {
      rc = ReadElements(t.depth);
    } else {
      rc = SkipContent(&context, t);
    }
    if (rc != kOk) return rc;
  }
}

// The depth is that of the element whose children are read, and its end tag ends the loop. Schemes
// may come in any order, and one that is absent leaves its fields as they were.
QRESULT DXmlThemePart::ReadElements(int32_t depth) {
  QRN_THEME_CONTEXT;
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(&context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
    if (!IsStart(t)) continue;
    if (TokenIs(t, "a:clrScheme")) {
      rc = ReadColourScheme(t.depth);
    } else if (TokenIs(t, "a:fontScheme")) {
      rc = ReadFontScheme(t.depth);
    } else if (TokenIs(t, "a:fmtScheme")) {
      const int32_t scheme_depth = t.depth;
      for (;;) {
        rc = NextToken(&context, &t);
        if (rc != kOk || IsEndOf(t, scheme_depth)) break;
        // Only the position of the list's own tag is noted. FindListChild restarts the tokenizer
        // there and expects that tag as its first token, so the offset must not point past it.
        if (TokenIs(t, "a:bgFillStyleLst")) bg_fill_styles_ = t.start;
        if (TokenIs(t, "a:effectStyleLst")) effect_styles_ = t.start;
        if (TokenIs(t, "a:fillStyleLst")) fill_styles_ = t.start;
        if (TokenIs(t, "a:lnStyleLst")) line_styles_ = t.start;
        // Passing over the list's content keeps its nested elements from being taken for further
        // lists.
        rc = SkipContent(&context, t);
        if (rc != kOk) break;
      }
    } else {
      rc = SkipContent(&context, t);
    }
    if (rc != kOk) return rc;
  }
}

QRESULT DXmlThemePart::ReadColourScheme(int32_t depth) {
  QRN_THEME_CONTEXT;
  // A slot the scheme does not state therefore reads as 0, not as a colour left from an earlier
  // read.
  for (uint32_t& c : colours_) c = 0;
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(&context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
    bool read = false;
    for (const SlotName& s : kSlots) {
      if (IsOpen(t) && TokenIs(t, s.name)) {
        rc = ReadColourValue(&context, t, &colours_[s.slot]);
        read = true;
        break;
      }
    }
    if (!read) rc = SkipContent(&context, t);
    if (rc != kOk) return rc;
  }
}

// The a:majorFont and a:minorFont elements are entered, not skipped, so their children come
// through this same loop. Between their start and end tags target points to the field to fill;
// outside them it is null and an a:latin is passed over.
QRESULT DXmlThemePart::ReadFontScheme(int32_t depth) {
  QRN_THEME_CONTEXT;
  DXmlToken t;
  uint32_t* target = nullptr;
  int32_t font_depth = -1;
  for (;;) {
    QRESULT rc = NextToken(&context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
    // The end tag of the current font element closes its scope, so that nothing after it can
    // overwrite the font just read.
    if (t.kind == xmlKindEndTag && t.depth == font_depth) {
      target = nullptr;
      continue;
    }
    if (IsStart(t) && (TokenIs(t, "a:majorFont") || TokenIs(t, "a:minorFont"))) {
      target = TokenIs(t, "a:majorFont") ? &major_font_ : &minor_font_;
      font_depth = t.depth;
      continue;
    }
    if (target != nullptr && IsOpen(t) && TokenIs(t, "a:latin")) {
      uint32_t index = 0;
      bool found = false;
      rc = ReadFontAttributes(&context, t, &index, &found);
      if (rc == kOk && found) {
        *target = index;
        // A theme face that states no kind at all (neither pitchFamily nor panose, as many
        // themes name Calibri) is taken as variable-pitch swiss, the kind the device's font
        // mapper serves a request without family bits with: a face the device lacks is then
        // matched by a sans serif face rather than by the roman default of an unknown name.
        if (AttributeText(t, "pitchFamily").empty() && AttributeText(t, "panose").empty())
          context.fonts->SetKindIfUnknown(index, 0x22);
      }
    }
    // Reached for a:latin as well as for the elements not used here, such as the faces for other
    // scripts, so the loop sees direct children only.
    if (rc == kOk) rc = SkipContent(&context, t);
    if (rc != kOk) return rc;
  }
}

// Positions the tokenizer after the n-th child (from 1) of the list element at offset, the
// child's token in *child; *found stays false when the list has fewer children.
static QRESULT FindListChild(DXmlReadContext* context, uint32_t offset, uint32_t n,
                             DXmlToken* child, bool* found) {
  *found = false;
  QRESULT rc = StartAt(context, offset);
  DXmlToken t;
  if (rc == kOk) rc = NextToken(context, &t);
  // With no start tag at the offset there are no children to look through, and the caller sees
  // *found still false.
  if (rc != kOk || t.kind != xmlKindStartTag) return rc;
  const int32_t depth = t.depth;
  uint32_t seen = 0;
  for (;;) {
    rc = NextToken(context, child);
    // At the list's end rc is kOk and *child holds the end tag, so callers must test found before
    // they use the child.
    if (rc != kOk || IsEndOf(*child, depth)) return rc;
    // Only direct children count, as the content of those before the n-th is skipped. For n 2 the
    // first child makes seen 1 and is passed over; the second makes it 2 and is returned with its
    // content still unread, for the caller's element reader.
    if (IsOpen(*child) && ++seen == n) {
      *found = true;
      return kOk;
    }
    rc = SkipContent(context, *child);
    if (rc != kOk) return rc;
  }
}

QRESULT DXmlThemePart::GetLineStyle(uint32_t n, DShapeRecord* shape,
                                    const DXmlReadContext* reference) {
  if (n == 0 || line_styles_ == kXmlUnset || shape == nullptr) return kOk;
  // The theme passes itself for looking up scheme colours, while the colour map and the
  // placeholder colour come from the referring shape's context, so one style can give different
  // colours to different shapes.
  DXmlReadContext context{&tokenizer_, part_buffer_, font_table_, this,
                          reference != nullptr ? reference->colour_map : nullptr,
                          reference != nullptr ? reference->placeholder_colour : nullptr};
  DXmlToken t;
  bool found = false;
  QRESULT rc = FindListChild(&context, line_styles_, n, &t, &found);
  if (rc != kOk || !found || !TokenIs(t, "a:ln")) return rc;
  return ReadLineElement(&context, t, shape);
}

QRESULT DXmlThemePart::GetFillStyle(uint32_t n, DShapeRecord* shape, DXmlColour* colour,
                                    const DXmlReadContext* reference) {
  // Index 1003 becomes child 3 of the background list, while 3 is child 3 of the ordinary fill
  // list.
  const uint32_t list = n >= 1001 ? bg_fill_styles_ : fill_styles_;
  const uint32_t index = n >= 1001 ? n - 1000 : n;
  if (index == 0 || list == kXmlUnset) return kOk;
  DXmlReadContext context{&tokenizer_, part_buffer_, font_table_, this,
                          reference != nullptr ? reference->colour_map : nullptr,
                          reference != nullptr ? reference->placeholder_colour : nullptr};
  DXmlToken t;
  bool found = false;
  QRESULT rc = FindListChild(&context, list, index, &t, &found);
  if (rc != kOk || !found) return rc;
  if (TokenIs(t, "a:solidFill")) {
    DXmlColour c{};
    rc = ReadSolidFillElement(&context, t, shape, &c);
    if (rc == kOk && colour != nullptr) {
      // The colour is resolved while the reference's map and placeholder colour are at hand, then
      // handed out as plain RGB. Its transforms are cleared because the resolved value already
      // includes them; left in, they could be applied a second time.
      ResolveDrawingColour(context, &c, 1);
      *colour = c;
      colour->kind = kColourRgb;
      colour->value = c.resolved;
      colour->transforms = DXmlColourTransforms{};
    }
    return rc;
  }
  if (TokenIs(t, "a:gradFill")) {
    DXmlColour first{}, second{};
    if (shape == nullptr) return ReadGradientFillElement(&context, t, nullptr, colour, nullptr);
    // These four fields belong to the shape, not to its fill. They are put back after the gradient
    // is read, even when reading fails, so that a style cannot change the shape's type, identity
    // or flags.
    const uint16_t type = shape->shape_type;
    const int32_t id = shape->shape_id;
    const uint32_t flags = shape->shape_flags;
    const uint32_t presence = shape->presence;
    rc = ReadGradientFillElement(&context, t, shape, &first, &second);
    shape->shape_type = type;
    shape->shape_id = id;
    shape->shape_flags = flags;
    shape->presence = presence;
    return rc;
  }
  if (TokenIs(t, "a:blipFill") && IsStart(t) && shape != nullptr) return ReadPictureFillStyle(&context, t, shape);
  return kOk;
}

QRESULT DXmlThemePart::ReadPictureFillStyle(DXmlReadContext* context, const DXmlToken& token,
                                            DShapeRecord* shape) {
  // The picture (a:blip r:embed through the theme's relationships); a:tile makes it a texture.
  std::string id;
  bool tiled = false;
  const int32_t depth = token.depth;
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) break;
    if (!IsOpen(t)) continue;
    if (TokenIs(t, "a:blip")) id = AttributeText(t, "r:embed");
    if (TokenIs(t, "a:tile")) tiled = true;
    rc = SkipContent(context, t);
    if (rc != kOk) return rc;
  }
  // Without an embedded picture id, or without the tables to look it up in, the record stays as it
  // is and the call still succeeds.
  if (id.empty() || relationships_ == nullptr || picture_registry_ == nullptr) return kOk;
  char* name = nullptr;
  QRESULT rc = relationships_->FindTargetById(id.c_str(), &name, 1);
  if (rc == lndmErrXmlRelationshipNotFound) return kOk;  // a picture that is not there: no fill
  uint32_t index = 0;
  if (rc == kOk && name != nullptr) rc = picture_registry_->Add(name, &index);
  if (rc == kOk && name != nullptr) {
    // Picture ids count from 1, as the renderer asks the model for id - 1.
    shape->properties[kSlotFillType] = {kPropertyPresent, tiled ? 2u : 3u, kThirdSet};
    // The registry's index 0 is thus stored as 1.
    shape->properties[kSlotFillBlip] = {kPropertyPresent | kPropertyBlipId, index + 1, 0};
  }
  std::free(name);
  return rc;
}

#undef QRN_THEME_CONTEXT

}  // namespace slides
