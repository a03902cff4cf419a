// The text index of a slide part's shapes: the text of a text body as UTF-16 with line-break
// (11) and paragraph (13) marks, its paragraph entries with their levels and a:pPr offsets
// and its run entries with their a:rPr offsets, and the property reads at those offsets.
#include "slides/pptx/DXmlSlidePart.h"

#include "slides/pptx/DXmlModelTables.h"

namespace slides {

namespace {

// Keeps run starts strictly increasing. A second entry at the same start replaces the last one's
// properties, which is how a run or break takes over the entry without properties that
// ReadTextBody opens after a paragraph mark.
void AddRunEntry(DXmlSlideShape* shape, uint32_t first, uint32_t properties) {
  if (!shape->runs.empty() && shape->runs.back().first == first) {
    shape->runs.back().properties = properties;
    return;
  }
  shape->runs.push_back(DXmlRunEntry{first, properties});
}

void AddParagraphEntry(DXmlSlideShape* shape, uint32_t first, uint32_t level,
                       uint32_t properties) {
  if (!shape->paragraphs.empty() && shape->paragraphs.back().first == first) return;
  shape->paragraphs.push_back(DXmlParagraphEntry{first, level, properties});
}

// Decodes one text token's bytes into text: character references, UTF-8 up to four bytes (a
// character beyond 16 bits becomes its surrogate pair), five-byte forms as "_".
bool DecodeText(const char* bytes, uint32_t length, std::u16string* text) {
  uint32_t at = 0;
  while (at < length) {
    const uint8_t lead = uint8_t(bytes[at]);
    if (lead == '&') {
      char16_t unit = 0;
      const uint32_t n = DecodeEntity(bytes + at, length - at, &unit);
      text->push_back(unit);
      // Moves on by at least one byte, so the loop ends even when DecodeEntity reports no length;
      // the unit is pushed in both cases.
      at += n == 0 ? 1 : n;
      continue;
    }
    if (lead < 0x80) {
      text->push_back(char16_t(lead));
      ++at;
      continue;
    }
    uint32_t extra = 0;
    uint32_t value = 0;
    if (lead >= 0xC0 && lead <= 0xDF) {
      extra = 1;
      value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
      extra = 3;
      value = lead & 0x07;
    } else if (lead >= 0xF8 && lead <= 0xFB) {
      extra = 4;
    } else {
      return false;  // a continuation byte in first place, or 0xFC-0xFF
    }
    // The last byte needed is at index at + extra, so a sequence cut off by the end of the token
    // fails. With length 3 and a three-byte lead at 1, 1 + 2 >= 3 returns false.
    if (at + extra >= length) return false;
    for (uint32_t i = 1; i <= extra; ++i) {
      const uint8_t c = uint8_t(bytes[at + i]);
      if ((c & 0xC0) != 0x80) return false;
      value = (value << 6) | (c & 0x3F);
    }
    at += extra + 1;
    if (extra == 4) {
      text->push_back(u'_');
    } else if (value >= 0x10000 && value <= 0x10FFFF) {
      // U+1F600 (bytes F0 9F 98 80) leaves 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 +
      // 0x200 = 0xDE00.
      value -= 0x10000;
      text->push_back(char16_t(0xD800 + (value >> 10)));
      text->push_back(char16_t(0xDC00 + (value & 0x3FF)));
    } else if (value > 0x10FFFF) {
      text->push_back(u'_');
    } else {
      text->push_back(char16_t(value));
    }
  }
  return true;
}

}  // namespace

// Appends the text directly inside the element and skips child elements with their content. On
// success the end tag has been consumed, so the caller's loop carries on with the next sibling.
QRESULT DXmlSlidePart::ReadRunText(DXmlReadContext* context, const DXmlToken& token,
                                   std::u16string* text) {
  if (token.kind != xmlKindStartTag) return kOk;
  const int32_t depth = token.depth;
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) return kOk;
    if (t.kind == xmlKindText) {
      if (!DecodeText(t.text, t.textLength, text)) return lndmErrInvalidXml;
    } else {
      rc = SkipContent(context, t);
      if (rc != kOk) return rc;
    }
  }
}

// Fills text, paragraphs and runs in one walk through the body's end tag. Token offsets count from
// where the context was started, so base + t.start is the offset in the part. The indexed flag is
// set before anything is read; on an error the half-filled index stays until IndexText clears it
// with DropIndex.
QRESULT DXmlSlidePart::ReadTextBody(DXmlReadContext* context, const DXmlToken& token,
                                    DXmlSlideShape* shape, uint32_t base) {
  shape->text.clear();
  shape->paragraphs.clear();
  shape->runs.clear();
  shape->indexed = true;
  if (token.kind != xmlKindStartTag) return kOk;
  // Placeholders on a master or layout contribute only their list style; their paragraphs are
  // passed over and the text stays empty.
  const bool read_paragraphs =
      !((shape->flags & kShapePlaceholder) &&
        (kind_ == kSlidePartMaster || kind_ == kSlidePartLayout));
  const int32_t depth = token.depth;
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) break;
    if (!IsStart(t)) continue;
    if (TokenIs(t, "a:lstStyle")) {
      shape->list_style = base + t.start;
      rc = SkipContent(context, t);
    } else if (TokenIs(t, "a:p") && read_paragraphs) {
      const uint32_t first = uint32_t(shape->text.size());
      uint32_t level = 0;
      uint32_t ppr = kXmlUnset;
      const int32_t p_depth = t.depth;
      for (;;) {
        rc = NextToken(context, &t);
        if (rc != kOk) return rc;
        if (IsEndOf(t, p_depth)) break;
        if (!IsOpen(t)) continue;
        if (IsStart(t) && TokenIs(t, "a:r")) {
          const uint32_t run_first = uint32_t(shape->text.size());
          uint32_t rpr = kXmlUnset;
          const int32_t r_depth = t.depth;
          for (;;) {
            rc = NextToken(context, &t);
            if (rc != kOk) return rc;
            if (IsEndOf(t, r_depth)) break;
            if (!IsOpen(t)) continue;
            if (TokenIs(t, "a:rPr")) {
              rpr = base + t.start;
              rc = SkipContent(context, t);
            } else if (IsStart(t) && TokenIs(t, "a:t")) {
              rc = ReadRunText(context, t, &shape->text);
            } else {
              rc = SkipContent(context, t);
            }
            if (rc != kOk) return rc;
          }
          // A run without text gets no entry, so it cannot take over the properties at a start it
          // does not cover.
          if (shape->text.size() > run_first) AddRunEntry(shape, run_first, rpr);
        } else if (TokenIs(t, "a:br")) {
          const uint32_t at = uint32_t(shape->text.size());
          uint32_t rpr = kXmlUnset;
          if (IsStart(t)) {
            const int32_t b_depth = t.depth;
            for (;;) {
              rc = NextToken(context, &t);
              if (rc != kOk) return rc;
              if (IsEndOf(t, b_depth)) break;
              if (IsOpen(t) && TokenIs(t, "a:rPr")) rpr = base + t.start;
              rc = SkipContent(context, t);
              if (rc != kOk) return rc;
            }
          }
          shape->text.push_back(char16_t(11));
          AddRunEntry(shape, at, rpr);
        } else if (TokenIs(t, "a:pPr")) {
          ppr = base + t.start;
          bool present = false;
          const uint32_t lvl = AttributeDecimal(t, "lvl", &present);
          // Levels stay within 0 to 8: a lvl of 12 is stored as 8, and without the attribute the
          // level is 0.
          if (present) level = lvl > 8 ? 8 : lvl;
          rc = SkipContent(context, t);
        } else {
          rc = SkipContent(context, t);
        }
        if (rc != kOk) return rc;
      }
      // The mark makes even an empty paragraph one unit long, so paragraph starts never coincide
      // and FindParagraphAt can reach each of them.
      shape->text.push_back(char16_t(13));
      // An empty first paragraph would otherwise have no run to cover its mark. Later paragraphs
      // already have the entry opened at the end of the one before.
      if (shape->runs.empty()) AddRunEntry(shape, 0, kXmlUnset);
      // Opens the next paragraph's first run, so no run reaches across a paragraph mark. For "ab"
      // followed by an empty paragraph the text is a, b, 13, 13: runs start at 0 and 3, and the
      // entry opened at 4 is removed after the loop.
      AddRunEntry(shape, uint32_t(shape->text.size()), kXmlUnset);
      AddParagraphEntry(shape, first, level, ppr);
    } else {
      rc = SkipContent(context, t);
    }
    if (rc != kOk) return rc;
  }
  // The entry opened after the last paragraph covers nothing; left in, GetRun would report an
  // empty run at the end of the text.
  if (read_paragraphs && !shape->runs.empty() && shape->runs.back().first == shape->text.size())
    shape->runs.pop_back();
  return kOk;
}

// Rebuilds the index from the XML at text_body. A shape without a text body counts as indexed with
// empty text, so the accessors do not try again; after a failed read the next access starts anew.
QRESULT DXmlSlidePart::IndexText(DXmlSlideShape* shape) {
  if (shape == nullptr) return lndmErrNULLPointer;
  if (shape->text_body == kXmlUnset) {
    shape->text.clear();
    shape->paragraphs.clear();
    shape->runs.clear();
    shape->indexed = true;
    return kOk;
  }
  DXmlReadContext context = ReadContext();
  QRESULT rc = StartAt(&context, shape->text_body);
  DXmlToken t;
  if (rc == kOk) rc = NextToken(&context, &t);
  if (rc == kOk) rc = ReadTextBody(&context, t, shape, shape->text_body);
  if (rc != kOk) DropIndex(shape);
  return rc;
}

void DXmlSlidePart::DropIndex(DXmlSlideShape* shape) {
  shape->indexed = false;
  shape->text.clear();
  shape->paragraphs.clear();
  shape->runs.clear();
}

QRESULT DXmlSlidePart::MarkTextShapes() {
  for (auto& s : shapes_) {
    if ((s->flags & (kShapePlaceholder | kShapeTextBox | kShapeHasOwnText)) ||
        s->text_body == kXmlUnset)
      continue;
    QRESULT rc = IndexText(s.get());
    if (rc != kOk) return rc;
    // A single empty paragraph yields just its mark, size 1, and does not count as text of its
    // own.
    if (s->text.size() > 1) s->flags |= kShapeHasOwnText;
  }
  return kOk;
}

// The pointer refers to the shape's own string, whose content changes when the index is dropped or
// rebuilt.
QRESULT DXmlSlidePart::GetText(DXmlSlideShape* shape, const std::u16string** text) {
  if (shape == nullptr || text == nullptr) return lndmErrNULLPointer;
  if (!shape->indexed) {
    QRESULT rc = IndexText(shape);
    if (rc != kOk) return rc;
  }
  *text = &shape->text;
  return kOk;
}

// An index past the end returns kOk and leaves the outputs untouched, so callers must set them
// beforehand. The range is half-open and includes the paragraph's mark.
QRESULT DXmlSlidePart::GetParagraph(DXmlSlideShape* shape, uint32_t index, uint32_t* level,
                                    uint32_t* first, uint32_t* end) {
  if (!shape->indexed) {
    QRESULT rc = IndexText(shape);
    if (rc != kOk) return rc;
  }
  if (index >= shape->paragraphs.size()) return kOk;
  if (level != nullptr) *level = shape->paragraphs[index].level;
  if (first != nullptr) *first = shape->paragraphs[index].first;
  if (end != nullptr)
    *end = index + 1 < shape->paragraphs.size() ? shape->paragraphs[index + 1].first
                                                : uint32_t(shape->text.size());
  return kOk;
}

// For "ab", mark, "cd", mark, positions 0 to 2 give paragraph 0 and 3 to 5 give paragraph 1, while
// 6, the end of the text, is not found.
QRESULT DXmlSlidePart::FindParagraphAt(DXmlSlideShape* shape, uint32_t position,
                                       uint32_t* index) {
  if (!shape->indexed) {
    QRESULT rc = IndexText(shape);
    if (rc != kOk) return rc;
  }
  for (uint32_t i = 0; i < shape->paragraphs.size(); ++i) {
    uint32_t first = 0, end = 0;
    GetParagraph(shape, i, nullptr, &first, &end);
    if (first <= position && position < end) {
      *index = i;
      return kOk;
    }
  }
  return lndmErrXmlShapeNotFound;
}

QRESULT DXmlSlidePart::GetRun(DXmlSlideShape* shape, uint32_t index, uint32_t* first,
                              uint32_t* end) {
  if (!shape->indexed) {
    QRESULT rc = IndexText(shape);
    if (rc != kOk) return rc;
  }
  if (index >= shape->runs.size()) return kOk;
  if (first != nullptr) *first = shape->runs[index].first;
  if (end != nullptr)
    *end = index + 1 < shape->runs.size() ? shape->runs[index + 1].first
                                          : uint32_t(shape->text.size());
  return kOk;
}

// Looks for the run inside the position's own paragraph. At a boundary exclusive decides: with
// runs 0 to 2 and 2 to 6, position 2 belongs to the second run when it is set and to the first
// otherwise, as the first match wins. A failure to index the text is also reported as out of
// range.
QRESULT DXmlSlidePart::LocateRun(DXmlSlideShape* shape, uint32_t position, uint8_t exclusive,
                                 uint32_t* paragraph, uint32_t* run) {
  uint32_t p = 0;
  if (FindParagraphAt(shape, position, &p) != kOk) return lndmErrSelectionOutOfRange;
  uint32_t p_first = 0, p_end = 0;
  GetParagraph(shape, p, nullptr, &p_first, &p_end);
  for (uint32_t r = 0; r < shape->runs.size(); ++r) {
    uint32_t first = 0, end = 0;
    GetRun(shape, r, &first, &end);
    // Without this test a position at a paragraph's start would, in the inclusive case, match the
    // previous paragraph's last run, which ends at that position.
    if (first < p_first || first >= p_end) continue;
    if (first <= position && (exclusive ? position < end : position <= end)) {
      if (paragraph != nullptr) *paragraph = p;
      if (run != nullptr) *run = r;
      return kOk;
    }
  }
  return lndmErrSelectionOutOfRange;
}

// Uses the index as it stands and does not build it. A paragraph out of range or without a:pPr
// returns kOk and leaves both formats as the caller passed them.
QRESULT DXmlSlidePart::ReadParagraphProperties(DXmlSlideShape* shape, uint32_t index,
                                               DPresParaFormat* paragraph, DPresRunFormat* run) {
  if (index >= shape->paragraphs.size()) return kOk;
  const uint32_t offset = shape->paragraphs[index].properties;
  if (offset == kXmlUnset) return kOk;
  DXmlReadContext context = ReadContext();
  QRESULT rc = StartAt(&context, offset);
  DXmlToken t;
  if (rc == kOk) rc = NextToken(&context, &t);
  if (rc == kOk && TokenIs(t, "a:pPr"))
    rc = ReadParagraphPropertiesElement(&context, t, paragraph, run);
  return rc;
}

// Follows the same rules as ReadParagraphProperties, for the a:rPr of a run or break.
QRESULT DXmlSlidePart::ReadRunProperties(DXmlSlideShape* shape, uint32_t index,
                                         DPresRunFormat* run) {
  if (index >= shape->runs.size()) return kOk;
  const uint32_t offset = shape->runs[index].properties;
  if (offset == kXmlUnset) return kOk;
  DXmlReadContext context = ReadContext();
  QRESULT rc = StartAt(&context, offset);
  DXmlToken t;
  if (rc == kOk) rc = NextToken(&context, &t);
  if (rc == kOk && TokenIs(t, "a:rPr")) rc = ReadRunPropertiesElement(&context, t, run);
  return rc;
}

// Indexing comes first because ReadTextBody records list_style on its way through the body.
// Without a list style the formats stay as passed.
QRESULT DXmlSlidePart::GetListStyleLevel(DXmlSlideShape* shape, uint32_t level,
                                         DPresParaFormat* paragraph, DPresRunFormat* run) {
  if (!shape->indexed) {
    QRESULT rc = IndexText(shape);
    if (rc != kOk) return rc;
  }
  if (shape->list_style == kXmlUnset) return kOk;
  DXmlReadContext context = ReadContext();
  return ReadListStyleLevel(&context, level, shape->list_style, paragraph, run);
}

}  // namespace slides
