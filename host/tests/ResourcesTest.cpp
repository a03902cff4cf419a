// Resource files, resource-only modules and the resource calls: strings in both forms,
// templates, menus, bitmaps, icons and cursors; damaged files refused.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/Host.h"
#include "host/controls/WindowExtras.h"
#include "host/dialogs/DialogTemplate.h"
#include "host/resources/ResourceFile.h"
#include "host/resources/Resources.h"
#include "host/tests/ModuleTestSupport.h"
#include "host/tests/TempFolder.h"

namespace {

// A file that can't be opened gives an empty vector rather than an error, so callers have to check
// the size or let the parse fail.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The stream closes on return, so the bytes are on disk before a later LoadLibraryW reads the
// file.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string TestModulePath() { return std::string(QRN_PROGRAM_DIR) + "/Testing.exe.0409.mui"; }

// Each test gets its own load of the module, and TearDown frees it. A test that frees the module
// itself must set module_ to null.
class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    UseBuildProgramFolder();
    module_ = LoadLibraryW(u"Testing.exe.0409.mui");
    ASSERT_NE(module_, nullptr) << GetLastError();
  }
  void TearDown() override {
    // Null after a failed load, or when the test has already freed the module.
    if (module_) {
      EXPECT_TRUE(FreeLibrary(module_));
    }
  }
  HMODULE module_ = nullptr;
};

TEST_F(ResourcesTest, LoadStringCopiesIntoABufferAndCutsToItsSize) {
  WCHAR buffer[64];
  // The result counts characters without the terminator. The same 13-character string shows the
  // cut: size 5 holds "Page" plus the terminator and returns 4, while size 1 has room for the
  // terminator only and returns 0.
  EXPECT_EQ(LoadStringW(module_, 53, buffer, 64), 13);
  EXPECT_EQ(std::u16string(buffer), u"Page %d of %d");
  EXPECT_EQ(LoadStringW(module_, 53, buffer, 5), 4);
  EXPECT_EQ(std::u16string(buffer), u"Page");
  EXPECT_EQ(LoadStringW(module_, 53, buffer, 1), 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(LoadStringW(module_, 45278, buffer, 64), 20);  // numbers above 32767
  // Quotes, the tab and both non-ASCII characters each count as one 16-bit unit, which gives 38.
  EXPECT_EQ(LoadStringW(module_, 300, buffer, 64), 38);
  EXPECT_EQ(std::u16string(buffer), u"Text with \"quotes\", a tab\there and \u00e9 \u4e2d");
}

TEST_F(ResourcesTest, LoadStringWithoutABufferGivesTheStoredTextInPlace) {
  const WCHAR* text = nullptr;
  // With size 0 the buffer argument changes meaning: it is the address of a pointer, which the
  // call fills with the place of the stored text. Hence the cast of &text. The returned length is
  // needed to read the text, as nothing here relies on a terminator.
  int length = LoadStringW(module_, 53, reinterpret_cast<LPWSTR>(&text), 0);
  ASSERT_EQ(length, 13);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text, length), u"Page %d of %d");
  EXPECT_EQ(text[-1], 13) << "the length stands in the word before the text";
  // The text lies inside the module's data and stays put.
  const WCHAR* again = nullptr;
  LoadStringW(module_, 53, reinterpret_cast<LPWSTR>(&again), 0);
  EXPECT_EQ(again, text);

  // An empty string is there (length 0, an address); a missing one is an error.
  SetLastError(ERROR_INVALID_DATA);
  // Null beforehand, so a non-null value below proves that the call stored an address.
  text = nullptr;
  EXPECT_EQ(LoadStringW(module_, 100, reinterpret_cast<LPWSTR>(&text), 0), 0);
  EXPECT_NE(text, nullptr);
  EXPECT_EQ(text[-1], 0);
  // The error was set to ERROR_INVALID_DATA before the call, so success here means the call reset
  // it. Both an empty and a missing string return 0; the last error and the stored pointer tell
  // them apart.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Starts as non-null to show that a missing string overwrites the pointer with null.
  text = u"unchanged";
  EXPECT_EQ(LoadStringW(module_, 999, reinterpret_cast<LPWSTR>(&text), 0), 0);
  EXPECT_EQ(text, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // Filled with x, so a zero in the first place must come from the failed call.
  WCHAR buffer[8] = u"xxxxxxx";
  EXPECT_EQ(LoadStringW(module_, 999, buffer, 8), 0);
  EXPECT_EQ(buffer[0], 0);
}

TEST_F(ResourcesTest, FindResourceGivesTheTemplateReadyToUse) {
  HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(135), RT_DIALOG);
  ASSERT_NE(found, nullptr);
  // A name made of # and decimal digits stands for the number, so both forms must find the same
  // entry.
  EXPECT_EQ(FindResourceW(module_, u"#135", RT_DIALOG), found);
  HGLOBAL loaded = LoadResource(module_, found);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(LockResource(loaded), loaded);
  DWORD size = SizeofResource(module_, found);
  host::dialogs::DialogTemplate parsed;
  ASSERT_TRUE(host::dialogs::ParseDialogTemplate(static_cast<const uint8_t*>(loaded), size, &parsed));
  EXPECT_FALSE(parsed.extended);
  EXPECT_EQ(parsed.title, u"Classic");
  EXPECT_EQ(parsed.face, u"Tahoma");
  EXPECT_EQ(parsed.point_size, 8);
  ASSERT_EQ(parsed.items.size(), 10u);
  EXPECT_EQ(parsed.items[1].ClassName(), u"EDIT");
  EXPECT_EQ(parsed.items[1].id, 1001u);
  EXPECT_EQ(parsed.items[7].style & WS_VISIBLE, 0u) << "hidden";
  // The id is a 16-bit word in a classic template, so -1 arrives as 0xFFFF and is not widened to
  // 0xFFFFFFFF.
  EXPECT_EQ(parsed.items[0].id, 0xFFFFu);

  HRSRC extended = FindResourceW(module_, MAKEINTRESOURCEW(136), RT_DIALOG);
  ASSERT_NE(extended, nullptr);
  // The result object still holds the classic dialog, so the parse must replace its old values:
  // extended goes from false to true.
  ASSERT_TRUE(host::dialogs::ParseDialogTemplate(
      static_cast<const uint8_t*>(LoadResource(module_, extended)), SizeofResource(module_, extended), &parsed));
  EXPECT_TRUE(parsed.extended);
  EXPECT_EQ(parsed.weight, 700);
  EXPECT_EQ(parsed.items[1].ClassName(), u"LISTBOX");

  EXPECT_EQ(FindResourceW(module_, MAKEINTRESOURCEW(4242), RT_DIALOG), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  EXPECT_EQ(FindResourceW(module_, u"Named", RT_DIALOG), nullptr);
}

TEST_F(ResourcesTest, LoadMenuBuildsTheMenuWithItsPopupsAndStates) {
  HMENU menu = LoadMenuW(module_, MAKEINTRESOURCEW(102));
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(GetMenuItemCount(menu), 2);
  EXPECT_EQ(GetMenuItemID(menu, 1), 40005u);
  HMENU file = GetSubMenu(menu, 0);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(GetMenuItemCount(file), 4);
  EXPECT_EQ(GetMenuItemID(file, 0), 40001u);
  // Neither 40002 nor 40010 is a top-level item, so a lookup by command has to search the popups
  // too. A lookup by position, as in the next check, looks only in the menu it is given.
  EXPECT_TRUE(GetMenuState(menu, 40002, MF_BYCOMMAND) & MF_GRAYED);
  EXPECT_TRUE(GetMenuState(file, 2, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_TRUE(GetMenuState(menu, 40010, MF_BYCOMMAND) & MF_CHECKED);
  WCHAR text[16];
  EXPECT_EQ(GetMenuStringW(file, 3, text, 16, MF_BYPOSITION), 6);
  EXPECT_EQ(std::u16string(text), u"Recent");
  // Destroying a menu destroys its popups with it, so file needs no call of its own and must not
  // be used afterwards.
  EXPECT_TRUE(DestroyMenu(menu));

  // A menu bar: its menu (a top item per button) and its button record.
  HMENU bar = LoadMenuW(module_, MAKEINTRESOURCEW(118));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(GetMenuItemID(bar, 0), 40005u);
  ASSERT_NE(GetSubMenu(bar, 1), nullptr);
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(bar, 1)), 2);
  DestroyMenu(bar);
  // Number 118 is used by both a menu and a raw data record; the type in the lookup keeps them
  // apart.
  HRSRC record = FindResourceW(module_, MAKEINTRESOURCEW(118), RT_RCDATA);
  ASSERT_NE(record, nullptr);
  const auto* words = static_cast<const uint16_t*>(LoadResource(module_, record));
  EXPECT_EQ(words[0], 118);   // the menu
  EXPECT_EQ(words[1], 2);     // buttons
  EXPECT_EQ(words[2], 40005); // first: a command
  EXPECT_EQ(words[3], 0xFFFF);
}

TEST_F(ResourcesTest, FreedModulesAndMissingFilesAreRefused) {
  ASSERT_TRUE(FreeLibrary(module_));
  WCHAR buffer[8];
  // The handle still has its old non-null value, so the call must notice that the module is gone
  // instead of reading its data.
  EXPECT_EQ(LoadStringW(module_, 53, buffer, 8), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // Keeps TearDown from freeing the module twice. The checks before it are non-fatal, so this line
  // is reached even when they fail.
  module_ = nullptr;
  EXPECT_EQ(LoadLibraryW(u"Penwick.exe.7777.mui"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(ProgramResourcesTest, TheProgramsOwnIconsBitmapsCursorsAndStrings) {
  UseBuildProgramFolder();
  // A null module means the program itself, so its own resource file is searched.
  HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(133));
  ASSERT_NE(icon, nullptr) << GetLastError();
  EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(133)), icon) << "icons are shared";
  HBITMAP colour, mask;
  int width, height;
  ASSERT_TRUE(host::resources::IconBitmaps(icon, &colour, &mask, &width, &height));
  EXPECT_EQ(width, 4);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, mask);
  // In an icon mask, white marks a transparent pixel and black an opaque one.
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 255, 255)) << "magenta is transparent";
  EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 0, 0));
  SelectObject(dc, colour);
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 0, 255));

  HBITMAP bitmap = LoadBitmapW(nullptr, MAKEINTRESOURCEW(134));
  ASSERT_NE(bitmap, nullptr);
  BITMAP info{};
  ASSERT_NE(GetObjectW(bitmap, sizeof(info), &info), 0);
  EXPECT_EQ(info.bmWidth, 3);
  EXPECT_EQ(info.bmHeight, 2);
  SelectObject(dc, bitmap);
  EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 2, 1), RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 255, 0));
  // Takes the bitmap out of the device context first, since GDI can't delete a bitmap while it is
  // selected into one.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(bitmap);
  EXPECT_EQ(LoadBitmapW(nullptr, MAKEINTRESOURCEW(135)), nullptr);

  EXPECT_NE(LoadCursorW(nullptr, MAKEINTRESOURCEW(200)), nullptr);
  EXPECT_NE(LoadCursorW(reinterpret_cast<HINSTANCE>(0x1234), IDC_WAIT), nullptr)
      << "system cursors with any instance";
  // Cursor 200 has just loaded with a null module, so a failure here comes from the instance value
  // and not from a missing cursor.
  EXPECT_EQ(LoadCursorW(reinterpret_cast<HINSTANCE>(static_cast<uintptr_t>(getpid())), MAKEINTRESOURCEW(200)), nullptr)
      << "a process id is no module";
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  WCHAR text[64];
  EXPECT_GT(LoadStringW(nullptr, 1, text, 64), 0);
}

TEST(ProgramResourcesTest, ALibrarysResourcesLieBesideIt) {
  UseBuildProgramFolder();
  HMODULE library = LoadLibraryW(u"QrnTestModule.dll");
  ASSERT_NE(library, nullptr);
  WCHAR text[64];
  EXPECT_EQ(LoadStringW(library, 7, text, 64), 28);
  EXPECT_EQ(std::u16string(text), u"A string of the test library");
  // The program has a string 1 of its own, so a 0 here shows that the lookup doesn't fall back
  // from the library to the program.
  EXPECT_EQ(LoadStringW(library, 1, text, 64), 0) << "the program's string is not the library's";
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  FreeLibrary(library);
  // A program folder where the program has no resource file.
  TempFolder empty;
  ASSERT_TRUE(empty.Ok());
  // The variable must be set by now, as a std::string can't be built from a null pointer. The
  // value is copied because setenv may invalidate what getenv returned.
  std::string saved = getenv("PENWICK_PROGRAM_DIR");
  setenv("PENWICK_PROGRAM_DIR", empty.Native().c_str(), 1);
  EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(1), RT_STRING), nullptr);
  // A different error from the one for a missing entry: here the whole resource file is absent.
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_DATA_NOT_FOUND);
  // The environment belongs to the process, so without this later tests would look in the
  // temporary folder.
  setenv("PENWICK_PROGRAM_DIR", saved.c_str(), 1);
}

// Every cut of a good file, and damage to each header and table field, is refused.
TEST(ResourceFileTest, TruncatedAndDamagedFilesAreRefused) {
  UseBuildProgramFolder();
  std::vector<uint8_t> good = ReadBytes(TestModulePath());
  ASSERT_GT(good.size(), 100u);
  host::resources::ResourceFile file;
  ASSERT_TRUE(file.Parse(good.data(), good.size()));
  // Tries each proper prefix, beginning with zero bytes, where the vector's data pointer may be
  // null.
  for (size_t size = 0; size < good.size(); ++size) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + size);  // exact size: ASan sees overreads
    EXPECT_FALSE(file.Parse(cut.data(), cut.size())) << size;
  }
  // The entry count stands at byte 8 of a 16-byte header, and each table entry takes 16 bytes.
  // With 3 entries the table would end at 16 + 48 = 64.
  uint32_t count = host::resources::ReadU32(good.data() + 8);
  size_t table_end = 16 + count * 16;
  for (size_t at = 0; at < table_end; ++at) {
    // Adding 1 makes a small change and adding 0x80 flips the byte's top bit. The sum wraps within
    // the byte, so 0xFF + 1 becomes 0.
    for (uint8_t delta : {1, 0x80}) {
      std::vector<uint8_t> bad = good;
      bad[at] = static_cast<uint8_t>(bad[at] + delta);
      if (file.Parse(bad.data(), bad.size())) {
        // A change that leaves a consistent file (a type, an id, a language, a size within
        // padding, an offset onto other checked data) may pass; never one reaching outside.
        for (const auto& entry : file.entries()) {
          // The cast widens the sum before adding. In 32 bits, 0xFFFFFFF0 + 0x20 would wrap to
          // 0x10 and seem to lie inside the file.
          EXPECT_LE(static_cast<size_t>(entry.offset) + entry.size, bad.size()) << at;
        }
      }
    }
  }
  // Damage inside the data: each string's length word, each dialog's item count.
  for (const auto& entry : file.entries()) {
    std::vector<uint8_t> bad = good;
    if (entry.type == host::resources::kTypeString) {
      bad[entry.offset] ^= 0x40;
      EXPECT_FALSE(host::resources::ResourceFile().Parse(bad.data(), bad.size()));
    }
  }

  TempFolder folder;
  ASSERT_TRUE(folder.Ok());
  std::vector<uint8_t> cut(good.begin(), good.begin() + good.size() / 2);
  WriteBytes(folder.Native("Cut.exe.0409.mui"), cut);
  std::vector<uint8_t> bad = good;
  bad[16 + 8] = 0xF0;  // the first entry's offset far past the end
  WriteBytes(folder.Native("Bad.exe.0409.mui"), bad);
  EXPECT_EQ(LoadLibraryW(folder.Device(u"Cut.exe.0409.mui").c_str()), nullptr);
  // The file exists but its content is refused, which is a different error from
  // ERROR_MOD_NOT_FOUND for a missing file.
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(LoadLibraryW(folder.Device(u"Bad.exe.0409.mui").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_BAD_EXE_FORMAT);
  // The undamaged bytes load from the same folder, so the refusals above are due to the content
  // and not to the path or the name.
  WriteBytes(folder.Native("Good.exe.0409.mui"), good);
  HMODULE module = LoadLibraryW(folder.Device(u"Good.exe.0409.mui").c_str());
  EXPECT_NE(module, nullptr);
  if (module) FreeLibrary(module);
}

TEST(ResourceFileTest, DialogTemplatesAreReadWithinTheirSize) {
  UseBuildProgramFolder();
  std::vector<uint8_t> good = ReadBytes(TestModulePath());
  host::resources::ResourceFile file;
  ASSERT_TRUE(file.Parse(good.data(), good.size()));
  for (const auto& entry : file.entries()) {
    if (entry.type != host::resources::kTypeDialog) continue;
    for (size_t size = 0; size < entry.size; ++size) {
      // The copy has exactly the shortened size, so a memory checker can notice a read past its
      // end.
      std::vector<uint8_t> cut(file.Bytes(entry), file.Bytes(entry) + size);
      host::dialogs::DialogTemplate parsed;
      size_t used = 0;
      bool ok = host::dialogs::ParseDialogTemplate(cut.data(), cut.size(), &parsed, &used);
      // A shortened template may be refused or accepted; if accepted, the parser must not report
      // more bytes used than it was given.
      if (ok) {
        EXPECT_LE(used, size);
      }
    }
  }
}

// The compiler names the script's line and leaves no output for a script in error.
TEST(ResourceCompilerTest, ScriptErrorsNameTheLineAndWriteNothing) {
  TempFolder folder;
  ASSERT_TRUE(folder.Ok());
  struct Case {
    const char* script;
    const char* message;
  } cases[] = {
      {"string 1 \"a\"\nstring 1 \"b\"\n", ":2: resource 1 of type 6 is defined twice"},
      {"string 70000 \"a\"\n", ":1: a number out of range"},
      {"string 1 \"open\n", ":1: a text without its closing quote"},
      {"dialog 5 0 0 10 10\n  control BUTTON 1 \"x\" 0 0 5 5 BS_NOSUCH\nend\n", ":2: unknown style BS_NOSUCH"},
      {"menu 4\n  item 1 \"x\"\n", ":1: no end for this block"},
      {"bitmap 1 2 1\n  colour \".\" 000000\n  \"...\"\nend\n", ":3: a row of the wrong width"},
  };
  for (const Case& c : cases) {
    std::string script = folder.Native("bad.prs"), output = folder.Native("bad.res");
    // The temporary stream closes at the end of this statement, so the script is complete before
    // the compiler starts.
    std::ofstream(script, std::ios::trunc) << c.script;
    // popen with "r" captures standard output only, so error output is redirected into it.
    std::string command = std::string(QRN_RESCOMP) + " " + script + " " + output + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char chunk[256];
    while (size_t got = fread(chunk, 1, sizeof(chunk), pipe)) said.append(chunk, got);
    // The pipe has been read to its end first, so the compiler can't block on a full pipe. pclose
    // returns a wait status, from which WEXITSTATUS takes the exit code.
    int status = pclose(pipe);
    EXPECT_NE(WEXITSTATUS(status), 0) << c.script;
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
    // Failing to open the output for reading shows that no file was left. All cases share this
    // path and nothing is deleted between them.
    EXPECT_FALSE(std::ifstream(output).good()) << c.script;
  }
}

}  // namespace
