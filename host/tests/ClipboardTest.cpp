// The clipboard: text between two processes, one opener at a time, and the desktop's
// clipboard with its line ends.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/Host.h"
#include "host/tests/ClipboardText.h"
#include "host/tests/TempFolder.h"

// Drives the host's clipboard from this process and from a spawned peer program, and compares the
// text that arrives on either side. The fixture points PENWICK_RUNTIME_DIR at a temporary folder
// for each test, and the peer inherits that setting, so both processes meet at the same clipboard.
// One test also connects a fake desktop clipboard, two globals behind a pair of callbacks, and
// checks how line ends change in both directions. Text may only be set or read between opening and
// closing the clipboard.
extern char** environ;

namespace {

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Ok());
    // Has to be set before RunPeer, since the child gets environ as it stands at the spawn.
    setenv("PENWICK_RUNTIME_DIR", folder_.Native().c_str(), 1);
  }
  void TearDown() override {
    // The table a test connects is static and outlives it, so later tests would go on seeing that
    // desktop's text.
    host::ConnectDesktopClipboard(nullptr);
    unsetenv("PENWICK_RUNTIME_DIR");
  }

  // Runs the peer program; its exit code, and what it wrote when out is not null.
  static int RunPeer(const char* mode, std::string* out = nullptr) {
    int fds[2];
    // O_CLOEXEC keeps the original pipe ends out of the child; the duplicate made on descriptor 1
    // is what survives the exec.
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    std::string program = QRN_WINDOW_PEER;
    std::string arg = mode;
    char* argv[] = {program.data(), arg.data(), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go first: read reports the end only when no writer
    // is left, so the loop below would otherwise never finish.
    close(fds[1]);
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(fds[0], buffer, sizeof(buffer))) > 0) text.append(buffer, got);
    close(fds[0]);
    if (out != nullptr) *out = text;
    int status = 0;
    // Waiting comes after reading to the end, because a peer with more output than the pipe holds
    // would block while the parent waits for it.
    waitpid(pid, &status, 0);
    // -1 marks a peer ended by a signal; an exit code lies between 0 and 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static bool Put(const std::u16string& text) { return PutClipboardText(text); }
  static std::u16string Take() { return TakeClipboardText(); }

  TempFolder folder_;
};

TEST_F(ClipboardTest, TextStillReachesAnotherProcessAfterTheRuntimeFolderWasRemoved) {
  ASSERT_TRUE(Put(u"first"));
  std::filesystem::remove_all(folder_.Native());
  ASSERT_TRUE(Put(u"a\r\n\u20ac"));
  std::string out;
  ASSERT_EQ(RunPeer("paste", &out), 0);
  // Four hex digits for each UTF-16 unit: a, carriage return, line feed and the euro sign.
  EXPECT_EQ(out, "0061000d000a20ac\n");
}

TEST_F(ClipboardTest, TextGoesFromOneProcessToAnother) {
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  ASSERT_EQ(RunPeer("copy"), 0);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_EQ(Take(), u"Penwick\r\n\u00e9t\u00e9");

  ASSERT_TRUE(Put(u"a\r\n\u20ac"));
  std::string out;
  ASSERT_EQ(RunPeer("paste", &out), 0);
  EXPECT_EQ(out, "0061000d000a20ac\n");

  // One opener at a time, also across processes.
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(RunPeer("paste"), 40);
  EXPECT_TRUE(CloseClipboard());
  EXPECT_FALSE(CloseClipboard());
  EXPECT_EQ(RunPeer("paste"), 0);
}

TEST_F(ClipboardTest, CallsOutsideAnOpenClipboardAndBadDataAreRefused) {
  EXPECT_FALSE(EmptyClipboard());
  HLOCAL block = LocalAlloc(LMEM_MOVEABLE, 4);
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), nullptr);
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(SetClipboardData(CF_TEXT, block), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, nullptr), nullptr);
  EmptyClipboard();
  EXPECT_EQ(GetClipboardData(CF_UNICODETEXT), nullptr);
  EXPECT_EQ(CountClipboardFormats(), 0);
  // Text without a terminator ends with its block.
  std::memcpy(block, u"ok", 4);
  // The four bytes are just o and k, with no room for a terminator. The string built from
  // GetClipboardData's answer reads up to a zero unit, so the host has to supply one.
  EXPECT_EQ(SetClipboardData(CF_UNICODETEXT, block), block);
  EXPECT_EQ(std::u16string(static_cast<const WCHAR*>(GetClipboardData(CF_UNICODETEXT))), u"ok");
  CloseClipboard();
}

std::string g_desktop;
bool g_desktop_has = false;

TEST_F(ClipboardTest, TheDesktopsClipboardTakesLineFeedsAndGivesCarriageReturnLineFeeds) {
  // The callbacks capture nothing and reach the text through the globals. The table is static, so
  // it still exists when TearDown disconnects it.
  static const host::DesktopClipboard desktop{
      [](std::string* text) {
        *text = g_desktop;
        return g_desktop_has;
      },
      [](const std::string& text) {
        g_desktop = text;
        g_desktop_has = true;
      }};
  host::ConnectDesktopClipboard(&desktop);
  g_desktop = "one\ntwo\r\nthree \xE2\x82\xAC";  // copied by a desktop program
  g_desktop_has = true;
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_EQ(Take(), u"one\r\ntwo\r\nthree \u20ac");
  ASSERT_TRUE(Put(u"a\r\nb\rc"));
  // Only the pair of carriage return and line feed shrinks to a line feed; the lone carriage
  // return before c stays.
  EXPECT_EQ(g_desktop, "a\nb\rc");
  EXPECT_EQ(Take(), u"a\r\nb\rc");

  // Text another process of the user puts on the clipboard reaches the desktop too.
  ASSERT_EQ(RunPeer("copy"), 0);
  EXPECT_EQ(Take(), u"Penwick\r\n\u00e9t\u00e9");
  EXPECT_EQ(g_desktop, "Penwick\n\xC3\xA9t\xC3\xA9");
  // And what a desktop program copies reaches the other processes.
  g_desktop = "from the desktop\n";
  // The global changed without any call to the host, so the host has to ask the callback again
  // instead of keeping the peer's text.
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  std::string out;
  ASSERT_EQ(RunPeer("paste", &out), 0);
  std::string hex;
  for (char16_t unit : std::u16string(u"from the desktop\r\n")) {
    char digits[8];
    std::snprintf(digits, sizeof(digits), "%04x", static_cast<unsigned>(unit));
    hex += digits;
  }
  EXPECT_EQ(out, hex + "\n");
}

}  // namespace
