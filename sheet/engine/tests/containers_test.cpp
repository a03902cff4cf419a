#include <gtest/gtest.h>

#include "sheet/engine/containers.h"

namespace sheet {
namespace {

TEST(Containers, Placeholder) { EXPECT_EQ(1, 1); }

}  // namespace
}  // namespace sheet
