// PictReader: reads QuickDraw PICT data (version 1, one-byte opcodes; version 2, two-byte
// opcodes) from a stream: the header, opcodes and the big-endian records opcodes carry.
#pragma once

#include <cstdint>

#include "common/IQrnStream.h"
#include "common/Utilities.h"

class VString;

namespace platformlib {

struct PictRgbColour {
  uint16_t red;
  uint16_t green;
  uint16_t blue;
};

// One colour-table entry as stored: the pixel value and a 16-bit-per-channel colour.
struct PictColourEntry {
  uint16_t value;
  uint16_t red;
  uint16_t green;
  uint16_t blue;
};
static_assert(sizeof(PictColourEntry) == 8);

// size is the stored word, one less than the number of entries.
struct PictColourTable {
  PictColourTable() = default;
  ~PictColourTable() { delete[] entries; }
  PictColourTable(const PictColourTable&) = delete;
  PictColourTable& operator=(const PictColourTable&) = delete;
  void Clear() {
    delete[] entries;
    entries = nullptr;
    seed = 0;
    flags = 0;
    size = 0;
  }

  uint32_t seed = 0;
  uint16_t flags = 0;
  uint16_t size = 0;
  PictColourEntry* entries = nullptr;
};

// The pixel-map (or bit-map) header; the fields after bounds stay 0 for a bit map (bit 15 of
// row bytes clear).
struct PictPixMapHeader {
  uint16_t row_bytes;
  QRect bounds;
  uint16_t version;
  uint16_t pack_type;
  uint32_t pack_size;
  uint32_t horizontal_resolution;
  uint32_t vertical_resolution;
  uint16_t pixel_type;
  uint16_t pixel_size;
  uint16_t component_count;
  uint16_t component_size;
  uint32_t plane_bytes;
};

class PictReader {
 public:
  static constexpr uint16_t kOpcodeEndOfPicture = 0x00FF;
  static constexpr uint16_t kPixMapFlag = 0x8000;

  PictReader() = default;
  ~PictReader();
  PictReader(const PictReader&) = delete;
  PictReader& operator=(const PictReader&) = delete;

  // Takes a reference to the stream and reads the header from its first byte, or from the
  // first byte after the 512-byte preamble of a stored file; reading goes on at the first
  // opcode after the version opcode.
  QRESULT Open(IQrnStream* stream);
  QRESULT ReadOpcode(uint16_t* opcode);
  QRESULT ReadByte(uint8_t* value);
  QRESULT ReadWord(uint16_t* value);
  QRESULT ReadLong(uint32_t* value);
  QRESULT ReadPoint(int32_t* x, int32_t* y);
  QRESULT ReadRect(QRect* rect);
  QRESULT ReadRgbColour(PictRgbColour* colour);
  QRESULT ReadColourTable(PictColourTable* table);
  QRESULT ReadPixMapHeader(PictPixMapHeader* header, bool skip_base_address);
  // Text of Windows-1252 bytes; consumed = length byte + text.
  QRESULT ReadPascalString(VString* text, uint32_t* consumed);
  QRESULT Skip(int32_t count);
  QRESULT Tell(uint32_t* position);
  QRESULT ReadBytes(uint32_t count, void* buffer);

  const QRect& GetFrame() const { return frame_; }
  uint32_t GetOpcodeSize() const { return opcode_size_; }
  uint16_t GetPictureSize() const { return picture_size_; }
  IQrnStream* GetStream() const { return stream_; }

 private:
  static constexpr uint32_t kPreambleSize = 512;
  static constexpr uint32_t kVersionOffset = 10;  // after the size word and the frame
  // Whether a version opcode (version 1 or 2) stands at the offset.
  bool VersionAt(uint32_t offset);
  IQrnStream* stream_ = nullptr;
  uint32_t opcode_size_ = 1;
  uint16_t picture_size_ = 0;
  QRect frame_ = {0, 0, 0, 0};
};

}  // namespace platformlib
