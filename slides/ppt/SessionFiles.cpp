/*
 * Names the files of a session and opens, empties, probes and discards them. A VFile is first
 * bound to its name through the platform and only then created, opened or measured; CloseTempFile
 * counts on an earlier call having made that binding. Discarding runs from DeleteJournalFiles
 * through DeleteTempFile to CloseTempFile, where the platform's session kind decides between
 * emptying and deleting. TempFileExists therefore takes a file of size 0 as absent unless told
 * otherwise, and JournalFilesExist builds its two answers on that.
 */
#include "slides/ppt/SessionFiles.h"

#include <cstring>

#include "common/VFile.h"
#include "slides/app/IPlatformExtender.h"
#include "slides/app/LanternsetErrors.h"

namespace slides {

// The n + 1 test keeps room for the terminator, so at most 63 characters are written and a long
// prefix cuts into the base name. A null prefix or base counts as empty. Prefix "17" with
// kUserStreamName gives "17UserStream.qrn".
char* MakeTempFileName(char* buffer, const char* prefix, const char* base) {
  uint32_t n = 0;
  for (const char* p = prefix; p != nullptr && *p != 0 && n + 1 < kTempNameSize; p++) {
    buffer[n++] = *p;
  }
  for (const char* p = base; p != nullptr && *p != 0 && n + 1 < kTempNameSize; p++) {
    buffer[n++] = *p;
  }
  buffer[n] = 0;
  return buffer;
}

QRESULT PlatformSetTempFilePath(IPlatformExtender* platform, VFile* file, const char* name) {
  if (platform == nullptr) return lndmErrNULLPointer;
  return platform->SetTempFilePath(file, name);
}

namespace {

QRESULT Bind(IPlatformExtender* platform, VFile* file, const char* base, const char* prefix) {
  char name[kTempNameSize];
  return PlatformSetTempFilePath(platform, file, MakeTempFileName(name, prefix, base));
}

}  // namespace

QRESULT CreateTempFile(IPlatformExtender* platform, VFile* file, const char* base,
                       const char* prefix) {
  QRESULT rc = Bind(platform, file, base, prefix);
  if (rc == kOk) rc = file->Create();
  return rc;
}

QRESULT OpenTempFile(IPlatformExtender* platform, VFile* file, const char* base, const char* prefix,
                     uint8_t empty) {
  QRESULT rc = Bind(platform, file, base, prefix);
  uint8_t exists = 0;
  if (rc == kOk) rc = file->Exists(&exists);
  if (rc == kOk && empty && exists) {
    // Emptied where it stands, never removed first: a kill in between would leave a session
    // without this file, and a session without its working stream cannot be told apart from
    // another kind's at the next start.
    uint8_t open = 0;
    rc = file->IsOpen(&open);
    // The file may still be open from earlier use, so it is closed before being opened again in
    // mode 2, which SetSize needs here.
    if (rc == kOk && open) rc = file->Close();
    if (rc == kOk) rc = file->Open(2);
    if (rc == kOk) rc = file->SetSize(0);
    return rc;
  }
  if (rc == kOk && empty) {
    // Made just now: it is there to be opened.
    rc = file->Create();
    return rc == kOk ? file->Open(2) : rc;
  }
  if (rc != kOk) return rc;
  rc = file->Exists(&exists);
  // Returns kOk with the file closed when it is absent, so kOk alone does not tell a caller that
  // the file can be read.
  if (rc != kOk || !exists) return rc;
  return file->Open(2);
}

QRESULT CloseTempFile(IPlatformExtender* platform, VFile* file, uint8_t discard) {
  if (!discard) return file->Close();
  if (platform != nullptr && platform->UsesFixedSession()) {
    uint8_t open = 0;
    QRESULT rc = file->IsOpen(&open);
    // Emptying needs an open file. One that is closed is opened first, and one that is absent
    // already counts as discarded and is not created.
    if (rc == kOk && !open) {
      uint8_t exists = 0;
      rc = file->Exists(&exists);
      if (rc == kOk && !exists) return kOk;
      if (rc == kOk) rc = file->Open(2);
    }
    if (rc == kOk) rc = file->SetSize(0);
    // Closed even when a step before it failed; the earlier error is the one returned.
    QRESULT closed = file->Close();
    return rc != kOk ? rc : closed;
  }
  return file->Delete();
}

QRESULT TempFileExists(IPlatformExtender* platform, const char* base, const char* prefix,
                       uint8_t empty_allowed, uint8_t* present) {
  *present = 0;
  VFile scratch;
  QRESULT rc = Bind(platform, &scratch, base, prefix);
  uint8_t exists = 0;
  if (rc == kOk) rc = scratch.Exists(&exists);
  if (rc != kOk || !exists) return rc;
  if (empty_allowed) {
    *present = 1;
    return kOk;
  }
  rc = scratch.Open(1);
  uint32_t size = 0;
  if (rc == kOk) rc = scratch.GetSize(&size);
  scratch.Close();
  // Set only after the size was read, so on any error the caller finds 0 here.
  if (rc == kOk) *present = size > 0 ? 1 : 0;
  return rc;
}

QRESULT DeleteTempFile(IPlatformExtender* platform, const char* base, const char* prefix) {
  VFile scratch;
  QRESULT rc = Bind(platform, &scratch, base, prefix);
  uint8_t exists = 0;
  if (rc == kOk) rc = scratch.Exists(&exists);
  if (rc != kOk || !exists) return rc;
  return CloseTempFile(platform, &scratch, 1);
}

QRESULT JournalFilesExist(IPlatformExtender* platform, const char* prefix, uint8_t* streams_present,
                          uint8_t* journal_present) {
  *streams_present = *journal_present = 0;
  uint8_t a = 0, b = 0;
  QRESULT rc = TempFileExists(platform, kPptStreamName, prefix, 0, &a);
  // The second file is looked at only when the first is present. If the journal checks below fail,
  // streams_present already holds its answer while journal_present is still 0.
  if (rc == kOk && a) rc = TempFileExists(platform, kUserStreamName, prefix, 0, &b);
  if (rc != kOk) return rc;
  *streams_present = a && b;
  a = b = 0;
  rc = TempFileExists(platform, kRecordChangesName, prefix, 1, &a);
  if (rc == kOk && a) rc = TempFileExists(platform, kSavedStateName, prefix, 0, &b);
  if (rc != kOk) return rc;
  *journal_present = a && b;
  return kOk;
}

QRESULT DeleteJournalFiles(IPlatformExtender* platform, const char* prefix) {
  const char* names[] = {kPptStreamName, kUserStreamName, kRecordChangesName, kSavedStateName,
                         kSaveCopyName};
  // Stops at the first failure and leaves the later names untouched. Calling again is harmless,
  // since DeleteTempFile returns kOk for a file that is gone.
  for (const char* name : names) {
    QRESULT rc = DeleteTempFile(platform, name, prefix);
    if (rc != kOk) return rc;
  }
  return kOk;
}

QRESULT PeekSavedState(IPlatformExtender* platform, const char* prefix, uint32_t* length,
                       uint16_t* state) {
  VFile scratch;
  QRESULT rc = Bind(platform, &scratch, kSavedStateName, prefix);
  if (rc == kOk) rc = scratch.Open(1);
  if (rc != kOk) return rc;
  uint32_t version = 0;
  rc = scratch.ReadUInt32(&version);
  // Checked before the outputs are written, so a store with version 3 or above leaves both as they
  // were. The fields follow in stored order, state (16 bits) before length (32 bits), the reverse
  // of the parameters.
  if (rc == kOk && version > 2) rc = lndmErrWorkingFileIsTooNew;
  if (rc == kOk) rc = scratch.ReadUInt16(state);
  if (rc == kOk) rc = scratch.ReadUInt32(length);
  scratch.Close();
  return rc;
}

}  // namespace slides
