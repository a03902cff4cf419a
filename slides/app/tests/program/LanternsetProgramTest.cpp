// The program Lanternset end to end, headless on input scripts (PENWICK_INPUT): a corpus
// presentation paged and zoomed at both screens; an exit with unsaved edits that keeps the
// session and a start that resumes it without a question; a second start handing its file over
// and three starts at once leaving one program; files the model refuses, each with its error
// box, the document untouched and no session file left with data; an empty start that quits
// changing nothing, and a new presentation's edits recovered after a kill.
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "frame/FileAssociations.h"
#include "frame/Settings.h"
#include "host/Host.h"
#include "host/files/PathMapping.h"
#include "host/tests/ScriptRunning.h"
#include "host/tests/ShellTesting.h"
#include "host/tests/TempFolder.h"
#include "slides/app/tests/program/PackageText.h"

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

// The text of an OpenDocument presentation's content (markup turned to spaces), as python's
// zipfile reads it; empty when it cannot be read.  scratch is a file the answer goes through.
std::string OdpText(const std::string& odp, const std::string& scratch) {
  std::string command = "python3 -c \"import zipfile,sys,re; x=zipfile.ZipFile(sys.argv[1]).read('content.xml').decode(); "
                        "print(re.sub(r'<[^>]+>', ' ', x))\" '" + odp + "' >'" + scratch + "'";
  return std::system(command.c_str()) == 0 ? Bytes(scratch) : std::string();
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

// A corpus presentation, binary or package, opens on its first slide, the pad pages, every zoom
// level is applied, and a close without edits leaves no session and the file as it was.
TEST_F(LanternsetProgram, CorpusPresentationPagedAndZoomedAtBothScreens) {
  if (!HaveCorpus()) GTEST_SKIP() << "the corpus is absent";
  for (const char* kind : {"ppt", "pptx"})
  for (const char* screen : {"480x640", "240x320"}) {
    SCOPED_TRACE(std::string(kind) + " " + screen);
    std::string show = Copy(std::string("SampleShow.") + kind, std::string("Sample.") + kind);
    std::string before = Bytes(show);
    const std::string tag = std::string(kind) + "-" + screen + ".png";
    std::string first = tmp_.Native("first-" + tag);
    std::string second = tmp_.Native("second-" + tag);
    std::string zoomed = tmp_.Native("zoomed-" + tag);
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

// Corpus packages through the whole script at both screens: opened from the command line, paged
// with the pad to the slide that first holds a word and back, every zoom level (each differing
// from the one before), the word found from the first slide (the find stops on the slide python's
// reading of the package names: the screen equals that slide paged to; "2nd page" spans two runs),
// the slide show entered full screen, paged, and left with Back (the menu bar shown again).
TEST_F(LanternsetProgram, CorpusPackagesPagedZoomedFoundAndShown) {
  if (!HaveCorpus()) GTEST_SKIP() << "the corpus is absent";
  struct Case {
    const char* file;
    const char* word;
  };
  const Case cases[] = {
      {"SampleShow.pptx", "bullet points"}, {"themes.pptx", "sandy"},  {"layouts.pptx", "Section Header"},
      {"WithMaster.pptx", "2nd page"},   {"KEY02.pptx", "Hachamovitch"}, {"bar-chart.pptx", "Chart"},
  };
  for (const Case& c : cases)
  for (const std::string screen : {"480x640", "240x320"}) {
    SCOPED_TRACE(std::string(c.file) + " " + screen);
    std::filesystem::remove_all(tmp_.Native("penwick"));
    std::string show = Copy(c.file, "Deck.pptx");
    std::string before = Bytes(show);
    const int slide = packagetext::SlideHolding(show, c.word, tmp_.Native("slide.txt"));
    ASSERT_GT(slide, 0) << "python finds " << c.word;
    const int height = screen == "480x640" ? 640 : 320;
    const std::string bar = "expect pixel 10 " + std::to_string(height - 10) + " 214184\n";
    const std::string window = "expect window Penwickia - Deck\n";
    auto shot = [&](const std::string& name) { return tmp_.Native(name + "-" + screen + ".png"); };
    std::string script = kDeclineAssociation + window + bar + "snapshot " + shot("first") + "\n";
    for (int i = 1; i < slide; ++i) script += "key PadDown\n";
    script += "snapshot " + shot("paged") + "\n";
    for (int i = 1; i < slide; ++i) script += "key PadUp\n";
    script += "snapshot " + shot("back") + "\n";
    for (int level = 0; level < 8; ++level)
      script += "command " + std::to_string(50000 + level) + "\nsnapshot " + shot("zoom" + std::to_string(level)) + "\n";
    script += "command 50000\ncommand 0x9C91\nexpect window Find\ntype " + std::string(c.word) + "\nanswer 0xB09B\n" +
              window + "command 0xB09D\n" + window + "snapshot " + shot("found") + "\n";
    script += "command 0x8011\nsnapshot " + shot("show") + "\n";
    if (slide > 1) script += "key PadDown\nsnapshot " + shot("show-paged") + "\n";
    script += "key Back\n" + window + bar + "snapshot " + shot("after") + "\nquit\n";
    std::string err;
    ASSERT_EQ(Run({show}, script, &err, screen), 0) << err;
    EXPECT_EQ(err.find("ERROR: AddressSanitizer"), std::string::npos) << err;
    if (slide > 1) {
      EXPECT_TRUE(Bytes(shot("first")) != Bytes(shot("paged"))) << "the pad pages";
    }
    EXPECT_TRUE(Bytes(shot("first")) == Bytes(shot("back")));
    EXPECT_TRUE(Bytes(shot("first")) == Bytes(shot("zoom0")));
    // Each level differs from the one before, but for 150 % and 125 %, where the small screen can
    // show the slide's empty top left corner alike (the fitted slide can equal 75 %).
    for (int level = 1; level < 8; ++level) {
      if (level == 2 || level == 3) continue;
      EXPECT_TRUE(Bytes(shot("zoom" + std::to_string(level))) != Bytes(shot("zoom" + std::to_string(level - 1))))
          << "zoom level " << level;
    }
    EXPECT_TRUE(Bytes(shot("found")) == Bytes(shot("paged"))) << "the find stops on slide " << slide;
    EXPECT_TRUE(Bytes(shot("show")) != Bytes(shot("found"))) << "the show is full screen";
    if (slide > 1) {
      EXPECT_TRUE(Bytes(shot("show")) != Bytes(shot("show-paged")));
    }
    EXPECT_TRUE(Bytes(show) == before);
    EXPECT_EQ(Registry(u"ErrorOccurred"), "0");
    EXPECT_EQ(Registry(u"CurrentId"), "0");
  }
}

// The slide show of a binary and of a package presentation, at both screens: the fitted slide
// is fitted to the full screen (never wider than it, so nothing of it is cut off), and leaving
// the show gives back the whole screen as it was before, the task bar's strip included.
TEST_F(LanternsetProgram, TheSlideShowFitsTheScreenAndLeavesItAsItWas) {
  if (!HaveCorpus()) GTEST_SKIP() << "the corpus is absent";
  for (const char* file : {"SampleShow.ppt", "SampleShow.pptx"}) {
    for (const std::string screen : {"480x640", "240x320"}) {
      SCOPED_TRACE(std::string(file) + " " + screen);
      const std::string extension = std::filesystem::path(file).extension().string();
      std::string show = Copy(file, "Deck" + extension);
      auto shot = [&](const std::string& name) { return tmp_.Native(name + "-" + screen + extension + ".png"); };
      std::string err;
      ASSERT_EQ(Run({show},
                    kDeclineAssociation + "expect window Penwickia - Deck\nsnapshot " + shot("before") +
                        "\ncommand 0x8011\nsnapshot " + shot("show") + "\nkey Back\nexpect window Penwickia - Deck\n"
                        "snapshot " + shot("after") + "\nquit\n",
                    &err, screen),
                0)
          << err;
      EXPECT_TRUE(Bytes(shot("before")) == Bytes(shot("after"))) << "the screen after the show differs";
      // The show: the slide's rows down the middle column, against the 4:3 slide the width gives.
      int width = 0, height = 0;
      std::vector<uint8_t> rgb;
      ASSERT_TRUE(ReadPng(shot("show"), &width, &height, &rgb));
      int rows = 0, first = -1;
      for (int y = 0; y < height; ++y) {
        const uint8_t* p = &rgb[(size_t(y) * width + width / 2) * 3];
        const bool margin = p[0] == 156 && p[1] == 154 && p[2] == 181;
        if (!margin) {
          ++rows;
          if (first < 0) first = y;
        }
      }
      EXPECT_EQ(rows, width * 3 / 4) << "the fitted slide is as high as the screen's width gives";
      EXPECT_EQ(first, (height - width * 3 / 4) / 2) << "and centred";
    }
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

// A start without a file on an answered registry that quits at once changes nothing: the
// registry's database and log keep their bytes, and the program's folders hold the same files
// with the same bytes (the session's files are gone again, the template copy is as it was).
TEST_F(LanternsetProgram, AnEmptyStartThatQuitsWritesNothing) {
  const std::string quit = "expect window Penwickia - Presentation\nquit\n";
  std::string err;
  // The first start writes the program's defaults; the association is then answered.
  ASSERT_EQ(Run({}, kDeclineAssociation + quit, &err), 0) << err;
  setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
  ASSERT_EQ(SetProgramFlag(kLanternsetKey, u"AppIsDefFileHandler", 0), 0);
  unsetenv("PENWICK_REGISTRY");
  ASSERT_EQ(Run({}, quit, &err), 0) << err;
  // The shared-memory index of the log is sqlite's own and left out.
  auto state = [this] {
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* name : {"registry.sqlite3", "registry.sqlite3-wal"})
      files.emplace_back(name, std::filesystem::exists(tmp_.Native(name)) ? Bytes(tmp_.Native(name)) : "(none)");
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp_.Native("penwick"), ignored))
      files.emplace_back(entry.path().string(), entry.is_regular_file() ? Bytes(entry.path().string()) : "(folder)");
    std::sort(files.begin(), files.end());
    return files;
  };
  const auto before = state();
  ASSERT_GT(before.size(), 3u);
  ASSERT_FALSE(before[0].second.empty());
  // What the start makes, changes or removes again in the data folders, seen as it happens: the
  // new presentation's file is opened as it stands (only the session's Temp folder is made and
  // removed again).
  const std::string data = tmp_.Native("penwick/Lanternset");
  ASSERT_TRUE(std::filesystem::exists(data + "/Presentation.ppt"));
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  const uint32_t changes = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB;
  ASSERT_GE(inotify_add_watch(watch, tmp_.Native("penwick").c_str(), changes), 0);
  ASSERT_GE(inotify_add_watch(watch, data.c_str(), changes), 0);
  ASSERT_EQ(Run({}, quit, &err), 0) << err;
  std::vector<std::string> touched;
  alignas(inotify_event) char events[16384];
  for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      touched.push_back(event->len > 0 ? std::string(event->name) : std::string("(the folder)"));
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watch);
  ASSERT_FALSE(touched.empty()) << "the watch saw the session folder come and go";
  for (const std::string& name : touched) EXPECT_EQ(name, "Temp") << "touched during the start";
  const auto after = state();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].first, before[i].first);
    EXPECT_TRUE(after[i].second == before[i].second) << before[i].first << " changed";
  }
  const std::string record = Registry(u"CurrentId");
  EXPECT_TRUE(record == "(missing)" || record == "0") << record;
}

// The first screen of a start is painted once, when the open is complete: it is what a full
// refresh and repaint of the same view shows (the zoom command at the view's own level, or a
// repainting caret step) for a corpus file, the first start, a start reusing the new
// presentation and a resumed session.
TEST_F(LanternsetProgram, TheFirstScreenOfEveryStartIsWhatARepaintOfItShows) {
  struct Case {
    const char* name;
    bool with_file;
    const char* before;  // what the script does before its first snapshot
    const char* repaint;  // what shows the same view repainted
    const char* after;    // what it does after the second snapshot
  };
  // In this order: the file is closed unchanged, the typing is left for the resumed start.
  const Case cases[] = {
      {"file", true, "expect window Penwickia - Sample\n", "command 50000\n", ""},
      {"first", false, "expect window Penwickia - Presentation\n", "command 50001\n", ""},
      {"again", false, "expect window Penwickia - Presentation\n", "command 50001\n",
       "key Down\ntype Lamp\n"},
      // A refresh would show the caret's slide at the top, not the kept position: the caret's
      // step there and back repaints it.
      {"resumed", false, "expect window Penwickia - Presentation\n", "key Right\nkey Left\n", ""},
  };
  if (!HaveCorpus()) GTEST_SKIP() << "the corpus is absent";
  const std::string sample = Copy("SampleShow.ppt", "Sample.ppt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string first = tmp_.Native(std::string(c.name) + "-first.png");
    const std::string repainted = tmp_.Native(std::string(c.name) + "-repainted.png");
    std::string err;
    ASSERT_EQ(Run(c.with_file ? std::vector<std::string>{sample} : std::vector<std::string>{},
                  kDeclineAssociation + c.before + "snapshot " + first + "\n" + c.repaint +
                      "snapshot " + repainted + "\n" + c.after + "quit\n",
                  &err),
              0)
        << err;
    EXPECT_TRUE(Bytes(first) == Bytes(repainted)) << first << " and " << repainted << " differ";
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(ReadPng(first, &width, &height, &rgb));
    ASSERT_EQ(width, 480);
    // Dark pixels in the client area, left of the scroll bar: the text and slide drawn.
    size_t dark = 0;
    for (int y = 56; y < 580; ++y) {
      for (int x = 0; x < 460; ++x) {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        dark += p[0] < 128 && p[1] < 128 && p[2] < 128 ? 1 : 0;
      }
    }
    EXPECT_GT(dark, 1000u);
  }
  EXPECT_TRUE(Bytes(tmp_.Native("resumed-first.png")) != Bytes(tmp_.Native("again-first.png")))
      << "the resumed start shows the typing";
}

// An outline start draws its own numbers in UTF-16, as the model's text is: no code-page
// converter is loaded for them (the C library's CP1252 module and its UTF-16 partner).
TEST_F(LanternsetProgram, AnOutlineStartLoadsNoCodePageConverter) {
  std::string err;
  ASSERT_EQ(Run({}, kDeclineAssociation + "expect window Penwickia - Presentation\nquit\n", &err), 0)
      << err;
  const std::string shown = tmp_.Native("shown.png");
  const std::string go = tmp_.Native("go");
  pid_t pid = Start({}, kDeclineAssociation + "expect window Penwickia - Presentation\nsnapshot " +
                            shown + "\nwait file within 60000 " + go + "\nquit\n",
                    "maps");
  ASSERT_NE(pid, 0);
  ASSERT_TRUE(WaitForFile(shown));
  const std::string maps = Bytes("/proc/" + std::to_string(pid) + "/maps");
  std::ofstream(go) << "go";
  EXPECT_EQ(WaitForExit(pid), 0);
  ASSERT_NE(maps.find("libQrnPlatformLib"), std::string::npos) << "the program's own maps";
  EXPECT_EQ(maps.find("/gconv/"), std::string::npos) << maps;
}

// A new presentation's record is stored at its first change, not at its open: killed after a
// slide command or after a typed word, the next start recovers the new presentation as it was
// shown.
TEST_F(LanternsetProgram, KilledAfterAnEditOfANewPresentationRecoversIt) {
  // Both screens are the outline view reached from the slide view (the view button cycles slide,
  // notes, outline): the recovered presentation opens in the slide view.
  struct Case {
    const char* name;
    std::string edit;
    std::string view;
  };
  const Case cases[] = {
      {"slide", "command 0xB052\ncommand 0xB0C4\ncommand 0xB0C4\ncommand 0xB0C4\n", "command 0xB0C4\ncommand 0xB0C4\n"},
      {"typed", "type Wazoq \nkey Left\n", "command 0xB0C4\ncommand 0xB0C4\n"},
  };
  const std::string window = "expect window Penwickia - Presentation\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(tmp_.Native("penwick"));
    std::filesystem::remove(tmp_.Native("registry.sqlite3"));
    std::filesystem::remove(tmp_.Native("registry.sqlite3-wal"));
    std::filesystem::remove(tmp_.Native("registry.sqlite3-shm"));
    const std::string edited = tmp_.Native(std::string(c.name) + "-edited.png");
    const std::string recovered = tmp_.Native(std::string(c.name) + "-recovered.png");
    pid_t running = Start({}, kDeclineAssociation + window + c.edit + "snapshot " + edited + "\n", c.name);
    ASSERT_NE(running, 0);
    const bool reached = WaitForFile(edited);
    kill(running, SIGKILL);
    WaitForExit(running);
    ASSERT_TRUE(reached);
    EXPECT_NE(Registry(u"CurrentId"), "0");
    EXPECT_NE(Registry(u"CurrentId"), "(missing)");
    EXPECT_NE(Registry(u"CurrentPath").find("Presentation.ppt"), std::string::npos);
    std::string err;
    ASSERT_EQ(Run({}, kDeclineAssociation + "expect window Recover Presentation\nanswer ok\n" + window +
                          c.view + "snapshot " + recovered + "\nquit\n",
                  &err),
              0)
        << err;
    EXPECT_TRUE(Bytes(recovered) == Bytes(edited)) << "the recovery shows the edited presentation";
  }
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

// Save writes the duplicated slide into the file itself; Save As writes a new file that becomes
// the document (title and record); LibreOffice reads both with their slides.  A read-only file
// goes to the save-as dialog after the message 351/355 and stays as it was.
TEST_F(LanternsetProgram, SaveAndSaveAsWriteWholePresentations) {
  if (!HaveCorpus()) GTEST_SKIP() << "the corpus is absent";
  std::string show = Copy("SampleShow.ppt", "Sample.ppt");
  std::filesystem::permissions(show, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  std::filesystem::create_directories(tmp_.Native("Documents"));
  std::string err;
  ASSERT_EQ(RunOnScript(tmp_, QRN_LANTERNSET, {show},
                        kDeclineAssociation +
                            "key PadDown\ncommand 0xB052\ncommand 0xE103\nexpect window Penwickia - Sample\n"
                            "command 0xB051\ncommand 0xE104\ntype Copy\nanswer 40005\nexpect window Penwickia - Copy\nquit\n",
                        {"XDG_DOCUMENTS_DIR=" + tmp_.Native("Documents")}, &err),
            0)
      << err;
  std::string copy = tmp_.Native("Documents/Copy.ppt");
  ASSERT_TRUE(std::filesystem::exists(copy));
  EXPECT_EQ(Registry(u"CurrentId"), "0");
  EXPECT_NE(Bytes(show), Bytes(kCorpus + "SampleShow.ppt"));
  if (std::system("command -v soffice >/dev/null && command -v pdfinfo >/dev/null") != 0)
    GTEST_SKIP() << "LibreOffice or poppler is not installed: the saved files are not read back";
  struct Expected {
    std::string file;
    int pages;
  };
  for (const Expected& e : {Expected{show, 3}, Expected{copy, 4}}) {
    std::string pdf_dir = tmp_.Native("pdf");
    std::string command = "HOME=" + tmp_.Native() + " timeout 180 soffice --headless --convert-to pdf --outdir '" +
                          pdf_dir + "' '" + e.file + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << e.file;
    std::string pdf = pdf_dir + "/" + std::filesystem::path(e.file).stem().string() + ".pdf";
    std::string info = tmp_.Native("info.txt");
    ASSERT_EQ(std::system(("pdfinfo '" + pdf + "' >'" + info + "'; pdftotext '" + pdf + "' '" + info + ".txt'").c_str()), 0);
    EXPECT_NE(Bytes(info).find("Pages:           " + std::to_string(e.pages)), std::string::npos) << Bytes(info);
    std::string text = Bytes(info + ".txt");
    EXPECT_NE(text.find("Title of the first slide"), std::string::npos);
    // The duplicated second slide is there twice.
    size_t first = text.find("This is the second slide");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(text.find("This is the second slide", first + 1), std::string::npos) << text;
  }
}

// The slide-order dialog: the last slide moved to the top (a second move-up on the first row
// does nothing), Done and Save: LibreOffice reads the former last slide first.  Moved and then
// cancelled, the presentation stays as it was and nothing waits to be saved.
TEST_F(LanternsetProgram, SlideOrderDialogMovesTheLastSlideFirst) {
  if (!HaveCorpus()) GTEST_SKIP() << "the corpus is absent";
  std::string cancelled = Copy("SampleShow.ppt", "Kept.ppt");
  std::string err;
  ASSERT_EQ(Run({cancelled},
                kDeclineAssociation +
                    "expect window Penwickia - Kept\ncommand 0xB04E\nexpect window Slide Order\n"
                    "command 143\ncommand 0x9C47\nexpect window Penwickia - Kept\nquit\n",
                &err),
            0)
      << err;
  EXPECT_TRUE(Bytes(cancelled) == Bytes(kCorpus + "SampleShow.ppt"));
  EXPECT_EQ(Registry(u"CurrentId"), "0");

  std::string show = Copy("SampleShow.ppt", "Order.ppt");
  std::filesystem::permissions(show, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  ASSERT_EQ(Run({show},
                kDeclineAssociation +
                    "expect window Penwickia - Order\ncommand 50101\ncommand 0xB04E\n"
                    "expect window Slide Order\ncommand 142\ncommand 142\ncommand 0x9C45\n"
                    "expect window Penwickia - Order\ncommand 0xE103\nexpect window Penwickia - Order\nquit\n",
                &err),
            0)
      << err;
  EXPECT_EQ(err.find("ERROR: AddressSanitizer"), std::string::npos) << err;
  ASSERT_NE(Bytes(show), Bytes(kCorpus + "SampleShow.ppt"));
  if (std::system("command -v soffice >/dev/null && command -v pdftotext >/dev/null") != 0)
    GTEST_SKIP() << "LibreOffice or poppler is not installed: the saved file is not read back";
  std::string pdf_dir = tmp_.Native("pdf");
  std::string command = "HOME=" + tmp_.Native() + " timeout 180 soffice --headless --convert-to pdf --outdir '" +
                        pdf_dir + "' '" + show + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string text_file = tmp_.Native("order.txt");
  ASSERT_EQ(std::system(("pdftotext '" + pdf_dir + "/Order.pdf' '" + text_file + "'").c_str()), 0);
  std::string text = Bytes(text_file);
  size_t second = text.find("This is the second slide");
  size_t first = text.find("Title of the first slide");
  ASSERT_NE(second, std::string::npos) << text;
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_LT(second, first) << text;
}

// Find and Replace All from the find dialog: the count message ("Replace") is answered, the
// presentation saved, and LibreOffice reads the replacement wherever the text stood.
TEST_F(LanternsetProgram, ReplaceAllShowsTheCountAndSavesTheReplacements) {
  if (!HaveCorpus()) GTEST_SKIP() << "the corpus is absent";
  std::string show = Copy("37625.ppt", "Replaced.ppt");
  std::filesystem::permissions(show, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  std::string err;
  ASSERT_EQ(Run({show},
                kDeclineAssociation +
                    "expect window Penwickia - Replaced\ncommand 0x9C91\nexpect window Find\n"
                    "type CDM\nkey Tab\ntype XQZ\nanswer 0xB099\nexpect window Replace\nanswer ok\n"
                    "expect window Penwickia - Replaced\ncommand 0xE103\nexpect window Penwickia - Replaced\nquit\n",
                &err),
            0)
      << err;
  EXPECT_EQ(err.find("ERROR: AddressSanitizer"), std::string::npos) << err;
  if (std::system("command -v soffice >/dev/null && command -v pdftotext >/dev/null") != 0)
    GTEST_SKIP() << "LibreOffice or poppler is not installed: the saved file is not read back";
  std::string pdf_dir = tmp_.Native("pdf");
  std::string command = "HOME=" + tmp_.Native() + " timeout 180 soffice --headless --convert-to pdf --outdir '" +
                        pdf_dir + "' '" + show + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string text_file = tmp_.Native("replaced.txt");
  ASSERT_EQ(std::system(("pdftotext '" + pdf_dir + "/Replaced.pdf' '" + text_file + "'").c_str()), 0);
  std::string text = Bytes(text_file);
  int replaced = 0;
  for (size_t at = text.find("XQZ"); at != std::string::npos; at = text.find("XQZ", at + 1)) ++replaced;
  EXPECT_GE(replaced, 3) << text;
  EXPECT_EQ(text.find("CDM project"), std::string::npos) << text;
}

// The text views on a .ppt through the whole program: the notes view (the view button from the
// slide view), typing, Enter and Backspace in the notes, an input-method composition, scrolled
// on into the next slide; then the
// outline view, typing at the caret in the first title, Enter there (a line break) and in a body
// (a paragraph), Backspace across the new paragraph; Save.  LibreOffice's reading of the saved
// file (its .odp) holds the typed notes and titles; snapshots of both views differ from the
// slide view's.
TEST_F(LanternsetProgram, TypingInTheNotesAndOutlineViewsIsSaved) {
  if (!HaveCorpus()) GTEST_SKIP() << "the corpus is absent";
  std::string show = Copy("37625.ppt", "Typed.ppt");
  std::filesystem::permissions(show, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  auto shot = [&](const std::string& name) { return tmp_.Native(name + ".png"); };
  const std::string window = "expect window Penwickia - Typed\n";
  std::string script = kDeclineAssociation + window + "snapshot " + shot("slide") + "\n";
  script += "command 0xB0C4\n" + window + "snapshot " + shot("notes") + "\n";
  script += "type Lantern note\nkey Enter\ntype second linex\nkey Backspace\n";
  // The input method: each composition replaces the one before, its result replaces the last.
  script += "key Enter\ncompose start\ncompose text ka\ncompose text kan\ncompose end kanji\n";
  for (int i = 0; i < 40; ++i) script += "key Down\n";
  script += "command 0xB0C4\n" + window + "snapshot " + shot("outline") + "\n";
  script += "command 50100\ntype Zq\nkey Enter\ntype Title two\n";
  script += "command 0xE103\n" + window + "quit\n";
  std::string err;
  ASSERT_EQ(Run({show}, script, &err), 0) << err;
  EXPECT_EQ(err.find("ERROR: AddressSanitizer"), std::string::npos) << err;
  EXPECT_TRUE(Bytes(shot("notes")) != Bytes(shot("slide")));
  EXPECT_TRUE(Bytes(shot("outline")) != Bytes(shot("notes")));
  if (std::system("command -v soffice >/dev/null") != 0) GTEST_SKIP() << "LibreOffice is not installed";
  std::string out_dir = tmp_.Native("odp");
  std::string command = "HOME=" + tmp_.Native() + " timeout 180 soffice --headless --convert-to odp --outdir '" +
                        out_dir + "' '" + show + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string text = OdpText(out_dir + "/Typed.odp", tmp_.Native("odp.txt"));
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.find("Lantern note"), std::string::npos);
  EXPECT_NE(text.find("second line"), std::string::npos);
  EXPECT_EQ(text.find("second linex"), std::string::npos) << "Backspace took the x back";
  EXPECT_NE(text.find("kanji"), std::string::npos);
  EXPECT_EQ(text.find("kakan"), std::string::npos);
  EXPECT_EQ(text.find("kankanji"), std::string::npos);
  EXPECT_NE(text.find("Zq"), std::string::npos);
  EXPECT_NE(text.find("Title two"), std::string::npos);
}

// Every command of the main menu and the soft keys, tried
// once on an open presentation: each is served (the next line finds the window again) and the
// program ends normally.  Questions and dialogs are answered.
TEST_F(LanternsetProgram, EveryCommandIsServed) {
  if (!HaveCorpus()) GTEST_SKIP() << "the corpus is absent";
  std::string show = Copy("SampleShow.ppt", "Sample.ppt");
  std::filesystem::permissions(show, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  const std::string window = "expect window Penwickia - Sample\n";
  std::string script = kDeclineAssociation;
  for (const char* command :
       {"50000", "50001", "50002", "50003", "50004", "50005", "50006", "50007", "50008", "50100", "50101",
        "50102", "0x800C", "0x800C", "0x8010", "0x8010", "0x9C62", "0x9C63", "0x9C92", "0x9CBF",
        "0x9CC0", "0xB051", "0xB052", "0xB053", "0xB095", "0xB098", "0xB09A", "0xB09D", "0xB0C4",
        "0xE122", "0xE123", "0xE125", "0xE12B", "0xE12C", "0xE103"}) {
    script += std::string("command ") + command + "\n" + window;
  }
  // The find dialog: a word found, then the find bar's commands.
  script += "command 0x9C91\nexpect window Find\ntype second\nanswer 0xB09B\n" + window;
  script += "command 0xB095\nexpect window Find\nanswer ok\n" + window;  // no second match
  script += "command 0x9C92\n" + window;
  // Replace goes on from the match: the slides are searched, the notes too is asked and declined.
  script += "command 0xB098\nexpect window Find\nanswer cancel\n" + window;
  script += "command 0xB09D\n" + window;
  script += "command 0xB04E\nexpect window Slide Order\ncommand 0x9C47\n" + window;
  script += "command 0xB04F\nexpect window Delete Slide\nanswer ok\n" + window;
  script += "command 0xB0C7\nanswer 40005\n" + window;
  script += "command 0xB0D4\nanswer 40007\n" + window;
  script += "command 0xE104\nanswer 40007\n" + window;
  script += "command 0x9C71\nexpect window Send Document\nanswer ok\n" + window;
  script += "command 0xB0E6\n" + window + "command 0x9C73\n" + window;
  script += "command 0xE101\nexpect window Open\nsoftkey 2\n" + window;
  // Exit after the deleted slide: the close question, answered "close without saving".
  script += "command 0x8004\nanswer 40105\n";
  // The zip program beside this one, which does not ask at its start to take .zip.
  setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
  std::u16string folder = host::DevicePath(std::filesystem::path(QRN_LANTERNSET).parent_path().string());
  ASSERT_EQ(WriteProgramInstallPath(folder.c_str(), kBundlesetKey, u"Bundleset.exe"), 0);
  ASSERT_EQ(SetProgramFlag(kBundlesetKey, u"AppIsDefFileHandler", 0), 0);
  unsetenv("PENWICK_REGISTRY");
  std::string err;
  ASSERT_EQ(Run({show}, script, &err), 0) << err;
  EXPECT_EQ(Registry(u"ErrorOccurred"), "0");
  EXPECT_EQ(Registry(u"CurrentId"), "0");
  // Sent as saved: by mail, zipped by mail and to the Bluetooth outbox.
  int mails = 0;
  for (const auto& entry : std::filesystem::directory_iterator(tmp_.Native("penwick/Outbox/Mail"))) {
    mails += entry.path().extension() == ".eml" ? 1 : 0;
  }
  EXPECT_EQ(mails, 2);
  EXPECT_TRUE(Bytes(tmp_.Native("penwick/Outbox/Bluetooth/Sample.ppt")) == Bytes(show));
}

// Every key of the device's keyboard map pressed once on an open presentation (the menu that
// SoftKey2 opens closed again with Back): each is served, and the program ends normally.
TEST_F(LanternsetProgram, EveryKeyIsServed) {
  if (!HaveCorpus()) GTEST_SKIP() << "the corpus is absent";
  std::string show = Copy("SampleShow.ppt", "Sample.ppt");
  const std::string window = "expect window Penwickia - Sample\n";
  std::string script = kDeclineAssociation;
  std::vector<std::string> keys = {"PadUp", "PadDown", "PadLeft", "PadRight", "Action", "SoftKey1", "SoftKey1",
                                   "SoftKey1", "Back", "Up", "Down", "Left", "Right", "Enter", "Minus", "Equals",
                                   "LeftBracket", "RightBracket", "Semicolon", "Quote", "Grave", "Backslash",
                                   "Comma", "Period", "Slash", "Space", "Backspace", "Tab", "Delete", "Home",
                                   "End", "PageUp", "PageDown", "Shift", "Ctrl", "CapsLock", "CapsLock"};
  for (char c = 'A'; c <= 'Z'; ++c) keys.push_back(std::string(1, c));
  for (char c = '0'; c <= '9'; ++c) keys.push_back(std::string(1, c));
  for (const std::string& key : keys) script += "key " + key + "\n" + window;
  script += "softkey 2\nkey Back\n" + window + "quit\n";
  std::string err;
  ASSERT_EQ(Run({show}, script, &err), 0) << err;
  EXPECT_EQ(Registry(u"ErrorOccurred"), "0");
}

// The slide show of slides without timings: full screen over the menu bar, the pad goes on to
// the next slide, Back ends the show and brings the menu bar back.
TEST_F(LanternsetProgram, SlideShowWaitsForTheKeysAndBackEndsIt) {
  if (!HaveCorpus()) GTEST_SKIP() << "the corpus is absent";
  std::string show = Copy("SampleShow.ppt", "Sample.ppt");
  std::string first = tmp_.Native("show-1.png"), second = tmp_.Native("show-2.png");
  std::string err;
  // The menu bar's colour where it stands, at the screen's bottom.
  const std::string bar = "expect pixel 10 630 214184\n";
  ASSERT_EQ(Run({show}, kDeclineAssociation + bar + "command 0x8011\nsnapshot " + first +
                            "\nkey PadDown\nsnapshot " + second + "\nkey Back\n" + bar + "quit\n",
                &err),
            0)
      << err;
  EXPECT_NE(Bytes(first), Bytes(second));
  // Full screen: the slide's surroundings where the bar was.
  EXPECT_EQ(Run({show}, kDeclineAssociation + "command 0x8011\n" + bar + "quit\n", &err), 3);
}

// A start without a file makes a new presentation of two slides (strings 603, 604, 606, 607);
// Save goes to Save As, the template's copy in the data folder is deleted, and the saved file
// holds the texts.
TEST_F(LanternsetProgram, ANewPresentationIsMadeAndSavedUnderANewName) {
  std::filesystem::create_directories(tmp_.Native("Documents"));
  std::string template_copy = tmp_.Native("penwick/Lanternset/Presentation.ppt");
  std::string first = tmp_.Native("new-1.png");
  std::string err;
  ASSERT_EQ(RunOnScript(tmp_, QRN_LANTERNSET, {},
                        kDeclineAssociation + "expect window Penwickia - Presentation\nsnapshot " + first +
                            "\ncommand 0xE103\ntype Talk\nanswer 40005\nexpect window Penwickia - Talk\nquit\n",
                        {"XDG_DOCUMENTS_DIR=" + tmp_.Native("Documents")}, &err),
            0)
      << err;
  EXPECT_FALSE(std::filesystem::exists(template_copy));
  std::string saved = tmp_.Native("Documents/Talk.ppt");
  ASSERT_TRUE(std::filesystem::exists(saved));
  if (std::system("command -v soffice >/dev/null && command -v pdftotext >/dev/null") != 0)
    GTEST_SKIP() << "LibreOffice or poppler is not installed: the saved file is not read back";
  std::string command = "HOME=" + tmp_.Native() + " timeout 180 soffice --headless --convert-to pdf --outdir '" +
                        tmp_.Native("pdf") + "' '" + saved + "' >/dev/null 2>&1 && pdftotext '" +
                        tmp_.Native("pdf/Talk.pdf") + "' '" + tmp_.Native("talk.txt") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::string text = Bytes(tmp_.Native("talk.txt"));
  for (const char* expected : {"Presentation Title", "Subtitle", "Slide Title", "First point"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << " in " << text;
}

// Killed after ended edits: the next start (without a file, no question of its own) has the
// model ask whether to recover (message 8); OK shows the slides as they were with the edits,
// and the file stays as it was saved.
TEST_F(LanternsetProgram, KilledAfterEditsRecoversThemAtTheNextStart) {
  if (!HaveCorpus()) GTEST_SKIP() << "the corpus is absent";
  std::string show = Copy("SampleShow.ppt", "Sample.ppt");
  std::string before = Bytes(show);
  std::string edited = tmp_.Native("edited.png");
  // The new slide's caret is in its title, which the outline view shows; the view button brings
  // the slide view back.
  pid_t running = Start({show},
                        kDeclineAssociation +
                            "command 0xB052\ncommand 0xB051\ncommand 0xB0C4\nsnapshot " + edited + "\n",
                        "editing");
  ASSERT_NE(running, 0);
  ASSERT_TRUE(WaitForFile(edited));
  kill(running, SIGKILL);
  WaitForExit(running);
  EXPECT_NE(Registry(u"CurrentId"), "0");
  std::string recovered = tmp_.Native("recovered.png");
  std::string err;
  ASSERT_EQ(Run({}, kDeclineAssociation + "expect window Recover Presentation\nanswer ok\nexpect window Penwickia - Sample\n"
                                          "snapshot " + recovered + "\nquit\n",
                &err),
            0)
      << err;
  EXPECT_EQ(Bytes(recovered), Bytes(edited));
  EXPECT_EQ(Bytes(show), before);
}

// Killed (SIGKILL) at seeded points of one script of edits: after an insert, a duplicate, a
// delete, an undo, during a save, after an edit that follows a save.  Each kill waits for the
// point's result on disk (the script's snapshot after the step, or the document file rewritten by
// the save), never for a time.  The next start asks whether to recover (message 8); OK shows the
// presentation, and a Save As of it holds the slides (count and text, as LibreOffice reads them)
// of a run without the kill after the same ended steps.  The document file the kill left is as
// the ended saves wrote it and opens in LibreOffice every time.
TEST_F(LanternsetProgram, KilledAtSeededPointsRecoversEveryEndedStep) {
  if (!HaveCorpus()) GTEST_SKIP() << "the corpus is absent";
  const bool have_office = std::system("command -v soffice >/dev/null && command -v pdfinfo >/dev/null") == 0;
  // The script of edits, one step a line.
  const std::vector<std::string> steps = {
      "key PadDown\n",                        // 0: the second slide
      "command 0xB051\n",                     // 1: a new slide after it
      "command 0xB052\n",                     // 2: the new slide duplicated
      "command 0xB04F\nanswer ok\n",          // 3: the duplicate deleted
      "command 0xE12B\n",                     // 4: the delete undone
      "command 0xE103\n",                     // 5: saved into the file
      "key PadUp\ncommand 0xB052\n",          // 6: the slide before duplicated after the save
  };
  struct Seed {
    int seed;
    size_t ended;      // steps played before the kill
    bool during_save;  // killed as soon as the save has rewritten the file
  };
  const Seed seeds[] = {{11, 2, false}, {23, 3, false}, {37, 4, false},
                        {41, 5, false}, {53, 6, true},  {67, 7, false}};
  std::filesystem::create_directories(tmp_.Native("Documents"));
  const std::vector<std::string> documents = {"XDG_DOCUMENTS_DIR=" + tmp_.Native("Documents")};
  std::vector<std::string> to_count;  // files LibreOffice reads at the end, with the slides expected
  std::vector<std::pair<std::string, std::string>> same_count;
  for (const Seed& s : seeds) {
    const std::string tag = std::to_string(s.seed);
    SCOPED_TRACE("seed " + tag);
    // Each seed starts with no session open: a kept one would ask its question first.
    const std::string open_id = Registry(u"CurrentId");
    ASSERT_TRUE(open_id == "0" || open_id == "(missing)") << "a session of the seed before is still open";
    std::string script = kDeclineAssociation;
    for (size_t i = 0; i < s.ended; ++i) script += steps[i];

    // The run without the kill: the slide shown after the ended steps and a Save As of it.
    // Writable, as a user's own file is (the corpus copy is read-only).
    auto writable = [&] {
      std::string copy = Copy("SampleShow.ppt", "Sample.ppt");
      std::filesystem::permissions(copy, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
      return copy;
    };
    std::string show = writable();
    const std::string expected = tmp_.Native("expected-" + tag + ".png");
    std::string err;
    ASSERT_EQ(RunOnScript(tmp_, QRN_LANTERNSET, {show},
                          script + "snapshot " + expected + "\ncommand 0xE104\ntype Expected" + tag +
                              "\nanswer 40005\nexpect window Penwickia - Expected" + tag + "\nquit\n",
                          documents, &err),
              0)
        << err;
    const std::string saved = Bytes(show);  // the file as the ended steps leave it

    // The killed run, on a fresh copy.
    show = writable();
    const std::string before = Bytes(show);
    const std::string point = tmp_.Native("point-" + tag + ".png");
    pid_t running = Start({show}, s.during_save ? script : script + "snapshot " + point + "\n", "seed" + tag);
    ASSERT_NE(running, 0);
    bool reached = false;
    if (s.during_save) {
      for (int waited = 0; waited < 60000 && !reached; waited += 2) {
        reached = Bytes(show) != before;
        if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    } else {
      reached = WaitForFile(point);
    }
    kill(running, SIGKILL);
    WaitForExit(running);
    ASSERT_TRUE(reached);
    const std::string left = tmp_.Native("Documents/Killed" + tag + ".ppt");
    std::filesystem::copy_file(show, left);
    to_count.push_back(left);
    if (!s.during_save) {
      EXPECT_TRUE(Bytes(show) == saved) << "the file is not as the ended steps saved it";
    }
    EXPECT_NE(Registry(u"CurrentId"), "0");

    const std::string recovered = tmp_.Native("recovered-" + tag + ".png");
    int result = RunOnScript(tmp_, QRN_LANTERNSET, {},
                             kDeclineAssociation + "expect window Recover Presentation\nanswer ok\n"
                                                   "expect window Penwickia - Sample\nsnapshot " + recovered +
                                 "\ncommand 0xE104\ntype Recovered" + tag + "\nanswer 40005\n"
                                 "expect window Penwickia - Recovered" + tag + "\nquit\n",
                             documents, &err);
    if (s.during_save && result == 3 && err.find("line 2: no such window") != std::string::npos) {
      // The kill came after the save had ended: nothing is left to recover, and the file itself
      // holds every ended step, whole.  That start opened the presentation without a question and
      // the failed script step ended it as a kill does: the next start opens it again without a
      // question, and its close ends the session, so the next seed starts from none.
      EXPECT_TRUE(Bytes(show) == saved) << "the save the kill ended is not whole";
      same_count.emplace_back(tmp_.Native("Documents/Expected" + tag + ".ppt"), left);
      ASSERT_EQ(RunOnScript(tmp_, QRN_LANTERNSET, {},
                            kDeclineAssociation + "expect window Penwickia - Sample\nquit\n", documents, &err),
                0)
          << err;
      EXPECT_EQ(Registry(u"CurrentId"), "0");
      continue;
    }
    ASSERT_EQ(result, 0) << err;
    ASSERT_TRUE(std::filesystem::exists(recovered));
    same_count.emplace_back(tmp_.Native("Documents/Expected" + tag + ".ppt"),
                            tmp_.Native("Documents/Recovered" + tag + ".ppt"));
  }
  if (!have_office) GTEST_SKIP() << "LibreOffice or poppler is not installed: the slide counts are not read";
  // One LibreOffice run reads every file: the document each kill left, and both Save As.
  std::string command = "cd '" + tmp_.Native("Documents") + "' && HOME=" + tmp_.Native() +
                        " timeout 300 soffice --headless --convert-to pdf --outdir '" + tmp_.Native("pdf") + "' *.ppt >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto pages = [&](const std::string& ppt) {
    std::string stem = std::filesystem::path(ppt).stem().string();
    std::string out = tmp_.Native("pages-" + stem + ".txt");
    std::string run = "pdfinfo '" + tmp_.Native("pdf/" + stem + ".pdf") + "' 2>/dev/null | sed -n 's/^Pages: *//p' >'" + out + "'";
    int count = -1;
    if (std::system(run.c_str()) == 0) std::ifstream(out) >> count;
    return count;
  };
  for (const std::string& left : to_count) EXPECT_GT(pages(left), 0) << left << " is damaged";
  // The recovered slides are the ones the run without the kill made: as many, with the same text
  // in the same order.
  auto text = [&](const std::string& ppt) {
    std::string stem = std::filesystem::path(ppt).stem().string();
    std::string out = tmp_.Native("text-" + stem + ".txt");
    std::string run = "pdftotext '" + tmp_.Native("pdf/" + stem + ".pdf") + "' '" + out + "' 2>/dev/null";
    return std::system(run.c_str()) == 0 ? Bytes(out) : std::string();
  };
  for (const auto& [expected, recovered] : same_count) {
    int want = pages(expected);
    EXPECT_GT(want, 0) << expected;
    EXPECT_EQ(pages(recovered), want) << recovered;
    std::string want_text = text(expected);
    EXPECT_NE(want_text.find("Title of the first slide"), std::string::npos) << expected;
    EXPECT_TRUE(text(recovered) == want_text) << recovered << " against " << expected;
  }
}

// Killed (SIGKILL) while typing in each text view of a .ppt: words typed on the third slide, each
// step ended by a caret move.  The kill waits for the session's change journal to grow past the
// last ended step (and for the script's snapshot after it), never for a time.  The next start asks
// whether to recover (message 8); OK shows the caret's slide, as a fresh start of the recovered
// and saved file paged to that slide shows it, and LibreOffice's reading of the saved file holds
// every ended word.
TEST_F(LanternsetProgram, KilledWhileTypingInATextViewRecoversEveryEndedWord) {
  if (!HaveCorpus()) GTEST_SKIP() << "the corpus is absent";
  struct Case {
    const char* view;
    std::string enter;  // from the slide view on the third slide into the text view's caret
  };
  const Case cases[] = {
      {"notes", "command 0xB0C4\n"},
      {"outline", "command 0xB0C4\ncommand 0xB0C4\ncommand 50102\n"},
  };
  const std::vector<std::string> words = {"Wazoq", "Kelvirt", "Plumbex"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    std::filesystem::remove_all(tmp_.Native("penwick"));
    const std::string name = std::string("Kill") + c.view;
    std::string show = Copy("37625.ppt", name + ".ppt");
    std::filesystem::permissions(show, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    const std::string window = "expect window Penwickia - " + name + "\n";
    auto shot = [&](const std::string& what) { return tmp_.Native(std::string(c.view) + "-" + what + ".png"); };
    auto journal = [&] {
      uintmax_t size = 0;
      for (const auto& [file, bytes] : SessionFiles()) {
        if (file.find("RecordChanges") != std::string::npos) size = bytes;
      }
      return size;
    };
    // Each word is followed by a caret move that ends its step; a snapshot marks the end of each.
    std::string script = kDeclineAssociation + window + "key PadDown\nkey PadDown\n" + c.enter + window;
    for (size_t i = 0; i < words.size(); ++i)
      script += "type " + words[i] + " \nkey Left\nsnapshot " + shot("step" + std::to_string(i)) + "\n";
    pid_t running = Start({show}, script, name);
    ASSERT_NE(running, 0);
    // The journal grows with each ended step: the kill comes once it has grown past the last one.
    bool reached = WaitForFile(shot("step0"));
    const uintmax_t first = reached ? journal() : 0;
    reached = reached && WaitForFile(shot("step" + std::to_string(words.size() - 1)));
    uintmax_t last = 0;
    for (int waited = 0; reached && waited < 60000; waited += 20) {
      last = journal();
      if (last > first) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(running, SIGKILL);
    WaitForExit(running);
    ASSERT_TRUE(reached);
    EXPECT_GT(first, 0u) << "the first ended step is journalled";
    EXPECT_GT(last, first) << "the later ended steps are journalled";
    EXPECT_NE(Registry(u"CurrentId"), "0");
    EXPECT_TRUE(Bytes(show) == Bytes(kCorpus + "37625.ppt")) << "the kill left the file as it was";

    std::string err;
    ASSERT_EQ(Run({}, kDeclineAssociation + "expect window Recover Presentation\nanswer ok\n" + window +
                          "snapshot " + shot("recovered") + "\ncommand 0xE103\n" + window + "quit\n",
                  &err),
              0)
        << err;
    EXPECT_EQ(err.find("ERROR: AddressSanitizer"), std::string::npos) << err;
    // The saved file opened afresh and paged to the third slide: the screen the recovery showed.
    ASSERT_EQ(Run({show}, kDeclineAssociation + window + "key PadDown\nkey PadDown\nsnapshot " + shot("third") +
                              "\nquit\n",
                  &err),
              0)
        << err;
    EXPECT_TRUE(Bytes(shot("recovered")) == Bytes(shot("third"))) << "the recovery shows the caret's slide";
    if (std::system("command -v soffice >/dev/null") != 0) GTEST_SKIP() << "LibreOffice is not installed";
    std::string out_dir = tmp_.Native("odp");
    std::string command = "HOME=" + tmp_.Native() + " timeout 180 soffice --headless --convert-to odp --outdir '" +
                          out_dir + "' '" + show + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string text = OdpText(out_dir + "/" + name + ".odp", tmp_.Native("odp.txt"));
    for (const std::string& word : words) EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
  }
}

// An exit with an edit, the text view scrolled on to a later slide: the next start resumes the
// session in that view at that position (its screen equals the one before the exit).
TEST_F(LanternsetProgram, ATextViewsPositionIsKeptAtExitAndResumed) {
  if (!HaveCorpus()) GTEST_SKIP() << "the corpus is absent";
  struct Case {
    const char* view;
    std::string enter;   // from the slide view into the text view, on the first slide
    std::string scroll;  // after a word typed there: on into later slides
    int times;
  };
  const Case cases[] = {
      // The pad pages the notes and runs on into the next slide where they end: the 15th page
      // stops inside slide 14's long notes, scrolled down from their start.
      {"notes", "command 0xB0C4\n", "key PadDown\n", 15},
      // The caret moved down through the outline, the pane following it.
      {"outline", "command 0xB0C4\ncommand 0xB0C4\n", "key Down\n", 40},
      // The same at the outline's first zoom level (150%), which the next start takes back.
      {"zoomed", "command 0xB0C4\ncommand 0xB0C4\ncommand 50000\n", "key Down\n", 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view);
    // Each case starts afresh: the session the case before kept goes with the registry.
    std::filesystem::remove_all(tmp_.Native("penwick"));
    for (const char* file : {"registry.sqlite3", "registry.sqlite3-wal", "registry.sqlite3-shm"})
      std::filesystem::remove(tmp_.Native(file));
    const std::string name = std::string("Kept") + c.view;
    std::string show = Copy("37625.ppt", name + ".ppt");
    const std::string window = "expect window Penwickia - " + name + "\n";
    auto shot = [&](const std::string& what) { return tmp_.Native(std::string(c.view) + "-" + what + ".png"); };
    auto repeat = [](const std::string& line, int times) {
      std::string lines;
      for (int i = 0; i < times; ++i) lines += line;
      return lines;
    };
    std::string err;
    ASSERT_EQ(Run({show}, kDeclineAssociation + window + c.enter + "snapshot " + shot("top") + "\ntype Zedfor\n" +
                              repeat(c.scroll, c.times) + window + "snapshot " + shot("before") + "\nquit\n",
                  &err),
              0)
        << err;
    EXPECT_NE(Registry(u"CurrentId"), "0") << "the edit keeps the session";
    ASSERT_EQ(Run({}, kDeclineAssociation + window + "snapshot " + shot("after") + "\nquit\n", &err), 0) << err;
    EXPECT_EQ(err.find("ERROR: AddressSanitizer"), std::string::npos) << err;
    ASSERT_TRUE(std::filesystem::exists(shot("before")) && std::filesystem::exists(shot("after")));
    EXPECT_TRUE(Bytes(shot("before")) != Bytes(shot("top"))) << "the view was scrolled";
    EXPECT_TRUE(Bytes(shot("after")) == Bytes(shot("before"))) << "the resumed view is where it was left";
  }
}

// A file changed between the kept session and the next start: the model asks (message 9);
// Cancel opens nothing and leaves the file as it now is.
TEST_F(LanternsetProgram, AFileChangedMeanwhileIsAskedAboutAndLeftAlone) {
  if (!HaveCorpus()) GTEST_SKIP() << "the corpus is absent";
  std::string show = Copy("SampleShow.ppt", "Sample.ppt");
  std::string err;
  ASSERT_EQ(Run({show}, kDeclineAssociation + "command 0xB052\nquit\n", &err), 0) << err;
  Copy("basic_test_ppt_file.ppt", "Sample.ppt");
  std::string now = Bytes(show);
  ASSERT_EQ(Run({}, kDeclineAssociation + "expect window Recover Presentation\nanswer cancel\n"
                                          "expect window Penwickia\nquit\n",
                &err),
            0)
      << err;
  EXPECT_EQ(Bytes(show), now);
}

// A changed presentation on a storage card taken out: the session is kept, the program asks
// until the card is back (OK with the card still out asks again), then resumes the edits.  The
// card goes and comes back while the script waits for it: the test moves it as soon as the script's
// snapshot says the step before is done.  An unchanged one ends the program.
TEST_F(LanternsetProgram, ARemovedCardKeepsAChangedPresentationUntilItIsBack) {
  if (!HaveCorpus()) GTEST_SKIP() << "the corpus is absent";
  const std::string card = tmp_.Native("card");
  std::filesystem::create_directory(card);
  std::filesystem::copy_file(kCorpus + "SampleShow.ppt", card + "/Sample.ppt");
  std::string before = Bytes(card + "/Sample.ppt");
  std::string err;
  int result = -9;
  std::thread running([&] {
    result = Run({card + "/Sample.ppt"},
                 kDeclineAssociation + "command 0xB052\nsnapshot " + tmp_.Native("ready.png") +
                     "\nwait gone " + card + "\ndevice card-removed\nexpect window Close\nanswer ok\nexpect window Close\nsnapshot " +
                     tmp_.Native("asked.png") + "\nwait file " + card + "\nanswer ok\nexpect window Penwickia - Sample\nquit\n",
                 &err);
  });
  bool ready = WaitForFile(tmp_.Native("ready.png"));
  if (ready) std::filesystem::rename(card, card + "-out");
  bool asked = ready && WaitForFile(tmp_.Native("asked.png"));
  if (asked) std::filesystem::rename(card + "-out", card);
  running.join();
  ASSERT_TRUE(ready && asked) << err;
  EXPECT_EQ(result, 0) << err;
  EXPECT_NE(Registry(u"CurrentId"), "0");
  EXPECT_EQ(Bytes(card + "/Sample.ppt"), before);

  // Unchanged (the kept session declined at the start): the card's removal ends the program,
  // with no session kept.
  std::filesystem::remove(tmp_.Native("ready.png"));
  std::thread second([&] {
    result = Run({card + "/Sample.ppt"}, kDeclineAssociation + "expect window Resume\nanswer cancel\nsnapshot " +
                                             tmp_.Native("ready.png") + "\nwait gone " + card + "\ndevice card-removed\n",
                 &err);
  });
  ready = WaitForFile(tmp_.Native("ready.png"));
  if (ready) std::filesystem::rename(card, card + "-out");
  second.join();
  ASSERT_TRUE(ready);
  EXPECT_EQ(result, 0) << err;
  EXPECT_EQ(Registry(u"CurrentId"), "0");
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

  // The killed program's session and registry go: the three starts begin afresh.
  std::filesystem::remove_all(tmp_.Native("penwick"));
  for (const char* name : {"registry.sqlite3", "registry.sqlite3-wal", "registry.sqlite3-shm"})
    std::filesystem::remove(tmp_.Native(name));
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
