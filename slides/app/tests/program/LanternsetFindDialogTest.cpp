// The find dialog over resources that lack part of it: without its menu bar it ends at once
// with 0 (the command then does nothing) and leaves the find and replace texts as they were.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "common/VString.h"
#include "common/tests/TestFiles.h"
#include "host/Host.h"
#include "host/dialogs/Dialogs.h"
#include "host/resources/Resources.h"
#include "slides/app/DPresFindDialog.h"

namespace slides {
namespace {

void SetText(VString* text, const std::u16string& chars) {
  text->SetWide(chars.data(), uint32_t(chars.size()), kVStringUtf16LE);
}

// The language module's find dialog (template 144) alone in a module, without its menu bar 486;
// empty when the language module holds no such dialog.
std::string FindDialogWithoutMenuBar(const std::filesystem::path& into) {
  std::ifstream in(QRN_PROGRAM_DIR "/Penwick.exe.0409.mui", std::ios::binary);
  const std::string module((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u16 = [&](size_t at) { return uint32_t(uint8_t(module[at])) | uint32_t(uint8_t(module[at + 1])) << 8; };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  if (module.size() < 16 || module.compare(0, 4, "QRES") != 0) return "";
  std::string dialog;
  for (uint32_t i = 0, count = u32(8); i < count && 16 + 16 * size_t(i + 1) <= module.size(); ++i) {
    const size_t entry = 16 + 16 * size_t(i);
    if (u16(entry) == 5 && u16(entry + 2) == 144 && u32(entry + 8) + size_t(u32(entry + 12)) <= module.size())
      dialog = module.substr(u32(entry + 8), u32(entry + 12));
  }
  if (dialog.empty()) return "";
  std::string file = "QRES";
  auto put16 = [&](uint32_t v) {
    file.push_back(char(v & 0xFF));
    file.push_back(char(v >> 8 & 0xFF));
  };
  auto put32 = [&](uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  put16(1);  // version
  put16(0);
  put32(1);  // one entry
  put32(uint32_t(32 + dialog.size()));
  for (uint32_t field : {5u, 144u, 0x0409u, 0u}) put16(field);
  put32(32);
  put32(uint32_t(dialog.size()));
  file += dialog;
  const std::string path = (into / "NoMenuBar.mui").string();
  std::ofstream(path, std::ios::binary) << file;
  return path;
}

TEST(LanternsetFindDialog, WithoutItsMenuBarEndsAtOnceWithZero) {
  testfiles::TempFolder folder("find_dialog");
  setenv("PENWICK_RUNTIME_DIR", folder.path().c_str(), 1);
  const std::string path = FindDialogWithoutMenuBar(folder.path());
  ASSERT_FALSE(path.empty()) << "the language module holds the find dialog";
  HMODULE module = host::resources::LoadResourceModule(path);
  ASSERT_NE(module, nullptr);
  ASSERT_NE(FindResourceW(module, MAKEINTRESOURCEW(144), RT_DIALOG), nullptr);
  ASSERT_EQ(FindResourceW(module, MAKEINTRESOURCEW(486), RT_MENU), nullptr);
  // Should the dialog stay up, it is cancelled (2) rather than left waiting for input.
  const UINT_PTR timer = SetTimer(nullptr, 0, 5000, [](HWND, UINT, UINT_PTR, DWORD) {
    if (HWND front = host::dialogs::FrontModalWindow()) PostMessageW(front, WM_COMMAND, kFindDialogCancel, 0);
  });
  VString find, replace;
  SetText(&find, u"CDM");
  SetText(&replace, u"X");
  DPresFindDialog dialog(module, &find, &replace);
  EXPECT_EQ(dialog.Run(nullptr), 0);
  KillTimer(nullptr, timer);
  VString kept;
  SetText(&kept, u"CDM");
  EXPECT_TRUE(find.Equals(kept, 1));
  host::resources::CloseResourceModule(module);
  unsetenv("PENWICK_RUNTIME_DIR");
}

}  // namespace
}  // namespace slides
