// The fonts of the device: the map from the device's face names to installed fonts, the
// installed families (through fontconfig), the private font files added at run time, and the
// choice of the font file that serves a logical font.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "host/graphics/Fonts.h"

namespace host {

// One family as enumeration reports it.
struct FontFamilyInfo {
  std::u16string name;
  BYTE pitch_and_family = 0;  // FIXED_PITCH / VARIABLE_PITCH and FF_* family
  BYTE char_set = ANSI_CHARSET;
  std::string path;  // the family's regular face
  int index = 0;
};

// The font file and face that serve a request, with what the face lacks of it.
struct FontChoice {
  std::string path;
  int index = 0;
  std::u16string face_name;  // the name GetTextFaceW reports
  BYTE pitch_and_family = 0;  // 0: classified from the face itself
  bool embolden = false;  // bold asked of a face without a bold design
  bool slant = false;     // italic asked of a face without an italic design
  bool private_file = false;  // a file added with AddFontResourceW
};

class FontCatalog {
 public:
  static FontCatalog& Instance();

  // The face for a logical font: a private font of that family, the installed font the
  // device's face name maps to, an installed family of that name, else the installed family
  // that stands for the request's family bits (roman, swiss, modern; swiss when none).
  // False (ERROR_FILE_NOT_FOUND) only when not even the fallback is installed.
  bool Choose(const LOGFONTW& request, FontChoice* choice);
  // Every family the device offers: the mapped face names whose fonts are installed, in the
  // map's order, then the private fonts' families, then the other installed families by name.
  std::vector<FontFamilyInfo> Families();

  // Private font files: the number of faces added (0, with the last error, on failure).
  // Adding a file again counts it again; it leaves the table after as many removals.
  int AddFile(const std::string& path);
  bool RemoveFile(const std::string& path);

  // The face name the request names: at most LF_FACESIZE - 1 units, stopping at a terminator.
  static std::u16string RequestedFace(const LOGFONTW& request);

  // Whether this process has asked fontconfig anything (a start whose fonts are all in the
  // cache of matches does not).
  bool UsedFontconfig();

  // The metrics enumeration reports for a face at a request, kept with the matches across
  // starts (keyed by the chosen file, its modification stamp and what of the request shapes
  // the metrics), so that a start's enumeration opens no font file the last one measured.
  bool FindEnumerationMetrics(const FontChoice& choice, const LOGFONTW& request, TEXTMETRICW* tm,
                              int* em_height);
  void KeepEnumerationMetrics(const FontChoice& choice, const LOGFONTW& request,
                              const TEXTMETRICW& tm, int em_height);
  // Writes the cache when enumeration measured something it lacked.
  void SaveEnumerationMetrics();
  // The key of those metrics: what of the chosen face and the request shapes them.
  std::string MetricsKey(const FontChoice& choice, const LOGFONTW& request);

  // A file of the user's font caches ($XDG_CACHE_HOME/penwick/NAME); empty without a home.
  static std::string CacheFile(const char* name);
  // A font file's modification time and size as the caches record it, taken once per process.
  std::string FileStamp(const std::string& path);

 private:
  struct PrivateFace {
    std::u16string family;
    int index = 0;
    int weight = 0;  // fontconfig weight
    int slant = 0;   // fontconfig slant
    BYTE pitch_and_family = 0;
    BYTE char_set = ANSI_CHARSET;
  };
  struct PrivateFile {
    std::string path;
    int count = 0;
    std::vector<PrivateFace> faces;
  };
  struct Installed {
    std::u16string name;
    std::string path;
    int index = 0;
  };

  // A match of fontconfig's: the request's family, weight and slant and the face found.
  struct Match {
    std::string family;
    int weight = 0;
    int slant = 0;
    bool ok = false;
    std::string path;
    int index = 0;
    int found_weight = 0;
    int found_slant = 0;
  };

  FontCatalog() = default;
  void InitFontconfigLocked();
  // The installed families and the matches of earlier starts, when nothing they depend on has
  // changed since (the font and configuration folders, fontconfig's environment).
  bool ReadCacheLocked();
  bool ParseRecordLocked(const std::vector<std::string_view>& lines);
  void WriteCacheLocked();
  static std::string CachePath();
  void LoadInstalledLocked();
  const Installed* FindInstalledLocked(std::u16string_view name);
  bool ChoosePrivateLocked(const std::u16string& name, int weight, int slant, FontChoice* choice);
  bool ChooseInstalledLocked(const std::string& family, int weight, int slant,
                             FontChoice* choice);
  void FindMatchLocked(Match* match);
  // The installed font the map gives a device face ("Arial": Liberation Sans), when present.
  bool ChooseMappedLocked(std::u16string_view device, int weight, int slant,
                          FontChoice* choice);

  std::mutex lock_;
  bool loaded_ = false;
  bool fontconfig_ = false;     // FcInit has run
  bool cache_changed_ = false;  // something the cache lacked was asked of fontconfig
  std::vector<Match> matches_;
  std::string stamp_lines_;  // what the cache depends on: its "S" lines
  std::vector<std::string> other_records_;  // the cache's other environments' lines
  std::vector<Installed> installed_;  // sorted by name
  std::vector<PrivateFile> private_;
  struct Classified {
    std::string path;
    BYTE pitch_and_family;
    BYTE char_set;
  };
  std::vector<Classified> classes_;
  struct Measured {
    std::string key;
    TEXTMETRICW tm;
    int em_height;
  };
  std::vector<Measured> measured_;
  bool measured_changed_ = false;
  std::string MeasuredKeyLocked(const FontChoice& choice, const LOGFONTW& request);
  // A font file's stamp, taken once per process.
  const std::string& FileStampLocked(const std::string& path);
  std::vector<std::pair<std::string, std::string>> file_stamps_;
};

// A TEXTMETRICW's fields in the order the font caches write them, and back.
constexpr int kTextMetricsValues = 20;
void TextMetricsValues(const TEXTMETRICW& tm, LONG (&values)[kTextMetricsValues]);
void SetTextMetricsValues(const LONG (&values)[kTextMetricsValues], TEXTMETRICW* tm);

// The font caches' files: read whole (false when missing, not a file or over LIMIT bytes), and
// written whole under a name of their own and renamed over the old one, never synced.
bool ReadFontCache(const std::string& path, size_t limit, std::string* bytes);
void WriteFontCache(const std::string& path, const std::string& bytes);

// ASCII case-insensitive equality, as the device compares face names.
bool SameFaceName(std::u16string_view a, std::u16string_view b);
// fontconfig's weight for a logical font's (FW_*, 0 for normal).
int FontconfigWeight(LONG weight);
// UTF-8 <-> UTF-16 for family names.
std::u16string FaceFromUtf8(const char* text);
std::u16string FaceFromUtf8(std::string_view text);
std::string FaceToUtf8(const std::u16string& text);

}  // namespace host
