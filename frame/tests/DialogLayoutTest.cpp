// The layout code of screens and the stretching of dialog fields.
#include "frame/DialogLayout.h"

#include <gtest/gtest.h>

#include "frame/tests/FrameTestSupport.h"
#include "host/Host.h"

namespace {

// Checks which screen sizes have a layout code and how StretchDialogControl moves the right edge
// of a dialog field to a margin. The layout table needs sizes only and matches them exactly, so
// 220 x 176 gets 0 although 176 x 220 gets 2. The stretching test needs real windows: its fixture
// builds a popup with a field and a label to its right, and the test compares their screen
// rectangles.
TEST(DialogLayoutTest, LayoutCodeOfScreens) {
  const struct {
    int width, height, want;
  } cases[] = {{320, 240, 1}, {240, 320, 2}, {176, 220, 2}, {480, 640, 0},
               {640, 480, 0}, {220, 176, 0}, {240, 240, 0}, {0, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(ScreenLayoutFor(c.width, c.height), c.want) << c.width << "x" << c.height;
  }
  // The default device screen is 480 x 640.
  EXPECT_EQ(GetScreenLayout(), 0);
}

class StretchTest : public FrameTest {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"StretchTest";
    RegisterClassW(&wc);
    dialog_ = CreateWindowExW(0, u"StretchTest", u"", WS_POPUP, 0, 30, 240, 200, nullptr, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(dialog_, nullptr);
    field_ = Child(10, 10, 140, 20, 1001);
    label_ = Child(155, 10, 25, 20, 1002);
  }
  void TearDown() override {
    // Destroying the dialog takes its children along; the class can only be unregistered once no
    // window uses it.
    DestroyWindow(dialog_);
    UnregisterClassW(u"StretchTest", nullptr);
  }
  HWND Child(int x, int y, int w, int h, int id) {
    // For a child window the menu argument carries the control's id, by which the tests name it.
    return CreateWindowExW(0, u"StretchTest", u"", WS_CHILD | WS_VISIBLE, x, y, w, h, dialog_,
                           reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
  }
  RECT Screen(HWND w) {
    RECT r{};
    GetWindowRect(w, &r);
    return r;
  }
  HWND dialog_ = nullptr, field_ = nullptr, label_ = nullptr;
};

TEST_F(StretchTest, FieldFillsToTheMarginAndTheCompanionKeepsItsDistance) {
  RECT before = Screen(field_);
  ASSERT_TRUE(StretchDialogControl(dialog_, 1001, 50, 1002));
  RECT field = Screen(field_);
  RECT label = Screen(label_);
  EXPECT_EQ(field.left, before.left);
  EXPECT_EQ(field.top, before.top);
  EXPECT_EQ(field.bottom, before.bottom);
  // The dialog spans x 0 to 240, so a margin of 50 ends the field at 190, 40 further than its old
  // edge of 150. The label moves by the same 40, from 155 to 195.
  EXPECT_EQ(field.right, 190);
  EXPECT_EQ(label.left, 195);
  EXPECT_EQ(label.right, 220);
  EXPECT_EQ(label.top, before.top);
  // Without a companion only the field moves; a margin wider than the field shrinks it.
  ASSERT_TRUE(StretchDialogControl(dialog_, 1001, 200, 0));
  // 240 - 200 = 40, which leaves the field 30 wide.
  EXPECT_EQ(Screen(field_).right, 40);
  EXPECT_EQ(Screen(label_).left, 195);
  EXPECT_FALSE(StretchDialogControl(dialog_, 4242, 10, 0));
}

}  // namespace
