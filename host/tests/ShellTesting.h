// Helpers of the shell's tests: a whole file's bytes.
#pragma once

#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}
