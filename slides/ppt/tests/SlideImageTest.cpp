// The slide image tool's temporary folders (the device's runtime folder and the session's):
// each drawing removes its own, whether it succeeded or failed, also when one process draws
// several times as the tests and the benchmark do.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "slides/ppt/tools/SlideImage.h"

namespace slides {
namespace {

// TMPDIR pointing at a folder of the test's own, and no runtime folder set, for the test's
// duration: every folder the tool makes lands where the test can see it.
class SlideImageFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_ = std::filesystem::temp_directory_path() / ("slide_image_folders_" + std::to_string(getpid()));
    std::filesystem::remove_all(tmp_);
    std::filesystem::create_directories(tmp_ / "tmp");
    Keep("TMPDIR", &tmpdir_);
    Keep("PENWICK_RUNTIME_DIR", &runtime_);
    setenv("TMPDIR", (tmp_ / "tmp").c_str(), 1);
    unsetenv("PENWICK_RUNTIME_DIR");
  }
  void TearDown() override {
    Restore("TMPDIR", tmpdir_);
    Restore("PENWICK_RUNTIME_DIR", runtime_);
    std::filesystem::remove_all(tmp_);
  }
  std::vector<std::string> Left() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tmp_ / "tmp"))
      names.push_back(entry.path().filename().string());
    return names;
  }
  std::filesystem::path tmp_;

 private:
  static void Keep(const char* name, std::optional<std::string>* value) {
    if (const char* v = getenv(name)) *value = v;
  }
  static void Restore(const char* name, const std::optional<std::string>& value) {
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }
  std::optional<std::string> tmpdir_, runtime_;
};

TEST_F(SlideImageFolders, NoFolderStaysAfterDrawingsThatSucceedOrFail) {
  const std::filesystem::path data = std::filesystem::path(QRN_SOURCE_DIR) / "slides/ppt/tests/data";
  const std::filesystem::path broken = tmp_ / "broken.ppt";
  std::ofstream(broken, std::ios::binary) << std::string(1024, '\x5A');
  struct Case {
    const char* name;
    std::filesystem::path document;
    uint32_t slide;
    bool drawn;
  } cases[] = {
      {"first slide", data / "three_slides.ppt", 0, true},
      {"again in the same process", data / "three_slides.ppt", 2, true},
      {"a slide past the last", data / "three_slides.ppt", 9, false},
      {"no such file", tmp_ / "missing.ppt", 0, false},
      {"not a presentation", broken, 0, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    slideimage::SlideImage image;
    EXPECT_EQ(slideimage::RenderSlide(k.document, k.slide, 120, &image) == kOk, k.drawn);
    EXPECT_EQ(Left(), std::vector<std::string>());
  }
  std::vector<slideimage::SlideImage> images;
  EXPECT_EQ(slideimage::RenderAllSlides(data / "three_slides.ppt", 120, &images), kOk);
  EXPECT_EQ(images.size(), 3u);
  EXPECT_EQ(Left(), std::vector<std::string>());
  // A runtime folder still named after a drawing is made again by the next one, which then
  // leaves it behind.
  if (const char* runtime = getenv("PENWICK_RUNTIME_DIR")) {
    EXPECT_FALSE(std::filesystem::exists(runtime)) << runtime << " stays";
    ADD_FAILURE() << "the drawings leave PENWICK_RUNTIME_DIR set to " << runtime;
    std::filesystem::remove_all(runtime);
  }
}

}  // namespace
}  // namespace slides
