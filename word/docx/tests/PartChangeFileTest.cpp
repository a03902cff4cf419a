// Part change files: the records typing, backspacing and forward deleting leave, steps written
// over undone ones, edits that leave a part alone; seeded byte edits of the corpus's parts
// undone to the parts as extracted and redone as edited, also across a resumed session; and a
// process killed at seeded points, after which a new process replays exactly the ended edits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common/Utilities.h"
#include "word/docx/DXmlDataObject.h"
#include "word/docx/tests/CorpusPackages.h"
#include "word/model/tests/StoreSession.h"
#include "word/model/tests/StoreTestSupport.h"

namespace word {
namespace {

using testsupport::ReadHostFile;
using testsupport::StoreSession;
using testsupport::TempFolder;
using testsupport::TestBinding;
using testsupport::TestFib;
using testsupport::TestState;

// Passes Flush on to the cache flush, which PartSession's Bytes depends on to find the current
// bytes in the stream.
class TestPart : public DXmlDataObject {
 public:
  QRESULT Flush() override { return FlushCache(); }
};

std::vector<uint8_t> ByteVector(const std::string& text) { return {text.begin(), text.end()}; }

// One change in a step: type 'I' for bytes inserted or 'D' for bytes deleted, the position in the
// part, and the bytes themselves. Equality lets a test compare a whole step's records at once.
struct LoggedRecord {
  uint8_t type;
  uint32_t position;
  std::string bytes;
  bool operator==(const LoggedRecord& other) const {
    return type == other.type && position == other.position && bytes == other.bytes;
  }
};

// offset, next and previous are all byte offsets in the change file, with 0 for no step. The id is
// the number of the edit that wrote the step, not its place in the chain.
struct LoggedStep {
  uint32_t offset;
  uint32_t id;
  uint32_t next;
  uint32_t previous;
  std::vector<LoggedRecord> records;
};

// The change file as an independent walk of its layout sees it: the first word, and the steps
// from offset 4 along their next links.
struct ChangeFile {
  uint32_t current = 0;
  std::vector<LoggedStep> steps;
  size_t size = 0;
  // A step is a 16 byte head (magic, id, next, previous), its records and a 4 byte end mark. A
  // record is a type byte, a position, a length and the bytes. A step with the single record "abc"
  // thus takes 16 + 9 + 3 + 4 = 32 bytes. The result is false for a file shorter than its first
  // word, a step without the magic, or one without room for its end mark.
  bool Read(const std::filesystem::path& path) {
    std::vector<uint8_t> file = ReadHostFile(path);
    size = file.size();
    if (file.size() < 4) return false;
    current = ReadLE32(file.data());
    // A file of only 4 bytes holds the first word and no steps. Offset 0 is that word's place and
    // never a step's, so it can end the chain.
    uint32_t offset = file.size() > 4 ? 4 : 0;
    while (offset != 0) {
      if (offset + 16 > file.size() || ReadLE32(&file[offset]) != DXmlChangeLog::kStepMagic) return false;
      LoggedStep step{offset, ReadLE32(&file[offset + 4]), ReadLE32(&file[offset + 8]),
                      ReadLE32(&file[offset + 12]), {}};
      uint32_t at = offset + 16;
      // The end mark is looked for only where a record would begin, so the same four bytes inside
      // a record's data do not end the step.
      while (at + 4 <= file.size() && ReadLE32(&file[at]) != DXmlChangeLog::kEndMark) {
        // The length follows the type byte and the 4 byte position, hence offset 5; the data
        // starts at 9.
        uint32_t length = ReadLE32(&file[at + 5]);
        step.records.push_back(LoggedRecord{file[at], ReadLE32(&file[at + 1]),
                                            std::string(file.begin() + at + 9, file.begin() + at + 9 + length)});
        at += 9 + length;
      }
      // The loop also stops when fewer than 4 bytes remain; that step was cut off before its end
      // mark.
      if (at + 4 > file.size()) return false;
      steps.push_back(step);
      offset = step.next;
    }
    return true;
  }
};

// A part opened over the given bytes in a folder of its own, with the positioned edits the tests
// are written in. Insert and Delete do not begin or end an edit; the caller does that around them.
struct PartSession {
  explicit PartSession(const std::string& bytes) {
    session.reset(new StoreSession(folder.path(), fib, ByteVector(bytes)));
    EXPECT_EQ(part.Open(&session->context, 0), kOk);
    session->SetObjects({&part});
  }
  // Runs before the members are destroyed, so the session and the folder still exist while the
  // part closes its storage.
  ~PartSession() { part.CloseStorage(1); }
  std::string Bytes() {
    // The stream shows what has been flushed, so the part's cached changes have to go out first.
    EXPECT_EQ(session->FlushAll(), kOk);
    std::vector<uint8_t> all = session->StreamBytes();
    return std::string(all.begin(), all.end());
  }
  QRESULT Insert(uint32_t position, const std::string& bytes) {
    // The part edits at its cache's current place, so the seek decides the position. If it fails,
    // its result is returned and nothing is inserted.
    QRESULT result = part.GetCache()->Seek(0, static_cast<int32_t>(position));
    return result == kOk ? part.InsertBytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                                            static_cast<uint32_t>(bytes.size()))
                         : result;
  }
  QRESULT Delete(uint32_t position, uint32_t count) {
    QRESULT result = part.GetCache()->Seek(0, static_cast<int32_t>(position));
    return result == kOk ? part.DeleteBytes(count) : result;
  }
  ChangeFile Log() {
    // The file is read from disk, so steps that are still buffered would be missed without this
    // flush.
    EXPECT_EQ(session->FlushAllFiles(), kOk);
    ChangeFile file;
    EXPECT_TRUE(file.Read(session->binding.SessionFile("1xmlMainDocPart.qrn")));
    return file;
  }
  TempFolder folder{"change"};
  TestFib fib;
  std::unique_ptr<StoreSession> session;
  TestPart part;
};

// Byte i is the letter i % 26, so an expected record can be worked out from its position: 20 gives
// U, 21 V and 22 W.
std::string Text(size_t size) {
  std::string text;
  for (size_t i = 0; i < size; ++i) text += static_cast<char>('A' + i % 26);
  return text;
}

// Typing at 10, 11 and 12 joins into one insertion. Backspacing at 12, 11 and 10 joins into one
// deletion whose position is the lowest one and whose bytes are in reading order. Forward deletes
// all happen at 20 and stay three records.
TEST(PartChangeFileTest, TypingBackspacingAndForwardDeletingLeaveTheirRecords) {
  const std::string original = Text(40);
  PartSession s(original);
  ASSERT_EQ(s.session->BeginChange(1), kOk);
  ASSERT_EQ(s.Insert(10, "a"), kOk);
  ASSERT_EQ(s.Insert(11, "b"), kOk);
  ASSERT_EQ(s.Insert(12, "c"), kOk);
  ASSERT_EQ(s.session->EndChange(), kOk);
  ASSERT_EQ(s.session->BeginChange(1), kOk);
  for (uint32_t at : {12u, 11u, 10u}) ASSERT_EQ(s.Delete(at, 1), kOk);
  ASSERT_EQ(s.session->EndChange(), kOk);
  ASSERT_EQ(s.session->BeginChange(1), kOk);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(s.Delete(20, 1), kOk);
  ASSERT_EQ(s.session->EndChange(), kOk);
  ChangeFile log = s.Log();
  ASSERT_EQ(log.steps.size(), 3u);
  // The first word of the file is the offset of the step last done, here the third.
  EXPECT_EQ(log.current, log.steps[2].offset);
  EXPECT_EQ(log.steps[0].records, (std::vector<LoggedRecord>{{'I', 10, "abc"}}));
  EXPECT_EQ(log.steps[1].records, (std::vector<LoggedRecord>{{'D', 10, "abc"}}));
  EXPECT_EQ(log.steps[2].records,
            (std::vector<LoggedRecord>{{'D', 20, "U"}, {'D', 20, "V"}, {'D', 20, "W"}}));
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(log.steps[i].id, i + 1);
    EXPECT_EQ(log.steps[i].previous, i == 0 ? 0 : log.steps[i - 1].offset);
  }
  // The second edit removed what the first typed, so only the three forward deletes show.
  EXPECT_EQ(s.Bytes(), original.substr(0, 20) + original.substr(23));
  for (int i = 0; i < 3; ++i) ASSERT_EQ(s.session->Undo(), kOk);
  EXPECT_EQ(s.Bytes(), original);
}

TEST(PartChangeFileTest, ALongDeletionIsRecordedFromItsEndInWholeBuffers) {
  const std::string original = Text(3000);
  PartSession s(original);
  ASSERT_EQ(s.session->BeginChange(1), kOk);
  ASSERT_EQ(s.Delete(0, 2500), kOk);
  ASSERT_EQ(s.session->EndChange(), kOk);
  ChangeFile log = s.Log();
  ASSERT_EQ(log.steps.size(), 1u);
  // 2500 bytes are 1024 + 1024 + 452. Taken from the end, the buffers start at 2500 - 1024 = 1476,
  // then at 452, and the rest at 0. Read from the last record to the first, each position equals
  // the number of bytes the earlier ones put back: 0, 452, 452 + 1024.
  EXPECT_EQ(log.steps[0].records,
            (std::vector<LoggedRecord>{{'D', 1476, original.substr(1476, 1024)},
                                       {'D', 452, original.substr(452, 1024)},
                                       {'D', 0, original.substr(0, 452)}}));
  EXPECT_EQ(s.Bytes(), original.substr(2500));
  ASSERT_EQ(s.session->Undo(), kOk);
  EXPECT_EQ(s.Bytes(), original);
  // Past the end of the part nothing is deleted.
  ASSERT_EQ(s.session->BeginChange(1), kOk);
  // One byte is left at 2999, but the request for two is refused as a whole instead of being
  // shortened.
  EXPECT_NE(s.Delete(2999, 2), kOk);
  ASSERT_EQ(s.session->EndChange(), kOk);
  EXPECT_EQ(s.Bytes(), original);
}

TEST(PartChangeFileTest, AnEditThatRecordsNothingWritesNoStep) {
  PartSession s(Text(100));
  ASSERT_EQ(s.session->BeginChange(1), kOk);
  ASSERT_EQ(s.session->EndChange(), kOk);
  ASSERT_EQ(s.session->FlushAllFiles(), kOk);
  // The change file is created only when there is a step to write, so an empty edit leaves no file
  // either.
  EXPECT_FALSE(std::filesystem::exists(s.session->binding.SessionFile("1xmlMainDocPart.qrn")));
  ASSERT_EQ(s.session->BeginChange(1), kOk);
  ASSERT_EQ(s.Insert(5, "x"), kOk);
  ASSERT_EQ(s.session->EndChange(), kOk);
  // The size with one step, to compare with after another empty edit.
  size_t size = s.Log().size;
  ASSERT_EQ(s.session->BeginChange(1), kOk);
  ASSERT_EQ(s.session->EndChange(), kOk);
  ChangeFile log = s.Log();
  EXPECT_EQ(log.size, size);
  ASSERT_EQ(log.steps.size(), 1u);
  // Undoing the edit that left the part alone keeps its step current; the step id follows.
  ASSERT_EQ(s.session->Undo(), kOk);
  EXPECT_EQ(s.part.GetChangeLog()->GetCurrentStep(), log.steps[0].offset);
  // Three edits were made, the first and last of them empty. One undo brings the count to 2, the
  // number of the edit that inserted the x.
  EXPECT_EQ(s.part.GetChangeLog()->GetStepId(), 2u);
  EXPECT_EQ(s.Bytes().substr(5, 1), "x");
  ASSERT_EQ(s.session->Undo(), kOk);
  EXPECT_EQ(s.Bytes(), Text(100));
  // The first redo puts the x back, the second passes over the empty third edit and must still
  // succeed.
  ASSERT_EQ(s.session->Redo(), kOk);
  ASSERT_EQ(s.session->Redo(), kOk);
  EXPECT_EQ(s.Bytes().substr(5, 1), "x");
}

// Undoing two of three edits leaves "one" in front of the text. The next edit becomes edit 2 again
// and is written where the old second step began, which cuts off both undone steps.
TEST(PartChangeFileTest, ANewEditAfterUndoTakesThePlaceOfTheUndoneSteps) {
  PartSession s(Text(100));
  for (const char* text : {"one", "two", "three"}) {
    ASSERT_EQ(s.session->BeginChange(1), kOk);
    ASSERT_EQ(s.Insert(0, text), kOk);
    ASSERT_EQ(s.session->EndChange(), kOk);
  }
  ChangeFile before = s.Log();
  ASSERT_EQ(before.steps.size(), 3u);
  ASSERT_EQ(s.session->Undo(), kOk);
  ASSERT_EQ(s.session->Undo(), kOk);
  ASSERT_EQ(s.session->BeginChange(1), kOk);
  ASSERT_EQ(s.Insert(1, "new"), kOk);
  ASSERT_EQ(s.session->EndChange(), kOk);
  ChangeFile after = s.Log();
  ASSERT_EQ(after.steps.size(), 2u);
  EXPECT_EQ(after.steps[1].offset, before.steps[1].offset);
  EXPECT_EQ(after.steps[1].id, 2u);
  // The old second step linked to the third; a link left here would lead a reader into a step that
  // no longer belongs to the chain.
  EXPECT_EQ(after.steps[1].next, 0u);
  EXPECT_EQ(after.steps[1].records, (std::vector<LoggedRecord>{{'I', 1, "new"}}));
  // The file ends right after the new step: head 16, record head 9, three bytes, end mark 4. The
  // longer tail of the undone steps has to be gone.
  EXPECT_EQ(after.size, after.steps[1].offset + 16 + 9 + 3 + 4);
  EXPECT_EQ(s.Bytes(), "o" + std::string("new") + "ne" + Text(100));
  ASSERT_EQ(s.session->Redo(), kOk);  // nothing left to redo
  EXPECT_EQ(s.Bytes(), "onewne" + Text(100));
}

// Bytes inserted outside an edit (the fonts and relationships a part gains at open) are part of
// the opened state: an edit typed right after them undoes only its own bytes.
TEST(PartChangeFileTest, BytesChangedOutsideAnEditAreNotUndone) {
  PartSession s(Text(20));
  ASSERT_EQ(s.Insert(4, "open"), kOk);
  ASSERT_EQ(s.session->BeginChange(1), kOk);
  ASSERT_EQ(s.Insert(8, "typed"), kOk);
  ASSERT_EQ(s.session->EndChange(), kOk);
  // Position 8 directly follows the four bytes put in at 4, just as in a typing run, so this also
  // shows that the two insertions are not joined.
  EXPECT_EQ(s.Log().steps[0].records, (std::vector<LoggedRecord>{{'I', 8, "typed"}}));
  ASSERT_EQ(s.session->Undo(), kOk);
  EXPECT_EQ(s.Bytes(), "ABCDopenEFGHIJKLMNOPQRST");
}

// A seeded edit script over a byte string: typing runs, backspacing runs, forward deletes,
// pastes and cuts, up to a few kilobytes each.
class ByteScript {
 public:
  // The numbers drawn depend on the seed and the text's length, not on what apply does. Two
  // scripts with the same seed and the same starting text therefore make the same edits, which
  // lets PartKillTest work out in one process what another one wrote.
  explicit ByteScript(uint32_t seed) : rng_(seed) {}
  using Apply = std::function<QRESULT(bool insert, uint32_t position, const std::string& bytes,
                                      uint32_t count)>;
  // One edit's operations, applied to text and handed to apply.
  QRESULT Edit(std::string* text, const Apply& apply) {
    int operations = 1 + static_cast<int>(rng_() % 3);
    for (int i = 0; i < operations; ++i) {
      uint32_t size = static_cast<uint32_t>(text->size());
      // The position may equal the size, which means the end of the text.
      uint32_t at = size == 0 ? 0 : rng_() % (size + 1);
      uint32_t kind = rng_() % 5;
      // Texts under 8 bytes only get typing, so a script cannot get stuck on an empty part.
      if (kind == 0 || size < 8) {
        int run = 1 + static_cast<int>(rng_() % 6);
        for (int k = 0; k < run; ++k, ++at) {
          std::string ch(1, static_cast<char>('a' + rng_() % 26));
          text->insert(at, ch);
          // The string has already changed when apply is called, so after a failure it is one
          // operation ahead of the part.
          if (QRESULT r = apply(true, at, ch, 1); r != kOk) return r;
        }
      } else if (kind == 1) {
        int run = 1 + static_cast<int>(rng_() % 6);
        // A backspacing run ends early at the start of the text.
        for (int k = 0; k < run && at > 0; ++k) {
          --at;
          text->erase(at, 1);
          if (QRESULT r = apply(false, at, "", 1); r != kOk) return r;
        }
      } else if (kind == 2) {
        // At the end of the text the count is 0 and nothing is deleted; elsewhere it is limited to
        // the bytes that follow.
        uint32_t count = std::min<uint32_t>(size - std::min(at, size), 1 + rng_() % 4);
        for (uint32_t k = 0; k < count; ++k) {
          text->erase(at, 1);
          if (QRESULT r = apply(false, at, "", 1); r != kOk) return r;
        }
      } else if (kind == 3) {
        std::string paste(1 + rng_() % 3000, ' ');
        // Pasted bytes take any of the 256 values, zero included, so the part is treated as plain
        // bytes and not as XML.
        for (char& c : paste) c = static_cast<char>(rng_());
        text->insert(at, paste);
        // The count of 0 is unused, because an insertion takes its length from the bytes.
        if (QRESULT r = apply(true, at, paste, 0); r != kOk) return r;
      } else {
        uint32_t count = std::min<uint32_t>(size - std::min(at, size), 1 + rng_() % 3000);
        text->erase(at, count);
        if (QRESULT r = apply(false, at, "", count); r != kOk) return r;
      }
    }
    return kOk;
  }

 private:
  std::mt19937 rng_;
};

QRESULT ApplyTo(PartSession* s, bool insert, uint32_t position, const std::string& bytes,
                uint32_t count) {
  return insert ? s->Insert(position, bytes) : s->Delete(position, count);
}

// Edits a part, then walks all the way back and forward, comparing every state. After that it
// suspends the session at half the edits and does the same walk through a resumed one. states[e]
// is the text after e edits.
void EditUndoRedo(const std::string& original, uint32_t seed, int edits) {
  std::vector<std::string> states = {original};
  std::string text = original;
  ByteScript script(seed);
  PartSession s(original);
  auto apply = [&](bool insert, uint32_t position, const std::string& bytes, uint32_t count) {
    return ApplyTo(&s, insert, position, bytes, count);
  };
  for (int e = 0; e < edits; ++e) {
    ASSERT_EQ(s.session->BeginChange(1), kOk);
    ASSERT_EQ(script.Edit(&text, apply), kOk);
    ASSERT_EQ(s.session->EndChange(), kOk);
    ASSERT_EQ(s.Bytes(), text) << "edit " << e;
    states.push_back(text);
  }
  for (int e = edits; e > 0; --e) {
    ASSERT_EQ(s.session->Undo(), kOk);
    ASSERT_EQ(s.Bytes(), states[e - 1]) << "undo to " << e - 1;
  }
  for (int e = 1; e <= edits; ++e) {
    ASSERT_EQ(s.session->Redo(), kOk);
    ASSERT_EQ(s.Bytes(), states[e]) << "redo to " << e;
  }
  // Suspended halfway back and resumed: the step current at the edit count is found again.
  int resume_at = edits / 2;
  // With 8 edits the session is left at 4, so the change file holds steps on both sides of the
  // current one.
  for (int e = edits; e > resume_at; --e) ASSERT_EQ(s.session->Undo(), kOk);
  ASSERT_EQ(s.session->FlushAll(), kOk);
  ASSERT_EQ(s.session->FlushAllFiles(), kOk);
  // Closed with 0, not with the 1 used at the end of a test, because the resumed session needs the
  // files.
  ASSERT_EQ(s.part.CloseStorage(0), kOk);
  // The part outlives this session, so it is taken out of the session's objects before the session
  // goes.
  s.session->SetObjects({});
  s.session.reset();
  // s itself stays alive because it owns the folder. The stream argument is empty, so the bytes
  // compared below come from what the folder holds.
  StoreSession resumed(s.folder.path(), s.fib, {}, "1", 0, static_cast<uint32_t>(resume_at), 0);
  ASSERT_EQ(resumed.status(), kOk);
  ASSERT_EQ(resumed.state.current, static_cast<uint32_t>(resume_at));
  TestPart part;
  ASSERT_EQ(part.Open(&resumed.context, 0), kOk);
  resumed.SetObjects({&part});
  auto bytes = [&]() {
    EXPECT_EQ(resumed.FlushAll(), kOk);
    std::vector<uint8_t> all = resumed.StreamBytes();
    return std::string(all.begin(), all.end());
  };
  ASSERT_EQ(bytes(), states[resume_at]);
  for (int e = resume_at; e > 0; --e) {
    ASSERT_EQ(resumed.Undo(), kOk);
    ASSERT_EQ(bytes(), states[e - 1]) << "resumed, undo to " << e - 1;
  }
  // Runs on beyond resume_at, into steps that had been undone before the session was left.
  for (int e = 1; e <= edits; ++e) {
    ASSERT_EQ(resumed.Redo(), kOk);
    ASSERT_EQ(bytes(), states[e]) << "resumed, redo to " << e;
  }
  part.CloseStorage(1);
  // part is declared after resumed and destroyed before it, so the session must not keep a pointer
  // to it.
  resumed.SetObjects({});
}

// Parts of a spread of corpus packages (every XML part of every seventh package).
std::vector<std::pair<std::string, std::string>> CorpusParts() {
  std::vector<std::pair<std::string, std::string>> parts;
  std::vector<std::filesystem::path> packages = testsupport::CorpusPackages();
  for (size_t i = 0; i < packages.size(); i += 7) {
    std::string listing;
    // Lists the entry names one to a line; a package the command fails on is passed over.
    if (!testsupport::RunCommand("zipinfo -1 " + testsupport::Quote(packages[i].string()) + " 2>/dev/null",
                                 &listing)) {
      continue;
    }
    size_t start = 0;
    while (start < listing.size()) {
      size_t end = listing.find('\n', start);
      // The last name may come without a line break.
      if (end == std::string::npos) end = listing.size();
      std::string name = listing.substr(start, end - start);
      start = end + 1;
      if (name.size() < 4 || (name.compare(name.size() - 4, 4, ".xml") != 0 &&
                              name.compare(name.size() - 5, 5, ".rels") != 0)) {
        continue;
      }
      std::string bytes;
      if (testsupport::ExtractPart(packages[i], name, &bytes) && bytes.size() < 4000000) {
        // The label, package and part name, is what a failing case is traced by.
        parts.emplace_back(packages[i].filename().string() + ":" + name, bytes);
      }
    }
  }
  return parts;
}

TEST(PartChangeFileTest, SeededEditsOfCorpusPartsUndoToThePartsAsExtracted) {
  std::vector<std::pair<std::string, std::string>> parts = CorpusParts();
  if (parts.empty()) GTEST_SKIP() << "the corpus is absent";
  uint32_t seed = 1;
  for (const auto& [name, bytes] : parts) {
    SCOPED_TRACE(name);
    EditUndoRedo(bytes, seed++, 8);
    // A fatal failure returns only from EditUndoRedo itself; without this check the loop would go
    // on with the next part.
    if (HasFatalFailure()) return;
  }
  // Keeps the test from passing on a corpus of which hardly any part could be extracted.
  EXPECT_GT(parts.size(), 100u);
}

TEST(PartChangeFileTest, SeededEditsOfASmallPartUndoAndResume) {
  for (uint32_t seed = 100; seed < 110; ++seed) {
    SCOPED_TRACE(seed);
    EditUndoRedo("<w:document><w:body><w:p><w:r><w:t>Hello</w:t></w:r></w:p></w:body></w:document>",
                 seed, 30);
    if (HasFatalFailure()) return;
  }
}

// Killing: a child runs the script with every journal flushed after each edit (the model's
// order: the change journal, the part's change file, the edit counts last) and is killed
// before an edit, inside one, between the flushes, or at a seeded moment.
constexpr int kKillEdits = 30;

// Falls back to 200 generated paragraphs when the corpus is absent, so the kill tests run either
// way.
std::string KillOriginal() {
  std::string original;
  std::vector<std::filesystem::path> packages = testsupport::CorpusPackages();
  if (!packages.empty() && testsupport::ExtractPart(packages[0], "word/document.xml", &original)) {
    return original;
  }
  for (int i = 0; i < 200; ++i) original += "<w:p><w:r><w:t>paragraph " + std::to_string(i) + "</w:t></w:r></w:p>";
  return original;
}

// phase 0 kills before edit at_edit, 1 at its first operation and 2 before one of its object
// flushes; in phase 3 the parent does the killing. The exit codes 3 to 6 tell which call failed.
// _exit skips the exit handlers and stream buffers copied from the test process by fork.
[[noreturn]] void RunKilledChild(const std::filesystem::path& folder, const std::string& original,
                                 uint32_t seed, int phase, int at_edit, uint32_t at_object) {
  TestFib fib;
  StoreSession session(folder, fib, ByteVector(original));
  TestPart part;
  if (part.Open(&session.context, 0) != kOk) _exit(3);
  session.SetObjects({&part});
  ByteScript script(seed);
  std::string text = original;
  int edit = 0;
  auto apply = [&](bool insert, uint32_t position, const std::string& bytes, uint32_t count) {
    if (phase == 1 && edit == at_edit) {
      // Puts on disk whatever the journals hold of the edit that has begun but not ended, so the
      // new process has something it must leave out.
      session.FlushAllFiles();
      // SIGKILL cannot be caught, so no destructor or later flush runs.
      kill(getpid(), SIGKILL);
    }
    QRESULT result = part.GetCache()->Seek(0, static_cast<int32_t>(position));
    if (result != kOk) return result;
    return insert ? part.InsertBytes(reinterpret_cast<const uint8_t*>(bytes.data()),
                                     static_cast<uint32_t>(bytes.size()))
                  : part.DeleteBytes(count);
  };
  // edit is declared outside the loop because apply reads it by reference to know which edit it is
  // in.
  for (edit = 0; edit < kKillEdits; ++edit) {
    if (phase == 0 && edit == at_edit) kill(getpid(), SIGKILL);
    if (session.BeginChange(1) != kOk || script.Edit(&text, apply) != kOk || session.EndChange() != kOk) {
      _exit(4);
    }
    if (session.change_journal.FlushFile() != kOk) _exit(5);
    const std::vector<DDataObject*>& all = session.objects();
    for (uint32_t i = 0; i < all.size(); ++i) {
      // The remainder turns the random number into one of the objects: those before it are flushed
      // for this edit, it and the later ones are not.
      if (phase == 2 && edit == at_edit && i == at_object % all.size()) kill(getpid(), SIGKILL);
      if (all[i]->FlushFile() != kOk) _exit(6);
    }
  }
  _exit(0);
}

class PartKillTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(PartKillTest, ANewProcessReplaysExactlyTheEndedEdits) {
  const uint32_t seed = GetParam();
  // The kill's choices come from a generator of their own, so the script's sequence from seed
  // stays the same as in the child.
  std::mt19937 rng(seed * 7919);
  const int phase = static_cast<int>(rng() % 4);
  const int at_edit = static_cast<int>(rng() % kKillEdits);
  const uint32_t at_object = rng();
  const int delay_us = static_cast<int>(rng() % 40000);
  const std::string original = KillOriginal();
  std::vector<std::string> states = {original};
  {
    ByteScript script(seed);
    std::string text = original;
    // Only the text matters here. The script changes it before calling apply, so an apply that
    // does nothing still yields every expected state.
    auto none = [](bool, uint32_t, const std::string&, uint32_t) { return kOk; };
    for (int e = 0; e < kKillEdits; ++e) {
      script.Edit(&text, none);
      states.push_back(text);
    }
  }
  TempFolder folder("partkill");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // RunKilledChild does not return, so only the parent goes on from here.
  if (child == 0) RunKilledChild(folder.path(), original, seed, phase, at_edit, at_object);
  if (phase == 3) {
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
    kill(child, SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  // A clean exit is possible too: in phase 3 the child may finish all its edits before the delay
  // is over.
  ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
      << "the child failed with " << WEXITSTATUS(status);
  TestBinding probe(folder.path());
  uint32_t saved_current = 0;
  uint32_t saved_maximum = 0;
  TestState::ReadCounts(&probe, "1", &saved_current, &saved_maximum);
  ASSERT_LE(saved_current, static_cast<uint32_t>(kKillEdits));
  if (phase != 3) {
    // The counts are flushed last, so a kill in or before edit at_edit leaves the number of edits
    // completed earlier. With at_edit 5, edits 0 to 4 are counted, which gives 5.
    EXPECT_EQ(saved_current, static_cast<uint32_t>(at_edit));
  }
  RecordProperty("phase", phase);
  RecordProperty("replayed", static_cast<int>(saved_current));

  // The new process: a fresh copy of the part as extracted, its change file as the child left
  // it, the edits replayed up to the count the child flushed.
  TestFib fib;
  StoreSession session(folder.path(), fib, ByteVector(original), "1", 0, 0, 1);
  ASSERT_EQ(session.status(), kOk);
  // Sets the session at the start with saved_current edits ahead of it, so each Redo replays one
  // of them from the child's change file.
  session.state.maximum = saved_current;
  session.state.current = 0;
  TestPart part;
  ASSERT_EQ(part.Open(&session.context, 0), kOk);
  session.SetObjects({&part});
  auto bytes = [&]() {
    EXPECT_EQ(session.FlushAll(), kOk);
    std::vector<uint8_t> all = session.StreamBytes();
    return std::string(all.begin(), all.end());
  };
  // Before the first replay the part must be as extracted, whatever was in the files the child
  // left.
  ASSERT_EQ(bytes(), original);
  for (uint32_t k = 1; k <= saved_current; ++k) {
    ASSERT_EQ(session.Redo(), kOk) << "replay " << k;
    ASSERT_EQ(bytes(), states[k]) << "replay " << k;
  }
  ASSERT_EQ(session.messenger_.TruncateAllJournals(), kOk);
  // The replayed edits have to remain undoable after the journals are truncated.
  for (uint32_t k = saved_current; k > 0; --k) {
    ASSERT_EQ(session.Undo(), kOk);
    ASSERT_EQ(bytes(), states[k - 1]) << "undo to " << k - 1;
  }
  part.CloseStorage(1);
  session.SetObjects({});
}

// The end of the range is excluded, so the seeds are 1 to 16.
INSTANTIATE_TEST_SUITE_P(Seeds, PartKillTest, ::testing::Range(1u, 17u));

}  // namespace
}  // namespace word
