// Result codes of the presentation program: the platform binding (0x073728xx), the resources
// (0x073729xx), the views (0x07372Axx) and both document models (0x07372Cxx).
#pragma once

#include "common/ResultCode.h"

namespace slides {

enum : QRESULT {
  lnPlatformExtenderErrMemoryError = 0x07372801,
  lnPlatformExtenderErrInvalidParam = 0x07372802,
  lnResourcesErrMemoryError = 0x07372901,
  lnResourcesErrInvalidParam = 0x07372902,
  lnViewErrMemoryError = 0x07372A01,
  lnViewErrInvalidParam = 0x07372A02,

  lndmErrFileNotRecognized = 0x07372C01,
  lndmErrInvalidFontIndex = 0x07372C03,
  lndmErrInvalidPictureIndex = 0x07372C04,
  lndmErrInvalidStyleIndex = 0x07372C05,
  lndmErrInvalidTextBlockIndex = 0x07372C06,
  lndmErrSlideNotFound = 0x07372C07,
  lndmErrTextBlockNotFound = 0x07372C08,
  lndmErrBadContainerLength = 0x07372C09,
  lndmErrInvalidTextLength = 0x07372C0A,
  lndmErrNoSlidePersistInfo = 0x07372C0B,
  lndmErrCorruptPersistDirectory = 0x07372C0C,
  lndmErrUnsupportedSelectionType = 0x07372C0D,
  lndmErrUnsupportedAttributeFlags = 0x07372C0E,
  lndmErrNoTrackedRecord = 0x07372C0F,
  lndmErrInvalidChangeData = 0x07372C10,
  lndmErrSelectionOutOfRange = 0x07372C11,
  lndmErrNoteNotFound = 0x07372C12,
  lndmErrNoNotePersistInfo = 0x07372C13,
  lndmErrPasswordProtected = 0x07372C15,
  lndmErrLowStorageCannotSave = 0x07372C16,
  lndmErrWorkingFileIsTooNew = 0x07372C17,
  lndmErrXmlRelationshipNotFound = 0x07372C19,
  lndmErrNoAutoAdvance = 0x07372C2D,      // unnamed: the slide does not advance by itself
  lndmErrSavedStateVersion = 0x07372CF6,  // unnamed: a store of another version reopened
  lndmErrNotImplemented = 0x07372CF8,
  lndmErrBufferTooSmall = 0x07372CFC,
  lndmErrNULLPointer = 0x07372CFD,
  lndmErrMemoryError = 0x07372CFE,
};

}  // namespace slides
