// DPDFParser: reads one PDF object at a position of a DPDFFileStream, and owns the pool from
// which every object is taken and to which it returns.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

class IQrnClassFactory;

namespace pdf {

class DPDFFileStream;
class DPDFXRefManager;
class IObject;

class DPDFParser {
 public:
  static constexpr int32_t kPoolSize = 120;
  static constexpr int32_t kPurgeCount = 5;
  // Nesting of containers and chains of references deeper than this are refused.
  static constexpr int32_t kMaxDepth = 100;

  DPDFParser();
  ~DPDFParser();
  DPDFParser(const DPDFParser&) = delete;
  DPDFParser& operator=(const DPDFParser&) = delete;

  QRESULT Init(IQrnClassFactory* factory, DPDFXRefManager* xref);
  // The object whose first character is at the position, with one reference for the
  // caller.  No object (white space, or a delimiter that begins none) leaves *object as it
  // was and answers 0.  Keep: containers keep their items; unresolved: references are
  // handed out as references.  The lookahead bytes are those the caller already read there.
  QRESULT ReadObject(int32_t position, DPDFFileStream* file, IObject** object, uint8_t keep,
                     uint8_t unresolved, const uint8_t* lookahead, uint32_t lookahead_count,
                     int32_t object_number, int32_t generation, uint8_t decrypt);
  QRESULT GetObject(int32_t type, IObject** object);
  QRESULT SkipObject(int32_t position, DPDFFileStream* file, int32_t* end);
  void ResetPool();
  void Destroy();
  static IObject* CreateObject(int32_t type);

  IQrnClassFactory* GetFactory() const { return factory_; }
  DPDFXRefManager* GetXRefManager() const { return xref_; }

 private:
  int32_t Purge();
  QRESULT ReadObjectAt(int32_t position, DPDFFileStream* file, IObject** object, uint8_t keep,
                       uint8_t unresolved, int32_t object_number, int32_t generation,
                       uint8_t decrypt);

  IQrnClassFactory* factory_;
  DPDFXRefManager* xref_;
  IObject** pool_;
  int32_t depth_;
};

}  // namespace pdf
