// Atoms inside slides and text blocks: the style runs of StyleTextPropAtom and
// TextSpecialInfoAtom, the positions that hyperlink and meta-character atoms keep, paragraph
// bounds, and the fixed records written for a new notes page and a new slide-list entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/ResultCode.h"
#include "slides/app/DPresSelection.h"
#include "slides/app/PresFormats.h"

class VFile;

namespace slides {

class IPowerPointParentFile;

// One paragraph run: character count, indent level, the kept fields into the format, the run's
// size in bytes.  A block of text type 4 starts its bullet flags from the mask's low four bits.
QRESULT ParseParagraphRun(const uint8_t* bytes, uint32_t available, int32_t text_type,
                          uint32_t* characters, uint16_t* level, DPresParaFormat* format,
                          uint32_t* size);
// One character run; the 4-bit extension number (mask bits 10-13) goes to extension_index.
QRESULT ParseCharacterRun(const uint8_t* bytes, uint32_t available, uint32_t* characters,
                          DPresRunFormat* format, uint32_t* size);
// One level of a TextMasterStyleAtom: its paragraph part (the same fields at every level,
// margins and indents kept) and its character part, each with its size.
QRESULT ParseMasterParagraphLevel(const uint8_t* bytes, uint32_t available,
                                  DPresParaFormat* format, uint32_t* size);
QRESULT ParseMasterCharacterLevel(const uint8_t* bytes, uint32_t available,
                                  DPresRunFormat* format, uint32_t* size);
// One special-information run; a mask above 7 is lndmErrUnsupportedAttributeFlags.
QRESULT ParseSpecialInfoRun(const uint8_t* bytes, uint32_t available, uint32_t* characters,
                            uint32_t* size);

// Extension paragraph properties: a run of a StyleTextProp9Atom or a level of a
// TextMasterStyle9Atom.  16 bytes, the size of the master style cache's extension record.
constexpr uint32_t kExtPicture = 0x800000;   // picture bullet reference given
constexpr uint32_t kExtScheme = 0x1000000;   // numbering scheme and start number given
constexpr uint32_t kExtHasNumber = 0x2000000;
struct DParaExtension {
  uint32_t mask;  // of the three above; 0: no properties
  int16_t picture;  // -1 when the run gives none
  uint16_t has_number;
  uint16_t scheme;
  uint16_t start;
  uint32_t reserved;
};
static_assert(sizeof(DParaExtension) == 16);
// The paragraph part of one extension run or level: masks, then the picture reference, the
// has-number flag and the scheme with its start number (in this order in the files); a
// has-number of 0 clears the scheme.
QRESULT ParseParagraphExtension(const uint8_t* bytes, uint32_t available, DParaExtension* out,
                                uint32_t* size);
// Run `index` of a StyleTextProp9Atom's data (each run's paragraph part is followed by its
// character part, masks and a PowerPoint 10 run number when flagged, and its
// special-information part, masks and fields); `found` is false when the atom ends first.
QRESULT ParagraphExtensionRun(const uint8_t* bytes, uint32_t available, uint32_t index,
                              DParaExtension* out, bool* found);
// Level `level` of a TextMasterStyle9Atom's data (u16 level count, each level followed by 4
// bytes); nothing is found past the count or with a count above 5.
QRESULT MasterExtensionLevel(const uint8_t* bytes, uint32_t available, uint32_t level,
                             DParaExtension* out, bool* found);

// The runs of a StyleTextPropAtom (paragraph runs, then character runs) or of a
// TextSpecialInfoAtom, each kept as its bytes (the character count first), so that an edit
// can change counts and drop runs and write the record back unchanged otherwise.
struct DStyleRun {
  uint32_t count;
  std::vector<uint8_t> bytes;
};
struct DStyleRuns {
  std::vector<DStyleRun> paragraphs;
  std::vector<DStyleRun> characters;  // the special-information runs of a 4010 record
  std::vector<uint8_t> rest;          // bytes after the last run, kept as they are
};
// `characters`: the text's length; the runs of each kind cover it and one more.
QRESULT SplitStyleRuns(const uint8_t* bytes, uint32_t available, int32_t text_type,
                       uint32_t characters, DStyleRuns* runs);
QRESULT SplitSpecialRuns(const uint8_t* bytes, uint32_t available, uint32_t characters,
                         DStyleRuns* runs);
std::vector<uint8_t> JoinStyleRuns(const DStyleRuns& runs);
// The run holding `position` (the last run past the end) grows by `count`.
void GrowRunAt(std::vector<DStyleRun>* runs, uint32_t position, uint32_t count);
// The run holding `position` inside it (not at its start) becomes two runs of its bytes.
void SplitRunAt(std::vector<DStyleRun>* runs, uint32_t position);
// The index of the run holding `position` (the last run past the end).
size_t RunIndexAt(const std::vector<DStyleRun>& runs, uint32_t position);
// The run holding `position` takes in every later run that starts before `end`.
void MergeRunsInto(std::vector<DStyleRun>* runs, uint32_t position, uint32_t end);
// A character run's extension (numbering) entry: mask bits 10-13, repeated in its style word.
uint32_t RunExtensionIndex(const DStyleRun& run);
void SetRunExtensionIndex(DStyleRun* run, uint32_t index);
// Each run overlapping [start, end) loses its overlap; runs left empty go.
void ShrinkRuns(std::vector<DStyleRun>* runs, uint32_t start, uint32_t end);

// The paragraph around a position of UTF-16 text: start after the carriage return before it
// (0 when none), end after the carriage return at or after it (length + 1 when none).
void ParagraphBounds(const char16_t* text, uint32_t length, uint32_t position, uint32_t* start,
                     uint32_t* end);
// 1 gives 2, 2 gives 3, 3 gives 1, anything else 0.
uint32_t MapFontKind(uint32_t kind);
// lndmErrUnsupportedSelectionType unless both ends are in one slide with slide and block set.
QRESULT CheckCaretSelection(const DPresSelection& selection);

// A hyperlink range (first and last character) or a meta character's position.
struct DLinkRange {
  uint32_t first;
  uint32_t last;
};
// After d characters were inserted at p: bounds above p move by d.
void ShiftLinkRanges(std::vector<DLinkRange>* ranges, uint32_t p, uint32_t d);
// After the characters from a up to b (exclusive) were removed: a bound above a becomes
// bound + a - min(b, bound).
void CollapseLinkRanges(std::vector<DLinkRange>* ranges, uint32_t a, uint32_t b);
// After d characters were inserted at p: positions at or above p move by d.
void ShiftMetaPositions(std::vector<uint32_t>* positions, uint32_t p, uint32_t d);

constexpr uint32_t kNotesTemplateSize = 532;
// Appends the notes page of a new slide at the end of the working stream.
QRESULT AppendNotesTemplate(VFile* stream, int32_t slide_id, uint32_t* offset);
// The three records of a new slide's entry in the slides list: its SlidePersistAtom and the
// TextHeaderAtoms of a title and a body.
std::vector<uint8_t> SlideListEntryRecords(uint32_t persist_id, int32_t slide_id);

}  // namespace slides
