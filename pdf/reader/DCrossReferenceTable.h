// DCrossReferenceTable: one classic "xref" table section with its trailer dictionary; entries
// are found by position when asked for.
#pragma once

#include <cstdint>
#include <vector>

#include "common/ResultCode.h"

class IQrnClassFactory;

namespace pdf {

class DDictionary;
class DPDFFileStream;
class DPDFParser;
class DPDFXRefManager;
class IObject;

class DCrossReferenceTable {
 public:
  DCrossReferenceTable();
  ~DCrossReferenceTable();
  DCrossReferenceTable(const DCrossReferenceTable&) = delete;
  DCrossReferenceTable& operator=(const DCrossReferenceTable&) = delete;

  QRESULT Load(IQrnClassFactory* factory, DPDFFileStream* file, DPDFXRefManager* manager,
               DPDFParser* parser, int32_t offset);
  // -3 when the trailer has no such entry.
  QRESULT GetPrev(int32_t* offset);
  QRESULT GetXRefStm(int32_t* offset);
  QRESULT GetRoot(IObject** root);
  QRESULT GetID(IObject** id);
  QRESULT GetEncrypt(IObject** encrypt);
  // Null with result 0 when the table does not list the object in use with that generation.
  QRESULT LookUpObject(int32_t object_number, int32_t generation, IObject** object,
                       uint8_t decrypt);
  void Destroy();
  DDictionary* GetTrailer() const { return trailer_; }

 private:
  struct Subsection {
    uint32_t first;
    uint32_t count;
    int32_t entries;
    // Every entry is 20 bytes long, so an entry's position can be computed.
    uint8_t uniform;
  };

  QRESULT NextEntry(int32_t entry, int32_t* next);
  QRESULT GetOffsetEntry(const char* key, int32_t* offset);

  IQrnClassFactory* factory_;
  DPDFFileStream* file_;
  DPDFXRefManager* manager_;
  DPDFParser* parser_;
  std::vector<Subsection> subsections_;
  DDictionary* trailer_;
};

}  // namespace pdf
