/*
 * Runs a document session over real files for the store tests: table stream, change journal and
 * edit counts are opened together and wired into one context and one messenger. BeginChange and
 * EndChange bracket a user action, NextChange splits it into further records, and the Note methods
 * tell both the journal and the story map of text edits. Undo and Redo walk the journal record by
 * record, pass each step to the data objects and then correct the story length. TestState is both
 * the last data object and the journal's edit counter.
 */
#include "word/model/tests/StoreSession.h"

#include <new>

#include "common/VFile.h"
#include "word/model/SessionFiles.h"

namespace word {
namespace testsupport {

QRESULT TestState::Open(IPlatformModelExtender* platform, const char* prefix, uint8_t fresh) {
  platform_ = platform;
  file_.reset(new VFile());
  QRESULT result = OpenSessionTempFile(platform, file_.get(), "SavedState.qrn", prefix, fresh);
  uint8_t open = 0;
  file_->IsOpen(&open);
  // The first open can succeed and still leave no open file; a new one is then made, so that Flush
  // has somewhere to write.
  if (result == kOk && !open) result = OpenSessionTempFile(platform, file_.get(), "SavedState.qrn", prefix, 1);
  if (result != kOk) return result;
  uint32_t size = 0;
  file_->GetSize(&size);
  // 14 bytes are the version (4), the state word (2) and two counts (4 each). A shorter file
  // leaves the members as they were.
  if (!fresh && size >= 14) {
    file_->SeekTo(4);
    file_->ReadUInt16(&state);
    file_->ReadUInt32(&current);
    file_->ReadUInt32(&maximum);
  }
  return kOk;
}

// The two outputs are written only after the file proves open and long enough, so a false return
// leaves them untouched.
bool TestState::ReadCounts(IPlatformModelExtender* platform, const char* prefix, uint32_t* current,
                           uint32_t* maximum) {
  VFile file;
  if (OpenSessionTempFile(platform, &file, "SavedState.qrn", prefix, 0) != kOk) return false;
  uint8_t open = 0;
  file.IsOpen(&open);
  uint32_t size = 0;
  file.GetSize(&size);
  if (!open || size < 14) return false;
  uint16_t state = 0;
  file.SeekTo(4);
  file.ReadUInt16(&state);
  file.ReadUInt32(current);
  file.ReadUInt32(maximum);
  file.Close();
  return true;
}

QRESULT TestState::CloseStorage(uint8_t delete_files) {
  return CloseSessionTempFile(platform_, file_.get(), delete_files);
}

// Writes 18 bytes from the start: version 1, state word, both counts and a closing zero. The first
// error skips the remaining steps and is returned; before Open there is no file and nothing to do.
QRESULT TestState::Flush() {
  if (file_ == nullptr) return kOk;
  QRESULT result = file_->SetBufferSize(1024);
  if (result == kOk) result = file_->SeekTo(0);
  if (result == kOk) result = file_->WriteUInt32(1);
  if (result == kOk) result = file_->WriteUInt16(state);
  if (result == kOk) result = file_->WriteUInt32(current);
  if (result == kOk) result = file_->WriteUInt32(maximum);
  if (result == kOk) result = file_->WriteUInt32(0);
  if (result == kOk) result = file_->SetBufferSize(0);
  return result;
}

QRESULT TestState::OnChangeEnd() {
  // A new change after an undo drops the changes that could be redone: with current 3 and maximum
  // 5, maximum falls to 3 and both then become 4.
  if (current != maximum) maximum = current;
  ++current;
  ++maximum;
  return kOk;
}

QRESULT TestState::Undo() {
  if (current != 0) --current;
  return kOk;
}

QRESULT TestState::Redo() {
  if (current < maximum) ++current;
  return kOk;
}

StoreSession::StoreSession(const std::filesystem::path& application_data, const TestFib& given,
                           const std::vector<uint8_t>& table, const char* session_prefix,
                           uint8_t fresh, uint32_t resume_edit_number, int copy_table)
    : binding(application_data), fib(given), prefix(session_prefix) {
  // A negative copy_table follows fresh. Passing fresh 0 with copy_table 1 keeps the journal and
  // counts but writes the table anew, as a recovery needs.
  bool copy = copy_table < 0 ? fresh != 0 : copy_table != 0;
  stream = new DStream();
  VFile* file = stream->GetFile();
  status_ = OpenSessionTempFile(&binding, file, "Table.qrn", prefix.c_str(), copy ? 1 : 0);
  uint8_t open = 0;
  file->IsOpen(&open);
  if (status_ == kOk && !open) status_ = OpenSessionTempFile(&binding, file, "Table.qrn", prefix.c_str(), 1);
  if (status_ == kOk && copy && !table.empty()) {
    status_ = file->Write(static_cast<uint32_t>(table.size()), table.data(), nullptr);
  }
  story_map.reset(new DStoryMap(&fib));
  // After a failure the later files are not opened, but the wiring below still runs, so a test
  // must look at status() first.
  if (status_ == kOk) {
    status_ = change_journal.Open(story_map.get(), &binding, prefix.c_str(), resume_edit_number, fresh);
  }
  change_journal.SetEditCounter(&state);
  if (status_ == kOk) status_ = state.Open(&binding, prefix.c_str(), fresh);
  DListenerRegistry* registry = binding.GetListenerRegistry();
  registry->Add(kStoreChannel, &fib);
  registry->Add(kStoreChannel, &messenger_);
  registry->Add(kModelChannel, &messenger_);
  // The context holds pointers into this object, including the characters of prefix, so the
  // session must stay in place and prefix must not change while the context is in use.
  context.fib = &fib;
  context.registry = registry;
  context.story_map = story_map.get();
  context.change_journal = &change_journal;
  context.platform = &binding;
  context.table_stream = stream;
  context.session_prefix = prefix.c_str();
  context.resume_edit_number = resume_edit_number;
  context.change_message = &change_message;
  context.fresh = fresh;
  SetObjects({});
}

// The objects are taken off the messenger before the files close. Closing with 0 asks for the
// files to be kept, which lets a later session with fresh 0 reopen them.
StoreSession::~StoreSession() {
  messenger_.SetObjects(nullptr, 0);
  change_journal.Close(0);
  state.CloseStorage(0);
  stream->Release();
}

void StoreSession::SetObjects(std::vector<DDataObject*> objects) {
  objects_ = std::move(objects);
  // The counter goes last, so objects() returns one element more than the caller passed.
  objects_.push_back(&state);
  messenger_.SetObjects(objects_.data(), static_cast<uint32_t>(objects_.size()));
}

QRESULT StoreSession::BeginChange(uint32_t kind, uint32_t story) {
  story_map->SetStory(story, nullptr);
  QRESULT result = messenger_.StartChangeAll();
  change_journal.BeginGroup();
  change_journal.SetKind(kind);
  return result;
}

// The journal group is closed first; if that fails, the data objects are not told that the change
// ended.
QRESULT StoreSession::EndChange() {
  QRESULT result = change_journal.EndGroup();
  if (result == kOk) result = messenger_.EndChangeAll();
  return result;
}

// Writes the record without ending the group, so Undo, which runs back to the record marked as
// group begin, takes all changes of the action together.
QRESULT StoreSession::NextChange(uint32_t kind) {
  QRESULT result = change_journal.WriteRecord();
  if (result == kOk) result = messenger_.EndChangeAll();
  if (result == kOk) result = messenger_.StartChangeAll();
  change_journal.BeginRecord();
  change_journal.SetKind(kind);
  return result;
}

void StoreSession::NoteInserted(uint32_t position, uint32_t count) {
  change_journal.AddInserted(position, count);
  story_map->AddToStoryLength(static_cast<int32_t>(count));
}

// The range is half open: first 10 and last 14 shorten the story by 4.
void StoreSession::NoteDeleted(uint32_t first, uint32_t last) {
  change_journal.AddDeleted(first, last);
  story_map->AddToStoryLength(-static_cast<int32_t>(last - first));
}

// Reads records backwards from the journal's position until the one that began the group, so one
// call reverses a whole user action.
QRESULT StoreSession::Undo() {
  change_journal.ResetRecord();
  QRESULT result = kOk;
  for (int guard = 0; guard < 1000 && result == kOk; ++guard) {
    uint32_t before = 0;
    change_journal.GetFile()->GetPosition(&before);
    // Less than one record before the position means nothing is left to undo; this ends the loop
    // with kOk.
    if (before < kChangeRecordSize) break;
    result = change_journal.ReadPrevious();
    if (result != kOk) break;
    const DChangeRecord& record = change_journal.GetRecord();
    story_map->SetStory(record.story, nullptr);
    result = messenger_.UndoAll();
    if (result != kOk) break;
    // The length is corrected after the objects have undone the record, so they still see the
    // length from before. A record with 5 inserted and 2 deleted changes it by -3; kinds 1 and 4
    // and records without a start leave it alone.
    if (record.kind != 1 && record.kind != 4 && record.start != kNoStart) {
      story_map->AddToStoryLength(static_cast<int32_t>(int64_t{record.deleted} - record.inserted));
    }
    if (record.flags & kChangeGroupBegin) break;
  }
  change_journal.ResetRecord();
  return result;
}

QRESULT StoreSession::Redo() {
  change_journal.ResetRecord();
  QRESULT result = kOk;
  for (int guard = 0; guard < 1000 && result == kOk; ++guard) {
    // The counts limit redo as well as the journal: once current reaches maximum, no further
    // record is read.
    if (state.current >= state.maximum) break;
    uint32_t before = 0;
    change_journal.GetFile()->GetPosition(&before);
    result = change_journal.ReadNext();
    uint32_t after = 0;
    change_journal.GetFile()->GetPosition(&after);
    // A position that did not move means ReadNext found no record, which ends the redo without an
    // error.
    if (result != kOk || after == before) break;
    const DChangeRecord& record = change_journal.GetRecord();
    story_map->SetStory(record.story, nullptr);
    result = messenger_.RedoAll();
    if (result != kOk) break;
    if (record.kind != 1 && record.kind != 4 && record.start != kNoStart) {
      story_map->AddToStoryLength(static_cast<int32_t>(int64_t{record.inserted} - record.deleted));
    }
    if (record.flags & kChangeGroupEnd) break;
  }
  change_journal.ResetRecord();
  return result;
}

QRESULT StoreSession::FlushAllFiles() {
  QRESULT result = change_journal.FlushFile();
  if (result == kOk) result = messenger_.FlushAllFiles();
  return result;
}

// Moves the stream's file position, so code that reads or writes the stream afterwards has to seek
// first.
std::vector<uint8_t> StoreSession::StreamBytes() {
  VFile* file = stream->GetFile();
  uint32_t size = 0;
  file->GetSize(&size);
  std::vector<uint8_t> bytes(size);
  file->SeekTo(0);
  if (size != 0) file->Read(size, bytes.data(), nullptr);
  return bytes;
}

std::vector<uint8_t> StoreSession::TableBytes(uint32_t kind) {
  std::vector<uint8_t> all = StreamBytes();
  uint32_t fc = fib.GetFc(kind);
  uint32_t lcb = fib.GetLcb(kind);
  // A table reaching past the stream's end gives three 0xFF bytes, so a comparison fails visibly
  // instead of reading out of range. The sum is taken in 64 bits and cannot wrap.
  if (uint64_t{fc} + lcb > all.size()) return {0xFF, 0xFF, 0xFF};
  return std::vector<uint8_t>(all.begin() + fc, all.begin() + fc + lcb);
}

}  // namespace testsupport
}  // namespace word
