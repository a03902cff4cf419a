// DCanvasWin32: rows of a bitmap canvas's 5-6-5 pixels as colour records, and copies of
// rectangles between canvases.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "common/GeneralErrors.h"
#include "platformlib/CanvasErrors.h"
#include "platformlib/DCanvasWin32.h"
#include "platformlib/DGlyphCache.h"
#include "platformlib/GraphicsErrors.h"

namespace platformlib {

namespace {

// Eight 5-6-5 pixels, ANDed as one vector.
typedef uint16_t Pixels8 __attribute__((vector_size(16)));

}  // namespace

// The reads and the write work on the bits directly, without the device context.
QRESULT DCanvasWin32::PixelRow(int32_t row, int32_t x, uint32_t* count,
                               const uint8_t** source) {
  if (kind_ != kCanvasBitmap) return canvasErrNotImplemented;
  if (bits_ == nullptr || state_ == nullptr || count == nullptr) {
    return generalErrInvalidParameter;
  }
  if (x < 0 || x >= bounds_.width || row < 0 || row >= bounds_.height) {
    return graphicsErrOutOfBounds;
  }
  FillPendingWhite(row, row + 1);
  uint32_t room = static_cast<uint32_t>(bounds_.width - x);
  if (*count > room) *count = room;
  *source = bits_ + static_cast<size_t>(row) * stride_ + 2 * static_cast<size_t>(x);
  return kOk;
}

QRESULT DCanvasWin32::ReadPixels(int32_t row, int32_t x, uint32_t* count, QColor* pixels) {
  if (kind_ != kCanvasBitmap) return canvasErrNotImplemented;
  if (pixels == nullptr) return generalErrInvalidParameter;
  const uint8_t* source = nullptr;
  QRESULT result = PixelRow(row, x, count, &source);
  if (result != kOk) return result;
  for (uint32_t i = 0; i < *count; ++i) {
    uint16_t value;
    std::memcpy(&value, source + 2 * i, 2);
    pixels[i] = UnpackPixel565(value);
  }
  return kOk;
}

QRESULT DCanvasWin32::ReadRedChannel(int32_t row, int32_t x, uint32_t* count, uint8_t* red) {
  if (kind_ != kCanvasBitmap) return canvasErrNotImplemented;
  if (red == nullptr) return generalErrInvalidParameter;
  const uint8_t* source = nullptr;
  QRESULT result = PixelRow(row, x, count, &source);
  if (result != kOk) return result;
  const size_t n = *count;
  for (size_t i = 0; i < n; ++i) {
    uint16_t value;
    std::memcpy(&value, source + 2 * i, 2);
    // The red of UnpackPixel565: the five bits at the top of the byte, repeated below.
    const uint8_t bits = static_cast<uint8_t>(value >> 11);
    red[i] = static_cast<uint8_t>((bits << 3) | (bits >> 2));
  }
  return kOk;
}

QRESULT DCanvasWin32::BlendRow(int32_t row, int32_t x, uint32_t count, const uint8_t* coverage,
                               QColor colour, int64_t clip_left, int64_t clip_right) {
  if (kind_ != kCanvasBitmap) return canvasErrNotImplemented;
  if (coverage == nullptr) return generalErrInvalidParameter;
  const uint8_t* source = nullptr;
  QRESULT result = PixelRow(row, x, &count, &source);
  if (result != kOk) return result;
  // A pixel read and written back unblended keeps its bits, so only the blended ones are
  // touched.
  ForgetWhite();
  uint8_t* target = const_cast<uint8_t*>(source);
  const uint32_t from = static_cast<uint32_t>(std::clamp<int64_t>(clip_left - x, 0, count));
  const uint32_t to = static_cast<uint32_t>(std::clamp<int64_t>(clip_right - x + 1, 0, count));
  for (uint32_t k = from; k < to; ++k) {
    if (coverage[k] == 255) continue;
    uint16_t value;
    std::memcpy(&value, target + 2 * k, 2);
    QColor blended;
    DGlyphCache::BlendCoverage(&blended, colour, coverage[k], UnpackPixel565(value));
    value = PackPixel565(blended);
    std::memcpy(target + 2 * k, &value, 2);
  }
  return kOk;
}

QRESULT DCanvasWin32::FindInk(int32_t rows, int32_t columns, QRect* box) {
  if (kind_ != kCanvasBitmap) return canvasErrNotImplemented;
  if (box == nullptr || bits_ == nullptr || state_ == nullptr) return generalErrInvalidParameter;
  *box = QRect{0, 0, 0, 0};
  if (rows <= 0 || columns <= 0) return kOk;
  // Rows past the bitmap are refused as a read of them is.
  if (rows > bounds_.height || bounds_.width <= 0) return graphicsErrOutOfBounds;
  FillPendingWhite(0, rows);
  const int32_t n = std::min(columns, bounds_.width);
  // A pixel's red channel is 255 when its five red bits are all set; a row without ink has
  // them set in the AND of all its pixels, taken eight or four pixels at a time (the last
  // ones may overlap those before: the AND does not mind).
  constexpr uint16_t kRed = 0xF800;
  constexpr uint64_t kRedOfFour = 0xF800F800F800F800u;
  auto word = [](const uint8_t* at) {
    uint64_t four;
    std::memcpy(&four, at, 8);
    return four;
  };
  auto block = [](const uint8_t* at) {
    Pixels8 eight;
    std::memcpy(&eight, at, 16);
    return eight;
  };
  auto pixel = [](const uint8_t* row, int32_t x) {
    uint16_t value;
    std::memcpy(&value, row + 2 * static_cast<size_t>(x), 2);
    return value;
  };
  // A search of every row also finds every pixel of those columns that is not white.
  const bool keeps_white = rows == bounds_.height;
  int32_t top = -1, bottom = -1, leftmost = n, rightmost = -1;
  int32_t dirty_top = -1, dirty_bottom = -1, dirty_left = n, dirty_right = -1;
  const uint8_t* row = bits_;
  for (int32_t y = 0; y < rows; ++y, row += stride_) {
    uint64_t all = ~uint64_t{0};
    if (n >= 8) {
      // Eight pixels at a time, the last eight overlapping the ones before.
      Pixels8 eight = block(row);
      const uint8_t* last_block = row + 2 * static_cast<size_t>(n - 8);
      for (const uint8_t* at = row + 16; at < last_block; at += 16) eight &= block(at);
      eight &= block(last_block);
      uint64_t halves[2];
      std::memcpy(halves, &eight, 16);
      all = halves[0] & halves[1];
    } else if (n >= 4) {
      all = word(row) & word(row + 2 * static_cast<size_t>(n - 4));
    } else {
      for (int32_t x = 0; x < n; ++x) all &= 0xFFFFFFFFFFFF0000u | pixel(row, x);
    }
    if (all == ~uint64_t{0}) continue;  // white
    if (keeps_white) {
      int32_t first = 0;
      while (pixel(row, first) == 0xFFFF) ++first;
      int32_t last = n - 1;
      while (pixel(row, last) == 0xFFFF) --last;
      if (dirty_top < 0) dirty_top = y;
      dirty_bottom = y;
      dirty_left = std::min(dirty_left, first);
      dirty_right = std::max(dirty_right, last);
    }
    if ((all & kRedOfFour) == kRedOfFour) continue;  // no ink
    int32_t first = 0;
    while ((pixel(row, first) & kRed) == kRed) ++first;
    int32_t last = n - 1;
    while ((pixel(row, last) & kRed) == kRed) --last;
    if (top < 0) top = y;
    bottom = y;
    leftmost = std::min(leftmost, first);
    rightmost = std::max(rightmost, last);
  }
  if (keeps_white) {
    white_columns_ = n;
    dirty_ = dirty_top < 0 ? QRect{0, 0, 0, 0}
                           : QRect{dirty_left, dirty_top, dirty_right - dirty_left + 1,
                                   dirty_bottom - dirty_top + 1};
  }
  if (top >= 0) *box = QRect{leftmost, top, rightmost - leftmost + 1, bottom - top + 1};
  return kOk;
}

QRESULT DCanvasWin32::WritePixels(int32_t row, int32_t x, uint32_t count,
                                  const QColor* pixels) {
  if (kind_ != kCanvasBitmap) return canvasErrNotImplemented;
  if (bits_ == nullptr || state_ == nullptr || pixels == nullptr) {
    return generalErrInvalidParameter;
  }
  if (x < 0 || x >= bounds_.width || row < 0 || row >= bounds_.height) {
    return graphicsErrOutOfBounds;
  }
  FillPendingWhite(row, row + 1);
  ForgetWhite();
  uint32_t room = static_cast<uint32_t>(bounds_.width - x);
  if (count > room) count = room;
  uint8_t* target = bits_ + static_cast<size_t>(row) * stride_ + 2 * static_cast<size_t>(x);
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t value = PackPixel565(pixels[i]);
    std::memcpy(target + 2 * i, &value, 2);
  }
  return kOk;
}

QRESULT DCanvasWin32::BlitFrom(ICanvas* source, const QRect* source_rect,
                               const QPoint* destination) {
  if (source_rect == nullptr || destination == nullptr || state_ == nullptr) {
    return generalErrInvalidParameter;
  }
  if (source == nullptr) source = this;
  int32_t sx = Scale(source_rect->x);
  int32_t sy = Scale(source_rect->y);
  int32_t width = Scale(source_rect->width);
  int32_t height = Scale(source_rect->height);
  int32_t dx = Scale(destination->x);
  int32_t dy = Scale(destination->y);
  // Only the rows the copy reads and writes need their white (a row more on either side for
  // the copy's edge rules).
  const int64_t top = std::min<int64_t>(dy, int64_t{dy} + height) - 1;
  const int64_t bottom = std::max<int64_t>(dy, int64_t{dy} + height) + 1;
  const int64_t source_top = std::min<int64_t>(sy, int64_t{sy} + height) - 1;
  const int64_t source_bottom = std::max<int64_t>(sy, int64_t{sy} + height) + 1;
  HDC dc = nullptr;
  // A copy needs the colours (for monochrome conversions) and the clip only.
  constexpr uint32_t kParts = kApplyColours | kApplyClip;
  QRESULT result = LockRows(&dc, top, bottom, kParts);
  if (result != kOk) return result;
  HDC source_dc = dc;
  auto* own_kind = dynamic_cast<DCanvasWin32*>(source);
  if (source == this) {
    FillPendingWhite(source_top, source_bottom);
  } else {
    result = own_kind != nullptr
                 ? own_kind->LockRows(&source_dc, source_top, source_bottom, kParts)
                 : source->LockDC(&source_dc);
    if (result != kOk) {
      UnlockDC();
      return result;
    }
  }
  SetLastError(0);
  if (!BitBlt(dc, dx, dy, width, height, source_dc, sx, sy, SRCCOPY)) result = SystemErrorResult();
  if (source != this) source->UnlockDC();
  UnlockDC();
  return result;
}

}  // namespace platformlib
