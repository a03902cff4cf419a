// The view manager's notices on channel 2004, its refusal of the slide show's mode,
// the controller's error path (a view-engine failure repaired by a refresh, any other closing
// the document) and which session journal a resume takes.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "common/DListenerRegistry.h"
#include "common/GeneralErrors.h"
#include "common/IListener.h"
#include "common/IMessage.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/PresViewMessages.h"
#include "slides/app/tests/ViewTestSupport.h"

namespace slides {
namespace {

using viewtest::Document;

class Notices : public IListener {
 public:
  QRESULT Receive(uint32_t, IMessage* message) override {
    kinds.push_back(message->GetType());
    if (message->GetType() == kMsgViewSwitching) {
      modes.push_back(static_cast<DSwitchViewMessage*>(message)->mode);
    }
    return kOk;
  }
  std::vector<uint32_t> kinds;
  std::vector<uint32_t> modes;
};

class ViewManager : public ::testing::Test {
 protected:
  void SetUp() override {
    source_ = viewtest::SlideshowCorpus() / "37625.ppt";
    if (!std::filesystem::exists(source_)) GTEST_SKIP() << "no corpus";
    d_ = std::make_unique<Document>(480, 640, 192);
    d_->UseCopyOf(source_);
    ASSERT_EQ(d_->platform.registry.Add(kViewNoticeChannel, &notices_), kOk);
    ASSERT_EQ(d_->Open(), kOk);
  }
  void TearDown() override {
    if (d_ != nullptr) {
      d_->controller.CloseDocument();
      d_->platform.registry.Remove(kViewNoticeChannel, &notices_);
    }
  }
  std::filesystem::path source_;
  std::unique_ptr<Document> d_;
  Notices notices_;
};

TEST_F(ViewManager, NoticesOfViewsSlidesAndFind) {
  // The open made the slide view: "about to switch" with its mode and zoom, then "in place".
  ASSERT_GE(notices_.kinds.size(), 2u);
  EXPECT_EQ(notices_.kinds[0], kMsgViewSwitching);
  EXPECT_EQ(notices_.kinds[1], kMsgViewSwitched);
  EXPECT_EQ(notices_.modes, std::vector<uint32_t>{kViewModeSlide});
  notices_.kinds.clear();
  ASSERT_EQ(d_->controller.GoToSlide(3), kOk);
  EXPECT_EQ(notices_.kinds, (std::vector<uint32_t>{kMsgSlideLeaving, kMsgSlideEntered}));
  notices_.kinds.clear();
  // The mode already shown: nothing happens.
  uint8_t switched = 1;
  ASSERT_EQ(d_->controller.SetViewMode(kViewModeSlide, &switched), kOk);
  EXPECT_EQ(switched, 0);
  EXPECT_TRUE(notices_.kinds.empty());
  // A find without a match: a pass over the slides, the question whether to go on in the notes
  // (answered yes), a pass there, the question for the outline, a pass there, and back at the
  // slides the prompt that nothing was found.
  VString word;
  viewtest::SetText(&word, u"no such words anywhere");
  uint8_t found = 1;
  d_->platform.resources.shown.clear();
  ASSERT_EQ(d_->controller.FindNext(word, &found), kOk);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(notices_.kinds,
            (std::vector<uint32_t>{kMsgFindPassStart, kMsgFindPassEnd, kMsgFindScopeEnd,
                                   kMsgFindScopeContinue, kMsgFindPassStart, kMsgFindPassEnd,
                                   kMsgFindScopeEnd, kMsgFindScopeContinue, kMsgFindPassStart,
                                   kMsgFindPassEnd, kMsgFindScopeEnd}));
  EXPECT_EQ(d_->platform.resources.shown, (std::vector<uint32_t>{4, 5, 2}));
}

TEST_F(ViewManager, FindFromTheNotesShowsTheMatchInTheNotesView) {
  VString word;
  viewtest::SetText(&word, u"CDM");
  const DFindRequest request{&word, 1};
  uint8_t stop = 1;
  ASSERT_EQ(d_->Views()->Find(&request, &stop), kOk);
  EXPECT_EQ(stop, 0);
  // From the slide view the search begins in the notes; a match there is the selection, shown
  // in the notes view at its slide.
  const DPresFindResult* match = d_->Views()->GetFindResult();
  ASSERT_NE(match, nullptr);
  EXPECT_EQ(match->length, 3u);
  EXPECT_EQ(d_->Views()->GetViewMode(), match->mode);
  EXPECT_NE(match->mode, kViewModeSlide);
  DPresSelection selection;
  ASSERT_EQ(d_->Model()->GetSelection(&selection), kOk);
  EXPECT_EQ(uint32_t(uint16_t(selection.anchor_slide)), match->slide);
  EXPECT_EQ(selection.active_offset - selection.anchor_offset, 3);
  EXPECT_EQ(d_->Views()->GetCurrentSlide(), match->slide);
  uint8_t open = 0;
  ASSERT_EQ(d_->controller.IsOpen(&open), kOk);
  EXPECT_EQ(open, 1);
}

TEST_F(ViewManager, TheSlideShowModeHasNoView) {
  DPresViewMgr* views = d_->Views();
  ASSERT_EQ(views->SetViewMode(kViewModeNotes, 1, 0x7FFF7FFF), kOk);
  EXPECT_EQ(views->GetViewMode(), kViewModeNotes);
  EXPECT_EQ(views->SetViewMode(kViewModeShow, 1, 0x7FFF7FFF), generalErrNotImplemented);
  EXPECT_EQ(views->GetViewMode(), 0xFFFFFFFFu);
  EXPECT_EQ(views->Refresh(), generalErrInvalidParameter);
  // A view is made again for any other mode code.
  ASSERT_EQ(views->SetViewMode(kViewModeSlide, 1, 2), kOk);
  EXPECT_EQ(views->GetCurrentSlide(), 2u);
}

TEST_F(ViewManager, ErrorPathRepairsViewFailuresAndClosesOnOthers) {
  uint8_t open = 0;
  EXPECT_EQ(d_->controller.HandleError(lnViewErrInvalidParam), kOk);
  ASSERT_EQ(d_->controller.IsOpen(&open), kOk);
  EXPECT_EQ(open, 1) << "repaired by a refresh, not reported";
  EXPECT_EQ(d_->controller.HandleError(generalErrMemoryError), generalErrMemoryError);
  ASSERT_EQ(d_->controller.IsOpen(&open), kOk);
  EXPECT_EQ(open, 0);
  // The session stays for a later resume: the model's files were not given up.
  uint32_t type = 9;
  ASSERT_EQ(d_->controller.ProbeResumeJournal(1, &type), kOk);
  EXPECT_EQ(type, kModelBinary);
  std::error_code ec;
  EXPECT_GT(std::filesystem::file_size(d_->platform.SessionFile("1PptStream.qrn"), ec), 0u);
}

TEST(ResumeJournal, TheBinaryJournalWinsOverTheGenericOne) {
  Document d(480, 640, 192);
  struct Case {
    std::vector<const char*> files;
    uint32_t type;
  };
  const Case cases[] = {
      {{}, kModelNotRecognised},
      {{"7GenericChange.qrn"}, kModelOpenXml},
      {{"7PptStream.qrn"}, kModelBinary},
      {{"7PptStream.qrn", "7GenericChange.qrn"}, kModelBinary},
      {{"1PptStream.qrn"}, kModelNotRecognised},  // another session's journal
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(d.platform.session_folder());
    std::filesystem::create_directories(d.platform.session_folder());
    for (const char* name : c.files) std::ofstream(d.platform.SessionFile(name)) << "x";
    uint32_t type = 99;
    ASSERT_EQ(d.controller.ProbeResumeJournal(7, &type), kOk);
    EXPECT_EQ(type, c.type) << c.files.size();
  }
  EXPECT_EQ(d.controller.ProbeResumeJournal(7, nullptr), kDocErrNoDocument);
}

}  // namespace
}  // namespace slides
