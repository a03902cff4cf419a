// The record layer of the binary model: persist directory, user edits, tracked containers,
// record edits with their shifts, the document walk and the records a save appends.
#include <algorithm>
#include <cstring>
#include <new>

#include "common/DListenerRegistry.h"
#include "common/OleErrors.h"
#include "common/VFile.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/ppt/PptRecords.h"

namespace slides {

namespace {

// Running out of memory becomes a return code here, so it can travel through the callers' rc
// chains like a stream error. A failed push_back leaves the vector as it was.
template <typename T>
QRESULT Push(std::vector<T>* v, const T& item) {
  try {
    v->push_back(item);
  } catch (const std::bad_alloc&) {
    return lndmErrMemoryError;
  }
  return kOk;
}

// Bytes moved per pass by CopyRecordToEnd: a record of 100000 bytes in total goes in two passes,
// 61440 and then 38560.
constexpr uint32_t kCopyBlock = 61440;

}  // namespace

// The tracked table is asked before the stream. After an edit ShiftTrackedRecords changes only the
// table, and a tracked record's header in the stream stays behind until WriteTrackedLengths runs.
// Code that reads such a header directly has to write the lengths first.
QRESULT DPowerPointFile::RecordLength(uint32_t offset, uint32_t* length) {
  uint8_t found = 0;
  QRESULT rc = FindTrackedRecord(offset, length, &found);
  if (rc != kOk || found) return rc;
  return ReadRecordHeader(ppt_stream_, offset, nullptr, nullptr, length);
}

// The first match wins, so the order of persist_ decides which version of a record is current.
// ReadUserEditChain fills it from the newest edit to the oldest, and AddPersistEntry puts new
// entries ahead of the old ones. An empty table and an unknown id give different errors.
QRESULT DPowerPointFile::LookupPersist(uint32_t id, uint32_t* offset, uint32_t* is_new) {
  if (persist_.empty()) return lndmErrNoSlidePersistInfo;
  for (const DPersistEntry& e : persist_) {
    if (e.persist_id == id) {
      if (offset != nullptr) *offset = e.offset;
      if (is_new != nullptr) *is_new = e.is_new;
      return kOk;
    }
  }
  return lndmErrCorruptPersistDirectory;
}

// New entries form one block at the front of persist_, each added behind the earlier new ones and
// ahead of the first old one. LookupPersist relies on this to prefer a new offset over an old one
// with the same id, and WritePersistDirectory to stop at the first old entry. A table without any
// old entry is refused as corrupt.
QRESULT DPowerPointFile::AddPersistEntry(uint32_t offset, uint32_t persist_id) {
  auto first_old = std::find_if(persist_.begin(), persist_.end(),
                                [](const DPersistEntry& e) { return e.is_new == 0; });
  if (first_old == persist_.end()) return lndmErrCorruptPersistDirectory;
  try {
    persist_.insert(first_old, DPersistEntry{persist_id, offset, 1});
  } catch (const std::bad_alloc&) {
    return lndmErrMemoryError;
  }
  // The edit's field at 20 holds the highest persist id in use. It is only raised here, so
  // re-adding an existing id, as RelocateDocument does, leaves it alone.
  if (persist_id > Le32(user_edit_ + 20)) PutLe32(user_edit_ + 20, persist_id);
  return kOk;
}

// The entry is found by offset, not by id, because an older entry may share the id and has to
// survive. An offset that is not in the table counts as success.
QRESULT DPowerPointFile::RemovePersistEntry(uint32_t offset) {
  auto it = std::find_if(persist_.begin(), persist_.end(),
                         [offset](const DPersistEntry& e) { return e.offset == offset; });
  if (it == persist_.end()) return kOk;
  persist_.erase(it);
  // The highest id is worked out again from what remains: removing id 9 from 4, 7 and 9 brings the
  // field back to 7, and the next new record takes 8.
  uint32_t seed = 0;
  for (const DPersistEntry& e : persist_) seed = std::max(seed, e.persist_id);
  PutLe32(user_edit_ + 20, seed);
  return kOk;
}

QRESULT DPowerPointFile::ReadPersistDirectory(uint32_t offset, uint32_t flag) {
  // A directory named twice (by two edits of a looping or forged chain) is not read again:
  // entries stay bounded by the stream's size.
  if (std::find(directories_read_.begin(), directories_read_.end(), offset) !=
      directories_read_.end()) {
    return oleErrCorruptFile;
  }
  QRESULT rc = Push(&directories_read_, offset);
  if (rc != kOk) return rc;
  uint8_t* data = nullptr;
  uint32_t length = 0;
  uint16_t type = 0;
  rc = ReadRecordHeader(ppt_stream_, offset, nullptr, &type, nullptr);
  if (rc == vfileErrEOF) return oleErrCorruptFile;
  if (rc != kOk) return rc;
  if (type != kRtPersistDirectoryAtom) return oleErrCorruptFile;
  rc = ReadRecordData(ppt_stream_, offset, &data, &length);
  if (rc != kOk) return rc;
  uint32_t at = 0;
  // The body is a series of runs: one word holding a first id and a count, then that many offsets.
  // Fewer than four bytes left over at the end are ignored.
  while (rc == kOk && at + 4 <= length) {
    uint32_t run = Le32(data + at);
    at += 4;
    // The low 20 bits are the first id and the high 12 bits the count. A run word of 0x00300005
    // gives first 5 and count 3, so the next three offsets belong to ids 5, 6 and 7.
    uint32_t first = run & 0xFFFFF;
    uint32_t count = run >> 20;
    // The count is checked against the bytes left before any offset is read. The subtraction
    // cannot wrap, since the loop condition keeps `at` within `length`.
    if (uint64_t{count} * 4 > length - at) {
      rc = oleErrCorruptFile;
      break;
    }
    for (uint32_t k = 0; k < count && rc == kOk; k++) {
      rc = Push(&persist_, DPersistEntry{first + k, Le32(data + at), flag});
      at += 4;
    }
  }
  // A bad run leaves the loop with break instead of returning, so the buffer is released on that
  // path too. Entries pushed before the error stay in persist_.
  delete[] data;
  return rc;
}

// Finds where the newest user edit starts, which is the offset ReadUserEditChain begins from. A
// stream that is too short or has another first record is not recognized at all, while damage
// after that point is reported as corruption.
QRESULT DPowerPointFile::ReadCurrentUser(uint32_t* offset) {
  uint16_t type = 0;
  uint32_t token = 0;
  QRESULT rc = ReadRecordHeader(user_stream_, 0, nullptr, &type, nullptr);
  if (rc == vfileErrEOF) return lndmErrFileNotRecognized;
  if (rc != kOk) return rc;
  // Only the low 12 bits of the type are compared, so a difference in the top four bits is
  // accepted.
  if ((type & 0xFFF) != (kRtCurrentUserAtom & 0xFFF)) return lndmErrFileNotRecognized;
  // Position 12 is four bytes into the body, after the 8-byte header. Reading the token leaves the
  // stream at 16, where the edit offset is read next; AppendSaveRecords and RemoveSaveRecords
  // write that same field.
  rc = user_stream_->SeekTo(12);
  if (rc == kOk) rc = user_stream_->ReadUInt32(&token);
  if (rc == vfileErrEOF) return oleErrCorruptFile;
  if (rc != kOk) return rc;
  if (token == kHeaderTokenEncrypted) return lndmErrPasswordProtected;
  if (token != kHeaderTokenPlain) return oleErrCorruptFile;
  rc = user_stream_->ReadUInt32(offset);
  return rc == vfileErrEOF ? oleErrCorruptFile : rc;
}

// Walks the edits from the newest back to the first and reads each one's persist directory on the
// way, which puts newer entries ahead of older ones in persist_. With `resuming` the newest edit
// is taken as one appended by AppendSaveRecords: its directory's entries count as new, and its
// link to the edit before it is kept.
QRESULT DPowerPointFile::ReadUserEditChain(uint32_t offset, bool resuming) {
  bool newest = true;
  uint32_t stream_size = 0;
  ppt_stream_->GetSize(&stream_size);
  // The largest value lets the first offset pass the strictly-backwards test.
  uint32_t previous_at = 0xFFFFFFFF;
  while (offset != 0) {
    // Every edit is appended after the one it follows: a chain that does not go strictly
    // backwards loops or is forged, and the walk ends bounded by the stream's size.
    if (offset >= previous_at ||
        uint64_t{offset} + kRecordHeaderSize + kUserEditSize > stream_size) {
      return oleErrCorruptFile;
    }
    uint16_t type = 0;
    uint32_t length = 0;
    QRESULT rc = ReadRecordHeader(ppt_stream_, offset, nullptr, &type, &length);
    if (rc != kOk || type != kRtUserEditAtom || length < kUserEditSize) return oleErrCorruptFile;
    uint8_t edit[kUserEditSize];
    uint32_t got = 0;
    rc = ppt_stream_->SeekTo(offset + kRecordHeaderSize);
    if (rc == kOk) rc = ppt_stream_->Read(kUserEditSize, edit, &got);
    if (rc != kOk) return oleErrCorruptFile;
    if (newest) {
      memcpy(user_edit_, edit, kUserEditSize);
      // The kept copy's link is set to this edit's own offset, because the next save appends an
      // edit that has to point back here. The walk itself goes on with the local `edit`, which
      // still holds the link read from the stream.
      if (!resuming) PutLe32(user_edit_ + 8, offset);
    }
    // Flag 1 goes only to the newest directory of a resumed session, so the new entries still form
    // one block at the front.
    rc = ReadPersistDirectory(Le32(edit + 12), newest && resuming ? 1 : 0);
    if (rc != kOk) return rc;
    newest = false;
    previous_at = offset;
    offset = Le32(edit + 8);
  }
  if (newest) return oleErrCorruptFile;  // no edit at all: nothing says where the records are
  return kOk;
}

// The length comes from RecordLength, so a tracked record is copied in full even when its header
// in the stream is out of date. The destination is the stream size taken before the first write,
// and the source lies wholly below it, so the two ranges never overlap.
QRESULT DPowerPointFile::CopyRecordToEnd(uint32_t offset, uint32_t* new_offset) {
  uint32_t length = 0, size = 0;
  QRESULT rc = RecordLength(offset, &length);
  if (rc == kOk) rc = ppt_stream_->GetSize(&size);
  if (rc != kOk) return rc;
  uint64_t total = uint64_t{length} + kRecordHeaderSize;
  if (offset + total > size) return oleErrCorruptFile;
  // The non-throwing form of new keeps a failed allocation inside the return codes.
  uint8_t* block = new (std::nothrow) uint8_t[kCopyBlock];
  if (block == nullptr) return lndmErrMemoryError;
  uint32_t from = offset, to = size;
  uint64_t left = total;
  while (rc == kOk && left > 0) {
    uint32_t n = left < kCopyBlock ? uint32_t(left) : kCopyBlock;
    uint32_t got = 0;
    rc = ppt_stream_->SeekTo(from);
    if (rc == kOk) rc = ppt_stream_->Read(n, block, &got);
    if (rc == kOk) rc = ppt_stream_->SeekTo(to);
    if (rc == kOk) rc = ppt_stream_->Write(n, block, nullptr);
    from += n;
    to += n;
    left -= n;
  }
  delete[] block;
  // The copy's header holds the true length of a tracked original.
  if (rc == kOk) rc = WriteRecordHeader(ppt_stream_, size, nullptr, nullptr, &length);
  if (rc == kOk) *new_offset = size;
  return rc;
}

// Puts a working copy of the document container at the end of the stream and registers it under
// the same persist id. The copy's entry goes ahead of the old ones, so later lookups that would
// have reached an old entry find the copy, and the original bytes stay untouched.
QRESULT DPowerPointFile::RelocateDocument() {
  uint32_t id = Le32(user_edit_ + 16);
  uint32_t offset = 0, copy = 0;
  QRESULT rc = LookupPersist(id, &offset, nullptr);
  uint16_t type = 0;
  if (rc == kOk) rc = ReadRecordHeader(ppt_stream_, offset, nullptr, &type, nullptr);
  // Only a missing header or a wrong type is turned into corruption; other errors pass through the
  // remaining steps unchanged.
  if (rc == vfileErrEOF || (rc == kOk && type != kRtDocument)) return oleErrCorruptFile;
  if (rc == kOk) rc = CopyRecordToEnd(offset, &copy);
  if (rc == kOk) rc = AddPersistEntry(copy, id);
  return rc;
}

// The return value is kOk whether or not the offset is tracked; the answer is in `found`. Either
// output may be null, which TrackSlideRecords uses to ask only whether a record is known.
QRESULT DPowerPointFile::FindTrackedRecord(uint32_t offset, uint32_t* length, uint8_t* found) {
  if (found != nullptr) *found = 0;
  for (const DTrackedRecord& t : tracked_) {
    if (t.offset == offset) {
      if (length != nullptr) *length = t.length;
      if (found != nullptr) *found = 1;
      return kOk;
    }
  }
  return kOk;
}

// Brings the headers in the stream up to date with the table. This has to happen before anything
// reads tracked headers directly, as BuildNewSlide does, and before records leave the table, as in
// UntrackRecordsIn.
QRESULT DPowerPointFile::WriteTrackedLengths() {
  for (const DTrackedRecord& t : tracked_) {
    QRESULT rc = WriteRecordHeader(ppt_stream_, t.offset, nullptr, nullptr, &t.length);
    if (rc != kOk) return rc;
  }
  return kOk;
}

// An offset already in the table keeps its entry and the length there. That length may be newer
// than the one in the stream, which is where callers usually take theirs from.
QRESULT DPowerPointFile::TrackRecord(uint16_t type, uint32_t offset, uint32_t length) {
  for (const DTrackedRecord& t : tracked_) {
    if (t.offset == offset) return kOk;
  }
  return Push(&tracked_, DTrackedRecord{type, offset, length});
}

// The lookup gives the current document, so after RelocateDocument it is the copy at the end of
// the stream that gets tracked.
QRESULT DPowerPointFile::TrackDocument() {
  uint32_t offset = 0, length = 0;
  QRESULT rc = LookupPersist(Le32(user_edit_ + 16), &offset, nullptr);
  if (rc == kOk) rc = ReadRecordHeader(ppt_stream_, offset, nullptr, nullptr, &length);
  if (rc == kOk) rc = TrackRecord(kRtDocument, offset, length);
  return rc;
}

// Tracks a slide, master or notes container together with the drawing containers and text boxes
// inside it, so that their lengths follow later edits. The visit uses a stack instead of
// recursion. A container that is already tracked is taken as done, contents included.
QRESULT DPowerPointFile::TrackSlideRecords(uint32_t offset) {
  uint8_t found = 0;
  FindTrackedRecord(offset, nullptr, &found);
  if (found) return kOk;
  uint16_t ver_inst = 0, type = 0;
  uint32_t length = 0, size = 0;
  QRESULT rc = ReadRecordHeader(ppt_stream_, offset, &ver_inst, &type, &length);
  ppt_stream_->GetSize(&size);
  if (rc != kOk) return rc;
  if (uint64_t{offset} + kRecordHeaderSize + length > size) return oleErrCorruptFile;
  rc = TrackRecord(type, offset, length);
  // Within a notes page the visit ends after its first Drawing.
  uint32_t stop = type == kRtNotes ? 0 : 0xFFFFFFFF;
  // Containers are entered in stream order with a stack of their ends.
  uint32_t ends[kMaxRecordDepth];
  uint32_t depth = 0;
  ends[depth++] = offset + kRecordHeaderSize + length;
  uint32_t at = offset + kRecordHeaderSize;
  while (rc == kOk && depth > 0) {
    // Here `stop` has three meanings: 0 while a notes page still waits for its first Drawing,
    // 0xFFFFFFFF when there is no limit, and otherwise the end of that Drawing.
    if (stop != 0 && stop != 0xFFFFFFFF && at >= stop) break;
    // With no room for another header the container is finished, and the visit goes on at its end,
    // skipping up to seven stray bytes. A container at 100 with length 40 ends at 148; once `at`
    // is 148 the test is 156 > 148 and the stack is popped.
    if (uint64_t{at} + kRecordHeaderSize > ends[depth - 1]) {
      at = ends[--depth];
      continue;
    }
    uint16_t child_vi = 0, child_type = 0;
    uint32_t child_length = 0;
    rc = ReadRecordHeader(ppt_stream_, at, &child_vi, &child_type, &child_length);
    if (rc != kOk) break;
    uint64_t child_end = uint64_t{at} + kRecordHeaderSize + child_length;
    if (child_end > ends[depth - 1]) return oleErrCorruptFile;
    if (child_type == kRtDrawing || child_type == kRtDgContainer ||
        child_type == kRtSpgrContainer || child_type == kRtSpContainer ||
        child_type == kRtClientTextbox) {
      rc = TrackRecord(child_type, at, child_length);
    }
    // The limit is the Drawing's end, not its start, so its own shapes are still visited and
    // tracked.
    if (child_type == kRtDrawing && stop == 0) stop = uint32_t(child_end);
    // Containers with room for at least one child are entered by stepping over the header alone.
    // Atoms and smaller containers are stepped over whole.
    if (rc == kOk && IsContainer(child_vi) && child_length >= kRecordHeaderSize) {
      // The array of ends has a fixed size, so deeper nesting is refused before it is written
      // past.
      if (depth == kMaxRecordDepth) return oleErrCorruptFile;
      ends[depth++] = uint32_t(child_end);
      at += kRecordHeaderSize;
    } else {
      at = uint32_t(child_end);
    }
  }
  return rc;
}

// The offsets come from the document walk, so the walk has to be done first. Lengths are taken
// from the stream headers, and a record that is already tracked keeps its own.
QRESULT DPowerPointFile::TrackListsAndTags() {
  struct List {
    bool present;
    uint32_t offset;
  };
  const List lists[] = {{has_masters_list_, masters_list_},
                        {has_slides_list_, slides_list_},
                        {has_notes_list_, notes_list_}};
  for (const List& l : lists) {
    if (!l.present) continue;
    uint32_t length = 0;
    QRESULT rc = ReadRecordHeader(ppt_stream_, l.offset, nullptr, nullptr, &length);
    if (rc == kOk) rc = TrackRecord(kRtSlideListWithText, l.offset, length);
    if (rc != kOk) return rc;
  }
  for (const DTagRecord& t : tags_) {
    uint32_t length = 0;
    QRESULT rc = ReadRecordHeader(ppt_stream_, t.offset, nullptr, nullptr, &length);
    if (rc == kOk) rc = TrackRecord(t.type, t.offset, length);
    if (rc != kOk) return rc;
  }
  return kOk;
}

// Lengths go to the stream first, because once a record has left the table RecordLength has
// nothing but its header to go by.
QRESULT DPowerPointFile::UntrackRecordsIn(uint32_t offset, uint32_t length) {
  QRESULT rc = WriteTrackedLengths();
  if (rc != kOk) return rc;
  uint64_t end = uint64_t{offset} + kRecordHeaderSize + length;
  tracked_.erase(std::remove_if(tracked_.begin(), tracked_.end(),
                                [&](const DTrackedRecord& t) {
                                  // Only records lying wholly inside the range go, the one at
                                  // `offset` itself included. For offset 1000 and length 92 the
                                  // range ends at 1100: a record at 1050 with length 42 is
                                  // dropped, while a container starting at 900 around it stays
                                  // tracked.
                                  return t.offset >= offset &&
                                         uint64_t{t.offset} + kRecordHeaderSize + t.length <= end;
                                }),
                 tracked_.end());
  return kOk;
}

// Finds the outermost tracked record around the given one, meaning the covering record with the
// smallest offset. A record covers itself, so one with nothing tracked around it is its own
// answer.
QRESULT DPowerPointFile::FindEnclosingRecord(size_t index, uint32_t* start, uint32_t* end,
                                             uint16_t* type) {
  if (index >= tracked_.size()) return lndmErrBadContainerLength;
  const DTrackedRecord& inner = tracked_[index];
  uint64_t inner_end = uint64_t{inner.offset} + kRecordHeaderSize + inner.length;
  const DTrackedRecord* best = nullptr;
  for (const DTrackedRecord& t : tracked_) {
    uint64_t t_end = uint64_t{t.offset} + kRecordHeaderSize + t.length;
    if (t.offset <= inner.offset && t_end >= inner_end &&
        (best == nullptr || t.offset < best->offset)) {
      best = &t;
    }
  }
  if (best == nullptr) return lndmErrBadContainerLength;
  *start = best->offset;
  *end = uint32_t(uint64_t{best->offset} + kRecordHeaderSize + best->length);
  *type = best->type;
  return kOk;
}

// Records from `point` onwards move, and records that span it change length. Only the table is
// changed; the stream headers follow in WriteTrackedLengths.
void DPowerPointFile::ShiftTrackedRecords(uint32_t point, int32_t distance) {
  // Lengths first, against the offsets as they were before the shift.
  std::vector<int64_t> change(tracked_.size(), 0);
  for (size_t i = 0; i < tracked_.size(); i++) {
    const DTrackedRecord& t = tracked_[i];
    uint64_t end = uint64_t{t.offset} + kRecordHeaderSize + t.length;
    if (t.offset >= point || end < point) continue;
    // Bytes inserted exactly at a record's end count as part of it: with a record at 100 of length
    // 20, which ends at 128, an insert of 12 bytes at 128 makes its length 32. This is how an
    // entry appended to the slide list makes the list longer. The exception is when the outermost
    // record around it is a document, slide or notes page that also ends there.
    if (end == point) {
      uint32_t start = 0, outer_end = 0;
      uint16_t type = 0;
      if (FindEnclosingRecord(i, &start, &outer_end, &type) == kOk && outer_end == point &&
          (type == kRtDocument || type == kRtSlide || type == kRtNotes)) {
        continue;  // the bytes lie after the top-level record
      }
    }
    change[i] = distance;
  }
  // A second pass is needed because the first compares records with each other; moving some of
  // them halfway through would mix old and new offsets.
  for (size_t i = 0; i < tracked_.size(); i++) {
    DTrackedRecord& t = tracked_[i];
    if (t.offset >= point) {
      t.offset = uint32_t(int64_t{t.offset} + distance);
    } else if (change[i] != 0) {
      // The sum is signed so that a removal larger than the stored length stops at zero and does
      // not wrap.
      int64_t length = int64_t{t.length} + change[i];
      t.length = length < 0 ? 0 : uint32_t(length);
    }
  }
}

// Stored stream offsets at or after the edit point move by the same distance. A new member that
// holds an offset into the edited part of the stream has to be added here, or it points at the
// wrong bytes after the next edit.
void DPowerPointFile::ShiftTables(uint32_t point, int32_t distance) {
  auto move = [point, distance](uint32_t* offset) {
    if (*offset >= point) *offset = uint32_t(int64_t{*offset} + distance);
  };
  for (DPersistEntry& e : persist_) move(&e.offset);
  for (DTagRecord& t : tags_) move(&t.offset);
  for (DTextReference& r : text_refs_) {
    move(&r.offset);
    move(&r.header);
    move(&r.container);
  }
  for (DSlideEntry& s : masters_) move(&s.persist_offset);
  for (DSlideEntry& s : slides_) move(&s.persist_offset);
  for (DSlideEntry& s : notes_) move(&s.persist_offset);
  if (has_masters_list_) move(&masters_list_);
  if (has_slides_list_) move(&slides_list_);
  if (has_notes_list_) move(&notes_list_);
  // Zero means not set for this offset and for the master style offsets below, so it must not be
  // moved into a value that looks real.
  if (prog_tags_offset_ != 0) move(&prog_tags_offset_);
  for (uint32_t& o : master_style_) {
    if (o != 0) move(&o);
  }
  for (uint32_t& o : master_style9_) {
    if (o != 0) move(&o);
  }
  ShiftTrackedRecords(point, distance);
}

// The edit methods below do not move the tables themselves: the broadcast comes back to this
// object through Receive, which calls ShiftTables, and other listeners on the channel hear the
// same shift. One message object is reused, so its values hold only for the broadcast under way.
QRESULT DPowerPointFile::NotifyShift(uint32_t offset, int32_t distance) {
  if (registry_ == nullptr || shift_message_ == nullptr) return lndmErrNULLPointer;
  shift_message_->offset = offset;
  shift_message_->distance = distance;
  return registry_->Broadcast(kModelChannel, shift_message_);
}

QRESULT DPowerPointFile::Receive(uint32_t channel, IMessage* message) {
  if (channel != kModelChannel || message == nullptr) return kOk;
  if (message->GetType() == kMsgDataShift) {
    auto* shift = static_cast<DPowerPointDataShiftMessage*>(message);
    ShiftTables(shift->offset, shift->distance);
  }
  return kOk;
}

// Inserts one record and then announces the shift, so listeners hear of it only when the bytes are
// in place. An offset equal to the stream size is allowed and appends.
QRESULT DPowerPointFile::InsertRecord(uint32_t offset, uint16_t ver_inst, uint16_t type,
                                      uint32_t length, const uint8_t* body) {
  if (ppt_stream_ == nullptr) return lndmErrNULLPointer;
  if (length > 0 && body == nullptr) return lndmErrNULLPointer;
  uint32_t size = 0;
  ppt_stream_->GetSize(&size);
  // Keeping the stream within 0x7FFFFFFF bytes also keeps each shift distance within a signed
  // 32-bit value.
  if (offset > size || uint64_t{size} + kRecordHeaderSize + length > 0x7FFFFFFF) {
    return lndmErrBadContainerLength;
  }
  uint8_t header[kRecordHeaderSize];
  header[0] = uint8_t(ver_inst);
  header[1] = uint8_t(ver_inst >> 8);
  header[2] = uint8_t(type);
  header[3] = uint8_t(type >> 8);
  PutLe32(header + 4, length);
  QRESULT rc = ppt_stream_->SeekTo(offset);
  if (rc == kOk) rc = ppt_stream_->InsertBytes(header, kRecordHeaderSize);
  if (rc == kOk && length > 0) {
    rc = ppt_stream_->SeekTo(offset + kRecordHeaderSize);
    if (rc == kOk) rc = ppt_stream_->InsertBytes(body, length);
    if (rc != kOk) {
      // Never leave a header without its data behind.
      ppt_stream_->SeekTo(offset);
      ppt_stream_->DeleteBytes(kRecordHeaderSize);
    }
  }
  if (rc != kOk) return rc;
  // The distance covers header and body: a 100-byte body moves everything from `offset` on by 108.
  return NotifyShift(offset, int32_t(length + kRecordHeaderSize));
}

// The tracked length decides how much is cut. Table entries for the deleted record and its
// children are not dropped here; UntrackRecordsIn does that, and because it writes the lengths
// first, RecordLength still finds the right one afterwards.
QRESULT DPowerPointFile::DeleteRecord(uint32_t offset) {
  if (ppt_stream_ == nullptr) return lndmErrNULLPointer;
  uint32_t length = 0, size = 0;
  QRESULT rc = RecordLength(offset, &length);
  ppt_stream_->GetSize(&size);
  if (rc != kOk) return rc;
  if (uint64_t{offset} + kRecordHeaderSize + length > size) return lndmErrBadContainerLength;
  rc = ppt_stream_->SeekTo(offset);
  if (rc == kOk) rc = ppt_stream_->DeleteBytes(length + kRecordHeaderSize);
  if (rc != kOk) return rc;
  return NotifyShift(offset, -int32_t(length + kRecordHeaderSize));
}

// Replaces `removed` bytes of a record's body, counted from `data_start` after the header, with
// `inserted` new ones. The shared part is overwritten in place and only the difference is inserted
// or cut, so equal sizes cause no shift at all.
QRESULT DPowerPointFile::ReplaceRecordBytes(uint32_t offset, uint32_t data_start, uint32_t removed,
                                            uint32_t inserted, const uint8_t* bytes,
                                            uint16_t new_type, uint16_t new_ver_inst) {
  if (ppt_stream_ == nullptr) return lndmErrNULLPointer;
  if (inserted > 0 && bytes == nullptr) return lndmErrNULLPointer;
  uint32_t length = 0;
  QRESULT rc = RecordLength(offset, &length);
  if (rc != kOk) return rc;
  if (uint64_t{data_start} + removed > length) return lndmErrBadContainerLength;
  uint32_t new_length = length + inserted - removed;
  rc = WriteRecordHeader(ppt_stream_, offset, nullptr, nullptr, &new_length);
  // A new_type of 0 keeps both the type and the version and instance, so new_ver_inst is then
  // ignored.
  if (rc == kOk && new_type != 0) {
    rc = WriteRecordHeader(ppt_stream_, offset, &new_ver_inst, &new_type, nullptr);
  }
  uint32_t point = offset + kRecordHeaderSize + data_start;
  // Replacing 4 bytes with 10 overwrites 4 and inserts 6 behind them; replacing 10 with 4
  // overwrites 4 and deletes 6.
  uint32_t common = std::min(removed, inserted);
  if (rc == kOk && common > 0) {
    rc = ppt_stream_->SeekTo(point);
    if (rc == kOk) rc = ppt_stream_->Write(common, bytes, nullptr);
  }
  if (rc == kOk && inserted > removed) {
    rc = ppt_stream_->SeekTo(point + common);
    if (rc == kOk) rc = ppt_stream_->InsertBytes(bytes + common, inserted - removed);
  } else if (rc == kOk && removed > inserted) {
    rc = ppt_stream_->SeekTo(point + common);
    if (rc == kOk) rc = ppt_stream_->DeleteBytes(removed - inserted);
  }
  if (rc != kOk || inserted == removed) return rc;
  // The shift starts behind the overwritten bytes, since those did not move. For 4 bytes replaced
  // by 10 it is +6 at point + 4.
  return NotifyShift(point + common, int32_t(inserted) - int32_t(removed));
}

// Steps over the top-level records from the start of the stream without entering them and stops at
// the first main master. Finding none is not an error: the result is kOk with `found` false.
QRESULT DPowerPointFile::FindMainMaster(uint32_t* offset, bool* found) {
  *found = false;
  uint32_t size = 0, at = 0;
  ppt_stream_->GetSize(&size);
  while (uint64_t{at} + kRecordHeaderSize <= size) {
    uint16_t type = 0;
    uint32_t length = 0;
    QRESULT rc = ReadRecordHeader(ppt_stream_, at, nullptr, &type, nullptr);
    if (rc == kOk) rc = RecordLength(at, &length);
    if (rc != kOk) return rc;
    if (type == kRtMainMaster) {
      *offset = at;
      *found = true;
      return kOk;
    }
    uint64_t next = uint64_t{at} + kRecordHeaderSize + length;
    // A record running past the end of the stream ends the search as not found.
    if (next > size) return kOk;
    at = uint32_t(next);
  }
  return kOk;
}

// Reads the sibling records between `start` and `end` and hands each to WalkRecord, which calls
// back here for the containers it enters. Depth grows by one per level and is capped, so nested
// input cannot exhaust the call stack. Unlike TrackSlideRecords, leftover bytes too few for a
// header count as corruption.
QRESULT DPowerPointFile::Walk(uint32_t start, uint32_t end, uint32_t depth, bool post) {
  if (depth >= kMaxRecordDepth) return oleErrCorruptFile;
  uint32_t at = start;
  while (at < end) {
    if (uint64_t{at} + kRecordHeaderSize > end) return oleErrCorruptFile;
    uint16_t ver_inst = 0, type = 0;
    uint32_t length = 0;
    QRESULT rc = ReadRecordHeader(ppt_stream_, at, &ver_inst, &type, nullptr);
    if (rc == kOk) rc = RecordLength(at, &length);
    if (rc == vfileErrEOF) return oleErrCorruptFile;
    if (rc != kOk) return rc;
    uint64_t next = uint64_t{at} + kRecordHeaderSize + length;
    // A record that runs past its container (a 4 GB length included) is corrupt.
    if (next > end) return oleErrCorruptFile;
    rc = WalkRecord(at, ver_inst, type, length, depth, post);
    if (rc != kOk) return rc;
    at = uint32_t(next);
  }
  return kOk;
}

// One record of the document walk. With `post` false it collects lists, tags, styles and fonts;
// with `post` true it enters only the containers leading to the picture entries. Types not listed
// are passed over by the caller's step to the next record.
QRESULT DPowerPointFile::WalkRecord(uint32_t at, uint16_t ver_inst, uint16_t type, uint32_t length,
                                    uint32_t depth, bool post) {
  uint32_t data = at + kRecordHeaderSize;
  uint32_t end = data + length;
  if (type == 0 || type == 1 || type == 4) return oleErrCorruptFile;
  if (post) {
    switch (type) {
      case kRtEnvironment:
      case kRtExternalObjectList:
      case kRtDrawingGroup:
      case kRtDggContainer:
        // A body of 8 bytes or fewer holds at most an empty record, so it is not entered.
        return length >= 9 ? Walk(data, end, depth + 1, true) : kOk;
      case kRtBStoreContainer:
        // The table is emptied before it is filled, so walking the document again does not
        // register the pictures twice.
        pictures_.clear();
        return length >= 9 ? Walk(data, end, depth + 1, true) : kOk;
      case kRtFBSE:
        return RegisterPicture(at, length);
      default:
        return kOk;
    }
  }
  QRESULT rc = kOk;
  switch (type) {
    case kRtDocument:
      rc = Walk(data, end, depth + 1, false);
      // The second pass starts only after the first has succeeded over the whole document.
      if (rc == kOk) rc = Walk(data, end, depth + 1, true);
      return rc;
    case kRtDocumentAtom: {
      uint8_t bytes[32] = {};
      uint32_t got = 0;
      rc = ppt_stream_->SeekTo(data);
      // An atom shorter than 32 bytes leaves the rest of the buffer zero, so the missing values
      // read as 0.
      if (rc == kOk) rc = ppt_stream_->Read(std::min<uint32_t>(32, length), bytes, &got);
      for (int i = 0; i < 8 && rc == kOk; i++) document_atom_[i] = int32_t(Le32(bytes + 4 * i));
      return rc;
    }
    case kRtEnvironment:
    case kRtMainMaster:
    case kRtFontCollection:
      return Walk(data, end, depth + 1, false);
    case kRtSlidePersistAtom:
      return ReadSlidePersistAtom(at);
    case kRtSlideShowDocInfoAtom: {
      memset(show_info_, 0, sizeof(show_info_));
      uint32_t got = 0;
      rc = ppt_stream_->SeekTo(data);
      if (rc == kOk) rc = ppt_stream_->Read(std::min<uint32_t>(80, length), show_info_, &got);
      // The flags occupy bytes 76 and 77, so 78 bytes are needed before any of the three values is
      // taken. A shorter record leaves them as they were.
      if (rc == kOk && length >= 78) {
        show_first_ = int16_t(Le16(show_info_ + 8));
        show_last_ = int16_t(Le16(show_info_ + 10));
        show_flags_ = Le16(show_info_ + 76);
      }
      return rc;
    }
    case kRtList:
      rc = Push(&tags_, DTagRecord{type, at});
      return rc == kOk ? Walk(data, end, depth + 1, false) : rc;
    case kRtTextMasterStyleAtom:
      // Both outcomes give kOk, so a style offset that is refused does not end the walk. The
      // instance, the upper 12 bits of ver_inst, says which style the record is.
      return SetMasterStyleOffset(ver_inst >> 4, at) == kOk ? kOk : kOk;
    case kRtTextMasterStyle9Atom:
      return SetMasterStyleExtensionOffset(ver_inst >> 4, at) == kOk ? kOk : kOk;
    case kRtStyleTextProp9Atom:
      return kOk;  // handed to the slides' text (not read by this layer)
    case kRtOutlineTextProps9:
      rc = Push(&tags_, DTagRecord{type, at});
      // The container is noted as a tag either way but entered only once the programmable tags
      // have been met.
      return rc == kOk && prog_tags_met_ ? Walk(data, end, depth + 1, false) : rc;
    case kRtOutlineTextPropsHeader9Atom: {
      uint32_t number = 0;
      if (length >= 4) {
        rc = ppt_stream_->SeekTo(data);
        if (rc == kOk) rc = ppt_stream_->ReadUInt32(&number);
      }
      outline_number_ = number;
      outline_instance_ = ver_inst >> 4;
      return rc;
    }
    case kRtFontEntityAtom:
      return ReadFontEntity(at, length);
    case kRtSlideListWithText: {
      // The instance tells the three lists apart, as they share one record type: 0x000F gives 0
      // for slides, 0x001F gives 1 for masters and 0x002F gives 2 for notes.
      uint32_t instance = ver_inst >> 4;
      if (instance == 0) {
        slides_list_ = at;
        has_slides_list_ = true;
      } else if (instance == 1) {
        masters_list_ = at;
        has_masters_list_ = true;
      } else if (instance == 2) {
        notes_list_ = at;
        has_notes_list_ = true;
      }
      return Walk(data, end, depth + 1, false);
    }
    case kRtProgTags:
      prog_tags_offset_ = at;
      prog_tags_length_ = length;
      // From here on binary tags and their blobs are read as well as noted, so this record has to
      // come before them in the walk.
      prog_tags_met_ = true;
      rc = Push(&tags_, DTagRecord{type, at});
      return rc == kOk ? Walk(data, end, depth + 1, false) : rc;
    case kRtProgBinaryTag:
    case kRtBinaryTagDataBlob:
      rc = Push(&tags_, DTagRecord{type, at});
      // A blob that is not marked as a container still holds records, so its range goes to
      // ReadOutlineTextProps instead of Walk, which would fail the open on the first malformed
      // one.
      if (rc == kOk && prog_tags_met_ && type == kRtBinaryTagDataBlob && !IsContainer(ver_inst)) {
        return ReadOutlineTextProps(data, end);
      }
      return rc == kOk && prog_tags_met_ && IsContainer(ver_inst)
                 ? Walk(data, end, depth + 1, false)
                 : rc;
    default:
      return kOk;
  }
}

QRESULT DPowerPointFile::ReadOutlineTextProps(uint32_t start, uint32_t end) {
  // A blob is an atom to the document walk; its records are read here without failing the
  // open, an extension that does not parse is left unread.
  for (uint32_t at = start; at + kRecordHeaderSize <= end;) {
    uint16_t ver_inst = 0, type = 0;
    uint32_t length = 0;
    if (ReadRecordHeader(ppt_stream_, at, &ver_inst, &type, &length) != kOk ||
        uint64_t{at} + kRecordHeaderSize + length > end) {
      return kOk;
    }
    const uint32_t container = at, data = at + kRecordHeaderSize;
    // `at` moves on before the container is read, so in the inner loop it serves as the
    // container's end.
    at = data + length;
    if (type != kRtOutlineTextProps9 || !IsContainer(ver_inst)) continue;
    // Its length follows the entries a duplicated slide adds, in a replay as in the session.
    QRESULT tracked = TrackRecord(kRtOutlineTextProps9, container, length);
    // Unlike a malformed record, a failure to track is passed on to the caller.
    if (tracked != kOk) return tracked;
    // Each header names the slide and text that the extension runs after it belong to.
    int32_t slide_id = 0;
    uint32_t reference = 0, header = 0;
    bool named = false;
    for (uint32_t r = data; r + kRecordHeaderSize <= at;) {
      uint16_t inner_ver_inst = 0, inner_type = 0;
      uint32_t inner_length = 0;
      if (ReadRecordHeader(ppt_stream_, r, &inner_ver_inst, &inner_type, &inner_length) != kOk ||
          uint64_t{r} + kRecordHeaderSize + inner_length > at) {
        break;
      }
      // The header's body starts with the slide id, and its instance is the number of the text on
      // that slide.
      if (inner_type == kRtOutlineTextPropsHeader9Atom && inner_length >= 4) {
        uint32_t id = 0;
        QRESULT rc = ppt_stream_->SeekTo(r + kRecordHeaderSize);
        if (rc == kOk) rc = ppt_stream_->ReadUInt32(&id);
        if (rc != kOk) return rc;
        slide_id = int32_t(id);
        reference = inner_ver_inst >> 4;
        header = r;
        named = true;
      } else if (inner_type == kRtStyleTextProp9Atom && named) {
        QRESULT rc = Push(&text_refs_, DTextReference{r, slide_id, reference, header, container});
        if (rc != kOk) return rc;
        // A header is good for one run: a second run without a header of its own is not recorded.
        named = false;
      }
      r += kRecordHeaderSize + inner_length;
    }
  }
  return kOk;
}

// The references are read again from the document's tag blobs after records were inserted or
// removed, where shifting offsets alone would leave a removed entry's reference behind.
QRESULT DPowerPointFile::ReadTextReferencesAgain() {
  text_refs_.clear();
  // Without programmable tags there is nothing to read, and the empty list is the right result.
  if (prog_tags_offset_ == 0) return kOk;
  for (const DTagRecord& t : tags_) {
    if (t.type != kRtBinaryTagDataBlob || t.offset < prog_tags_offset_) continue;
    uint16_t ver_inst = 0;
    uint32_t length = 0;
    // The length comes straight from the header, so after an insert WriteTrackedLengths has to run
    // before this method, or the last entries of a grown blob are missed.
    QRESULT rc = ReadRecordHeader(ppt_stream_, t.offset, &ver_inst, nullptr, &length);
    if (rc != kOk) return rc;
    if (IsContainer(ver_inst)) continue;
    // Containers already in the table are not tracked twice, since TrackRecord ignores an offset
    // it knows.
    rc = ReadOutlineTextProps(t.offset + kRecordHeaderSize, t.offset + kRecordHeaderSize + length);
    if (rc != kOk) return rc;
  }
  return kOk;
}

// Gives a copied slide its own extension entries by repeating each header and run of the source
// slide with the new id. The copies are not added to text_refs_ here; ReadTextReferencesAgain
// picks them up from the stream.
QRESULT DPowerPointFile::DuplicateTextReferences(int32_t source_id, int32_t copy_id) {
  // The matches are copied out first, because each insert shifts the offsets held in text_refs_.
  std::vector<DTextReference> sources;
  for (const DTextReference& r : text_refs_) {
    if (r.slide_id == source_id) sources.push_back(r);
  }
  // Last first: an entry inserted after one leaves the earlier ones where they are.
  std::sort(sources.begin(), sources.end(),
            [](const DTextReference& a, const DTextReference& b) { return a.offset > b.offset; });
  for (const DTextReference& r : sources) {
    uint32_t length = 0;
    QRESULT rc = ReadRecordHeader(ppt_stream_, r.offset, nullptr, nullptr, &length);
    if (rc != kOk) return rc;
    const uint32_t end = r.offset + kRecordHeaderSize + length;
    if (r.header >= r.offset) continue;
    // The block runs from the header to the end of the run. With a header at 500 and a run at 512
    // of length 20, the end is 540 and 40 bytes are copied.
    std::vector<uint8_t> bytes(end - r.header);
    uint32_t got = 0;
    rc = ppt_stream_->SeekTo(r.header);
    if (rc == kOk) rc = ppt_stream_->Read(uint32_t(bytes.size()), bytes.data(), &got);
    if (rc == kOk && got != bytes.size()) rc = oleErrCorruptFile;
    if (rc != kOk) return rc;
    // The slide id is the first word of the header's body, 8 bytes into the block. The rest is
    // repeated unchanged, right behind the source entry.
    PutLe32(bytes.data() + kRecordHeaderSize, uint32_t(copy_id));
    rc = InsertRecordsAt(end, bytes);
    if (rc != kOk) return rc;
  }
  return kOk;
}

// Reads one entry of a slide list and files it by the record its persist id leads to, not by the
// list it stands in. The persist directories therefore have to be read before the document walk.
QRESULT DPowerPointFile::ReadSlidePersistAtom(uint32_t at) {
  uint8_t bytes[20] = {};
  uint32_t length = 0, got = 0;
  QRESULT rc = ReadRecordHeader(ppt_stream_, at, nullptr, nullptr, &length);
  if (rc != kOk) return rc;
  if (length < 20) return oleErrCorruptFile;
  rc = ppt_stream_->SeekTo(at + kRecordHeaderSize);
  if (rc == kOk) rc = ppt_stream_->Read(20, bytes, &got);
  if (rc != kOk) return rc;
  DSlidePersist p{Le32(bytes), Le32(bytes + 4), Le32(bytes + 8), int32_t(Le32(bytes + 12)),
                  Le32(bytes + 16)};
  uint32_t offset = 0;
  rc = LookupPersist(p.persist_id, &offset, nullptr);
  if (rc != kOk) return rc;
  uint16_t type = 0;
  rc = ReadRecordHeader(ppt_stream_, offset, nullptr, &type, nullptr);
  if (rc == vfileErrEOF) return lndmErrCorruptPersistDirectory;
  if (rc != kOk) return rc;
  if (type == kRtSlide || type == kRtMainMaster) {
    // A negative slide id marks a master. The entry keeps `at`, the atom's own position in the
    // list, and InsertSlideListEntry uses it as the place to insert before that slide.
    return Push(p.slide_id < 0 ? &masters_ : &slides_, DSlideEntry{at, p});
  }
  if (type == kRtNotes) return Push(&notes_, DSlideEntry{at, p});
  return kOk;
}

// The first 64 bytes are the face name as 32 UTF-16 units, ended early by a zero. The buffer
// starts out zeroed, so a short record gives a shorter name and zero for the values behind it.
QRESULT DPowerPointFile::ReadFontEntity(uint32_t at, uint32_t length) {
  uint8_t bytes[68] = {};
  uint32_t got = 0;
  QRESULT rc = ppt_stream_->SeekTo(at + kRecordHeaderSize);
  if (rc == kOk) rc = ppt_stream_->Read(std::min<uint32_t>(68, length), bytes, &got);
  if (rc != kOk) return rc;
  DFontEntry font = {};
  for (int i = 0; i < 32; i++) {
    char16_t c = char16_t(Le16(bytes + 2 * i));
    if (c == 0) break;
    font.face[i] = c;
  }
  font.charset = bytes[64];
  font.pitch_family = bytes[67];
  return Push(&fonts_, font);
}

// Reads where a picture lies in the pictures stream and takes the type and length from the header
// found there. Without a pictures stream nothing is registered, and that is not an error.
QRESULT DPowerPointFile::RegisterPicture(uint32_t at, uint32_t length) {
  // The size field ends at byte 24, so a shorter record cannot be judged. The offset at byte 28
  // needs 32 bytes and is taken as 0 when it is missing.
  if (length < 24) return lndmErrBadContainerLength;
  uint8_t bytes[36] = {};
  uint32_t got = 0;
  QRESULT rc = ppt_stream_->SeekTo(at + kRecordHeaderSize);
  if (rc == kOk) rc = ppt_stream_->Read(std::min<uint32_t>(36, length), bytes, &got);
  if (rc != kOk) return rc;
  if (pictures_stream_ == nullptr) return kOk;
  uint32_t size = Le32(bytes + 20);
  uint32_t offset = length >= 32 ? Le32(bytes + 28) : 0;
  // An entry is added even for an empty picture or one outside the stream, with zero type and
  // length, so positions in pictures_ keep matching the order of the records.
  DPictureEntry entry{offset, 0, 0, 0};
  if (size != 0 && uint64_t{offset} + kRecordHeaderSize <= pictures_size_) {
    uint8_t header[kRecordHeaderSize] = {};
    rc = OleSeekStream(pictures_stream_, 0, int32_t(offset));
    if (rc == kOk) rc = OleReadStream(pictures_stream_, kRecordHeaderSize, header, &got);
    if (rc != kOk) return rc;
    entry.ver_inst = Le16(header);
    entry.type = Le16(header + 2);
    entry.length = Le32(header + 4);
  }
  return Push(&pictures_, entry);
}

// Safe to repeat: an existing notes list is left alone. A new one is placed empty, directly behind
// the slide list.
QRESULT DPowerPointFile::EnsureNotesList() {
  if (!has_slides_list_) return lndmErrNoSlidePersistInfo;
  if (has_notes_list_) return kOk;
  uint16_t type = 0;
  uint32_t length = 0;
  QRESULT rc = ReadRecordHeader(ppt_stream_, slides_list_, nullptr, &type, nullptr);
  if (rc == kOk && type != kRtSlideListWithText) return lndmErrNoSlidePersistInfo;
  // RecordLength is used because the slide list may have grown since its header was last written.
  if (rc == kOk) rc = RecordLength(slides_list_, &length);
  if (rc != kOk) return rc == vfileErrEOF ? lndmErrNoSlidePersistInfo : rc;
  uint32_t at = slides_list_ + kRecordHeaderSize + length;
  // 0x002F is a container with instance 2, which WalkRecord recognizes as the notes list when the
  // document is read again.
  rc = InsertRecord(at, 0x002F, kRtSlideListWithText, 0, nullptr);
  if (rc != kOk) return rc;
  // The offset is stored only after the insert. Its shift starts at this same position, so had the
  // list already been marked present, ShiftTables would have moved the offset 8 bytes past the new
  // record.
  notes_list_ = at;
  has_notes_list_ = true;
  return kOk;
}

// Appends a directory of the new entries only; the older ones are still reached through the chain
// of edits.
QRESULT DPowerPointFile::WritePersistDirectory(uint32_t* offset) {
  uint32_t at = 0;
  QRESULT rc = ppt_stream_->GetSize(&at);
  if (rc == kOk) rc = ppt_stream_->SeekTo(at);
  if (rc != kOk) return rc;
  uint32_t written = 0;
  // Eight zero bytes hold the place of the header, which is filled in at the end once the number
  // of entries is known.
  if (!persist_.empty()) rc = ppt_stream_->WriteFill(kRecordHeaderSize, 0);
  for (const DPersistEntry& e : persist_) {
    // Stopping at the first old entry is enough because AddPersistEntry keeps the new ones
    // together at the front.
    if (!e.is_new || rc != kOk) break;
    // Each entry is written as a run of one: id 5 becomes 0x00100005, count 1 and first id 5,
    // followed by its offset. ReadPersistDirectory takes it apart the same way.
    rc = ppt_stream_->WriteUInt32(e.persist_id | 0x00100000);
    if (rc == kOk) rc = ppt_stream_->WriteUInt32(e.offset);
    written++;
  }
  uint16_t ver_inst = 0, type = kRtPersistDirectoryAtom;
  uint32_t length = 8 * written;
  if (rc == kOk) rc = WriteRecordHeader(ppt_stream_, at, &ver_inst, &type, &length);
  if (rc == kOk) *offset = at;
  return rc;
}

// The last edit is copied whole, so fields beyond the ones handled here carry over, and then its
// link, directory offset and highest id are replaced. WritePersistDirectory has to run first, with
// its offset stored at 12.
QRESULT DPowerPointFile::AppendUserEdit(uint32_t* offset) {
  uint32_t copy = 0;
  QRESULT rc = CopyRecordToEnd(Le32(user_edit_ + 8), &copy);
  if (rc == kOk) rc = ppt_stream_->SeekTo(copy + kRecordHeaderSize + 8);
  // The link names the edit that was just copied, which keeps the chain going strictly backwards
  // as ReadUserEditChain demands.
  if (rc == kOk) rc = ppt_stream_->WriteUInt32(Le32(user_edit_ + 8));
  if (rc == kOk) rc = ppt_stream_->WriteUInt32(Le32(user_edit_ + 12));
  // The seek skips the word at 16, the document's persist id, which stays as copied.
  if (rc == kOk) rc = ppt_stream_->SeekTo(copy + kRecordHeaderSize + 20);
  if (rc == kOk) rc = ppt_stream_->WriteUInt32(Le32(user_edit_ + 20));
  if (rc == kOk) *offset = copy;
  return rc;
}

// The order follows who points to whom: the directory first, then the edit holding its offset,
// then the current user record naming the edit. The lengths are written before the flush so the
// saved headers match the tracked table.
QRESULT DPowerPointFile::AppendSaveRecords() {
  uint32_t directory = 0, edit = 0;
  QRESULT rc = WritePersistDirectory(&directory);
  if (rc == kOk) {
    PutLe32(user_edit_ + 12, directory);
    rc = AppendUserEdit(&edit);
  }
  if (rc == kOk) rc = user_stream_->SeekTo(16);
  if (rc == kOk) rc = user_stream_->WriteUInt32(edit);
  if (rc == kOk) rc = WriteTrackedLengths();
  // The main stream is flushed before the one whose pointer refers to it.
  if (rc == kOk) rc = ppt_stream_->FlushBuffer();
  if (rc == kOk) rc = user_stream_->FlushBuffer();
  return rc;
}

// Takes back what AppendSaveRecords added. It may only follow such a save or a resumed one:
// otherwise the offset at 12 names the directory of an earlier edit, and the cut would take
// everything written after it.
QRESULT DPowerPointFile::RemoveSaveRecords() {
  uint32_t directory = Le32(user_edit_ + 12);
  uint32_t size = 0;
  QRESULT rc = ppt_stream_->GetSize(&size);
  // The edit was appended behind the directory, so one cut at the directory's start removes both.
  if (rc == kOk && directory < size) rc = ppt_stream_->SetSize(directory);
  if (rc == kOk) rc = user_stream_->SeekTo(16);
  // The field at 8 still names the edit before the save, so the current user record points to the
  // end of the remaining chain again.
  if (rc == kOk) rc = user_stream_->WriteUInt32(Le32(user_edit_ + 8));
  return rc;
}

}  // namespace slides
