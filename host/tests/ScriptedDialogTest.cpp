// A message box and a dialog of the resource module, answered and typed into by an input script
// (PENWICK_INPUT) end to end: the test program host/tests/peer/DialogScriptPeer.cpp.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/TempFolder.h"

extern char** environ;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Runs the program on the script; its exit status, its log and its stderr.
int RunScript(const TempFolder& folder, const std::string& script, std::string* log,
              std::string* err) {
  std::ofstream(folder.Native("script.txt")) << script;
  std::vector<std::string> env = {
      "PENWICK_INPUT=" + folder.Native("script.txt"),
      "PENWICK_RUNTIME_DIR=" + folder.Native(),
      "PENWICK_HEADLESS=1",
      "PENWICK_REGISTRY=" + folder.Native("registry.sqlite3"),
      "PENWICK_PROGRAM_DIR=" QRN_PROGRAM_DIR,
      "XDG_DATA_HOME=" + folder.Native(),
      "XDG_CONFIG_HOME=" + folder.Native(),
  };
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    if (entry.rfind("PENWICK_", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 &&
        entry.rfind("WAYLAND_DISPLAY=", 0) != 0 && entry.rfind("XDG_DATA_HOME=", 0) != 0 &&
        entry.rfind("XDG_CONFIG_HOME=", 0) != 0) {
      env.push_back(entry);
    }
  }
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = QRN_DIALOG_SCRIPT_PEER;
  std::string log_path = folder.Native("log.txt");
  std::vector<char*> argv = {program.data(), log_path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string err_path = folder.Native("stderr.txt");
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -2;
  int status = 0;
  waitpid(pid, &status, 0);
  *log = ReadAll(log_path);
  *err = ReadAll(err_path);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ScriptedDialog, TheScriptAnswersTheMessageBoxAndFillsTheDialog) {
  struct Case {
    const char* what;
    const char* script;
    const char* log;  // the program's whole log
  };
  const Case cases[] = {
      // The answer clicks the box's button; the typed keys reach the edit, which has the focus
      // (the dialog's first control that takes it); Shift held over Left selects the last
      // letter, which the next letter replaces.  Tab and Shift+Tab go round the controls (the
      // edit reached again has all its text selected), Space checks the check box that has the
      // focus, and the tap reaches the check box under the stylus inside the dialog.
      {"answers, keys and a tap",
       "expect window Question\n"
       "answer yes\n"
       "expect window Classic\n"
       "type Hello\n"
       "key Shift+Left\n"
       "type p!\n"
       "key Tab\n"
       "key Space\n"
       "key Shift+Tab\n"
       "key End\n"
       "type ?\n"
       "tap 250 225\n"
       "answer ok\n",
       "box 6\nok Hellp!? 1 1\ndialog 1\n"},
      // No, and the dialog's Cancel: the dialog's procedure never sees OK.
      {"no and cancel", "answer no\ntype abc\nanswer cancel\n", "box 7\ndialog 2\n"},
      // Keys alone: Enter takes the box's default button (Yes) and the dialog's (OK); Back in
      // the edit deletes a letter rather than closing the dialog.
      {"keys alone", "key Enter\ntype abcd\nkey Backspace\nkey Enter\n",
       "box 6\nok abc 0 0\ndialog 1\n"},
      // Taps on the disabled owner, beside the box and beside the dialog, reach nothing: the box
      // stays up and the edit keeps the focus.
      {"taps that reach nothing", "tap 5 630\nanswer yes\ntap 470 630\ntype x\nanswer ok\n",
       "box 6\nok x 0 0\ndialog 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    ASSERT_TRUE(folder.Ok());
    std::string log, err;
    EXPECT_EQ(RunScript(folder, c.script, &log, &err), 0) << err;
    EXPECT_EQ(log, c.log) << err;
  }
}

TEST(ScriptedDialog, AFailedCheckInsideTheDialogEndsTheProgram) {
  TempFolder folder;
  ASSERT_TRUE(folder.Ok());
  std::string log, err;
  // The box is answered; the dialog's title is not the one expected: exit status 3, the dialog
  // never ended.
  EXPECT_EQ(RunScript(folder, "answer yes\nexpect window Nothing Like It\nanswer ok\n", &log, &err),
            3);
  EXPECT_EQ(log, "box 6\n");
  EXPECT_NE(err.find("line 2"), std::string::npos) << err;
}

}  // namespace
