// Bookmarks added over the selection, renamed and deleted, each in an edit of its own.  A name
// that exists moves to the new range; bookmarks of headers and footers are left alone.
#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/model/DBkmk.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/DStoryMap.h"
#include "word/model/DWordModelBase.h"
#include "word/model/ModelErrors.h"

namespace word {

namespace {

// Bookmark edits share one path: checks and the range come first, then SelectStory and
// BeginChange, then the change to the entries. The journal is given the affected range before
// EndChange closes the group, and the data change is posted last. Rename and delete finish through
// EndBookmarkEdit, while add does the same steps inline. For a bookmark in a header story, rename
// and delete return kOk before any edit is opened.
bool IsHeaderStory(uint32_t story) { return story == kStoryHeaders || story == kStoryHeaderTextBoxes; }

}  // namespace

QRESULT DWordModelBase::AddBookmark(const VString& name) {
  DBkmkMgr* bookmarks = GetBookmarkManager();
  if (bookmarks == nullptr || selection_ == nullptr || change_journal_ == nullptr)
    return generalErrNotInitialized;
  VString valid;
  QRESULT result = valid.Assign(name);
  if (result == kOk) result = MakeValidBookmarkName(&valid);
  DSelectionPair pair{0, 0};
  if (result == kOk) result = selection_->GetAt(0, &pair, 1);
  if (result == kOk) result = SelectStory(selection_->GetStory());
  // The nonzero second argument makes BeginChange end an open edit first, even one of the same
  // kind, instead of joining it.
  if (result == kOk) result = BeginChange(kEditFormat, 1);
  if (result != kOk) return result;
  const uint32_t start = ToDocument(pair.anchor);
  const uint32_t end = ToDocument(pair.active);
  uint32_t index = 0;
  result = bookmarks->FindByName(valid, &index);
  if (result == kOk) {
    // Removal and addition are two records of one group: StartChangeRecord writes this record and
    // begins a fresh one, so the range is set here and again below.
    change_journal_->SetReplaced(start, end - start);
    result = RemoveBookmarkEntry(index);
    if (result == kOk) result = StartChangeRecord(kEditFormat);
  } else if (result == modelErrNoBookmark) {
    // A name not found is the ordinary case of a new bookmark; other lookup errors are returned.
    result = kOk;
  }
  if (result != kOk) return result;
  change_journal_->SetReplaced(start, end - start);
  result = AddBookmarkEntry(start, end, valid);
  if (result == kOk) result = EndChange();
  if (result != kOk) return result;
  change_message_->edit_kind = kEditFormat;
  NoteSelectionRange(&pair, true);
  return PostDataChange();
}

QRESULT DWordModelBase::RenameBookmark(uint32_t index, const VString& name) {
  DBkmkMgr* bookmarks = GetBookmarkManager();
  if (bookmarks == nullptr || change_journal_ == nullptr) return generalErrNotInitialized;
  uint32_t story = kStoryNone, start = 0, end = 0;
  // Read before the entries change, since index may shift below and the range is needed at the
  // end.
  QRESULT result = GetBookmarkRange(index, &story, &start, &end);
  if (result != kOk) return result;
  if (IsHeaderStory(story)) return kOk;
  VString valid;
  result = valid.Assign(name);
  if (result == kOk) result = MakeValidBookmarkName(&valid);
  if (result == kOk) result = SelectStory(story);
  if (result == kOk) result = BeginChange(kEditFormat, 1);
  if (result != kOk) return result;
  uint32_t other = 0;
  result = bookmarks->FindByName(valid, &other);
  if (result == kOk && other != index) {
    result = RemoveBookmarkEntry(other);
    if (result == kOk) result = StartChangeRecord(kEditFormat);
    // Removing a lower entry moves the later ones down: with other 2 and index 5, the bookmark to
    // rename is now 4. With other 7 it stays 5.
    if (other < index) --index;
  } else if (result == modelErrNoBookmark || result == kOk) {
    // Also reached when the name found is the bookmark's own, which must not be removed.
    result = kOk;
  }
  if (result == kOk) result = RenameBookmarkEntry(index, valid);
  return result != kOk ? result : EndBookmarkEdit(DSelectionPair{start, end});
}

QRESULT DWordModelBase::DeleteBookmark(uint32_t index) {
  if (GetBookmarkManager() == nullptr || change_journal_ == nullptr)
    return generalErrNotInitialized;
  uint32_t story = kStoryNone, start = 0, end = 0;
  QRESULT result = GetBookmarkRange(index, &story, &start, &end);
  if (result != kOk) return result;
  if (IsHeaderStory(story)) return kOk;
  result = SelectStory(story);
  if (result == kOk) result = BeginChange(kEditFormat, 1);
  if (result == kOk) result = RemoveBookmarkEntry(index);
  return result != kOk ? result : EndBookmarkEdit(DSelectionPair{start, end});
}

// Expects an open edit and a range relative to its story. Only the start is converted; the length
// is the plain difference, so 10 to 25 gives 15.
QRESULT DWordModelBase::EndBookmarkEdit(const DSelectionPair& range) {
  change_journal_->SetReplaced(ToDocument(range.anchor), range.active - range.anchor);
  const QRESULT result = EndChange();
  if (result != kOk) return result;
  change_message_->edit_kind = kEditFormat;
  NoteSelectionRange(&range, true);
  return PostDataChange();
}

}  // namespace word
