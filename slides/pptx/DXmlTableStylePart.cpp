/*
 * Reads a presentation's table styles from XML tokens into records that FindStyle hands out. The
 * constructor puts the built-in default first and Parse appends the part's styles behind it, which
 * gives failed lookups a record to fall back on. Parse finds the styles, ReadStyle their sections
 * and background, ReadSection the formats of one section. Each level reads up to its own end tag,
 * recognised by the depth saved before the token is reused, and passes errors up.
 */
#include "slides/pptx/DXmlTableStylePart.h"

#include "slides/pptx/DXmlModelTables.h"

namespace slides {

namespace {

// ReadStyle stores a section under the index of its name, so this list must keep the order of the
// enum that starts at kSectionNeCell.
constexpr const char* kSectionNames[kSections] = {
    "a:neCell", "a:seCell", "a:nwCell", "a:swCell", "a:firstCol", "a:lastCol", "a:firstRow",
    "a:lastRow", "a:band1H", "a:band2H", "a:band1V", "a:band2V", "a:wholeTbl",
};

// Reads the first colour choice inside the element at token (a:fill, a:ln) that a:solidFill
// holds.
QRESULT ReadSolidIn(DXmlReadContext* context, const DXmlToken& token, DXmlColour* colour) {
  // An element without content has no end tag to wait for; reading on would run into its siblings.
  if (token.kind != xmlKindStartTag) return kOk;
  const int32_t depth = token.depth;
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk || IsEndOf(t, depth)) return rc;
    if (IsOpen(t) && TokenIs(t, "a:solidFill")) {
      *colour = DXmlColour{};
      rc = ReadColourElement(context, t, colour);
    } else {
      rc = SkipContent(context, t);
    }
    if (rc != kOk) return rc;
  }
}

}  // namespace

bool DXmlStyleSection::Present() const {
  // A colour of kind 0 counts as not given.
  bool any = bold || italic || fill.kind || text.kind;
  for (const DXmlColour& b : borders) any = any || b.kind;
  return any;
}

DXmlTableStylePart::DXmlTableStylePart() {
  DXmlTableStyle style{};
  style.id = kDefaultStyleId;
  // Only the whole-table section is set, so the default gives its text and border colours just to
  // cells that have none yet.
  DXmlStyleSection& whole = style.sections[kSectionWholeTbl];
  whole.text.kind = kColourScheme;
  whole.text.value = 11;
  for (DXmlColour& b : whole.borders) {
    b.kind = kColourScheme;
    b.value = 16;
  }
  styles_.push_back(style);
}

// With a null style this is a plain test for the id, as Parse uses it; otherwise an unknown id
// yields the first style. The pointer goes into styles_ and holds only until a style is added.
bool DXmlTableStylePart::FindStyle(const std::string& id, const DXmlTableStyle** style) const {
  for (const DXmlTableStyle& s : styles_) {
    if (s.id == id) {
      if (style != nullptr) *style = &s;
      return true;
    }
  }
  if (style == nullptr || styles_.empty()) return false;
  *style = &styles_[0];
  return true;
}

QRESULT DXmlTableStylePart::Parse() {
  DXmlReadContext context{&tokenizer_, part_buffer_, font_table_, theme_part_, colour_map_};
  QRESULT rc = StartAt(&context, 0);
  DXmlToken t;
  bool empty = false;
  if (rc == kOk) rc = FindRoot(&context, "a:tblStyleLst", &t, &empty);
  if (rc != kOk || empty) return rc;
  const int32_t depth = t.depth;
  for (;;) {
    rc = NextToken(&context, &t);
    if (rc != kOk || IsEndOf(t, depth)) return rc;
    if (IsStart(t) && TokenIs(t, "a:tblStyle")) {
      bool present = false;
      const std::string id = AttributeText(t, "styleId", &present);
      // The first style with an id wins, and the default's id is taken from the start. A braced
      // GUID has 38 characters; styles with longer ids are passed over.
      if (present && id.size() <= 38 && !FindStyle(id, nullptr)) {
        DXmlTableStyle style{};
        style.id = id;
        rc = ReadStyle(&context, t.depth, &style);
        // A style whose reading fails is dropped, while those before it stay.
        if (rc == kOk) styles_.push_back(style);
        if (rc != kOk) return rc;
        // ReadStyle has already consumed the end tag, so SkipContent must not run for this token.
        continue;
      }
    }
    rc = SkipContent(&context, t);
    if (rc != kOk) return rc;
  }
}

QRESULT DXmlTableStylePart::ReadStyle(DXmlReadContext* context, int32_t depth,
                                      DXmlTableStyle* style) {
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk || IsEndOf(t, depth)) return rc;
    if (!IsStart(t)) continue;
    bool read = false;
    for (uint32_t i = 0; i < kSections; ++i) {
      if (TokenIs(t, kSectionNames[i])) {
        rc = ReadSection(context, t.depth, &style->sections[i]);
        read = true;
        break;
      }
    }
    if (!read && TokenIs(t, "a:tblBg")) {
      rc = ReadSolidIn(context, t, &style->background);
      read = true;
    }
    if (!read) rc = SkipContent(context, t);
    if (rc != kOk) return rc;
  }
}

QRESULT DXmlTableStylePart::ReadSection(DXmlReadContext* context, int32_t depth,
                                        DXmlStyleSection* section) {
  // Same order as the borders array of DXmlStyleSection, which side indexes.
  static constexpr const char* kSides[4] = {"a:left", "a:right", "a:top", "a:bottom"};
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk || IsEndOf(t, depth)) return rc;
    if (!IsOpen(t)) continue;
    if (TokenIs(t, "a:tcTxStyle")) {
      // Taken before the loop below reuses t. Values other than "on" leave the flags alone, and an
      // element without content still has its attributes read.
      if (AttributeText(t, "b") == "on") section->bold = 1;
      if (AttributeText(t, "i") == "on") section->italic = 1;
      if (IsStart(t)) {
        const int32_t tx = t.depth;
        for (;;) {
          rc = NextToken(context, &t);
          if (rc != kOk || IsEndOf(t, tx)) break;
          if (IsOpen(t) && TokenIs(t, "a:schemeClr")) {
            DXmlColour c{};
            c.kind = kColourScheme;
            c.value = SchemeColourIndex(AttributeText(t, "val"));
            section->text = c;
          }
          // Passes over what the colour element holds, so only its scheme index is kept; a later
          // a:schemeClr replaces it.
          rc = SkipContent(context, t);
          if (rc != kOk) break;
        }
      }
    } else if (IsStart(t) && TokenIs(t, "a:tcStyle")) {
      const int32_t st = t.depth;
      for (;;) {
        rc = NextToken(context, &t);
        if (rc != kOk || IsEndOf(t, st)) break;
        if (IsStart(t) && TokenIs(t, "a:fill")) {
          rc = ReadSolidIn(context, t, &section->fill);
        } else if (IsStart(t) && TokenIs(t, "a:fillRef")) {
          // A fill style reference: the cell is filled with the reference's colour.
          section->fill = DXmlColour{};
          rc = ReadColourElement(context, t, &section->fill);
        } else if (IsStart(t) && TokenIs(t, "a:tcBdr")) {
          const int32_t bd = t.depth;
          for (;;) {
            rc = NextToken(context, &t);
            if (rc != kOk || IsEndOf(t, bd)) break;
            int side = -1;
            for (int k = 0; k < 4; ++k) {
              if (IsStart(t) && TokenIs(t, kSides[k])) side = k;
            }
            // Other elements, and sides without content, are skipped.
            if (side < 0) {
              rc = SkipContent(context, t);
            } else {
              const int32_t sd = t.depth;
              for (;;) {
                rc = NextToken(context, &t);
                if (rc != kOk || IsEndOf(t, sd)) break;
                // A line style reference gives the border its colour as well.
                if (IsStart(t) && TokenIs(t, "a:ln")) {
                  rc = ReadSolidIn(context, t, &section->borders[side]);
                } else if (IsStart(t) && TokenIs(t, "a:lnRef")) {
                  section->borders[side] = DXmlColour{};
                  rc = ReadColourElement(context, t, &section->borders[side]);
                } else {
                  rc = SkipContent(context, t);
                }
                if (rc != kOk) break;
              }
            }
            if (rc != kOk) break;
          }
        } else {
          rc = SkipContent(context, t);
        }
        if (rc != kOk) break;
      }
    } else {
      rc = SkipContent(context, t);
    }
    // The inner loops break with kOk at their end tag and with the error otherwise. Each level
    // tests rc again, so an error ends the whole reading.
    if (rc != kOk) return rc;
  }
}

}  // namespace slides
