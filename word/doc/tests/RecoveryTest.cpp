// Recovery of a .doc session that ended without saving: a child process types into a corpus
// document (text appended to the WordDocument copy, pieces journalled) and is killed at a
// seeded moment; the next open with recovery makes fresh copies from the file, brings the
// appended bytes back at their offsets and replays the ended edits.  Recoveries that run short
// of storage, lack the lost copy, fail or are killed half way, and discarding with the old
// files kept as recovered data.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>

#include "common/tests/OleTestSupport.h"
#include "common/VFileErrors.h"
#include "word/doc/DTextEdit.h"
#include "word/doc/DocErrors.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/model/DChangeJournal.h"
#include "word/model/tests/ModelHarness.h"

namespace word {
namespace {

using doctest::CorpusDocument;

constexpr uint32_t kShiftChannel = 2002;

// A binding whose free storage a test sets (0xFFFFFFFF: the real one).
class StorageBinding : public testsupport::TestBinding {
 public:
  using TestBinding::TestBinding;
  QRESULT GetFreeStorage(uint32_t ignored, uint32_t* free_bytes) override {
    if (free_storage == 0xFFFFFFFFu) return TestBinding::GetFreeStorage(ignored, free_bytes);
    *free_bytes = free_storage;
    return kOk;
  }
  uint32_t free_storage = 0xFFFFFFFFu;
};

// One typed word: where, and what.
struct TypedWord {
  uint32_t cp;
  std::u16string text;
};

// The seed's words, at positions inside the first characters of the main text.
std::vector<TypedWord> Words(uint32_t seed, uint32_t length, int count) {
  std::mt19937 random(seed);
  std::vector<TypedWord> words;
  for (int i = 0; i < count; ++i) {
    TypedWord w;
    w.cp = static_cast<uint32_t>(random() % (length < 40 ? length : 40));
    const int n = 2 + static_cast<int>(random() % 9);
    for (int k = 0; k < n; ++k) w.text += static_cast<char16_t>(u'a' + random() % 26);
    // Now and then a word longer than an append region's room.
    if (random() % 7 == 0) w.text += std::u16string(700, u'q');
    words.push_back(w);
    length += static_cast<uint32_t>(w.text.size());
  }
  return words;
}

// A model over a shared session folder whose recovery steps run over the piece table and the
// text object: the set-up loads them over the fresh copies, the replay redoes the journalled
// pieces of the ended edits, the journals are cut where the replay stopped.
class RecoveringModel : public DWordModel {
 public:
  explicit RecoveringModel(StorageBinding* binding) : DWordModel(binding), binding_(binding) {}
  ~RecoveringModel() override {
    if (registered_) binding_->GetListenerRegistry()->Remove(kShiftChannel, GetFib());
    pieces_.reset();
    text_.reset();
  }

  // Opens the document in a fresh session (replay: nullptr) or loads the record objects.
  QRESULT LoadObjects(uint8_t fresh) {
    QRESULT result = ReadFileInfo();
    if (result != kOk) return result;
    if (!registered_) binding_->GetListenerRegistry()->Add(kShiftChannel, GetFib());
    registered_ = true;
    context_.fib = GetFib();
    context_.registry = binding_->GetListenerRegistry();
    context_.platform = binding_;
    context_.table_stream = GetTableStream();
    context_.change_journal = &changes_;
    context_.session_prefix = GetSessionPrefix();
    context_.fresh = fresh;
    pieces_ = std::make_unique<DPieceTable>();
    text_ = std::make_unique<DTextObject>();
    result = pieces_->Init(context_);
    FibRecord* r = GetFib()->GetRecord();
    if (result == kOk) result = text_->Init(context_, GetWordDocumentStream(), r->fcMin, r->fcMac);
    return result;
  }

  // One edit: the word typed and everything flushed to the session files.
  QRESULT TypeWord(const TypedWord& w) {
    changes_.ResetRecord();
    pieces_->OnChangeStart();
    DTextEditObjects edit;
    edit.pieces = pieces_.get();
    edit.text = text_.get();
    edit.journal = &changes_;
    uint32_t inserted = 0;
    QRESULT typed = word::InsertTextRun(&edit, w.cp, w.cp, w.text, 0, 0, &inserted);
    if (typed != kOk) return typed;
    GetFib()->AddToMainTextLength(static_cast<int32_t>(inserted));
    QRESULT result = pieces_->OnChangeEnd();
    if (result == kOk) result = text_->Flush();
    if (result == kOk) result = pieces_->Flush();
    if (result == kOk) result = pieces_->FlushFile();
    if (result == kOk) result = GetFib()->Write();
    if (result == kOk) result = GetWordDocumentStream()->GetFile()->FlushBuffer();
    if (result == kOk) result = GetTableStream()->GetFile()->FlushBuffer();
    return result;
  }

  QRESULT MainText(std::u16string* out) {
    out->clear();
    for (uint32_t cp = 0; cp < GetFib()->GetMainTextLength();) {
      uint32_t start = 0, end = 0, fc = 0;
      DPcd pcd{};
      QRESULT result = pieces_->ReadPieceAt(cp, &start, &end, &fc, nullptr, &pcd);
      if (result != kOk) return result;
      const uint32_t last = std::min(end, GetFib()->GetMainTextLength());
      const uint32_t unit = IsPieceUnicode(pcd) ? 2 : 1;
      std::u16string part;
      result = text_->ReadText(fc + (cp - start) * unit, (last - cp) * unit, unit == 2, &part);
      if (result != kOk) return result;
      *out += part;
      cp = last;
    }
    return kOk;
  }

  QRESULT SetUpRecoveredDocument() override {
    ++set_ups;
    if (kill_after_set_up) raise(SIGKILL);
    return LoadObjects(0);
  }
  QRESULT ReplayJournalledEdits() override {
    pieces_->GetJournal()->SeekTo(0);
    for (size_t i = 0; i < replay.size(); ++i) {
      if (static_cast<int>(i) == kill_in_replay) raise(SIGKILL);
      if (static_cast<int>(i) == fail_in_replay) return modelErrBadData;
      changes_.ResetRecord();
      changes_.AddInserted(replay[i].cp, static_cast<uint32_t>(replay[i].text.size()));
      QRESULT result = pieces_->Redo();
      if (result != kOk) return result;
      GetFib()->AddToMainTextLength(static_cast<int32_t>(replay[i].text.size()));
    }
    return kOk;
  }
  QRESULT CutJournals() override {
    ++cuts;
    return pieces_->TruncateJournal();
  }

  std::vector<TypedWord> replay;
  int kill_in_replay = -1;
  int fail_in_replay = -1;
  bool kill_after_set_up = false;
  int set_ups = 0;
  int cuts = 0;

 private:
  StorageBinding* binding_;
  DDataObjectContext context_;
  DChangeJournal changes_;
  std::unique_ptr<DPieceTable> pieces_;
  std::unique_ptr<DTextObject> text_;
  bool registered_ = false;
};

// The lost session a child leaves: its prefix and checksum, and how many edits ended.
struct LostSession {
  std::string prefix;
  uint32_t checksum = 0;
  int ended = 0;
};

class RecoveryFixture {
 public:
  explicit RecoveryFixture(const char* name = "SampleDoc.doc")
      : folder("docrecover"), binding(folder.path()) {
    document = folder.path() / "doc.doc";
    std::filesystem::copy_file(CorpusDocument(name), document);
    std::filesystem::permissions(document, std::filesystem::perms::owner_read |
                                               std::filesystem::perms::owner_write);
  }

  std::u16string Wide() const { return OleWidePath(document.string()); }

  // Opens the document as the open driver does, with the saved state and the flags given.
  QRESULT Open(RecoveringModel* model, const LostSession& lost, uint32_t state, uint32_t saved,
               uint32_t flags) {
    model->SetSession(lost.prefix.c_str(), lost.checksum);
    QRESULT result = model->CheckFile(Wide().c_str());
    uint32_t protection = 0;
    if (result == kOk) result = model->CheckProtection(&protection);
    uint8_t fresh = 0;
    if (result == kOk) result = model->OpenDocumentFile(state, &saved, &flags, &fresh);
    if (result == kOk && fresh) result = model->LoadObjects(1);
    if (result == kOk) model->CloseDocumentFile();
    open_flags = flags;
    return result;
  }

  // A child types the words, one edit each, telling the parent after each edit that ended; it
  // is killed after a seeded delay, or at the end of the script when kill_at_end.
  LostSession TypeAndDie(const std::vector<TypedWord>& words, uint32_t delay_us, bool kill_at_end) {
    const auto report = folder.path() / "report";
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      setenv("TMPDIR", folder.path().c_str(), 1);
      RecoveringModel model(&binding);
      LostSession none;
      if (Open(&model, none, kStateOpen, 0, kOpenAlways) != kOk) _exit(1);
      // The saved state of the session, as the model base keeps it.
      std::ofstream state(binding.SessionFile(std::string(model.GetSessionPrefix()) +
                                              "SavedState.qrn"),
                          std::ios::binary);
      const uint8_t bytes[10] = {1, 0, 0, 0, 1, 0, 0, 0, 0, 0};
      state.write(reinterpret_cast<const char*>(bytes), sizeof(bytes));
      state.close();
      // The report is replaced whole, so that a kill never leaves half of one.
      auto tell = [&](size_t ended) {
        const auto part = folder.path() / "report.part";
        {
          std::ofstream out(part, std::ios::trunc);
          out << model.GetSessionPrefix() << " " << model.GetChecksum() << " " << ended << "\n";
        }
        std::filesystem::rename(part, report);
      };
      tell(0);
      for (size_t i = 0; i < words.size(); ++i) {
        if (model.TypeWord(words[i]) != kOk) _exit(2);
        tell(i + 1);
      }
      if (kill_at_end) raise(SIGKILL);
      for (;;) pause();
    }
    int status = 0;
    if (kill_at_end) {
      waitpid(child, &status, 0);
    } else {
      // The delay runs from the moment the document is open.
      while (!std::filesystem::exists(report) && waitpid(child, &status, WNOHANG) == 0) usleep(500);
      usleep(delay_us);
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    LostSession lost;
    std::ifstream in(report);
    in >> lost.prefix >> lost.checksum >> lost.ended;
    return lost;
  }

  std::vector<uint8_t> SessionBytes(const LostSession& lost, const char* name) {
    std::ifstream in(binding.SessionFile(lost.prefix + name), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  testsupport::TempFolder folder;
  StorageBinding binding;
  std::filesystem::path document;
  uint32_t open_flags = 0;
};

std::u16string TextAfter(std::u16string text, const std::vector<TypedWord>& words, int count) {
  for (int i = 0; i < count; ++i) text.insert(words[i].cp, words[i].text);
  return text;
}

std::u16string OriginalText(RecoveryFixture* f) {
  RecoveringModel model(&f->binding);
  std::u16string text;
  LostSession none;
  if (f->Open(&model, none, kStateOpen, 0, kOpenAlways) != kOk || model.MainText(&text) != kOk) {
    return u"<unreadable>";
  }
  return text;
}

class KilledSession : public ::testing::TestWithParam<int> {};

// Every edit that ended before the kill comes back, the typed text at the offsets its pieces
// name: the recovered WordDocument copy holds the lost one's bytes.
TEST_P(KilledSession, RecoveryBringsBackEveryEndedEdit) {
  if (!std::filesystem::exists(CorpusDocument("SampleDoc.doc"))) GTEST_SKIP() << "no corpus";
  const uint32_t seed = static_cast<uint32_t>(GetParam());
  RecoveryFixture f;
  const std::u16string original = OriginalText(&f);
  const std::vector<TypedWord> words = Words(seed, static_cast<uint32_t>(original.size()), 40);
  const LostSession lost = f.TypeAndDie(words, 2500 + seed * seed * 900, false);
  ASSERT_FALSE(lost.prefix.empty()) << "the child did not open the document";
  RecordProperty("ended", lost.ended);
  if (lost.ended == 0) {
    // Nothing to recover: the open starts a fresh session.
    RecoveringModel model(&f.binding);
    ASSERT_EQ(kOk, f.Open(&model, lost, kStateOpen, 0, kOpenFlagRecover));
    EXPECT_FALSE(f.open_flags & kOpenRecovered);
    return;
  }
  const std::vector<uint8_t> lost_copy = f.SessionBytes(lost, "WdDoc.qrn");

  // Neither recover nor discard asked: the choice is offered.
  {
    RecoveringModel model(&f.binding);
    EXPECT_EQ(docErrUnsavedSame, f.Open(&model, lost, kStateOpen, lost.ended, 0));
  }
  RecoveringModel model(&f.binding);
  model.replay.assign(words.begin(), words.begin() + lost.ended);
  ASSERT_EQ(kOk, f.Open(&model, lost, kStateOpen, lost.ended, kOpenFlagRecover));
  EXPECT_TRUE(f.open_flags & kOpenRecovered);
  EXPECT_EQ(1, model.cuts);
  std::u16string text;
  ASSERT_EQ(kOk, model.MainText(&text));
  EXPECT_TRUE(text == TextAfter(original, words, lost.ended)) << lost.ended << " edits";
  // The appended bytes are back where the journals name them.
  const std::vector<uint8_t> copy = doctest::ReadWhole(model.GetWordDocumentStream()->GetFile());
  ASSERT_GE(copy.size(), lost_copy.size());
  VFile file;
  file.SetPath(f.Wide().c_str());
  OleStorage storage = nullptr;
  ASSERT_EQ(kOk, OleOpenStorage(&file, 0, &storage));
  const uint32_t s = StreamSizeNoCase(storage, "WordDocument");
  OleCloseStorage(storage);
  ASSERT_GE(lost_copy.size(), s);
  EXPECT_TRUE(std::equal(lost_copy.begin() + s, lost_copy.end(), copy.begin() + s));
  EXPECT_FALSE(std::filesystem::exists(f.binding.SessionFile(lost.prefix + "recovery.qrn")));
  uint16_t state = 0;
  ASSERT_EQ(kOk, ReadSavedState(lost.prefix.c_str(), &f.binding, &state, nullptr));
  EXPECT_EQ(kStateRecovering, state);
}

INSTANTIATE_TEST_SUITE_P(Seeds, KilledSession, ::testing::Range(1, 7));

// A session that only formatted (its copy never grew) recovers with an empty kept text; one
// that typed but was killed at once keeps everything.
TEST(RecoveryTest, ASessionThatNeverTypedRecoversWithNothingKept) {
  if (!std::filesystem::exists(CorpusDocument("SampleDoc.doc"))) GTEST_SKIP() << "no corpus";
  RecoveryFixture f;
  const std::u16string original = OriginalText(&f);
  const LostSession lost = f.TypeAndDie({{0, u"x"}}, 0, true);
  ASSERT_EQ(1, lost.ended);
  // The typed bytes dropped from the lost copy: it is as long as the document's stream.
  RecoveringModel probe(&f.binding);
  ASSERT_EQ(kOk, probe.CheckFile(f.Wide().c_str()));
  OleStorage storage = nullptr;
  VFile file;
  file.SetPath(f.Wide().c_str());
  ASSERT_EQ(kOk, OleOpenStorage(&file, 0, &storage));
  const uint32_t s = StreamSizeNoCase(storage, "WordDocument");
  OleCloseStorage(storage);
  std::filesystem::resize_file(f.binding.SessionFile(lost.prefix + "WdDoc.qrn"), s);
  RecoveringModel model(&f.binding);
  ASSERT_EQ(kOk, f.Open(&model, lost, kStateOpen, 1, kOpenFlagRecover));
  uint32_t size = 0;
  model.GetWordDocumentStream()->GetSize(&size);
  EXPECT_EQ(s, size);
}

TEST(RecoveryTest, TooLittleStorageRefusesBeforeAnyCopyIsReplaced) {
  if (!std::filesystem::exists(CorpusDocument("SampleDoc.doc"))) GTEST_SKIP() << "no corpus";
  RecoveryFixture f;
  const std::vector<TypedWord> words = {{0, u"alpha"}, {3, u"beta"}};
  const LostSession lost = f.TypeAndDie(words, 0, true);
  const std::vector<uint8_t> lost_copy = f.SessionBytes(lost, "WdDoc.qrn");
  f.binding.free_storage = 25000;
  {
    RecoveringModel model(&f.binding);
    model.replay = words;
    EXPECT_EQ(docErrLowStorage, f.Open(&model, lost, kStateOpen, 2, kOpenFlagRecover));
    EXPECT_EQ(0, model.set_ups);
  }
  EXPECT_EQ(lost_copy, f.SessionBytes(lost, "WdDoc.qrn"));
  // With the storage back, the same session recovers.
  f.binding.free_storage = 0xFFFFFFFFu;
  RecoveringModel model(&f.binding);
  model.replay = words;
  ASSERT_EQ(kOk, f.Open(&model, lost, kStateRecovering, 2, kOpenFlagRecover));
  std::u16string text;
  ASSERT_EQ(kOk, model.MainText(&text));
  EXPECT_EQ(0u, text.find(u"alpbetaha"));
}

// A lost Data copy is kept as it is; without one, the file's Data stream is copied again.
TEST(RecoveryTest, TheDataCopyIsKeptOrMadeAgain) {
  if (!std::filesystem::exists(CorpusDocument("SampleDoc.doc"))) GTEST_SKIP() << "no corpus";
  for (bool lost_data : {false, true}) {
    SCOPED_TRACE(lost_data ? "no Data copy" : "a Data copy");
    RecoveryFixture f;
    const std::vector<TypedWord> words = {{0, u"alpha"}};
    const LostSession lost = f.TypeAndDie(words, 0, true);
    const auto data = f.binding.SessionFile(lost.prefix + "Data.qrn");
    ASSERT_TRUE(std::filesystem::exists(data));
    std::vector<uint8_t> expected = f.SessionBytes(lost, "Data.qrn");
    if (lost_data) {
      std::filesystem::remove(data);
    } else {
      // A mark that a copy made again would not have.
      expected.push_back(0x5A);
      std::ofstream(data, std::ios::binary | std::ios::app).put(0x5A);
    }
    RecoveringModel model(&f.binding);
    model.replay = words;
    ASSERT_EQ(kOk, f.Open(&model, lost, kStateOpen, 1, kOpenFlagRecover));
    ASSERT_NE(nullptr, model.GetDataStream());
    EXPECT_EQ(expected, doctest::ReadWhole(model.GetDataStream()->GetFile()));
  }
}

TEST(RecoveryTest, AMissingWordDocumentCopyIsAFileError) {
  if (!std::filesystem::exists(CorpusDocument("SampleDoc.doc"))) GTEST_SKIP() << "no corpus";
  RecoveryFixture f;
  const LostSession lost = f.TypeAndDie({{0, u"alpha"}}, 0, true);
  std::filesystem::remove(f.binding.SessionFile(lost.prefix + "WdDoc.qrn"));
  RecoveringModel model(&f.binding);
  EXPECT_EQ(vfileErrFileNotFound, f.Open(&model, lost, kStateOpen, 1, kOpenFlagRecover));
}

// The kept text leaves the session only once it is in the copy: an append that fails keeps it
// for the next recovery (or a discard's recovered data).
TEST(RecoveryTest, TheKeptTextStaysUntilItIsInTheCopy) {
  struct Case {
    const char* what;
    bool copy_open;
    uint32_t skip;
    QRESULT expected;
  };
  const Case cases[] = {
      {"appended after the bytes skipped", true, 3, kOk},
      {"an append that fails", false, 0, kPlatformErrNullArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempFolder folder("dockept");
    StorageBinding binding(folder.path());
    DWordModel model(&binding);
    model.SetSession("41", 0);
    const auto kept_path = binding.SessionFile("41recovery.qrn");
    std::filesystem::create_directories(kept_path.parent_path());
    std::ofstream(kept_path, std::ios::binary) << "abcdefgh";
    DStream* copy = nullptr;
    const auto copy_path = folder.path() / "copy";
    if (c.copy_open) {
      copy = new DStream();
      std::ofstream(copy_path, std::ios::binary) << "0123";
      const std::u16string wide = OleWidePath(copy_path.string());
      ASSERT_EQ(kOk, copy->GetFile()->SetPath(wide.c_str()));
      ASSERT_EQ(kOk, copy->GetFile()->Open(2));
    }
    VFile kept;
    EXPECT_EQ(c.expected, model.AppendKeptText(copy, &kept, c.skip));
    if (copy != nullptr) {
      copy->GetFile()->Close();
      copy->Release();
    }
    EXPECT_EQ(c.expected != kOk, std::filesystem::exists(kept_path));
    if (c.copy_open) {
      std::ifstream in(copy_path, std::ios::binary);
      EXPECT_EQ("0123defgh", std::string(std::istreambuf_iterator<char>(in), {}));
    }
  }
}

// A recovery that fails or is killed half way keeps the journals and the typed text: the next
// open offers the choice again, recovers, or discards with the old files kept.
TEST(RecoveryTest, ARecoveryCutShortOffersTheChoiceAgain) {
  if (!std::filesystem::exists(CorpusDocument("SampleDoc.doc"))) GTEST_SKIP() << "no corpus";
  struct Case {
    const char* what;
    bool kill_after_set_up;
    int kill_in_replay;
    int fail_in_replay;
  };
  const Case cases[] = {
      {"killed after the fresh copies", true, -1, -1},
      {"killed in the replay", false, 2, -1},
      {"a replayed edit fails", false, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecoveryFixture f;
    const std::u16string original = OriginalText(&f);
    const std::vector<TypedWord> words = Words(9, static_cast<uint32_t>(original.size()), 5);
    const LostSession lost = f.TypeAndDie(words, 0, true);
    ASSERT_EQ(5, lost.ended);
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      RecoveringModel model(&f.binding);
      model.replay = words;
      model.kill_after_set_up = c.kill_after_set_up;
      model.kill_in_replay = c.kill_in_replay;
      model.fail_in_replay = c.fail_in_replay;
      const QRESULT result = f.Open(&model, lost, kStateOpen, 5, kOpenFlagRecover);
      _exit(result == modelErrBadData && model.cuts == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (c.fail_in_replay >= 0) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status));
    }
    uint16_t state = 0;
    ASSERT_EQ(kOk, ReadSavedState(lost.prefix.c_str(), &f.binding, &state, nullptr));
    EXPECT_EQ(kStateRecovering, state);
    {
      RecoveringModel model(&f.binding);
      EXPECT_EQ(docErrUnsavedSame, f.Open(&model, lost, state, 5, 0));
    }
    {
      RecoveringModel model(&f.binding);
      model.replay = words;
      ASSERT_EQ(kOk, f.Open(&model, lost, state, 5, kOpenFlagRecover));
      std::u16string text;
      ASSERT_EQ(kOk, model.MainText(&text));
      EXPECT_TRUE(text == TextAfter(original, words, 5));
    }
    // Discarding from the recovering state keeps the old files as recovered data.
    RecoveringModel model(&f.binding);
    ASSERT_EQ(kOk, f.Open(&model, lost, kStateRecovering, 5, kOpenFlagDiscard));
    const auto packed = f.binding.SessionFile("RecoveredData_1.qrn");
    ASSERT_TRUE(std::filesystem::exists(packed));
    const auto unpacked = f.folder.path() / "unpacked";
    ASSERT_TRUE(testsupport::UnpackRecoveredData(packed, unpacked));
    EXPECT_TRUE(std::filesystem::exists(unpacked / "PTChange.qrn"));
    EXPECT_TRUE(std::filesystem::exists(unpacked / "WdDoc.qrn"));
    EXPECT_FALSE(std::filesystem::exists(f.binding.SessionFile(lost.prefix + "PTChange.qrn")));
    EXPECT_NE(lost.prefix, model.GetSessionPrefix());
  }
}

}  // namespace
}  // namespace word
