// DWordModel's formatting hooks: character and paragraph formats over a range (new CHPX and
// PAPX runs merged from the stored ones), the pending character properties of an insertion
// point, the single-run writes around typed marks and joined paragraphs, row records written
// back into the row end's table definition, bookmarks and new lists.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/doc/DListFormat.h"
#include "word/doc/DListTables.h"
#include "word/doc/DPieceTable.h"
#include "word/doc/DPropertyRecords.h"
#include "word/doc/DPx.h"
#include "word/doc/DSprmWriter.h"
#include "word/doc/DWordModel.h"
#include "word/doc/DWordModelProviders.h"
#include "word/doc/DocErrors.h"
#include "word/model/DBkmk.h"
#include "word/model/DCharFormat.h"
#include "word/model/DChangeJournal.h"
#include "word/model/DDataMessenger.h"
#include "word/model/DLvc.h"
#include "word/model/DParaFormat.h"
#include "word/model/DSttbf.h"

namespace word {

namespace {

// Merged character lists are built in buffers of twice this size and checked against it before
// they are stored.
constexpr uint32_t kCharBuffer = kPendingPropertiesSize;  // 255
constexpr uint32_t kParaBuffer = kMaximumProperties;      // 488
// A run or page split leaves the run to be set again; each split halves a page, so a run
// that is still not done after this many attempts never will be.
constexpr int kMaxAttempts = 32;
// Opcode of the modifier that stands right after the style index and gives the Data stream offset
// of the paragraph's real modifiers; ExpandHugeModifiers follows it.
constexpr uint16_t kSprmHugePapx = 0x6646;
// Up to this many opcodes go to a builder's removal list.
constexpr uint16_t kMaxRemovals = 16;

// Low byte first, whatever the byte order of the machine: the bytes 46 66 give 0x6646.
uint16_t Read16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }

// The indent modifiers a list's own indents replace.
constexpr uint16_t kIndentSprms[] = {sprmPDxaLeft80, sprmPDxaLeft180, sprmPDxaLeft, sprmPDxaLeft1};

}  // namespace

// ---- Stream offsets and stored modifiers.

QRESULT DWordModel::GetStreamOffset(uint32_t cp, uint32_t* fc, uint32_t* unit) {
  // The piece that holds cp gives its first position and that position's stream offset; the
  // characters in between are counted at two bytes in a Unicode piece and one byte otherwise. With
  // cs = 100, fs = 2048 and cp = 103 the offset is 2054 or 2051. Either output may be null when
  // the caller does not need it.
  if (pieces_ == nullptr) return generalErrNotInitialized;
  uint32_t cs = 0, fs = 0;
  DPcd pcd{};
  QRESULT result = pieces_->ReadPieceAt(cp, &cs, nullptr, &fs, nullptr, &pcd);
  if (result != kOk) return result;
  const uint32_t u = IsPieceUnicode(pcd) ? 2 : 1;
  if (fc != nullptr) *fc = fs + (cp - cs) * u;
  if (unit != nullptr) *unit = u;
  return kOk;
}

// Copies the modifiers stored for the character at cp into grpprl, which must have room for
// kCharBuffer bytes. A length of 0 with kOk means that the character has no modifiers of its own.
QRESULT DWordModel::ReadCharModifiers(uint32_t cp, uint8_t* grpprl, uint32_t* length) {
  *length = 0;
  uint32_t fc = 0;
  QRESULT result = GetStreamOffset(cp, &fc, nullptr);
  if (result != kOk) return result;
  // The page reader gets a buffer of the full property size, so the caller's smaller one is filled
  // only after the count has been limited.
  uint8_t bytes[kMaximumProperties];
  uint32_t count = 0;
  result = chpx_->ReadPropertiesAt(fc, nullptr, &count, bytes);
  // Text without a character run is no failure: the length stays 0.
  if (result == docErrNoRun) return kOk;
  if (result != kOk) return result;
  count = std::min(count, kCharBuffer);
  if (count != 0) std::memcpy(grpprl, bytes, count);
  *length = count;
  return kOk;
}

// Reads the paragraph list stored for a paragraph's final mark. On success it begins with the
// two-byte style index, so the length is at least 2 and callers can subtract 2 from it. The stream
// offset left in fc is the one to hand to WriteParagraphModifiers when the list is written back.
QRESULT DWordModel::ReadParagraphModifiers(uint32_t mark, uint8_t* papx, uint32_t* length,
                                           uint32_t* fc) {
  *length = 0;
  QRESULT result = GetStreamOffset(mark, fc, nullptr);
  if (result != kOk) return result;
  result = papx_->ReadPropertiesAt(*fc, nullptr, length, papx);
  if (result == docErrNoRun) {
    // No paragraph page covers the mark: the normal style and nothing else.
    papx[0] = papx[1] = 0;
    *length = 2;
    return kOk;
  }
  if (result != kOk) return result;
  // A list too short to hold a style index counts as style 0 without modifiers; otherwise length -
  // 2 in ApplyParaFormat would wrap around.
  if (*length < 2) {
    papx[0] = papx[1] = 0;
    *length = 2;
  }
  return kOk;
}

// Walks the range one character run at a time and stores a new list for each. With replace set,
// added is the complete new list and must not exceed kCharBuffer, which the callers check;
// otherwise it is merged into what the run already has. The function opens no change record and
// drops no caches: its callers do the first before the call and the second after it.
QRESULT DWordModel::WriteCharModifiers(uint32_t start, uint32_t end, const uint8_t* added,
                                       uint32_t added_length, const uint16_t* removals,
                                       uint16_t removal_count, bool replace) {
  uint32_t cp = start;
  int attempts = 0;
  while (cp < end) {
    uint32_t fs = 0, fe = 0, cs = 0, ce = 0;
    QRESULT result = FindCharacterRun(cp, &fs, &fe, &cs, &ce);
    if (result == docErrNoEntry) {
      // Text no character page covers keeps its paragraph style's properties.
      ++cp;
      continue;
    }
    if (result != kOk) return result;
    uint32_t fc = 0, unit = 1;
    result = GetStreamOffset(cp, &fc, &unit);
    if (result != kOk) return result;
    // The step ends with the run or the range, whichever comes first, but covers at least one
    // character so that the loop advances. With cp = 10 and end = 30, a run end of 18 gives 18,
    // and a run end of 10 gives 11.
    const uint32_t stop = std::min(end, std::max(ce, cp + 1));
    // The same step in bytes, not past the run's end in the stream. From fc = 2000, eight
    // characters of two bytes reach 2016.
    const uint32_t fc_to = std::min(fe, fc + (stop - cp) * unit);
    // Both inputs hold at most 255 bytes, so the two lists laid end to end still fit into these
    // 510.
    uint8_t merged[2 * kCharBuffer];
    uint16_t merged_length = 0;
    if (replace) {
      std::memcpy(merged, added, added_length);
      merged_length = static_cast<uint16_t>(added_length);
    } else {
      uint8_t stored[kCharBuffer];
      uint32_t stored_length = 0;
      // Read again in each round, because neighbouring runs can carry different modifiers and
      // added has to be merged with the run's own.
      result = ReadCharModifiers(cp, stored, &stored_length);
      if (result == kOk) {
        result = MergeGrpprl(stored, static_cast<uint16_t>(stored_length), added,
                             static_cast<uint16_t>(added_length), merged, &merged_length,
                             removals, removal_count);
      }
      if (result != kOk) return result;
      // A CHPX is counted by one byte.
      if (merged_length > kCharBuffer) return generalErrBufferTooSmall;
    }
    bool done = false;
    result = chpx_->SetPropertiesAt(fc, fc_to, merged, merged_length, &done);
    if (result != kOk) return result;
    // cp stays where it is, so the next round looks up the run boundaries afresh after the split.
    if (!done) {
      // Thirty-two unfinished tries are repeated and the thirty-third gives up. The counter
      // returns to 0 after a finished step, so the limit holds for one step and not for the whole
      // range.
      if (++attempts > kMaxAttempts) return docErrPageTooSmall;
      continue;
    }
    attempts = 0;
    cp = stop;
  }
  return kOk;
}

// ---- Character formatting.

QRESULT DWordModel::ApplyCharFormat(const DCharFormat& format, const DSelectionPair& range) {
  // The format becomes a list of modifiers to add and a list of opcodes to take away. An empty
  // range changes the pending properties that the next typed text will take; any other range has
  // its stored runs rewritten.
  if (chpx_ == nullptr || pieces_ == nullptr) return generalErrNotInitialized;
  const uint32_t start = std::min(range.anchor, range.active);
  const uint32_t end = std::max(range.anchor, range.active);
  // A font named by the format may be added to the font table: inside the edit.
  QRESULT result = kOk;
  // An empty range whose format names no font opens no change record, since no stored text
  // changes.
  if (start != end || format.IsSpecified(kCharFontName)) result = StartChangeRecord(kEditFormat);
  // The builder takes a pointer to a format it may change, while the caller's format is const.
  DCharFormat copy;
  if (result == kOk) result = copy.Assign(format);
  if (result != kOk) return result;
  uint8_t added[kCharBuffer];
  uint16_t added_length = 0;
  uint16_t removals[kMaxRemovals];
  uint16_t removal_count = 0;
  result = BuildCharacterGrpprl(&copy, GetSprmInfoProvider(), added, &added_length, removals,
                                &removal_count);
  if (result != kOk) return result;
  if (start == end) {
    // The insertion point: its pending properties, else the run the typed text would take.
    uint8_t stored[kCharBuffer];
    uint32_t stored_length = 0;
    // Pending properties come first, so that two formats set one after the other at the same
    // insertion point add up.
    result = chpx_->GetPendingProperties(stored, &stored_length);
    uint32_t source = start;
    // FormatSourcePosition picks the character whose run typed text would continue, usually the
    // one before the insertion point.
    if (result == kOk && stored_length == 0) result = FormatSourcePosition(start, start, &source);
    if (result == kOk && stored_length == 0) result = ReadCharModifiers(source, stored, &stored_length);
    uint8_t merged[2 * kCharBuffer];
    uint16_t merged_length = 0;
    if (result == kOk) {
      result = MergeGrpprl(stored, static_cast<uint16_t>(stored_length), added, added_length,
                           merged, &merged_length, removals, removal_count);
    }
    if (result == kOk && merged_length > kCharBuffer) result = generalErrBufferTooSmall;
    if (result == kOk) result = chpx_->SetPendingProperties(merged, merged_length, false);
    ForgetCaches(0x4);
    return result;
  }
  // The journal learns the range before the first run is rewritten.
  GetChangeJournal()->SetReplaced(start, end - start);
  result = WriteCharModifiers(start, end, added, added_length, removals, removal_count, false);
  // Dropped on failure too, since runs ahead of the failing one may already have changed.
  ForgetCaches(0x6);
  return result;
}

// ---- Paragraph formatting.

QRESULT DWordModel::WriteParagraphModifiers(uint32_t fc, const uint8_t* papx, uint32_t length) {
  // A Data-stream block is counted by 16 bits.
  if (length > 0xFFFF) return generalErrBufferTooSmall;
  // Receives the list that stands in for a huge one. bytes and count describe whichever list goes
  // to the page: the caller's own below kHugePapxThreshold, this one from there on.
  uint8_t stored[kParaBuffer];
  const uint8_t* bytes = papx;
  uint16_t count = static_cast<uint16_t>(length);
  if (length >= kHugePapxThreshold) {
    // Too large for a property page: the modifiers go to the Data stream.
    uint16_t out = 0;
    QRESULT result = StoreParagraphGrpprl(GetSprmInfoProvider(), 1, papx,
                                          static_cast<uint16_t>(length), stored, &out);
    if (result != kOk) return result;
    bytes = stored;
    count = out;
  }
  return papx_->SetPropertiesWithHuge(fc, bytes, count, kNone, nullptr, nullptr, 0);
}

// Replaces a list that merely points into the Data stream by the modifiers found there, in place
// and behind the unchanged style index. Other lists are left as they are. On failure neither the
// bytes nor the length have changed.
QRESULT DWordModel::ExpandHugeModifiers(uint8_t* papx, uint32_t* length, uint32_t capacity) {
  // Eight bytes are the least such a list can have: two for the style index, two for the opcode
  // and four for the offset.
  if (*length < 8 || Read16(papx + 2) != kSprmHugePapx) return kOk;
  IQrnStream* data = GetDataStream();
  if (data == nullptr) return docErrNoHugeProperties;
  std::vector<uint8_t> block;
  // The offset is stored low byte first: 00 02 01 00 gives 0x10200, or 66048. The top byte is made
  // unsigned before the shift, so that it cannot run into the sign bit of an int.
  const uint32_t offset = papx[4] | papx[5] << 8 | papx[6] << 16 | static_cast<uint32_t>(papx[7]) << 24;
  QRESULT result = ReadDataStreamBlock(data, offset, &block);
  if (result != kOk) return result;
  // Tested before anything is copied, with two bytes counted for the style index that stays in
  // front.
  if (block.size() + 2 > capacity) return generalErrBufferTooSmall;
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!block.empty()) std::memcpy(papx + 2, block.data(), block.size());
  *length = static_cast<uint32_t>(block.size() + 2);
  return kOk;
}

// Rebuilds the paragraph cache's element for the paragraph at index from the properties stored for
// its mark. Call it after the new modifiers have been written, as it reads them back.
QRESULT DWordModel::RefreshParagraphCacheEntry(uint32_t index, uint32_t mark, uint32_t argument) {
  // Without this the record could still be built from properties cached before the write.
  ForgetCaches(0x8);
  PapRecord pap;
  QRESULT result = ReadParagraphRecord(mark, &pap);
  uint32_t s = 0, e = 0;
  DLvcElement old_element{};
  if (result == kOk) result = lvc_->GetAt(index, &s, &e, reinterpret_cast<uint8_t*>(&old_element));
  uint8_t element[8];
  const uint32_t main_end = fib_->GetMainTextLength();
  // The flag is true for a paragraph of a single character that closes the main text: with a main
  // text of 500 characters, the paragraph from 499 to 500.
  if (result == kOk) result = UpdateParagraphCacheEntry(pap, e == main_end && e - s == 1, element);
  if (result != kOk) return result;
  DLvcElement updated{};
  std::memcpy(&updated, element, sizeof(updated));
  // A list value of 0 means that the paragraph is in no list, so there is no start flag to settle.
  if (updated.list_value != 0) {
    // The first paragraph of its list starts the list's numbering.
    if (updated.list_id == old_element.list_id && old_element.list_value != 0) {
      // Still in the same list: whether it starts that list has not changed, so the old bit is
      // carried over.
      updated.flags |= old_element.flags & kLvcListStart;
    } else {
      uint32_t previous = kNotSet;
      // Looks backwards for an earlier paragraph of the list. The first paragraph has none before
      // it, and index - 1 would wrap around there.
      result = index == 0 ? kOk : lvc_->FindPreviousInList(updated.list_id, index - 1, 0, &previous);
      if (result != kOk) return result;
      if (previous == kNotSet) updated.flags |= kLvcListStart;
    }
  }
  result = lvc_->ChangeElement(index, kNotSet, reinterpret_cast<const uint8_t*>(&updated),
                               static_cast<uint8_t>(argument));
  ForgetCaches(0x8);
  return result;
}

// Gives the format to whole paragraphs, from the one that holds the start of the range to the one
// that holds its end. For each it reads the stored list, decides what of it survives, merges the
// new modifiers in and writes the result back at the same stream offset. Paragraphs that end a
// table row are passed over. A failure stops the walk; paragraphs written before it keep their new
// format.
QRESULT DWordModel::ApplyParaFormat(const DParaFormat& format, const DSelectionPair& range,
                                    uint32_t cache_argument, uint32_t out_of_table) {
  if (papx_ == nullptr || lvc_ == nullptr || pieces_ == nullptr) return generalErrNotInitialized;
  uint8_t added[kParaBuffer];
  uint16_t added_length = 0;
  uint16_t removals[kMaxRemovals];
  uint16_t removal_count = 0;
  // Built before the change record opens, so a format that cannot be turned into modifiers leaves
  // no record behind.
  QRESULT result = BuildParagraphGrpprl(format, added, &added_length, removals, &removal_count);
  if (result != kOk) return result;
  const uint32_t start = std::min(range.anchor, range.active);
  const uint32_t end = std::max(range.anchor, range.active);
  result = StartChangeRecord(kEditFormat);
  if (result != kOk) return result;
  GetChangeJournal()->SetReplaced(start, end - start);
  const bool style = format.IsSpecified(kParaStyle);
  const bool list = format.IsSpecified(kParaList);
  const uint32_t total = fib_->GetTotalLength();
  uint32_t index = 0;
  // A range that starts in the middle of a paragraph formats that paragraph from its beginning.
  result = lvc_->FindIndex(start, &index);
  if (result != kOk) return result;
  // Old and new modifier lists: room for a huge paragraph's block read back.
  std::vector<uint8_t> old_papx, kept, merged;
  // The vectors report lack of memory by an exception, while callers expect a result code. They
  // are allocated once and used again for each paragraph.
  try {
    old_papx.resize(0x10000);
    kept.resize(0x10000);
    merged.resize(0x10000 + kParaBuffer);
  } catch (const std::bad_alloc&) {
    return docErrOutOfMemory;
  }
  for (;; ++index) {
    uint32_t s = 0, e = 0;
    DLvcElement element{};
    result = lvc_->GetAt(index, &s, &e, reinterpret_cast<uint8_t*>(&element));
    if (result == modelErrNotInTable) break;
    if (result != kOk) return result;
    // A paragraph that begins where the range ends is left out: 40 to 60 does not touch one
    // starting at 60. An insertion point at 40 still formats the paragraph starting at 40,
    // although s >= end holds there.
    if (s >= end && !(s == start && start == end)) break;
    // An end of 0 would make the mark's position below wrap around.
    if (e == 0 || s >= total) break;
    if (element.flags & kLvcRowEnd) continue;
    const uint32_t mark = std::min(e, total) - 1;
    uint32_t fc = 0, length = 0;
    result = ReadParagraphModifiers(mark, old_papx.data(), &length, &fc);
    // The merge has to see the real modifiers, not the pointer to them. WriteParagraphModifiers
    // decides anew, by the merged length, whether they go to the Data stream again.
    if (result == kOk) result = ExpandHugeModifiers(old_papx.data(), &length, 0x10000);
    if (result != kOk) return result;
    uint16_t istd = Read16(old_papx.data());
    const uint8_t* source = old_papx.data() + 2;
    uint16_t source_length = static_cast<uint16_t>(length - 2);
    uint16_t kept_length = 0;
    if (style) {
      istd = static_cast<uint16_t>(format.style_);
      // Only the table placement stays of the old modifiers.
      const bool leave_one = out_of_table != 0;
      // When the paragraph leaves its table, a level of 0 or 1 has no outer table left to stay in,
      // so no old modifier is kept. Deeper paragraphs keep their nesting modifiers, copied with 1
      // as the number passed on.
      if (leave_one && element.level < 2) {
        kept_length = 0;
      } else {
        result = CopyTableNestingSprms(source, source_length, leave_one ? 1 : 0, kept.data(),
                                       &kept_length);
        if (result != kOk) return result;
      }
    } else {
      std::memcpy(kept.data(), source, source_length);
      kept_length = source_length;
      if (list) {
        // Done before the merge, so indents that the format itself brings along are added
        // afterwards and stay.
        for (uint16_t opcode : kIndentSprms) {
          result = RemoveSprm(opcode, kept.data(), &kept_length, 0, 1);
          if (result != kOk) return result;
        }
      }
    }
    uint16_t merged_length = 0;
    // The first two bytes of merged stay free for the style index, which is not a modifier and
    // takes no part in the merge.
    result = MergeGrpprl(kept.data(), kept_length, added, added_length, merged.data() + 2,
                         &merged_length, removals, removal_count);
    if (result != kOk) return result;
    // Low byte first, as Read16 expects: style 0x0123 is stored as 23 01.
    merged[0] = static_cast<uint8_t>(istd);
    merged[1] = static_cast<uint8_t>(istd >> 8);
    result = WriteParagraphModifiers(fc, merged.data(), merged_length + 2u);
    if (result != kOk) return result;
    ForgetCaches(0x8);
    // The cache element is rebuilt only when the format sets a style or a list.
    if (style || list) {
      result = RefreshParagraphCacheEntry(index, mark, cache_argument);
      if (result != kOk) return result;
    }
    // Ends the walk at the paragraph that reaches the end of the range; for an insertion point
    // that is the first one formatted.
    if (e >= end) break;
  }
  ForgetCaches(0xE);
  return kOk;
}

// ---- Single runs: the mark typed into a paragraph and the joined paragraph.

QRESULT DWordModel::GetParagraphInsertInfo(const DSelectionPair& range, uint32_t* flag,
                                           uint8_t** buffer, uint32_t* length) {
  // Hands out a copy of the character modifiers in front of the range. The buffer comes from new[]
  // and belongs to the caller, who must free it with delete[]. The flag is 1 on success even if
  // the length is 0; on failure the buffer stays null.
  if (flag == nullptr || buffer == nullptr || length == nullptr) return generalErrInvalidParameter;
  *flag = 0;
  *buffer = nullptr;
  *length = 0;
  if (chpx_ == nullptr) return generalErrNotInitialized;
  const uint32_t position = std::min(range.anchor, range.active);
  std::unique_ptr<uint8_t[]> list(new (std::nothrow) uint8_t[kCharBuffer]);
  if (list == nullptr) return docErrOutOfMemory;
  uint32_t count = 0;
  // Position 12 reads character 11; at 0 there is nothing in front, so the character there is read
  // itself.
  QRESULT result = ReadCharModifiers(position > 0 ? position - 1 : position, list.get(), &count);
  if (result != kOk) return result;
  *buffer = list.release();
  *length = count;
  *flag = 1;
  return kOk;
}

// Adds no characters: the one at position gets exactly the modifiers in buffer, and those it had
// that are not in the list are dropped. A length of 0 clears them, and buffer may then be null.
QRESULT DWordModel::InsertTextAt(uint32_t position, const uint8_t* buffer, uint32_t length) {
  if (chpx_ == nullptr) return generalErrNotInitialized;
  if (length > kCharBuffer || (length != 0 && buffer == nullptr)) return generalErrInvalidParameter;
  uint8_t stored[kCharBuffer];
  uint32_t stored_length = 0;
  QRESULT result = ReadCharModifiers(position, stored, &stored_length);
  if (result != kOk) return result;
  // Equal lists open no change record. The test for length 0 keeps memcmp away from a null buffer.
  if (stored_length == length && (length == 0 || std::memcmp(stored, buffer, length) == 0)) {
    return kOk;
  }
  result = StartChangeRecord(kEditFormat);
  if (result != kOk) return result;
  GetChangeJournal()->SetReplaced(position, 1);
  result = WriteCharModifiers(position, position + 1, buffer, length, nullptr, 0, true);
  ForgetCaches(0x6);
  return result;
}

// Gives the final mark of the paragraph at position a paragraph list (first, beginning with its
// style index) and a character list (second), the two kinds PrepareInsert hands out. A list equal
// to the stored one is not written, and flag tells whether anything was.
QRESULT DWordModel::FinishInsert(uint32_t position, const uint8_t* first, uint32_t first_length,
                                 const uint8_t* second, uint32_t second_length, uint32_t* flag) {
  if (flag != nullptr) *flag = 0;
  if (papx_ == nullptr || lvc_ == nullptr) return generalErrNotInitialized;
  if ((first_length != 0 && first == nullptr) || first_length > 0xFFFF ||
      (second_length != 0 && second == nullptr) || second_length > kCharBuffer) {
    return generalErrInvalidParameter;
  }
  uint32_t index = 0, s = 0, e = 0;
  QRESULT result = lvc_->FindIndex(position, &index);
  if (result == kOk) result = lvc_->GetAt(index, &s, &e, nullptr);
  if (result != kOk) return result;
  if (e == 0) return kOk;
  const uint32_t mark = std::min(e, fib_->GetTotalLength()) - 1;
  bool changed = false;
  // Fewer than two bytes cannot hold a style index, so such a list is passed over.
  if (first_length >= 2) {
    uint8_t stored[kParaBuffer];
    uint32_t stored_length = 0, fc = 0;
    result = ReadParagraphModifiers(mark, stored, &stored_length, &fc);
    if (result != kOk) return result;
    if (stored_length != first_length || std::memcmp(stored, first, first_length) != 0) {
      result = StartChangeRecord(kEditFormat);
      if (result != kOk) return result;
      GetChangeJournal()->SetReplaced(mark, 1);
      result = WriteParagraphModifiers(fc, first, first_length);
      // The new list can bring another style, list or table depth, which the paragraph cache holds
      // as well.
      if (result == kOk) result = RefreshParagraphCacheEntry(index, mark, 0);
      if (result != kOk) return result;
      changed = true;
    }
  }
  // The pointer decides, not the length: a list of length 0 that is not null clears the mark's
  // character modifiers.
  if (second != nullptr) {
    uint8_t stored[kCharBuffer];
    uint32_t stored_length = 0;
    result = ReadCharModifiers(mark, stored, &stored_length);
    if (result != kOk) return result;
    if (stored_length != second_length || std::memcmp(stored, second, second_length) != 0) {
      result = StartChangeRecord(kEditFormat);
      if (result != kOk) return result;
      GetChangeJournal()->SetReplaced(mark, 1);
      result = WriteCharModifiers(mark, mark + 1, second, second_length, nullptr, 0, true);
      if (result != kOk) return result;
      changed = true;
    }
  }
  ForgetCaches(0xE);
  if (flag != nullptr) *flag = changed ? 1 : 0;
  return kOk;
}

// ---- Rows.

QRESULT DWordModel::SetRowProperties(uint32_t position, uint32_t level, const TapRecord& row) {
  // Writes a changed row record back into the paragraph list of the row's end mark.
  // UpdateRowCellFlags builds the new list in copy and reports through huge and offset where the
  // modifiers live: an ordinary list is stored again as a whole, a huge one is changed inside its
  // Data block.
  if (papx_ == nullptr || lvc_ == nullptr) return generalErrNotInitialized;
  uint32_t start = 0, end = 0;
  QRESULT result = GetRowProperties(position, level, &start, &end, nullptr);
  if (result != kOk) return result;
  if (end == 0) return docErrNoEntry;
  const uint32_t mark = std::min(end, fib_->GetTotalLength()) - 1;
  // The row end's PAPX and its copy; a huge block read back may be larger than a page.
  constexpr uint32_t kCapacity = 0xFFFF;
  std::unique_ptr<uint8_t[]> stored(new (std::nothrow) uint8_t[kCapacity]);
  std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[kCapacity]);
  if (stored == nullptr || copy == nullptr) return docErrOutOfMemory;
  uint32_t length = 0, fc = 0;
  result = ReadParagraphModifiers(mark, stored.get(), &length, &fc);
  // A row stored without its cell descriptors gets zeroed ones before flags are given to them.
  bool flagged = false;
  // The count is stored low byte first and limited to kMaxCells, which bounds the loop over the
  // descriptors.
  const uint32_t cells = std::min<uint32_t>(row.bytes[kTapCellCount] | row.bytes[kTapCellCount + 1] << 8, kMaxCells);
  for (uint32_t c = 0; c < cells; ++c) {
    flagged = flagged || (row.bytes[kTapCells + c * kTc80Size] | row.bytes[kTapCells + c * kTc80Size + 1]) != 0;
  }
  // Skipped for a huge list, whose table definition is in the Data block and not in these bytes.
  if (result == kOk && flagged && !(length >= 8 && Read16(stored.get() + 2) == kSprmHugePapx)) {
    uint16_t grown = static_cast<uint16_t>(length), itc_mac = 0, at = 0;
    result = LocateCellDescriptor(stored.get(), &grown, static_cast<uint16_t>(kCapacity), 0, 0,
                                  &itc_mac, &at);
    length = grown;
  }
  uint16_t copy_length = 0;
  uint8_t huge = 0, has_table_props = 0;
  uint32_t offset = 0, table_props = 0;
  if (result == kOk) {
    result = UpdateRowCellFlags(GetSprmInfoProvider(), &row, stored.get(),
                                static_cast<uint16_t>(length), copy.get(), &copy_length,
                                static_cast<uint16_t>(kCapacity), &huge, &offset,
                                &has_table_props, &table_props);
  }
  if (result == kOk && !huge) result = WriteParagraphModifiers(fc, copy.get(), copy_length);
  if (result == kOk && huge) {
    // The block in the Data copy is rewritten at its place: first the cell flags, then the
    // vertical merges taken from them.
    std::vector<uint8_t> old_block;
    IQrnStream* data = GetDataStream();
    result = data != nullptr ? ReadDataStreamBlock(data, offset, &old_block) : docErrNoHugeProperties;
    // The block is rewritten in place and so must keep its size: an old block of 600 bytes needs a
    // copy_length of 602, with the style index.
    if (result == kOk && old_block.size() + 2 != copy_length) result = modelErrBadData;
    if (result == kOk) {
      result = papx_->WriteHugeProperties(offset, static_cast<uint32_t>(old_block.size()),
                                          old_block.data(), copy.get() + 2);
    }
    uint16_t merged_length = 0;
    if (result == kOk) {
      // Works on the block as the write above left it, so the two writes cannot change places.
      result = UpdateHugeVertMerge(GetSprmInfoProvider(), row, offset, stored.get(),
                                   &merged_length, static_cast<uint16_t>(kCapacity));
    }
    // Again only at unchanged size. The bytes in copy are by now the block's old contents, and
    // stored holds the new ones.
    if (result == kOk && merged_length == old_block.size()) {
      result = papx_->WriteHugeProperties(offset, merged_length, copy.get() + 2, stored.get());
    }
  }
  ForgetCaches(0x8);
  return result;
}

// ---- Bookmarks.

QRESULT DWordModel::AddBookmarkEntry(uint32_t start, uint32_t end, const VString& name) {
  if (bookmarks_ == nullptr) return generalErrNotInitialized;
  return bookmarks_->Add(start, end, name);
}

QRESULT DWordModel::RenameBookmarkEntry(uint32_t index, const VString& name) {
  if (bookmarks_ == nullptr) return generalErrNotInitialized;
  return bookmarks_->Rename(index, name);
}

QRESULT DWordModel::RemoveBookmarkEntry(uint32_t index) {
  if (bookmarks_ == nullptr) return generalErrNotInitialized;
  return bookmarks_->Remove(index);
}

// ---- Lists.

QRESULT DWordModel::AddList(IListFormat* definition, uint32_t* list_index) {
  // A null definition or one of another class ends here, as dynamic_cast gives null for both.
  auto* format = dynamic_cast<DListFormatWord*>(definition);
  if (format == nullptr) return docErrOutOfMemory;
  if (lists_ == nullptr || levels_ == nullptr || overrides_ == nullptr) {
    return generalErrNotInitialized;
  }
  // Levels built from formats get their modifier lists first.
  bool from_formats = false;
  for (uint32_t l = 0; l < format->GetLevelCount(); ++l) {
    const DListFormatWord::Level* level = format->GetLevel(l);
    // One level that has formats but no modifier list yet is enough to have the definition
    // converted.
    if (level != nullptr && (level->para != nullptr || level->chars != nullptr) &&
        level->record.papx.empty() && level->record.chpx.empty()) {
      from_formats = true;
    }
  }
  if (from_formats && list_provider_ == nullptr) return docErrOutOfMemory;
  QRESULT result = from_formats ? format->ConvertFormatsToGrpprls(list_provider_) : kOk;
  uint16_t styles[kListLevels];
  for (uint32_t l = 0; l < kListLevels && result == kOk; ++l) {
    // Levels beyond those of the definition keep this value.
    styles[l] = 0x0FFF;
    if (l < format->GetLevelCount()) result = format->GetLevelStyle(l, &styles[l]);
  }
  // The order matters: AddList gives the list's identifier, and AddOverride needs it to make the
  // entry that refers to the list. The index handed to the caller is that of the override, not
  // that of the list.
  if (result == kOk) result = levels_->AddListLevels(*format);
  uint32_t lsid = 0, ilfo = 0;
  if (result == kOk) result = lists_->AddList(styles, &lsid);
  if (result == kOk) result = overrides_->AddOverride(lsid, &ilfo);
  if (result == kOk && list_names_ != nullptr) {
    // One name, empty, for each list: the table takes the extended form when it has none.
    if (list_names_->GetCount() == 0 &&
        (!list_names_->IsWide() || list_names_->GetTableLength() == 0)) {
      result = list_names_->CreateEmptyTable(1);
    }
    VString empty;
    // Counted after AddList, so the new list is included: with five lists and three names, two
    // empty names are added.
    const uint32_t n = lists_->GetCount();
    while (result == kOk && list_names_->GetCount() < n) {
      result = list_names_->InsertString(list_names_->GetCount(), empty, 1);
    }
  }
  if (result != kOk) return result;
  if (list_index != nullptr) *list_index = ilfo;
  return kOk;
}

// Makes a manager over the document's own list tables; the caller owns it. If Init fails, the
// unique_ptr deletes it and *manager stays null.
QRESULT DWordModel::CreateListManager(DListManagerBase** manager) {
  if (manager == nullptr) return generalErrInvalidParameter;
  *manager = nullptr;
  if (lists_ == nullptr || levels_ == nullptr || overrides_ == nullptr) {
    return generalErrNotInitialized;
  }
  if (list_provider_ == nullptr) return docErrOutOfMemory;
  std::unique_ptr<DListManagerWord> made(new (std::nothrow) DListManagerWord());
  if (made == nullptr) return docErrOutOfMemory;
  QRESULT result = made->Init(overrides_, lists_, levels_, 0, list_provider_);
  if (result != kOk) return result;
  // The document's own lists are the list values its paragraphs carry.
  made->SetLevelCache(GetLevelCache());
  *manager = made.release();
  return kOk;
}

// ---- Hooks a .doc document does not need.

QRESULT DWordModel::SaveLinkTextFormat(uint32_t, uint8_t** buffer, uint32_t* length) {
  // Nothing is saved, so RestoreLinkTextFormat has nothing to put back.
  if (buffer != nullptr) *buffer = nullptr;
  if (length != nullptr) *length = 0;
  return kOk;
}

QRESULT DWordModel::RestoreLinkTextFormat(uint32_t, uint32_t, const uint8_t*, uint32_t) {
  return kOk;
}

QRESULT DWordModel::PrepareRtfPaste() { return kOk; }

QRESULT DWordModel::CheckDataObjects() {
  if (messenger_ != nullptr) messenger_->CheckAllConsistency();
  return kOk;
}

}  // namespace word
