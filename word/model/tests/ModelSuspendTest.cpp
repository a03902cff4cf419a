// Suspending a session in one process and resuming it in another; processes killed at seeded
// points of a suspension; recovered-data files unpacked by an independent reader; saving under
// another name onto a volume that fills, and packing a session on one.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "word/model/DViewPositionTable.h"
#include "word/model/tests/ModelFixture.h"

namespace word {
namespace testsupport {
namespace {

uint32_t WordAt(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
         uint32_t{b[at + 3]} << 24;
}

// Runs body in a child process; its exit status comes back (a signal as 128 + its number).
template <class Body>
int InChild(Body body) {
  fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    int status = body();
    _exit(status);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A session record handed from a child to the parent through a file.
void PutRecord(const std::filesystem::path& path, const DSessionRecord& record) {
  FILE* out = std::fopen(path.c_str(), "wb");
  std::fwrite(&record, sizeof(record), 1, out);
  std::fclose(out);
}
DSessionRecord GetRecord(const std::filesystem::path& path) {
  DSessionRecord record{0, 0};
  FILE* in = std::fopen(path.c_str(), "rb");
  if (in != nullptr) {
    if (std::fread(&record, sizeof(record), 1, in) != 1) record = DSessionRecord{0, 0};
    std::fclose(in);
  }
  return record;
}

TEST(ModelSuspend, SuspendedInOneProcessResumedInAnother) {
  ModelFixture f;
  const auto record_path = f.folder.path() / "record";
  const int status = InChild([&] {
    auto model = f.Loaded();
    if (model->Type(0, u"One ") != kOk || model->EndChange() != kOk) return 1;
    if (model->Type(4, u"two ") != kOk) return 2;  // left open for the suspension to end
    const DSelectionPair pairs[2] = {{16, 12}, {2, 5}};
    if (model->PostSelectionChange(kStoryMain, 2, pairs, 0, kNotSet, kNotSet) != kOk) return 3;
    DViewPositionTable views;
    if (views.SetWindowCount(1) != kOk) return 4;
    const uint32_t header[kViewHeaderWords] = {1, 2, 3, 4, 5, 6, 7, 8};
    views.SetHeader(header);
    if (views.SetRecordCount(0, 2) != kOk) return 5;
    const uint32_t view_record[kViewRecordWords] = {10, 20, 30, 40, 50, 60, 70};
    if (views.SetRecord(0, 1, view_record) != kOk) return 6;
    DSessionRecord record{};
    model->GetSession(&record);
    PutRecord(record_path, record);
    if (model->SaveRecoveryState(&views) != kOk) return 7;
    return model->GetSessionPrefix()[0] == 0 ? 0 : 8;
  });
  ASSERT_EQ(0, status);
  const DSessionRecord record = GetRecord(record_path);
  ASSERT_NE(0u, record.number);

  // The state file: version, state 7, the counts, the pairs in document positions, the views.
  const std::vector<uint8_t> state =
      ReadHostFile(f.binding.SessionFile(std::to_string(record.number) + kSavedStateName));
  ASSERT_GE(state.size(), 34u);
  EXPECT_EQ(1u, WordAt(state, 0));
  EXPECT_EQ(kStateSuspended, state[4] | state[5] << 8);
  EXPECT_EQ(2u, WordAt(state, 6));
  EXPECT_EQ(2u, WordAt(state, 10));
  ASSERT_EQ(2u, WordAt(state, 14));
  EXPECT_EQ(16u, WordAt(state, 18));
  EXPECT_EQ(12u, WordAt(state, 22));
  EXPECT_EQ(2u, WordAt(state, 26));
  EXPECT_EQ(5u, WordAt(state, 30));
  EXPECT_EQ(1u, WordAt(state, 34)) << "the view table's first header word";

  auto model = f.NewModel();
  DViewPositionTable views;
  ASSERT_EQ(kOk, model->Open(&f.document, &f.binding, &record, &views, 0));
  EXPECT_EQ(record.number, model->SessionNumber());
  EXPECT_EQ(u"One two Hello world\rSecond line\r", model->Text());
  uint32_t count = 0;
  const uint32_t* pairs = nullptr;
  ASSERT_EQ(kOk, model->GetSelection(kStoryMain, &count, &pairs));
  ASSERT_EQ(2u, count);
  EXPECT_EQ((std::vector<uint32_t>{16, 12, 2, 5}), std::vector<uint32_t>(pairs, pairs + 4));
  uint32_t header[kViewHeaderWords] = {};
  views.GetHeader(header);
  EXPECT_EQ(7u, header[6]);
  EXPECT_EQ(1u, header[7]) << "the last header word is a flag";
  uint32_t view_record[kViewRecordWords] = {};
  ASSERT_EQ(kOk, views.GetRecord(0, 1, view_record));
  EXPECT_EQ(70u, view_record[6]);
  EXPECT_EQ(2u, model->GetWordState()->GetCurrentEditCount());
  EXPECT_EQ(kStateOpen, f.StateOf(record.number));
}

// Where a child is killed.
enum KillPoint {
  kAfterEdits,      // edits journalled, never suspended
  kAtFlush,         // suspending (state 2), before the objects flush
  kAtCloseStorage,  // flushed, before the files close
  kAtCloseSessionFiles,
  kAfterSuspension,  // state 7
  kKillPointCount,
};

// Kills the process when a notice of a kind goes out on 2003.
class KillOnNotice : public IListener {
 public:
  explicit KillOnNotice(uint32_t kind) : kind_(kind) {}
  QRESULT Receive(uint32_t, IMessage* message) override {
    if (message->GetType() == kind_) raise(SIGKILL);
    return kOk;
  }

 private:
  uint32_t kind_;
};

class KilledSuspension : public ::testing::TestWithParam<int> {};

TEST_P(KilledSuspension, TheNextOpenHandlesWhatWasLeft) {
  const int seed = GetParam();
  const KillPoint point = static_cast<KillPoint>(seed % kKillPointCount);
  const int edits = 1 + seed % 3;
  ModelFixture f;
  const auto record_path = f.folder.path() / "record";
  std::u16string typed;
  for (int i = 0; i < edits; ++i) typed += static_cast<char16_t>(u'a' + (seed + i) % 26);
  KillOnNotice killer(kFlushMessageKind);
  const int status = InChild([&] {
    auto model = f.Loaded();
    DSessionRecord record{};
    model->GetSession(&record);
    PutRecord(record_path, record);
    for (int i = 0; i < edits; ++i) {
      if (model->Type(static_cast<uint32_t>(i), typed.substr(i, 1)) != kOk) return 1;
      // Every edit but the last is ended here; the last is left open.
      if (i + 1 < edits && model->EndChange() != kOk) return 2;
    }
    switch (point) {
      case kAfterEdits:
        if (model->EndChange() != kOk) return 3;
        raise(SIGKILL);
        break;
      case kAtFlush:
        f.binding.GetListenerRegistry()->Add(kModelChannel, &killer);
        break;
      case kAtCloseStorage:
        model->kill_at = "CloseStorage";
        break;
      case kAtCloseSessionFiles:
        model->kill_at = "CloseSessionFiles";
        break;
      default:
        break;
    }
    if (model->SaveRecoveryState(nullptr) != kOk) return 4;
    raise(SIGKILL);
    return 5;
  });
  ASSERT_EQ(128 + SIGKILL, status);
  const DSessionRecord record = GetRecord(record_path);
  ASSERT_NE(0u, record.number);
  const uint16_t left = f.StateOf(record.number);
  const uint16_t expected_state = point == kAfterEdits        ? kStateOpen
                                  : point == kAfterSuspension ? kStateSuspended
                                                              : kStateSuspending;
  EXPECT_EQ(expected_state, left);
  const std::u16string text = typed + u"Hello world\rSecond line\r";
  if (point == kAfterSuspension) {
    // Resumed as it was.
    auto model = f.NewModel();
    ASSERT_EQ(kOk, model->Open(&f.document, &f.binding, &record, nullptr, 0));
    EXPECT_EQ(record.number, model->SessionNumber());
    EXPECT_EQ(text, model->Text());
    return;
  }
  // Unsaved edits of an interrupted session: the user is asked, and may recover them.
  {
    auto model = f.NewModel();
    EXPECT_EQ(modelErrUnsavedEdits, model->Open(&f.document, &f.binding, &record, nullptr, 0));
  }
  EXPECT_EQ(left, f.StateOf(record.number));
  auto model = f.NewModel();
  ASSERT_EQ(kOk, model->Open(&f.document, &f.binding, &record, nullptr, kOpenRecover));
  EXPECT_EQ(record.number, model->SessionNumber());
  EXPECT_EQ(text, model->Text());
  EXPECT_EQ(static_cast<uint32_t>(edits), model->GetWordState()->GetCurrentEditCount());
  EXPECT_EQ(std::vector<uint32_t>{kMessageRecovered}, f.binding.resources.messages);
}

INSTANTIATE_TEST_SUITE_P(Seeds, KilledSuspension, ::testing::Range(0, 10));

TEST(ModelSuspend, DiscardedUnsavedSessionsUnpackToTheirFiles) {
  ModelFixture f;
  DSessionRecord record{};
  {
    auto model = f.Loaded();
    ASSERT_EQ(kOk, model->Type(0, u"kept"));
    record.number = model->SessionNumber();
    ASSERT_EQ(kOk, model->SaveRecoveryState(nullptr));
  }
  ASSERT_NE(0u, record.number);
  std::map<std::string, std::vector<uint8_t>> before;
  for (const std::string& name : f.FilesOf(record.number)) {
    const std::string full = std::to_string(record.number) + name;
    before[full] = ReadHostFile(f.binding.SessionFile(full));
  }
  auto model = f.NewModel();
  ASSERT_EQ(kOk, model->DiscardSession(&f.binding, &record.number, 1));
  EXPECT_TRUE(f.FilesOf(record.number).empty());
  const std::filesystem::path out = f.folder.path() / "unpacked";
  ASSERT_TRUE(UnpackRecoveredData(f.binding.SessionFile("RecoveredData_1.qrn"), out));
  size_t unpacked = 0;
  for (const auto& [name, bytes] : before) {
    if (bytes.empty()) continue;  // an empty file adds no entry
    ++unpacked;
    EXPECT_EQ(bytes, ReadHostFile(out / name)) << name;
  }
  EXPECT_GE(unpacked, 4u);
  size_t files = 0;
  for (auto it = std::filesystem::directory_iterator(out);
       it != std::filesystem::directory_iterator(); ++it)
    ++files;
  EXPECT_EQ(unpacked, files);
}

// ---- A volume that fills: a small tmpfs in a mount namespace of a child process.

enum : int { kNoVolume = 77 };

// Mounts a tmpfs of the size on the folder, visible to this process only.
bool MountSmallVolume(const std::filesystem::path& folder, const char* size) {
  if (unshare(CLONE_NEWNS) != 0) return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  const std::string options = std::string("size=") + size;
  return mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

TEST(ModelSuspend, SaveAsOntoAFillingVolume) {
  // A document larger than the volume it is saved onto.
  std::u16string text;
  for (int i = 0; i < 40000; ++i) text += static_cast<char16_t>(u'a' + i % 26);
  ModelFixture f(text, "fill");
  const auto volume = f.folder.path() / "volume";
  std::filesystem::create_directories(volume);
  const int status = InChild([&] {
    if (!MountSmallVolume(volume, "64k")) return static_cast<int>(kNoVolume);
    auto model = f.Loaded();
    if (model->Type(0, u"x") != kOk) return 1;
    const auto target_path = volume / "copy.scr";
    VFile target;
    target.SetPath(host::DevicePath(target_path.string()).c_str());
    const QRESULT result = model->SaveAs(&target, 1);
    if (result != modelErrSaveStorageFull) {
      std::fprintf(stderr, "SaveAs gave %08x\n", static_cast<unsigned>(result));
      return 2;
    }
    if (std::filesystem::exists(target_path)) return 3;
    VString name;
    if (model->GetFile()->GetFileName(&name) != kOk ||
        std::u16string(name.GetWide()) != u"letter.scr") {
      return 4;
    }
    if (!std::filesystem::exists(f.document_path)) return 5;
    // Nothing was lost: the edit is still there to save into the document's own file.
    if (model->Save(0, 0) != kOk) return 6;
    if (ReadScriptedDocument(f.document_path) != u"x" + text) return 7;
    return 0;
  });
  if (status == kNoVolume) GTEST_SKIP() << "no small volume can be mounted here";
  EXPECT_EQ(0, status);
}

// Packing a 70000-byte session file with free storage below its size + 10000 cuts it as it
// goes.  On the smaller volume the first piece does not fit: nothing may be lost.
TEST(ModelSuspend, PackingOnAFillingVolumeLosesNothing) {
  for (const char* size : {"96k", "128k"}) {
    SCOPED_TRACE(size);
    TempFolder folder("pack");
    const bool small = std::string(size) == "96k";
    const int status = InChild([&] {
      if (!MountSmallVolume(folder.path(), size)) return static_cast<int>(kNoVolume);
      HarnessBinding binding(folder.path());
      VFile session;
      binding.MakeTempFilePath(&session, "5Doc.qrn");
      std::vector<uint8_t> bytes(70000);
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
      if (session.Create() != kOk || session.Open(2) != kOk) return 1;
      if (session.Write(static_cast<uint32_t>(bytes.size()), bytes.data(), nullptr) != kOk)
        return 2;
      if (session.Close() != kOk) return 3;
      uint32_t free_bytes = 0;
      if (binding.GetFreeStorage(0, &free_bytes) != kOk || free_bytes >= 80000) return 4;
      VFile recovered;
      if (CreateRecoveredDataFile(&binding, &recovered) != kOk) return 5;
      const QRESULT result = AppendRecoveredData(&binding, &recovered, &session, "5Doc.qrn");
      recovered.Close();
      session.Close();
      const std::vector<uint8_t> packed = ReadHostFile(binding.SessionFile("RecoveredData_1.qrn"));
      const std::vector<uint8_t> left = ReadHostFile(binding.SessionFile("5Doc.qrn"));
      // What was cut from the front of the session file is in the recovered file, in order.
      if (left.size() > bytes.size() || packed.size() < 36) return 6;
      const size_t cut = bytes.size() - left.size();
      if (!std::equal(left.begin(), left.end(), bytes.begin() + cut)) return 7;
      if (packed.size() - 36 < cut ||
          !std::equal(bytes.begin(), bytes.begin() + cut, packed.begin() + 36)) {
        return 8;
      }
      if (WordAt(packed, 32) != bytes.size()) return 9;
      if (small) return result != kOk && binding.IsStorageFullError(result) ? 0 : 10;
      return result == kOk && left.empty() && packed.size() == 36 + bytes.size() ? 0 : 11;
    });
    if (status == kNoVolume) GTEST_SKIP() << "no small volume can be mounted here";
    EXPECT_EQ(0, status);
  }
}

}  // namespace
}  // namespace testsupport
}  // namespace word
