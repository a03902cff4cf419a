// DWordModelBase: the editing operations of IModel (typing, deleting, table deletions,
// formats and indents) and the selection queries they use.
#include "common/GeneralErrors.h"
#include "word/model/DWordModelBase.h"

namespace word {

QRESULT DWordModelBase::GetWordRange(uint32_t, uint32_t, uint32_t, uint32_t*, uint32_t*) {
  return generalErrNotImplemented;
}
QRESULT DWordModelBase::GetCellIndexAt(uint32_t, uint32_t, uint32_t, uint32_t*) {
  return generalErrNotImplemented;
}
QRESULT DWordModelBase::GetPreviousListIndex(uint32_t, DListManagerBase*, uint16_t*) {
  return generalErrNotImplemented;
}
QRESULT DWordModelBase::GetSelectedText(VString*) { return generalErrNotImplemented; }
QRESULT DWordModelBase::GetSelectionCharFormat(uint32_t, DCharFormat*) {
  return generalErrNotImplemented;
}
QRESULT DWordModelBase::GetSelectionParaFormat(uint32_t, DParaFormat*) {
  return generalErrNotImplemented;
}
QRESULT DWordModelBase::GetSelectionListFormat(IListFormat**, uint32_t*, uint32_t*) {
  return generalErrNotImplemented;
}
QRESULT DWordModelBase::GetSelectionListLevels(uint8_t*) { return generalErrNotImplemented; }
QRESULT DWordModelBase::InsertText(const VString*, uint32_t) { return generalErrNotImplemented; }
QRESULT DWordModelBase::DeleteTable() { return generalErrNotImplemented; }
QRESULT DWordModelBase::DeleteTableRows() { return generalErrNotImplemented; }
QRESULT DWordModelBase::ApplyCharFormatToSelection(const DCharFormat&) {
  return generalErrNotImplemented;
}
QRESULT DWordModelBase::ApplyParaFormatToSelection(const DParaFormat&) {
  return generalErrNotImplemented;
}
QRESULT DWordModelBase::ApplyListToSelection(uint32_t, DListManagerBase*, uint32_t) {
  return generalErrNotImplemented;
}
QRESULT DWordModelBase::IncreaseIndent() { return generalErrNotImplemented; }
QRESULT DWordModelBase::DecreaseIndent() { return generalErrNotImplemented; }
QRESULT DWordModelBase::Cut(DCopyOutputs*) { return generalErrNotImplemented; }

}  // namespace word
