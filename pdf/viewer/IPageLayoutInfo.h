// IPageLayoutInfo: a page as the viewer laid it out: its extent, the source items read from
// its content and the items laid out for the word-wrap view.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/Utilities.h"
#include "pdf/viewer/PDFPageItems.h"

namespace pdf {

class IPageLayoutInfo {
 public:
  virtual QRESULT GetExtent(QRect* extent) = 0;
  virtual QRESULT GetSourceItem(uint32_t index, DPDFDisplayItem* item) = 0;
  virtual uint32_t GetSourceItemCount() = 0;
  virtual QRESULT GetLaidOutBounds(QRect* bounds) = 0;
  virtual uint32_t GetLaidOutItemCount() = 0;
  virtual QRESULT GetLaidOutItem(uint32_t index, DPDFDisplayItem* item) = 0;
  virtual ~IPageLayoutInfo() = default;
};

}  // namespace pdf
