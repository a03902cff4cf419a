// What the benchmarks that run other programs beside ours measure: seconds since a moment, and
// a command's "seconds peak_kB" (its last line that reads so, as /usr/bin/time -f '%e %M' or a
// script prints it).
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace bench_measure {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// False when the command fails or prints no such line.
inline bool Measure(const std::string& command, double* seconds, double* peak_kb) {
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return false;
  double s = 0, kb = 0;
  bool got = false;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    double a = 0, b = 0;
    if (std::sscanf(line, "%lf %lf", &a, &b) == 2) s = a, kb = b, got = true;
  }
  int status = pclose(pipe);
  if (!got || status != 0) return false;
  *seconds = s;
  *peak_kb = kb;
  return true;
}

// A child process's wall time, peak resident memory and exit status (-1: it did not exit).
struct ProcessRun {
  double seconds = 0;
  long peak_kb = 0;
  int status = 0;
};

// Runs argv with the extra environment (NAME=VALUE each) in a child, its output discarded (or
// written to output when one is named).  The peak is the command's own: a child forked from this
// (large) process and then exec'ed is charged this process's resident size too, so the command
// runs under /usr/bin/time, a small process, which reports its child's peak.
inline ProcessRun RunProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                             const std::string& output = "") {
  ProcessRun m;
  char peak_file[] = "/tmp/qrn-peak-XXXXXX";
  int peak_fd = mkstemp(peak_file);
  if (peak_fd >= 0) close(peak_fd);
  std::vector<std::string> command;
  if (peak_fd >= 0 && access("/usr/bin/time", X_OK) == 0) {
    command = {"/usr/bin/time", "-q", "-f", "%M", "-o", peak_file};
  }
  command.insert(command.end(), argv.begin(), argv.end());
  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> args;
    for (const std::string& a : command) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    int null = open("/dev/null", O_WRONLY);
    int out = output.empty() ? null : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out < 0 ? null : out, 1);
    dup2(null, 2);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  m.seconds = Seconds(start);
  m.peak_kb = usage.ru_maxrss;
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (command.size() > argv.size()) {
    FILE* peak = std::fopen(peak_file, "r");
    long kb = 0;
    char line[128];
    // The last line holds the number (a line before it may say the command failed).
    while (peak != nullptr && std::fgets(line, sizeof line, peak) != nullptr) std::sscanf(line, "%ld", &kb);
    if (peak != nullptr) std::fclose(peak);
    m.peak_kb = kb;
  }
  if (peak_fd >= 0) unlink(peak_file);
  return m;
}

}  // namespace bench_measure
