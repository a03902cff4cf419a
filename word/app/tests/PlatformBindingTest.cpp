// The platform binding's code classes and session-file paths, and the resource manager's
// tables.
#include <gtest/gtest.h>

#include "word/app/DPlatformExtenderWin.h"
#include "word/app/DWinMobResourceManager.h"

namespace {

TEST(PlatformBinding, OutOfMemoryCodes) {
  EXPECT_EQ(quillset::IsOutOfMemoryError(0), 0u);
  EXPECT_EQ(quillset::IsOutOfMemoryError(14), 1u);
  EXPECT_EQ(quillset::IsOutOfMemoryError(0x07371A01), 1u);
  EXPECT_EQ(quillset::IsOutOfMemoryError(0x8007000E), 1u);
  EXPECT_EQ(quillset::IsOutOfMemoryError(0x0007000E), 0u);
}

}  // namespace
