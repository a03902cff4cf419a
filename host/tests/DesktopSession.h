// Programs a test starts as processes of their own, with an environment that names only the
// display and the folders the test gives them (the desktop tests' X server and the driving of
// its windows: host/tests/DesktopScreen.h).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace desktoptest {

inline bool OnPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The first of the tools that is not installed, or empty.
inline std::string MissingTool(std::initializer_list<const char*> tools) {
  for (const char* tool : tools) {
    if (!OnPath(tool)) return tool;
  }
  return {};
}

// This process's environment without the display, the program's own variables and the folders
// a test sets for itself.
inline std::vector<std::string> CleanEnvironment() {
  static const char* const kDropped[] = {"PENWICK_", "DISPLAY=", "WAYLAND_DISPLAY=", "XDG_DATA_HOME=",
                                         "XDG_DOCUMENTS_DIR="};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    bool dropped = false;
    for (const char* prefix : kDropped) dropped = dropped || entry.rfind(prefix, 0) == 0;
    if (!dropped) env.push_back(entry);
  }
  return env;
}

inline std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts `args` with the clean environment and `extra` after it, standard error into `error_file`.
// Unless `extra` names TMPDIR, the program's temporary files go into its PENWICK_RUNTIME_DIR,
// which the test removes: a program stopped with SIGKILL cannot delete its own.
// Returns the process id, or -1.
inline pid_t Spawn(std::vector<std::string> args, const std::vector<std::string>& extra,
                   const std::string& error_file) {
  std::vector<std::string> env = CleanEnvironment();
  env.insert(env.end(), extra.begin(), extra.end());
  std::string runtime;
  bool temp_named = false;
  for (const std::string& entry : extra) {
    if (entry.rfind("TMPDIR=", 0) == 0) temp_named = true;
    if (entry.rfind("PENWICK_RUNTIME_DIR=", 0) == 0) runtime = entry.substr(20);
  }
  if (!temp_named && !runtime.empty()) {
    env.erase(std::remove_if(env.begin(), env.end(),
                             [](const std::string& e) { return e.rfind("TMPDIR=", 0) == 0; }),
              env.end());
    env.push_back("TMPDIR=" + runtime);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  int failed = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, Pointers(args).data(), Pointers(env).data());
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

inline void Stop(pid_t* pid, int signal_number) {
  if (*pid > 0) {
    kill(*pid, signal_number);
    waitpid(*pid, nullptr, 0);
  }
  *pid = -1;
}

}  // namespace desktoptest
