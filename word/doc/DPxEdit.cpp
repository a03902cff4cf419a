// Property-page edits and their change log: runs given new properties (shared, replaced or
// stored anew), run and page splits, runs and pages appended at the end of the text, and the
// log that undoes and redoes them group by group.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "word/doc/DPx.h"
#include "word/doc/DSprm.h"
#include "word/doc/DocErrors.h"
#include "word/model/DChangeJournal.h"
#include "word/model/IFib.h"
#include "word/model/SessionFiles.h"

namespace word {

namespace {

// Fills both header fields of a group until CloseGroup writes the real edit number and record
// count. As a number it is so large that ResumeLog, which stops at the first group not below the
// applied edit number, stops at a group that was left open.
constexpr uint32_t kHeaderUnset = 0x7FFE7FFE;
// The run count is the last byte of the page, so this is also the bound that storage blocks must
// stay below.
constexpr uint32_t kCrunAt = kPageSize - 1;

uint32_t Le32(const uint8_t* p) {
  // The top byte is made unsigned before the shift; as a plain int, a value of 0x80 or more would
  // be shifted into the sign bit.
  return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Add8(std::vector<uint8_t>* b, uint32_t v) { b->push_back(static_cast<uint8_t>(v)); }
void Add16(std::vector<uint8_t>* b, uint32_t v) {
  Add8(b, v);
  Add8(b, v >> 8);
}
void Add32(std::vector<uint8_t>* b, uint32_t v) {
  Add16(b, v);
  Add16(b, v >> 16);
}
// The length stands on both sides of the bytes, so that a record can be measured from its front by
// SizeFromStart and from its back by SizeFromEnd. Payload::Bytes16 checks that the two agree.
void AddBytes16(std::vector<uint8_t>* b, const uint8_t* bytes, uint32_t n) {
  Add16(b, n);
  b->insert(b->end(), bytes, bytes + n);
  Add16(b, n);
}

// A page image: 512 bytes, run entries of es bytes.
struct Image {
  // The image borrows the caller's buffer. Its methods read the run count from the buffer on each
  // call, so their results change as soon as RewriteHeader has run; positions needed from the old
  // layout must be taken before that.
  uint8_t* b;
  uint32_t es;
  uint32_t Crun() const { return b[kCrunAt]; }
  uint32_t Fc(uint32_t i) const { return Le32(b + 4 * i); }
  // The entries follow the fcs, of which there is one more than there are runs. With 3 runs and
  // 13-byte entries they start at byte 16, and entry 2 is at byte 42.
  uint32_t EntryAt(uint32_t i) const { return 4 * (Crun() + 1) + i * es; }
  // Just the first byte of an entry is the storage word; the other 12 bytes of a paragraph entry
  // are carried along unread.
  uint32_t Word(uint32_t i) const { return b[EntryAt(i)]; }
  uint32_t EntriesEnd() const { return 4 * (Crun() + 1) + Crun() * es; }
  // The storage block at word offset w: its properties and its size.  False when it does not
  // lie inside the page.
  bool Block(uint32_t w, uint32_t* start, uint32_t* length, uint32_t* size) const {
    *start = *length = *size = 0;
    // Word 0 is a valid answer: a run without stored properties, with length and size 0.
    if (w == 0) return true;
    uint32_t at = 2 * w;
    if (at >= kCrunAt) return false;
    if (es == 1) {
      *length = b[at];
      *start = at + 1;
      *size = 1 + *length;
    } else if (b[at] != 0) {
      *length = 2u * b[at] - 1;
      *start = at + 1;
      *size = 2u * b[at];
    } else {
      // Reached for word 255, byte 510: a zero there would need a second count byte, which would
      // be the page's run count.
      if (at + 1 >= kCrunAt) return false;
      *length = 2u * b[at + 1];
      *start = at + 2;
      *size = 2 + *length;
    }
    return *start + *length <= kCrunAt;
  }
  // The lowest storage that a run uses, 511 when none.
  uint32_t Lowest() const {
    // A page without storage answers 511, so the first block can go right below the run count.
    uint32_t lowest = kCrunAt;
    for (uint32_t i = 0; i < Crun(); ++i) {
      uint32_t w = Word(i);
      if (w != 0 && 2 * w < lowest) lowest = 2 * w;
    }
    return lowest;
  }
  // This is the one gap between the entries and the lowest block in use; holes between blocks do
  // not count. Three character runs end at byte 19, so with the lowest block at 400 there are 381
  // bytes free. An overlap gives 0 rather than a wrapped number.
  uint32_t Free() const {
    uint32_t lowest = Lowest(), end = EntriesEnd();
    return lowest > end ? lowest - end : 0;
  }
  // The run numbered except is left out of the search, so a run can ask whether others use its
  // block; kNone leaves out no run.
  bool Shared(uint32_t w, uint32_t except) const {
    for (uint32_t i = 0; i < Crun(); ++i) {
      if (i != except && Word(i) == w) return true;
    }
    return false;
  }
};

// The size includes the count bytes. In paragraph pages it comes out even: 5 bytes of properties
// take 6 and 6 bytes take 8. Empty properties take nothing, since word 0 stands for them.
uint32_t BlockSize(uint32_t length, uint32_t es) {
  if (length == 0) return 0;
  return es == 1 ? 1 + length : (length & 1) ? 1 + length : 2 + length;
}

// Writes the form that Image::Block reads back: for paragraph runs 9 bytes get the count byte 5,
// and 10 bytes get 0 and then 5. There is no bounds check here, so the caller must have made sure
// that BlockSize bytes fit at this place.
void PutBlock(uint8_t* b, uint32_t at, const uint8_t* properties, uint32_t length, uint32_t es) {
  if (es == 1) {
    b[at] = static_cast<uint8_t>(length);
    std::memcpy(b + at + 1, properties, length);
  } else if (length & 1) {
    b[at] = static_cast<uint8_t>((length + 1) / 2);
    std::memcpy(b + at + 1, properties, length);
  } else {
    b[at] = 0;
    b[at + 1] = static_cast<uint8_t>(length / 2);
    std::memcpy(b + at + 2, properties, length);
  }
}

// Where a block of length bytes goes below the lowest storage; 0 when it does not fit above
// end (the entries' end after the edit).
uint32_t Place(const Image& image, uint32_t length, uint32_t end) {
  uint32_t size = BlockSize(length, image.es);
  uint32_t lowest = image.Lowest();
  if (size > lowest) return 0;
  // Blocks start on even bytes because entries count in words. On an empty page 9 character bytes
  // need 10: 511 - 10 = 501 is rounded down to 500, which is word 250. The size test above keeps
  // the subtraction from wrapping.
  uint32_t at = (lowest - size) & ~1u;
  return at >= end && at != 0 ? at : 0;
}

// Rewrites the fcs and entries of a page for n runs; bytes freed at the entries' end are
// zeroed.
void RewriteHeader(uint8_t* b, uint32_t es, const std::vector<uint32_t>& fcs,
                   const std::vector<uint8_t>& entries) {
  // The old end has to be worked out before the run count is overwritten, or the bytes left over
  // from a longer header could not be found. The fcs hold one value more than there are runs. The
  // entries must be copies and not point into the page, as the new fcs may already have
  // overwritten the old ones.
  uint32_t old_end = 4 * (b[kCrunAt] + 1) + b[kCrunAt] * es;
  uint32_t n = static_cast<uint32_t>(fcs.size()) - 1;
  for (uint32_t i = 0; i <= n; ++i) Put32(b + 4 * i, fcs[i]);
  std::memcpy(b + 4 * (n + 1), entries.data(), entries.size());
  uint32_t end = 4 * (n + 1) + n * es;
  if (end < old_end) std::memset(b + end, 0, old_end - end);
  b[kCrunAt] = static_cast<uint8_t>(n);
}

// Clears a block that no run but except uses, and leaves a shared or unreadable one alone. It
// looks at the entries as they stand, so the caller either passes the run that is about to go or
// has already pointed it elsewhere and passes kNone.
void ZeroIfUnused(Image* image, uint32_t w, uint32_t except) {
  uint32_t start = 0, length = 0, size = 0;
  if (w == 0 || image->Shared(w, except) || !image->Block(w, &start, &length, &size)) return;
  std::memset(image->b + 2 * w, 0, size);
}

// Reads little-endian fields of a log record's payload.
struct Payload {
  // The reader borrows the bytes. The first read that runs short clears ok for good and later
  // reads give 0 or null, so a caller can take all fields in a row and test ok once before using
  // them.
  const uint8_t* p;
  uint32_t n;
  uint32_t at = 0;
  bool ok = true;
  const uint8_t* Take(uint32_t count) {
    // The position never passes n, so n - at cannot wrap, whatever count the record claims.
    if (!ok || count > n - at) {
      ok = false;
      return nullptr;
    }
    const uint8_t* r = p + at;
    at += count;
    return r;
  }
  uint32_t U8() {
    const uint8_t* r = Take(1);
    return r != nullptr ? r[0] : 0;
  }
  uint32_t U16() {
    const uint8_t* r = Take(2);
    return r != nullptr ? Le16(r) : 0;
  }
  uint32_t U32() {
    const uint8_t* r = Take(4);
    return r != nullptr ? Le32(r) : 0;
  }
  // u16 n, n bytes, u16 n.
  const uint8_t* Bytes16(uint32_t* count) {
    *count = U16();
    const uint8_t* r = Take(*count);
    if (U16() != *count) ok = false;
    return r;
  }
};

}  // namespace

// Page and bin-table primitives.

QRESULT DPx::ReadImage(uint8_t* image) {
  // Works on the page that LoadPage made current; without one it fails.
  if (page_number_ == kNone) return modelErrBadData;
  QRESULT result = page_.Seek(0, 0);
  return result == kOk ? page_.ReadBytes(image, kPageSize) : result;
}

QRESULT DPx::ReadRunImage(uint32_t fc, uint32_t* run, uint8_t* image) {
  QRESULT result = LoadRunAt(fc, run);
  return result == kOk ? ReadImage(image) : result;
}

QRESULT DPx::ReadLastImage(uint8_t* image) {
  QRESULT result = LoadLastPage(nullptr);
  return result == kOk ? ReadImage(image) : result;
}

// Writes the whole page into the window of the current page. An edit may have moved or added runs,
// so the run count is taken anew from the image and the cached run is dropped.
QRESULT DPx::WriteImage(const uint8_t* image) {
  if (page_number_ == kNone) return modelErrBadData;
  QRESULT result = page_.Seek(0, 0);
  if (result == kOk) result = page_.WriteBytes(image, kPageSize);
  run_count_ = image[kCrunAt];
  run_cache_.index = kNone;
  return result;
}

QRESULT DPx::ReadBinFc(uint32_t k, uint32_t* fc) {
  QRESULT result = bins_.Seek(0, static_cast<int32_t>(4 * k));
  return result == kOk ? bins_.ReadUInt32(fc) : result;
}

// Boundary k is both the end of entry k - 1 and the start of entry k, so one write moves both; k
// equal to count_ is the end of the table. The cached entry may hold the old value and is dropped.
QRESULT DPx::WriteBinFc(uint32_t k, uint32_t fc) {
  bin_cache_.index = kNone;
  QRESULT result = bins_.Seek(0, static_cast<int32_t>(4 * k));
  return result == kOk ? bins_.WriteUInt32(fc) : result;
}

QRESULT DPx::ReadBinPn(uint32_t i, uint32_t* pn) {
  QRESULT result = bins_.Seek(0, static_cast<int32_t>(4 * (count_ + 1 + i)));
  if (result == kOk) result = bins_.ReadUInt32(pn);
  if (result == kOk) *pn &= 0x3FFFFF;
  return result;
}

// The new entry takes over the rest of the entry it follows. With fcs 0, 100, 200 and pages 5, 6,
// inserting fc 50 and page 9 after entry 0 gives fcs 0, 50, 100, 200 and pages 5, 9, 6. With after
// equal to count_, fc is the new end of the table instead: fc 300 gives 0, 100, 200, 300 and pages
// 5, 6, 9.
QRESULT DPx::InsertBinEntry(uint32_t after, uint32_t fc, uint32_t pn) {
  bin_cache_.index = kNone;
  uint8_t bytes[4];
  Put32(bytes, fc);
  // after count_: a new last entry, its fc after the last fc and its page after the last page.
  uint32_t fc_at = after < count_ ? after + 1 : count_ + 1;
  QRESULT result = bins_.Seek(0, static_cast<int32_t>(4 * fc_at));
  if (result == kOk) result = bins_.InsertBytes(4, bytes);
  Put32(bytes, pn);
  uint32_t pn_at = after < count_ ? after + 1 : count_;
  // The fc just inserted has pushed the page numbers back by one place, so they now start at
  // count_ + 2.
  if (result == kOk) result = bins_.Seek(0, static_cast<int32_t>(4 * (count_ + 2 + pn_at)));
  if (result == kOk) result = bins_.InsertBytes(4, bytes);
  if (result == kOk) ++count_;
  return result;
}

QRESULT DPx::RemoveBinEntry(uint32_t k, uint32_t i) {
  bin_cache_.index = kNone;
  // The last remaining entry cannot be removed, so the table keeps at least one page.
  if (count_ < 2) return modelErrBadData;
  QRESULT result = bins_.Seek(0, static_cast<int32_t>(4 * k));
  if (result == kOk) result = bins_.DeleteBytes(4);
  // With one fc deleted, count_ fcs are left, and page number i is found at count_ + i. The two
  // deletions therefore have to keep this order.
  if (result == kOk) result = bins_.Seek(0, static_cast<int32_t>(4 * (count_ + i)));
  if (result == kOk) result = bins_.DeleteBytes(4);
  if (result == kOk) --count_;
  return result;
}

QRESULT DPx::LoadLastPage(uint32_t* entry) {
  if (count_ == 0) return modelErrBadData;
  uint32_t pn = 0;
  QRESULT result = ReadBinEntry(count_ - 1, nullptr, nullptr, &pn);
  if (result == kOk) result = LoadPage(pn);
  if (entry != nullptr) *entry = count_ - 1;
  return result;
}

// Edits still in the window are written out before the stream changes. The current page is then
// forgotten, so a caller must use LoadPage before it writes an image.
QRESULT DPx::AllocatePage(uint32_t* pn) {
  QRESULT result = page_.FlushWindow();
  uint32_t offset = 0;
  if (result == kOk) result = document_->Allocate(kPageSize, 1, 0, &offset);
  if (result != kOk) return result;
  *pn = offset / kPageSize;
  page_number_ = kNone;
  return kOk;
}

// Takes a given page number instead of a fresh one. Redo needs this, since the records of a group
// name their pages by number.
QRESULT DPx::ReusePage(uint32_t pn) {
  QRESULT result = page_.FlushWindow();
  if (result == kOk) result = document_->ReuseRange(kPageSize, pn * kPageSize);
  // A stream saved before the page was first taken (a resumed session) grows to hold it.
  uint32_t size = 0, offset = 0;
  if (result == kOk) result = document_->GetSize(&size);
  while (result == kOk && uint64_t{pn} * kPageSize + kPageSize > size) {
    result = document_->Allocate(kPageSize, 1, 1, &offset);
    if (result == kOk) result = document_->GetSize(&size);
  }
  page_number_ = kNone;
  return result;
}

QRESULT DPx::FreePage(uint32_t pn) {
  QRESULT result = page_.FlushWindow();
  // If the freed page is the current one, run lookups fail until another page is loaded, rather
  // than reading from the freed range.
  if (pn == page_number_) {
    page_number_ = kNone;
    run_count_ = kNone;
  }
  return result == kOk ? document_->FreeRange(pn * kPageSize, kPageSize) : result;
}

// Run after each undone or redone record, so that the next one looks up its entry and page afresh.
// The two byte windows keep their contents.
void DPx::DropCaches() {
  bin_cache_.index = kNone;
  run_cache_.index = kNone;
  page_number_ = kNone;
  run_count_ = kNone;
}

QRESULT DPx::GetRunStorage(uint32_t i, uint32_t* offset) {
  uint8_t b[kPageSize];
  QRESULT result = ReadImage(b);
  if (result != kOk) return result;
  Image image{b, entry_size_};
  if (i >= image.Crun()) return docErrNoRun;
  *offset = image.Word(i);
  return kOk;
}

QRESULT DPx::GetFreeSpace(uint32_t* free) {
  uint8_t b[kPageSize];
  QRESULT result = ReadImage(b);
  if (result == kOk) *free = Image{b, entry_size_}.Free();
  return result;
}

// Classifying and setting properties.

QRESULT DPx::ClassifyProperties(uint32_t run, const uint8_t* properties, uint32_t length,
                                DPropertyClass* out) {
  uint8_t b[kPageSize];
  QRESULT result = ReadImage(b);
  if (result != kOk) return result;
  Image image{b, entry_size_};
  if (run >= image.Crun()) return docErrNoRun;
  uint32_t own = image.Word(run), start = 0, old_length = 0, size = 0;
  if (!image.Block(own, &start, &old_length, &size)) return modelErrBadData;
  // The bytes themselves are compared, so setting properties that a run already has changes
  // nothing and logs nothing. Empty matches empty without a comparison.
  if (old_length == length && (length == 0 || std::memcmp(b + start, properties, length) == 0)) {
    *out = {1, 0};
    return kOk;
  }
  // Empty properties need no storage, so the run is pointed at word 0. The flag 0x8000 makes
  // PointRun log the old bytes, if there were any.
  if (length == 0) {
    *out = {2, 0x8000};
    return kOk;
  }
  // Another run of the page with the same bytes is preferred to new storage, and the first match
  // wins. Without a match, a block that this run has to itself may be replaced (kind 3); a block
  // that others share must stay as it is, or their properties would change too, so the run gets a
  // new one (kind 4).
  bool shared = false;
  for (uint32_t i = 0; i < image.Crun(); ++i) {
    if (i == run) continue;
    uint32_t w = image.Word(i), s = 0, n = 0, z = 0;
    if (w == own) shared = true;
    if (w == 0 || !image.Block(w, &s, &n, &z)) continue;
    if (n == length && std::memcmp(b + s, properties, length) == 0) {
      *out = {2, w};
      // The scan has compared owners just up to run i, so the remaining runs are checked before
      // the old block is called dropped. Word offsets fit in a byte and leave 0x8000 free as a
      // flag.
      for (uint32_t j = i + 1; j < image.Crun() && !shared; ++j) shared = j != run && image.Word(j) == own;
      if (!shared && own != 0) out->offset |= 0x8000;
      return kOk;
    }
  }
  *out = {own != 0 && !shared ? 3u : 4u, 0};
  return kOk;
}

// Changes just the entry of the run; the bytes of the old block stay where they are. Redo passes
// log as false because the record already exists.
QRESULT DPx::PointRun(uint32_t fc, uint32_t offset, bool dropped, bool log) {
  uint32_t run = 0;
  uint8_t b[kPageSize];
  QRESULT result = ReadRunImage(fc, &run, b);
  if (result != kOk) return result;
  Image image{b, entry_size_};
  uint32_t old = image.Word(run);
  if (log) {
    std::vector<uint8_t> payload;
    Add32(&payload, image.Fc(run));
    Add8(&payload, old);
    Add8(&payload, offset);
    uint32_t start = 0, length = 0, size = 0;
    // A dropped block no longer counts in Image::Lowest, so a later block may be written over it.
    // Record 7 therefore carries the old bytes for undo, while record 4 needs just the two
    // offsets.
    if (dropped && old != 0 && image.Block(old, &start, &length, &size)) {
      AddBytes16(&payload, b + start, length);
      result = WriteRecord(7, payload);
    } else {
      result = WriteRecord(4, payload);
    }
    if (result != kOk) return result;
  }
  b[image.EntryAt(run)] = static_cast<uint8_t>(offset);
  return WriteImage(b);
}

QRESULT DPx::WriteStorageAt(uint32_t offset, const uint8_t* properties, uint32_t length) {
  uint8_t b[kPageSize];
  QRESULT result = ReadImage(b);
  if (result != kOk) return result;
  // The offset comes from a log record and has to be checked: word 0 means no storage, and the
  // block must end below the run count.
  if (offset == 0 || 2 * offset + BlockSize(length, entry_size_) > kCrunAt) return modelErrBadData;
  PutBlock(b, 2 * offset, properties, length, entry_size_);
  return WriteImage(b);
}

QRESULT DPx::StoreAnew(uint32_t fc, const uint8_t* properties, uint32_t length, bool log,
                       bool* fits) {
  uint32_t run = 0;
  uint8_t b[kPageSize];
  QRESULT result = ReadRunImage(fc, &run, b);
  if (result != kOk) return result;
  Image image{b, entry_size_};
  uint32_t at = Place(image, length, image.EntriesEnd());
  *fits = at != 0;
  // When there is no room, nothing has been logged or written. The result is still kOk, and the
  // caller learns from fits that the page must be split first.
  if (!*fits) return kOk;
  if (log) {
    // The record holds the old word and the new bytes, but not where they went. Redo lets Place
    // choose again on the same page state, and undo reads the word from the entry.
    std::vector<uint8_t> payload;
    Add32(&payload, image.Fc(run));
    Add8(&payload, image.Word(run));
    AddBytes16(&payload, properties, length);
    // The record is written before the page, so a log that cannot take it leaves the page
    // unchanged.
    result = WriteRecord(6, payload);
    if (result != kOk) return result;
  }
  PutBlock(b, at, properties, length, entry_size_);
  b[image.EntryAt(run)] = static_cast<uint8_t>(at / 2);
  return WriteImage(b);
}

QRESULT DPx::ReplaceStorage(uint32_t fc, const uint8_t* properties, uint32_t length, bool* fits) {
  uint32_t run = 0;
  uint8_t b[kPageSize];
  QRESULT result = ReadRunImage(fc, &run, b);
  if (result != kOk) return result;
  Image image{b, entry_size_};
  uint32_t own = image.Word(run), start = 0, old_length = 0, size = 0;
  // The size of the old block decides what follows. New bytes that need no more room go to the
  // same place; larger ones go below the lowest storage. The old block still counts as used there,
  // so the two cannot overlap.
  if (!image.Block(own, &start, &old_length, &size)) return modelErrBadData;
  // In place when the new block is no larger, else below the lowest storage.
  uint32_t at = BlockSize(length, entry_size_) <= size ? 2 * own : Place(image, length, image.EntriesEnd());
  *fits = at != 0;
  if (!*fits) return kOk;
  // Both offsets and both contents are logged, because an in-place change overwrites the old bytes
  // and neither direction could get them back from the page.
  std::vector<uint8_t> payload;
  Add32(&payload, image.Fc(run));
  Add8(&payload, own);
  Add8(&payload, at / 2);
  AddBytes16(&payload, b + start, old_length);
  AddBytes16(&payload, properties, length);
  result = WriteRecord(5, payload);
  if (result != kOk) return result;
  PutBlock(b, at, properties, length, entry_size_);
  b[image.EntryAt(run)] = static_cast<uint8_t>(at / 2);
  return WriteImage(b);
}

// Classifies the new bytes against the page and carries out the cheapest change. The caller must
// have split the run already if the properties are meant for a part of it.
QRESULT DPx::SetRunProperties(uint32_t fc, const uint8_t* properties, uint32_t length,
                              bool* done) {
  *done = false;
  // A character block has a single length byte, hence 255.
  if (length > (entry_size_ == 1 ? 255u : kMaximumProperties)) return modelErrBadData;
  uint32_t run = 0;
  QRESULT result = LoadRunAt(fc, &run);
  DPropertyClass kind{};
  if (result == kOk) result = ClassifyProperties(run, properties, length, &kind);
  if (result != kOk) return result;
  bool fits = true;
  switch (kind.kind) {
    case 1:
      break;
    case 2:
      result = PointRun(fc, kind.offset & 0x7FFF, (kind.offset & 0x8000) != 0, true);
      break;
    case 3:
      result = ReplaceStorage(fc, properties, length, &fits);
      break;
    default:
      result = StoreAnew(fc, properties, length, true, &fits);
      break;
  }
  if (result != kOk) return result;
  // A split changes which page holds fc, so done stays false and the caller has to come back with
  // a new lookup. Splitting also packs the blocks of both halves, which wins back holes.
  if (!fits) return SplitPage(page_number_, kNone);
  *done = true;
  return kOk;
}

// Each call takes one step on the run holding fc_from. For the run 100 to 200 and the range 120 to
// 150, the first call splits at 120, the second at 150, and the third sets the run 120 to 150. A
// range that goes past the run's end sets this one run.
QRESULT DChpx::SetPropertiesAt(uint32_t fc_from, uint32_t fc_to, const uint8_t* properties,
                               uint32_t length, bool* done) {
  *done = true;
  if (fc_to <= fc_from) return kOk;
  uint32_t run = 0, start = 0, end = 0;
  QRESULT result = LoadRunAt(fc_from, &run);
  if (result == kOk) result = GetRun(run, &start, &end, nullptr, nullptr);
  if (result != kOk) return result;
  if (fc_from != start || fc_to < end) {
    *done = false;
    uint32_t free = 0;
    result = GetFreeSpace(&free);
    if (result != kOk) return result;
    // A new character run costs 5 bytes, an fc and a one-byte entry. The start is split off first;
    // once the run begins at fc_from, the split is made at fc_to.
    if (free >= 5) return SplitRun(fc_from == start ? fc_to : fc_from);
    return SplitPage(page_number_, kNone);
  }
  return SetRunProperties(fc_from, properties, length, done);
}

QRESULT DPapx::SetPropertiesAt(uint32_t fc, const uint8_t* properties, uint32_t length,
                               bool* done) {
  return SetRunProperties(fc, properties, length, done);
}

QRESULT DPapx::SetPropertiesWithHuge(uint32_t fc, const uint8_t* properties, uint32_t length,
                                     uint32_t huge_offset, const uint8_t* old_huge,
                                     const uint8_t* new_huge, uint32_t huge_length) {
  // With both versions of the block at hand, just the Data stream is changed, and the page
  // properties passed in are not used.
  if (huge_offset != kNone && old_huge != nullptr && new_huge != nullptr) {
    return WriteHugeProperties(huge_offset, huge_length, old_huge, new_huge);
  }
  // Each split halves a page: a handful of attempts always ends.
  for (int attempt = 0; attempt < 16; ++attempt) {
    bool done = false;
    QRESULT result = SetPropertiesAt(fc, properties, length, &done);
    if (result != kOk || done) return result;
  }
  return docErrPageTooSmall;
}

// The block is a 16-bit length followed by the bytes. Higher bits of length would be lost, so it
// has to stay within 0xFFFF, which WriteHugeProperties checks. Undo and redo write through here as
// well.
QRESULT DPx::WriteHugeBlock(uint32_t offset, const uint8_t* bytes, uint32_t length) {
  if (data_ == nullptr) return docErrNoHugeProperties;
  uint8_t count[2] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8)};
  QRESULT result = data_->Seek(static_cast<int32_t>(offset), 0);
  if (result == kOk) result = data_->Write(2, count, nullptr);
  if (result == kOk && length != 0) result = data_->Write(length, bytes, nullptr);
  return result;
}

QRESULT DPapx::WriteHugeProperties(uint32_t offset, uint32_t length, const uint8_t* old_bytes,
                                   const uint8_t* new_bytes) {
  if (data_ == nullptr) return docErrNoHugeProperties;
  uint32_t size = 0;
  QRESULT result = data_->GetSize(&size);
  if (result != kOk) return result;
  // The block is overwritten in place, so its 2 length bytes and its contents must already lie
  // inside the stream.
  if (length > 0xFFFF || uint64_t{offset} + 2 + length > size) return docErrNoHugeProperties;
  std::vector<uint8_t> payload;
  // The logged length covers the 4-byte offset and both versions of the block. A block of 100
  // bytes gives 204, from which undo and redo get back (204 - 4) / 2 = 100.
  uint32_t l = 2 * length + 4;
  Add8(&payload, 0);
  Add32(&payload, l);
  Add32(&payload, offset);
  payload.insert(payload.end(), old_bytes, old_bytes + length);
  payload.insert(payload.end(), new_bytes, new_bytes + length);
  Add32(&payload, l);
  Add8(&payload, 0);
  result = WriteRecord(8, payload);
  return result == kOk ? WriteHugeBlock(offset, new_bytes, length) : result;
}

// Splits and joins.

QRESULT DPx::SplitRun(uint32_t fc) {
  if (entry_size_ != 1) return docErrNotImplemented;
  uint32_t run = 0;
  uint8_t b[kPageSize];
  QRESULT result = ReadRunImage(fc, &run, b);
  if (result != kOk) return result;
  Image image{b, 1};
  // A run already starts here, so there is nothing to split and no record is written.
  if (fc == image.Fc(run)) return kOk;
  if (image.Free() < 5 || image.Crun() >= 255) return docErrPageTooSmall;
  std::vector<uint32_t> fcs;
  std::vector<uint8_t> entries;
  // Splitting the run 100 to 200 at 150 turns the fcs 100, 200, 300 into 100, 150, 200, 300. The
  // entry is doubled as well, so both parts share one storage block and no new storage is needed.
  for (uint32_t i = 0; i <= image.Crun(); ++i) {
    fcs.push_back(image.Fc(i));
    if (i == run) fcs.push_back(fc);
  }
  for (uint32_t i = 0; i < image.Crun(); ++i) {
    entries.push_back(static_cast<uint8_t>(image.Word(i)));
    if (i == run) entries.push_back(static_cast<uint8_t>(image.Word(i)));
  }
  std::vector<uint8_t> payload;
  // The fc alone is enough: redo splits there again, and undo finds the run that starts there and
  // joins it to the one before.
  Add32(&payload, fc);
  result = WriteRecord(2, payload);
  if (result != kOk) return result;
  RewriteHeader(b, 1, fcs, entries);
  return WriteImage(b);
}

// Undoes SplitRun by dropping the boundary at fc and the entry of the run that starts there; the
// joined run keeps the storage word of the one before it. This matches the state before the split
// because the later records of the group have been undone first.
QRESULT DPx::JoinRun(uint32_t fc) {
  if (entry_size_ != 1) return docErrNotImplemented;
  uint32_t run = 0;
  uint8_t b[kPageSize];
  QRESULT result = ReadRunImage(fc, &run, b);
  if (result != kOk) return result;
  Image image{b, 1};
  // The first run of a page has no neighbour on it to join, and fc must be exactly a run's start.
  if (run == 0 || image.Fc(run) != fc) return modelErrBadData;
  std::vector<uint32_t> fcs;
  std::vector<uint8_t> entries;
  for (uint32_t i = 0; i <= image.Crun(); ++i) {
    if (i != run) fcs.push_back(image.Fc(i));
  }
  for (uint32_t i = 0; i < image.Crun(); ++i) {
    if (i != run) entries.push_back(static_cast<uint8_t>(image.Word(i)));
  }
  RewriteHeader(b, 1, fcs, entries);
  return WriteImage(b);
}

namespace {

// Runs [first, last) of a page as a compact page: the storage blocks from the end down, a block
// shared by several runs kept shared.
QRESULT BuildPageImage(const Image& source, uint32_t first, uint32_t last, uint8_t* out) {
  std::memset(out, 0, kPageSize);
  uint32_t es = source.es, n = last - first;
  // One fc more than there are runs is copied, so the last run keeps its end.
  for (uint32_t i = 0; i <= n; ++i) Put32(out + 4 * i, source.Fc(first + i));
  uint32_t entries = 4 * (n + 1), end = entries + n * es, top = kCrunAt;
  for (uint32_t i = 0; i < n; ++i) {
    std::memcpy(out + entries + i * es, source.b + source.EntryAt(first + i), es);
    uint32_t w = source.Word(first + i), start = 0, length = 0, size = 0;
    if (w == 0) continue;
    if (!source.Block(w, &start, &length, &size)) return modelErrBadData;
    // If an earlier run of this half used the same source block, its new place is reused, so
    // blocks shared within a half stay shared. Without this the copies could need more room than
    // the page has.
    uint32_t placed = 0;
    for (uint32_t j = 0; j < i && placed == 0; ++j) {
      if (source.Word(first + j) == w) placed = out[entries + j * es];
    }
    if (placed == 0) {
      // Blocks are stacked from byte 511 downwards on even bytes: a size of 10 puts the first at
      // 500. The size is tested first so that the subtraction cannot wrap.
      if (size > top || ((top - size) & ~1u) < end) return modelErrBadData;
      top = (top - size) & ~1u;
      std::memcpy(out + top, source.b + 2 * w, size);
      placed = top / 2;
    }
    out[entries + i * es] = static_cast<uint8_t>(placed);
  }
  out[kCrunAt] = static_cast<uint8_t>(n);
  return kOk;
}

}  // namespace

QRESULT DPx::SplitPage(uint32_t pn, uint32_t new_pn) {
  uint8_t b[kPageSize], first[kPageSize], second[kPageSize];
  QRESULT result = LoadPage(pn);
  if (result == kOk) result = ReadImage(b);
  if (result != kOk) return result;
  Image image{b, entry_size_};
  // Five runs are split into 2 and 3. A page with a single run cannot be split, which ends the
  // retries of a caller whose properties do not fit.
  uint32_t crun = image.Crun(), half = crun / 2;
  if (crun < 2) return docErrPageTooSmall;
  // Both halves are built in memory before a page is taken or written, so a damaged storage block
  // stops the split without a change.
  result = BuildPageImage(image, 0, half, first);
  if (result == kOk) result = BuildPageImage(image, half, crun, second);
  if (result != kOk) return result;
  // The entry naming the page.
  uint32_t entry = kNone;
  // The entry is searched by page number, as the split is given a page and not a text position.
  for (uint32_t i = 0; i < count_ && entry == kNone; ++i) {
    uint32_t p = 0;
    result = ReadBinPn(i, &p);
    if (result != kOk) return result;
    if (p == pn) entry = i;
  }
  if (entry == kNone) return modelErrBadData;
  std::vector<uint8_t> payload;
  Add32(&payload, pn);
  result = new_pn == kNone ? AllocatePage(&new_pn) : ReusePage(new_pn);
  if (result != kOk) return result;
  Add32(&payload, new_pn);
  Add8(&payload, crun);
  // The halves get their blocks at new places, so the old word of each run is logged. JoinPages
  // puts the blocks back exactly there, and the offsets in earlier records are right again.
  for (uint32_t i = 0; i < crun; ++i) Add8(&payload, image.Word(i));
  Add8(&payload, crun);
  result = WriteRecord(0, payload);
  // Taking the new page has cleared the current one, so the old page must be loaded again before
  // its image is written.
  if (result == kOk) result = LoadPage(pn);
  if (result == kOk) result = WriteImage(first);
  if (result == kOk) result = LoadPage(new_pn);
  if (result == kOk) result = WriteImage(second);
  // The old entry now ends at the first fc of the second half, where the new entry begins.
  if (result == kOk) result = InsertBinEntry(entry, image.Fc(half), new_pn);
  return result;
}

QRESULT DPx::JoinPages(uint32_t pn, uint32_t new_pn, const uint8_t* offsets, uint32_t count) {
  uint8_t a[kPageSize], c[kPageSize], joined[kPageSize];
  QRESULT result = LoadPage(pn);
  if (result == kOk) result = ReadImage(a);
  if (result == kOk) result = LoadPage(new_pn);
  if (result == kOk) result = ReadImage(c);
  if (result != kOk) return result;
  Image first{a, entry_size_}, second{c, entry_size_};
  uint32_t n1 = first.Crun(), n2 = second.Crun(), es = entry_size_;
  // The two pages must hold as many runs as the record has offsets, or these could not be matched
  // to the runs.
  if (n1 + n2 != count) return modelErrBadData;
  std::memset(joined, 0, kPageSize);
  // The boundary between the halves is stored in both pages, so the first page gives its starts
  // without its end. Pages with 2 and 3 runs give 2 + 4 = 6 fcs for 5 runs.
  for (uint32_t i = 0; i < n1; ++i) Put32(joined + 4 * i, first.Fc(i));
  for (uint32_t i = 0; i <= n2; ++i) Put32(joined + 4 * (n1 + i), second.Fc(i));
  uint32_t entries = 4 * (count + 1), end = entries + count * es;
  for (uint32_t i = 0; i < count; ++i) {
    const Image& from = i < n1 ? first : second;
    uint32_t run = i < n1 ? i : i - n1;
    std::memcpy(joined + entries + i * es, from.b + from.EntryAt(run), es);
    joined[entries + i * es] = offsets[i];
    uint32_t start = 0, length = 0, size = 0;
    if (!from.Block(from.Word(run), &start, &length, &size)) return modelErrBadData;
    if (offsets[i] == 0) continue;
    // The logged offset is checked against the entries below and the run count above. Runs that
    // shared a block name the same offset, so it is written more than once with the same bytes.
    if (2u * offsets[i] < end || 2u * offsets[i] + BlockSize(length, es) > kCrunAt) return modelErrBadData;
    PutBlock(joined, 2u * offsets[i], from.b + start, length, es);
  }
  joined[kCrunAt] = static_cast<uint8_t>(count);
  uint32_t entry = kNone;
  for (uint32_t i = 0; i < count_ && entry == kNone; ++i) {
    uint32_t p = 0;
    result = ReadBinPn(i, &p);
    if (result != kOk) return result;
    if (p == new_pn) entry = i;
  }
  // The second half follows another entry, so it cannot be entry 0.
  if (entry == kNone || entry == 0) return modelErrBadData;
  result = LoadPage(pn);
  if (result == kOk) result = WriteImage(joined);
  if (result == kOk) result = FreePage(new_pn);
  // Removing the boundary with the same index as the entry lets the entry before it reach to the
  // end of the joined page.
  if (result == kOk) result = RemoveBinEntry(entry, entry);
  return result;
}

// Runs at the end of the text.

QRESULT DPx::AddRun(uint32_t fc_end, uint32_t offset, const uint8_t* properties,
                    uint32_t length) {
  uint8_t b[kPageSize];
  QRESULT result = ReadLastImage(b);
  if (result != kOk) return result;
  Image image{b, entry_size_};
  // The page needs room for one more fc and one entry; the run count must also still fit in its
  // byte.
  if (image.Crun() >= 255 || image.Free() < 4 + entry_size_) return docErrPageTooSmall;
  std::vector<uint32_t> fcs;
  std::vector<uint8_t> entries(b + image.EntryAt(0), b + image.EntriesEnd());
  for (uint32_t i = 0; i <= image.Crun(); ++i) fcs.push_back(image.Fc(i));
  fcs.push_back(fc_end);
  entries.push_back(static_cast<uint8_t>(offset));
  // For a paragraph run the 12 bytes after the storage word are set to zero.
  entries.insert(entries.end(), entry_size_ - 1, 0);
  RewriteHeader(b, entry_size_, fcs, entries);
  // When the new run shares the block of its source, this writes the same bytes over themselves. A
  // new block is checked against the header as it is now, one run longer.
  if (offset != 0 && length != 0) {
    if (2 * offset < Image{b, entry_size_}.EntriesEnd() ||
        2 * offset + BlockSize(length, entry_size_) > kCrunAt) {
      return modelErrBadData;
    }
    PutBlock(b, 2 * offset, properties, length, entry_size_);
  }
  result = WriteImage(b);
  // The end of the bin table moves with the last run, so lookups by entry and by run agree.
  return result == kOk ? WriteBinFc(count_, fc_end) : result;
}

QRESULT DPx::RemoveLastRun() {
  uint8_t b[kPageSize];
  QRESULT result = ReadLastImage(b);
  if (result != kOk) return result;
  Image image{b, entry_size_};
  uint32_t crun = image.Crun();
  // The only run of a page is not removed here; its page has to be removed instead.
  if (crun < 2) return modelErrBadData;
  // Done while the run is still on the page, since the check for other users of the block goes
  // through the old run count.
  ZeroIfUnused(&image, image.Word(crun - 1), crun - 1);
  std::vector<uint32_t> fcs;
  for (uint32_t i = 0; i < crun; ++i) fcs.push_back(image.Fc(i));
  std::vector<uint8_t> entries(b + image.EntryAt(0), b + image.EntryAt(crun - 1));
  RewriteHeader(b, entry_size_, fcs, entries);
  result = WriteImage(b);
  return result == kOk ? WriteBinFc(count_, fcs.back()) : result;
}

QRESULT DPx::AddPage(uint32_t pn, uint32_t fc_start, uint32_t fc_end, const uint8_t* properties,
                     uint32_t length, uint32_t* used_pn) {
  QRESULT result = pn == kNone ? AllocatePage(&pn) : ReusePage(pn);
  // The contents are replaced completely, but WriteImage needs the page to be current.
  if (result == kOk) result = LoadPage(pn);
  if (result != kOk) return result;
  uint8_t b[kPageSize] = {};
  Put32(b, fc_start);
  Put32(b + 4, fc_end);
  b[kCrunAt] = 1;
  if (length != 0) {
    // The first block goes as high as it can: 9 character bytes start at byte 500, so the entry at
    // byte 8 gets word 250. The entry stands there because two fcs come before it.
    uint32_t at = (kCrunAt - BlockSize(length, entry_size_)) & ~1u;
    if (at < 8 + entry_size_) return modelErrBadData;
    PutBlock(b, at, properties, length, entry_size_);
    b[8] = static_cast<uint8_t>(at / 2);
  }
  result = WriteImage(b);
  // Appending to the table makes its old end the start of this entry, so fc_start is expected to
  // be that same fc.
  if (result == kOk) result = InsertBinEntry(count_, fc_end, pn);
  if (used_pn != nullptr) *used_pn = pn;
  return result;
}

// A length of 0 turns the override off. AppendRun prefers it to pending properties and does not
// clear it, so it holds for further runs until it is set again.
QRESULT DPx::SetOverrideProperties(const uint8_t* bytes, uint32_t length) {
  if (length > kMaximumProperties || (length != 0 && bytes == nullptr)) return modelErrBadData;
  if (length != 0) std::memcpy(override_, bytes, length);
  override_length_ = length;
  return kOk;
}

QRESULT DChpx::SetPendingProperties(const uint8_t* bytes, uint32_t length, bool sticky) {
  if (length > kPendingPropertiesSize || (length != 0 && bytes == nullptr)) return modelErrBadData;
  if (length != 0) std::memcpy(pending_, bytes, length);
  pending_length_ = length;
  pending_sticky_ = sticky ? 1 : 0;
  return kOk;
}

QRESULT DChpx::GetPendingProperties(uint8_t* bytes, uint32_t* length) const {
  if (bytes != nullptr && pending_length_ != 0) std::memcpy(bytes, pending_, pending_length_);
  if (length != nullptr) *length = pending_length_;
  return kOk;
}

// The first call after a sticky setting just takes the flag away; the next one drops the
// properties.
void DChpx::ClearPendingProperties() {
  if (pending_sticky_) {
    pending_sticky_ = 0;
  } else {
    pending_length_ = 0;
  }
}

// The properties come from the override, then from the pending ones, then from the run at fc_from.
// The run is then added to the last page if that has room, and otherwise starts a new page.
QRESULT DPx::AppendRun(uint32_t fc_end, uint32_t fc_from, bool exact) {
  uint8_t properties[kPageSize];
  uint32_t length = 0, source_pn = kNone, source_run = kNone;
  // Stays true for override and pending properties: they have no block on a page that the new run
  // could share.
  bool changed = true;
  QRESULT result = kOk;
  if (override_length_ != 0) {
    length = override_length_;
    std::memcpy(properties, override_, length);
  } else if (pending_length_ != 0) {
    length = pending_length_;
    std::memcpy(properties, pending_, length);
  } else if (result = LoadRunAt(fc_from, &source_run); result == docErrNoRun) {
    // Bytes that no run covers (a damaged page) read with no properties; so does the new run.
    result = kOk;
  } else {
    uint8_t b[kPageSize];
    // A lookup error other than docErrNoRun also comes this way and is returned below.
    if (result == kOk) result = ReadImage(b);
    if (result != kOk) return result;
    Image image{b, entry_size_};
    uint32_t start = 0, size = 0;
    if (!image.Block(image.Word(source_run), &start, &length, &size)) return modelErrBadData;
    std::memcpy(properties, b + start, length);
    source_pn = page_number_;
    if (exact) {
      changed = false;
    } else {
      StripProperties(properties, &length, &changed);
    }
  }
  uint8_t b[kPageSize];
  result = LoadLastPage(nullptr);
  if (result == kOk) result = ReadImage(b);
  if (result != kOk) return result;
  Image image{b, entry_size_};
  uint32_t last_end = image.Fc(image.Crun());
  if (fc_end <= last_end) {
    // A damaged last page whose run ends lie past the bin table's last end (which other readers
    // take for where that page's runs stop): the new run starts a page of its own there, so
    // the table's ends keep rising and the damaged page keeps the text it covered.
    uint32_t bin_end = 0;
    result = ReadBinFc(count_, &bin_end);
    if (result != kOk) return result;
    if (bin_end >= last_end || bin_end >= fc_end) return modelErrBadData;
    return AddPage(kNone, bin_end, fc_end, properties, length, nullptr);
  }
  uint32_t offset = 0;
  bool fits = image.Crun() < 255;
  // Unchanged properties from a run on this same page need no second copy; the new run uses the
  // same word and costs just an fc and an entry.
  if (length != 0 && !changed && source_pn == page_number_) {
    offset = image.Word(source_run);
    fits = fits && image.Free() >= 4 + entry_size_;
  } else if (length != 0) {
    // The limit includes the fc and the entry still to come, or the block could be placed where
    // the longer header will end.
    uint32_t at = Place(image, length, image.EntriesEnd() + 4 + entry_size_);
    offset = at / 2;
    fits = fits && at != 0;
  } else {
    fits = fits && image.Free() >= 4 + entry_size_;
  }
  if (fits) return AddRun(fc_end, offset, properties, length);
  // The new page starts where the last run ends, which leaves no gap between them.
  return AddPage(kNone, last_end, fc_end, properties, length, nullptr);
}

// Moves the end of the last run and the end of the bin table together; if just one changed, a
// position near the end could find an entry but no run.
QRESULT DPx::SetEndFc(uint32_t fc) {
  uint8_t b[kPageSize];
  QRESULT result = ReadLastImage(b);
  if (result != kOk) return result;
  Put32(b + 4 * b[kCrunAt], fc);
  result = WriteImage(b);
  return result == kOk ? WriteBinFc(count_, fc) : result;
}

QRESULT DPx::RemoveLastChar(uint32_t fc) { return SetEndFc(fc); }

// The character at fc, the last one the last run holds, is taken back.  A run left with no
// bytes is dropped (its page too when it was the page's only run): a property page's offsets
// rise strictly, so an empty run is no run.
QRESULT DPx::TakeBackLastChar(uint32_t fc) {
  uint8_t b[kPageSize];
  QRESULT result = ReadLastImage(b);
  if (result != kOk) return result;
  Image image{b, entry_size_};
  const uint32_t crun = image.Crun();
  // A character counts two bytes here. If the last run does not end right behind this one, nothing
  // is changed.
  if (crun == 0 || image.Fc(crun) != fc + 2) return kOk;
  if (image.Fc(crun - 1) == fc) {
    if (crun > 1) return RemoveLastRun();
    // The page goes together with its entry, and the table then ends where the previous entry
    // ended. The only entry of a table cannot go, so in that case the end fc is moved back
    // instead.
    if (count_ > 1) {
      result = FreePage(page_number_);
      return result == kOk ? RemoveBinEntry(count_, count_ - 1) : result;
    }
  }
  // The base version is named on purpose: DPapx overrides SetEndFc to do nothing, and a virtual
  // call would leave paragraph runs too long.
  return DPx::SetEndFc(fc);
}

QRESULT DChpx::RemoveLastChar(uint32_t fc) { return TakeBackLastChar(fc); }

QRESULT DPapx::RemoveLastChar(uint32_t fc) { return TakeBackLastChar(fc); }

QRESULT DLvcx::SetEndFc(uint32_t fc) { return DPx::SetEndFc(fc); }

// Leaves the page loaded as the current one, so a caller that was working on another page must
// load that again.
QRESULT DPx::PageBounds(uint32_t pn, uint32_t* first, uint32_t* last) {
  QRESULT result = LoadPage(pn);
  if (result != kOk) return result;
  if (run_count_ == 0) return docErrNoRun;
  result = page_.Seek(0, 0);
  if (result == kOk) result = page_.ReadUInt32(first);
  if (result == kOk) result = page_.Seek(0, static_cast<int32_t>(4 * run_count_));
  if (result == kOk) result = page_.ReadUInt32(last);
  return result;
}

QRESULT DPx::MatchBinTableToPages() {
  // Readers take a page's runs from its own fcs.  When the entries' fcs do not bound their
  // pages' runs, the entries take the pages' bounds, which must follow one another; pages that
  // overlap or come out of order give no runs to find.  Pages that cannot be read, whose
  // runs cover no bytes or end past the stream (so no text lies in them), are left to the
  // lookups.
  uint32_t stream_size = 0;
  QRESULT sized = document_->GetSize(&stream_size);
  if (sized != kOk) return sized;
  auto bounded = [&](uint32_t pn, uint32_t* first, uint32_t* last) {
    return PageBounds(pn, first, last) == kOk && *first < *last && *last <= stream_size;
  };
  bool agrees = true, ordered = true;
  uint32_t previous = 0;
  for (uint32_t i = 0; i < count_; ++i) {
    uint32_t a = 0, b = 0, pn = 0, first = 0, last = 0;
    QRESULT result = ReadBinEntry(i, &a, &b, &pn);
    if (result != kOk) return result;
    // An entry that covers no bytes gives no runs, whatever its page holds (the builder ends
    // its table with one over the last mark's page again).
    if (a >= b) continue;
    if (!bounded(pn, &first, &last)) continue;
    // Runs may cover less than their entry, but none may reach outside it.
    if (first < a || last > b) agrees = false;
    // A page may start where the one before ended, but not earlier.
    if (first < previous) ordered = false;
    previous = last;
  }
  if (agrees) return kOk;
  if (!ordered) return modelErrBadData;
  // Entries 0 to 100 and 100 to 200, whose pages run from 0 to 120 and from 120 to 200, get the
  // fcs 0, 120, 200. The variable end carries the end of the last usable page forward, and an
  // entry whose page cannot be used starts there.
  uint32_t end = 0;
  QRESULT result = ReadBinFc(0, &end);
  for (uint32_t i = 0; result == kOk && i < count_; ++i) {
    uint32_t pn = 0, first = 0, last = 0;
    result = ReadBinPn(i, &pn);
    if (result != kOk) break;
    if (bounded(pn, &first, &last)) {
      // The first entry keeps a lower start: text before the first run finds its page.
      result = WriteBinFc(i, i == 0 ? std::min(first, end) : std::max(first, end));
      end = last;
    } else if (i != 0) {
      result = WriteBinFc(i, end);
    }
  }
  if (result == kOk) result = WriteBinFc(count_, end);
  DropCaches();
  return result;
}

QRESULT DPx::FixUpAfterLoad() {
  if (count_ == 0) return kOk;
  QRESULT result = MatchBinTableToPages();
  // Both values must be 0 for the last step to run; a nonzero one ends the work here.
  if (result != kOk || magic_created_ != 0 || magic_private_ != 0) return result;
  uint32_t end = 0;
  uint8_t b[kPageSize];
  result = ReadBinEntry(count_ - 1, nullptr, &end, nullptr);
  if (result == kOk) result = LoadLastPage(nullptr);
  if (result == kOk) result = ReadImage(b);
  if (result != kOk) return result;
  uint32_t crun = b[kCrunAt];
  if (crun == 0) return kOk;
  uint32_t run_end = Le32(b + 4 * crun);
  // The end of the table is lowered to the end of the last run but not raised.
  return run_end < end ? WriteBinFc(count_, run_end) : kOk;
}

// Removes each modifier whose opcode is listed; a modifier that runs past the end ends the walk.
namespace {

void StripOpcodes(uint8_t* grpprl, uint32_t* length, bool* changed,
                  std::initializer_list<uint16_t> opcodes) {
  // Two positions move through the bytes: at reads and kept writes. With modifiers of 3, 3 and 4
  // bytes of which the first is dropped, the others move down by 3 and the length goes from 10 to
  // 7.
  uint32_t at = 0, kept = 0, n = *length;
  *changed = false;
  // The test for 2 bytes comes first, as n - 2 would wrap for shorter input.
  while (n >= 2 && at <= n - 2) {
    uint16_t opcode = Le16(grpprl + at);
    DSprmParts parts = SplitSprmOpcode(opcode);
    uint64_t size = 2ull + GetSprmOperandLength(opcode, grpprl + at + 2, parts.fixed, n - at - 2);
    if (at + size > n) break;
    bool drop = false;
    for (uint16_t o : opcodes) drop = drop || o == opcode;
    if (drop) {
      *changed = true;
    } else {
      std::memmove(grpprl + kept, grpprl + at, static_cast<size_t>(size));
      kept += static_cast<uint32_t>(size);
    }
    at += static_cast<uint32_t>(size);
  }
  // The tail left by a modifier that runs past the end, or by a single odd byte, is kept unchanged
  // behind the rest.
  std::memmove(grpprl + kept, grpprl + at, n - at);
  *length = kept + (n - at);
}

}  // namespace

void DChpx::StripSpecialSprms(uint8_t* grpprl, uint32_t* length, bool* changed) {
  StripOpcodes(grpprl, length, changed,
               {0x4867, 0x6864, 0x4863, 0x0800, 0xCA62, 0xCA57, 0x4807, 0x6805, 0x4804, 0x0801,
                0x0856, 0x0855, 0x083C, 0x680E, 0x080A, 0x6A09, 0x6A03, 0x0802});
}

void DPapx::StripSpecialSprms(uint8_t* properties, uint32_t* length, bool* changed) {
  *changed = false;
  // The first two bytes are the istd, which is not a modifier; with less than 4 bytes there is no
  // room for an opcode after it.
  if (*length < 4) return;
  uint32_t rest = *length - 2;
  StripOpcodes(properties + 2, &rest, changed, {0x2443, 0xC63F, 0x244B});
  *length = rest + 2;
}

// The third table.

QRESULT DLvcx::CreateTable(const DDataObjectContext& context) {
  // One run over the text the character table covers.
  uint32_t first = 0, last = 0;
  uint32_t fc12 = context.fib->GetFc(12), lcb12 = context.fib->GetLcb(12), size = 0;
  QRESULT result = context.table_stream->GetSize(&size);
  if (result != kOk) return result;
  // Without a usable character table both fcs stay 0, and the new run covers no text.
  if (lcb12 >= 12 && uint64_t{fc12} + lcb12 <= size) {
    uint8_t bytes[4];
    // The last boundary is fc number n: a table of 28 bytes has 3 entries, and its end stands 12
    // bytes from its start.
    uint32_t n = (lcb12 - 4) / 8;
    result = context.table_stream->Seek(static_cast<int32_t>(fc12), 0);
    if (result == kOk) result = context.table_stream->Read(4, bytes, nullptr);
    first = Le32(bytes);
    if (result == kOk) result = context.table_stream->Seek(static_cast<int32_t>(fc12 + 4 * n), 0);
    if (result == kOk) result = context.table_stream->Read(4, bytes, nullptr);
    last = Le32(bytes);
    if (result != kOk) return result;
  }
  uint32_t offset = 0;
  uint8_t b[kPageSize] = {};
  Put32(b, first);
  Put32(b + 4, last);
  // The entry at byte 8 holds word 254, which is byte 508. The block there has length 2 and the
  // bytes 1 and 1, and it ends right below the run count.
  b[8] = 0xFE;
  b[508] = 2;
  b[509] = 1;
  b[510] = 1;
  b[kCrunAt] = 1;
  // The page is written straight to the stream, because the page window is not set up until
  // DPx::Init runs.
  result = document_->Allocate(kPageSize, 1, 0, &offset);
  if (result == kOk) result = document_->Seek(static_cast<int32_t>(offset), 0);
  if (result == kOk) result = document_->Write(kPageSize, b, nullptr);
  if (result != kOk) return result;
  uint8_t table[12];
  Put32(table, first);
  Put32(table + 4, last);
  Put32(table + 8, offset / kPageSize);
  result = context.table_stream->Seek(0, 2);
  uint32_t at = 0;
  if (result == kOk) result = context.table_stream->Tell(&at);
  if (result == kOk) result = context.table_stream->Write(12, table, nullptr);
  if (result != kOk) return result;
  // The FIB is changed last, so a failed write does not leave it naming a table that is not there.
  context.fib->SetFc(86, at);
  context.fib->SetLcb(86, 12);
  return kOk;
}

QRESULT DLvcx::Init(const DDataObjectContext& context, DStream* document, DStream* data) {
  if (context.fib == nullptr || context.table_stream == nullptr || document == nullptr) {
    return kPlatformErrNullArgument;
  }
  // Set ahead of DPx::Init because CreateTable already writes through it.
  document_ = document;
  if (context.fib->GetLcb(86) < 12) {
    QRESULT result = CreateTable(context);
    if (result != kOk) return result;
  }
  QRESULT result = DPx::Init(context, document, data);
  if (result != kOk) return result;
  uint32_t pn = 0, last = 0;
  result = ReadBinEntry(0, nullptr, nullptr, &pn);
  // The end of the text covered is read before the table is cut, and becomes the end of the single
  // run.
  if (result == kOk) result = ReadBinFc(count_, &last);
  for (uint32_t i = 1; result == kOk && i < count_; ++i) {
    uint32_t p = 0;
    result = ReadBinPn(i, &p);
    // The page of entry 0 is kept in use, so other entries that name it must not free it.
    if (result == kOk && p != pn) result = document_->FreeRange(p * kPageSize, kPageSize);
  }
  if (result != kOk) return result;
  if (count_ > 1) {
    // Of 3 entries the cut is 8 bytes. Deleting them at byte 4 leaves the first and last fc; the
    // page numbers then start at byte 8, and deleting 8 bytes at 12 leaves the first of them.
    uint32_t cut = 4 * (count_ - 1);
    result = bins_.Seek(0, 4);
    if (result == kOk) result = bins_.DeleteBytes(cut);
    if (result == kOk) result = bins_.Seek(0, 12);
    if (result == kOk) result = bins_.DeleteBytes(cut);
    if (result != kOk) return result;
    count_ = 1;
    bin_cache_.index = kNone;
  }
  result = LoadPage(pn);
  uint8_t b[kPageSize];
  if (result == kOk) result = ReadImage(b);
  if (result != kOk) return result;
  // The page becomes the same one-run page that CreateTable writes, with its first fc kept.
  Put32(b + 4, last);
  b[8] = 0xFE;
  b[508] = 2;
  b[509] = 1;
  b[510] = 1;
  b[kCrunAt] = 1;
  return WriteImage(b);
}

// The change log.

QRESULT DPx::CreateLog() {
  // The log may already have been opened by Init; otherwise it is created when the first record
  // needs it.
  if (log_open_) return kOk;
  QRESULT result = OpenSessionTempFile(platform_, &log_, GetLogName(fib_index_), prefix_.c_str(), 1);
  if (result == kOk) result = log_.SetBufferSize(512);
  if (result == kOk) log_open_ = 1;
  return result;
}

QRESULT DPx::WriteRecord(uint8_t kind, const std::vector<uint8_t>& payload) {
  // Without a platform or with logging off the edit still goes ahead, but cannot be undone.
  if (!logging_ || platform_ == nullptr) return kOk;
  QRESULT result = CreateLog();
  if (result != kOk) return result;
  // The first record of a change opens its group with an 8-byte header, so a change that touches
  // no properties writes nothing.
  if (group_head_ == kNone) {
    // What lies after the position belongs to groups that can no longer be redone.
    result = TruncateFileAtPosition(&log_);
    if (result == kOk) result = log_.GetPosition(&group_head_);
    if (result == kOk) result = log_.WriteUInt32(kHeaderUnset);
    if (result == kOk) result = log_.WriteUInt32(kHeaderUnset);
    if (result != kOk) {
      // Forgetting the head lets the next record try to open the group again.
      group_head_ = kNone;
      return result;
    }
    group_records_ = 0;
  }
  // The kind byte stands at both ends: Redo meets it in front and Undo, walking backwards, behind.
  result = log_.WriteByte(kind);
  if (result == kOk && !payload.empty()) {
    result = log_.Write(static_cast<uint32_t>(payload.size()), payload.data(), nullptr);
  }
  if (result == kOk) result = log_.WriteByte(kind);
  if (result == kOk) ++group_records_;
  return result;
}

// The trailer mirrors the header, record count first and edit number last. From the position after
// a group, Undo finds the number 4 bytes back and the count 8 bytes back. The position is left
// behind the trailer, where the next group begins.
QRESULT DPx::CloseGroup() {
  uint32_t end = 0;
  uint32_t number = change_journal_ != nullptr ? change_journal_->GetCurrentEditNumber() : 0;
  QRESULT result = log_.GetPosition(&end);
  if (result == kOk) result = log_.SeekTo(group_head_);
  if (result == kOk) result = log_.WriteUInt32(number);
  if (result == kOk) result = log_.WriteUInt32(group_records_);
  if (result == kOk) result = log_.SeekTo(end);
  if (result == kOk) result = log_.WriteUInt32(group_records_);
  if (result == kOk) result = log_.WriteUInt32(number);
  return result;
}

// Notes the last entry and how many runs its page has. AddRun and AddPage write no records
// themselves; what lies beyond this mark at the end of the change is logged by LogAppendedRuns.
QRESULT DPx::MarkAppendPoint() {
  append_ = {kNone, kNone, kNone, kNone};
  if (count_ == 0) return kOk;
  uint32_t entry = 0;
  uint8_t b[kPageSize];
  QRESULT result = LoadLastPage(&entry);
  if (result == kOk) result = ReadImage(b);
  if (result != kOk) return result;
  uint32_t crun = b[kCrunAt];
  append_ = {entry, crun, crun != 0 ? Le32(b + 4 * (crun - 1)) : 0, Le32(b + 4 * crun)};
  return kOk;
}

QRESULT DPx::LogAppendedRuns() {
  uint32_t entry = append_.entry, first_run = append_.run;
  append_ = {kNone, kNone, kNone, kNone};
  for (uint32_t e = entry; e < count_; ++e) {
    uint32_t pn = 0;
    uint8_t b[kPageSize];
    QRESULT result = ReadBinEntry(e, nullptr, nullptr, &pn);
    if (result == kOk) result = LoadPage(pn);
    if (result == kOk) result = ReadImage(b);
    if (result != kOk) return result;
    Image image{b, entry_size_};
    // If the marked page had 10 runs and now has 12, and one new page has 2, the records written
    // are of kinds 3, 3, 1, 3. The first run of a new page takes kind 1, which also carries the
    // page number, so that redo can take the same page again.
    for (uint32_t r = e == entry ? first_run : 0; r < image.Crun(); ++r) {
      uint32_t start = 0, length = 0, size = 0;
      if (!image.Block(image.Word(r), &start, &length, &size)) return modelErrBadData;
      std::vector<uint8_t> payload;
      uint8_t kind = 3;
      if (e != entry && r == 0) {
        kind = 1;
        Add32(&payload, pn);
        Add32(&payload, image.Fc(0));
        Add32(&payload, image.Fc(1));
      } else {
        Add32(&payload, image.Fc(r + 1));
        Add8(&payload, image.Word(r));
      }
      AddBytes16(&payload, b + start, length);
      result = WriteRecord(kind, payload);
      if (result != kOk) return result;
    }
  }
  return kOk;
}

QRESULT DPx::OnChangeStart() {
  group_head_ = kNone;
  group_records_ = 0;
  // Once a new change begins, the groups behind the position can no longer be redone and are cut
  // off.
  if (log_open_ && change_journal_ != nullptr && change_journal_->HasRedoTail()) {
    QRESULT result = TruncateFileAtPosition(&log_);
    if (result != kOk) return result;
  }
  uint32_t kind = change_journal_ != nullptr ? change_journal_->GetRecord().kind : 0;
  // For record kinds 1 and 4 no mark is made here, so the end of the text is not compared.
  return kind == 1 || kind == 4 ? kOk : MarkAppendPoint();
}

QRESULT DPx::OnChangeEnd() {
  QRESULT result = append_.entry != kNone ? LogAppendedRuns() : kOk;
  // A group is closed just when it has records. The head is forgotten in either case, so the next
  // change opens its own group.
  if (result == kOk && group_head_ != kNone && group_records_ != 0) result = CloseGroup();
  group_head_ = kNone;
  group_records_ = 0;
  return result;
}

namespace {

// A record's size from its last byte (at end - 1) or from its first; 0 for a kind not known.
QRESULT ReadAt(VFile* log, uint32_t at, uint32_t count, uint8_t* bytes) {
  QRESULT result = log->SeekTo(at);
  uint32_t read = 0;
  if (result == kOk) result = log->Read(count, bytes, &read);
  // A short read is reported with the code that ResumeLog takes for the end of the log.
  if (result == kOk && read != count) result = 0x07370104;
  return result;
}

// Moves the log position, so a caller that needs the old one has to seek back. The value after a
// failed read must not be used.
QRESULT FieldAt(VFile* log, uint32_t at, uint32_t width, uint32_t* value) {
  uint8_t bytes[4] = {};
  QRESULT result = ReadAt(log, at, width, bytes);
  *value = width == 1 ? bytes[0] : width == 2 ? Le16(bytes) : Le32(bytes);
  return result;
}

// The variable length stands just before the closing kind byte and is added to the fixed bytes.
// For kind 3 these are two kind bytes, a 4-byte fc, a one-byte word and two 2-byte lengths, 11 in
// all. A change to a record's layout must be made here, in SizeFromStart and in the code that
// writes and reads it.
QRESULT SizeFromEnd(VFile* log, uint32_t end, uint8_t kind, uint32_t* size) {
  uint32_t n = 0, m = 0;
  QRESULT result = kOk;
  switch (kind) {
    case 0: result = end >= 2 ? FieldAt(log, end - 2, 1, &n) : modelErrBadData; *size = 12 + n; break;
    case 1: result = end >= 3 ? FieldAt(log, end - 3, 2, &n) : modelErrBadData; *size = 18 + n; break;
    case 2: *size = 6; break;
    case 3: result = end >= 3 ? FieldAt(log, end - 3, 2, &n) : modelErrBadData; *size = 11 + n; break;
    case 4: *size = 8; break;
    case 5:
      result = end >= 3 ? FieldAt(log, end - 3, 2, &m) : modelErrBadData;
      // Kind 5 holds two byte strings. The length of the first is reached by stepping back over
      // the second, its two lengths and the kind byte, which is 7 + m bytes.
      if (result == kOk) result = end >= 7 + m ? FieldAt(log, end - 7 - m, 2, &n) : modelErrBadData;
      *size = 16 + n + m;
      break;
    case 6: result = end >= 3 ? FieldAt(log, end - 3, 2, &n) : modelErrBadData; *size = 11 + n; break;
    case 7: result = end >= 3 ? FieldAt(log, end - 3, 2, &n) : modelErrBadData; *size = 12 + n; break;
    case 8: result = end >= 6 ? FieldAt(log, end - 6, 4, &n) : modelErrBadData; *size = 12 + n; break;
    default: return modelErrBadData;
  }
  // A record cannot be longer than the log before its end, so the start that Undo works out cannot
  // wrap below 0.
  if (result == kOk && *size > end) result = modelErrBadData;
  return result;
}

QRESULT SizeFromStart(VFile* log, uint32_t start, uint8_t kind, uint32_t* size) {
  uint32_t n = 0, m = 0;
  QRESULT result = kOk;
  switch (kind) {
    case 0: result = FieldAt(log, start + 9, 1, &n); *size = 12 + n; break;
    case 1: result = FieldAt(log, start + 13, 2, &n); *size = 18 + n; break;
    case 2: *size = 6; break;
    case 3: result = FieldAt(log, start + 6, 2, &n); *size = 11 + n; break;
    case 4: *size = 8; break;
    case 5:
      result = FieldAt(log, start + 7, 2, &n);
      // Going forwards, the second length follows 7 fixed bytes, the first string and its two
      // lengths, at 11 + n.
      if (result == kOk) result = FieldAt(log, start + 11 + n, 2, &m);
      *size = 16 + n + m;
      break;
    case 6: result = FieldAt(log, start + 6, 2, &n); *size = 11 + n; break;
    case 7: result = FieldAt(log, start + 7, 2, &n); *size = 12 + n; break;
    case 8: result = FieldAt(log, start + 2, 4, &n); *size = n > 0x20000 ? 0 : 12 + n; break;
    default: return modelErrBadData;
  }
  if (result == kOk && *size == 0) result = modelErrBadData;
  return result;
}

// Reads the record [start, start + size) and checks its two kind bytes.
QRESULT ReadRecord(VFile* log, uint32_t start, uint32_t size, uint8_t kind,
                   std::vector<uint8_t>* record) {
  record->resize(size);
  QRESULT result = ReadAt(log, start, size, record->data());
  // If the size was read from damaged bytes, the two ends will hardly match, and the record is
  // refused before it changes a page.
  if (result == kOk && ((*record)[0] != kind || (*record)[size - 1] != kind)) result = modelErrBadData;
  return result;
}

}  // namespace

// Takes the payload without its kind bytes. Runs are looked up by their fc and not by an index,
// and the records must come in reverse order, since each one expects the page as it was right
// after its own edit.
QRESULT DPx::UndoRecord(uint8_t kind, const uint8_t* bytes, uint32_t length) {
  Payload p{bytes, length};
  uint8_t b[kPageSize];
  QRESULT result = kOk;
  switch (kind) {
    case 0: {
      uint32_t pn = p.U32(), new_pn = p.U32(), n = p.U8();
      const uint8_t* offsets = p.Take(n);
      if (p.U8() != n || !p.ok) return modelErrBadData;
      return JoinPages(pn, new_pn, offsets, n);
    }
    case 1: {
      uint32_t pn = p.U32(), start = p.U32();
      if (!p.ok || count_ < 2) return modelErrBadData;
      uint32_t last = 0;
      result = ReadBinPn(count_ - 1, &last);
      // The page to take away must be the last one in the table, or the pages are not in the state
      // that the record was written for.
      if (result == kOk && last != pn) result = modelErrBadData;
      if (result == kOk) result = FreePage(pn);
      if (result == kOk) result = RemoveBinEntry(count_, count_ - 1);
      return result == kOk ? WriteBinFc(count_, start) : result;
    }
    case 2: {
      uint32_t fc = p.U32();
      return p.ok ? JoinRun(fc) : modelErrBadData;
    }
    case 3:
      return RemoveLastRun();
    case 4:
    case 5:
    case 6:
    case 7: {
      uint32_t fc = p.U32(), old = p.U8(), now = kind != 6 ? p.U8() : 0, n = 0, m = 0;
      const uint8_t* old_bytes = kind == 5 || kind == 7 ? p.Bytes16(&n) : nullptr;
      if (kind == 5) p.Bytes16(&m);
      if (!p.ok) return modelErrBadData;
      uint32_t run = 0;
      result = LoadRunAt(fc, &run);
      if (result == kOk) result = ReadImage(b);
      if (result != kOk) return result;
      Image image{b, entry_size_};
      // Record 6 does not hold the new word, so it is read from the entry before that is set back.
      if (kind == 6) now = image.Word(run);
      b[image.EntryAt(run)] = static_cast<uint8_t>(old);
      // The entry already names the old word, so this run no longer counts as a user of the new
      // block. If both words are equal, the block is not cleared, as the old bytes are written
      // over it next.
      if ((kind == 5 || kind == 6) && now != old) ZeroIfUnused(&image, now, kNone);
      if (old_bytes != nullptr && old != 0) {
        if (2 * old + BlockSize(n, entry_size_) > kCrunAt) return modelErrBadData;
        PutBlock(b, 2 * old, old_bytes, n, entry_size_);
      }
      return WriteImage(b);
    }
    case 8: {
      p.U8();
      uint32_t l = p.U32(), offset = p.U32();
      if (!p.ok || l < 4) return modelErrBadData;
      // The old version comes first in the record, the new one after it.
      const uint8_t* old_bytes = p.Take((l - 4) / 2);
      return p.ok ? WriteHugeBlock(offset, old_bytes, (l - 4) / 2) : modelErrBadData;
    }
    default:
      return kOk;
  }
}

QRESULT DPx::RedoRecord(uint8_t kind, const uint8_t* bytes, uint32_t length) {
  Payload p{bytes, length};
  switch (kind) {
    case 0: {
      uint32_t pn = p.U32(), new_pn = p.U32();
      // The recorded page number is passed on, so the second half returns to the same page.
      return p.ok ? SplitPage(pn, new_pn) : modelErrBadData;
    }
    case 1: {
      uint32_t pn = p.U32(), start = p.U32(), end = p.U32(), n = 0;
      const uint8_t* properties = p.Bytes16(&n);
      return p.ok ? AddPage(pn, start, end, properties, n, nullptr) : modelErrBadData;
    }
    case 2: {
      uint32_t fc = p.U32();
      return p.ok ? SplitRun(fc) : modelErrBadData;
    }
    case 3: {
      uint32_t end = p.U32(), offset = p.U8(), n = 0;
      const uint8_t* properties = p.Bytes16(&n);
      return p.ok ? AddRun(end, offset, properties, n) : modelErrBadData;
    }
    case 4:
    case 7: {
      uint32_t fc = p.U32();
      p.U8();
      uint32_t now = p.U8();
      // The old word is skipped. Neither kind needs new bytes on the page, so changing the entry
      // is enough.
      return p.ok ? PointRun(fc, now, false, false) : modelErrBadData;
    }
    case 5: {
      uint32_t fc = p.U32(), n = 0, m = 0;
      p.U8();
      uint32_t now = p.U8();
      p.Bytes16(&n);
      const uint8_t* properties = p.Bytes16(&m);
      if (!p.ok) return modelErrBadData;
      uint32_t run = 0;
      QRESULT result = LoadRunAt(fc, &run);
      // The new bytes go to the recorded word rather than to a place chosen again, and the entry
      // is pointed there afterwards.
      if (result == kOk && now != 0) result = WriteStorageAt(now, properties, m);
      return result == kOk ? PointRun(fc, now, false, false) : result;
    }
    case 6: {
      uint32_t fc = p.U32(), n = 0;
      p.U8();
      const uint8_t* properties = p.Bytes16(&n);
      bool fits = false;
      if (!p.ok) return modelErrBadData;
      QRESULT result = StoreAnew(fc, properties, n, false, &fits);
      // The block fitted when the record was written, so a lack of room means that the page is in
      // another state.
      return result == kOk && !fits ? modelErrBadData : result;
    }
    case 8: {
      p.U8();
      uint32_t l = p.U32(), offset = p.U32();
      if (!p.ok || l < 4) return modelErrBadData;
      p.Take((l - 4) / 2);
      const uint8_t* new_bytes = p.Take((l - 4) / 2);
      return p.ok ? WriteHugeBlock(offset, new_bytes, (l - 4) / 2) : modelErrBadData;
    }
    default:
      return kOk;
  }
}

QRESULT DPx::Undo() {
  if (!log_open_ || change_journal_ == nullptr) return kOk;
  uint32_t position = 0, number = 0, records = 0;
  QRESULT result = log_.GetPosition(&position);
  // A group takes at least 16 bytes, its header and trailer, so a lower position has nothing
  // before it to undo.
  if (result != kOk || position < 16) return result;
  if (FieldAt(&log_, position - 4, 4, &number) != kOk ||
      number != change_journal_->GetCurrentEditNumber() - 1) {
    return log_.SeekTo(position);
  }
  result = FieldAt(&log_, position - 8, 4, &records);
  uint32_t at = position - 8;
  logging_ = 0;
  std::vector<uint8_t> record;
  for (uint32_t i = 0; result == kOk && i < records; ++i) {
    uint32_t kind = 0, size = 0;
    result = at != 0 ? FieldAt(&log_, at - 1, 1, &kind) : modelErrBadData;
    if (result == kOk) result = SizeFromEnd(&log_, at, static_cast<uint8_t>(kind), &size);
    if (result == kOk) result = ReadRecord(&log_, at - size, size, static_cast<uint8_t>(kind), &record);
    // The two kind bytes are taken off, so the payload starts at the second byte and is 2 bytes
    // shorter than the record.
    if (result == kOk) result = UndoRecord(static_cast<uint8_t>(kind), record.data() + 1, size - 2);
    DropCaches();
    at -= size;
  }
  // Set back before the error test, so a failed undo does not leave logging off. Logging is on
  // from here, whatever SetLogging chose before.
  logging_ = 1;
  if (result != kOk) return result;
  // After the last record, at is the start of the first one; 8 bytes before it lies the header,
  // where Redo looks for the group.
  return log_.SeekTo(at >= 8 ? at - 8 : 0);
}

QRESULT DPx::Redo() {
  if (!log_open_ || change_journal_ == nullptr) return kOk;
  uint32_t position = 0, number = 0, records = 0;
  QRESULT result = log_.GetPosition(&position);
  if (result != kOk) return result;
  // At the end of the log this read fails, which counts as nothing to redo. Here the group's
  // number must equal the current one, since undo has moved the journal back to it.
  if (FieldAt(&log_, position, 4, &number) != kOk ||
      number != change_journal_->GetCurrentEditNumber()) {
    return log_.SeekTo(position);
  }
  result = FieldAt(&log_, position + 4, 4, &records);
  uint32_t at = position + 8;
  logging_ = 0;
  std::vector<uint8_t> record;
  for (uint32_t i = 0; result == kOk && i < records; ++i) {
    uint32_t kind = 0, size = 0;
    result = FieldAt(&log_, at, 1, &kind);
    if (result == kOk) result = SizeFromStart(&log_, at, static_cast<uint8_t>(kind), &size);
    if (result == kOk) result = ReadRecord(&log_, at, size, static_cast<uint8_t>(kind), &record);
    if (result == kOk) result = RedoRecord(static_cast<uint8_t>(kind), record.data() + 1, size - 2);
    DropCaches();
    at += size;
  }
  logging_ = 1;
  if (result != kOk) return result;
  // The trailer is skipped, so that the position is again one from which Undo can read backwards.
  return log_.SeekTo(at + 8);
}

// Walks the groups from the start and stops before the first whose number is not below applied.
// With applied 5 and groups 3, 4 and 6, the position ends up before group 6, so 4 can be undone
// next and 6 redone.
QRESULT DPx::ResumeLog(uint32_t applied) {
  uint32_t at = 0;
  for (;;) {
    uint32_t number = 0, records = 0, group = at;
    QRESULT result = FieldAt(&log_, at, 4, &number);
    if (result == kOk && number >= applied) return log_.SeekTo(group);
    if (result == kOk) result = FieldAt(&log_, at + 4, 4, &records);
    at += 8;
    for (uint32_t i = 0; result == kOk && i < records; ++i) {
      uint32_t kind = 0, size = 0;
      result = FieldAt(&log_, at, 1, &kind);
      if (result == kOk) result = SizeFromStart(&log_, at, static_cast<uint8_t>(kind), &size);
      at += size;
    }
    if (result == kOk) {
      uint32_t size = 0;
      result = log_.GetSize(&size);
      // The trailer must lie wholly in the file too, or the group was not finished.
      if (result == kOk && at + 8 > size) result = 0x07370104;
    }
    at += 8;
    // A group that breaks off is not an error: the position goes back to its start, and the next
    // group written replaces it.
    if (result == 0x07370104) return log_.SeekTo(group);
    if (result != kOk) return result;
  }
}

QRESULT DPx::CloseStorage(uint8_t delete_files) {
  if (!log_open_ || platform_ == nullptr) return kOk;
  // Cleared before closing, so later calls that check it leave the closed file alone.
  log_open_ = 0;
  return CloseSessionTempFile(platform_, &log_, delete_files);
}

QRESULT DPx::FlushFile() { return log_open_ ? log_.FlushBuffer() : kOk; }

QRESULT DPx::ClearJournal() {
  if (!log_open_) return kOk;
  QRESULT result = log_.SetSize(0);
  // The position goes back to 0 as well, since a group must not begin beyond the end of the
  // emptied file.
  return result == kOk ? log_.SeekTo(0) : result;
}

QRESULT DPx::TruncateJournal() { return log_open_ ? TruncateFileAtPosition(&log_) : kOk; }

}  // namespace word
