// The render engine over the outline and notes flatteners of every corpus presentation the
// binary model or the Open XML model opens, with the program's canvas manager on the default screen: at 240, 320 and
// 480 pixels each entry's lines joined give its text, and no line's visible characters run past
// the line's width (spaces and tabs past it hang, undrawn; a first character wider than the
// line is clamped to it).  One outline is
// painted into the buffer, copied to the window and written out as a snapshot.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "slides/app/DPowerPointFlattener.h"
#include "slides/app/DRenderEngine.h"
#include "slides/app/tests/ViewTestSupport.h"
#include "slides/ppt/DPowerPointFile.h"
#include "slides/pptx/DXmlPowerPointFile.h"

namespace slides {
namespace {

std::u16string EntryText(IModel* model, const DFlatEntry& e) {
  std::u16string text;
  int32_t id = 0;
  ISlide* slide = nullptr;
  if (model->GetSlideIdAt(e.slide_index, &id) != kOk || model->GetSlide(id, &slide) != kOk) {
    return text;
  }
  char16_t* chars = nullptr;
  uint32_t count = 0;
  if (e.block == kFlatNotesBlock) {
    uint8_t has = 0;
    if (slide->HasNotesText(&has) == kOk && has) slide->GetNotesText(&chars, &count);
  } else if (e.block != kFlatNoTitleBlock) {
    slide->GetText(e.block, &chars, &count);
  }
  if (chars != nullptr) text.assign(chars, count);
  delete[] chars;
  slide->Release();
  return text + u'\r';
}

// Writes the window canvas as a binary PPM.
void WriteSnapshot(viewtest::Screen* screen, int32_t width, int32_t height, const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fprintf(f, "P6\n%d %d\n255\n", width, height);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      QColor c = screen->Pixel(x, y);
      unsigned char rgb[3] = {c.red, c.green, c.blue};
      std::fwrite(rgb, 1, 3, f);
    }
  }
  std::fclose(f);
}

TEST(CorpusTextLines, EntriesJoinedAndWithinTheirWidth) {
  const auto corpus = viewtest::SlideshowCorpus();
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "no corpus";
  viewtest::Screen screen(480, 640, 192);
  ASSERT_EQ(screen.status, kOk);
  ASSERT_EQ(screen.manager.SetBufferSize(480, 640), kOk);
  int opened = 0, packages = 0;
  uint64_t lines = 0, hung = 0, characters = 0, package_characters = 0;
  bool snapshot = false;
  for (const auto& item : std::filesystem::directory_iterator(corpus)) {
    const std::string ext = item.path().extension().string();
    const bool binary = ext == ".ppt" || ext == ".pps";
    const bool package = ext == ".pptx" || ext == ".pptm" || ext == ".ppsx" || ext == ".ppsm";
    if (!binary && !package) continue;
    const std::string name = item.path().filename().string();
    SCOPED_TRACE(name);
    testbinding::TempFolder folder("slides_lines");
    viewtest::ViewPlatform platform(folder.path() / "data", &screen.manager);
    std::filesystem::copy_file(item.path(), folder.path() / ("doc" + ext));
    std::u16string device = testfiles::DeviceName((folder.path() / ("doc" + ext)).string());
    VFile file;
    file.SetPath(device.c_str());
    IModel* model = nullptr;
    if (binary) {
      model = new DPowerPointFile();
    } else {
      uint32_t kind = 0;
      if (DXmlPowerPointFile::ProbePackage(&file, &kind) != kOk || kind != 1) continue;
      model = new DXmlPowerPointFile();
    }
    if (model->Open(&file, &platform, 0) != kOk) {
      model->Release();
      continue;
    }
    ++(binary ? opened : packages);
    const uint64_t characters_before = characters;
    DOutlineViewFlattener outline;
    DNotesViewFlattener notes;
    ASSERT_EQ(outline.Attach(model), kOk);
    ASSERT_EQ(notes.Attach(model), kOk);
    DRenderEngine engine;
    ASSERT_EQ(engine.Attach(model, &platform), kOk);
    for (DPowerPointFlattener* f : {static_cast<DPowerPointFlattener*>(&outline),
                                    static_cast<DPowerPointFlattener*>(&notes)}) {
      uint32_t total = 0;
      if (f->GetTotalLength(&total) != kOk) continue;
      for (int32_t width : {240, 320, 480}) {
        engine.Reset();
        uint32_t start = 0;
        for (uint32_t i = 0; i < f->GetEntryCount(); ++i) {
          DFlatEntry* e = nullptr;
          ASSERT_EQ(f->GetEntry(i, &e), kOk);
          const std::u16string expected = EntryText(model, *e);
          ASSERT_EQ(expected.size(), e->length) << "entry " << i;
          std::u16string joined;
          const uint32_t end = start + e->length;
          for (uint32_t p = start; p < end;) {
            DLineRequest request{f, p, end, width, 4, 4, 1};
            uint32_t next = 0;
            int32_t height = 0;
            ASSERT_EQ(engine.LayoutLine(request, &next, &height, nullptr), kOk)
                << "entry " << i << " at " << p;
            ASSERT_GT(next, p) << "entry " << i;
            ASSERT_LE(next, end);
            ASSERT_GT(height, 0);
            for (uint32_t c = 0; c < next - p; ++c) {
              joined += char16_t(engine.line_text().GetCharAt(c));
            }
            // The drawn characters end within the width: spaces and tabs past it hang, a first
            // character wider than the line is clamped to it.
            const int32_t right = engine.char_x(engine.drawn_count());
            if (engine.drawn_count() < engine.visible_count()) ++hung;
            if (right > width) {
              std::string dump;
              for (uint32_t c = 0; c < engine.laid_count(); ++c) {
                dump += std::to_string(engine.line_text().GetCharAt(c)) + "@" +
                        std::to_string(engine.char_x(c)) + " ";
              }
              ADD_FAILURE() << "entry " << i << " line at " << p << " w " << width << " right "
                            << right << " vis " << engine.visible_count() << " hang "
                            << engine.hanging_count() << ": " << dump;
            }
            ++lines;
            p = next;
          }
          // Non-breaking hyphens are read as '-'.
          std::u16string want = expected;
          for (char16_t& c : want) {
            if (c == 30) c = u'-';
          }
          EXPECT_TRUE(joined == want) << "entry " << i << " w " << width;
          characters += joined.size();
          start = end;
        }
      }
    }
    // One snapshot: the first outline lines of a presentation with several entries, at 320.
    if (binary && !snapshot && outline.GetEntryCount() > 6) {
      snapshot = true;
      engine.Reset();
      uint32_t total = 0;
      ASSERT_EQ(outline.GetTotalLength(&total), kOk);
      int32_t y = 0;
      for (uint32_t p = 0; p < total && y < 600;) {
        DLineRequest request{&outline, p, total, 320, 4, 4, 1};
        DLineDrawRequest draw{QRect{0, y, 320, 640 - y}, 0, 0, QRect{0, y, 320, 640 - y}, 0, 0, 0};
        uint32_t next = 0;
        int32_t height = 0;
        ASSERT_EQ(engine.LayoutLine(request, &next, &height, &draw), kOk);
        y += height;
        p = next;
      }
      const char* dir = std::getenv("QRN_SNAPSHOT_DIR");
      WriteSnapshot(&screen, 320, 640,
                    std::string(dir != nullptr ? dir : "/tmp") + "/outline_lines.ppm");
      // Something was drawn: dark pixels in the text's rows.
      int dark = 0;
      for (int32_t yy = 0; yy < y; yy += 2) {
        for (int32_t xx = 0; xx < 320; xx += 2) dark += screen.Pixel(xx, yy).red < 100 ? 1 : 0;
      }
      EXPECT_GT(dark, 50);
    }
    if (package) package_characters += characters - characters_before;
    model->Close();
    model->Release();
  }
  EXPECT_GT(opened, 40);
  EXPECT_GT(packages, 40);
  EXPECT_GT(package_characters, 10000u);
  EXPECT_GT(lines, 1000u);
  EXPECT_GT(characters, 10000u);
  EXPECT_GT(hung, 0u);  // tab runs past the width occur in the corpus
}

}  // namespace
}  // namespace slides
