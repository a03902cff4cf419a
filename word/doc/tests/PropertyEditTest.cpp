// Property-page edits over pages made here: seeded property changes and appended runs keep
// every run's properties as scripted through run and page splits; undo back to edit 0 gives the
// bin tables' and pages' bytes as loaded, redo gives the edited bytes again; a session killed
// (SIGKILL) at seeded points resumes from its log.  Then the single behaviours: classification,
// shared storage, the log's groups, truncation after undo, huge blocks, pending properties, the
// unknown writer's last entry and the third table.
#include <gtest/gtest.h>

#include <signal.h>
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

DStream* MakeStream(const Bytes& bytes) {
  DStream* stream = new DStream();
  EXPECT_EQ(kOk, stream->GetFile()->OpenTemp());
  uint32_t written = 0;
  EXPECT_EQ(kOk, stream->Write(static_cast<uint32_t>(bytes.size()), bytes.data(), &written));
  return stream;
}

void Drop(DStream* stream) {
  stream->GetFile()->Close();
  stream->GetFile()->Delete();
  stream->Release();
}

struct Run {
  uint32_t start, end;
  Bytes properties;
  bool operator==(const Run& o) const {
    return start == o.start && end == o.end && properties == o.properties;
  }
};

// A page of runs with their properties stored from the end down, shared where equal.
void WritePage(Bytes* stream, uint32_t pn, const std::vector<Run>& runs, uint32_t es) {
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
  for (uint32_t k = 0; k < i % 12; ++k) p.insert(p.end(), {0x35, 0x08, 1});
  return p;
}

// Paragraph properties number i: istd, alignment and i % 14 keep modifiers.
Bytes ParagraphProperties(uint32_t i) {
  Bytes p = {static_cast<uint8_t>(i % 10), 0, 0x03, 0x24, static_cast<uint8_t>(i % 3)};
  for (uint32_t k = 0; k < i % 14; ++k) p.insert(p.end(), {0x05, 0x24, 1});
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

// Streams: WordDocument with character pages 1 and 2 and the paragraph page 3 (text at
// 0x1000-0x1400); the table stream with the character bin table at 16, the paragraph one after.
struct Streams {
  Bytes word_document, table;
  uint32_t chpx_fc = 16, chpx_lcb = 0, papx_fc = 0, papx_lcb = 0;
  std::vector<Run> characters, paragraphs;
  Streams() {
    word_document.assign(0x1400, 0);
    std::vector<Run> a = {{0x1000, 0x1040, CharacterProperties(1)},
                          {0x1040, 0x1080, {}},
                          {0x1080, 0x1100, CharacterProperties(1)}};
    std::vector<Run> b = {{0x1100, 0x1200, CharacterProperties(2)}, {0x1200, 0x1400, {}}};
    std::vector<Run> p = {{0x1000, 0x1100, ParagraphProperties(1)},
                          {0x1100, 0x1400, ParagraphProperties(2)}};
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
    document = MakeStream(streams.word_document);
    table = MakeStream(streams.table);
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
    Drop(document);
    Drop(table);
  }

  // Every run of the table, through its own reads.
  std::vector<Run> Runs(DPx* t) {
    std::vector<Run> runs;
    for (uint32_t i = 0; i < t->GetEntryCount(); ++i) {
      uint32_t pn = 0;
      EXPECT_EQ(kOk, t->ReadBinEntry(i, nullptr, nullptr, &pn));
      EXPECT_EQ(kOk, t->LoadPage(pn));
      for (uint32_t r = 0; r < t->GetRunCount(); ++r) {
        Run run{};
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
  static std::vector<Run> Merged(const std::vector<Run>& runs) {
    std::vector<Run> out;
    for (const Run& r : runs) {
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
      Run source{};
      for (const Run& r : characters) {
        if (r.start <= e.from && e.from < r.end) source = r;
      }
      characters.push_back({last, e.to, source.properties});
      ASSERT_EQ(kOk, papx.SetEndFc(e.to));
    } else if (e.paragraph) {
      Bytes p = e.properties != 0 ? ParagraphProperties(e.properties) : Bytes{};
      bool done = false;
      for (int i = 0; i < 8 && !done; ++i) ASSERT_EQ(kOk, papx.SetPropertiesAt(e.from, p.data(), static_cast<uint32_t>(p.size()), &done));
      ASSERT_TRUE(done);
      for (Run& r : paragraphs) {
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
      std::vector<Run> next;
      for (const Run& r : characters) {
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
  std::vector<Run> characters, paragraphs;
  std::vector<std::pair<std::vector<Run>, std::vector<Run>>> states;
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
    } else if (what < 3) {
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
  // The script splits runs and pages.
  EXPECT_GT(s.chpx.GetEntryCount(), 2u);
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
}

INSTANTIATE_TEST_SUITE_P(Seeds, KilledPropertyEdits, ::testing::Range(1, 7));

}  // namespace
}  // namespace word
