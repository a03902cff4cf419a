// The font manager and its font objects: matching requests to faces, the family of a face,
// fallbacks, the font-object and system-font caches, sizes, and the private font files.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "frame/ScreenDpi.h"
#include "host/Host.h"
#include "host/tests/TempFolder.h"
#include "platformlib/DFontManagerWin32.h"
#include "platformlib/DFontWin32.h"
#include "platformlib/tests/HostWindow.h"

using platformlib::DFontManagerWin32;
using platformlib::DFontWin32;

namespace {

// A manager over a list of its own, without the device's faces.
DFontManagerWin32* ManagerWith(std::initializer_list<std::pair<const char16_t*, uint32_t>> faces) {
  auto* manager = new DFontManagerWin32();
  for (const auto& [face, family] : faces) EXPECT_EQ(manager->AddFace(face, family), 0u);
  // Fallbacks are picked from the faces already listed, so this has to follow the last AddFace. A
  // face's index is its place in the list, with repeated names counted once. The caller releases
  // the manager.
  manager->ChooseFallbacks();
  return manager;
}

// The index points into the manager's face list. The exact flag is 1 when a face bears the full
// requested name, or the full name of a symbol substitute.
struct Answer {
  uint32_t index;
  uint8_t exact;
};

Answer Find(DFontManagerWin32* manager, const char16_t* face, uint32_t family) {
  VString name;
  if (face != nullptr) {
    EXPECT_EQ(name.SetWideZ(face, kVStringUtf16LE), 0u);
  }
  DFontSpec request{face != nullptr ? &name : nullptr, 1, family, 200, 0, 0, 1.0f};
  // 9 is neither of the two valid flag values, so a FindFont that forgets to set the flag fails
  // the comparison.
  Answer answer{0, 9};
  EXPECT_EQ(manager->FindFont(&request, &answer.index, &answer.exact), 0u);
  return answer;
}

TEST(FontManagerTest, FindFontMatchesRequestsToFaces) {
  // The order carries meaning. Tahoma is the first sans face, yet the expected sans fallback is
  // index 1, which shows that Albany MT is preferred over list order. "Mono" is contained in
  // "DejaVu Sans Mono" alone, hence index 6.
  DFontManagerWin32* manager = ManagerWith({{u"Tahoma", 3},
                                            {u"Albany MT", 3},
                                            {u"Thorndale MT", 2},
                                            {u"Cumberland MT", 1},
                                            {u"Tressimarks", 4},
                                            {u"Symbol MT", 4},
                                            {u"DejaVu Sans Mono", 1},
                                            {u"Liberation Serif", 2}});
  // A request is tried as a full name, then as part of a face name, and then falls back by family.
  // A family given in the request beats the one guessed from the name: "Fancy Script" gives roman
  // with 0 and sans with 3. Family 4 without a name also ends at the roman fallback, not at a
  // symbol face.
  struct Case {
    const char16_t* face;
    uint32_t family;
    Answer expected;
  } cases[] = {
      {u"Thorndale MT", 0, {2, 1}},     // exact name
      {u"Arial", 0, {1, 0}},            // no face contains "Arial": the sans fallback
      {u"Albany", 0, {1, 0}},           // contained in "Albany MT"
      {u"Wingdings", 0, {4, 1}},        // symbol substitute by exact name
      {u"Symbol", 4, {5, 1}},
      {u"Zapf Dingbats", 0, {2, 0}},    // no "Monotype Sorts": the roman fallback
      {u"Courier New", 0, {3, 0}},      // guessed fixed pitch
      {u"Trebuchet MS", 0, {1, 0}},     // guessed sans serif
      {u"Fancy Script", 0, {2, 0}},     // no guess: roman
      {u"Fancy Script", 3, {1, 0}},     // a family of the request's own is kept
      {u"Mono", 0, {6, 0}},             // first face containing the name
      {nullptr, 1, {3, 0}},             // no name: the family's fallback
      {nullptr, 0, {2, 0}},
      {nullptr, 3, {1, 0}},
      {nullptr, 4, {2, 0}},
      {u"", 1, {3, 0}},                 // an empty name is no name
  };
  for (const Case& c : cases) {
    Answer a = Find(manager, c.face, c.family);
    std::string label = c.face == nullptr ? "(none)" : std::string(c.face, c.face + std::char_traits<char16_t>::length(c.face));
    EXPECT_EQ(a.index, c.expected.index) << label << " family " << c.family;
    EXPECT_EQ(a.exact, c.expected.exact) << label << " family " << c.family;
  }
  manager->Release();
}

TEST(FontManagerTest, NarrowFaceNamesAreConvertedFirst) {
  DFontManagerWin32* manager = ManagerWith({{u"Tahoma", 3}, {u"Thorndale MT", 2}});
  VString name;
  // The faces are listed as wide strings, so a narrow request can match only after conversion.
  // That conversion must work on a copy, because the name belongs to the caller.
  ASSERT_EQ(name.SetNarrow("Thorndale MT", kVStringNotSet, kVStringWindows1252), 0u);
  DFontSpec request{&name, 1, 0, 200, 0, 0, 1.0f};
  uint32_t index = 0;
  uint8_t exact = 0;
  ASSERT_EQ(manager->FindFont(&request, &index, &exact), 0u);
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(exact, 1);
  EXPECT_EQ(std::string(name.GetNarrow()), "Thorndale MT");  // the request is left alone
  EXPECT_EQ(manager->FindFont(nullptr, &index, &exact), generalErrInvalidParameter);
  EXPECT_EQ(manager->FindFont(&request, nullptr, &exact), generalErrInvalidParameter);
  manager->Release();
}

TEST(FontManagerTest, ArialWithoutAlbanyTakesTheFirstSansFace) {
  DFontManagerWin32* manager = ManagerWith({{u"Georgia", 2}, {u"Verdana", 3}, {u"Arial Narrow", 3}});
  EXPECT_EQ(Find(manager, u"Arial", 0).index, 2u);   // contains "Arial"
  EXPECT_EQ(Find(manager, u"Helvetica", 0).index, 1u);  // sans fallback: first family-3 face
  EXPECT_EQ(manager->FallbackIndex(kFontFamilyFixedPitch), 1u);  // none fixed: sans fallback
  manager->Release();
}

TEST(FontManagerTest, EmptyListAnswersNoIndex) {
  DFontManagerWin32* manager = ManagerWith({});
  // FindFont still returns success for an empty list, so a caller has to compare the index with
  // kFontIndexNotSet before using it.
  EXPECT_EQ(Find(manager, u"Arial", 0).index, kFontIndexNotSet);
  IQrnFont* font = nullptr;
  EXPECT_EQ(manager->GetFont(0, &font), generalErrIndexOutOfRange);
  EXPECT_EQ(font, nullptr);
  manager->Release();
}

TEST(FontManagerTest, FamilyOfAFace) {
  // Known names decide before the pitch-and-family byte does: 0x20 alone would mean sans, but
  // Thorndale MT is still roman. For other names the high four bits choose the family, and the low
  // pitch bits do not matter: 0x12 gives 2 and 0x22 gives 3. Script (0x40) and the undefined value
  // 0x60 give 0.
  struct Case {
    const char16_t* face;
    uint8_t pitch_and_family;
    uint32_t family;
  } cases[] = {
      {u"Thorndale MT", 0x20, 2}, {u"Albany MT", 0x10, 3}, {u"Cumberland MT", 0x00, 1},
      {u"Symbol MT", 0x10, 4},    {u"Monotype Sorts", 0, 4}, {u"Tressimarks", 0, 4},
      {u"A", 0x00, 0},            {u"A", 0x12, 2},          {u"A", 0x22, 3},
      {u"A", 0x31, 1},            {u"A", 0x40, 0},          {u"A", 0x50, 4},
      {u"A", 0x60, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DFontManagerWin32::FamilyOfFace(c.face, c.pitch_and_family), c.family)
        << int(c.pitch_and_family);
  }
}

TEST(FontManagerTest, FacesAreListedOnceAndCutTo31Units) {
  // The second Arial is accepted without an error although its family differs, but it adds no
  // entry.
  DFontManagerWin32* manager = ManagerWith({{u"Arial", 3}, {u"Arial", 2}});
  uint32_t count = 0;
  EXPECT_EQ(manager->GetFontCount(&count), 0u);
  EXPECT_EQ(count, 1u);
  std::u16string longer(40, u'x');
  EXPECT_EQ(manager->AddFace(longer.c_str(), 0), 0u);
  // Windows face names hold 32 units including the terminator, so 31 of the 40 remain. Index 1
  // also confirms that the repeated Arial took no place.
  EXPECT_EQ(std::u16string(manager->FontList()[1].face), std::u16string(31, u'x'));
  manager->Release();
}

TEST(FontManagerTest, SixthFontEvictsTheLeastRecentlyUsed) {
  DFontManagerWin32* manager = ManagerWith(
      {{u"A", 3}, {u"B", 3}, {u"C", 3}, {u"D", 3}, {u"E", 3}, {u"F", 3}});
  IQrnFont* first = nullptr;
  ASSERT_EQ(manager->GetFont(0, &first), 0u);
  // The unusual size marks this object. If index 0 later comes back with 10 points, it must be a
  // newly made font and not the cached one.
  ASSERT_EQ(first->SetSize(30), 0u);
  IQrnFont* again = nullptr;
  ASSERT_EQ(manager->GetFont(0, &again), 0u);
  EXPECT_EQ(again, first);  // a hit: the same object
  again->Release();
  first->Release();
  // Index 0 was used before these five. Loading index 5 makes a sixth font, which pushes index 0
  // out and leaves 1 to 5. Releasing the test's references does not empty the cache.
  for (uint32_t i = 1; i <= 5; ++i) {
    IQrnFont* font = nullptr;
    ASSERT_EQ(manager->GetFont(i, &font), 0u);
    font->Release();
  }
  EXPECT_EQ(manager->FontCache().Count(), 5u);
  IQrnFont* fresh = nullptr;
  ASSERT_EQ(manager->GetFont(0, &fresh), 0u);
  uint16_t points = 0;
  EXPECT_EQ(fresh->GetSize(&points), 0u);
  EXPECT_EQ(points, 10);  // index 0 was evicted: a new object
  VString* name = nullptr;
  ASSERT_EQ(fresh->GetName(&name), 0u);
  EXPECT_EQ(std::u16string(name->GetWide()), u"A");
  // GetName hands out a string that the caller has to delete.
  delete name;
  fresh->Release();
  EXPECT_EQ(manager->FlushCache(), 0u);
  EXPECT_EQ(manager->FontCache().Count(), 0u);
  manager->Release();
}

TEST(FontObjectTest, SizesStylesAndScale) {
  DFontWin32* font = new DFontWin32(u"Arial", 3, 96, nullptr);
  struct Case {
    uint32_t twentieths;
    uint16_t points;
  } cases[] = {{209, 10}, {210, 11}, {200, 10}, {0, 0}, {19, 1}, {9, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(font->SetSizeTwips(c.twentieths), 0u);
    uint16_t points = 0;
    EXPECT_EQ(font->GetSize(&points), 0u);
    EXPECT_EQ(points, c.points) << c.twentieths;
    uint32_t back = 0;
    EXPECT_EQ(font->GetSizeTwips(&back), 0u);
    // The size is kept in whole points, so the value read back is a multiple of 20: 209 comes back
    // as 200.
    EXPECT_EQ(back, uint32_t{c.points} * 20);
  }
  uint8_t flag = 0;
  EXPECT_EQ(font->IsAvailable(&flag), 0u);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(font->SetBold(1), 0u);
  EXPECT_EQ(font->GetBold(&flag), 0u);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(font->GetItalic(&flag), 0u);
  EXPECT_EQ(flag, 0);
  float scale = 0;
  EXPECT_EQ(font->GetWidthScale(&scale), 0u);
  EXPECT_EQ(scale, 1.0f);
  EXPECT_EQ(font->GetBold(nullptr), generalErrInvalidParameter);
  EXPECT_EQ(font->GetName(nullptr), generalErrInvalidParameter);
  font->Release();
}

TEST(FontObjectTest, SystemFontsAreKeptPerSizeAndStyleAndDroppedByANewScale) {
  HostWindow window;
  ASSERT_NE(window.Get(), nullptr);
  DFontWin32* font = new DFontWin32(u"Arial", 3, 96, window.Get());
  ASSERT_EQ(font->SetSize(10), 0u);
  HFONT regular = nullptr;
  uint16_t ascent = 0, descent = 0, height = 0;
  // The handle stays with the font object, and callers do not delete it. The four output pointers
  // are optional, as the calls with null below show.
  ASSERT_EQ(font->GetFontHandle(&regular, &ascent, &descent, &height), 0u);
  EXPECT_NE(regular, nullptr);
  EXPECT_EQ(ascent + descent, height);
  EXPECT_GE(height, 13);  // 10 points at 96 dpi: an em of 13 pixels
  HFONT same = nullptr;
  ASSERT_EQ(font->GetFontHandle(&same, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(same, regular);
  font->SetBold(1);
  ASSERT_EQ(font->GetFontHandle(nullptr, nullptr, nullptr, nullptr), 0u);
  font->SetItalic(1);
  ASSERT_EQ(font->GetFontHandle(nullptr, nullptr, nullptr, nullptr), 0u);
  // Regular, bold, and bold with italic at 10 points make three entries, which is as many as are
  // kept.
  EXPECT_EQ(font->SystemFontCount(), 3u);
  font->SetSize(12);
  ASSERT_EQ(font->GetFontHandle(nullptr, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(font->SystemFontCount(), 3u);  // the oldest went

  EXPECT_EQ(font->SetWidthScale(0.5f), 0u);
  // A new width scale drops the system fonts at once, so a handle fetched earlier must not be used
  // after SetWidthScale.
  EXPECT_EQ(font->SystemFontCount(), 0u);
  ASSERT_EQ(font->GetFontHandle(nullptr, nullptr, nullptr, nullptr), 0u);
  EXPECT_EQ(font->SetWidthScale(0.5f), 0u);
  EXPECT_EQ(font->SystemFontCount(), 1u);  // the same scale keeps them
  font->Release();
}

TEST(FontObjectTest, HalfWidthScaleNarrowsTheText) {
  HostWindow window;
  DFontWin32* font = new DFontWin32(u"Arial", 3, 96, window.Get());
  font->SetSize(20);
  // Fetches the handle anew on every call, because changing the scale between the two measurements
  // discards the previous one.
  auto width_of = [&](const char16_t* text) {
    HFONT handle = nullptr;
    EXPECT_EQ(font->GetFontHandle(&handle, nullptr, nullptr, nullptr), 0u);
    HDC dc = GetDC(window.Get());
    HGDIOBJ old = SelectObject(dc, handle);
    SIZE size{};
    GetTextExtentPoint32W(dc, text, static_cast<int>(std::char_traits<char16_t>::length(text)),
                          &size);
    // The old font goes back into the device context before the context is released, so that the
    // font object's handle is not left selected.
    SelectObject(dc, old);
    ReleaseDC(window.Get(), dc);
    return size.cx;
  };
  LONG normal = width_of(u"Penwickia");
  font->SetWidthScale(0.5f);
  LONG narrow = width_of(u"Penwickia");
  // The bounds are loose around one half, because glyph widths are rounded to whole pixels.
  EXPECT_GT(narrow, normal / 3);
  EXPECT_LT(narrow, normal * 2 / 3);
  font->Release();
}

class PrivateFontsTest : public ::testing::Test {
 protected:
  // Points the program folder at an empty temporary folder, so the tests decide which private font
  // files the manager finds.
  void SetUp() override {
    ASSERT_TRUE(folder_.Ok());
    const char* old = getenv("PENWICK_PROGRAM_DIR");
    // Copied into a string before setenv runs, since the pointer from getenv may no longer be
    // valid after the variable changes.
    if (old != nullptr) saved_ = old;
    setenv("PENWICK_PROGRAM_DIR", folder_.Native().c_str(), 1);
  }
  void TearDown() override {
    // An empty saved value stands for a variable that was not set, so it is removed instead of
    // being set to an empty string.
    if (saved_.empty()) {
      unsetenv("PENWICK_PROGRAM_DIR");
    } else {
      setenv("PENWICK_PROGRAM_DIR", saved_.c_str(), 1);
    }
  }
  TempFolder folder_;
  std::string saved_;
};

TEST_F(PrivateFontsTest, FilesInTheProgramFolderAreAddedAndRemoved) {
  const char* source = "/usr/share/fonts/truetype/liberation/LiberationMono-Regular.ttf";
  if (!std::filesystem::exists(source)) GTEST_SKIP() << source << " is not installed";
  // The target name matters: Init looks for particular file names in the program folder, and the
  // font is picked up under this one.
  std::filesystem::copy_file(source, folder_.Native("cumbr.ttf"));
  std::ofstream(folder_.Native("thor____.ttf")) << "not a font";
  HostWindow window;
  auto* manager = new DFontManagerWin32();
  // The file that is not a font is reported; the others are added all the same.
  EXPECT_EQ(manager->Init(window.Get(), 96), static_cast<QRESULT>(ERROR_INVALID_DATA));
  ASSERT_EQ(manager->InstalledFontFiles().size(), 1u);
  EXPECT_EQ(manager->InstalledFontFiles()[0], folder_.Device(u"cumbr.ttf"));
  EXPECT_EQ(manager->DotsPerInch(), 96u);
  uint32_t count = 0;
  EXPECT_EQ(manager->GetFontCount(&count), 0u);
  EXPECT_GT(count, 0u);
  // The device's faces the host maps: the fallbacks are the suite's own faces.
  EXPECT_EQ(std::u16string(manager->FontList()[manager->FallbackIndex(3)].face), u"Albany MT");
  EXPECT_EQ(std::u16string(manager->FontList()[manager->FallbackIndex(2)].face), u"Thorndale MT");
  EXPECT_EQ(std::u16string(manager->FontList()[manager->FallbackIndex(1)].face), u"Cumberland MT");
  manager->Release();
  // Removed with the manager: the file is no longer held in the process's font table.
  EXPECT_FALSE(RemoveFontResourceW(folder_.Device(u"cumbr.ttf").c_str()));
}

TEST_F(PrivateFontsTest, MissingFilesAreNoError) {
  HostWindow window;
  auto* manager = new DFontManagerWin32();
  // With this constant in place of a number, Init takes the resolution from the window's screen.
  // The expected value is therefore measured on the same window below instead of being written as
  // 96.
  EXPECT_EQ(manager->Init(window.Get(), kFontMeasureScreenDpi), 0u);
  EXPECT_TRUE(manager->InstalledFontFiles().empty());
  uint32_t expected = 0;
  ASSERT_EQ(GetScreenDpi(window.Get(), nullptr, &expected), 0u);
  EXPECT_EQ(manager->DotsPerInch(), expected);
  manager->Release();
}

}  // namespace
