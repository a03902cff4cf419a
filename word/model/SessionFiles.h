// Session files: per-session temporary files named by the session number and a base name in
// the session folder that the platform binding gives.
#pragma once
#include <cstdint>
#include "common/ResultCode.h"

class VFile;

namespace word {

class IPlatformModelExtender;

constexpr uint32_t kSessionNameLimit = 63;

// Sets the file's path to prefix + name in the session folder; nothing is opened or made.
QRESULT SetSessionPath(IPlatformModelExtender* platform, VFile* file, const char* name,
                       const char* prefix);
// Sets the path to prefix + name; with create the file is made empty; then opens it read/write.
// A file that does not exist is no error: the result is 0 and the file stays closed.
QRESULT OpenSessionTempFile(IPlatformModelExtender* platform, VFile* file, const char* name,
                            const char* prefix, uint8_t create);
// A journal an earlier run of the session may have left: opened as OpenSessionTempFile opens
// it; in a session this open made (new_session) none can be there and the path only is set.
QRESULT OpenSessionJournal(IPlatformModelExtender* platform, VFile* file, const char* name,
                           const char* prefix, uint8_t new_session);
// 1 where a session that an open reports fresh (its number just drawn) holds no journals yet:
// not where the platform keeps session files, whose one number is used again.
uint8_t IsNewSession(IPlatformModelExtender* platform, uint32_t fresh);
QRESULT CreateSessionTempFile(IPlatformModelExtender* platform, VFile* file, const char* name,
                              const char* prefix);
// Closes, and with delete_file deletes (or empties, where the platform keeps session files).
QRESULT CloseSessionTempFile(IPlatformModelExtender* platform, VFile* file, uint8_t delete_file);
// Drops every byte after the file's position.
QRESULT TruncateFileAtPosition(VFile* file);

}  // namespace word
