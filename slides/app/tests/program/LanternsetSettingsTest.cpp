// The main window's registry values, zoom lists, document record and clipboard exchange: the
// first start's defaults, values of another type taken as missing, the record written and read
// back, CR and CR LF across the clipboard, and the slide-marker zoom classes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/VFile.h"
#include "frame/Settings.h"
#include "frame/tests/FrameTestSupport.h"
#include "host/Host.h"
#include "host/tests/ClipboardText.h"
#include "slides/app/DLanternsetMainView.h"

namespace slides {
namespace {

class LanternsetSettings : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    // The program's key exists from the first start on (FileToOpen is written before the first
    // open request).
    ASSERT_EQ(SetFileToOpen(kLanternsetKey, u" "), 0);
  }
  static std::u16string Text(const WCHAR* name) {
    WCHAR buffer[kPathCharacters] = {};
    if (ReadRegistryText(HKEY_CURRENT_USER, kLanternsetKey, name, buffer, kPathCharacters) != 0)
      return u"(missing)";
    return buffer;
  }
  static DWORD Number(const WCHAR* name) {
    DWORD value = 0xDEADBEEF;
    ReadRegistryDword(HKEY_CURRENT_USER, kLanternsetKey, name, &value);
    return value;
  }
  static void PutWrongType(const WCHAR* name, bool as_text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kLanternsetKey, 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              0);
    if (as_text) {
      static const WCHAR kText[] = u"12";
      ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(kText),
                               sizeof(kText)),
                0);
    } else {
      DWORD value = 5;
      ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                               sizeof(value)),
                0);
    }
    RegCloseKey(key);
  }
};

TEST_F(LanternsetSettings, FirstStartWritesBothZoomListsWithTheirDefaults) {
  struct Case {
    uint32_t mode;
    const WCHAR* levels_name;
    const WCHAR* default_name;
    std::u16string levels;
    DWORD default_index;
    std::vector<uint16_t> parsed;
  };
  const Case cases[] = {
      {kViewModeSlide, u"ZoomLevels", u"DefaultZoom", u"0,200,150,125,100,75,50,25", 0,
       {0, 200, 150, 125, 100, 75, 50, 25}},
      {kViewModeOutline, u"AlternativeZoomLevels", u"AlternativeDefaultZoom", u"150,100,50", 1,
       {150, 100, 50}},
  };
  for (const Case& c : cases) {
    DLanternsetMainView view;
    ASSERT_EQ(view.LoadZoomLevels(c.mode), kOk);
    EXPECT_EQ(Text(c.levels_name), c.levels);
    EXPECT_EQ(Number(c.default_name), c.default_index);
    EXPECT_EQ(view.zoom_list(), c.parsed);
    uint32_t index = c.mode == kViewModeSlide ? view.slide_zoom_index() : view.outline_zoom_index();
    EXPECT_EQ(index, c.default_index);
  }
}

TEST_F(LanternsetSettings, StoredZoomListsAreUsedAndValuesOfAnotherTypeCountAsMissing) {
  ASSERT_EQ(SetZoomSettings(kLanternsetKey, u"0,100,300", 2, 0), 0);
  {
    DLanternsetMainView view;
    ASSERT_EQ(view.LoadZoomLevels(kViewModeShow), kOk);
    EXPECT_EQ(view.zoom_list(), (std::vector<uint16_t>{0, 100, 300}));
    EXPECT_EQ(view.slide_zoom_index(), 2u);
  }
  // A list stored as a number and a default stored as text: both defaults are written back.
  PutWrongType(u"AlternativeZoomLevels", false);
  PutWrongType(u"AlternativeDefaultZoom", true);
  DLanternsetMainView view;
  ASSERT_EQ(view.LoadZoomLevels(kViewModeNotes), kOk);
  EXPECT_EQ(view.zoom_list(), (std::vector<uint16_t>{150, 100, 50}));
  EXPECT_EQ(Text(u"AlternativeZoomLevels"), u"150,100,50");
  EXPECT_EQ(Number(u"AlternativeDefaultZoom"), 1u);
}

TEST_F(LanternsetSettings, DocumentRecordIsWrittenClearedAndReadByANewWindow) {
  {
    DLanternsetMainView view;
    view.SetCurrentIds(1, 0xCAFEF00D);
    ASSERT_EQ(view.SaveCurrentDocument(), kOk);
  }
  WCHAR path[kPathCharacters] = {u'x'};
  uint32_t id = 9, checksum = 9;
  DLanternsetMainView later;
  ASSERT_EQ(later.LoadCurrentDocument(path, &id, &checksum), kOk);
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(checksum, 0xCAFEF00Du);
  EXPECT_EQ(std::u16string(path), u"");  // no document file
  ASSERT_EQ(later.ClearCurrentDocument(), kOk);
  EXPECT_EQ(Number(u"CurrentId"), 0u);
  EXPECT_EQ(Number(u"CurrentChecksum"), 0u);
  EXPECT_EQ(Text(u"CurrentPath"), u"");
}

TEST_F(LanternsetSettings, RecordValuesOfAnotherTypeOrAMissingKeyReadAsNone) {
  PutWrongType(u"CurrentId", true);
  PutWrongType(u"CurrentChecksum", true);
  PutWrongType(u"CurrentPath", false);
  DLanternsetMainView view;
  WCHAR path[kPathCharacters] = {u'x'};
  uint32_t id = 9, checksum = 9;
  ASSERT_EQ(view.LoadCurrentDocument(path, &id, &checksum), kOk);
  EXPECT_EQ(id, 0u);
  EXPECT_EQ(checksum, 0u);
  EXPECT_EQ(path[0], 0);
  // Only the outputs given are touched; no key at all is no record.
  ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, kLanternsetKey), 0);
  id = 9;
  ASSERT_EQ(view.LoadCurrentDocument(nullptr, &id, nullptr), kOk);
  EXPECT_EQ(id, 0u);
  EXPECT_FALSE(view.ResumeRecordExists());
}

TEST_F(LanternsetSettings, ViewSettingsKeepTheOutlineZoomAndThePredictiveTextSwitch) {
  {
    DLanternsetMainView view;
    view.LoadViewSettings();  // nothing stored: the index stays unchosen
    EXPECT_EQ(view.outline_zoom_index(), kNotChosen);
    ASSERT_EQ(SaveViewSettings(kLanternsetKey, 2, 7, 1, 3, 1, 1), 0);
  }
  DLanternsetMainView view;
  view.LoadViewSettings();
  EXPECT_EQ(view.outline_zoom_index(), 2u);
  EXPECT_TRUE(view.no_predictive_text());
  // Saving writes Zoom1 and the switch only; the other four stay as stored.
  ASSERT_EQ(view.LoadZoomLevels(kViewModeOutline), kOk);
  view.SaveViewSettings();
  EXPECT_EQ(Number(u"Zoom1"), 2u);
  EXPECT_EQ(Number(u"Zoom2"), 7u);
  EXPECT_EQ(Number(u"ViewMode"), 3u);
}

// What the program stored itself (Zoom1 and the switch, nothing of the other four) is what the
// next start reads back.
TEST_F(LanternsetSettings, TheOutlineZoomTheProgramStoredComesBack) {
  {
    DLanternsetMainView view;
    ASSERT_EQ(view.LoadZoomLevels(kViewModeOutline), kOk);
    ASSERT_EQ(view.ApplyZoom(0, kViewModeOutline), kOk);
    view.SaveViewSettings();
  }
  ASSERT_EQ(Number(u"Zoom1"), 0u);
  ASSERT_EQ(Number(u"Zoom2"), 0xDEADBEEFu) << "not stored";
  DLanternsetMainView view;
  view.LoadViewSettings();
  EXPECT_EQ(view.outline_zoom_index(), 0u);
  EXPECT_FALSE(view.no_predictive_text());
}

TEST_F(LanternsetSettings, ClipboardGetsLineFeedsAfterReturnsAndPastingItBackKeepsTheFile) {
  DLanternsetMainView view;
  ASSERT_EQ(view.CreateClipboardFile(), kOk);
  VFile file;
  ASSERT_EQ(file.SetPath(folder_.Device(u"clip.tmp").c_str()), kOk);
  ASSERT_EQ(file.Create(), kOk);
  ASSERT_EQ(file.Open(2), kOk);
  const char16_t kCopied[] = u"a\rb";
  uint32_t written = 0;
  ASSERT_EQ(file.Write(6, kCopied, &written), kOk);
  ASSERT_EQ(view.CopyToClipboard(&file), kOk);
  EXPECT_EQ(TakeClipboardText(), u"a\r\nb");
  // The same text pasted back leaves the model's own copy alone.
  ASSERT_EQ(file.SeekTo(6), kOk);
  ASSERT_EQ(view.PasteFromClipboard(&file), kOk);
  uint32_t size = 0;
  ASSERT_EQ(file.GetSize(&size), kOk);
  EXPECT_EQ(size, 6u);
  // Another text replaces the file's contents, without its line feeds.
  ASSERT_TRUE(PutClipboardText(u"x\r\nyz"));
  ASSERT_EQ(view.PasteFromClipboard(&file), kOk);
  ASSERT_EQ(file.GetSize(&size), kOk);
  ASSERT_EQ(size, 8u);
  char16_t back[4] = {};
  uint32_t read = 0;
  ASSERT_EQ(file.SeekTo(0), kOk);
  ASSERT_EQ(file.Read(8, back, &read), kOk);
  EXPECT_EQ(std::u16string(back, 4), u"x\ryz");
  file.Close();
}

TEST_F(LanternsetSettings, ZoomClassesOfTheSlideMarkers) {
  struct Case {
    int32_t percent;
    uint32_t zoom_class;
  };
  for (const Case& c : {Case{75, 0}, Case{79, 0}, Case{80, 1}, Case{100, 1}, Case{120, 1},
                        Case{121, 2}, Case{150, 2}, Case{0, 1}}) {
    EXPECT_EQ(DLanternsetMainView::ZoomClassOf(c.percent * 10), c.zoom_class) << c.percent;
  }
}

}  // namespace
}  // namespace slides
