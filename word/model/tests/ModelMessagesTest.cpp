// Model messages: the selection change between two selections, noting where an edit starts,
// and posting the data change widened to paragraphs, reset whether or not it was received.
#include <gtest/gtest.h>

#include <vector>

#include "common/DListenerRegistry.h"
#include "word/model/DLvc.h"
#include "word/model/ModelErrors.h"
#include "word/model/ModelMessages.h"
#include "word/model/tests/LvcFixture.h"
#include "word/model/tests/StoreSession.h"

namespace word {

// Ranges compare by value (looked up beside the pair type).
inline bool operator==(const DSelectionPair& a, const DSelectionPair& b) {
  // Direction counts: {10, 5} and {5, 10} are different pairs, so an expected list must give its
  // ranges the way round the message does.
  return a.anchor == b.anchor && a.active == b.active;
}

namespace testsupport {
namespace {

using Pairs = std::vector<DSelectionPair>;

// A failing ASSERT leaves only this helper, not the calling test, which goes on with a partly
// filled list.
void Fill(DSelectionList* list, const Pairs& pairs) {
  list->Clear();
  for (const DSelectionPair& p : pairs) ASSERT_EQ(list->Add(p.anchor, p.active), kOk);
}

// Copies just the used part of the array; capacity may be larger than range_count.
Pairs Ranges(const DSelectionChangeMessage& m) {
  return Pairs(m.ranges, m.ranges + m.range_count);
}

// Compares the old and new selections and expects the stretches whose highlight has to be redrawn.
// One range on each side sharing an end leaves just the difference, as 5..10 to 5..14 gives
// 10..14. With no shared end the span over both is reported, as 5..10 to 7..20 gives 5..20. Carets
// have no highlight, and the direction of a range makes no difference.
TEST(SelectionChangeTest, RangesWhoseHighlightChanged) {
  struct Case {
    Pairs old_pairs, new_pairs;
    uint32_t window_start, window_end;
    Pairs expected;
  };
  const Case kCases[] = {
      {{{5, 5}}, {{9, 9}}, kNoWindowBound, kNoWindowBound, {}},       // caret to caret
      {{{5, 10}}, {{5, 10}}, kNoWindowBound, kNoWindowBound, {}},     // the same range
      {{{10, 5}}, {{5, 10}}, kNoWindowBound, kNoWindowBound, {}},     // the same, other way
      {{{5, 10}}, {{5, 14}}, kNoWindowBound, kNoWindowBound, {{10, 14}}},  // same start
      {{{5, 14}}, {{14, 5}}, kNoWindowBound, kNoWindowBound, {}},
      {{{5, 14}}, {{5, 8}}, kNoWindowBound, kNoWindowBound, {{8, 14}}},
      {{{5, 10}}, {{7, 20}}, kNoWindowBound, kNoWindowBound, {{5, 20}}},   // the hull
      {{{3, 3}}, {{12, 7}}, kNoWindowBound, kNoWindowBound, {{7, 12}}},    // caret to range
      {{{12, 7}}, {{3, 3}}, kNoWindowBound, kNoWindowBound, {{7, 12}}},    // range to caret
      {{{1, 2}, {4, 6}}, {{1, 2}}, kNoWindowBound, kNoWindowBound, {{4, 6}}},
      {{}, {{1, 2}, {4, 6}, {8, 9}}, kNoWindowBound, kNoWindowBound, {{1, 2}, {4, 6}, {8, 9}}},
      // The window: only ranges overlapping [5, 10).
      {{}, {{1, 5}, {4, 6}, {9, 12}, {10, 11}}, 5, 10, {{4, 6}, {9, 12}}},
      {{}, {{1, 5}, {10, 11}}, 0, kNoWindowBound, {{1, 5}, {10, 11}}},
  };
  for (const Case& c : kCases) {
    DSelectionList current;
    Fill(&current, c.new_pairs);
    DSelectionChangeMessage message;
    // The old selection goes in as a bare array with its count, the new one as a list; story and
    // value are expected back unchanged.
    ASSERT_EQ(BuildSelectionChange(&message, 3, static_cast<uint32_t>(c.old_pairs.size()),
                                   c.old_pairs.data(), 77, c.window_start, c.window_end, current),
              kOk);
    EXPECT_EQ(message.story, 3u);
    EXPECT_EQ(message.value, 77u);
    EXPECT_EQ(Ranges(message), c.expected);
    EXPECT_EQ(message.GetType(), 13u);
  }
}

TEST(SelectionChangeTest, ManyRangesGrowTheArray) {
  DSelectionList current;
  Pairs pairs;
  // Pairs 0..5, 10..15 and so on up to 240..245: disjoint, so none can be merged or dropped.
  for (uint32_t i = 0; i < 25; ++i) pairs.push_back({i * 10, i * 10 + 5});
  Fill(&current, pairs);
  DSelectionChangeMessage message;
  ASSERT_EQ(BuildSelectionChange(&message, 0, 0, nullptr, 0, kNoWindowBound, kNoWindowBound,
                                 current),
            kOk);
  EXPECT_EQ(Ranges(message), pairs);
  // With 25 ranges stored, this holds only if growing the array did not overshoot the number of
  // ranges to be stored.
  EXPECT_LE(message.capacity, 25u);
  // Built again, the list starts empty.
  ASSERT_EQ(BuildSelectionChange(&message, 0, 25, pairs.data(), 0, kNoWindowBound,
                                 kNoWindowBound, current),
            kOk);
  // Old and new are now equal, so a range left over from the first build would show up here.
  EXPECT_EQ(message.range_count, 0u);
}

// Notes a range in the record of the current story, and only the first one noted for a story
// counts. The selection is used when no pair is given; a given pair takes its place.
TEST(NoteSelectionRangeTest, OncePerStory) {
  TestFib fib;
  fib.lengths[0] = 100;
  fib.lengths[1] = 50;
  DStoryMap stories(&fib);
  uint8_t changed = 0;
  stories.SetStory(1, &changed);
  DSelectionList selection;
  // The first pair runs backwards, so the expected start of 20 is its active end, while 45 is the
  // end of the last pair.
  Fill(&selection, {{30, 20}, {40, 45}});
  DDataChangeMessage message;
  NoteSelectionRange(&message, stories, selection, nullptr, false);
  DStoryChangeRecord* r = message.GetRecord(1);
  EXPECT_EQ(r->old_start, 20u) << "the span of the first and last pairs";
  EXPECT_EQ(r->old_end, 45u);
  EXPECT_EQ(r->new_start, 20u);
  EXPECT_EQ(r->new_end, 45u);
  const DSelectionPair given{1, 2};
  NoteSelectionRange(&message, stories, selection, &given, true);
  EXPECT_EQ(r->old_start, 20u) << "the first range stays";
  stories.SetStory(0, &changed);
  NoteSelectionRange(&message, stories, selection, &given, true);
  // Story 0 had no range yet, so the given pair 1..2 is taken although story 1 already has one.
  EXPECT_EQ(message.GetRecord(0)->old_start, 1u);
  EXPECT_EQ(message.GetRecord(0)->new_end, 2u);
  // An empty selection notes nothing.
  message.Reset();
  selection.Clear();
  NoteSelectionRange(&message, stories, selection, nullptr, false);
  EXPECT_EQ(message.GetRecord(0)->old_start, kNone);
  // A null message is accepted; the call has no result to check and passes by returning.
  NoteSelectionRange(nullptr, stories, selection, nullptr, false);
}

// Copies record 0 and the flags on receipt, because PostDataChange resets the message once the
// broadcast is over. The cast has no type check, so this listener belongs only on the data change
// channel.
struct Recorder : IListener {
  std::vector<DStoryChangeRecord> seen;
  uint32_t flags = 0;
  QRESULT answer = kOk;
  QRESULT Receive(uint32_t, IMessage* message) override {
    auto* m = static_cast<DDataChangeMessage*>(message);
    seen.push_back(*m->GetRecord(0));
    flags = m->flags;
    return answer;
  }
};

// Paragraphs [0, 10), [10, 20), [20, 30) of the main text (stored end 32), in a level cache.
struct PostFixture : LvcFixture {
  Recorder recorder;
  PostFixture() : LvcFixture({{10, {}}, {20, {}}, {32, {}}}) {
    session->binding.GetListenerRegistry()->Add(kDataChangeChannel, &recorder);
  }
  // The destructor body runs before the members are destroyed, so the registry lets go of the
  // recorder while it still exists.
  ~PostFixture() { session->binding.GetListenerRegistry()->Remove(kDataChangeChannel, &recorder); }
};


TEST(PostDataChangeTest, WidensToParagraphsAndResets) {
  struct Case {
    uint32_t flags, start, end;
    uint32_t old_start, new_start, old_end, new_end;
  };
  // The range 12..15 lies in paragraph 10..20, so widening moves its start to 10 and its end to
  // 20, each only when its flag is set. The end 25 falls in the last paragraph and becomes 30, not
  // the cache's stored 32. An empty range at 3 grows to the whole paragraph 0..10.
  const Case kCases[] = {
      {0, 12, 15, 12, 12, 15, 15},
      {kChangeWidenStart, 12, 15, 10, 10, 15, 15},
      {kChangeWidenEnd, 12, 15, 12, 12, 20, 20},
      {kChangeWidenStart | kChangeWidenEnd, 12, 25, 10, 10, 30, 30},  // the last ends at the story end
      {kChangeWidenStart | kChangeWidenEnd, 3, 3, 0, 0, 10, 10},
  };
  for (const Case& c : kCases) {
    PostFixture f;
    DDataChangeMessage& message = f.session->change_message;
    message.Reset();
    // Sets the old and the new range alike, which is why the case without flags expects 12 and 15
    // in both.
    message.SetRange(0, c.start, c.end);
    message.flags = c.flags;
    ASSERT_EQ(PostDataChange(&message, *f.session->story_map, &f.lvc,
                             f.session->binding.GetListenerRegistry()),
              kOk);
    ASSERT_EQ(f.recorder.seen.size(), 1u);
    EXPECT_EQ(f.recorder.seen[0].old_start, c.old_start) << c.flags << " " << c.start;
    EXPECT_EQ(f.recorder.seen[0].new_start, c.new_start);
    EXPECT_EQ(f.recorder.seen[0].old_end, c.old_end);
    EXPECT_EQ(f.recorder.seen[0].new_end, c.new_end);
    // Listeners still see the widening flags; they are cleared only after the broadcast.
    EXPECT_EQ(f.recorder.flags, c.flags);
    EXPECT_EQ(message.GetRecord(0)->old_start, kNone) << "reset after the broadcast";
    EXPECT_EQ(message.flags, 0u);
  }
}

TEST(PostDataChangeTest, FailuresStillReset) {
  PostFixture f;
  DDataChangeMessage& message = f.session->change_message;
  message.SetRange(0, 3, 4);
  message.flags = kChangeBookmarks;
  // A listener's failure is handed back to the caller of PostDataChange, yet the message must
  // still be reset, or the next edit would add to a range already posted.
  f.recorder.answer = 0x7370999;
  EXPECT_EQ(PostDataChange(&message, *f.session->story_map, &f.lvc,
                           f.session->binding.GetListenerRegistry()),
            0x7370999);
  EXPECT_EQ(message.GetRecord(0)->old_start, kNone);
  EXPECT_EQ(message.flags, 0u);
  // A lookup that fails is returned without a broadcast.
  f.recorder.seen.clear();
  message.SetRange(0, 3, 4);
  message.flags = kChangeWidenStart;
  // Widening the start needs the level cache, so passing null makes the lookup fail before a
  // listener is called.
  EXPECT_NE(PostDataChange(&message, *f.session->story_map, nullptr,
                           f.session->binding.GetListenerRegistry()),
            kOk);
  EXPECT_TRUE(f.recorder.seen.empty());
  EXPECT_EQ(message.GetRecord(0)->old_start, kNone);
}

// Moves only the end of the new range; the old range keeps its end. For 10..12 moved by -5 the end
// becomes 7, which is before the start, so the range is 7..10. For 1..2 moved by -4 the end stops
// at 0, giving 0..1.
TEST(DataChangeMessageTest, ExtendNewRange) {
  struct Case {
    uint32_t start, end;
    int32_t distance;
    uint32_t new_start, new_end;
  };
  // Moved back past its start the range turns round; never past the story's start.
  const Case cases[] = {{10, 12, -5, 7, 10}, {10, 12, 3, 10, 15}, {0, 1, -2, 0, 0},
                        {1, 2, -4, 0, 1}};
  for (const Case& c : cases) {
    DDataChangeMessage message;
    message.SetRange(0, c.start, c.end);
    message.ExtendNewRange(0, c.distance);
    EXPECT_EQ(message.GetRecord(0)->new_start, c.new_start) << c.start << " " << c.distance;
    EXPECT_EQ(message.GetRecord(0)->new_end, c.new_end) << c.start << " " << c.distance;
    EXPECT_EQ(message.GetRecord(0)->old_end, c.end);
  }
}

}  // namespace
}  // namespace testsupport
}  // namespace word
