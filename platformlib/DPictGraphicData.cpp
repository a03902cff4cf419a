// DPictGraphicData: PICT pixel-map rows, unpacked or PackBits, to 4-byte pixels.
#include "platformlib/DPictGraphicData.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "common/GeneralErrors.h"
#include "platformlib/GraphicsErrors.h"

namespace platformlib {

namespace {
constexpr uint16_t kPackNone = 1;
constexpr uint16_t kPackDropPad = 2;
// Rows shorter than this are stored unpacked whatever the pack type says.
constexpr uint32_t kMinPackedRowBytes = 8;
// Up to this row size a packed row's length is stored in one byte, above it in two.
constexpr uint32_t kMaxOneByteCount = 250;
}  // namespace

// Reads the parts in the order they are stored: header, colour table, source and destination
// rectangles, mode word, region. Each part must be consumed in full even where its value is
// unused, because the rows follow directly and are read from wherever the reader stands.
QRESULT DPictGraphicData::Open(bool skip_base_address, bool has_colour_table, bool has_mode_word,
                               bool has_region, PictReader* reader) {
  if (reader == nullptr) return generalErrInvalidParameter;
  reader_ = reader;
  rows_delivered_ = 0;
  QRESULT result = reader_->ReadPixMapHeader(&header_, skip_base_address);
  if (result != kOk) return result;
  colour_table_.Clear();
  has_colour_table_ = false;
  // The flag in the row bytes tells a pixel map from a plain bit map.
  if ((header_.row_bytes & PictReader::kPixMapFlag) == 0) {
    // A one-bit bit map: no colour table follows; 0 bits are white, 1 bits black.
    header_.pixel_size = 1;
    // The size is the highest index, not the number of entries, so 1 goes with two entries; Entry
    // relies on this.
    colour_table_.size = 1;
    colour_table_.entries = new (std::nothrow) PictColourEntry[2];
    if (colour_table_.entries == nullptr) return graphicsErrMemoryError;
    colour_table_.entries[0] = {0, 0xFFFF, 0xFFFF, 0xFFFF};
    colour_table_.entries[1] = {1, 0, 0, 0};
    has_colour_table_ = true;
  } else if (has_colour_table) {
    result = reader_->ReadColourTable(&colour_table_);
    if (result != kOk) return result;
    has_colour_table_ = true;
  }
  result = reader_->ReadRect(&source_);
  if (result == kOk) result = reader_->ReadRect(&destination_);
  if (result == kOk && has_mode_word) result = reader_->ReadWord(&mode_);
  if (result == kOk && has_region) {
    uint16_t size = 0;
    result = reader_->ReadWord(&size);
    // The region's size includes its own two bytes: a size of 10 leaves 8 to skip.
    if (result == kOk && size > 2) result = reader_->Skip(size - 2);
  }
  if (result != kOk) return result;
  // The refusal comes after the header has been consumed, so the reader stands at the first row
  // and the skip methods, which know this pack type, can still pass over the data.
  if (header_.pack_type == kPackDropPad) return graphicsErrUnsupportedDepth;
  const QRect& b = header_.bounds;
  if (b.width < 0 || b.height < 0 || b.width > kMaxPictureDimension ||
      b.height > kMaxPictureDimension) {
    return graphicsErrUnknownError;
  }
  // Rows narrower than their pixels would be read from no data at all, one after another.
  const uint32_t bits = header_.pixel_size == 32 ? 24 : header_.pixel_size;
  // Ten pixels of 4 bits are 40 bits and need at least 5 row bytes.
  if (RowBytes() < (uint64_t{static_cast<uint32_t>(b.width)} * bits + 7) / 8) {
    return graphicsErrUnknownError;
  }
  return kOk;
}

QRESULT DPictGraphicData::GetInfo(int32_t* height, int32_t* width, int32_t* third) {
  if (height != nullptr) *height = header_.bounds.height;
  if (width != nullptr) *width = header_.bounds.width;
  if (third != nullptr) *third = header_.pixel_size;
  return kOk;
}

// The width of the count depends on the unpacked row size, not on the count itself: 250 row bytes
// have a one-byte count, 251 a two-byte one. A wrong choice would put every later read out of
// step.
QRESULT DPictGraphicData::ReadPackedByteCount(uint32_t* count) {
  QRESULT result;
  if (RowBytes() <= kMaxOneByteCount) {
    uint8_t byte = 0;
    result = reader_->ReadByte(&byte);
    *count = byte;
  } else {
    uint16_t word = 0;
    result = reader_->ReadWord(&word);
    *count = word;
  }
  return result;
}

// PackBits in units of 1 or 2 bytes: a flag f >= 128 repeats the next unit 257 - f times,
// f < 128 copies f + 1 units.  Output past out_size is dropped; input stops at the count.
QRESULT DPictGraphicData::ReadPackedRow(uint8_t* out, uint32_t out_size, uint32_t unit) {
  // Bytes still unread of this row. With unit 1, the five bytes FE 07 01 03 04 unpack to 07 07 07
  // 03 04: flag 254 repeats 07 three times, flag 1 copies two units.
  uint32_t left = 0;
  QRESULT result = ReadPackedByteCount(&left);
  if (result != kOk) return result;
  uint32_t at = 0;
  // Room for the longest copy run, 128 units of 2 bytes.
  uint8_t bytes[128 * 2];
  while (left > 0) {
    uint8_t flag = 0;
    result = reader_->ReadByte(&flag);
    if (result != kOk) return result;
    left--;
    if (flag >= 128) {
      // Too little is left for a whole unit. The rest is skipped so that the reader stands at the
      // next row, and the output not reached keeps the zeros its caller allocated.
      if (left < unit) return reader_->Skip(static_cast<int32_t>(left));
      result = reader_->ReadBytes(unit, bytes);
      if (result != kOk) return result;
      left -= unit;
      for (uint32_t n = 257 - flag; n > 0; n--) {
        for (uint32_t k = 0; k < unit; k++, at++) {
          if (at < out_size) out[at] = bytes[k];
        }
      }
    } else {
      // A run cannot take more than the row has left, and then only whole units: flag 3 with unit
      // 2 asks for 8 bytes, but with 5 left it takes 4.
      uint32_t take = std::min((flag + 1u) * unit, left);
      take -= take % unit;
      if (take == 0) return reader_->Skip(static_cast<int32_t>(left));
      result = reader_->ReadBytes(take, bytes);
      if (result != kOk) return result;
      left -= take;
      for (uint32_t k = 0; k < take; k++, at++) {
        if (at < out_size) out[at] = bytes[k];
      }
    }
  }
  return kOk;
}

// The table's size is itself a valid index, hence the comparison with > only. Other indexes, or a
// missing table, give opaque black. The low byte of each channel is kept, so 0xFFFF becomes 255.
QColor DPictGraphicData::Entry(uint32_t index) const {
  if (index > colour_table_.size || colour_table_.entries == nullptr) return {0, 0, 0, 0};
  const PictColourEntry& e = colour_table_.entries[index];
  return {0, static_cast<uint8_t>(e.red), static_cast<uint8_t>(e.green),
          static_cast<uint8_t>(e.blue)};
}

QRESULT DPictGraphicData::ReadIndexedRow(QColor* pixels) {
  if (header_.pack_type != 0 && header_.pack_type != kPackNone) return graphicsErrUnsupportedDepth;
  if (!has_colour_table_) return graphicsErrUnsupportedDepth;
  const uint32_t row_bytes = RowBytes();
  // Zeroed, so that pixels a short packed row does not reach use index 0.
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[row_bytes + 1]());
  if (!data) return graphicsErrMemoryError;
  // Rows are stored plainly if they are very short, if the pack type says so, or if rows_unpacked_
  // is set; otherwise they start with a byte count.
  QRESULT result =
      (row_bytes < kMinPackedRowBytes || header_.pack_type == kPackNone || rows_unpacked_)
          ? reader_->ReadBytes(row_bytes, data.get())
          : ReadPackedRow(data.get(), row_bytes, 1);
  if (result != kOk) return result;
  const uint32_t bits = header_.pixel_size;
  const uint32_t per_byte = 8 / bits;
  const uint32_t mask = (1u << bits) - 1;
  const uint32_t width = static_cast<uint32_t>(header_.bounds.width);
  for (uint32_t i = 0; i < width && i / per_byte < row_bytes; i++) {
    // The leftmost pixel sits in the highest bits. With 2 bits, pixel 5 is the second in byte 1
    // and is shifted down by 8 - 2 * 2 = 4.
    uint32_t shift = 8 - bits * (i % per_byte + 1);
    pixels[i] = Entry((data[i / per_byte] >> shift) & mask);
  }
  return kOk;
}

QRESULT DPictGraphicData::ReadDirect16Row(QColor* pixels) {
  if (header_.pack_type != 3) return graphicsErrUnsupportedDepth;
  const uint32_t width = static_cast<uint32_t>(header_.bounds.width);
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[2 * width + 2]());
  if (!data) return graphicsErrMemoryError;
  // The unit is 2, so that repeat runs repeat whole pixels and not single bytes.
  QRESULT result = ReadPackedRow(data.get(), 2 * width, 2);
  if (result != kOk) return result;
  for (uint32_t i = 0; i < width; i++) {
    // High byte first, with five bits per channel: red in bits 10 to 14, green in 5 to 9, blue in
    // 0 to 4.
    uint32_t v = (uint32_t{data[2 * i]} << 8) | data[2 * i + 1];
    // Each shift puts the channel's five bits at the top of a byte and the cast drops what lies
    // above. The three low bits of red and green come from the channel below: 0x7FFF gives 255,
    // 255, 248 and 0x7C00 gives 248, 0, 0.
    pixels[i] = {0, static_cast<uint8_t>(v >> 7), static_cast<uint8_t>(v >> 2),
                 static_cast<uint8_t>(v << 3)};
  }
  return kOk;
}

QRESULT DPictGraphicData::ReadDirect32Row(QColor* pixels) {
  if (header_.pack_type != 4) return graphicsErrUnsupportedDepth;
  const uint32_t width = static_cast<uint32_t>(header_.bounds.width);
  // Four components are alpha, red, green, blue; three are red, green, blue.
  const uint32_t planes = header_.component_count == 4 ? 4 : 3;
  // A row holds whole planes one after another, not pixels. With four planes and width 10, alpha
  // fills the first 10 bytes, red starts at 10, green at 20 and blue at 30.
  const uint32_t first = planes - 3;
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[planes * width + 1]());
  if (!data) return graphicsErrMemoryError;
  QRESULT result = ReadPackedRow(data.get(), planes * width, 1);
  if (result != kOk) return result;
  const uint8_t* red = data.get() + first * width;
  for (uint32_t i = 0; i < width; i++) {
    pixels[i] = {0, red[i], red[width + i], red[2 * width + i]};
  }
  return kOk;
}

// Rows come straight from the reader in stored order and are not checked against the height, so
// the caller must stop there. The returned array belongs to the caller, who frees it with
// delete[].
QRESULT DPictGraphicData::ReadRow(QColor** row, const QColor* transparent) {
  if (row == nullptr) return generalErrInvalidParameter;
  if (reader_ == nullptr) return generalErrNotInitialized;
  const uint32_t width = static_cast<uint32_t>(header_.bounds.width);
  std::unique_ptr<QColor[]> pixels(new (std::nothrow) QColor[width > 0 ? width : 1]());
  // Counted before anything can fail, so SkipRemainingRows leaves out a row whose decoding failed.
  rows_delivered_++;
  if (!pixels) return graphicsErrMemoryError;
  QRESULT result;
  switch (header_.pixel_size) {
    case 1:
    case 2:
    case 4:
    case 8:
      result = ReadIndexedRow(pixels.get());
      break;
    case 16:
      result = ReadDirect16Row(pixels.get());
      break;
    case 32:
      result = ReadDirect32Row(pixels.get());
      break;
    default:
      result = graphicsErrUnknownError;
      break;
  }
  if (result != kOk) return result;
  for (uint32_t i = 0; i < width; i++) KeyTransparentPixel(&pixels[i], transparent);
  *row = pixels.release();
  return kOk;
}

// Moves past rows without unpacking them: a packed row needs only its byte count read. The cases
// must agree with the row readers on how a row is stored, or the reader ends up in the middle of
// one.
QRESULT DPictGraphicData::SkipRows(uint32_t count) {
  if (reader_ == nullptr) return generalErrNotInitialized;
  const uint32_t row_bytes = RowBytes();
  for (uint32_t i = 0; i < count; i++) {
    rows_delivered_++;
    QRESULT result;
    uint32_t skip = 0;
    if (header_.pack_type == kPackNone ||
        ((row_bytes < kMinPackedRowBytes || rows_unpacked_) && header_.pack_type == 0)) {
      skip = row_bytes;
      result = kOk;
    } else if (header_.pack_type == kPackDropPad) {
      // This pack type leaves out one byte in four, so 40 row bytes are stored as 30.
      skip = row_bytes * 3 / 4;
      result = kOk;
    } else if (header_.pack_type == 0 || header_.pack_type == 3 || header_.pack_type == 4) {
      result = ReadPackedByteCount(&skip);
    } else {
      result = graphicsErrUnknownError;
    }
    if (result == kOk) result = reader_->Skip(static_cast<int32_t>(skip));
    if (result != kOk) return result;
  }
  return kOk;
}

// Brings the reader to the end of the pixel data after some rows have been read; with all rows
// delivered it does nothing.
QRESULT DPictGraphicData::SkipRemainingRows() {
  uint32_t height = static_cast<uint32_t>(std::max(header_.bounds.height, 0));
  return rows_delivered_ < height ? SkipRows(height - rows_delivered_) : kOk;
}

// Passes over the full height whatever has been delivered, so it must be called before the first
// row is read; SkipRemainingRows serves afterwards.
QRESULT DPictGraphicData::SkipAllRows() {
  if (reader_ == nullptr) return generalErrNotInitialized;
  const uint32_t height = static_cast<uint32_t>(std::max(header_.bounds.height, 0));
  const uint64_t row_bytes = RowBytes();
  // Rows of one fixed size can be passed over in a single step. Others go through SkipRows,
  // including the very short ones of pack type 0, which it recognises itself.
  if (header_.pack_type == kPackNone || header_.pack_type == kPackDropPad ||
      (rows_unpacked_ && header_.pack_type == 0)) {
    uint64_t total = row_bytes * height;
    if (header_.pack_type == kPackDropPad) total = total * 3 / 4;
    rows_delivered_ += height;
    return reader_->Skip(static_cast<int32_t>(total));
  }
  return SkipRows(height);
}

}  // namespace platformlib
