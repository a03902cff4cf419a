// The presentation program in the desktop window under Xvfb at 480x640, driven as a person
// does with xdotool: every item of the slide view's menu chosen once through the menu bar with
// the desktop's keys (F2 opens the menu, the arrows move, Return chooses, Escape goes back),
// every dialog and box answered (cancelled first, then once confirmed where only a copy
// changes), and every desktop key of the device's keyboard map pressed once. After each step
// the test waits for the screen to change where the step shows something, and checks that the
// program still answers: the menu opens and closes again on the screen. At the end the program
// exits with 0, the opened file is byte for byte as it was, and the copy Save As wrote holds the
// slides added after it. Skipped, saying so, where Xvfb, xdotool or ImageMagick is missing.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "slides/app/tests/program/DesktopDriving.h"

namespace {

using namespace lanterndesk;

class LanternsetDesktopTour : public DesktopSessionTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    DesktopSessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!std::filesystem::exists(Corpus() + GetParam())) GTEST_SKIP() << "the corpus is absent";
  }
};

TEST_P(LanternsetDesktopTour, EveryMenuItemAndKeyIsServedInTheWindow) {
  const std::string name = GetParam();
  const std::string extension = std::filesystem::path(name).extension().string();
  const std::string show = CopyOf(name, "Desk");
  const std::string original = ReadWholeFile(show);
  ASSERT_TRUE(RegisterZipProgram());
  // The start's script answers the start's question and says when the slide is on the screen;
  // the rest is the desktop's.
  ASSERT_TRUE(Start(show, "Desk")) << Log();

  std::vector<Step> steps;
  // Zoom: every level of the slide view, then the fitted slide again (the first level, shown).
  steps.push_back({"Zoom, fit", Menu(kZoom, 0), false});
  for (int level = 1; level < 8; ++level) steps.push_back({"Zoom level " + std::to_string(level), Menu(kZoom, level), true});
  steps.push_back({"Zoom, fit again", Menu(kZoom, 0), true});
  // Moving through the slides.
  steps.push_back({"Next Slide", Menu(kNext), true});
  steps.push_back({"Previous Slide", Menu(kPrevious), true});
  steps.push_back({"Go to Slide 2", Menu(kGoTo, 1), true});
  steps.push_back({"Go to Slide 1", Menu(kGoTo, 0), true});
  steps.push_back({"Full Screen", Menu(kFullScreen), true, "Escape"});
  // Grey in the slide view of a show without timings: chosen, nothing happens, Escape closes.
  steps.push_back({"Slide Show (grey)", Menu(kSlideShow) + " Escape", false});
  steps.push_back({"Outline (grey)", Menu(kOutline) + " Escape", false});
  for (int item : {kUndo, kRedo, kCut, kCopy, kPaste, kSelectMode, kFindNext})
    steps.push_back({"Edit item " + std::to_string(item) + " (grey)", Menu(kEdit, item) + " Escape Escape", false});
  // Find: cancelled, then a word of the second slide found (the find bar); the bar's menu
  // (Replace is grey in the slide view), Done; Find Next from the first slide, the bar's Next
  // after a find of the word the dialog kept: no more matches in the slides, so the box asks
  // whether to search the notes too, and Escape declines.
  steps.push_back({"Find/Replace, cancelled", Menu(kEdit, kFind), true, "F2 Up Return"});
  steps.push_back({"Find/Replace, a word", Menu(kEdit, kFind), true, "s e c o n d F1"});
  steps.push_back({"Find bar, Replace (grey)", "F2 Return Escape", false});
  steps.push_back({"Find bar, Done", "F2 Up Return", true});
  steps.push_back({"Go to Slide 1 again", Menu(kGoTo, 0), true});
  steps.push_back({"Find Next", Menu(kEdit, kFindNext), true});
  steps.push_back({"Go to Slide 1 once more", Menu(kGoTo, 0), true});
  steps.push_back({"Find/Replace, the word kept", Menu(kEdit, kFind), true, "F1"});
  steps.push_back({"Find bar, Next", "F1", true, "Escape"});
  // File: the dialogs and boxes, cancelled; Save of the unchanged file; Save As a copy.
  steps.push_back({"Open, cancelled", Menu(kFile, kOpen), true, "F2"});
  steps.push_back({"Save As, cancelled", Menu(kFile, kSaveAs), true, "F2"});
  steps.push_back({"File Types, cancelled", Menu(kFile, kFileTypes), true, "F2"});
  steps.push_back({"About", Menu(kFile, kAbout), true, "F1"});
  // The sends go to their outboxes (looked at below) without a box.
  steps.push_back({"Send by E-mail", Menu(kFile, kMail), false});
  steps.push_back({"Send Zipped", Menu(kFile, kZipped), false});
  steps.push_back({"Beam", Menu(kFile, kBeam), false});
  steps.push_back({"Save As a copy", Menu(kFile, kSaveAs), true, "C o p y F1"});
  // Slides: added, duplicated (the copy of the new blank slide looks as it did), the first
  // slide deleted (Escape first, then OK), undone and redone.
  steps.push_back({"New Slide", Menu(kSlide, kNewSlide), true});
  steps.push_back({"Duplicate Slide", Menu(kSlide, kDuplicate), false});
  steps.push_back({"Go to Slide 1 before the delete", Menu(kGoTo, 0), true});
  steps.push_back({"Delete Slide, cancelled", Menu(kSlide, kDelete), true, "Escape"});
  steps.push_back({"Delete Slide", Menu(kSlide, kDelete), true, "Return"});
  steps.push_back({"Undo", Menu(kEdit, kUndo), true});
  steps.push_back({"Redo", Menu(kEdit, kRedo), true});
  steps.push_back({"Slide Order", Menu(kSlide, kOrder), false});
  steps.push_back({"Save", Menu(kFile, kSave), false});
  // The device's keys on the desktop and the keyboard's keys, in groups.
  steps.push_back({"the pad", "KP_2 KP_8 KP_6 KP_4 alt+Down alt+Up alt+Right alt+Left", false});
  steps.push_back({"the pad's centre", "KP_5 KP_Enter alt+Return", false});
  steps.push_back({"the soft keys and Back", "F1 F1 F1 F2 Escape Escape", false});
  steps.push_back({"the arrows", "Up Down Left Right Return Shift_L Shift_R Control_L Caps_Lock Caps_Lock", false});
  steps.push_back({"the letters", "a b c d e f g h i j k l m n o p q r s t u v w x y z", false});
  steps.push_back({"the digits", "0 1 2 3 4 5 6 7 8 9", false});
  steps.push_back({"punctuation", "minus equal bracketleft bracketright semicolon apostrophe grave backslash comma period slash", false});
  steps.push_back({"editing keys", "space BackSpace Tab Delete Home End Prior Next", false});
  for (const Step& step : steps) {
    Play(step);
    if (HasFatalFailure()) return;
  }
  // The soft keys' view button left the program in a text view, where the key groups typed into
  // the copy: New asks whether to save those changes, Save answers, and a new presentation is
  // made; Exit ends the program.
  Play({"New", Menu(kFile, kNew), true, "F1"});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Keys(Menu(kFile, kExit)));
  EXPECT_EQ(Ended(), 0) << Log();
  EXPECT_TRUE(Sanitized()) << Log();
  EXPECT_TRUE(ReadWholeFile(show) == original) << "the opened file changed";
  // Sent as opened: by mail, zipped by mail and to the Bluetooth outbox.
  int mails = 0;
  for (const auto& entry : std::filesystem::directory_iterator(tmp_.Native("penwick/Outbox/Mail"))) {
    mails += entry.path().extension() == ".eml" ? 1 : 0;
  }
  EXPECT_EQ(mails, 2);
  EXPECT_TRUE(ReadWholeFile(tmp_.Native("penwick/Outbox/Bluetooth/Desk" + extension)) == original);
  const std::string copy = tmp_.Native("Documents/Copy" + extension);
  std::string written;
  for (const auto& entry : std::filesystem::directory_iterator(tmp_.Native("Documents")))
    written += entry.path().filename().string() + " ";
  ASSERT_TRUE(std::filesystem::exists(copy)) << "Save As wrote no copy; written: " << written;
  EXPECT_NE(ReadWholeFile(copy), original);
  if (extension == ".pptx" && desktoptest::OnPath("unzip")) {
    EXPECT_EQ(Shell("unzip -tq '" + copy + "' >/dev/null"), 0) << "the copy is no whole package";
  }
}

INSTANTIATE_TEST_SUITE_P(Files, LanternsetDesktopTour, ::testing::Values("SampleShow.ppt", "SampleShow.pptx"),
                         [](const auto& info) { return std::string(info.param).substr(11); });

}  // namespace
