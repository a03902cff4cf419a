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

#include "frame/FileAssociations.h"
#include "frame/Settings.h"
#include "host/Host.h"
#include "host/tests/ShellTesting.h"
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

Outcome RunScript(const TempFolder& folder, const std::string& screen, const std::string& script,
                  const std::vector<std::string>& arguments = {},
                  const std::vector<std::string>& more_env = {}) {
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
      "XDG_DOCUMENTS_DIR=" + folder.Native("Documents"),
  };
  // A variable given again replaces the one above.
  for (const std::string& more : more_env) {
    std::string name = more.substr(0, more.find('=') + 1);
    std::erase_if(env, [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    env.push_back(more);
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
  std::string program = std::string(QRN_PROGRAM_DIR) + "/FrameTestProgram";
  std::string log_path = folder.Native("log.txt");
  std::vector<std::string> args = arguments;
  std::vector<char*> argv = {program.data(), log_path.data()};
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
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


// The device path of a host path: backslashes for slashes.
std::string Device(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// The save-as dialog under scripted input: the name completed with the type's extension, the
// place and type lists, the bad-name, replace and read-only answers.
class SaveAsScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Ok());
    std::filesystem::create_directories(folder_.Native("Documents"));
  }
  std::string Run(const std::string& script, const std::string& name, const std::string& type,
                  const std::string& types, const std::string& flags,
                  const std::string& screen = "480x640",
                  const std::vector<std::string>& env = {}) {
    Outcome run = RunScript(folder_, screen, script, {"saveas", name, type, types, flags}, env);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.log;
  }
  std::string Documents(const std::string& name) {
    return Device(folder_.Native("Documents")) + "\\" + name;
  }
  TempFolder folder_;
};

TEST_F(SaveAsScriptTest, NamesCompletedWithTheTypesExtension) {
  struct Case {
    std::string typed, want;
  };
  // The typed text replaces the selected name; blanks around it go; a name that ends with the
  // extension (in any letter case) keeps it; another extension of the kind's is replaced, any
  // other text after a "." is part of the name.
  const Case cases[] = {
      {"type   report  ", "report.doc"},
      {"type report.DOC", "report.DOC"},
      {"type report.docx", "report.doc"},
      {"type report.DOCM", "report.doc"},
      {"type report.doc", "report.doc"},
      {"type report.txt", "report.txt.doc"},
      {"type report.xls", "report.xls.doc"},
      {"type .docx", ".docx.doc"},
      {"type abcd\nkey Back", "abc.doc"},
      {"type r.doc.doc", "r.doc.doc"},
  };
  for (const char* screen : {"480x640", "240x320", "320x240"}) {
    for (const Case& c : cases) {
      EXPECT_EQ(Run(c.typed + "\nsoftkey 1\n", "a.doc", "1", "two", "1", screen),
                "saveas 0 1 " + Documents(c.want) + "\n")
          << screen << " " << c.typed;
    }
  }
}

TEST_F(SaveAsScriptTest, TheNameShownAndTheTypeChosen) {
  struct Case {
    std::string name, type, types, script, want;
  };
  const Case cases[] = {
      // The current name without its type's extension is offered; OK (Enter) takes it.
      {"letter.doc", "1", "two", "key Enter\n", "saveas 0 1 " + Documents("letter.doc")},
      // The type list: the second type chosen with the pad.
      {"letter.doc", "1", "two", "key Tab\nkey Tab\nkey Down\nsoftkey 1\n",
       "saveas 0 2 " + Documents("letter.txt")},
      // The current type selects its entry: Up goes to the first.
      {"letter.txt", "2", "two", "key Tab\nkey Tab\nkey Up\nsoftkey 1\n",
       "saveas 0 1 " + Documents("letter.doc")},
      // No type list: the current name's extension is kept.
      {"notes.txt", "-", "none", "softkey 1\n", "saveas 0 0 " + Documents("notes.txt")},
      {"notes", "-", "none", "softkey 1\n", "saveas 0 0 " + Documents("notes")},
      // Cancel and Back leave the buffer and the type as they were.
      {"letter.doc", "2", "two", "softkey 2\n", "saveas 1 2 letter.doc"},
      {"letter.doc", "1", "two", "command 2\n", "saveas 1 1 letter.doc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.script, c.name, c.type, c.types, "1"), c.want + "\n") << c.name << c.script;
  }
}

TEST_F(SaveAsScriptTest, BadNamesKeepTheDialogOpen) {
  // A name the .doc type is not in is offered empty: OK says the name is bad; the field keeps
  // what was typed, which is then taken back with Backspace before a good name goes in.
  const std::string bad = "softkey 1\nexpect window File Name\nanswer ok\n";
  struct Case {
    std::string name, script, take_back;
  };
  const Case cases[] = {
      {"report.txt", bad, ""},
      {"a.doc", "type \u0416\n" + bad, "key Backspace\n"},
      {"a.doc", "type a:b\n" + bad, "key Backspace Backspace Backspace\n"},
      {"a.doc", "type x*\n" + bad, "key Backspace\n"},
      {"a.doc", "type    \n" + bad, ""},
  };
  for (const Case& c : cases) {
    std::string want = c.name == "a.doc" && c.script.find("x*") != std::string::npos ? "xfixed.doc"
                                                                                      : "fixed.doc";
    EXPECT_EQ(Run(c.script + c.take_back + "type fixed\nsoftkey 1\n", c.name, "1", "two", "1"),
              "saveas 0 1 " + Documents(want) + "\n")
        << c.name << c.script;
  }
}

TEST_F(SaveAsScriptTest, ReplacingAskedAndReadOnlyRefused) {
  std::ofstream(folder_.Native("Documents/there.doc")) << "old";
  // Asked: cancel keeps the dialog (another name then goes in), OK replaces.
  EXPECT_EQ(Run("type there\nsoftkey 1\nanswer cancel\ntype 2\nsoftkey 1\n", "a.doc", "1", "two",
                "1"),
            "saveas 0 1 " + Documents("there2.doc") + "\n");
  EXPECT_EQ(Run("type there\nsoftkey 1\nanswer ok\n", "a.doc", "1", "two", "1"),
            "saveas 0 1 " + Documents("there.doc") + "\n");
  // Without the flag nothing is asked.
  EXPECT_EQ(Run("type there\nsoftkey 1\n", "a.doc", "1", "two", "0"),
            "saveas 0 1 " + Documents("there.doc") + "\n");
  // A read-only file is refused after the question, and without it.
  std::filesystem::permissions(folder_.Native("Documents/there.doc"),
                               std::filesystem::perms::owner_read);
  EXPECT_EQ(Run("type there\nsoftkey 1\nanswer ok\nexpect window Error\nanswer ok\nsoftkey 2\n",
                "a.doc", "1", "two", "1"),
            "saveas 1 1 a.doc\n");
  EXPECT_EQ(Run("type there\nsoftkey 1\nexpect window Error\nanswer ok\nsoftkey 2\n", "a.doc",
                "1", "two", "0"),
            "saveas 1 1 a.doc\n");
  std::filesystem::permissions(folder_.Native("Documents/there.doc"),
                               std::filesystem::perms::owner_all);
  EXPECT_EQ(ReadAll(folder_.Native("Documents/there.doc")), "old");
}

TEST_F(SaveAsScriptTest, TheStorageCard) {
  std::string card = folder_.Native("card");
  std::filesystem::create_directories(card + "/My Documents");
  std::vector<std::string> env = {"PENWICK_STORAGE_CARD=" + card};
  // The second place is the card: its documents folder.
  EXPECT_EQ(Run("key Tab\nkey Down\nsoftkey 1\n", "a.doc", "1", "two", "1", "480x640", env),
            "saveas 0 1 " + Device(card) + "\\My Documents\\a.doc\n");
  // A card without "My Documents": the card itself.
  std::filesystem::remove(card + "/My Documents");
  EXPECT_EQ(Run("key Tab\nkey Down\nsoftkey 1\n", "a.doc", "1", "two", "1", "480x640", env),
            "saveas 0 1 " + Device(card) + "\\a.doc\n");
  // No card: one place only, Down stays on the device's memory.
  EXPECT_EQ(Run("key Tab\nkey Down\nsoftkey 1\n", "a.doc", "1", "two", "1"),
            "saveas 0 1 " + Documents("a.doc") + "\n");
}

// The open-file dialog over the shell's extended open dialog: the folder of the chosen file is
// remembered and offered next time, unless it has gone; cancelling remembers nothing.
TEST(OpenFileScriptTest, TheChosenFoldersAreRemembered) {
  TempFolder folder;
  ASSERT_TRUE(folder.Ok());
  std::string documents = folder.Native("Documents");
  std::filesystem::create_directories(documents + "/A/B");
  std::ofstream(documents + "/A/B/c.doc") << "doc";
  std::ofstream(documents + "/A/B/d.xls") << "not offered";
  std::string docs = Device(documents);
  struct Step {
    const char* name;
    std::string script, want;
  };
  const Step steps[] = {
      {"first", "expect window Open\nkey Enter\nkey Enter\nkey Enter\n",
       "open 1 " + docs + "\\A\\B\\c.doc " + docs + "\\A\\B\\"},
      {"remembered", "key Enter\n", "open 1 " + docs + "\\A\\B\\c.doc " + docs + "\\A\\B\\"},
      {"gone", "key Enter\nkey Enter\nkey Enter\n",
       "open 1 " + docs + "\\A\\C\\c.doc " + docs + "\\A\\C\\"},
      {"cancelled", "softkey 2\n", "open 0  " + docs + "\\A\\C\\"},
      {"Back", "key Down\nkey Back\n", "open 0  " + docs + "\\A\\C\\"},
  };
  for (const Step& step : steps) {
    if (std::string(step.name) == "gone") {
      std::filesystem::rename(documents + "/A/B", documents + "/A/C");
    }
    Outcome run = RunScript(folder, "480x640", step.script, {"open"});
    EXPECT_EQ(run.status, 0) << step.name << run.err;
    EXPECT_EQ(run.log, step.want + "\n") << step.name << run.err;
  }
}

TEST(OpenFileScriptTest, WithoutAFileExplorerAMessage) {
  // A program folder with the language module and no device folder: neither the explorer nor
  // the file manager is there.
  TempFolder folder;
  ASSERT_TRUE(folder.Ok());
  std::string program = folder.Native("program");
  std::filesystem::create_directories(program);
  std::filesystem::copy_file(std::string(QRN_PROGRAM_DIR) + "/Penwick.exe.0409.mui",
                             program + "/Penwick.exe.0409.mui");
  Outcome run = RunScript(folder, "480x640", "expect window Error\nanswer ok\n", {"open"},
                          {"PENWICK_PROGRAM_DIR=" + program});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.log, "open 0  \n") << run.err;
}

// The file-handler options dialog at the three screens: the boxes show the sets in place, OK
// registers what was checked and releases what was cleared (then says so), the format list
// stores its choice, and a missing format is stored as 1 as soon as the dialog opens.
TEST(OptionsScriptTest, BoxesAndFormatAnswerAsTheyShould) {
  struct Case {
    const char* name;
    bool zip_registered;  // .zip was WinZip's, then the suite's
    int format;           // NewFileFormat before (0: missing)
    std::string script, want;
  };
  const std::string told = "expect window File Associations\nanswer ok\n";
  auto tabs = [](int n) {
    std::string keys;
    for (int i = 0; i < n; ++i) keys += "key Tab\n";
    return keys;
  };
  const Case cases[] = {
      {"cancelled", false, 0, "answer 40007\n", "options 40007 1 - - 1"},
      {"nothing changed", true, 1, "answer 40005\n", "options 40005 1 - qrn.zipfile 1"},
      // One key a line: the keys of one line all go to the control focused before them.
      {"zip cleared", true, 2, tabs(5) + "key Space\nanswer 40005\n" + told,
       "options 40005 2 - WinZip 0"},
      {"word checked", false, 1, "key Space\nanswer 40005\n" + told, "options 40005 1 qrn.docfile - 1"},
      {"second format", false, 1, tabs(6) + "key Down\nanswer 40005\n", "options 40005 2 - - 1"},
  };
  for (const char* screen : {"240x320", "320x240", "480x640"}) {
    for (const Case& c : cases) {
      TempFolder folder;
      ASSERT_TRUE(folder.Ok());
      setenv("PENWICK_REGISTRY", folder.Native("registry.sqlite3").c_str(), 1);
      WriteSuiteVersion();
      if (c.format != 0) SetNewFileFormat(static_cast<DWORD>(c.format));
      if (c.zip_registered) {
        SetClassesRootDefault(u".zip", u"WinZip");
        RegisterZipFileType(host::DevicePath(QRN_PROGRAM_DIR).c_str());
      }
      unsetenv("PENWICK_REGISTRY");
      std::string shot = std::string(QRN_PROGRAM_DIR) + "/../frame-snapshots/" + screen + "-options.png";
      if (&c == &cases[0]) std::filesystem::create_directories(std::filesystem::path(shot).parent_path());
      Outcome run = RunScript(folder, screen,
                              "expect window File Types\n" + (&c == &cases[0] ? "snapshot " + shot + "\n" : "") +
                                  c.script,
                              {"options"});
      EXPECT_EQ(run.status, 0) << screen << " " << c.name << run.err;
      EXPECT_EQ(run.log, c.want + "\n") << screen << " " << c.name << run.err;
    }
  }
}

// Without the file explorer but with the device maker's file manager, the open dialog starts
// that program (no command line) instead and chooses nothing.
TEST(OpenFileScriptTest, WithoutTheExplorerTheFileManagerStarts) {
  TempFolder folder;
  ASSERT_TRUE(folder.Ok());
  std::string program = folder.Native("program");
  std::string windows = program + "/device/windows";
  std::filesystem::create_directories(windows);
  std::filesystem::copy_file(std::string(QRN_PROGRAM_DIR) + "/Penwick.exe.0409.mui",
                             program + "/Penwick.exe.0409.mui");
  // The device's file name, and the host program it stands for: it notes its arguments.
  std::ofstream(windows + "/IA_File_Manager.exe") << "the device maker's file manager\n";
  std::string marker = folder.Native("started.txt");
  std::ofstream(windows + "/IA_File_Manager") << "#!/bin/sh\necho \"started $#\" > '" << marker << "'\n";
  std::filesystem::permissions(windows + "/IA_File_Manager", std::filesystem::perms::owner_all);
  Outcome run = RunScript(folder, "480x640", "", {"open"}, {"PENWICK_PROGRAM_DIR=" + program});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.log, "open 0  \n") << run.err;
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) usleep(10000);
  EXPECT_EQ(ReadAll(marker), "started 0\n");
}

// The question dialog draws the device's picture at the bottom right of its client area (the
// magenta around it transparent) and keeps its white background beneath the text.
TEST(ScriptedFrameTest, TheQuestionShowsThePictureOverItsBackground) {
  for (const char* screen : {"240x320", "320x240", "480x640"}) {
    TempFolder folder;
    ASSERT_TRUE(folder.Ok());
    std::string program = folder.Native("program");
    std::filesystem::create_directories(program + "/device/windows");
    std::filesystem::copy_file(std::string(QRN_PROGRAM_DIR) + "/Penwick.exe.0409.mui",
                               program + "/Penwick.exe.0409.mui");
    // A circle of 0000C0 on magenta, 40 x 40: convert -size 40x40 xc:'#FF00FF' +antialias
    //   -fill '#0000C0'
    //   -draw 'circle 20,20 20,3' -fill white -draw 'rectangle 17,10 23,24'
    //   -draw 'rectangle 17,27 23,32' ques.gif
    std::filesystem::copy_file(std::string(QRN_SOURCE_DIR) + "/frame/tests/data/ques.gif",
                               program + "/device/windows/ques.gif");
    std::string shot = folder.Native("question.png");
    Outcome run = RunScript(folder, screen,
                            "answer ok\ncommand 40005\nsnapshot " + shot +
                                "\ncommand 40104\ncommand 40007\nanswer cancel\nanswer cancel\n",
                            {}, {"PENWICK_PROGRAM_DIR=" + program});
    EXPECT_EQ(run.status, 0) << screen << run.err;
    EXPECT_NE(run.log.find("question 40104\n"), std::string::npos) << screen << run.log;
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(ReadPng(shot, &width, &height, &rgb)) << screen;
    auto count = [&](int x0, int y0, int x1, int y1, auto match) {
      int found = 0;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
          found += match(p[0], p[1], p[2]) ? 1 : 0;
        }
      }
      return found;
    };
    auto white = [](int r, int g, int b) { return r == 255 && g == 255 && b == 255; };
    auto magenta = [](int r, int g, int b) { return r > 0xF0 && g < 0x10 && b > 0xF0; };
    auto blue = [](int r, int g, int b) { return r < 0x20 && g < 0x20 && b > 0xA0 && b < 0xE0; };
    // Below the one line of text the dialog is its white background: nothing of the about box
    // shown before it stays there.
    int top = height * 22 / 100, bottom = height * 70 / 100;
    EXPECT_EQ(count(0, top, width - 45, bottom, white), (width - 45) * (bottom - top)) << screen;
    EXPECT_EQ(count(0, 0, width, height, magenta), 0) << screen;
    // The full-screen dialog reaches under the menu bar, which hides the picture's lower part
    // (all of it on the tall screen).
    if (std::string(screen) != "480x640") {
      EXPECT_GT(count(width - 40, height - 60, width, height, blue), 0) << screen;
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
