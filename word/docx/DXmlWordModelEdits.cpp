// DXmlWordModel: the operations it does not carry yet answer 0x73700FE.
#include "common/GeneralErrors.h"
#include "word/docx/DXmlWordModel.h"

namespace word {

#define QRN_DOCX_STUB(type, name, parameters) \
  type DXmlWordModel::name parameters { return generalErrNotImplemented; }
#include "word/docx/DXmlWordModelEdits.inc"
#undef QRN_DOCX_STUB

}  // namespace word
