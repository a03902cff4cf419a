// What the tests of the view's windows share: the caption titles of the resource module, a
// document of many paragraphs long and short, and a document view opened on a screen with
// the recording scroll bars.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/VString.h"
#include "word/layout/DWindow.h"
#include "word/layout/DWindowCaption.h"
#include "word/layout/DWordView.h"
#include "word/layout/tests/RecordingScrollbars.h"
#include "word/layout/tests/StoryView.h"
#include "word/model/tests/StoreTestSupport.h"

namespace word::viewtest {

// Every caption titled as the program's resource module titles the notes.
class TitleResources : public word::IViewResources {
 public:
  QRESULT GetString(int32_t, VString* text) override {
    return text->SetNarrow("Notes", 5, kVStringWindows1252);
  }
  QRESULT ShowNotice(int32_t kind, bool* shown) override {
    notices.push_back(kind);
    if (shown != nullptr) *shown = true;
    return kOk;
  }
  std::vector<int32_t> notices;
};

// Sixty paragraphs of 120, 4 and 30 words in turn, written once for the test program.
inline const std::filesystem::path& ParagraphsDocument() {
  static word::testsupport::TempFolder folder("viewwindows");
  static const std::filesystem::path path = [] {
    std::filesystem::path p = folder.path() / "paragraphs.doc";
    std::string text;
    for (int i = 0; i < 60; ++i) {
      int words = i % 3 == 0 ? 120 : (i % 3 == 1 ? 4 : 30);
      for (int w = 0; w < words; ++w) text += w % 5 == 2 ? "paragraph " : "word ";
      text += "\r";
    }
    return BuildTextDocument(p, text) ? p : std::filesystem::path();
  }();
  return path;
}

// A document view over a document on the screen, to be opened in the screen less its frame.
struct ViewSession {
  ViewSession(const std::filesystem::path& path, const Screen& screen) : story(path, screen) {
    if (story.view.status() != kOk) return;
    story.view.context.resources = &titles;
    rect = QRect{0, kWindowY, screen.width, story.height};
    init = view.Init(&story.view.context, &bars);
  }
  word::DWindow* Pane() {
    word::DWindowBase* child = nullptr;
    return view.GetChild(0, &child) == kOk ? static_cast<word::DWindow*>(child) : nullptr;
  }
  int32_t Thumb() { return bars.bars[Pane()->vertical_scrollbar()].position; }
  std::vector<uint32_t> Screenful() { return story.Pixels(0, rect); }

  StoryView story;
  TitleResources titles;
  RecordingScrollbars bars;
  word::DWordView view;
  QRect rect{0, 0, 0, 0};
  QRESULT init = kOk;
};

}  // namespace word::viewtest
