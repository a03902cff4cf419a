// The platform's multiply-divide.
#include <cstdint>

#include "host/system/System.h"

// Computes number * numerator / denominator in 64 bits, rounding halves away from zero: MulDiv(5,
// 1, 2) gives 3 and MulDiv(-5, 1, 2) gives -3.
int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  int64_t product = static_cast<int64_t>(number) * numerator;
  bool negative = (product < 0) != (denominator < 0);
  uint64_t magnitude = product < 0 ? 0 - static_cast<uint64_t>(product) : product;
  uint64_t divisor = denominator < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(denominator))
                                     : static_cast<uint64_t>(denominator);
  uint64_t quotient = (magnitude + divisor / 2) / divisor;
  // The negative limit is one higher, so a result of exactly -2147483648 passes; a larger
  // magnitude returns -1.
  if (quotient > (negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1)) return -1;
  return negative ? static_cast<int>(-static_cast<int64_t>(quotient))
                  : static_cast<int>(quotient);
}
