// Part objects over part streams: loading, logged inserts and deletes in record-sized chunks,
// undo and redo with the shift of remembered offsets, the change bracket across parts, long
// seeded histories on generated and real parts undone to their bytes and redone, a part
// loaded in the middle of the history, and a part's bytes recovered from its change file
// after the program is killed at seeded points; the same over the part store, its parts
// moved out to its archive and back, recovered from the change archive of its session files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <random>
#include <tuple>

#include "common/tests/Corpus.h"
#include "slides/pptx/DXmlPartStore.h"
#include "slides/pptx/DXmlStream.h"
#include "slides/pptx/tests/PptxTestSupport.h"
#include "slides/pptx/tests/ZipfileContents.h"
#include "slides/pptx/DXmlCommonPart.h"
#include "slides/pptx/tests/ChangeHistory.h"

namespace slides {
namespace {

using parttest::Bytes;
using parttest::ChangeHistory;
using parttest::FilePart;
using parttest::Le32;

// A part class that keeps the replay's shifts.
class TestPart : public DXmlCommonPart {
 public:
  QRESULT OnShift(uint32_t position, int32_t delta, uint32_t removed) override {
    shifts.emplace_back(position, delta, removed);
    return kOk;
  }
  std::vector<std::tuple<uint32_t, int32_t, uint32_t>> shifts;
};

QRESULT InsertAt(DXmlDataObject* part, uint32_t at, const Bytes& bytes) {
  QRESULT rc = part->part_buffer()->Seek(0, int32_t(at));
  return rc == kOk ? part->InsertBytes(bytes.data(), uint32_t(bytes.size())) : rc;
}

QRESULT DeleteAt(DXmlDataObject* part, uint32_t at, uint32_t count) {
  QRESULT rc = part->part_buffer()->Seek(0, int32_t(at));
  return rc == kOk ? part->DeleteBytes(count) : rc;
}

// The part's bytes as its stream holds them once the buffer is written back.
Bytes PartBytes(DXmlDataObject* part, FilePart* file) {
  EXPECT_EQ(part->Flush(), kOk);
  return file->Contents();
}

// Text that looks like a part: tags, attributes and runs of text.
Bytes SyntheticPart(uint32_t seed, size_t size) {
  std::mt19937 random(seed);
  std::string text = "<?xml version=\"1.0\"?><p:sld>";
  while (text.size() < size) {
    text += "<a:r><a:t>" + std::string(random() % 60, char('a' + random() % 26)) +
            "</a:t></a:r>";
  }
  return Bytes(text.begin(), text.end());
}

// One change of a seeded history: one to four inserts or deletes, applied to the model.
struct Edit {
  bool insert;
  uint32_t at;
  Bytes bytes;
  uint32_t count;
};
std::vector<Edit> NextChange(std::mt19937& random, Bytes* model) {
  std::vector<Edit> edits(1 + random() % 4);
  for (Edit& e : edits) {
    e.at = uint32_t(random() % (model->size() + 1));
    const uint32_t size = random() % 6 == 0 ? 1 + random() % 3000 : 1 + random() % 120;
    e.insert = model->empty() || random() % 2 == 0;
    if (e.insert) {
      e.bytes = testfiles::RandomBytes(size, uint32_t(random()));
      model->insert(model->begin() + e.at, e.bytes.begin(), e.bytes.end());
    } else {
      e.count = std::min<uint32_t>(size, uint32_t(model->size()) - e.at);
      model->erase(model->begin() + e.at, model->begin() + e.at + e.count);
    }
  }
  return edits;
}

QRESULT Apply(DXmlDataObject* part, const Edit& e) {
  return e.insert ? InsertAt(part, e.at, e.bytes) : DeleteAt(part, e.at, e.count);
}

struct PartObjects : ::testing::Test {
  void Load(TestPart* part, FilePart* file, const char* name = "ppt/slides/slide1.xml") {
    descriptors.push_back(std::make_unique<DXmlPartDescriptor>(history.Descriptor(file->stream())));
    ASSERT_EQ(part->Load(history.Context(descriptors.back().get(), name)), kOk);
  }
  testfiles::TempFolder folder{"part_objects"};
  ChangeHistory history{folder.path()};
  std::vector<std::unique_ptr<DXmlPartDescriptor>> descriptors;
};

TEST_F(PartObjects, APartWithoutStreamLoadsAndIgnoresEdits) {
  TestPart part;
  DXmlPartDescriptor none{};
  ASSERT_EQ(part.Load(history.Context(&none, "ppt/empty.xml")), kOk);
  EXPECT_EQ(part.part_buffer(), nullptr);
  EXPECT_EQ(part.InsertBytes("abc", 3), kOk);
  EXPECT_EQ(part.DeleteBytes(3), kOk);
  uint8_t changed = 1;
  EXPECT_EQ(part.Undo(&changed), kOk);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(part.Redo(&changed), kOk);
  EXPECT_EQ(part.Flush(), kOk);
  EXPECT_EQ(history.store.created, 0);
}

TEST_F(PartObjects, LargeEditsAreLoggedInRecordSizedChunks) {
  const Bytes original = SyntheticPart(3, 6000);
  FilePart file(folder.path() / "slide1.xml", original);
  TestPart part;
  Load(&part, &file);
  history.Begin({&part});
  ASSERT_EQ(DeleteAt(&part, 100, 2500), kOk);
  EXPECT_EQ(part.part_buffer()->Tell(), 100u);
  const Bytes inserted = testfiles::RandomBytes(3000, 5);
  ASSERT_EQ(InsertAt(&part, 7, inserted), kOk);
  history.End({&part});
  const Bytes log = history.store.Contents(file.stream());
  // The removed bytes from the end backwards, then the inserted ones front to back.
  const std::vector<std::pair<uint32_t, uint32_t>> records = {
      {1576, 1024}, {552, 1024}, {100, 452}, {7, 1024}, {7 + 1024, 1024}, {7 + 2048, 952}};
  size_t at = 260 + 20;
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(log[at], i < 3 ? 'D' : 'I') << i;
    EXPECT_EQ(Le32(log, at + 1), records[i].first) << i;
    EXPECT_EQ(Le32(log, at + 5), records[i].second) << i;
    const Bytes data(log.begin() + long(at) + 9, log.begin() + long(at) + 9 + records[i].second);
    const Bytes& source = i < 3 ? original : inserted;
    const size_t from = i < 3 ? records[i].first : records[i].first - 7;
    EXPECT_EQ(data, Bytes(source.begin() + long(from), source.begin() + long(from) + long(data.size())))
        << i;
    at += 9 + records[i].second;
  }
  EXPECT_EQ(Le32(log, at), kStepEndMark);
  Bytes expected = original;
  expected.erase(expected.begin() + 100, expected.begin() + 2600);
  expected.insert(expected.begin() + 7, inserted.begin(), inserted.end());
  EXPECT_EQ(PartBytes(&part, &file), expected);
  // A delete past the part's end is refused and logs nothing.
  history.Begin({&part});
  EXPECT_EQ(DeleteAt(&part, uint32_t(expected.size()) - 10, 11), partBufferErrOffset);
  history.End({&part});
  EXPECT_EQ(PartBytes(&part, &file), expected);
}

TEST_F(PartObjects, AnEditOutsideAChangeIsNotUndoneWithTheNextOne) {
  const Bytes original = SyntheticPart(10, 300);
  FilePart file(folder.path() / "slide1.xml", original);
  TestPart part;
  Load(&part, &file);
  ASSERT_EQ(InsertAt(&part, 5, parttest::Text("outside")), kOk);
  const Bytes before = PartBytes(&part, &file);
  history.Begin({&part});
  ASSERT_EQ(InsertAt(&part, 12, parttest::Text("inside")), kOk);
  history.End({&part});
  history.Undo({&part});
  EXPECT_EQ(PartBytes(&part, &file), before);
}

TEST_F(PartObjects, ReplayShiftsRememberedOffsets) {
  FilePart file(folder.path() / "slide1.xml", SyntheticPart(4, 200));
  TestPart part;
  Load(&part, &file);
  history.Begin({&part});
  ASSERT_EQ(InsertAt(&part, 10, parttest::Text("12345")), kOk);
  ASSERT_EQ(DeleteAt(&part, 40, 3), kOk);
  history.End({&part});
  history.Undo({&part});
  using Shift = std::tuple<uint32_t, int32_t, uint32_t>;
  EXPECT_EQ(part.shifts, (std::vector<Shift>{{40, 3, 0}, {10, -5, 5}}));
  part.shifts.clear();
  history.Redo({&part});
  EXPECT_EQ(part.shifts, (std::vector<Shift>{{10, 5, 0}, {40, -3, 3}}));
}

TEST_F(PartObjects, UndoReportsChangedOnlyForThePartsTheChangeEdited) {
  FilePart a_file(folder.path() / "a.xml", SyntheticPart(5, 300));
  FilePart b_file(folder.path() / "b.xml", SyntheticPart(6, 300));
  TestPart a, b;
  Load(&a, &a_file, "ppt/a.xml");
  Load(&b, &b_file, "ppt/b.xml");
  history.Begin({&a, &b});
  ASSERT_EQ(InsertAt(&a, 0, parttest::Text("x")), kOk);
  history.End({&a, &b});
  history.Begin({&a, &b});
  ASSERT_EQ(InsertAt(&b, 0, parttest::Text("y")), kOk);
  history.End({&a, &b});
  EXPECT_EQ(history.Undo({&a, &b}), (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(history.Undo({&a, &b}), (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(history.Redo({&a, &b}), (std::vector<uint8_t>{1, 0}));
  EXPECT_EQ(a.change_log()->step_number(), b.change_log()->step_number());
}

TEST_F(PartObjects, APartLoadedDuringAChangeJoinsIt) {
  FilePart a_file(folder.path() / "a.xml", SyntheticPart(7, 300));
  FilePart b_file(folder.path() / "b.xml", SyntheticPart(8, 300));
  TestPart a;
  Load(&a, &a_file, "ppt/a.xml");
  history.Begin({&a});
  TestPart b;
  Load(&b, &b_file, "ppt/b.xml");
  EXPECT_TRUE(b.change_log()->step_open());
  ASSERT_EQ(InsertAt(&b, 3, parttest::Text("joined")), kOk);
  history.End({&a, &b});
  EXPECT_EQ(history.Undo({&a, &b}), (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(PartBytes(&b, &b_file), SyntheticPart(8, 300));
  // One loaded while a change is replayed does not open a step of its own.
  history.Redo({&a, &b});
  ASSERT_EQ(history.log.ReadForUndo(), kOk);
  TestPart c;
  FilePart c_file(folder.path() / "c.xml", SyntheticPart(9, 300));
  Load(&c, &c_file, "ppt/c.xml");
  EXPECT_FALSE(c.change_log()->step_open());
  ASSERT_EQ(history.log.EndReplay(), kOk);
}

// Seeded histories: every state is met again undoing to the start and redoing to the end;
// undoing half and making new changes drops the rest.
void RunHistory(PartObjects* fixture, const Bytes& original, uint32_t seed, int changes) {
  SCOPED_TRACE("seed " + std::to_string(seed));
  FilePart file(fixture->folder.path() / ("h" + std::to_string(seed) + ".xml"), original);
  TestPart part;
  fixture->Load(&part, &file);
  std::mt19937 random(seed);
  std::vector<Bytes> states = {original};
  Bytes model = original;
  for (int n = 0; n < changes; ++n) {
    fixture->history.Begin({&part});
    for (const Edit& e : NextChange(random, &model)) ASSERT_EQ(Apply(&part, e), kOk);
    fixture->history.End({&part});
    states.push_back(model);
  }
  ASSERT_EQ(PartBytes(&part, &file), states.back());
  for (int n = changes; n > 0; --n) {
    fixture->history.Undo({&part});
    ASSERT_EQ(PartBytes(&part, &file), states[size_t(n) - 1]) << "undone to " << n - 1;
  }
  for (int n = 1; n <= changes; ++n) {
    fixture->history.Redo({&part});
    ASSERT_EQ(PartBytes(&part, &file), states[size_t(n)]) << "redone to " << n;
  }
  for (int n = changes; n > changes / 2; --n) fixture->history.Undo({&part});
  model = states[size_t(changes / 2)];
  fixture->history.Begin({&part});
  for (const Edit& e : NextChange(random, &model)) ASSERT_EQ(Apply(&part, e), kOk);
  fixture->history.End({&part});
  EXPECT_FALSE(fixture->history.log.CanRedo());
  for (int n = changes / 2 + 1; n > 0; --n) fixture->history.Undo({&part});
  EXPECT_EQ(PartBytes(&part, &file), original);
}

TEST_F(PartObjects, SeededHistoriesUndoToThePartsBytesAndRedoToTheEnd) {
  for (uint32_t seed : {11u, 12u, 13u}) RunHistory(this, SyntheticPart(seed, 2000 + seed * 300), seed, 30);
}

TEST_F(PartObjects, SeededHistoriesOnCorpusParts) {
  const auto corpus = testcorpus::CorpusRoot() / "slideshow";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "corpus absent: " << corpus;
  const std::pair<const char*, const char*> parts[] = {
      {"KEY02.pptx", "ppt/slides/slide1.xml"},
      {"SampleShow.pptx", "ppt/presentation.xml"},
      {"WithMaster.pptx", "ppt/slideMasters/slideMaster1.xml"},
  };
  uint32_t seed = 100;
  for (const auto& [package, name] : parts) {
    Bytes bytes;
    ASSERT_TRUE(parttest::ReadZipEntry(corpus / package, name, &bytes)) << package << " " << name;
    RunHistory(this, bytes, ++seed, 20);
  }
}

TEST_F(PartObjects, APartLoadedInTheMiddleOfTheHistoryDropsItsStaleRedo) {
  const Bytes original = SyntheticPart(21, 3000);
  FilePart a_file(folder.path() / "a.xml", original);
  FilePart b_file(folder.path() / "b.xml", SyntheticPart(22, 500));
  TestPart b;
  Load(&b, &b_file, "ppt/b.xml");
  std::mt19937 random(21);
  std::vector<Bytes> states = {original};
  Bytes model = original;
  {
    TestPart a;
    Load(&a, &a_file, "ppt/a.xml");
    for (int n = 0; n < 4; ++n) {
      history.Begin({&a, &b});
      for (const Edit& e : NextChange(random, &model)) ASSERT_EQ(Apply(&a, e), kOk);
      history.End({&a, &b});
      states.push_back(model);
    }
    history.Undo({&a, &b});
    history.Undo({&a, &b});
    ASSERT_EQ(PartBytes(&a, &a_file), states[2]);
  }  // a is unloaded with two redo steps in its change file
  history.Begin({&b});
  ASSERT_EQ(InsertAt(&b, 0, parttest::Text("new")), kOk);
  history.End({&b});
  TestPart a;
  Load(&a, &a_file, "ppt/a.xml");
  EXPECT_EQ(a.change_log()->step_number(), 3u);
  // Its steps 3 and 4 belonged to the changes the new one replaced.
  EXPECT_EQ(history.Undo({&a, &b}), (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(history.Redo({&a, &b}), (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(PartBytes(&a, &a_file), states[2]);
  history.Undo({&a, &b});
  history.Undo({&a, &b});
  history.Undo({&a, &b});
  EXPECT_EQ(PartBytes(&a, &a_file), original);
  history.Redo({&a, &b});
  history.Redo({&a, &b});
  EXPECT_EQ(PartBytes(&a, &a_file), states[2]);
}

// A part unloaded with a step undone keeps that step in its change file when another part's
// change replaces it. Replayed from the start, as a recovery does, that step is not redone.
TEST(PartRecovery, AStepOfAReplacedChangeIsNotRedone) {
  testfiles::TempFolder folder{"part_replaced"};
  const Bytes original = SyntheticPart(23, 2000);
  Bytes first;
  {
    ChangeHistory doc(folder.path());
    FilePart a_file(folder.path() / "a.xml", original);
    FilePart b_file(folder.path() / "b.xml", SyntheticPart(24, 500));
    TestPart b;
    DXmlPartDescriptor b_descriptor = doc.Descriptor(b_file.stream());
    ASSERT_EQ(b.Load(doc.Context(&b_descriptor, "ppt/b.xml")), kOk);
    {
      TestPart a;
      DXmlPartDescriptor a_descriptor = doc.Descriptor(a_file.stream());
      ASSERT_EQ(a.Load(doc.Context(&a_descriptor, "ppt/a.xml")), kOk);
      doc.Begin({&a, &b});
      ASSERT_EQ(InsertAt(&a, 10, parttest::Text("<one/>")), kOk);
      doc.End({&a, &b});
      first = PartBytes(&a, &a_file);
      doc.Begin({&a, &b});
      ASSERT_EQ(DeleteAt(&a, 0, 40), kOk);
      doc.End({&a, &b});
      doc.Undo({&a, &b});
      ASSERT_EQ(PartBytes(&a, &a_file), first);
    }  // a is unloaded with its step 2 undone
    for (const char* text : {"two", "three"}) {
      doc.Begin({&b});
      ASSERT_EQ(InsertAt(&b, 0, parttest::Text(text)), kOk);
      doc.End({&b});
    }
  }
  ChangeHistory doc(folder.path(), true, true);
  ASSERT_EQ(doc.saved.change_log_length() / kGenericChangeRecordSize, 3u);
  FilePart a_file(folder.path() / "fresh.xml", original);
  ASSERT_EQ(doc.store.Bind(a_file.stream(), folder.path() / "xmltmp1.chg", nullptr), kOk);
  TestPart a;
  DXmlPartDescriptor d = doc.Descriptor(a_file.stream());
  ASSERT_EQ(a.Load(doc.Context(&d, "ppt/a.xml")), kOk);
  EXPECT_EQ(doc.Redo({&a}), std::vector<uint8_t>{1});
  EXPECT_EQ(doc.Redo({&a}), std::vector<uint8_t>{0}) << "step 2 is b's change now";
  EXPECT_EQ(doc.Redo({&a}), std::vector<uint8_t>{0});
  EXPECT_EQ(PartBytes(&a, &a_file), first);
  EXPECT_FALSE(doc.log.CanRedo());
}

// The changes in force after each change of a seeded history in which every fifth change is
// undone once made (the next change then replaces it), up to change `last`.
struct SeededHistory {
  SeededHistory(uint32_t seed, const Bytes& original) : random(seed), in_force{original} {}
  const Bytes& model() const { return in_force.back(); }
  // The edits of the next change, the model updated.
  std::vector<Edit> Next() {
    Bytes model = in_force.back();
    std::vector<Edit> edits = NextChange(random, &model);
    in_force.push_back(model);
    return edits;
  }
  void Undone() { in_force.pop_back(); }
  std::mt19937 random;
  std::vector<Bytes> in_force;
};

// The child process edits a copy of the part through a seeded history and is killed at a
// seeded point inside a change; the session's logs are reopened in recovery over a fresh copy
// of the part's bytes and every committed change is redone.
TEST(PartRecovery, KilledAtSeededPointsTheChangeFileRecoversThePart) {
  const Bytes original = SyntheticPart(31, 4000);
  for (uint32_t seed : {41u, 42u, 43u, 44u, 45u, 46u, 47u, 48u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    testfiles::TempFolder folder{"part_kill"};
    const auto change_file = folder.path() / "xmltmp1.chg";
    std::mt19937 pick(seed);
    const int kill_change = 1 + int(pick() % 14);
    const int kill_edit = int(pick() % 4);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ChangeHistory doc(folder.path());
      FilePart file(folder.path() / "working.xml", original);
      TestPart part;
      DXmlPartDescriptor d = doc.Descriptor(file.stream());
      if (part.Load(doc.Context(&d, "ppt/slides/slide1.xml")) != kOk) _exit(2);
      SeededHistory history(seed, original);
      for (int n = 1;; ++n) {
        doc.Begin({&part});
        int i = 0;
        for (const Edit& e : history.Next()) {
          if (n == kill_change && i++ == kill_edit) raise(SIGKILL);
          if (Apply(&part, e) != kOk) _exit(3);
        }
        if (n == kill_change) raise(SIGKILL);
        doc.End({&part});
        if (n % 5 == 0) {
          doc.Undo({&part});
          history.Undone();
        }
      }
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    SeededHistory history(seed, original);
    for (int n = 1; n < kill_change; ++n) {
      history.Next();
      if (n % 5 == 0) history.Undone();
    }
    const std::vector<Bytes>& states = history.in_force;
    ChangeHistory doc(folder.path(), true, true);
    const uint32_t committed = doc.saved.change_log_length() / kGenericChangeRecordSize;
    ASSERT_EQ(committed, states.size() - 1);
    FilePart file(folder.path() / "fresh.xml", original);
    ASSERT_EQ(doc.store.Bind(file.stream(), change_file, nullptr), kOk);
    TestPart part;
    DXmlPartDescriptor d = doc.Descriptor(file.stream());
    ASSERT_EQ(part.Load(doc.Context(&d, "ppt/slides/slide1.xml")), kOk);
    for (uint32_t n = 1; n <= committed; ++n) {
      ASSERT_TRUE(doc.log.CanRedo());
      EXPECT_EQ(doc.Redo({&part}), std::vector<uint8_t>{1});
      ASSERT_EQ(PartBytes(&part, &file), states[n]) << "change " << n;
    }
    EXPECT_FALSE(doc.log.CanRedo());
    // The recovered session goes on: a new change takes the place of the one cut short.
    doc.Begin({&part});
    ASSERT_EQ(InsertAt(&part, 0, parttest::Text("after")), kOk);
    doc.End({&part});
    doc.Undo({&part});
    EXPECT_EQ(PartBytes(&part, &file), states.back());
  }
}

// --- part objects over the part store ------------------------------------------------------

// A package written by python's zipfile from the given parts.
std::filesystem::path WritePackage(const std::filesystem::path& folder,
                                   const std::vector<std::pair<std::string, Bytes>>& parts) {
  std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n";
  for (size_t i = 0; i < parts.size(); ++i) {
    auto file = folder / ("part" + std::to_string(i));
    parttest::WriteFileBytes(file, parts[i].second);
    script += "z.write('" + file.string() + "', '" + parts[i].first + "')\n";
  }
  script += "z.close()\n";
  auto path = folder / "deck.pptx";
  int status = 0;
  ziptest::RunCommand("/usr/bin/python3 -c " + ziptest::Quote(script) + " " +
                          ziptest::Quote(path.string()),
                      &status);
  return status == 0 ? path : std::filesystem::path();
}

// The session's change archive as a recovery builds it: "archive.qrn" copied in and removed,
// then every change file of the saved state's entry table that is not in it yet; the entry
// table is cleared.
bool BuildChangeArchive(const std::filesystem::path& session, DPptSavedState* saved) {
  const auto archive = session / ("1" + std::string(kArchiveName));
  const auto change = session / ("1" + std::string(kChangeArchiveName));
  std::error_code ec;
  std::filesystem::remove(change, ec);
  if (std::filesystem::exists(archive) && std::filesystem::file_size(archive) > 0)
    std::filesystem::copy_file(archive, change);
  std::filesystem::remove(archive, ec);
  std::string script =
      "import os, sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1], 'a', zipfile.ZIP_DEFLATED, compresslevel=1)\n"
      "have = set(z.namelist())\n"
      "for n in sys.argv[3:]:\n"
      "    name = 'xmltmp' + n + '.chg'\n"
      "    path = os.path.join(sys.argv[2], '1' + name)\n"
      "    if name not in have:\n"
      "        z.write(path, name)\n"
      "        os.remove(path)\n"
      "z.close()\n";
  std::string command = "/usr/bin/python3 -c " + ziptest::Quote(script) + " " +
                        ziptest::Quote(change.string()) + " " + ziptest::Quote(session.string());
  uint32_t count = 0;
  if (saved->GetEntryCount(&count) != kOk) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t number = 0;
    if (saved->GetEntry(i, &number) != kOk) return false;
    command += " " + std::to_string(number);
  }
  int status = 0;
  ziptest::RunCommand(command, &status);
  return status == 0 && saved->ClearEntries() == kOk;
}

// A part object over a stream of the part store.
struct StorePart {
  std::string name;
  DXmlStream* stream = nullptr;
  std::unique_ptr<DXmlPartDescriptor> descriptor;
  std::unique_ptr<TestPart> part;
};

QRESULT LoadStorePart(DXmlPartStore* store, ChangeHistory* doc, StorePart* p) {
  QRESULT rc = store->OpenPart(p->name.c_str(), 1, &p->stream);
  if (rc != kOk) return rc;
  p->descriptor = std::make_unique<DXmlPartDescriptor>(doc->Descriptor(p->stream));
  p->part = std::make_unique<TestPart>();
  return p->part->Load(doc->Context(p->descriptor.get(), p->name.c_str()));
}

QRESULT UnloadStorePart(DXmlPartStore* store, StorePart* p) {
  QRESULT rc = p->part->Flush();
  p->part.reset();
  QRESULT released = store->ReleasePart(p->stream);
  p->stream = nullptr;
  return rc != kOk ? rc : released;
}

Bytes StoreBytes(StorePart* p) {
  EXPECT_EQ(p->part->Flush(), kOk);
  EXPECT_EQ(p->stream->Seek(0, 0), kOk);
  std::string text = pptxtest::ReadRest(p->stream, 60000);
  return Bytes(text.begin(), text.end());
}

std::vector<DXmlDataObject*> Loaded(std::vector<StorePart>& parts) {
  std::vector<DXmlDataObject*> out;
  for (StorePart& p : parts)
    if (p.part) out.push_back(p.part.get());
  return out;
}

// One change in kUnloadOdds is followed by a part unloaded and a compaction.
constexpr uint32_t kUnloadOdds = 2;

// The states in force: after each change, every part's bytes.
using PartStates = std::vector<std::vector<Bytes>>;

// The child's session: seeded changes to one part at a time, every fifth undone once made;
// now and then a part is unloaded and the store compacted (the part and its change file go to
// "archive.qrn"), to be loaded again from there by a later change. Killed in change kill_change.
[[noreturn]] void RunStoreSession(const std::filesystem::path& folder,
                                  const std::filesystem::path& package,
                                  const std::vector<std::string>& names, uint32_t seed,
                                  int kill_change, int kill_edit) {
  ChangeHistory doc(folder);
  pptxtest::InflatingPlatform platform{folder};
  pptxtest::ArchiveReader document(package.string());
  DXmlPartStore store;
  if (!doc.ok || document.reader == nullptr ||
      store.InitFresh(&platform, &document.table.file, document.reader, &doc.saved, "1") != kOk)
    _exit(2);
  doc.files = &store;
  std::vector<StorePart> parts(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    parts[i].name = names[i];
    if (LoadStorePart(&store, &doc, &parts[i]) != kOk) _exit(3);
  }
  std::mt19937 random(seed);
  for (int n = 1;; ++n) {
    StorePart& p = parts[random() % parts.size()];
    if (!p.part && LoadStorePart(&store, &doc, &p) != kOk) _exit(4);
    doc.Begin(Loaded(parts));
    Bytes model = StoreBytes(&p);
    int i = 0;
    for (const Edit& e : NextChange(random, &model)) {
      if (n == kill_change && i++ == kill_edit) raise(SIGKILL);
      if (Apply(p.part.get(), e) != kOk) _exit(5);
    }
    if (n == kill_change) raise(SIGKILL);
    doc.End(Loaded(parts));
    if (n % 5 == 0) doc.Undo(Loaded(parts));
    if (random() % kUnloadOdds == 0) {
      StorePart& out = parts[random() % parts.size()];
      if (out.part && UnloadStorePart(&store, &out) != kOk) _exit(6);
      if (store.Compact() != kOk) _exit(7);
    }
  }
}

// What the child's seeded session left in force before change kill_change, replayed over the
// bytes of the package's parts.
PartStates SessionStates(const std::vector<Bytes>& originals, uint32_t seed, int kill_change,
                         size_t part_count) {
  std::mt19937 random(seed);
  PartStates states = {originals};
  for (int n = 1; n < kill_change; ++n) {
    size_t which = random() % part_count;
    std::vector<Bytes> next = states.back();
    NextChange(random, &next[which]);
    states.push_back(next);
    if (n % 5 == 0) states.pop_back();
    if (random() % kUnloadOdds == 0) random();
  }
  return states;
}

// Part objects over the part store, killed at seeded points of a session whose parts move to
// its archive and back: the store's session files give a change archive, a fresh store takes
// it, and every part loaded again redoes each committed change, undoes to its bytes in the
// package and redoes to the end, each step exact.
void RunStoreRecovery(const std::vector<std::pair<std::string, Bytes>>& contents,
                      std::initializer_list<uint32_t> seeds) {
  std::vector<std::string> names;
  std::vector<Bytes> originals;
  for (const auto& [name, bytes] : contents) {
    names.push_back(name);
    originals.push_back(bytes);
  }
  uint32_t archived = 0;  // sessions killed with parts in "archive.qrn"
  for (uint32_t seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    testfiles::TempFolder folder{"part_store_kill"};
    const auto package = WritePackage(folder.path(), contents);
    ASSERT_FALSE(package.empty());
    std::mt19937 pick(seed);
    const int kill_change = 8 + int(pick() % 30);
    const int kill_edit = int(pick() % 4);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) RunStoreSession(folder.path(), package, names, seed, kill_change, kill_edit);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    const PartStates states = SessionStates(originals, seed, kill_change, names.size());

    ChangeHistory doc(folder.path(), true, true);
    pptxtest::InflatingPlatform platform{folder.path()};
    if (!pptxtest::ZipfileContents(platform.SessionFile("1" + std::string(kArchiveName)).string())
             .empty())
      ++archived;
    ASSERT_EQ(DXmlPartStore::RecoverArchives(&platform, "1"), kOk);
    ASSERT_TRUE(BuildChangeArchive(platform.session_folder(), &doc.saved));
    const uint32_t committed = doc.saved.change_log_length() / kGenericChangeRecordSize;
    ASSERT_EQ(committed, states.size() - 1);
    pptxtest::ArchiveReader document(package.string());
    pptxtest::ArchiveReader change_archive(
        platform.SessionFile("1" + std::string(kChangeArchiveName)).string());
    DXmlPartStore store;
    ASSERT_EQ(store.InitFresh(&platform, &document.table.file, document.reader, &doc.saved, "1"),
              kOk);
    ASSERT_NE(change_archive.reader, nullptr);
    ASSERT_EQ(store.AttachChangeArchive(&change_archive.table.file), kOk);
    doc.files = &store;
    std::vector<StorePart> parts(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      parts[i].name = names[i];
      ASSERT_EQ(LoadStorePart(&store, &doc, &parts[i]), kOk) << names[i];
    }
    auto Check = [&](uint32_t n, const char* how) {
      for (size_t i = 0; i < parts.size(); ++i)
        ASSERT_EQ(StoreBytes(&parts[i]), states[n][i]) << how << " " << n << " " << names[i];
    };
    for (uint32_t n = 1; n <= committed; ++n) {
      doc.Redo(Loaded(parts));
      Check(n, "recovered to");
    }
    EXPECT_FALSE(doc.log.CanRedo());
    store.DropChangeListing();
    for (uint32_t n = committed; n > 0; --n) {
      doc.Undo(Loaded(parts));
      Check(n - 1, "undone to");
    }
    for (uint32_t n = 1; n <= committed; ++n) {
      doc.Redo(Loaded(parts));
      Check(n, "redone to");
    }
    for (StorePart& p : parts) ASSERT_EQ(UnloadStorePart(&store, &p), kOk);
  }
  EXPECT_GT(archived, 0u);
}

TEST(PartStoreRecovery, KilledWithPartsInTheArchiveTheChangeArchiveRecoversEveryStep) {
  RunStoreRecovery({{"ppt/slides/slide1.xml", SyntheticPart(51, 3000)},
                    {"ppt/slides/slide2.xml", SyntheticPart(52, 1200)},
                    {"ppt/presentation.xml", SyntheticPart(53, 800)}},
                   {61u, 62u, 63u, 64u, 65u, 66u});
}

TEST(PartStoreRecovery, CorpusPartsKilledAndRecoveredFromTheChangeArchive) {
  const auto package = testcorpus::CorpusRoot() / "slideshow" / "KEY02.pptx";
  if (!std::filesystem::exists(package)) GTEST_SKIP() << "corpus absent: " << package;
  std::vector<std::pair<std::string, Bytes>> contents;
  for (const char* name : {"ppt/presentation.xml", "ppt/slides/slide1.xml",
                           "ppt/slideMasters/slideMaster1.xml"}) {
    Bytes bytes;
    ASSERT_TRUE(parttest::ReadZipEntry(package, name, &bytes)) << name;
    contents.emplace_back(name, bytes);
  }
  RunStoreRecovery(contents, {71u, 72u, 73u, 74u});
}

}  // namespace
}  // namespace slides
