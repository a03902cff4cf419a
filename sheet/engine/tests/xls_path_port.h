// Ports that name a file by its path: a document port that reads it and holds no handle
// between reads (as the application's port after the open, so that a save may replace the
// file), and a target port that only answers the path (kPortFilePath).
#pragma once

#include <string>

#include "sheet/engine/host_services.h"

namespace sheet_test {

struct PathPort {
  std::u16string device;
  sheet::stream_port port{};
  // reads: the port reads the file; otherwise it only names it.
  PathPort(const std::u16string& device_path, bool reads);
  PathPort(const PathPort&) = delete;
  PathPort& operator=(const PathPort&) = delete;
};

}  // namespace sheet_test
