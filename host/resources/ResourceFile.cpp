// Checking and writing the host's resource files.
#include "host/resources/ResourceFile.h"

#include <algorithm>

#include "host/dialogs/DialogTemplate.h"

namespace host::resources {
namespace {

// Low byte first whatever the machine's own order, so the bytes read back through ReadU16; PutU32
// builds on this and turns 0x11223344 into 44 33 22 11.
void PutU16(std::vector<uint8_t>* out, uint16_t value) {
  out->push_back(static_cast<uint8_t>(value));
  out->push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t>* out, uint32_t value) {
  PutU16(out, static_cast<uint16_t>(value));
  PutU16(out, static_cast<uint16_t>(value >> 16));
}

// The one ordering shared by Parse, Find and WriteResourceFile. Language takes no part, so two
// entries that differ only in language count as duplicates.
bool Before(const Entry& a, const Entry& b) {
  return a.type != b.type ? a.type < b.type : a.id < b.id;
}

// Menu items from data + *pos to the item marked last at this level.
bool ValidMenuItems(const uint8_t* data, size_t size, size_t* pos, int depth) {
  // Bounds the recursion on nested popups: depths 0 to 8 are accepted, a tenth level is not.
  if (depth > 8) return false;
  for (int count = 0; count < 1000; ++count) {
    // *pos never passes size, because each advance follows a check like this one; the unsigned
    // subtraction therefore cannot wrap.
    if (size - *pos < 2) return false;
    uint16_t flags = ReadU16(data + *pos);
    *pos += 2;
    bool popup = (flags & 0x10) != 0;
    // Only a plain item carries a 16-bit id between its flags and its text; a popup's text follows
    // its flags directly.
    if (!popup) {
      if (size - *pos < 2) return false;
      *pos += 2;
    }
    for (;;) {  // the text
      if (size - *pos < 2) return false;
      uint16_t unit = ReadU16(data + *pos);
      *pos += 2;
      if (unit == 0) break;
    }
    // A popup's children come right after its text, and the call leaves *pos behind the last of
    // them. The popup's own end mark is tested only afterwards, since a last popup still has
    // children to walk.
    if (popup && !ValidMenuItems(data, size, pos, depth + 1)) return false;
    if (flags & 0x80) return true;
  }
  return false;
}

}  // namespace

bool ValidString(const uint8_t* data, size_t size) {
  // The size must match exactly: a length of 3 needs 8 bytes, and an empty string is the 2-byte
  // length alone.
  return size >= 2 && size == 2 + 2 * static_cast<size_t>(ReadU16(data));
}

bool ValidPackedBitmap(const uint8_t* data, size_t size) {
  if (size < 40 || ReadU32(data) < 40 || ReadU32(data) > size) return false;
  int32_t width = static_cast<int32_t>(ReadU32(data + 4));
  int32_t height = static_cast<int32_t>(ReadU32(data + 8));
  uint16_t planes = ReadU16(data + 12);
  uint16_t bits = ReadU16(data + 14);
  uint32_t compression = ReadU32(data + 16);
  uint32_t used = ReadU32(data + 32);
  // A negative height is accepted, as it marks rows stored top-down. The lower bound also keeps
  // the negation below from overflowing.
  if (width <= 0 || width > 4096 || height == 0 || height < -4096 || height > 4096 || planes != 1) {
    return false;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  // BI_RGB, or BI_BITFIELDS with its three masks after the header.
  size_t colours;
  if (compression == 0) {
    // A count of 0 means the full palette, so 8 bits give 256 entries, which become 1024 bytes at
    // four bytes each.
    colours = bits <= 8 ? (used != 0 ? used : (1u << bits)) : 0;
    if (bits <= 8 && used > (1u << bits)) return false;
    colours *= 4;
  } else if (compression == 3 && (bits == 16 || bits == 32)) {
    colours = 12;
  } else {
    return false;
  }
  // Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, which take 16 bytes.
  size_t stride = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  size_t rows = static_cast<size_t>(height < 0 ? -height : height);
  size_t need = ReadU32(data) + colours + stride * rows;
  return need <= size;
}

bool ValidMenuTemplate(const uint8_t* data, size_t size) {
  if (size < 4) return false;
  uint16_t version = ReadU16(data), offset = ReadU16(data + 2);
  if (version != 0 || offset > size - 4) return false;
  size_t pos = 4 + offset;
  return ValidMenuItems(data, size, &pos, 0);
}

bool ResourceFile::Parse(const uint8_t* data, size_t size) {
  entries_.clear();
  data_ = data;
  size_ = size;
  if (data == nullptr || size < kHeaderSize || size > kMaxFileSize) return false;
  if (data[0] != 'Q' || data[1] != 'R' || data[2] != 'E' || data[3] != 'S') return false;
  if (ReadU16(data + 4) != kVersion || ReadU16(data + 6) != 0) return false;
  uint32_t count = ReadU32(data + 8);
  if (ReadU32(data + 12) != size) return false;
  // Dividing avoids an overflowing product, and bounds the allocation below by the bytes really
  // given.
  if (count > (size - kHeaderSize) / kEntrySize) return false;
  size_t table_end = kHeaderSize + static_cast<size_t>(count) * kEntrySize;
  std::vector<Entry> entries(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* p = data + kHeaderSize + static_cast<size_t>(i) * kEntrySize;
    Entry& entry = entries[i];
    entry.type = ReadU16(p);
    entry.id = ReadU16(p + 2);
    entry.language = ReadU16(p + 4);
    entry.offset = ReadU32(p + 8);
    entry.size = ReadU32(p + 12);
    if (ReadU16(p + 6) != 0) return false;
    // The offset is compared with size first, so that size - entry.offset cannot wrap. An empty
    // entry may sit exactly at the end.
    if (entry.offset < table_end || entry.offset % 4 != 0 || entry.offset > size ||
        entry.size > size - entry.offset) {
      return false;
    }
    // Strict order rejects duplicates as well, and Find's binary search relies on it.
    if (i > 0 && !Before(entries[i - 1], entry)) return false;
    const uint8_t* bytes = data + entry.offset;
    bool ok = true;
    switch (entry.type) {
      case kTypeString: ok = ValidString(bytes, entry.size); break;
      case kTypeDialog: {
        host::dialogs::DialogTemplate parsed;
        ok = host::dialogs::ParseDialogTemplate(bytes, entry.size, &parsed);
        break;
      }
      case kTypeMenu: ok = ValidMenuTemplate(bytes, entry.size); break;
      case kTypeBitmap: ok = ValidPackedBitmap(bytes, entry.size); break;
      case kTypeIcon:
      // The size test comes first so that taking off the 4 hot spot bytes cannot wrap.
      case kTypeCursor: ok = entry.size > 4 && ValidPackedBitmap(bytes + 4, entry.size - 4); break;
      // Other types, raw data among them, are checked for placement only.
      default: break;
    }
    if (!ok) return false;
  }
  // Stored only once every entry has passed, so after a failure Find returns null for everything.
  entries_ = std::move(entries);
  return true;
}

const Entry* ResourceFile::Find(uint16_t type, uint16_t id) const {
  Entry key;
  key.type = type;
  key.id = id;
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key, Before);
  // lower_bound gives the first entry not before the key, which may be a different one. The
  // pointer returned lasts until the next Parse.
  if (it == entries_.end() || it->type != type || it->id != id) return nullptr;
  return &*it;
}

bool WriteResourceFile(std::vector<Entry> entries, const std::vector<std::vector<uint8_t>>& blobs,
                       std::vector<uint8_t>* out) {
  if (entries.size() != blobs.size()) return false;
  // Indexes are sorted in place of the entries, so each entry keeps its pairing with blobs[i].
  std::vector<size_t> order(entries.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return Before(entries[a], entries[b]); });
  // After sorting, duplicates are neighbours, and neither is before the other. Blob contents are
  // not checked here; Parse does that on reading.
  for (size_t i = 1; i < order.size(); ++i) {
    if (!Before(entries[order[i - 1]], entries[order[i]])) return false;
  }
  size_t offset = kHeaderSize + entries.size() * kEntrySize;
  std::vector<uint8_t> data;
  std::vector<Entry> sorted;
  for (size_t index : order) {
    Entry entry = entries[index];
    while ((offset + data.size()) % 4 != 0) data.push_back(0);
    // Offsets count from the start of the file. With two entries the data begins at 48; if the
    // first blob has 5 bytes, the second is padded on to 56.
    entry.offset = static_cast<uint32_t>(offset + data.size());
    entry.size = static_cast<uint32_t>(blobs[index].size());
    data.insert(data.end(), blobs[index].begin(), blobs[index].end());
    sorted.push_back(entry);
  }
  out->assign({'Q', 'R', 'E', 'S'});
  PutU16(out, kVersion);
  PutU16(out, 0);
  PutU32(out, static_cast<uint32_t>(sorted.size()));
  PutU32(out, static_cast<uint32_t>(offset + data.size()));
  for (const Entry& entry : sorted) {
    PutU16(out, entry.type);
    PutU16(out, entry.id);
    PutU16(out, entry.language);
    PutU16(out, 0);
    PutU32(out, entry.offset);
    PutU32(out, entry.size);
  }
  out->insert(out->end(), data.begin(), data.end());
  // The size is tested last, so out is already filled when this returns false.
  return out->size() <= kMaxFileSize;
}

}  // namespace host::resources
