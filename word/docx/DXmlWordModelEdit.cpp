// DXmlWordModel: the editing hooks the model base calls inside its edits.  Each writes its
// change into the XML of the story's part and keeps the plexes in step; the part's change file
// and the plexes' journals record it, so undo, redo and a resumed session need nothing here.
#include <cstdlib>

#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "word/doc/DShapeMgr.h"
#include "word/docx/DXmlDomainPart.h"
#include "word/docx/DXmlWordModel.h"
#include "word/docx/XmlIds.h"
#include "word/model/DBkmk.h"
#include "word/model/DStoryMap.h"

namespace word {

namespace {

// A name as the part's markers hold it.
QRESULT ToUtf8(const VString& name, VString* utf8) {
  QRESULT result = utf8->Assign(name);
  return result == kOk ? utf8->ConvertTo(kVStringUtf8) : result;
}

}  // namespace

QRESULT DXmlWordModel::CheckDataObjects() { return kOk; }

QRESULT DXmlWordModel::ProcessQueuedMessages() {
  if (delete_queue_ != nullptr) delete_queue_->Clear();
  return kOk;
}

QRESULT DXmlWordModel::SelectBookmark(uint32_t index, uint32_t* first, uint32_t* last, VString* name) {
  if (bookmarks_ == nullptr || GetStoryMap() == nullptr) return generalErrNotInitialized;
  VString wide;
  QRESULT result = bookmarks_->GetRange(index, first, last);
  if (result == kOk) result = bookmarks_->GetName(index, &wide);
  if (result == kOk) result = ToUtf8(wide, name);
  if (result == kOk) result = SelectStory(GetStoryMap()->StoryAt(*first));
  return result;
}

QRESULT DXmlWordModel::ScanBookmarkIds() {
  const uint32_t current = GetStoryMap()->GetStory();
  QRESULT result = kOk;
  for (uint32_t i = 0; i < bookmarks_->GetCount() && result == kOk; ++i) {
    uint32_t first = 0;
    uint32_t last = 0;
    VString name;
    result = SelectBookmark(i, &first, &last, &name);
    char* id = nullptr;
    if (result == kOk) {
      result = GetStoryPart(GetStoryMap()->GetStory())->FindBookmarkId(ToStory(first), name.GetNarrow(), &id);
    }
    // A marker whose id is no decimal number leaves the counter as it is.
    if (result == kOk) result = KeepLargestDecimalId(id, &bookmark_id_);
    std::free(id);
  }
  const QRESULT restored = SelectStory(current);
  return result != kOk ? result : restored;
}

QRESULT DXmlWordModel::AddBookmarkEntry(uint32_t start, uint32_t end, const VString& name) {
  if (bookmarks_ == nullptr || GetStoryMap() == nullptr) return generalErrNotInitialized;
  const uint32_t current = GetStoryMap()->GetStory();
  VString utf8;
  QRESULT result = ToUtf8(name, &utf8);
  if (result != kOk) return result;
  // The first new bookmark takes the counter past the ids of every bookmark's start marker.
  if (!bookmark_ids_scanned_) {
    if ((result = ScanBookmarkIds()) != kOk) return result;
    bookmark_ids_scanned_ = true;
  }
  if ((result = IncrementDecimalId(&bookmark_id_)) != kOk) return result;
  const uint32_t story = GetStoryMap()->StoryAt(start);
  if ((result = SelectStory(story)) != kOk) return result;
  result = bookmarks_->Add(start, end, name);
  if (result == kOk) {
    result = GetStoryPart(story)->AddBookmark(ToStory(start), ToStory(end), utf8.GetNarrow(), bookmark_id_);
  }
  const QRESULT restored = SelectStory(current);
  return result != kOk ? result : restored;
}

QRESULT DXmlWordModel::RenameBookmarkEntry(uint32_t index, const VString& name) {
  uint32_t first = 0;
  uint32_t last = 0;
  VString old_name;
  VString new_name;
  QRESULT result = SelectBookmark(index, &first, &last, &old_name);
  if (result == kOk) result = ToUtf8(name, &new_name);
  if (result == kOk) result = bookmarks_->Rename(index, name);
  if (result != kOk) return result;
  return GetStoryPart(GetStoryMap()->GetStory())
      ->RenameBookmark(ToStory(first), ToStory(last), old_name.GetNarrow(), new_name.GetNarrow());
}

QRESULT DXmlWordModel::RemoveBookmarkEntry(uint32_t index) {
  uint32_t first = 0;
  uint32_t last = 0;
  VString name;
  QRESULT result = SelectBookmark(index, &first, &last, &name);
  if (result == kOk) result = bookmarks_->Remove(index);
  if (result != kOk) return result;
  return GetStoryPart(GetStoryMap()->GetStory())->RemoveBookmark(ToStory(first), ToStory(last), name.GetNarrow());
}

}  // namespace word
