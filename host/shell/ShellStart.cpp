// The shell's start-up call.
#include "host/shell/ShellStart.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/modules/ModuleText.h"

BOOL SHStartUp(HINSTANCE, int show, LPCWSTR command_line) {
  const char* log = std::getenv("PENWICK_SHELL_LOG");
  if (log == nullptr || *log == 0) return TRUE;
  std::string line = std::filesystem::path(host::modules::ExecutableOf(0)).filename().string();
  line += " " + std::to_string(getpid()) + " " + std::to_string(show) + " ";
  if (command_line != nullptr) {
    for (char c : host::modules::Utf8(command_line)) line += c == '\n' || c == '\r' ? ' ' : c;
  }
  line += "\n";
  // One write on a file opened for appending: lines of starts at one moment stay whole.
  int file = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (file >= 0) {
    ssize_t written = ::write(file, line.data(), line.size());
    (void)written;
    ::close(file);
  }
  return TRUE;
}
