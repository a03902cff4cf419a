/*
 * Prepares the messages that tell listeners what changed in a story's text and in its selection.
 * For a data change, NoteSelectionRange records the affected range, and PostDataChange later
 * widens it to paragraph bounds where the flags ask, broadcasts it and resets the message for the
 * next change. For a selection change, BuildSelectionChange compares the former pairs with the
 * current list and collects the ranges that differ; it fills the message but does not send it.
 */
#include "word/model/ModelMessages.h"

#include <algorithm>
#include <new>

#include "common/DListenerRegistry.h"
#include "word/model/DLvc.h"
#include "word/model/DStoryMap.h"
#include "word/model/ModelErrors.h"

namespace word {

void NoteSelectionRange(DDataChangeMessage* message, const DStoryMap& stories,
                        const DSelectionList& selection, const DSelectionPair* range,
                        bool use_given) {
  if (message == nullptr) return;
  const uint32_t story = stories.GetStory();
  DStoryChangeRecord* record = message->GetRecord(story);
  // The first range noted for a story stays: once old_start is set, later calls change nothing
  // until the message is reset.
  if (record == nullptr || record->old_start != kNone) return;
  if (use_given) {
    if (range != nullptr) message->SetRange(story, range->anchor, range->active);
    return;
  }
  if (selection.GetCount() == 0) return;
  DSelectionPair first{}, last{};
  // Only the first and last entries are read, so the span covers the whole selection as long as
  // the list is in position order: 5-8 and 20-30 give 5-30.
  if (selection.GetAt(0, &first, 1) != kOk ||
      selection.GetAt(selection.GetCount() - 1, &last, 1) != kOk) {
    return;
  }
  // The selection and the record both hold positions in the story.
  const uint32_t start = std::min(first.anchor, last.anchor);
  const uint32_t end = std::max(first.active, last.active);
  message->SetRange(story, start, end);
}

namespace {

// The paragraph (level-cache range) holding a story position, as document positions.
QRESULT ParagraphAt(DLvc* levels, const DStoryMap& stories, uint32_t story_position,
                    uint32_t* position, uint32_t* start, uint32_t* end) {
  if (levels == nullptr) return modelErrNotInTable;
  stories.ToDocumentPosition(story_position, position);
  uint32_t index = 0;
  QRESULT result = levels->FindIndex(*position, &index);
  if (result == kOk) result = levels->GetAt(index, start, end, nullptr);
  return result;
}

}  // namespace

// A failed paragraph lookup, including one without a level cache, skips the broadcast and is
// returned. A missing registry counts as success.
QRESULT PostDataChange(DDataChangeMessage* message, const DStoryMap& stories, DLvc* levels,
                       DListenerRegistry* registry) {
  if (message == nullptr) return kOk;
  QRESULT result = kOk;
  DStoryChangeRecord* record = message->GetRecord(stories.GetStory());
  if (record != nullptr && (message->flags & kChangeWidenStart) != 0 && record->new_start != kNone) {
    uint32_t position = 0, start = 0, end = 0;
    result = ParagraphAt(levels, stories, record->new_start, &position, &start, &end);
    if (result == kOk && start <= position) {
      // The paragraph bounds are document positions while the record holds story positions, so the
      // distance is applied and not the bound itself. With position 140 and a paragraph start of
      // 125, both starts move back by 15. The minimum stops them at 0 instead of letting the
      // unsigned value wrap.
      const uint32_t back = position - start;
      record->new_start -= std::min(back, record->new_start);
      record->old_start -= std::min(back, record->old_start);
    }
  }
  if (result == kOk && record != nullptr && (message->flags & kChangeWidenEnd) != 0 &&
      record->new_end != kNone) {
    uint32_t position = 0, start = 0, end = 0;
    result = ParagraphAt(levels, stories, record->new_end, &position, &start, &end);
    if (result == kOk && end >= position) {
      // Old and new end move by the same distance, which preserves the difference in length
      // between the old and new text.
      const uint32_t forward = end - position;
      record->new_end += forward;
      record->old_end += forward;
    }
  }
  if (result == kOk) {
    result = registry != nullptr ? registry->Broadcast(kDataChangeChannel, message) : kOk;
  }
  // The reset must follow the broadcast, because listeners receive this same message. It also runs
  // after a failure, so no stale range reaches the next change.
  message->Reset();
  return result;
}

namespace {

bool IsRange(const DSelectionPair& pair) { return pair.anchor != pair.active; }

DSelectionPair Ordered(uint32_t a, uint32_t b) {
  return a <= b ? DSelectionPair{a, b} : DSelectionPair{b, a};
}

// Adds the range in ascending order if it overlaps the window; touching is not enough, so 10-20 is
// left out for a window of 20-40. If either bound is kNoWindowBound, nothing is filtered out.
QRESULT AddRange(DSelectionChangeMessage* message, DSelectionPair range, uint32_t limit,
                 uint32_t window_start, uint32_t window_end) {
  range = Ordered(range.anchor, range.active);
  const bool open = window_start == kNoWindowBound || window_end == kNoWindowBound;
  if (!open && !(range.anchor < window_end && range.active > window_start)) return kOk;
  if (message->range_count == message->capacity) {
    // The buffer grows by ten up to the limit, the larger of the two pair counts. Each index adds
    // at most one range, so that limit suffices. The old buffer is released only after the copy,
    // and a failed allocation leaves the message intact.
    const uint32_t capacity = std::min(message->capacity + 10, limit);
    if (capacity <= message->capacity) return modelErrOutOfMemory;
    DSelectionPair* grown = new (std::nothrow) DSelectionPair[capacity];
    if (grown == nullptr) return modelErrOutOfMemory;
    std::copy(message->ranges, message->ranges + message->range_count, grown);
    delete[] message->ranges;
    message->ranges = grown;
    message->capacity = capacity;
  }
  message->ranges[message->range_count++] = range;
  return kOk;
}

}  // namespace

QRESULT BuildSelectionChange(DSelectionChangeMessage* message, uint32_t story,
                             uint32_t old_count, const DSelectionPair* old_pairs, uint32_t value,
                             uint32_t window_start, uint32_t window_end,
                             const DSelectionList& current) {
  if (message == nullptr) return kOk;
  message->story = story;
  message->value = value;
  // Only the count is cleared; the buffer and its capacity are used again by the next build.
  message->range_count = 0;
  if (old_pairs == nullptr) old_count = 0;
  const uint32_t new_count = current.GetCount();
  const uint32_t limit = std::max(old_count, new_count);
  // Pairs are matched by index, not by position, and an empty pair counts as absent.
  for (uint32_t i = 0; i < limit; ++i) {
    DSelectionPair now{0, 0};
    const bool has_new = i < new_count && current.GetAt(i, &now, 0) == kOk && IsRange(now);
    const bool has_old = i < old_count && IsRange(old_pairs[i]);
    QRESULT result = kOk;
    if (has_new) {
      if (has_old) {
        const DSelectionPair was = old_pairs[i];
        const DSelectionPair a = Ordered(was.anchor, was.active);
        const DSelectionPair b = Ordered(now.anchor, now.active);
        // Both pairs are ordered first, so a selection that merely swapped its anchor and active
        // ends is no change.
        if (a.anchor == b.anchor && a.active == b.active) continue;
        // With a common start only the strip between the two ends differs: 10-20 becoming 10-35
        // gives 20-35. Otherwise the span over both is reported, including any gap: 10-20 becoming
        // 30-40 gives 10-40.
        if (a.anchor == b.anchor) {
          result = AddRange(message, Ordered(a.active, b.active), limit, window_start, window_end);
        } else {
          const uint32_t low = std::min(a.anchor, b.anchor);
          const uint32_t high = std::max(a.active, b.active);
          result = AddRange(message, DSelectionPair{low, high}, limit, window_start, window_end);
        }
      } else {
        result = AddRange(message, now, limit, window_start, window_end);
      }
    } else if (has_old) {
      result = AddRange(message, old_pairs[i], limit, window_start, window_end);
    }
    if (result != kOk) return result;
  }
  return kOk;
}

}  // namespace word
