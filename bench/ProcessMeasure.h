// What the benchmarks that run other programs beside ours measure: seconds since a moment, and
// a command's "seconds peak_kB" (its last line that reads so, as /usr/bin/time -f '%e %M' or a
// script prints it).
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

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

}  // namespace bench_measure
