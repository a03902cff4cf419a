// Writes renderings of corpus pages as PNG files for looking at them beside other renderers'
// (QRN_VIEWER_DUMP = folder, QRN_VIEWER_PAGES = "file.pdf:page file.pdf:page ...").
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "pdf/viewer/tests/PageRendering.h"

namespace {

// Renders the pages named in one environment variable and writes each as a PNG into the folder
// named in another; without both variables it is skipped. The rendering environment is shared,
// while each entry opens its document anew. A page that fails is reported and the next one
// follows.
TEST(PageDump, WritesRequestedPages) {
  const char* folder = std::getenv("QRN_VIEWER_DUMP");
  const char* pages = std::getenv("QRN_VIEWER_PAGES");
  if (folder == nullptr || pages == nullptr) GTEST_SKIP() << "QRN_VIEWER_DUMP not set";
  viewertest::EngineEnvironment env;
  std::istringstream list(pages);
  std::string entry;
  while (list >> entry) {
    // The last colon separates the page number, so a file name may contain colons, but not spaces,
    // which end an entry.
    auto colon = entry.rfind(':');
    std::string file = entry.substr(0, colon);
    uint32_t page = static_cast<uint32_t>(std::stoul(entry.substr(colon + 1)));
    viewertest::EngineFixture fixture(&env, pdftest::CorpusPath() / file);
    viewertest::RenderedPage rendered;
    QRESULT result = viewertest::RenderPage(&env, &fixture, page, &rendered);
    EXPECT_EQ(result, 0u) << entry;
    if (result != 0 || rendered.rgb.empty()) continue;
    std::string out = std::string(folder) + "/" + file + "-" + std::to_string(page) + ".png";
    EXPECT_TRUE(canvastest::WritePngFile(out, rendered.width, rendered.height, rendered.rgb));
  }
}

}  // namespace
