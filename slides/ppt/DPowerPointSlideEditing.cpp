// Text edits of a slide's text block in the working stream: the text record, the runs of its
// style and special-information records and the positions of its hyperlink and slide-number
// records change in place, each record saved into the open journal step first.
#include <algorithm>
#include <memory>
#include <vector>

#include "common/OleErrors.h"
#include "common/VFile.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/ppt/DPowerPointChange.h"
#include "slides/ppt/DPowerPointSlide.h"
#include "slides/ppt/PptRecords.h"
#include "slides/ppt/PptTextRecords.h"

namespace slides {

namespace {

// Two layouts of text occur: kRtTextChars holds two bytes per character, kRtTextBytes one. The
// edits below address text bytes as character index times two, so a byte record has to pass
// through WidenTextRecord first.
constexpr uint16_t kRtTextChars = 4000;
constexpr uint16_t kRtTextBytes = 4008;
constexpr uint16_t kRtStyleText = 4001;
constexpr uint16_t kRtFOPT = 0xF00B;
constexpr uint16_t kRtClientData = 0xF011;

}  // namespace

// Reads the slide again after its container was copied elsewhere. Pointers into blocks_ taken
// earlier must not be used afterwards; callers fetch the block again by its index.
QRESULT DPowerPointSlide::Reload(uint32_t entry_offset) {
  Clear();
  shapes_prepared_ = false;
  return Init(parent_, registry_, entry_offset);
}

// Saves a record's present state before it is changed in place, once per step. Offset 0 stands for
// a record the block does not have, and without a journal there is nothing to save; both return
// kOk, so callers pass offsets unchecked. `created` is 1 for a record just inserted and 0 for one
// about to change.
QRESULT DPowerPointSlide::JournalRecord(uint32_t offset, uint8_t created) {
  if (journal_ == nullptr || offset == 0) return kOk;
  uint32_t index = 0;
  if (journal_->FindEntry(offset, &index) == kOk) return kOk;  // already in the step
  // Inside a container the step made (a slide's copy), whose undo removes it whole.
  for (const DChangeEntry& e : journal_->entries()) {
    // Only entries with a new length and no old one are records this step made. One that starts
    // behind `offset` cannot contain it.
    if (e.old_length != kNoRecord || e.new_length == kNoRecord || offset < e.offset) continue;
    uint32_t length = 0;
    QRESULT rc = ReadHeader(e.offset, nullptr, nullptr, &length);
    if (rc != kOk) return rc;
    // A made container at 1000 whose data is 200 bytes long covers the offsets from 1000 up to,
    // but not including, 1200 plus the header size.
    if (offset < e.offset + kRecordHeaderSize + length) return kOk;
  }
  return journal_->RecordChange(offset, kLengthFromHeader, created);
}

// `characters` must be the count the record describes at this moment, since the runs are split
// against it. `length` returns the record's present data size, which a caller needs to replace the
// data whole.
QRESULT DPowerPointSlide::ReadStyleRuns(uint32_t offset, int32_t text_type, uint32_t characters,
                                        DStyleRuns* runs, uint32_t* length) {
  uint8_t* data = nullptr;
  QRESULT rc = ReadRecordData(stream_, offset, &data, length);
  if (rc != kOk) return rc;
  std::unique_ptr<uint8_t[]> owned(data);
  return SplitStyleRuns(data, *length, text_type, characters, runs);
}

// Splits a run record, grows or cuts its runs and writes it back whole. `characters` is the text
// length before this change. ReplaceTextInBlock calls it once to grow and once to cut, and updates
// b->characters between the two, because the second call reads a record that already counts the
// inserted text.
QRESULT DPowerPointSlide::RewriteRuns(uint32_t offset, bool special, uint32_t characters,
                                      int32_t text_type, uint32_t grow_at, uint32_t grow_by,
                                      uint32_t cut_from, uint32_t cut_to) {
  if (offset == 0) return kOk;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  QRESULT rc = ReadRecordData(stream_, offset, &data, &length);
  if (rc != kOk) return rc;
  std::unique_ptr<uint8_t[]> owned(data);
  DStyleRuns runs;
  rc = special ? SplitSpecialRuns(data, length, characters, &runs)
               : SplitStyleRuns(data, length, text_type, characters, &runs);
  if (rc != kOk) return rc;
  // Paragraph and character runs both count the same text, so an edit has to change the two lists
  // by the same amount.
  for (auto* list : {&runs.paragraphs, &runs.characters}) {
    if (grow_by != 0) GrowRunAt(list, grow_at, grow_by);
    if (cut_to > cut_from) ShrinkRuns(list, cut_from, cut_to);
  }
  const std::vector<uint8_t> joined = JoinStyleRuns(runs);
  // The data is exchanged from byte 0 over its old length, as a cut can drop runs and make the
  // record shorter.
  return parent_->ReplaceRecordBytes(offset, 0, length, uint32_t(joined.size()), joined.data(), 0,
                                     0);
}

// Keeps the field and link positions in step with the text. An insertion passes removed_to as 0
// and a removal passes inserted as 0, so one call does one of the two. The records must be in the
// journal before this runs.
QRESULT DPowerPointSlide::MovePositions(DTextBlockRecord* b, uint32_t at, uint32_t inserted,
                                        uint32_t removed_to) {
  auto rewrite = [&](uint32_t record, uint32_t words) {
    uint8_t* data = nullptr;
    uint32_t length = 0;
    QRESULT rc = ReadRecordData(stream_, record, &data, &length);
    if (rc != kOk) return rc;
    std::unique_ptr<uint8_t[]> owned(data);
    // A record too short for its positions is left as it is and does not stop the edit.
    if (length < 4 * words) return kOk;
    // A field has one position and a link has two, its start and end. For a field the second value
    // is a filler that is not written back.
    std::vector<DLinkRange> range{{Le32(data), words > 1 ? Le32(data + 4) : 0}};
    if (inserted != 0 && words == 1) {
      // A field at the insertion point follows the inserted text.
      std::vector<uint32_t> position{range[0].first};
      ShiftMetaPositions(&position, at, inserted);
      range[0].first = position[0];
    } else if (inserted != 0) {
      ShiftLinkRanges(&range, at, inserted);
    }
    if (removed_to > at) CollapseLinkRanges(&range, at, removed_to);
    uint8_t bytes[8];
    PutLe32(bytes, range[0].first);
    PutLe32(bytes + 4, range[0].last);
    // Old and new size are the same, so the record keeps its length and the bytes behind the
    // positions stay.
    return parent_->ReplaceRecordBytes(record, 0, 4 * words, 4 * words, bytes, 0, 0);
  };
  for (uint32_t field : b->fields) {
    QRESULT rc = rewrite(field, 1);
    if (rc != kOk) return rc;
  }
  for (const auto& link : b->links) {
    // A link without a range record has no positions to move.
    if (link.second == 0) continue;
    QRESULT rc = rewrite(link.second, 2);
    if (rc != kOk) return rc;
  }
  return kOk;
}

// Turns a one-byte text record into a UTF-16 one at the same place, so that inserted text may hold
// characters above 255 and byte offsets are twice the character offsets. A block that is already
// wide or has no text record is left alone. The character count stays; the kind and the byte
// length in the block change.
QRESULT DPowerPointSlide::WidenTextRecord(DTextBlockRecord* b) {
  if (b->text_kind != kRtTextBytes || b->text_atom == 0) return kOk;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  uint16_t ver_inst = 0;
  // The version and instance are read first so that the record gets them back along with its new
  // type.
  QRESULT rc = ReadHeader(b->text_atom, &ver_inst, nullptr, nullptr);
  if (rc == kOk) rc = ReadRecordData(stream_, b->text_atom, &data, &length);
  if (rc != kOk) return rc;
  std::unique_ptr<uint8_t[]> owned(data);
  // Each byte is a character of the first 256 code points.
  std::vector<uint8_t> wide;
  wide.reserve(size_t{length} * 2);
  // The bytes 48 69 become 48 00 69 00, low byte first.
  for (uint32_t i = 0; i < length; ++i) AppendLe16(&wide, data[i]);
  rc = parent_->ReplaceRecordBytes(b->text_atom, 0, length, uint32_t(wide.size()), wide.data(),
                                   kRtTextChars, ver_inst);
  if (rc != kOk) return rc;
  b->text_kind = kRtTextChars;
  b->text_length = uint32_t(wide.size());
  return kOk;
}

// Replaces the selected text of one block, or deletes when `count` is 0. Checks that can refuse
// the edit come first, then the copy of the container, the journal entries, the insertion and last
// the removal. Inserting before removing means both work on offsets known beforehand. A failure
// midway returns at once and leaves the records changed so far to the journal's undo.
QRESULT DPowerPointSlide::ReplaceTextInBlock(const DPresSelection& selection,
                                             const char16_t* text, uint32_t count,
                                             uint32_t flags) {
  uint32_t start = uint32_t(std::min(selection.anchor_offset, selection.active_offset));
  uint32_t end = uint32_t(std::max(selection.anchor_offset, selection.active_offset));
  const bool notes = uint16_t(selection.anchor_block) == kNotesBlock;
  QRESULT rc = kOk;
  // The step has to be open before the notes are copied, so that the copy belongs to it. Clearing
  // the flag keeps the BeginStep further down from opening a second step for the same edit.
  if (notes && (flags & kInsertFirstEdit)) {
    rc = journal_ != nullptr ? journal_->BeginStep(kStepText) : kOk;
    flags &= ~kInsertFirstEdit;
    // The notes page is edited in the session's copy, made (or made afresh) first.
    uint8_t copied = 0;
    if (rc == kOk) {
      rc = parent_->EnsureNotesCopy(notes_persist_ != nullptr ? &notes_persist_->persist_id
                                                             : nullptr,
                                    persist_, &copied);
    }
    // This comes before the block is looked up, because the reload replaces what a pointer to it
    // would refer to.
    if (rc == kOk && copied) rc = Reload(entry_offset_);
    if (rc != kOk) return rc;
    if (notes_block_.header == 0) return lndmErrNoteNotFound;
  }
  const DTextBlockRecord* found = nullptr;
  rc = BlockAt(uint32_t(uint16_t(selection.anchor_block)), &found);
  if (rc != kOk) return rc;
  DTextBlockRecord* b = notes ? &notes_block_ : &blocks_[uint16_t(selection.anchor_block)];
  if (b->flags & 1) return lndmErrSelectionOutOfRange;
  if (end > b->characters) return lndmErrSelectionOutOfRange;
  // Without text there is nothing to insert, whatever count was passed, and the call becomes a
  // deletion.
  if (text == nullptr) count = 0;
  std::vector<char16_t> chars;
  rc = ReadBlockText(*b, &chars);
  if (rc != kOk) return rc;
  // Taken before the edit and compared at the end to see whether the placeholder's frame has to
  // change.
  const bool was_empty = b->characters == 0;
  if (count == 0 && start == end) {
    // Delete and backspace at a caret take the character after or before it.
    if (flags & kInsertDeleteForward) {
      if (end < b->characters) ++end;
    } else if (start > 0) {
      --start;
    }
    // Delete at the text's end or backspace at its start removes nothing. On a slide block this
    // returns before a step is opened, so no empty undo step is left.
    if (start == end) return kOk;
  } else if (count != 0 && start != end && chars[end - 1] == 13 &&
             (end - start == 1 || chars[end - 2] != 13)) {
    --end;  // the paragraph mark survives a replacement
  }
  if (flags & kInsertFirstEdit) {
    rc = journal_ != nullptr ? journal_->BeginStep(kStepText) : kOk;
    if (rc != kOk) return rc;
  }
  const uint32_t index = uint16_t(selection.anchor_block);
  if (!notes && (drawing_text_ || !BlockAnimations(index).empty())) {
    // Text kept in the drawing, and text named by the slide's animations, is edited in the
    // session's copy of the slide's container; the blocks are read again from it, in the
    // same order.
    uint8_t copied = 0;
    // The journal step is already open here, so the copy is undone together with the text edit.
    rc = parent_->EnsureSlideCopy(persist_, kNoNotesId, &copied, nullptr);
    if (rc == kOk && copied) rc = Reload(entry_offset_);
    if (rc == kOk && index >= blocks_.size()) rc = lndmErrInvalidTextBlockIndex;
    if (rc != kOk) return rc;
    // The reload rebuilt blocks_, so the earlier pointer is stale. `chars` stays usable, as the
    // copy holds the same text.
    b = &blocks_[index];
  }
  // MoveAnimationRanges rewrites these records below, so they are saved first.
  for (DAnimationTextRef* a : notes ? std::vector<DAnimationTextRef*>{} : BlockAnimations(index)) {
    if ((rc = JournalRecord(a->visual, 0)) != kOk) return rc;
  }
  if (count != 0 && b->text_atom == 0) {
    // A block without text gets an empty UTF-16 text record after its header.
    uint32_t header_length = 0;
    rc = ReadHeader(b->header, nullptr, nullptr, &header_length);
    // Directly behind the data of the block's header record.
    const uint32_t at = b->header + kRecordHeaderSize + header_length;
    if (rc == kOk) rc = parent_->InsertRecord(at, 0, kRtTextChars, 0, nullptr);
    if (rc != kOk) return rc;
    b->text_atom = at;
    b->text_kind = kRtTextChars;
    b->text_length = 0;
    b->characters = 0;
    // Marked as created, so undo takes the record out again. The loop below then finds it in the
    // step and does not save it twice.
    rc = JournalRecord(at, 1);
    if (rc != kOk) return rc;
  }
  // Text, style and special records are saved before the first of them changes; an offset of 0 is
  // skipped in JournalRecord.
  for (uint32_t offset : {b->text_atom, b->style[0], b->special[0]}) {
    rc = JournalRecord(offset, 0);
    if (rc != kOk) return rc;
  }
  for (uint32_t field : b->fields) {
    if ((rc = JournalRecord(field, 0)) != kOk) return rc;
  }
  for (const auto& link : b->links) {
    if ((rc = JournalRecord(link.second, 0)) != kOk) return rc;
  }
  // Done for deletions too, since the removal below also counts two bytes per character.
  rc = WidenTextRecord(b);
  if (rc != kOk) return rc;
  if (count != 0) {
    // The runs are read with the old character count, so b->characters may grow only after both
    // records and the text are written.
    rc = RewriteRuns(b->style[0], false, b->characters, b->text_type, start, count, 0, 0);
    if (rc == kOk) {
      rc = RewriteRuns(b->special[0], true, b->characters, b->text_type, start, count, 0, 0);
    }
    if (rc == kOk) rc = MovePositions(b, start, count, 0);
    if (rc == kOk && !notes) rc = MoveAnimationRanges(index, start, count, 0, 0);
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t{count} * 2);
    for (uint32_t i = 0; i < count; ++i) AppendLe16(&bytes, uint16_t(text[i]));
    if (rc == kOk) {
      rc = parent_->ReplaceRecordBytes(b->text_atom, start * 2, 0, uint32_t(bytes.size()),
                                       bytes.data(), 0, 0);
    }
    if (rc != kOk) return rc;
    b->characters += count;
    b->text_length += count * 2;
  }
  if (end > start) {
    // The old selection now lies behind the new text. Replacing 1 to 3 of "hello" with "XYZ" first
    // gives "hXYZello", so from is 4 and to is 6, and the removal leaves "hXYZlo". The count goes
    // from 5 to 8 to 6.
    const uint32_t from = start + count, to = end + count;
    // `chars` must match the text as it now stands in the stream, because JoinParagraphRuns looks
    // for paragraph marks in it.
    if (count != 0) chars.insert(chars.begin() + start, text, text + count);
    // Has to run before the cut: it needs the marks about to be removed and runs that still count
    // them.
    rc = JoinParagraphRuns(b, chars, from, to);
    if (rc == kOk) rc = RewriteRuns(b->style[0], false, b->characters, b->text_type, 0, 0, from, to);
    if (rc == kOk) {
      rc = RewriteRuns(b->special[0], true, b->characters, b->text_type, 0, 0, from, to);
    }
    if (rc == kOk) rc = MovePositions(b, from, 0, to);
    if (rc == kOk) {
      rc = parent_->ReplaceRecordBytes(b->text_atom, from * 2, (to - from) * 2, 0, nullptr, 0, 0);
    }
    if (rc != kOk) return rc;
    b->characters -= to - from;
    b->text_length -= (to - from) * 2;
    // Called after the count was lowered, as it takes the length of the remaining text.
    if (!notes) rc = MoveAnimationRanges(index, from, 0, to - from, b->characters);
    if (rc != kOk) return rc;
  }
  // The run records may have changed size, so the lengths kept in the block are read again from
  // their headers. If that read fails, the old length stays and the edit still succeeds.
  if (b->style[0] != 0) {
    uint32_t length = 0;
    if (ReadHeader(b->style[0], nullptr, nullptr, &length) == kOk) {
      b->style[1] = length;
    }
  }
  if (b->special[0] != 0) {
    uint32_t length = 0;
    if (ReadHeader(b->special[0], nullptr, nullptr, &length) == kOk) {
      b->special[1] = length;
    }
  }
  // A placeholder that got its first text or lost its last one shows or hides the dashed
  // frame drawn around an empty one.
  const bool empty = b->characters == 0;
  // This may reload the slide, so `b` must not be used after it.
  if (!notes && empty != was_empty) return SetPlaceholderFrame(index, empty);
  return kOk;
}

// Walks the drawing's records depth first for the shape at the given placeholder position. Returns
// through `record` the offset of its property table and through `value` that of the property's
// value. The caller must set both to 0, since a nonzero `record` ends the search. Finding nothing
// is not an error, and neither is nesting deeper than kMaxRecordDepth.
QRESULT DPowerPointSlide::FindPlaceholderFrame(uint32_t start, uint32_t end, uint32_t depth,
                                               uint32_t position, uint32_t* record,
                                               uint32_t* value) {
  if (depth > kMaxRecordDepth) return kOk;
  for (uint32_t at = start; at + kRecordHeaderSize <= end && *record == 0;) {
    uint16_t ver_inst = 0, type = 0;
    uint32_t length = 0;
    QRESULT rc = ReadHeader(at, &ver_inst, &type, &length);
    if (rc != kOk) return rc;
    // A damaged drawing keeps its frames as they are; the text edit stands.
    if (uint64_t{at} + kRecordHeaderSize + length > end) return kOk;
    const uint32_t data = at + kRecordHeaderSize;
    if (type == kRtSpContainer) {
      // The shape's property entry 0x1FF and the placeholder position its client data names.
      uint32_t property = 0, fopt = 0, named = kOutsideShape;
      for (uint32_t r = data; r + kRecordHeaderSize <= data + length;) {
        uint16_t inner_ver_inst = 0, inner_type = 0;
        uint32_t inner_length = 0;
        rc = ReadHeader(r, &inner_ver_inst, &inner_type, &inner_length);
        if (rc != kOk) return rc;
        // A record reaching past its shape ends the scan of this shape; what was found before it
        // still counts.
        if (uint64_t{r} + kRecordHeaderSize + inner_length > data + length) break;
        const uint32_t inner = r + kRecordHeaderSize;
        if (inner_type == kRtFOPT) {
          // The table's instance field holds the number of its entries. Each takes six bytes, a
          // two-byte id and a four-byte value, and the second test keeps a wrong count from
          // reading past the record.
          const uint32_t count = inner_ver_inst >> 4;
          for (uint32_t k = 0; k < count && (k + 1) * 6 <= inner_length; ++k) {
            uint16_t id = 0;
            rc = stream_->SeekTo(inner + k * 6);
            if (rc == kOk) rc = stream_->ReadUInt16(&id);
            if (rc != kOk) return rc;
            // The top two bits of an id are flags and not part of the property number.
            if ((id & 0x3FFF) == 0x1FF) {
              // Skips the id, so this is the lowest byte of the little-endian value. If the
              // property occurs twice, the later entry wins.
              property = inner + k * 6 + 2;
              fopt = r;
            }
          }
        } else if (inner_type == kRtClientData && inner_length >= kRecordHeaderSize + 4) {
          rc = stream_->SeekTo(inner + kRecordHeaderSize);
          if (rc == kOk) rc = stream_->ReadUInt32(&named);
          if (rc != kOk) return rc;
        }
        r = inner + inner_length;
      }
      // Tested after the whole shape was read, because the table and the client data are separate
      // records of it. A shape without client data keeps kOutsideShape as its position.
      if (property != 0 && named == position) {
        *record = fopt;
        *value = property;
      }
    } else if (IsContainer(ver_inst)) {
      rc = FindPlaceholderFrame(data, data + length, depth + 1, position, record, value);
      if (rc != kOk) return rc;
    }
    at = data + length;
  }
  return kOk;
}

// Sets or clears the lowest bit of the frame property. The first pass looks in the container in
// use; if that is the document's own, it is copied and the second pass finds the same property at
// its offset in the copy. A slide without such a property returns before a copy is made.
QRESULT DPowerPointSlide::SetPlaceholderFrame(uint32_t block, bool shown) {
  if (persist_ == nullptr || persist_->slide_id < 0) return kOk;
  uint32_t record = 0, value = 0;
  for (int pass = 0; pass < 2; ++pass) {
    uint32_t container = 0, is_new = 0, length = 0;
    QRESULT rc = parent_->LookupPersist(persist_->persist_id, &container, &is_new);
    if (rc == kOk) rc = ReadHeader(container, nullptr, nullptr, &length);
    record = value = 0;
    const uint32_t data = container + kRecordHeaderSize;
    if (rc == kOk) rc = FindPlaceholderFrame(data, data + length, 0, block, &record, &value);
    if (rc != kOk || record == 0) return rc;
    if (is_new) break;
    // The document's container stays as it is: the frame changes in the session's copy.
    uint8_t copied = 0;
    rc = parent_->EnsureSlideCopy(persist_, kNoNotesId, &copied, nullptr);
    if (rc == kOk && copied) rc = Reload(entry_offset_);
    if (rc != kOk) return rc;
  }
  // The whole property table is saved, though a single byte of it changes.
  QRESULT rc = JournalRecord(record, 0);
  uint8_t low = 0;
  uint32_t got = 0;
  if (rc == kOk) rc = stream_->SeekTo(value);
  if (rc == kOk) rc = stream_->Read(1, &low, &got);
  if (rc == kOk && got != 1) rc = oleErrCorruptFile;
  if (rc != kOk) return rc;
  // The other seven bits stay: 0x1E becomes 0x1F when shown and 0x1E again when hidden.
  low = shown ? uint8_t(low | 1) : uint8_t(low & ~1);
  // The position counts from the start of the record's data. For the fourth entry of the table it
  // is 3 * 6 + 2 = 20.
  return parent_->ReplaceRecordBytes(record, value - record - kRecordHeaderSize, 1, 1, &low, 0, 0);
}

// Prepares the style runs for a removal that takes out a paragraph mark and so joins two
// paragraphs. It must see the text and the runs before the removal, and it changes formats but no
// character counts. In "ab\rcd\ref" removing 1 to 4 gives mark 2 and joined 6, so the paragraph
// run at 2 is extended to 6 and "ad\r" ends up with one format.
QRESULT DPowerPointSlide::JoinParagraphRuns(DTextBlockRecord* b, const std::vector<char16_t>& text,
                                            uint32_t from, uint32_t to) {
  if (b->style[0] == 0 || text.empty() || to > text.size() - 1) return kOk;
  const uint32_t n = uint32_t(text.size()) - 1;  // the text is zero-terminated
  uint32_t mark = from;
  while (mark < to && text[mark] != 13) ++mark;
  if (mark == to) return kOk;  // inside one paragraph
  // Whole paragraphs, the last one perhaps without its mark at the text's end.
  if ((from == 0 || text[from - 1] == 13) && (text[to - 1] == 13 || to == n)) return kOk;
  // The joined paragraph ends after the mark that ends the paragraph of `to`.
  uint32_t joined = to;
  while (joined < n && text[joined] != 13) ++joined;
  // The runs count one character more than the text, so a last paragraph without a mark ends at n
  // + 1.
  joined = joined < n ? joined + 1 : n + 1;
  uint32_t length = 0;
  DStyleRuns runs;
  QRESULT rc = ReadStyleRuns(b->style[0], b->text_type, n, &runs, &length);
  if (rc != kOk) return rc;
  // With a run boundary at `joined`, the changes below cannot reach the paragraph that follows.
  SplitRunAt(&runs.paragraphs, joined);
  SplitRunAt(&runs.characters, joined);
  // One paragraph, one paragraph run: the first part's format (level and bullet) holds for
  // the whole joined paragraph.
  MergeRunsInto(&runs.paragraphs, mark, joined);
  if (b->extension != 0 && !runs.characters.empty()) {
    // The joined paragraph keeps its first part's numbering.
    const size_t first = RunIndexAt(runs.characters, mark);
    const uint32_t index = RunExtensionIndex(runs.characters[first]);
    uint64_t at = 0;
    // `at` is the start of run i. Runs behind the one holding the mark take its numbering index
    // until the joined paragraph ends.
    for (size_t i = 0; i < runs.characters.size() && at < joined; ++i) {
      if (i > first) SetRunExtensionIndex(&runs.characters[i], index);
      at += runs.characters[i].count;
    }
  }
  const std::vector<uint8_t> joined_runs = JoinStyleRuns(runs);
  return parent_->ReplaceRecordBytes(b->style[0], 0, length, uint32_t(joined_runs.size()),
                                     joined_runs.data(), 0, 0);
}

// Gives paragraphs whose level just changed the numbering of their neighbours at the new level.
// The runs must already hold the new levels, and neither list may be empty, which the caller
// checks. `start` and `end` are paragraph bounds.
void DPowerPointSlide::ContinueNumbering(DStyleRuns* runs, const std::vector<char16_t>& text,
                                         uint32_t start, uint32_t end) {
  struct Paragraph {
    uint32_t start, end;
    uint16_t level;
    uint32_t extension;
  };
  std::vector<Paragraph> paragraphs;
  if (text.empty()) return;
  const uint32_t count = uint32_t(text.size()) - 1;  // the text is zero-terminated
  for (uint32_t at = 0; at <= count;) {
    uint32_t s = 0, e = 0;
    ParagraphBounds(text.data(), count, at, &s, &e);
    const DStyleRun& para = runs->paragraphs[RunIndexAt(runs->paragraphs, s)];
    // A run's bytes begin with its four-byte count, so the level is at 4 and 5. A run too short to
    // hold one counts as level 0.
    const uint16_t level = para.bytes.size() >= 6 ? Le16(para.bytes.data() + 4) : 0;
    // A paragraph's numbering is that of the run at its last character.
    const uint32_t extension =
        RunExtensionIndex(runs->characters[RunIndexAt(runs->characters, e - 1)]);
    paragraphs.push_back(Paragraph{s, e, level, extension});
    at = e;
  }
  size_t first = paragraphs.size(), last = 0;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    // A paragraph belongs to the change if it starts inside the range.
    if (paragraphs[i].start < start || paragraphs[i].start >= end) continue;
    first = std::min(first, i);
    last = i;
  }
  if (first == paragraphs.size()) return;
  const uint16_t level = paragraphs[first].level;
  const uint32_t extension = paragraphs[first].extension;
  // Paragraphs of mixed level or numbering are left alone, as no single neighbour could serve
  // them.
  for (size_t i = first; i <= last; ++i) {
    if (paragraphs[i].level != level || paragraphs[i].extension != extension) return;
  }
  // The nearest paragraph of the same level, before them or else after them, up to a
  // shallower one.
  const Paragraph* found = nullptr;
  // With levels 0, 1, 2 and a changed paragraph of level 1, the search passes over the 2 and takes
  // the 1 before it. A 0 in between would have ended it, since a new list begins below that.
  for (size_t i = first; i-- > 0 && paragraphs[i].level >= level;) {
    if (paragraphs[i].level == level) {
      found = &paragraphs[i];
      break;
    }
  }
  for (size_t i = last + 1; found == nullptr && i < paragraphs.size(); ++i) {
    if (paragraphs[i].level < level) break;
    if (paragraphs[i].level == level) found = &paragraphs[i];
  }
  if (found == nullptr || found->extension == extension) return;
  const uint32_t target = found->extension;
  // Cuts the character runs at both ends so that text outside the range keeps its numbering.
  SplitRunAt(&runs->characters, start);
  SplitRunAt(&runs->characters, end);
  uint64_t at = 0;
  for (DStyleRun& r : runs->characters) {
    if (at >= start && at < end) SetRunExtensionIndex(&r, target);
    at += r.count;
  }
}

// Moves the selected paragraphs `step` levels deeper, or shallower when negative. It opens no
// journal step itself, so its records go into the one the caller has open.
QRESULT DPowerPointSlide::ChangeParagraphLevels(const DPresSelection& selection, int32_t step) {
  const uint32_t index = uint16_t(selection.anchor_block);
  const DTextBlockRecord* found = nullptr;
  QRESULT rc = BlockAt(index, &found);
  if (rc != kOk) return rc;
  if (found->flags & 1) return lndmErrSelectionOutOfRange;
  if (drawing_text_) {
    uint8_t copied = 0;
    rc = parent_->EnsureSlideCopy(persist_, kNoNotesId, &copied, nullptr);
    if (rc == kOk && copied) rc = Reload(entry_offset_);
    if (rc == kOk && index >= blocks_.size()) rc = lndmErrInvalidTextBlockIndex;
    if (rc != kOk) return rc;
  }
  DTextBlockRecord* b = &blocks_[index];
  std::vector<char16_t> chars;
  rc = ReadBlockText(*b, &chars);
  if (rc != kOk) return rc;
  const uint32_t count = b->characters;
  // Whole paragraphs: from the start of the first to just after the mark ending the last.
  uint32_t start = 0, end = 0, ignored = 0;
  // A caret gives the bounds of its own paragraph, because both calls then get the same offset.
  ParagraphBounds(chars.data(), count,
                  uint32_t(std::min(selection.anchor_offset, selection.active_offset)), &start,
                  &ignored);
  ParagraphBounds(chars.data(), count,
                  uint32_t(std::max(selection.anchor_offset, selection.active_offset)), &ignored,
                  &end);
  if (b->style[0] == 0) {
    // A block without runs gets one paragraph run and one character run over its text.
    if (b->text_atom == 0) return kOk;
    uint32_t text_length = 0;
    rc = ReadHeader(b->text_atom, nullptr, nullptr, &text_length);
    const uint32_t at = b->text_atom + kRecordHeaderSize + text_length;
    std::vector<uint8_t> runs;
    // Paragraph run: count, level 0, empty mask; then the character run: count, empty mask. That
    // makes 18 bytes, and both counts are one above the text length.
    AppendLe32(&runs, count + 1);
    AppendLe16(&runs, 0);
    AppendLe32(&runs, 0);
    AppendLe32(&runs, count + 1);
    AppendLe32(&runs, 0);
    if (rc == kOk) rc = parent_->InsertRecord(at, 0, kRtStyleText, uint32_t(runs.size()),
                                              runs.data());
    if (rc == kOk) rc = JournalRecord(at, 1);
    if (rc != kOk) return rc;
    b->style[0] = at;
    b->style[1] = uint32_t(runs.size());
  } else {
    rc = JournalRecord(b->style[0], 0);
    if (rc != kOk) return rc;
  }
  uint32_t length = 0;
  DStyleRuns runs;
  rc = ReadStyleRuns(b->style[0], b->text_type, count, &runs, &length);
  if (rc != kOk) return rc;
  // After these two cuts a run lies either wholly inside the range or wholly outside, so testing
  // where it starts is enough.
  SplitRunAt(&runs.paragraphs, start);
  SplitRunAt(&runs.paragraphs, end);
  uint32_t covered = 0;
  for (DStyleRun& r : runs.paragraphs) {
    if (covered >= start && covered < end && r.bytes.size() >= 6) {
      // Levels run from 0 to 4; a step beyond either end leaves the paragraph at that end. The
      // result fits the low byte, so the high one is cleared.
      const int32_t level = std::clamp<int32_t>(int32_t(Le16(r.bytes.data() + 4)) + step, 0, 4);
      r.bytes[4] = uint8_t(level);
      r.bytes[5] = 0;
    }
    covered += r.count;
  }
  if (b->extension != 0 && !runs.characters.empty() && !runs.paragraphs.empty()) {
    // Must follow the loop above, as it compares the new levels.
    ContinueNumbering(&runs, chars, start, end);
  }
  const std::vector<uint8_t> joined = JoinStyleRuns(runs);
  rc = parent_->ReplaceRecordBytes(b->style[0], 0, length, uint32_t(joined.size()), joined.data(),
                                   0, 0);
  if (rc == kOk) b->style[1] = uint32_t(joined.size());
  return rc;
}

}  // namespace slides
