#include <gtest/gtest.h>

#include "sheet/formula/values.h"

namespace sheet {
namespace {

TEST(Values, Placeholder) { EXPECT_TRUE(number_equal_15_digits(0.1 + 0.2, 0.3)); }

}  // namespace
}  // namespace sheet
