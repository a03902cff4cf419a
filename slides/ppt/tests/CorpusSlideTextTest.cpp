// The text of corpus slides against LibreOffice: every word of every text block of a slide is
// found in what pdftotext reads on that page of LibreOffice's PDF (tests/data/slide_text.txt),
// each slide's notes are those of LibreOffice's .pptx conversion (tests/data/notes.txt; both
// made by make_slide_text.py), and pictures draw at the widths a user meets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/VString.h"
#include "slides/app/PresFormats.h"
#include "slides/ppt/tests/PptTestSupport.h"
#include "slides/ppt/tools/SlideImage.h"

namespace slides {
namespace {

using Table = std::map<std::string, std::map<uint32_t, std::string>>;
// Words LibreOffice shows otherwise, by file, slide and word (lines "! file slide word why").
using Differences = std::map<std::string, std::map<uint32_t, std::vector<std::string>>>;

Table ReadTable(const char* name, Differences* differences) {
  Table table;
  std::ifstream in(std::string(QRN_SOURCE_DIR) + "/slides/ppt/tests/data/" + name);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string file, text;
    uint32_t slide = 0;
    if (line[0] == '!') {
      std::string mark, word;
      fields >> mark >> file >> slide >> word;
      (*differences)[file][slide].push_back(word);
      continue;
    }
    fields >> file >> slide;
    std::getline(fields, text);
    if (!text.empty() && text[0] == ' ') text.erase(0, 1);
    table[file][slide] = text;
  }
  return table;
}

void AppendUtf8(uint32_t v, std::string* out_string) {
  std::string& out = *out_string;
  if (v < 0x80) {
    out += char(v);
  } else if (v < 0x800) {
    out += char(0xC0 | (v >> 6));
    out += char(0x80 | (v & 0x3F));
  } else if (v < 0x10000) {
    out += char(0xE0 | (v >> 12));
    out += char(0x80 | ((v >> 6) & 0x3F));
    out += char(0x80 | (v & 0x3F));
  } else {
    out += char(0xF0 | (v >> 18));
    out += char(0x80 | ((v >> 12) & 0x3F));
    out += char(0x80 | ((v >> 6) & 0x3F));
    out += char(0x80 | (v & 0x3F));
  }
}

// The words of a text block in UTF-8; white space, carriage returns and vertical tabs part them.
std::vector<std::string> Words(const std::u16string& text, bool hyphens_part = true) {
  std::vector<std::string> words(1);
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    // pdftotext joins a word hyphenated at a line's end: a hyphen parts words too.
    if (c == u' ' || c == 9 || c == 11 || c == 13 || c == 10 || c == 0xA0 ||
        (hyphens_part && c == u'-')) {
      if (!words.back().empty()) words.emplace_back();
    } else if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
               text[i + 1] < 0xE000) {
      AppendUtf8(0x10000 + ((uint32_t(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00), &words.back());
      ++i;
    } else {
      AppendUtf8(c, &words.back());
    }
  }
  if (words.back().empty()) words.pop_back();
  return words;
}

// Text without its white space, in UTF-8, as the tables hold it.
std::string Squeezed(const std::u16string& text) {
  std::u16string kept;
  for (char16_t c : text) {
    if (c != u' ' && c != 9 && c != 10 && c != 11 && c != 13 && c != 0xA0) kept += c;
  }
  std::string out;
  for (const std::string& word : Words(kept, false)) out += word;
  return out;
}

TEST(PptCorpusSlides, NotesAreLibreOfficesNotes) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  Differences differences;
  const Table table = ReadTable("notes.txt", &differences);
  ASSERT_FALSE(table.empty());
  for (const auto& [file, slides] : table) {
    std::vector<slideimage::SlideImage> images;
    ASSERT_EQ(slideimage::RenderAllSlides(testsupport::SlideshowCorpus() / file, 0, &images), kOk)
        << file;
    ASSERT_EQ(images.size(), slides.size()) << file;
    for (size_t i = 0; i < images.size(); ++i) {
      EXPECT_EQ(Squeezed(images[i].notes), slides.at(uint32_t(i + 1))) << file << " slide " << i + 1;
    }
  }
}

TEST(PptCorpusSlides, EveryWordOfEverySlideIsOnLibreOfficesPage) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  Differences differences;
  const Table table = ReadTable("slide_text.txt", &differences);
  ASSERT_FALSE(table.empty());
  for (const auto& [file, pages] : table) {
    std::vector<slideimage::SlideImage> images;
    ASSERT_EQ(slideimage::RenderAllSlides(testsupport::SlideshowCorpus() / file, 0, &images), kOk)
        << file;
    ASSERT_EQ(images.size(), pages.size()) << file;
    for (size_t i = 0; i < images.size(); ++i) {
      const std::string& page = pages.at(uint32_t(i + 1));
      size_t words = 0;
      for (const std::u16string& block : images[i].blocks) {
        for (const std::string& word : Words(block)) {
          ++words;
          const std::vector<std::string>& known = differences[file][uint32_t(i + 1)];
          if (std::find(known.begin(), known.end(), word) != known.end()) continue;
          EXPECT_NE(page.find(word), std::string::npos)
              << file << " slide " << i + 1 << ": \"" << word << "\" is not on the page";
        }
      }
      if (!page.empty()) {
        EXPECT_GT(words, 0u) << file << " slide " << i + 1;
      }
    }
  }
}

}  // namespace
}  // namespace slides

namespace slides {
namespace {

// The number of distinct colours of a drawn slide: a picture brings its many, text and
// shapes few.
size_t Colours(const slideimage::SlideImage& image) {
  std::set<uint32_t> colours;
  for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
    colours.insert(uint32_t(image.rgb[i]) << 16 | uint32_t(image.rgb[i + 1]) << 8 |
                   image.rgb[i + 2]);
  }
  return colours.size();
}

TEST(PptCorpusSlides, PicturesAreDrawnFromThePictureStream) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  const struct {
    const char* file;
    uint32_t slide;
    size_t at_least;  // distinct colours
    uint32_t navy;    // thousandths of the slide in the picture's navy (2, 66, 128), about 86
  } cases[] = {
      // A PNG of two colours, anti-aliased: its lines' edges give the colours.
      {"ppt_with_png.ppt", 0, 55, 60},
      {"54541_cropped_bitmap.ppt", 0, 500, 0},  // JPEG and PNG pictures, cropped
  };
  for (const auto& c : cases) {
    for (int32_t width : {640, 240}) {
      slideimage::SlideImage image;
      ASSERT_EQ(slideimage::RenderSlide(testsupport::SlideshowCorpus() / c.file, c.slide, width,
                                        &image),
                kOk)
          << c.file;
      EXPECT_EQ(image.width, width);
      EXPECT_GE(Colours(image), c.at_least) << c.file << " at " << width;
      size_t navy = 0;
      for (size_t i = 0; i + 2 < image.rgb.size(); i += 3) {
        navy += image.rgb[i] < 24 && std::abs(image.rgb[i + 1] - 66) < 24 &&
                std::abs(image.rgb[i + 2] - 128) < 24;
      }
      EXPECT_GE(navy * 1000 / (image.rgb.size() / 3), c.navy) << c.file << " at " << width;
    }
  }
}

}  // namespace
}  // namespace slides

namespace slides {
namespace {

// The master's styles under a slide's own runs: bullets.ppt's body placeholder takes its
// bullets from the master, its title the master's centring and size.
TEST(PptCorpusSlides, RunsTakeTheMastersStyles) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  testsupport::PptSession s;
  s.UseCopyOf(testsupport::SlideshowCorpus() / "bullets.ppt");
  ASSERT_EQ(s.Open(), kOk);
  int32_t id = 0;
  ASSERT_EQ(s.model->GetSlideIdAt(0, &id), kOk);
  ISlide* slide = nullptr;
  ASSERT_EQ(s.model->GetSlide(id, &slide), kOk);
  int32_t title = -1;
  ASSERT_EQ(slide->GetTitleBlockIndex(&title), kOk);
  ASSERT_EQ(title, 0);
  DPresParaFormat para{};
  DPresRunFormat run{};
  uint32_t length = 0;
  uint16_t level = 0;
  ASSERT_EQ(slide->GetParagraphFormat(0, -1, 0, &length, &level, &para), kOk);
  EXPECT_TRUE(para.flags & kParaAlignment);
  EXPECT_EQ(para.alignment, 1u);  // centred
  ASSERT_EQ(slide->GetRunFormat(0, -1, 0, &length, &run), kOk);
  EXPECT_TRUE(run.flags & kRunSize);
  EXPECT_EQ(run.size, 44);  // the master's title size, not the 42 of a title without one
  ASSERT_EQ(slide->GetParagraphFormat(1, -1, 0, &length, &level, &para), kOk);
  EXPECT_TRUE(para.flags & kParaBulletChar);
  EXPECT_EQ(para.bullet_char, 0x2022);
  EXPECT_TRUE(para.flags & kParaLineSpacing);
  VString bullet;
  uint8_t is_character = 0;
  ASSERT_EQ(slide->GetBulletText(1, -1, 0, &bullet, &is_character), kOk);
  EXPECT_EQ(is_character, 1);
  ASSERT_EQ(bullet.GetLength(), 1u);
  EXPECT_EQ(bullet.GetCharAt(0), 0x2022u);
  slide->Release();
}

// bug58516.ppt's master lists its colour schemes before its own: the body text is drawn in
// its own scheme's red, as LibreOffice draws it, and the bullets are round ones, not the
// letter the missing Wingdings font's code would be in the fallback font.
TEST(PptCorpusSlides, ColoursComeFromTheMastersOwnScheme) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  slideimage::SlideImage image;
  ASSERT_EQ(slideimage::RenderSlide(testsupport::SlideshowCorpus() / "bug58516.ppt", 1, 480,
                                    &image),
            kOk);
  uint32_t red = 0, pale = 0;
  // Below the title and its rule only the body's text and bullets are drawn.
  for (size_t i = size_t(image.width) * 3 * size_t(image.height / 5); i + 2 < image.rgb.size();
       i += 3) {
    const uint8_t r = image.rgb[i], g = image.rgb[i + 1], b = image.rgb[i + 2];
    if (r > 0xC0 && g < 0x60 && b < 0x60) ++red;                     // 0xF50320 and its edges
    if (b > 0xF0 && r > 0xB0 && r < 0xE0 && g > 0xB0 && g < 0xE0) ++pale;  // 0xCCCCFF
  }
  EXPECT_GT(red, 500u);
  EXPECT_EQ(pale, 0u);
}

}  // namespace
}  // namespace slides
