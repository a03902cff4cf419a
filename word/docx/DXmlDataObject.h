// DXmlDataObject: the base of every package part the model keeps as XML (main document, notes,
// comments, their relationships, fonts, styles, numbering).  It reads and changes the part's
// session copy in place through a byte cache, tokenizes it through that cache, and records
// every byte insertion and deletion of an edit in the part's change file for undo and redo.
#pragma once

#include <cstdint>
#include <memory>

#include "common/DXmlTokenizer.h"
#include "word/docx/DXmlChangeLog.h"
#include "word/model/DByteCache.h"
#include "word/model/DDataObject.h"

namespace word {

class DXmlDataObject : public DDataObject {
 public:
  static constexpr uint32_t kDefaultBufferSize = 4096;
  static constexpr uint32_t kDefaultFillPercentage = 90;
  static constexpr uint32_t kDeletionBufferSize = 1024;
  // The byte cache belongs to no FIB entry.
  static constexpr uint32_t kNoOwner = 0x7FFF7FFF;

  DXmlDataObject() = default;
  ~DXmlDataObject() override;

  QRESULT CloseStorage(uint8_t delete_files) override;
  QRESULT OnChangeStart() override;
  QRESULT OnChangeEnd() override;
  QRESULT Undo() override;
  QRESULT Redo() override;
  QRESULT FlushFile() override;
  QRESULT ClearJournal() override;
  QRESULT TruncateJournal() override;
  QRESULT OnShift(uint32_t, int32_t, IQrnShiftStream*) override { return kOk; }

  // The context's stream is the part's session copy; without one nothing is made.
  virtual QRESULT Open(const DDataObjectContext* context, uint32_t part_kind);
  virtual QRESULT UndoStep(bool* undone);
  virtual QRESULT RedoStep(bool* redone);
  // At the byte cache's cursor, recorded in the change file when inside an edit.
  virtual QRESULT InsertBytes(const uint8_t* bytes, uint32_t count);
  virtual QRESULT DeleteBytes(uint32_t count);

  // The tokenizer's read function over a byte cache (the context).
  static QRESULT ReadCallback(void* cache, uint32_t count, uint8_t* buffer, uint32_t* read);
  // A reader that keeps its own place in the part, so that tokenizers over one cache can be
  // interleaved (a style's bases are read in the middle of the style).
  struct Cursor {
    DByteCache* cache;
    uint32_t position;
  };
  static QRESULT ReadAtCallback(void* cursor, uint32_t count, uint8_t* buffer, uint32_t* read);
  // A newly allocated zero-terminated copy of the tag's attribute value (free it with free);
  // a missing attribute gives null and 0, a failed copy 0x7370001.
  static QRESULT CopyAttributeValue(const DXmlToken* token, const char* name, char** text);

  // Puts the cache's cursor at offset and starts the tokenizer there (its token offsets then
  // count from offset).
  QRESULT StartReading(uint32_t offset);
  // The part's size in bytes.
  QRESULT GetPartSize(uint32_t* size);

  uint32_t GetPartKind() const { return part_kind_; }
  DByteCache* GetCache() const { return cache_.get(); }
  DXmlChangeLog* GetChangeLog() const { return change_log_.get(); }
  DXmlTokenizer* GetTokenizer() { return &tokenizer_; }
  // Counts every change of the part's bytes (edits, undo, redo, a new copy): what was read
  // from the part at one revision still holds while the revision is the same.
  uint32_t GetRevision() const { return revision_; }

 protected:
  // The write-back of the parts' Flush: the cache's window into the session copy.
  QRESULT FlushCache();

  uint32_t part_kind_ = 0;
  DXmlTokenizer tokenizer_;
  std::unique_ptr<DXmlChangeLog> change_log_;
  std::unique_ptr<DByteCache> cache_;
  uint32_t buffer_size_ = kDefaultBufferSize;
  uint32_t fill_percentage_ = kDefaultFillPercentage;
  uint8_t* deletion_buffer_ = nullptr;
  uint32_t revision_ = 0;

 private:
  bool Ready() const { return change_log_ != nullptr && cache_ != nullptr; }
  QRESULT Replay(const DXmlChangeLog::Record* record, bool undo);
};

}  // namespace word
