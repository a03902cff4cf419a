// Result codes of the PDF reader (module 0x1C).
#pragma once

#include "common/ResultCode.h"

enum : QRESULT {
  pdfErrNoHeader = 0x07371C01,         // no "%PDF-" header, no cross-reference data
  pdfErrSyntax = 0x07371C02,           // syntax or object-kind error
  pdfErrBadXRef = 0x07371C0B,          // bad cross-reference data
  pdfErrExternalStream = 0x07371C0C,   // stream data in an external file (/F)
  pdfErrNoDecoder = 0x07371C0D,        // filter without a decoder
  pdfErrEncryption = 0x07371C0E,       // encryption refused or unsupported
  pdfErrNoLength = 0x07371C11,         // stream without /Length
  pdfErrPasswordCancelled = 0x07371C13,
  pdfErrFontAlert = 0x07371C14,
  pdfErrFontAlert2 = 0x07371C15,
};
