// DGlyphCache: a ring of 500 rendered glyphs, most recently used first: coverage bytes of a
// character drawn once in black on white on the glyph canvas, blended later into bitmap canvases
// in any colour.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/Utilities.h"

namespace platformlib {

class IGlyphCanvas;

// What a glyph is rendered in: font list index, whole points, style and width scale.
struct GlyphFace {
  uint32_t font_index;
  uint32_t points;
  uint8_t bold;
  uint8_t italic;
  float width_scale;
};

// Everything that changes a glyph's pixels: character, style and size in `face`, the whole
// font index above them, and the width scale's bits.
struct GlyphKey {
  uint64_t face;  // 0: an empty entry
  uint32_t width_scale;

  bool operator==(const GlyphKey&) const = default;
  bool Empty() const { return face == 0; }
};

struct GlyphEntry {
  // The ring's links; both null in an entry whose links are still its neighbours by index.
  GlyphEntry* next;
  GlyphEntry* previous;
  GlyphKey key;
  int32_t rows;       // ink box height in pixels
  int32_t columns;    // ink box width
  int32_t left;       // first ink column relative to the pen position
  int32_t right_gap;  // advance - last ink column - 1; may be negative
  int32_t ascent;     // ink rows above the baseline
  uint8_t* coverage;  // rows x columns, 0 full ink .. 255 background; none without ink

  int32_t Advance() const { return left + columns + right_gap; }
};

class DGlyphCache {
 public:
  static constexpr uint32_t kEntryCount = 500;
  // The glyph canvas, and the baseline row glyphs are drawn on.
  static constexpr int32_t kCanvasWidth = 400;
  static constexpr int32_t kCanvasHeight = 300;
  static constexpr int32_t kBaseline = 150;
  static constexpr uint32_t kMaxPoints = 601;

  // A ring of empty entries; null when out of memory (the canvas then draws text plainly).
  static DGlyphCache* Create();
  ~DGlyphCache();
  DGlyphCache(const DGlyphCache&) = delete;
  DGlyphCache& operator=(const DGlyphCache&) = delete;

  static GlyphKey MakeKey(const GlyphFace& face, WCHAR character);

  // The cached glyph, rendered on the glyph canvas on a miss into the least recently used
  // entry; the entry becomes the most recently used.
  QRESULT LookUpGlyph(IGlyphCanvas* glyph_canvas, const GlyphFace& face, WCHAR character,
                      GlyphEntry** entry);
  // Draws the character on the glyph canvas and keeps the ink found over the canvas's whole
  // height, whatever the resolution makes of the size in points.
  static QRESULT RenderGlyph(IGlyphCanvas* glyph_canvas, const GlyphFace& face, WCHAR character,
                             GlyphEntry* entry);
  // Blends the glyph in the colour at pen position x and baseline y of a bitmap canvas.
  static QRESULT BlendGlyph(IGlyphCanvas* target, int32_t x, int32_t baseline_y,
                            const GlyphEntry* entry, QColor colour, int32_t* advance);
  // Coverage c of the text colour over the canvas pixel.
  static void BlendCoverage(QColor* out, QColor colour, uint8_t coverage, QColor pixel) {
    if (coverage == 255) {
      *out = pixel;
      return;
    }
    if (coverage == 0) {
      *out = colour;
      return;
    }
    auto mix = [coverage](uint8_t canvas, uint8_t text) {
      return static_cast<uint8_t>((canvas * coverage + text * (255 - coverage) + 127) / 255);
    };
    *out = QColor{0, mix(pixel.red, colour.red), mix(pixel.green, colour.green),
                  mix(pixel.blue, colour.blue)};
  }

  GlyphEntry* Head() const { return head_; }

 private:
  DGlyphCache() = default;
  // The entry, set up; with its ring links written.
  GlyphEntry* Ready(GlyphEntry* entry);
  GlyphEntry* Linked(GlyphEntry* entry);

  GlyphEntry* entries_ = nullptr;
  GlyphEntry* head_ = nullptr;
  uint32_t ready_from_ = kEntryCount;  // entries from it up, and entry 0, are set up
};

}  // namespace platformlib
