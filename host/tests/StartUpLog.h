// The shell's start-up call as the program tests see it: a program started headless on a script
// that answers its first-start questions and leaves it running, then a second start while it
// runs, each writing its calls into a log of its own (PENWICK_SHELL_LOG).
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/tests/DesktopSession.h"
#include "host/tests/TempFolder.h"

namespace startuplog {

// The log's lines ("PROGRAM PID SHOW COMMAND-LINE"); none when there is no log.
inline std::vector<std::string> Lines(const std::string& log) {
  std::ifstream file(log);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

// Waits (up to 60 s) for the process to end; its exit status, or -1 after a SIGKILL.
inline int WaitOrKill(pid_t pid) {
  for (int waited = 0; waited < 60000; waited += 20) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

struct TwoStarts {
  std::vector<std::string> first;   // the log of the start that became the program
  std::vector<std::string> second;  // the log of the start made while it ran
  pid_t first_pid = 0;
  pid_t second_pid = 0;
  int second_status = -2;           // the second start's exit status
  std::string err;                  // what both wrote on stderr
};

// Starts `program` with `args` on `answers` (its first-start questions) followed by a snapshot
// that shows it has its window; then, once the snapshot is written, starts it again with the
// same arguments and waits for that start to end; then kills the first.  `env` goes to both.
inline TwoStarts StartTwice(const TempFolder& tmp, const std::string& program, const std::vector<std::string>& args,
                            const std::string& answers, const std::vector<std::string>& env = {}) {
  TwoStarts result;
  const std::string shown = tmp.Native("started.png");
  std::filesystem::remove(shown);
  std::vector<std::string> common = {"PENWICK_RUNTIME_DIR=" + tmp.Native(), "PENWICK_HEADLESS=1",
                                     "PENWICK_REGISTRY=" + tmp.Native("registry.sqlite3"), "XDG_DATA_HOME=" + tmp.Native(),
                                     "XDG_DOCUMENTS_DIR=" + tmp.Native()};
  common.insert(common.end(), env.begin(), env.end());
  std::vector<std::string> words = {program};
  words.insert(words.end(), args.begin(), args.end());
  auto start = [&](const std::string& name, const std::string& script) {
    std::ofstream(tmp.Native(name + "-script.txt")) << script;
    std::vector<std::string> own = common;
    own.push_back("PENWICK_INPUT=" + tmp.Native(name + "-script.txt"));
    own.push_back("PENWICK_SHELL_LOG=" + tmp.Native(name + ".log"));
    return desktoptest::Spawn(words, own, tmp.Native(name + "-stderr.txt"));
  };
  result.first_pid = start("first", answers + "snapshot " + shown + "\n");
  if (result.first_pid <= 0) return result;
  bool running = true;
  for (int waited = 0; waited < 60000 && running && !std::filesystem::exists(shown); waited += 20) {
    running = waitpid(result.first_pid, nullptr, WNOHANG) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (running && std::filesystem::exists(shown)) {
    // A start that took over by mistake quits at its first idle moment.
    result.second_pid = start("second", "quit\n");
    if (result.second_pid > 0) result.second_status = WaitOrKill(result.second_pid);
  }
  pid_t first = result.first_pid;
  if (running) desktoptest::Stop(&first, SIGKILL);
  result.first = Lines(tmp.Native("first.log"));
  result.second = Lines(tmp.Native("second.log"));
  for (const char* name : {"first-stderr.txt", "second-stderr.txt"}) {
    std::ifstream file(tmp.Native(name));
    std::ostringstream text;
    text << file.rdbuf();
    result.err += text.str();
  }
  return result;
}

// The log line a start of `program_file` (the name without its folder) with process id `pid`
// writes for the show command SW_SHOW (5) and `command_line`.
inline std::string Line(const std::string& program_file, pid_t pid, const std::string& command_line) {
  return program_file + " " + std::to_string(pid) + " 5 " + command_line;
}

}  // namespace startuplog
