// The store of measured advances and rendered glyphs, and its file.
//
// The file: a header line ("penwick glyphs 1 freetype MAJOR.MINOR.PATCH", the library file's
// time and size, "properties" and FREETYPE_PROPERTIES as FreeType read it, "-" when unset),
// then, little-endian, the fonts' sizings (u32 count, then the key as below, u16 pixel width,
// u16 pixel height, u8 symbol map, the 20 TEXTMETRICW fields and the underline's and
// strike-out's offsets and sizes as i32 each), then per face and size: the key (u16 length,
// bytes), the advances (u32 count,
// then u32 character and u16 advance each) and the glyphs (u32 count, then u32 character,
// i32 left, i32 top, u16 width, u16 rows, i32 advance and width x rows coverage bytes each);
// last, a u64 checksum of all that precedes it.  A file whose checksum differs, or that breaks
// any bound below, is refused whole.
#include "host/graphics/FontFaceStore.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/graphics/FontCatalog.h"

namespace host {
namespace {

constexpr size_t kMaxFaces = 64;
constexpr size_t kMaxSizings = 256;
constexpr int kMaxPpem = 2048;
constexpr size_t kMaxKey = 4096;
constexpr size_t kMaxAdvances = 4096;  // beyond Latin-1, per face
constexpr size_t kMaxGlyphs = 1024;    // per face
constexpr size_t kMaxGlyphBytes = 64 * 64 * 16;
constexpr size_t kMaxBytes = 256 * 1024;  // glyph bytes in all
// The file holds what fits here: a start reads all of it.
constexpr size_t kMaxFileBytes = 128 * 1024;
constexpr size_t kGlyphOverhead = 20;      // a glyph's fields in the file
constexpr char32_t kMaxCharacter = 0x10FFFF;
constexpr int kMaxOffset = 1 << 16;  // of a glyph's ink from the pen

bool InkOffset(int offset) { return offset >= -kMaxOffset && offset <= kMaxOffset; }

// A checksum that any change within one 8-byte word changes (each step is a bijection of the
// state), and any change of length.
uint64_t Checksum(std::string_view bytes) {
  constexpr uint64_t kPrime = 0x100000001B3ull;
  uint64_t h = 0xCBF29CE484222325ull ^ bytes.size();
  size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, bytes.data() + i, 8);
    h = (h ^ word) * kPrime;
    h ^= h >> 29;
  }
  uint64_t last = 0;
  std::memcpy(&last, bytes.data() + i, bytes.size() - i);
  h = (h ^ last) * kPrime;
  return h ^ (h >> 32);
}

size_t GlyphBytes(const FontFace::Glyph& glyph) { return glyph.coverage.size() + kGlyphOverhead; }

void PutU16(std::string* out, uint32_t v) {
  out->push_back(static_cast<char>(v & 0xFF));
  out->push_back(static_cast<char>((v >> 8) & 0xFF));
}
void PutU32(std::string* out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

// Reads the file's fields in order; any read past its end leaves it failed.
struct Reader {
  std::string_view bytes;
  size_t at = 0;
  bool failed = false;
  bool Has(size_t n) {
    if (failed || bytes.size() - at < n) failed = true;
    return !failed;
  }
  uint32_t U16() {
    if (!Has(2)) return 0;
    uint32_t v = static_cast<uint8_t>(bytes[at]) | static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
    at += 2;
    return v;
  }
  uint32_t U32() {
    uint32_t low = U16();
    return low | U16() << 16;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  std::string_view Bytes(size_t n) {
    if (!Has(n)) return {};
    std::string_view out = bytes.substr(at, n);
    at += n;
    return out;
  }
};

void SaveAtExit() { FontFaceStore::Instance().Save(); }

}  // namespace

FontFaceStore& FontFaceStore::Instance() {
  static auto* store = new FontFaceStore();  // never destroyed: it is saved at exit
  return *store;
}

std::string FontFaceStore::Header() {
  // Never destroyed: the store is saved at exit.
  static const std::string* header = new std::string([] {
    FT_Int major = 0, minor = 0, patch = 0;
    if (FT_Library library = FreeTypeLibrary()) FT_Library_Version(library, &major, &minor, &patch);
    // The library itself (a build of the same version may hint apart) and its settings from the
    // environment (its hinting engine among them) shape the glyphs.
    std::string file = "-";
    Dl_info info{};
    struct stat st;
    if (dladdr(reinterpret_cast<void*>(&FT_Library_Version), &info) != 0 && info.dli_fname != nullptr &&
        stat(info.dli_fname, &st) == 0) {
      file = std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + "." + std::to_string(st.st_size);
    }
    const char* properties = std::getenv("FREETYPE_PROPERTIES");
    return "penwick glyphs 2 freetype " + std::to_string(major) + "." + std::to_string(minor) + "." +
           std::to_string(patch) + " " + file + " properties " +
           (properties == nullptr ? std::string("-") : "=" + std::string(properties)) + "\n";
  }());
  return *header;
}

void FontFaceStore::LoadLocked() {
  if (loaded_) return;
  loaded_ = true;
  std::atexit(SaveAtExit);
  const std::string path = FontCatalog::CacheFile("glyphs");
  std::string bytes;
  if (path.empty() || !ReadFontCache(path, kMaxFileBytes, &bytes) || bytes.empty()) return;
  // A damaged file, or one of another version, is replaced at exit.
  if (!DecodeLocked(bytes)) changed_ = true;
}

bool FontFaceStore::Parse(std::string_view bytes) {
  std::lock_guard<std::mutex> hold(lock_);
  loaded_ = true;
  return DecodeLocked(bytes);
}

bool FontFaceStore::DecodeLocked(std::string_view bytes) {
  const std::string& header = Header();
  if (bytes.size() < header.size() + 8 || bytes.substr(0, header.size()) != header) return false;
  uint64_t recorded = 0;
  for (int k = 0; k < 8; ++k) recorded |= uint64_t{static_cast<uint8_t>(bytes[bytes.size() - 8 + k])} << (8 * k);
  bytes.remove_suffix(8);
  if (Checksum(bytes) != recorded) return false;
  Reader in{bytes, header.size()};
  std::unordered_map<std::string, FontFace::Sizing> sizings;
  std::vector<std::string> sizing_keys;
  const uint32_t sizing_count = in.U32();
  if (sizing_count > kMaxSizings) return false;
  for (uint32_t i = 0; i < sizing_count && !in.failed; ++i) {
    const uint32_t key_size = in.U16();
    if (key_size == 0 || key_size > kMaxKey) return false;
    std::string key(in.Bytes(key_size));
    FontFace::Sizing sizing;
    sizing.ppem_x = static_cast<int>(in.U16());
    sizing.ppem_y = static_cast<int>(in.U16());
    const std::string_view symbol = in.Bytes(1);
    if (in.failed || static_cast<uint8_t>(symbol[0]) > 1) return false;
    sizing.symbol = symbol[0] == 1;
    LONG values[kTextMetricsValues];
    for (LONG& value : values) value = in.I32();
    SetTextMetricsValues(values, &sizing.metrics);
    sizing.underline_offset = in.I32();
    sizing.underline_size = in.I32();
    sizing.strikeout_offset = in.I32();
    sizing.strikeout_size = in.I32();
    if (in.failed || sizing.ppem_x < 1 || sizing.ppem_x > kMaxPpem || sizing.ppem_y < 1 || sizing.ppem_y > kMaxPpem ||
        !InkOffset(sizing.underline_offset) || !InkOffset(sizing.strikeout_offset) ||
        sizing.underline_size < 1 || sizing.underline_size > kMaxOffset || sizing.strikeout_size < 1 ||
        sizing.strikeout_size > kMaxOffset || !sizings.emplace(key, sizing).second) {
      return false;
    }
    sizing_keys.push_back(std::move(key));
  }
  if (in.failed) return false;
  std::unordered_map<std::string, Face> faces;
  std::vector<std::string> keys;
  size_t total = 0;
  while (in.at < bytes.size()) {
    if (faces.size() >= kMaxFaces) return false;
    const uint32_t key_size = in.U16();
    if (key_size == 0 || key_size > kMaxKey) return false;
    std::string key(in.Bytes(key_size));
    if (in.failed || faces.count(key) != 0) return false;
    Face& face = faces[key];
    keys.push_back(key);
    std::fill(std::begin(face.latin), std::end(face.latin), 0xFFFF);
    const uint32_t advances = in.U32();
    if (advances > 256 + kMaxAdvances) return false;
    for (uint32_t i = 0; i < advances && !in.failed; ++i) {
      const char32_t ch = in.U32();
      const uint32_t advance = in.U16();
      if (ch > kMaxCharacter || advance > 0xFFFE) return false;
      if (ch < 256) {
        face.latin[ch] = static_cast<uint16_t>(advance);
      } else if (!face.advances.emplace(ch, static_cast<int>(advance)).second || face.advances.size() > kMaxAdvances) {
        return false;
      }
    }
    const uint32_t glyphs = in.U32();
    if (glyphs > kMaxGlyphs) return false;
    for (uint32_t i = 0; i < glyphs && !in.failed; ++i) {
      const char32_t ch = in.U32();
      FontFace::Glyph glyph;
      glyph.left = in.I32();
      glyph.top = in.I32();
      glyph.width = static_cast<int>(in.U16());
      glyph.rows = static_cast<int>(in.U16());
      glyph.advance = in.I32();
      const size_t size = static_cast<size_t>(glyph.width) * static_cast<size_t>(glyph.rows);
      if (ch > kMaxCharacter || (glyph.width == 0) != (glyph.rows == 0) || size > kMaxGlyphBytes ||
          glyph.advance < 0 || glyph.advance > 0xFFFE || !InkOffset(glyph.left) || !InkOffset(glyph.top)) {
        return false;
      }
      std::string_view coverage = in.Bytes(size);
      if (in.failed) return false;
      glyph.coverage.assign(coverage.begin(), coverage.end());
      total += GlyphBytes(glyph);
      face.bytes += GlyphBytes(glyph);
      if (total > kMaxBytes || !face.glyphs.emplace(ch, std::move(glyph)).second) return false;
      face.order.push_back(ch);
    }
    if (in.failed) return false;
  }
  sizings_ = std::move(sizings);
  sizing_keys_ = std::move(sizing_keys);
  faces_ = std::move(faces);
  keys_ = std::move(keys);
  bytes_ = total;
  return true;
}

FontFaceStore::Face& FontFaceStore::FaceLocked(const std::string& key) {
  auto found = faces_.find(key);
  if (found != faces_.end()) return found->second;
  if (faces_.size() >= kMaxFaces) {
    // Room for this one: the faces no font of this process uses go first, else all.
    for (auto it = keys_.begin(); it != keys_.end();) {
      Face& face = faces_[*it];
      if (face.used) {
        ++it;
        continue;
      }
      bytes_ -= face.bytes;
      faces_.erase(*it);
      it = keys_.erase(it);
    }
    if (faces_.size() >= kMaxFaces) {
      faces_.clear();
      keys_.clear();
      bytes_ = 0;
    }
  }
  Face& face = faces_[key];
  keys_.push_back(key);
  std::fill(std::begin(face.latin), std::end(face.latin), 0xFFFF);
  return face;
}

bool FontFaceStore::RoomLocked(size_t bytes) {
  if (bytes_ + bytes <= kMaxBytes) return true;
  for (auto it = keys_.begin(); it != keys_.end() && bytes_ + bytes > kMaxBytes; ++it) {
    Face& face = faces_[*it];
    if (face.used || face.glyphs.empty()) continue;
    bytes_ -= face.bytes;
    face.bytes = 0;
    face.glyphs.clear();
    face.order.clear();
  }
  return bytes_ + bytes <= kMaxBytes;
}

void FontFaceStore::Take(const std::string& key, uint16_t* latin,
                         std::unordered_map<char32_t, int>* advances,
                         std::unordered_map<char32_t, FontFace::Glyph>* glyphs) {
  std::lock_guard<std::mutex> hold(lock_);
  LoadLocked();
  auto found = faces_.find(key);
  if (found == faces_.end()) return;
  Face& face = found->second;
  face.used = true;
  std::copy(std::begin(face.latin), std::end(face.latin), latin);
  *advances = face.advances;
  *glyphs = face.glyphs;
}

bool FontFaceStore::FindSizing(const std::string& key, FontFace::Sizing* sizing) {
  std::lock_guard<std::mutex> hold(lock_);
  LoadLocked();
  auto found = sizings_.find(key);
  if (found == sizings_.end()) return false;
  *sizing = found->second;
  return true;
}

void FontFaceStore::KeepSizing(const std::string& key, const FontFace::Sizing& sizing) {
  if (key.empty() || key.size() > kMaxKey) return;
  std::lock_guard<std::mutex> hold(lock_);
  LoadLocked();
  if (sizings_.count(key) != 0) return;
  if (sizings_.size() >= kMaxSizings) {
    sizings_.clear();
    sizing_keys_.clear();
  }
  sizings_.emplace(key, sizing);
  sizing_keys_.push_back(key);
  changed_ = true;
}

void FontFaceStore::KeepAdvance(const std::string& key, char32_t ch, int advance) {
  if (ch > kMaxCharacter || advance < 0 || advance > 0xFFFE) return;
  std::lock_guard<std::mutex> hold(lock_);
  LoadLocked();
  Face& face = FaceLocked(key);
  face.used = true;
  if (ch < 256) {
    if (face.latin[ch] == advance) return;
    face.latin[ch] = static_cast<uint16_t>(advance);
  } else {
    if (face.advances.size() >= kMaxAdvances || !face.advances.emplace(ch, advance).second) return;
  }
  changed_ = true;
}

void FontFaceStore::KeepGlyph(const std::string& key, char32_t ch, const FontFace::Glyph& glyph) {
  if (ch > kMaxCharacter || glyph.coverage.size() > kMaxGlyphBytes || glyph.advance < 0 ||
      glyph.advance > 0xFFFE || glyph.width > 0xFFFF || glyph.rows > 0xFFFF ||
      !InkOffset(glyph.left) || !InkOffset(glyph.top)) {
    return;
  }
  std::lock_guard<std::mutex> hold(lock_);
  LoadLocked();
  Face& face = FaceLocked(key);
  face.used = true;
  if (face.glyphs.count(ch) != 0 || face.glyphs.size() >= kMaxGlyphs || !RoomLocked(GlyphBytes(glyph))) return;
  face.glyphs.emplace(ch, glyph);
  face.order.push_back(ch);
  face.bytes += GlyphBytes(glyph);
  bytes_ += GlyphBytes(glyph);
  changed_ = true;
}

std::string FontFaceStore::Serialise() {
  std::lock_guard<std::mutex> hold(lock_);
  return SerialiseLocked();
}

std::string FontFaceStore::SerialiseLocked() {
  std::string out = Header();
  const size_t budget = kMaxFileBytes - 8;  // the checksum last
  // The sizings, as many as fit in a quarter of the file.
  std::string sizings;
  uint32_t count = 0;
  for (const std::string& key : sizing_keys_) {
    const FontFace::Sizing& sizing = sizings_.at(key);
    std::string entry;
    PutU16(&entry, static_cast<uint32_t>(key.size()));
    entry += key;
    PutU16(&entry, static_cast<uint32_t>(sizing.ppem_x));
    PutU16(&entry, static_cast<uint32_t>(sizing.ppem_y));
    entry.push_back(sizing.symbol ? '\1' : '\0');
    LONG values[kTextMetricsValues];
    TextMetricsValues(sizing.metrics, values);
    for (LONG value : values) PutU32(&entry, static_cast<uint32_t>(value));
    for (int value : {sizing.underline_offset, sizing.underline_size, sizing.strikeout_offset, sizing.strikeout_size}) {
      PutU32(&entry, static_cast<uint32_t>(value));
    }
    if (sizings.size() + entry.size() > budget / 4) break;
    sizings += entry;
    ++count;
  }
  PutU32(&out, count);
  out += sizings;
  // The faces this process used first, then the others, each as it was kept, as far as the file
  // has room: first the face's advances, then its glyphs in the order they were kept.
  for (bool used : {true, false}) {
    for (const std::string& key : keys_) {
      const Face& face = faces_.at(key);
      if (face.used != used) continue;
      const size_t head = 2 + key.size() + 4 + 4;
      if (out.size() + head > budget) return Sealed(std::move(out));
      std::vector<std::pair<char32_t, int>> advances;
      for (uint32_t ch = 0; ch < 256; ++ch) {
        if (face.latin[ch] != 0xFFFF) advances.emplace_back(ch, face.latin[ch]);
      }
      const size_t latin = advances.size();
      advances.insert(advances.end(), face.advances.begin(), face.advances.end());
      std::sort(advances.begin() + static_cast<ptrdiff_t>(latin), advances.end());
      advances.resize(std::min(advances.size(), (budget - out.size() - head) / 6));
      PutU16(&out, static_cast<uint32_t>(key.size()));
      out += key;
      PutU32(&out, static_cast<uint32_t>(advances.size()));
      for (const auto& [ch, advance] : advances) {
        PutU32(&out, static_cast<uint32_t>(ch));
        PutU16(&out, static_cast<uint32_t>(advance));
      }
      size_t glyphs = 0, room = budget - out.size() - 4;
      while (glyphs < face.order.size() && GlyphBytes(face.glyphs.at(face.order[glyphs])) <= room) {
        room -= GlyphBytes(face.glyphs.at(face.order[glyphs]));
        ++glyphs;
      }
      PutU32(&out, static_cast<uint32_t>(glyphs));
      for (size_t i = 0; i < glyphs; ++i) {
        const char32_t ch = face.order[i];
        const FontFace::Glyph& glyph = face.glyphs.at(ch);
        PutU32(&out, static_cast<uint32_t>(ch));
        PutU32(&out, static_cast<uint32_t>(glyph.left));
        PutU32(&out, static_cast<uint32_t>(glyph.top));
        PutU16(&out, static_cast<uint32_t>(glyph.width));
        PutU16(&out, static_cast<uint32_t>(glyph.rows));
        PutU32(&out, static_cast<uint32_t>(glyph.advance));
        out.append(reinterpret_cast<const char*>(glyph.coverage.data()), glyph.coverage.size());
      }
    }
  }
  return Sealed(std::move(out));
}

std::string FontFaceStore::Sealed(std::string bytes) {
  const uint64_t sum = Checksum(bytes);
  for (int k = 0; k < 8; ++k) bytes.push_back(static_cast<char>((sum >> (8 * k)) & 0xFF));
  return bytes;
}

void FontFaceStore::Save() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!changed_) return;
  changed_ = false;
  const std::string path = FontCatalog::CacheFile("glyphs");
  if (path.empty()) return;
  WriteFontCache(path, SerialiseLocked());
}

}  // namespace host
