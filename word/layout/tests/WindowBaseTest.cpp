// The window base: its rectangle, initialisation over a complete context, the active-child
// question up the parent chain, and capture of the stylus by the window it went down in.
#include <gtest/gtest.h>

#include "common/GeneralErrors.h"
#include "word/layout/IParentWindow.h"
#include "word/layout/ViewErrors.h"
#include "word/layout/tests/TestWindow.h"

namespace {

using word::DWindowBase;
using word::IParentWindow;
using word::viewtest::TestWindow;

// A context whose ten words are filled with stand-ins: only their presence is looked at.
word::DViewContext CompleteContext(int* stand_in) {
  // One int's address stands in for objects of unrelated types, so a context built here suits only
  // code that checks the pointers against null; a call through one of them would be undefined
  // behaviour. The int must also outlive the context, which keeps its bare address.
  word::DViewContext context;
  context.listeners = reinterpret_cast<DListenerRegistry*>(stand_in);
  context.model = reinterpret_cast<word::IModel*>(stand_in);
  context.selection_changer = reinterpret_cast<word::ISelectionChanger*>(stand_in);
  context.render_engine = reinterpret_cast<word::DRenderEngine*>(stand_in);
  context.canvases = reinterpret_cast<word::DCanvasManager*>(stand_in);
  context.timers = reinterpret_cast<ITimerManager*>(stand_in);
  context.caret = reinterpret_cast<word::DCursor*>(stand_in);
  context.state = reinterpret_cast<word::DCallbackList*>(stand_in);
  context.resources = stand_in;
  context.platform = reinterpret_cast<word::IPlatformModelExtender*>(stand_in);
  return context;
}

TEST(WindowBaseTest, InitNeedsACompleteContextAndTheRectangleAPositiveSize) {
  int stand_in = 0;
  word::DViewContext context = CompleteContext(&stand_in);
  // The copy differs from the complete context in one field, so the refusal can only come from the
  // null platform.
  word::DViewContext incomplete = context;
  incomplete.platform = nullptr;
  TestWindow window;
  EXPECT_EQ(window.Init(3, &incomplete, nullptr, nullptr), viewErrBadArgument);
  // A refused Init leaves no context behind, and the same window can then be initialised with the
  // complete one.
  EXPECT_EQ(window.context(), nullptr);
  ASSERT_EQ(window.Init(3, &context, nullptr, nullptr), kOk);
  EXPECT_EQ(window.story(), 3u);
  QRect rect{10, 20, 100, 50};
  ASSERT_EQ(window.SetRect(&rect, nullptr), kOk);
  // A zero width and a negative height both return kOk yet leave the 100 by 50 rectangle in place,
  // so the result alone doesn't tell a caller that the size was ignored.
  for (QRect bad : {QRect{0, 0, 0, 5}, QRect{0, 0, 5, -1}}) {
    EXPECT_EQ(window.SetRect(&bad, nullptr), kOk);
  }
  QRect got{};
  ASSERT_EQ(window.GetRect(&got), kOk);
  EXPECT_EQ(got.width, 100);
  EXPECT_EQ(got.height, 50);
  EXPECT_EQ(window.GetRect(nullptr), viewErrBadArgument);
}

TEST(WindowBaseTest, TheActiveChildQuestionClimbsToTheTop) {
  int stand_in = 0;
  word::DViewContext context = CompleteContext(&stand_in);
  // Locals are destroyed in reverse order, so each child goes before the parent it was given.
  TestWindow top, middle, pane;
  top.answers = true;
  top.active = true;
  ASSERT_EQ(middle.Init(0, &context, nullptr, &top), kOk);
  ASSERT_EQ(pane.Init(0, &context, nullptr, &middle), kOk);
  EXPECT_TRUE(pane.IsActiveChild(nullptr));
  // Each window asks about itself, not the original asker: pane asks middle, and middle asks top
  // about middle.
  EXPECT_EQ(top.asked_about, &middle);
  TestWindow alone;
  EXPECT_FALSE(alone.IsActiveChild(nullptr));
}

TEST(WindowBaseTest, TheStylusIsCapturedByTheWindowItWentDownIn) {
  TestWindow window;
  QRect rect{10, 20, 100, 50};
  ASSERT_EQ(window.SetRect(&rect, nullptr), kOk);
  bool handled = true;
  // The rectangle spans x 10 to 110 and y 20 to 70, so (5, 5) lies outside and (50, 40) inside.
  QPoint outside{5, 5}, inside{50, 40};
  ASSERT_EQ(window.PointerUp(0, 1, 0, &inside, &handled), kOk);
  EXPECT_FALSE(handled) << "released without a press";
  ASSERT_EQ(window.PointerDown(0, 1, 0, &outside, &handled), kOk);
  EXPECT_FALSE(handled);
  ASSERT_EQ(window.PointerDown(0, 1, 0, &inside, &handled), kOk);
  EXPECT_TRUE(handled);
  ASSERT_EQ(window.PointerUp(0, 1, 0, &outside, &handled), kOk);
  EXPECT_TRUE(handled) << "the press inside holds the release outside";
  // The previous release ended the capture, so even a point inside is no longer handled.
  ASSERT_EQ(window.PointerUp(0, 1, 0, &inside, &handled), kOk);
  EXPECT_FALSE(handled);
}

}  // namespace
