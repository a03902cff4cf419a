// The advances and glyphs the fonts of a process measured and rendered, by face and size: a
// font made again takes them instead of asking FreeType, and they are kept across starts in the
// user's cache ($XDG_CACHE_HOME/penwick/glyphs), so that a start drawing what the last one drew
// loads no glyph.  The key of a face and size names everything the answers depend on (the file
// and its stamp, the face index, the pixel sizes, the load flags, the synthetic bold and slant);
// the file also names the FreeType version that made them.  The sizes and metrics of each font
// are kept too, so that a font whose glyphs are all kept never opens its file.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/graphics/FontFace.h"

namespace host {

class FontFaceStore {
 public:
  static FontFaceStore& Instance();

  // What is kept for a face and size, copied into a font's own tables (latin: 256 entries,
  // 0xFFFF where nothing is kept).
  void Take(const std::string& key, uint16_t* latin, std::unordered_map<char32_t, int>* advances,
            std::unordered_map<char32_t, FontFace::Glyph>* glyphs);
  // The sizing a font of a face and request had (keyed as the enumeration's metrics are).
  bool FindSizing(const std::string& key, FontFace::Sizing* sizing);
  void KeepSizing(const std::string& key, const FontFace::Sizing& sizing);
  void KeepAdvance(const std::string& key, char32_t ch, int advance);
  void KeepGlyph(const std::string& key, char32_t ch, const FontFace::Glyph& glyph);
  // Writes the file when something was kept that it lacks (at exit).
  void Save();

  // The file's bytes for what is kept, and what a file's bytes hold in place of it (false, and
  // nothing taken, for a file of another version or a damaged one).
  std::string Serialise();
  bool Parse(std::string_view bytes);
  static std::string Header();
  // The bytes with the checksum the file ends with appended.
  static std::string Sealed(std::string bytes);

 private:
  struct Face {
    uint16_t latin[256];
    std::unordered_map<char32_t, int> advances;
    std::unordered_map<char32_t, FontFace::Glyph> glyphs;
    std::vector<char32_t> order;  // the glyphs in the order they were kept
    size_t bytes = 0;
    bool used = false;  // a font of this process uses it
  };
  FontFaceStore() = default;
  void LoadLocked();
  bool DecodeLocked(std::string_view bytes);
  Face& FaceLocked(const std::string& key);
  bool RoomLocked(size_t bytes);
  std::string SerialiseLocked();

  std::mutex lock_;
  bool loaded_ = false;
  bool changed_ = false;
  std::unordered_map<std::string, FontFace::Sizing> sizings_;
  std::vector<std::string> sizing_keys_;  // in the order they were kept
  std::unordered_map<std::string, Face> faces_;
  std::vector<std::string> keys_;  // in the order they were made
  size_t bytes_ = 0;
};

}  // namespace host
