// Logical fonts over FreeType: sizing from the request's height and width, the text metrics
// the platform reports for TrueType faces (from the OS/2 and hhea tables), hinted advances,
// and glyphs rendered in one bit per pixel unless the request asks for smoothing.
#include "host/graphics/FontFace.h"

#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstring>

#include "host/graphics/FontFaceStore.h"

namespace host {
namespace {

// Turns a logical font request into pixel metrics, advances and glyph bitmaps. Create picks a file
// through the catalog, then either takes a saved sizing from the store or has Open measure one
// from the font's tables. After a store hit face_ stays null until HaveFace opens and sizes it for
// the first glyph that must be loaded. Advance measures a character and leaves its outline in
// outlines_, Render uses up that outline or loads the glyph again, and Abc reads Render's result.
// New advances and glyphs also go to the store under store_key_, which stays empty for a private
// file.
constexpr int kMaxPpem = 2048;            // larger requests are drawn at this size
constexpr size_t kMaxCachedGlyphs = 2048;
// Render multiplies this by 16, so a glyph is cached up to 65536 coverage bytes, for example 256 x
// 256 pixels.
constexpr size_t kMaxCachedGlyphBytes = 64 * 64;
constexpr size_t kMaxKeptOutlines = 256;

// Computes value * numerator / denominator, rounding halves away from zero. Division truncates
// toward zero, so a negative product is negated, rounded and negated back: 3 * 1 / 2 gives 2 and
// -3 * 1 / 2 gives -2.
long RoundScale(long value, long numerator, long denominator) {
  if (denominator == 0) return 0;
  long long product = static_cast<long long>(value) * numerator;
  long long half = denominator / 2;
  return static_cast<long>(product >= 0 ? (product + half) / denominator
                                        : -((-product + half) / denominator));
}

int ClampPpem(long long value) { return static_cast<int>(std::clamp<long long>(value, 1, kMaxPpem)); }

// Family nibble from PANOSE, else from the IBM family class.
BYTE FamilyOf(const TT_OS2* os2) {
  // FreeType marks a missing OS/2 table with version 0xFFFF, so a non-null pointer alone does not
  // prove there is data.
  if (os2 == nullptr || os2->version == 0xFFFF) return FF_DONTCARE;
  const FT_Byte* panose = os2->panose;
  switch (panose[0]) {
    case 2:  // Latin text
      // Tested before the serif style, or a monospaced sans face (serif style 11, proportion 9)
      // would come out as FF_SWISS.
      if (panose[3] == 9) return FF_MODERN;  // monospaced
      if (panose[1] >= 11 && panose[1] <= 15) return FF_SWISS;
      if (panose[1] >= 2 && panose[1] <= 10) return FF_ROMAN;
      break;
    case 3:
      return FF_SCRIPT;
    case 4:
    case 5:
      return FF_DECORATIVE;
    default:
      break;
  }
  // The class is the high byte and the subclass the low one: 0x0805 gives class 8, FF_SWISS. Latin
  // faces whose serif style is outside 2 to 15 also end up here.
  switch ((os2->sFamilyClass >> 8) & 0xFF) {
    case 1: case 2: case 3: case 4: case 5: case 7:
      return FF_ROMAN;
    case 8:
      return FF_SWISS;
    case 9: case 12:
      return FF_DECORATIVE;
    case 10:
      return FF_SCRIPT;
    default:
      return FF_DONTCARE;
  }
}

bool HasSymbolMapOnly(FT_Face face) {
  bool symbol = false;
  for (int i = 0; i < face->num_charmaps; ++i) {
    if (face->charmaps[i]->encoding == FT_ENCODING_UNICODE) return false;
    if (face->charmaps[i]->encoding == FT_ENCODING_MS_SYMBOL) symbol = true;
  }
  return symbol;
}

// Either output pointer may be null. The family fills the high nibble and the pitch the low bits,
// so they combine with an OR: FF_SWISS (0x20) and VARIABLE_PITCH (2) give 0x22.
void ClassifyFace(FT_Face face, BYTE* pitch_and_family, BYTE* char_set) {
  auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  BYTE family = FamilyOf(os2);
  bool fixed = FT_IS_FIXED_WIDTH(face);
  if (fixed && family == FF_DONTCARE) family = FF_MODERN;
  BYTE pitch = fixed ? BYTE{FIXED_PITCH} : BYTE{VARIABLE_PITCH};
  if (pitch_and_family) *pitch_and_family = static_cast<BYTE>(family | pitch);
  if (char_set) *char_set = HasSymbolMapOnly(face) ? SYMBOL_CHARSET : ANSI_CHARSET;
}

// FreeType needs the opening and closing of faces on one shared library to be serialised, hence
// the lock here and in CloseFace.
bool OpenFace(const std::string& path, int index, FT_Face* face) {
  std::lock_guard<std::mutex> hold(FreeTypeLock());
  FT_Library library = FreeTypeLibrary();
  return library != nullptr && FT_New_Face(library, path.c_str(), index, face) == 0;
}

void CloseFace(FT_Face face) {
  if (face == nullptr) return;
  std::lock_guard<std::mutex> hold(FreeTypeLock());
  FT_Done_Face(face);
}

}  // namespace

std::mutex& FreeTypeLock() {
  static std::mutex lock;
  return lock;
}

FT_Library FreeTypeLibrary() {
  // Initialisation is tried once; if it fails, the null is remembered and each later OpenFace
  // returns false.
  static FT_Library library = [] {
    FT_Library made = nullptr;
    return FT_Init_FreeType(&made) == 0 ? made : nullptr;
  }();
  return library;
}

bool FontFace::Classify(const std::string& path, int index, BYTE* pitch_and_family,
                        BYTE* char_set) {
  FT_Face face = nullptr;
  if (!OpenFace(path, index, &face)) return false;
  ClassifyFace(face, pitch_and_family, char_set);
  CloseFace(face);
  return true;
}

std::unique_ptr<FontFace> FontFace::Create(const LOGFONTW& request) {
  std::unique_ptr<FontFace> font(new FontFace());
  font->request_ = request;
  if (!FontCatalog::Instance().Choose(request, &font->choice_)) return nullptr;
  const BYTE quality = request.lfQuality;
  font->smooth_ = quality == ANTIALIASED_QUALITY || quality == CLEARTYPE_QUALITY ||
                  quality == CLEARTYPE_COMPAT_QUALITY;
  // A private font file (a document's own, in a temporary folder) is not kept.
  const bool kept = !font->choice_.private_file;
  const std::string sizing_key = kept ? FontCatalog::Instance().MetricsKey(font->choice_, request) : std::string();
  Sizing sizing;
  if (kept && FontFaceStore::Instance().FindSizing(sizing_key, &sizing)) {
    font->Apply(sizing);
  } else {
    if (!font->Open()) return nullptr;
    if (kept) FontFaceStore::Instance().KeepSizing(sizing_key, font->sizing_);
  }
  // Must come before Take, which overwrites the array only when the store knows the key; 0xFFFF is
  // what makes Advance measure a character.
  std::fill(std::begin(font->latin_advance_), std::end(font->latin_advance_), 0xFFFF);
  if (kept) {
    // The key contains the pixel sizes, load flags and bold strength, so it can be built only
    // after smooth_ is set and Apply or Open has run.
    font->store_key_ = font->StoreKey();
    FontFaceStore::Instance().Take(font->store_key_, font->latin_advance_, &font->advances_, &font->glyphs_);
  }
  return font;
}

void FontFace::Apply(const Sizing& sizing) {
  sizing_ = sizing;
  // The same formula as in Open, and it has to stay the same because the strength is part of the
  // store key. It is a twentieth of the em in whole pixels, at least one, in 26.6 units: 48 ppem
  // gives 2 pixels (128), 12 ppem gives 1 (64).
  if (choice_.embolden) bold_strength_ = std::max(1, sizing_.ppem_y / 20) * 64;
}

bool FontFace::OpenFile() {
  if (!OpenFace(choice_.path, choice_.index, &face_) || !FT_IS_SCALABLE(face_)) {
    CloseFace(face_);
    // Cleared so that neither HaveFace nor the destructor touches the closed face.
    face_ = nullptr;
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  if (FT_Select_Charmap(face_, FT_ENCODING_UNICODE) != 0) {
    sizing_.symbol = FT_Select_Charmap(face_, FT_ENCODING_MS_SYMBOL) == 0;
  }
  return true;
}

bool FontFace::HaveFace() {
  if (face_ != nullptr) return true;
  if (face_failed_ || !OpenFile()) {
    // The failure is remembered, so later characters do not try the file again.
    face_failed_ = true;
    return false;
  }
  // At 72 dpi a point is a pixel, so the 26.6 size is simply ppem * 64, as in Open.
  if (FT_Set_Char_Size(face_, static_cast<FT_F26Dot6>(sizing_.ppem_x) * 64, static_cast<FT_F26Dot6>(sizing_.ppem_y) * 64, 72, 72) != 0) {
    CloseFace(face_);
    face_ = nullptr;
    face_failed_ = true;
    return false;
  }
  return true;
}

FontFace::~FontFace() {
  DropOutlines();
  CloseFace(face_);
}

void FontFace::DropOutlines() {
  for (auto& [ch, outline] : outlines_) FT_Done_Glyph(outline);
  outlines_.clear();
}

void FontFace::KeepOutline(char32_t ch) {
  // A glyph already in glyphs_ is returned by Render directly, so its outline would never be used
  // up.
  if (face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE || glyphs_.count(ch) != 0) return;
  // Dropping them all loses no result: Render loads a glyph again when its outline is gone.
  if (outlines_.size() >= kMaxKeptOutlines) DropOutlines();
  FT_Glyph outline = nullptr;
  if (FT_Get_Glyph(face_->glyph, &outline) != 0) return;
  auto [at, added] = outlines_.emplace(ch, outline);
  if (!added) {
    // The map owns its outlines, so the old one is freed before its pointer is replaced.
    FT_Done_Glyph(at->second);
    at->second = outline;
  }
}

FT_Int32 FontFace::LoadFlags() const {
  // Embedded bitmaps are ignored so that emboldening and slanting have an outline to work on, and
  // the hinting target matches the render mode LoadGlyph and Render use.
  return FT_LOAD_NO_BITMAP | (smooth_ ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO);
}

bool FontFace::Open() {
  if (!OpenFile()) return false;
  long upem = face_->units_per_EM > 0 ? face_->units_per_EM : 2048;
  auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
  auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face_, FT_SFNT_HHEA));
  bool has_os2 = os2 != nullptr && os2->version != 0xFFFF;
  long win_ascent = has_os2 ? os2->usWinAscent : 0;
  long win_descent = has_os2 ? os2->usWinDescent : 0;
  if (win_ascent + win_descent == 0) {
    // FreeType's descender is negative below the baseline, while the OS/2 value is a positive
    // distance, so the sign is flipped.
    win_ascent = face_->ascender;
    win_descent = -face_->descender;
  }
  if (win_ascent + win_descent <= 0) {
    win_ascent = upem;
    win_descent = 0;
  }
  long avg = has_os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : upem / 2;

  // Negative heights are the em, positive ones the cell (ascent + descent); 0 is the default.
  long long height = request_.lfHeight == 0 ? -12 : request_.lfHeight;
  // A cell height is scaled by em over cell: with 2048 units per em, ascent 1854 and descent 434,
  // a height of 16 gives 16 * 2048 / 2288, rounded to 14 ppem, while -16 gives 16 ppem directly.
  sizing_.ppem_y = height < 0 ? ClampPpem(-height)
                       : ClampPpem(RoundScale(static_cast<long>(std::min<long long>(height, 1 << 20)),
                                              upem, win_ascent + win_descent));
  // Widened before negation because the most negative LONG has no positive counterpart.
  long long width = request_.lfWidth < 0 ? -static_cast<long long>(request_.lfWidth)
                                         : request_.lfWidth;
  // The width asks for an average character width: 8 pixels with an average of 1024 units in a
  // 2048-unit em gives 16 ppem. Zero keeps the natural proportions.
  sizing_.ppem_x = width == 0 ? sizing_.ppem_y
                       : ClampPpem(RoundScale(static_cast<long>(std::min<long long>(width, 1 << 20)),
                                              upem, avg));
  if (FT_Set_Char_Size(face_, static_cast<FT_F26Dot6>(sizing_.ppem_x) * 64,
                       static_cast<FT_F26Dot6>(sizing_.ppem_y) * 64, 72, 72) != 0) {
    SetLastError(ERROR_INVALID_DATA);
    return false;
  }
  if (choice_.embolden) bold_strength_ = std::max(1, sizing_.ppem_y / 20) * 64;

  TEXTMETRICW& tm = sizing_.metrics;
  tm.tmAscent = RoundScale(win_ascent, sizing_.ppem_y, upem);
  tm.tmDescent = RoundScale(win_descent, sizing_.ppem_y, upem);
  // Summed from the rounded parts so that ascent plus descent equals the height exactly. In the 14
  // ppem example they are 13 and 3, which gives back the 16 requested and an internal leading of
  // 2.
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - sizing_.ppem_y);
  long line_gap = hhea ? hhea->Line_Gap : 0;
  long hhea_span = hhea ? hhea->Ascender - hhea->Descender : win_ascent + win_descent;
  // Only the part of the line gap that the Windows cell does not already cover counts: a gap of
  // 200 with a cell of 2288 and an hhea span of 2188 leaves 100 units, 1 pixel at 14 ppem.
  tm.tmExternalLeading =
      std::max<LONG>(0, RoundScale(line_gap - ((win_ascent + win_descent) - hhea_span), sizing_.ppem_y, upem));
  tm.tmAveCharWidth = std::max<LONG>(1, RoundScale(avg, sizing_.ppem_x, upem));
  // Widened by the synthetic bold, as Advance does for each character it measures.
  tm.tmMaxCharWidth = std::max<LONG>(1, RoundScale(face_->max_advance_width, sizing_.ppem_x, upem)) +
                      bold_strength_ / 64;
  LONG weight = has_os2 ? static_cast<LONG>(os2->usWeightClass) : LONG{FW_NORMAL};
  tm.tmWeight = choice_.embolden ? FW_BOLD : weight;
  tm.tmOverhang = 0;
  tm.tmDigitizedAspectX = 96;
  tm.tmDigitizedAspectY = 96;
  WCHAR first = has_os2 ? static_cast<WCHAR>(os2->usFirstCharIndex) : 0x20;
  WCHAR last = has_os2 ? static_cast<WCHAR>(os2->usLastCharIndex) : 0xFFFF;
  tm.tmFirstChar = first;
  tm.tmLastChar = last;
  // The default and break characters exist in the OS/2 table only from version 2; a zero also
  // takes the fallback.
  tm.tmDefaultChar = has_os2 && os2->version >= 2 && os2->usDefaultChar ? os2->usDefaultChar
                                                                       : static_cast<WCHAR>(0x1F);
  tm.tmBreakChar = has_os2 && os2->version >= 2 && os2->usBreakChar ? os2->usBreakChar
                                                                   : static_cast<WCHAR>(0x20);
  tm.tmItalic = request_.lfItalic ? 1 : 0;
  tm.tmUnderlined = request_.lfUnderline ? 1 : 0;
  tm.tmStruckOut = request_.lfStrikeOut ? 1 : 0;
  BYTE pitch_and_family = 0, char_set = ANSI_CHARSET;
  ClassifyFace(face_, &pitch_and_family, &char_set);
  // A nonzero value from the catalog overrides the face's own classification, but the character
  // set still comes from the face.
  if (choice_.pitch_and_family != 0) pitch_and_family = choice_.pitch_and_family;
  // The platform's TMPF_FIXED_PITCH bit means variable pitch.
  tm.tmPitchAndFamily = static_cast<BYTE>((pitch_and_family & 0xF0) | TMPF_TRUETYPE | TMPF_VECTOR |
                                          ((pitch_and_family & 3) == FIXED_PITCH ? 0 : TMPF_FIXED_PITCH));
  tm.tmCharSet = char_set;

  // Font units count upward and the stored offsets downward, so the sign is flipped: position -217
  // of 2048 at 14 ppem becomes 1 pixel below the baseline.
  sizing_.underline_offset = static_cast<int>(RoundScale(-face_->underline_position, sizing_.ppem_y, upem));
  sizing_.underline_size = std::max(1, static_cast<int>(RoundScale(face_->underline_thickness, sizing_.ppem_y, upem)));
  if (has_os2 && os2->yStrikeoutSize > 0) {
    sizing_.strikeout_offset = -static_cast<int>(RoundScale(os2->yStrikeoutPosition, sizing_.ppem_y, upem));
    sizing_.strikeout_size = std::max(1, static_cast<int>(RoundScale(os2->yStrikeoutSize, sizing_.ppem_y, upem)));
  } else {
    // Without strike-out data the line sits a third of the ascent above the baseline: ascent 13
    // gives -4.
    sizing_.strikeout_offset = -tm.tmAscent / 3;
    sizing_.strikeout_size = sizing_.underline_size;
  }
  return true;
}

std::string FontFace::StoreKey() const {
  return choice_.path + '|' + FontCatalog::Instance().FileStamp(choice_.path) + '|' + std::to_string(choice_.index) +
         '|' + std::to_string(sizing_.ppem_x) + '|' + std::to_string(sizing_.ppem_y) + '|' + std::to_string(LoadFlags()) + '|' +
         std::to_string(bold_strength_) + '|' + (choice_.slant ? "slant" : "upright");
}

FT_UInt FontFace::GlyphIndex(char32_t ch) const {
  FT_UInt index = FT_Get_Char_Index(face_, ch);
  // Symbol faces map their characters at 0xF000 and up; the device reaches them from 0x20-0xFF.
  if (index == 0 && sizing_.symbol && ch < 0x100) index = FT_Get_Char_Index(face_, 0xF000 | ch);
  return index;
}

// Leaves its result in face_->glyph, which the next load overwrites, so callers must copy what
// they need first. Bold and slant have to be applied before rendering, which replaces the outline
// with a bitmap.
bool FontFace::LoadGlyph(char32_t ch, bool render) {
  if (!HaveFace()) return false;
  if (FT_Load_Glyph(face_, GlyphIndex(ch), LoadFlags()) != 0) return false;
  FT_GlyphSlot slot = face_->glyph;
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    // Widens horizontally only, so heights still agree with the metrics. The slot's advance is not
    // changed; Advance adds the extra width itself.
    if (bold_strength_ > 0) FT_Outline_EmboldenXY(&slot->outline, bold_strength_, 0);
    if (choice_.slant) {
      // 0x366A / 0x10000 is about 0.213, so a point 10 pixels above the baseline moves right by
      // about 2.1.
      FT_Matrix shear = {0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees
      FT_Outline_Transform(&slot->outline, &shear);
    }
  }
  if (!render) return true;
  return FT_Render_Glyph(slot, smooth_ ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0;
}

int FontFace::Advance(char32_t ch) {
  if (ch < 256 && latin_advance_[ch] != 0xFFFF) return latin_advance_[ch];
  if (ch >= 256) {
    auto found = advances_.find(ch);
    if (found != advances_.end()) return found->second;
  }
  int advance = 0;
  if (LoadGlyph(ch, false)) {
    // Adding 32 rounds the 26.6 advance to the nearest pixel: 466 (7.28 pixels) gives 498 >> 6 =
    // 7.
    advance = static_cast<int>((face_->glyph->advance.x + 32) >> 6) + bold_strength_ / 64;
    KeepOutline(ch);
  }
  // Stops at 0xFFFE because 0xFFFF means not measured in latin_advance_.
  advance = std::clamp(advance, 0, 0xFFFE);
  if (!store_key_.empty()) FontFaceStore::Instance().KeepAdvance(store_key_, ch, advance);
  if (ch < 256) {
    latin_advance_[ch] = static_cast<uint16_t>(advance);
  } else {
    if (advances_.size() >= kMaxCachedGlyphs) advances_.clear();
    advances_[ch] = advance;
  }
  return advance;
}

bool FontFace::Abc(char32_t ch, ABC* abc) {
  const Glyph* glyph = Render(ch);
  if (glyph == nullptr) return false;
  if (glyph->width == 0) {
    abc->abcA = 0;
    abc->abcB = 0;
    abc->abcC = glyph->advance;
  } else {
    abc->abcA = glyph->left;
    abc->abcB = static_cast<UINT>(glyph->width);
    // Makes A + B + C equal the advance. Left 1, width 6 and advance 8 give C = 1; ink that runs
    // past the advance makes C negative.
    abc->abcC = glyph->advance - glyph->left - glyph->width;
  }
  return true;
}

const FontFace::Glyph* FontFace::Render(char32_t ch) {
  auto found = glyphs_.find(ch);
  if (found != glyphs_.end()) return &found->second;
  // Comes before the lookup in outlines_ because measuring is what puts the outline there. When
  // the advance was already cached there may be none, and LoadGlyph does the work below.
  int advance = Advance(ch);
  Glyph glyph;
  // The outline the measure loaded, else a load of its own.
  FT_Glyph kept = nullptr;
  const FT_Bitmap* rendered = nullptr;
  if (auto outline = outlines_.find(ch); outline != outlines_.end()) {
    kept = outline->second;
    // Ownership passes to kept before the conversion. On success FreeType frees the outline and
    // puts a bitmap glyph in kept; on failure kept is still the outline and is freed here.
    outlines_.erase(outline);
    if (FT_Glyph_To_Bitmap(&kept, smooth_ ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO, nullptr, 1) == 0) {
      auto* bitmap_glyph = reinterpret_cast<FT_BitmapGlyph>(kept);
      glyph.left = bitmap_glyph->left;
      glyph.top = bitmap_glyph->top;
      rendered = &bitmap_glyph->bitmap;
    } else {
      FT_Done_Glyph(kept);
      kept = nullptr;
    }
  }
  if (rendered == nullptr) {
    if (!LoadGlyph(ch, true)) return nullptr;
    glyph.left = face_->glyph->bitmap_left;
    glyph.top = face_->glyph->bitmap_top;
    rendered = &face_->glyph->bitmap;
  }
  const FT_Bitmap& bitmap = *rendered;
  glyph.width = static_cast<int>(bitmap.width);
  glyph.rows = static_cast<int>(bitmap.rows);
  glyph.advance = advance;
  if (glyph.width > 0 && glyph.rows > 0 && bitmap.buffer != nullptr) {
    glyph.coverage.resize(static_cast<size_t>(glyph.width) * glyph.rows);
    int pitch = bitmap.pitch;
    for (int y = 0; y < glyph.rows; ++y) {
      // With a negative pitch the top row is last in memory: for 3 rows and pitch -4, row 0 starts
      // at byte 8.
      const unsigned char* row = pitch >= 0 ? bitmap.buffer + static_cast<ptrdiff_t>(y) * pitch
                                            : bitmap.buffer + static_cast<ptrdiff_t>(glyph.rows - 1 - y) * -pitch;
      uint8_t* out = glyph.coverage.data() + static_cast<size_t>(y) * glyph.width;
      if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 with mask 0x20.
        for (int x = 0; x < glyph.width; ++x) out[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      } else if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.num_grays == 256) {
        std::memcpy(out, row, glyph.width);
      } else {
        // Any other pixel format becomes a blank glyph that keeps its advance.
        glyph.coverage.clear();
        glyph.width = glyph.rows = 0;
        break;
      }
    }
  } else {
    glyph.width = glyph.rows = 0;
  }
  // Only now, since rendered points into kept until the coverage has been copied.
  if (kept != nullptr) FT_Done_Glyph(kept);
  if (glyph.coverage.size() > kMaxCachedGlyphBytes * 16) {
    // Holds one glyph at a time and goes to neither cache nor store, so an oversized glyph is
    // rendered anew on each call.
    big_glyph_ = std::move(glyph);
    return &big_glyph_;
  }
  // Emptying the cache invalidates pointers returned by earlier calls, so callers must not hold
  // one across another Render or Abc.
  if (glyphs_.size() >= kMaxCachedGlyphs) glyphs_.clear();
  const Glyph* kept_glyph = &glyphs_.emplace(ch, std::move(glyph)).first->second;
  if (!store_key_.empty()) FontFaceStore::Instance().KeepGlyph(store_key_, ch, *kept_glyph);
  return kept_glyph;
}

}  // namespace host
