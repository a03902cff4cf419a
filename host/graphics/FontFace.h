// One logical font made real: a FreeType face sized for the request, its text metrics, the
// advances of its characters and their rendered glyphs (coverage 0 to 255, mono unless the
// request asks for smoothing).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/graphics/FontCatalog.h"
#include "host/graphics/Fonts.h"

namespace host {

// The process's FreeType library and the lock that guards opening and closing faces with it.
FT_Library FreeTypeLibrary();
std::mutex& FreeTypeLock();

class FontFace {
 public:
  struct Glyph {
    int left = 0;  // first ink column from the pen position
    int top = 0;   // rows of ink above the baseline
    int width = 0;
    int rows = 0;
    int advance = 0;
    std::vector<uint8_t> coverage;  // rows x width, 0 = no ink, 255 = full ink
  };

  // What a font's sizes and metrics are, from its face's tables: kept in the store, so that a
  // font made again opens its file only when it must load a glyph.
  struct Sizing {
    int ppem_x = 0;
    int ppem_y = 0;
    bool symbol = false;
    TEXTMETRICW metrics{};
    int underline_offset = 0;
    int underline_size = 1;
    int strikeout_offset = 0;
    int strikeout_size = 1;
  };

  // Null, with the last error, when no face serves the request or it cannot be opened.
  static std::unique_ptr<FontFace> Create(const LOGFONTW& request);
  ~FontFace();
  FontFace(const FontFace&) = delete;
  FontFace& operator=(const FontFace&) = delete;

  const LOGFONTW& Request() const { return request_; }
  const TEXTMETRICW& Metrics() const { return sizing_.metrics; }
  const std::u16string& FaceName() const { return choice_.face_name; }
  bool Smooth() const { return smooth_; }
  // The FreeType load flags the font measures and renders with (tests measure alike).
  FT_Int32 LoadFlags() const;
  // Pixel sizes the face is set to.
  int EmHeight() const { return sizing_.ppem_y; }
  int EmWidth() const { return sizing_.ppem_x; }

  // Advance in pixels of one character (a missing character has the missing glyph's advance).
  int Advance(char32_t ch);
  bool Abc(char32_t ch, ABC* abc);
  // The rendered glyph; null only when FreeType fails on it.  Valid until the next Render.
  const Glyph* Render(char32_t ch);
  // Underline and strike-out lines: offset below the baseline (negative above) and thickness.
  int UnderlineOffset() const { return sizing_.underline_offset; }
  int UnderlineThickness() const { return sizing_.underline_size; }
  int StrikeoutOffset() const { return sizing_.strikeout_offset; }
  int StrikeoutThickness() const { return sizing_.strikeout_size; }

  // A font file's face as enumeration reports it: pitch and family (from its PANOSE
  // classification) and character set (symbol for a face with only a symbol character map).
  static bool Classify(const std::string& path, int index, BYTE* pitch_and_family,
                       BYTE* char_set);

 private:
  FontFace() = default;
  // Opens the face and measures the request from its tables.
  bool Open();
  // The FreeType face, opened and sized on first need when the sizing came from the store.
  bool HaveFace();
  bool OpenFile();
  void Apply(const Sizing& sizing);
  FT_UInt GlyphIndex(char32_t ch) const;
  bool LoadGlyph(char32_t ch, bool render);
  // What the advances and glyphs depend on: the file and its stamp, the face, the pixel sizes,
  // the load flags, the synthetic bold and slant.
  std::string StoreKey() const;
  // Keeps the loaded slot's outline for the character's render (one load serves both).
  void KeepOutline(char32_t ch);
  void DropOutlines();

  LOGFONTW request_{};
  FontChoice choice_;
  FT_Face face_ = nullptr;
  bool face_failed_ = false;  // a face opened on need could not be
  bool smooth_ = false;
  Sizing sizing_;
  int bold_strength_ = 0;  // 26.6 widening of synthetic bold
  uint16_t latin_advance_[256];  // 0xFFFF: not measured yet
  std::unordered_map<char32_t, int> advances_;
  std::string store_key_;
  std::unordered_map<char32_t, Glyph> glyphs_;
  Glyph big_glyph_;  // glyphs too large to keep are rendered here
  // Outlines loaded (hinted, emboldened, slanted) for a measure and not rendered yet.
  std::unordered_map<char32_t, FT_Glyph> outlines_;
};

}  // namespace host
