// Result codes of the file family vfileErr (module 0x01).
#pragma once

#include "common/ResultCode.h"

// Numbers the failures a VFile can report: the codes share the prefix 0x073701, and the low byte
// tells them apart, with 0xFF for the unknown failure.
enum : QRESULT {
  vfileErrInitError = 0x07370101,
  vfileErrMemoryError = 0x07370102,
  vfileErrFileNotFound = 0x07370103,
  vfileErrEOF = 0x07370104,
  vfileErrInvalidOpenMode = 0x07370105,
  vfileErrInvalidSeekMode = 0x07370106,
  vfileErrOutOfStorageSpace = 0x07370107,
  vfileErrReadOnly = 0x07370108,
  vfileErrCantCreateFile = 0x07370109,
  vfileErrFileAlreadyOpen = 0x0737010A,
  vfileErrFileAccesDenied = 0x0737010B,
  vfileErrUnknown = 0x073701FF,
};
