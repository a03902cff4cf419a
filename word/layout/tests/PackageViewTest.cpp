// Word-processing packages through the package model on the default screen (480x640 at 192
// dpi): the first screens of a few corpus packages laid out and drawn through the view's block
// manager, written as PNG snapshots (snapshots/ in the build folder) to be looked at beside
// LibreOffice's pictures of the same pages (soffice --convert-to pdf, then pdftoppm).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "common/VFile.h"
#include "host/files/PathMapping.h"
#include "host/graphics/GdiObjects.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/docx/DXmlWordModel.h"
#include "word/layout/tests/DocumentView.h"
#include "word/model/tests/StoreTestSupport.h"

namespace {

namespace fs = std::filesystem;

// A package loaded through the package model with a complete view context on a screen.
struct PackageView {
  explicit PackageView(const fs::path& package)
      : screen(480, 640, 192), folder("packageview"), binding(folder.path()) {
    status = screen.status();
    VFile file;
    std::u16string device;
    if (status == kOk && !host::ToDevicePath(package.string(), &device)) status = 0x07370004;
    if (status == kOk) status = file.SetPath(device.c_str());
    if (status == kOk) status = model.Load(&file, &binding, 0, 1, nullptr, nullptr, 0);
    if (status == kOk) {
      status = word::viewtest::BindViewContext(&screen, &model, &binding, &engine, &state, &caret,
                                               &caret_state, &resources, &context, &window);
    }
  }
  ~PackageView() {
    if (status == kOk) model.Close();
  }

  word::viewtest::ViewScreen screen;
  word::testsupport::TempFolder folder;
  word::testsupport::TestBinding binding;
  word::DXmlWordModel model;
  word::DRenderEngine engine;
  word::DCallbackList state;
  word::DCursor caret;
  word::DViewCaretState caret_state;
  word::DViewContext context;
  word::viewtest::TestWindow window;
  word::viewtest::RecordingResources resources;
  QRESULT status = 0;
};

// The first screen of each package has text on it (dark pixels in the pane), and the snapshot
// of it and of the next screen is written.
TEST(PackageViewTest, FirstScreensOfPackages) {
  if (!fs::exists(word::doctest::CorpusDocument("bug65649.docx"))) GTEST_SKIP() << "the corpus is absent";
  for (const char* name : {"bug65649.docx", "TestTableColumns.docx", "footnotes.docx", "60316.docx",
                           "TestTableCellAlign.docx"}) {
    SCOPED_TRACE(name);
    PackageView view(word::doctest::CorpusDocument(name));
    ASSERT_EQ(view.status, kOk);
    word::viewtest::WriteScreenSnapshots(&view.screen, &view.context, &view.window,
                                         "package-" + fs::path(name).stem().string(), 2);
    std::vector<uint32_t> shown;
    int width = 0, height = 0;
    uint64_t changes = 0;
    host::CopyScreenRgb(&shown, &width, &height, &changes);
    ASSERT_EQ(width, 480);
    uint32_t dark = 0;
    for (uint32_t rgb : shown) dark += ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF) < 3 * 128;
    EXPECT_GT(dark, 200u);
  }
}

}  // namespace
