// Word-processing packages through the package model on the default screen (480x640 at 192
// dpi): the first screens of a few corpus packages laid out and drawn through the view's block
// manager, written as PNG snapshots (snapshots/ in the build folder) to be looked at beside
// LibreOffice's pictures of the same pages (soffice --convert-to pdf, then pdftoppm).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "host/graphics/GdiObjects.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/layout/tests/PackageView.h"

namespace {

namespace fs = std::filesystem;

using word::viewtest::PackageView;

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
