// Device models from the OEM text, their key rules and the free-memory check.
#include "frame/DeviceModel.h"

#include <gtest/gtest.h>

#include <string>

#include "frame/Settings.h"
#include "frame/tests/FrameTestSupport.h"
#include "host/Host.h"

namespace {

// Checks the mapping from an OEM text and minor version to a model number, the key rules that
// depend on that number, and the free-memory check. The table tests hand the model number to the
// functions ending in On, so the rules of other models can run on a host that is model 0. Only the
// memory test uses the FrameTest fixture, because it writes a registry value.
TEST(DeviceModelTest, ModelFromTheWholeOemText) {
  const struct {
    const WCHAR* text;
    int minor;
    uint32_t want;
  } cases[] = {
      {u"MotoQ", 1, 1},           {u"MotoQ", -1, 1},          {u"MotoQ", 2, 5},
      {u"motoq nelson", 0, 5},    {u"MotoQ Darwin", 0, 5},    {u"MOTOQ9M", 0, 5},
      {u"MotoQ9c", 0, 5},         {u"motoq norman", 0, 4},    {u"MotoQ Norman 2", 0, 0},
      {u"T-Mobile Dash", 0, 2},   {u"SGH-i607", 0, 3},        {u"Penwick Device", 0, 0},
      {u"", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DeviceModelFromOemText(c.text, c.minor), c.want)
        << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
  }
}

TEST(DeviceModelTest, TheHostsDeviceIsNoneOfTheModels) {
  EXPECT_EQ(GetDeviceModel(), 0u);
  // 228 is 0xE4, which the table below accepts for model 0.
  EXPECT_EQ(IsDeviceShiftKey(228, 0), 1);
  EXPECT_EQ(IsNavigationPadKey(13, 0), 0);
}

TEST(DeviceModelTest, ShiftKeys) {
  for (uint32_t key : {16u, 20u, 0xE1u, 0xE3u, 0xE4u, 65u}) {
    // Models 0 and 1 take the four keys 20, 0xE1, 0xE3 and 0xE4 but not 16; model 2 takes none of
    // the six, and model 3 only 16.
    bool other = key == 20 || key == 0xE1 || key == 0xE3 || key == 0xE4;
    EXPECT_EQ(IsDeviceShiftKeyOn(0, key), other ? 1 : 0) << key;
    EXPECT_EQ(IsDeviceShiftKeyOn(1, key), other ? 1 : 0) << key;
    EXPECT_EQ(IsDeviceShiftKeyOn(2, key), 0) << key;
    EXPECT_EQ(IsDeviceShiftKeyOn(3, key), key == 16 ? 1 : 0) << key;
  }
}

TEST(DeviceModelTest, NavigationPadKeys) {
  const uint32_t scan73 = (73u << 16) | 1u;  // scan code 73, repeat count 1
  // Bit 24 marks an extended key and bits 16 to 23 hold the scan code, so the 0x10000 in the table
  // is scan code 1.
  const uint32_t extended = 1u << 24;
  const struct {
    uint32_t model, key, flags;
    int want;
  } cases[] = {
      {3, 13, scan73, 1},  {4, 13, scan73, 0},     {4, 13, extended, 1},
      {1, 13, extended, 0}, {1, 13, 1, 1},          {1, 13, 0x10000, 0},
      {0, 13, extended, 0}, {5, 13, 0, 0},          {3, 13, scan73 | extended, 0},
      {0, 40, 10u << 16, 1}, {2, 40, 10u << 16, 1}, {4, 38, 11u << 16, 1},
      {0, 38, 12u << 16, 0}, {0, 38, (12u << 16) | extended, 1},
      {0, 37, extended, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsNavigationPadKeyOn(c.model, c.key, c.flags), c.want)
        << c.model << " " << c.key << " " << std::hex << c.flags;
  }
}

using FreeMemoryTest = FrameTest;

TEST_F(FreeMemoryTest, EnoughMemoryOrNone) {
  // The host's device has 64 MB with half free.
  EXPECT_EQ(EnsureFreeMemory(4), 1);
  // Too much asked: nothing can be closed here, with closing allowed or forbidden.
  EXPECT_EQ(EnsureFreeMemory(4096), 0);
  // Stored in the test's own registry. The last check shows that this 0 does not turn away a
  // request the free memory already covers.
  ASSERT_EQ(WriteRegistryDword(HKEY_CURRENT_USER, kSuiteKey, u"dbg_AllowForce", 0, true), 0);
  EXPECT_EQ(EnsureFreeMemory(4096), 0);
  EXPECT_EQ(EnsureFreeMemory(4), 1);
}

}  // namespace
