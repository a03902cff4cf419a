// Result codes of the package model's own (the general family's codes are used beside them).
#pragma once

#include "common/ResultCode.h"

enum : QRESULT {
  // A byte buffer, a path stack or an id text cannot be had or grow.
  docxErrOutOfMemory = 0x073703FD,
  // A numbering id the numbering part has no list for, or a list whose XML is not where its
  // index entry says.
  docxErrNoSuchList = 0x073703FC,
  // Run text whose UTF-8 breaks off or starts with a continuation byte (the tokenizer's own
  // code for damaged input).
  docxErrBadText = 4,
  // A position in no run and in no range that has properties of its own.
  docxErrNoRun = 0x073703FE,
  // A main document part without its "w:document" element.
  docxErrNoDocument = 0x07370301,
  // A notes or comments part without its root element, or whose notes do not match their
  // references one for one (a referenced note missing, or one that adds no text).
  docxErrNotesMismatch = 0x07370334,
  // A bookmark start without a name (the code the notes' mismatch shares).
  docxErrBadBookmark = 0x07370334,
};
