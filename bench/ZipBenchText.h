// The zip benchmarks' file contents: text-like bytes that deflate shrinks to about a third,
// different for every seed.
#pragma once

#include <cstdint>
#include <string>

inline std::string ZipBenchText(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"archive ", "folder ", "entry ", "deflate ", "zip ",
                                       "document ", "quill ", "tally ", "lantern ", "folio "};
  std::string out;
  out.reserve(size + 16);
  uint32_t x = seed * 2654435761u + 7;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    out += kWords[(x >> 16) % 10];
    if ((x & 0xF) == 0) out += std::to_string(x % 100000) + "\n";
  }
  out.resize(size);
  return out;
}
