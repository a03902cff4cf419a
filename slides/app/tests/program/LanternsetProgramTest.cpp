// The program Lanternset end to end, headless on input scripts (PENWICK_INPUT): a corpus
// presentation paged and zoomed at both screens; an exit with unsaved edits that keeps the
// session and a start that resumes it without a question; a second start handing its file over
// and three starts at once leaving one program; files the model refuses, each with its error
// box, the document untouched and no session file left with data.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/Settings.h"
#include "host/Host.h"
#include "host/files/PathMapping.h"
#include "host/tests/ScriptRunning.h"
#include "host/tests/TempFolder.h"

namespace {

// The corpus beside the project, or where QRN_CORPUS names it.
const std::string kCorpus = std::string(getenv("QRN_CORPUS") != nullptr ? getenv("QRN_CORPUS")
                                                                         : QRN_SOURCE_DIR "/../shared/corpus") +
                            "/slideshow/";
// Every start asks first whether presentations are to open with the program.
const std::string kDeclineAssociation = "answer cancel\n";

std::string DeviceText(const std::string& path) {
  std::u16string wide = host::DevicePath(path);
  return std::string(wide.begin(), wide.end());
}

std::string Bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

class LanternsetProgram : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp_.Ok()); }

  bool HaveCorpus() const { return std::filesystem::exists(kCorpus + "SampleShow.ppt"); }
  std::string Copy(const std::string& name, const std::string& as) {
    std::string target = tmp_.Native(as);
    std::filesystem::copy_file(kCorpus + name, target,
                               std::filesystem::copy_options::overwrite_existing);
    return target;
  }
  int Run(const std::vector<std::string>& args, const std::string& script, std::string* err,
          const std::string& screen = "480x640") {
    return RunOnScript(tmp_, QRN_LANTERNSET, args, script, {"PENWICK_SCREEN=" + screen}, err);
  }
  // Starts the program on a script that ends without quit: its process id (0 on failure).
  pid_t Start(const std::vector<std::string>& args, const std::string& script,
              const std::string& name) {
    std::ofstream(tmp_.Native(name + ".txt")) << script;
    std::vector<std::string> env = {"PENWICK_INPUT=" + tmp_.Native(name + ".txt"),
                                    "PENWICK_RUNTIME_DIR=" + tmp_.Native(), "PENWICK_HEADLESS=1",
                                    "PENWICK_REGISTRY=" + tmp_.Native("registry.sqlite3"),
                                    "XDG_DATA_HOME=" + tmp_.Native()};
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      if (entry.rfind("PENWICK_", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 &&
          entry.rfind("XDG_DATA_HOME=", 0) != 0)
        env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {QRN_LANTERNSET};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, QRN_LANTERNSET, nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : 0;
  }
  static bool WaitForFile(const std::string& path) {
    for (int waited = 0; waited < 60000; waited += 20) {
      if (std::filesystem::exists(path)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Waits (up to 60 s) for the process to end: its exit status, or -1.
  static int WaitForExit(pid_t pid) {
    for (int waited = 0; waited < 60000; waited += 20) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
  }
  std::string Registry(const std::u16string& name) {
    setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
    WCHAR text[260] = {};
    DWORD number = 0;
    std::string value = "(missing)";
    if (ReadRegistryText(HKEY_CURRENT_USER, kLanternsetKey, name.c_str(), text, 260) == 0) {
      std::u16string wide = text;
      value = std::string(wide.begin(), wide.end());
    } else if (ReadRegistryDword(HKEY_CURRENT_USER, kLanternsetKey, name.c_str(), &number) == 0) {
      value = std::to_string(number);
    }
    unsetenv("PENWICK_REGISTRY");
    return value;
  }
  // The session folder's files and their sizes.
  std::vector<std::pair<std::string, uintmax_t>> SessionFiles() {
    std::vector<std::pair<std::string, uintmax_t>> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp_.Native(), ignored)) {
      std::string path = entry.path().string();
      if (path.find("/Lanternset/Temp/") != std::string::npos && entry.is_regular_file())
        files.emplace_back(entry.path().filename().string(), entry.file_size());
    }
    return files;
  }

  TempFolder tmp_;
};

// A corpus presentation opens on its first slide, the pad pages, every zoom level is applied,
// and a close without edits leaves no session and the file as it was.
TEST_F(LanternsetProgram, CorpusPresentationPagedAndZoomedAtBothScreens) {
  if (!HaveCorpus()) GTEST_SKIP() << "the corpus is absent";
  for (const char* screen : {"480x640", "240x320"}) {
    SCOPED_TRACE(screen);
    std::string show = Copy("SampleShow.ppt", "Sample.ppt");
    std::string before = Bytes(show);
    std::string first = tmp_.Native(std::string("first-") + screen + ".png");
    std::string second = tmp_.Native(std::string("second-") + screen + ".png");
    std::string zoomed = tmp_.Native(std::string("zoomed-") + screen + ".png");
    std::string script = kDeclineAssociation + "expect window Penwickia - Sample\nsnapshot " + first +
                         "\nkey PadDown\nsnapshot " + second + "\n";
    for (int level = 0; level < 8; ++level) script += "command " + std::to_string(50000 + level) + "\n";
    script += "command 50004\nsnapshot " + zoomed + "\nkey PadUp\nquit\n";
    std::string err;
    ASSERT_EQ(Run({show}, script, &err, screen), 0) << err;
    ASSERT_TRUE(std::filesystem::exists(first) && std::filesystem::exists(second));
    EXPECT_NE(Bytes(first), Bytes(second)) << "the pad pages to the second slide";
    EXPECT_NE(Bytes(first), Bytes(zoomed)) << "100 % differs from the fitted slide";
    EXPECT_EQ(Bytes(show), before);
    EXPECT_EQ(Registry(u"CurrentId"), "0");
    EXPECT_EQ(Registry(u"CurrentPath"), "");
    EXPECT_EQ(Registry(u"ErrorOccurred"), "0");
    EXPECT_EQ(Registry(u"ZoomLevels"), "0,200,150,125,100,75,50,25");
    EXPECT_EQ(Registry(u"DefaultZoom"), "0");
    EXPECT_TRUE(SessionFiles().empty());
  }
}

// An exit with an unsaved edit keeps the session; the next start without a file resumes it at
// the same slide without a question, and the file itself stays as it was saved.
TEST_F(LanternsetProgram, ExitWithEditsKeepsTheSessionAndTheNextStartResumesIt) {
  if (!HaveCorpus()) GTEST_SKIP() << "the corpus is absent";
  std::string show = Copy("SampleShow.ppt", "Sample.ppt");
  std::string before = Bytes(show);
  std::string edited = tmp_.Native("edited.png");
  std::string resumed = tmp_.Native("resumed.png");
  std::string err;
  ASSERT_EQ(Run({show}, kDeclineAssociation + "key PadDown\ncommand 0xB052\nsnapshot " + edited + "\nquit\n", &err), 0)
      << err;
  EXPECT_NE(Registry(u"CurrentId"), "0");
  EXPECT_EQ(Registry(u"CurrentPath"), DeviceText(show));
  EXPECT_FALSE(SessionFiles().empty());
  EXPECT_EQ(Bytes(show), before);
  // No question but the association's: the first line after it checks the resumed window.
  ASSERT_EQ(Run({}, kDeclineAssociation + "expect window Penwickia - Sample\nsnapshot " + resumed + "\nquit\n", &err), 0)
      << err;
  EXPECT_EQ(Bytes(edited), Bytes(resumed));
  EXPECT_EQ(Bytes(show), before);
}

// A resumption that fails (the kept session's stream cut short) names the error and ends the
// program, keeping the record and every session file; the next start asks again, and Cancel
// opens the file of the command line afresh.
TEST_F(LanternsetProgram, AFailedResumeKeepsTheSessionUntilTheUserDeclinesIt) {
  if (!HaveCorpus()) GTEST_SKIP() << "the corpus is absent";
  std::string show = Copy("SampleShow.ppt", "Sample.ppt");
  std::string before = Bytes(show);
  std::string err;
  ASSERT_EQ(Run({show}, kDeclineAssociation + "command 0xB052\nquit\n", &err), 0) << err;
  std::string stream;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp_.Native())) {
    if (entry.path().filename() == "1PptStream.qrn") stream = entry.path().string();
  }
  ASSERT_FALSE(stream.empty());
  std::filesystem::resize_file(stream, 100);
  auto kept = SessionFiles();
  ASSERT_EQ(Run({}, kDeclineAssociation + "expect window Error\nanswer ok\n", &err), 0) << err;
  EXPECT_EQ(Registry(u"ErrorOccurred"), "1");
  EXPECT_NE(Registry(u"CurrentId"), "0");
  EXPECT_EQ(Registry(u"CurrentPath"), DeviceText(show));
  EXPECT_EQ(SessionFiles(), kept);
  // Started with a file, the program asks (147/148); Cancel gives the session up.
  ASSERT_EQ(Run({show}, kDeclineAssociation + "expect window Resume\nanswer cancel\n"
                        "expect window Penwickia - Sample\nquit\n",
                &err),
            0)
      << err;
  EXPECT_EQ(Registry(u"ErrorOccurred"), "0");
  EXPECT_EQ(Registry(u"CurrentId"), "0");
  EXPECT_TRUE(SessionFiles().empty());
  EXPECT_EQ(Bytes(show), before);
}

// A second start with a file hands it to the running program, which shows it; starts at one
// moment leave one program.
TEST_F(LanternsetProgram, ASecondStartHandsItsFileOverAndThreeStartsLeaveOne) {
  if (!HaveCorpus()) GTEST_SKIP() << "the corpus is absent";
  std::string one = Copy("SampleShow.ppt", "One.ppt");
  std::string two = Copy("SampleShow.ppt", "Two.ppt");
  pid_t running = Start({one}, kDeclineAssociation + "expect window Penwickia - One\nsnapshot " +
                                   tmp_.Native("one.png") + "\n",
                        "first");
  ASSERT_NE(running, 0);
  ASSERT_TRUE(WaitForFile(tmp_.Native("one.png")));
  std::string err;
  EXPECT_EQ(RunOnScript(tmp_, QRN_LANTERNSET, {two}, "", {}, &err), 0) << err;
  // The running program read FileToOpen before the second start went on, and opened it.
  EXPECT_EQ(Registry(u"CurrentPath"), DeviceText(two));
  kill(running, SIGKILL);
  WaitForExit(running);

  std::filesystem::remove_all(tmp_.Native("penwick"));
  std::vector<pid_t> starts;
  for (int i = 0; i < 3; ++i) {
    starts.push_back(Start({one}, kDeclineAssociation + "snapshot " + tmp_.Native("started-" + std::to_string(i) + ".png") + "\n",
                           "start" + std::to_string(i)));
    ASSERT_NE(starts.back(), 0);
  }
  // Two of them end; the one left is the program.
  int ended = 0;
  pid_t left = 0;
  for (int waited = 0; waited < 60000 && ended < 2; waited += 20) {
    for (pid_t& pid : starts) {
      int status = 0;
      if (pid != 0 && waitpid(pid, &status, WNOHANG) == pid) {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        pid = 0;
        ++ended;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(ended, 2);
  int index = -1;
  for (int i = 0; i < 3; ++i) {
    if (starts[i] != 0) index = i;
  }
  ASSERT_NE(index, -1);
  left = starts[index];
  // The program left standing shows the file; the starts that ended never had a window.
  EXPECT_TRUE(WaitForFile(tmp_.Native("started-" + std::to_string(index) + ".png")));
  for (int i = 0; i < 3; ++i) {
    if (i == index) continue;
    EXPECT_FALSE(std::filesystem::exists(tmp_.Native("started-" + std::to_string(i) + ".png")));
  }
  EXPECT_EQ(kill(left, 0), 0);
  kill(left, SIGKILL);
  WaitForExit(left);
}

// Files the model refuses: each shows its error box and ends the program; the file is as it
// was, ErrorOccurred is set, and the session folder holds no file with data.
TEST_F(LanternsetProgram, RefusedFilesShowTheirErrorBoxAndLeaveNothingBehind) {
  if (!HaveCorpus()) GTEST_SKIP() << "the corpus is absent";
  std::ofstream(tmp_.Native("empty.ppt"), std::ios::binary);
  std::string sample = Bytes(kCorpus + "SampleShow.ppt");
  std::ofstream(tmp_.Native("truncated.ppt"), std::ios::binary) << sample.substr(0, 3000);
  struct Case {
    std::string file;
    const char* title;
  };
  const Case cases[] = {
      {Copy("PPT95.ppt", "PPT95.ppt"), "Cannot Open"},
      {Copy("Password_Protected-hello.ppt", "Password.ppt"), "Protected Presentation"},
      {Copy("ppt_with_png_encrypted.ppt", "Encrypted.ppt"), "Protected Presentation"},
      {Copy("SampleShow.pptx", "Package.pptx"), "Cannot Open"},
      {tmp_.Native("empty.ppt"), "Cannot Open"},
      {tmp_.Native("truncated.ppt"), "Cannot Open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    std::filesystem::remove_all(tmp_.Native("penwick"));
    std::string before = Bytes(c.file);
    std::string err;
    ASSERT_EQ(Run({c.file}, kDeclineAssociation + "expect window " + c.title + "\nanswer ok\n", &err), 0) << err;
    EXPECT_EQ(err.find("ERROR: AddressSanitizer"), std::string::npos) << err;
    EXPECT_EQ(Bytes(c.file), before);
    EXPECT_EQ(Registry(u"ErrorOccurred"), "1");
    EXPECT_EQ(Registry(u"CurrentId"), "0");
    for (const auto& [name, size] : SessionFiles()) EXPECT_EQ(size, 0u) << name;
  }
}

}  // namespace
