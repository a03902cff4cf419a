// Text edits of a slide part's shapes as logged byte edits of the part's XML: the insertion
// point or the range to remove is found through the shape's text index and a scan of the
// paragraph's elements; new markup is built from fixed fragments and copies of the
// neighbouring property elements.  Every edit shifts the offsets kept behind it, and the
// animation index follows inserted and deleted paragraphs.
#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "common/GeneralErrors.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/pptx/XmlPartErrors.h"
#include "slides/pptx/DXmlHelpers.h"
#include "slides/pptx/DXmlModelTables.h"
#include "slides/pptx/DXmlSlidePart.h"

namespace slides {

// The offsets are part offsets and hold until the next byte edit. An edit method therefore scans
// first, takes what it needs, and then changes the bytes once or from back to front.
struct DXmlSlidePart::ParagraphScan {
  // One piece of character data inside an a:t. As bytes holds the raw part bytes, index n of bytes
  // is part offset start + n, which FindCharOffset relies on.
  struct Text {
    uint32_t start;
    std::string bytes;  // as they stand in the part
  };
  struct Run {
    bool line_break;
    uint32_t start;
    uint32_t end;  // just after the element
    // Both stay unset when the run has no a:rPr; callers test the start before copying.
    uint32_t properties_start;
    uint32_t properties_end;
    std::vector<Text> texts;
  };
  uint32_t start = 0;      // the a:p start tag
  // Where SetParagraphLevel puts a new a:pPr, which has to be the paragraph's first child.
  uint32_t head_end = 0;   // just after it
  uint32_t end_tag = 0;    // the </a:p>
  uint32_t ppr_start = kXmlUnset, ppr_end = kXmlUnset;
  uint32_t epr_start = kXmlUnset, epr_end = kXmlUnset;
  // The a:r elements with run text and the a:br elements, as the text index counts them.
  std::vector<Run> runs;
};

namespace {

// The UTF-16 units of the character at `at` of run text as it stands in the XML (an entity
// reference is one; a four-byte UTF-8 sequence two, as the text index decodes it), and its
// byte length.
uint32_t CharAt(const std::string& bytes, size_t at, size_t* length) {
  const uint8_t lead = uint8_t(bytes[at]);
  const size_t left = bytes.size() - at;
  if (lead == '&') {
    // A zero result means that no entity was recognised; the ampersand then counts as a single
    // one-byte character, so the callers' loops still advance.
    const uint32_t n = DecodeEntity(bytes.data() + at, uint32_t(left), nullptr);
    *length = n == 0 ? 1 : n;
    return 1;
  }
  size_t n = 1;
  uint32_t units = 1;
  // The length comes from the lead byte alone. It is cut to the bytes left, so a sequence broken
  // off at the end of a piece can't carry a caller past it.
  if (lead >= 0xC0 && lead <= 0xDF) n = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) n = 3;
  else if (lead >= 0xF0 && lead <= 0xF7) n = 4, units = 2;
  else if (lead >= 0xF8 && lead <= 0xFB) n = 5;
  *length = std::min(n, left);
  return units;
}

// The run's length in text index units: the raw text "a&amp;b" is 7 bytes but 3 units, and a line
// break is one unit although it has no text.
uint32_t RunChars(const DXmlSlidePart::ParagraphScan::Run& run) {
  if (run.line_break) return 1;
  uint32_t units = 0;
  for (const auto& text : run.texts) {
    for (size_t at = 0; at < text.bytes.size();) {
      size_t n = 0;
      units += CharAt(text.bytes, at, &n);
      at += n;
    }
  }
  return units;
}

// The part offset of character `offset` of an a:r's text; the end of its text for the
// character count.
QRESULT FindCharOffset(const DXmlSlidePart::ParagraphScan::Run& run, uint32_t offset,
                       uint32_t* part_offset) {
  // For "a&amp;b" starting at part offset 100, offset 2 gives 106: one byte for the letter, then
  // five for the entity.
  uint32_t units = 0;
  for (const auto& text : run.texts) {
    for (size_t at = 0; at < text.bytes.size();) {
      // Tested before each character, so an offset on the boundary of two pieces resolves to the
      // start of the later one.
      if (units == offset) {
        *part_offset = text.start + uint32_t(at);
        return kOk;
      }
      size_t n = 0;
      const uint32_t u = CharAt(text.bytes, at, &n);
      if (units + u > offset) return xmlEditErrCharOffset;  // inside a surrogate pair
      units += u;
      at += n;
    }
  }
  // The loop tests positions in front of characters, so the full count ends up here and maps to
  // the end of the last piece. A run without text pieces, such as a line break, has no such
  // position and fails.
  if (units != offset || run.texts.empty()) return xmlEditErrCharOffset;
  *part_offset = run.texts.back().start + uint32_t(run.texts.back().bytes.size());
  return kOk;
}

// Writes the shortest UTF-8 form. Surrogate values aren't checked here; EscapeText pairs or
// replaces them before it calls.
void AppendUtf8(uint32_t value, std::string* out) {
  if (value < 0x80) {
    out->push_back(char(value));
  } else if (value < 0x800) {
    out->push_back(char(0xC0 | (value >> 6)));
    out->push_back(char(0x80 | (value & 0x3F)));
  } else if (value < 0x10000) {
    out->push_back(char(0xE0 | (value >> 12)));
    out->push_back(char(0x80 | ((value >> 6) & 0x3F)));
    out->push_back(char(0x80 | (value & 0x3F)));
  } else {
    out->push_back(char(0xF0 | (value >> 18)));
    out->push_back(char(0x80 | ((value >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((value >> 6) & 0x3F)));
    out->push_back(char(0x80 | (value & 0x3F)));
  }
}

// The end of the element whose opening token was just read, from the same tokenizer.
QRESULT ElementEnd(DXmlReadContext* context, const DXmlToken& token, uint32_t base,
                   uint32_t* end) {
  // An empty-element tag is the whole element, so nothing more is read from the tokenizer.
  if (token.kind != xmlKindStartTag) {
    *end = base + token.end;
    return kOk;
  }
  // The end is matched by depth, kept from the opening token, because the loop reads on through
  // nested elements. Token offsets count from where the tokenizer was started, hence the added
  // base.
  const int32_t depth = token.depth;
  DXmlToken t;
  for (;;) {
    QRESULT rc = NextToken(context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) {
      *end = base + t.end;
      return kOk;
    }
  }
}

}  // namespace

void DXmlSlidePart::EscapeText(const char16_t* text, uint32_t count, std::string* bytes) {
  for (uint32_t i = 0; i < count; ++i) {
    const char16_t u = text[i];
    // Tab is the one control character kept. The others become "_", one unit for one unit, so the
    // character count the callers add to delta agrees with the text that reads back.
    if (u == 9) {
      bytes->push_back('\t');
    } else if (u == u'&') {
      bytes->append("&amp;");
    } else if (u == u'<') {
      bytes->append("&lt;");
    } else if (u == u'>') {
      bytes->append("&gt;");
    } else if (u < 32) {
      bytes->push_back('_');
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && text[i + 1] >= 0xDC00 &&
               text[i + 1] <= 0xDFFF) {
      // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written as the four bytes F0
      // 9F 98 80.
      AppendUtf8(0x10000 + ((uint32_t(u) - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00),
                 bytes);
      // The low half has been consumed with the high one; without this step it would be met again
      // as a lone surrogate.
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      bytes->push_back('_');  // a lone surrogate has no UTF-8 form
    } else {
      AppendUtf8(u, bytes);
    }
  }
}

// Moves the part buffer's position, so an edit that follows has to seek again. An empty range
// gives an empty string without a read.
QRESULT DXmlSlidePart::ReadPartBytes(uint32_t from, uint32_t to, std::string* bytes) {
  if (part_buffer_ == nullptr) return generalErrNotInitialized;
  if (to < from) return partBufferErrOffset;
  bytes->assign(to - from, '\0');
  QRESULT rc = part_buffer_->Seek(0, int32_t(from));
  if (rc == kOk && to > from) rc = part_buffer_->ReadBytes(&(*bytes)[0], to - from);
  return rc;
}

// The byte edit takes no offset of its own and works at the position set by the seek. Kept offsets
// are shifted after the edit has succeeded, so a failure leaves them matching the unchanged bytes.
// Edits in this file go through here or DeleteBytes; bypassing them would leave the kept offsets
// stale.
QRESULT DXmlSlidePart::InsertBytes(DXmlSlideShape* /*shape*/, uint32_t offset,
                                   const std::string& bytes) {
  if (part_buffer_ == nullptr) return generalErrNotInitialized;
  QRESULT rc = part_buffer_->Seek(0, int32_t(offset));
  if (rc == kOk) rc = DXmlCommonPart::InsertBytes(bytes.data(), uint32_t(bytes.size()));
  if (rc == kOk) ShiftOffsets(offset, int32_t(bytes.size()));
  return rc;
}

// Removes the half-open range from..to. Deleting 120 to 150 shifts the kept offsets by -30.
QRESULT DXmlSlidePart::DeleteBytes(DXmlSlideShape* /*shape*/, uint32_t from, uint32_t to) {
  if (part_buffer_ == nullptr) return generalErrNotInitialized;
  if (to < from) return partBufferErrOffset;
  QRESULT rc = part_buffer_->Seek(0, int32_t(from));
  if (rc == kOk) rc = DXmlCommonPart::DeleteBytes(to - from);
  if (rc == kOk) ShiftOffsets(from, -int32_t(to - from));
  return rc;
}

// Copies a run or end-of-paragraph property element under another tag name, attributes and
// children included. This is how a new run takes the format of a paragraph end and the other way
// round.
QRESULT DXmlSlidePart::CopyPropertiesElement(uint32_t from, uint32_t to, const char* as,
                                             std::string* out) {
  std::string element;
  QRESULT rc = ReadPartBytes(from, to, &element);
  if (rc != kOk) return rc;
  size_t name_length = 0;
  for (const char* name : {"<a:rPr", "<a:endParaRPr"}) {
    const size_t n = std::char_traits<char>::length(name);
    // The character after the name must end it, so that a longer element name with the same
    // beginning isn't taken for a match.
    if (element.compare(0, n, name) == 0 && element.size() > n &&
        std::string(" \t\r\n/>").find(element[n]) != std::string::npos)
      name_length = n;
  }
  if (name_length == 0) return xmlEditErrPropertySource;
  // With as set to a:rPr, an a:endParaRPr with a lang attribute becomes an a:rPr with the same
  // attribute; what follows the name is kept byte for byte.
  std::string renamed = std::string("<") + as + element.substr(name_length);
  const bool empty = renamed.size() >= 2 && renamed.compare(renamed.size() - 2, 2, "/>") == 0;
  if (!empty) {
    // The range ends with the element's own closing tag, so the last one found is the one to
    // rename, whatever children stand before it.
    const size_t close = renamed.rfind("</");
    if (close == std::string::npos) return xmlEditErrPropertySource;
    renamed.replace(close, std::string::npos, std::string("</") + as + ">");
  }
  // Appended once the element is complete, so the error returns above leave out as it was.
  out->append(renamed);
  return kOk;
}

// Walks the text body from its start for each call and fills scan with the offsets of paragraph
// number `paragraph`, counted from 0. Nothing is cached, so a scan made after an edit sees the new
// bytes.
QRESULT DXmlSlidePart::ScanParagraph(DXmlSlideShape* shape, uint32_t paragraph,
                                     ParagraphScan* scan) {
  if (shape == nullptr || scan == nullptr) return lndmErrNULLPointer;
  if (shape->text_body == kXmlUnset) return xmlEditErrParagraphNotFound;
  *scan = ParagraphScan();
  const uint32_t base = shape->text_body;
  DXmlReadContext context = ReadContext();
  QRESULT rc = StartAt(&context, base);
  DXmlToken t;
  if (rc == kOk) rc = NextToken(&context, &t);
  if (rc != kOk) return rc;
  // A text body written as an empty-element tag holds no paragraph.
  if (t.kind != xmlKindStartTag) return xmlEditErrParagraphNotFound;
  const int32_t body = t.depth;
  uint32_t count = 0;
  for (;;) {
    rc = NextToken(&context, &t);
    if (rc != kOk) return rc;
    // Reached when the number is past the last paragraph. MergeWithNext depends on this code to
    // learn that there is no next one.
    if (IsEndOf(t, body)) return xmlEditErrParagraphNotFound;
    // Empty-element paragraphs are no paragraphs of the text index: not counted here either.
    if (!IsStart(t)) continue;
    // The count goes up for a:p elements alone. Other elements and earlier paragraphs are skipped
    // whole, so the depth is back at the body's children for the next token.
    if (!TokenIs(t, "a:p") || count++ != paragraph) {
      rc = SkipContent(&context, t);
      if (rc != kOk) return rc;
      continue;
    }
    scan->start = base + t.start;
    scan->head_end = base + t.end;
    break;
  }
  {
    const int32_t p_depth = t.depth;
    try {
      for (;;) {
        rc = NextToken(&context, &t);
        if (rc != kOk) return rc;
        // The one successful way out: the fields are complete when the paragraph's own end tag has
        // been seen.
        if (IsEndOf(t, p_depth)) {
          scan->end_tag = base + t.start;
          return kOk;
        }
        if (!IsOpen(t)) continue;
        if (TokenIs(t, "a:pPr")) {
          scan->ppr_start = base + t.start;
          rc = ElementEnd(&context, t, base, &scan->ppr_end);
        } else if (TokenIs(t, "a:endParaRPr")) {
          scan->epr_start = base + t.start;
          rc = ElementEnd(&context, t, base, &scan->epr_end);
        } else if ((TokenIs(t, "a:r") && IsStart(t)) || TokenIs(t, "a:br")) {
          // The end set here is final for an empty-element a:br; for a start tag it is replaced
          // when the matching end tag is met.
          ParagraphScan::Run run{TokenIs(t, "a:br"), base + t.start, base + t.end,
                                 kXmlUnset, kXmlUnset, {}};
          if (IsStart(t)) {
            const int32_t r_depth = t.depth;
            for (;;) {
              rc = NextToken(&context, &t);
              if (rc != kOk) return rc;
              if (IsEndOf(t, r_depth)) {
                run.end = base + t.end;
                break;
              }
              if (!IsOpen(t)) continue;
              if (TokenIs(t, "a:rPr")) {
                run.properties_start = base + t.start;
                rc = ElementEnd(&context, t, base, &run.properties_end);
              } else if (!run.line_break && IsStart(t) && TokenIs(t, "a:t")) {
                // An a:t can arrive as several text tokens; each becomes a piece with its own
                // offset, since their bytes need not be adjacent in the part.
                const int32_t t_depth = t.depth;
                for (;;) {
                  rc = NextToken(&context, &t);
                  if (rc != kOk || IsEndOf(t, t_depth)) break;
                  if (t.kind == xmlKindText && t.textLength != 0)
                    run.texts.push_back({base + t.start, std::string(t.text, t.textLength)});
                  else
                    rc = SkipContent(&context, t);
                  if (rc != kOk) break;
                }
              } else {
                rc = SkipContent(&context, t);
              }
              if (rc != kOk) return rc;
            }
          }
          // A run with empty text has no entry in the text index: it is not counted here
          // either, so that run numbers agree.
          if (run.line_break || !run.texts.empty()) scan->runs.push_back(std::move(run));
        } else {
          rc = SkipContent(&context, t);
        }
        if (rc != kOk) return rc;
      }
    } catch (const std::bad_alloc&) {
      return lndmErrMemoryError;
    }
  }
}

// Turns a shape-wide run number and text position into the numbers a ParagraphScan uses. With runs
// starting at 0, 4 and 9 and a paragraph starting at 4, run 2 becomes run 1 of the paragraph, and
// position 11 becomes offset 2.
QRESULT DXmlSlidePart::RunInParagraph(DXmlSlideShape* shape, uint32_t paragraph, uint32_t run,
                                      uint32_t* in_paragraph, uint32_t* offset,
                                      uint32_t position) {
  uint32_t first = 0;
  QRESULT rc = GetParagraph(shape, paragraph, nullptr, &first, nullptr);
  if (rc != kOk) return rc;
  uint32_t r0 = 0;
  while (r0 < shape->runs.size() && shape->runs[r0].first < first) ++r0;
  // Refuses a run that lies before the paragraph, where the subtraction below would wrap around.
  if (run < r0 || run >= shape->runs.size()) return lndmErrSelectionOutOfRange;
  *in_paragraph = run - r0;
  *offset = position - shape->runs[run].first;
  return kOk;
}

// Works in one of two ways. Inside a text run the bytes go into its a:t and the text index is
// patched in place. At a line break or where the paragraph has no such run, a new a:r is built and
// the index is dropped, which the caller has to rebuild. The text must hold no paragraph or line
// break; InsertText cuts it at these.
QRESULT DXmlSlidePart::InsertPlainText(DXmlSlideShape* shape, uint32_t paragraph, uint32_t run,
                                       uint32_t offset, const char16_t* text, uint32_t count,
                                       int32_t* delta) {
  ParagraphScan scan;
  QRESULT rc = ScanParagraph(shape, paragraph, &scan);
  if (rc != kOk) return rc;
  std::string escaped;
  try {
    EscapeText(text, count, &escaped);
    uint32_t at = scan.end_tag;
    uint32_t source_from = kXmlUnset, source_to = kXmlUnset;
    if (run < scan.runs.size() && !scan.runs[run].line_break) {
      const ParagraphScan::Run& r = scan.runs[run];
      // Found before anything is written, so an offset past the run or inside a surrogate pair
      // leaves the part unchanged.
      rc = FindCharOffset(r, offset, &at);
      if (rc != kOk) return rc;
      const bool at_end = offset == RunChars(r);
      rc = InsertBytes(shape, at, escaped);
      if (rc != kOk) return rc;
      // The text index takes the characters in place.
      uint32_t position = 0;
      if (shape->indexed) {
        uint32_t first_run = 0;
        uint32_t p_first = 0;
        GetParagraph(shape, paragraph, nullptr, &p_first, nullptr);
        while (first_run < shape->runs.size() && shape->runs[first_run].first < p_first)
          ++first_run;
        // The scan numbers runs within the paragraph, the index within the shape; first_run is the
        // difference.
        const uint32_t index = first_run + run;
        position = shape->runs[index].first + offset;
        // As the escaped text reads back: control characters and lone surrogates as "_".
        std::u16string stored(text, count);
        for (uint32_t i = 0; i < count; ++i) {
          const char16_t u = stored[i];
          const bool high = u >= 0xD800 && u <= 0xDBFF, low = u >= 0xDC00 && u <= 0xDFFF;
          const bool paired =
              (high && i + 1 < count && stored[i + 1] >= 0xDC00 && stored[i + 1] <= 0xDFFF) ||
              (low && i > 0 && text[i - 1] >= 0xD800 && text[i - 1] <= 0xDBFF);
          // Applies the rule of EscapeText to the copy for the index. If either changes, the other
          // has to follow, or the index differs from what a new IndexText would read.
          if ((u < 32 && u != 9) || ((high || low) && !paired)) stored[i] = u'_';
        }
        shape->text.insert(position, stored);
        for (DXmlParagraphEntry& p : shape->paragraphs) {
          // A paragraph that starts at the insertion position keeps its start, as the new text
          // becomes its first characters.
          if (p.first > position) p.first += count;
        }
        for (uint32_t i = 0; i < shape->runs.size(); ++i) {
          DXmlRunEntry& e = shape->runs[i];
          // With "ab" at 0 and "cd" at 2, adding "x" at the end of the first run moves the second
          // to 3. Adding it at the start of the second run leaves that run at 2, because the text
          // now belongs to it.
          if (e.first > position || (e.first == position && at_end && i != index))
            e.first += count;
        }
      }
      *delta += int32_t(count);
      return kOk;
    }
    // The run is a line break: the new run goes before it at offset 0, else after it, and takes
    // the break's properties.
    if (run < scan.runs.size()) {
      const ParagraphScan::Run& r = scan.runs[run];
      at = offset == 0 ? r.start : r.end;
      source_from = r.properties_start;
      source_to = r.properties_end;
    } else if (scan.epr_start != kXmlUnset) {
      // The new run goes in front of a:endParaRPr, which must stay the paragraph's last child, and
      // takes its format. Without that element the end tag is the insertion point and the run gets
      // no properties.
      at = scan.epr_start;
      source_from = scan.epr_start;
      source_to = scan.epr_end;
    }
    std::string fragment = "<a:r>";
    if (source_from != kXmlUnset) {
      rc = CopyPropertiesElement(source_from, source_to, "a:rPr", &fragment);
      if (rc != kOk) return rc;
    }
    fragment += "<a:t>" + escaped + "</a:t></a:r>";
    rc = InsertBytes(shape, at, fragment);
  } catch (const std::bad_alloc&) {
    return lndmErrMemoryError;
  }
  if (rc != kOk) return rc;
  // The new element changes the run numbering, so the index can't be patched as above.
  DropIndex(shape);
  *delta += int32_t(count);
  return kOk;
}

// Inserts a line break or splits the paragraph. The markup for the whole step is collected in one
// fragment, which may close elements it did not open, and goes in with a single insertion. Like a
// new run, it leaves the shape without a text index.
QRESULT DXmlSlidePart::InsertBreak(DXmlSlideShape* shape, bool paragraph_break,
                                   uint32_t paragraph, uint32_t run, uint32_t offset,
                                   int32_t* delta) {
  ParagraphScan scan;
  QRESULT rc = ScanParagraph(shape, paragraph, &scan);
  if (rc != kOk) return rc;
  uint32_t at = scan.end_tag;
  uint32_t source_from = kXmlUnset, source_to = kXmlUnset;
  bool split = false;
  if (run < scan.runs.size()) {
    const ParagraphScan::Run& r = scan.runs[run];
    source_from = r.properties_start;
    source_to = r.properties_end;
    if (offset == 0) {
      // At either edge of a run the break goes beside it and the run stays whole; a split is
      // needed just for a position between two of its characters.
      at = r.start;
    } else if (r.line_break || offset >= RunChars(r)) {
      at = r.end;
    } else {
      rc = FindCharOffset(r, offset, &at);
      if (rc != kOk) return rc;
      split = true;
    }
  } else if (scan.epr_start != kXmlUnset) {
    at = scan.epr_start;
    source_from = scan.epr_start;
    source_to = scan.epr_end;
  }
  const bool source = source_from != kXmlUnset;
  try {
    auto copy = [&](const char* as, std::string* out) {
      return source ? CopyPropertiesElement(source_from, source_to, as, out) : kOk;
    };
    std::string fragment;
    // Closes the text and the run first, since neither a break nor a paragraph can stand inside
    // them. The matching opening tags are added at the end of the fragment.
    if (split) fragment = "</a:t></a:r>";
    if (!paragraph_break) {
      fragment += "<a:br>";
      rc = copy("a:rPr", &fragment);
      fragment += "</a:br>";
    } else {
      // The paragraph in front gets its own end format from the run at the break. What followed
      // the insertion point, including an old a:endParaRPr, moves to the new paragraph.
      rc = copy("a:endParaRPr", &fragment);
      fragment += "</a:p><a:p>";
      std::string properties;
      // The new paragraph starts with a copy of the old a:pPr, so level, margins and bullets carry
      // on.
      if (rc == kOk && scan.ppr_start != kXmlUnset)
        rc = ReadPartBytes(scan.ppr_start, scan.ppr_end, &properties);
      fragment += properties;
      if (rc == kOk && source && !split) {
        // At the paragraph's end the new empty paragraph keeps the end-of-paragraph format.
        std::string between;
        // Anything but white space here, such as later runs or an a:endParaRPr, passes to the new
        // paragraph anyway; a copy on top of it would give a second end format or put one before
        // the runs.
        rc = ReadPartBytes(at, scan.end_tag, &between);
        if (rc == kOk && between.find_first_not_of(" \t\r\n") == std::string::npos)
          rc = copy("a:endParaRPr", &fragment);
      }
    }
    if (rc == kOk && split) {
      fragment += "<a:r>";
      rc = copy("a:rPr", &fragment);
      fragment += "<a:t>";
    }
    // Splitting "abcd" at offset 2 leaves "ab" in the old run; the bytes after the fragment,
    // starting with "cd", continue the run it reopened.
    if (rc == kOk) rc = InsertBytes(shape, at, fragment);
  } catch (const std::bad_alloc&) {
    return lndmErrMemoryError;
  }
  // Called after the bytes are in place and before the index is dropped; a line break leaves the
  // paragraph count as it is and needs no such step.
  if (rc == kOk && paragraph_break) rc = ParagraphInserted(shape, paragraph);
  DropIndex(shape);
  // Either break is one character of the text index.
  if (rc == kOk) *delta += 1;
  return rc;
}

// Cuts the text at 13 (paragraph break) and 11 (line break) and inserts the pieces in order. "ab",
// 13, "cd" takes three passes and moves position by 2, 1 and 2. A failure partway leaves the
// earlier pieces in the part, with delta counting them.
QRESULT DXmlSlidePart::InsertText(DXmlSlideShape* shape, uint32_t position,
                                  uint32_t replaced_end, const char16_t* text, uint32_t count,
                                  uint8_t* changed, int32_t* delta) {
  if (shape == nullptr || delta == nullptr || (text == nullptr && count != 0))
    return lndmErrNULLPointer;
  uint8_t ignored = 0;
  if (changed == nullptr) changed = &ignored;
  bool first = true;
  for (uint32_t i = 0; i < count;) {
    // A break or a new run in the previous pass dropped the index, and LocateRun and
    // RunInParagraph need a current one.
    if (!shape->indexed) {
      QRESULT rc = IndexText(shape);
      if (rc != kOk) return rc;
      *changed = 1;
    }
    // Set for the first piece when text is being replaced. Later pieces carry on behind what has
    // just been inserted.
    const uint8_t exclusive = first && replaced_end != position;
    first = false;
    uint32_t paragraph = 0, run = 0, in_paragraph = 0, offset = 0;
    QRESULT rc = LocateRun(shape, position, exclusive, &paragraph, &run);
    if (rc == kOk) rc = RunInParagraph(shape, paragraph, run, &in_paragraph, &offset, position);
    if (rc != kOk) return rc;
    if (text[i] == 13 || text[i] == 11) {
      rc = InsertBreak(shape, text[i] == 13, paragraph, in_paragraph, offset, delta);
      position += 1;
      i += 1;
    } else {
      uint32_t j = i;
      while (j < count && text[j] != 13 && text[j] != 11) ++j;
      rc = InsertPlainText(shape, paragraph, in_paragraph, offset, text + i, j - i, delta);
      position += j - i;
      i = j;
    }
    if (rc != kOk) return rc;
  }
  if (!shape->indexed) {
    QRESULT rc = IndexText(shape);
    if (rc != kOk) return rc;
    *changed = 1;
  }
  return kOk;
}

// Removes the whole a:p. The text index isn't updated here, so DeleteRange can go on using it for
// the paragraphs in front.
QRESULT DXmlSlidePart::DeleteParagraph(DXmlSlideShape* shape, uint32_t paragraph,
                                       int32_t* delta) {
  ParagraphScan scan;
  QRESULT rc = ScanParagraph(shape, paragraph, &scan);
  uint32_t first = 0, end = 0;
  if (rc == kOk) rc = GetParagraph(shape, paragraph, nullptr, &first, &end);
  if (rc != kOk) return rc;
  // Restarts the tokenizer at the paragraph so that t.start counts from there. The deletion runs
  // up to the start of the token after the element.
  DXmlReadContext context = ReadContext();
  rc = StartAt(&context, scan.start);
  DXmlToken t;
  uint32_t after = 0;
  if (rc == kOk) rc = NextToken(&context, &t);
  if (rc == kOk) rc = SkipContent(&context, t);
  if (rc == kOk) rc = NextToken(&context, &t);
  if (rc == kOk) after = scan.start + t.start;
  if (rc == kOk) rc = DeleteBytes(shape, scan.start, after);
  // The length includes the paragraph's closing break, so an empty paragraph still counts one.
  if (rc == kOk) *delta -= int32_t(end - first);
  if (rc == kOk) rc = ParagraphDeleted(shape, paragraph);
  return rc;
}

// from and to are positions in the shape's text, not in the paragraph. The caller keeps the
// paragraph's closing break out of the range.
QRESULT DXmlSlidePart::DeleteInParagraph(DXmlSlideShape* shape, uint32_t paragraph,
                                         uint32_t from, uint32_t to, int32_t* delta) {
  ParagraphScan scan;
  QRESULT rc = ScanParagraph(shape, paragraph, &scan);
  uint32_t p_first = 0, p_end = 0;
  if (rc == kOk) rc = GetParagraph(shape, paragraph, nullptr, &p_first, &p_end);
  if (rc != kOk) return rc;
  uint32_t r0 = 0;
  while (r0 < shape->runs.size() && shape->runs[r0].first < p_first) ++r0;
  uint32_t r1 = r0;
  while (r1 < shape->runs.size() && shape->runs[r1].first < p_end) ++r1;
  // Last run first, so that the scanned offsets of the earlier ones stay true.
  for (uint32_t r = r1; r-- > r0;) {
    const uint32_t k = r - r0;
    // An index entry with no element in the scan has nothing to delete.
    if (k >= scan.runs.size()) continue;
    const uint32_t run_first = shape->runs[r].first;
    // A run ends where the next one starts, the last one before the paragraph's closing break. For
    // a paragraph 10 to 16 with runs at 10 and 13, the ends are 13 and 15.
    const uint32_t run_end =
        std::min(r + 1 < shape->runs.size() ? shape->runs[r + 1].first : p_end, p_end - 1);
    const uint32_t a = std::max(from, run_first), b = std::min(to, run_end);
    if (a >= b) continue;
    const ParagraphScan::Run& run = scan.runs[k];
    // A run that loses all its characters goes as an element; emptied, it would stay in the XML
    // without an entry in the text index. In the example above, deleting 12 to 15 removes the
    // second run and cuts one character from the first.
    if (a == run_first && b == run_end) {
      DXmlReadContext context = ReadContext();
      rc = StartAt(&context, run.start);
      DXmlToken t;
      if (rc == kOk) rc = NextToken(&context, &t);
      if (rc == kOk) rc = SkipContent(&context, t);
      if (rc == kOk) rc = NextToken(&context, &t);
      if (rc == kOk) rc = DeleteBytes(shape, run.start, run.start + t.start);
    } else if (!run.line_break) {
      // Both offsets are taken before the deletion, since the scan describes the bytes as they
      // were.
      uint32_t byte_from = 0, byte_to = 0;
      rc = FindCharOffset(run, a - run_first, &byte_from);
      if (rc == kOk) rc = FindCharOffset(run, b - run_first, &byte_to);
      if (rc == kOk) rc = DeleteBytes(shape, byte_from, byte_to);
    }
    if (rc != kOk) return rc;
    *delta -= int32_t(b - a);
  }
  return kOk;
}

// Joins two paragraphs by one deletion, from the end format of the first to just behind the a:pPr
// of the second. The result has the first one's paragraph properties and the second one's runs and
// end format.
QRESULT DXmlSlidePart::MergeWithNext(DXmlSlideShape* shape, uint32_t paragraph,
                                     int32_t* delta) {
  ParagraphScan scan, next;
  QRESULT rc = ScanParagraph(shape, paragraph, &scan);
  if (rc != kOk) return rc;
  rc = ScanParagraph(shape, paragraph + 1, &next);
  // The last paragraph has nothing to join with, which is no error.
  if (rc == xmlEditErrParagraphNotFound) return kOk;
  if (rc != kOk) return rc;
  const uint32_t from = scan.epr_start != kXmlUnset ? scan.epr_start : scan.end_tag;
  const uint32_t to = next.ppr_end != kXmlUnset ? next.ppr_end : next.head_end;
  rc = DeleteBytes(shape, from, to);
  if (rc == kOk) *delta -= 1;
  // The second paragraph is the one that disappears as far as the animation index is concerned.
  if (rc == kOk) rc = ParagraphDeleted(shape, paragraph + 1);
  return rc;
}

QRESULT DXmlSlidePart::DeleteRange(DXmlSlideShape* shape, uint32_t start, uint32_t end,
                                   uint8_t* changed, int32_t* delta) {
  if (shape == nullptr || delta == nullptr) return lndmErrNULLPointer;
  uint8_t ignored = 0;
  if (changed == nullptr) changed = &ignored;
  if (!shape->indexed) {
    QRESULT rc = IndexText(shape);
    if (rc != kOk) return rc;
  }
  if (start >= end) return kOk;
  if (end > shape->text.size()) return lndmErrSelectionOutOfRange;
  uint32_t first = 0, last = 0;
  QRESULT rc = FindParagraphAt(shape, start, &first);
  // The end is exclusive: a range that stops right behind a paragraph break doesn't touch the next
  // paragraph.
  if (rc == kOk) rc = FindParagraphAt(shape, end - 1, &last);
  if (rc != kOk) return lndmErrSelectionOutOfRange;
  // A text body keeps one paragraph: when all of them go, the first stays, emptied.
  const bool everything = start == 0 && end == shape->text.size();
  bool merge = false;
  // Last paragraph first: the paragraph numbers and offsets before an edit stay true.
  for (uint32_t i = last + 1; i-- > first;) {
    uint32_t p_first = 0, p_end = 0;
    rc = GetParagraph(shape, i, nullptr, &p_first, &p_end);
    if (rc != kOk) break;
    // A paragraph covered together with its closing break goes as a whole; p_end already includes
    // that break.
    if (start <= p_first && p_end <= end && !(everything && i == 0)) {
      rc = DeleteParagraph(shape, i, delta);
    } else {
      // The closing break is kept out of the cut and is dealt with by the merge below.
      const uint32_t a = std::max(start, p_first), b = std::min(end, p_end - 1);
      if (a < b) rc = DeleteInParagraph(shape, i, a, b, delta);
      // The range takes the first paragraph's break but not all of its text. With paragraphs 0 to
      // 4 and 4 to 8 holding "abc" and "def", deleting 2 to 6 cuts "de", then "c", and joins the
      // rest to "abf"; delta changes by -4.
      if (end >= p_end && i == first && !everything) merge = true;
    }
    if (rc != kOk) break;
  }
  // Done after the loop, when the covered paragraphs in between are gone and the next one is the
  // one to join.
  if (rc == kOk && merge) rc = MergeWithNext(shape, first, delta);
  DropIndex(shape);
  *changed = 1;
  QRESULT indexed = IndexText(shape);
  // The index is rebuilt after a failed edit too, as part of the range may have gone; the edit's
  // error takes precedence.
  return rc != kOk ? rc : indexed;
}

// Inserts the new text first and removes the old behind it, so the runs being replaced are still
// there to take the text or lend it their properties.
QRESULT DXmlSlidePart::ReplaceText(DXmlSlideShape* shape, uint32_t start, uint32_t end,
                                   const char16_t* text, uint32_t count, uint8_t* changed,
                                   int32_t* delta) {
  if (shape == nullptr || delta == nullptr) return lndmErrNULLPointer;
  if (!shape->indexed) {
    QRESULT rc = IndexText(shape);
    if (rc != kOk) return rc;
  }
  if (start > end || end > shape->text.size()) return lndmErrSelectionOutOfRange;
  // delta may already hold earlier edits of the caller, so the amount inserted is measured as a
  // difference.
  const int32_t before = *delta;
  if (count > 0) {
    QRESULT rc = InsertText(shape, start, end, text, count, changed, delta);
    if (rc != kOk) return rc;
  }
  if (start == end) return kOk;
  const int64_t added = int64_t(*delta) - before;
  // Replacing 3 to 5 with four characters puts the old text at 7 to 9; deleting that leaves delta
  // 2 higher than before.
  return DeleteRange(shape, uint32_t(start + added), uint32_t(end + added), changed, delta);
}

namespace {

struct DefaultNumbering {
  int64_t left_margin;
  const char* scheme;
};
// EMU, negative for a first line to the left of the text. At level 0 it cancels the margin of
// 514350, so the number stands at the left edge.
constexpr int64_t kHangingIndent = -514350;
// Indexed by level, 0 to 8; the names are values of the type attribute of a:buAutoNum.
const DefaultNumbering kDefaultNumbering[9] = {
    {514350, "arabicPeriod"},     {914400, "alphaLcPeriod"},     {1314450, "romanLcPeriod"},
    {1771650, "arabicParenR"},    {2228850, "alphaLcParenR"},    {2686050, "romanLcParenR"},
    {3143250, "arabicParenBoth"}, {3600450, "alphaLcParenBoth"}, {4057650, "romanLcParenBoth"},
};

// An attribute written as the rebuilt elements have them, its value kept as it stood but
// with any double quote escaped (the value may have stood in single quotes).
void AppendAttribute(std::string* out, std::string_view name, std::string_view value) {
  out->append(" ").append(name).append("=\"");
  // An ampersand passes unchanged, because a value taken from the part is already escaped and
  // would be escaped twice.
  for (char c : value) {
    if (c == '"') out->append("&quot;");
    else out->push_back(c);
  }
  out->append("\"");
}

}  // namespace

// Picks margin, indent and numbering for a numbered paragraph that moves to `level`: first from
// the neighbour before the changed range, then from the one behind it, then from the default
// table. For a paragraph without numbering, properties stays untouched.
QRESULT DXmlSlidePart::ComputeLevelProperties(DXmlSlideShape* shape, uint32_t paragraph,
                                              uint32_t first, uint32_t last, uint32_t level,
                                              LevelProperties* properties, bool* numbered) {
  *numbered = false;
  DPresParaFormat format{};
  DPresRunFormat run{};
  QRESULT rc = ReadParagraphProperties(shape, paragraph, &format, &run);
  if (rc != kOk || !(format.autonumber & 1)) return rc;
  *numbered = true;
  auto numbering_of = [&](uint32_t model, bool* found) -> QRESULT {
    DPresParaFormat f{};
    DPresRunFormat r{};
    QRESULT q = ReadParagraphProperties(shape, model, &f, &r);
    *found = q == kOk && (f.autonumber & 1);
    if (*found)
      *properties = LevelProperties{int32_t(f.raw_left_margin), int32_t(f.raw_indent), f.autonumber};
    return q;
  };
  bool found = false;
  // The search starts before the whole changed range, as the paragraphs inside it are changing
  // level themselves. Deeper paragraphs are passed over and a shallower one ends the search: with
  // levels 0, 1, 2 in front and level 1 wanted, the 2 is skipped and the 1 is used.
  for (uint32_t j = first; j-- > 0 && !found;) {
    const uint32_t l = shape->paragraphs[j].level;
    if (l > level) continue;
    if (l < level) break;
    rc = numbering_of(j, &found);
    if (rc != kOk) return rc;
    // The nearest paragraph of the level decides, even when it turns out to have no numbering.
    break;
  }
  if (!found && last + 1 < shape->paragraphs.size() &&
      shape->paragraphs[last + 1].level == level) {
    rc = numbering_of(last + 1, &found);
    if (rc != kOk) return rc;
  }
  if (!found) {
    // level must be 0 to 8, which ChangeLevels checks. The packed value has bit 0 for numbered and
    // the scheme in bits 8 to 15.
    const DefaultNumbering& d = kDefaultNumbering[level];
    *properties = LevelProperties{d.left_margin, kHangingIndent,
                                  1u | ((AutoNumberScheme(d.scheme) & 0xFF) << 8)};
  }
  return kOk;
}

// Writes the lvl attribute and, when properties is given, new margins. The text stays the same, so
// the index is kept and just the paragraph's entry is patched.
QRESULT DXmlSlidePart::SetParagraphLevel(DXmlSlideShape* shape, uint32_t paragraph,
                                         uint32_t level, const LevelProperties* properties) {
  ParagraphScan scan;
  QRESULT rc = ScanParagraph(shape, paragraph, &scan);
  if (rc != kOk) return rc;
  std::string element;
  try {
    if (scan.ppr_start == kXmlUnset) {
      element = "<a:pPr lvl=\"" + std::to_string(level) + "\" />";
      rc = InsertBytes(shape, scan.head_end, element);
      // The index entry had no offset for this paragraph; UpdateAutoNumber reads it right after.
      if (rc == kOk) shape->paragraphs[paragraph].properties = scan.head_end;
    } else {
      DXmlReadContext context = ReadContext();
      rc = StartAt(&context, scan.ppr_start);
      DXmlToken t;
      if (rc == kOk) rc = NextToken(&context, &t);
      if (rc != kOk) return rc;
      // The token has to begin exactly at the scanned offset, as the rewrite below replaces the
      // bytes from there to t.end.
      if (!TokenIs(t, "a:pPr") || t.start != 0) return xmlEditErrNotParagraphProps;
      // The start tag is rebuilt to the length its attributes need.
      element = "<a:pPr";
      bool has_level = false;
      // The attributes keep their order, and those not concerned keep their values. The tag is
      // finished before any byte of the part changes, because the views refer to the token just
      // read.
      for (uint32_t i = 0; i < t.attributeCount; ++i) {
        const DXmlAttribute& a = t.attributes[i];
        const std::string_view name(a.name, a.nameLength);
        const std::string_view value(a.value, a.valueLength);
        if (name == "lvl") {
          has_level = true;
          AppendAttribute(&element, name, std::to_string(level));
        } else if (properties != nullptr && name == "marL") {
          AppendAttribute(&element, name, std::to_string(properties->left_margin));
        } else if (properties != nullptr && name == "indent") {
          AppendAttribute(&element, name, std::to_string(properties->indent));
        } else {
          AppendAttribute(&element, name, value);
        }
      }
      if (!has_level) AppendAttribute(&element, "lvl", std::to_string(level));
      // The tag keeps its form: after a start tag the children and the closing tag are still in
      // the part.
      element += t.kind == xmlKindStartTag ? ">" : " />";
      const uint32_t old_end = scan.ppr_start + t.end;
      rc = DeleteBytes(shape, scan.ppr_start, old_end);
      if (rc == kOk) rc = InsertBytes(shape, scan.ppr_start, element);
    }
  } catch (const std::bad_alloc&) {
    return lndmErrMemoryError;
  }
  if (rc == kOk) shape->paragraphs[paragraph].level = level;
  return rc;
}

// Replaces the paragraph's own a:buAutoNum, if it has one. Numbering that is inherited has no
// element here and is left to the inheritance.
QRESULT DXmlSlidePart::UpdateAutoNumber(DXmlSlideShape* shape, uint32_t paragraph,
                                        const LevelProperties& properties) {
  const uint32_t at = shape->paragraphs[paragraph].properties;
  if (at == kXmlUnset) return kOk;
  DXmlReadContext context = ReadContext();
  QRESULT rc = StartAt(&context, at);
  DXmlToken t;
  if (rc == kOk) rc = NextToken(&context, &t);
  if (rc != kOk) return rc;
  if (!TokenIs(t, "a:pPr")) return xmlEditErrNotParagraphProps;
  // An empty a:pPr, such as SetParagraphLevel creates, has no bullet to rewrite.
  if (t.kind != xmlKindStartTag) return kOk;
  const int32_t depth = t.depth;
  uint32_t from = kXmlUnset, to = kXmlUnset;
  for (;;) {
    rc = NextToken(&context, &t);
    if (rc != kOk) return rc;
    if (IsEndOf(t, depth)) break;
    if (t.kind == xmlKindEmptyTag && TokenIs(t, "a:buAutoNum")) {
      from = at + t.start;
      to = at + t.end;
      break;
    }
    rc = SkipContent(&context, t);
    if (rc != kOk) return rc;
  }
  if (from == kXmlUnset) return kOk;
  DPresParaFormat format{};
  format.autonumber = properties.autonumber;
  char scheme[32] = {};
  AutoNumberSchemeName(format, scheme);
  std::string element = "<a:buAutoNum";
  AppendAttribute(&element, "type", scheme);
  // Bit 1 marks an explicit start number, held in the upper 16 bits: 0x00050003 writes a startAt
  // of 5.
  if (properties.autonumber & 2)
    AppendAttribute(&element, "startAt", std::to_string(properties.autonumber >> 16));
  element += " />";
  // The new element goes in at the same offset, which keeps its place among the children of a:pPr.
  rc = DeleteBytes(shape, from, to);
  if (rc == kOk) rc = InsertBytes(shape, from, element);
  return rc;
}

QRESULT DXmlSlidePart::ChangeLevels(DXmlSlideShape* shape, uint32_t start, uint32_t end,
                                    int32_t delta) {
  if (shape == nullptr) return lndmErrNULLPointer;
  if (!shape->indexed) {
    QRESULT rc = IndexText(shape);
    if (rc != kOk) return rc;
  }
  uint32_t first = 0, last = 0;
  QRESULT rc = FindParagraphAt(shape, start, &first);
  // An empty selection means the paragraph at the caret; otherwise the last selected character
  // decides.
  if (rc == kOk) rc = FindParagraphAt(shape, start == end ? end : end - 1, &last);
  if (rc != kOk) return lndmErrSelectionOutOfRange;
  for (uint32_t i = first; i <= last; ++i) {
    const int64_t level = int64_t(shape->paragraphs[i].level) + delta;
    // A paragraph that would leave the range 0 to 8 keeps its level while the others move: with
    // delta 1, levels 7 and 8 both end at 8.
    if (level < 0 || level > 8) continue;
    LevelProperties properties{};
    bool numbered = false;
    // The order matters: the numbering is worked out from the paragraph as it still stands, then
    // the start tag is rewritten, and last the bullet behind it, found from the tag's offset in
    // the index.
    rc = ComputeLevelProperties(shape, i, first, last, uint32_t(level), &properties, &numbered);
    if (rc == kOk) rc = SetParagraphLevel(shape, i, uint32_t(level), numbered ? &properties : nullptr);
    if (rc == kOk && numbered) rc = UpdateAutoNumber(shape, i, properties);
    if (rc != kOk) return rc;
  }
  return kOk;
}

}  // namespace slides
