// The shell's open and save dialogs, run by the test program host/tests/peer/ShellPeer.cpp:
// chosen by an input script, closed by another process with WM_CLOSE.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/Host.h"
#include "host/shell/FileDialogs.h"
#include "host/shell/Shell.h"
#include "host/tests/ModuleTestSupport.h"
#include "host/tests/ShellTesting.h"
#include "host/tests/TempFolder.h"

extern char** environ;

namespace {

class FileDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_.Ok());
    ASSERT_TRUE(host::MakeFolders(temp_.Native("docs/sub")));
    for (const char* name : {"a.doc", "b.doc", "c.txt", "d.xls", "sub/inner.doc"}) {
      std::ofstream(temp_.Native(std::string("docs/") + name)) << name;
    }
  }

  // Starts the test program; its process id.
  pid_t Start(const std::vector<std::string>& arguments, const std::string& script) {
    std::vector<std::string> env = {
        "PENWICK_RUNTIME_DIR=" + temp_.Native(),
        "PENWICK_HEADLESS=1",
        "PENWICK_REGISTRY=" + temp_.Native("registry.sqlite3"),
        "XDG_DATA_HOME=" + temp_.Native(),
        "XDG_DOCUMENTS_DIR=" + temp_.Native("docs"),
    };
    if (!script.empty()) {
      std::ofstream(temp_.Native("script.txt")) << script;
      env.push_back("PENWICK_INPUT=" + temp_.Native("script.txt"));
      env.push_back("PENWICK_SNAPSHOT=" + temp_.Native("dialog.png"));
    }
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      if (entry.rfind("PENWICK_", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 &&
          entry.rfind("WAYLAND_DISPLAY=", 0) != 0 && entry.rfind("XDG_", 0) != 0) {
        env.push_back(entry);
      }
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = QRN_SHELL_PEER;
    std::vector<std::string> args{program, temp_.Native("out.txt")};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    return pid;
  }
  std::string Finish(pid_t pid) {
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    return ReadAll(temp_.Native("out.txt"));
  }
  std::string Expected(int result, const std::string& file) {
    return "result " + std::to_string(result) + "\nfile " + file + "\nowner enabled 1\n";
  }
  std::string DevicePathOf(const std::string& relative) {
    std::u16string path = host::DevicePath(temp_.Native(relative));
    return std::string(path.begin(), path.end());  // the temporary folder's name is ASCII
  }

  TempFolder temp_;
};

TEST_F(FileDialogTest, OpenDialogPicksAFileByScript) {
  // The programs' sort word (name, ascending): "..", "sub\", then a.doc, b.doc, c.txt; the
  // first below ".." is selected.  (Descending, c.txt would come right after the folder.)
  pid_t pid = Start({"open", temp_.Native("docs"), "Open Test"},
                    "expect window Open Test\nkey PadDown\nkey PadDown\nkey PadDown\nkey Action\n");
  EXPECT_EQ(Finish(pid), Expected(1, DevicePathOf("docs/c.txt")));
  pid = Start({"open", temp_.Native("docs"), "Open Test"},
              "expect window Open Test\nkey PadDown\nkey Action\n");
  EXPECT_EQ(Finish(pid), Expected(1, DevicePathOf("docs/a.doc")));
}

TEST_F(FileDialogTest, GoingUpSelectsTheFolderOneCameFrom) {
  // Folders by name: "aa\" first, "sub\" second; from sub, Left goes up with sub selected, so
  // Action enters it again and takes its first file.
  ASSERT_TRUE(host::MakeFolders(temp_.Native("docs/aa")));
  std::ofstream(temp_.Native("docs/aa/x.doc")) << "x";
  pid_t pid = Start({"open", temp_.Native("docs/sub"), "Open Test"},
                    "expect window Open Test\nkey PadLeft\nkey Action\nkey Action\n");
  EXPECT_EQ(Finish(pid), Expected(1, DevicePathOf("docs/sub/inner.doc")));
}

TEST_F(FileDialogTest, TheDialogShowsSoftKeysOfItsOwn) {
  // The owner's keys are a greyed "Extract" and "Menu": the dialog's cover them.
  pid_t pid = Start({"keys", temp_.Native("docs"), "Open Test"}, "");
  EXPECT_EQ(Finish(pid), "bar dialog\nleft Open enabled\nright Cancel enabled\n" + Expected(0, ""));
}

TEST_F(FileDialogTest, OpenDialogBrowsesIntoFoldersWithTheStylus) {
  // The list starts two lines (38 pixels each at 192 dpi) below the work area's top (52); its
  // second line (sub, 166 to 204) is selected: a tap on it opens it; then inner.doc is the
  // selected entry, and the left soft key takes it.
  pid_t pid = Start({"open", temp_.Native("docs"), "Open Test"}, "tap 100 185\nkey SoftKey1\n");
  std::string out = Finish(pid);
  EXPECT_EQ(out, Expected(1, DevicePathOf("docs/sub/inner.doc")));
}

TEST_F(FileDialogTest, AnotherProcessClosesTheOpenDialog) {
  UseBuildProgramFolder();
  setenv("PENWICK_RUNTIME_DIR", temp_.Native().c_str(), 1);
  pid_t pid = Start({"open", temp_.Native("docs"), "Open Test"}, "");
  HWND dialog = nullptr;
  for (int i = 0; i < 500 && dialog == nullptr; ++i) {
    dialog = FindWindowW(nullptr, u"Open Test");
    if (dialog == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(PostMessageW(dialog, WM_CLOSE, 0, 0));
  EXPECT_EQ(Finish(pid), Expected(0, ""));
  unsetenv("PENWICK_RUNTIME_DIR");
}

TEST_F(FileDialogTest, SaveDialogTakesTheTypedNameWithTheDefaultExtension) {
  pid_t pid = Start({"save", temp_.Native("docs"), "Save Test", "Archive"},
                    "key Backspace\ntype s 2\nkey Enter\n");
  EXPECT_EQ(Finish(pid), Expected(1, DevicePathOf("docs/Archivs 2.zip")));
  // Back cancels.
  pid = Start({"save", temp_.Native("docs"), "Save Test", "Archive"}, "key Back\n");
  EXPECT_EQ(Finish(pid), Expected(0, "Archive"));
}

TEST(FileDialogRecordTest, BadRecordsAreRefused) {
  OPENFILENAMEEX open{};
  EXPECT_FALSE(GetOpenFileNameEx(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(GetOpenFileNameEx(&open));  // no size
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  open.lStructSize = sizeof open;
  EXPECT_FALSE(GetOpenFileNameEx(&open));  // no buffer
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  OPENFILENAMEW save{};
  save.lStructSize = sizeof open;
  EXPECT_FALSE(GetSaveFileNameW(&save));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(DeviceTreeTest, TheFileExplorerIsInTheWindowsFolder) {
  UseBuildProgramFolder();
  EXPECT_NE(GetFileAttributesW(u"\\windows\\fexplore.exe"), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW(u"\\Windows"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetFileAttributesW(u"\\windows\\IA_File_Manager.exe"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesW(u"\\windowsx\\fexplore.exe"), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
