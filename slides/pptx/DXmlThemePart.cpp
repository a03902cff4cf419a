#include "slides/pptx/DXmlThemePart.h"

#include "slides/ppt/DShapeRecord.h"
#include "slides/pptx/DXmlDrawingReaders.h"
#include "slides/pptx/DXmlModelTables.h"

namespace slides {

namespace {

struct SlotName {
  const char* name;
  uint32_t slot;
};
constexpr SlotName kSlots[] = {
    {"a:dk1", DXmlThemePart::kDk1},         {"a:lt1", DXmlThemePart::kLt1},
    {"a:dk2", DXmlThemePart::kDk2},         {"a:lt2", DXmlThemePart::kLt2},
    {"a:accent1", DXmlThemePart::kAccent1}, {"a:accent2", DXmlThemePart::kAccent2},
    {"a:accent3", DXmlThemePart::kAccent3}, {"a:accent4", DXmlThemePart::kAccent4},
    {"a:accent5", DXmlThemePart::kAccent5}, {"a:accent6", DXmlThemePart::kAccent6},
    {"a:hlink", DXmlThemePart::kHlink},     {"a:folHlink", DXmlThemePart::kFolHlink},
};

}  // namespace

#define QRN_THEME_CONTEXT \
  DXmlReadContext context { &tokenizer_, part_buffer_, font_table_, nullptr, nullptr }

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
    const QRESULT r = tokenizer_.NextToken(&t);
    if (r == xmlResultEndOfInput) return lndmErrFileNotRecognized;
    if (r != xmlResultOk) return r == xmlResultNoMemory ? QRESULT(lndmErrMemoryError) : QRESULT(lndmErrInvalidXml);
    if (t.kind == xmlKindStartTag && (TokenIs(t, "a:theme") || TokenIs(t, "a:themeOverride")))
      break;
  }
  const int32_t depth = t.depth;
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
        if (TokenIs(t, "a:bgFillStyleLst")) bg_fill_styles_ = t.start;
        if (TokenIs(t, "a:effectStyleLst")) effect_styles_ = t.start;
        if (TokenIs(t, "a:fillStyleLst")) fill_styles_ = t.start;
        if (TokenIs(t, "a:lnStyleLst")) line_styles_ = t.start;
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

QRESULT DXmlThemePart::ReadFontScheme(int32_t depth) {
  QRN_THEME_CONTEXT;
  DXmlToken t;
  uint32_t* target = nullptr;
  int32_t font_depth = -1;
  for (;;) {
    QRESULT rc = NextToken(&context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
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
      if (rc == kOk && found) *target = index;
    }
    if (rc == kOk) rc = SkipContent(&context, t);
    if (rc != kOk) return rc;
  }
}

QRESULT DXmlThemePart::GetLineStyle(uint32_t n, DShapeRecord* shape) {
  if (n == 0 || line_styles_ == kXmlUnset || shape == nullptr) return kOk;
  QRN_THEME_CONTEXT;
  QRESULT rc = StartAt(&context, line_styles_);
  DXmlToken t;
  if (rc == kOk) rc = NextToken(&context, &t);
  if (rc != kOk || t.kind != xmlKindStartTag) return rc;
  const int32_t depth = t.depth;
  uint32_t seen = 0;
  for (;;) {
    rc = NextToken(&context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
    if (IsOpen(t) && TokenIs(t, "a:ln") && ++seen == n) {
      // The theme's own colours resolve the style's scheme colours.
      DXmlReadContext with_theme = context;
      with_theme.theme = this;
      return ReadLineElement(&with_theme, t, shape);
    }
    rc = SkipContent(&context, t);
    if (rc != kOk) return rc;
  }
}

#undef QRN_THEME_CONTEXT

}  // namespace slides
