// Hostile tables and journals: lengths past the stream or not of whole entries, string counts
// past their bytes, entries over the 82-byte buffer, journals cut inside a record or with
// garbage counts.  Each gives a result code, and nothing is written outside the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/GeneralErrors.h"
#include "word/model/ModelErrors.h"
#include "common/tests/Corpus.h"
#include "word/model/tests/DocumentFiles.h"
#include "word/model/tests/EditScript.h"

namespace word {
namespace testsupport {
namespace {

// Feeds damaged tables and journals to the loaders and checks the result code and the bytes left
// behind. The table tests build a small stream by hand, point an fc and lcb slot of a TestFib at
// it, load it through a StoreSession and, after a flush, compare the whole stream with the
// original bytes. The journal tests need real journals first: KeptSession runs an edit script and
// leaves its files in a folder, Rewrite damages one of them, and a second session on that folder
// walks undo and redo. The last test damages a directory entry of a sample document for the tests'
// own stream reader.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words) plain::PutWord(&out, w);
  return out;
}

// The kind is both the index of the fib slot that gets fc and lcb and the number passed to Load.
struct PlexCase {
  const char* name;
  int32_t kind;
  uint32_t fc;
  uint32_t lcb;
  QRESULT expected;
};

// With 4-byte positions and 2-byte elements, n entries of kind 2 take 4(n+1) + 2n bytes: 16 bytes
// is n = 2, while 15 fits no n. Offset 60 with 16 bytes ends at 76, past the 64 bytes of stream.
// The last case shows that an lcb of 0 means no table, so its wild offset does no harm.
TEST(BadInputTest, PlexLengthsPastTheStreamOrNotWholeEntriesAreRefused) {
  // 64 bytes of stream: a kind-2 plex of two entries (3 positions, 2 elements) is 16 bytes.
  const PlexCase cases[] = {
      {"past the stream", 2, 60, 16, modelErrOffset},
      {"offset past the stream", 2, 0x7FFFFF00, 16, modelErrOffset},
      {"not whole entries", 2, 0, 15, modelErrBadData},
      {"shorter than a position", 2, 0, 2, modelErrBadData},
      {"range plex not whole", 90, 0, 13, modelErrBadData},
      {"whole entries", 2, 0, 16, kOk},
      {"no table", 2, 0x7FFFFF00, 0, kOk},
  };
  for (const PlexCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder("bad");
    TestFib fib;
    fib.lengths[0] = 100;
    fib.fc[c.kind] = c.fc;
    fib.lcb[c.kind] = c.lcb;
    std::vector<uint8_t> table = Words({1, 5, 101, 0x00020001, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    StoreSession session(folder.path(), fib, table);
    DPointPlex plex;
    EXPECT_EQ(c.expected, plex.Load(&session.context, c.kind));
    // Flushing a table that was not edited must give back all 64 bytes, those after the 16 of the
    // table included.
    if (c.expected == kOk) {
      ASSERT_EQ(kOk, plex.Flush());
      EXPECT_EQ(table, session.StreamBytes());
    }
  }
}

// The wide form is FF FF, a 2-byte entry count, a 2-byte extra size, then for each entry a 2-byte
// character count, the characters and the extra data. A character count of 40 therefore asks for
// 80 bytes where 2 are left. In the 8-bit form the lengths take one byte: the second entry claims
// 9 characters and has 1.
TEST(BadInputTest, StringTablesWithCountsPastTheirBytesAreRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t lcb;
    QRESULT expected;
  } cases[] = {
      {"count past the entries", {0xFF, 0xFF, 5, 0, 0, 0, 1, 0, 'A', 0}, 10, modelErrBadData},
      {"character count past the table", {0xFF, 0xFF, 1, 0, 0, 0, 40, 0, 'A', 0}, 10, modelErrBadData},
      {"extra data past the table", {0xFF, 0xFF, 1, 0, 9, 0, 1, 0, 'A', 0}, 10, modelErrBadData},
      {"header cut", {0xFF, 0xFF, 1}, 3, vfileErrEOF},
      {"8-bit form past the table", {2, 0, 0, 0, 3, 'a', 'b', 'c', 9, 'x'}, 10, modelErrBadData},
      {"whole", {0xFF, 0xFF, 1, 0, 0, 0, 1, 0, 'A', 0}, 10, kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder("bad");
    TestFib fib;
    fib.fc[91] = 4;
    fib.lcb[91] = c.lcb;
    // Filler of 0xEE lies on both sides of the table, 4 bytes before and 16 after. The 9 bytes of
    // extra data would still fit in the stream, so that case must be refused by the table's own
    // length and not by the end of the stream.
    std::vector<uint8_t> table(4 + c.bytes.size() + 16, 0xEE);
    std::copy(c.bytes.begin(), c.bytes.end(), table.begin() + 4);
    StoreSession session(folder.path(), fib, table);
    DSttbf names;
    QRESULT result = names.Load(&session.context, 91);
    // The header-cut case, with an lcb of 3, ends here: the load succeeds and clears the slot's
    // length.
    if (c.lcb <= 6) {
      EXPECT_EQ(kOk, result) << "a list-name table of 6 bytes or less is absent";
      EXPECT_EQ(0u, session.fib.lcb[91]);
      continue;
    }
    EXPECT_EQ(c.expected, result);
    // A flush after a refused load must succeed too, and write nothing.
    ASSERT_EQ(kOk, names.Flush());
    EXPECT_EQ(table, session.StreamBytes());
  }
}

TEST(BadInputTest, EntriesOverTheStringBufferAreRefusedWithoutWritingPastIt) {
  TempFolder folder("bad");
  TestFib fib;
  std::vector<uint8_t> table = {0xFF, 0xFF, 2, 0, 0, 0};
  // 60 characters take 120 bytes in UTF-16, more than the 82 of the buffer. The load still
  // succeeds and counts the entry; only GetString refuses it, and the entry after it stays
  // readable.
  std::u16string long_name(60, u'x');
  std::string entry = plain::StringTable::WideEntry(long_name);
  table.insert(table.end(), entry.begin(), entry.end());
  std::string short_entry = plain::StringTable::WideEntry(u"ok");
  table.insert(table.end(), short_entry.begin(), short_entry.end());
  fib.fc[21] = 0;
  fib.lcb[21] = static_cast<uint32_t>(table.size());
  StoreSession session(folder.path(), fib, table);
  DSttbf names;
  ASSERT_EQ(kOk, names.Load(&session.context, 21));
  VString text;
  EXPECT_EQ(generalErrBufferTooSmall, names.GetString(0, &text));
  ASSERT_EQ(kOk, names.GetString(1, &text));
  EXPECT_EQ(2u, text.GetLength());
  // A name that the table cannot pass through its buffer is not inserted.
  VString too_long;
  too_long.SetWide(long_name.data(), static_cast<uint32_t>(long_name.size()), kVStringUtf16LE);
  EXPECT_EQ(generalErrBufferTooSmall, names.InsertString(0, too_long, 1));
  EXPECT_EQ(2u, names.GetCount());
  // Lookups read any length.
  uint32_t index = 9;
  // The index starts at 9, so a 0 afterwards proves that the lookup set it.
  ASSERT_EQ(kOk, names.FindString(too_long, &index));
  EXPECT_EQ(0u, index);
  // The refused insertion must leave no trace in the stored bytes.
  ASSERT_EQ(kOk, names.Flush());
  EXPECT_EQ(table, session.StreamBytes());
}

// A session with one script run, closed with its journals kept.
struct KeptSession {
  TempFolder folder{"journal"};
  SyntheticDocument doc{7};
  TestFib fib_after;
  std::vector<uint8_t> table_after;
  uint32_t changes = 0;

  // Failures are reported with EXPECT because the ASSERT macros return from the function and
  // cannot be used in a constructor. The fib and the table bytes are copied after the flushes, so
  // they agree with each other.
  explicit KeptSession(Focus focus, int32_t kind, int steps = 12) {
    EditScript script(focus, kind, 7);
    StoreSession session(folder.path(), script.doc.fib, script.doc.table);
    SyntheticObjects objects;
    EXPECT_EQ(kOk, objects.Load(&session));
    for (int i = 0; i < steps; ++i) EXPECT_EQ(kOk, script.Step(&session, &objects));
    EXPECT_EQ(kOk, session.FlushAll());
    EXPECT_EQ(kOk, session.FlushAllFiles());
    EXPECT_EQ(kOk, session.messenger_.CloseAllStorage(0));
    fib_after = session.fib;
    table_after = session.StreamBytes();
    changes = session.state.current;
  }
  // For "fndRef.qrn" the file name becomes "1fndRef.qrn"; the same "1" is passed to the session
  // that resumes.
  std::filesystem::path Journal(const char* name) const {
    return folder.path() / "Quillset" / "Temp" / (std::string("1") + name);
  }
};

// Opening with trunc matters when the edit shortens the bytes: without it the old tail would stay
// in the file. The stream closes on return, before a session reads the journal.
void Rewrite(const std::filesystem::path& path, const std::function<void(std::vector<uint8_t>*)>& edit) {
  std::vector<uint8_t> bytes = ReadHostFile(path);
  edit(&bytes);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The focus and the kind steer the edit script towards one table, whose journal is the file that
// damage then changes.
struct JournalCase {
  const char* name;
  Focus focus;
  int32_t kind;
  const char* file;
  std::function<void(std::vector<uint8_t>*)> damage;
};

TEST(BadInputTest, DamagedJournalsGiveResultCodesAndLeaveTheOtherTablesAlone) {
  const JournalCase cases[] = {
      {"plex journal cut inside a record", Focus::kPoint, 2, "fndRef.qrn",
       [](std::vector<uint8_t>* b) { b->resize(b->size() - 11); }},
      {"plex journal with a garbage count", Focus::kPoint, 2, "fndRef.qrn",
       [](std::vector<uint8_t>* b) { (*b)[4] = 0xFF; (*b)[5] = 0x7F; }},
      {"plex journal with a garbage type", Focus::kRange, 90, "gram.qrn",
       [](std::vector<uint8_t>* b) { (*b)[8] = 0x44; }},
      {"string journal cut inside a record", Focus::kStrings, 91, "sttbfListNames.qrn",
       [](std::vector<uint8_t>* b) { b->resize(b->size() - 13); }},
      {"string journal with a garbage size", Focus::kStrings, 91, "sttbfListNames.qrn",
       [](std::vector<uint8_t>* b) { (*b)[9] = 0xF0; (*b)[10] = 0xFF; }},
      {"bookmark journal with a garbage count", Focus::kBookmarks, 22, "bkf.qrn",
       [](std::vector<uint8_t>* b) { (*b)[6] = 0x11; }},
  };
  for (const JournalCase& c : cases) {
    SCOPED_TRACE(c.name);
    KeptSession kept(c.focus, c.kind);
    // The damage functions subtract from the size or write at fixed offsets, so they need a
    // journal that exists and has content.
    ASSERT_TRUE(std::filesystem::exists(kept.Journal(c.file)));
    Rewrite(kept.Journal(c.file), c.damage);
    // Resuming at the end walks every group: the damaged one is reported.
    {
      // Passing kept.changes as the current position puts every recorded group behind the session,
      // ready to be undone.
      StoreSession session(kept.folder.path(), kept.fib_after, {}, "1", 0, kept.changes, 0);
      ASSERT_EQ(kOk, session.status());
      SyntheticObjects objects;
      QRESULT loaded = objects.Load(&session);
      QRESULT walked = kOk;
      // Both loops stop at the first error and keep its code in walked. Redo starts only when
      // every undo succeeded, and neither runs after a failed load.
      for (uint32_t i = 0; i < kept.changes && loaded == kOk && walked == kOk; ++i) {
        walked = session.Undo();
      }
      for (uint32_t i = 0; i < kept.changes && loaded == kOk && walked == kOk; ++i) {
        walked = session.Redo();
      }
      EXPECT_TRUE(loaded != kOk || walked != kOk) << "the damage went unnoticed";
      EXPECT_TRUE(loaded == kOk || loaded == modelErrBadData || loaded == vfileErrEOF) << loaded;
      EXPECT_TRUE(walked == kOk || walked == modelErrBadData || walked == vfileErrEOF ||
                  walked == modelErrNotInTable)
          << walked;
      // Every table still lies inside the stream, apart from the others.
      if (loaded != kOk) continue;
      ASSERT_EQ(kOk, session.FlushAll());
      uint32_t size = static_cast<uint32_t>(session.StreamBytes().size());
      std::vector<std::pair<uint32_t, uint32_t>> regions;
      // Slots of length 0 are passed over, since their offset describes no bytes.
      for (uint32_t kind : {2u, 4u, 6u, 15u, 16u, 21u, 22u, 23u, 37u, 40u, 46u, 55u, 89u, 90u, 91u, 97u}) {
        if (session.fib.lcb[kind] == 0) continue;
        // The sum is made in 64 bits: in 32 bits a garbage offset of 0xFFFFFFF0 plus 0x20 would
        // wrap to 0x10 and pass.
        EXPECT_LE(uint64_t{session.fib.fc[kind]} + session.fib.lcb[kind], size) << "kind " << kind;
        regions.push_back({session.fib.fc[kind], session.fib.fc[kind] + session.fib.lcb[kind]});
      }
      std::sort(regions.begin(), regions.end());
      // After sorting by start, comparing neighbours is enough to find an overlap. Tables may
      // touch: one ending at 16 and the next starting at 16 pass.
      for (size_t i = 1; i < regions.size(); ++i) EXPECT_LE(regions[i - 1].second, regions[i].first);
      session.messenger_.CloseAllStorage(0);
    }
  }
}

TEST(BadInputTest, AChangeJournalShorterThanItsCountIsRefused) {
  TempFolder folder("bad");
  TestBinding binding(folder.path());
  TestFib fib;
  DStoryMap map(&fib);
  {
    DChangeJournal journal;
    // One group is written and closed in a scope of its own, so the openings below read a finished
    // file.
    ASSERT_EQ(kOk, journal.Open(&map, &binding, "1", 0, 1));
    journal.BeginGroup();
    journal.AddInserted(0, 3);
    ASSERT_EQ(kOk, journal.EndGroup());
    ASSERT_EQ(kOk, journal.Close(0));
  }
  {
    DChangeJournal again;
    // Two groups are asked for and the file holds one. The opening with the true count of 1
    // afterwards shows that the refusal came from the count and did not spoil the file.
    EXPECT_EQ(modelErrBadData, again.Open(&map, &binding, "1", 2, 0));
  }
  DChangeJournal fine;
  EXPECT_EQ(kOk, fine.Open(&map, &binding, "1", 1, 0));
}

}  // namespace
}  // namespace testsupport
}  // namespace word

namespace word {
namespace testsupport {
namespace {

// A compound file whose WordDocument entry claims 0xFFFFFFFF bytes is refused by the tests'
// stream reader without asking for that much memory.
TEST(BadInputTest, AStreamSizePastTheFileIsRefusedByTheStreamReader) {
  const std::filesystem::path sample = testcorpus::CorpusRoot() / "document" / "SampleDoc.doc";
  if (!std::filesystem::exists(sample)) GTEST_SKIP() << "no corpus";
  std::ifstream in(sample, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The length is given because the name, 12 letters in UTF-16, contains zero bytes at which a
  // plain C string would end.
  const std::string name("W\0o\0r\0d\0D\0o\0c\0u\0m\0e\0n\0t\0", 24);
  const size_t entry = bytes.find(name);
  ASSERT_NE(std::string::npos, entry);
  ASSERT_EQ(0u, entry % 128) << "a directory entry starts with its name";
  // In a compound file's 128-byte directory entry the stream size starts at byte 120, low byte
  // first.
  for (int i = 0; i < 4; ++i) bytes[entry + 120 + i] = '\xFF';
  TempFolder folder("hugestream");
  const std::filesystem::path damaged = folder.path() / "huge.doc";
  std::ofstream(damaged, std::ios::binary) << bytes;
  DocumentStreams streams;
  EXPECT_FALSE(ReadDocumentStreams(damaged.string(), &streams));
  EXPECT_TRUE(streams.word_document.empty());
}

}  // namespace
}  // namespace testsupport
}  // namespace word
