// The record layer of binary presentations: the 8-byte record header (ver/inst, type,
// length), the record types the model walks, reads or writes, and header access over a file.
#pragma once

#include <cstdint>
#include <vector>

#include "common/ResultCode.h"

class VFile;

namespace slides {

enum : uint16_t {
  kRtDocument = 1000,
  kRtDocumentAtom = 1001,
  kRtSlide = 1006,
  kRtSlideAtom = 1007,
  kRtNotes = 1008,
  kRtNotesAtom = 1009,
  kRtEnvironment = 1010,
  kRtSlidePersistAtom = 1011,
  kRtMainMaster = 1016,
  kRtSlideShowDocInfoAtom = 1025,
  kRtExternalObjectList = 1033,
  kRtDrawingGroup = 1035,
  kRtDrawing = 1036,
  kRtList = 2000,
  kRtFontCollection = 2005,
  kRtCString = 4026,
  kRtTextMasterStyleAtom = 4003,
  kRtStyleTextProp9Atom = 4012,
  kRtTextMasterStyle9Atom = 4013,
  kRtOutlineTextProps9 = 4014,
  kRtOutlineTextPropsHeader9Atom = 4015,
  kRtFontEntityAtom = 4023,
  kRtSlideListWithText = 4080,
  kRtUserEditAtom = 4085,
  kRtCurrentUserAtom = 4086,
  kRtProgTags = 5000,
  kRtProgBinaryTag = 5002,
  kRtBinaryTagDataBlob = 5003,
  kRtPersistDirectoryAtom = 6002,
  kRtDggContainer = 0xF000,
  kRtBStoreContainer = 0xF001,
  kRtDgContainer = 0xF002,
  kRtSpgrContainer = 0xF003,
  kRtSpContainer = 0xF004,
  kRtFBSE = 0xF007,
  kRtClientTextbox = 0xF00D,
};

constexpr uint32_t kRecordHeaderSize = 8;
constexpr uint32_t kUserEditSize = 28;
constexpr uint32_t kHeaderTokenPlain = 0xE391C05F;
constexpr uint32_t kHeaderTokenEncrypted = 0xF3D1C4DF;
// The deepest nesting of containers a walk enters; real documents stay far below it.
constexpr uint32_t kMaxRecordDepth = 64;
// A master's colour schemes offered for choosing carry instance 6; a slide's or master's own
// scheme carries instance 1 and may come after them.
constexpr uint16_t kColorSchemeListInstance = 6;

inline bool IsContainer(uint16_t ver_inst) { return (ver_inst & 0xF) == 0xF; }

// Each wanted field is read from its place; vfileErrEOF past the end.
QRESULT ReadRecordHeader(VFile* file, uint32_t offset, uint16_t* ver_inst, uint16_t* type,
                         uint32_t* length);
// Each given field is written at its place; fields not given are left alone.
QRESULT WriteRecordHeader(VFile* file, uint32_t offset, const uint16_t* ver_inst,
                          const uint16_t* type, const uint32_t* length);
// The record's data in a new buffer (delete[]; none for an empty record).  A length that runs
// past the end of the file is corrupt, never an allocation.
QRESULT ReadRecordData(VFile* file, uint32_t offset, uint8_t** data, uint32_t* length);

inline uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void PutLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

// Little-endian fields and record headers appended to a byte buffer.
inline void AppendLe16(std::vector<uint8_t>* out, uint16_t v) {
  out->push_back(uint8_t(v));
  out->push_back(uint8_t(v >> 8));
}
inline void AppendLe32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back(uint8_t(v >> (8 * i)));
}
inline void AppendRecordHeader(std::vector<uint8_t>* out, uint16_t ver_inst, uint16_t type,
                               uint32_t length) {
  AppendLe16(out, ver_inst);
  AppendLe16(out, type);
  AppendLe32(out, length);
}

}  // namespace slides
