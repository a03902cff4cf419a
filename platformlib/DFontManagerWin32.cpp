// The font manager: private font files, the device's face list, fallback faces, font requests
// matched to faces, and the font objects of the list.
#include "platformlib/DFontManagerWin32.h"

#include <new>
#include <string_view>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "frame/ProgramFolder.h"
#include "frame/ScreenDpi.h"
#include "host/files/Files.h"
#include "host/graphics/Fonts.h"
#include "host/windows/Windows.h"
#include "platformlib/DFontWin32.h"

namespace platformlib {

namespace {

// Keeps a list of the device's TrueType faces and answers font requests from it. Init settles the
// resolution, installs the private files, lists the faces and then picks the fallbacks; the order
// matters because the list has to see the private faces and the fallbacks are taken from the list.
// FindFont turns a requested name or family into an index in that list, and GetFont turns an index
// into a font object, looking in a cache first. Faces are only appended, so an index keeps its
// meaning while the manager lives.
typedef std::u16string_view Name;

// The suite's font files, looked for in the program folder; KorDing also where the device's
// font package puts it.
const char16_t* const kPrivateFontFiles[] = {u"cumbr.ttf",    u"MTSORTS_.TTF", u"SymbolMT.TTF",
                                             u"thor____.ttf", u"KorDing.ttf",  u"albany__.ttf"};
constexpr Name kFontPackageFile = u"KorDing.ttf";
constexpr Name kFontPackageFolder = u"\\Program Files\\PenwickiaFonts\\";

struct FixedFace {
  Name face;
  uint32_t family;
};
const FixedFace kFixedFaces[] = {
    {u"Thorndale MT", kFontFamilyRoman},      {u"Albany MT", kFontFamilySansSerif},
    {u"Cumberland MT", kFontFamilyFixedPitch}, {u"Symbol MT", kFontFamilySymbol},
    {u"Monotype Sorts", kFontFamilySymbol},   {u"Tressimarks", kFontFamilySymbol},
};

// Name tables: a name matches when either string contains the other (case-sensitive).
const Name kSansNames[] = {u"Arial",       u"Albany",  u"Tahoma",  u"Verdana",
                           u"Impact",      u"Comic",   u"Swiss",   u"Bitstream Vera Sans",
                           u"Lucida Sans", u"Trebuchet", u"Helvetica"};
const Name kRomanNames[] = {u"Times", u"Thorndale", u"Garamond", u"Georgia"};
const Name kFixedNames[] = {u"Courier", u"Cumberland", u"Lucida Console", u"Mono"};
const Name kDingbatNames[] = {u"ZapfDingbats", u"Dingbats", u"Zapf Dingbats"};
const Name kWingdingNames[] = {u"Wingding", u"WingDing", u"Webdings"};
const Name kSymbolNames[] = {u"Symbol"};

// Either side may be the shorter one: "Arial Black" matches the entry "Arial", and "Lucida"
// matches the entry "Lucida Sans". An empty name matches every table, since an empty string is
// found in any string.
template <size_t N>
bool MatchesTable(Name name, const Name (&table)[N]) {
  for (Name entry : table) {
    if (name.find(entry) != Name::npos || entry.find(name) != Name::npos) return true;
  }
  return false;
}

// A null pointer becomes an empty view, so the searches need no null check of their own. The view
// does not own its characters.
Name NameOf(const WCHAR* text) { return text == nullptr ? Name() : Name(text); }

bool NamesOverlap(Name a, Name b) {
  return a.find(b) != Name::npos || b.find(a) != Name::npos;
}

bool FileExists(const std::u16string& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The path a private font file is found at, empty when it is nowhere.
std::u16string PrivateFontPath(const WCHAR* folder, Name file) {
  // The two parts are joined as they are, so the folder has to end in its own separator.
  std::u16string path = std::u16string(NameOf(folder)) + std::u16string(file);
  if (FileExists(path)) return path;
  if (file == kFontPackageFile) {
    path = std::u16string(kFontPackageFolder) + std::u16string(file);
    if (FileExists(path)) return path;
  }
  return std::u16string();
}

}  // namespace

DFontManagerWin32::~DFontManagerWin32() {
  cache_.Flush();
  // Without Init nothing was installed, so there is nothing to take out and no font change to
  // announce.
  if (initialised_) RemovePrivateFonts();
}

// A failing step does not stop the later ones: the first error is kept for the return value and
// the manager still lists the faces it can get. When the screen cannot be measured, the resolution
// stays at kDefaultDpi.
QRESULT DFontManagerWin32::Init(HWND host_window, uint32_t dots_per_inch) {
  host_window_ = host_window;
  QRESULT first_error = 0;
  if (dots_per_inch == kFontMeasureScreenDpi) {
    uint32_t measured = 0;
    first_error = GetScreenDpi(host_window, nullptr, &measured);
    if (first_error == 0 && measured != 0) dots_per_inch_ = measured;
  } else {
    dots_per_inch_ = dots_per_inch;
  }
  // From here on the destructor takes the private fonts out again.
  initialised_ = 1;
  QRESULT result = InstallPrivateFonts();
  if (first_error == 0) first_error = result;
  result = EnumerateFaces();
  if (first_error == 0) first_error = result;
  ChooseFallbacks();
  return first_error;
}

// A file found nowhere is skipped without an error. A file the system refuses is skipped too, but
// its error is remembered and the files after it are still tried, so the result comes from the
// last failure.
QRESULT DFontManagerWin32::InstallPrivateFonts() {
  WCHAR folder[kProgramFolderSize] = {};
  GetProgramFolder(folder);
  QRESULT remembered = 0;
  for (const char16_t* file : kPrivateFontFiles) {
    std::u16string path = PrivateFontPath(folder, file);
    if (path.empty()) continue;
    if (AddFontResourceW(path.c_str()) == 0) {
      remembered = GetLastError();
      continue;
    }
    try {
      installed_.push_back(path);
    } catch (const std::bad_alloc&) {
      // RemovePrivateFonts goes by installed_ alone, so a font that cannot be recorded there has
      // to be taken out at once.
      RemoveFontResourceW(path.c_str());
      remembered = generalErrMemoryError;
    }
  }
  // Posted rather than sent, so that the call does not wait for every top-level window to handle
  // the message.
  PostMessageW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
  return remembered;
}

void DFontManagerWin32::RemovePrivateFonts() {
  // Only what this manager added: a file put in the folder since is not another's to remove.
  for (const std::u16string& path : installed_) RemoveFontResourceW(path.c_str());
  installed_.clear();
  PostMessageW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
}

QRESULT DFontManagerWin32::EnumerateFaces() {
  HDC dc = GetDC(host_window_);
  if (dc == nullptr) {
    DWORD error = GetLastError();
    return error != 0 ? error : generalErrNULLPointer;
  }
  LOGFONTW any{};
  // This asks for the faces of all character sets, so one face can be reported several times, once
  // for each set it supports. AddFace drops the repeats.
  any.lfCharSet = DEFAULT_CHARSET;
  enumeration_error_ = 0;
  EnumFontFamiliesExW(dc, &any, &DFontManagerWin32::ReportFace, reinterpret_cast<LPARAM>(this),
                      0);
  ReleaseDC(host_window_, dc);
  return enumeration_error_;
}

// Called by the system for each face; returning 1 goes on and 0 ends the enumeration. The callback
// has no way to return an error code, so it leaves the error in enumeration_error_ for
// EnumerateFaces.
int DFontManagerWin32::ReportFace(const tagLOGFONTW* log_font, const tagTEXTMETRICW*,
                                  DWORD font_type, LPARAM lparam) {
  auto* manager = reinterpret_cast<DFontManagerWin32*>(lparam);
  if ((font_type & TRUETYPE_FONTTYPE) == 0) return 1;
  uint32_t family = FamilyOfFace(log_font->lfFaceName, log_font->lfPitchAndFamily);
  QRESULT result = manager->AddFace(log_font->lfFaceName, family);
  if (result != 0) {
    manager->enumeration_error_ = result;
    return 0;
  }
  return 1;
}

uint32_t DFontManagerWin32::FamilyOfFace(const WCHAR* face, uint8_t pitch_and_family) {
  Name name = NameOf(face);
  for (const FixedFace& fixed : kFixedFaces) {
    if (name == fixed.face) return fixed.family;
  }
  // The shift drops the pitch bits: 0x22 gives 2, sans serif. Script faces (4) have no family here
  // and are listed as unknown.
  switch (pitch_and_family >> 4) {
    case 1: return kFontFamilyRoman;
    case 2: return kFontFamilySansSerif;
    case 3: return kFontFamilyFixedPitch;
    case 5: return kFontFamilySymbol;
    default: return kFontFamilyUnknown;
  }
}

QRESULT DFontManagerWin32::AddFace(const WCHAR* face, uint32_t family) {
  FontListEntry entry{};
  for (uint32_t i = 0; face != nullptr && i + 1 < kFaceSize && face[i] != 0; ++i) {
    entry.face[i] = face[i];
  }
  // The search uses the cut copy because the list holds cut names. A face name too long for an
  // entry would otherwise never equal its listed form and would be added again.
  if (IndexOfFace(entry.face) != kFontIndexNotSet) return 0;
  entry.family = family;
  try {
    fonts_.push_back(entry);
  } catch (const std::bad_alloc&) {
    return generalErrMemoryError;
  }
  return 0;
}

uint32_t DFontManagerWin32::IndexOfFace(const WCHAR* face) const {
  Name name = NameOf(face);
  for (size_t i = 0; i < fonts_.size(); ++i) {
    if (Name(fonts_[i].face) == name) return static_cast<uint32_t>(i);
  }
  return kFontIndexNotSet;
}

void DFontManagerWin32::ChooseFallbacks() {
  auto first_of = [this](uint32_t family) {
    for (size_t i = 0; i < fonts_.size(); ++i) {
      if (fonts_[i].family == family) return static_cast<uint32_t>(i);
    }
    return kFontIndexNotSet;
  };
  // Tries the named face, then the first listed face of the family, then the index given. With
  // Courier New (fixed pitch) at 0 and Arial (sans serif) at 1, sans becomes 1, fixed 0, and
  // roman, with no face of its own, takes the sans index 1. Sans is chosen first because the other
  // two rest on it.
  auto choose = [&](Name face, uint32_t family, uint32_t otherwise) {
    uint32_t index = IndexOfFace(std::u16string(face).c_str());
    if (index == kFontIndexNotSet) index = first_of(family);
    return index != kFontIndexNotSet ? index : otherwise;
  };
  // An empty list has no fallback at all.
  sans_fallback_ = choose(u"Albany MT", kFontFamilySansSerif,
                          fonts_.empty() ? kFontIndexNotSet : 0);
  fixed_fallback_ = choose(u"Cumberland MT", kFontFamilyFixedPitch, sans_fallback_);
  roman_fallback_ = choose(u"Thorndale MT", kFontFamilyRoman, sans_fallback_);
}

uint32_t DFontManagerWin32::FallbackIndex(uint32_t family) const {
  uint32_t index;
  switch (family) {
    case kFontFamilyFixedPitch: index = fixed_fallback_; break;
    case kFontFamilySansSerif: index = sans_fallback_; break;
    default: index = roman_fallback_; break;
  }
  return index != kFontIndexNotSet ? index : roman_fallback_;
}

// The first matching table wins, so the order counts: "Bitstream Vera Sans Mono" is sans serif,
// although "Mono" stands in the fixed-pitch table.
uint32_t DFontManagerWin32::GuessFamily(const WCHAR* name) {
  Name text = NameOf(name);
  if (MatchesTable(text, kSansNames)) return kFontFamilySansSerif;
  if (MatchesTable(text, kRomanNames)) return kFontFamilyRoman;
  if (MatchesTable(text, kFixedNames)) return kFontFamilyFixedPitch;
  if (MatchesTable(text, kDingbatNames) || MatchesTable(text, kWingdingNames) ||
      MatchesTable(text, kSymbolNames)) {
    return kFontFamilySymbol;
  }
  return kFontFamilyUnknown;
}

QRESULT DFontManagerWin32::FlushCache() {
  cache_.Flush();
  return 0;
}

QRESULT DFontManagerWin32::AddRef() {
  ++reference_count_;
  return 0;
}

// The count starts at 1 for the creator. The returned 0 is a result code, not the remaining count,
// and the manager must not be touched after its last release.
QRESULT DFontManagerWin32::Release() {
  if (--reference_count_ == 0) delete this;
  return 0;
}

QRESULT DFontManagerWin32::GetFontCount(uint32_t* count) {
  if (count == nullptr) return generalErrInvalidParameter;
  *count = static_cast<uint32_t>(fonts_.size());
  return 0;
}

// Tries the exact name, a substitute for symbol names, the first overlapping name and last the
// family's fallback; exact is 1 only for the first two. Success does not promise a face: with an
// empty list the index comes back as kFontIndexNotSet.
QRESULT DFontManagerWin32::FindFont(const DFontSpec* request, uint32_t* index, uint8_t* exact) {
  if (request == nullptr || index == nullptr || exact == nullptr) {
    return generalErrInvalidParameter;
  }
  *exact = 0;
  *index = kFontIndexNotSet;
  uint32_t family = request->family;
  std::u16string name;
  // An empty face name asks for no face in particular.
  if (request->face_name != nullptr && request->face_name->GetLength() > 0) {
    // The conversion works in place, so it is done on a copy and the caller's request stays as it
    // was.
    VString wide;
    QRESULT result = wide.Assign(*request->face_name);
    if (result == 0) result = wide.ConvertTo(kVStringUtf16LE);
    if (result != 0) return result;
    name = NameOf(wide.GetWide());
    uint32_t found = IndexOfFace(name.c_str());
    if (found != kFontIndexNotSet) {
      *index = found;
      *exact = 1;
      return 0;
    }
    // Only an unknown or symbol family is open to correction by the name: a symbol request for an
    // unlisted "Georgia" becomes roman, while a sans serif request keeps its family.
    if (family == kFontFamilyUnknown || family == kFontFamilySymbol) {
      uint32_t guess = GuessFamily(name.c_str());
      if (guess != kFontFamilyUnknown) family = guess;
      if (family == kFontFamilyUnknown) family = kFontFamilyRoman;
    }
  } else {
    if (family == kFontFamilyUnknown) family = kFontFamilyRoman;
    if (family >= kFontFamilyFixedPitch && family <= kFontFamilySansSerif) {
      uint32_t fallback = FallbackIndex(family);
      if (fallback != kFontIndexNotSet) name = fonts_[fallback].face;
    }
  }
  if (name.empty()) {
    *index = FallbackIndex(family);
    return 0;
  }
  // A requested name has already failed this same search, so what is found here is the fallback
  // face named just above, and exact stays 0.
  uint32_t found = IndexOfFace(name.c_str());
  if (found != kFontIndexNotSet) {
    *index = found;
    return 0;
  }
  const char16_t* substitute = nullptr;
  if (MatchesTable(name, kDingbatNames)) {
    substitute = u"Monotype Sorts";
  } else if (MatchesTable(name, kWingdingNames)) {
    substitute = u"Tressimarks";
  } else if (MatchesTable(name, kSymbolNames)) {
    substitute = u"Symbol MT";
  }
  // A listed substitute counts as an exact match: "Wingdings" gives Tressimarks with exact 1. If
  // the substitute is not listed, the search goes on with the requested name.
  if (substitute != nullptr) {
    found = IndexOfFace(substitute);
    if (found != kFontIndexNotSet) {
      *index = found;
      *exact = 1;
      return 0;
    }
  }
  // List order decides between several candidates: if "Arial" is not listed but "Arial Black"
  // comes before "Arial Narrow", a request for "Arial" gets "Arial Black".
  for (size_t i = 0; i < fonts_.size(); ++i) {
    if (NamesOverlap(Name(fonts_[i].face), name)) {
      *index = static_cast<uint32_t>(i);
      return 0;
    }
  }
  *index = FallbackIndex(family);
  return 0;
}

QRESULT DFontManagerWin32::Unsupported(uint32_t, uint32_t, uint32_t* value) {
  if (value != nullptr) *value = 0;
  return generalErrNotImplemented;
}

QRESULT DFontManagerWin32::GetFont(uint32_t index, IQrnFont** font) {
  if (font == nullptr) return generalErrInvalidParameter;
  *font = nullptr;
  IQrnFont* cached = cache_.Find(index);
  if (cached != nullptr) {
    cached->AddRef();
    *font = cached;
    return 0;
  }
  if (index >= fonts_.size()) return generalErrIndexOutOfRange;
  const FontListEntry& entry = fonts_[index];
  // The constructor copies the face name, so the object does not depend on the list entry. The
  // resolution is fixed for the object at this point.
  auto* made = new (std::nothrow) DFontWin32(entry.face, entry.family, dots_per_inch_,
                                              host_window_);
  if (made == nullptr) return generalErrMemoryError;
  cache_.Add(index, made);
  *font = made;
  return 0;
}

}  // namespace platformlib
