// The word processor's resource manager, canvas manager, platform binding and scroll bars, each
// on its own: string kinds and message rows, the placeholder bitmaps by size class, font sizes
// at a resolution and a zoom, session-file paths and replacements, code classes, and the
// numbering of scroll bars.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "common/VFile.h"
#include "common/VString.h"
#include "frame/ResourceModule.h"
#include "frame/ScreenDpi.h"
#include "host/Host.h"
#include "host/files/PathMapping.h"
#include "host/tests/TempFolder.h"
#include "platformlib/DPlatformLibFactory.h"
#include "word/app/DPlatformExtenderWin.h"
#include "word/app/DQuillsetMainView.h"
#include "word/app/DWinCanvasManager.h"
#include "word/app/DWinMobResourceManager.h"

namespace {

using quillset::DWinMobResourceManager;

// A host window of the default screen's size, under a runtime folder of the test's own.
HWND TestWindow(const TempFolder& tmp) {
  setenv("PENWICK_RUNTIME_DIR", tmp.Native().c_str(), 1);
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"QuillsetTestWindow";
  RegisterClassW(&wc);
  return CreateWindowExW(0, u"QuillsetTestWindow", u"Penwickia", WS_POPUP | WS_VISIBLE, 0, 0, 480, 640,
                         nullptr, nullptr, nullptr, nullptr);
}

std::u16string Text(const VString& text) {
  std::u16string out;
  for (uint32_t i = 0; i < text.GetLength(); ++i) out += static_cast<char16_t>(text.GetCharAt(i));
  return out;
}

TEST(ResourceManager, StringKindsFromTheLanguageModule) {
  HMODULE module = LoadLibraryW(host::DevicePath(std::string(QRN_PROGRAM_DIR) + "/Penwick.exe.0409.mui").c_str());
  ASSERT_NE(module, nullptr);
  DWinMobResourceManager manager;
  manager.Attach(nullptr, module, nullptr);
  VString text;
  // Kinds 1, 3, 4 and 5 name the panes in their captions; kind 6 titles the information boxes.
  const std::pair<int32_t, std::u16string> captions[] = {
      {1, u"Text Boxes"}, {3, u"Footnotes"}, {4, u"Endnotes"}, {5, u"Comments"}};
  for (const auto& [kind, caption] : captions) {
    ASSERT_EQ(manager.GetString(kind, &text), kOk) << kind;
    EXPECT_EQ(Text(text), caption) << kind;
  }
  ASSERT_EQ(manager.GetString(6, &text), kOk);
  EXPECT_EQ(Text(text), u"Information");
  for (int32_t kind : {0, 2, 25, -1}) {
    ASSERT_EQ(manager.GetString(kind, &text), kOk) << kind;
    EXPECT_EQ(Text(text), u"Missing String Resource!") << kind;
  }
  EXPECT_EQ(manager.GetString(1, nullptr), 0x07371902);
  FreeLibrary(module);
  // Without a module the strings of the table are not found.
  DWinMobResourceManager bare;
  EXPECT_EQ(bare.GetString(1, &text), 0x07371903);
}

// A failure the error table does not name says what happened in the words of what was being
// done: a damaged file while opening, a save that failed (never that the document could not be
// opened), no zip program for sending zipped, a place that takes no text; the number only with
// a text of its own.  An encryption the model does not read has its own text too.
TEST(ResourceManager, FailuresAreNamedByWhatWasBeingDone) {
  HMODULE module = LoadLibraryW(host::DevicePath(std::string(QRN_PROGRAM_DIR) + "/Penwick.exe.0409.mui").c_str());
  ASSERT_NE(module, nullptr);
  auto text = [&](UINT number) {
    WCHAR* loaded = nullptr;
    std::string out = "(missing)";
    if (LoadStringAlloc(module, number, &loaded) == kOk && loaded != nullptr) {
      std::u16string wide = loaded;
      out = std::string(wide.begin(), wide.end());
    }
    free(loaded);
    return out;
  };
  using quillset::FailedOperation;
  struct Case {
    QRESULT code;
    FailedOperation operation;
    const char* said;
  } cases[] = {
      {0x07370201, FailedOperation::kOpening, "The document is damaged."},  // a truncated file
      {0x07370303, FailedOperation::kOpening, "The document is damaged."},
      {0x07370099, FailedOperation::kOpening, "The document could not be opened (error %d)."},
      {0x07370201, FailedOperation::kSaving, "The document could not be saved (error %d)."},
      {0x07370099, FailedOperation::kSaving, "The document could not be saved (error %d)."},
      {0x07370007, FailedOperation::kSendingZipped, "No zip program is installed: the document cannot be sent zipped."},
      {0x0737030E, FailedOperation::kOther, "Text cannot be inserted at this place."},
      {0x0737030C, FailedOperation::kOther, "Text cannot be inserted at this place."},
      {0x07370099, FailedOperation::kOther, "The action could not be finished (error %d)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(text(quillset::FailureText(c.code, c.operation)), c.said);
  }
  EXPECT_EQ(text(1214), "This document is encrypted in a way that cannot be opened.");
  FreeLibrary(module);
}

TEST(ResourceManager, MessageRowsAndPlaceholderBitmaps) {
  quillset::MessageTableRow row{};
  ASSERT_TRUE(quillset::FindMessageTableRow(6, &row));
  EXPECT_EQ(row.icon, 3u);
  EXPECT_EQ(row.title, 17u);
  EXPECT_EQ(row.text, 18u);
  EXPECT_FALSE(quillset::FindMessageTableRow(0, &row));
  EXPECT_FALSE(quillset::FindMessageTableRow(10, &row));
  DWinMobResourceManager manager;
  struct Case {
    uint32_t size_class;
    uint32_t marker, question;
  } cases[] = {{0, 135, 137}, {1, 134, 138}, {2, 136, 139}};
  for (const Case& c : cases) {
    manager.SetSizeClass(c.size_class);
    uint32_t number = 0;
    ASSERT_EQ(manager.GetPlaceholderBitmapId(3, &number), kOk);
    EXPECT_EQ(number, c.marker);
    ASSERT_EQ(manager.GetPlaceholderBitmapId(4, &number), kOk);
    EXPECT_EQ(number, c.question);
    EXPECT_EQ(manager.GetPlaceholderBitmapId(5, &number), 0x07371902);
  }
}

TEST(CanvasManager, PointsToPixelsAtTheResolutionAndZoom) {
  quillset::DWinCanvasManager canvases;
  struct Case {
    uint32_t dpi;
    int16_t zoom;
    int32_t points, pixels_unzoomed, pixels;
  } cases[] = {
      {96, 1001, 10, 13, 13},   // MulDiv rounds 13.33 down
      {96, 1002, 10, 13, 18},   // 140 %
      {96, 1000, 10, 13, 9},    // 75 %
      {96, 200, 10, 13, 26},    // a percentage
      {192, 1001, 10, 27, 27},  // 26.67 rounds up
      {192, 50, 9, 24, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.dpi) + " dpi, zoom " + std::to_string(c.zoom));
    canvases.SetDpi(c.dpi);
    canvases.SetZoom(c.zoom);
    int32_t size = c.points;
    ASSERT_EQ(canvases.ScaleFontSize(&size, false), kOk);
    EXPECT_EQ(size, c.pixels_unzoomed);
    size = c.points;
    ASSERT_EQ(canvases.ScaleFontSize(&size, true), kOk);
    EXPECT_EQ(size, c.pixels);
  }
}

TEST(CanvasManager, AttachAndPlaceholders) {
  TempFolder tmp;
  HWND window = TestWindow(tmp);
  platformlib::DPlatformLibFactory factory;
  DWinMobResourceManager resources;
  quillset::DWinCanvasManager canvases;
  QRect rect{2, 1, 479, 638};
  EXPECT_EQ(canvases.Attach(nullptr, &resources, rect, window, 718), 0x07370003);
  EXPECT_EQ(canvases.Attach(&factory, nullptr, rect, window, 718), 0x07370004);
  ASSERT_EQ(canvases.Attach(&factory, &resources, rect, window, 718), kOk);
  // The resolution is the frame's, from the screen's pixels and millimetres.
  uint32_t dpi = 0;
  ASSERT_EQ(GetScreenDpi(window, nullptr, &dpi), kOk);
  EXPECT_EQ(canvases.Dpi(), dpi);
  EXPECT_GE(dpi, 190u);
  EXPECT_EQ(canvases.OffscreenWidth(), 718);
  // The metrics leave 15 pixels of the width to the scroll bar.
  ASSERT_EQ(canvases.SetViewSize(479, 638), kOk);
  EXPECT_EQ(canvases.Metrics().line_step, 11);
  EXPECT_EQ(canvases.Metrics().max_table_nesting, 3);
  int32_t width = -1, height = -1;
  ASSERT_EQ(canvases.GetPlaceholderSize(5, &width, &height), kOk);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  // The window canvas is drawn on only while drawing is direct.
  QPoint at{10, 10};
  EXPECT_FALSE(canvases.DirectDrawing());
  EXPECT_EQ(canvases.DrawPlaceholder(0, 3, &at), kOk);
  EXPECT_EQ(canvases.DrawPlaceholder(1, 7, &at), kOk);
  DestroyWindow(window);
}

TEST(PlatformBinding, CodeClasses) {
  EXPECT_EQ(quillset::IsOutOfMemoryError(0), 0u);
  for (QRESULT code : {QRESULT{14}, QRESULT{0x07370001}, QRESULT{0x073703FD}, QRESULT{0x07371A01},
                       QRESULT{0x8007000E}}) {
    EXPECT_EQ(quillset::IsOutOfMemoryError(code), 1u) << std::hex << code;
  }
  // Without the top bit 14 in the low half is no system status.
  EXPECT_EQ(quillset::IsOutOfMemoryError(0x0007000E), 0u);
  EXPECT_EQ(quillset::IsOutOfMemoryError(0x07370A02), 0u);
  quillset::DPlatformExtenderWin binding;
  for (QRESULT code : {QRESULT{112}, QRESULT{0x07370107}, QRESULT{0x07370109}, QRESULT{0x07370324},
                       QRESULT{0x07370A06}}) {
    EXPECT_EQ(binding.IsOutOfStorage(code), 1u) << std::hex << code;
  }
  EXPECT_EQ(binding.IsOutOfStorage(0x07370001), 0u);
  uint32_t free_bytes = 0;
  ASSERT_EQ(binding.GetFreeStorage(0, &free_bytes), kOk);
  EXPECT_EQ(free_bytes, 0xFFFFFFFFu);
  EXPECT_EQ(binding.GetFreeStorage(0, nullptr), 0x07371A02);
  EXPECT_EQ(quillset::DPlatformExtenderWin::GetNativeLineBreak(), 9);
}

TEST(PlatformBinding, SessionFilesInTheTemporaryFolder) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  setenv("XDG_DATA_HOME", tmp.Native().c_str(), 1);
  const std::string folder = tmp.Native("penwick/Quillset/Temp");
  quillset::DPlatformExtenderWin binding;
  VFile file;
  EXPECT_EQ(binding.SetTempFilePath(nullptr, "a"), 0x07371A02);
  EXPECT_EQ(binding.SetTempFilePath(&file, nullptr), 0x07371A02);
  // The folders are made, the file is not.
  ASSERT_EQ(binding.SetTempFilePath(&file, "12Txt.qrn"), kOk);
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_FALSE(std::filesystem::exists(folder + "/12Txt.qrn"));
  std::ofstream(folder + "/12Txt.qrn") << "converted";
  // Names equal but for case change nothing.
  ASSERT_EQ(binding.ReplaceTempFile("12Txt.qrn", "12TXT.QRN"), kOk);
  EXPECT_TRUE(std::filesystem::exists(folder + "/12Txt.qrn"));
  // Onto a name not there yet, and onto one that is.
  ASSERT_EQ(binding.ReplaceTempFile("12Txt.qrn", "34Txt.qrn"), kOk);
  EXPECT_FALSE(std::filesystem::exists(folder + "/12Txt.qrn"));
  std::ofstream(folder + "/56Txt.qrn") << "older";
  ASSERT_EQ(binding.ReplaceTempFile("34Txt.qrn", "56Txt.qrn"), kOk);
  std::ifstream in(folder + "/56Txt.qrn");
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, "converted");
  EXPECT_FALSE(std::filesystem::exists(folder + "/34Txt.qrn"));
  EXPECT_NE(binding.ReplaceTempFile("gone.qrn", "other.qrn"), kOk);
  unsetenv("XDG_DATA_HOME");
}

// Every session file's path is the session folder followed by the name, the Windows-1252 name in
// UTF-16: the first call makes the folder, and the binding's later calls name the same folder.
TEST(PlatformBinding, SessionFilePathsAreTheFolderAndTheConvertedName) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  setenv("XDG_DATA_HOME", tmp.Native().c_str(), 1);
  quillset::DPlatformExtenderWin binding;
  VFile first;
  ASSERT_EQ(binding.SetTempFilePath(&first, "7WdDoc.qrn"), kOk);
  ASSERT_TRUE(std::filesystem::is_directory(tmp.Native("penwick/Quillset/Temp")));
  WCHAR* made = quillset::DPlatformExtenderWin::GetTempFolder(false);
  ASSERT_NE(made, nullptr);
  const std::u16string folder(made);
  delete[] made;
  ASSERT_EQ(folder.back(), u'\\');
  EXPECT_EQ(std::u16string(first.GetPath()), folder + u"7WdDoc.qrn");
  const std::string fits(259 - folder.size(), 'a');
  const struct {
    std::string name;
    QRESULT result;
    std::u16string path;  // after the folder
  } cases[] = {
      {"7Table.qrn", kOk, u"7Table.qrn"},
      {"", kOk, u""},
      {"\x80\xe9\xff.qrn", kOk, u"\u20ac\u00e9\u00ff.qrn"},  // Windows-1252, not Latin-1
      {"\x9f.qrn", kOk, u"\u0178.qrn"},
      {fits, kOk, std::u16string(fits.begin(), fits.end())},
      {fits + "b", 0x07371A02, u""},           // one more than a path holds
      {std::string(300, 'c'), 0x07371A02, u""},  // too long without the folder
  };
  for (const auto& c : cases) {
    VFile file;
    ASSERT_EQ(binding.SetTempFilePath(&file, c.name.c_str()), c.result) << c.name;
    if (c.result == kOk) {
      ASSERT_NE(file.GetPath(), nullptr) << c.name;
      EXPECT_EQ(std::u16string(file.GetPath()), folder + c.path) << c.name;
    }
  }
  // A second binding finds the same folder.
  quillset::DPlatformExtenderWin other;
  VFile again;
  ASSERT_EQ(other.SetTempFilePath(&again, "7WdDoc.qrn"), kOk);
  EXPECT_EQ(std::u16string(again.GetPath()), folder + u"7WdDoc.qrn");
  unsetenv("XDG_DATA_HOME");
}

TEST(ScrollBars, NumberedFromOneAndKeptInPlace) {
  TempFolder tmp;
  HWND window = TestWindow(tmp);
  auto view = std::make_unique<quillset::DQuillsetMainView>();
  view->SetMainWindow(window);
  QRect rect{470, 10, 9, 300};
  uint32_t first = 0, second = 0, third = 0;
  ASSERT_EQ(view->CreateScrollbar(2, &rect, &first), kOk);
  ASSERT_EQ(view->CreateScrollbar(1, &rect, &second), kOk);
  ASSERT_EQ(view->DestroyScrollbar(first), kOk);
  ASSERT_EQ(view->CreateScrollbar(2, &rect, &third), kOk);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  EXPECT_EQ(third, 3u);
  QRect got{0, 0, 0, 0};
  EXPECT_EQ(view->GetScrollbarRect(0, &got), 0x07370005);
  EXPECT_EQ(view->GetScrollbarRect(4, &got), 0x07370005);
  // The destroyed bar keeps its number and does nothing.
  EXPECT_EQ(view->GetScrollbarRect(1, &got), kOk);
  EXPECT_EQ(view->SetScrollbar(1, 5, 0), kOk);
  ASSERT_EQ(view->GetScrollbarRect(3, &got), kOk);
  EXPECT_EQ(got.x, 470);
  EXPECT_EQ(got.height, 300);
  int32_t width = 0, reserve = 0;
  view->GetScrollbarWidth(&width);
  view->GetThumbReserve(&reserve);
  EXPECT_EQ(width, 9);
  EXPECT_EQ(reserve, 11);
  view.reset();
  DestroyWindow(window);
}

}  // namespace
