// Result codes of the general family (module 0x00).
#pragma once

#include "common/ResultCode.h"

// Each failure code is 0x07370000 plus a nonzero low byte, so none can equal the success result 0.
enum : QRESULT {
  generalErrMemoryError = 0x07370001,
  generalErrUnknownProc = 0x07370002,
  generalErrNULLPointer = 0x07370003,
  // Canvas operations also return this for a null required argument, where IsEncryptedPackage
  // returns generalErrNULLPointer.
  generalErrInvalidParameter = 0x07370004,
  generalErrIndexOutOfRange = 0x07370005,
  generalErrBufferTooSmall = 0x07370006,
  generalErrItemNotFound = 0x07370007,
  generalErrItemAlreadyExists = 0x07370008,
  generalErrNotInitialized = 0x07370009,
  generalErrCanceled = 0x0737000A,
  generalErrNotImplemented = 0x073700FE,
  generalErrUnknownError = 0x073700FF,
};
