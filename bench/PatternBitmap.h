// The pixels of the benchmarks' square test bitmap: 24-bit rows, bottom-up as stored, blue x,
// green y, red x ^ y (rows of 3 x side bytes need no padding when side is a multiple of 4).
#pragma once

#include <cstdint>
#include <string>

inline std::string PatternBitmapBits(int32_t side) {
  std::string s;
  s.reserve(static_cast<size_t>(side) * side * 3);
  for (int32_t y = 0; y < side; ++y)
    for (int32_t x = 0; x < side; ++x) {
      s.push_back(static_cast<char>(x));
      s.push_back(static_cast<char>(y));
      s.push_back(static_cast<char>(x ^ y));
    }
  return s;
}
