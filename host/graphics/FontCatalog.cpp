// The device's face names and the installed fonts behind them.  The map below is the one place
// that says which installed font stands for which face of the device (docs/fonts.md lists it).
#include "host/graphics/FontCatalog.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "host/files/PathMapping.h"
#include "host/graphics/FontFace.h"
#include "host/shell/Shell.h"
#include "host/system/System.h"

namespace host {
namespace {

// Device face -> installed family of the same metrics (Liberation is metric-compatible with
// the Arial, Times New Roman and Courier New families and with the suite's Albany, Thorndale
// and Cumberland; Tahoma and Verdana have no metric twin here, DejaVu Sans is the closest).
struct FaceMapEntry {
  // The name a program asks for, compared without regard to ASCII case. The choice reports it in
  // this spelling, so a request for "arial" comes back as "Arial" and not as the installed family.
  const char16_t* device;
  // The family as fontconfig names it. InstalledName widens it char by char, which is right only
  // while these names are plain ASCII.
  const char* installed;
  // Reported for the device face as it stands here; the installed file is not classified for
  // mapped faces.
  BYTE pitch_and_family;
};
// Several device faces may share one installed family. Each device name appears once, because
// ChooseMappedLocked stops at the first entry that matches and Families lists the entries without
// looking for duplicates. The order here is also the order in which Families returns them.
constexpr FaceMapEntry kFaceMap[] = {
    {u"Tahoma", "DejaVu Sans", VARIABLE_PITCH | FF_SWISS},
    {u"Arial", "Liberation Sans", VARIABLE_PITCH | FF_SWISS},
    {u"Arial Narrow", "Liberation Sans Narrow", VARIABLE_PITCH | FF_SWISS},
    {u"Times New Roman", "Liberation Serif", VARIABLE_PITCH | FF_ROMAN},
    {u"Courier New", "Liberation Mono", FIXED_PITCH | FF_MODERN},
    {u"Albany MT", "Liberation Sans", VARIABLE_PITCH | FF_SWISS},
    {u"Thorndale MT", "Liberation Serif", VARIABLE_PITCH | FF_ROMAN},
    {u"Cumberland MT", "Liberation Mono", FIXED_PITCH | FF_MODERN},
    // The spreadsheet grid's names for the same three faces.
    {u"Albany AMT", "Liberation Sans", VARIABLE_PITCH | FF_SWISS},
    {u"Thorndale AMT", "Liberation Serif", VARIABLE_PITCH | FF_ROMAN},
    {u"Cumberland AMT", "Liberation Mono", FIXED_PITCH | FF_MODERN},
    {u"Helvetica", "Liberation Sans", VARIABLE_PITCH | FF_SWISS},
    {u"Times", "Liberation Serif", VARIABLE_PITCH | FF_ROMAN},
    {u"Courier", "Liberation Mono", FIXED_PITCH | FF_MODERN},
    {u"Verdana", "DejaVu Sans", VARIABLE_PITCH | FF_SWISS},
    {u"Lucida Console", "DejaVu Sans Mono", FIXED_PITCH | FF_MODERN},
};

// The map's installed families in UTF-16, as the catalog's names are.
const std::u16string& InstalledName(const FaceMapEntry& entry) {
  // Built on first use and kept for the process, so the references handed out stay valid.
  static const std::vector<std::u16string> names = [] {
    std::vector<std::u16string> out;
    for (const FaceMapEntry& e : kFaceMap) out.emplace_back(e.installed, e.installed + std::strlen(e.installed));
    return out;
  }();
  // The index is the entry's distance from the start of kFaceMap, so the argument has to be an
  // element of that array and not a copy of one.
  return names[static_cast<size_t>(&entry - kFaceMap)];
}

// The faces a request without an installed face falls back to, by its family bits.
constexpr const char16_t* kRomanFallback = u"Times New Roman";
// Also the choice for family bits that are neither roman nor modern, such as FF_SCRIPT. Like the
// other two it is a device name and goes through kFaceMap, so it needs an entry there.
constexpr const char16_t* kSwissFallback = u"Arial";
// Used for FF_MODERN, and for FF_DONTCARE when the pitch bits ask for FIXED_PITCH.
constexpr const char16_t* kModernFallback = u"Courier New";
// When even Liberation is missing.
constexpr const char* kLastResort = "DejaVu Sans";

// fontconfig, loaded when the catalog first needs it, so that a start whose fonts are all in the
// cache maps neither the library nor its configuration.
struct Fontconfig {
  // The members take their types from fontconfig's header through decltype, which does not
  // evaluate its operand. Signatures are thus checked at compile time while the program needs no
  // link to the library. A new member also needs its bind line in Fc, or it stays null.
  decltype(&::FcInit) Init;
  decltype(&::FcConfigGetConfigFiles) ConfigGetConfigFiles;
  decltype(&::FcConfigGetFontDirs) ConfigGetFontDirs;
  decltype(&::FcConfigSubstitute) ConfigSubstitute;
  decltype(&::FcDefaultSubstitute) DefaultSubstitute;
  decltype(&::FcFontList) FontList;
  decltype(&::FcFontMatch) FontMatch;
  decltype(&::FcFontSetDestroy) FontSetDestroy;
  decltype(&::FcFreeTypeQuery) FreeTypeQuery;
  decltype(&::FcObjectSetCreate) ObjectSetCreate;
  decltype(&::FcObjectSetAdd) ObjectSetAdd;
  decltype(&::FcObjectSetDestroy) ObjectSetDestroy;
  decltype(&::FcPatternAddBool) PatternAddBool;
  decltype(&::FcPatternAddInteger) PatternAddInteger;
  decltype(&::FcPatternAddString) PatternAddString;
  decltype(&::FcPatternCreate) PatternCreate;
  decltype(&::FcPatternDestroy) PatternDestroy;
  decltype(&::FcPatternGetInteger) PatternGetInteger;
  decltype(&::FcPatternGetString) PatternGetString;
  decltype(&::FcStrListDone) StrListDone;
  decltype(&::FcStrListNext) StrListNext;
};

// Gives the table of fontconfig calls, or null when the library cannot be loaded or lacks one of
// the symbols. The outcome is settled once, by the static's initialiser, and a failure is not
// tried again. Callers have to test for null and do without fontconfig then.
const Fontconfig* Fc() {
  static const Fontconfig* loaded = []() -> const Fontconfig* {
    void* library = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    // Static because the pointer returned outlives the lambda. The library is not closed after a
    // successful load, so the addresses stored here stay good.
    static Fontconfig calls;
    bool bound = true;
    auto bind = [&](auto* slot, const char* name) {
      *slot = reinterpret_cast<std::remove_pointer_t<decltype(slot)>>(dlsym(library, name));
      // One missing symbol keeps bound false through the remaining calls, so a partly filled table
      // is not handed out.
      bound = bound && *slot != nullptr;
    };
    bind(&calls.Init, "FcInit");
    bind(&calls.ConfigGetConfigFiles, "FcConfigGetConfigFiles");
    bind(&calls.ConfigGetFontDirs, "FcConfigGetFontDirs");
    bind(&calls.ConfigSubstitute, "FcConfigSubstitute");
    bind(&calls.DefaultSubstitute, "FcDefaultSubstitute");
    bind(&calls.FontList, "FcFontList");
    bind(&calls.FontMatch, "FcFontMatch");
    bind(&calls.FontSetDestroy, "FcFontSetDestroy");
    bind(&calls.FreeTypeQuery, "FcFreeTypeQuery");
    bind(&calls.ObjectSetCreate, "FcObjectSetCreate");
    bind(&calls.ObjectSetAdd, "FcObjectSetAdd");
    bind(&calls.ObjectSetDestroy, "FcObjectSetDestroy");
    bind(&calls.PatternAddBool, "FcPatternAddBool");
    bind(&calls.PatternAddInteger, "FcPatternAddInteger");
    bind(&calls.PatternAddString, "FcPatternAddString");
    bind(&calls.PatternCreate, "FcPatternCreate");
    bind(&calls.PatternDestroy, "FcPatternDestroy");
    bind(&calls.PatternGetInteger, "FcPatternGetInteger");
    bind(&calls.PatternGetString, "FcPatternGetString");
    bind(&calls.StrListDone, "FcStrListDone");
    bind(&calls.StrListNext, "FcStrListNext");
    return bound ? &calls : nullptr;
  }();
  return loaded;
}

// Folds ASCII letters only: 'A' (65) becomes 'a' (97), while an accented capital stays different
// from its small letter.
WCHAR Fold(WCHAR c) { return c >= u'A' && c <= u'Z' ? static_cast<WCHAR>(c + 32) : c; }

// True for a regular file, also one reached through a symbolic link; a folder or a path that
// cannot be read with stat gives false.
bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// How far a face's weight and slant are from the request: slant counts more than weight.
int Distance(int weight, int slant, int want_weight, int want_slant) {
  // A wrong slant costs 10000, far more than any difference on fontconfig's weight scale, which
  // ends at 215. For bold upright (200), a regular upright face (80) is 120 away and a bold italic
  // one 10000, so the regular one wins and can be emboldened.
  return (slant == want_slant ? 0 : 10000) + std::abs(weight - want_weight);
}

}  // namespace

// The two scales' named weights correspond, and
// weights between them are interpolated linearly and rounded.
int FontconfigWeight(LONG weight) {
  // Zero is FW_DONTCARE and means normal weight. This has to precede the clamp, which would turn 0
  // into 1 and so pick the thinnest face.
  if (weight <= 0) weight = FW_NORMAL;
  weight = std::clamp<LONG>(weight, 1, 1000);
  struct Named {
    int open_type, fontconfig;
  };
  static constexpr Named kNamed[] = {
      {0, FC_WEIGHT_THIN},          {100, FC_WEIGHT_THIN},     {200, FC_WEIGHT_EXTRALIGHT},
      {300, FC_WEIGHT_LIGHT},       {350, FC_WEIGHT_DEMILIGHT}, {380, FC_WEIGHT_BOOK},
      {400, FC_WEIGHT_REGULAR},     {500, FC_WEIGHT_MEDIUM},   {600, FC_WEIGHT_DEMIBOLD},
      {700, FC_WEIGHT_BOLD},        {800, FC_WEIGHT_EXTRABOLD}, {900, FC_WEIGHT_BLACK},
      {1000, FC_WEIGHT_EXTRABLACK}};
  // Starts at 1 so that there is a lower neighbour. The search ends inside the table because the
  // weight is at most 1000, the last entry's value.
  size_t i = 1;
  while (kNamed[i].open_type < weight) ++i;
  const Named& low = kNamed[i - 1];
  const Named& high = kNamed[i];
  // For example 375 lies between 350 (55) and 380 (75): 55 + 20 * 25 / 30 is 71.67, which rounds
  // to 72. A weight equal to a named one is its interval's upper end and gives exactly that name's
  // value, so 700 gives 200.
  const double at = low.fontconfig + double(high.fontconfig - low.fontconfig) * (weight - low.open_type) /
                                         (high.open_type - low.open_type);
  return static_cast<int>(at + 0.5);
}

// Compares names in full, ignoring the case of ASCII letters. Names from requests, from the map
// and from fontconfig all meet here, so the spelling each source uses does not matter.
bool SameFaceName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

// Turns UTF-8 into the UTF-16 the catalog keeps its names in. Empty text and text that cannot be
// converted both give an empty string, which callers treat as no name.
std::u16string FaceFromUtf8(std::string_view text) {
  std::u16string out;
  // The text up to a terminator, as a C string's.
  text = text.substr(0, text.find('\0'));
  if (text.empty()) return out;
  // ASCII bytes have the same values in UTF-16, so such names are widened directly without the two
  // conversion calls below.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::u16string(text.begin(), text.end());
  }
  const int length = static_cast<int>(std::min<size_t>(text.size(), INT_MAX));
  // The first call, with no buffer, returns the length needed and the second one fills it. As the
  // input length is passed explicitly, no terminator is counted in the result.
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  if (n <= 0) return out;
  out.resize(n);
  n = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), n);
  out.resize(std::max(n, 0));
  return out;
}

// Takes the null pointer that a string_view could not be built from, and gives an empty name for
// it.
std::u16string FaceFromUtf8(const char* text) {
  return text == nullptr ? std::u16string() : FaceFromUtf8(std::string_view(text));
}

// The reverse of FaceFromUtf8, for names passed to fontconfig or written to the cache file. It has
// the same shortcut for ASCII and the same empty result on failure.
std::string FaceToUtf8(const std::u16string& text) {
  std::string out;
  if (text.empty()) return out;
  if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
    return std::string(text.begin(), text.end());
  }
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0) return out;
  out.resize(n);
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

FontCatalog& FontCatalog::Instance() {
  static auto* catalog = new FontCatalog();  // never destroyed: fonts may outlive teardown
  return *catalog;
}

bool FontCatalog::ChooseMappedLocked(std::u16string_view device, int weight, int slant,
                                     FontChoice* choice) {
  for (const auto& entry : kFaceMap) {
    if (!SameFaceName(device, entry.device)) continue;
    // Asking the installed list first avoids a fontconfig match, and the cache write that follows
    // one, for a family that is not there.
    if (FindInstalledLocked(InstalledName(entry)) == nullptr ||
        !ChooseInstalledLocked(entry.installed, weight, slant, choice)) {
      return false;
    }
    // Set after ChooseInstalledLocked, which fills in the file and the synthetic styles but not
    // the name or the pitch.
    choice->face_name = entry.device;
    choice->pitch_and_family = entry.pitch_and_family;
    return true;
  }
  return false;
}

// Reads at most LF_FACESIZE - 1 characters, so a name filling the whole array without a terminator
// is cut instead of read past its end.
std::u16string FontCatalog::RequestedFace(const LOGFONTW& request) {
  size_t n = 0;
  while (n < LF_FACESIZE - 1 && request.lfFaceName[n] != 0) ++n;
  return std::u16string(request.lfFaceName, n);
}

// Tells whether this process has had to set fontconfig up, as opposed to living from the cache.
// The flag is set even when the library could not be loaded. The query AddFile makes does not set
// it.
bool FontCatalog::UsedFontconfig() {
  std::lock_guard<std::mutex> hold(lock_);
  return fontconfig_;
}

// Runs FcInit at most once. Methods ending in Locked expect lock_ to be held already; the mutex is
// not recursive, so they must not call the public methods that take it.
void FontCatalog::InitFontconfigLocked() {
  if (fontconfig_) return;
  fontconfig_ = true;
  if (const Fontconfig* fc = Fc()) fc->Init();
}

namespace {

// The cache's first line has to equal this text exactly, otherwise the whole file is ignored.
// Changing it is therefore the way to discard files written in an earlier format.
constexpr const char* kCacheHeader = "penwick font matches 2";
// fontconfig's own variables, which can name other configurations and folders.
constexpr const char* kFontconfigEnvironment[] = {"FONTCONFIG_FILE", "FONTCONFIG_PATH",
                                                  "FONTCONFIG_SYSROOT", "XDG_DATA_DIRS"};
// Records of so many environments are kept, the latest first.
constexpr size_t kCacheRecords = 4;

// A path's modification time to the nanosecond and its size ("sec.nsec.size"), "-" when it
// does not exist.
struct Stamp {
  // For a file changed 12 seconds and 5 nanoseconds after the epoch and 300 bytes long, the text
  // is "12.5.300". The parts are not padded, which is enough since stamps are compared only for
  // equality.
  explicit Stamp(const char* path) {
    struct stat st;
    if (stat(path, &st) != 0) {
      text[0] = '-';
      size = 1;
      return;
    }
    char* at = text;
    char* const end = text + sizeof text;
    for (long long value : {static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec),
                            static_cast<long long>(st.st_size)}) {
      if (at != text && at < end) *at++ = '.';
      at = std::to_chars(at, end, value).ptr;
    }
    size = static_cast<size_t>(at - text);
  }
  std::string_view View() const { return std::string_view(text, size); }
  // Three numbers of at most 20 characters and two dots need 62, so the buffer has room to spare.
  // It is not terminated; View goes by size.
  char text[80];
  size_t size = 0;
};

std::string StampOf(const char* path) { return std::string(Stamp(path).View()); }
std::string StampOf(const std::string& path) { return StampOf(path.c_str()); }

// Whether a path's stamp is the one recorded.
bool StampHolds(std::string_view path, std::string_view recorded) {
  // stat needs a terminated string and the path is a view into the cache text. A stack buffer
  // spares an allocation for each recorded path; long paths, or ones with a zero byte inside, go
  // through a std::string.
  char name[512];
  if (path.size() >= sizeof name || path.find('\0') != std::string_view::npos) {
    return StampOf(std::string(path)) == recorded;
  }
  path.copy(name, path.size());
  name[path.size()] = '\0';
  return Stamp(name).View() == recorded;
}

// The value of an XDG variable if it is an absolute path, else the given folder below HOME. With
// XDG_CACHE_HOME unset and HOME at /home/u, "/.cache" gives /home/u/.cache. The result is empty
// when neither is absolute, and callers then skip the place.
std::string Home(const char* variable, const char* below_home) {
  const char* value = std::getenv(variable);
  if (value != nullptr && *value == '/') return value;
  const char* home = std::getenv("HOME");
  return home != nullptr && *home == '/' ? std::string(home) + below_home : std::string();
}

// The user's own font folders and configuration, where HOME and the XDG variables put them.
std::vector<std::string> UserFontPlaces() {
  // LoadInstalledLocked leaves these places out of the record's stamps because EnvironmentKey
  // covers them, so both have to work from this same list.
  std::vector<std::string> places;
  std::string data = Home("XDG_DATA_HOME", "/.local/share");
  if (!data.empty()) places.push_back(data + "/fonts");
  std::string config = Home("XDG_CONFIG_HOME", "/.config");
  if (!config.empty()) places.push_back(config + "/fontconfig");
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home == '/') {
    for (const char* below : {"/.fonts", "/.fonts.conf", "/.fonts.conf.d"}) places.push_back(home + std::string(below));
  }
  return places;
}

// What the matches depend on in this process's environment: fontconfig's variables as they
// stand and the user's font places that exist, with their times.  A place that does not exist
// adds nothing, so that environments whose HOME or XDG folders differ but hold no fonts (a
// test's, a benchmark's, the desktop's) share one record.
std::string EnvironmentKey() {
  std::string key;
  for (const char* name : kFontconfigEnvironment) {
    const char* value = std::getenv(name);
    // The "=" before a value keeps an unset variable ("-") apart from one that is set but empty
    // ("=") or that holds a dash ("=-").
    key += std::string("E\t") + name + "\t" + (value == nullptr ? std::string("-") : "=" + std::string(value)) + "\n";
  }
  for (const std::string& place : UserFontPlaces()) {
    std::string stamp = StampOf(place);
    if (stamp != "-") key += "U\t" + place + "\t" + stamp + "\n";
  }
  return key;
}

// A line's tab-separated fields: up to kMaxFields of them are stored; the count is of all.
constexpr size_t kMaxFields = 23;
// Splits without copying, so the line has to outlive the object. An empty line counts as one empty
// field, which makes index 0 usable without a check; for other indexes the caller compares size()
// first.
struct Fields {
  explicit Fields(std::string_view line) {
    size_t start = 0;
    for (;;) {
      size_t tab = line.find('\t', start);
      std::string_view field = line.substr(start, tab == std::string_view::npos ? tab : tab - start);
      // Fields past the limit are counted but not stored. A line with too many still has the wrong
      // size, and the parser rejects it.
      if (count < kMaxFields) at[count] = field;
      ++count;
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
  }
  std::string_view operator[](size_t i) const { return at[i]; }
  size_t size() const { return count; }
  std::string_view at[kMaxFields];
  size_t count = 0;
};

// The number a field starts with, as atol reads it (leading blanks, a sign, digits; 0 for none).
long Number(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned long value = 0;
  constexpr unsigned long kLimit = static_cast<unsigned long>(LONG_MAX);
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min(value * 10 + static_cast<unsigned long>(text[i] - '0'), kLimit + 1);
  }
  if (negative) return value > kLimit ? LONG_MIN : -static_cast<long>(value);
  return value > kLimit ? LONG_MAX : static_cast<long>(value);
}
int Integer(std::string_view text) { return static_cast<int>(Number(text)); }

// The complete lines of a text (a last line without its newline is not one), in order.
template <typename Visit>
void EachLine(std::string_view text, Visit visit) {
  // Ignoring an unfinished last line means a text cut off in the middle of a line does not yield
  // half a value. The visitor returns false to end the walk early.
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) return;
    if (!visit(text.substr(start, end - start))) return;
    start = end + 1;
  }
}

// Whether the files and folders a record's "S" lines name are as they were when it was written.
bool StampsHold(std::string_view record) {
  // Both conditions are needed: a record without any stamp says nothing about the fonts it was
  // made from, so it does not count as holding.
  bool any = false, hold = true;
  EachLine(record, [&](std::string_view line) {
    if (line.substr(0, 2) != "S\t" && line != "S") return true;
    Fields f(line);
    if (f.size() != 3 || !StampHolds(f[1], f[2])) return hold = false;
    any = true;
    return true;
  });
  return hold && any;
}

}  // namespace

std::string FontCatalog::CacheFile(const char* name) {
  // Without a usable cache folder the path is empty. ReadCacheLocked then reports nothing found
  // and WriteCacheLocked does nothing, so the catalog works from fontconfig alone.
  std::string cache = Home("XDG_CACHE_HOME", "/.cache");
  return cache.empty() ? cache : cache + "/penwick/" + name;
}

std::string FontCatalog::CachePath() { return CacheFile("font-matches"); }

// Returns a copy, since the reference FileStampLocked gives may not survive the next call to it.
std::string FontCatalog::FileStamp(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  return FileStampLocked(path);
}

std::string FontCatalog::MetricsKey(const FontChoice& choice, const LOGFONTW& request) {
  std::lock_guard<std::mutex> hold(lock_);
  return MeasuredKeyLocked(choice, request);
}

void TextMetricsValues(const TEXTMETRICW& tm, LONG (&values)[kTextMetricsValues]) {
  // This order is the one SetTextMetricsValues reads back and the one the cache's "T" lines are
  // stored in. A change in one function needs the same change in the other, and a new cache header
  // so that old lines are not misread.
  const LONG in_order[kTextMetricsValues] = {
      tm.tmHeight, tm.tmAscent, tm.tmDescent, tm.tmInternalLeading, tm.tmExternalLeading,
      tm.tmAveCharWidth, tm.tmMaxCharWidth, tm.tmWeight, tm.tmOverhang, tm.tmDigitizedAspectX,
      tm.tmDigitizedAspectY, tm.tmFirstChar, tm.tmLastChar, tm.tmDefaultChar, tm.tmBreakChar,
      tm.tmItalic, tm.tmUnderlined, tm.tmStruckOut, tm.tmPitchAndFamily, tm.tmCharSet};
  std::copy(std::begin(in_order), std::end(in_order), values);
}

void SetTextMetricsValues(const LONG (&values)[kTextMetricsValues], TEXTMETRICW* tm) {
  tm->tmHeight = values[0], tm->tmAscent = values[1], tm->tmDescent = values[2];
  tm->tmInternalLeading = values[3], tm->tmExternalLeading = values[4];
  tm->tmAveCharWidth = values[5], tm->tmMaxCharWidth = values[6], tm->tmWeight = values[7];
  tm->tmOverhang = values[8], tm->tmDigitizedAspectX = values[9], tm->tmDigitizedAspectY = values[10];
  tm->tmFirstChar = static_cast<WCHAR>(values[11]), tm->tmLastChar = static_cast<WCHAR>(values[12]);
  tm->tmDefaultChar = static_cast<WCHAR>(values[13]), tm->tmBreakChar = static_cast<WCHAR>(values[14]);
  tm->tmItalic = static_cast<BYTE>(values[15]), tm->tmUnderlined = static_cast<BYTE>(values[16]);
  tm->tmStruckOut = static_cast<BYTE>(values[17]), tm->tmPitchAndFamily = static_cast<BYTE>(values[18]);
  tm->tmCharSet = static_cast<BYTE>(values[19]);
}

// Reads a regular file of at most limit bytes into bytes. On false, bytes may hold part of the
// content, so callers have to look at the result first.
bool ReadFontCache(const std::string& path, size_t limit, std::string* bytes) {
  bytes->clear();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) <= limit;
  if (ok) bytes->reserve(static_cast<size_t>(st.st_size));
  char buffer[16384];
  while (ok) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is repeated. Otherwise zero means the end of the file, which
    // is success, and a negative result is a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    bytes->append(buffer, static_cast<size_t>(n));
    // Checked again while reading because the file may grow after fstat gave its size.
    ok = bytes->size() <= limit;
  }
  close(fd);
  return ok;
}

void WriteFontCache(const std::string& path, const std::string& bytes) {
  MakeFolders(path.substr(0, path.rfind('/')));
  // The text goes to a file named after the process in the same folder, which then replaces the
  // cache by rename. A reader so sees either the old file or the new one whole, and two processes
  // writing at once do not mix their bytes.
  const std::string temporary = path + "." + std::to_string(getpid());
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose comes first in the condition so that it runs even after a short write. It can also fail
  // itself, as buffered bytes are written out there.
  written = std::fclose(file) == 0 && written;
  if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) std::remove(temporary.c_str());
}

// The file: a header line, then one record per environment, each a line "R", the environment's
// key ("E" and "U" lines) and its lines of stamps ("S"), families ("I"), classes ("C"),
// enumeration metrics ("T") and matches ("M").
bool FontCatalog::ReadCacheLocked() {
  // Finds the record made in this environment and loads it, and keeps the others' text so that the
  // next write does not lose them. False means the list has to be built anew; the catalog's lists
  // are then unchanged, though other_records_ may have been filled.
  other_records_.clear();
  std::string path = CachePath();
  std::string text;
  if (path.empty() || !ReadFontCache(path, SIZE_MAX, &text)) return false;
  // The records as views into the text: each from the line after its "R" to the next "R".
  std::string_view all(text);
  size_t header_end = all.find('\n');
  if (header_end == std::string_view::npos || all.substr(0, header_end) != kCacheHeader) return false;
  std::string_view body = all.substr(header_end + 1);
  // A body has to begin with a record, so that no line comes before the first "R".
  if (body.find('\n') != std::string_view::npos && body.substr(0, 2) != "R\n") return false;
  const std::string key = EnvironmentKey();
  bool found = false;
  std::vector<std::string_view> record;
  auto finish = [&](std::string_view record_text) {
    // The record's key: its "E" and "U" lines, in order, against this environment's.
    size_t at = 0;
    bool same = true;
    for (std::string_view line : record) {
      if (line.substr(0, 2) != "E\t" && line.substr(0, 2) != "U\t") continue;
      // Once a line differs, same stops the comparison from running again. That matters because at
      // keeps growing and compare throws for a start beyond the key's end. The newline test keeps
      // a line from matching just the beginning of a longer one in the key.
      same = same && key.compare(at, line.size(), line) == 0 && at + line.size() < key.size() &&
             key[at + line.size()] == '\n';
      at += line.size() + 1;
    }
    // Reaching the key's end exactly means that no line is left over in it, so a record with fewer
    // lines than this environment's key does not match either.
    if (same && at == key.size()) {
      // This environment's record, unless stale (it is then dropped at the next write).
      if (!found) found = ParseRecordLocked(record);
    } else if (other_records_.size() + 1 < kCacheRecords) {
      // At most three others are kept, which with this environment's own makes kCacheRecords. If
      // the file holds A, B, C, D and a process of environment E writes, the result is E, A, B, C
      // and D falls out.
      other_records_.emplace_back(record_text);
    }
    record.clear();
  };
  size_t record_start = std::string_view::npos;
  size_t offset = 0;
  EachLine(body, [&](std::string_view line) {
    const size_t line_start = offset;
    // The visitor gets no positions, so the offset is counted here, with one for each newline. The
    // records are cut out of the body by these offsets.
    offset += line.size() + 1;
    if (line == "R") {
      if (record_start != std::string_view::npos) {
        finish(body.substr(record_start, line_start - record_start));
      }
      record_start = offset;
    } else {
      record.push_back(line);
    }
    return true;
  });
  // The last record has no "R" after it to close it.
  if (record_start != std::string_view::npos) finish(body.substr(record_start, offset - record_start));
  return found;
}

// Reads a record's lines into local lists and moves them into the catalog only at the end. A stale
// stamp or a line it does not know makes it return false with the catalog untouched, so a record
// is taken whole or not at all.
bool FontCatalog::ParseRecordLocked(const std::vector<std::string_view>& lines) {
  std::vector<Installed> installed;
  std::vector<Match> matches;
  std::vector<Classified> classes;
  std::vector<Measured> measured;
  std::string stamp;  // the record's "S" lines
  installed.reserve(lines.size());
  matches.reserve(lines.size());
  for (std::string_view line : lines) {
    const Fields f(line);
    // A first field of any other length becomes a zero tag, which matches no branch and rejects
    // the record.
    const char tag = f[0].size() == 1 ? f[0][0] : '\0';
    if ((tag == 'E' || tag == 'U') && f.size() == 3) {
      continue;  // the key, compared already
    } else if (tag == 'S' && f.size() == 3) {
      // One changed folder or configuration file may alter the list and any of the matches, so the
      // whole record is given up.
      if (!StampHolds(f[1], f[2])) return false;
      stamp.append(line);
      stamp += '\n';
    } else if (tag == 'I' && f.size() == 4) {
      installed.push_back({FaceFromUtf8(f[1]), std::string(f[2]), Integer(f[3])});
    } else if (tag == 'C' && f.size() == 4) {
      classes.push_back({std::string(f[1]), static_cast<BYTE>(Integer(f[2])), static_cast<BYTE>(Integer(f[3]))});
    } else if (tag == 'T' && f.size() == 23) {
      Measured m{std::string(f[1]), {}, Integer(f[2])};
      LONG values[kTextMetricsValues];
      // The values follow the tag, the key and the em height, hence the 3: tmHeight is field 3 and
      // tmCharSet, the twentieth, field 22.
      for (int k = 0; k < kTextMetricsValues; ++k) values[k] = static_cast<LONG>(Number(f[3 + k]));
      SetTextMetricsValues(values, &m.tm);
      measured.push_back(m);
    } else if (tag == 'M' && f.size() == 9) {
      matches.push_back({std::string(f[1]), Integer(f[2]), Integer(f[3]), f[4] == "1", std::string(f[5]),
                         Integer(f[6]), Integer(f[7]), Integer(f[8])});
    } else {
      return false;
    }
  }
  if (stamp.empty()) return false;
  installed_ = std::move(installed);
  matches_ = std::move(matches);
  classes_ = std::move(classes);
  measured_ = std::move(measured);
  stamp_lines_ = std::move(stamp);
  return true;
}

void FontCatalog::WriteCacheLocked() {
  std::string path = CachePath();
  // Without stamps there would be no way to tell later whether the record is stale, so nothing is
  // written.
  if (path.empty() || stamp_lines_.empty()) return;
  // This environment's record is written first, which is what keeps the latest ones when the
  // reader drops those beyond the limit. The fields of the lines that follow must stay in the
  // order ParseRecordLocked reads them.
  std::string text = std::string(kCacheHeader) + "\nR\n" + EnvironmentKey();
  text += stamp_lines_;
  for (const Installed& e : installed_) {
    text += "I\t" + FaceToUtf8(e.name) + "\t" + e.path + "\t" + std::to_string(e.index) + "\n";
  }
  for (const Classified& c : classes_) {
    text += "C\t" + c.path + "\t" + std::to_string(c.pitch_and_family) + "\t" + std::to_string(c.char_set) + "\n";
  }
  for (const Measured& m : measured_) {
    LONG values[kTextMetricsValues];
    TextMetricsValues(m.tm, values);
    text += "T\t" + m.key + "\t" + std::to_string(m.em_height);
    for (LONG v : values) text += "\t" + std::to_string(v);
    text += "\n";
  }
  for (const Match& m : matches_) {
    text += "M\t" + m.family + "\t" + std::to_string(m.weight) + "\t" + std::to_string(m.slant) + "\t" +
            (m.ok ? "1" : "0") + "\t" + m.path + "\t" + std::to_string(m.index) + "\t" +
            std::to_string(m.found_weight) + "\t" + std::to_string(m.found_slant) + "\n";
  }
  // The other environments' records, those whose fonts have not changed since.
  for (const std::string& record : other_records_) {
    // Checked again at each write, so a stale record disappears from the file even if its own
    // environment does not come back.
    if (!StampsHold(record)) continue;
    text += "R\n";
    text += record;
  }
  WriteFontCache(path, text);
}

// Fills installed_ from the cache, or from fontconfig when the cache has no valid record. Matches,
// classes and metrics come along with a cached record; otherwise they are gathered as they are
// asked for.
void FontCatalog::LoadInstalledLocked() {
  if (loaded_) return;
  // Set before the work, so a failed attempt is not repeated and the list stays empty for this
  // process. As the list is built only once, pointers into installed_ remain valid afterwards.
  loaded_ = true;
  if (ReadCacheLocked()) return;
  InitFontconfigLocked();
  const Fontconfig* fc = Fc();
  if (fc == nullptr) return;
  // What the list and the matches depend on: the folders fontconfig reads fonts from (a font
  // added or removed changes its folder's time), its configuration files and their folders.
  // The user's own places are the environment's key already.
  const std::vector<std::string> user = UserFontPlaces();
  std::vector<std::string> stamped;
  auto stamp = [this, &user, &stamped](const std::string& file) {
    if (file.empty() || std::find(user.begin(), user.end(), file) != user.end()) return;
    // The same folder turns up more than once, since each configuration file adds the folder it is
    // in. A path that does not exist is recorded with "-", so its later appearance makes the
    // record stale too.
    if (std::find(stamped.begin(), stamped.end(), file) != stamped.end()) return;
    stamped.push_back(file);
    stamp_lines_ += "S\t" + file + "\t" + StampOf(file) + "\n";
  };
  stamp_lines_.clear();
  if (FcStrList* dirs = fc->ConfigGetFontDirs(nullptr)) {
    while (FcChar8* dir = fc->StrListNext(dirs)) stamp(reinterpret_cast<const char*>(dir));
    fc->StrListDone(dirs);
  }
  if (FcStrList* files = fc->ConfigGetConfigFiles(nullptr)) {
    while (FcChar8* config = fc->StrListNext(files)) {
      std::string name = reinterpret_cast<const char*>(config);
      stamp(name);
      // A configuration file added to or removed from a folder changes the folder's time, which
      // the stamps of the files already there would not show.
      stamp(name.substr(0, name.rfind('/')));
    }
    fc->StrListDone(files);
  }
  cache_changed_ = true;
  if (!fc->Init()) return;
  FcPattern* pattern = fc->PatternCreate();
  fc->PatternAddBool(pattern, FC_SCALABLE, FcTrue);
  FcObjectSet* objects = fc->ObjectSetCreate();
  // FcFontList returns patterns holding just the properties named here, so whatever the loop below
  // reads has to be in this list.
  for (const char* object : {FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH}) {
    fc->ObjectSetAdd(objects, object);
  }
  FcFontSet* set = fc->FontList(nullptr, pattern, objects);
  fc->ObjectSetDestroy(objects);
  fc->PatternDestroy(pattern);
  if (set == nullptr) return;
  // One entry per family, with its face nearest to regular upright.
  std::vector<int> best;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    FcChar8* family = nullptr;
    FcChar8* file = nullptr;
    if (fc->PatternGetString(font, FC_FAMILY, 0, &family) != FcResultMatch ||
        fc->PatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) {
      continue;
    }
    // These stand when the pattern lacks the property, so a font that states no weight counts as
    // regular.
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN, width = FC_WIDTH_NORMAL;
    fc->PatternGetInteger(font, FC_INDEX, 0, &index);
    fc->PatternGetInteger(font, FC_WEIGHT, 0, &weight);
    fc->PatternGetInteger(font, FC_SLANT, 0, &slant);
    fc->PatternGetInteger(font, FC_WIDTH, 0, &width);
    std::u16string name = FaceFromUtf8(reinterpret_cast<const char*>(family));
    // A name of LF_FACESIZE or more units would not fit a LOGFONTW with its terminator, so no
    // program could ask for it.
    if (name.empty() || name.size() >= LF_FACESIZE) continue;
    // A bold upright face is 120 away from regular (200 against 80), a condensed one 2500 (75
    // against 100, times 100) and an italic one at least 10000. A family without a regular face is
    // so represented by its bold one before its condensed or italic one.
    int distance = Distance(weight, slant, FC_WEIGHT_REGULAR, FC_SLANT_ROMAN) +
                   std::abs(width - FC_WIDTH_NORMAL) * 100;
    auto found = std::find_if(installed_.begin(), installed_.end(),
                              [&](const Installed& e) { return e.name == name; });
    if (found != installed_.end()) {
      size_t at = found - installed_.begin();
      // best runs parallel to installed_ while the loop adds entries. On equal distance the face
      // found first stays.
      if (distance >= best[at]) continue;
      best[at] = distance;
    } else {
      installed_.push_back({name, {}, 0});
      best.push_back(distance);
      found = installed_.end() - 1;
    }
    // The string belongs to the font set and is copied here, before FontSetDestroy frees it.
    found->path = reinterpret_cast<const char*>(file);
    found->index = index;
  }
  fc->FontSetDestroy(set);
  // Sorted last, because it breaks the pairing with best. Families lists these fonts in this
  // order, which then does not depend on the order fontconfig found them in.
  std::sort(installed_.begin(), installed_.end(),
            [](const Installed& a, const Installed& b) { return a.name < b.name; });
}

// Loads the list if needed and returns an entry of installed_, owned by the catalog, or null when
// no family has that name.
const FontCatalog::Installed* FontCatalog::FindInstalledLocked(std::u16string_view name) {
  LoadInstalledLocked();
  for (const auto& entry : installed_) {
    if (SameFaceName(entry.name, name)) return &entry;
  }
  return nullptr;
}

// Picks, among the faces of added files with this name, the one closest in weight and slant. When
// two are equally close the one added first is kept. The choice is written only when a face was
// found.
bool FontCatalog::ChoosePrivateLocked(const std::u16string& name, int weight, int slant,
                                      FontChoice* choice) {
  const PrivateFile* best_file = nullptr;
  const PrivateFace* best = nullptr;
  int best_distance = 0;
  for (const auto& file : private_) {
    for (const auto& face : file.faces) {
      if (!SameFaceName(face.family, name)) continue;
      int distance = Distance(face.weight, face.slant, weight, slant);
      if (best == nullptr || distance < best_distance) {
        best_file = &file;
        best = &face;
        best_distance = distance;
      }
    }
  }
  if (best == nullptr) return false;
  choice->path = best_file->path;
  choice->index = best->index;
  choice->face_name = best->family;
  choice->pitch_and_family = best->pitch_and_family;
  // Bold is imitated when the request is at least demibold (180) and the face is lighter. A
  // request for 200 met by a face of 80 is emboldened, one met by a face of 180 is not. The next
  // line does the same for a slanted request met by an upright face.
  choice->embolden = weight >= FC_WEIGHT_DEMIBOLD && best->weight < FC_WEIGHT_DEMIBOLD;
  choice->slant = slant != FC_SLANT_ROMAN && best->slant == FC_SLANT_ROMAN;
  choice->private_file = true;
  return true;
}

// Answers from the remembered matches and asks fontconfig only for a family, weight and slant not
// seen before. Failures are remembered as well, so a missing style is not searched for again until
// the recorded folders or configuration change.
bool FontCatalog::ChooseInstalledLocked(const std::string& family, int weight, int slant,
                                        FontChoice* choice) {
  auto known = std::find_if(matches_.begin(), matches_.end(), [&](const Match& m) {
    return m.family == family && m.weight == weight && m.slant == slant;
  });
  if (known == matches_.end()) {
    Match m;
    m.family = family;
    m.weight = weight;
    m.slant = slant;
    FindMatchLocked(&m);
    matches_.push_back(m);
    // Adding to the list may move its elements, so the iterator is taken anew.
    known = matches_.end() - 1;
    cache_changed_ = true;
    WriteCacheLocked();
  }
  if (!known->ok) return false;
  choice->path = known->path;
  choice->index = known->index;
  choice->embolden = weight >= FC_WEIGHT_DEMIBOLD && known->found_weight < FC_WEIGHT_DEMIBOLD;
  choice->slant = slant != FC_SLANT_ROMAN && known->found_slant == FC_SLANT_ROMAN;
  return true;
}

void FontCatalog::FindMatchLocked(Match* match) {
  InitFontconfigLocked();
  const Fontconfig* fc = Fc();
  if (fc == nullptr) return;
  const std::string& family = match->family;
  int weight = match->weight, slant = match->slant;
  FcPattern* pattern = fc->PatternCreate();
  fc->PatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  fc->PatternAddInteger(pattern, FC_WEIGHT, weight);
  fc->PatternAddInteger(pattern, FC_SLANT, slant);
  fc->PatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
  fc->PatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // fontconfig expects both substitutions before a match: the first applies the configuration's
  // rules, the second fills in the properties still missing.
  fc->ConfigSubstitute(nullptr, pattern, FcMatchPattern);
  fc->DefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* font = fc->FontMatch(nullptr, pattern, &result);
  fc->PatternDestroy(pattern);
  if (font == nullptr) return;
  FcChar8* found_family = nullptr;
  FcChar8* file = nullptr;
  match->ok = fc->PatternGetString(font, FC_FAMILY, 0, &found_family) == FcResultMatch &&
              fc->PatternGetString(font, FC_FILE, 0, &file) == FcResultMatch &&
              SameFaceName(FaceFromUtf8(reinterpret_cast<const char*>(found_family)),
                           FaceFromUtf8(family.c_str()));
  if (match->ok) {
    // Defaults for a font that does not state these properties; a lookup that fails leaves them as
    // they are.
    match->found_weight = FC_WEIGHT_REGULAR;
    match->found_slant = FC_SLANT_ROMAN;
    fc->PatternGetInteger(font, FC_INDEX, 0, &match->index);
    fc->PatternGetInteger(font, FC_WEIGHT, 0, &match->found_weight);
    fc->PatternGetInteger(font, FC_SLANT, 0, &match->found_slant);
    match->path = reinterpret_cast<const char*>(file);
  }
  fc->PatternDestroy(font);
}

// Finds the font for a request, trying in turn added files, the device map, installed families,
// the map's fallback for the requested family bits, and the last resort. An added file can so take
// the place of a device face of the same name. False, with the last error set, means that none of
// these is present.
bool FontCatalog::Choose(const LOGFONTW& request, FontChoice* choice) {
  std::lock_guard<std::mutex> hold(lock_);
  LoadInstalledLocked();
  int weight = FontconfigWeight(request.lfWeight);
  int slant = request.lfItalic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN;
  std::u16string name = RequestedFace(request);
  *choice = FontChoice();

  // The face asked for by name: private, mapped or installed.
  if (!name.empty()) {
    if (ChoosePrivateLocked(name, weight, slant, choice)) return true;
    if (ChooseMappedLocked(name, weight, slant, choice)) return true;
    if (const Installed* installed = FindInstalledLocked(name)) {
      // Passes the installed spelling, not the request's, so that requests differing in case share
      // one remembered match.
      if (ChooseInstalledLocked(FaceToUtf8(installed->name), weight, slant, choice)) {
        choice->face_name = installed->name;
        choice->pitch_and_family = 0;  // the face classifies itself
        return true;
      }
    }
  }

  // The family the request names.
  BYTE family = request.lfPitchAndFamily & 0xF0;
  // Examples: VARIABLE_PITCH | FF_ROMAN gives Times New Roman, FIXED_PITCH with no family gives
  // Courier New, and 0 gives Arial. A fixed pitch together with FF_SWISS stays with Arial, as the
  // family outweighs the pitch.
  const char16_t* fallback = kSwissFallback;
  if (family == FF_ROMAN) {
    fallback = kRomanFallback;
  } else if (family == FF_MODERN || (family == FF_DONTCARE &&
                                     (request.lfPitchAndFamily & 3) == FIXED_PITCH)) {
    fallback = kModernFallback;
  }
  if (ChooseMappedLocked(fallback, weight, slant, choice)) return true;
  if (ChooseInstalledLocked(kLastResort, weight, slant, choice)) {
    choice->face_name = FaceFromUtf8(kLastResort);
    choice->pitch_and_family = VARIABLE_PITCH | FF_SWISS;
    return true;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return false;
}

// A file's stamp is taken once and then remembered, so a change to the file goes unnoticed while
// its entry is kept. The reference points into the list and may become invalid at the next call.
const std::string& FontCatalog::FileStampLocked(const std::string& path) {
  for (const auto& [file, stamp] : file_stamps_) {
    if (file == path) return stamp;
  }
  // Keeps the list, which is searched from the start, short. Dropping everything costs no more
  // than new stat calls.
  if (file_stamps_.size() >= 256) file_stamps_.clear();
  file_stamps_.emplace_back(path, StampOf(path));
  return file_stamps_.back().second;
}

// Builds the text under which measured metrics are stored. It names the file, its stamp and the
// properties of the request listed below, so a replaced font file no longer finds its old metrics.
std::string FontCatalog::MeasuredKeyLocked(const FontChoice& choice, const LOGFONTW& request) {
  // path|stamp|index|bi|pitch|height|width|weight|italic underline strike-out|quality
  char tail[160];
  char* at = tail;
  char* const end = tail + sizeof tail;
  auto put = [&](char c) {
    if (at < end) *at++ = c;
  };
  // When the number does not fit, to_chars returns the end of the buffer, so at cannot pass it.
  auto number = [&](long value) { at = std::to_chars(at, end, value).ptr; };
  put('|');
  number(choice.index);
  put('|');
  put(choice.embolden ? 'b' : '-');
  put(choice.slant ? 'i' : '-');
  for (long value : {long{choice.pitch_and_family}, long{request.lfHeight}, long{request.lfWidth},
                     long{request.lfWeight}}) {
    put('|');
    number(value);
  }
  put('|');
  number(request.lfItalic);
  number(request.lfUnderline);
  number(request.lfStrikeOut);
  put('|');
  // A plain variable-pitch swiss face at index 0, asked for with height -13 and weight 400, has
  // the tail "|0|--|34|-13|0|400|000|0" at this point.
  number(request.lfQuality);
  const std::string& stamp = FileStampLocked(choice.path);
  std::string key;
  key.reserve(choice.path.size() + 1 + stamp.size() + static_cast<size_t>(at - tail));
  key += choice.path;
  key += '|';
  key += stamp;
  key.append(tail, at);
  return key;
}

bool FontCatalog::FindEnumerationMetrics(const FontChoice& choice, const LOGFONTW& request,
                                         TEXTMETRICW* tm, int* em_height) {
  std::lock_guard<std::mutex> hold(lock_);
  // Has to come before the search: reading the cache replaces measured_ as a whole, and the
  // metrics of earlier runs arrive that way.
  LoadInstalledLocked();
  const std::string key = MeasuredKeyLocked(choice, request);
  for (const Measured& m : measured_) {
    if (m.key != key) continue;
    *tm = m.tm;
    *em_height = m.em_height;
    return true;
  }
  return false;
}

void FontCatalog::KeepEnumerationMetrics(const FontChoice& choice, const LOGFONTW& request,
                                         const TEXTMETRICW& tm, int em_height) {
  std::lock_guard<std::mutex> hold(lock_);
  const std::string key = MeasuredKeyLocked(choice, request);
  for (const Measured& m : measured_) {
    // The first measurement for a key stays, so the file gets no duplicate lines.
    if (m.key == key) return;
  }
  measured_.push_back({key, tm, em_height});
  // Only marks the change. A program enumerating many fonts keeps metrics one by one, and
  // SaveEnumerationMetrics then writes the file once for all of them.
  measured_changed_ = true;
}

void FontCatalog::SaveEnumerationMetrics() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!measured_changed_) return;
  // Cleared before the write and whatever its outcome, so a cache that cannot be written is not
  // tried again until new metrics are kept.
  measured_changed_ = false;
  WriteCacheLocked();
}

std::vector<FontFamilyInfo> FontCatalog::Families() {
  std::lock_guard<std::mutex> hold(lock_);
  LoadInstalledLocked();
  std::vector<FontFamilyInfo> out;
  auto listed = [&](const std::u16string& name) {
    return std::any_of(out.begin(), out.end(),
                       [&](const FontFamilyInfo& f) { return SameFaceName(f.name, name); });
  };
  // Classifying a family opens its file once, in the first start that lists it (the cache
  // keeps the answer for the next).
  bool classified = false;
  auto classify = [&](const Installed& installed, FontFamilyInfo* info) {
    auto cached = std::find_if(classes_.begin(), classes_.end(),
                               [&](const Classified& c) { return c.path == installed.path; });
    if (cached == classes_.end()) {
      // The values from before the call; Classify receives pointers to both.
      Classified c{installed.path, VARIABLE_PITCH, ANSI_CHARSET};
      FontFace::Classify(installed.path, installed.index, &c.pitch_and_family, &c.char_set);
      classes_.push_back(c);
      cached = classes_.end() - 1;
      classified = true;
    }
    info->pitch_and_family = cached->pitch_and_family;
    info->char_set = cached->char_set;
  };
  for (const auto& entry : kFaceMap) {
    const Installed* installed = FindInstalledLocked(InstalledName(entry));
    if (installed == nullptr) continue;
    out.push_back({entry.device, entry.pitch_and_family, ANSI_CHARSET, installed->path,
                   installed->index});
  }
  for (const auto& file : private_) {
    for (const auto& face : file.faces) {
      if (listed(face.family)) continue;
      out.push_back({face.family, face.pitch_and_family, face.char_set, file.path, face.index});
    }
  }
  for (const auto& installed : installed_) {
    if (listed(installed.name)) continue;
    FontFamilyInfo info{installed.name, 0, ANSI_CHARSET, installed.path, installed.index};
    classify(installed, &info);
    out.push_back(info);
  }
  // One write after the loop instead of one for each family classified.
  if (classified) WriteCacheLocked();
  return out;
}

// Registers a font file for this process and returns the number of its usable faces, or 0 with the
// last error set. Adding a file twice only raises its count, so it takes as many RemoveFile calls
// to take it out again.
int FontCatalog::AddFile(const std::string& path) {
  if (!FileExists(path)) {
    SetLastError(MissingPathError(path));
    return 0;
  }
  std::lock_guard<std::mutex> hold(lock_);
  for (auto& file : private_) {
    if (file.path == path) {
      ++file.count;
      return static_cast<int>(file.faces.size());
    }
  }
  PrivateFile file;
  file.path = path;
  file.count = 1;
  int count = 0;
  FcBlanks* blanks = nullptr;
  const Fontconfig* fc = Fc();
  // The number of faces is known only after the first query, so index 0 is tried regardless.
  // Without fontconfig the loop does not run, no face is found and the call fails below.
  for (int index = 0; fc != nullptr && (index == 0 || index < count); ++index) {
    FcPattern* query = fc->FreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), index,
                                         blanks, &count);
    if (query == nullptr) break;
    FcChar8* family = nullptr;
    int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    if (fc->PatternGetString(query, FC_FAMILY, 0, &family) == FcResultMatch) {
      fc->PatternGetInteger(query, FC_WEIGHT, 0, &weight);
      fc->PatternGetInteger(query, FC_SLANT, 0, &slant);
      PrivateFace face;
      // The family string belongs to the query pattern and has to be converted before
      // PatternDestroy.
      face.family = FaceFromUtf8(reinterpret_cast<const char*>(family));
      face.index = index;
      face.weight = weight;
      face.slant = slant;
      if (!face.family.empty() && face.family.size() < LF_FACESIZE) file.faces.push_back(face);
    }
    fc->PatternDestroy(query);
    // Repeated in each round because every query sets count anew.
    if (count > 64) count = 64;  // a collection claiming more faces than any real one
  }
  if (file.faces.empty()) {
    SetLastError(ERROR_INVALID_DATA);
    return 0;
  }
  for (auto& face : file.faces) {
    FontFace::Classify(path, face.index, &face.pitch_and_family, &face.char_set);
  }
  private_.push_back(std::move(file));
  return static_cast<int>(private_.back().faces.size());
}

// Undoes one AddFile. The path has to be spelt as it was when added, since it is compared as text;
// an unknown one sets the last error and gives false.
bool FontCatalog::RemoveFile(const std::string& path) {
  std::lock_guard<std::mutex> hold(lock_);
  for (auto it = private_.begin(); it != private_.end(); ++it) {
    if (it->path != path) continue;
    // Erasing invalidates the iterator, which is why the function returns right after it.
    if (--it->count == 0) private_.erase(it);
    return true;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return false;
}

}  // namespace host

#if !defined(__has_feature)
// Clang has this test built in. Elsewhere it is defined as 0 so that the condition below still
// parses; GCC announces the sanitizer by __SANITIZE_ADDRESS__ instead.
#define __has_feature(x) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
// fontconfig's configuration parser keeps a few blocks it never frees, and so does the D-Bus
// connection SDL opens for the desktop window; the leak checker of sanitised builds is told so,
// for every program.
extern "C" const char* __lsan_default_suppressions() {
  // One pattern a line, each matched against the stack of a reported leak. The leak checker calls
  // this function by its fixed C name, hence the extern "C".
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
#endif
