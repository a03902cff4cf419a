// The resource manager's text numbers, the missing-string text, the message of no entry and the
// slide-marker bitmap by zoom class.
#include <gtest/gtest.h>

#include "common/VString.h"
#include "slides/app/DWinResourceManager.h"
#include "slides/app/LanternsetErrors.h"

namespace slides {
namespace {

// Checks, on a manager built with null arguments, how text numbers map to string ids, what text
// stands in when a number has no id, and how the zoom class picks the marker bitmap.
TEST(ResourceManager, TextNumbersAndTheMissingText) {
  struct Case {
    uint32_t number, id;
  };
  // Numbers 24 and 0 have no string, which shows as id 0 rather than as an error.
  const Case cases[] = {{1, 120},  {4, 123},  {5, 131},    {13, 139},   {14, 141}, {16, 158},
                        {18, 158}, {20, 163}, {21, 45289}, {23, 45291}, {24, 0},   {0, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(DWinResourceManager::StringIdOf(c.number), c.id) << c.number;
  DWinResourceManager manager(nullptr, nullptr);
  VString text;
  ASSERT_EQ(manager.GetString(24, &text), kOk);
  EXPECT_EQ(text.GetLength(), 24u);
  EXPECT_EQ(text.GetCharAt(0), uint32_t('M'));
  EXPECT_EQ(manager.GetString(1, nullptr), lnResourcesErrInvalidParam);
}

TEST(ResourceManager, SlideMarkerBitmapByZoomClass) {
  DWinResourceManager manager(nullptr, nullptr);
  uint32_t id = 0;
  // The ids do not rise with the class: class 1 gives 134 and class 2 gives 133.
  for (auto [zoom_class, expected] : {std::pair{0u, 132u}, {1u, 134u}, {2u, 133u}}) {
    manager.SetZoomClass(zoom_class);
    ASSERT_EQ(manager.GetBitmapId(1, &id), kOk);
    EXPECT_EQ(id, expected) << zoom_class;
  }
  EXPECT_EQ(manager.GetBitmapId(2, &id), lnResourcesErrInvalidParam);
}

}  // namespace
}  // namespace slides
