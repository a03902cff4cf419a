// Result codes of the text family vstringErr (module 0x06).
#pragma once

#include "common/ResultCode.h"

// Each code carries the prefix 0x073706 and differs in the low byte: 01 to 0C stand for specific
// failures of text conversion and handling, while FF is left for an unknown one.
enum : QRESULT {
  vstringErrMemoryError = 0x07370601,
  vstringErrWrongEncodingUsed = 0x07370602,
  vstringErrUnsupportedMBEncoding = 0x07370603,
  vstringErrWideToMBConversionErr = 0x07370604,
  vstringErrMBToWideConversionErr = 0x07370605,
  vstringErrSizeComputationErr = 0x07370606,
  vstringErrNoCodePageForEncoding = 0x07370607,
  vstringErrNoConversionPath = 0x07370608,
  vstringErrBufferTooSmall = 0x07370609,
  vstringErrInvalidParam = 0x0737060A,
  vstringErrInvalidMBSequence = 0x0737060B,
  vstringErrIncompleteMBSequence = 0x0737060C,
  vstringErrUnknown = 0x073706FF,
};
