/*
 * Drives a document through IModel and turns its answers into plain values that can be compared.
 * Select places the selection and Type then edits at it, so the order of those calls decides where
 * text lands. TakeSnapshot copies the text first, because the text lengths bound its record
 * queries, and Difference puts two such copies side by side. The copies own their data, so they
 * outlive the model they came from. ChangeRecorder separately accumulates what data-change
 * messages report.
 */
#include "word/doc/tests/EditDriver.h"

#include <cstring>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/model/PropertyConversion.h"

namespace word {
namespace edittest {

QRESULT Select(IModel* model, uint32_t story, const std::vector<DSelectionPair>& pairs) {
  ISelectionChanger* changer = model->GetSelectionChanger();
  if (changer == nullptr) return generalErrNULLPointer;
  return changer->ChangeSelection(story, static_cast<uint32_t>(pairs.size()), pairs.data(), 0,
                                  0x7FFF7FFF, 0x7FFF7FFF);
}

QRESULT Type(IModel* model, const std::u16string& text, uint32_t flags) {
  VString value;
  QRESULT result = value.SetWide(text.c_str(), static_cast<uint32_t>(text.size()), 1);
  return result != kOk ? result : model->InsertText(&value, flags);
}

uint32_t StoryLength(IModel* model, uint32_t story) {
  uint32_t start = 0;
  uint32_t end = 0;
  // A failed query also gives 0, so callers cannot tell it from a story that ends at 0.
  if (model->GetStoryRange(story, &start, &end) != kOk) return 0;
  return end;
}

Stories EditedStories(IModel* model) {
  Stories stories;
  for (uint32_t story = 0; story < 7; ++story) {
    const uint32_t length = StoryLength(model, story);
    VString text;
    if (length == 0 || model->GetText(story, 0, length, &text) != kOk) continue;
    stories[story].assign(text.GetWide(), text.GetLength());
  }
  return stories;
}

Snapshot TakeSnapshot(IModel* model, uint32_t limit) {
  Snapshot shot;
  shot.texts = EditedStories(model);
  for (uint32_t story = 0; story < 7; ++story) {
    const uint32_t length = static_cast<uint32_t>(shot.texts[story].size());
    // The limit applies to each story separately: with limit 400, a story of 1000 characters has
    // positions 0 to 399 queried, though its whole text is still compared.
    for (uint32_t p = 0; p < length && p < limit; ++p) {
      ChpRecord chp{};
      PapRecord pap{};
      uint32_t start = 0;
      uint32_t end = 0;
      // Records are appended without their position, and a failed query adds nothing, so a failure
      // in only one of two snapshots shows up as vectors of different length.
      if (model->GetRunAt(story, p, &start, &end, &chp) == kOk) {
        shot.runs[story].insert(shot.runs[story].end(), chp.bytes, chp.bytes + sizeof(chp.bytes));
      }
      if (model->GetParagraphAt(story, p, &start, &end, &pap) == kOk) {
        shot.paragraphs[story].insert(shot.paragraphs[story].end(), pap.bytes,
                                      pap.bytes + sizeof(pap.bytes));
      }
    }
  }
  for (uint32_t index = 0; index < 10000; ++index) {
    uint32_t story = 0;
    uint32_t start = 0;
    uint32_t end = 0;
    // The first index that fails ends the list; the loop's bound stops a model that never fails.
    if (model->GetBookmarkRange(index, &story, &start, &end) != kOk) break;
    shot.bookmarks.insert(shot.bookmarks.end(), {story, start, end});
  }
  if (model->GetSelectionStory(&shot.selection_story) == kOk && shot.selection_story < 7) {
    uint32_t count = 0;
    const uint32_t* pairs = nullptr;
    if (model->GetSelection(shot.selection_story, &count, &pairs) == kOk && pairs != nullptr) {
      // The array is flat, two values to a pair: a count of 3 copies 6 values.
      shot.selection.assign(pairs, pairs + 2 * count);
    }
  }
  return shot;
}

std::string Difference(const Snapshot& a, const Snapshot& b) {
  for (uint32_t story = 0; story < 7; ++story) {
    const std::string s = " of story " + std::to_string(story);
    // Text is compared before the records, since shifted text would usually shift the per-position
    // records too and hide the real cause.
    if (a.texts[story] != b.texts[story]) return "text" + s;
    if (a.runs[story] != b.runs[story]) return "character records" + s;
    if (a.paragraphs[story] != b.paragraphs[story]) return "paragraph records" + s;
  }
  if (a.bookmarks != b.bookmarks) return "bookmarks";
  if (a.selection_story != b.selection_story || a.selection != b.selection) {
    auto pairs = [](const Snapshot& s) {
      std::string out = std::to_string(s.selection_story) + ":";
      for (uint32_t v : s.selection) out += " " + std::to_string(v);
      return out;
    };
    // Gives, for example, "selection 0: 5 5 / 0: 6 6".
    return "selection " + pairs(a) + " / " + pairs(b);
  }
  return "";
}

QRESULT ChangeRecorder::Receive(uint32_t channel, IMessage* message) {
  if (channel != kDataChangeChannel || message == nullptr ||
      message->GetType() != kDataChangeMessageKind) {
    return kOk;
  }
  auto* change = static_cast<DDataChangeMessage*>(message);
  for (uint32_t story = 0; story < DDataChangeMessage::kRecordCount; ++story) {
    DStoryChangeRecord* record = change->GetRecord(story);
    // A new_start of 0xFFFFFFFF keeps the story's record out of the list.
    if (record != nullptr && record->new_start != 0xFFFFFFFF) {
      records.push_back(*record);
    }
  }
  // Added once per message, even when no record was kept, so flags and records do not share
  // indexes.
  flags.push_back(change->flags);
  return kOk;
}

}  // namespace edittest
}  // namespace word
