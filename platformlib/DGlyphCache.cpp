// The glyph cache: rendering a glyph on the glyph canvas, keeping its coverage, and blending
// it into bitmap canvases.
#include "platformlib/DGlyphCache.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <new>

#include "common/GeneralErrors.h"
#include "platformlib/IGlyphCanvas.h"

namespace platformlib {

namespace {

// Set in every key, so that no glyph's key is the empty entry's 0.
constexpr uint64_t kKeyUsed = uint64_t{1} << 31;

}  // namespace

DGlyphCache* DGlyphCache::Create() {
  auto* cache = new (std::nothrow) DGlyphCache();
  if (cache == nullptr) return nullptr;
  // The ring is entry 0, 1, ... 499 and back to 0.  Entries are set up (zero) when first
  // reached, from the top down as they are taken, so the pages of entries never used are
  // never touched; an entry's links are written when it or a neighbour first moves, and until
  // then are its neighbours by index (Linked).
  cache->entries_ = static_cast<GlyphEntry*>(std::malloc(kEntryCount * sizeof(GlyphEntry)));
  if (cache->entries_ == nullptr) {
    delete cache;
    return nullptr;
  }
  new (&cache->entries_[0]) GlyphEntry{};
  cache->head_ = &cache->entries_[0];
  return cache;
}

DGlyphCache::~DGlyphCache() {
  if (entries_ != nullptr) {
    delete[] entries_[0].coverage;
    for (uint32_t i = std::max(ready_from_, 1u); i < kEntryCount; ++i) {
      delete[] entries_[i].coverage;
    }
  }
  std::free(entries_);
}

GlyphEntry* DGlyphCache::Ready(GlyphEntry* entry) {
  const auto i = static_cast<uint32_t>(entry - entries_);
  if (i != 0 && i < ready_from_) {
    for (uint32_t k = i; k < ready_from_; ++k) new (&entries_[k]) GlyphEntry{};
    ready_from_ = i;
  }
  return entry;
}

GlyphEntry* DGlyphCache::Linked(GlyphEntry* entry) {
  Ready(entry);
  if (entry->next == nullptr) {
    const auto i = static_cast<uint32_t>(entry - entries_);
    entry->next = &entries_[(i + 1) % kEntryCount];
    entry->previous = &entries_[(i + kEntryCount - 1) % kEntryCount];
  }
  return entry;
}

GlyphKey DGlyphCache::MakeKey(const GlyphFace& face, WCHAR character) {
  // Character bits 0-15, bold 16, italic 17, points 18-30 (sizes above 601 are refused), the
  // used bit 31 and the whole font index above.
  uint64_t bits = uint64_t{character} | (face.bold ? uint64_t{1} << 16 : 0) |
                  (face.italic ? uint64_t{1} << 17 : 0) | (uint64_t{face.points & 0x1FFF} << 18) |
                  kKeyUsed | (uint64_t{face.font_index} << 32);
  return GlyphKey{bits, std::bit_cast<uint32_t>(face.width_scale)};
}

QRESULT DGlyphCache::LookUpGlyph(IGlyphCanvas* glyph_canvas, const GlyphFace& face,
                                 WCHAR character, GlyphEntry** entry) {
  if (glyph_canvas == nullptr || entry == nullptr) return generalErrInvalidParameter;
  *entry = nullptr;
  // Larger sizes are never rendered, and would not fit the key's size bits.
  if (face.points > kMaxPoints) return generalErrIndexOutOfRange;
  const GlyphKey key = MakeKey(face, character);
  GlyphEntry* found = nullptr;
  GlyphEntry* walk = head_;
  do {
    if (Ready(walk)->key == key) {
      found = walk;
      break;
    }
    if (walk->key.Empty()) break;
    walk = Linked(walk)->next;
  } while (walk != head_);
  if (found == nullptr) {
    found = Ready(Linked(head_)->previous);
    delete[] found->coverage;
    found->coverage = nullptr;
    found->key = GlyphKey{};
    QRESULT result = RenderGlyph(glyph_canvas, face, character, found);
    if (result != 0) return result;
  }
  if (found != head_) {
    // Unlink, then insert just before the old head and make it the head.
    Linked(Linked(found)->previous);
    Linked(found->next);
    Linked(Linked(head_)->previous);
    found->previous->next = found->next;
    found->next->previous = found->previous;
    found->next = head_;
    found->previous = head_->previous;
    head_->previous->next = found;
    head_->previous = found;
  }
  head_ = found;
  *entry = found;
  return 0;
}

QRESULT DGlyphCache::RenderGlyph(IGlyphCanvas* glyph_canvas, const GlyphFace& face,
                                 WCHAR character, GlyphEntry* entry) {
  if (glyph_canvas == nullptr || entry == nullptr) return generalErrInvalidParameter;
  QRESULT result = glyph_canvas->SelectGlyphFont(face);
  if (result != 0) return result;
  int32_t advance = 0;
  result = glyph_canvas->MeasureCharPlain(character, &advance);
  if (result != 0) return result;
  if (advance > kCanvasWidth || face.points > kMaxPoints || advance < 0) {
    return generalErrIndexOutOfRange;
  }
  // A size in points is points x resolution / 72 pixels tall: the glyph may reach anywhere in
  // the canvas.  Only the columns ink can reach are cleared and read; a pixel's red channel is
  // its coverage (255 no ink).
  const int32_t ink_columns = std::min(kCanvasWidth, 2 * advance);
  if (ink_columns > 0) {
    result = glyph_canvas->FillWhite(QRect{0, 0, ink_columns, kCanvasHeight});
    if (result != 0) return result;
  }
  result = glyph_canvas->DrawGlyphBlack(character, QPoint{0, kBaseline});
  if (result != 0) return result;

  QRect ink{0, 0, 0, 0};
  if (ink_columns > 0) {
    result = glyph_canvas->FindInk(kCanvasHeight, ink_columns, &ink);
    if (result != 0) return result;
  }
  entry->coverage = nullptr;
  if (ink.width <= 0 || ink.height <= 0) {
    entry->rows = 0;
    entry->columns = 0;
    entry->left = 0;
    entry->right_gap = advance;
    entry->ascent = 0;
  } else {
    // The ink rows read again, the ink box's columns straight into the coverage.
    const int32_t columns = ink.width, rows = ink.height;
    const int32_t top = ink.y, leftmost = ink.x, rightmost = ink.x + ink.width - 1;
    uint8_t* coverage = new (std::nothrow) uint8_t[size_t(rows) * size_t(columns)];
    if (coverage == nullptr) return generalErrMemoryError;
    for (int32_t r = 0; r < rows; ++r) {
      uint32_t count = static_cast<uint32_t>(columns);
      result = glyph_canvas->ReadRedChannel(top + r, leftmost, &count,
                                            coverage + size_t(r) * size_t(columns));
      if (result == 0 && static_cast<int32_t>(count) < columns) result = generalErrIndexOutOfRange;
      if (result != 0) {
        delete[] coverage;
        entry->key = GlyphKey{};
        return result;
      }
    }
    entry->rows = rows;
    entry->columns = columns;
    entry->left = leftmost;
    entry->right_gap = advance - rightmost - 1;
    entry->ascent = kBaseline - top;
    entry->coverage = coverage;
  }
  entry->key = MakeKey(face, character);
  return 0;
}

QRESULT DGlyphCache::BlendGlyph(IGlyphCanvas* target, int32_t x, int32_t baseline_y,
                                const GlyphEntry* entry, QColor colour, int32_t* advance) {
  if (target == nullptr || entry == nullptr) return generalErrInvalidParameter;
  if (advance != nullptr) *advance = entry->left;
  if (entry->rows > 0 && entry->coverage != nullptr) {
    QRect bounds{};
    QRESULT result = target->GetBounds(&bounds);
    if (result != 0) return result;
    int32_t i = std::max(0, entry->ascent - baseline_y);
    int32_t j = std::max(0, baseline_y - entry->ascent);
    int32_t dx = x + entry->left;
    if (i < entry->rows && j < bounds.height && (dx < 0 || dx >= bounds.width)) {
      return generalErrIndexOutOfRange;
    }
    QRect clip{};
    result = target->GetClipRect(&clip);
    if (result != 0) return result;
    int64_t clip_right = int64_t{clip.x} + clip.width;    // inclusive, as the region is
    int64_t clip_bottom = int64_t{clip.y} + clip.height;
    for (; i < entry->rows && j < bounds.height; ++i, ++j) {
      if (j < clip.y || j > clip_bottom) continue;
      result = target->BlendRow(j, dx, static_cast<uint32_t>(entry->columns),
                                entry->coverage + size_t(i) * size_t(entry->columns), colour,
                                clip.x, clip_right);
      if (result != 0) return result;
    }
  }
  if (advance != nullptr) *advance = entry->Advance();
  return 0;
}

QRESULT IGlyphCanvas::BlendRow(int32_t row, int32_t x, uint32_t count, const uint8_t* coverage,
                               QColor colour, int64_t clip_left, int64_t clip_right) {
  if (coverage == nullptr) return generalErrInvalidParameter;
  QColor* pixels = new (std::nothrow) QColor[count > 0 ? count : 1];
  if (pixels == nullptr) return generalErrMemoryError;
  QRESULT result = ReadPixels(row, x, &count, pixels);
  if (result == 0) {
    for (uint32_t k = 0; k < count; ++k) {
      int64_t column = int64_t{x} + k;
      if (column < clip_left || column > clip_right) continue;
      if (coverage[k] != 255) {
        DGlyphCache::BlendCoverage(&pixels[k], colour, coverage[k], pixels[k]);
      }
    }
    result = WritePixels(row, x, count, pixels);
  }
  delete[] pixels;
  return result;
}

}  // namespace platformlib
