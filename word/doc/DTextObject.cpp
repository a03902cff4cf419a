/*
 * Reads the document's characters by byte position and adds new ones behind the existing stream.
 * ReadText picks one of three caches for a position: opened_ for the text range given to Init,
 * append_ for the current append region, read_ for the rest; AppendBytes then decodes the bytes.
 * AppendText starts a region when there is none or it is full, and writes at write_offset_ within
 * it. The caches share one stream, so a change of region flushes append_ and drops the window of
 * read_. Init has to succeed before text is read or added; Flush writes the caches out and trims
 * the region's unused end.
 */
#include "word/doc/DTextObject.h"

#include <algorithm>
#include <new>

#include "common/VFileErrors.h"
#include "word/model/ModelErrors.h"

namespace word {

namespace {

constexpr uint32_t kScratch = 1024;
// Even, so that a 16-bit character is not split between two reads, and below kScratch, so that a
// chunk fits the buffer.
constexpr uint32_t kChunk = 1022;
constexpr uint32_t kReadWindow = 4096;

// Windows-1252 0x80-0x9F; the five undefined bytes map to themselves.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

char16_t Cp1252ToUtf16(uint8_t byte) {
  // 0x80 gives index 0, U+20AC; bytes from 0xA0 up equal their Unicode values.
  return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : static_cast<char16_t>(byte);
}

DTextObject::DTextObject()
    : stream_(nullptr),
      registry_(nullptr),
      opened_start_(kNotSet),
      opened_end_(kNotSet),
      region_start_(0),
      region_end_(0),
      region_size_(0),
      write_offset_(kNotSet),
      scratch_(nullptr) {}

DTextObject::~DTextObject() { delete[] scratch_; }

QRESULT DTextObject::Init(const DDataObjectContext& context, DStream* stream, uint32_t fc_min,
                          uint32_t fc_mac) {
  if (stream == nullptr) return kPlatformErrNullArgument;
  stream_ = stream;
  registry_ = context.registry;
  uint32_t size = 0;
  QRESULT result = stream->GetSize(&size);
  if (result != kOk) return result;
  // A text range that runs backward or past the stream is read through the read window.
  if (fc_min < fc_mac && fc_mac <= size) {
    opened_start_ = fc_min;
    opened_end_ = fc_mac;
    result = opened_.Init(stream, context.registry, kTextOwner, fc_min, fc_mac - fc_min,
                          fc_mac - fc_min, 100);
    if (result != kOk) return result;
  }
  result = read_.Init(stream, context.registry, kTextOwner, 0, DByteCache::kOpen, kReadWindow, 100);
  if (result == kOk) {
    result = append_.Init(stream, context.registry, kTextOwner, 0, DByteCache::kOpen, 1024, 100);
  }
  if (result != kOk) return result;
  // Allocated last: a non-null scratch_ tells ReadText that the caches were set up.
  scratch_ = new (std::nothrow) uint8_t[kScratch];
  return scratch_ != nullptr ? kOk : modelErrOutOfMemory;
}

// Looks at odd offsets, the high bytes, so the buffer has to begin on a character boundary: 0x41
// 0xF0 becomes 0x41 0x00.
void DTextObject::ClearSymbolHighBytes(uint8_t* buffer, uint32_t length) {
  for (uint32_t i = 1; i < length; i += 2) {
    if (buffer[i] == 0xF0) buffer[i] = 0;
  }
}

// offset counts from the start of the cache's own range, not of the stream. On a failed or short
// read, text keeps the characters of the chunks before it.
QRESULT DTextObject::AppendBytes(DByteCache* cache, uint32_t offset, uint32_t count,
                                 bool is_unicode, std::u16string* text) {
  QRESULT result = cache->Seek(0, static_cast<int32_t>(offset));
  while (result == kOk && count != 0) {
    uint32_t chunk = count < kChunk + 1 ? count : kChunk;
    uint32_t got = chunk;
    result = cache->Read(scratch_, &got);
    if (result == kOk && got != chunk) result = vfileErrEOF;
    if (result != kOk) break;
    if (is_unicode) {
      ClearSymbolHighBytes(scratch_, chunk);
      for (uint32_t i = 0; i + 1 < chunk; i += 2) {
        char16_t c = static_cast<char16_t>(scratch_[i] | (scratch_[i + 1] << 8));
        text->push_back(c == 0 ? u'_' : c);
      }
    } else {
      for (uint32_t i = 0; i < chunk; ++i) {
        uint8_t b = scratch_[i];
        text->push_back(b == 0 ? u'_' : Cp1252ToUtf16(b));
      }
    }
    count -= chunk;
  }
  return result;
}

QRESULT DTextObject::ReadText(uint32_t fc, uint32_t byte_count, bool is_unicode,
                              std::u16string* text) {
  text->clear();
  if (scratch_ == nullptr) return modelErrBadData;
  QRESULT result = kOk;
  // Each round reads up to the edge of the range that holds fc. With an opened range of 2048 to
  // 4096, fc 4000 and 200 bytes wanted, the first round takes 96 bytes from opened_ at offset
  // 1952, and the next goes on at 4096 with 104.
  while (result == kOk && byte_count != 0) {
    DByteCache* cache = &read_;
    uint32_t base = 0;
    uint32_t available = byte_count;
    if (opened_start_ != kNotSet && fc >= opened_start_ && fc < opened_end_) {
      cache = &opened_;
      base = opened_start_;
      available = opened_end_ - fc;
    } else if (region_size_ != 0 && fc >= region_start_ && fc < region_end_) {
      cache = &append_;
      base = region_start_;
      available = region_end_ - fc;
    } else {
      // Up to the next window's start, so that each byte is read through one window.
      if (opened_start_ != kNotSet && fc < opened_start_) available = opened_start_ - fc;
      if (region_size_ != 0 && fc < region_start_) available = std::min(available, region_start_ - fc);
    }
    uint32_t take = std::min(available, byte_count);
    // A cut at a range's edge must not split a 16-bit character. Where one byte is left before the
    // edge the mask gives 0, and two bytes are taken so that the loop moves on.
    if (is_unicode && take < byte_count) take &= ~1u;
    if (take == 0) take = std::min<uint32_t>(2, byte_count);
    result = AppendBytes(cache, fc - base, take, is_unicode, text);
    fc += take;
    byte_count -= take;
  }
  return result;
}

QRESULT DTextObject::StartAppendRegion() {
  QRESULT result = append_.FlushWindow();
  // The region's bytes are read through the general window from now on; a window read while
  // the region was being written (it ran on past a read before the region) holds them old.
  if (result == kOk) result = read_.DropWindow();
  uint32_t size = 0;
  if (result == kOk) result = stream_->GetSize(&size);
  if (result != kOk) return result;
  // Fills up to a 512-byte boundary and adds a page if that is less than a page: size 1000 gives
  // 24 + 512 = 536, ending at 1536; size 1024 gives 512.
  uint32_t length = 512 - size % 512;
  if (length < 512) length += 512;
  uint32_t start = 0;
  result = stream_->Allocate(length, 0, 1, &start);
  if (result != kOk) return result;
  // Keeps 16-bit text at even stream positions, at the cost of one byte.
  if (start & 1) {
    ++start;
    --length;
  }
  region_start_ = start;
  region_end_ = start + length;
  region_size_ = length;
  write_offset_ = 0;
  result = append_.Init(stream_, registry_, kTextOwner, start, length, length, 100);
  return result;
}

// One call writes one chunk, so the caller repeats it until done is set. "ab", mark, "cd" writes 6
// bytes, sets paragraph_end and leaves "cd" in text; a chunk cut by lack of room leaves
// paragraph_end at 0.
QRESULT DTextObject::AppendText(std::u16string* text, uint32_t* fc, uint32_t* written,
                                uint8_t* done, uint8_t* paragraph_end) {
  *paragraph_end = 0;
  QRESULT result = kOk;
  // With less than two bytes left no character fits. The size is tested first because
  // write_offset_ is kNotSet without a region.
  if (region_size_ == 0 || region_size_ - write_offset_ <= 1) result = StartAppendRegion();
  if (result != kOk) return result;
  uint32_t n = static_cast<uint32_t>(text->size() * 2);
  uint32_t room = region_size_ - write_offset_;
  uint32_t chunk = std::min(n, room) & ~1u;
  uint32_t count = chunk;
  for (uint32_t i = 0; i < chunk / 2; ++i) {
    char16_t c = (*text)[i];
    if (c == 13 || c == 7) {
      count = 2 * (i + 1);
      *paragraph_end = 1;
      break;
    }
  }
  std::u16string part = text->substr(0, count / 2);
  std::basic_string<uint8_t> bytes;
  for (char16_t c : part) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  result = append_.Seek(0, static_cast<int32_t>(write_offset_));
  *fc = region_start_ + write_offset_;
  if (result == kOk && count != 0) result = append_.WriteBytes(bytes.data(), count);
  if (result != kOk) return result;
  // Moved after the write succeeds, so a failed chunk's place is used again.
  write_offset_ += count;
  *written = count;
  *done = count >= n ? 1 : 0;
  if (!*done) text->erase(0, count / 2);
  return kOk;
}

// Takes back a character only if it is the last one written: region start 4096, offset 10 and fc
// 4104 give offset 8. Any other fc changes nothing.
void DTextObject::RetractLastChar(uint32_t fc) {
  if (region_size_ != 0 && write_offset_ >= 2 && fc + 2 == region_start_ + write_offset_) {
    write_offset_ -= 2;
  }
}

QRESULT DTextObject::TrimAppendRegion() {
  if (region_size_ == 0) return kOk;
  uint32_t size = 0;
  QRESULT result = stream_->GetSize(&size);
  if (result != kOk || size != region_end_) return result;
  // Worked out first, since ForgetAppendRegion clears both values; its flush also has to come
  // before the stream is cut.
  const uint32_t cut = region_start_ + write_offset_;
  result = ForgetAppendRegion();
  if (result == kOk) result = stream_->SetSize(cut);
  return result;
}

// Leaves no region, even on failure, so the next AppendText starts a new one. The flush comes
// before read_ drops its window, so that later reads find the written bytes.
QRESULT DTextObject::ForgetAppendRegion() {
  QRESULT result = append_.FlushWindow();
  if (result == kOk) result = read_.DropWindow();
  if (result == kOk) {
    result = append_.Init(stream_, registry_, kTextOwner, 0, DByteCache::kOpen, 1024, 100);
  }
  region_size_ = 0;
  region_start_ = region_end_ = 0;
  write_offset_ = kNotSet;
  return result;
}

QRESULT DTextObject::CloseAppendRegion() {
  QRESULT result = TrimAppendRegion();
  // A region is still set here when other bytes follow it in the stream and it could not be
  // trimmed.
  if (result == kOk && region_size_ != 0) result = ForgetAppendRegion();
  return result;
}

// Keeps the append region open, unlike Flush. opened_ was set up only if Init accepted the text
// range.
QRESULT DTextObject::FlushFile() {
  QRESULT result = opened_start_ != kNotSet ? opened_.FlushWindow() : kOk;
  if (result == kOk) result = read_.FlushWindow();
  if (result == kOk) result = append_.FlushWindow();
  return result;
}

QRESULT DTextObject::Flush() {
  QRESULT result = FlushFile();
  if (result == kOk) result = TrimAppendRegion();
  return result;
}

}  // namespace word
