// Runs a test program on an input script (PENWICK_INPUT), headless, with the runtime folder,
// the registry and the data folders in a test's own folder.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host/tests/TempFolder.h"

extern char** environ;

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Writes the script to folder/script.txt and runs program with args, its stderr going to
// folder/stderr.txt (copied into err when given).  The caller's environment passes but for its
// PENWICK_ settings and displays; extra_env comes last.  The exit status, or -1 when the
// program was killed, -2 when it could not be started.
inline int RunOnScript(const TempFolder& folder, const std::string& program,
                       const std::vector<std::string>& args, const std::string& script,
                       const std::vector<std::string>& extra_env = {}, std::string* err = nullptr) {
  std::ofstream(folder.Native("script.txt")) << script;
  std::vector<std::string> env = {
      "PENWICK_INPUT=" + folder.Native("script.txt"),
      "PENWICK_RUNTIME_DIR=" + folder.Native(),
      "PENWICK_HEADLESS=1",
      "PENWICK_REGISTRY=" + folder.Native("registry.sqlite3"),
      "XDG_DATA_HOME=" + folder.Native(),
  };
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    if (entry.rfind("PENWICK_", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 &&
        entry.rfind("WAYLAND_DISPLAY=", 0) != 0 && entry.rfind("XDG_DATA_HOME=", 0) != 0) {
      env.push_back(entry);
    }
  }
  for (const std::string& e : extra_env) env.push_back(e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  std::string err_path = folder.Native("stderr.txt");
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -2;
  int status = 0;
  waitpid(pid, &status, 0);
  if (err != nullptr) *err = ReadWholeFile(err_path);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
