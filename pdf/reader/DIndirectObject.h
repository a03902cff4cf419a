// DIndirectObject: N G obj ... endobj: where an indirect object's header, body and end lie.
#pragma once

#include "pdf/reader/IObject.h"

class IQrnClassFactory;

namespace pdf {

class DPDFFileStream;
class DPDFParser;
class DPDFXRefManager;

class DIndirectObject : public IObject {
 public:
  DIndirectObject();
  ~DIndirectObject() override;
  void Reset() override;
  // Finds "endobj" first when the end is not known.
  QRESULT GetEndOffset(int32_t* end) override;

  QRESULT Init(IQrnClassFactory* factory, DPDFFileStream* file, DPDFXRefManager* xref,
               DPDFParser* parser, int32_t header_position);
  QRESULT LocateBody();
  // The first non-white-space character after "obj".
  QRESULT GetBodyOffset(int32_t* body);
  QRESULT FindEnd();
  int32_t GetHeaderOffset() const { return header_offset_; }

 private:
  IQrnClassFactory* factory_;
  DPDFFileStream* file_;
  DPDFXRefManager* xref_;
  DPDFParser* parser_;
  int32_t end_offset_;
  int32_t header_offset_;
  int32_t body_offset_;
};

}  // namespace pdf
