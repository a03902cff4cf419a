// The second process of the font cache's test: serves a table of logical fonts and prints, for
// each, the file, face index and name and what FreeType must add; then the families enumeration
// lists with their classes, the metrics EnumFontFamiliesExW reports for every family, and
// whether fontconfig was asked anything and whether its library is mapped.  With "glyphs", it
// measures and renders a table of characters in a table of fonts instead and prints each
// advance and glyph (its coverage as a digest).
#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>

#include "host/Host.h"
#include "host/graphics/FontCatalog.h"
#include "host/graphics/FontFace.h"

namespace {

// Everything is printed as plain text in a fixed order, so that the output of two processes can be
// compared line by line. Without arguments, main puts a grid of requests to the shared
// FontCatalog, lists its families and lets EnumFontFamiliesExW call PrintFace for each font
// reported. The fontconfig lines come last because they report on all the work before them. With
// "glyphs", PrintGlyphs works through FontFace objects instead and its result becomes the exit
// status.
int PrintFace(const LOGFONTW* log, const TEXTMETRICW* tm, DWORD type, LPARAM) {
  // The cast relies on the enumeration passing the larger structure, whose first fields are laid
  // out as in TEXTMETRICW; ntmSizeEM lies beyond those.
  const auto* ntm = reinterpret_cast<const NEWTEXTMETRICEXW*>(tm);
  std::u16string name(log->lfFaceName);
  std::printf("face %s %ld %ld %ld %ld %ld %ld %ld %d %d %u %lu\n", host::FaceToUtf8(name).c_str(),
              long{log->lfHeight}, long{log->lfWidth}, long{tm->tmAscent}, long{tm->tmDescent},
              long{tm->tmInternalLeading}, long{tm->tmMaxCharWidth}, long{tm->tmWeight}, tm->tmPitchAndFamily,
              tm->tmCharSet, ntm->ntmTm.ntmSizeEM, static_cast<unsigned long>(type));
  // Any nonzero value keeps the enumeration going; 0 would end it after the first font.
  return 1;
}

// Stops with 1 at the first font that gives no face or the first character that gives no glyph, so
// a complete listing goes with status 0.
int PrintGlyphs() {
  struct Font {
    const char16_t* face;
    LONG height;
    LONG weight;
    BYTE italic;
    BYTE quality;
  };
  // Negative heights ask for the size of the em, the positive one for the height of the whole
  // cell, so both ways of sizing are covered.
  const Font fonts[] = {{u"Tahoma", -12, FW_NORMAL, 0, DEFAULT_QUALITY},
                        {u"Arial", -24, FW_NORMAL, 0, DEFAULT_QUALITY},
                        {u"Times New Roman", -27, FW_BOLD, 1, ANTIALIASED_QUALITY},
                        {u"DejaVu Math TeX Gyre", -16, FW_BOLD, 1, ANTIALIASED_QUALITY},
                        {u"Courier New", 20, FW_NORMAL, 0, DEFAULT_QUALITY}};
  // UTF-32 keeps one element per character, even for the last one here, which does not fit in 16
  // bits. The loop below adds 94 printable ASCII characters to these 14, so the letters of
  // "Penwick" are measured and rendered twice.
  std::u32string text = U"Penwick \u00e9\u00df\u2014\u20ac\u4e00\U0001F600";
  for (char32_t c = 0x21; c < 0x7F; ++c) text += c;
  for (const Font& font : fonts) {
    LOGFONTW request{};
    request.lfHeight = font.height;
    request.lfWeight = font.weight;
    request.lfItalic = font.italic;
    request.lfQuality = font.quality;
    std::u16string name(font.face);
    // The copy leaves out the terminator and relies on the zeroed structure for it, so a name in
    // the table may have at most 31 characters.
    std::copy(name.begin(), name.end(), request.lfFaceName);
    std::unique_ptr<host::FontFace> face = host::FontFace::Create(request);
    if (!face) {
      std::printf("%s: no face\n", host::FaceToUtf8(name).c_str());
      return 1;
    }
    const TEXTMETRICW& tm = face->Metrics();
    std::printf("%s %ld metrics %d %d %ld %ld %ld %ld %ld %ld %ld %ld %d %d %d %d %d %d %d %d\n",
                host::FaceToUtf8(name).c_str(), long{font.height}, face->EmWidth(), face->EmHeight(), long{tm.tmHeight},
                long{tm.tmAscent}, long{tm.tmDescent}, long{tm.tmInternalLeading}, long{tm.tmExternalLeading},
                long{tm.tmAveCharWidth}, long{tm.tmMaxCharWidth}, long{tm.tmWeight}, tm.tmFirstChar, tm.tmLastChar,
                tm.tmPitchAndFamily, tm.tmCharSet, face->UnderlineOffset(), face->UnderlineThickness(),
                face->StrikeoutOffset(), face->StrikeoutThickness());
    // Measured first, as text is laid out, then drawn.
    for (char32_t c : text) std::printf("%s %ld advance %u %d\n", host::FaceToUtf8(name).c_str(), long{font.height},
                                          static_cast<unsigned>(c), face->Advance(c));
    for (char32_t c : text) {
      const host::FontFace::Glyph* glyph = face->Render(c);
      if (glyph == nullptr) {
        std::printf("%u: no glyph\n", static_cast<unsigned>(c));
        return 1;
      }
      // Each byte is mixed in by xor and then a multiplication modulo 2^64, so the order of the
      // bytes counts. A glyph without coverage prints the starting value, cbf29ce484222325. The
      // digest does not see the shape, as 2 x 3 and 3 x 2 could hold the same bytes, hence the
      // width and rows printed beside it.
      uint64_t digest = 0xCBF29CE484222325ull;
      for (uint8_t b : glyph->coverage) digest = (digest ^ b) * 0x100000001B3ull;
      std::printf("%s %ld glyph %u %d %d %d %d %d %016llx\n", host::FaceToUtf8(name).c_str(), long{font.height},
                  static_cast<unsigned>(c), glyph->left, glyph->top, glyph->width, glyph->rows, glyph->advance,
                  static_cast<unsigned long long>(digest));
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "glyphs") return PrintGlyphs();
  const char16_t* faces[] = {u"Tahoma", u"Arial", u"Times New Roman", u"Courier New", u"DejaVu Serif",
                             u"No Such Face", u""};
  const BYTE families[] = {0, FF_ROMAN, FF_MODERN};
  for (const char16_t* face : faces) {
    for (BYTE family : families) {
      // Bit 0 is bold and bit 1 italic, so 3 asks for both. With 7 names and 3 family classes this
      // makes 84 requests.
      for (int style = 0; style < 4; ++style) {
        LOGFONTW request{};
        request.lfHeight = -21;
        request.lfWeight = style & 1 ? FW_BOLD : FW_NORMAL;
        request.lfItalic = style & 2 ? 1 : 0;
        request.lfPitchAndFamily = family;
        std::u16string name(face);
        std::copy(name.begin(), name.end(), request.lfFaceName);
        // A fresh choice for each request keeps one answer from showing through in the next; the
        // line is printed even when nothing was found.
        host::FontChoice choice;
        bool found = host::FontCatalog::Instance().Choose(request, &choice);
        std::printf("%s %d %d: %d %s %d %s %d %d %d\n", host::FaceToUtf8(name).c_str(), family, style, found,
                    choice.path.c_str(), choice.index, host::FaceToUtf8(choice.face_name).c_str(),
                    choice.pitch_and_family, choice.embolden, choice.slant);
      }
    }
  }
  for (const host::FontFamilyInfo& family : host::FontCatalog::Instance().Families()) {
    std::printf("family %s %d %d %s %d\n", host::FaceToUtf8(family.name).c_str(), family.pitch_and_family,
                family.char_set, family.path.c_str(), family.index);
  }
  // The zeroed face name together with DEFAULT_CHARSET asks for all families and not for the
  // styles of one.
  LOGFONTW any{};
  any.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(nullptr, &any, PrintFace, 0, 0);
  std::printf("fontconfig %s\n", host::FontCatalog::Instance().UsedFontconfig() ? "asked" : "not asked");
  std::printf("libfontconfig.so.1: %s\n",
              dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_NOLOAD) != nullptr ? "mapped" : "not mapped");
  return 0;
}
