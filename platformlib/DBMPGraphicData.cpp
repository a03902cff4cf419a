// DBMPGraphicData: device-independent bitmap rows from a stream, palette and RLE decoding.
#include "platformlib/DBMPGraphicData.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "common/Utilities.h"
#include "platformlib/GraphicsErrors.h"

namespace platformlib {

namespace {
// Larger headers (the version 4 and 5 layouts) begin with the 40-byte one.
constexpr uint32_t kMaxInfoHeaderSize = 1024;
// This also bounds the stack buffer in ReadPalette, which holds 256 entries of 4 bytes. Neither
// source of the palette size can exceed it: CheckHeader refuses a larger colour count, and the
// size implied by the depth is at most 1 << 8.
constexpr uint32_t kMaxPaletteSize = 256;
constexpr uint32_t kMaskBytes = 12;
}  // namespace

DBMPGraphicData::~DBMPGraphicData() {
  if (stream_ != nullptr) stream_->Release();
  delete[] palette_;
  delete[] row_buffer_;
}

// Takes a reference on the stream and copies the first 40 header bytes into header_ without
// judging them; CheckHeader does that when ReadPalette runs. The stream is left right behind those
// 40 bytes, and ReadPalette reads on from there, so nothing may move it in between.
QRESULT DBMPGraphicData::Open(IQrnStream* stream, bool with_file_header) {
  if (stream == nullptr) return generalErrInvalidParameter;
  // The new reference is taken before the old one is dropped, so opening the same stream again
  // cannot destroy it.
  stream->AddRef();
  if (stream_ != nullptr) stream_->Release();
  stream_ = stream;
  header_start_ = with_file_header ? kFileHeaderSize : 0;
  QRESULT result = stream_->Seek(static_cast<int32_t>(header_start_), 0);
  if (result != kOk) return result;
  uint8_t bytes[kInfoHeaderSize];
  uint32_t read = 0;
  result = stream_->Read(kInfoHeaderSize, bytes, &read);
  if (result != kOk) return result;
  if (read != kInfoHeaderSize) return graphicsErrUnknownError;
  header_.header_size = ReadLE32(bytes);
  header_.width = static_cast<int32_t>(ReadLE32(bytes + 4));
  header_.height = static_cast<int32_t>(ReadLE32(bytes + 8));
  header_.planes = ReadLE16(bytes + 12);
  header_.bit_count = ReadLE16(bytes + 14);
  header_.compression = ReadLE32(bytes + 16);
  header_.image_size = ReadLE32(bytes + 20);
  header_.x_resolution = static_cast<int32_t>(ReadLE32(bytes + 24));
  header_.y_resolution = static_cast<int32_t>(ReadLE32(bytes + 28));
  header_.colours_used = ReadLE32(bytes + 32);
  header_.colours_important = ReadLE32(bytes + 36);
  return kOk;
}

QRESULT DBMPGraphicData::CheckHeader() const {
  const BitmapInfoHeader& h = header_;
  if (h.header_size < kInfoHeaderSize || h.header_size > kMaxInfoHeaderSize) {
    return graphicsErrUnsupportedDepth;
  }
  // ReadPalette and ReadRow cast the width to unsigned, so a negative one must stop here. A width
  // of 0 passes and gives empty rows.
  if (h.width < 0 || h.width > kMaxPictureDimension || h.height > kMaxPictureDimension) {
    return graphicsErrUnknownError;
  }
  // Top-down bitmaps (negative height) would come out upside down through the row order.
  if (h.height < 0) return graphicsErrUnsupportedDepth;
  switch (h.bit_count) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return graphicsErrUnsupportedDepth;
  }
  switch (h.compression) {
    case kCompressionRGB:
      break;
    case kCompressionRLE8:
      if (h.bit_count != 8) return graphicsErrUnsupportedDepth;
      break;
    case kCompressionRLE4:
      if (h.bit_count != 4) return graphicsErrUnsupportedDepth;
      break;
    case kCompressionBitFields:
      if (h.bit_count != 16 && h.bit_count != 32) return graphicsErrUnsupportedDepth;
      break;
    default:
      return graphicsErrUnsupportedDepth;
  }
  if (h.colours_used > kMaxPaletteSize) return graphicsErrUnknownError;
  return kOk;
}

// Second step after Open, needed before any row is read: it checks the header, loads masks and
// palette and allocates the row buffer. Everything is read in sequence, and row decoding starts
// wherever the stream stands afterwards, directly behind the palette.
QRESULT DBMPGraphicData::ReadPalette(ICanvas* canvas) {
  if (stream_ == nullptr) return generalErrNotInitialized;
  QRESULT result = CheckHeader();
  if (result != kOk) return result;
  uint32_t read = 0;
  uint32_t after_header = header_start_ + kInfoHeaderSize;
  if (header_.compression == kCompressionBitFields) {
    uint8_t bytes[kMaskBytes];
    result = stream_->Read(kMaskBytes, bytes, &read);
    if (result != kOk) return result;
    if (read != kMaskBytes) return graphicsErrUnknownError;
    for (int i = 0; i < 3; i++) masks_[i] = ReadLE32(bytes + 4 * i);
    // after_header follows the stream position, so that the seek below happens only when header
    // bytes are left over.
    after_header += kMaskBytes;
    // Headers of the later layouts carry an alpha mask after the three colour masks.
    if (header_.header_size >= kInfoHeaderSize + kMaskBytes + 4) {
      result = stream_->Read(4, bytes, &read);
      if (result != kOk) return result;
      if (read != 4) return graphicsErrUnknownError;
      alpha_mask_ = ReadLE32(bytes);
      after_header += 4;
    }
  }
  // With a header size of 124 and bit fields, 40 + 12 + 4 = 56 bytes are consumed and the seek
  // skips the other 68. With a size of 40 the masks lie behind the header, the position is already
  // 52, and seeking back would read them as palette entries.
  if (header_start_ + header_.header_size > after_header) {
    result = stream_->Seek(static_cast<int32_t>(header_start_ + header_.header_size), 0);
    if (result != kOk) return result;
  }

  palette_size_ = header_.colours_used;
  // A colour count of 0 means the full palette for the depth, for example 16 entries at 4 bits.
  // From 16 bits up, pixels carry their own colours and no palette is assumed.
  if (palette_size_ == 0 && header_.bit_count < 16) palette_size_ = 1u << header_.bit_count;
  if (palette_size_ > 0) {
    palette_ = new (std::nothrow) QColor[palette_size_];
    if (palette_ == nullptr) return graphicsErrMemoryError;
    uint8_t bytes[kMaxPaletteSize * 4];
    result = stream_->Read(palette_size_ * 4, bytes, &read);
    if (result != kOk) return result;
    if (read != palette_size_ * 4) return graphicsErrUnknownError;
    for (uint32_t i = 0; i < palette_size_; i++) {
      // Entries are stored as blue, green, red and a spare byte, which is dropped.
      palette_[i] = {0, bytes[4 * i + 2], bytes[4 * i + 1], bytes[4 * i]};
    }
  }
  // Two-colour bitmaps take the canvas's colours, as the system draws monochrome bitmaps.
  if (header_.bit_count == 1 && palette_size_ == 2 && canvas != nullptr) {
    QColor fore = {}, back = {};
    result = canvas->GetForeColor(&fore);
    if (result == kOk) result = canvas->GetBackColor(&back);
    if (result != kOk) return result;
    palette_[1] = {0, back.red, back.green, back.blue};
    // With equal canvas colours the picture would vanish, so entry 0 becomes the complement of the
    // background: black on black gives white for entry 0.
    if (fore.red == back.red && fore.green == back.green && fore.blue == back.blue) {
      palette_[0] = {0, static_cast<uint8_t>(~back.red), static_cast<uint8_t>(~back.green),
                     static_cast<uint8_t>(~back.blue)};
    } else {
      palette_[0] = {0, fore.red, fore.green, fore.blue};
    }
  }

  // DecodeRleRow unpacks 4-bit runs to one byte per pixel, so ReadRow must treat such rows as
  // 8-bit ones.
  pixel_bits_ = header_.compression == kCompressionRLE4 ? 8 : header_.bit_count;
  // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
  // words, 12 bytes. The product is formed in 64 bits so that it cannot wrap.
  uint64_t row_bytes = (uint64_t{pixel_bits_} * static_cast<uint32_t>(header_.width) + 31) / 32 * 4;
  row_bytes_ = static_cast<uint32_t>(row_bytes);
  delete[] row_buffer_;
  row_buffer_ = new (std::nothrow) uint8_t[row_bytes_ > 0 ? row_bytes_ : 1];
  if (row_buffer_ == nullptr) return graphicsErrMemoryError;
  return kOk;
}

// A missing byte is not an error: it sets *end and leaves *value alone, so a truncated compressed
// picture finishes with blank rows instead of failing.
QRESULT DBMPGraphicData::ReadByte(uint8_t* value, bool* end) {
  uint32_t read = 0;
  QRESULT result = stream_->Read(1, value, &read);
  if (result == kOk && read != 1) *end = true;
  return result;
}

// Pixels past the buffer are dropped but still counted, so an overlong run cannot write outside it
// and the decoder stays in step with the data.
void DBMPGraphicData::PutRlePixel(uint32_t* column, uint8_t value) {
  if (*column < row_bytes_) row_buffer_[*column] = value;
  (*column)++;
}

// Decodes up to the next end-of-line or end-of-bitmap code, not up to the picture's width. The
// caller has cleared the buffer, so pixels that are skipped or never written keep index 0.
QRESULT DBMPGraphicData::DecodeRleRow() {
  const bool rle4 = header_.compression == kCompressionRLE4;
  uint32_t column = 0;
  while (!end_of_bitmap_) {
    uint8_t count = 0;
    QRESULT result = ReadByte(&count, &end_of_bitmap_);
    if (result != kOk || end_of_bitmap_) return result;
    if (count > 0) {
      uint8_t value = 0;
      result = ReadByte(&value, &end_of_bitmap_);
      if (result != kOk || end_of_bitmap_) return result;
      for (uint32_t i = 0; i < count; i++) {
        // In 4-bit runs the two halves of the byte alternate, high half first: count 5 with value
        // 0x4A gives 4, 10, 4, 10, 4.
        PutRlePixel(&column, rle4 ? ((i & 1) ? value & 0x0F : value >> 4) : value);
      }
      continue;
    }
    uint8_t escape = 0;
    result = ReadByte(&escape, &end_of_bitmap_);
    if (result != kOk || end_of_bitmap_) return result;
    if (escape == 0) return kOk;
    if (escape == 1) {
      end_of_bitmap_ = true;
      return kOk;
    }
    if (escape == 2) {
      uint8_t dx = 0, dy = 0;
      result = ReadByte(&dx, &end_of_bitmap_);
      if (result == kOk && !end_of_bitmap_) result = ReadByte(&dy, &end_of_bitmap_);
      if (result != kOk || end_of_bitmap_) return result;
      column += dx;
      if (dy != 0) return kOk;
      continue;
    }
    // Here escape is a count of 3 to 255 literal pixels. Five 4-bit pixels take (5 + 1) / 2 = 3
    // bytes, and the odd byte count means one padding byte follows, which must be consumed or the
    // next code would be misread.
    uint32_t byte_count = rle4 ? (escape + 1u) / 2 : escape;
    uint8_t bytes[255];
    uint32_t read = 0;
    result = stream_->Read(byte_count, bytes, &read);
    if (result != kOk) return result;
    // The second condition stops at the bytes that really arrived, so a cut-off literal run still
    // shows its first pixels.
    for (uint32_t i = 0; i < escape && i / (rle4 ? 2 : 1) < read; i++) {
      PutRlePixel(&column, rle4 ? ((i & 1) ? bytes[i / 2] & 0x0F : bytes[i / 2] >> 4) : bytes[i]);
    }
    if (read != byte_count) {
      end_of_bitmap_ = true;
      return kOk;
    }
    if (byte_count & 1) {
      uint8_t padding = 0;
      result = ReadByte(&padding, &end_of_bitmap_);
      if (result != kOk) return result;
    }
  }
  return kOk;
}

// Fills row_buffer_ with the next row in stored form. A short read fails for uncompressed rows,
// whereas compressed ones end quietly through end_of_bitmap_.
QRESULT DBMPGraphicData::DecodeNextRow() {
  if (row_buffer_ == nullptr) return generalErrNotInitialized;
  if (header_.compression == kCompressionRLE8 || header_.compression == kCompressionRLE4) {
    // Past the end of the bitmap every row is blank: clear the buffer once, not per row.
    if (end_of_bitmap_ && row_blank_) return kOk;
    std::memset(row_buffer_, 0, row_bytes_);
    // Set before decoding on purpose: the row in which the end code turns up may still hold
    // pixels, so only the following call marks the buffer as blank.
    row_blank_ = end_of_bitmap_;
    return DecodeRleRow();
  }
  std::memset(row_buffer_, 0, row_bytes_);
  uint32_t read = 0;
  QRESULT result = stream_->Read(row_bytes_, row_buffer_, &read);
  if (result != kOk) return result;
  return read == row_bytes_ ? kOk : graphicsErrUnknownError;
}

// Decodes one row into a new array of width colours, which passes to the caller and is to be freed
// with delete[]. On failure *row is left unchanged.
QRESULT DBMPGraphicData::ReadRow(QColor** row, const QColor* transparent) {
  if (row == nullptr) return generalErrInvalidParameter;
  QRESULT result = DecodeNextRow();
  if (result != kOk) return result;
  const uint32_t width = static_cast<uint32_t>(header_.width);
  QColor* pixels = new (std::nothrow) QColor[width > 0 ? width : 1]();
  if (pixels == nullptr) return graphicsErrMemoryError;
  // A palette may be shorter than the depth allows, so indices beyond it give a zero colour
  // instead of reading past the array.
  auto entry = [this](uint32_t index) {
    return index < palette_size_ ? palette_[index] : QColor{0, 0, 0, 0};
  };
  if (end_of_bitmap_ && row_blank_) {
    // A blank row past the end of a compressed bitmap: entry 0 throughout, nothing to decode.
    QColor blank = {};
    RemainingRowsAreUniform(&blank, transparent);
    std::fill(pixels, pixels + width, blank);
    *row = pixels;
    return kOk;
  }
  const uint8_t* b = row_buffer_;
  for (uint32_t i = 0; i < width; i++) {
    QColor& p = pixels[i];
    switch (pixel_bits_) {
      case 1:
        // The leftmost pixel is the highest bit: pixel 10 is bit 5 of byte 1.
        p = entry((b[i >> 3] >> (7 - (i & 7))) & 1);
        break;
      case 4:
        p = entry((i & 1) ? b[i >> 1] & 0x0F : b[i >> 1] >> 4);
        break;
      case 8:
        p = entry(b[i]);
        break;
      case 16: {
        uint32_t v = ReadLE16(b + 2 * i);
        // Five bits are widened to eight by repeating the top three below them, so 31 becomes 255
        // and 16 becomes 132; a plain shift would leave full blue at 248.
        uint8_t blue = static_cast<uint8_t>(((v << 3) & 0xF8) | ((v >> 2) & 7));
        if (header_.compression == kCompressionBitFields) {
          p = {0, static_cast<uint8_t>(((v >> 8) & 0xF8) | ((v >> 13) & 7)),
               static_cast<uint8_t>(((v >> 3) & 0xFC) | ((v >> 9) & 3)), blue};
        } else {
          p = {0, static_cast<uint8_t>(((v >> 7) & 0xF8) | ((v >> 12) & 7)),
               static_cast<uint8_t>(((v >> 2) & 0xF8) | ((v >> 7) & 7)), blue};
        }
        break;
      }
      case 24:
        p = {0, b[3 * i + 2], b[3 * i + 1], b[3 * i]};
        break;
      case 32:
        // The fourth byte is alpha (255 opaque) only where the header has an alpha mask for it;
        // elsewhere it is a spare byte that writers fill with 0 or 255 alike.
        p = {alpha_mask_ == kAlphaMask ? static_cast<uint8_t>(255 - b[4 * i + 3]) : uint8_t{0},
             b[4 * i + 2], b[4 * i + 1], b[4 * i]};
        break;
      default:
        break;
    }
    KeyTransparentPixel(&p, transparent);
  }
  // Rows go out last pixel first; the drawing code turns them back.
  for (uint32_t i = 0; i < width / 2; i++) {
    QColor t = pixels[i];
    pixels[i] = pixels[width - 1 - i];
    pixels[width - 1 - i] = t;
  }
  *row = pixels;
  return kOk;
}

// Lets a caller fill the rest of the picture with one colour. It can be true only for compressed
// bitmaps, as only their decoder sets end_of_bitmap_; when false, *pixel is not written. Palette
// entry 0 matches the index 0 of a cleared buffer.
bool DBMPGraphicData::RemainingRowsAreUniform(QColor* pixel, const QColor* transparent) {
  // After the end of the bitmap no more data is read: the rows to come are blank.
  if (!end_of_bitmap_) return false;
  *pixel = palette_size_ > 0 ? palette_[0] : QColor{0, 0, 0, 0};
  KeyTransparentPixel(pixel, transparent);
  return true;
}

QRESULT DBMPGraphicData::SkipRows(uint32_t count) {
  // Past the end of a compressed bitmap the rows are blank already: nothing to decode.
  if (end_of_bitmap_ && row_blank_) return kOk;
  // Rows are decoded even when unwanted, because the length of a compressed row is known only once
  // its end code is found.
  for (uint32_t i = 0; i < count; i++) {
    QRESULT result = DecodeNextRow();
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DBMPGraphicData::GetInfo(int32_t* height, int32_t* width, int32_t* third) {
  if (height != nullptr) *height = header_.height;
  if (width != nullptr) *width = header_.width;
  // This is the count as written in the header, so it is 0 where ReadPalette derived the palette
  // size from the depth.
  if (third != nullptr) *third = static_cast<int32_t>(header_.colours_used);
  return kOk;
}

}  // namespace platformlib
