// Property-page edits over pages made here: seeded property changes and appended runs keep
// every run's properties as scripted through run and page splits; undo back to edit 0 gives the
// bin tables' and pages' bytes as loaded, redo gives the edited bytes again; a session killed
// (SIGKILL) at seeded points resumes from its log.  Then the single behaviours: classification,
// shared storage, the log's groups, truncation after undo, huge blocks, pending properties, the
// unknown writer's last entry and the third table.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <vector>

#include "common/IListener.h"
#include "word/doc/DPx.h"
#include "word/doc/DocErrors.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/model/DChangeJournal.h"

namespace word {
namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void Add32(Bytes* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct PageRun {
  uint32_t start, end;
  Bytes properties;
  bool operator==(const PageRun& o) const {
    return start == o.start && end == o.end && properties == o.properties;
  }
};

// A page of runs with their properties stored from the end down, shared where equal.
void WritePage(Bytes* stream, uint32_t pn, const std::vector<PageRun>& runs, uint32_t es) {
  uint8_t* b = stream->data() + pn * 512;
  uint32_t n = static_cast<uint32_t>(runs.size()), top = 511;
  for (uint32_t i = 0; i < n; ++i) {
    for (int k = 0; k < 4; ++k) b[4 * i + k] = static_cast<uint8_t>(runs[i].start >> (8 * k));
  }
  for (int k = 0; k < 4; ++k) b[4 * n + k] = static_cast<uint8_t>(runs.back().end >> (8 * k));
  for (uint32_t i = 0; i < n; ++i) {
    const Bytes& p = runs[i].properties;
    uint32_t entry = 4 * (n + 1) + i * es;
    if (p.empty()) continue;
    for (uint32_t j = 0; j < i; ++j) {
      if (runs[j].properties == p) b[entry] = b[4 * (n + 1) + j * es];
    }
    if (b[entry] != 0) continue;
    uint32_t l = static_cast<uint32_t>(p.size());
    uint32_t size = es == 1 ? 1 + l : (l & 1) ? 1 + l : 2 + l;
    top = (top - size) & ~1u;
    if (es == 1) {
      b[top] = static_cast<uint8_t>(l);
      std::copy(p.begin(), p.end(), b + top + 1);
    } else if (l & 1) {
      b[top] = static_cast<uint8_t>((l + 1) / 2);
      std::copy(p.begin(), p.end(), b + top + 1);
    } else {
      b[top + 1] = static_cast<uint8_t>(l / 2);
      std::copy(p.begin(), p.end(), b + top + 2);
    }
    b[entry] = static_cast<uint8_t>(top / 2);
  }
  b[511] = static_cast<uint8_t>(n);
}

// Character properties number i: a size and i % 12 bold modifiers, 4 to 37 bytes.
Bytes CharacterProperties(uint32_t i) {
  Bytes p = {0x43, 0x4A, static_cast<uint8_t>(10 + 2 * i), 0};
  p.reserve(p.size() + 3 * (i % 12));
  for (uint32_t k = 0; k < i % 12; ++k) p.insert(p.end(), {0x35, 0x08, 1});
  return p;
}

// Paragraph properties number i: istd, alignment and i % 20 keep modifiers.
Bytes ParagraphProperties(uint32_t i) {
  Bytes p = {static_cast<uint8_t>(i % 10), 0, 0x03, 0x24, static_cast<uint8_t>(i % 3)};
  for (uint32_t k = 0; k < i % 20; ++k) p.insert(p.end(), {0x05, 0x24, 1});
  return p;
}

class Counter : public IEditCounter {
 public:
  uint32_t GetCurrentEditCount() override { return current; }
  uint32_t GetMaximumEditCount() override { return maximum; }
  uint32_t current = 0, maximum = 0;
};

constexpr uint32_t kTextStart = 0x1000;
constexpr uint32_t kTextEnd = 0x1400;

// Streams: WordDocument with character pages 1 and 2 and the paragraph page 3 of sixteen runs
// (text at 0x1000-0x1400); the table stream with the character bin table at 16, the paragraph one after.
struct Streams {
  Bytes word_document, table;
  uint32_t chpx_fc = 16, chpx_lcb = 0, papx_fc = 0, papx_lcb = 0;
  std::vector<PageRun> characters, paragraphs;
  Streams() {
    word_document.assign(0x1400, 0);
    std::vector<PageRun> a = {{0x1000, 0x1040, CharacterProperties(1)},
                          {0x1040, 0x1080, {}},
                          {0x1080, 0x1100, CharacterProperties(1)}};
    std::vector<PageRun> b = {{0x1100, 0x1200, CharacterProperties(2)}, {0x1200, 0x1400, {}}};
    // Sixteen paragraphs of 0x40 bytes, two property blocks between them.
    std::vector<PageRun> p;
    for (uint32_t i = 0; i < 16; ++i) p.push_back({0x1000 + 0x40 * i, 0x1040 + 0x40 * i, ParagraphProperties(1 + i % 2)});
    WritePage(&word_document, 1, a, 1);
    WritePage(&word_document, 2, b, 1);
    WritePage(&word_document, 3, p, 13);
    characters = a;
    characters.insert(characters.end(), b.begin(), b.end());
    paragraphs = p;
    table.assign(16, 0xEE);
    for (uint32_t v : {0x1000u, 0x1100u, 0x1400u, 1u, 2u}) Add32(&table, v);
    chpx_lcb = 20;
    papx_fc = static_cast<uint32_t>(table.size());
    for (uint32_t v : {0x1000u, 0x1400u, 3u}) Add32(&table, v);
    papx_lcb = 12;
    table.insert(table.end(), 16, 0xEE);
  }
};

// Forwards the store's shift messages to the tables.
class Shifts : public IListener {
 public:
  QRESULT Receive(uint32_t, IMessage* message) override {
    if (message->GetType() != kShiftMessageKind) return kOk;
    auto* notice = static_cast<DStoreNotifyMessage*>(message);
    for (DPx* table : tables) table->OnShift(notice->position, notice->distance, notice->stream);
    return kOk;
  }
  std::vector<DPx*> tables;
};

struct Edit {
  bool paragraph;
  bool append;
  uint32_t from, to;  // characters: [from, to); paragraphs: the run at from; append: fc end
  uint32_t properties;  // the properties' number; 0 for none
};

class PageSession {
 public:
  // folder: an earlier session's folder; applied: groups already in the streams given.
  explicit PageSession(const Streams& streams, const std::filesystem::path* folder = nullptr,
                       uint32_t applied = 0, uint8_t fresh = 1)
      : temp("pxedit"), binding(folder != nullptr ? *folder : temp.path()) {
    document = doctest::MakeStream(streams.word_document);
    table = doctest::MakeStream(streams.table);
    fib.fc[12] = streams.chpx_fc;
    fib.lcb[12] = streams.chpx_lcb;
    fib.fc[13] = streams.papx_fc;
    fib.lcb[13] = streams.papx_lcb;
    registry = binding.GetListenerRegistry();
    registry->Add(kStoreChannel, &fib);
    shifts.tables = {&chpx, &papx};
    registry->Add(kStoreChannel, &shifts);
    changes.SetEditCounter(&counter);
    counter.current = counter.maximum = applied;
    context.fib = &fib;
    context.registry = registry;
    context.platform = &binding;
    context.table_stream = table;
    context.change_journal = &changes;
    context.session_prefix = "7";
    context.resume_edit_number = applied;
    context.fresh = fresh;
    EXPECT_EQ(kOk, chpx.Init(context, document, nullptr));
    EXPECT_EQ(kOk, papx.Init(context, document, nullptr));
    characters = streams.characters;
    paragraphs = streams.paragraphs;
  }
  ~PageSession() {
    chpx.CloseStorage(1);
    papx.CloseStorage(1);
    registry->Remove(kStoreChannel, &shifts);
    registry->Remove(kStoreChannel, &fib);
    doctest::DropStream(document);
    doctest::DropStream(table);
  }

  // Every run of the table, through its own reads.
  std::vector<PageRun> Runs(DPx* t) {
    std::vector<PageRun> runs;
    for (uint32_t i = 0; i < t->GetEntryCount(); ++i) {
      uint32_t pn = 0;
      EXPECT_EQ(kOk, t->ReadBinEntry(i, nullptr, nullptr, &pn));
      EXPECT_EQ(kOk, t->LoadPage(pn));
      for (uint32_t r = 0; r < t->GetRunCount(); ++r) {
        PageRun run{};
        uint8_t p[kMaximumProperties];
        uint32_t length = 0;
        EXPECT_EQ(kOk, t->GetRun(r, &run.start, &run.end, &length, p));
        run.properties.assign(p, p + length);
        runs.push_back(run);
      }
    }
    return runs;
  }

  // Neighbouring runs with equal properties as one: what the text shows.
  static std::vector<PageRun> Merged(const std::vector<PageRun>& runs) {
    std::vector<PageRun> out;
    for (const PageRun& r : runs) {
      if (!out.empty() && out.back().end == r.start && out.back().properties == r.properties) {
        out.back().end = r.end;
      } else {
        out.push_back(r);
      }
    }
    return out;
  }

  void Apply(const Edit& e) {
    changes.ResetRecord();
    changes.SetKind(e.append ? 0 : 1);
    if (e.append) changes.AddInserted(0, 1);
    ASSERT_EQ(kOk, chpx.OnChangeStart());
    ASSERT_EQ(kOk, papx.OnChangeStart());
    if (e.append) {
      uint32_t last = characters.back().end;
      ASSERT_EQ(kOk, chpx.AppendRun(e.to, e.from));
      PageRun source{};
      for (const PageRun& r : characters) {
        if (r.start <= e.from && e.from < r.end) source = r;
      }
      characters.push_back({last, e.to, source.properties});
      ASSERT_EQ(kOk, papx.SetEndFc(e.to));
    } else if (e.paragraph) {
      Bytes p = e.properties != 0 ? ParagraphProperties(e.properties) : Bytes{};
      bool done = false;
      for (int i = 0; i < 8 && !done; ++i) ASSERT_EQ(kOk, papx.SetPropertiesAt(e.from, p.data(), static_cast<uint32_t>(p.size()), &done));
      ASSERT_TRUE(done);
      for (PageRun& r : paragraphs) {
        if (r.start <= e.from && e.from < r.end) r.properties = p;
      }
    } else {
      Bytes p = e.properties != 0 ? CharacterProperties(e.properties) : Bytes{};
      // The model's loop: each run of the range in turn, each call until done.
      for (uint32_t fc = e.from; fc < e.to;) {
        bool done = false;
        for (int i = 0; i < 8 && !done; ++i) {
          ASSERT_EQ(kOk, chpx.SetPropertiesAt(fc, e.to, p.data(), static_cast<uint32_t>(p.size()), &done));
        }
        ASSERT_TRUE(done);
        uint32_t run = 0, end = 0;
        ASSERT_EQ(kOk, chpx.LoadRunAt(fc, &run));
        ASSERT_EQ(kOk, chpx.GetRun(run, nullptr, &end, nullptr, nullptr));
        fc = end;
      }
      std::vector<PageRun> next;
      for (const PageRun& r : characters) {
        if (r.end <= e.from || r.start >= e.to) {
          next.push_back(r);
          continue;
        }
        if (r.start < e.from) next.push_back({r.start, e.from, r.properties});
        next.push_back({std::max(r.start, e.from), std::min(r.end, e.to), p});
        if (r.end > e.to) next.push_back({e.to, r.end, r.properties});
      }
      characters = next;
    }
    ASSERT_EQ(kOk, chpx.OnChangeEnd());
    ASSERT_EQ(kOk, papx.OnChangeEnd());
    counter.current = counter.maximum = counter.current + 1;
    states.push_back({characters, paragraphs});
  }

  void Check(const char* where) {
    EXPECT_EQ(Merged(characters), Merged(Runs(&chpx))) << where;
    EXPECT_EQ(paragraphs, Runs(&papx)) << where;
  }

  void Flush() {
    ASSERT_EQ(kOk, chpx.Flush());
    ASSERT_EQ(kOk, papx.Flush());
  }
  Bytes DocumentBytes() { return doctest::ReadWhole(document->GetFile()); }
  Bytes TableBytes() { return doctest::ReadWhole(table->GetFile()); }

  testsupport::TempFolder temp;
  testsupport::TestBinding binding;
  DListenerRegistry* registry;
  DStream* document;
  DStream* table;
  testsupport::TestFib fib;
  Shifts shifts;
  Counter counter;
  DChangeJournal changes;
  DDataObjectContext context;
  DChpx chpx;
  DPapx papx;
  std::vector<PageRun> characters, paragraphs;
  std::vector<std::pair<std::vector<PageRun>, std::vector<PageRun>>> states;
};

std::vector<Edit> Script(uint32_t seed, int count) {
  std::mt19937 random(seed);
  std::vector<Edit> script;
  uint32_t end = kTextEnd;
  for (int i = 0; i < count; ++i) {
    Edit e{};
    int what = static_cast<int>(random() % 10);
    if (what == 0) {
      e.append = true;
      e.from = kTextStart + 2 * static_cast<uint32_t>(random() % ((end - kTextStart) / 2));
      end += 2 * (1 + static_cast<uint32_t>(random() % 20));
      e.to = end;
    } else if (what < 4) {
      e.paragraph = true;
      e.from = kTextStart + static_cast<uint32_t>(random() % (kTextEnd - kTextStart));
      e.properties = static_cast<uint32_t>(random() % 30);
    } else {
      e.from = kTextStart + 2 * static_cast<uint32_t>(random() % ((end - kTextStart) / 2));
      e.to = std::min(end, e.from + 2 * (1 + static_cast<uint32_t>(random() % 40)));
      e.properties = static_cast<uint32_t>(random() % 40);
    }
    script.push_back(e);
  }
  return script;
}

class SeededPropertyEdits : public ::testing::TestWithParam<int> {};

TEST_P(SeededPropertyEdits, RunsFollowTheScriptAndUndoRedoRestoreTheBytes) {
  Streams streams;
  PageSession s(streams);
  s.Flush();
  Bytes loaded_document = s.DocumentBytes(), loaded_table = s.TableBytes();
  std::vector<Edit> script = Script(static_cast<uint32_t>(GetParam()), 60);
  for (size_t i = 0; i < script.size(); ++i) {
    s.Apply(script[i]);
    if (HasFatalFailure()) return;
    s.Check(("edit " + std::to_string(i)).c_str());
  }
  // The script splits runs and pages of both tables.
  EXPECT_GT(s.chpx.GetEntryCount(), 2u);
  EXPECT_GT(s.papx.GetEntryCount(), 1u);
  s.Flush();
  Bytes edited_document = s.DocumentBytes(), edited_table = s.TableBytes();
  for (size_t i = script.size(); i-- > 0;) {
    ASSERT_EQ(kOk, s.chpx.Undo()) << "undo " << i;
    ASSERT_EQ(kOk, s.papx.Undo()) << "undo " << i;
    s.counter.current = static_cast<uint32_t>(i);
    std::tie(s.characters, s.paragraphs) =
        i > 0 ? s.states[i - 1] : std::make_pair(streams.characters, streams.paragraphs);
    s.Check(("undo " + std::to_string(i)).c_str());
  }
  s.Flush();
  EXPECT_EQ(loaded_table, s.TableBytes());
  Bytes document = s.DocumentBytes();
  ASSERT_GE(document.size(), loaded_document.size());
  EXPECT_EQ(loaded_document, Bytes(document.begin(), document.begin() + loaded_document.size()));
  for (size_t i = 0; i < script.size(); ++i) {
    ASSERT_EQ(kOk, s.chpx.Redo()) << "redo " << i;
    ASSERT_EQ(kOk, s.papx.Redo()) << "redo " << i;
    s.counter.current = static_cast<uint32_t>(i + 1);
    std::tie(s.characters, s.paragraphs) = s.states[i];
    s.Check(("redo " + std::to_string(i)).c_str());
  }
  s.Flush();
  EXPECT_EQ(edited_table, s.TableBytes());
  EXPECT_EQ(edited_document, s.DocumentBytes());
}

INSTANTIATE_TEST_SUITE_P(Seeds, SeededPropertyEdits, ::testing::Range(1, 9));

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class KilledPropertyEdits : public ::testing::TestWithParam<int> {};

// A session killed (SIGKILL) after a seeded number of edits, its streams last saved some edits
// earlier, sometimes in the middle of an edit whose records reached the log: the tables opened
// over the saved streams with the count of edits they hold find their place in the logs, and
// redoing the complete groups after it gives the runs of every edit made.
TEST_P(KilledPropertyEdits, TheLogsResumeFromTheSavedStreams) {
  const uint32_t seed = static_cast<uint32_t>(GetParam());
  testsupport::TempFolder shared("pxkill");
  std::filesystem::path folder = shared.path();
  std::vector<Edit> script = Script(seed + 100, 40);
  const int kill_at = 10 + static_cast<int>(seed * 7 % 25);
  const int saved_at = kill_at - 1 - static_cast<int>(seed % 8);
  const bool midway = seed % 2 == 0;
  Streams streams;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The session's temporary files go where the parent cleans up after the kill.
    setenv("TMPDIR", folder.c_str(), 1);
    PageSession s(streams, &folder, 0, 1);
    for (int i = 0; i <= kill_at; ++i) {
      if (i == saved_at) {
        s.Flush();
        WriteFile(folder / "document.bin", s.DocumentBytes());
        WriteFile(folder / "table.bin", s.TableBytes());
      }
      if (i == kill_at) {
        if (midway) {
          // Records of an edit that never ends reach the logs.
          s.changes.ResetRecord();
          s.changes.SetKind(1);
          s.chpx.OnChangeStart();
          bool done = false;
          Bytes p = CharacterProperties(33);
          s.chpx.SetPropertiesAt(kTextStart + 2, kTextStart + 6, p.data(), static_cast<uint32_t>(p.size()), &done);
          s.chpx.FlushFile();
        }
        std::filesystem::remove_all(s.temp.path());
        raise(SIGKILL);
      }
      s.Apply(script[i]);
      s.chpx.FlushFile();
      s.papx.FlushFile();
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  PageSession replay(streams);
  for (int i = 0; i < kill_at; ++i) replay.Apply(script[i]);
  replay.Flush();

  Streams saved = streams;
  saved.word_document = testsupport::ReadHostFile(folder / "document.bin");
  saved.table = testsupport::ReadHostFile(folder / "table.bin");
  // The saved bin tables' lengths: as many entries as the replay had then.
  PageSession at_save(streams);
  for (int i = 0; i < saved_at; ++i) at_save.Apply(script[i]);
  saved.chpx_lcb = at_save.fib.lcb[12];
  saved.papx_fc = at_save.fib.fc[13];
  saved.papx_lcb = at_save.fib.lcb[13];
  PageSession resumed(saved, &folder, static_cast<uint32_t>(saved_at), 0);
  ASSERT_TRUE(resumed.chpx.IsLogOpen());
  resumed.characters = at_save.characters;
  resumed.paragraphs = at_save.paragraphs;
  resumed.Check("resumed");
  for (int i = saved_at; i < kill_at; ++i) {
    ASSERT_EQ(kOk, resumed.chpx.Redo()) << "redo " << i;
    ASSERT_EQ(kOk, resumed.papx.Redo()) << "redo " << i;
    resumed.counter.current = resumed.counter.maximum = static_cast<uint32_t>(i + 1);
    std::tie(resumed.characters, resumed.paragraphs) = replay.states[i];
    resumed.Check(("redo " + std::to_string(i)).c_str());
  }
  // Nothing further: the unfinished group is not redone.
  ASSERT_EQ(kOk, resumed.chpx.Redo());
  resumed.Check("after the last");
  resumed.Flush();
  EXPECT_EQ(replay.TableBytes(), resumed.TableBytes());
  EXPECT_EQ(replay.DocumentBytes(), resumed.DocumentBytes());
}

INSTANTIATE_TEST_SUITE_P(Seeds, KilledPropertyEdits, ::testing::Range(1, 7));

// The kind of the last record of the log's last group (its closing byte before the tail).
int LastKind(DPx* table) {
  Bytes log = doctest::ReadWhole(table->GetLog());
  return log.size() >= 9 ? log[log.size() - 9] : -1;
}

// One change on the character table, as the model brackets it.
template <typename Body>
void Change(PageSession* s, uint32_t kind, Body body) {
  s->changes.ResetRecord();
  s->changes.SetKind(kind);
  ASSERT_EQ(kOk, s->chpx.OnChangeStart());
  ASSERT_EQ(kOk, s->papx.OnChangeStart());
  body();
  ASSERT_EQ(kOk, s->chpx.OnChangeEnd());
  ASSERT_EQ(kOk, s->papx.OnChangeEnd());
  s->counter.current = s->counter.maximum = s->counter.current + 1;
}

void UndoBoth(PageSession* s) {
  ASSERT_EQ(kOk, s->chpx.Undo());
  ASSERT_EQ(kOk, s->papx.Undo());
  --s->counter.current;
}

void RedoBoth(PageSession* s) {
  ASSERT_EQ(kOk, s->chpx.Redo());
  ASSERT_EQ(kOk, s->papx.Redo());
  ++s->counter.current;
}

uint32_t StorageOf(DPx* table, uint32_t fc) {
  uint32_t run = 0, offset = 0;
  EXPECT_EQ(kOk, table->LoadRunAt(fc, &run));
  EXPECT_EQ(kOk, table->GetRunStorage(run, &offset));
  return offset;
}

TEST(PropertyPageTest, ClassifiesAndSharesStorageAndLogsWhatItDrops) {
  Streams streams;
  Bytes p1 = CharacterProperties(1), p2 = CharacterProperties(2), p5 = CharacterProperties(5);
  bool done = false;
  // The properties a run already has: nothing is written, no log is made.
  PageSession t(streams);
  Change(&t, 1, [&] { ASSERT_EQ(kOk, t.chpx.SetPropertiesAt(0x1000, 0x1040, p1.data(), static_cast<uint32_t>(p1.size()), &done)); });
  EXPECT_TRUE(done);
  EXPECT_FALSE(t.chpx.IsLogOpen());
  uint32_t run = 0;
  DPropertyClass kind{};
  ASSERT_EQ(kOk, t.chpx.LoadRunAt(0x1000, &run));
  ASSERT_EQ(kOk, t.chpx.ClassifyProperties(run, p1.data(), static_cast<uint32_t>(p1.size()), &kind));
  EXPECT_EQ(1u, kind.kind);
  ASSERT_EQ(kOk, t.chpx.ClassifyProperties(run, nullptr, 0, &kind));
  EXPECT_EQ(2u, kind.kind);
  EXPECT_EQ(0x8000u, kind.offset);
  ASSERT_EQ(kOk, t.chpx.ClassifyProperties(run, p2.data(), static_cast<uint32_t>(p2.size()), &kind));
  EXPECT_EQ(4u, kind.kind);  // its storage is shared with run 2
  ASSERT_EQ(kOk, t.chpx.LoadRunAt(0x1100, &run));
  ASSERT_EQ(kOk, t.chpx.ClassifyProperties(run, p5.data(), static_cast<uint32_t>(p5.size()), &kind));
  EXPECT_EQ(3u, kind.kind);  // its own storage alone
  // Page 2: run 1 gets p5 stored anew (kind 6), then run 0 takes run 1's storage and its own
  // is dropped (kind 7).
  Change(&t, 1, [&] { ASSERT_EQ(kOk, t.chpx.SetPropertiesAt(0x1200, 0x1400, p5.data(), static_cast<uint32_t>(p5.size()), &done)); });
  EXPECT_TRUE(done);
  EXPECT_EQ(6, LastKind(&t.chpx));
  Change(&t, 1, [&] { ASSERT_EQ(kOk, t.chpx.SetPropertiesAt(0x1100, 0x1200, p5.data(), static_cast<uint32_t>(p5.size()), &done)); });
  EXPECT_EQ(7, LastKind(&t.chpx));
  EXPECT_EQ(StorageOf(&t.chpx, 0x1200), StorageOf(&t.chpx, 0x1100));
  // A run's own storage replaced (kind 5).
  Change(&t, 1, [&] { ASSERT_EQ(kOk, t.chpx.SetPropertiesAt(0x1040, 0x1080, p2.data(), static_cast<uint32_t>(p2.size()), &done)); });
  Change(&t, 1, [&] { ASSERT_EQ(kOk, t.chpx.SetPropertiesAt(0x1040, 0x1080, p1.data(), 3, &done)); });
  EXPECT_EQ(5, LastKind(&t.chpx));
  for (int i = 0; i < 4; ++i) UndoBoth(&t);
  t.Check("undone");
}

TEST(PropertyPageTest, PartialRangesSplitRunsAndFullPagesSplitInHalves) {
  Streams streams;
  PageSession s(streams);
  s.Flush();
  Bytes loaded_document = s.DocumentBytes(), loaded_table = s.TableBytes();
  Bytes p3 = CharacterProperties(3);
  bool done = true;
  Change(&s, 1, [&] {
    ASSERT_EQ(kOk, s.chpx.SetPropertiesAt(0x1010, 0x1020, p3.data(), static_cast<uint32_t>(p3.size()), &done));
    EXPECT_FALSE(done);  // split at the range's start
    ASSERT_EQ(kOk, s.chpx.SetPropertiesAt(0x1010, 0x1020, p3.data(), static_cast<uint32_t>(p3.size()), &done));
    EXPECT_FALSE(done);  // then at its end
    ASSERT_EQ(kOk, s.chpx.SetPropertiesAt(0x1010, 0x1020, p3.data(), static_cast<uint32_t>(p3.size()), &done));
    EXPECT_TRUE(done);
  });
  ASSERT_EQ(kOk, s.chpx.LoadPage(1));
  EXPECT_EQ(5u, s.chpx.GetRunCount());
  // Page 1 (5 runs) in halves of 2 and 3; the bin table gains an entry at the third run.
  Change(&s, 1, [&] { ASSERT_EQ(kOk, s.chpx.SplitPage(1, kNone)); });
  EXPECT_EQ(0, LastKind(&s.chpx));
  ASSERT_EQ(3u, s.chpx.GetEntryCount());
  uint32_t start = 0, end = 0, pn = 0;
  ASSERT_EQ(kOk, s.chpx.ReadBinEntry(1, &start, &end, &pn));
  EXPECT_EQ(0x1020u, start);
  EXPECT_EQ(0x1100u, end);
  ASSERT_EQ(kOk, s.chpx.LoadPage(1));
  EXPECT_EQ(2u, s.chpx.GetRunCount());
  ASSERT_EQ(kOk, s.chpx.LoadPage(pn));
  EXPECT_EQ(3u, s.chpx.GetRunCount());
  std::vector<PageRun> characters = {{0x1000, 0x1010, CharacterProperties(1)}, {0x1010, 0x1020, p3},
                                 {0x1020, 0x1040, CharacterProperties(1)}, {0x1040, 0x1080, {}},
                                 {0x1080, 0x1100, CharacterProperties(1)}};
  characters.insert(characters.end(), streams.characters.begin() + 3, streams.characters.end());
  EXPECT_EQ(characters, s.Runs(&s.chpx));
  // The paragraph page too (16 runs in halves of 8); a page of one run cannot split.
  Change(&s, 1, [&] { ASSERT_EQ(kOk, s.papx.SplitPage(3, kNone)); });
  EXPECT_EQ(2u, s.papx.GetEntryCount());
  EXPECT_EQ(streams.paragraphs, s.Runs(&s.papx));
  uint32_t paragraph_page = 0;
  ASSERT_EQ(kOk, s.papx.ReadBinEntry(1, nullptr, &end, &paragraph_page));
  EXPECT_EQ(0x1400u, end);
  ASSERT_EQ(kOk, s.papx.LoadPage(paragraph_page));
  EXPECT_EQ(8u, s.papx.GetRunCount());
  Change(&s, 1, [&] { ASSERT_EQ(kOk, s.chpx.SplitPage(2, kNone)); });
  EXPECT_EQ(docErrPageTooSmall, s.chpx.SplitPage(2, kNone));
  for (int i = 0; i < 4; ++i) UndoBoth(&s);
  s.Flush();
  EXPECT_EQ(loaded_table, s.TableBytes());
  Bytes document = s.DocumentBytes();
  EXPECT_EQ(loaded_document, Bytes(document.begin(), document.begin() + loaded_document.size()));
  // Redo takes back the pages undo freed.
  for (int i = 0; i < 3; ++i) RedoBoth(&s);
  EXPECT_EQ(characters, s.Runs(&s.chpx));
  ASSERT_EQ(kOk, s.chpx.ReadBinEntry(1, nullptr, nullptr, &start));
  EXPECT_EQ(pn, start);
  ASSERT_EQ(kOk, s.papx.ReadBinEntry(1, nullptr, nullptr, &start));
  EXPECT_EQ(paragraph_page, start);
}

TEST(PropertyPageTest, RunsAppendedAtTheEnd) {
  Streams streams;
  PageSession s(streams);
  // From a run of the last page, unchanged: the storage is shared (kind 3 at the change's end).
  Change(&s, 0, [&] { ASSERT_EQ(kOk, s.chpx.AppendRun(0x1410, 0x1100)); });
  EXPECT_EQ(3, LastKind(&s.chpx));
  EXPECT_EQ(StorageOf(&s.chpx, 0x1100), StorageOf(&s.chpx, 0x1400));
  // From another page: stored anew on the last page.
  Change(&s, 0, [&] { ASSERT_EQ(kOk, s.chpx.AppendRun(0x1420, 0x1000)); });
  EXPECT_NE(StorageOf(&s.chpx, 0x1000), StorageOf(&s.chpx, 0x1410));
  EXPECT_NE(0u, StorageOf(&s.chpx, 0x1410));
  // Special-character modifiers of the source are not carried on; pending properties, sticky,
  // survive one clearing; override properties come first.
  Bytes special = {0x55, 0x08, 1, 0x35, 0x08, 1, 0x03, 0x6A, 1, 2, 3, 4};
  bool done = false;
  Change(&s, 1, [&] { ASSERT_EQ(kOk, s.chpx.SetPropertiesAt(0x1410, 0x1420, special.data(), static_cast<uint32_t>(special.size()), &done)); });
  Change(&s, 0, [&] { ASSERT_EQ(kOk, s.chpx.AppendRun(0x1422, 0x1410)); });
  Bytes pending = {0x36, 0x08, 1}, override_properties = {0x37, 0x08, 1};
  ASSERT_EQ(kOk, s.chpx.SetPendingProperties(pending.data(), 3, true));
  s.chpx.ClearPendingProperties();
  Change(&s, 0, [&] { ASSERT_EQ(kOk, s.chpx.AppendRun(0x1424, 0x1000)); });
  s.chpx.ClearPendingProperties();
  uint32_t length = 9;
  ASSERT_EQ(kOk, s.chpx.GetPendingProperties(nullptr, &length));
  EXPECT_EQ(0u, length);
  ASSERT_EQ(kOk, s.chpx.SetOverrideProperties(override_properties.data(), 3));
  ASSERT_EQ(kOk, s.chpx.SetPendingProperties(pending.data(), 3, false));
  Change(&s, 0, [&] { ASSERT_EQ(kOk, s.chpx.AppendRun(0x1426, 0x1000)); });
  ASSERT_EQ(kOk, s.chpx.SetOverrideProperties(nullptr, 0));
  std::vector<PageRun> runs = s.Runs(&s.chpx);
  ASSERT_GE(runs.size(), 4u);
  EXPECT_EQ((PageRun{0x1422, 0x1424, pending}), runs[runs.size() - 2]);
  EXPECT_EQ((PageRun{0x1424, 0x1426, override_properties}), runs.back());
  EXPECT_EQ((PageRun{0x1420, 0x1422, {0x35, 0x08, 1}}), runs[runs.size() - 3]);
  // A full last page: a new page with the one run (kind 1); undone, the page and its entry go.
  uint32_t entries = s.chpx.GetEntryCount();
  uint32_t fc = 0x1426;
  for (uint32_t i = 0; s.chpx.GetEntryCount() == entries; ++i) {
    Bytes p = CharacterProperties(1 + i % 30);
    p.push_back(0x3A);  // sprmCFSmallCaps
    p.push_back(0x08);
    p.push_back(static_cast<uint8_t>(i));
    ASSERT_EQ(kOk, s.chpx.SetOverrideProperties(p.data(), static_cast<uint32_t>(p.size())));
    Change(&s, 0, [&] { ASSERT_EQ(kOk, s.chpx.AppendRun(fc + 2, fc)); });
    fc += 2;
    ASSERT_LT(i, 60u);
  }
  EXPECT_EQ(1, LastKind(&s.chpx));
  UndoBoth(&s);
  EXPECT_EQ(entries, s.chpx.GetEntryCount());
  uint32_t end = 0;
  ASSERT_EQ(kOk, s.chpx.ReadBinEntry(entries - 1, nullptr, &end, nullptr));
  EXPECT_EQ(fc - 2, end);
  RedoBoth(&s);
  EXPECT_EQ(entries + 1, s.chpx.GetEntryCount());
  // The last character taken out again: one character typed drops the whole run.
  s.changes.ResetRecord();
  s.changes.AddInserted(0, 1);
  ASSERT_EQ(kOk, s.chpx.RemoveLastChar(fc - 2));
  EXPECT_EQ(entries, s.chpx.GetEntryCount());
  ASSERT_EQ(kOk, s.chpx.RemoveLastChar(fc - 6));  // not the last character: nothing
  ASSERT_EQ(kOk, s.chpx.ReadBinEntry(entries - 1, nullptr, &end, nullptr));
  EXPECT_EQ(fc - 2, end);
  s.changes.ResetRecord();
  ASSERT_EQ(kOk, s.chpx.RemoveLastChar(fc - 4));  // more typed: the run ends earlier
  ASSERT_EQ(kOk, s.chpx.ReadBinEntry(entries - 1, nullptr, &end, nullptr));
  EXPECT_EQ(fc - 4, end);
  EXPECT_EQ(modelErrBadData, s.chpx.AppendRun(fc - 4, 0x1000));  // not past the end
}

TEST(PropertyPageTest, LogGroupsBelongToTheirTablesAndAreCutAfterUndo) {
  Streams streams;
  PageSession s(streams);
  Bytes p = ParagraphProperties(7);
  bool done = false;
  // A change of the paragraph table alone leaves no group in the character log.
  Change(&s, 1, [&] { ASSERT_EQ(kOk, s.papx.SetPropertiesAt(0x1000, p.data(), static_cast<uint32_t>(p.size()), &done)); });
  EXPECT_FALSE(s.chpx.IsLogOpen());
  UndoBoth(&s);
  EXPECT_FALSE(s.chpx.IsLogOpen());
  EXPECT_EQ(streams.paragraphs, s.Runs(&s.papx));
  RedoBoth(&s);
  for (uint32_t i = 1; i <= 3; ++i) {
    Bytes c = CharacterProperties(10 + i);
    Change(&s, 1, [&] { ASSERT_EQ(kOk, s.chpx.SetPropertiesAt(0x1040, 0x1080, c.data(), static_cast<uint32_t>(c.size()), &done)); });
  }
  Bytes log = doctest::ReadWhole(s.chpx.GetLog());
  // Three groups of one record each: the first numbered 1 (edit 1), the last 3, its tail last.
  auto le32 = [](const Bytes& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
  };
  ASSERT_GE(log.size(), 16u);
  EXPECT_EQ(1u, le32(log, 0));
  EXPECT_EQ(1u, le32(log, 4));
  EXPECT_EQ(1u, le32(log, log.size() - 8));
  EXPECT_EQ(3u, le32(log, log.size() - 4));
  UndoBoth(&s);
  UndoBoth(&s);
  uint32_t position = 0;
  ASSERT_EQ(kOk, s.chpx.GetLog()->GetPosition(&position));
  Bytes c = CharacterProperties(20);
  Change(&s, 1, [&] { ASSERT_EQ(kOk, s.chpx.SetPropertiesAt(0x1040, 0x1080, c.data(), static_cast<uint32_t>(c.size()), &done)); });
  Bytes cut = doctest::ReadWhole(s.chpx.GetLog());
  EXPECT_EQ(Bytes(log.begin(), log.begin() + position), Bytes(cut.begin(), cut.begin() + position));
  EXPECT_EQ(2u, cut[position]);  // the new group, numbered by its edit, follows at once
  EXPECT_LT(cut.size(), log.size() + 40);
  // A session resumed with n applied groups starts at the first group numbered n or more.
  s.Flush();
  s.chpx.CloseStorage(0);
  DChpx resumed;
  DDataObjectContext context = s.context;
  context.resume_edit_number = 3;
  context.fresh = 0;
  ASSERT_EQ(kOk, resumed.Init(context, s.document, nullptr));
  ASSERT_TRUE(resumed.IsLogOpen());
  ASSERT_EQ(kOk, resumed.GetLog()->GetPosition(&position));
  EXPECT_EQ(static_cast<uint32_t>(cut.size()), position);  // none numbered 3: the end
  resumed.CloseStorage(0);
  DChpx second;
  context.resume_edit_number = 2;
  ASSERT_EQ(kOk, second.Init(context, s.document, nullptr));
  ASSERT_EQ(kOk, second.GetLog()->GetPosition(&position));
  EXPECT_EQ(2u, cut[position]);
  second.CloseStorage(0);
}

TEST(PropertyPageTest, StripsSpecialModifiers) {
  struct Case {
    const char* what;
    bool paragraph;
    Bytes in, out;
    bool changed;
  };
  const Case cases[] = {
      {"special character, picture and bold", false, {0x55, 0x08, 1, 0x03, 0x6A, 1, 2, 3, 4, 0x35, 0x08, 1}, {0x35, 0x08, 1}, true},
      {"revision marks", false, {0x01, 0x08, 1, 0x04, 0x48, 1, 0, 0x05, 0x68, 1, 2, 3, 4, 0x62, 0xCA, 2, 1, 1}, {}, true},
      {"nothing to strip", false, {0x35, 0x08, 1}, {0x35, 0x08, 1}, false},
      {"a modifier cut short is kept", false, {0x35, 0x08, 1, 0x03, 0x6A, 1}, {0x35, 0x08, 1, 0x03, 0x6A, 1}, false},
      {"paragraph: inner cell after the istd", true, {3, 0, 0x4B, 0x24, 1, 0x03, 0x24, 1}, {3, 0, 0x03, 0x24, 1}, true},
      {"paragraph: an istd alone", true, {0x4B, 0x24, 1}, {0x4B, 0x24, 1}, false},
  };
  for (const Case& c : cases) {
    Bytes b = c.in;
    uint32_t length = static_cast<uint32_t>(b.size());
    bool changed = false;
    if (c.paragraph) {
      DPapx::StripSpecialSprms(b.data(), &length, &changed);
    } else {
      DChpx::StripSpecialSprms(b.data(), &length, &changed);
    }
    EXPECT_EQ(c.out, Bytes(b.begin(), b.begin() + length)) << c.what;
    EXPECT_EQ(c.changed, changed) << c.what;
  }
}

TEST(PropertyPageTest, HugeBlocksInTheDataStream) {
  Streams streams;
  PageSession s(streams);
  Bytes data = {0xAA, 0xAA, 0xAA, 0xAA, 3, 0, 0x03, 0x24, 1, 0xBB};
  DStream* stream = doctest::MakeStream(data);
  DPapx papx;
  DDataObjectContext context = s.context;
  context.session_prefix = "8";
  ASSERT_EQ(kOk, papx.Init(context, s.document, stream));
  Bytes old_bytes = {0x03, 0x24, 1}, new_bytes = {0x03, 0x24, 2};
  s.changes.ResetRecord();
  ASSERT_EQ(kOk, papx.OnChangeStart());
  ASSERT_EQ(kOk, papx.SetPropertiesWithHuge(0x1000, nullptr, 0, 4, old_bytes.data(), new_bytes.data(), 3));
  ASSERT_EQ(kOk, papx.OnChangeEnd());
  EXPECT_EQ(8, LastKind(&papx));
  EXPECT_EQ(2u, doctest::ReadWhole(stream->GetFile())[8]);
  ++s.counter.current;
  ASSERT_EQ(kOk, papx.Undo());
  --s.counter.current;
  EXPECT_EQ(data, doctest::ReadWhole(stream->GetFile()));
  ASSERT_EQ(kOk, papx.Redo());
  EXPECT_EQ(2u, doctest::ReadWhole(stream->GetFile())[8]);
  EXPECT_EQ(docErrNoHugeProperties, papx.WriteHugeProperties(8, 3, old_bytes.data(), new_bytes.data()));
  EXPECT_EQ(docErrNoHugeProperties, s.papx.WriteHugeProperties(4, 3, old_bytes.data(), new_bytes.data()));
  papx.CloseStorage(1);
  doctest::DropStream(stream);
}

TEST(PropertyPageTest, AnUnknownWritersLastEntryIsCorrectedOnLoad) {
  Streams streams;
  Put32(&streams.table, 16 + 8, 0x1500);  // the last entry ends past its page's last run
  for (uint16_t magic : {0, 0x6A62}) {
    PageSession s(streams);
    s.chpx.SetCreator(magic, 0);
    ASSERT_EQ(kOk, s.chpx.FixUpAfterLoad());
    uint32_t end = 0;
    ASSERT_EQ(kOk, s.chpx.ReadBinEntry(1, nullptr, &end, nullptr));
    EXPECT_EQ(magic == 0 ? 0x1400u : 0x1500u, end) << magic;
  }
}

TEST(PropertyPageTest, TheThirdTableHoldsOneRunOverAllText) {
  Streams streams;
  // Pair 86 over a copy of the character bin table: two entries become one.
  streams.table.insert(streams.table.end(), streams.table.begin() + 16, streams.table.begin() + 36);
  PageSession s(streams);
  s.fib.fc[86] = static_cast<uint32_t>(streams.table.size()) - 20;
  s.fib.lcb[86] = 20;
  DLvcx lvcx;
  ASSERT_EQ(kOk, lvcx.Init(s.context, s.document, nullptr));
  ASSERT_EQ(1u, lvcx.GetEntryCount());
  EXPECT_EQ(1u, s.document->GetFreeRangeCount());  // page 2 given back
  uint32_t start = 0, end = 0, pn = 0, length = 0;
  uint8_t p[kMaximumProperties];
  ASSERT_EQ(kOk, lvcx.ReadBinEntry(0, &start, &end, &pn));
  EXPECT_EQ(0x1000u, start);
  EXPECT_EQ(0x1400u, end);
  ASSERT_EQ(kOk, lvcx.ReadPropertiesAt(0x13FE, &pn, &length, p));
  EXPECT_EQ((Bytes{1, 1}), Bytes(p, p + length));
  ASSERT_EQ(kOk, lvcx.SetEndFc(0x1500));
  ASSERT_EQ(kOk, lvcx.ReadPropertiesAt(0x14FE, &pn, &length, p));
  ASSERT_EQ(kOk, lvcx.Flush());
  EXPECT_EQ(8u, s.fib.lcb[86] - 4);
  // Without a table: a new page and a one-entry table over the character table's range.
  PageSession t(streams);
  DLvcx fresh;
  ASSERT_EQ(kOk, fresh.Init(t.context, t.document, nullptr));
  EXPECT_EQ(12u, t.fib.lcb[86]);
  ASSERT_EQ(kOk, fresh.ReadPropertiesAt(0x1000, &pn, &length, p));
  EXPECT_EQ((Bytes{1, 1}), Bytes(p, p + length));
  EXPECT_GE(pn, 4u);
}

}  // namespace
}  // namespace word
