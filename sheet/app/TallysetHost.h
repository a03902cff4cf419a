// The program's side of the engine's host table: the allocator (passing through the open
// workbook's allocation hook), the device's free-memory figure and file ports over host files.
#pragma once

#include "host/windows/Windows.h"
#include "sheet/engine/host_services.h"

namespace tallyset {

// A file kept open for the engine: its handle and its device path, which the port answers to
// the file-path query so that the compound file is opened on the file itself.
struct HostFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  WCHAR path[260] = {};
  sheet::stream_port path_port{};
};

sheet::host_allocator ProgramAllocator();
sheet::stream_port FilePort(HostFile* file);
// Opens an existing file (read and write when it allows, else read only) or creates one
// (OPEN_ALWAYS) with the given sharing; false when it cannot be opened.
bool OpenHostFile(HostFile* file, const WCHAR* path, DWORD creation, bool write, DWORD share);
void CloseHostFile(HostFile* file);
struct controller;
// The controller whose workbook's shared-string pool HostIsPooledText answers for (null: none).
void SetPoolController(const controller* c);

}  // namespace tallyset
