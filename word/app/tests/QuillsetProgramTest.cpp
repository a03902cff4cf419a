// The program Quillset end to end, headless on input scripts (PENWICK_INPUT): a corpus .doc
// paged through, tapped and typed into at both screens; a normal exit that keeps the session
// and a start that resumes it; a kill while typing and the start after it; a second start
// handing its file over; refused kinds; plain text typed into and saved with its own breaks.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <unistd.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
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
#include "host/tests/TempFolder.h"
#include "word/app/tests/ProgramOutput.h"

namespace {

const std::string kCorpus = std::string(QRN_SOURCE_DIR) + "/../shared/corpus/";
// Every start asks first whether the program is to open Word documents and text files.
const std::string kDeclineAssociations = "answer cancel\nanswer cancel\n";

// The device path of a host file, as the registry holds it (ASCII paths).
std::string DeviceText(const std::string& path) {
  std::u16string wide = host::DevicePath(path);
  return std::string(wide.begin(), wide.end());
}

// A screen, where the vertical bar's track ends above the menu bar, and how many page steps
// reach the end of Bug47958.doc there.
struct Screen {
  const char* size;
  int width, height;
  int track_end;
  int pages;
};
constexpr Screen kScreens[] = {{"480x640", 480, 640, 577, 80}, {"240x320", 240, 320, 282, 60}};
// The colour of the scroll bar's thumb.
constexpr const char* kThumb = "848284";

class QuillsetProgram : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(tmp_.Ok()); }

  int Run(const std::vector<std::string>& args, const std::string& script, std::string* err = nullptr,
          const std::string& screen = "480x640") {
    return RunOnScript(tmp_, QRN_QUILLSET, args, kDeclineAssociations + script,
                       {"PENWICK_SCREEN=" + screen, "XDG_DOCUMENTS_DIR=" + tmp_.Native("Documents")},
                       err);
  }
  // Starts the program on a script that ends without quit: its process id (0 on failure).
  pid_t Start(const std::vector<std::string>& args, const std::string& script) {
    std::ofstream(tmp_.Native("running.txt")) << kDeclineAssociations << script;
    std::vector<std::string> env = {
        "PENWICK_INPUT=" + tmp_.Native("running.txt"), "PENWICK_RUNTIME_DIR=" + tmp_.Native(),
        "PENWICK_HEADLESS=1", "PENWICK_REGISTRY=" + tmp_.Native("registry.sqlite3"),
        "XDG_DATA_HOME=" + tmp_.Native(), "XDG_DOCUMENTS_DIR=" + tmp_.Native("Documents")};
    for (char** e = environ; *e; ++e) {
      std::string entry(*e);
      if (entry.rfind("PENWICK_", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 &&
          entry.rfind("XDG_DATA_HOME=", 0) != 0 && entry.rfind("XDG_DOCUMENTS_DIR=", 0) != 0)
        env.push_back(entry);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {QRN_QUILLSET};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, tmp_.Native("started-stderr.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int spawned = posix_spawn(&pid, QRN_QUILLSET, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : 0;
  }
  // Starts the program on the script, then its snapshot typed.png and the tail (a step left
  // unended), and kills it (SIGKILL) once the snapshot is written: whether it was.
  bool KilledAfterSnapshot(const std::vector<std::string>& args, const std::string& script, const std::string& tail) {
    pid_t running = Start(args, script + "snapshot " + tmp_.Native("typed.png") + "\n" + tail);
    if (running == 0) return false;
    const bool reached = WaitForFile(tmp_.Native("typed.png"));
    kill(running, SIGKILL);
    int status = 0;
    waitpid(running, &status, 0);
    return reached;
  }
  // Waits (up to 60 s) until the file exists: the script's mark that a step is done.
  static bool WaitForFile(const std::string& path) {
    for (int waited = 0; waited < 60000; waited += 20) {
      if (std::filesystem::exists(path)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  std::string Registry(const std::u16string& name) {
    setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
    WCHAR text[260] = {};
    DWORD number = 0;
    std::string value = "(missing)";
    if (ReadRegistryText(HKEY_CURRENT_USER, kQuillsetKey, name.c_str(), text, 260) == 0) {
      std::u16string wide = text;
      value = std::string(wide.begin(), wide.end());
    } else if (ReadRegistryDword(HKEY_CURRENT_USER, kQuillsetKey, name.c_str(), &number) == 0) {
      value = std::to_string(number);
    }
    unsetenv("PENWICK_REGISTRY");
    return value;
  }
  void ClearSessionRecord() {
    setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
    WriteRegistryDword(HKEY_CURRENT_USER, kQuillsetKey, u"CurrentId", 0, true);
    WriteRegistryText(HKEY_CURRENT_USER, kQuillsetKey, u"CurrentPath", u"", true);
    unsetenv("PENWICK_REGISTRY");
  }
  std::string SessionFolder() const { return tmp_.Native("penwick/Quillset/Temp"); }
  size_t SessionFiles() const {
    size_t n = 0;
    if (!std::filesystem::exists(SessionFolder())) return 0;
    for (auto& entry : std::filesystem::directory_iterator(SessionFolder())) n += entry.is_regular_file();
    return n;
  }
  static std::string Bytes(const std::string& path) { return FileBytes(path); }
  std::string CopyOfCorpus(const std::string& name, const std::string& as) {
    std::string copy = tmp_.Native(as);
    std::filesystem::copy_file(kCorpus + name, copy, std::filesystem::copy_options::overwrite_existing);
    // The corpus is read-only, and a read-only file opens read-only.
    std::filesystem::permissions(copy, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    return copy;
  }

  TempFolder tmp_;
};

// Paged to the end through the scroll bar, tapped and typed into, closed: the changed session
// is kept (record and session files), and the next start without a file resumes it unasked.
TEST_F(QuillsetProgram, CorpusDocumentPagedTypedClosedAndResumedAtBothScreens) {
  if (!std::filesystem::exists(kCorpus + "document/Bug47958.doc")) GTEST_SKIP() << "the corpus is absent";
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.size);
    std::string doc = CopyOfCorpus("document/Bug47958.doc", "Bug47958.doc");
    std::string pages;
    // The vertical bar lies along the window's right edge; its track below the thumb pages
    // down, and a tap on the thumb does nothing: the thumb ends at the track's end.
    const std::string bar_x = std::to_string(screen.width - 4);
    for (int i = 0; i < screen.pages; ++i) pages += "tap " + bar_x + " " + std::to_string(screen.track_end - 2) + "\n";
    std::string err;
    ASSERT_EQ(Run({doc},
                  "expect window Penwickia - Bug47958\n" + pages + "expect pixel " + bar_x + " " +
                      std::to_string(screen.track_end - 8) + " " + kThumb + "\ntap 2 " +
                      std::to_string(screen.height / 3) + "\ntype Typed\nkey Left Up PadDown Right\nquit\n",
                  &err, screen.size),
              0)
        << err;
    EXPECT_NE(Registry(u"CurrentId"), "0");
    EXPECT_EQ(Registry(u"CurrentPath"), DeviceText(doc));
    EXPECT_GT(SessionFiles(), 0u);
    // The document itself is untouched until it is saved.
    EXPECT_EQ(Bytes(doc), Bytes(kCorpus + "document/Bug47958.doc"));
    std::string id = Registry(u"CurrentId");
    ASSERT_EQ(Run({}, "expect window Penwickia - Bug47958\nsnapshot " + tmp_.Native("resumed.png") + "\nquit\n",
                  &err, screen.size),
              0)
        << err;
    // Still changed and not saved: the same session is kept again.
    EXPECT_EQ(Registry(u"CurrentId"), id);
    std::filesystem::remove_all(SessionFolder());
    setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
    WriteRegistryDword(HKEY_CURRENT_USER, kQuillsetKey, u"CurrentId", 0, true);
    unsetenv("PENWICK_REGISTRY");
  }
}

// The horizontal bar's track pages sideways, not down: a tap right of its thumb moves the thumb
// right and leaves the vertical thumb at the top; a tap left of it moves back.
TEST_F(QuillsetProgram, TheHorizontalBarsTrackPagesSideways) {
  std::string doc = tmp_.Native("wide.doc");
  std::filesystem::copy_file(std::string(QRN_SOURCE_DIR) + "/word/layout/tests/data/tables_wide.doc", doc);
  std::filesystem::permissions(doc, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  // At 480x640 the horizontal bar runs along the pane's foot, its thumb at the left; the
  // vertical bar's thumb stands at the top of its track.
  const std::string track = "D6D3CE", h_thumb = "expect pixel 10 582 ", v_thumb = "expect pixel 476 56 ";
  std::string err;
  ASSERT_EQ(Run({doc}, "expect window Penwickia - wide\n" + h_thumb + kThumb + "\n" + v_thumb + kThumb +
                           "\ntap 400 582\n" + h_thumb + track + "\n" + v_thumb + kThumb + "\ntap 4 582\n" +
                           h_thumb + kThumb + "\n" + v_thumb + kThumb + "\nquit\n",
                &err),
            0)
      << err;
}

// The device asks the program to go away (WM_HIBERNATE): a changed document keeps its session
// and the program ends; an unchanged one is closed.
TEST_F(QuillsetProgram, HibernateKeepsAChangedSessionAndEnds) {
  std::string text = tmp_.Native("sleep.txt");
  std::ofstream(text, std::ios::binary) << "alpha\n";
  std::string err;
  ASSERT_EQ(Run({text}, "expect window Penwickia - sleep\ndevice hibernate\nexpect window Never Shown\n", &err), 0)
      << err;
  EXPECT_EQ(Registry(u"CurrentId"), "0");
  ASSERT_EQ(Run({text}, "expect window Penwickia - sleep\ntype Z\ndevice hibernate\nexpect window Never Shown\n", &err),
            0)
      << err;
  EXPECT_NE(Registry(u"CurrentId"), "0");
  EXPECT_GT(SessionFiles(), 0u);
  EXPECT_EQ(Bytes(text), "alpha\n");
}

// Cancel in the association questions leaves the associations and their flags as they were, so
// every later start asks both again; OK registers the sets, and the starts after it ask nothing.
TEST_F(QuillsetProgram, AssociationQuestionsComeBackUntilAnswered) {
  std::string text = tmp_.Native("plain.txt");
  std::ofstream(text, std::ios::binary) << "alpha\n";
  const std::vector<std::string> env = {"PENWICK_SCREEN=480x640",
                                        "XDG_DOCUMENTS_DIR=" + tmp_.Native("Documents")};
  const std::string ask = "expect window File Associations\n";
  const std::string shown = "expect window Penwickia - plain\nquit\n";
  std::string err;
  for (const char* answer : {"cancel", "cancel", "ok"}) {
    SCOPED_TRACE(answer);
    const std::string answers = ask + "answer " + answer + "\n";
    ASSERT_EQ(RunOnScript(tmp_, QRN_QUILLSET, {text}, answers + answers + shown, env, &err), 0) << err;
  }
  ASSERT_EQ(RunOnScript(tmp_, QRN_QUILLSET, {text}, shown, env, &err), 0) << err;
  EXPECT_EQ(Bytes(text), "alpha\n");
}

// A registry that cannot be read is reported and the program ends: it never sits without a
// document (the path to open goes through the registry).
TEST_F(QuillsetProgram, AnUnreadableRegistryIsReportedAtTheStart) {
  std::string text = tmp_.Native("plain.txt");
  std::ofstream(text, std::ios::binary) << "alpha\n";
  std::ofstream(tmp_.Native("registry.sqlite3"), std::ios::binary) << std::string(4096, 'x');
  std::string err;
  // The association questions are not asked either: their answers are in the registry.
  ASSERT_EQ(RunOnScript(tmp_, QRN_QUILLSET, {text}, "expect window Error\nanswer ok\nexpect window Never Shown\n", {}, &err), 0)
      << err;
  EXPECT_EQ(Bytes(text), "alpha\n");
}

// After a run that ended with an error, a start without a file asks before it goes back to the
// kept session; Cancel makes a new document instead (the kept session's files stay).
TEST_F(QuillsetProgram, AfterAnErrorTheStartAsksBeforeResuming) {
  std::string text = tmp_.Native("kept.txt");
  std::ofstream(text, std::ios::binary) << "alpha\n";
  std::string err;
  ASSERT_EQ(Run({text}, "expect window Penwickia - kept\ntype Z\nquit\n", &err), 0) << err;
  ASSERT_NE(Registry(u"CurrentId"), "0");
  setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
  SetErrorOccurred(kQuillsetKey, 1);
  unsetenv("PENWICK_REGISTRY");
  ASSERT_EQ(Run({}, "expect window Recover\nanswer cancel\nexpect window Penwickia - Document\nquit\n", &err), 0)
      << err;
  EXPECT_EQ(Registry(u"ErrorOccurred"), "0");
  EXPECT_EQ(Bytes(text), "alpha\n");
}

// A kill while typing: the start with the file asks whether to go back to the interrupted
// document, and the model whether to resume a session that ended unexpectedly, and says that it
// recovered the document; OK brings back every action ended before the kill (a word typed,
// ended by a caret move) with the caret where that action left it: a save writes what is typed
// there next.
TEST_F(QuillsetProgram, KilledWhileTypingResumesEveryTypedCharacter) {
  std::string text = tmp_.Native("notes.txt");
  std::ofstream(text, std::ios::binary) << "alpha\nbeta\n";
  ASSERT_TRUE(KilledAfterSnapshot({text}, "expect window Penwickia - notes\ntype typed\nkey Right\n", "type more"));
  EXPECT_NE(Registry(u"CurrentId"), "0");
  std::string err;
  ASSERT_EQ(Run({text}, "expect window Resume\nanswer ok\nexpect window Resume\nanswer ok\n"
                   "expect window Document Recovered\nanswer ok\nexpect window Penwickia - notes\n"
                   "type X\ncommand 32776\nexpect window Warning\nanswer ok\nquit\n", &err),
            0)
      << err;
  std::string saved = Bytes(text);
  // The word typed and ended came back with the caret behind it; "more", typed after the
  // arrow and never ended, may or may not be back, the caret behind it then.
  EXPECT_TRUE(saved == "typedXalpha\nbeta\n" || saved == "typedamoreXlpha\nbeta\n") << saved;
}

// A kill while typing, then a start without the file (moved away): the question says the file
// is missing; Cancel goes on with a new document, and the interrupted session, whose edits
// exist nowhere else, stays pending with its files, so that the start that finds the file again
// resumes every action ended before the kill.
TEST_F(QuillsetProgram, CancelWhenTheFileIsMissingKeepsTheSessionForItsReturn) {
  std::string text = tmp_.Native("notes.txt");
  std::ofstream(text, std::ios::binary) << "alpha\nbeta\n";
  ASSERT_TRUE(KilledAfterSnapshot({text}, "expect window Penwickia - notes\ntype typed\nkey Right\n", "type more"));
  const std::string pending = Registry(u"CurrentId");
  ASSERT_NE(pending, "0");
  std::filesystem::rename(text, text + ".away");
  std::string err;
  ASSERT_EQ(Run({}, "expect window File Missing\nanswer cancel\nexpect window Penwickia - Document\nquit\n", &err), 0)
      << err;
  EXPECT_EQ(Registry(u"CurrentId"), pending) << "the pending session's record";
  EXPECT_GT(SessionFiles(), 0u);
  std::filesystem::rename(text + ".away", text);
  ASSERT_EQ(Run({text}, "expect window Resume\nanswer ok\nexpect window Resume\nanswer ok\n"
                   "expect window Document Recovered\nanswer ok\nexpect window Penwickia - notes\n"
                   "type X\ncommand 32776\nexpect window Warning\nanswer ok\nquit\n", &err),
            0)
      << err;
  const std::string saved = Bytes(text);
  EXPECT_TRUE(saved == "typedXalpha\nbeta\n" || saved == "typedamoreXlpha\nbeta\n") << saved;
}

// The same for a package: killed while typing, its file gone at the next start, Cancel goes on
// without it and keeps the session; with the file back the typing is resumed and saved, and
// python-docx reads it in its paragraph.
TEST_F(QuillsetProgram, CancelWhenThePackageIsMissingKeepsTheSessionForItsReturn) {
  const std::string name = "document/52288.docx";
  if (!std::filesystem::exists(kCorpus + name)) GTEST_SKIP() << "the corpus is absent";
  std::string copy = CopyOfCorpus(name, "52288.docx");
  std::filesystem::permissions(copy, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  ASSERT_TRUE(KilledAfterSnapshot({copy}, "expect window Penwickia - 52288\nkey Down\ntype Typed\nkey Right\n", "type more"));
  const std::string pending = Registry(u"CurrentId");
  ASSERT_NE(pending, "0");
  std::filesystem::rename(copy, copy + ".away");
  std::string err;
  ASSERT_EQ(Run({}, "expect window File Missing\nanswer cancel\nexpect window Penwickia - Document\nquit\n", &err), 0)
      << err;
  EXPECT_EQ(Registry(u"CurrentId"), pending) << "the pending session's record";
  EXPECT_GT(SessionFiles(), 0u);
  EXPECT_FALSE(std::filesystem::exists(copy));
  std::filesystem::rename(copy + ".away", copy);
  ASSERT_EQ(Run({copy}, "expect window Resume\nanswer ok\nexpect window Resume\nanswer ok\n"
                   "expect window Document Recovered\nanswer ok\nexpect window Penwickia - 52288\n"
                   "command 32776\nexpect window Penwickia - 52288\nquit\n", &err),
            0)
      << err;
  const std::string text = Output("/usr/bin/python3 -c \"import docx,sys; print(docx.Document(sys.argv[1]).paragraphs[1].text)\" '" +
                                  copy + "'");
  EXPECT_TRUE(text == "TypedCertain infectious and parasitic diseases \n" ||
              text == "TypedCmoreertain infectious and parasitic diseases \n")
      << text;
}

// The files of a start and the bytes of each: the registry's database files and every file
// under the program's data folders.
std::map<std::string, std::string> FilesAndBytes(const TempFolder& tmp) {
  std::map<std::string, std::string> files;
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::string path = tmp.Native("registry.sqlite3") + suffix;
    if (std::filesystem::exists(path)) files[path] = FileBytes(path);
  }
  for (auto& entry : std::filesystem::recursive_directory_iterator(tmp.Native("penwick"))) {
    files[entry.path().string()] = entry.is_regular_file() ? FileBytes(entry.path().string()) : "(folder)";
  }
  return files;
}

// What was made, written, removed or renamed in watched folders while it watched ("CREATE
// name", "MODIFY name", ...), each event once per name; and how often each folder in them was
// opened (read).
class FolderWatch {
 public:
  explicit FolderWatch(const std::vector<std::string>& folders) : fd_(inotify_init1(IN_NONBLOCK)) {
    for (const std::string& folder : folders) {
      int wd = fd_ >= 0 ? inotify_add_watch(fd_, folder.c_str(), kEvents) : -1;
      if (wd < 0) ok_ = false;
    }
  }
  ~FolderWatch() {
    if (fd_ >= 0) close(fd_);
  }
  bool Ok() const { return fd_ >= 0 && ok_; }
  std::map<std::string, int> folder_opens;
  std::vector<std::string> Events() {
    std::vector<std::string> seen;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
      ssize_t n = read(fd_, buffer, sizeof(buffer));
      if (n <= 0) break;
      for (char* p = buffer; p < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        if ((event->mask & IN_OPEN) != 0 && (event->mask & IN_ISDIR) != 0 && event->len > 0) {
          ++folder_opens[event->name];
        }
        const char* kind = (event->mask & IN_CREATE)       ? "CREATE"
                           : (event->mask & IN_MODIFY)     ? "MODIFY"
                           : (event->mask & IN_DELETE)     ? "DELETE"
                           : (event->mask & IN_MOVED_FROM) ? "MOVED_FROM"
                           : (event->mask & IN_MOVED_TO)   ? "MOVED_TO"
                                                           : nullptr;
        if (kind != nullptr) {
          std::string text = std::string(kind) + " " + (event->len > 0 ? event->name : "");
          if (std::find(seen.begin(), seen.end(), text) == seen.end()) seen.push_back(text);
        }
        p += sizeof(inotify_event) + event->len;
      }
    }
    return seen;
  }

 private:
  static constexpr uint32_t kEvents =
      IN_CREATE | IN_MODIFY | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_OPEN;
  int fd_;
  bool ok_ = true;
};

// A start without a file on a registry whose questions are answered, quitting at once, changes
// nothing: the new document holds nothing to recover, so its record is neither written nor
// cleared, and the registry and the session folder are as they were.  Nor is anything made and
// removed again meanwhile: the new document's file from the start before is taken as it is (no
// file of the data folder, none in the temporary folder, is made, written or removed); the
// session folder's own files are the model's session (not watched), and the folder, made when
// the open first needs it, is read twice: by the open's sweep of sessions killed before and by
// its removal at the end (not emptied at the start while nothing is in it).
TEST_F(QuillsetProgram, AnEmptyStartThatChangesNothingLeavesRegistryAndSessionAsTheyWere) {
  const std::string shown = "expect window Penwickia - Document\nquit\n";
  const std::string scratch = tmp_.Native("scratch");
  std::filesystem::create_directories(scratch);
  const std::vector<std::string> env = {"TMPDIR=" + scratch};
  std::string err;
  ASSERT_EQ(RunOnScript(tmp_, QRN_QUILLSET, {}, "answer ok\nanswer ok\n" + shown, env, &err), 0) << err;
  ASSERT_EQ(RunOnScript(tmp_, QRN_QUILLSET, {}, shown, env, &err), 0) << err;
  const auto before = FilesAndBytes(tmp_);
  ASSERT_TRUE(before.count(tmp_.Native("registry.sqlite3"))) << "no registry written by the first starts";
  ASSERT_TRUE(before.count(tmp_.Native("penwick/Quillset/Document.doc"))) << "no new document made";
  FolderWatch watch({tmp_.Native("penwick/Quillset"), scratch});
  ASSERT_TRUE(watch.Ok());
  // The watch sees the first starts' kind of work: the file opened for writing is seen.
  std::ofstream(scratch + "/probe") << "x";
  ASSERT_EQ(watch.Events(), (std::vector<std::string>{"CREATE probe", "MODIFY probe"}));
  std::filesystem::remove(scratch + "/probe");
  watch.Events();
  ASSERT_EQ(RunOnScript(tmp_, QRN_QUILLSET, {}, shown, env, &err), 0) << err;
  std::vector<std::string> events;
  for (const std::string& event : watch.Events()) {
    if (event.substr(event.find(' ') + 1) != "Temp") events.push_back(event);
  }
  EXPECT_TRUE(events.empty()) << ::testing::PrintToString(events);
  EXPECT_EQ(watch.folder_opens["Temp"], 2);
  const auto after = FilesAndBytes(tmp_);
  EXPECT_EQ(after.size(), before.size());
  for (const auto& [path, bytes] : before) {
    auto found = after.find(path);
    ASSERT_NE(found, after.end()) << path << " is gone";
    EXPECT_TRUE(found->second == bytes) << path << " changed";
  }
  EXPECT_FALSE(std::filesystem::exists(SessionFolder()));
  EXPECT_EQ(Registry(u"CurrentId"), "(missing)");
}

// The zoom and scroll mode chosen are stored at exit and kept by the next start; a start that
// changes neither leaves them (and the registry) as they were; one that changes one stores it.
TEST_F(QuillsetProgram, ViewSettingsLastFromOneStartToTheNext) {
  const std::string shown = "expect window Penwickia - Document\n";
  std::string err;
  ASSERT_EQ(Run({}, shown + "quit\n", &err), 0) << err;
  EXPECT_EQ(Registry(u"Zoom1"), "1001");
  EXPECT_EQ(Registry(u"ScrollMode"), "0");
  // The second level of the list "150,100,50", and scroll mode on.
  ASSERT_EQ(Run({}, shown + "command 60002\ncommand 32774\nquit\n", &err), 0) << err;
  EXPECT_EQ(Registry(u"Zoom1"), "50");
  EXPECT_EQ(Registry(u"ScrollMode"), "1");
  const std::string registry = Bytes(tmp_.Native("registry.sqlite3"));
  ASSERT_FALSE(registry.empty());
  ASSERT_EQ(Run({}, shown + "quit\n", &err), 0) << err;
  EXPECT_TRUE(Bytes(tmp_.Native("registry.sqlite3")) == registry) << "the registry changed";
  // Chosen away and back within one start: stored as it was.
  ASSERT_EQ(Run({}, shown + "command 60001\ncommand 60002\nquit\n", &err), 0) << err;
  EXPECT_EQ(Registry(u"Zoom1"), "50");
  ASSERT_EQ(Run({}, shown + "command 32774\nquit\n", &err), 0) << err;
  EXPECT_EQ(Registry(u"ScrollMode"), "0");
  EXPECT_EQ(Registry(u"Zoom1"), "50");
}

// A new document typed into and killed: its record is written before the first change, so the
// next start without a file asks to resume and brings back the ended word; saved in place, the
// new document's file holds it.
TEST_F(QuillsetProgram, ANewDocumentKilledAfterTypingIsRecovered) {
  ASSERT_TRUE(KilledAfterSnapshot({}, "expect window Penwickia - Document\ntype typed\nkey Left\n", "type more"));
  const std::string document = tmp_.Native("penwick/Quillset/Document.doc");
  EXPECT_EQ(Registry(u"CurrentPath"), DeviceText(document));
  std::string err;
  ASSERT_EQ(Run({}, "expect window Resume\nanswer ok\nexpect window Document Recovered\nanswer ok\n"
                    "expect window Penwickia - Document\ncommand 32776\nquit\n",
                &err),
            0)
      << err;
  std::string text = Output("antiword -w 0 '" + document + "' 2>/dev/null");
  EXPECT_NE(text.find("typed"), std::string::npos) << text;
}

// The keyboard's arrows move the caret; the navigation pad's scroll the view (the caret stays);
// in scroll mode (the left soft key's command) the keyboard's scroll too.  The typed "X" shows
// where the caret stood.
TEST_F(QuillsetProgram, KeyboardAndPadArrowsAreToldApart) {
  struct Case {
    const char* keys;
    const char* saved;
  } cases[] = {
      {"key Down", "alpha\nXbeta\n"},
      {"key PadDown", "Xalpha\nbeta\n"},
      {"command 32774\nkey Down", "Xalpha\nbeta\n"},
      {"command 32774\nkey PadDown", "Xalpha\nbeta\n"},
      {"command 32774\ncommand 32774\nkey Down", "alpha\nXbeta\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    std::string path = tmp_.Native("keys.txt");
    std::ofstream(path, std::ios::binary) << "alpha\nbeta\n";
    std::string err;
    ASSERT_EQ(Run({path}, std::string("expect window Penwickia - keys\n") + c.keys + "\ntype X\ncommand 32776\nexpect window Warning\nanswer ok\nquit\n", &err), 0)
        << err;
    EXPECT_EQ(Bytes(path), c.saved);
  }
}

// Kills at seeded points of a typing session: every word ended by a caret move before the kill
// comes back.  Each word is typed and ended by the arrow that moves the caret over the next
// letter of the text.
TEST_F(QuillsetProgram, KilledAtSeededPointsBringsBackEveryEndedWord) {
  // Up to four: after more typing the view's arrow stops moving the caret over the next letter.
  for (int words : {1, 2, 4}) {
    SCOPED_TRACE(std::to_string(words) + " words");
    std::filesystem::remove_all(tmp_.Native("penwick"));
    std::filesystem::remove(tmp_.Native("registry.sqlite3"));
    std::filesystem::remove(tmp_.Native("typed.png"));
    const std::string original = "abcdefgh\n";
    std::string text = tmp_.Native("seeded.txt");
    std::ofstream(text, std::ios::binary) << original;
    std::string script = "expect window Penwickia - seeded\n";
    std::string ended;
    for (int i = 0; i < words; ++i) {
      std::string word(1, static_cast<char>('q' + i * 7 % 10));
      script += "type " + word + "\nkey Right\n";
      ended += word + original[static_cast<size_t>(i)];
    }
    ASSERT_TRUE(KilledAfterSnapshot({text}, script, "type unended"));
    std::string err;
    ASSERT_EQ(Run({text}, "expect window Resume\nanswer ok\nexpect window Resume\nanswer ok\n"
                          "expect window Document Recovered\nanswer ok\ncommand 32776\nexpect window Warning\nanswer ok\nquit\n",
                  &err),
              0)
        << err;
    std::string saved = Bytes(text);
    EXPECT_EQ(saved.rfind(ended, 0), 0u) << saved;
    EXPECT_EQ(saved.substr(saved.size() - (original.size() - static_cast<size_t>(words))),
              original.substr(static_cast<size_t>(words)))
        << saved;
  }
}

// A second start with a file hands it to the running program and ends.
TEST_F(QuillsetProgram, ASecondStartHandsItsFileOverAndEnds) {
  std::string first = tmp_.Native("first.txt");
  std::string second = tmp_.Native("second.txt");
  std::ofstream(first, std::ios::binary) << "one\n";
  std::ofstream(second, std::ios::binary) << "two\n";
  pid_t running = Start({first}, "expect window Penwickia - first\nsnapshot " + tmp_.Native("first.png") + "\n");
  ASSERT_NE(running, 0);
  ASSERT_TRUE(WaitForFile(tmp_.Native("first.png")));
  std::string err;
  // The second start's own window never appears: its script has nothing to do but end.
  EXPECT_EQ(RunOnScript(tmp_, QRN_QUILLSET, {second}, "", {}, &err), 0) << err;
  EXPECT_EQ(Registry(u"CurrentPath"), DeviceText(second));
  kill(running, SIGKILL);
  int status = 0;
  waitpid(running, &status, 0);
}

// An encrypted document asks for its password, again after a wrong one, and opens with the
// right one.
TEST_F(QuillsetProgram, EncryptedDocumentAsksAgainAfterAWrongPassword) {
  if (!std::filesystem::exists(kCorpus + "document/password_tika_binaryrc4.doc")) GTEST_SKIP() << "the corpus is absent";
  std::string doc = CopyOfCorpus("document/password_tika_binaryrc4.doc", "secret.doc");
  std::string err;
  ASSERT_EQ(Run({doc}, "type wrong\nanswer ok\nexpect window Wrong Password\nanswer ok\ntype tika\nanswer ok\n"
                       "expect window Penwickia - secret\nquit\n",
                &err),
            0)
      << err;
  EXPECT_EQ(Registry(u"ErrorOccurred"), "0");
  // Cancelled: nothing opens, and the program ends without an error of its own.
  ASSERT_EQ(Run({doc}, "answer cancel\nquit\n", &err), 0) << err;
}

// A changed document on a storage card taken out: the session is kept, the program asks until
// the card is back (OK with the card still out asks again), and then resumes the document.  The
// card goes and comes back while the script waits for it (a device event cannot be sent from
// another program): the test moves it as soon as the script's snapshot says the step before is
// done.
TEST_F(QuillsetProgram, ChangedDocumentOnARemovedCardIsKeptUntilTheCardIsBack) {
  const std::string card = tmp_.Native("card");
  std::filesystem::create_directory(card);
  std::ofstream(card + "/memo.txt", std::ios::binary) << "alpha\n";
  std::string err;
  int result = -9;
  std::thread running([&] {
    result = Run({card + "/memo.txt"},
                 "expect window Penwickia - memo\ntype Z\nkey Right\nsnapshot " + tmp_.Native("ready.png") +
                     "\nwait gone " + card + "\ndevice card-removed\nexpect window Close\nanswer ok\nexpect window Close\nsnapshot " +
                     tmp_.Native("asked.png") + "\nwait file " + card + "\nanswer ok\nexpect window Penwickia - memo\nquit\n",
                 &err);
  });
  bool ready = WaitForFile(tmp_.Native("ready.png"));
  if (ready) std::filesystem::rename(card, card + "-out");
  bool asked = ready && WaitForFile(tmp_.Native("asked.png"));
  if (asked) std::filesystem::rename(card + "-out", card);
  running.join();
  ASSERT_TRUE(ready && asked) << err;
  EXPECT_EQ(result, 0) << err;
  // Still changed at the end: kept again; the text file itself is untouched.
  EXPECT_NE(Registry(u"CurrentId"), "0");
  EXPECT_EQ(Bytes(card + "/memo.txt"), "alpha\n");
}

// An unchanged document on a card taken out is closed and the program ends, without a message.
TEST_F(QuillsetProgram, UnchangedDocumentOnARemovedCardEndsTheProgram) {
  const std::string card = tmp_.Native("card");
  std::filesystem::create_directory(card);
  std::ofstream(card + "/memo.txt", std::ios::binary) << "alpha\n";
  std::string err;
  int result = -9;
  std::thread running([&] {
    result = Run({card + "/memo.txt"},
                 "expect window Penwickia - memo\nsnapshot " + tmp_.Native("ready.png") +
                     "\nwait gone " + card + "\ndevice card-removed\nexpect window Never Shown\n",
                 &err);
  });
  bool ready = WaitForFile(tmp_.Native("ready.png"));
  if (ready) std::filesystem::remove_all(card);
  running.join();
  ASSERT_TRUE(ready) << err;
  // The program ended at the device event: the check after it was never played.
  EXPECT_EQ(result, 0) << err;
  EXPECT_EQ(Registry(u"CurrentId"), "0");
  EXPECT_EQ(Registry(u"ErrorOccurred"), "0");
}

// Kinds the program does not open show their message and end the program cleanly.
TEST_F(QuillsetProgram, RefusedKindsShowTheirMessageAndEnd) {
  struct Case {
    const char* name;
    const char* content;
  } cases[] = {
      {"letter.doc", "{\\rtf1 text}"},
      {"page.doc", "<html><body>x</body></html>"},
      {"paper.doc", "%PDF-1.4\n"},
      {"bom.txt", "\xEF\xBB\xBFtext\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = tmp_.Native(c.name);
    std::ofstream(path, std::ios::binary) << c.content;
    std::string err;
    ASSERT_EQ(Run({path}, "expect window Error\nanswer ok\n", &err), 0) << err;
    EXPECT_EQ(Registry(u"ErrorOccurred"), "1");
    EXPECT_EQ(Registry(u"CurrentId"), "0");
    EXPECT_EQ(Bytes(path), c.content);
  }
  // Corpus files of refused kinds: a Word 6 document, an encrypted package and a compound
  // file that is no Word document.
  for (const char* name : {"document/Word6.doc", "document/bug53475-password-is-pass.docx", "document/Bug51944.doc"}) {
    SCOPED_TRACE(name);
    if (!std::filesystem::exists(kCorpus + name)) GTEST_SKIP() << "the corpus is absent";
    std::string copy = CopyOfCorpus(name, std::filesystem::path(name).filename().string());
    std::string err;
    ASSERT_EQ(Run({copy}, "expect window Error\nanswer ok\n", &err), 0) << err;
    EXPECT_EQ(Registry(u"ErrorOccurred"), "1");
    EXPECT_EQ(Bytes(copy), Bytes(kCorpus + name));
  }
}

// Text files keep their line breaks and every byte but the typed ones through an edit and a
// save: a "Z" typed at the text's start.
TEST_F(QuillsetProgram, TextKeepsItsBreaksAndBytesThroughEditAndSave) {
  std::string long_line(10239, 'a');
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"lf", "first\nsecond\n\nthird"},
      {"cr", "first\rsecond\r"},
      {"crlf", "first\r\nsecond\r\n"},
      {"none", "one line only"},
      {"empty", ""},
      {"chunk", long_line + "\r\nnext\r\n"},
      {"utf8", "caf\xC3\xA9 na\xC3\xAFve\nz\xC3\xBC" "rich\n"},
      {"mixed", "a\r\nb\nc\rd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = tmp_.Native(std::string(c.name) + ".txt");
    std::ofstream(path, std::ios::binary) << c.text;
    std::string err;
    ASSERT_EQ(Run({path}, std::string("expect window Penwickia - ") + c.name + "\ntype Z\ncommand 32776\nexpect window Warning\nanswer ok\nquit\n", &err), 0)
        << err;
    std::string expected = "Z" + c.text;
    // The first break decides the kind; later breaks of other kinds are written as it.
    if (std::string(c.name) == "mixed") expected = "Za\r\nb\r\nc\r\nd";
    EXPECT_EQ(Bytes(path), expected);
    EXPECT_FALSE(std::filesystem::exists(path + "~"));
    EXPECT_EQ(Registry(u"CurrentId"), "0");
  }
}

// Typed characters Windows-1252 lacks would be written as "_": the save asks first, and
// Cancel leaves the text file as it was.
TEST_F(QuillsetProgram, SavingTextThatLosesCharactersAsksFirst) {
  std::string path = tmp_.Native("greek.txt");
  std::ofstream(path, std::ios::binary) << "alpha\n";
  std::string err;
  ASSERT_EQ(Run({path}, "type \xCE\xB1\ncommand 32776\nexpect window Warning\nanswer ok\nexpect window Save as Text\nanswer cancel\nquit\n", &err), 0)
      << err;
  EXPECT_EQ(Bytes(path), "alpha\n");
  // The changed session was kept; the start with the file goes back to it, and OK saves.
  ASSERT_EQ(Run({path}, "expect window Resume\nanswer ok\nexpect window Penwickia - greek\ncommand 32776\nexpect window Warning\nanswer ok\n"
                        "expect window Save as Text\nanswer ok\nquit\n", &err),
            0)
      << err;
  EXPECT_EQ(Bytes(path), "_alpha\n");
}


std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// A package opened from the corpus, paged down and up, typed into and saved in place: python-docx
// reads the typed text in its paragraph, and every entry but those the package model writes
// keeps its stored bytes and check value (tests/data/save_check.py of the package model).
TEST_F(QuillsetProgram, PackageTypedIntoAndSaved) {
  const std::string name = "document/52288.docx";
  if (!std::filesystem::exists(kCorpus + name)) GTEST_SKIP() << "the corpus is absent";
  std::string copy = CopyOfCorpus(name, "52288.docx");
  std::filesystem::permissions(copy, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  std::string err;
  ASSERT_EQ(Run({copy}, "expect window Penwickia - 52288\nkey PageDown\nkey PageUp\nkey Down\ntype Z\ncommand 32776\n"
                        "expect window Penwickia - 52288\nquit\n",
                &err),
            0)
      << err;
  const std::string quoted = "'" + copy + "'";
  EXPECT_EQ(Output("/usr/bin/python3 -c \"import docx,sys; print(docx.Document(sys.argv[1]).paragraphs[1].text)\" " +
                   quoted),
            "ZCertain infectious and parasitic diseases \n");
  EXPECT_EQ(Output("/usr/bin/python3 '" + std::string(QRN_SOURCE_DIR) + "/word/docx/tests/data/save_check.py' --edited '" +
                   kCorpus + name + "' " + quoted +
                   " word/document.xml word/styles.xml word/fontTable.xml word/numbering.xml '[Content_Types].xml' "
                   "word/_rels/document.xml.rels"),
            "ok\n");
  EXPECT_FALSE(std::filesystem::exists(copy + "~"));
}

// Saving and sending a document through the save-as dialog and the send commands.
class QuillsetSaving : public QuillsetProgram {
 protected:
  std::string Documents(const std::string& name) const { return tmp_.Native("Documents/" + name); }
  // A new document typed into and saved under the name: the first Save asks for a name.
  void MakeLetter(const std::string& text) {
    std::string err;
    ASSERT_EQ(Run({}, "type " + text + "\ncommand 32776\ntype letter\nsoftkey 1\n"
                      "expect window Penwickia - letter\nquit\n", &err),
              0)
        << err;
    ASSERT_TRUE(std::filesystem::exists(Documents("letter.doc")));
  }
  // The attachments of the mail outbox's one message as Python's email package reads them (the
  // message removed).
  std::vector<std::pair<std::string, std::string>> MailedAttachments() {
    std::vector<std::pair<std::string, std::string>> out;
    std::vector<std::filesystem::path> messages;
    std::error_code ignored;
    for (auto& entry : std::filesystem::directory_iterator(tmp_.Native("penwick/Outbox/Mail"), ignored)) {
      if (entry.path().extension() == ".eml") messages.push_back(entry.path());
    }
    EXPECT_EQ(messages.size(), 1u);
    if (messages.size() != 1) return out;
    std::istringstream lines(Output("python3 '" + std::string(QRN_SOURCE_DIR) +
                                    "/host/tests/data/eml_oracle.py' '" + messages[0].string() + "'"));
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("ATTACHMENT ", 0) != 0) continue;
      std::istringstream words(line.substr(11));
      std::string name, bytes;
      words >> name >> bytes;
      out.emplace_back(FromHex(name), FromHex(bytes));
    }
    std::filesystem::remove(messages[0]);
    return out;
  }
};

// A new document asks for its name at the first Save and goes into My Documents as a Word 97
// file (the new document's own file deleted); an unchanged document is not written again;
// Save As plain text asks about the formatting first and keeps the .doc; a changed document
// typed into again is saved in place, which antiword and LibreOffice read.
TEST_F(QuillsetSaving, SaveSaveAsDocAndTextAndUnchangedNotWritten) {
  MakeLetter("Hello saved");
  EXPECT_FALSE(std::filesystem::exists(tmp_.Native("penwick/Quillset/Document.doc")));
  std::string letter = Documents("letter.doc");
  EXPECT_NE(Output("antiword '" + letter + "'").find("Hello saved"), std::string::npos);
  EXPECT_EQ(Registry(u"CurrentId"), "0");

  // Unchanged: Save writes nothing.
  std::string before = Bytes(letter);
  auto stamp = std::filesystem::last_write_time(letter);
  std::string err;
  ASSERT_EQ(Run({letter}, "expect window Penwickia - letter\ncommand 32776\nquit\n", &err), 0) << err;
  EXPECT_EQ(std::filesystem::last_write_time(letter), stamp);
  EXPECT_EQ(Bytes(letter), before);

  // Typed into and saved in place.
  ASSERT_EQ(Run({letter}, "type More \ncommand 32776\nquit\n", &err), 0) << err;
  EXPECT_NE(Output("antiword '" + letter + "'").find("More Hello saved"), std::string::npos);
  std::filesystem::create_directories(tmp_.Native("lo"));
  Output("cd '" + tmp_.Native("lo") + "' && soffice -env:UserInstallation=file://" + tmp_.Native("lo/profile") +
         " --headless --convert-to txt:Text --outdir '" + tmp_.Native("lo") + "' '" + letter + "' >/dev/null 2>&1");
  EXPECT_NE(Bytes(tmp_.Native("lo/letter.txt")).find("More Hello saved"), std::string::npos);

  // Save As plain text: the second type, the formatting question; Cancel there writes nothing.
  const std::string to_text = "command 40073\nkey Tab\nkey Tab\nkey Down\nsoftkey 1\nexpect window Warning\n";
  ASSERT_EQ(Run({letter}, to_text + "answer cancel\nexpect window Penwickia - letter\nquit\n", &err), 0) << err;
  EXPECT_FALSE(std::filesystem::exists(Documents("letter.txt")));
  ASSERT_EQ(Run({letter}, to_text + "answer ok\nexpect window Penwickia - letter\nquit\n", &err), 0) << err;
  EXPECT_EQ(Bytes(Documents("letter.txt")), "More Hello saved");
  EXPECT_TRUE(std::filesystem::exists(letter)) << "the old file kept";
  EXPECT_EQ(Registry(u"CurrentId"), "0");
}

// Save As of a plain-text document offers its own line-break kind alone and asks about the
// formatting first: its own path saves in place (the window and file as they were), another
// name writes a new text file with the same breaks and the document goes on there.
TEST_F(QuillsetSaving, PlainTextSavedAsItsOwnKind) {
  std::filesystem::create_directories(tmp_.Native("Documents"));
  std::string notes = Documents("notes.txt");
  std::ofstream(notes, std::ios::binary) << "one\ntwo\n";
  std::string err;
  // The existing file: the replace question (its title the dialog's), then the formatting one.
  ASSERT_EQ(Run({notes}, "type A\ncommand 40073\nsoftkey 1\nanswer ok\nexpect window Warning\nanswer ok\n"
                         "expect window Penwickia - notes\nquit\n", &err),
            0)
      << err;
  EXPECT_EQ(Bytes(notes), "Aone\ntwo\n");
  ASSERT_EQ(Run({notes}, "type B\ncommand 40073\ntype other\nsoftkey 1\nexpect window Warning\nanswer ok\n"
                         "expect window Penwickia - other\ntype C\ncommand 32776\nexpect window Warning\nanswer ok\nquit\n",
                &err),
            0)
      << err;
  // The new text file is opened afresh: typing goes on at its start.
  EXPECT_EQ(Bytes(Documents("other.txt")), "CBAone\ntwo\n");
  EXPECT_EQ(Bytes(notes), "Aone\ntwo\n");
  EXPECT_EQ(Registry(u"CurrentId"), "0");
}

// Save onto a read-only file says so and then asks for another name; the read-only file stays
// as it was and the copy holds the change.  The change was typed while the file could still be
// written; the session kept at exit comes back over the file made read-only since.
TEST_F(QuillsetSaving, ReadOnlyFileGoesToTheDialogAndStaysAsItWas) {
  MakeLetter("Kept");
  std::string letter = Documents("letter.doc");
  std::string before = Bytes(letter);
  std::string err;
  ASSERT_EQ(Run({letter}, "expect window Penwickia - letter\ntype New \nquit\n", &err), 0) << err;
  std::filesystem::permissions(letter, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  ASSERT_EQ(Run({}, "expect window Penwickia - letter\ncommand 32776\nexpect window Read-Only File\nanswer ok\n"
                    "type copy\nsoftkey 1\nexpect window Penwickia - copy\nquit\n", &err),
            0)
      << err;
  EXPECT_EQ(Bytes(letter), before);
  EXPECT_NE(Output("antiword '" + Documents("copy.doc") + "'").find("New Kept"), std::string::npos);
  EXPECT_NE(Output("antiword '" + letter + "'").find("Kept"), std::string::npos);
}

// A file that carries the read-only attribute opens read-only: typing changes nothing, the Format
// menu's items are grayed and Enter on Font opens no dialog, while the same file writable
// opens the font dialog from there.  Nothing is kept for the next start.
TEST_F(QuillsetSaving, ReadOnlyFileRefusesTypingAndGraysTheFormatMenu) {
  MakeLetter("Kept");
  std::string letter = Documents("letter.doc");
  const std::string menu = "softkey 2\nkey Down Down Down Down Down Down\nkey Right\nkey Enter\n";
  std::string err;
  ASSERT_EQ(Run({letter}, "expect window Penwickia - letter\n" + menu + "expect window Font\ncommand 40007\n"
                          "expect window Penwickia - letter\nquit\n", &err),
            0)
      << err;
  std::filesystem::permissions(letter, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  const std::string before = Bytes(letter);
  ASSERT_EQ(Run({letter}, "expect window Penwickia - letter\ntype XYZ\n" + menu +
                          "key Back\nkey Back\nexpect window Penwickia - letter\ntype Q\nquit\n", &err),
            0)
      << err;
  EXPECT_EQ(err.find("Font"), std::string::npos) << err;
  EXPECT_EQ(Bytes(letter), before);
  EXPECT_EQ(Output("antiword '" + letter + "'").find("XYZ"), std::string::npos);
  EXPECT_EQ(Registry(u"CurrentId"), "0");
}

// An unchanged saved document is sent without a question: by mail with its bytes, zipped in an
// archive unzip passes, by Bluetooth into its outbox.  A changed one asks first; OK saves it and
// sends what was saved, Cancel sends nothing.
TEST_F(QuillsetSaving, SendingByMailZippedAndByBluetooth) {
  MakeLetter("Sent along");
  std::string letter = Documents("letter.doc");
  // The zip program beside this one.
  setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
  std::u16string folder = host::DevicePath(std::filesystem::path(QRN_QUILLSET).parent_path().string());
  ASSERT_EQ(WriteProgramInstallPath(folder.c_str(), kBundlesetKey, u"Bundleset.exe"), 0);
  // The zip program, started without a script of its own, must not ask at its start whether
  // to take .zip: it is not the handler by choice.
  ASSERT_EQ(SetProgramFlag(kBundlesetKey, u"AppIsDefFileHandler", 0), 0);
  unsetenv("PENWICK_REGISTRY");
  std::string err;
  ASSERT_EQ(Run({letter}, "command 40049\ncommand 45286\ncommand 40051\nexpect window Penwickia - letter\nquit\n", &err), 0)
      << err;
  std::string bytes = Bytes(letter);
  std::vector<std::filesystem::path> messages;
  for (auto& entry : std::filesystem::directory_iterator(tmp_.Native("penwick/Outbox/Mail"))) {
    messages.push_back(entry.path());
  }
  ASSERT_EQ(messages.size(), 2u);
  std::sort(messages.begin(), messages.end());
  // Mail and zipped mail, in either order of their names: set the zipped one aside.
  std::filesystem::path zipped_message;
  for (auto& m : messages) {
    if (Bytes(m.string()).find("letter.zip") != std::string::npos) zipped_message = m;
  }
  ASSERT_FALSE(zipped_message.empty());
  std::filesystem::rename(zipped_message, tmp_.Native("zipped.eml.keep"));
  auto plain = MailedAttachments();
  ASSERT_EQ(plain.size(), 1u);
  EXPECT_EQ(plain[0].first, "letter.doc");
  EXPECT_TRUE(plain[0].second == bytes);
  std::filesystem::rename(tmp_.Native("zipped.eml.keep"), tmp_.Native("penwick/Outbox/Mail/zipped.eml"));
  auto zipped = MailedAttachments();
  ASSERT_EQ(zipped.size(), 1u);
  EXPECT_EQ(zipped[0].first, "letter.zip");
  std::ofstream(tmp_.Native("mailed.zip"), std::ios::binary) << zipped[0].second;
  EXPECT_NE(Output("unzip -t '" + tmp_.Native("mailed.zip") + "' 2>&1").find("No errors detected"), std::string::npos);
  EXPECT_TRUE(Output("unzip -p '" + tmp_.Native("mailed.zip") + "'") == bytes);
  // What was sent where, and the program's output, when the Bluetooth copy is not there: the
  // sender is found in the program folder at each send, so a library relinked meanwhile by a
  // build running beside the tests drops the copy without a word.
  std::string outboxes;
  std::error_code ignored;
  for (auto& entry : std::filesystem::recursive_directory_iterator(tmp_.Native("penwick/Outbox"), ignored)) {
    outboxes += entry.path().string() + "\n";
  }
  EXPECT_TRUE(Bytes(tmp_.Native("penwick/Outbox/Bluetooth/letter.doc")) == bytes) << outboxes << err;

  // Changed: Cancel on the question sends nothing; OK saves and sends the saved bytes.
  ASSERT_EQ(Run({letter}, "type Now \ncommand 40049\nexpect window Send Document\nanswer cancel\n"
                          "command 40049\nexpect window Send Document\nanswer ok\nquit\n", &err),
            0)
      << err;
  auto sent = MailedAttachments();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].second == Bytes(letter));
  EXPECT_NE(Output("antiword '" + letter + "'").find("Now Sent along"), std::string::npos);
}

// A save cut short by the end of the process leaves the folder it wrote into named in the
// registry, and in it the model's and the file copy's temporaries: the next start removes those
// and nothing else there (the user's own files with like names stay).
TEST_F(QuillsetSaving, TemporariesOfASaveCutShortAreRemovedAtTheNextStart) {
  std::filesystem::create_directories(tmp_.Native("Documents"));
  std::string notes = Documents("notes.txt");
  std::ofstream(notes, std::ios::binary) << "one\n";
  const char* left[] = {"qrn1A2F.tmp", ".qrn-copy-x7Yq2Z"};
  const char* kept[] = {"qrn1a2f.tmp", "qrn12345.tmp", "qrn.tmp", ".qrn-copy-", "qrnABCD.txt"};
  for (const char* name : left) std::ofstream(Documents(name)) << "partial";
  for (const char* name : kept) std::ofstream(Documents(name)) << "mine";
  setenv("PENWICK_REGISTRY", tmp_.Native("registry.sqlite3").c_str(), 1);
  std::u16string folder = host::DevicePath(tmp_.Native("Documents"));
  WriteRegistryText(HKEY_CURRENT_USER, kQuillsetKey, u"SavingFolder", folder.c_str(), true);
  unsetenv("PENWICK_REGISTRY");
  std::string err;
  ASSERT_EQ(Run({notes}, "expect window Penwickia - notes\nquit\n", &err), 0) << err;
  for (const char* name : left) EXPECT_FALSE(std::filesystem::exists(Documents(name))) << name;
  for (const char* name : kept) EXPECT_TRUE(std::filesystem::exists(Documents(name))) << name;
  EXPECT_EQ(Registry(u"SavingFolder"), "");
  // A save that ends leaves no folder named.
  ASSERT_EQ(Run({notes}, "type A\ncommand 32776\nexpect window Warning\nanswer ok\nquit\n", &err), 0) << err;
  EXPECT_EQ(Bytes(notes), "Aone\n");
  EXPECT_EQ(Registry(u"SavingFolder"), "");
}

// The first line of text antiword finds in a Word file ("" when it reads none).
std::string FirstTextLine(const std::string& path) {
  std::istringstream lines(Output("antiword -w 0 '" + path + "' 2>/dev/null"));
  for (std::string line; std::getline(lines, line);) {
    if (line.find_first_not_of(" \t\r") != std::string::npos) return line;
  }
  return "";
}

// The whole text antiword finds in a Word file.
std::string WordText(const std::string& path) { return Output("antiword -w 0 '" + path + "' 2>/dev/null"); }

// SIGKILL at seeded points of each save: Save in place, Save As a new .doc and Save As .txt.
// A measured run without a kill gives the save's length and the file it writes; each killed
// run leaves the old file as it was and the new one either absent or whole (what the measured
// run wrote), and the next start resumes the session: the typed word, ended by a caret move
// before the save began, is there with the caret behind it, and a save writes what is typed
// next.
TEST_F(QuillsetSaving, KilledAtSeededPointsOfEachSaveLeavesAWholeFileAndResumes) {
  if (!std::filesystem::exists(kCorpus + "document/parentinvguid.doc")) GTEST_SKIP() << "the corpus is absent";
  struct Case {
    const char* name;
    const char* target;  // the file the save writes, in My Documents
    const char* save;    // the steps of the save, once the caret stands behind the typed word
  } cases[] = {
      {"in place", "guide.doc", "command 32776\n"},
      {"as .doc", "copy.doc", "command 40073\ntype copy\nsoftkey 1\n"},
      {"as .txt", "copy.txt", "command 40073\ntype copy\nkey Tab\nkey Tab\nkey Down\nsoftkey 1\nexpect window Warning\nanswer ok\n"},
  };
  std::mt19937 seeds(56);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string doc = Documents("guide.doc");
    const std::string target = Documents(c.target);
    const bool to_text = std::string(c.target).ends_with(".txt");
    const std::string title = std::filesystem::path(c.target).stem().string();
    // One round: a fresh copy typed into and saved; killed after `delay` from the save's start
    // (never when negative).  How long the save took from its start to the script's next line.
    auto round = [&](std::chrono::microseconds delay) {
      std::filesystem::remove_all(tmp_.Native("penwick"));
      std::filesystem::remove_all(tmp_.Native("Documents"));
      // The registry is kept (this process holds it open): the session record is cleared.
      ClearSessionRecord();
      std::filesystem::remove(tmp_.Native("saving.png"));
      std::filesystem::remove(tmp_.Native("saved.png"));
      std::filesystem::create_directories(tmp_.Native("Documents"));
      std::filesystem::copy_file(kCorpus + "document/parentinvguid.doc", doc);
      std::filesystem::permissions(doc, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
      pid_t running = Start({doc}, "expect window Penwickia - guide\ntype Saved \nkey Left\nkey Right\nsnapshot " +
                                       tmp_.Native("saving.png") + "\n" + c.save + "expect window Penwickia - " +
                                       title + "\nsnapshot " + tmp_.Native("saved.png") + "\n");
      EXPECT_NE(running, 0);
      if (running == 0) return std::chrono::microseconds(0);
      bool ready = WaitForFile(tmp_.Native("saving.png"));
      auto started = std::chrono::steady_clock::now();
      if (ready && delay.count() >= 0) {
        std::this_thread::sleep_for(delay);
      } else if (ready) {
        ready = WaitForFile(tmp_.Native("saved.png"));
      }
      auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
      kill(running, SIGKILL);
      int status = 0;
      waitpid(running, &status, 0);
      EXPECT_TRUE(ready) << Bytes(tmp_.Native("started-stderr.txt"));
      return took;
    };
    const std::string before = FirstTextLine(kCorpus + "document/parentinvguid.doc");
    const std::string old_text = WordText(kCorpus + "document/parentinvguid.doc");
    std::chrono::microseconds length = round(std::chrono::microseconds(-1));
    ASSERT_FALSE(HasFailure());
    // What the save writes: the text file's bytes, the Word file's text as antiword reads it.
    const std::string written = to_text ? Bytes(target) : WordText(target);
    ASSERT_NE(written, "");
    if (!to_text) {
      ASSERT_EQ(FirstTextLine(target), "Saved " + before);
    }
    // The first round is killed once the save has ended, the others at seeded points within it.
    for (int kill_round = 0; kill_round < 5; ++kill_round) {
      const auto delay = std::chrono::microseconds(
          kill_round == 0 ? -1 : static_cast<int64_t>(seeds() % static_cast<uint64_t>(length.count() + 1)));
      SCOPED_TRACE("killed " + std::to_string(delay.count()) + " us into a save of " +
                   std::to_string(length.count()) + " us");
      round(delay);
      // The old file, or the new one whole.
      if (target != doc) {
        EXPECT_TRUE(Bytes(doc) == Bytes(kCorpus + "document/parentinvguid.doc"));
        // A new Word file starts as a copy of the old one, then takes the changes as a save in
        // place does.
        const std::string now = !std::filesystem::exists(target) ? "" : to_text ? Bytes(target) : WordText(target);
        EXPECT_TRUE(now == "" || now == written || (!to_text && now == old_text)) << now.substr(0, 80);
      } else {
        std::string text = WordText(doc);
        EXPECT_TRUE(text == old_text || text == written) << text.substr(0, 80);
      }
      // The next start on the document it began with asks to go back to the interrupted
      // session, the model whether to resume it and says it recovered it (both only when the
      // kill came before the save ended); the caret stands behind the typed word.
      const std::string current = Registry(u"CurrentPath");
      const std::string resumed = std::filesystem::path(current.substr(current.find_last_of('\\') + 1)).stem().string();
      std::string err;
      ASSERT_EQ(Run({doc}, "expect window Resume\nanswer ok\nanswer ok\nanswer ok\nexpect window Penwickia - " + resumed +
                               "\ntype Again \ncommand 32776\n" +
                               (current.ends_with(".txt") ? "expect window Warning\nanswer ok\n" : "") + "quit\n",
                    &err),
                0)
          << err;
      std::string saved;
      ASSERT_TRUE(host::ToNativePath(std::u16string(current.begin(), current.end()).c_str(), &saved)) << current;
      if (current.ends_with(".txt")) {
        // The text file the save wrote was opened afresh, its caret at the start, as before the
        // kill.
        std::string start = Bytes(saved).substr(0, 40);
        EXPECT_NE(start.find("Again Saved "), std::string::npos) << start;
      } else if (target != doc && saved == doc && std::filesystem::exists(target) &&
                 (to_text ? Bytes(target) : WordText(target)) == written) {
        // Killed once the new file was written whole, before the record named it: the typed
        // word is in the new file, and the old document resumes as its file has it.
        std::string line = FirstTextLine(saved);
        EXPECT_TRUE(line == "Again " + before || line == "Saved Again " + before) << line;
      } else {
        std::string line = FirstTextLine(saved);
        EXPECT_EQ(line, "Saved Again " + before) << FirstTextLine(target) << " / " << current;
      }
      // Nothing a save cut short made is left beside the documents: the temporaries of the
      // model's save and of the file copy are gone once the next start has run.
      for (auto& entry : std::filesystem::directory_iterator(tmp_.Native("Documents"))) {
        std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "guide.doc" || name == c.target) << name;
      }
    }
  }
}

}  // namespace
