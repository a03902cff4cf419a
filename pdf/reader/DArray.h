// DArray: a PDF array [ ... ]: its items kept as objects (page content) or as the positions
// of their text, read anew on each request (the file structure).
#pragma once

#include <vector>

#include "pdf/reader/IObject.h"

class IQrnClassFactory;

namespace pdf {

class DPDFFileStream;
class DPDFParser;
class DPDFXRefManager;

class DArray : public IObject {
 public:
  DArray();
  ~DArray() override;
  void Reset() override;
  QRESULT GetEndOffset(int32_t* end) override;

  // Binds the array at its "[" and reads it at once.
  QRESULT Init(IQrnClassFactory* factory, DPDFFileStream* file, DPDFXRefManager* xref,
               DPDFParser* parser, int32_t position, uint8_t keep, int32_t object_number,
               int32_t generation, uint8_t decrypt);
  QRESULT Parse();
  // The item with references resolved, with one reference for the caller.
  QRESULT GetItem(int32_t index, IObject** item);
  QRESULT SetItem(int32_t index, IObject* item);
  int32_t GetCount() const;
  // A kept item as it stands (references unresolved), borrowed; null when not kept.
  IObject* PeekItem(int32_t index) const;
  int32_t GetStartOffset() const { return start_offset_; }
  // Position of an item's text when items are not kept, else -1.
  int32_t GetItemOffset(int32_t index) const {
    return !keep_ && index >= 0 && index < GetCount() ? offsets_[index] : -1;
  }
  DPDFFileStream* GetFile() const { return file_; }
  uint8_t IsKeeping() const { return keep_; }

 private:
  void ReleaseItems();

  IQrnClassFactory* factory_;
  DPDFFileStream* file_;
  DPDFXRefManager* xref_;
  DPDFParser* parser_;
  int32_t start_offset_;
  int32_t end_offset_;
  std::vector<IObject*> items_;
  std::vector<int32_t> offsets_;
  uint8_t keep_;
  int32_t object_number_;
  int32_t generation_;
  uint8_t decrypt_;
};

}  // namespace pdf
