// PictReader: big-endian reads of PICT records through the picture's stream.
#include "platformlib/PictReader.h"

#include <new>

#include "common/GeneralErrors.h"
#include "common/StreamErrors.h"
#include "common/VString.h"

namespace platformlib {

namespace {
// Turns the big-endian bytes of a PICT stream into opcodes, points, rectangles, colours, tables
// and strings. Open has to come first: it takes a reference to the stream, finds where the picture
// starts and settles whether opcodes have one byte or two. The typed reads go through ReadBytes,
// which treats a short read as the end of the stream, and they share the stream's position, so the
// order of calls is the order of the data.
constexpr int32_t kWindows1252 = 3;
}

PictReader::~PictReader() {
  if (stream_ != nullptr) stream_->Release();
}

QRESULT PictReader::ReadBytes(uint32_t count, void* buffer) {
  if (stream_ == nullptr) return generalErrInvalidParameter;
  if (buffer == nullptr) return generalErrInvalidParameter;
  uint32_t read = 0;
  QRESULT result = stream_->Read(count, buffer, &read);
  if (result != kOk) return result;
  // A stream that delivers less without failing has reached its end.
  return read == count ? kOk : streamErrEOF;
}

// Works out the layout, then leaves the stream at the first opcode. The new stream is referenced
// before the old one is released, so opening the same stream again cannot drop its last reference.
QRESULT PictReader::Open(IQrnStream* stream) {
  if (stream == nullptr) return generalErrInvalidParameter;
  stream->AddRef();
  if (stream_ != nullptr) stream_->Release();
  stream_ = stream;
  opcode_size_ = 1;
  // A stored PICT file begins with a 512-byte preamble that the picture follows.
  uint32_t start = 0;
  // The preamble is assumed only if the version marker is missing at the plain position and
  // present behind the preamble; with no marker in either place the picture is read from the
  // start.
  if (!VersionAt(kVersionOffset) && VersionAt(kPreambleSize + kVersionOffset)) {
    start = kPreambleSize;
  }
  // The checks above moved the stream, so it is placed explicitly.
  QRESULT result = stream_->Seek(static_cast<int32_t>(start), 0);
  if (result != kOk) return result;
  result = ReadWord(&picture_size_);
  if (result == kOk) result = ReadRect(&frame_);
  uint8_t version[4];
  if (result == kOk) result = ReadBytes(4, version);
  if (result != kOk) return result;
  if (version[0] == 0x00 && version[1] == 0x11 && (version[2] == 0x01 || version[2] == 0x02)) {
    opcode_size_ = 2;
    return kOk;
  }
  // Version 1: 0x11 and its version byte are consumed, the two bytes after them are opcodes.
  return stream_->Seek(-2, 1);
}

// Leaves the stream wherever the probe ended, so the caller has to seek afterwards. A failed seek
// or read counts as no marker. Two bytes are enough for version 1, but version 2 needs all four,
// 00 11 02 FF.
bool PictReader::VersionAt(uint32_t offset) {
  uint8_t bytes[4] = {};
  uint32_t read = 0;
  if (stream_->Seek(static_cast<int32_t>(offset), 0) != kOk ||
      stream_->Read(sizeof bytes, bytes, &read) != kOk || read < 2) {
    return false;
  }
  if (bytes[0] == 0x11 && bytes[1] == 0x01) return true;
  return read == 4 && bytes[0] == 0x00 && bytes[1] == 0x11 && bytes[2] == 0x02 &&
         bytes[3] == 0xFF;
}

QRESULT PictReader::ReadOpcode(uint16_t* opcode) {
  if (opcode == nullptr || stream_ == nullptr) return generalErrInvalidParameter;
  if (opcode_size_ == 1) {
    uint8_t byte = 0;
    QRESULT result = ReadByte(&byte);
    if (result == kOk) *opcode = byte;
    return result;
  }
  uint32_t position = 0;
  QRESULT result = stream_->Tell(&position);
  if (result != kOk) return result;
  uint32_t size = 0;
  result = stream_->GetSize(&size);
  if (result == streamErrSizeUnknown) {
    // With the size unknown, a value just past the position lets the end test pass, and the read
    // itself finds the end.
    size = position + 1;
  } else if (result != kOk) {
    return result;
  }
  if (position >= size) {
    *opcode = kOpcodeEndOfPicture;
    // A two-byte picture that stops without its closing opcode ends normally here instead of
    // failing.
    return kOk;
  }
  // Version-2 opcodes stand at even offsets; data of odd length leaves a padding byte.
  if (position & 1) {
    // The picture starts at 0 or 512, both even, so the stream's own position is enough to judge
    // alignment: an opcode due at 43 is read from 44.
    result = stream_->Seek(1, 1);
    if (result != kOk) return result;
  }
  return ReadWord(opcode);
}

QRESULT PictReader::ReadByte(uint8_t* value) { return ReadBytes(1, value); }

QRESULT PictReader::ReadWord(uint16_t* value) {
  if (value == nullptr) return generalErrInvalidParameter;
  uint8_t bytes[2];
  QRESULT result = ReadBytes(2, bytes);
  if (result == kOk) *value = static_cast<uint16_t>(ReadBE16(bytes));
  return result;
}

QRESULT PictReader::ReadLong(uint32_t* value) {
  if (value == nullptr) return generalErrInvalidParameter;
  uint8_t bytes[4];
  QRESULT result = ReadBytes(4, bytes);
  if (result == kOk) *value = ReadBE32(bytes);
  return result;
}

// The file stores the vertical coordinate first, the reverse of the parameter order.
QRESULT PictReader::ReadPoint(int32_t* x, int32_t* y) {
  if (x == nullptr || y == nullptr) return generalErrInvalidParameter;
  uint8_t bytes[4];
  QRESULT result = ReadBytes(4, bytes);
  if (result != kOk) return result;
  *y = ReadBE16(bytes);
  *x = ReadBE16(bytes + 2);
  return kOk;
}

// The file holds top, left, bottom, right: 10, 20, 110, 220 becomes x 20, y 10, width 200, height
// 100. The corners are not checked for order, so swapped ones give a negative width or height.
QRESULT PictReader::ReadRect(QRect* rect) {
  if (rect == nullptr) return generalErrInvalidParameter;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  QRESULT result = ReadPoint(&left, &top);
  if (result == kOk) result = ReadPoint(&right, &bottom);
  if (result != kOk) return result;
  *rect = {left, top, right - left, bottom - top};
  return kOk;
}

QRESULT PictReader::ReadRgbColour(PictRgbColour* colour) {
  if (colour == nullptr) return generalErrInvalidParameter;
  uint8_t bytes[6];
  QRESULT result = ReadBytes(6, bytes);
  if (result != kOk) return result;
  colour->red = static_cast<uint16_t>(ReadBE16(bytes));
  colour->green = static_cast<uint16_t>(ReadBE16(bytes + 2));
  colour->blue = static_cast<uint16_t>(ReadBE16(bytes + 4));
  return kOk;
}

QRESULT PictReader::ReadColourTable(PictColourTable* table) {
  if (table == nullptr) return generalErrInvalidParameter;
  table->Clear();
  QRESULT result = ReadLong(&table->seed);
  if (result == kOk) result = ReadWord(&table->flags);
  if (result == kOk) result = ReadWord(&table->size);
  if (result != kOk) return result;
  // The stored size is the last index, one less than the number of entries: 255 means 256.
  // Widening first keeps 65535 + 1 from wrapping to 0.
  uint32_t count = uint32_t{table->size} + 1;
  table->entries = new (std::nothrow) PictColourEntry[count];
  if (table->entries == nullptr) return generalErrMemoryError;
  for (uint32_t i = 0; i < count; i++) {
    uint8_t bytes[8];
    result = ReadBytes(8, bytes);
    if (result != kOk) return result;
    PictColourEntry& entry = table->entries[i];
    entry.value = static_cast<uint16_t>(ReadBE16(bytes));
    entry.red = static_cast<uint16_t>(ReadBE16(bytes + 2));
    entry.green = static_cast<uint16_t>(ReadBE16(bytes + 4));
    entry.blue = static_cast<uint16_t>(ReadBE16(bytes + 6));
  }
  return kOk;
}

// Base address is skipped on request, then row bytes and bounds are read. Without the pixel map
// flag the header ends there and the other fields stay zero. The flag is left in row_bytes, so the
// caller must mask it off to get the row length.
QRESULT PictReader::ReadPixMapHeader(PictPixMapHeader* header, bool skip_base_address) {
  if (header == nullptr) return generalErrInvalidParameter;
  *header = PictPixMapHeader{};
  QRESULT result = kOk;
  if (skip_base_address) result = Skip(4);
  if (result == kOk) result = ReadWord(&header->row_bytes);
  if (result == kOk) result = ReadRect(&header->bounds);
  if (result != kOk || (header->row_bytes & kPixMapFlag) == 0) return result;
  uint8_t bytes[36];
  result = ReadBytes(sizeof(bytes), bytes);
  if (result != kOk) return result;
  header->version = static_cast<uint16_t>(ReadBE16(bytes));
  header->pack_type = static_cast<uint16_t>(ReadBE16(bytes + 2));
  header->pack_size = ReadBE32(bytes + 4);
  header->horizontal_resolution = ReadBE32(bytes + 8);
  header->vertical_resolution = ReadBE32(bytes + 12);
  header->pixel_type = static_cast<uint16_t>(ReadBE16(bytes + 16));
  header->pixel_size = static_cast<uint16_t>(ReadBE16(bytes + 18));
  header->component_count = static_cast<uint16_t>(ReadBE16(bytes + 20));
  header->component_size = static_cast<uint16_t>(ReadBE16(bytes + 22));
  header->plane_bytes = ReadBE32(bytes + 24);
  // bytes 28..35: colour-table handle and a reserved long.
  return kOk;
}

// One length byte, then that many characters; at most 255, so the buffer is large enough. The
// consumed count includes the length byte, 4 for a string of 3, and is set only on success.
QRESULT PictReader::ReadPascalString(VString* text, uint32_t* consumed) {
  if (text == nullptr || consumed == nullptr) return generalErrInvalidParameter;
  uint8_t length = 0;
  QRESULT result = ReadByte(&length);
  if (result != kOk) return result;
  char bytes[256];
  result = ReadBytes(length, bytes);
  if (result != kOk) return result;
  result = text->SetNarrow(bytes, length, kWindows1252);
  if (result == kOk) *consumed = uint32_t{length} + 1;
  return result;
}

// Relative to the current position.
QRESULT PictReader::Skip(int32_t count) {
  if (stream_ == nullptr) return generalErrInvalidParameter;
  return stream_->Seek(count, 1);
}

QRESULT PictReader::Tell(uint32_t* position) {
  if (stream_ == nullptr || position == nullptr) return generalErrInvalidParameter;
  return stream_->Tell(position);
}

}  // namespace platformlib
