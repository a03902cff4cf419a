// The host's resource file: the compiled form of a resource script, one file per module (the
// language module "Penwick.exe.XXXX.mui", and "X.res" beside each program and library X).
//
//   header, 16 bytes:  'Q' 'R' 'E' 'S', u16 version (1), u16 0, u32 entry count, u32 file size
//   entries, 16 bytes each, sorted by (type, id), no two alike:
//                      u16 type, u16 id, u16 language, u16 0, u32 offset, u32 size
//   data:              each entry's bytes at a 4-aligned offset after the table, inside the file
//
// All numbers little-endian.  Types are the platform's resource types; the data of each:
//   RT_STRING (6):  one entry per string number: u16 length, then that many UTF-16 units
//                   (no terminator), so the length stands in the word before the text
//   RT_DIALOG (5):  a dialog template in the platform's binary layout (classic or extended)
//   RT_MENU (4):    a menu template in the platform's binary layout
//   RT_BITMAP (2):  a packed device-independent bitmap (BITMAPINFOHEADER, colours, bits)
//   RT_ICON (3), RT_CURSOR (1): u16 hot spot x, u16 hot spot y, then a packed bitmap whose
//                   colour 0xFF00FF is transparent
//   RT_RCDATA (10): bytes as written (a menu bar's buttons: see docs/resources.md)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host::resources {

enum : uint16_t {
  kTypeCursor = 1,
  kTypeBitmap = 2,
  kTypeIcon = 3,
  kTypeMenu = 4,
  kTypeDialog = 5,
  kTypeString = 6,
  kTypeRcData = 10,
};

constexpr uint32_t kHeaderSize = 16;
constexpr uint32_t kEntrySize = 16;
constexpr uint16_t kVersion = 1;
// Files above this size are refused (the language module is a few hundred kilobytes).
constexpr uint32_t kMaxFileSize = 64u << 20;

struct Entry {
  uint16_t type = 0;
  uint16_t id = 0;
  uint16_t language = 0;
  uint32_t offset = 0;
  uint32_t size = 0;
};

// A checked view of a resource file's bytes; the bytes stay the caller's.
class ResourceFile {
 public:
  // False for anything that is not a whole, consistent resource file: a bad header, a size
  // that differs from the bytes given, entries out of order or outside the data, misaligned
  // data, or an entry whose contents do not parse (strings, dialog and menu templates, bitmaps).
  bool Parse(const uint8_t* data, size_t size);

  const std::vector<Entry>& entries() const { return entries_; }
  // The entry of (type, id), or null.
  const Entry* Find(uint16_t type, uint16_t id) const;
  const uint8_t* Bytes(const Entry& entry) const { return data_ + entry.offset; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  std::vector<Entry> entries_;
};

// Writes a resource file of the given entries (their offsets are assigned here); the data of
// entry i is blobs[i].  Entries are sorted; duplicates are the caller's error (false).
bool WriteResourceFile(std::vector<Entry> entries, const std::vector<std::vector<uint8_t>>& blobs,
                       std::vector<uint8_t>* out);

// Contents checks, shared by the reader and the compiler.
bool ValidString(const uint8_t* data, size_t size);
// A packed bitmap of 1, 4, 8, 16, 24 or 32 bits per pixel, uncompressed (or bit fields),
// whose colours and bits fit inside size.
bool ValidPackedBitmap(const uint8_t* data, size_t size);
// A menu template: header, then items to the end marks, every text terminated, inside size.
bool ValidMenuTemplate(const uint8_t* data, size_t size);

inline uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace host::resources
