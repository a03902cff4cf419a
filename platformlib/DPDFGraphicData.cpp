// DPDFGraphicData: sample rows of a PDF raster picture turned into 4-byte pixels.
#include "platformlib/DPDFGraphicData.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "platformlib/GraphicsErrors.h"

namespace platformlib {

namespace {

// Ink and black add up and are capped at 255 before the inversion, without which the subtraction
// would wrap. Ink 50 with black 30 gives 175; ink 200 with black 100 is capped and gives 0.
inline uint8_t CmykChannel(uint32_t c, uint32_t k) {
  return static_cast<uint8_t>(255 - std::min<uint32_t>(255, c + k));
}

// Sample i of a row of packed samples, most significant bits first.
inline uint32_t Sample(const uint8_t* row, uint32_t i, uint32_t bits) {
  switch (bits) {
    case 8:
      return row[i];
    case 4:
      // Even samples sit in the high nibble, odd ones in the low nibble.
      return (i & 1) ? row[i >> 1] & 0x0F : row[i >> 1] >> 4;
    case 2:
      // Sample 5 is in byte 1 and is shifted down by 6 - 2 * 1 = 4 bits.
      return (row[i >> 2] >> (6 - 2 * (i & 3))) & 3;
    case 1:
      return (row[i >> 3] >> (7 - (i & 7))) & 1;
    default:
      return 0;
  }
}

}  // namespace

DPDFGraphicData::~DPDFGraphicData() {
  if (stream_ != nullptr) stream_->Release();
  delete[] row_buffer_;
}

// Checks the picture's header once, so that the row decoders can rely on its depth, size and
// palette. The stream is taken over before these checks, so a refused picture still holds its
// reference until the destructor or another Open releases it.
QRESULT DPDFGraphicData::Open(IPDFImageStream* stream) {
  if (stream == nullptr) return generalErrInvalidParameter;
  QRESULT result = stream->Seek(0, 0);
  if (result != kOk) return result;
  // The new reference is taken before the old one is dropped, so that opening the same stream
  // again cannot destroy it in between.
  stream->AddRef();
  if (stream_ != nullptr) stream_->Release();
  stream_ = stream;
  result = stream_->GetImageInfo(&info_);
  if (result != kOk) return result;

  const uint32_t bits = info_.bits_per_component;
  switch (info_.color_space) {
    case kPDFImageGray:
      components_ = 1;
      if (bits != 8 && bits != 4 && bits != 1) return graphicsErrUnsupportedDepth;
      break;
    case kPDFImageRGB:
      components_ = 3;
      // Other depths from 4 up to 16 pass here, but ReadRow decodes only 4 and 8 and refuses the
      // rest when a row is asked for.
      if (bits < 4) return graphicsErrUnsupportedDepth;
      break;
    case kPDFImageCMYK:
      components_ = 4;
      if (bits < 8) return graphicsErrUnsupportedDepth;
      break;
    case kPDFImageIndexed:
      components_ = 1;
      if (bits != 8 && bits != 4 && bits != 2 && bits != 1) return graphicsErrUnsupportedDepth;
      break;
    default:
      return graphicsErrUnsupportedColorSpace;
  }
  // Depths past 16 bits exist in no PDF; they would only make the row size overflow.
  if (bits > 16) return graphicsErrUnsupportedDepth;
  if (info_.width > static_cast<uint32_t>(kMaxPictureDimension) ||
      info_.height > static_cast<uint32_t>(kMaxPictureDimension)) {
    return graphicsErrUnknownError;
  }
  // DecodeIndexed reads the palette without a null check and relies on this one.
  if (info_.color_space == kPDFImageIndexed && info_.palette == nullptr) {
    return graphicsErrUnknownError;
  }
  // Rows are padded to whole bytes: 5 RGB pixels of 4 bits are 60 bits and take 8 bytes. A picture
  // of width 0 still gets a row of one byte.
  uint64_t row_bits = uint64_t{bits} * components_ * info_.width;
  row_bytes_ = static_cast<uint32_t>(std::max<uint64_t>((row_bits + 7) / 8, 1));
  // ReadRow and SkipRows take a null buffer to mean that no picture is open, so it is allocated
  // only after the header has passed.
  row_buffer_ = new (std::nothrow) uint8_t[row_bytes_];
  if (row_buffer_ == nullptr) return graphicsErrMemoryError;
  rows_delivered_ = 0;
  next_row_offset_ = 0;
  return kOk;
}

// Fetches the next stored row into row_buffer_. It seeks to an absolute offset each time, so it
// does not depend on where the stream was left.
QRESULT DPDFGraphicData::ReadNextRow() {
  std::memset(row_buffer_, 0, row_bytes_);
  QRESULT result = stream_->Seek(static_cast<int32_t>(next_row_offset_), 0);
  if (result != kOk) return result;
  // The offset advances before the read, so a row that fails to read is passed over and the next
  // call goes on with the one after it.
  next_row_offset_ += row_bytes_;
  uint32_t read = 0;
  result = stream_->Read(row_bytes_, row_buffer_, &read);
  if (result != kOk) return result;
  // A short row is an error even when the stream itself reports success.
  return read < row_bytes_ ? graphicsErrUnknownError : kOk;
}

QRESULT DPDFGraphicData::DecodeGray(QColor* pixels, const QColor* transparent) {
  const uint8_t* b = row_buffer_;
  const uint32_t width = info_.width;
  if (info_.bits_per_component == 8 || info_.bits_per_component == 4) {
    const bool eight = info_.bits_per_component == 8;
    for (uint32_t i = 0; i < width; i++) {
      // Four-bit samples are scaled by 16, so the brightest, 15, becomes 240 and not 255.
      uint8_t v = eight ? b[i] : static_cast<uint8_t>(Sample(b, i, 4) * 16);
      pixels[i] = {0, v, v, v};
    }
    return kOk;
  }
  if (info_.bits_per_component != 1) return graphicsErrUnsupportedDepth;
  const float* decode = info_.decode;
  // A missing decode array counts as the default 0 to 1.
  const bool default_decode = decode == nullptr || (decode[0] == 0.0f && decode[1] == 1.0f);
  const bool inverted = decode != nullptr && decode[0] == 1.0f && decode[1] == 0.0f;
  // For masks the decode array picks the painting sample: 0 by default, 1 when inverted. Flag 255
  // marks the pixels that let the page through.
  if (info_.image_mask) {
    // A painting sample takes the fill colour; the other one lets the page show through.
    const QColor fill = {0, info_.paint_color[1], info_.paint_color[2], info_.paint_color[3]};
    for (uint32_t i = 0; i < width; i++) {
      uint32_t s = Sample(b, i, 1);
      if (default_decode) {
        pixels[i] = s == 0 ? fill : QColor{255, 0, 0, 0};
      } else if (inverted) {
        pixels[i] = s == 1 ? fill : QColor{255, 0, 0, 0};
      } else {
        pixels[i] = {0, 0, 0, 0};
      }
      // Masks are keyed here because ReadRow leaves out its own pass for them; that pass clears
      // the flags first and would make the see-through pixels opaque.
      if (pixels[i].flag == 0) KeyTransparentPixel(&pixels[i], transparent);
    }
    return kOk;
  }
  for (uint32_t i = 0; i < width; i++) {
    uint32_t s = Sample(b, i, 1);
    // Only the exact pair 1, 0 swaps black and white; other decode arrays are read like the
    // default.
    if (inverted) s ^= 1;
    uint8_t v = s ? 255 : 0;
    pixels[i] = {0, v, v, v};
  }
  return kOk;
}

// Looks each sample up in the palette, whose entries are 1, 3 or 4 bytes long depending on the
// base colour space. Indexes above highest_index must not reach the palette, and each base space
// has its own substitute for them.
QRESULT DPDFGraphicData::DecodeIndexed(QColor* pixels) {
  const uint8_t* b = row_buffer_;
  const uint8_t* palette = info_.palette;
  const uint32_t bits = info_.bits_per_component;
  const uint32_t highest = info_.highest_index;
  const uint32_t width = info_.width;
  switch (info_.base_color_space) {
    case kPDFImageGray:
      if (bits == 2) return graphicsErrUnsupportedDepth;
      for (uint32_t i = 0; i < width; i++) {
        uint32_t index = Sample(b, i, bits);
        uint8_t v = 255;
        // An index out of range stays white. With one-bit samples a palette entry other than 0
        // counts as full white, so the result is pure black and white.
        if (index <= highest) v = bits == 1 ? (palette[index] != 0 ? 255 : 0) : palette[index];
        pixels[i] = {0, v, v, v};
      }
      return kOk;
    case kPDFImageRGB: {
      QColor last = {0, 0, 0, 0};
      for (uint32_t i = 0; i < width; i++) {
        uint32_t index = Sample(b, i, bits);
        // Below 8 bits an index out of range repeats the last valid colour of the row, black if
        // there was none. At 8 bits the pixel keeps the zeros that ReadRow allocated it with.
        if (index <= highest) {
          last = {0, palette[3 * index], palette[3 * index + 1], palette[3 * index + 2]};
          pixels[i] = last;
        } else if (bits != 8) {
          pixels[i] = last;
        }
      }
      return kOk;
    }
    case kPDFImageCMYK: {
      if (bits != 8) return kOk;
      // An index out of range repeats the last valid colour, starting from white.
      QColor last = {0, 255, 255, 255};
      for (uint32_t i = 0; i < width; i++) {
        uint32_t index = b[i];
        if (index <= highest) {
          const uint8_t* e = palette + 4 * index;
          last = {0, CmykChannel(e[0], e[3]), CmykChannel(e[1], e[3]), CmykChannel(e[2], e[3])};
        }
        pixels[i] = last;
      }
      return kOk;
    }
    default:
      return graphicsErrUnsupportedColorSpace;
  }
}

// Decodes one row into a new array, which the caller owns and must free with delete[]. On failure
// *row is not written.
QRESULT DPDFGraphicData::ReadRow(QColor** row, const QColor* transparent) {
  if (row == nullptr) return generalErrInvalidParameter;
  if (row_buffer_ == nullptr) return generalErrNotInitialized;
  if (rows_delivered_ >= info_.height) return graphicsErrOutOfBounds;
  const uint32_t width = info_.width;
  // The array is zeroed because DecodeIndexed may leave pixels unwritten, and has at least one
  // element, so a picture of width 0 also yields a valid pointer.
  QColor* pixels = new (std::nothrow) QColor[width > 0 ? width : 1]();
  if (pixels == nullptr) return graphicsErrMemoryError;
  QRESULT result = ReadNextRow();
  const uint8_t* b = row_buffer_;
  const uint32_t bits = info_.bits_per_component;
  bool masked = false;
  if (result == kOk) {
    switch (info_.color_space) {
      case kPDFImageGray:
        // This must match the case in which DecodeGray sets the flags itself: a mask with one-bit
        // samples.
        masked = info_.image_mask != 0 && bits == 1;
        result = DecodeGray(pixels, transparent);
        break;
      case kPDFImageRGB:
        if (bits == 8) {
          for (uint32_t i = 0; i < width; i++)
            pixels[i] = {0, b[3 * i], b[3 * i + 1], b[3 * i + 2]};
        } else if (bits == 4) {
          for (uint32_t i = 0; i < width; i++) {
            // Three bytes carry two pixels: six nibbles in order.
            uint32_t n = 3 * i;
            // Pixel 1 starts at nibble 3, so it takes the low half of byte 1 and both halves of
            // byte 2.
            pixels[i] = {0, static_cast<uint8_t>(Sample(b, n, 4) * 16),
                         static_cast<uint8_t>(Sample(b, n + 1, 4) * 16),
                         static_cast<uint8_t>(Sample(b, n + 2, 4) * 16)};
          }
        } else {
          result = graphicsErrUnsupportedDepth;
        }
        break;
      case kPDFImageCMYK:
        if (bits == 8) {
          for (uint32_t i = 0; i < width; i++) {
            const uint8_t* s = b + 4 * i;
            pixels[i] = {0, CmykChannel(s[0], s[3]), CmykChannel(s[1], s[3]),
                         CmykChannel(s[2], s[3])};
          }
        } else {
          result = graphicsErrUnsupportedDepth;
        }
        break;
      case kPDFImageIndexed:
        result = DecodeIndexed(pixels);
        break;
      default:
        result = graphicsErrUnsupportedColorSpace;
        break;
    }
  }
  // A failed row counts as delivered too, so the calls still end at the picture's height.
  rows_delivered_++;
  if (result != kOk) {
    delete[] pixels;
    return result;
  }
  if (!masked) {
    for (uint32_t i = 0; i < width; i++) {
      pixels[i].flag = 0;
      KeyTransparentPixel(&pixels[i], transparent);
    }
  }
  *row = pixels;
  return kOk;
}

// Skipped rows are read and thrown away, so a read error shows up here as it would in ReadRow.
QRESULT DPDFGraphicData::SkipRows(uint32_t count) {
  if (row_buffer_ == nullptr) return generalErrNotInitialized;
  const uint64_t end = uint64_t{rows_delivered_} + count;
  rows_delivered_ = static_cast<uint32_t>(std::min<uint64_t>(end, 0xFFFFFFFFu));
  // Reaching the last row's end already counts as out of bounds: with 10 rows and 7 delivered,
  // skipping 2 succeeds and skipping 3 does not. Nothing is read then, and the raised counter
  // makes ReadRow refuse further rows.
  if (end >= info_.height) return graphicsErrOutOfBounds;
  for (uint32_t i = 0; i < count; i++) {
    QRESULT result = ReadNextRow();
    if (result != kOk) return result;
  }
  return kOk;
}

QRESULT DPDFGraphicData::GetInfo(int32_t* height, int32_t* width, int32_t* third) {
  if (height != nullptr) *height = static_cast<int32_t>(info_.height);
  if (width != nullptr) *width = static_cast<int32_t>(info_.width);
  if (third != nullptr) *third = static_cast<int32_t>(components_ * info_.bits_per_component);
  return kOk;
}

}  // namespace platformlib
