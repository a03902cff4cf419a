// Field, note, comment, header and section plexes: fields added with their nesting flags,
// removed notes, comments and sections announced with their text ranges, header stories
// without their final mark, header groups removed, comment bookmarks, and every corpus plex
// counted as the python reader counts it.
#include <gtest/gtest.h>

#include <vector>

#include "common/GeneralErrors.h"
#include "common/IListener.h"
#include "word/doc/DFieldPlexes.h"
#include "word/doc/DSectionPlexes.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/model/DDataMessenger.h"
#include "word/model/ModelErrors.h"

namespace word {
namespace {

// Appends v least significant byte first, so 0x0102 becomes 02 01 00 00. The positions built with
// it are read back by the plexes as 32-bit values in that order.
void Put32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A PLC of those positions and elements of size bytes each.
std::vector<uint8_t> Plc(const std::vector<uint32_t>& positions, uint32_t size,
                         const std::vector<uint8_t>& elements = {}) {
  // The positions come first, then one element fewer than there are positions, since the last
  // position is only the closing boundary. {5, 9, 77} with size 2 gives 12 bytes of positions and
  // 4 of elements. At least one position is needed: with none, size() - 1 would wrap around.
  std::vector<uint8_t> b;
  for (uint32_t p : positions) Put32(&b, p);
  std::vector<uint8_t> e = elements;
  // Missing element bytes become zeros and surplus ones are cut, so a test that cares only about
  // positions can leave the elements out. With size 0 the table is positions alone, as the text
  // ranges and header stories are here.
  e.resize(size * (positions.size() - 1), 0);
  b.insert(b.end(), e.begin(), e.end());
  return b;
}

// Records the deletion messages in the order they arrive, so the tests can check both what was
// announced and in which order. It keeps copies of the fields, not the message pointers.
struct Deletions : IListener {
  QRESULT Receive(uint32_t channel, IMessage* message) override {
    // The cast comes before any look at the type, so this listener may be registered only on a
    // channel whose messages are all DDeleteMessage or derived from it.
    auto* m = static_cast<DDeleteMessage*>(message);
    seen.push_back({channel, message->GetType(), m->story, m->start, m->end});
    if (message->GetType() == kDeleteHeaderMessageKind) {
      section = static_cast<DDeleteHeaderMessage*>(message)->section;
    }
    return kOk;
  }
  struct Seen {
    uint32_t channel, kind, story, start, end;
  };
  std::vector<Seen> seen;
  // Stays kNone until a header deletion arrives; an ordinary deletion leaves it alone.
  uint32_t section = kNone;
};

// A table stream of 8 filler bytes and the tables, each at its FIB pair.
struct Plexes : doctest::TableFixture {
  explicit Plexes(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& tables)
      : doctest::TableFixture(Join(tables), "plexes") {
    // Must equal the filler that Join puts in front, and the loop must walk the tables in Join's
    // order, or the FIB pairs would point at the wrong bytes. A first table of 16 bytes lies at 8
    // and the next one at 24.
    uint32_t at = 8;
    for (const auto& t : tables) {
      fib.fc[t.first] = at;
      fib.lcb[t.first] = static_cast<uint32_t>(t.second.size());
      at += static_cast<uint32_t>(t.second.size());
    }
    binding.GetListenerRegistry()->Add(kDeleteChannel, &deletions);
    binding.GetListenerRegistry()->Add(kStoreChannel, &fib);
  }
  // The registry holds bare addresses, and deletions is destroyed before the base class and its
  // binding, so both listeners are taken out while they still exist.
  ~Plexes() {
    binding.GetListenerRegistry()->Remove(kDeleteChannel, &deletions);
    binding.GetListenerRegistry()->Remove(kStoreChannel, &fib);
  }
  // Static because it supplies the base class's argument, before any member of Plexes is
  // constructed. The 8 bytes after the last table mean that a length a little too long runs into
  // filler before it reaches the stream's end.
  static std::vector<uint8_t> Join(const std::vector<std::pair<uint32_t, std::vector<uint8_t>>>& tables) {
    std::vector<uint8_t> b(8, 0xEE);
    for (const auto& t : tables) b.insert(b.end(), t.second.begin(), t.second.end());
    b.insert(b.end(), 8, 0xEE);
    return b;
  }
  Deletions deletions;
};

// Reduces each mark to its position and one telling byte: the flags for an end mark, the mark's
// own byte for the others. An end mark therefore appears in the expected lists as 0x80 or 0xC0,
// not as kFieldEnd.
std::vector<std::pair<uint32_t, uint8_t>> Marks(DFld* fld) {
  std::vector<std::pair<uint32_t, uint8_t>> marks;
  for (uint32_t i = 0; i < fld->GetCount(); ++i) {
    uint32_t position = 0;
    uint8_t element[2] = {};
    EXPECT_EQ(kOk, fld->GetAt(i, &position, element));
    marks.push_back({position, static_cast<uint8_t>(element[0] == kFieldEnd ? element[1] : element[0])});
  }
  return marks;
}

TEST(PlexesTest, FieldsAddedWithTheirMarksAndNesting) {
  Plexes p({});
  p.fib.lengths[0] = 100;
  DFld fld;
  ASSERT_EQ(kOk, fld.Load(&p.context, 16));
  // The arguments after the first are the begin, separator and end positions. kNone as separator
  // stores no separator mark, so this field adds two marks and not three.
  ASSERT_EQ(kOk, fld.AddField(88, 10, kNone, 20));
  using Marks_ = std::vector<std::pair<uint32_t, uint8_t>>;
  EXPECT_EQ((Marks_{{10, kFieldBegin}, {20, kFieldHasSeparator}}), Marks(&fld));
  // A field that starts where another's begin mark stands is nested; its begin is not doubled.
  ASSERT_EQ(kOk, fld.AddField(88, 10, 12, 15));
  // The second field adds only its separator at 12 and its end at 15, making four marks in
  // position order. Its end flags are 0xC0, where the extra 0x40 marks nesting; the outer field's
  // end, now behind it, keeps 0x80.
  EXPECT_EQ((Marks_{{10, kFieldBegin}, {12, kFieldSeparator}, {15, 0xC0}, {20, 0x80}}), Marks(&fld));
  // One that starts at an un-nested field's end is not.
  ASSERT_EQ(kOk, fld.AddField(37, 20, kNone, 30));
  EXPECT_EQ(0x80, Marks(&fld).back().second);
  uint32_t end = 0;
  // The index equal to the count reads the closing boundary, which has no element, hence the null
  // pointer. It has to lie beyond the last mark, at 30.
  ASSERT_EQ(kOk, fld.GetAt(fld.GetCount(), &end, nullptr));
  EXPECT_GT(end, 30u);
  // A length set by hand, so that the zero expected below can come only from removing a field.
  p.fib.lcb[kFibPlcocx] = 40;
  ASSERT_EQ(kOk, fld.RemoveAt(0));
  EXPECT_EQ(0u, p.fib.lcb[kFibPlcocx]);
  EXPECT_EQ(generalErrInvalidParameter, fld.AddField(1, 9, kNone, 9));
}

// The closing boundaries stored here, 77 and 40, do not fit the story lengths, and FixUpAfterLoad
// must replace them. The main text's becomes the total length plus 1, the footnotes' their own
// length plus 2 (30 + 2 = 32), and a plex without a table must not gain one.
TEST(PlexesTest, FieldPlexEndsFollowTheirStories) {
  Plexes p({{16, Plc({5, 9, 77}, 2, {19, 88, 21, 0x80})}, {18, Plc({1, 40}, 2, {19, 3})}});
  p.fib.lengths[0] = 50;  // main text
  p.fib.lengths[1] = 30;  // footnotes
  DFld main, notes, empty;
  ASSERT_EQ(kOk, main.Load(&p.context, 16));
  ASSERT_EQ(kOk, notes.Load(&p.context, 18));
  ASSERT_EQ(kOk, empty.Load(&p.context, 17));
  ASSERT_EQ(kOk, main.FixUpAfterLoad());
  ASSERT_EQ(kOk, notes.FixUpAfterLoad());
  ASSERT_EQ(kOk, empty.FixUpAfterLoad());
  uint32_t end = 0;
  main.GetAt(2, &end, nullptr);
  EXPECT_EQ(p.fib.GetTotalLength() + 1, end);  // sub-stories: the whole text
  notes.GetAt(1, &end, nullptr);
  EXPECT_EQ(32u, end);
  EXPECT_EQ(0u, p.fib.lcb[17]);
}

// Entry i of a reference plex owns range i of its text plex. The note at 9 is entry 1, so its text
// is 12..30, and the comment at 7 is entry 0 with text 0..25. The reference positions themselves
// are not what is announced.
TEST(PlexesTest, RemovedNotesAndCommentsAnnounceTheirText) {
  Plexes p({{2, Plc({4, 9, 60}, 2, {1, 0, 1, 0})},
            {3, Plc({0, 12, 30, 31}, 0)},
            {4, Plc({7, 60}, 30)},
            {5, Plc({0, 25, 26}, 0)}});
  p.fib.lengths[0] = 50;
  p.fib.lengths[1] = 31;
  p.fib.lengths[3] = 26;
  DFndRef notes;
  DRangePlex* text = nullptr;
  struct Text : DRangePlex {};
  Text footnote_text, comment_text;
  ASSERT_EQ(kOk, notes.Load(&p.context, 2));
  ASSERT_EQ(kOk, footnote_text.Load(&p.context, 3));
  // The announced range is looked up in this plex, so it has to be loaded and attached before
  // RemoveAt.
  notes.SetTextPlex(&footnote_text);
  ASSERT_EQ(kOk, notes.RemoveAt(1));
  ASSERT_EQ(1u, p.deletions.seen.size());
  EXPECT_EQ(kDeleteChannel, p.deletions.seen[0].channel);
  EXPECT_EQ(kDeleteMessageKind, p.deletions.seen[0].kind);
  EXPECT_EQ(1u, p.deletions.seen[0].story);
  EXPECT_EQ(12u, p.deletions.seen[0].start);
  EXPECT_EQ(30u, p.deletions.seen[0].end);
  EXPECT_EQ(1u, notes.GetCount());
  (void)text;
  DAndRef comments;
  ASSERT_EQ(kOk, comments.Init(&p.context, 0));
  ASSERT_EQ(kOk, comment_text.Load(&p.context, 5));
  comments.SetTextPlex(&comment_text);
  ASSERT_EQ(1u, comments.GetCount());
  ASSERT_EQ(kOk, comments.RemoveAt(0));
  // The same listener has been collecting since the note's removal, so the comment's message is
  // the second one.
  ASSERT_EQ(2u, p.deletions.seen.size());
  EXPECT_EQ(3u, p.deletions.seen[1].story);
  EXPECT_EQ(0u, p.deletions.seen[1].start);
  EXPECT_EQ(25u, p.deletions.seen[1].end);
  EXPECT_EQ(modelErrNotInTable, comments.RemoveAt(0));
}

TEST(PlexesTest, CommentBookmarksAddedAndUnmatchedOnesRemoved) {
  Plexes p({});
  p.fib.lengths[0] = 100;
  DAndRef comments;
  ASSERT_EQ(kOk, comments.Init(&p.context, 0));
  // The tables grow into each other's places: the messenger moves their regions.
  DDataMessenger messenger;
  DDataObject* objects[1] = {&comments};
  messenger.SetObjects(objects, 1);
  // The registry keeps the address of a local object, so the messenger is removed again at the end
  // of the test, before it goes out of scope.
  p.binding.GetListenerRegistry()->Add(kStoreChannel, &messenger);
  EXPECT_FALSE(comments.HasBookmarks(false));
  ASSERT_EQ(kOk, comments.AddBookmarkStart(10));
  EXPECT_TRUE(comments.GetNames()->IsWide());
  DSttbfExtra extra{};
  ASSERT_EQ(kOk, comments.GetNames()->GetEntryExtra(0, &extra));
  EXPECT_EQ(0u, extra.value);  // the first tag
  // Starts at a value that cannot be the answer, so the 0 below shows that the call really wrote
  // it.
  uint32_t index = 9;
  ASSERT_EQ(kOk, comments.FindBookmarkByTag(0, &index));
  EXPECT_EQ(0u, index);
  ASSERT_EQ(kOk, comments.AddBookmarkStart(20));
  ASSERT_EQ(kOk, comments.AddBookmarkStart(21));
  ASSERT_EQ(kOk, comments.AddBookmarkEnd(40, 0));
  EXPECT_TRUE(comments.HasBookmarks(false));
  // Three starts were added, at 10, 20 and 21, and only the first received an end. The other two
  // must go from the start plex and the name table together, since both are indexed alike.
  ASSERT_EQ(kOk, comments.RemoveUnmatchedBookmarks());
  EXPECT_EQ(1u, comments.GetFirstPlex()->GetCount());
  EXPECT_EQ(1u, comments.GetNames()->GetCount());
  // An unknown tag is not an error: the call succeeds and answers kNone, so callers have to check
  // the index as well as the result.
  ASSERT_EQ(kOk, comments.FindBookmarkByTag(7, &index));
  EXPECT_EQ(kNone, index);
  p.binding.GetListenerRegistry()->Remove(kStoreChannel, &messenger);
}

TEST(PlexesTest, DeletingARangeOfTwoCommentsRemovesTheirBookmarksAndNames) {
  // Comments at 5, 8 (tags 0 and 1) and 20 (no bookmark, tag -1).
  std::vector<uint8_t> atrd(90, 0);
  // Each comment's element is 30 bytes with its tag in the last four, low byte first: the tag of
  // comment 1 starts at byte 30 + 26 = 56.
  for (int i = 0; i < 3; ++i) {
    uint32_t tag = i == 2 ? 0xFFFFFFFF : static_cast<uint32_t>(i);
    for (int b = 0; b < 4; ++b) atrd[30 * i + 26 + b] = static_cast<uint8_t>(tag >> (8 * b));
  }
  Plexes p({{4, Plc({5, 8, 20, 60}, 30, atrd)}, {5, Plc({0, 10, 20, 30, 31}, 0)}});
  p.fib.lengths[0] = 50;
  p.fib.lengths[3] = 31;
  DAndRef comments;
  struct Text : DRangePlex {};
  Text text;
  ASSERT_EQ(kOk, comments.Init(&p.context, 0));
  ASSERT_EQ(kOk, text.Load(&p.context, 5));
  comments.SetTextPlex(&text);
  DDataMessenger messenger;
  DDataObject* objects[1] = {&comments};
  messenger.SetObjects(objects, 1);
  p.binding.GetListenerRegistry()->Add(kStoreChannel, &messenger);
  ASSERT_EQ(kOk, comments.AddBookmarkStart(5));
  ASSERT_EQ(kOk, comments.AddBookmarkStart(8));
  ASSERT_EQ(kOk, comments.AddBookmarkEnd(6, 0));
  ASSERT_EQ(kOk, comments.AddBookmarkEnd(9, 1));
  // Covers the comments at 5 and 8 and both of their bookmarks, 5..6 and 8..9. The positions
  // behind the range are settled by ApplyPendingShift, which is why it is called before any is
  // read.
  ASSERT_EQ(kOk, comments.DeleteRange(4, 10));
  ASSERT_EQ(kOk, comments.ApplyPendingShift());
  EXPECT_EQ(1u, comments.GetCount());
  uint32_t position = 0;
  ASSERT_EQ(kOk, comments.GetAt(0, &position, nullptr));
  // The remaining comment stood at 20, and 6 characters (4 to 10) were deleted before it.
  EXPECT_EQ(14u, position);
  EXPECT_EQ(0u, comments.GetFirstPlex()->GetCount());
  EXPECT_EQ(0u, comments.GetLastPlex()->GetCount());
  EXPECT_EQ(0u, comments.GetNames()->GetCount());
  ASSERT_EQ(2u, p.deletions.seen.size());
  EXPECT_EQ(3u, p.deletions.seen[0].story);
  // Removing from the back leaves the earlier comment's index unchanged. The texts are 10..20 for
  // the comment at 8 and 0..10 for the one at 5.
  EXPECT_EQ(10u, p.deletions.seen[0].start);  // the later comment goes first
  EXPECT_EQ(0u, p.deletions.seen[1].start);
  p.binding.GetListenerRegistry()->Remove(kStoreChannel, &messenger);
}

TEST(PlexesTest, HeaderStoriesAndSections) {
  // Two sections; header stories: 6 separator stories, then 6 of section 0 and 6 of section 1.
  std::vector<uint32_t> bounds;
  // Nineteen boundaries make 18 stories: 0, 2, ... 14 for the first eight, then steps of 3 up to
  // 47. Boundary 6 is 12 and boundary 12 is 29, the limits of group 1 used below.
  for (uint32_t i = 0; i <= 18; ++i) bounds.push_back(i < 8 ? i * 2 : 14 + (i - 7) * 3);
  bounds[9] = bounds[8];  // an empty story
  Plexes p({{11, Plc(bounds, 0)}, {6, Plc({0, 40, 80}, 12)}});
  p.fib.lengths[0] = 80;
  p.fib.lengths[2] = bounds.back();
  DHdd headers;
  DSed sections;
  ASSERT_EQ(kOk, headers.Load(&p.context, 11));
  ASSERT_EQ(kOk, sections.Load(&p.context, 6));
  sections.SetHeaders(&headers);
  uint32_t start = 0, end = 0;
  ASSERT_EQ(kOk, headers.GetAt(0, &start, &end, nullptr));
  EXPECT_EQ(0u, start);
  EXPECT_EQ(1u, end);  // 0..2 less its mark
  ASSERT_EQ(kOk, headers.GetAt(8, &start, &end, nullptr));
  EXPECT_EQ(start, end);  // empty: unchanged
  EXPECT_TRUE(headers.HasGroup(0));
  EXPECT_TRUE(headers.HasGroup(2));
  // 18 stories at 6 to a group are groups 0 to 2, with the separator stories counted as group 0.
  EXPECT_FALSE(headers.HasGroup(3));
  uint32_t first = 0, last = 0;
  ASSERT_EQ(kOk, headers.GetGroup(1, &first, &last, &start, &end));
  EXPECT_EQ(6u, first);
  EXPECT_EQ(11u, last);
  EXPECT_EQ(bounds[6], start);
  // A group's end is the plain boundary, 29; the final mark is left off only when a single story
  // is read with GetAt.
  EXPECT_EQ(bounds[12], end);
  // Removing section 1 announces group 1; section index 5 has no group.
  ASSERT_EQ(kOk, sections.RemoveAt(1));
  ASSERT_EQ(1u, p.deletions.seen.size());
  EXPECT_EQ(kDeleteHeaderMessageKind, p.deletions.seen[0].kind);
  EXPECT_EQ(2u, p.deletions.seen[0].story);
  EXPECT_EQ(bounds[6], p.deletions.seen[0].start);
  EXPECT_EQ(bounds[12], p.deletions.seen[0].end);
  EXPECT_EQ(1u, p.deletions.section);
  EXPECT_EQ(1u, sections.GetCount());
  // A refused removal must announce nothing, so the message count below stays at 1.
  EXPECT_EQ(modelErrNotInTable, sections.RemoveAt(5));
  EXPECT_EQ(1u, p.deletions.seen.size());
  // The last group's stories go; later boundaries move back by their text.
  uint32_t length = bounds[18] - bounds[12];
  // Removing the section only announced its headers; the header plex still held all 18 stories
  // until this call. The text length, 47 - 29 = 18, is passed in by the caller.
  ASSERT_EQ(kOk, headers.RemoveGroups(2, 1, length));
  EXPECT_EQ(12u, headers.GetCount());
  EXPECT_EQ(1u, headers.GetSectionGroups());  // ceiling((12 - 7) / 6)
  ASSERT_EQ(kOk, headers.GetAt(11, &start, &end, nullptr));
  EXPECT_EQ(bounds[11], start);
  EXPECT_EQ(bounds[12] - 1, end);
  // Taking out the first group moves everything down by its 12 characters: old story 6, at 12..14,
  // becomes story 0 at 0..2 and reads as 0..1 without its mark.
  ASSERT_EQ(kOk, headers.RemoveGroups(0, 1, bounds[6]));
  EXPECT_EQ(6u, headers.GetCount());
  ASSERT_EQ(kOk, headers.GetAt(0, &start, &end, nullptr));
  EXPECT_EQ(0u, start);
  EXPECT_EQ(bounds[7] - bounds[6] - 1, end);
  EXPECT_EQ(modelErrNotInTable, headers.RemoveGroups(1, 1, 0));
}

TEST(PlexesTest, PlexesPastTheirStreamAreRefused) {
  Plexes p({{16, Plc({5, 9, 77}, 2)}, {11, Plc({0, 4, 9}, 0)}, {4, Plc({1, 9}, 30)}});
  // A whole number of 6-byte entries plus the closing boundary, so the length itself is well
  // formed and the refusal has to come from the stream being too short. That is a different error
  // from the uneven 13 bytes below.
  p.fib.lcb[16] = 4 + 6 * 2000;
  p.fib.lcb[11] = 13;  // not whole entries
  // 34 is one more position and element (4 + 30), so this length too is well formed and fails only
  // on the stream's size.
  p.fib.lcb[4] += 34;  // past the stream
  DFld fld;
  DHdd hdd;
  DAndRef comments;
  EXPECT_EQ(modelErrOffset, fld.Load(&p.context, 16));
  EXPECT_EQ(modelErrBadData, hdd.Load(&p.context, 11));
  EXPECT_NE(kOk, comments.Init(&p.context, 0));
}

TEST(PlexesTest, EveryCorpusPlexCountsAsThePythonReaderCountsIt) {
  std::vector<std::filesystem::path> files = doctest::CorpusDocuments();
  if (files.empty()) GTEST_SKIP() << "the corpus is not there";
  const doctest::TablesOracle& oracle = doctest::OracleTables();
  // Oracle columns 2-8: pairs 6, 11, 16, 17, 2, 46, 4.
  const int32_t kinds[7] = {6, 11, 16, 17, 2, 46, 4};
  int compared = 0;
  for (const auto& path : files) {
    std::string name = path.filename().string();
    doctest::Session session;
    if (doctest::OpenDocument(&session, path) != kOk) continue;
    auto row = oracle.find(name);
    if (row == oracle.end() || row->second.size() < 9) continue;
    DDataObjectContext context = doctest::TableContext(&session);
    // True for names that begin with the word; such files get looser checks on comment tables,
    // story order and field marks.
    bool fuzzed = name.rfind("clusterfuzz", 0) == 0;
    DSed sed;
    DHdd hdd;
    DFld main, header;
    DFndRef footnotes, endnotes;
    DAndRef comments;
    sed.SetHeaders(&hdd);
    DPlex* plexes[7] = {&sed, &hdd, &main, &header, &footnotes, &endnotes, &comments};
    for (int k = 0; k < 7; ++k) {
      const std::string& expected = row->second[2 + k];
      // Comments go through Init, which brings in their bookmark tables besides the reference
      // plex, so it can fail where the plex alone would load.
      QRESULT result = k == 6 ? comments.Init(&context, 0) : plexes[k]->Load(&context, kinds[k]);
      // A dash means the plex is expected to be refused; either error will do, and there is no
      // count to compare or fix up.
      if (expected == "-") {
        EXPECT_TRUE(result == modelErrOffset || result == modelErrBadData) << name << " " << kinds[k];
        continue;
      }
      if (k == 6 && result != kOk && fuzzed) continue;  // a comment bookmark table of its own
      ASSERT_EQ(kOk, result) << name << " " << kinds[k];
      EXPECT_EQ(expected, std::to_string(plexes[k]->GetCount())) << name << " " << kinds[k];
      EXPECT_EQ(kOk, plexes[k]->FixUpAfterLoad()) << name << " " << kinds[k];
    }
    // Every header story and field mark reads.
    for (uint32_t i = 0; i < hdd.GetCount(); ++i) {
      uint32_t start = 0, end = 0;
      EXPECT_EQ(kOk, hdd.GetAt(i, &start, &end, nullptr)) << name;
      // HeaderFooterProblematic.doc's PlcfHdd runs backward (boundaries 0xFFFFFFFF among
      // them, as python3-olefile reads it too): read as stored.
      if (!fuzzed && name != "HeaderFooterProblematic.doc") { EXPECT_LE(start, end) << name; }
    }
    for (uint32_t g = 0; hdd.HasGroup(g); ++g) {
      QRESULT result = hdd.GetGroup(g, nullptr, nullptr, nullptr, nullptr);
      // HasGroup can say yes to a group that GetGroup then refuses, so that one error is accepted
      // here.
      EXPECT_TRUE(result == kOk || result == modelErrNotInTable) << name;
    }
    for (uint32_t i = 0; i < main.GetCount(); ++i) {
      uint8_t mark[2] = {};
      EXPECT_EQ(kOk, main.GetAt(i, nullptr, mark)) << name;
      if (!fuzzed) {
        // The low five bits hold the mark's kind, 19 to 21 for begin, separator and end; the upper
        // bits are masked off because they may be set in real files.
        EXPECT_TRUE((mark[0] & 0x1F) >= 19 && (mark[0] & 0x1F) <= 21) << name << " " << i;
      }
    }
    ++compared;
  }
  // Files that do not open or have no oracle row are skipped silently above, so this floor keeps
  // the test from passing with almost nothing compared.
  EXPECT_GT(compared, 80);
}

}  // namespace
}  // namespace word
