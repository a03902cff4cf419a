// Session files: the session id in decimal followed by a fixed base name, in the platform's
// temporary folder.  A file counts as present when it exists and is not empty (the journal
// also when empty): an emptied file is how a discarded session file looks with a binding that
// keeps its files.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"

class VFile;

namespace slides {

class IPlatformExtender;

constexpr char kPptStreamName[] = "PptStream.qrn";
constexpr char kUserStreamName[] = "UserStream.qrn";
constexpr char kRecordChangesName[] = "RecordChanges.qrn";
constexpr char kSavedStateName[] = "PptSavedState.qrn";
// The complete new document a save into the document file builds before it replaces the file.
constexpr char kSaveCopyName[] = "SaveCopy.qrn";
constexpr uint32_t kTempNameSize = 64;
constexpr uint32_t kPrefixSize = 16;

// prefix + base into the 64-byte buffer (cut to fit); returns the buffer.
char* MakeTempFileName(char* buffer, const char* prefix, const char* base);
QRESULT PlatformSetTempFilePath(IPlatformExtender* platform, VFile* file, const char* name);
// Binds the file and makes it empty; the file is left closed.
QRESULT CreateTempFile(IPlatformExtender* platform, VFile* file, const char* base,
                       const char* prefix);
// Binds the file, with empty set makes it empty first, then opens it read-write; a file that
// does not exist is no error and stays closed.
QRESULT OpenTempFile(IPlatformExtender* platform, VFile* file, const char* base, const char* prefix,
                     uint8_t empty);
// Closes; with discard, empties the file (a binding that keeps session files) or deletes it.
QRESULT CloseTempFile(IPlatformExtender* platform, VFile* file, uint8_t discard);

QRESULT TempFileExists(IPlatformExtender* platform, const char* base, const char* prefix,
                       uint8_t empty_allowed, uint8_t* present);
QRESULT DeleteTempFile(IPlatformExtender* platform, const char* base, const char* prefix);
// Both working copies present; the journal (empty allowed) and the store present.
QRESULT JournalFilesExist(IPlatformExtender* platform, const char* prefix, uint8_t* streams_present,
                          uint8_t* journal_present);
QRESULT DeleteJournalFiles(IPlatformExtender* platform, const char* prefix);
// The store's committed journal length and state, read without opening it for writing.
QRESULT PeekSavedState(IPlatformExtender* platform, const char* prefix, uint32_t* length,
                       uint16_t* state);

}  // namespace slides
