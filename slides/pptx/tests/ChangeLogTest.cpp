// The part change log over a change file: its prologue, step headers, records and end marks
// byte for byte; records merged as long as they stay below the record buffer; replay order;
// empty steps; dropping and clearing; stale redo steps of a part loaded later; and change
// files that are damaged or whose part name does not fit, refused with a code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "slides/app/LanternsetErrors.h"
#include "slides/pptx/DChangeLog.h"
#include "slides/pptx/tests/ChangeHistory.h"

namespace slides {
namespace {

using parttest::Bytes;
using parttest::ChangeHistory;
using parttest::FilePart;
using parttest::Le32;

struct Record {
  uint8_t kind;
  uint32_t position;
  Bytes bytes;
  bool operator==(const Record&) const = default;
};

// The records of the step whose header is at `header`.
std::vector<Record> StepRecords(const Bytes& file, uint32_t header) {
  std::vector<Record> records;
  size_t at = header + kStepHeaderSize;
  while (at + 4 <= file.size() && Le32(file, at) != kStepEndMark) {
    const uint32_t n = Le32(file, at + 5);
    records.push_back({file[at], Le32(file, at + 1),
                       Bytes(file.begin() + long(at) + 9, file.begin() + long(at) + 9 + n)});
    at += 9 + n;
  }
  return records;
}

// Loads a log for `stream` in a session of one change, its part store holding `bytes` as the
// change file at `path`.
QRESULT InitOver(ChangeHistory* doc, IQrnShiftStream* stream, const std::filesystem::path& path,
                 const Bytes& bytes, const char* name, DChangeLog* log) {
  parttest::WriteFileBytes(path, bytes);
  QRESULT rc = doc->store.Bind(stream, path, nullptr);
  if (rc == kOk) rc = doc->log.BeginChange(kChangeText);
  if (rc == kOk) rc = doc->log.EndChange();
  DXmlPartDescriptor d = doc->Descriptor(stream);
  return rc == kOk ? log->Init(doc->Context(&d, name)) : rc;
}

struct ChangeLogFixture : ::testing::Test {
  void SetUp() override { ASSERT_TRUE(part.ok()); }
  QRESULT Init(DChangeLog* log, const char* name = "ppt/slides/slide1.xml") {
    descriptor = history.Descriptor(part.stream());
    return log->Init(history.Context(&descriptor, name));
  }
  // One change of the document in which the log records what `edit` does.
  template <class Edit>
  void Change(DChangeLog* log, Edit edit) {
    ASSERT_EQ(history.log.BeginChange(kChangeText), kOk);
    ASSERT_EQ(log->BeginStep(), kOk);
    edit();
    ASSERT_EQ(log->EndStep(), kOk);
    ASSERT_EQ(history.log.EndChange(), kOk);
  }
  Bytes File() { return history.store.Contents(part.stream()); }

  testfiles::TempFolder folder{"change_log"};
  ChangeHistory history{folder.path()};
  FilePart part{folder.path() / "part.xml", Bytes(4000, 'x')};
  DXmlPartDescriptor descriptor{};
};

TEST_F(ChangeLogFixture, StepsAreWrittenByteForByte) {
  DChangeLog log;
  ASSERT_EQ(Init(&log), kOk);
  ASSERT_EQ(history.saved.SetChangeCount(0x0A0B0C0D), kOk);
  Change(&log, [&] {
    ASSERT_EQ(log.RecordInsert(10, 5, "hello"), kOk);
    ASSERT_EQ(log.RecordDelete(40, 3, "abc"), kOk);
  });
  const Bytes file = File();
  Bytes expected(260, 0);
  expected[0] = 4;  // head: the step at 260
  expected[1] = 1;
  const std::string name = "ppt/slides/slide1.xml";
  std::memcpy(expected.data() + 4, name.data(), name.size());
  const Bytes step = {
      0x43, 0x4E, 0x52, 0x51, 1, 0, 0, 0, 0x0D, 0x0C, 0x0B, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0,
      'I', 10, 0, 0, 0, 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o',
      'D', 40, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c',
      0x43, 0x44, 0x4E, 0x45};
  expected.insert(expected.end(), step.begin(), step.end());
  EXPECT_EQ(file, expected);
  EXPECT_EQ(log.current_header(), 260u);
  EXPECT_EQ(log.step_number(), 1u);

  // A second step follows the end mark and is linked both ways.
  Change(&log, [&] { ASSERT_EQ(log.RecordInsert(0, 1, "z"), kOk); });
  const Bytes two = File();
  const uint32_t second = uint32_t(expected.size());
  EXPECT_EQ(Le32(two, 0), second);
  EXPECT_EQ(Le32(two, 260 + 12), second) << "next link of the first step";
  EXPECT_EQ(Le32(two, second + 4), 2u);
  EXPECT_EQ(Le32(two, second + 8), 0x0A0B0C0Eu);
  EXPECT_EQ(Le32(two, second + 16), 260u) << "previous link of the second";
}

TEST_F(ChangeLogFixture, RecordsMergeWhileTheyStayBelowTheRecordBuffer) {
  DChangeLog log;
  ASSERT_EQ(Init(&log), kOk);
  const Bytes chunk(1024, 'q');
  Change(&log, [&] {
    for (uint32_t at : {100u, 500u, 900u}) ASSERT_EQ(log.RecordInsert(at, 400, chunk.data()), kOk);
  });
  Change(&log, [&] {
    // 3000 bytes at 1000, taken from the end backwards as the part does.
    ASSERT_EQ(log.RecordDelete(2976, 1024, chunk.data()), kOk);
    ASSERT_EQ(log.RecordDelete(1952, 1024, chunk.data()), kOk);
    ASSERT_EQ(log.RecordDelete(1000, 952, chunk.data()), kOk);
  });
  Change(&log, [&] {
    // Deletes whose ranges join end to start merge, bytes in part order.
    ASSERT_EQ(log.RecordDelete(20, 2, "cd"), kOk);
    ASSERT_EQ(log.RecordDelete(18, 2, "ab"), kOk);
    ASSERT_EQ(log.RecordInsert(5, 1, "1"), kOk);
    ASSERT_EQ(log.RecordInsert(6, 1, "2"), kOk);
    ASSERT_EQ(log.RecordInsert(6, 1, "3"), kOk);
  });
  const Bytes file = File();
  EXPECT_EQ(StepRecords(file, 260),
            (std::vector<Record>{{'I', 100, Bytes(800, 'q')}, {'I', 900, Bytes(400, 'q')}}));
  const uint32_t second = Le32(file, 260 + 12);
  EXPECT_EQ(StepRecords(file, second),
            (std::vector<Record>{{'D', 2976, Bytes(1024, 'q')},
                                 {'D', 1952, Bytes(1024, 'q')},
                                 {'D', 1000, Bytes(952, 'q')}}));
  const uint32_t third = Le32(file, second + 12);
  EXPECT_EQ(StepRecords(file, third),
            (std::vector<Record>{{'D', 18, parttest::Text("abcd")},
                                 {'I', 5, parttest::Text("12")},
                                 {'I', 6, parttest::Text("3")}}));
  // More than the record buffer in one call is the caller's mistake.
  EXPECT_EQ(log.RecordInsert(0, 1025, Bytes(1025).data()), generalErrInvalidParameter);
}

TEST_F(ChangeLogFixture, UndoReplaysLastFirstAndRedoFirstFirst) {
  DChangeLog log;
  ASSERT_EQ(Init(&log), kOk);
  Change(&log, [&] {
    ASSERT_EQ(log.RecordInsert(10, 5, "hello"), kOk);
    ASSERT_EQ(log.RecordDelete(40, 3, "abc"), kOk);
  });
  auto replay = [&] {
    std::vector<Record> out;
    const DChangeRecord* r = nullptr;
    while (log.NextRecord(&r) == kOk && r != nullptr) {
      out.push_back({r->kind, uint32_t(r->offset), Bytes(r->data, r->data + r->length)});
    }
    return out;
  };
  const Record insert{'I', 10, parttest::Text("hello")}, remove{'D', 40, parttest::Text("abc")};
  ASSERT_EQ(log.PrepareUndo(), kOk);
  EXPECT_EQ(log.step_number(), 0u);
  EXPECT_EQ(replay(), (std::vector<Record>{remove, insert}));
  EXPECT_EQ(log.current_header(), 0u);
  EXPECT_EQ(Le32(File(), 0), 0u) << "the head follows the undo";
  ASSERT_EQ(log.PrepareUndo(), kOk);  // nothing before the first step
  EXPECT_EQ(replay(), std::vector<Record>{});
  ASSERT_EQ(log.PrepareRedo(), kOk);
  ASSERT_EQ(log.PrepareRedo(), kOk);
  EXPECT_EQ(replay(), (std::vector<Record>{insert, remove}));
  EXPECT_EQ(log.current_header(), 260u);
  ASSERT_EQ(log.PrepareRedo(), kOk);  // nothing after the last
  EXPECT_EQ(replay(), std::vector<Record>{});
}

TEST_F(ChangeLogFixture, AStepWithoutEditsLeavesNoTraceButCounts) {
  DChangeLog log;
  ASSERT_EQ(Init(&log), kOk);
  Change(&log, [] {});
  EXPECT_EQ(history.store.created, 0) << "no change file for a part that recorded nothing";
  EXPECT_EQ(log.step_number(), 1u);
  Change(&log, [&] { ASSERT_EQ(log.RecordInsert(0, 2, "ab"), kOk); });
  const Bytes file = File();
  EXPECT_EQ(Le32(file, 260 + 4), 2u) << "the step keeps the document's number";
  // Undoing the empty change replays nothing.
  ASSERT_EQ(log.PrepareUndo(), kOk);
  const DChangeRecord* r = nullptr;
  ASSERT_EQ(log.NextRecord(&r), kOk);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(log.NextRecord(&r), kOk);
  EXPECT_EQ(r, nullptr);
  ASSERT_EQ(log.PrepareUndo(), kOk);
  ASSERT_EQ(log.NextRecord(&r), kOk);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(log.step_number(), 0u);
}

TEST_F(ChangeLogFixture, DropRedoAndClearKeepThePartName) {
  DChangeLog log;
  ASSERT_EQ(Init(&log), kOk);
  Change(&log, [&] { ASSERT_EQ(log.RecordInsert(0, 2, "ab"), kOk); });
  Change(&log, [&] { ASSERT_EQ(log.RecordInsert(2, 2, "cd"), kOk); });
  const Bytes before = File();
  const Bytes prologue(before.begin(), before.begin() + 260);
  // With a current step its next link goes; the later steps stay unreachable.
  ASSERT_EQ(log.PrepareUndo(), kOk);
  const uint32_t size = uint32_t(File().size());
  ASSERT_EQ(log.DropRedo(), kOk);
  EXPECT_EQ(Le32(File(), 260 + 12), 0u);
  EXPECT_EQ(File().size(), size);
  // Without one the file goes back to its prologue.
  ASSERT_EQ(log.PrepareUndo(), kOk);
  ASSERT_EQ(log.DropRedo(), kOk);
  Bytes expect = prologue;
  std::memset(expect.data(), 0, 4);
  EXPECT_EQ(File(), expect);
  // After a save the log starts again from step 0, the name still in the prologue.
  Change(&log, [&] { ASSERT_EQ(log.RecordInsert(0, 2, "ef"), kOk); });
  ASSERT_EQ(log.Clear(), kOk);
  EXPECT_EQ(File(), expect);
  EXPECT_EQ(log.step_number(), 0u);
}

TEST_F(ChangeLogFixture, NamesThatDoNotFitThePrologueAreRefused) {
  const std::string fits(255, 'n');
  const std::string too_long(256, 'n');
  DChangeLog refused;
  EXPECT_EQ(Init(&refused, too_long.c_str()), lndmErrBufferTooSmall);
  DChangeLog log;
  ASSERT_EQ(Init(&log, fits.c_str()), kOk);
  Change(&log, [&] { ASSERT_EQ(log.RecordInsert(0, 1, "a"), kOk); });
  const Bytes file = File();
  EXPECT_EQ(std::string(file.begin() + 4, file.begin() + 259), fits);
  EXPECT_EQ(file[259], 0) << "the name reads terminated within the prologue";
}

// A part loaded after the document undid two of its changes and made a new one: its redo
// step belongs to the dropped history and goes; one loaded after undo alone keeps it.
TEST_F(ChangeLogFixture, APartLoadedLaterDropsOnlyStaleRedoSteps) {
  for (bool new_change : {false, true}) {
    SCOPED_TRACE(new_change ? "after a new change" : "after undo alone");
    testfiles::TempFolder session{"stale_redo"};
    ChangeHistory doc(session.path());
    FilePart other(session.path() / "other.xml", Bytes(10, 'o'));
    {
      DChangeLog log;
      DXmlPartDescriptor d = doc.Descriptor(part.stream());
      ASSERT_EQ(log.Init(doc.Context(&d, "ppt/slides/slide1.xml")), kOk);
      for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(doc.log.BeginChange(kChangeText), kOk);
        ASSERT_EQ(log.BeginStep(), kOk);
        ASSERT_EQ(log.RecordInsert(uint32_t(i), 1, &"abc"[i]), kOk);
        ASSERT_EQ(log.EndStep(), kOk);
        ASSERT_EQ(doc.log.EndChange(), kOk);
      }
      for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(doc.log.ReadForUndo(), kOk);
        ASSERT_EQ(log.PrepareUndo(), kOk);
        const DChangeRecord* r = nullptr;
        while (log.NextRecord(&r) == kOk && r != nullptr) {
        }
        ASSERT_EQ(doc.log.EndReplay(), kOk);
      }
      ASSERT_EQ(log.FlushFile(), kOk);
    }  // the part is unloaded; its change file stays with the store
    if (new_change) {
      ASSERT_EQ(doc.log.DropRedo(), kOk);
      ASSERT_EQ(doc.log.BeginChange(kChangeText), kOk);
      ASSERT_EQ(doc.log.EndChange(), kOk);
    }
    const uint32_t size = uint32_t(doc.store.Contents(part.stream()).size());
    DChangeLog later;
    DXmlPartDescriptor d = doc.Descriptor(part.stream());
    ASSERT_EQ(later.Init(doc.Context(&d, "ppt/slides/slide1.xml")), kOk);
    EXPECT_EQ(later.step_number(), new_change ? 2u : 1u);
    EXPECT_EQ(later.current_header(), 260u);
    const Bytes file = doc.store.Contents(part.stream());
    if (new_change) {
      EXPECT_EQ(Le32(file, 260 + 12), 0u);
      EXPECT_EQ(file.size(), 260u + 20 + 10 + 4) << "cut after the step in force";
      ASSERT_EQ(later.PrepareRedo(), kOk);
      const DChangeRecord* r = nullptr;
      ASSERT_EQ(later.NextRecord(&r), kOk);
      EXPECT_EQ(r, nullptr) << "nothing of the dropped history is redone";
    } else {
      EXPECT_EQ(file.size(), size);
      ASSERT_EQ(later.PrepareRedo(), kOk);
      const DChangeRecord* r = nullptr;
      ASSERT_EQ(later.NextRecord(&r), kOk);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->offset, 1);
    }
  }
}

// Hand-made damage in the step being undone: the step is refused whole, nothing replayed.
TEST_F(ChangeLogFixture, DamagedStepsAreRefusedWhole) {
  struct Case {
    const char* what;
    uint32_t count_field;  // the second record's count
    bool cut_end;          // the file ends inside the step
  };
  const Case cases[] = {
      {"count past the record buffer", 5000, false},
      {"count past the file", 900, true},
      {"no end mark", 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testfiles::TempFolder session{"damaged"};
    FilePart p(session.path() / "p.xml", Bytes(100, 'p'));
    std::filesystem::path change_file;
    Bytes bytes;
    {
      ChangeHistory doc(session.path());
      DChangeLog log;
      DXmlPartDescriptor d = doc.Descriptor(p.stream());
      ASSERT_EQ(log.Init(doc.Context(&d, "ppt/a.xml")), kOk);
      ASSERT_EQ(doc.log.BeginChange(kChangeText), kOk);
      ASSERT_EQ(log.BeginStep(), kOk);
      ASSERT_EQ(log.RecordInsert(0, 2, "ab"), kOk);
      ASSERT_EQ(log.RecordDelete(50, 3, "xyz"), kOk);
      ASSERT_EQ(log.EndStep(), kOk);
      ASSERT_EQ(doc.log.EndChange(), kOk);
      ASSERT_EQ(log.FlushFile(), kOk);
      change_file = doc.store.PathOf(p.stream());
      bytes = doc.store.Contents(p.stream());
    }
    const size_t second = 260 + 20 + 9 + 2;
    bytes[second + 5] = uint8_t(c.count_field);
    bytes[second + 6] = uint8_t(c.count_field >> 8);
    if (c.cut_end) bytes.resize(bytes.size() - 4);
    ChangeHistory reopened(session.path());
    DChangeLog log;
    ASSERT_EQ(InitOver(&reopened, p.stream(), change_file, bytes, "ppt/a.xml", &log), kOk);
    EXPECT_NE(log.PrepareUndo(), kOk);
    const DChangeRecord* r = nullptr;
    ASSERT_EQ(log.NextRecord(&r), kOk);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(log.step_number(), 0u) << "the step number stays in step with the document";
  }
}

TEST_F(ChangeLogFixture, LoopingStepLinksAreRefused) {
  DChangeLog log;
  ASSERT_EQ(Init(&log), kOk);
  Change(&log, [&] { ASSERT_EQ(log.RecordInsert(0, 1, "a"), kOk); });
  Change(&log, [&] { ASSERT_EQ(log.RecordInsert(0, 1, "b"), kOk); });
  ASSERT_EQ(log.FlushFile(), kOk);
  Bytes bytes = File();
  const uint32_t second = Le32(bytes, 0);
  // The second step's previous link points at itself, and its number is above any step.
  for (int i = 0; i < 4; ++i) bytes[second + 16 + i] = uint8_t(second >> (8 * i));
  bytes[second + 4] = 9;
  testfiles::TempFolder other{"loop"};
  ChangeHistory doc(other.path());
  DChangeLog reopened;
  EXPECT_EQ(InitOver(&doc, part.stream(), other.path() / "copied.chg", bytes,
                     "ppt/slides/slide1.xml", &reopened),
            lndmErrInvalidChangeData);
}

}  // namespace
}  // namespace slides
