// DWordModelBase: construction, the open driver, resuming, destruction; the helper objects.
#include "word/model/DWordModelBase.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/DListenerRegistry.h"
#include "common/DPasswordMessage.h"
#include "common/GeneralErrors.h"
#include "common/ITimerManager.h"
#include "common/VFile.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/DDataMessenger.h"
#include "word/model/DLvc.h"
#include "word/model/DSelection.h"
#include "word/model/DStoryMap.h"
#include "word/model/DWordState.h"
#include "word/model/IFib.h"
#include "word/model/IPlatformModelExtender.h"
#include "word/model/IResourceManager.h"
#include "word/model/ModelErrors.h"
#include "word/model/ModelMessages.h"

namespace word {

QRESULT DWordModelSelectionChanger::ChangeSelection(uint32_t story, uint32_t count,
                                                    const DSelectionPair* pairs, uint32_t value,
                                                    uint32_t first, uint32_t last) {
  return model_->PostSelectionChange(story, count, pairs, value, first, last);
}

QRESULT DWordModelTextBoxHelper::GetTextBoxBounds(uint32_t position, uint32_t* start,
                                                  uint32_t* end) {
  DStoryMap* stories = model_->GetStoryMap();
  // Both outputs stay untouched when there is no story map or the range query fails; either
  // pointer may be null.
  if (stories == nullptr) return generalErrNULLPointer;
  const uint32_t story = stories->StoryAt(position);
  const uint32_t previous = stories->GetStory();
  uint8_t changed = 0;
  // The conversion to a story position is made with the position's own story current, and the
  // former story is put back before the range query, which is given the story by number.
  stories->SetStory(story, &changed);
  uint32_t in_story = 0;
  stories->ToStoryPosition(position, &in_story, 1);
  stories->SetStory(previous, &changed);
  uint32_t s = 0;
  uint32_t e = 0;
  QRESULT result = model_->GetTextBoxRange(story, in_story, &s, &e);
  if (result != kOk) return result;
  // The range query made the text-box story current.
  if (start != nullptr) stories->ToDocumentPosition(s, start);
  if (end != nullptr) stories->ToDocumentPosition(e, end);
  return kOk;
}

QRESULT DWordModelTimerManagerCallback::OnTimer(uint32_t timer_id, uint32_t) {
  model_->OnEditTimer(timer_id);
  return kOk;
}

// kNone marks that no timer is set, which the destructor tests before killing one.
DWordModelBase::DWordModelBase() : pending_timer_(kNone) {}

DWordModelBase::~DWordModelBase() {
  // The order matters at the end: both timers are killed while timer_callback_ still exists, so
  // none is left set that could call into a deleted object. The change message is given up through
  // Release and not deleted.
  if (document_file_ != nullptr) {
    document_file_->Close();
    document_file_.reset();
  }
  undo_journal_.reset();
  redo_journal_.reset();
  change_journal_.reset();
  selection_.reset();
  story_map_.reset();
  if (change_message_ != nullptr) change_message_->Release();
  change_message_ = nullptr;
  if (pending_timer_ != kNone && timers_ != nullptr) timers_->KillTimer(pending_timer_);
  pending_timer_ = kNone;
  if (write_timer_ != kNone && timers_ != nullptr) timers_->KillTimer(write_timer_);
  write_timer_ = kNone;
  selection_changer_.reset();
  timer_callback_.reset();
  text_box_helper_.reset();
  paragraph_buffer_.reset();
}

void DWordModelBase::SetSessionPrefix(uint32_t number) {
  std::snprintf(session_prefix_, sizeof(session_prefix_), "%u", number);
}

QRESULT DWordModelBase::Setup() {
  selection_.reset(new (std::nothrow) DSelectionList());
  if (selection_ == nullptr) return modelErrOutOfMemory;
  // The change message and the paragraph buffer are kept if they already exist, while the
  // selection list and the three helpers are made anew. Load runs this before it looks at the
  // file.
  if (change_message_ == nullptr) change_message_ = new (std::nothrow) DDataChangeMessage();
  if (change_message_ == nullptr) return modelErrOutOfMemory;
  selection_changer_.reset(new (std::nothrow) DWordModelSelectionChanger(this));
  timer_callback_.reset(new (std::nothrow) DWordModelTimerManagerCallback(this));
  text_box_helper_.reset(new (std::nothrow) DWordModelTextBoxHelper(this));
  if (selection_changer_ == nullptr || timer_callback_ == nullptr || text_box_helper_ == nullptr) {
    return modelErrOutOfMemory;
  }
  if (paragraph_buffer_ == nullptr) paragraph_buffer_.reset(new (std::nothrow) PapRecord());
  if (paragraph_buffer_ == nullptr) return modelErrOutOfMemory;
  // The word search is idle.
  word_search_[0] = 3;
  word_search_[1] = 3;
  word_search_[2] = word_search_[3] = word_search_[4] = 0;
  return CreateDataObjects();
}

QRESULT DWordModelBase::Load(VFile* file, IPlatformModelExtender* platform, uint32_t,
                             uint32_t quiet, const uint32_t* initial_selection, uint32_t* flags,
                             uint32_t check_value) {
  // Opens the document in stages: helpers, file and protection checks, session files, document
  // objects, first selection, and last the open state. Each stage runs only if those before it
  // succeeded. A null flags is replaced by a local word, so the later tests need no null check.
  if (loaded_) return modelErrAlreadyLoaded;
  uint32_t own_flags = 0;
  if (flags == nullptr) flags = &own_flags;
  platform_ = platform;
  registry_ = platform != nullptr ? platform->GetListenerRegistry() : nullptr;
  timers_ = platform != nullptr ? platform->GetTimerManager() : nullptr;
  if (platform_ == nullptr || registry_ == nullptr) return modelErrOutOfMemory;

  QRESULT result = Setup();
  // Set even when Setup failed, so a second call is refused. The returns above, for a missing
  // platform or registry, come before it and leave the model free to try again.
  loaded_ = 1;
  if (result == kOk && file == nullptr) result = generalErrInvalidParameter;
  if (result == kOk) {
    // The model works through a VFile of its own that takes its path from the caller's.
    document_file_.reset(new (std::nothrow) VFile());
    result = document_file_ == nullptr ? modelErrOutOfMemory : document_file_->SetPathFrom(*file);
  }
  if (result == kOk) result = CheckFile(document_file_.get(), check_value);
  if (result == kOk) result = CheckProtection(&protection_);
  if (result == kOk) result = CheckOpenProtection(protection_, flags, quiet);
  // No session file has been opened by this call yet, so forgetting the session prefix and
  // checksum is all the clearing up done here.
  if (result != kOk) {
    ClearSessionPrefix();
    checksum_ = 0;
    return result;
  }

  uint32_t resume = 0;
  uint32_t fresh = 0;
  result = OpenDocumentFile(&resume, flags, &fresh);
  // OpenDocumentFile can change the flags. After a recovery neither the document objects nor the
  // open state are set up here, and Open shows a message instead.
  if (result == kOk && (*flags & kOpenFlagRecovered) == 0) result = InitDocument(resume, fresh);
  if (result == kOk) {
    change_message_->Reset();
    CheckFreeStorage();
  }
  // Only a fresh session gets its first selection here: words 2 and 3 of initial_selection are the
  // anchor and active ends, and without them it is a caret at 0.
  if (result == kOk && fresh) {
    const uint32_t anchor = initial_selection != nullptr ? initial_selection[2] : 0;
    const uint32_t active = initial_selection != nullptr ? initial_selection[3] : 0;
    result = selection_->Add(anchor, active);
  }
  // Marking the session open comes last, so a failure in an earlier stage leaves the stored state
  // without this mark.
  if (result == kOk && (*flags & kOpenFlagRecovered) == 0) {
    DWordState* state = GetWordState();
    if (state != nullptr) result = state->SetState(kStateOpen);
  }
  // A fresh session that could not be built leaves no files behind.
  if (result != kOk && fresh) Close();
  return result;
}

QRESULT DWordModelBase::CheckOpenProtection(uint32_t protection, uint32_t* flags, uint32_t quiet) {
  if (protection & kProtectionPassword) {
    *flags |= kOpenFlagPassword;
    QRESULT result = RequestPassword();
    if (result != kOk) return result;
  }
  // The write-reservation notice is left out in quiet mode and when resuming. If it is shown, its
  // result decides whether opening goes on.
  if ((protection & kProtectionWriteReservation) && quiet == 0 &&
      (*flags & kOpenFlagResuming) == 0) {
    return ShowResourceMessage(kMessageWriteReservation);
  }
  return kOk;
}

// Asks the listeners on the password channel until one gives a password that verifies, one
// cancels, or nobody answers. There is no limit on the number of tries.
QRESULT DWordModelBase::RequestPassword() {
  DPasswordMessage* message = new (std::nothrow) DPasswordMessage();
  if (message == nullptr) return modelErrPasswordRequest;
  QRESULT result = message->Init();
  if (result != kOk) {
    message->Release();
    return result;
  }
  message->retry = 0;
  // Both reply flags are cleared before each broadcast, or a reply from the round before would
  // count again. Cancelling wins over an answer given in the same round.
  for (;;) {
    *message->answered = 0;
    *message->cancelled = 0;
    result = registry_->Broadcast(kPasswordChannel, message);
    if (result != kOk) break;
    if (*message->cancelled) {
      result = modelErrPasswordCancelled;
      break;
    }
    if (!*message->answered) {
      result = modelErrPasswordUnanswered;
      break;
    }
    // Leaves with result still kOk. Otherwise retry tells the listeners that the last password did
    // not match.
    if (VerifyPassword(*message->password) != 0) break;
    message->retry = 1;
  }
  message->Release();
  return result;
}

QRESULT DWordModelBase::InitDocument(uint32_t resume_edit_count, uint32_t fresh) {
  IFib* fib = nullptr;
  QRESULT result = ReadFileInfo(&fib, 0);
  if (result != kOk) return result;
  if (fib == nullptr) return generalErrNULLPointer;
  story_map_.reset(new (std::nothrow) DStoryMap(fib));
  if (story_map_ == nullptr) return modelErrOutOfMemory;
  result = CreateJournals(resume_edit_count, fresh);
  if (result == kOk) result = RegisterListeners();
  if (result == kOk) result = CreateStoredObjects(resume_edit_count, fresh);
  if (result != kOk) return result;
  // CreateJournals must have made change_journal_ when it succeeds, as there is no null test here.
  // The counter is attached before the record objects are created.
  change_journal_->SetEditCounter(GetWordState());
  return CreateRecordObjects(resume_edit_count, fresh);
}

QRESULT DWordModelBase::Open(VFile* file, IPlatformModelExtender* platform,
                             const DSessionRecord* session, DViewPositionTable* views,
                             uint32_t mode) {
  // Resumes a suspended session. Session files that are not there are no error: the user is told,
  // and Load then runs with an empty prefix.
  if (session == nullptr || platform == nullptr) return generalErrInvalidParameter;
  uint32_t flags = kOpenFlagResuming;
  if (mode == kOpenRecover) flags |= kOpenFlagRecover;
  if (mode == kOpenDiscard) flags |= kOpenFlagDiscard;
  SetSessionPrefix(session->number);
  checksum_ = session->checksum;
  char asked[kSessionPrefixSize];
  // Load may clear or change session_prefix_, so the name asked for is kept for putting the state
  // back and for the comparison before the views are read.
  std::memcpy(asked, session_prefix_, sizeof(asked));

  uint32_t present = 0;
  QRESULT result = OpenSessionFiles(platform, &present);
  if (result != kOk) return result;
  uint16_t found = 0;
  bool state_read = false;
  if (present) {
    result = word::ReadSavedState(session_prefix_, platform, &found, nullptr);
    if (result != kOk) return result;
    state_read = true;
    // Both tests look at the state as read, so one call moves it one step: suspended to resuming,
    // or resuming to open. Load marks the session open when it succeeds.
    if (found == kStateResuming) {
      result = word::WriteSavedState(session_prefix_, platform, kStateOpen);
    }
    if (found == kStateSuspended) {
      result = word::WriteSavedState(session_prefix_, platform, kStateResuming);
    }
    if (result != kOk) return result;
  } else {
    IResourceManager* resources = platform->GetResourceManager();
    if (resources != nullptr) resources->ShowMessage(kMessageSessionFilesMissing, nullptr);
    ClearSessionPrefix();
    checksum_ = 0;
  }

  result = Load(file, platform, 0, 0, nullptr, &flags, 0);
  // These two refusals put back the state found, so a suspended session is suspended again for the
  // next attempt. Without state_read, found would hold no real state.
  if ((result == modelErrUnsavedEdits || result == modelErrChangedDocument) && state_read) {
    word::WriteSavedState(asked, platform, found);
  }
  if (result != kOk) return result;
  if (flags & kOpenFlagSaveAfterOpen) {
    result = Save(0, 0);
    if (result != kOk) return result;
  }
  // Window positions belong to the session asked for, so they are read only if the model still
  // runs under that same, nonempty prefix.
  if (views != nullptr && session_prefix_[0] != 0 && std::strcmp(session_prefix_, asked) == 0) {
    DWordState* state = GetWordState();
    if (state != nullptr) {
      result = state->ReadViewPositionTable(views);
      if (result != kOk) return result;
    }
  }
  if (flags & kOpenFlagRecovered) return ShowResourceMessage(kMessageRecovered);
  return kOk;
}

QRESULT DWordModelBase::ShowResourceMessage(uint32_t number) {
  IResourceManager* resources = platform_ != nullptr ? platform_->GetResourceManager() : nullptr;
  // Having no resource manager is not an error; the message is skipped.
  if (resources == nullptr) return kOk;
  return resources->ShowMessage(number, nullptr);
}

QRESULT DWordModelBase::SetFile(VFile* file) {
  if (file == nullptr) return generalErrInvalidParameter;
  if (document_file_ == nullptr) document_file_.reset(new (std::nothrow) VFile());
  if (document_file_ == nullptr) return modelErrOutOfMemory;
  return document_file_->SetPathFrom(*file);
}

QRESULT DWordModelBase::SetComposing(uint32_t flag) {
  composing_ = flag != 0;
  return kOk;
}

// ---- Table edits of the format models.

QRESULT DWordModelBase::FinishTableEdit(uint32_t count, const DSelectionPair* pairs) {
  // Closes what BeginTableEdit opened: selects the given pairs, records that selection for redo,
  // posts the change and ends it.
  QRESULT result = SetSelection(count, pairs, 0);
  DSelectionJournal* redo = GetSelectionJournal(1);
  if (result == kOk && redo != nullptr) result = redo->Record(kNotSet);
  DDataChangeMessage* message = GetChangeMessage();
  if (message != nullptr) {
    message->edit_kind = kEditTable;
    message->flags |= kChangeWidenStart | kChangeWidenEnd;
  }
  QRESULT posted = kOk;
  if (result == kOk) posted = PostDataChange();
  // The change is ended even when the selection or the redo record failed, so it does not stay
  // open. The first error is reported in the order selection or redo, ending, posting.
  const QRESULT ended = EndChange();
  if (result != kOk) return result;
  return ended != kOk ? ended : posted;
}

QRESULT DWordModelBase::BeginTableEdit(uint32_t position) {
  QRESULT result = BeginChange(kEditTable, 1);
  DSelectionJournal* undo = GetSelectionJournal(0);
  // The selection is recorded before the edit touches it, as the counterpart of the redo record
  // made in FinishTableEdit.
  if (result == kOk && undo != nullptr) result = undo->Record(kNotSet);
  if (result != kOk) return result;
  // An empty range, with both ends at the same story position, marks where the edit begins.
  const DSelectionPair at{ToStory(position), ToStory(position)};
  NoteSelectionRange(&at, true);
  return kOk;
}

QRESULT DWordModelBase::FindRowTemplate(bool after, uint32_t* depth_out, uint32_t* count_out, uint32_t* start_out,
                                        uint32_t* end_out, std::vector<uint32_t>* marks) {
  *depth_out = 0;
  // Success with a depth of 0 means there is no row to copy. The count, start and end are then not
  // written, so callers must test the depth first.
  marks->clear();
  DLvc* cache = GetLevelCache();
  if (cache == nullptr) return generalErrNotInitialized;
  uint32_t available = 0;
  QRESULT result = IsCommandAvailable(kCommandInsideTable, &available);
  if (result != kOk || !available) return result;
  DSelectionList* selection = GetSelectionList();
  result = SelectStory(selection->GetStory());
  DSelectionPair bounds{0, 0};
  if (result == kOk) result = selection->GetBounds(&bounds);
  if (result != kOk) return result;
  // The active end may lie before the anchor, so the two are put in order before the rows are
  // walked.
  const uint32_t start = ToDocument(std::min(bounds.anchor, bounds.active));
  const uint32_t end = ToDocument(std::max(bounds.anchor, bounds.active));
  uint32_t depth = 0;
  result = ClassifyTableSelection(start, end, nullptr, &depth, nullptr);
  if (result != kOk) return result;
  if (depth == 0) {
    // A caret on a row's end mark: the depth of its paragraph.
    uint32_t index = 0;
    DLvcElement element{};
    result = cache->FindIndex(start, &index);
    if (result == kOk) result = cache->GetElement(index, &element);
    if (result != kOk) return result;
    depth = element.level;
  }
  if (depth == 0) return kOk;
  // The selected rows, row by row from the selection's start up to the row holding its end.
  const uint32_t last_position = end > start ? end - 1 : start;
  uint32_t count = 0;
  uint32_t template_start = 0;
  uint32_t template_end = 0;
  // The end is exclusive. With rows 5 to 12 and 12 to 20 and a selection from 10 to 20, the last
  // position is 19: the walk counts both rows and stops at the second, whose end, 20, lies past
  // 19.
  for (uint32_t position = start;;) {
    uint32_t row_start = 0;
    uint32_t row_end = 0;
    result = GetRowProperties(position, depth, &row_start, &row_end, nullptr);
    if (result != kOk) return result;
    // A row that does not reach past position would keep the loop from moving on.
    if (row_end <= position) return modelErrNotInTable;
    // Without after, the first row stays the template; with it, each row replaces the one before,
    // so the last one remains. In the example above that is 5 to 12 or 12 to 20.
    if (count == 0 || after) {
      template_start = row_start;
      template_end = row_end;
    }
    ++count;
    if (row_end > last_position) break;
    position = row_end;
  }
  // The template's cell marks, then its row mark (the last mark of the row); a row whose
  // paragraphs do not make up whole cells is refused.
  for (uint32_t position = template_start; position < template_end;) {
    // For a row from 12 to 20 with cells ending at 15 and 19, the marks are 14 and 18, then 19 for
    // the row itself.
    if (position + 1 == template_end) {
      marks->push_back(position);  // the row mark
      break;
    }
    uint32_t cell_end = 0;
    result = GetCellRange(position, depth, nullptr, &cell_end);
    if (result != kOk) return result;
    // Refuses a cell that makes no progress or runs past the row's end.
    if (cell_end <= position || cell_end > template_end) return modelErrNotInTable;
    marks->push_back(cell_end - 1);
    position = cell_end;
  }
  // The outputs are written only after this test, so the depth is still 0 on every failure, though
  // marks may be partly filled.
  if (marks->empty() || marks->back() != template_end - 1) return modelErrNotInTable;
  *depth_out = depth;
  *count_out = count;
  *start_out = template_start;
  *end_out = template_end;
  return kOk;
}


QRESULT DWordModelBase::FindNewTablePlace(uint32_t* rows, uint32_t* columns, uint32_t* offered, uint32_t* position,
                                          uint32_t* paragraph_start, DLvcElement* paragraph) {
  *offered = 0;
  // Success with offered at 0 means that no table can be inserted here; rows, columns and the
  // other outputs are then left alone.
  DLvc* cache = GetLevelCache();
  if (cache == nullptr) return generalErrNotInitialized;
  QRESULT result = IsCommandAvailable(kCommandOutsideTable, offered);
  if (result != kOk || !*offered) return result;
  *rows = std::max(*rows, 1u);
  *columns = std::min(std::max(*columns, 1u), kMaxNewTableColumns);
  // Rows and columns are now at least 1, and columns at most kMaxNewTableColumns, so a request for
  // 0 by 0 becomes 1 by 1.
  DSelectionList* selection = GetSelectionList();
  result = SelectStory(selection->GetStory());
  DSelectionPair pair{0, 0};
  // Only the first selection pair counts, and the place is its anchor, even when the active end
  // comes earlier.
  if (result == kOk) result = selection->GetAt(0, &pair, 1);
  if (result != kOk) return result;
  *position = ToDocument(pair.anchor);
  uint32_t index = 0;
  result = cache->FindIndex(*position, &index);
  if (result == kOk) result = cache->GetAt(index, paragraph_start, nullptr, nullptr);
  if (result == kOk) result = cache->GetElement(index, paragraph);
  return result;
}

}  // namespace word
