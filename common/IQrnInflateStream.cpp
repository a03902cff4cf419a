// SetRawInflateSource: binds an inflating stream to a source of raw deflate data.
#include "common/IQrnInflateStream.h"

#include "common/GeneralErrors.h"

QRESULT SetRawInflateSource(IQrnInflateStream* inflater, IQrnStream* source) {
  if (inflater == nullptr) return generalErrNULLPointer;
  if (source == nullptr) return generalErrInvalidParameter;
  inflater->ClearHeaderFlag();
  return inflater->SetSource(source);
}
