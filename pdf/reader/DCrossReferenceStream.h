// DCrossReferenceStream: one cross-reference stream section: a stream of fixed-width binary
// entries over /Index subsections, and the way into object streams.
#pragma once

#include <cstdint>
#include <vector>

#include "pdf/reader/DStream.h"

namespace pdf {

class DCrossReferenceStream : public DStream {
 public:
  DCrossReferenceStream();
  ~DCrossReferenceStream() override;

  // Binds the section at the body (the "<<") of the stream's indirect object.
  QRESULT Load(IQrnClassFactory* factory, DPDFFileStream* file, DPDFXRefManager* manager,
               DPDFParser* parser, int32_t offset);
  QRESULT GetPrev(int32_t* offset);
  QRESULT GetRoot(IObject** root);
  QRESULT GetID(IObject** id);
  QRESULT GetEncrypt(IObject** encrypt);
  QRESULT LookUpObject(int32_t object_number, int32_t generation, IObject** object,
                       uint8_t decrypt);

 private:
  struct Subsection {
    uint32_t first;
    uint32_t count;
  };

  QRESULT ReadField(int64_t position, uint32_t width, uint32_t* value);

  std::vector<Subsection> subsections_;
  std::vector<uint32_t> widths_;
  uint32_t entry_width_;
};

}  // namespace pdf
