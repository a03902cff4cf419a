// The second process of the font cache's test: serves a table of logical fonts and prints, for
// each, the file, face index and name and what FreeType must add; then the families enumeration
// lists with their classes, the metrics EnumFontFamiliesExW reports for every family, and
// whether fontconfig was asked anything and whether its library is mapped.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "host/Host.h"
#include "host/graphics/FontCatalog.h"

namespace {

int PrintFace(const LOGFONTW* log, const TEXTMETRICW* tm, DWORD type, LPARAM) {
  const auto* ntm = reinterpret_cast<const NEWTEXTMETRICEXW*>(tm);
  std::u16string name(log->lfFaceName);
  std::printf("face %s %ld %ld %ld %ld %ld %ld %ld %d %d %u %lu\n", host::FaceToUtf8(name).c_str(),
              long{log->lfHeight}, long{log->lfWidth}, long{tm->tmAscent}, long{tm->tmDescent},
              long{tm->tmInternalLeading}, long{tm->tmMaxCharWidth}, long{tm->tmWeight}, tm->tmPitchAndFamily,
              tm->tmCharSet, ntm->ntmTm.ntmSizeEM, static_cast<unsigned long>(type));
  return 1;
}

}  // namespace

int main() {
  const char16_t* faces[] = {u"Tahoma", u"Arial", u"Times New Roman", u"Courier New", u"DejaVu Serif",
                             u"No Such Face", u""};
  const BYTE families[] = {0, FF_ROMAN, FF_MODERN};
  for (const char16_t* face : faces) {
    for (BYTE family : families) {
      for (int style = 0; style < 4; ++style) {
        LOGFONTW request{};
        request.lfHeight = -21;
        request.lfWeight = style & 1 ? FW_BOLD : FW_NORMAL;
        request.lfItalic = style & 2 ? 1 : 0;
        request.lfPitchAndFamily = family;
        std::u16string name(face);
        std::copy(name.begin(), name.end(), request.lfFaceName);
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
  LOGFONTW any{};
  any.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(nullptr, &any, PrintFace, 0, 0);
  std::printf("fontconfig %s\n", host::FontCatalog::Instance().UsedFontconfig() ? "asked" : "not asked");
  std::printf("libfontconfig.so.1: %s\n",
              dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_NOLOAD) != nullptr ? "mapped" : "not mapped");
  return 0;
}
