// DPDFFileStream: header search, the data window, temporary copies and byte scans.
#include "pdf/reader/DPDFFileStream.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/GeneralErrors.h"
#include "common/IQrnStream.h"
#include "common/StreamErrors.h"
#include "common/VFileStream.h"
#include "pdf/reader/PDFErrors.h"

namespace pdf {

namespace {

// Gives byte-level access to PDF data whose position 0 is the "%PDF-" header rather than the start
// of the file. Attach opens a source, finds the header and sets a window from there to the file's
// end; CreateFromStream and AppendStream instead fill a file from a stream and put the window over
// the whole of it. The scans and matches read single bytes through GetByte, which serves them from
// one cached block of the window. SetBaseOffset is where the window moves or grows, and it drops
// that block so that cached bytes match the data.
constexpr uint8_t kHeader[5] = {'%', 'P', 'D', 'F', '-'};

// The table starts with all bytes regular and the later loops overwrite the exceptions, so the
// regular loop must come first. The classes are single bits, which lets a mask join several:
// kClassNotWhite, -2, has all bits set but the lowest, so it matches delimiters (2) and regular
// bytes (4).
struct ClassTable {
  uint8_t classes[256];
  constexpr ClassTable() : classes() {
    for (int i = 0; i < 256; ++i) classes[i] = DPDFFileStream::kClassRegular;
    for (uint8_t c : {0x00, 0x09, 0x0A, 0x0C, 0x0D, 0x20}) classes[c] = DPDFFileStream::kClassWhite;
    for (uint8_t c : {'%', '(', ')', '/', '<', '>', '[', ']', '{', '}'}) {
      classes[c] = DPDFFileStream::kClassDelimiter;
    }
  }
};
constexpr ClassTable kClasses;

}  // namespace

int32_t DPDFFileStream::ClassOf(uint8_t byte) { return kClasses.classes[byte]; }

// Starts with the creator's one reference and no window. With data_size_ at 0, GetByte reports
// each position as absent, so scans made before SetBaseOffset find nothing instead of failing.
DPDFFileStream::DPDFFileStream()
    : reference_count_(1),
      temporary_copy_(0),
      window_(nullptr),
      header_offset_(kUnknown),
      data_size_(0),
      cache_(),
      cache_start_(-1),
      cache_count_(0) {}

DPDFFileStream::~DPDFFileStream() {
  // The window reads through this file, so it is released before a temporary copy is deleted.
  if (window_ != nullptr) window_->Release();
  window_ = nullptr;
  if (temporary_copy_) Delete();
}

// The count is returned from a local, since the object's field is gone after the delete.
int32_t DPDFFileStream::Release() {
  int32_t count = --reference_count_;
  if (count == 0) delete this;
  return count;
}

QRESULT DPDFFileStream::Attach(VFile* source) {
  if (source == nullptr) return generalErrInvalidParameter;
  QRESULT result = SetPathFrom(*source);
  if (result == kOk) result = Open(1);
  int32_t header = 0;
  if (result == kOk) result = FindHeader(&header);
  if (result == kOk) result = SetBaseOffset(header);
  return result;
}

// The offset is searched for once and then kept in header_offset_. The search reads the file
// itself, not the window, because the window's start depends on its result.
QRESULT DPDFFileStream::FindHeader(int32_t* header_offset) {
  if (header_offset == nullptr) return generalErrInvalidParameter;
  if (header_offset_ == kUnknown) {
    // One read covers every candidate position; a file too short to hold the last candidate
    // ends the search with the file's end-of-file code, as reading each one would.
    constexpr uint32_t kSpan = kHeaderSearchRange + sizeof(kHeader) - 1;
    std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[kSpan]);
    if (!bytes) return generalErrMemoryError;
    uint32_t got = 0;
    QRESULT result = Seek(0, 0);
    if (result == kOk) result = Read(kSpan, bytes.get(), &got);
    // End of file is accepted here because a file shorter than the span may still hold a header in
    // the bytes that were read.
    if (result != kOk && result != vfileErrEOF) return result;
    // With a span of 10004 bytes the last candidate is offset 9999, whose five bytes end at 10003.
    // The first condition keeps the comparison inside the bytes really read.
    for (uint32_t i = 0; i + sizeof(kHeader) <= got && i < kHeaderSearchRange; ++i) {
      if (std::memcmp(bytes.get() + i, kHeader, sizeof(kHeader)) == 0) {
        header_offset_ = static_cast<int32_t>(i);
        break;
      }
    }
    if (header_offset_ == kUnknown) return got < kSpan ? QRESULT{vfileErrEOF} : QRESULT{pdfErrNoHeader};
  }
  *header_offset = header_offset_;
  return kOk;
}

// Makes file offset start the data position 0, with the window reaching to the file's end. A
// header at 100 in a file of 5000 bytes gives a data size of 4900. The file must be open, and
// calling this again moves the existing window, which is also how appended bytes become visible.
QRESULT DPDFFileStream::SetBaseOffset(int32_t start) {
  if (start < 0) return generalErrInvalidParameter;
  uint8_t open = 0;
  IsOpen(&open);
  if (!open) return vfileErrInitError;
  uint32_t size = 0;
  QRESULT result = GetSize(&size);
  if (result != kOk) return result;
  // Data positions are int32_t, so a file whose size does not fit is refused before the casts
  // below.
  if (size > INT32_MAX) return pdfErrNoHeader;
  if (static_cast<uint32_t>(start) > size) start = static_cast<int32_t>(size);
  if (window_ == nullptr) {
    window_ = new (std::nothrow) VFileStream();
    if (window_ == nullptr) return generalErrMemoryError;
    result = window_->OpenRange(this, static_cast<uint32_t>(start), size, 0);
  } else {
    result = window_->SetRange(static_cast<uint32_t>(start), size);
  }
  if (result != kOk) return result;
  data_size_ = static_cast<int32_t>(size) - start;
  // The cached block is keyed by data position, and the same position may now mean another byte.
  DropCache();
  return kOk;
}

// Gives null with kOk until SetBaseOffset has made a window.
QRESULT DPDFFileStream::GetWindow(VFileStream** window) {
  if (window == nullptr) return generalErrInvalidParameter;
  *window = window_;
  return kOk;
}

QRESULT DPDFFileStream::CreateFromStream(IQrnStream* source, bool to_first_error) {
  if (source == nullptr) return generalErrInvalidParameter;
  QRESULT result = SetTempPath();
  if (result == kOk) result = Create();
  if (result == kOk) result = Open(2);
  if (result == kOk) result = SetBufferSize(kTempBufferSize);
  // Set even when a step above failed, so that the destructor still deletes what was created.
  temporary_copy_ = 1;
  // Decoded data has no header of its own; a known offset of 0 keeps FindHeader from searching for
  // one.
  header_offset_ = 0;
  if (result == kOk) result = CopyFromStream(source, to_first_error);
  if (result == kOk) result = SetBaseOffset(0);
  return result;
}

QRESULT DPDFFileStream::AppendStream(IQrnStream* source, bool to_first_error) {
  if (source == nullptr) return generalErrInvalidParameter;
  QRESULT result = source->Seek(0, 0);
  if (result == kOk) result = CopyFromStream(source, to_first_error);
  if (result == kOk) result = SetBaseOffset(0);
  return result;
}

// Copies in chunks of up to 4096 bytes, asking for the size on each pass because a source may not
// know it. With a size of 10000 the passes start at 0, 4096 and 8192, and the last one asks for
// 1808 bytes. With an unknown size the copy goes on until a read gives nothing.
QRESULT DPDFFileStream::CopyFromStream(IQrnStream* source, bool to_first_error) {
  if (source == nullptr) return generalErrInvalidParameter;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kCopyChunk]);
  if (!buffer) return generalErrMemoryError;
  uint32_t position = 0;
  uint32_t last_read = 0;
  // The cap covers everything the file holds, so that joined pieces stay under it too.
  uint32_t held = 0;
  GetSize(&held);
  uint32_t known_size = 0;
  bool last_pass = false;
  QRESULT result = kOk;
  while (!last_pass) {
    position += last_read;
    std::memset(buffer.get(), 0, kCopyChunk);
    uint32_t size = 0;
    uint32_t chunk = kCopyChunk;
    result = source->GetSize(&size);
    if (result == kOk) {
      known_size = size;
      if (position >= size) break;
      if (position + kCopyChunk >= size) {
        chunk = size - position;
        last_pass = true;
      }
    } else if (result != streamErrSizeUnknown) {
      return result;
    }
    result = kOk;
    // Tested before each chunk, in 64 bits so that the sum cannot wrap.
    if (uint64_t{held} + position >= kMaxCopySize) return generalErrMemoryError;
    uint32_t got = 0;
    uint32_t written = 0;
    result = source->Seek(static_cast<int32_t>(position), 0);
    if (result == kOk) result = source->Read(chunk, buffer.get(), &got);
    // Running out of memory says nothing about the source's data, so it is still reported as an
    // error and not taken as the end.
    if (result != kOk && to_first_error && result != generalErrMemoryError) {
      result = kOk;
      got = 0;
      last_pass = true;
    }
    if (result == kOk && got > 0) result = Seek(2, 0);
    if (result == kOk && got > 0) result = Write(got, buffer.get(), &written);
    if (result != kOk) return result;
    // A source that gives nothing more has ended, whatever its size said.
    if (got == 0) break;
    last_read = got;
  }
  // A space follows each copied piece so that the last token of one stream does not run into the
  // first of the next. A source that is empty and says so adds nothing.
  if (known_size != 0 || position + last_read > 0) {
    uint32_t written = 0;
    uint8_t space = ' ';
    result = Seek(2, 0);
    if (result == kOk) result = Write(1, &space, &written);
  }
  return result;
}

QRESULT DPDFFileStream::FillCache(int32_t block) {
  // The block is marked empty first, so a failed read cannot leave old bytes under a new position.
  cache_start_ = -1;
  cache_count_ = 0;
  if (window_ == nullptr) return vfileErrInitError;
  uint32_t got = 0;
  // The last block may be partial: with 1000 bytes of data, block 512 asks for 488.
  uint32_t wanted = static_cast<uint32_t>(std::min(kCacheSize, data_size_ - block));
  QRESULT result = window_->Seek(block, 0);
  if (result == kOk) result = window_->Read(wanted, cache_, &got);
  if (result != kOk) return result;
  cache_start_ = block;
  cache_count_ = static_cast<int32_t>(std::min(got, wanted));
  return kOk;
}

// Absence is told by present, not by the result code: outside the data the call succeeds and
// leaves byte untouched. Callers must therefore test present before using the byte.
QRESULT DPDFFileStream::GetByte(int32_t position, uint8_t* byte, uint8_t* present) {
  *present = 0;
  if (position < 0 || position >= data_size_) return kOk;
  if (cache_start_ < 0 || position < cache_start_ || position >= cache_start_ + cache_count_) {
    // Blocks start at multiples of 512, so position 1300 loads the block at 1024.
    QRESULT result = FillCache(position - position % kCacheSize);
    if (result != kOk) return result;
    if (position >= cache_start_ + cache_count_) return kOk;
  }
  *byte = cache_[position - cache_start_];
  *present = 1;
  return kOk;
}

QRESULT DPDFFileStream::ReadAt(int32_t position, uint32_t count, void* buffer, uint32_t* read) {
  if (buffer == nullptr || read == nullptr) return generalErrInvalidParameter;
  *read = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  // Short reads come from the cache; long ones go to the window directly.
  if (count > static_cast<uint32_t>(kCacheSize)) {
    if (position < 0 || position >= data_size_ || window_ == nullptr) return kOk;
    // Clipped to the data's end: 600 bytes asked for at 1500 of 2000 become 500.
    uint32_t wanted = std::min(count, static_cast<uint32_t>(data_size_ - position));
    QRESULT result = window_->Seek(position, 0);
    if (result == kOk) result = window_->Read(wanted, out, read);
    if (*read > wanted) *read = wanted;
    return result;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t present = 0;
    QRESULT result = GetByte(position + static_cast<int32_t>(i), out + i, &present);
    if (result != kOk) return result;
    if (!present) break;
    *read = i + 1;
  }
  return kOk;
}

// Looks for the nearest byte whose class is in the mask, leaving out the start position itself;
// pass -1 to include byte 0 going forwards. Finding nothing is not an error: found is then the
// data size going forwards or -1 going backwards, and byte is 0.
QRESULT DPDFFileStream::Scan(int32_t mask, uint8_t backwards, int32_t position, uint8_t* byte,
                             int32_t* found) {
  *found = kUnknown;
  if (byte != nullptr) *byte = 0;
  if (!backwards) {
    // Widened to 64 bits so that stepping off the largest or smallest int32_t position does not
    // overflow.
    int64_t p = static_cast<int64_t>(position) + 1;
    if (p < 0) p = 0;
    for (; p < data_size_; ++p) {
      uint8_t b = 0;
      uint8_t present = 0;
      QRESULT result = GetByte(static_cast<int32_t>(p), &b, &present);
      if (result != kOk) return result;
      if (!present) break;
      if (ClassOf(b) & mask) {
        if (byte != nullptr) *byte = b;
        *found = static_cast<int32_t>(p);
        return kOk;
      }
    }
    *found = data_size_;
    return kOk;
  }
  int64_t p = static_cast<int64_t>(position) - 1;
  if (p >= data_size_) p = data_size_ - 1;
  for (; p >= 0; --p) {
    uint8_t b = 0;
    uint8_t present = 0;
    QRESULT result = GetByte(static_cast<int32_t>(p), &b, &present);
    if (result != kOk) return result;
    if (present && (ClassOf(b) & mask)) {
      if (byte != nullptr) *byte = b;
      *found = static_cast<int32_t>(p);
      return kOk;
    }
  }
  *found = -1;
  return kOk;
}

QRESULT DPDFFileStream::ReadToken(int32_t mask, uint8_t backwards, int32_t position,
                                  uint8_t* byte, int32_t* found) {
  if (byte == nullptr || found == nullptr) return generalErrInvalidParameter;
  return Scan(mask, backwards, position, byte, found);
}

// A comment is skipped by going to its line end and scanning on from there. For "%a", a line feed
// and "/B", a start of -1 meets '%' at 0, the line end at 2 and returns the slash at 3. A comment
// that runs to the data's end leaves byte 0, which ends the loop.
QRESULT DPDFFileStream::NextToken(int32_t position, uint8_t* byte, int32_t* found) {
  QRESULT result = ReadToken(kClassNotWhite, 0, position, byte, found);
  while (result == kOk && *byte == '%') {
    int32_t line_end = 0;
    result = FindLineEnd(*found, &line_end);
    if (result == kOk) result = ReadToken(kClassNotWhite, 0, line_end, byte, found);
  }
  return result;
}

QRESULT DPDFFileStream::SkipToClass(int32_t mask, uint8_t backwards, int32_t position,
                                    int32_t* found) {
  if (found == nullptr) return generalErrInvalidParameter;
  return Scan(mask, backwards, position, nullptr, found);
}

// Compares only the keyword's own length, so "obj" also matches the start of "object"; a caller
// that needs a whole word must check the byte after it. Data that ends inside the keyword is no
// match, not an error.
QRESULT DPDFFileStream::MatchAt(int32_t position, const char* keyword, uint8_t* match) {
  if (keyword == nullptr || match == nullptr) return generalErrInvalidParameter;
  *match = 0;
  for (int32_t i = 0; keyword[i] != 0; ++i) {
    uint8_t b = 0;
    uint8_t present = 0;
    QRESULT result = GetByte(position + i, &b, &present);
    if (result != kOk) return result;
    if (!present || b != static_cast<uint8_t>(keyword[i])) return kOk;
  }
  *match = 1;
  return kOk;
}

QRESULT DPDFFileStream::ByteIs(int32_t position, uint8_t value, uint8_t* match) {
  if (match == nullptr) return generalErrInvalidParameter;
  uint8_t b = 0;
  uint8_t present = 0;
  QRESULT result = GetByte(position, &b, &present);
  *match = present && b == value;
  return result;
}

// Unlike Scan, this tests the start position too, so a position already on a line end is returned
// unchanged. Without a line end the result is the data size.
QRESULT DPDFFileStream::FindLineEnd(int32_t position, int32_t* found) {
  if (found == nullptr) return generalErrInvalidParameter;
  for (int32_t p = position < 0 ? 0 : position; p < data_size_; ++p) {
    uint8_t b = 0;
    uint8_t present = 0;
    QRESULT result = GetByte(p, &b, &present);
    if (result != kOk) return result;
    if (!present) break;
    if (b == 13 || b == 10) {
      *found = p;
      return kOk;
    }
  }
  *found = data_size_;
  return kOk;
}

QRESULT DPDFFileStream::NextLineStart(int32_t position, int32_t* found) {
  if (found == nullptr) return generalErrInvalidParameter;
  int32_t end = 0;
  QRESULT result = FindLineEnd(position, &end);
  if (result != kOk) return result;
  uint8_t is_cr = 0;
  uint8_t then_lf = 0;
  result = ByteIs(end, 13, &is_cr);
  if (result == kOk && is_cr) result = ByteIs(end + 1, 10, &then_lf);
  if (result != kOk) return result;
  *found = end >= data_size_ ? end : end + (is_cr && then_lf ? 2 : 1);
  return kOk;
}

}  // namespace pdf
