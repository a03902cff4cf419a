// Result codes of the word processor's own modules: the resource manager (0x073719xx), the
// platform binding (0x07371Axx) and the document controller (0x07370Axx).
#pragma once

#include "common/ResultCode.h"

namespace quillset {

enum : QRESULT {
  kResourceErrMissingArgument = 0x07371902,
  kResourceErrStringNotFound = 0x07371903,
  kBindingErrOutOfMemory = 0x07371A01,
  kBindingErrMissingArgument = 0x07371A02,
  kControllerErrOutOfMemory = 0x07370A01,
  kControllerErrMissingArgument = 0x07370A02,
  kControllerErrOtherSession = 0x07370A03,
  kControllerErrReadOnly = 0x07370A04,
  kControllerErrNewerState = 0x07370A05,
  kControllerErrNoStorage = 0x07370A06,
  // Codes of other modules the program tests for.
  kErrOutOfMemory = 0x07370001,
  kErrNotSupported = 0x07370301,
  kErrLibraryMissing = 0x0737000C,
  kErrNoFactory = 0x07370002,
  kErrBitmapMissing = 0x07370007,
  kErrZipProgram = 0x07370007,  // no zip program registered, or it cannot be started
  kErrNoCanvasManager = 0x07370003,
  kErrNoResourceManager = 0x07370004,
  kErrNoPlaceholderResources = 0x07370902,
  kErrAccessDenied = 0x0737010B,
  kFileErrEndOfFile = 0x07370104,
  kFileErrReadOnly = 0x07370105,
  kModelErrNewerState = 0x07370320,
  kModelErrAskResume = 0x0737032E,
  kModelErrKeepCopy = 0x0737032F,
  kViewErrNothingToClose = 0x0737090A,
  kErrOutsideStory = 0x0737030C,        // a position outside the story
  kErrNoEntryAtSelection = 0x0737030E,  // no entry (paragraph, table row) at a position
};

}  // namespace quillset
