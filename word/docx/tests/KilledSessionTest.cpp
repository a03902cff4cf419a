// Kills of a package session at seeded points, as a person meets them: typing with no caret
// move after it, an in-place save, Save As to a new name.  A child process loads a corpus
// package and does the step; it is killed (by itself at a seeded key, or by the parent at a
// seeded moment of the step); the next open with recovery, or the file written, is checked.
// Counted over the seeds: damaged files, lost typing or edits, typing doubled or garbled;
// all must be 0.  PENWICK_KILLS raises the count of seeds (tools/word-kill-counts runs 100).
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>

#include "common/VFile.h"
#include "common/VString.h"
#include "host/files/PathMapping.h"
#include "word/docx/DXmlWordModel.h"
#include "common/tests/Corpus.h"
#include "word/docx/tests/ModelTestSupport.h"
#include "word/model/DSelection.h"
#include "word/model/DWordState.h"
#include "word/model/tests/ModelHarness.h"
#include "word/model/tests/StoreTestSupport.h"

namespace word {
namespace {

namespace fs = std::filesystem;
using testsupport::TestBinding;

int KillCount(int fallback) {
  const char* given = std::getenv("PENWICK_KILLS");
  const int n = given != nullptr ? std::atoi(given) : 0;
  return n > 0 ? n : fallback;
}

void SetPath(VFile* file, const fs::path& path) {
  std::u16string device;
  ASSERT_TRUE(host::ToDevicePath(path.string(), &device));
  ASSERT_EQ(file->SetPath(device.c_str()), kOk);
}

std::u16string MainText(IModel* model) {
  VString text;
  if (model->GetText(kStoryMain, 0, 0xFFFFFFFF, &text) != kOk) return u"?";
  return std::u16string(text.GetWide(), text.GetLength());
}

QRESULT TypeAt(DXmlWordModel* model, uint32_t at, const std::u16string& text) {
  const DSelectionPair pair{at, at};
  QRESULT result = model->SetSelection(1, &pair, 1);
  for (char16_t c : text) {
    if (result != kOk) break;
    result = model->InsertText(testsupport::WideText(std::u16string(1, c).c_str()).get(), 0);
  }
  return result;
}

// The session a child told, replaced whole so that a kill never leaves half of one.
void Tell(IModel* model, const fs::path& folder, int value) {
  DSessionRecord session{};
  model->GetSession(&session);
  {
    std::ofstream out(folder / "told.part", std::ios::trunc);
    out << session.number << " " << session.checksum << " " << value << "\n";
  }
  fs::rename(folder / "told.part", folder / "told");
}

struct Told {
  DSessionRecord session{};
  int value = -1;
};

Told ReadTold(const fs::path& folder) {
  Told told;
  std::ifstream(folder / "told") >> told.session.number >> told.session.checksum >> told.value;
  return told;
}

// Runs the step in a child; kill_after seconds after the child told "ready" (value 1000) the
// parent kills it, or, negative, the child ends itself with SIGKILL after the step.
void RunChild(const fs::path& folder, double kill_after, const std::function<void()>& step) {
  fs::remove(folder / "told");
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    step();
    raise(SIGKILL);
    _exit(9);
  }
  int status = 0;
  if (kill_after >= 0) {
    for (;;) {
      if (ReadTold(folder).value == 1000 || waitpid(child, &status, WNOHANG) != 0) break;
      usleep(100);
    }
    usleep(static_cast<useconds_t>(kill_after * 1e6));
    kill(child, SIGKILL);
  }
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) ADD_FAILURE() << "the child ended with " << WEXITSTATUS(status);
}

// A small corpus package that loads and takes typing in its first paragraph.
fs::path PackageFile() { return testcorpus::CorpusRoot() / "document" / "TestDocument.docx"; }

// The package copied in, writable as a user's own file is.
void CopyIn(const fs::path& to) {
  fs::copy_file(PackageFile(), to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
}

class KilledPackage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(PackageFile())) GTEST_SKIP() << "no corpus";
    testsupport::TempFolder folder("docxkillref");
    TestBinding binding(folder.path() / "AppData");
    fs::create_directories(folder.path() / "AppData");
    DXmlWordModel model;
    ASSERT_EQ(testsupport::LoadPackage(&model, PackageFile(), &binding), kOk);
    original_ = MainText(&model);
    ASSERT_GT(original_.size(), 8u);
    model.Close();
  }
  std::u16string With(uint32_t at, const std::u16string& typed) const {
    return original_.substr(0, at) + typed + original_.substr(at);
  }
  std::u16string original_;
};

// Typing killed before anything ended it: the keys before the last pause (the journals' write
// timer fired) come back, each once, and one undo takes them back.
TEST_F(KilledPackage, TypingComesBackUpToItsLastPause) {
  const int kills = KillCount(10);
  int damaged = 0, lost = 0, garbled = 0, undo_wrong = 0;
  for (int seed = 1; seed <= kills; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 random(static_cast<uint32_t>(seed));
    const uint32_t at = 1 + static_cast<uint32_t>(random() % 6);
    std::u16string word;
    const int keys = 3 + static_cast<int>(random() % 14);
    for (int k = 0; k < keys; ++k) word += static_cast<char16_t>(u'a' + random() % 26);
    const int pause = 1 + static_cast<int>(random() % 4);
    const int kill_after = 1 + static_cast<int>(random() % keys);
    testsupport::TempFolder folder("docxtypekill");
    const fs::path app = folder.path() / "AppData";
    fs::create_directories(app);
    const fs::path package = folder.path() / "typed.docx";
    CopyIn(package);
    RunChild(folder.path(), -1, [&] {
      testsupport::HarnessBinding binding(app);
      DXmlWordModel model;
      if (testsupport::LoadPackage(&model, package, &binding) != kOk) _exit(1);
      Tell(&model, folder.path(), 0);
      const DSelectionPair caret{at, at};
      if (model.SetSelection(1, &caret, 1) != kOk) _exit(2);
      for (int k = 0; k < kill_after; ++k) {
        if (model.InsertText(testsupport::WideText(word.substr(k, 1).c_str()).get(), 0) != kOk) _exit(2);
        if ((k + 1) % pause == 0) {
          const uint32_t write = model.GetPendingWriteTimer();
          if (write == kNone || !binding.timers.Fire(write)) _exit(3);
          Tell(&model, folder.path(), k + 1);
        }
      }
    });
    const Told told = ReadTold(folder.path());
    ASSERT_NE(0u, told.session.number);
    TestBinding binding(app);
    DXmlWordModel model;
    VFile file;
    SetPath(&file, package);
    DSessionRecord record = told.session;
    if (model.Open(&file, &binding, &record, nullptr, kOpenRecover) != kOk) {
      ++damaged;
      continue;
    }
    const std::u16string shown = MainText(&model);
    int reached = -1;
    for (int j = 0; j <= kill_after; ++j) {
      if (shown == With(at, word.substr(0, j))) reached = j;
    }
    if (reached < 0) {
      ++garbled;
    } else if (reached < told.value) {
      ++lost;
    }
    if (reached > 0 && (model.Undo() != kOk || MainText(&model) != original_)) ++undo_wrong;
    model.Close();
  }
  EXPECT_EQ(0, damaged) << "sessions that did not recover";
  EXPECT_EQ(0, lost) << "typing lost before its last pause";
  EXPECT_EQ(0, garbled) << "typing doubled or garbled";
  EXPECT_EQ(0, undo_wrong) << "typing not taken back in one undo step";
}

// The state a kill leaves between the package's replacement by an in-place save and the
// clearing of its journals: the new package on disk, the session's journals and saved state
// as the save found them (saving), the program's record of the session as before the save.
// The next start with recovery shows the saved text once: it must not redo what the package
// already holds.
TEST_F(KilledPackage, AnInPlaceSaveCutShortAfterTheReplacementRedoesNothingTwice) {
  testsupport::TempFolder folder("docxsavekill");
  const fs::path app = folder.path() / "AppData";
  fs::create_directories(app);
  const fs::path package = folder.path() / "saved.docx";
  CopyIn(package);
  const fs::path kept = folder.path() / "kept";
  RunChild(folder.path(), -1, [&] {
    TestBinding binding(app);
    DXmlWordModel model;
    if (testsupport::LoadPackage(&model, package, &binding) != kOk) _exit(1);
    // An earlier save that went through, then the edit the killed save holds.
    if (TypeAt(&model, 3, u"Penwick ") != kOk) _exit(5);
    if (model.Save(0, 0) != kOk) _exit(6);
    if (TypeAt(&model, 3, u"Quill\rwort ") != kOk || model.EndChangeIfOpen() != kOk) _exit(2);
    Tell(&model, folder.path(), 0);
    // The session's files as the save finds them, in the saving state.
    if (model.GetWordState()->BeginSaving() != kOk || model.NotifyFlush() != kOk) _exit(3);
    fs::copy(binding.session_folder(), kept, fs::copy_options::recursive);
    if (model.Save(0, 0) != kOk) _exit(4);
    fs::remove_all(binding.session_folder());
    fs::copy(kept, binding.session_folder(), fs::copy_options::recursive);
  });
  const Told told = ReadTold(folder.path());
  ASSERT_NE(0u, told.session.number);
  TestBinding binding(app);
  DXmlWordModel model;
  VFile file;
  SetPath(&file, package);
  DSessionRecord record = told.session;
  { uint16_t st = 0; uint32_t v = 0; ReadSavedState(std::to_string(told.session.number).c_str(), &binding, &st, &v); fprintf(stderr, "DBG before state %u value %u sum %u\n", st, v, told.session.checksum); for (auto& e : fs::directory_iterator(binding.session_folder())) fprintf(stderr, "DBG %s %ju\n", e.path().filename().c_str(), (uintmax_t)fs::file_size(e.path())); }
  ASSERT_EQ(model.Open(&file, &binding, &record, nullptr, kOpenRecover), kOk);
  EXPECT_EQ(MainText(&model), With(3, u"Quill\rwort Penwick ")) << "the saved edit once";
  { uint16_t st = 0; uint32_t v = 0; ReadSavedState(std::to_string(told.session.number).c_str(), &binding, &st, &v); fprintf(stderr, "DBG state %u value %u sum %u\n", st, v, told.session.checksum); for (auto& e : fs::directory_iterator(binding.session_folder())) fprintf(stderr, "DBG %s %ju\n", e.path().filename().c_str(), (uintmax_t)fs::file_size(e.path())); }
  model.Close();
}

// In-place saves killed at seeded moments: the package is the old one or the new one, whole,
// and the recovery shows the typed word exactly once.
TEST_F(KilledPackage, InPlaceSavesKilledAtSeededMomentsNeitherLoseNorDoubleTheEdit) {
  const int kills = KillCount(10);
  int damaged = 0, lost = 0, doubled = 0;
  double duration = 0.05;
  for (int seed = 0; seed < kills; ++seed) {
    SCOPED_TRACE(seed);
    testsupport::TempFolder folder("docxsavekills");
    const fs::path app = folder.path() / "AppData";
    fs::create_directories(app);
    const fs::path package = folder.path() / "saved.docx";
    CopyIn(package);
    const double moment = duration * 1.2 * ((seed * 37) % 100) / 100.0;
    RunChild(folder.path(), moment, [&] {
      TestBinding binding(app);
      DXmlWordModel model;
      if (testsupport::LoadPackage(&model, package, &binding) != kOk) _exit(1);
      if (TypeAt(&model, 3, u"Quillwort ") != kOk || model.EndChangeIfOpen() != kOk) _exit(2);
      Tell(&model, folder.path(), 1000);
      const auto begun = std::chrono::steady_clock::now();
      if (model.Save(0, 0) != kOk) _exit(4);
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
      std::ofstream(folder.path() / "took") << took;
      // The program records the session after the save.
      Tell(&model, folder.path(), 2000);
    });
    double took = 0;
    if (std::ifstream(folder.path() / "took") >> took) duration = took;
    const Told told = ReadTold(folder.path());
    ASSERT_NE(0u, told.session.number);
    TestBinding binding(app);
    DXmlWordModel model;
    VFile file;
    SetPath(&file, package);
    DSessionRecord record = told.session;
    if (model.Open(&file, &binding, &record, nullptr, kOpenRecover) != kOk) {
      ++damaged;
      continue;
    }
    const std::u16string shown = MainText(&model);
    if (shown == With(3, u"Quillwort Quillwort ")) {
      ++doubled;
    } else if (shown != With(3, u"Quillwort ")) {
      ++lost;
    }
    model.Close();
  }
  EXPECT_EQ(0, damaged) << "packages or sessions that did not open";
  EXPECT_EQ(0, lost) << "the edit lost or garbled";
  EXPECT_EQ(0, doubled) << "the edit redone over the saved package";
}

// Save As killed at seeded moments, to a new name and over an existing file: the target is
// missing (a new name), the file it replaces as it was, or the package whole with the edit.
TEST_F(KilledPackage, SaveAsKilledAtSeededMomentsLeavesNoFileOrAWholeOne) {
  const int kills = KillCount(10);
  int damaged = 0, empty = 0;
  double duration = 0.05;
  const std::string kept = "not a package, the user's own bytes";
  for (int seed = 0; seed < kills; ++seed) {
    const bool over = seed % 2 == 1;
    SCOPED_TRACE((over ? "over a file, seed " : "new name, seed ") + std::to_string(seed));
    testsupport::TempFolder folder("docxsaveaskill");
    const fs::path app = folder.path() / "AppData";
    fs::create_directories(app);
    const fs::path package = folder.path() / "opened.docx";
    CopyIn(package);
    const fs::path target = folder.path() / "saved as.docx";
    if (over) std::ofstream(target, std::ios::binary) << kept;
    const double moment = duration * 1.2 * ((seed * 37) % 100) / 100.0;
    RunChild(folder.path(), moment, [&] {
      TestBinding binding(app);
      DXmlWordModel model;
      if (testsupport::LoadPackage(&model, package, &binding) != kOk) _exit(1);
      if (TypeAt(&model, 3, u"Quillwort ") != kOk || model.EndChangeIfOpen() != kOk) _exit(2);
      Tell(&model, folder.path(), 1000);
      VFile file;
      SetPath(&file, target);
      const auto begun = std::chrono::steady_clock::now();
      if (model.SaveAs(&file, 0) != kOk) _exit(4);
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
      std::ofstream(folder.path() / "took") << took;
      Tell(&model, folder.path(), 2000);
    });
    double took = 0;
    if (std::ifstream(folder.path() / "took") >> took) duration = took;
    if (!fs::exists(target)) {
      if (over) ++damaged;
      continue;
    }
    std::ifstream in(target, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
      ++empty;
      continue;
    }
    if (over && bytes == kept) continue;
    const fs::path check = folder.path() / "check";
    fs::create_directories(check);
    TestBinding binding(check);
    DXmlWordModel saved;
    if (testsupport::LoadPackage(&saved, target, &binding) != kOk ||
        MainText(&saved) != With(3, u"Quillwort ")) {
      ++damaged;
    }
    saved.Close();
  }
  EXPECT_EQ(0, empty) << "empty files left";
  EXPECT_EQ(0, damaged) << "packages damaged or without the edit, or the file to be replaced lost";
}

// Mounts a tmpfs of the size on the folder, visible to this process only.
bool MountSmallVolume(const fs::path& folder, const char* size) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string options = std::string("size=") + size;
  return mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

constexpr int kNoVolume = 77;

// A package session on a volume that runs full (seeded room left; freed at a seeded action):
// every typed word either answers OK with its journals whole or is refused with nothing
// changed; the process ends as a kill leaves it, and the next start recovers exactly the
// words that answered OK.
TEST_F(KilledPackage, AFullVolumeRefusesActionsWholeAndRecoversEveryOne) {
  const int kills = KillCount(6);
  int not_opened = 0, differing = 0, kept_failures = 0, failures = 0;
  for (int seed = 1; seed <= kills; ++seed) {
    const size_t room = seed <= 2 ? size_t{3000} * seed : 500 + (static_cast<size_t>(seed) * 7919) % 40000;
    const int freed_at = 12 + seed % 8;
    SCOPED_TRACE(room);
    testsupport::TempFolder folder("docxfull");
    const fs::path volume = folder.path() / "volume";
    fs::create_directories(volume);
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      if (!MountSmallVolume(volume, "512k")) _exit(kNoVolume);
      const fs::path app = volume / "AppData";
      fs::create_directories(app);
      const fs::path package = volume / "full.docx";
      CopyIn(package);
      fflush(nullptr);
      const pid_t editor = fork();
      if (editor == 0) {
        TestBinding binding(app);
        DXmlWordModel model;
        if (testsupport::LoadPackage(&model, package, &binding) != kOk) _exit(1);
        Tell(&model, folder.path(), 0);
        {
          std::ofstream filler(volume / "filler", std::ios::binary);
          const std::string block(4096, 'f');
          while (filler.write(block.data(), block.size())) {
          }
        }
        const uintmax_t size = fs::file_size(volume / "filler");
        fs::resize_file(volume / "filler", size > room ? size - room : 0);
        int failed = 0, back = 0;
        std::u16string last = MainText(&model);
        for (int i = 0; i < 24; ++i) {
          if (i == freed_at) fs::remove(volume / "filler");
          const std::u16string before = MainText(&model);
          std::u16string word = u"w" + std::u16string(1, static_cast<char16_t>(u'a' + i)) + u" ";
          QRESULT result = TypeAt(&model, 2 + i % 5, word);
          if (result == kOk) result = model.EndChangeIfOpen();
          last = MainText(&model);
          if (result != kOk) {
            ++failed;
            if (last == before) ++back;
          }
        }
        std::ofstream out(folder.path() / "last", std::ios::binary);
        out.write(reinterpret_cast<const char*>(last.data()), static_cast<std::streamsize>(last.size() * 2));
        out.close();
        std::ofstream(folder.path() / "counts") << failed << " " << back;
        _exit(0);  // no close
      }
      int status = 0;
      waitpid(editor, &status, 0);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) _exit(2);
      const Told told = ReadTold(folder.path());
      TestBinding binding(app);
      DXmlWordModel model;
      VFile file;
      SetPath(&file, package);
      DSessionRecord record = told.session;
      const QRESULT opened = model.Open(&file, &binding, &record, nullptr, kOpenRecover);
      std::ifstream last_in(folder.path() / "last", std::ios::binary);
      std::string raw((std::istreambuf_iterator<char>(last_in)), std::istreambuf_iterator<char>());
      std::u16string last(raw.size() / 2, u'\0');
      std::memcpy(last.data(), raw.data(), last.size() * 2);
      int failed = 0, back = 0;
      std::ifstream(folder.path() / "counts") >> failed >> back;
      std::ofstream(folder.path() / "report") << opened << " " << (opened == kOk && MainText(&model) == last ? 1 : 0)
                                              << " " << failed << " " << back;
      if (opened == kOk) model.Close();
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == kNoVolume) GTEST_SKIP() << "no small volume can be mounted here";
    ASSERT_EQ(0, WEXITSTATUS(status));
    QRESULT opened = 1;
    int same = 0, failed = 0, back = 0;
    std::ifstream(folder.path() / "report") >> opened >> same >> failed >> back;
    failures += failed;
    if (opened != kOk) ++not_opened;
    if (same != 1) ++differing;
    kept_failures += failed - back;
  }
  EXPECT_GT(failures, 0) << "no action met a full volume";
  EXPECT_EQ(0, not_opened) << "sessions the next start could not open";
  EXPECT_EQ(0, differing) << "recoveries that differ from what the last action left";
  EXPECT_EQ(0, kept_failures) << "failed actions that were not taken back";
}

}  // namespace
}  // namespace word
