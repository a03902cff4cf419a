// DWordModel: the files that sessions ended by a kill leave behind.  A save notes every
// temporary file it makes beside the document in the session file "SaveFiles.qrn", so that a
// later start can remove them knowing they are the session's own (never a user's file of a
// like name).  At each open the session folder is swept: a session that no process holds open
// (a live one keeps its copies and journals open under an exclusive lock) and that has nothing
// to recover or resume (no saved state, no edits, or no copy of its text) owns nothing, and its
// files of this model's names go.  Sessions with unsaved edits or suspended ones stay for the
// start that resumes them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/VFile.h"
#include "host/files/Files.h"
#include "word/doc/DWordModel.h"
#include "word/model/DWordState.h"
#include "word/model/IPlatformModelExtender.h"
#include "word/model/SessionFiles.h"

namespace word {

namespace {

const char kSaveFilesName[] = "SaveFiles.qrn";

// True when a process holds one of the session's files open (or it cannot be told).
bool SessionIsLive(IPlatformModelExtender* platform, const char* prefix) {
  for (const char* name : {"WdDoc.qrn", "Table.qrn", "GChange.qrn", "SavedState.qrn"}) {
    VFile file;
    if (OpenSessionTempFile(platform, &file, name, prefix, 0) != kOk) return true;
    file.Close();
  }
  return false;
}

bool IsSessionFileName(const char* name) {
  if (std::strcmp(name, kSaveFilesName) == 0) return true;
  for (const char* known : kSessionFileNames) {
    if (std::strcmp(name, known) == 0) return true;
  }
  return false;
}

void DeleteFilesOf(IPlatformModelExtender* platform, const char* prefix) {
  for (const char* name : kSessionFileNames) {
    VFile file;
    if (OpenSessionTempFile(platform, &file, name, prefix, 0) != kOk) continue;
    uint8_t open = 0;
    file.IsOpen(&open);
    if (open) CloseSessionTempFile(platform, &file, 1);
  }
}

}  // namespace

// Whether a session that no process holds has anything a later start could bring back.
bool DWordModel::SessionHasWork(const char* prefix) {
  uint16_t state = 0;
  uint32_t edits = 0;
  if (word::ReadSavedState(prefix, platform_, &state, &edits) != kOk) return false;
  const bool resumable = state == kStateSuspending || state == kStateSuspended ||
                         state == kStateResuming;
  if (edits == 0 && !resumable) return false;
  uint8_t exists = 0;
  uint32_t size = 0;
  if (SessionFileSize("WdDoc.qrn", &exists, &size, prefix) == kOk && exists) return true;
  if (SessionFileSize("recovery.qrn", &exists, &size, prefix) == kOk && exists && size != 0) {
    return true;
  }
  // Without a copy of its text a session of this model (its own tables and journals are
  // there) can never be brought back; one of another format's model is left to that model.
  for (const char* name : {"Table.qrn", "Data.qrn", "PTChange.qrn", "chpx.qrn", "papx.qrn", "lvcx.qrn"}) {
    if (SessionFileSize(name, &exists, &size, prefix) == kOk && exists) return false;
  }
  return true;
}

QRESULT DWordModel::NoteSaveTemporary(const WCHAR* path) {
  VFile note;
  QRESULT result = OpenSessionTempFile(platform_, &note, kSaveFilesName, prefix_, 0);
  uint8_t open = 0;
  if (result == kOk) note.IsOpen(&open);
  if (result == kOk && !open) result = OpenSessionTempFile(platform_, &note, kSaveFilesName, prefix_, 1);
  if (result == kOk) result = note.Seek(2, 0);
  uint32_t length = 0;
  while (path[length] != 0) ++length;
  uint32_t written = 0;
  if (result == kOk) result = note.Write((length + 1) * sizeof(WCHAR), path, &written);
  if (result == kOk) result = note.FlushBuffer();
  const QRESULT closed = note.Close();
  return result != kOk ? result : closed;
}

QRESULT DWordModel::ForgetSaveTemporaries() {
  VFile note;
  QRESULT result = OpenSessionTempFile(platform_, &note, kSaveFilesName, prefix_, 0);
  uint8_t open = 0;
  if (result == kOk) note.IsOpen(&open);
  return result == kOk && open ? CloseSessionTempFile(platform_, &note, 1) : result;
}

QRESULT DWordModel::RemoveSaveTemporaries(const char* prefix) {
  VFile note;
  QRESULT result = OpenSessionTempFile(platform_, &note, kSaveFilesName, prefix, 0);
  uint8_t open = 0;
  if (result == kOk) note.IsOpen(&open);
  if (result != kOk || !open) return result;
  uint32_t size = 0;
  result = note.GetSize(&size);
  std::u16string paths(size / sizeof(WCHAR), u'\0');
  uint32_t read = 0;
  if (result == kOk && size != 0) result = note.Read(size & ~1u, paths.data(), &read);
  if (result != kOk) {
    note.Close();
    return result;
  }
  // Each path ends with a zero; one cut short by a kill names nothing that was made.
  for (size_t at = 0; at < paths.size();) {
    const size_t end = paths.find(u'\0', at);
    if (end == std::u16string::npos) break;
    if (end > at) DeleteFileW(paths.substr(at, end - at).c_str());
    at = end + 1;
  }
  return CloseSessionTempFile(platform_, &note, 1);
}

QRESULT DWordModel::SweepUnownedSessions() {
  if (platform_ == nullptr || platform_->KeepsTempFiles()) return kOk;
  VFile probe;
  QRESULT result = platform_->MakeTempFilePath(&probe, "*.qrn");
  if (result != kOk || probe.GetPath() == nullptr) return result;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(probe.GetPath(), &found);
  if (search == INVALID_HANDLE_VALUE) return kOk;
  std::vector<uint32_t> sessions;
  do {
    // "<session number><base name>", the number in decimal without leading zeros.
    char name[MAX_PATH];
    size_t n = 0;
    bool narrow = true;
    for (; found.cFileName[n] != 0 && n + 1 < sizeof(name); ++n) {
      narrow = narrow && found.cFileName[n] < 0x80;
      name[n] = static_cast<char>(found.cFileName[n]);
    }
    name[n] = 0;
    size_t digits = 0;
    while (name[digits] >= '0' && name[digits] <= '9') ++digits;
    if (!narrow || digits == 0 || digits > 10 || name[0] == '0' || !IsSessionFileName(name + digits)) {
      continue;
    }
    const unsigned long number = std::strtoul(name, nullptr, 10);
    if (number != 0 && number <= 0xFFFFFFFFul) sessions.push_back(static_cast<uint32_t>(number));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(sessions.begin(), sessions.end());
  sessions.erase(std::unique(sessions.begin(), sessions.end()), sessions.end());
  for (const uint32_t number : sessions) {
    char prefix[kSessionPrefixSize];
    std::snprintf(prefix, sizeof(prefix), "%u", number);
    // The session being opened is the open decision's to settle.
    if (std::strcmp(prefix, prefix_) == 0 || SessionIsLive(platform_, prefix)) continue;
    RemoveSaveTemporaries(prefix);
    if (!SessionHasWork(prefix)) DeleteFilesOf(platform_, prefix);
  }
  return kOk;
}

}  // namespace word
