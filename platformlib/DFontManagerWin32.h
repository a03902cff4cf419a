// DFontManagerWin32: the font manager of the process: the TrueType faces of the device in
// enumeration order, the suite's private font files installed while it lives, the fallback
// face of each family and the last five font objects handed out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/IQrnFontManager.h"
#include "host/base/Types.h"
#include "host/windows/Windows.h"
#include "platformlib/DQrnFontCache.h"

struct tagLOGFONTW;
struct tagTEXTMETRICW;

namespace platformlib {

class DFontManagerWin32 : public IQrnFontManager {
 public:
  static constexpr uint32_t kFaceSize = 32;  // 31 units and the terminator
  static constexpr uint32_t kDefaultDpi = 72;

  struct FontListEntry {
    WCHAR face[kFaceSize];
    uint32_t family;
  };

  DFontManagerWin32() = default;
  ~DFontManagerWin32() override;
  DFontManagerWin32(const DFontManagerWin32&) = delete;
  DFontManagerWin32& operator=(const DFontManagerWin32&) = delete;

  QRESULT Init(HWND host_window, uint32_t dots_per_inch) override;
  QRESULT FlushCache() override;
  QRESULT AddRef() override;
  QRESULT Release() override;
  QRESULT GetFontCount(uint32_t* count) override;
  QRESULT FindFont(const DFontSpec* request, uint32_t* index, uint8_t* exact) override;
  QRESULT Unsupported(uint32_t a, uint32_t b, uint32_t* value) override;
  QRESULT GetFont(uint32_t index, IQrnFont** font) override;

  // The family a face name suggests by the name tables; 0 when none does.
  static uint32_t GuessFamily(const WCHAR* name);
  // The family a face is listed under: fixed for the suite's own faces, else from the upper
  // four bits of the face's pitch-and-family byte.
  static uint32_t FamilyOfFace(const WCHAR* face, uint8_t pitch_and_family);

  // Appends a face unless one of that exact name is listed; generalErrMemoryError when the
  // list cannot grow.
  QRESULT AddFace(const WCHAR* face, uint32_t family);
  // Fallback faces chosen from the list as it stands.
  void ChooseFallbacks();
  uint32_t DotsPerInch() const { return dots_per_inch_; }
  uint32_t FallbackIndex(uint32_t family) const;
  const std::vector<FontListEntry>& FontList() const { return fonts_; }
  const DQrnFontCache& FontCache() const { return cache_; }
  // The private font files this manager added, as device paths.
  const std::vector<std::u16string>& InstalledFontFiles() const { return installed_; }

 private:
  QRESULT InstallPrivateFonts();
  void RemovePrivateFonts();
  QRESULT EnumerateFaces();
  // The list index of a face of exactly that name, kFontIndexNotSet when none.
  uint32_t IndexOfFace(const WCHAR* face) const;
  static int ReportFace(const tagLOGFONTW* log_font, const tagTEXTMETRICW* metrics,
                        DWORD font_type, LPARAM lparam);

  uint32_t reference_count_ = 1;
  uint32_t dots_per_inch_ = kDefaultDpi;
  HWND host_window_ = nullptr;
  std::vector<FontListEntry> fonts_;
  uint32_t fixed_fallback_ = kFontIndexNotSet;
  uint32_t roman_fallback_ = kFontIndexNotSet;
  uint32_t sans_fallback_ = kFontIndexNotSet;
  DQrnFontCache cache_;
  uint8_t initialised_ = 0;
  std::vector<std::u16string> installed_;
  QRESULT enumeration_error_ = 0;
};

}  // namespace platformlib
