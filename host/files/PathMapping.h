// Strict conversion between device paths (UTF-16, backslashes) and host paths (UTF-8,
// slashes), and the error a missing path gives.
#pragma once

#include <string>

#include "host/base/Types.h"

namespace host {

// False for a null path or one that is not valid UTF-16 (a lone surrogate).
bool ToNativePath(LPCWSTR device_path, std::string* native);
// The device's own folders that the host lacks ("\windows", with the files the programs look
// for there) lie in the program folder's "device" folder: turns such a path into that one.
// (Defined by the shell, host/shell/DeviceTree.cpp.)
void MapDeviceFolders(std::string* native);
// False when the host name is not valid UTF-8; such a name cannot be named by the device.
bool ToDevicePath(const std::string& native_path, std::u16string* device);
// The folder part of a host path: "." for a bare name, "/" for a name at the root.
std::string ParentFolder(const std::string& native_path);
// After ENOENT on a path: ERROR_PATH_NOT_FOUND when its folder is missing, else
// ERROR_FILE_NOT_FOUND.
DWORD MissingPathError(const std::string& native_path);

}  // namespace host
