// Helpers of the picture tests: fixture bytes, little-endian bitmap building, a PDF picture
// stream over bytes in memory, and drawing a record through to its end.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/GraphicRecord.h"
#include "common/IPDFImageStream.h"
#include "platformlib/DGraphicData.h"
#include "platformlib/GraphicsErrors.h"
#include "platformlib/tests/MemoryStream.h"

namespace picturetest {

inline std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(QRN_SOURCE_DIR) + "/platformlib/tests/data/pictures/" + name,
                   std::ios::binary);
  // Does not stop the test: a missing file is reported and an empty string is returned.
  EXPECT_TRUE(in.good()) << name;
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Low byte first, so 0x1234 is stored as 34 12; bits above the sixteenth are dropped.
inline void Le16(std::string* s, uint32_t v) {
  s->push_back(static_cast<char>(v));
  s->push_back(static_cast<char>(v >> 8));
}
// The low half goes first, which makes 40 the bytes 28 00 00 00.
inline void Le32(std::string* s, uint32_t v) {
  Le16(s, v & 0xFFFF);
  Le16(s, v >> 16);
}

// A 40-byte bitmap information header.
inline std::string InfoHeader(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                              uint32_t colours_used = 0) {
  std::string s;
  Le32(&s, 40);
  // The cast keeps the bit pattern, so a negative size survives: -2 is written as FE FF FF FF.
  Le32(&s, static_cast<uint32_t>(width));
  Le32(&s, static_cast<uint32_t>(height));
  Le16(&s, 1);
  Le16(&s, bits);
  Le32(&s, compression);
  Le32(&s, 0);
  Le32(&s, 2835);
  Le32(&s, 2835);
  Le32(&s, colours_used);
  Le32(&s, 0);
  return s;
}

// Owns one reference to a stream for a test's duration.
template <typename T>
struct Held {
  // Takes over the reference the caller already has, without AddRef. The pointer must not be null,
  // and a Held must not be copied, since each copy would release the same reference.
  explicit Held(T* p) : stream(p) {}
  ~Held() { stream->Release(); }
  T* stream;
};

// The PDF viewer's picture stream as the picture code sees it: a description and sample rows.
class TestImageStream : public IPDFImageStream {
 public:
  TestImageStream(PDFImageInfo info, std::string samples, std::vector<float> decode = {},
                  std::vector<uint8_t> palette = {})
      : info_(info),
        bytes_(std::move(samples)),
        decode_(std::move(decode)),
        palette_(std::move(palette)) {
    // The description points into the vectors of this object, replacing pointers the caller may
    // have set; an empty vector becomes null. This has to come after the vectors have been moved
    // into place.
    info_.decode = decode_.empty() ? nullptr : decode_.data();
    info_.palette = palette_.empty() ? nullptr : palette_.data();
  }
  uint32_t AddRef() override { return ++references_; }
  uint32_t Release() override {
    // The count is kept in a local because the object may be gone by the time it is returned.
    uint32_t n = --references_;
    if (n == 0) delete this;
    return n;
  }
  QRESULT Read(uint32_t count, void* buffer, uint32_t* read) override {
    // Near the end the read is cut short and still succeeds: 10 bytes, position 8 and a count of 5
    // give 2. At or past the end it gives 0, so callers must look at the count, not the result.
    uint32_t n =
        position_ < bytes_.size() ? std::min<uint32_t>(count, bytes_.size() - position_) : 0;
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    *read = n;
    return kOk;
  }
  QRESULT Write(uint32_t, const void*, uint32_t*) override { return streamErrReadOnly; }
  QRESULT Seek(int32_t offset, uint32_t origin) override {
    // Origin 1 counts from the current position, 2 from the end, and other values from the start.
    // The sum is taken in 64 bits so that a target before the start shows up as negative; one past
    // the end is accepted.
    int64_t base = origin == 1 ? position_ : origin == 2 ? bytes_.size() : 0;
    if (base + offset < 0) return generalErrInvalidParameter;
    position_ = static_cast<uint32_t>(base + offset);
    return kOk;
  }
  QRESULT Tell(uint32_t* position) override {
    *position = position_;
    return kOk;
  }
  QRESULT GetSize(uint32_t* size) override {
    *size = static_cast<uint32_t>(bytes_.size());
    return kOk;
  }
  QRESULT SetSize(uint32_t) override { return streamErrReadOnly; }
  // The copy shares the decode and palette pointers, which stay valid only as long as this stream
  // lives.
  QRESULT GetImageInfo(PDFImageInfo* info) override {
    if (info == nullptr) return generalErrInvalidParameter;
    *info = info_;
    return kOk;
  }
  QRESULT GetMaskInfo(PDFImageInfo*) override { return generalErrNotImplemented; }
  // Only remembered for GetOrientation; the samples are served in the same order whatever the flag
  // is.
  QRESULT SetOrientation(uint32_t flag) override {
    orientation_ = flag;
    return kOk;
  }
  uint32_t GetOrientation() override { return orientation_; }
  QRESULT ReadMask(uint32_t, void*, uint32_t*) override { return generalErrNotImplemented; }
  QRESULT WriteMask(uint32_t, const void*, uint32_t*) override { return generalErrNotImplemented; }
  QRESULT SeekMask(int32_t, uint32_t) override { return generalErrNotImplemented; }
  QRESULT TellMask(uint32_t*) override { return generalErrNotImplemented; }
  QRESULT GetMaskSize(uint32_t*) override { return generalErrNotImplemented; }
  QRESULT SetMaskSize(uint32_t) override { return generalErrNotImplemented; }
  QRESULT SetPaintColor(const uint8_t*) override { return generalErrNotImplemented; }

 private:
  PDFImageInfo info_;
  std::string bytes_;
  std::vector<float> decode_;
  std::vector<uint8_t> palette_;
  uint32_t references_ = 1;
  uint32_t position_ = 0;
  uint32_t orientation_ = 0;
};

inline PDFImageInfo RasterInfo(uint32_t width, uint32_t height, uint32_t bits, uint32_t space,
                               uint32_t base = 0, uint32_t highest = 0) {
  PDFImageInfo info{};
  info.width = width;
  info.height = height;
  info.bits_per_component = bits;
  info.color_space = space;
  info.base_color_space = base;
  info.highest_index = highest;
  return info;
}

// A decoder over a computed picture; it tells its owner when it is destroyed.
class GridDecoder : public platformlib::DGraphicData {
 public:
  using Pixel = QColor (*)(int32_t x, int32_t y);
  // The destroyed flag is written from the destructor, so it must outlive the last reference to
  // the decoder.
  GridDecoder(int32_t width, int32_t height, Pixel pixel, bool* destroyed = nullptr)
      : width_(width), height_(height), pixel_(pixel), destroyed_(destroyed) {}
  QRESULT ReadRow(QColor** row, const QColor*) override {
    // Past the last row the caller's pointer is left as it was.
    if (next_ >= height_) return graphicsErrOutOfBounds;
    // The array is handed over to the caller, which has to free it with delete[]; the decoder
    // keeps no copy.
    QColor* pixels = new QColor[width_];
    for (int32_t x = 0; x < width_; x++) pixels[x] = pixel_(x, next_);
    next_++;
    rows_read_++;
    *row = pixels;
    return kOk;
  }
  // Skipped rows are not counted as read, so rows_read tells whether a caller skipped or decoded
  // them. Skipping past the end succeeds, and the next ReadRow fails.
  QRESULT SkipRows(uint32_t count) override {
    next_ += static_cast<int32_t>(count);
    return kOk;
  }
  // Height comes before width here, unlike in the constructor; a null pointer means the value is
  // not wanted.
  QRESULT GetInfo(int32_t* height, int32_t* width, int32_t* third) override {
    if (height != nullptr) *height = height_;
    if (width != nullptr) *width = width_;
    if (third != nullptr) *third = 32;
    return kOk;
  }
  int32_t rows_read() const { return rows_read_; }

 protected:
  ~GridDecoder() override {
    // Lets a test see that the last reference was really given up.
    if (destroyed_ != nullptr) *destroyed_ = true;
  }

 private:
  int32_t width_;
  int32_t height_;
  Pixel pixel_;
  bool* destroyed_;
  int32_t next_ = 0;
  int32_t rows_read_ = 0;
};

}  // namespace picturetest
