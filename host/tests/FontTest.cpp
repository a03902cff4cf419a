// Fonts: the device's faces map to installed fonts of the same metrics, advances and metrics
// agree with FreeType's own for the matched file, unknown faces fall back by family, and
// enumeration and private font files behave as the font manager expects.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/graphics/FontCatalog.h"
#include "host/graphics/FontFace.h"
#include "host/graphics/FontFaceStore.h"
#include "host/tests/GdiTesting.h"
#include "host/tests/ShellTesting.h"

namespace {

std::string FaceToUtf8Trace(const std::u16string& text) {
  return std::string(text.begin(), text.end());  // the faces here are ASCII
}

LOGFONTW Request(const std::u16string& face, LONG height, BYTE pitch_and_family = 0,
                 LONG weight = FW_NORMAL, BYTE italic = 0) {
  LOGFONTW log{};
  log.lfHeight = height;
  log.lfWeight = weight;
  log.lfItalic = italic;
  log.lfPitchAndFamily = pitch_and_family;
  std::copy(face.begin(), face.end(), log.lfFaceName);
  return log;
}

// The installed file fontconfig gives for a family (regular, upright, normal width).
std::string FileOf(const char* family, int weight = FC_WEIGHT_REGULAR) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pattern, FC_WEIGHT, weight);
  FcPatternAddInteger(pattern, FC_WIDTH, FC_WIDTH_NORMAL);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* font = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  std::string path;
  FcChar8* file = nullptr;
  FcChar8* found = nullptr;
  if (font && FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch &&
      FcPatternGetString(font, FC_FAMILY, 0, &found) == FcResultMatch &&
      std::string(reinterpret_cast<char*>(found)) == family) {
    path = reinterpret_cast<char*>(file);
  }
  if (font) FcPatternDestroy(font);
  return path;
}

// FreeType's own measure of a file at an em height: hinted advances as one-bit text loads them.
struct Reference {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  Reference(const std::string& path, int ppem) {
    FT_Init_FreeType(&library);
    if (FT_New_Face(library, path.c_str(), 0, &face) == 0) {
      FT_Set_Char_Size(face, ppem * 64, ppem * 64, 72, 72);
    }
  }
  ~Reference() {
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
  int Advance(char32_t c) const {
    if (FT_Load_Char(face, c, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0) return -1;
    return static_cast<int>((face->glyph->advance.x + 32) >> 6);
  }
  const TT_OS2* Os2() const { return static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); }
};

std::u16string FaceName(HDC dc) {
  WCHAR name[LF_FACESIZE] = {};
  int n = GetTextFaceW(dc, LF_FACESIZE, name);
  return std::u16string(name, std::max(n, 0));
}

struct MappedFace {
  const char16_t* device;
  const char* installed;
};
const MappedFace kMapped[] = {
    {u"Arial", "Liberation Sans"},
    {u"Times New Roman", "Liberation Serif"},
    {u"Courier New", "Liberation Mono"},
    {u"Albany MT", "Liberation Sans"},
    {u"Albany AMT", "Liberation Sans"},
    {u"Thorndale AMT", "Liberation Serif"},
    {u"Cumberland AMT", "Liberation Mono"},
    {u"Tahoma", "DejaVu Sans"},
};

TEST(FontTest, AdvancesAndExtentsAgreeWithFreeType) {
  GdiCanvas canvas(8, 8);
  const std::u16string sample = u"The quick brown fox jumps over 12 lazy dogs.";
  for (const MappedFace& mapped : kMapped) {
    std::string path = FileOf(mapped.installed);
    ASSERT_FALSE(path.empty()) << mapped.installed << " is not installed (tools/setup)";
    for (int ppem : {8, 11, 13, 16, 24, 37}) {
      SCOPED_TRACE(FaceToUtf8Trace(mapped.device) + " " + std::to_string(ppem));
      LOGFONTW log = Request(mapped.device, -ppem);
      HFONT font = CreateFontIndirectW(&log);
      ASSERT_NE(font, nullptr);
      HGDIOBJ old = SelectObject(canvas.dc, font);
      EXPECT_EQ(FaceName(canvas.dc), mapped.device);
      Reference ref(path, ppem);
      ASSERT_NE(ref.face, nullptr);

      INT widths[95];
      ASSERT_TRUE(GetCharWidth32W(canvas.dc, 0x20, 0x7E, widths));
      for (int c = 0x20; c <= 0x7E; ++c) ASSERT_EQ(widths[c - 0x20], ref.Advance(c)) << char(c);
      SIZE size{};
      ASSERT_TRUE(GetTextExtentPoint32W(canvas.dc, sample.data(), static_cast<int>(sample.size()), &size));
      int sum = 0;
      for (char16_t c : sample) sum += ref.Advance(c);
      EXPECT_EQ(size.cx, sum);

      // Ascent and descent are the face's Windows metrics at this em.
      TEXTMETRICW tm{};
      ASSERT_TRUE(GetTextMetricsW(canvas.dc, &tm));
      const TT_OS2* os2 = ref.Os2();
      ASSERT_NE(os2, nullptr);
      long upem = ref.face->units_per_EM;
      EXPECT_EQ(tm.tmAscent, (os2->usWinAscent * ppem + upem / 2) / upem);
      EXPECT_EQ(tm.tmDescent, (os2->usWinDescent * ppem + upem / 2) / upem);
      EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
      EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight - ppem);
      EXPECT_EQ(size.cy, tm.tmHeight);
      EXPECT_NE(tm.tmPitchAndFamily & TMPF_TRUETYPE, 0);
      SelectObject(canvas.dc, old);
      DeleteObject(font);
    }
  }
}

TEST(FontTest, CellHeightsAndWidthsScaleTheFace) {
  GdiCanvas canvas(8, 8);
  for (LONG cell : {12, 20, 33}) {
    LOGFONTW log = Request(u"Arial", cell);
    HFONT font = CreateFontIndirectW(&log);
    HGDIOBJ old = SelectObject(canvas.dc, font);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(canvas.dc, &tm));
    EXPECT_NEAR(tm.tmHeight, cell, 1) << cell;
    SelectObject(canvas.dc, old);
    DeleteObject(font);
  }
  // A width narrows the characters without changing their height.
  LOGFONTW log = Request(u"Times New Roman", -30);
  HFONT wide = CreateFontIndirectW(&log);
  HGDIOBJ old = SelectObject(canvas.dc, wide);
  TEXTMETRICW normal{};
  GetTextMetricsW(canvas.dc, &normal);
  SIZE normal_size{};
  GetTextExtentPoint32W(canvas.dc, u"mmmmmmmmmm", 10, &normal_size);
  log.lfWidth = normal.tmAveCharWidth / 2;
  HFONT narrow = CreateFontIndirectW(&log);
  SelectObject(canvas.dc, narrow);
  TEXTMETRICW half{};
  GetTextMetricsW(canvas.dc, &half);
  SIZE half_size{};
  GetTextExtentPoint32W(canvas.dc, u"mmmmmmmmmm", 10, &half_size);
  EXPECT_EQ(half.tmHeight, normal.tmHeight);
  EXPECT_NEAR(half.tmAveCharWidth, log.lfWidth, 1);
  EXPECT_NEAR(half_size.cx, normal_size.cx / 2, normal_size.cx / 10);
  SelectObject(canvas.dc, old);
  DeleteObject(wide);
  DeleteObject(narrow);
}

TEST(FontTest, UnknownFacesFallBackToTheFamilyAsked) {
  GdiCanvas canvas(8, 8);
  struct Case {
    const char16_t* face;
    BYTE pitch_and_family;
    const char16_t* expected;
    const char* installed;
  };
  const Case cases[] = {
      {u"Penwick Nonesuch", FF_ROMAN | VARIABLE_PITCH, u"Times New Roman", "Liberation Serif"},
      {u"Penwick Nonesuch", FF_SWISS, u"Arial", "Liberation Sans"},
      {u"Penwick Nonesuch", FF_MODERN | FIXED_PITCH, u"Courier New", "Liberation Mono"},
      {u"Penwick Nonesuch", FIXED_PITCH, u"Courier New", "Liberation Mono"},
      {u"Penwick Nonesuch", FF_DONTCARE, u"Arial", "Liberation Sans"},
      {u"", FF_ROMAN, u"Times New Roman", "Liberation Serif"},
      {u"times new roman", FF_SWISS, u"Times New Roman", "Liberation Serif"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(FaceToUtf8Trace(c.face) + " " + std::to_string(c.pitch_and_family));
    LOGFONTW log = Request(c.face, -17, c.pitch_and_family);
    HFONT font = CreateFontIndirectW(&log);
    HGDIOBJ old = SelectObject(canvas.dc, font);
    EXPECT_EQ(FaceName(canvas.dc), c.expected);
    Reference ref(FileOf(c.installed), 17);
    INT w = 0;
    ASSERT_TRUE(GetCharWidth32W(canvas.dc, 'W', 'W', &w));
    EXPECT_EQ(w, ref.Advance('W'));
    SelectObject(canvas.dc, old);
    DeleteObject(font);
  }
  // An installed family asked for by its own name is used as it is.
  LOGFONTW log = Request(u"DejaVu Serif", -12);
  HFONT font = CreateFontIndirectW(&log);
  HGDIOBJ old = SelectObject(canvas.dc, font);
  EXPECT_EQ(FaceName(canvas.dc), u"DejaVu Serif");
  SelectObject(canvas.dc, old);
  DeleteObject(font);
}

TEST(FontTest, BoldAndItalicUseTheFacesDesigns) {
  GdiCanvas canvas(8, 8);
  LOGFONTW log = Request(u"Arial", -20, 0, FW_BOLD);
  HFONT font = CreateFontIndirectW(&log);
  HGDIOBJ old = SelectObject(canvas.dc, font);
  Reference bold(FileOf("Liberation Sans", FC_WEIGHT_BOLD), 20);
  INT widths[26];
  ASSERT_TRUE(GetCharWidth32W(canvas.dc, 'a', 'z', widths));
  for (int c = 'a'; c <= 'z'; ++c) EXPECT_EQ(widths[c - 'a'], bold.Advance(c));
  TEXTMETRICW tm{};
  GetTextMetricsW(canvas.dc, &tm);
  EXPECT_EQ(tm.tmWeight, FW_BOLD);
  SelectObject(canvas.dc, old);
  DeleteObject(font);

  // GetObjectW gives the logical font back.
  log = Request(u"Courier New", -9, FF_MODERN, FW_NORMAL, 1);
  font = CreateFontIndirectW(&log);
  LOGFONTW back{};
  EXPECT_EQ(GetObjectW(font, sizeof(back), &back), static_cast<int>(sizeof(LOGFONTW)));
  EXPECT_EQ(std::u16string(back.lfFaceName), u"Courier New");
  EXPECT_EQ(back.lfItalic, 1);
  EXPECT_EQ(GetObjectType(font), static_cast<DWORD>(OBJ_FONT));
  EXPECT_TRUE(DeleteObject(font));
}

struct Listed {
  std::u16string name;
  BYTE pitch_and_family;
  DWORD type;
  std::u16string style;
};

int Collect(const LOGFONTW* log, const TEXTMETRICW*, DWORD type, LPARAM lparam) {
  auto* out = reinterpret_cast<std::vector<Listed>*>(lparam);
  const auto* elf = reinterpret_cast<const ENUMLOGFONTEXW*>(log);
  out->push_back({log->lfFaceName, log->lfPitchAndFamily, type, elf->elfStyle});
  return 1;
}

int StopAtSecond(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM lparam) {
  return ++*reinterpret_cast<int*>(lparam) < 2 ? 1 : 0;
}

TEST(FontTest, EnumerationListsEveryFamilyOnce) {
  GdiCanvas canvas(8, 8);
  std::vector<Listed> all;
  EXPECT_EQ(EnumFontFamiliesW(canvas.dc, nullptr, Collect, reinterpret_cast<LPARAM>(&all)), 1);
  auto find = [&](const std::u16string& name) {
    return std::find_if(all.begin(), all.end(), [&](const Listed& l) { return l.name == name; });
  };
  for (const MappedFace& mapped : kMapped) {
    auto it = find(mapped.device);
    ASSERT_NE(it, all.end());
    EXPECT_EQ(it->type, static_cast<DWORD>(TRUETYPE_FONTTYPE));
  }
  EXPECT_EQ(find(u"Arial")->pitch_and_family & 0xF0, FF_SWISS);
  EXPECT_EQ(find(u"Times New Roman")->pitch_and_family & 0xF0, FF_ROMAN);
  EXPECT_EQ(find(u"Courier New")->pitch_and_family, FF_MODERN | FIXED_PITCH);
  EXPECT_EQ(find(u"Thorndale MT")->pitch_and_family & 0xF0, FF_ROMAN);
  ASSERT_NE(find(u"DejaVu Sans Mono"), all.end());
  EXPECT_EQ(find(u"DejaVu Sans Mono")->pitch_and_family & 3, FIXED_PITCH);
  EXPECT_EQ(find(u"DejaVu Serif")->pitch_and_family & 0xF0, FF_ROMAN);
  for (size_t i = 0; i < all.size(); ++i) {
    for (size_t j = i + 1; j < all.size(); ++j) ASSERT_NE(all[i].name, all[j].name);
  }

  // One family: its styles.
  std::vector<Listed> styles;
  EnumFontFamiliesW(canvas.dc, u"Arial", Collect, reinterpret_cast<LPARAM>(&styles));
  ASSERT_EQ(styles.size(), 4u);
  EXPECT_EQ(styles[0].style, u"Regular");
  EXPECT_EQ(styles[3].style, u"Bold Italic");
  LOGFONTW want{};
  want.lfCharSet = DEFAULT_CHARSET;
  std::copy_n(u"Courier New", 12, want.lfFaceName);
  styles.clear();
  EnumFontFamiliesExW(canvas.dc, &want, Collect, reinterpret_cast<LPARAM>(&styles), 0);
  ASSERT_FALSE(styles.empty());
  EXPECT_EQ(styles[0].name, u"Courier New");
  std::copy_n(u"Penwick Nonesuch", 17, want.lfFaceName);
  styles.clear();
  EXPECT_EQ(EnumFontFamiliesExW(canvas.dc, &want, Collect, reinterpret_cast<LPARAM>(&styles), 0), 1);
  EXPECT_TRUE(styles.empty());

  // The procedure's 0 ends the enumeration and is the answer.
  int calls = 0;
  EXPECT_EQ(EnumFontFamiliesW(canvas.dc, nullptr, StopAtSecond, reinterpret_cast<LPARAM>(&calls)), 0);
  EXPECT_EQ(calls, 2);
}

int font_changes = 0;
LRESULT CountFontChanges(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_FONTCHANGE) ++font_changes;
  return DefWindowProcW(window, message, wparam, lparam);
}

std::u16string DevicePath(const std::string& path) {
  std::u16string out;
  for (char c : path) out += c == '/' ? u'\\' : static_cast<char16_t>(c);
  return out;
}

TEST(FontTest, PrivateFontFilesComeAndGo) {
  GdiCanvas canvas(8, 8);
  std::string file = std::string(QRN_SOURCE_DIR) + "/host/tests/data/PenwickTestSans.ttf";
  std::u16string path = DevicePath(file);
  LOGFONTW log = Request(u"Penwick Test Sans", -15);
  auto face_now = [&] {
    HFONT font = CreateFontIndirectW(&log);
    HGDIOBJ old = SelectObject(canvas.dc, font);
    std::u16string name = FaceName(canvas.dc);
    SelectObject(canvas.dc, old);
    DeleteObject(font);
    return name;
  };
  EXPECT_EQ(face_now(), u"Arial");

  ASSERT_EQ(AddFontResourceW(path.c_str()), 1);
  EXPECT_EQ(face_now(), u"Penwick Test Sans");
  HFONT font = CreateFontIndirectW(&log);
  HGDIOBJ old = SelectObject(canvas.dc, font);
  Reference ref(file, 15);
  INT w[10];
  ASSERT_TRUE(GetCharWidth32W(canvas.dc, '0', '9', w));
  for (int c = '0'; c <= '9'; ++c) EXPECT_EQ(w[c - '0'], ref.Advance(c));
  SelectObject(canvas.dc, old);
  DeleteObject(font);
  std::vector<Listed> all;
  EnumFontFamiliesW(canvas.dc, nullptr, Collect, reinterpret_cast<LPARAM>(&all));
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const Listed& l) { return l.name == u"Penwick Test Sans"; }), 1);

  // The face has no bold or italic design: FreeType widens and slants it, and bold text
  // advances one pixel more a character at this size.
  for (BYTE italic : {0, 1}) {
    LOGFONTW styled = Request(u"Penwick Test Sans", -15, 0, FW_BOLD, italic);
    HFONT made = CreateFontIndirectW(&styled);
    HGDIOBJ was = SelectObject(canvas.dc, made);
    INT bold_w[10];
    ASSERT_TRUE(GetCharWidth32W(canvas.dc, '0', '9', bold_w));
    for (int c = '0'; c <= '9'; ++c) EXPECT_EQ(bold_w[c - '0'], ref.Advance(c) + 1);
    EXPECT_TRUE(ExtTextOutW(canvas.dc, 0, 0, 0, nullptr, u"0123", 4, nullptr));
    TEXTMETRICW tm{};
    GetTextMetricsW(canvas.dc, &tm);
    EXPECT_EQ(tm.tmWeight, FW_BOLD);
    EXPECT_EQ(tm.tmItalic, italic);
    SelectObject(canvas.dc, was);
    DeleteObject(made);
  }

  // Added twice, it stays until removed twice.
  ASSERT_EQ(AddFontResourceW(path.c_str()), 1);
  EXPECT_TRUE(RemoveFontResourceW(path.c_str()));
  EXPECT_EQ(face_now(), u"Penwick Test Sans");
  EXPECT_TRUE(RemoveFontResourceW(path.c_str()));
  EXPECT_EQ(face_now(), u"Arial");
  EXPECT_FALSE(RemoveFontResourceW(path.c_str()));

  std::u16string missing = DevicePath(std::string(QRN_SOURCE_DIR) + "/host/tests/data/nofont.ttf");
  EXPECT_EQ(AddFontResourceW(missing.c_str()), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  std::u16string not_font = DevicePath(std::string(QRN_SOURCE_DIR) + "/host/tests/data/picture.png");
  EXPECT_EQ(AddFontResourceW(not_font.c_str()), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST(FontTest, FontChangeReachesTheTopLevelWindows) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = CountFontChanges;
  wc.lpszClassName = u"FontTestWindow";
  ASSERT_NE(RegisterClassW(&wc), 0);
  HWND top = CreateWindowExW(0, u"FontTestWindow", u"top", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                             nullptr, nullptr, nullptr);
  HWND child = CreateWindowExW(0, u"FontTestWindow", u"child", WS_CHILD, 0, 0, 5, 5, top,
                               nullptr, nullptr, nullptr);
  ASSERT_NE(top, nullptr);
  ASSERT_NE(child, nullptr);
  font_changes = 0;
  SendMessageW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
  EXPECT_EQ(font_changes, 1);
  ASSERT_TRUE(PostMessageW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0));
  MSG msg{};
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_EQ(font_changes, 2);
  DestroyWindow(top);
  UnregisterClassW(u"FontTestWindow", nullptr);
}

TEST(FontTest, HostileLogicalFontsAreServed) {
  GdiCanvas canvas(40, 20);
  LOGFONTW log = Request(u"Arial", INT32_MIN);
  log.lfWidth = INT32_MIN;
  for (WCHAR& c : log.lfFaceName) c = u'A';  // no terminator
  HFONT font = CreateFontIndirectW(&log);
  ASSERT_NE(font, nullptr);
  HGDIOBJ old = SelectObject(canvas.dc, font);
  TEXTMETRICW tm{};
  EXPECT_TRUE(GetTextMetricsW(canvas.dc, &tm));
  EXPECT_TRUE(ExtTextOutW(canvas.dc, 0, 0, 0, nullptr, u"W", 1, nullptr));
  SelectObject(canvas.dc, old);
  DeleteObject(font);
  log = Request(u"Times New Roman", 0x7FFFFFFF);
  font = CreateFontIndirectW(&log);
  old = SelectObject(canvas.dc, font);
  SIZE size{};
  EXPECT_TRUE(GetTextExtentPoint32W(canvas.dc, u"Wi", 2, &size));
  EXPECT_GT(size.cx, 0);
  SelectObject(canvas.dc, old);
  DeleteObject(font);
  EXPECT_EQ(CreateFontIndirectW(nullptr), nullptr);
}

// The catalog's weights are fontconfig's for every logical weight (0 and those out of range
// as the normal and the nearest weight).
TEST(FontTest, WeightsAreFontconfigs) {
  int compared = 0;
  for (LONG weight = -5; weight <= 1005; ++weight) {
    const int open_type = weight <= 0 ? FW_NORMAL : std::clamp<int>(weight, 1, 1000);
    ASSERT_EQ(host::FontconfigWeight(weight), FcWeightFromOpenType(open_type)) << weight;
    ++compared;
  }
  EXPECT_EQ(compared, 1011);
  EXPECT_EQ(host::FontconfigWeight(FW_BOLD), FC_WEIGHT_BOLD);
}

// What the shell command writes; it must end with status 0.
std::string CommandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0);
  return out;
}

// The font peer's output, run with its cache in DIR/cache and XDG_DATA_HOME=DATA.
std::string RunFontPeer(const std::string& dir, const std::string& data) {
  return CommandOutput("XDG_CACHE_HOME='" + dir + "/cache' XDG_DATA_HOME='" + data + "' '" QRN_FONT_PEER "'");
}

// Matches are kept across starts: a second start with nothing changed serves the same fonts and
// lists the same families with the same classes without asking fontconfig, and a font folder
// that appears (or changes) makes the next start ask again.
TEST(FontTest, MatchesAreCachedAcrossStartsUntilAFontFolderChanges) {
  char folder[] = "/tmp/qrn-font-cache-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  auto run = [&dir] { return RunFontPeer(dir, dir + "/data"); };
  auto served = [](const std::string& out) { return out.substr(0, out.rfind("fontconfig ")); };
  const std::string first = run();
  ASSERT_NE(first.find("fontconfig asked"), std::string::npos) << first;
  ASSERT_NE(first.find("Arial 0 0: 1 /"), std::string::npos) << first;
  ASSERT_NE(first.find("family Arial "), std::string::npos) << first;
  ASSERT_NE(first.find("face Arial "), std::string::npos) << first;
  // The enumeration's metrics are kept too: the second start reports the same ones from the
  // cache, which it has no need to write again.
  const std::string cache = dir + "/cache/penwick/font-matches";
  const std::string kept = ReadAll(cache);
  EXPECT_NE(kept.find("\nT\t"), std::string::npos);
  const auto written = std::filesystem::last_write_time(cache);
  EXPECT_NE(first.find("libfontconfig.so.1: mapped"), std::string::npos) << first;
  const std::string second = run();
  EXPECT_NE(second.find("fontconfig not asked"), std::string::npos);
  EXPECT_NE(second.find("libfontconfig.so.1: not mapped"), std::string::npos) << "served from the cache alone";
  EXPECT_EQ(served(second), served(first));
  EXPECT_EQ(ReadAll(cache), kept);
  EXPECT_EQ(std::filesystem::last_write_time(cache), written) << "nothing new was measured";
  std::filesystem::create_directories(dir + "/data/fonts");
  const std::string third = run();
  EXPECT_NE(third.find("fontconfig asked"), std::string::npos) << "a new font folder";
  EXPECT_EQ(served(third), served(first));
  EXPECT_NE(run().find("fontconfig not asked"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// Processes whose environments differ share the cache without rewriting it in turn: one whose
// data folder holds no fonts is served the matches another made, and one with fonts of its own
// keeps a record of its own beside them; each then reads the file and writes nothing.
TEST(FontTest, EnvironmentsWithAndWithoutFontsOfTheirOwnShareTheCache) {
  char folder[] = "/tmp/qrn-font-envs-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const std::string cache = dir + "/cache/penwick/font-matches";
  auto served = [](const std::string& out) { return out.substr(0, out.rfind("fontconfig ")); };
  const std::string first = RunFontPeer(dir, dir + "/one");
  ASSERT_NE(first.find("fontconfig asked"), std::string::npos) << first;
  ASSERT_NE(first.find("Arial 0 0: 1 /"), std::string::npos) << first;
  const std::string kept = ReadAll(cache);
  const auto written = std::filesystem::last_write_time(cache);
  // Another data folder without fonts: the same matches, from the cache as it stands.
  const std::string other = RunFontPeer(dir, dir + "/two");
  EXPECT_NE(other.find("fontconfig not asked"), std::string::npos) << other;
  EXPECT_EQ(served(other), served(first));
  EXPECT_EQ(ReadAll(cache), kept);
  EXPECT_EQ(std::filesystem::last_write_time(cache), written);
  // A data folder with a fonts folder asks fontconfig once and keeps both records.
  std::filesystem::create_directories(dir + "/three/fonts");
  const std::string own = RunFontPeer(dir, dir + "/three");
  EXPECT_NE(own.find("fontconfig asked"), std::string::npos) << own;
  EXPECT_EQ(served(own), served(first));
  const std::string both = ReadAll(cache);
  ASSERT_NE(both, kept);
  const auto rewritten = std::filesystem::last_write_time(cache);
  for (const char* data : {"/one", "/three", "/two", "/three"}) {
    const std::string again = RunFontPeer(dir, dir + data);
    EXPECT_NE(again.find("fontconfig not asked"), std::string::npos) << data;
    EXPECT_EQ(served(again), served(first)) << data;
  }
  EXPECT_EQ(ReadAll(cache), both);
  EXPECT_EQ(std::filesystem::last_write_time(cache), rewritten) << "no process rewrote the cache";
  // A font folder that changes still makes its environment ask again.
  std::filesystem::create_directories(dir + "/three/fonts/more");
  EXPECT_NE(RunFontPeer(dir, dir + "/three").find("fontconfig asked"), std::string::npos);
  EXPECT_NE(RunFontPeer(dir, dir + "/one").find("fontconfig not asked"), std::string::npos);
  std::filesystem::remove_all(dir);
}

void WriteAll(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
  ASSERT_EQ(std::fclose(file), 0);
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    out.push_back(text.substr(start, end - start));
  }
  return out;
}

// The cache of matches as a start reads it: records of other environments beside this one's
// (odd names, more records than the file keeps), a file cut short and damaged lines.  A record
// the reader takes serves what fontconfig served; one it refuses makes the start ask fontconfig
// again, and either way the same fonts are served.
TEST(FontTest, TheCacheOfMatchesIsReadAsWrittenAndRefusedWhereDamaged) {
  char folder[] = "/tmp/qrn-font-read-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const std::string cache = dir + "/cache/penwick/font-matches";
  auto run = [&dir] { return RunFontPeer(dir, dir + "/data"); };
  auto served = [](const std::string& out) { return out.substr(0, out.rfind("fontconfig ")); };
  const std::string first = run();
  ASSERT_NE(first.find("fontconfig asked"), std::string::npos) << first;
  ASSERT_NE(first.find("family Arial "), std::string::npos) << first;
  const std::string written = ReadAll(cache);
  const std::vector<std::string> lines = LinesOf(written);
  ASSERT_GT(lines.size(), 20u);
  ASSERT_EQ(lines[1], "R");
  ASSERT_EQ(std::count(lines.begin(), lines.end(), "R"), 1);
  const std::string header = lines[0] + "\n";
  const std::string ours = written.substr(header.size());

  // Other environments' records, whose stamps hold (they are ours): odd family names and paths.
  std::string stamps;
  for (const std::string& line : lines) {
    if (line.rfind("S\t", 0) == 0) stamps += line + "\n";
  }
  ASSERT_FALSE(stamps.empty());
  auto other = [&stamps](int n, const std::string& family) {
    return "R\nE\tFONTCONFIG_FILE\t=/etc/other " + std::to_string(n) + "/f\xc3\xbc.conf\nE\tFONTCONFIG_PATH\t-\n" +
           "E\tFONTCONFIG_SYSROOT\t-\nE\tXDG_DATA_DIRS\t=/odd/" + std::to_string(n) + "\n" + stamps + "I\t" +
           family + "\t/odd/path " + std::to_string(n) + ".ttf\t" + std::to_string(n) + "\nM\t" + family +
           "\t80\t0\t1\t/odd/path " + std::to_string(n) + ".ttf\t0\t80\t0\n";
  };
  const std::string others[] = {other(1, "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87 G\xc4\x99\xc5\x9bl\xc4\x85"),
                                other(2, "A"), other(3, "Thirty One Characters In A Name"),
                                other(4, "\xe6\x98\x8e\xe6\x9c\x9d")};
  std::string many = header + others[0] + ours + others[1] + others[2] + others[3];
  WriteAll(cache, many);
  const std::string from_many = run();
  EXPECT_NE(from_many.find("fontconfig not asked"), std::string::npos) << "this environment's record among others";
  EXPECT_EQ(served(from_many), served(first));
  EXPECT_EQ(ReadAll(cache), many) << "nothing new, nothing written";

  // A match the record lacks: asked of fontconfig and written, with this record first and as many
  // of the others as the file keeps, each as it was.
  const size_t last_match = ours.rfind("\nM\t");
  ASSERT_NE(last_match, std::string::npos);
  const std::string match_line = ours.substr(last_match + 1);
  WriteAll(cache, header + others[0] + ours.substr(0, last_match + 1) + others[1] + others[2] + others[3]);
  const std::string lacking = run();
  EXPECT_NE(lacking.find("fontconfig asked"), std::string::npos);
  EXPECT_EQ(served(lacking), served(first));
  const std::string rewritten = ReadAll(cache);
  EXPECT_EQ(rewritten, header + ours + others[0] + others[1] + others[2]);

  // A file cut short in its last line: the line is not read, its match is asked again.
  WriteAll(cache, written.substr(0, written.size() - match_line.size() / 2));
  const std::string cut = run();
  EXPECT_NE(cut.find("fontconfig asked"), std::string::npos);
  EXPECT_EQ(served(cut), served(first));
  EXPECT_EQ(ReadAll(cache), written);

  // Damaged records and files are refused whole: the start asks fontconfig and serves the same.
  auto replace_line = [&written](const std::string& tag, const std::string& with) {
    const size_t at = written.find("\n" + tag + "\t");
    const size_t end = written.find('\n', at + 1);
    return written.substr(0, at + 1) + with + written.substr(end);
  };
  const std::string t_line = LinesOf(written.substr(written.find("\nT\t") + 1))[0];
  const std::string damaged[] = {
      replace_line("M", "M\tLiberation Sans\t80\t0\t1"),           // fields missing
      replace_line("T", t_line.substr(0, t_line.rfind('\t'))),        // a metric missing
      replace_line("I", "X\tLiberation Sans"),                       // a tag of no kind
      replace_line("C", ""),                                         // an empty line
      replace_line("S", "S\t/usr/share/fonts\t1.2.3"),                // a stamp that does not hold
      replace_line("S", "S\t/usr/share/fonts"),                       // a stamp without its time
      "penwick font matches 1\n" + ours,                             // another version
      header + "E\tFONTCONFIG_FILE\t-\n" + ours,                    // a record without its "R"
      written.substr(0, 10),                                         // cut in the header
  };
  for (const std::string& text : damaged) {
    WriteAll(cache, text);
    const std::string out = run();
    EXPECT_NE(out.find("fontconfig asked"), std::string::npos) << text.substr(0, 200);
    EXPECT_EQ(served(out), served(first)) << text.substr(0, 200);
  }
  std::filesystem::remove_all(dir);
}

// Faces of each kind: designed and synthetic bold and italic, smoothed and one-bit, scaled
// widths, a TrueType and a CFF outline.
struct FaceCase {
  const char16_t* face;
  LONG weight;
  BYTE italic;
  BYTE quality;
  LONG width;
};
const FaceCase kFaceCases[] = {
    {u"Arial", FW_NORMAL, 0, DEFAULT_QUALITY, 0},
    {u"Times New Roman", FW_BOLD, 1, ANTIALIASED_QUALITY, 0},
    {u"Tahoma", FW_NORMAL, 0, CLEARTYPE_QUALITY, 0},
    {u"Courier New", FW_BOLD, 0, DEFAULT_QUALITY, 0},
    {u"DejaVu Math TeX Gyre", FW_BOLD, 1, DEFAULT_QUALITY, 0},  // emboldened and slanted
    {u"DejaVu Math TeX Gyre", FW_BOLD, 0, ANTIALIASED_QUALITY, 0},
    {u"Nimbus Sans", FW_NORMAL, 1, ANTIALIASED_QUALITY, 0},  // CFF outlines
    {u"Arial", FW_NORMAL, 0, ANTIALIASED_QUALITY, 0},
    {u"Arial", FW_NORMAL, 0, DEFAULT_QUALITY, 3},
    {u"Arial", FW_NORMAL, 1, ANTIALIASED_QUALITY, 40},
};

// A case's request at PPEM pixels, and how a failure names it.
LOGFONTW CaseRequest(const FaceCase& c, LONG ppem) {
  LOGFONTW log = Request(c.face, -ppem, 0, c.weight, c.italic);
  log.lfQuality = c.quality;
  log.lfWidth = c.width;
  return log;
}
std::string CaseTrace(const FaceCase& c, LONG ppem) {
  return FaceToUtf8Trace(c.face) + " " + std::to_string(ppem) + " w" + std::to_string(c.width) + " q" +
         std::to_string(c.quality) + (c.italic ? " italic" : "") + (c.weight > FW_NORMAL ? " bold" : "");
}

// Printable Latin, more than a face keeps outlines of, and characters no face here has.
std::vector<char32_t> SampleCharacters() {
  std::vector<char32_t> out;
  for (char32_t c = 0x20; c < 0x250; ++c) out.push_back(c);
  for (char32_t c : {0x0u, 0x7Fu, 0x2014u, 0x20ACu, 0x4E00u, 0xE000u, 0xFFFDu, 0x1F600u, 0x10FFFFu}) out.push_back(c);
  return out;
}

bool SameGlyph(const host::FontFace::Glyph& a, const host::FontFace::Glyph& b) {
  return a.left == b.left && a.top == b.top && a.width == b.width && a.rows == b.rows &&
         a.advance == b.advance && a.coverage == b.coverage;
}

// FreeType's own glyph for a font: loaded with the font's flags, widened (synthetic bold, by
// BOLD 26.6 units) and sheared (synthetic italic) as the device does, rendered in its mode.
struct Oracle {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  Oracle() { FT_Init_FreeType(&library); }
  ~Oracle() {
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
  bool Open(const host::FontChoice& choice, const host::FontFace& font) {
    if (face) FT_Done_Face(face);
    face = nullptr;
    return FT_New_Face(library, choice.path.c_str(), choice.index, &face) == 0 &&
           FT_Set_Char_Size(face, font.EmWidth() * 64, font.EmHeight() * 64, 72, 72) == 0;
  }
  bool Glyph(char32_t ch, FT_Int32 flags, bool smooth, int bold, bool slant, host::FontFace::Glyph* out) {
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, ch), flags) != 0) return false;
    FT_GlyphSlot slot = face->glyph;
    if (bold > 0) FT_Outline_EmboldenXY(&slot->outline, bold, 0);
    if (slant) {
      FT_Matrix shear = {0x10000, 0x0366A, 0, 0x10000};
      FT_Outline_Transform(&slot->outline, &shear);
    }
    out->advance = static_cast<int>((slot->advance.x + 32) >> 6) + bold / 64;
    if (FT_Render_Glyph(slot, smooth ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) != 0) return false;
    const FT_Bitmap& bitmap = slot->bitmap;
    out->left = slot->bitmap_left;
    out->top = slot->bitmap_top;
    out->width = static_cast<int>(bitmap.width);
    out->rows = static_cast<int>(bitmap.rows);
    out->coverage.clear();
    if (out->width == 0 || out->rows == 0) {
      out->width = out->rows = 0;
      return true;
    }
    for (int y = 0; y < out->rows; ++y) {
      const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
      for (int x = 0; x < out->width; ++x) {
        out->coverage.push_back(bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0)
                                                                        : row[x]);
      }
    }
    return true;
  }
};

// A store file that holds nothing.
std::string EmptyStore() { return host::FontFaceStore::Sealed(host::FontFaceStore::Header() + std::string(4, '\0')); }

void ExpectSameSizing(const host::FontFace& a, const host::FontFace& b) {
  EXPECT_EQ(a.EmWidth(), b.EmWidth());
  EXPECT_EQ(a.EmHeight(), b.EmHeight());
  EXPECT_EQ(a.LoadFlags(), b.LoadFlags());
  EXPECT_EQ(a.UnderlineOffset(), b.UnderlineOffset());
  EXPECT_EQ(a.UnderlineThickness(), b.UnderlineThickness());
  EXPECT_EQ(a.StrikeoutOffset(), b.StrikeoutOffset());
  EXPECT_EQ(a.StrikeoutThickness(), b.StrikeoutThickness());
  LONG want[host::kTextMetricsValues], got[host::kTextMetricsValues];
  host::TextMetricsValues(b.Metrics(), want);
  host::TextMetricsValues(a.Metrics(), got);
  EXPECT_EQ(std::vector<LONG>(std::begin(got), std::end(got)), std::vector<LONG>(std::begin(want), std::end(want)));
}

// A glyph is FreeType's, byte for byte and with its advance, whether the font rendered it with
// no measure before, after a measure (the measure's load serving the render), or took it from
// the store of an earlier font of the same face and size.
TEST(FontTest, GlyphsAreFreeTypesWithOrWithoutAMeasureAndFromTheStore) {
  const std::vector<char32_t> chars = SampleCharacters();
  Oracle oracle;
  size_t compared = 0, inked = 0;
  for (const FaceCase& c : kFaceCases) {
    for (LONG ppem : {9, 16, 37}) {
      SCOPED_TRACE(CaseTrace(c, ppem));
      LOGFONTW log = CaseRequest(c, ppem);
      host::FontChoice choice;
      ASSERT_TRUE(host::FontCatalog::Instance().Choose(log, &choice));
      // The first font measures its face's tables; the next takes that from the store and opens
      // its file only to load a glyph.
      ASSERT_TRUE(host::FontFaceStore::Instance().Parse(EmptyStore()));
      std::unique_ptr<host::FontFace> unmeasured = host::FontFace::Create(log);
      std::unique_ptr<host::FontFace> measured = host::FontFace::Create(log);
      ASSERT_TRUE(unmeasured && measured);
      ExpectSameSizing(*measured, *unmeasured);
      ASSERT_TRUE(oracle.Open(choice, *measured));
      const bool smooth = measured->Smooth();
      const int bold = choice.embolden ? std::max(1, measured->EmHeight() / 20) * 64 : 0;
      std::vector<int> advances;
      for (char32_t ch : chars) advances.push_back(measured->Advance(ch));
      // Rendered in another order than measured.
      for (size_t i = chars.size(); i-- > 0;) {
        host::FontFace::Glyph want;
        ASSERT_TRUE(oracle.Glyph(chars[i], measured->LoadFlags(), smooth, bold, choice.slant, &want));
        const host::FontFace::Glyph* plain = unmeasured->Render(chars[i]);
        ASSERT_NE(plain, nullptr) << uint32_t(chars[i]);
        ASSERT_TRUE(SameGlyph(*plain, want)) << uint32_t(chars[i]);
        const host::FontFace::Glyph* after = measured->Render(chars[i]);
        ASSERT_NE(after, nullptr) << uint32_t(chars[i]);
        ASSERT_TRUE(SameGlyph(*after, want)) << uint32_t(chars[i]);
        ASSERT_EQ(advances[i], want.advance) << uint32_t(chars[i]);
        ++compared;
        if (!want.coverage.empty()) ++inked;
      }
      // A font made again of the same face and size.
      std::unique_ptr<host::FontFace> again = host::FontFace::Create(log);
      ASSERT_TRUE(again);
      for (size_t i = 0; i < chars.size(); i += 7) {
        host::FontFace::Glyph want;
        ASSERT_TRUE(oracle.Glyph(chars[i], measured->LoadFlags(), smooth, bold, choice.slant, &want));
        const host::FontFace::Glyph* stored = again->Render(chars[i]);
        ASSERT_NE(stored, nullptr);
        ASSERT_TRUE(SameGlyph(*stored, want)) << uint32_t(chars[i]);
      }
    }
  }
  EXPECT_EQ(compared, std::size(kFaceCases) * 3 * chars.size());
  EXPECT_GT(inked, compared / 2);
}

// The store's file: what a process kept reads back as it was written; a file cut short, with
// any byte changed or of another FreeType version is refused, and so is one whose checksum
// holds but whose fields break the bounds (counts, sizes, characters past the end or range).
TEST(FontTest, TheGlyphStoreFileReadsBackAndRefusesDamage) {
  host::FontFaceStore& store = host::FontFaceStore::Instance();
  ASSERT_TRUE(store.Parse(EmptyStore())) << "an empty store";
  for (const FaceCase& c : {kFaceCases[0], kFaceCases[2], kFaceCases[4]}) {
    LOGFONTW log = Request(c.face, -13, 0, c.weight, c.italic);
    log.lfQuality = c.quality;
    std::unique_ptr<host::FontFace> font = host::FontFace::Create(log);
    ASSERT_TRUE(font);
    for (char32_t ch : std::u32string(U"Store \u00e9\u2014\u4e00 test")) ASSERT_NE(font->Render(ch), nullptr);
  }
  const std::string kept = store.Serialise();
  ASSERT_GT(kept.size(), 1000u);
  ASSERT_EQ(kept.rfind(host::FontFaceStore::Header(), 0), 0u);
  ASSERT_TRUE(store.Parse(kept));
  EXPECT_EQ(store.Serialise(), kept);

  size_t refused = 0;
  const size_t step = std::max<size_t>(1, kept.size() / 700);
  for (size_t n = 0; n < kept.size(); n += (n + 16 >= kept.size() ? 1 : step)) {
    ASSERT_FALSE(store.Parse(kept.substr(0, n))) << "cut at " << n;
    ++refused;
  }
  for (size_t at = 0; at < kept.size(); at += (at + 16 >= kept.size() ? 1 : step)) {
    std::string changed = kept;
    changed[at] = static_cast<char>(changed[at] ^ (1 << (at % 8)));
    ASSERT_FALSE(store.Parse(changed)) << "byte " << at;
    ++refused;
  }
  std::string other = kept;
  other.replace(other.find("freetype "), 10, "freetype 9");
  EXPECT_FALSE(store.Parse(other));
  EXPECT_EQ(store.Serialise(), kept) << "a refused file changes nothing";

  // Sealed files whose fields break a bound.
  const std::string header = host::FontFaceStore::Header();
  auto u16 = [](uint32_t v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; };
  auto u32 = [&u16](uint32_t v) { return u16(v & 0xFFFF) + u16(v >> 16); };
  const std::string key = "/k|1|2";
  auto face = [&](const std::string& advances, const std::string& glyphs) {
    return u16(static_cast<uint32_t>(key.size())) + key + advances + glyphs;
  };
  const std::string glyph = u32('a') + u32(1) + u32(5) + u16(2) + u16(2) + u32(6) + std::string("\x10\x20\x30\x40");
  const std::string good = face(u32(1) + u32('a') + u16(6), u32(1) + glyph);
  // A sizing: the key, pixel sizes, the symbol flag, 20 metrics, the lines' offsets and sizes.
  auto sizing = [&](const std::string& k, uint32_t ppem_x, uint32_t ppem_y, char symbol, uint32_t line) {
    std::string out = u16(static_cast<uint32_t>(k.size())) + k + u16(ppem_x) + u16(ppem_y) + std::string(1, symbol);
    for (int i = 0; i < 20; ++i) out += u32(10 + i);
    return out + u32(2) + u32(line) + u32(static_cast<uint32_t>(-5)) + u32(1);
  };
  const std::string no_sizings = u32(0);
  ASSERT_TRUE(store.Parse(host::FontFaceStore::Sealed(header + no_sizings + good)));
  ASSERT_TRUE(store.Parse(host::FontFaceStore::Sealed(header + u32(2) + sizing("/s1", 16, 16, 0, 1) +
                                                      sizing("/s2", 9, 12, 1, 2) + good)));
  host::FontFace::Sizing read;
  ASSERT_TRUE(store.FindSizing("/s2", &read));
  EXPECT_EQ(read.ppem_x, 9);
  EXPECT_EQ(read.ppem_y, 12);
  EXPECT_TRUE(read.symbol);
  EXPECT_EQ(read.metrics.tmHeight, 10);
  EXPECT_EQ(read.metrics.tmCharSet, 29);
  EXPECT_EQ(read.strikeout_offset, -5);
  std::string many_sizings = u32(257);
  for (int i = 0; i < 257; ++i) many_sizings += sizing("/s" + std::to_string(i), 16, 16, 0, 1);
  std::string many_faces;
  for (int i = 0; i < 65; ++i) {
    const std::string k = "/k" + std::to_string(i);
    many_faces += u16(static_cast<uint32_t>(k.size())) + k + u32(0) + u32(0);
  }
  const std::string hostile_sizings[] = {
      u32(1) + sizing("/s", 0, 16, 0, 1),                                // no pixel width
      u32(1) + sizing("/s", 16, 3000, 0, 1),                             // too tall
      u32(1) + sizing("/s", 16, 16, 2, 1),                               // a symbol flag of 2
      u32(1) + sizing("/s", 16, 16, 0, 0),                               // an underline of no size
      u32(2) + sizing("/s", 16, 16, 0, 1) + sizing("/s", 16, 16, 0, 1),  // a sizing twice
      u32(1) + sizing("", 16, 16, 0, 1),                                 // an empty key
      u32(2) + sizing("/s", 16, 16, 0, 1),                               // counted past the end
      many_sizings,                                                      // too many
  };
  for (const std::string& sizings : hostile_sizings) {
    EXPECT_FALSE(store.Parse(host::FontFaceStore::Sealed(header + sizings + good))) << refused;
    ++refused;
  }
  const std::string hostile[] = {
      face(u32(0xFFFFFFFF), u32(0)),                                               // advances past any file
      face(u32(1) + u32(0x110000) + u16(6), u32(0)),                               // a character out of range
      face(u32(1) + u32('a') + u16(0xFFFF), u32(0)),                               // an advance out of range
      face(u32(2) + u32(0x4E00) + u16(6) + u32(0x4E00) + u16(6), u32(0)),          // a character twice
      face(u32(0), u32(5000)),                                                     // too many glyphs
      face(u32(0), u32(1) + u32('a') + u32(1) + u32(5) + u16(2000) + u16(2000) + u32(6)),  // too large
      face(u32(0), u32(1) + u32('a') + u32(1) + u32(5) + u16(0) + u16(3) + u32(6)),        // rows, no width
      face(u32(0), u32(1) + u32('a') + u32(0x80000000) + u32(5) + u16(0) + u16(0) + u32(6)),  // ink far off
      face(u32(0), u32(2) + glyph),                                                // coverage past the end
      face(u32(0), u32(2) + glyph + glyph),                                        // a glyph twice
      u16(0) + u32(0) + u32(0),                                                    // an empty key
      good + good,                                                                 // a face twice
      many_faces,                                                                  // too many faces
      good.substr(0, good.size() - 1),                                             // cut short
  };
  for (const std::string& body : hostile) {
    EXPECT_FALSE(store.Parse(host::FontFaceStore::Sealed(header + no_sizings + body))) << refused;
    ++refused;
  }
  EXPECT_GT(refused, 1000u);

  // More than the file has room for: it holds what fits, and reads back.
  for (LONG ppem = 30; ppem < 50; ++ppem) {
    LOGFONTW log = Request(u"Times New Roman", -ppem);
    log.lfQuality = ANTIALIASED_QUALITY;
    std::unique_ptr<host::FontFace> font = host::FontFace::Create(log);
    ASSERT_TRUE(font);
    for (char32_t ch = 0x21; ch < 0x17F; ++ch) ASSERT_NE(font->Render(ch), nullptr);
  }
  const std::string full = store.Serialise();
  EXPECT_GT(full.size(), 120u * 1024);
  EXPECT_LE(full.size(), 128u * 1024);
  ASSERT_TRUE(store.Parse(full));
  EXPECT_EQ(store.Serialise(), full);
  ASSERT_TRUE(store.Parse(kept));
}

// A private font file (a document's own) is not kept in the store; an installed one is.
TEST(FontTest, PrivateFontFilesAreNotKept) {
  host::FontFaceStore& store = host::FontFaceStore::Instance();
  ASSERT_TRUE(store.Parse(EmptyStore()));
  const std::string file = std::string(QRN_SOURCE_DIR) + "/host/tests/data/PenwickTestSans.ttf";
  const std::u16string path = DevicePath(file);
  ASSERT_EQ(AddFontResourceW(path.c_str()), 1);
  for (const char16_t* name : {u"Penwick Test Sans", u"Arial"}) {
    std::unique_ptr<host::FontFace> font = host::FontFace::Create(Request(name, -15));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->FaceName(), name);
    for (char32_t ch : std::u32string(U"0123 abc")) ASSERT_NE(font->Render(ch), nullptr);
  }
  EXPECT_TRUE(RemoveFontResourceW(path.c_str()));
  const std::string kept = store.Serialise();
  EXPECT_EQ(kept.find("PenwickTestSans"), std::string::npos);
  EXPECT_NE(kept.find(FileOf("Liberation Sans")), std::string::npos);
}

// The font peer's table of advances and glyphs, run in ENVIRONMENT ("NAME='value' ...").
std::string RunGlyphPeer(const std::string& environment) {
  return CommandOutput(environment + " '" QRN_FONT_PEER "' glyphs");
}

// Across starts: a start measures and renders through the store its predecessor wrote, with the
// same advances and glyphs as the first start (which asked FreeType), and writes nothing; a
// damaged file is refused and replaced, with the same answers.
TEST(FontTest, GlyphsAreKeptAcrossStarts) {
  char folder[] = "/tmp/qrn-font-glyphs-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string dir = folder;
  const std::string store = dir + "/cache/penwick/glyphs";
  auto run = [&dir] { return RunGlyphPeer("XDG_CACHE_HOME='" + dir + "/cache' XDG_DATA_HOME='" + dir + "/data'"); };
  const std::string first = run();
  ASSERT_NE(first.find("Arial -24 glyph 80 "), std::string::npos) << first.substr(0, 400);
  ASSERT_NE(first.find("Courier New 20 glyph "), std::string::npos);
  const std::string kept = ReadAll(store);
  ASSERT_FALSE(kept.empty());
  const auto written = std::filesystem::last_write_time(store);
  EXPECT_EQ(run(), first);
  EXPECT_EQ(ReadAll(store), kept);
  EXPECT_EQ(std::filesystem::last_write_time(store), written) << "nothing new was kept";
  std::string changed = kept;
  changed[changed.size() / 2] = static_cast<char>(changed[changed.size() / 2] ^ 0x5A);
  for (const std::string& damaged : {kept.substr(0, kept.size() / 3), changed, std::string("penwick glyphs 0\n")}) {
    WriteAll(store, damaged);
    EXPECT_EQ(run(), first);
    EXPECT_EQ(ReadAll(store), kept) << "the damaged file was replaced";
  }
  // FreeType's hinting engine set from the environment: the glyphs of the store are not its.
  const std::string other_engine = "FREETYPE_PROPERTIES=truetype:interpreter-version=35 ";
  const std::string fresh_dir = dir + "/fresh";
  const std::string fresh = RunGlyphPeer(other_engine + "XDG_CACHE_HOME='" + fresh_dir + "'");
  ASSERT_FALSE(fresh.empty());
  ASSERT_NE(fresh, first) << "the engines draw some glyphs apart";
  EXPECT_EQ(RunGlyphPeer(other_engine + "XDG_CACHE_HOME='" + dir + "/cache'"), fresh);
  std::filesystem::remove_all(dir);
}

// The advances a font of a face and size measured serve the next font of them: each equals
// FreeType's own for the face at the font's pixel sizes and load flags (plus the synthetic
// bold's widening), for the first font and the next, across sizes, styles and width scales and
// for characters the face lacks.
TEST(FontTest, AdvancesKeptForTheNextFontAreFreeTypes) {
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  const std::vector<char32_t> chars = SampleCharacters();
  size_t compared = 0, missing = 0;
  for (const FaceCase& c : kFaceCases) {
    for (LONG ppem : {9, 16, 37}) {
      SCOPED_TRACE(CaseTrace(c, ppem));
      LOGFONTW log = CaseRequest(c, ppem);
      host::FontChoice choice;
      ASSERT_TRUE(host::FontCatalog::Instance().Choose(log, &choice));
      std::vector<int> first;
      int em_width = 0, em_height = 0;
      FT_Int32 flags = 0;
      {
        std::unique_ptr<host::FontFace> font = host::FontFace::Create(log);
        ASSERT_TRUE(font);
        for (char32_t ch : chars) first.push_back(font->Advance(ch));
        em_width = font->EmWidth();
        em_height = font->EmHeight();
        flags = font->LoadFlags();
      }
      std::unique_ptr<host::FontFace> next = host::FontFace::Create(log);
      ASSERT_TRUE(next);
      ASSERT_EQ(next->EmWidth(), em_width);
      FT_Face face = nullptr;
      ASSERT_EQ(FT_New_Face(library, choice.path.c_str(), choice.index, &face), 0) << choice.path;
      ASSERT_EQ(FT_Set_Char_Size(face, em_width * 64, em_height * 64, 72, 72), 0);
      const int bold = choice.embolden ? std::max(1, em_height / 20) : 0;
      for (size_t i = 0; i < chars.size(); ++i) {
        const FT_UInt index = FT_Get_Char_Index(face, chars[i]);
        if (index == 0) ++missing;
        ASSERT_EQ(FT_Load_Glyph(face, index, flags), 0);
        const int want = static_cast<int>((face->glyph->advance.x + 32) >> 6) + bold;
        ASSERT_EQ(first[i], want) << uint32_t(chars[i]);
        ASSERT_EQ(next->Advance(chars[i]), want) << uint32_t(chars[i]);
        ++compared;
      }
      FT_Done_Face(face);
    }
  }
  FT_Done_FreeType(library);
  EXPECT_EQ(compared, std::size(kFaceCases) * 3 * chars.size());
  EXPECT_GT(missing, 0u);
}

}  // namespace
