// A program carrying the frame, driven by input scripts: the platform library and the language
// module loaded, the message box, the about box, the question dialog, the password prompt and
// the question of the file associations answered, at the device's three screen sizes.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/tests/TempFolder.h"

extern char** environ;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

struct Outcome {
  int status = -1;
  std::string log, err;
};

Outcome RunScript(const TempFolder& folder, const std::string& screen, const std::string& script) {
  std::ofstream(folder.Native("script.txt")) << script;
  std::vector<std::string> env = {
      "PENWICK_INPUT=" + folder.Native("script.txt"),
      "PENWICK_RUNTIME_DIR=" + folder.Native(),
      "PENWICK_HEADLESS=1",
      "PENWICK_SCREEN=" + screen,
      "PENWICK_REGISTRY=" + folder.Native("registry.sqlite3"),
      "PENWICK_PROGRAM_DIR=" QRN_PROGRAM_DIR,
      "XDG_DATA_HOME=" + folder.Native(),
      "XDG_CONFIG_HOME=" + folder.Native(),
  };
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
  std::string program = std::string(QRN_PROGRAM_DIR) + "/FrameTestProgram";
  std::string log_path = folder.Native("log.txt");
  std::vector<char*> argv = {program.data(), log_path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string err_path = folder.Native("stderr.txt");
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  Outcome outcome;
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return outcome;
  // A script that leaves a window waiting would leave the program running: it is ended after
  // 30 seconds, and the test fails.
  int status = 0;
  for (int i = 0; waitpid(pid, &status, WNOHANG) == 0; ++i) {
    if (i == 3000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(10000);
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.log = ReadAll(log_path);
  outcome.err = ReadAll(err_path);
  return outcome;
}

TEST(ScriptedFrameTest, EveryDialogAnswersAsItShould) {
  TempFolder folder;
  ASSERT_TRUE(folder.Ok());
  // OK on the box; the about box's done; the question's "do not save"; a typed password with OK
  // (1 is ignored by the prompt, 40005 confirms); OK on the question to restore .doc, cancel on
  // the one for .txt.
  Outcome run = RunScript(folder, "480x640",
                          "answer ok\n"
                          "command 40005\n"
                          "command 40105\n"
                          "type s3cret\n"
                          "answer ok\n"
                          "command 40005\n"
                          "answer ok\n"
                          "answer cancel\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.log,
            "platform 1 1\n"
            "module 1 Penwick\n"
            "box 0 1\n"
            "about 0\n"
            "question 40105\n"
            "password 40005 s3cret\n"
            "associations 0 qrn.docfile\n")
      << run.err;
}

TEST(ScriptedFrameTest, CancelAnswers) {
  TempFolder folder;
  ASSERT_TRUE(folder.Ok());
  // Cancel on the box; Back (command 2) in the about box; Back in the question ends it with
  // cancel; cancel in the prompt; cancel on the restore question keeps .doc elsewhere.
  Outcome run = RunScript(folder, "480x640",
                          "answer cancel\n"
                          "command 2\n"
                          "command 2\n"
                          "command 40007\n"
                          "answer cancel\n"
                          "answer cancel\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.log,
            "platform 1 1\n"
            "module 1 Penwick\n"
            "box 0 2\n"
            "about 0\n"
            "question 40104\n"
            "password 40007 \n"
            "associations 0 Word.Document\n")
      << run.err;
}

// The dialogs' menu bars: the soft keys send their commands, the question's menu opens on the
// right soft key, and Back in the password prompt deletes a character instead of cancelling.
TEST(ScriptedFrameTest, SoftKeysAndTheBackKey) {
  struct Case {
    const char* name;
    std::string script;
    std::string question, password;
  };
  const Case cases[] = {
      {"left soft keys", "softkey 1\nsoftkey 1\ntype s3cret\nkey Back\nkey Back\nsoftkey 1\n",
       "question 40102\n", "password 40005 s3cr\n"},
      {"menu's first item, Back on an empty field", "softkey 1\nsoftkey 2\nkey Enter\n"
       "key Back\ntype ab\nsoftkey 1\n", "question 40105\n", "password 40005 ab\n"},
      {"menu's second item, right soft key", "softkey 1\nsoftkey 2\nkey Down\nkey Enter\n"
       "type x\nsoftkey 2\n", "question 40104\n", "password 40007 \n"},
      {"Back in the question cancels", "softkey 1\nkey Back\ntype abc\nkey Back\nsoftkey 1\n",
       "question 40104\n", "password 40005 ab\n"},
  };
  for (const char* screen : {"480x640", "240x320", "320x240"}) {
    for (const Case& c : cases) {
      TempFolder folder;
      ASSERT_TRUE(folder.Ok());
      Outcome run = RunScript(folder, screen, "answer ok\n" + c.script +
                                                  "answer cancel\nanswer cancel\n");
      EXPECT_EQ(run.status, 0) << screen << " " << c.name << run.err;
      EXPECT_EQ(run.log, "platform 1 1\nmodule 1 Penwick\nbox 0 1\nabout 0\n" + c.question +
                             c.password + "associations 0 Word.Document\n")
          << screen << " " << c.name << run.err;
    }
  }
}

TEST(ScriptedFrameTest, SnapshotsAtTheThreeScreens) {
  const char* screens[] = {"240x320", "320x240", "480x640"};
  for (const char* screen : screens) {
    TempFolder folder;
    ASSERT_TRUE(folder.Ok());
    std::string shots = std::string(QRN_PROGRAM_DIR) + "/../frame-snapshots";
    std::filesystem::create_directories(shots);
    std::string base = shots + "/" + screen;
    Outcome run = RunScript(folder, screen,
                            "snapshot " + base + "-box.png\n"
                            "answer ok\n"
                            "snapshot " + base + "-about.png\n"
                            "command 40005\n"
                            "snapshot " + base + "-question.png\n"
                            "command 40104\n"
                            "snapshot " + base + "-password.png\n"
                            "command 40007\n"
                            "answer cancel\n"
                            "answer cancel\n");
    EXPECT_EQ(run.status, 0) << screen << run.err;
    for (const char* name : {"-box.png", "-about.png", "-question.png", "-password.png"}) {
      EXPECT_GT(std::filesystem::file_size(base + name), 0u) << base << name;
    }
  }
}

}  // namespace
