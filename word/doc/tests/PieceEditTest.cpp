// Piece-table edits: seeded insertions (typed and pasted, 16- and 8-bit) and deletions keep the
// text read through the pieces equal to a plain string; undo back to edit 0 gives the PlcPcd's
// bytes as loaded and the text of every step on the way, and redo gives them again.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <vector>

#include "word/doc/DPieceTable.h"
#include "word/doc/DTextObject.h"
#include "word/doc/DocErrors.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/model/DChangeJournal.h"

namespace word {
namespace {

void Add16(std::vector<uint8_t>* b, uint16_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}
void Add32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct Edit {
  DChangeRecord record;
  std::u16string after;
};

class EditSession {
 public:
  // application_data: an earlier session's folder; fresh 0 keeps its journal.
  explicit EditSession(const std::filesystem::path* application_data = nullptr, uint8_t fresh = 1)
      : folder("ptedit"), binding(application_data != nullptr ? *application_data : folder.path()) {
    // 100 16-bit characters at 0x200, 50 8-bit ones at 0x400.
    std::vector<uint8_t> text(0x800, 0);
    for (int i = 0; i < 100; ++i) {
      text[0x200 + 2 * i] = static_cast<uint8_t>('A' + i % 26);
      plain.push_back(static_cast<char16_t>('A' + i % 26));
    }
    for (int i = 0; i < 50; ++i) {
      text[0x400 + i] = static_cast<uint8_t>('a' + i % 26);
      plain.push_back(static_cast<char16_t>('a' + i % 26));
    }
    word_document = doctest::MakeStream(text);
    std::vector<uint8_t> table(8, 0xEE);
    table.push_back(2);
    Add32(&table, 4 + 12 * 2);
    for (uint32_t cp : {0u, 100u, 150u}) Add32(&table, cp);
    for (uint32_t fc : {0x200u, kPcdCompressed | (0x400u << 1)}) {
      Add16(&table, 0x0040);
      Add32(&table, fc);
      Add16(&table, 0);
    }
    table.insert(table.end(), 8, 0xEE);
    table_stream = doctest::MakeStream(table);
    fib.fc[kClxKind] = 8;
    fib.lcb[kClxKind] = static_cast<uint32_t>(table.size()) - 16;
    context.fib = &fib;
    context.registry = binding.GetListenerRegistry();
    context.platform = &binding;
    context.table_stream = table_stream;
    context.change_journal = &changes;
    context.session_prefix = "7";
    context.fresh = fresh;
    EXPECT_EQ(kOk, pieces.Init(context));
    EXPECT_EQ(kOk, pieces.Flush());
    loaded_table = Table();
  }
  ~EditSession() {
    pieces.CloseStorage(1);
    doctest::DropStream(word_document);
    doctest::DropStream(table_stream);
  }

  std::vector<uint8_t> Table() { return doctest::ReadWhole(table_stream->GetFile()); }

  std::u16string Read() {
    DTextObject text;
    EXPECT_EQ(kOk, text.Init(context, word_document, 0, 0));
    std::u16string out;
    for (uint32_t cp = 0; cp < plain.size();) {
      uint32_t start = 0, end = 0, fc = 0;
      DPcd pcd{};
      QRESULT result = pieces.ReadPieceAt(cp, &start, &end, &fc, nullptr, &pcd);
      EXPECT_EQ(kOk, result) << cp;
      if (result != kOk) break;
      uint32_t last = std::min<uint32_t>(end, static_cast<uint32_t>(plain.size()));
      uint32_t unit = IsPieceUnicode(pcd) ? 2 : 1;
      std::u16string piece_text;
      EXPECT_EQ(kOk, text.ReadText(fc + (cp - start) * unit, (last - cp) * unit, unit == 2, &piece_text));
      out += piece_text;
      cp = last;
    }
    return out;
  }

  // Characters written at the stream's end; their offset.
  uint32_t WriteText(const std::u16string& s, bool wide) {
    uint32_t size = 0;
    word_document->GetSize(&size);
    std::vector<uint8_t> bytes;
    for (char16_t c : s) {
      bytes.push_back(static_cast<uint8_t>(c));
      if (wide) bytes.push_back(0);
    }
    word_document->Seek(static_cast<int32_t>(size), 0);
    uint32_t written = 0;
    word_document->Write(static_cast<uint32_t>(bytes.size()), bytes.data(), &written);
    return size;
  }

  void Insert(uint32_t cp, const std::u16string& s, bool wide, bool typed) {
    changes.ResetRecord();
    pieces.OnChangeStart();
    uint32_t fc = WriteText(s, wide);
    uint32_t unit = wide ? 2 : 1;
    if (typed) {
      for (uint32_t i = 0; i < s.size(); ++i) {
        ASSERT_EQ(kOk, pieces.InsertText(cp + i, fc + unit * i, 1, wide, false));
        changes.AddInserted(cp + i, 1);
      }
    } else {
      ASSERT_EQ(kOk, pieces.InsertText(cp, fc, static_cast<uint32_t>(s.size()), wide, true));
      changes.AddInserted(cp, static_cast<uint32_t>(s.size()));
    }
    ASSERT_EQ(kOk, pieces.OnChangeEnd());
    plain.insert(cp, s);
    edits.push_back({changes.GetRecord(), plain});
  }

  void Delete(uint32_t from, uint32_t to) {
    changes.ResetRecord();
    pieces.OnChangeStart();
    ASSERT_EQ(kOk, pieces.DeleteRange(from, to, false));
    changes.AddDeleted(from, to);
    ASSERT_EQ(kOk, pieces.OnChangeEnd());
    plain.erase(from, to - from);
    edits.push_back({changes.GetRecord(), plain});
  }

  void SetRecord(const DChangeRecord& r) {
    changes.ResetRecord();
    if (r.inserted != 0) changes.AddInserted(r.start, r.inserted);
    if (r.deleted != 0) changes.AddDeleted(r.start - r.deleted, r.start);
  }

  testsupport::TempFolder folder;
  testsupport::TestBinding binding;
  DStream* word_document;
  DStream* table_stream;
  testsupport::TestFib fib;
  DChangeJournal changes;
  DDataObjectContext context;
  DPieceTable pieces;
  std::u16string plain;
  std::vector<uint8_t> loaded_table;
  std::vector<Edit> edits;
};

TEST(PieceEditTest, SplitsExtendsAndRecordsAsTheFormatAsks) {
  EditSession s;
  s.Insert(50, u"xyz", true, false);  // inside a piece: split, kind 0
  EXPECT_EQ(4u, s.pieces.GetCount());
  s.Insert(53, u"w", true, true);  // right after its text: the piece grows, no record
  EXPECT_EQ(4u, s.pieces.GetCount());
  s.Delete(10, 20);  // inside one piece: split at the end, kind 2
  EXPECT_EQ(5u, s.pieces.GetCount());
  EXPECT_EQ(s.plain, s.Read());
  std::vector<uint8_t> journal = doctest::ReadWhole(s.pieces.GetJournal());
  // Group 1: one kind-0 record, first and last; group 2: empty; group 3: kind 2.
  ASSERT_EQ(12u + 1 + 6, journal.size());
  EXPECT_EQ(0xC0, journal[0]);
  EXPECT_EQ(0xC0, journal[11]);
  EXPECT_EQ(0xC4, journal[12]);
  EXPECT_EQ(0xC2, journal[13]);
  EXPECT_EQ(0xC2, journal[18]);
}

class SeededEdits : public ::testing::TestWithParam<int> {};

TEST_P(SeededEdits, TextFollowsAPlainStringAndUndoRedoRestoreTheTable) {
  EditSession s;
  std::mt19937 random(static_cast<uint32_t>(GetParam()));
  for (int step = 0; step < 40; ++step) {
    uint32_t length = static_cast<uint32_t>(s.plain.size());
    int what = static_cast<int>(random() % 3);
    if (what < 2 || length < 4) {
      uint32_t cp = static_cast<uint32_t>(random() % (length + 1));
      std::u16string text;
      for (uint32_t i = 0, n = 1 + random() % 6; i < n; ++i) text.push_back(static_cast<char16_t>('0' + random() % 10));
      s.Insert(cp, text, random() % 4 != 0, what == 1);
    } else {
      uint32_t from = static_cast<uint32_t>(random() % length);
      uint32_t to = from + 1 + static_cast<uint32_t>(random() % std::min<uint32_t>(length - from, 30));
      s.Delete(from, to);
    }
    ASSERT_EQ(s.plain, s.Read()) << "step " << step;
  }
  std::vector<uint8_t> edited_journal = doctest::ReadWhole(s.pieces.GetJournal());
  ASSERT_EQ(kOk, s.pieces.Flush());
  std::vector<uint8_t> edited = s.Table();
  for (size_t i = s.edits.size(); i-- > 0;) {
    s.SetRecord(s.edits[i].record);
    ASSERT_EQ(kOk, s.pieces.Undo()) << "undo " << i;
    s.plain = i > 0 ? s.edits[i - 1].after : s.plain;
    if (i > 0) { ASSERT_EQ(s.edits[i - 1].after, s.Read()) << "undo " << i; }
  }
  ASSERT_EQ(kOk, s.pieces.Flush());
  EXPECT_EQ(s.loaded_table, s.Table());
  for (size_t i = 0; i < s.edits.size(); ++i) {
    s.SetRecord(s.edits[i].record);
    ASSERT_EQ(kOk, s.pieces.Redo()) << "redo " << i;
    s.plain = s.edits[i].after;
    ASSERT_EQ(s.edits[i].after, s.Read()) << "redo " << i;
  }
  ASSERT_EQ(kOk, s.pieces.Flush());
  EXPECT_EQ(edited, s.Table());
  EXPECT_EQ(edited_journal, doctest::ReadWhole(s.pieces.GetJournal()));
}

INSTANTIATE_TEST_SUITE_P(Seeds, SeededEdits, ::testing::Range(1, 9));

// An edit script drawn from a seed: the same edits in every process.
struct ScriptedEdit {
  bool insert;
  uint32_t from, to;
  std::u16string text;
  bool wide, typed;
};

std::vector<ScriptedEdit> Script(uint32_t seed, size_t length, int count) {
  std::mt19937 random(seed);
  std::vector<ScriptedEdit> script;
  for (int step = 0; step < count; ++step) {
    ScriptedEdit e{};
    int what = static_cast<int>(random() % 3);
    e.insert = what < 2 || length < 4;
    if (e.insert) {
      e.from = static_cast<uint32_t>(random() % (length + 1));
      for (uint32_t i = 0, n = 1 + random() % 6; i < n; ++i) e.text.push_back(static_cast<char16_t>('0' + random() % 10));
      e.wide = random() % 4 != 0;
      e.typed = what == 1;
      length += e.text.size();
    } else {
      e.from = static_cast<uint32_t>(random() % length);
      e.to = e.from + 1 + static_cast<uint32_t>(random() % std::min<size_t>(length - e.from, 30));
      length -= e.to - e.from;
    }
    script.push_back(e);
  }
  return script;
}

void Apply(EditSession* s, const ScriptedEdit& e) {
  if (e.insert) {
    s->Insert(e.from, e.text, e.wide, e.typed);
  } else {
    s->Delete(e.from, e.to);
  }
}

class KilledEdits : public ::testing::TestWithParam<int> {};

// A session killed (SIGKILL) after a seeded number of edits, some in the middle of an edit:
// the journal's complete groups, redone over a fresh copy of the table, give the text of that
// many edits.
TEST_P(KilledEdits, RedoOverAFreshCopyResumesAtTheLastCompleteEdit) {
  const uint32_t seed = static_cast<uint32_t>(GetParam());
  testsupport::TempFolder shared("ptkill");
  std::filesystem::path folder = shared.path();
  std::vector<ScriptedEdit> script = Script(seed, 150, 30);
  const int kill_at = 5 + static_cast<int>(seed * 7 % 20);
  const bool midway = seed % 2 == 0;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The session's temporary files go where the parent cleans up after the kill.
    setenv("TMPDIR", folder.c_str(), 1);
    EditSession s(&folder, 1);
    for (int i = 0; i < static_cast<int>(script.size()); ++i) {
      if (i == kill_at && midway) {
        // Records of an edit that never ends reach the file, without the group's last flag.
        s.changes.ResetRecord();
        s.pieces.OnChangeStart();
        s.pieces.DeleteRange(0, 3, false);
        s.pieces.FlushFile();
        std::filesystem::remove_all(s.folder.path());  // the child's own unused folder
        raise(SIGKILL);
      }
      if (i == kill_at) {
        std::filesystem::remove_all(s.folder.path());
        raise(SIGKILL);
      }
      Apply(&s, script[i]);
      s.pieces.FlushFile();
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

  EditSession fresh_copy(&folder, 0);
  std::vector<uint8_t> journal = doctest::ReadWhole(fresh_copy.pieces.GetJournal());
  int complete = 0;
  for (size_t at = 0; at < journal.size();) {
    uint8_t kind = journal[at] & 0x3F;
    size_t size = kind == 2 ? 6 : kind == 4 ? 1 : 12;
    if (at + size > journal.size()) break;
    if (journal[at + size - 1] & 0x40) ++complete;
    at += size;
  }
  // Every edit wrote one group; an edit that only lengthened a piece wrote the empty group.
  ASSERT_EQ(kill_at, complete);
  // The model replays each edit's text into the WordDocument copy, then redoes its group.
  EditSession replay(nullptr, 1);
  for (int i = 0; i < complete; ++i) Apply(&replay, script[i]);
  fresh_copy.pieces.GetJournal()->SeekTo(0);
  for (int i = 0; i < complete; ++i) {
    const ScriptedEdit& e = script[i];
    if (e.insert) fresh_copy.WriteText(e.text, e.wide);
    fresh_copy.SetRecord(replay.edits[i].record);
    ASSERT_EQ(kOk, fresh_copy.pieces.Redo()) << "redo " << i;
    fresh_copy.plain = replay.edits[i].after;
    ASSERT_EQ(replay.edits[i].after, fresh_copy.Read()) << "redo " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, KilledEdits, ::testing::Range(1, 7));

}  // namespace
}  // namespace word
