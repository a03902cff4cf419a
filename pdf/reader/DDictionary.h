// DDictionary: a PDF dictionary << ... >>, parsed on first use, its entries sorted by key.
#pragma once

#include <vector>

#include "pdf/reader/DictionaryEntry.h"
#include "pdf/reader/IObject.h"

class IQrnClassFactory;

namespace pdf {

class DPDFFileStream;
class DPDFParser;
class DPDFXRefManager;

class DDictionary : public IObject {
 public:
  DDictionary();
  ~DDictionary() override;
  void Reset() override;
  // Parses the dictionary first when its end is not known yet.
  QRESULT GetEndOffset(int32_t* end) override;

  // Binds the dictionary at its first "<"; it is parsed on first use.
  QRESULT Init(IQrnClassFactory* factory, DPDFFileStream* file, DPDFXRefManager* xref,
               DPDFParser* parser, int32_t position, uint8_t keep, int32_t object_number,
               int32_t generation, uint8_t decrypt);
  QRESULT Parse();

  // The value of a key with references resolved, one reference for the caller; null and
  // result 0 when the key is absent.  The first of several equal keys wins.
  QRESULT Lookup(const char* key, IObject** value, uint8_t decrypt);
  QRESULT GetValueAt(int32_t index, IObject** value, uint8_t decrypt);
  QRESULT GetInt(const char* key, int32_t* value, uint8_t* found);
  QRESULT GetString(const char* key, uint8_t* buffer, uint32_t capacity, uint32_t* length,
                    uint8_t* found);
  // Convenience for the reader's own code: a name value's text, or an unsigned number.
  QRESULT GetUInt(const char* key, uint32_t* value, uint8_t* found);

  // Entries in key order (parsed first when needed).
  QRESULT GetCount(int32_t* count);
  const char* GetKeyAt(int32_t index) const;
  // A kept value as it stands (references unresolved), borrowed; null when not kept.
  IObject* PeekValueAt(int32_t index) const;
  uint8_t IsKeeping() const { return keep_; }
  // Position of a value's text (parsed first when needed), -1 past the entries.
  int32_t GetValueOffset(int32_t index) const {
    return index >= 0 && index < static_cast<int32_t>(entries_.size()) ? entries_[index].value_offset : -1;
  }

  uint8_t GetDecryptFlag() const { return decrypt_; }
  int32_t GetObjectNumber() const { return object_number_; }
  int32_t GetGeneration() const { return generation_; }
  int32_t GetStartOffset() const { return start_offset_; }
  DPDFFileStream* GetFile() const { return file_; }

 protected:
  QRESULT EnsureParsed();
  void ReleaseEntries();

  IQrnClassFactory* factory_;
  DPDFFileStream* file_;
  DPDFXRefManager* xref_;
  DPDFParser* parser_;
  int32_t start_offset_;
  int32_t end_offset_;
  DictionaryEntry scratch_;
  std::vector<DictionaryEntry> entries_;
  uint8_t keep_;
  int32_t object_number_;
  int32_t generation_;
  uint8_t decrypt_;
};

}  // namespace pdf
