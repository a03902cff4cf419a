// MulDiv: rounding, signs, overflow and a zero denominator.
#include <gtest/gtest.h>

#include "host/Host.h"

TEST(MulDivTest, RoundsHalfAwayFromZeroThroughA64BitProduct) {
  struct Case {
    int number, numerator, denominator, expected;
  } cases[] = {
      {10, 96, 72, 13},              // 13.33
      {11, 96, 72, 15},              // 14.67
      {3, 1, 2, 2},                  // 1.5 rounds up
      {-3, 1, 2, -2},                // -1.5 rounds away from zero
      {3, -1, 2, -2},
      {3, 1, -2, -2},
      {-3, -1, -2, -2},
      {0x40000000, 4, 8, 0x20000000},  // the product needs 64 bits
      {-0x40000000, 8, 4, INT32_MIN},  // the lowest value still fits
      {0x40000000, 8, 4, -1},          // 2^31 does not
      {5, 7, 0, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MulDiv(c.number, c.numerator, c.denominator), c.expected)
        << c.number << " * " << c.numerator << " / " << c.denominator;
  }
}
