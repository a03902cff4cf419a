// The device shell: special folders, the documents folder of a volume, the storage card, the
// picture loader and opening documents with the desktop's opener.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/files/PathMapping.h"
#include "host/input/DeviceInput.h"
#include "host/resources/Resources.h"
#include "host/shell/Shell.h"
#include "host/shell/ShellStart.h"
#include "host/tests/ModuleTestSupport.h"
#include "host/tests/ShellTesting.h"
#include "host/tests/TempFolder.h"

namespace {

// Sets an environment variable for the life of the object, restoring it afterwards.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // The value is copied before the environment changes, since setenv may reuse the storage
    // getenv returned.
    if (const char* old = getenv(name)) old_ = old, had_ = true;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      // A null value means the variable is absent for the scope, which differs from being set to
      // an empty string.
      unsetenv(name);
    }
  }
  // Locals are destroyed in reverse order, so nested objects on one name unwind step by step: the
  // inner one puts back the outer one's value, and the outer one the value from before the test.
  ~ScopedEnvironment() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::string old_;
  // Tells a variable that was unset from one that was set but empty; old_ is empty in both cases.
  bool had_ = false;
};

// stat follows links, so a link to a folder counts as a folder; a missing path gives false.
bool IsFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

class ShellTest : public testing::Test {
 protected:
  void SetUp() override {
    UseBuildProgramFolder();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use temp_
    // without checking it again.
    ASSERT_TRUE(temp_.Ok());
  }
  TempFolder temp_;
};

TEST_F(ShellTest, SpecialFoldersByNumber) {
  ScopedEnvironment data("XDG_DATA_HOME", temp_.Native("data").c_str());
  ScopedEnvironment documents("XDG_DOCUMENTS_DIR", temp_.Native("docs").c_str());
  // The program files folder is expected to be the parent of the folder the programs run from, so
  // it does not lie below temp_.
  std::string program_files = host::ParentFolder(host::ProgramFolder());
  struct Case {
    int folder;
    std::string native;
  } cases[] = {
      {CSIDL_APPDATA, temp_.Native("data/penwick")},
      {CSIDL_PERSONAL, temp_.Native("docs")},
      {CSIDL_PROGRAM_FILES, program_files},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    WCHAR path[MAX_PATH] = {};
    // Asking without the create flag must fail while the folder is missing. That holds for the
    // first two cases, whose folders lie in a fresh temporary folder; the parent of the program
    // folder exists already and skips the check. For data/penwick the creating call below has to
    // make two levels.
    if (!IsFolder(c.native)) {
      EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, c.folder, FALSE));
      EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    }
    ASSERT_TRUE(SHGetSpecialFolderPath(GetForegroundWindow(), path, c.folder, TRUE));
    EXPECT_EQ(std::u16string(path), host::DevicePath(c.native));
    EXPECT_TRUE(IsFolder(c.native));
  }
  WCHAR path[MAX_PATH];
  // An unsupported number is refused even with the create flag, and with a different error than a
  // missing folder.
  EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, path, 0x24, TRUE));  // the windows folder
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(SHGetSpecialFolderPath(nullptr, nullptr, CSIDL_APPDATA, TRUE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(ShellTest, ApplicationDataDefaultsBelowHome) {
  ScopedEnvironment data("XDG_DATA_HOME", nullptr);
  ScopedEnvironment documents("XDG_DOCUMENTS_DIR", nullptr);
  // With both XDG variables unset, the two folders have to be derived from HOME alone.
  ScopedEnvironment home("HOME", temp_.Native().c_str());
  EXPECT_EQ(host::ApplicationDataFolder(), temp_.Native(".local/share/penwick"));
  EXPECT_EQ(host::DocumentsFolder(), temp_.Native("Documents"));
}

TEST_F(ShellTest, DocumentsFolderOfAVolumeAndTheStorageCard) {
  ScopedEnvironment documents("XDG_DOCUMENTS_DIR", temp_.Native("docs").c_str());
  WCHAR path[MAX_PATH] = {};
  // The root volume stands for the device itself and gives the user's documents folder, which is
  // created on the way: docs did not exist before this call.
  ASSERT_TRUE(SHGetDocumentsFolder(u"\\", path));
  EXPECT_EQ(std::u16string(path), temp_.Device(u"docs"));
  EXPECT_TRUE(IsFolder(temp_.Native("docs")));

  WIN32_FIND_DATAW find{};
  {
    ScopedEnvironment none("PENWICK_STORAGE_CARD", nullptr);
    EXPECT_EQ(FindFirstFlashCard(&find), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  }
  ScopedEnvironment card("PENWICK_STORAGE_CARD", temp_.Native("card").c_str());
  // Setting the variable is not enough: the search finds a card only once its folder exists.
  EXPECT_EQ(FindFirstFlashCard(&find), INVALID_HANDLE_VALUE);  // named but missing
  ASSERT_EQ(mkdir(temp_.Native("card").c_str(), 0700), 0);
  HANDLE search = FindFirstFlashCard(&find);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  EXPECT_NE(find.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  // The name is the card's path without the leading backslash.
  EXPECT_EQ(u"\\" + std::u16string(find.cFileName), temp_.Device(u"card"));
  // There is at most one card, so the second step ends the search with the same error as a search
  // without a card.
  EXPECT_FALSE(FindNextFlashCard(search, &find));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
  EXPECT_TRUE(FindClose(search));

  // A card without a My Documents folder answers with its own root. Once that folder exists it is
  // the answer instead, and a trailing backslash on the volume makes no difference.
  ASSERT_TRUE(SHGetDocumentsFolder(temp_.Device(u"card").c_str(), path));
  EXPECT_EQ(std::u16string(path), temp_.Device(u"card"));
  ASSERT_EQ(mkdir(temp_.Native("card/My Documents").c_str(), 0700), 0);
  ASSERT_TRUE(SHGetDocumentsFolder((temp_.Device(u"card") + u"\\").c_str(), path));
  EXPECT_EQ(std::u16string(path), temp_.Device(u"card\\My Documents"));
  // The docs folder exists but is not the card, so it is not accepted as a volume.
  EXPECT_FALSE(SHGetDocumentsFolder(temp_.Device(u"docs").c_str(), path));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// The bitmap's pixels as red, green, blue, alpha bytes (alpha as ImageMagick gives it: 255).
std::string Rgba(HBITMAP bitmap, int* width, int* height) {
  DIBSECTION section{};
  // GetObjectW fills a whole DIBSECTION only for a bitmap made as a DIB section. For anything else
  // the result is empty and width and height keep the caller's values.
  if (GetObjectW(bitmap, sizeof section, &section) != sizeof section) return {};
  *width = section.dsBm.bmWidth;
  *height = section.dsBm.bmHeight;
  std::string out;
  for (int y = 0; y < *height; ++y) {
    // Rows are stepped by bmWidthBytes rather than by width * 4, and the first row in memory is
    // taken as the top one. The loop expects four bytes per pixel in the order blue, green, red,
    // unused, and swaps blue and red on output.
    const auto* row = static_cast<const uint8_t*>(section.dsBm.bmBits) +
                      static_cast<size_t>(y) * section.dsBm.bmWidthBytes;
    for (int x = 0; x < *width; ++x) {
      out += static_cast<char>(row[x * 4 + 2]);
      out += static_cast<char>(row[x * 4 + 1]);
      out += static_cast<char>(row[x * 4]);
      // The fourth byte is written as a constant, not read from the bitmap, so it cannot cause a
      // difference from the reference files.
      out += static_cast<char>(0xFF);
    }
  }
  return out;
}

std::u16string DataFile(const char* name) {
  return host::DevicePath(std::string(QRN_SOURCE_DIR) + "/host/tests/data/" + name);
}

TEST_F(ShellTest, PictureLoaderReadsGifLikeImageMagick) {
  HBITMAP bitmap = SHLoadImageFile(DataFile("picture_interlaced.gif").c_str());
  ASSERT_NE(bitmap, nullptr) << GetLastError();
  int width = 0, height = 0;
  std::string pixels = Rgba(bitmap, &width, &height);
  EXPECT_EQ(width, 13);
  EXPECT_EQ(height, 7);
  // The reference holds raw pixels without a header, so the whole picture is compared at once: 13
  // * 7 * 4 = 364 bytes.
  EXPECT_EQ(pixels, ReadAll(std::string(QRN_SOURCE_DIR) +
                            "/host/tests/data/picture_interlaced.gif.rgba"));
  EXPECT_TRUE(DeleteObject(bitmap));

  // The transparent colour keeps its palette colour: magenta, as a key colour.
  bitmap = SHLoadImageFile(DataFile("transparent.gif").c_str());
  ASSERT_NE(bitmap, nullptr);
  pixels = Rgba(bitmap, &width, &height);
  // Four by three pixels of four bytes, 48 in all. This has to be fatal, because substr in the
  // lambda below throws when it starts past the end.
  ASSERT_EQ(pixels.size(), 4u * 3 * 4);
  // The red, green and blue bytes of one pixel, without alpha: at(3, 2) starts at (2 * 4 + 3) * 4
  // = 44. The expected strings carry an explicit length because they contain zero bytes.
  auto at = [&](int x, int y) { return pixels.substr((y * 4 + x) * 4, 3); };
  EXPECT_EQ(at(0, 0), std::string("\xFF\x00\x00", 3));
  EXPECT_EQ(at(3, 2), std::string("\x00\x00\xFF", 3));
  EXPECT_EQ(at(1, 1), std::string("\xFF\x00\xFF", 3));
  EXPECT_TRUE(DeleteObject(bitmap));

  // Other kinds through the imaging component.
  bitmap = SHLoadImageFile(DataFile("picture.png").c_str());
  EXPECT_NE(bitmap, nullptr);
  DeleteObject(bitmap);
}

TEST_F(ShellTest, PictureLoaderRefusesMissingAndBrokenFiles) {
  EXPECT_EQ(SHLoadImageFile(temp_.Device(u"ques.gif").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  std::string gif = ReadAll(std::string(QRN_SOURCE_DIR) + "/host/tests/data/picture_interlaced.gif");
  // The cuts run from an empty file through one inside the signature (5) and one right after the
  // signature and screen descriptor (6 + 7 = 13) to half of the file. All must give
  // ERROR_INVALID_DATA, unlike the missing file above.
  for (size_t cut : {size_t{0}, size_t{5}, size_t{13}, size_t{40}, gif.size() / 2}) {
    SCOPED_TRACE(cut);
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is loaded; opening it again truncates the previous cut.
    std::ofstream(temp_.Native("cut.gif"), std::ios::binary) << gif.substr(0, cut);
    EXPECT_EQ(SHLoadImageFile(temp_.Device(u"cut.gif").c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
  }
  EXPECT_EQ(SHLoadImageFile(nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// A GIF of one frame over a two-colour screen (red 0, blue 1), its pixels coded as LZW
// without compression: a clear code before every pixel keeps the codes at three bits.
std::string FrameGif(int screen_width, int screen_height, int left, int top, int width,
                     int height, const std::vector<uint8_t>& pixels) {
  std::string gif = "GIF89a";
  // GIF stores 16-bit numbers low byte first: 8961 is 0x2301 and is written as 01 23.
  auto word = [&gif](int value) {
    gif += static_cast<char>(value & 0xFF);
    gif += static_cast<char>((value >> 8) & 0xFF);
  };
  word(screen_width);
  word(screen_height);
  // The high bit announces a global colour table and the low bits of zero give it two entries, the
  // six bytes that follow. The explicit lengths keep the zero bytes, which would otherwise end the
  // literals.
  gif += std::string("\x80\x00\x00", 3);
  gif += std::string("\xFF\x00\x00\x00\x00\xFF", 6);
  gif += ',';
  word(left);
  word(top);
  word(width);
  word(height);
  gif += '\0';
  // The minimum code size of 2 makes 4 the clear code and 5 the end code, and codes start at three
  // bits. The literals 4 and 5 below depend on it.
  gif += '\x02';
  std::string codes;
  uint32_t bits = 0;
  int count = 0;
  // Packs three-bit codes with the first code in the lowest bits. For the codes 4, 0, 4 the buffer
  // becomes 4, 4, then 4 + (4 << 6) = 260 with nine bits held; the byte 0x04 goes out and one bit,
  // a 1, stays for the next code.
  auto code = [&](int value) {
    bits |= static_cast<uint32_t>(value) << count;
    count += 3;
    while (count >= 8) {
      codes += static_cast<char>(bits & 0xFF);
      bits >>= 8;
      count -= 8;
    }
  };
  for (uint8_t pixel : pixels) {
    code(4);
    code(pixel);
  }
  code(5);
  // Flushes the last incomplete byte, padded with zero bits. Four pixels take 4 * 6 + 3 = 27 bits,
  // so three bytes are already out and this adds a fourth.
  if (count > 0) codes += static_cast<char>(bits & 0xFF);
  // A data block carries its length in one byte, so it holds at most 255 bytes, and an empty block
  // ends the data. The 4000-pixel case codes to 3001 bytes: eleven full blocks and one of 196.
  for (size_t at = 0; at < codes.size(); at += 255) {
    std::string block = codes.substr(at, 255);
    gif += static_cast<char>(block.size());
    gif += block;
  }
  gif += '\0';
  gif += ';';
  return gif;
}

TEST_F(ShellTest, PictureLoaderCropsFramesToTheScreenAndRefusesHugeOnes) {
  struct Case {
    const char* what;
    int screen_width, screen_height, left, top, width, height;
    // Kept apart from width * height so that a file can promise more than it holds, such as 9
    // pixels for a 4 by 4 frame.
    size_t pixel_count;  // pixels coded in the file
    bool read;
  };
  // The second case is cropped, not refused. The third claims over a billion pixels, more than 4
  // GiB at four bytes each, with only 8 coded. The fourth has all its 4000 pixels in the data and
  // is refused all the same, for a frame that wide over a 4 by 4 screen.
  const Case cases[] = {
      {"frame inside the screen", 4, 3, 1, 1, 2, 2, 4, true},
      {"frame beyond the screen's right and bottom", 3, 2, 1, 0, 4, 3, 12, true},
      {"frame with more pixels than the data can code", 4, 8961, 0, 0, 65535, 16479, 8, false},
      {"frame far to the right of a tiny screen", 4, 4, 0, 0, 4000, 1, 4000, false},
      {"frame cut short in its data", 4, 4, 0, 0, 4, 4, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Pixel n of the frame is blue when n is odd.
    std::vector<uint8_t> pixels(c.pixel_count);
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 2;
    std::ofstream(temp_.Native("frame.gif"), std::ios::binary)
        << FrameGif(c.screen_width, c.screen_height, c.left, c.top, c.width, c.height, pixels);
    HBITMAP bitmap = SHLoadImageFile(temp_.Device(u"frame.gif").c_str());
    if (!c.read) {
      EXPECT_EQ(bitmap, nullptr);
      EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
      continue;
    }
    ASSERT_NE(bitmap, nullptr);
    int width = 0, height = 0;
    std::string rgba = Rgba(bitmap, &width, &height);
    // The bitmap takes the size of the screen, not of the frame, whether the frame is smaller or
    // sticks out.
    EXPECT_EQ(width, c.screen_width);
    EXPECT_EQ(height, c.screen_height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        // The background (colour 0, red) outside the frame.
        int fx = x - c.left, fy = y - c.top;
        bool inside = fx >= 0 && fy >= 0 && fx < c.width && fy < c.height;
        // The pixel number counts along the full frame width, including columns cropped away. In
        // the second case screen pixel (2, 1) is frame pixel (1, 1), number 1 * 4 + 1 = 5, so it
        // is blue.
        bool blue = inside && (fy * c.width + fx) % 2 == 1;
        EXPECT_EQ(rgba.substr((y * width + x) * 4, 3),
                  blue ? std::string("\x00\x00\xFF", 3) : std::string("\xFF\x00\x00", 3))
            << x << "," << y;
      }
    }
    EXPECT_TRUE(DeleteObject(bitmap));
  }
}

// ShellExecuteEx of the file with the verb, waited for: 0 when it opened, else its hInstApp.
UINT_PTR OpenWithShell(LPCWSTR verb, LPCWSTR file) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // The first flag makes the call hand back a process handle, which the caller must close; the
  // second keeps failures from putting up a message box.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = verb;
  info.lpFile = file;
  info.nShow = 5;
  BOOL ok = ShellExecuteEx(&info);
  if (ok) {
    // Waiting for the opener to end means its output file is complete when the caller reads it.
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    CloseHandle(info.hProcess);
  }
  // On failure hInstApp holds a small nonzero error number, so 0 is free to mean success. Nothing
  // else is called on that path, so callers can still check GetLastError.
  return ok ? UINT_PTR{0} : reinterpret_cast<UINT_PTR>(info.hInstApp);
}

TEST_F(ShellTest, DocumentsOpenWithTheDesktopsOpener) {
  // A stand-in xdg-open that writes its argument down.
  std::string bin = temp_.Native("bin");
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  std::string log = temp_.Native("opened.txt");
  // The script writes only its first argument and no newline, so a path split at its spaces would
  // show up as a shortened log.
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << log << "'\n";
  ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0700), 0);
  // The spaces and quotes in the name test that the path reaches the opener unchanged.
  std::string document = temp_.Native("Letter \"one\".doc");
  std::ofstream(document) << "text";
  std::u16string device = host::DevicePath(document);
  // The search path is replaced rather than extended, so a real xdg-open on the machine cannot be
  // started.
  ScopedEnvironment path("PATH", bin.c_str());

  auto open = [&](LPCWSTR verb) { return OpenWithShell(verb, device.c_str()); };
  {
    // The headless setting wins over a display: DISPLAY is set here and the document is still
    // refused.
    ScopedEnvironment headless("PENWICK_HEADLESS", "1");
    ScopedEnvironment display("DISPLAY", ":99");
    EXPECT_EQ(open(u"Open"), UINT_PTR{SE_ERR_NOASSOC});
    EXPECT_EQ(GetLastError(), ERROR_NO_ASSOCIATION);
  }
  ScopedEnvironment headless("PENWICK_HEADLESS", nullptr);
  ScopedEnvironment wayland("WAYLAND_DISPLAY", nullptr);
  {
    // WAYLAND_DISPLAY is already unset, so without DISPLAY there is no desktop to open anything.
    ScopedEnvironment display("DISPLAY", nullptr);
    EXPECT_EQ(open(u"Open"), UINT_PTR{SE_ERR_NOASSOC});
  }
  ScopedEnvironment display("DISPLAY", ":99");
  // A desktop is present now, so this refusal is due to the verb alone.
  EXPECT_EQ(open(u"Edit"), UINT_PTR{SE_ERR_NOASSOC});
  EXPECT_EQ(open(u"Open"), UINT_PTR{0});
  EXPECT_EQ(ReadAll(log), document);  // the host path, as one argument
  // Removed so that the second check cannot pass on the first run's output. The verb is then given
  // in lower case, which must work as well.
  remove(log.c_str());
  EXPECT_EQ(open(u"open"), UINT_PTR{0});
  EXPECT_EQ(ReadAll(log), document);
}

// Web addresses handed to the shell are written down in the runtime folder, one line each, and
// go to the desktop's opener where there is a desktop; a file name is no address.
TEST_F(ShellTest, AddressesAreRecordedAndOpenWithTheDesktopsOpener) {
  // The record of addresses is the file named shell in this folder, read back below.
  ScopedEnvironment runtime("PENWICK_RUNTIME_DIR", temp_.Native().c_str());
  std::string bin = temp_.Native("bin");
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  std::string log = temp_.Native("opened.txt");
  std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > '" << log << "'\n";
  ASSERT_EQ(chmod((bin + "/xdg-open").c_str(), 0700), 0);
  ScopedEnvironment path("PATH", bin.c_str());
  auto open = [](LPCWSTR file) { return OpenWithShell(u"open", file); };
  {
    ScopedEnvironment headless("PENWICK_HEADLESS", "1");
    EXPECT_EQ(open(u"http://example.org/page"), UINT_PTR{SE_ERR_NOASSOC});
    EXPECT_EQ(open(u"www.example.org"), UINT_PTR{SE_ERR_NOASSOC});
    // A missing program gives a different error from an address without an opener and leaves no
    // line in the record. The two addresses are recorded although neither was opened, and the one
    // without a scheme counts too.
    EXPECT_EQ(open(u"\\Windows\\missing.exe"), UINT_PTR{SE_ERR_FNF});
  }
  EXPECT_EQ(ReadAll(temp_.Native("shell")), "open http://example.org/page\nopen www.example.org\n");
  ScopedEnvironment headless("PENWICK_HEADLESS", nullptr);
  ScopedEnvironment display("DISPLAY", ":99");
  // The space stays as it is: the address reaches the opener as one argument, not encoded.
  EXPECT_EQ(open(u"https://example.org/a b"), UINT_PTR{0});
  EXPECT_EQ(ReadAll(log), "https://example.org/a b");
  EXPECT_EQ(ReadAll(temp_.Native("shell")),
            "open http://example.org/page\nopen www.example.org\nopen https://example.org/a b\n");
}

TEST_F(ShellTest, SuiteProgramsStartAndAreWaitedFor) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = u"Open";
  std::u16string program = DeviceProgramFolder() + u"\\QrnTestChild.exe";
  info.lpFile = program.c_str();
  std::string out = temp_.Native("child.txt");
  // The child gets its output file, the exit code to return and then the words to write down. The
  // quotes keep the device path with its space together as one word.
  std::u16string parameters = HostText(out) + u" 7 -zipS \"" + temp_.Device(u"a b.doc") + u"\"";
  info.lpParameters = parameters.c_str();
  info.nShow = 1;
  ASSERT_TRUE(ShellExecuteEx(&info)) << GetLastError();
  ASSERT_NE(info.hProcess, nullptr);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  // The 7 from the parameters comes back, so the handle belongs to the child that was started.
  EXPECT_EQ(code, 7u);
  CloseHandle(info.hProcess);
  // The path stays a device path, one argument (the temporary folder's name is ASCII).
  std::u16string path = temp_.Device(u"a b.doc");
  EXPECT_EQ(ReadAll(out), "-zipS\n" + std::string(path.begin(), path.end()) + "\n");
}

}  // namespace

namespace {

struct IconPixels {
  int width = 0, height = 0;
  std::vector<COLORREF> colour;
  std::vector<bool> transparent;
};

IconPixels ReadIcon(HICON icon) {
  IconPixels out;
  ICONINFO info{};
  // When the call fails, the result keeps width 0 and empty vectors, which callers can tell from a
  // real icon.
  if (!GetIconInfo(icon, &info)) return out;
  BITMAP mask{};
  GetObjectW(info.hbmMask, sizeof mask, &mask);
  out.width = mask.bmWidth;
  out.height = mask.bmHeight;
  HDC dc = CreateCompatibleDC(nullptr);
  // Only this first call returns the context's original bitmap; the second SelectObject returns
  // the mask. The original goes back in before the clean-up, since a bitmap still selected into a
  // context cannot be deleted.
  HGDIOBJ old = SelectObject(dc, info.hbmMask);
  for (int y = 0; y < out.height; ++y) {
    // A set mask pixel lets the background through, so anything other than black counts as
    // transparent.
    for (int x = 0; x < out.width; ++x) out.transparent.push_back(GetPixel(dc, x, y) != 0);
  }
  SelectObject(dc, info.hbmColor);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) out.colour.push_back(GetPixel(dc, x, y));
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  // GetIconInfo makes new bitmaps for the caller, who has to delete both.
  DeleteObject(info.hbmMask);
  DeleteObject(info.hbmColor);
  return out;
}

TEST_F(ShellTest, SmallIconsOfFilesAndFolders) {
  SHFILEINFO file{};
  // With SHGFI_USEFILEATTRIBUTES the path need not exist; the name and the given attributes
  // decide. The folder below is asked for without that flag, so it has to be there.
  ASSERT_NE(SHGetFileInfo(u"\\nowhere\\Report.doc", FILE_ATTRIBUTE_NORMAL, &file, sizeof file,
                          SHGFI_ICON | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES),
            0u);
  SHFILEINFO folder{};
  ASSERT_NE(SHGetFileInfo(temp_.Device().c_str(), FILE_ATTRIBUTE_DIRECTORY, &folder,
                          sizeof folder, SHGFI_ICON | SHGFI_SMALLICON),
            0u);
  IconPixels page = ReadIcon(file.hIcon);
  IconPixels box = ReadIcon(folder.hIcon);
  // The screen's small icon size (480 x 640 at 192 dpi: 32 pixels).
  EXPECT_EQ(page.width, GetSystemMetrics(SM_CXSMICON));
  EXPECT_EQ(page.height, GetSystemMetrics(SM_CYSMICON));
  EXPECT_EQ(box.width, page.width);
  // Fatal, because the checks below index into the vector. For a 32 by 32 icon the middle is 32 *
  // 32 / 2 + 16 = 528, column 16 of row 16.
  ASSERT_EQ(page.transparent.size(), static_cast<size_t>(page.width * page.height));
  // Transparent corners, an opaque middle, and two different pictures.
  EXPECT_TRUE(page.transparent.front());
  EXPECT_FALSE(page.transparent[page.width * page.height / 2 + page.width / 2]);
  EXPECT_EQ(page.colour[page.width * page.height / 2 + page.width / 2], RGB(255, 255, 255));
  EXPECT_NE(page.transparent, box.transparent);
  for (size_t i = 0; i < page.colour.size(); ++i) {
    // Icons are drawn by masking the screen and then XORing the colours in, so any colour other
    // than black here would tint the background.
    if (page.transparent[i]) { EXPECT_EQ(page.colour[i], 0u) << i; }  // black under the mask
  }
  EXPECT_TRUE(DestroyIcon(file.hIcon));
  EXPECT_TRUE(DestroyIcon(folder.hIcon));
  ICONINFO gone{};
  // An icon from SHGetFileInfo belongs to the caller, and destroying it ends the handle: reading
  // it or destroying it again fails.
  EXPECT_FALSE(GetIconInfo(file.hIcon, &gone));
  EXPECT_FALSE(DestroyIcon(file.hIcon));

  // A module's (here the system's) icon gives its bitmaps too, and stays after DestroyIcon.
  HICON question = LoadIconW(nullptr, IDI_QUESTION);
  ASSERT_NE(question, nullptr);
  IconPixels system = ReadIcon(question);
  EXPECT_GT(system.width, 0);
  EXPECT_TRUE(DestroyIcon(question));
  // The size is compared with the first reading, since a dead handle would give width 0.
  EXPECT_EQ(ReadIcon(question).width, system.width);

  // A missing file without attributes to go by has no icon.
  EXPECT_EQ(SHGetFileInfo(temp_.Device(u"none.doc").c_str(), 0, &file, sizeof file, SHGFI_ICON),
            0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

}  // namespace

namespace {

TEST_F(ShellTest, FullScreenHidesTheBarAndTheTaskBar) {
  ScopedEnvironment runtime("PENWICK_RUNTIME_DIR", temp_.Native().c_str());
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.lpszClassName = u"ShellTestWindow";
  RegisterClassW(&window_class);
  HWND main = CreateWindowExW(0, u"ShellTestWindow", u"Penwickia", WS_VISIBLE, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(main, nullptr);
  // Without WS_CHILD the parent argument makes main the owner of this window. It covers the bottom
  // strip of a 480 by 640 screen: 588 + 52 = 640.
  HWND bar = CreateWindowExW(0, u"ShellTestWindow", u"", WS_VISIBLE, 0, 588, 480, 52, main, nullptr,
                             nullptr, nullptr);
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(CommandBar_Show(bar, FALSE));
  EXPECT_FALSE(IsWindowVisible(bar));
  EXPECT_TRUE(SHFullScreen(main, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON));
  // The three hide flags combined: 0x02 | 0x08 | 0x20. The show flags below clear these bits and
  // are not kept themselves, so the state returns to 0.
  EXPECT_EQ(host::FullScreenState(), 0x2Au);
  EXPECT_TRUE(SHFullScreen(main, SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON | SHFS_SHOWSTARTICON));
  EXPECT_EQ(host::FullScreenState(), 0u);
  EXPECT_TRUE(CommandBar_Show(bar, TRUE));
  EXPECT_TRUE(IsWindowVisible(bar));
  // Destroying the owner destroys the bar with it, so the last call gets a handle that is no
  // longer a window.
  DestroyWindow(main);
  EXPECT_FALSE(CommandBar_Show(bar, TRUE));
}

TEST_F(ShellTest, ClosingProgramsFreesNothing) {
  EXPECT_TRUE(SHCloseApps(5500000));  // 64 MB, nearly all free
  host::SetMemoryLow(true);
  EXPECT_FALSE(SHCloseApps(5500000));
  EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
  // The low-memory state outlives the test, so it is reset here for the tests that follow.
  host::SetMemoryLow(false);
}

// The start-up call succeeds whatever it is given; with a log named, each call appends its
// line at once, the lines of earlier calls kept.
TEST_F(ShellTest, StartUpCallSucceedsAndIsRecordedOneLineEach) {
  const std::string log = temp_.Native("shell.log");
  {
    ScopedEnvironment unset("PENWICK_SHELL_LOG", nullptr);
    EXPECT_TRUE(SHStartUp(nullptr, SW_SHOW, u"\"\\My Documents\\a.ppt\""));
  }
  EXPECT_FALSE(std::filesystem::exists(log));
  ScopedEnvironment named("PENWICK_SHELL_LOG", log.c_str());
  EXPECT_TRUE(SHStartUp(nullptr, SW_SHOW, u"\"\\My Documents\\\u00e9t\u00e9.ppt\""));
  // Read straight after the call, with no step to close or flush the log, so the line has to be in
  // the file already.
  std::ifstream first(log);
  std::string line;
  ASSERT_TRUE(std::getline(first, line));
  const std::string me = "host_tests " + std::to_string(getpid());
  // The line holds the program's name, its process id, the show number (SW_SHOW is 5) and the
  // command line in UTF-8, where each accented letter takes two bytes.
  EXPECT_EQ(line, me + " 5 \"\\My Documents\\\xC3\xA9t\xC3\xA9.ppt\"");
  // A null command line is recorded as empty text, with the space before it kept: " 0 ".
  EXPECT_TRUE(SHStartUp(nullptr, SW_HIDE, nullptr));
  // The newline is written as a space, since otherwise this one call would take up two lines of
  // the log.
  EXPECT_TRUE(SHStartUp(nullptr, SW_SHOW, u"two\nlines"));
  std::ifstream all(log);
  std::vector<std::string> lines;
  for (std::string l; std::getline(all, l);) lines.push_back(l);
  EXPECT_EQ(lines, (std::vector<std::string>{line, me + " 0 ", me + " 5 two lines"}));
}

}  // namespace
