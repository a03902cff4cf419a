// Result codes of the viewer's controller.
#pragma once

#include "common/ResultCode.h"

enum : QRESULT {
  pdfViewerErrNoDocument = 0x07371D02,
  pdfViewerErrPageOutOfRange = 0x07371D03,
  // The view is at the page's edge in the direction of a scroll.
  pdfViewerErrAtPageEdge = 0x07371D04,
};
