/*
 * Takes apart the packed style data of presentation text, edits it run by run and puts it together
 * again. The parsers read a mask and then the fields its bits announce, mainly to learn how long a
 * run is. The split functions use them to cut a block into runs that keep their raw bytes, the run
 * editors change counts or extension numbers in those bytes, and JoinStyleRuns writes them back in
 * order. Helpers move link ranges and positions along with text edits, and two builders produce
 * the records of a new notes page and slide-list entry.
 */
#include "slides/ppt/PptTextRecords.h"

#include <algorithm>

#include "common/VFile.h"
#include "slides/app/IModel.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/ppt/PptRecords.h"

namespace slides {

namespace {

// Fields read in order; running past the bytes given ends the run as corrupt.
struct FieldReader {
  const uint8_t* bytes;
  uint32_t available;
  uint32_t at = 0;
  // Failure is sticky: after one short read every later read returns 0 and `at` stays put, so a
  // parser can read straight through and test this once at the end.
  bool ok = true;
  uint16_t U16() {
    // The first comparison on `at` guards the unsigned subtraction, which would otherwise wrap to
    // a huge remainder.
    if (!ok || at > available || available - at < 2) {
      ok = false;
      return 0;
    }
    uint16_t v = Le16(bytes + at);
    at += 2;
    return v;
  }
  uint32_t U32() {
    if (!ok || at > available || available - at < 4) {
      ok = false;
      return 0;
    }
    uint32_t v = Le32(bytes + at);
    at += 4;
    return v;
  }
};

// One entry takes 6 bytes, so a property record's length is six times its entries: five entries
// make the 30 declared for the notes body.
void Property(std::vector<uint8_t>* out, uint16_t id, uint32_t value) {
  AppendLe16(out, id);
  AppendLe32(out, value);
}

// The fields paragraph runs and master levels share, in their order: bullets and alignment,
// then line spacing and the space before and after.
void ReadBulletsAndAlignment(FieldReader* reader, uint32_t mask, DPresParaFormat* f) {
  FieldReader& r = *reader;
  // The four low bits share a single word, which is present once if any of them is set.
  if (mask & 0x000F) {
    f->bullet_flags = r.U16();
    f->flags |= kParaBulletFlags;
  }
  // The fields do not follow the order of their bits: 0x80 comes first, then 0x10, 0x40 and 0x20.
  // Sorting these tests by bit value would assign the words to the wrong fields.
  if (mask & 0x80) {
    f->bullet_char = r.U16();
    f->flags |= kParaBulletChar;
  }
  if (mask & 0x10) {
    f->bullet_font = r.U16();
    f->flags |= kParaBulletFont;
  }
  if (mask & 0x40) {
    f->bullet_size = int16_t(r.U16());
    f->flags |= kParaBulletSize;
  }
  if (mask & 0x20) {
    f->bullet_colour = r.U32();
    f->flags |= kParaBulletColour;
  }
  if (mask & 0x800) {
    f->alignment = r.U16();
    f->flags |= kParaAlignment;
  }
}

void ReadSpacing(FieldReader* reader, uint32_t mask, DPresParaFormat* f) {
  FieldReader& r = *reader;
  // Spacing values are signed, so the word 0xFFFF is stored as -1. A field whose bit is clear
  // keeps the caller's value, and f->flags tells which ones were read.
  if (mask & 0x1000) {
    f->line_spacing = int16_t(r.U16());
    f->flags |= kParaLineSpacing;
  }
  if (mask & 0x2000) {
    f->space_before = int16_t(r.U16());
    f->flags |= kParaSpaceBefore;
  }
  if (mask & 0x4000) {
    f->space_after = int16_t(r.U16());
    f->flags |= kParaSpaceAfter;
  }
}

}  // namespace

// A run is a 4-byte count, a 2-byte level, a 4-byte mask and the masked fields. Mask 0x1001 gives
// 4 + 2 + 4 + 2 + 2 = 14 bytes. On failure *size is left alone, but the format may already be
// partly filled.
QRESULT ParseParagraphRun(const uint8_t* bytes, uint32_t available, int32_t text_type,
                          uint32_t* characters, uint16_t* level, DPresParaFormat* f,
                          uint32_t* size) {
  FieldReader r{bytes, available};
  *characters = r.U32();
  *level = r.U16();
  uint32_t mask = r.U32();
  // This matters when none of the low four bits is set: the bullet flags then count as present
  // with value 0. If one is set, the word read next replaces the value stored here.
  if (text_type == kTextTypeOther) {
    f->bullet_flags = uint16_t(mask & 0xF);
    f->flags |= kParaBulletFlags;
  }
  ReadBulletsAndAlignment(&r, mask, f);
  for (uint32_t skipped : {0x400u, 0x200u, 0x100u}) {
    if (mask & skipped) r.U16();
  }
  ReadSpacing(&r, mask, f);
  if (mask & 0x8000) r.U16();
  if (mask & 0x10000) r.U16();
  if (mask & 0x20000) r.U16();
  // 0xE0000 shares its field with 0x20000 when both are set.
  if ((mask & 0xE0000) && !(mask & 0x20000)) r.U16();
  if (mask & 0x200000) r.U16();
  if (!r.ok) return lndmErrInvalidTextLength;
  *size = r.at;
  return kOk;
}

// Unlike a paragraph run, a level starts directly with its mask and carries no count or level
// number.
QRESULT ParseMasterParagraphLevel(const uint8_t* bytes, uint32_t available, DPresParaFormat* f,
                                  uint32_t* size) {
  // Every level has the fields of a paragraph exception in the file's one order: bullets and
  // alignment, spacing, margin and indent, default tab, tab stops, font alignment, wrapping,
  // direction.
  FieldReader r{bytes, available};
  const uint32_t mask = r.U32();
  ReadBulletsAndAlignment(&r, mask, f);
  ReadSpacing(&r, mask, f);
  if (mask & 0x100) {
    f->left_margin = int16_t(r.U16());
    f->flags |= kParaLeftMargin;
  }
  if (mask & 0x400) {
    f->indent = int16_t(r.U16());
    f->flags |= kParaIndent;
  }
  if (mask & 0x8000) r.U16();
  if (mask & 0x100000) {
    // A tab list of 32 stops or more ends the level.
    const uint16_t count = r.U16();
    // Returning the whole remainder as the size leaves nothing for a caller to parse after this
    // level.
    if (count >= 32) {
      *size = available;
      return kOk;
    }
    // Each stop takes 4 bytes, so three stops with their count occupy 14. If the count itself was
    // cut off it reads as 0 and the loop does not run.
    for (uint16_t i = 0; i < count; ++i) r.U32();
  }
  if (mask & 0x10000) r.U16();
  // Any of the three bits 0x20000, 0x40000 and 0x80000 brings in the same single word.
  if (mask & 0xE0000) r.U16();
  if (mask & 0x200000) r.U16();
  if (!r.ok) return lndmErrInvalidTextLength;
  *size = r.at;
  return kOk;
}

// Four zero bytes stand in for the missing count so that ParseCharacterRun can do the work, and
// they are taken off the size again. Mask 0x20000 alone gives a run of 10 bytes and a reported
// size of 6.
QRESULT ParseMasterCharacterLevel(const uint8_t* bytes, uint32_t available, DPresRunFormat* f,
                                  uint32_t* size) {
  // A character run without its count: the same fields in the same order.
  std::vector<uint8_t> run(4, 0);
  run.insert(run.end(), bytes, bytes + available);
  uint32_t characters = 0, run_size = 0;
  QRESULT rc = ParseCharacterRun(run.data(), uint32_t(run.size()), &characters, f, &run_size);
  if (rc == kOk) *size = run_size - 4;
  return rc;
}

QRESULT ParseCharacterRun(const uint8_t* bytes, uint32_t available, uint32_t* characters,
                          DPresRunFormat* f, uint32_t* size) {
  FieldReader r{bytes, available};
  *characters = r.U32();
  uint32_t mask = r.U32();
  // Any of the low 14 bits brings in one style word. Its low ten bits are the style, while bits 10
  // to 12 are kept apart and only when the mask has one of them.
  if (mask & 0x3FFF) {
    uint16_t style = r.U16();
    f->style = style & 0x3FF;
    f->flags |= kRunStyle;
    if (mask & 0x1C00) {
      f->extension_style = style & 0x1C00;
      f->flags |= mask & 0x1C00;
    }
  }
  if (mask & 0x10000) {
    f->font = r.U16();
    f->flags |= kRunFont;
  }
  if (mask & 0x200000) {
    f->east_asian_font = r.U16();
    f->flags |= kRunEastAsianFont;
  }
  // Fields the model does not keep are still read, because skipping one would shift every field
  // after it.
  if (mask & 0x400000) r.U16();
  if (mask & 0x800000) {
    f->symbol_font = r.U16();
    f->flags |= kRunSymbolFont;
  }
  if (mask & 0x20000) {
    f->size = r.U16();
    f->flags |= kRunSize;
  }
  if (mask & 0x40000) {
    f->colour = r.U32();
    f->flags |= kRunColour;
  }
  if (mask & 0x80000) r.U16();
  if (mask & 0x100000) r.U16();
  // The number lies in the mask itself, bits 10 to 13: a mask of 0x0C00 gives 3. RunExtensionIndex
  // takes it from the raw bytes in the same way.
  f->extension_index = (mask >> 10) & 0xF;
  if (!r.ok) return lndmErrInvalidTextLength;
  *size = r.at;
  return kOk;
}

// The result is built in a local and copied out only after a complete read, so a truncated record
// leaves *out and *size unchanged. With all three parts present the size is 4 + 2 + 2 + 4 = 12.
QRESULT ParseParagraphExtension(const uint8_t* bytes, uint32_t available, DParaExtension* out,
                                uint32_t* size) {
  FieldReader r{bytes, available};
  DParaExtension e{};
  e.mask = r.U32() & (kExtPicture | kExtScheme | kExtHasNumber);
  e.picture = -1;
  if (e.mask & kExtPicture) e.picture = int16_t(r.U16());
  if (e.mask & kExtHasNumber) e.has_number = r.U16();
  if (e.mask & kExtScheme) {
    e.scheme = r.U16();
    e.start = r.U16();
  }
  // A number switched off explicitly cancels the scheme. Its 4 bytes have been consumed by now, so
  // the size still covers them.
  if ((e.mask & kExtHasNumber) && e.has_number == 0) {
    e.mask &= ~kExtScheme;
    e.scheme = e.start = 0;
  }
  if (!r.ok) return lndmErrInvalidTextLength;
  *out = e;
  *size = r.at;
  return kOk;
}

// Entries vary in length, so reaching one means parsing all those before it. A list that ends too
// early returns kOk with *found false, and *out may then hold the last entry parsed.
QRESULT ParagraphExtensionRun(const uint8_t* bytes, uint32_t available, uint32_t index,
                              DParaExtension* out, bool* found) {
  *found = false;
  uint32_t at = 0;
  for (uint32_t i = 0; at + 4 <= available; ++i) {
    uint32_t size = 0;
    QRESULT rc = ParseParagraphExtension(bytes + at, available - at, out, &size);
    if (rc != kOk) return rc;
    if (i == index) {
      *found = true;
      return kOk;
    }
    // The character part: its masks and, with 0x100000, the run's PowerPoint 10 number; the
    // special-information part: its masks and their 16-bit fields.
    at += size;
    // Both the character mask and the special mask must fit, 4 bytes each, before either is read.
    if (uint64_t{at} + 8 > available) break;
    at += (Le32(bytes + at) & 0x100000) ? 8 : 4;
    if (uint64_t{at} + 4 > available) break;
    const uint32_t special = Le32(bytes + at);
    // A bit above the low three would announce fields of unknown length, and the next entry could
    // not be located.
    if (special > 7) return lndmErrUnsupportedAttributeFlags;
    at += 4;
    for (uint32_t bit : {1u, 2u, 4u}) at += (special & bit) ? 2 : 0;
  }
  return kOk;
}

// After a 2-byte count come the levels, each a paragraph extension and 4 more bytes. If level 0
// takes 6 bytes, level 1 starts at 2 + 6 + 4 = 12. A count above 5 or a level not stored is
// reported as not found, not as an error.
QRESULT MasterExtensionLevel(const uint8_t* bytes, uint32_t available, uint32_t level,
                             DParaExtension* out, bool* found) {
  *found = false;
  if (available < 2) return kOk;
  const uint16_t count = Le16(bytes);
  if (count > 5 || level >= count) return kOk;
  uint32_t at = 2;
  for (uint32_t i = 0; i <= level; ++i) {
    // The extra 4 bytes were stepped over without a bounds test, so `at` may have passed the end
    // and the subtraction below would wrap.
    if (at > available) return kOk;
    uint32_t size = 0;
    QRESULT rc = ParseParagraphExtension(bytes + at, available - at, out, &size);
    if (rc != kOk) return rc;
    at += size + 4;
  }
  *found = true;
  return kOk;
}

QRESULT ParseSpecialInfoRun(const uint8_t* bytes, uint32_t available, uint32_t* characters,
                            uint32_t* size) {
  FieldReader r{bytes, available};
  *characters = r.U32();
  uint32_t mask = r.U32();
  // This test comes before the mask test because a truncated mask reads as 0 and would look valid.
  if (!r.ok) return lndmErrInvalidTextLength;
  if (mask > 7) return lndmErrUnsupportedAttributeFlags;
  for (uint32_t bit : {1u, 2u, 4u}) {
    if (mask & bit) r.U16();
  }
  if (!r.ok) return lndmErrInvalidTextLength;
  *size = r.at;
  return kOk;
}

// A position on a carriage return belongs to the paragraph it closes. In the five characters "ab",
// return, "cd", position 2 gives 0 to 3 and position 4 gives 3 to 6. A position past the text is
// pulled back to its end.
void ParagraphBounds(const char16_t* text, uint32_t length, uint32_t position, uint32_t* start,
                     uint32_t* end) {
  uint32_t p = std::min(position, length);
  uint32_t s = p;
  while (s > 0 && text[s - 1] != 13) s--;
  uint32_t e = p;
  while (e < length && text[e] != 13) e++;
  *start = s;
  *end = e + 1;  // after the carriage return, or length + 1 when there is none
}

// The three kinds are rotated, so a second call does not undo the first: 1 becomes 2, then 3.
uint32_t MapFontKind(uint32_t kind) {
  switch (kind) {
    case 1:
      return 2;
    case 2:
      return 3;
    case 3:
      return 1;
    default:
      return 0;
  }
}

// Both ends must lie on the same slide and in a set block, but the blocks may differ. Comparing
// the slides first lets one unset test serve for both.
QRESULT CheckCaretSelection(const DPresSelection& s) {
  if (s.anchor_slide != s.active_slide || s.anchor_slide == kUnsetSelectionIndex ||
      s.anchor_block == kUnsetSelectionIndex || s.active_block == kUnsetSelectionIndex) {
    return lndmErrUnsupportedSelectionType;
  }
  return kOk;
}

namespace {

// Reading goes on until the counts exceed `characters`, so for a text of 5 the runs must total at
// least 6. Runs totalling exactly 5 make the loop read one more.
template <typename Parse>
QRESULT SplitRuns(const uint8_t* bytes, uint32_t available, uint32_t characters, uint32_t* at,
                  std::vector<DStyleRun>* out, Parse parse) {
  uint64_t covered = 0;
  while (covered <= characters && *at < available) {
    uint32_t count = 0, size = 0;
    QRESULT rc = parse(bytes + *at, available - *at, &count, &size);
    if (rc != kOk) return rc;
    // SetCount later overwrites the first 4 bytes of a run, so a shorter one cannot be accepted.
    if (size < 4) return lndmErrInvalidTextLength;
    out->push_back({count, std::vector<uint8_t>(bytes + *at, bytes + *at + size)});
    *at += size;
    covered += count;
    // A run of count 0 is kept but ends the list, since it brings the coverage no further.
    if (count == 0) break;
  }
  return kOk;
}

// The count is held twice, as a number and in the first 4 bytes. Changing it only here keeps both
// equal, which matters because JoinStyleRuns writes just the bytes.
void SetCount(DStyleRun* run, uint32_t count) {
  run->count = count;
  PutLe32(run->bytes.data(), count);
}

}  // namespace

// Both lists are read with one running offset, so the character runs begin where the paragraph
// runs stop. The formats parsed on the way are thrown away; only count and size are used.
QRESULT SplitStyleRuns(const uint8_t* bytes, uint32_t available, int32_t text_type,
                       uint32_t characters, DStyleRuns* runs) {
  *runs = DStyleRuns{};
  uint32_t at = 0;
  QRESULT rc = SplitRuns(bytes, available, characters, &at, &runs->paragraphs,
                         [&](const uint8_t* b, uint32_t n, uint32_t* count, uint32_t* size) {
                           DPresParaFormat f{};
                           uint16_t level = 0;
                           return ParseParagraphRun(b, n, text_type, count, &level, &f, size);
                         });
  if (rc == kOk) {
    rc = SplitRuns(bytes, available, characters, &at, &runs->characters,
                   [](const uint8_t* b, uint32_t n, uint32_t* count, uint32_t* size) {
                     DPresRunFormat f{};
                     return ParseCharacterRun(b, n, count, &f, size);
                   });
  }
  // Bytes after the last run are kept verbatim, so joining unedited runs reproduces the input
  // exactly.
  if (rc == kOk) runs->rest.assign(bytes + at, bytes + available);
  return rc;
}

// Special-information runs go into the character list and the paragraph list stays empty, which
// lets JoinStyleRuns serve this block too.
QRESULT SplitSpecialRuns(const uint8_t* bytes, uint32_t available, uint32_t characters,
                         DStyleRuns* runs) {
  *runs = DStyleRuns{};
  uint32_t at = 0;
  QRESULT rc = SplitRuns(bytes, available, characters, &at, &runs->characters,
                         [](const uint8_t* b, uint32_t n, uint32_t* count, uint32_t* size) {
                           return ParseSpecialInfoRun(b, n, count, size);
                         });
  if (rc == kOk) runs->rest.assign(bytes + at, bytes + available);
  return rc;
}

std::vector<uint8_t> JoinStyleRuns(const DStyleRuns& runs) {
  std::vector<uint8_t> out;
  for (const auto* list : {&runs.paragraphs, &runs.characters}) {
    for (const DStyleRun& r : *list) out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  }
  out.insert(out.end(), runs.rest.begin(), runs.rest.end());
  return out;
}

// A position on a boundary belongs to the run that starts there: counts 3 and 4, grown by 2 at
// position 3, become 3 and 6. Past the end the last run grows; an empty list stays empty.
void GrowRunAt(std::vector<DStyleRun>* runs, uint32_t position, uint32_t count) {
  if (runs->empty()) return;
  uint64_t covered = 0;
  for (DStyleRun& r : *runs) {
    if (position < covered + r.count) {
      SetCount(&r, r.count + count);
      return;
    }
    covered += r.count;
  }
  SetCount(&runs->back(), runs->back().count + count);
}

// Cuts the run holding the position in two with equal formatting, as 7 cut at 3 gives 3 and 4. On
// a boundary or past the end nothing changes.
void SplitRunAt(std::vector<DStyleRun>* runs, uint32_t position) {
  uint64_t covered = 0;
  for (size_t i = 0; i < runs->size(); ++i) {
    DStyleRun& r = (*runs)[i];
    if (position > covered && position < covered + r.count) {
      DStyleRun second = r;
      // The second half is sized while r still has its full count, and r is not used after the
      // insert, which may move the elements.
      SetCount(&second, uint32_t(covered + r.count - position));
      SetCount(&r, uint32_t(position - covered));
      runs->insert(runs->begin() + ptrdiff_t(i) + 1, std::move(second));
      return;
    }
    covered += r.count;
  }
}

// Runs of count 0 are never chosen by position. A position past the end yields the last run, and
// an empty list yields 0, so callers must check for emptiness before indexing.
size_t RunIndexAt(const std::vector<DStyleRun>& runs, uint32_t position) {
  uint64_t covered = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    covered += runs[i].count;
    if (position < covered) return i;
  }
  return runs.empty() ? 0 : runs.size() - 1;
}

// The run at the position absorbs its followers until it reaches `end`, and the total count stays
// the same. Counts 3, 2, 5 merged from 0 to 5 become 5, 5; with end 6 the last run is absorbed
// whole, giving 10. Splitting at `end` first avoids that.
void MergeRunsInto(std::vector<DStyleRun>* runs, uint32_t position, uint32_t end) {
  if (runs->empty()) return;
  const size_t at = RunIndexAt(*runs, position);
  uint64_t next = 0;
  for (size_t i = 0; i <= at; ++i) next += (*runs)[i].count;
  while (at + 1 < runs->size() && next < end) {
    const uint32_t count = (*runs)[at + 1].count;
    SetCount(&(*runs)[at], (*runs)[at].count + count);
    runs->erase(runs->begin() + ptrdiff_t(at) + 1);
    next += count;
  }
}

// Only meaningful for character runs, where the mask follows the 4-byte count; a paragraph run has
// its level there.
uint32_t RunExtensionIndex(const DStyleRun& run) {
  return run.bytes.size() >= 8 ? (Le32(run.bytes.data() + 4) >> 10) & 0xF : 0;
}

// The run may change length. Mask 0x00020000 set to index 3 becomes 0x00020C00 and gains a style
// word of 0x0C00; setting it back to 0 removes that word. A run too short for its own mask is left
// untouched.
void SetRunExtensionIndex(DStyleRun* run, uint32_t index) {
  if (run->bytes.size() < 8) return;
  const uint32_t mask = Le32(run->bytes.data() + 4);
  const uint32_t new_mask = (mask & ~0x3C00u) | ((index & 0xF) << 10);
  // The style word is there when any of the mask's low 14 bits is; its bits 10-13 repeat
  // the number.
  const bool had_style = (mask & 0x3FFF) != 0, has_style = (new_mask & 0x3FFF) != 0;
  if (had_style && run->bytes.size() < 10) return;
  uint16_t style = had_style ? Le16(run->bytes.data() + 8) : 0;
  style = uint16_t((style & ~0x3C00u) | ((index & 0xF) << 10));
  std::vector<uint8_t> bytes(run->bytes.begin(), run->bytes.begin() + 4);
  AppendLe32(&bytes, new_mask);
  if (has_style) AppendLe16(&bytes, style);
  bytes.insert(bytes.end(), run->bytes.begin() + (had_style ? 10 : 8), run->bytes.end());
  run->bytes = std::move(bytes);
}

// Removes the characters from `start` up to but not including `end`. Counts 3, 4, 2 with 2 to 7
// removed become 2, 2, the middle run being dropped.
void ShrinkRuns(std::vector<DStyleRun>* runs, uint32_t start, uint32_t end) {
  uint64_t covered = 0;
  std::vector<DStyleRun> kept;
  for (DStyleRun& r : *runs) {
    const uint64_t from = std::max<uint64_t>(covered, start);
    const uint64_t to = std::min<uint64_t>(covered + r.count, end);
    // Coverage advances by the old count, before the run shrinks, because `start` and `end` refer
    // to the text before the deletion.
    covered += r.count;
    if (to > from) SetCount(&r, r.count - uint32_t(to - from));
    // A run is dropped only if this deletion emptied it; one that already had count 0 stays.
    if (r.count != 0 || to <= from) kept.push_back(std::move(r));
  }
  *runs = std::move(kept);
}

// A bound exactly at the insertion point stays. Range 2 to 5 grows to 2 to 8 when 3 characters go
// in at 2, and is unchanged when they go in at 5.
void ShiftLinkRanges(std::vector<DLinkRange>* ranges, uint32_t p, uint32_t d) {
  for (DLinkRange& r : *ranges) {
    if (r.first > p) r.first += d;
    if (r.last > p) r.last += d;
  }
}

void CollapseLinkRanges(std::vector<DLinkRange>* ranges, uint32_t a, uint32_t b) {
  for (DLinkRange& r : *ranges) {
    for (uint32_t* bound : {&r.first, &r.last}) {
      // Bounds inside the deleted stretch fall back to a, later ones move down by b - a. With a =
      // 4 and b = 7, 6 becomes 4 and 10 becomes 7. A range wholly inside ends up empty at a but
      // stays in the list.
      if (*bound > a) *bound = *bound + a - std::min(b, *bound);
    }
  }
}

void ShiftMetaPositions(std::vector<uint32_t>* positions, uint32_t p, uint32_t d) {
  for (uint32_t& position : *positions) {
    // Here a position equal to p does move, unlike a link bound in ShiftLinkRanges.
    if (position >= p) position += d;
  }
}

QRESULT AppendNotesTemplate(VFile* stream, int32_t slide_id, uint32_t* offset) {
  std::vector<uint8_t> n;
  // Container lengths are written by hand, so a change inside must be carried to every enclosing
  // header. This one is 16 + 404 + 40 + 64 = 524, each part counted with its own header.
  AppendRecordHeader(&n, 0x000F, 1008, 524);
  AppendRecordHeader(&n, 0x0001, 1009, 8);
  AppendLe32(&n, uint32_t(slide_id));
  AppendLe16(&n, 0x0007);
  AppendLe16(&n, 0x300A);
  AppendRecordHeader(&n, 0x000F, 1036, 396);
  AppendRecordHeader(&n, 0x000F, 0xF002, 388);
  AppendRecordHeader(&n, 0x0040, 0xF008, 8);
  AppendLe32(&n, 3);
  AppendLe32(&n, 0x1003);
  // This container holds the first three shapes, 48 + 96 + 140 = 284 bytes; the background shape
  // follows outside it.
  AppendRecordHeader(&n, 0x000F, 0xF003, 284);
  // The group shape.
  AppendRecordHeader(&n, 0x000F, 0xF004, 40);
  AppendRecordHeader(&n, 0x0001, 0xF009, 16);
  for (int i = 0; i < 16; i++) n.push_back(0);
  AppendRecordHeader(&n, 0x0002, 0xF00A, 8);
  AppendLe32(&n, 0x1000);
  AppendLe32(&n, 0x5);
  // The slide image.
  AppendRecordHeader(&n, 0x000F, 0xF004, 88);
  AppendRecordHeader(&n, 0x0012, 0xF00A, 8);
  AppendLe32(&n, 0x1002);
  AppendLe32(&n, 0x220);
  AppendRecordHeader(&n, 0x0043, 0xF00B, 24);
  Property(&n, 0x007F, 0x00040004);
  Property(&n, 0x01BF, 0x00010001);
  Property(&n, 0x01FF, 0x00010001);
  Property(&n, 0x0301, 0x00000C04);
  AppendRecordHeader(&n, 0x0000, 0xF010, 8);
  for (uint16_t v : {432, 720, 3600, 2592}) AppendLe16(&n, v);
  AppendRecordHeader(&n, 0x000F, 0xF011, 16);
  AppendRecordHeader(&n, 0x0000, 3011, 8);
  AppendLe32(&n, 0);
  n.push_back(0x0B);
  n.push_back(0);
  AppendLe16(&n, 0x0289);
  // The notes body.
  AppendRecordHeader(&n, 0x000F, 0xF004, 132);
  AppendRecordHeader(&n, 0x0012, 0xF00A, 8);
  AppendLe32(&n, 0x1003);
  AppendLe32(&n, 0x220);
  AppendRecordHeader(&n, 0x0053, 0xF00B, 30);
  Property(&n, 0x007F, 0x00040000);
  Property(&n, 0x0080, 0x02894A58);
  Property(&n, 0x01BF, 0x00010001);
  Property(&n, 0x01FF, 0x00010001);
  Property(&n, 0x0301, 0x00000C05);
  AppendRecordHeader(&n, 0x0000, 0xF010, 8);
  for (uint16_t v : {2736, 432, 3888, 5328}) AppendLe16(&n, v);
  AppendRecordHeader(&n, 0x000F, 0xF011, 16);
  AppendRecordHeader(&n, 0x0000, 3011, 8);
  AppendLe32(&n, 1);
  n.push_back(0x0C);
  n.push_back(0);
  AppendLe16(&n, 0x0289);
  AppendRecordHeader(&n, 0x000F, 0xF00D, 30);
  AppendRecordHeader(&n, 0x0000, 3999, 4);
  AppendLe32(&n, 2);
  AppendRecordHeader(&n, 0x0000, 4010, 10);
  AppendLe32(&n, 1);
  AppendLe32(&n, 1);
  AppendLe16(&n, 0);
  // The background shape.
  AppendRecordHeader(&n, 0x000F, 0xF004, 72);
  AppendRecordHeader(&n, 0x0012, 0xF00A, 8);
  AppendLe32(&n, 0x1001);
  AppendLe32(&n, 0xC00);
  AppendRecordHeader(&n, 0x0083, 0xF00B, 48);
  Property(&n, 0x0181, 0x08000000);
  Property(&n, 0x0183, 0x08000005);
  Property(&n, 0x0193, 0x0068BDDE);
  Property(&n, 0x0194, 0x008B9F8E);
  Property(&n, 0x01BF, 0x00120012);
  Property(&n, 0x01FF, 0x00080000);
  Property(&n, 0x0304, 0x00000009);
  Property(&n, 0x033F, 0x00010001);
  AppendRecordHeader(&n, 0x0010, 2032, 32);
  for (uint32_t colour : {0x00FFFFFFu, 0x00000000u, 0x00808080u, 0x00000000u, 0x00E3E0BBu,
                          0x00993333u, 0x00999900u, 0x0000CC99u}) {
    AppendLe32(&n, colour);
  }
  AppendRecordHeader(&n, 0x000F, 5000, 56);
  AppendRecordHeader(&n, 0x000F, 5002, 48);
  AppendRecordHeader(&n, 0x0000, 4026, 16);
  for (char c : {'_', '_', '_', 'P', 'P', 'T', '1', '0'}) AppendLe16(&n, uint16_t(c));
  AppendRecordHeader(&n, 0x0000, 5003, 16);
  for (uint8_t b : {0x00, 0x00, 0xEB, 0x2E, 0x08, 0x00, 0x00, 0x00, 0x4E, 0x32, 0xC6, 0x01, 0xA0,
                    0x35, 0x62, 0xE3}) {
    n.push_back(b);
  }
  // Catches a field added or lost before the stream is touched, but not an inner length that
  // disagrees with its contents.
  if (n.size() != kNotesTemplateSize) return lndmErrBadContainerLength;
  uint32_t end = 0;
  QRESULT rc = stream->GetSize(&end);
  if (rc == kOk) rc = stream->SeekTo(end);
  if (rc == kOk) rc = stream->Write(uint32_t(n.size()), n.data(), nullptr);
  // The template goes at the end, so existing offsets stay valid, and the caller learns its place
  // only once the write has succeeded.
  if (rc == kOk) *offset = end;
  return rc;
}

// The entry is 52 bytes: the 28-byte persist atom and two 12-byte records of type 3999, instances
// 0 and 1, which match the text count of 2.
std::vector<uint8_t> SlideListEntryRecords(uint32_t persist_id, int32_t slide_id) {
  std::vector<uint8_t> e;
  AppendRecordHeader(&e, 0x0000, 1011, 20);
  AppendLe32(&e, persist_id);
  AppendLe32(&e, 0);
  AppendLe32(&e, 2);
  AppendLe32(&e, uint32_t(slide_id));
  AppendLe32(&e, 0);
  AppendRecordHeader(&e, 0x0000, 3999, 4);
  AppendLe32(&e, 0);
  AppendRecordHeader(&e, 0x0010, 3999, 4);
  AppendLe32(&e, 1);
  return e;
}

}  // namespace slides
