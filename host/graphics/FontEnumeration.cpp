// Font enumeration and private font files: what EnumFontFamiliesW / EnumFontFamiliesExW report
// of the catalog, and AddFontResourceW / RemoveFontResourceW over it.
#include <algorithm>
#include <cstring>

#include "host/files/PathMapping.h"
#include "host/graphics/FontCatalog.h"
#include "host/graphics/FontFace.h"

namespace host {
namespace {

// A negative height asks for an em of 16 units rather than a cell of 16, so the cell height
// reported later comes from the measured metrics.
constexpr LONG kEnumHeight = -16;  // the em of the metrics enumeration reports

// Copies at most size - 1 units and always terminates, so a 40-unit name in an LF_FACESIZE (32)
// buffer keeps its first 31. The size must be at least 1, since size - 1 would wrap at 0.
void CopyName(const std::u16string& from, WCHAR* to, size_t size) {
  size_t n = std::min(from.size(), size - 1);
  std::copy_n(from.data(), n, to);
  to[n] = 0;
}

struct Style {
  LONG weight;
  BYTE italic;
  const char16_t* name;
};
// The plain style must stay first: Enumerate uses entry 0 when it lists families, and exempts that
// entry from its test for synthesized designs.
constexpr Style kStyles[] = {{FW_NORMAL, 0, u"Regular"},
                             {FW_BOLD, 0, u"Bold"},
                             {FW_NORMAL, 1, u"Italic"},
                             {FW_BOLD, 1, u"Bold Italic"}};

// Calls the procedure for one face; false when it asked to stop.
bool Report(const FontFamilyInfo& family, const Style& style, FONTENUMPROCW procedure,
            LPARAM lparam, int* last) {
  LOGFONTW log{};
  log.lfHeight = kEnumHeight;
  log.lfWeight = style.weight;
  log.lfItalic = style.italic;
  log.lfCharSet = family.char_set;
  log.lfOutPrecision = OUT_TT_PRECIS;
  log.lfQuality = DEFAULT_QUALITY;
  log.lfPitchAndFamily = family.pitch_and_family;
  CopyName(family.name, log.lfFaceName, LF_FACESIZE);
  // The face's metrics: measured once, then kept with the catalog's cache.
  FontChoice choice;
  // Returning true skips the face and goes on; *last keeps the result of the previous callback.
  if (!FontCatalog::Instance().Choose(log, &choice)) return true;
  TEXTMETRICW metrics{};
  int em_height = 0;
  // A hit fills both values without creating a FontFace; a miss measures the face and keeps the
  // result under the same choice and request.
  if (!FontCatalog::Instance().FindEnumerationMetrics(choice, log, &metrics, &em_height)) {
    std::unique_ptr<FontFace> face = FontFace::Create(log);
    if (!face) return true;  // a face that cannot be opened is left out
    metrics = face->Metrics();
    em_height = face->EmHeight();
    FontCatalog::Instance().KeepEnumerationMetrics(choice, log, metrics, em_height);
  }

  ENUMLOGFONTEXW elf{};
  elf.elfLogFont = log;
  // The callback gets the measured cell height and average width in place of the requested -16 and
  // 0.
  elf.elfLogFont.lfHeight = metrics.tmHeight;
  elf.elfLogFont.lfWidth = metrics.tmAveCharWidth;
  std::u16string full = family.name;
  // Bold italic of "Arial" becomes "Arial Bold Italic", while the regular style keeps the bare
  // family name.
  if (style.weight != FW_NORMAL || style.italic) full += std::u16string(u" ") + style.name;
  CopyName(full, elf.elfFullName, LF_FULLFACESIZE);
  CopyName(style.name, elf.elfStyle, LF_FACESIZE);
  CopyName(family.char_set == SYMBOL_CHARSET ? u"Symbol" : u"Western", elf.elfScript, LF_FACESIZE);

  NEWTEXTMETRICEXW ntm{};
  // NEWTEXTMETRICW begins with the same fields as TEXTMETRICW, so one copy fills that shared part;
  // the ntm fields after it are set below. The shared layout also lets the callback receive the
  // structure as a TEXTMETRICW.
  std::memcpy(&ntm.ntmTm, &metrics, sizeof(TEXTMETRICW));
  DWORD flags = 0;
  if (style.italic) flags |= NTM_ITALIC;
  if (style.weight >= FW_BOLD) flags |= NTM_BOLD;
  // Regular excludes the other two flags, whereas bold italic sets both of them.
  if (style.weight < FW_BOLD && !style.italic) flags |= NTM_REGULAR;
  ntm.ntmTm.ntmFlags = flags;
  ntm.ntmTm.ntmSizeEM = static_cast<UINT>(em_height);
  ntm.ntmTm.ntmCellHeight = static_cast<UINT>(metrics.tmHeight);
  ntm.ntmTm.ntmAvgWidth = static_cast<UINT>(metrics.tmAveCharWidth);
  // Bit 31 of the code page mask marks a symbol font and bit 0 marks Latin 1.
  ntm.ntmFontSig.fsCsb[0] = family.char_set == SYMBOL_CHARSET ? 0x80000000u : 1u;
  *last = procedure(&elf.elfLogFont, reinterpret_cast<const TEXTMETRICW*>(&ntm),
                    TRUETYPE_FONTTYPE, lparam);
  return *last != 0;
}

// Every family once, or the styles of one family (those it has a design for).
int Enumerate(const std::u16string& name, BYTE char_set, FONTENUMPROCW procedure,
              LPARAM lparam) {
  // Stays 1 when no callback runs, so an unknown family name or an unmatched character set returns
  // 1.
  int last = 1;
  // The loop walks its own list, so a callback that adds or removes fonts does not disturb it.
  std::vector<FontFamilyInfo> families = FontCatalog::Instance().Families();
  for (const auto& family : families) {
    // DEFAULT_CHARSET acts as a wildcard here.
    if (char_set != DEFAULT_CHARSET && family.char_set != char_set) continue;
    if (name.empty()) {
      if (!Report(family, kStyles[0], procedure, lparam, &last)) break;
      continue;
    }
    if (!SameFaceName(family.name, name)) continue;
    for (const Style& style : kStyles) {
      LOGFONTW log{};
      log.lfWeight = style.weight;
      log.lfItalic = style.italic;
      CopyName(family.name, log.lfFaceName, LF_FACESIZE);
      FontChoice choice;
      if (!FontCatalog::Instance().Choose(log, &choice)) continue;
      // A family with only regular and bold designs gives two reports: both italic styles would
      // need a slant and are dropped. The regular style is reported even if synthesized.
      if (&style != &kStyles[0] && (choice.embolden || choice.slant)) continue;
      if (!Report(family, style, procedure, lparam, &last)) return last;
    }
    break;
  }
  FontCatalog::Instance().SaveEnumerationMetrics();
  return last;
}

// Null gives an empty name, which Enumerate takes as a request for every family. The limit ends
// the read when no terminator comes first.
std::u16string NameOf(LPCWSTR text, size_t limit) {
  std::u16string name;
  for (size_t i = 0; text != nullptr && i < limit && text[i] != 0; ++i) name += text[i];
  return name;
}

}  // namespace
}  // namespace host

int EnumFontFamiliesW(HDC, LPCWSTR family, FONTENUMPROCW procedure, LPARAM lparam) {
  if (procedure == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return host::Enumerate(host::NameOf(family, LF_FACESIZE - 1), DEFAULT_CHARSET, procedure,
                         lparam);
}

int EnumFontFamiliesExW(HDC, LPLOGFONTW log_font, FONTENUMPROCW procedure, LPARAM lparam,
                        DWORD) {
  // Unlike EnumFontFamiliesW, which accepts a null family, this needs the structure; an empty
  // lfFaceName in it lists the families.
  if (procedure == nullptr || log_font == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return host::Enumerate(host::NameOf(log_font->lfFaceName, LF_FACESIZE - 1),
                         log_font->lfCharSet, procedure, lparam);
}

int AddFontResourceW(LPCWSTR file_name) {
  std::string path;
  if (!host::ToNativePath(file_name, &path) || path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The result is the number of faces, so a collection file can return more than 1.
  return host::FontCatalog::Instance().AddFile(path);
}

BOOL RemoveFontResourceW(LPCWSTR file_name) {
  std::string path;
  if (!host::ToNativePath(file_name, &path) || path.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Each call undoes one add: a file added twice stays in the table after the first removal.
  return host::FontCatalog::Instance().RemoveFile(path) ? TRUE : FALSE;
}
