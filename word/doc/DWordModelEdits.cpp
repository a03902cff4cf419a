// DWordModel: the operations it does not carry yet answer 0x73700FE.
#include "word/doc/DWordModel.h"

#include "word/doc/DPx.h"

namespace word {

#define QRN_DOC_STUB(type, name, parameters) \
  type DWordModel::name parameters { return docErrNotImplemented; }
#include "word/doc/DWordModelEdits.inc"
#undef QRN_DOC_STUB

}  // namespace word
