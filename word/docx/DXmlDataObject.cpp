// The part object base: its byte cache, tokenizer and change file.
#include "word/docx/DXmlDataObject.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "common/GeneralErrors.h"
#include "word/docx/DocxErrors.h"
#include "word/model/DStream.h"
#include "word/model/IPlatformModelExtender.h"

namespace word {

// The change log goes before the cache. The members' own destruction order would be the reverse,
// since change_log_ is declared before cache_. The deletion buffer comes from malloc, so it is
// freed here by hand; it is null if nothing was deleted.
DXmlDataObject::~DXmlDataObject() {
  change_log_.reset();
  std::free(deletion_buffer_);
  cache_.reset();
}

// The revision moves on before any early return, so what a reader kept from an earlier copy is out
// of date even when no stream is given. On a first Open without a context or stream, cache_ and
// change_log_ stay null, Ready() is false, and edits, undo and redo return kOk without doing
// anything.
QRESULT DXmlDataObject::Open(const DDataObjectContext* context, uint32_t part_kind) {
  part_kind_ = part_kind;
  ++revision_;
  if (context == nullptr) return kOk;
  IQrnShiftStream* stream = context->part_stream != nullptr
                                ? context->part_stream
                                : static_cast<IQrnShiftStream*>(context->table_stream);
  if (stream == nullptr) return kOk;
  cache_.reset(new (std::nothrow) DByteCache());
  change_log_.reset(new (std::nothrow) DXmlChangeLog());
  if (cache_ == nullptr || change_log_ == nullptr) return docxErrOutOfMemory;
  uint32_t size = 0;
  QRESULT result = stream->GetSize(&size);
  if (result != kOk) return result;
  DListenerRegistry* registry =
      context->platform != nullptr ? context->platform->GetListenerRegistry() : context->registry;
  result = cache_->Init(stream, registry, kNoOwner, 0, size, buffer_size_,
                        fill_percentage_);
  if (result == kOk) result = change_log_->Init(context, part_kind);
  if (result == kOk) result = change_log_->SetBufferSize(DXmlChangeLog::kRecordBufferSize);
  return result;
}

QRESULT DXmlDataObject::CloseStorage(uint8_t delete_files) {
  ++revision_;
  return change_log_ != nullptr ? change_log_->Close(delete_files) : kOk;
}

QRESULT DXmlDataObject::OnChangeStart() {
  return change_log_ != nullptr ? change_log_->BeginStep() : kOk;
}

QRESULT DXmlDataObject::OnChangeEnd() {
  return change_log_ != nullptr ? change_log_->EndStep() : kOk;
}

QRESULT DXmlDataObject::Undo() { return UndoStep(nullptr); }

QRESULT DXmlDataObject::Redo() { return RedoStep(nullptr); }

QRESULT DXmlDataObject::FlushFile() {
  return change_log_ != nullptr ? change_log_->FlushFile() : kOk;
}

QRESULT DXmlDataObject::ClearJournal() {
  return change_log_ != nullptr ? change_log_->Clear() : kOk;
}

QRESULT DXmlDataObject::TruncateJournal() {
  return change_log_ != nullptr ? change_log_->DropRedo() : kOk;
}

QRESULT DXmlDataObject::FlushCache() { return cache_ != nullptr ? cache_->FlushWindow() : kOk; }

QRESULT DXmlDataObject::GetPartSize(uint32_t* size) {
  *size = 0;
  return cache_ != nullptr ? cache_->GetRegionLength(size) : kOk;
}

// The records are written before the bytes change, each no longer than a replay accepts. With
// chunks of 1024, inserting 2500 bytes at 100 logs 1024 at 100, 1024 at 1124 and 452 at 2148.
// Replayed in that order, each piece lands right behind the one before it.
QRESULT DXmlDataObject::InsertBytes(const uint8_t* bytes, uint32_t count) {
  if (!Ready() || count == 0) return kOk;
  if (bytes == nullptr) return generalErrInvalidParameter;
  uint32_t start = cache_->GetPosition();
  uint32_t chunk = std::min(change_log_->GetRecordBufferSize(), kDeletionBufferSize);
  QRESULT result = kOk;
  for (uint32_t done = 0; done < count && result == kOk; done += chunk) {
    uint32_t n = std::min(chunk, count - done);
    result = change_log_->LogInsert(start + done, n, bytes + done);
  }
  ++revision_;
  if (result == kOk) result = cache_->InsertBytes(count, bytes);
  return result;
}

// The range is logged from its tail to its start. With chunks of 1024, deleting 2500 bytes at 100
// logs 1024 at 1576, 1024 at 552 and 452 at 100. A redo in that order never moves bytes still to
// be deleted, and an undo in the reverse order inserts at 100, 552 and 1576, each position being
// valid by then.
QRESULT DXmlDataObject::DeleteBytes(uint32_t count) {
  if (!Ready() || count == 0) return kOk;
  if (deletion_buffer_ == nullptr) {
    deletion_buffer_ = static_cast<uint8_t*>(std::malloc(kDeletionBufferSize));
    if (deletion_buffer_ == nullptr) return docxErrOutOfMemory;
  }
  uint32_t start = cache_->GetPosition();
  uint32_t size = 0;
  QRESULT result = cache_->GetRegionLength(&size);
  if (result != kOk) return result;
  // The deleted bytes are kept for undo: a range past the part's end cannot be.
  if (start > size || count > size - start) return generalErrInvalidParameter;
  uint32_t chunk = std::min(change_log_->GetRecordBufferSize(), kDeletionBufferSize);
  uint32_t end = start + count;
  while (end > start && result == kOk) {
    uint32_t n = std::min(chunk, end - start);
    uint32_t at = end - n;
    uint32_t got = n;
    result = cache_->Seek(0, static_cast<int32_t>(at));
    if (result == kOk) result = cache_->Read(deletion_buffer_, &got);
    // Read may return fewer bytes than asked for. A short chunk would leave an undo record with
    // bytes the part never had, so the deletion stops before the part changes.
    if (result == kOk && got != n) result = generalErrInvalidParameter;
    if (result == kOk) result = change_log_->LogDelete(at, n, deletion_buffer_);
    end = at;
  }
  ++revision_;
  // The reads above moved the cache's cursor, and DeleteBytes works at the cursor, so it has to go
  // back to the start of the range.
  if (result == kOk) result = cache_->Seek(0, static_cast<int32_t>(start));
  if (result == kOk) result = cache_->DeleteBytes(count);
  return result;
}

QRESULT DXmlDataObject::Replay(const DXmlChangeLog::Record* record, bool undo) {
  uint32_t size = 0;
  QRESULT result = cache_->GetRegionLength(&size);
  if (result != kOk) return result;
  // Undo turns the record around: an insertion is undone by deleting and a deletion by inserting
  // its kept bytes, while redo repeats the record as it stands. The type is checked next, because
  // any value other than an insertion would otherwise pass for a deletion.
  bool insert = (record->type == DXmlChangeLog::kRecordInsert) != undo;
  if (record->type != DXmlChangeLog::kRecordInsert && record->type != DXmlChangeLog::kRecordDelete) {
    return generalErrInvalidParameter;
  }
  // A change file that does not match the part's bytes is refused before anything moves.
  if (record->position > size || (insert && record->length > change_log_->GetRecordBufferSize()) ||
      (!insert && record->length > size - record->position)) {
    return generalErrInvalidParameter;
  }
  ++revision_;
  result = cache_->Seek(0, static_cast<int32_t>(record->position));
  if (result != kOk) return result;
  return insert ? cache_->InsertBytes(record->length, record->data)
                : cache_->DeleteBytes(record->length);
}

// Having no step to undo is not an error: the result is kOk and *undone stays false, which is how
// a caller tells it from a step that was replayed. A null record marks the end of the step.
QRESULT DXmlDataObject::UndoStep(bool* undone) {
  if (undone != nullptr) *undone = false;
  if (!Ready()) return kOk;
  bool positioned = false;
  QRESULT result = change_log_->StepBack(&positioned);
  const DXmlChangeLog::Record* record = nullptr;
  while (result == kOk && positioned) {
    result = change_log_->NextRecord(&record);
    if (result != kOk || record == nullptr) break;
    result = Replay(record, true);
  }
  if (undone != nullptr) *undone = result == kOk && positioned;
  return result;
}

QRESULT DXmlDataObject::RedoStep(bool* redone) {
  if (redone != nullptr) *redone = false;
  if (!Ready()) return kOk;
  bool positioned = false;
  QRESULT result = change_log_->StepForward(&positioned);
  const DXmlChangeLog::Record* record = nullptr;
  while (result == kOk && positioned) {
    result = change_log_->NextRecord(&record);
    if (result != kOk || record == nullptr) break;
    result = Replay(record, false);
  }
  if (redone != nullptr) *redone = result == kOk && positioned;
  return result;
}

QRESULT DXmlDataObject::ReadCallback(void* cache, uint32_t count, uint8_t* buffer, uint32_t* read) {
  *read = count;
  return static_cast<DByteCache*>(cache)->Read(buffer, read);
}

// Several cursors may share one cache, so the place is set again before each read and moved on by
// the bytes really read, not by the count asked for.
QRESULT DXmlDataObject::ReadAtCallback(void* context, uint32_t count, uint8_t* buffer,
                                      uint32_t* read) {
  Cursor* cursor = static_cast<Cursor*>(context);
  *read = count;
  QRESULT result = cursor->cache->Seek(0, static_cast<int32_t>(cursor->position));
  if (result == kOk) result = cursor->cache->Read(buffer, read);
  if (result == kOk) cursor->position += *read;
  return result;
}

// The value in the token is bounded by its length and need not end in a zero, hence the extra
// byte. An empty attribute gives an empty string, which differs from the null of a missing one.
// Entities in the value are copied as they stand.
QRESULT DXmlDataObject::CopyAttributeValue(const DXmlToken* token, const char* name, char** text) {
  *text = nullptr;
  const DXmlAttribute* attribute = FindXmlAttributeEntry(token, name);
  if (attribute == nullptr) return kOk;
  char* copy = static_cast<char*>(std::malloc(size_t{attribute->valueLength} + 1));
  if (copy == nullptr) return generalErrMemoryError;
  std::memcpy(copy, attribute->value, attribute->valueLength);
  copy[attribute->valueLength] = 0;
  *text = copy;
  return kOk;
}

// ReadCallback reads wherever the cache's cursor is, so the seek must come before the tokenizer
// starts, and nothing else may move the cursor while this tokenizer is in use.
QRESULT DXmlDataObject::StartReading(uint32_t offset) {
  if (cache_ == nullptr) return generalErrNotInitialized;
  QRESULT result = cache_->Seek(0, static_cast<int32_t>(offset));
  if (result == kOk) result = tokenizer_.Start(ReadCallback, cache_.get());
  return result;
}

}  // namespace word
