// The records the page engine hands out and the layout info stores: path segments, subpaths,
// paths with their attribute sets, text styles and the expanded display item.
#pragma once

#include <cstdint>

#include "common/DLinkedList.h"
#include "common/Utilities.h"

class IPDFImageStream;

namespace pdf {

class DPDFFont;

// Item kinds of display items and laid-out items.
enum : int32_t {
  kItemEndOfPage = -1,
  kItemNone = 0,
  kItemText = 1,
  kItemImage = 2,
  kItemPath = 3,
  kItemScale = 4,
};

// Segment kinds; coordinates are device pixels after the page rotation.
enum : int32_t { kSegmentLine = 1, kSegmentCurve = 2, kSegmentRect = 3 };

// Paint flags of a path.
enum : int32_t { kPaintFill = 1, kPaintStroke = 16 };

struct DPDFPathSegment {
  int32_t kind;
  // line: start x, y, end x, y; curve: start, first control, second control, end;
  // rectangle: x, y, width, height.
  int32_t v[8];
};

using DPDFSegmentList = DLinkedList<DPDFPathSegment>;

struct DPDFSubpath {
  DPDFSegmentList* segments;
  uint8_t closed;
};

using DPDFSubpathList = DLinkedList<DPDFSubpath>;
using DPDFDashList = DLinkedList<float>;

// The attribute set of a path, ten words.
struct DPDFPathAttributes {
  QColor stroke;
  QColor fill;
  DPDFDashList* dash;
  float dash_phase;
  int32_t line_width;
  int32_t line_cap;
  int32_t line_join;
  int32_t miter_limit;
  int32_t paint;
  int32_t non_zero;
};

struct DPDFPath {
  QRect box;
  DPDFSubpathList* subpaths;
  DPDFPathAttributes attributes;
};

// Text style, seven words; two styles are the same when all 28 bytes are equal.
struct DPDFTextStyle {
  int32_t font_height;  // twentieths of a point
  float char_spacing;
  float word_spacing;
  int32_t style;
  QColor color;  // {0, red, green, blue}
  float horizontal_size;
  float width_scale;
};
static_assert(sizeof(DPDFTextStyle) == 28, "a style is compared as 28 bytes");

struct DPDFTextItem {
  char16_t* characters;
  uint32_t count;
  int32_t x;
  int32_t top;
  int32_t width;
  int32_t height;
  DPDFFont* font;
  DPDFTextStyle style;
};

struct DPDFImageItem {
  int32_t x;
  int32_t top;
  int32_t width;
  int32_t height;
  IPDFImageStream* image;
  uint32_t info[4];  // width, height, bits per component, colour space of the description
};

struct DPDFScaleItem {
  int32_t numerator;
  int32_t denominator;
  int32_t y_correction;
  int32_t x_correction;
};

struct DPDFDisplayItem {
  int32_t kind;
  union {
    DPDFTextItem text;
    DPDFImageItem image;
    DPDFPath path;
    DPDFScaleItem scale;
  };
};

// Frees a subpath list with its segment lists.
void FreeSubpaths(DPDFSubpathList* subpaths);
// Frees what an item owns (text buffer, font reference, image reference, subpaths and
// dash list) and sets its kind to none.
void ReleaseDisplayItem(DPDFDisplayItem* item);

// Rounds to the nearest whole number: truncation, plus 1 when the dropped fraction is at
// least 0.5.  Values beyond 2^30 pixels are held there; not-a-number is 0.
inline int32_t TruncatePixel(float value) {
  if (!(value == value)) return 0;
  if (value > 1073741824.0f) value = 1073741824.0f;
  if (value < -1073741824.0f) value = -1073741824.0f;
  return static_cast<int32_t>(value);
}

inline int32_t RoundPixel(float value) {
  if (!(value == value)) return 0;
  if (value > 1073741824.0f) value = 1073741824.0f;
  if (value < -1073741824.0f) value = -1073741824.0f;
  auto whole = static_cast<int32_t>(value);
  if (value - static_cast<float>(whole) >= 0.5f) ++whole;
  return whole;
}

}  // namespace pdf
