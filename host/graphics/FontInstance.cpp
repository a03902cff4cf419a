// Font handles: creating them from logical fonts, the stock system font, and the face a
// context draws with.
#include "host/graphics/FontInstance.h"

#include <algorithm>
#include <cstring>

namespace host {

int FontInstance::Describe(int size, void* buffer) const {
  // A null buffer is a size query: the answer is 92, whatever size was passed.
  if (buffer == nullptr) return static_cast<int>(sizeof(LOGFONTW));
  // A size of 200 copies and returns 92 bytes; a size of 28 gives just the fields before the face
  // name.
  int n = std::min<int>(size, sizeof(LOGFONTW));
  std::memcpy(buffer, &log, n);
  return n;
}

FontFace* FontInstance::Face() {
  // A failed creation leaves face null, so the next call tries again; a made face stays owned by
  // this object.
  if (!face) face = FontFace::Create(log);
  return face.get();
}

LOGFONTW SystemLogFont() {
  LOGFONTW log{};
  log.lfHeight = -12;
  log.lfWeight = FW_NORMAL;
  log.lfCharSet = DEFAULT_CHARSET;
  log.lfPitchAndFamily = VARIABLE_PITCH | FF_SWISS;
  // Seven units are the six letters and the terminator.
  std::copy_n(u"Tahoma", 7, log.lfFaceName);
  return log;
}

GdiObject* StockFont(int) { return new FontInstance(SystemLogFont()); }

FontFace* DcFontFace(DcObject& dc) {
  GdiObject* object = LookupGdiObject(dc.state.font, GdiKind::Font);
  // The cast gives null both for a failed lookup and for a font object of another type, so either
  // falls through to the system font.
  if (auto* font = dynamic_cast<FontInstance*>(object)) return font->Face();
  // Made once and never deleted, so its face is reused by later calls.
  static FontInstance* system_font = new FontInstance(SystemLogFont());
  return system_font->Face();
}

}  // namespace host

HFONT CreateFontIndirectW(const LOGFONTW* log_font) {
  if (log_font == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LOGFONTW log = *log_font;
  // The face name is read up to its terminator or the end of the field, never beyond.
  log.lfFaceName[LF_FACESIZE - 1] = 0;
  return host::RegisterGdiObject(new host::FontInstance(log));
}

HFONT CreateFontW(int height, int width, int escapement, int orientation, int weight,
                  DWORD italic, DWORD underline, DWORD strike_out, DWORD char_set,
                  DWORD out_precision, DWORD clip_precision, DWORD quality,
                  DWORD pitch_and_family, LPCWSTR face_name) {
  LOGFONTW log{};
  log.lfHeight = height;
  log.lfWidth = width;
  log.lfEscapement = escapement;
  log.lfOrientation = orientation;
  log.lfWeight = weight;
  // The casts keep the low byte only: 256 would be stored as 0.
  log.lfItalic = static_cast<BYTE>(italic);
  log.lfUnderline = static_cast<BYTE>(underline);
  log.lfStrikeOut = static_cast<BYTE>(strike_out);
  log.lfCharSet = static_cast<BYTE>(char_set);
  log.lfOutPrecision = static_cast<BYTE>(out_precision);
  log.lfClipPrecision = static_cast<BYTE>(clip_precision);
  log.lfQuality = static_cast<BYTE>(quality);
  log.lfPitchAndFamily = static_cast<BYTE>(pitch_and_family);
  // Copies at most 31 units, so the zeroed last one still terminates the name; a null name leaves
  // it empty.
  for (int i = 0; face_name != nullptr && i < LF_FACESIZE - 1 && face_name[i] != 0; ++i) {
    log.lfFaceName[i] = face_name[i];
  }
  return CreateFontIndirectW(&log);
}
