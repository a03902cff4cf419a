// Result codes of the binary Word 97-2003 model (module 0x03, family 0x073703xx).
#pragma once
#include "word/model/ModelErrors.h"

namespace word {

enum : QRESULT {
  docErrNotSupported = 0x07370301,      // not a Word 97-2003 document
  docErrPasswordCancelled = 0x07370302,
  docErrBadPieceTable = 0x07370303,
  docErrNoPiece = 0x07370304,           // no piece at a position or index
  docErrUnsavedSame = 0x0737032E,       // unsaved edits of this document: recover or discard
  docErrUnsavedChanged = 0x0737032F,    // unsaved edits of a suspended session, file changed
  docErrNoPieceTable = 0x0737032A,
  docErrLowStorage = 0x07370324,        // too little storage for a recovery's copies
  docErrSaveStorageFull = 0x07370327,   // too little storage for a save
  docErrUnsupportedEncryption = 0x07370331,
  docErrTableTooDeep = 0x0737030F,      // a table depth of 256 or more
  docErrOutsideStory = 0x0737030C,      // a position outside the story
  docErrNoEntry = 0x0737030E,           // no entry at a position or index
  docErrAutoText = 0x07370312,
  docErrMasterDocument = 0x07370313,
  docErrVersions = 0x07370314,
  docErrAttachedAutoText = 0x07370315,
  docErrUnsupportedAnchor = 0x07370316,
  docErrNoShape = 0x07370325,           // no shape at an anchor, or a record past its stream
  docErrRefusedWriter = 0x073703FB,     // refused by the FIB's marker word
  docErrOutOfMemory = 0x073703FD,
};

}  // namespace word
