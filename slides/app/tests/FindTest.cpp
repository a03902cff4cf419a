// Find across the slides of corpus presentations in the slide view: each found slide is one
// whose text blocks hold the word and one whose page of LibreOffice's PDF holds it (pdftotext,
// tests/data/slide_text.txt of the binary model's tests); a find wraps round once and stops;
// replace and replace-all change the matches and come back with one undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "slides/app/DPresViewMgr.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/tests/ViewTestSupport.h"

namespace slides {
namespace {

using viewtest::Document;

using viewtest::Text;

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::u16string Lower16(std::u16string s) {
  for (char16_t& c : s) {
    if (c >= 'A' && c <= 'Z') c = char16_t(c - 'A' + 'a');
  }
  return s;
}

// Page text of LibreOffice's PDF, white space removed, by slide number (1-based).
std::map<int, std::string> PdfPages(const std::string& name) {
  std::map<int, std::string> pages;
  std::ifstream in(std::string(QRN_SOURCE_DIR) + "/slides/ppt/tests/data/slide_text.txt");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string file, text;
    int slide = 0;
    if (!(fields >> file >> slide) || file != name) continue;
    std::getline(fields, text);
    text.erase(std::remove_if(text.begin(), text.end(), ::isspace), text.end());
    pages[slide] = Lower(text);
  }
  return pages;
}

// The slides whose searchable text blocks hold the word (any case): the blocks before the
// first of type 2 or 3; with `occurrences`, how often it stands there.
std::set<uint32_t> SlidesHolding(Document& d, const std::u16string& word,
                                 size_t* occurrences = nullptr) {
  std::set<uint32_t> slides;
  if (occurrences != nullptr) *occurrences = 0;
  for (int16_t i = 0; i < d.SlideCount(); ++i) {
    int32_t id = 0;
    ISlide* slide = nullptr;
    d.Model()->GetSlideIdAt(uint32_t(i), &id);
    d.Model()->GetSlide(id, &slide);
    // The text boxes of the slide's drawing are blocks once its shapes are read.
    EXPECT_EQ(slide->PrepareShapes(), kOk);
    int32_t blocks = 0;
    slide->GetTextBlockCount(&blocks);
    for (int32_t b = 0; b < blocks; ++b) {
      int32_t type = 0;
      slide->GetTextType(uint32_t(b), &type);
      if (type == 2 || type == 3) break;
      const std::u16string text = Lower16(d.BlockText(uint32_t(i), uint32_t(b)));
      for (size_t at = text.find(Lower16(word)); at != std::u16string::npos;
           at = text.find(Lower16(word), at + word.size())) {
        slides.insert(uint32_t(i));
        if (occurrences != nullptr) ++*occurrences;
      }
    }
    slide->Release();
  }
  return slides;
}

// Every text block of every slide, the text boxes of the drawings included.
std::map<std::pair<uint32_t, uint32_t>, std::u16string> AllBlocks(Document& d) {
  std::map<std::pair<uint32_t, uint32_t>, std::u16string> blocks;
  for (int16_t i = 0; i < d.SlideCount(); ++i) {
    int32_t id = 0;
    ISlide* slide = nullptr;
    d.Model()->GetSlideIdAt(uint32_t(i), &id);
    d.Model()->GetSlide(id, &slide);
    EXPECT_EQ(slide->PrepareShapes(), kOk);
    int32_t count = 0;
    slide->GetTextBlockCount(&count);
    slide->Release();
    for (int32_t b = 0; b < count; ++b) blocks[{uint32_t(i), uint32_t(b)}] = d.BlockText(uint32_t(i), uint32_t(b));
  }
  return blocks;
}

// The text of a block, the notes text for block 0x8000.
std::u16string TextOf(Document& d, int16_t slide, int16_t block) {
  if (block != kNotesTextBlock) return d.BlockText(uint32_t(slide), uint32_t(block));
  int32_t id = 0;
  ISlide* s = nullptr;
  std::u16string text;
  if (d.Model()->GetSlideIdAt(uint32_t(slide), &id) != kOk || d.Model()->GetSlide(id, &s) != kOk) return text;
  char16_t* chars = nullptr;
  uint32_t count = 0;
  if (s->GetNotesText(&chars, &count) == kOk && chars != nullptr) text.assign(chars, count);
  delete[] chars;
  s->Release();
  return text;
}

// Find next until the search stops: the slides shown at each match of the slide view; the
// matches the search went on to in the notes and outline views are counted in `later`.
std::vector<uint32_t> FindAll(Document& d, const std::u16string& word, size_t* later = nullptr) {
  std::vector<uint32_t> found;
  if (later != nullptr) *later = 0;
  for (int i = 0; i < 200; ++i) {
    uint8_t hit = 0;
    EXPECT_EQ(d.controller.FindNext(Text(word), &hit), kOk);
    if (!hit) break;
    uint32_t mode = 0;
    d.controller.GetViewMode(&mode);
    if (mode == kViewModeSlide) {
      found.push_back(d.CurrentSlide());
      DPresSelection sel;
      d.Model()->GetSelection(&sel);
      // The slide view's find leaves the model's selection where the match is.
      const std::u16string text = d.BlockText(uint32_t(sel.anchor_slide), uint32_t(sel.anchor_block));
      const std::u16string match = text.substr(std::min(size_t(sel.anchor_offset), text.size()),
                                               size_t(sel.active_offset - sel.anchor_offset));
      EXPECT_EQ(Lower16(match), Lower16(word))
          << "slide " << sel.anchor_slide << " block " << sel.anchor_block << " at "
          << sel.anchor_offset << " of " << std::string(text.begin(), text.end());
      continue;
    }
    if (later != nullptr) ++*later;
    DPresSelection sel;
    d.Model()->GetSelection(&sel);
    const std::u16string text = TextOf(d, sel.anchor_slide, sel.anchor_block);
    const std::u16string match = text.substr(std::min(size_t(sel.anchor_offset), text.size()),
                                             size_t(sel.active_offset - sel.anchor_offset));
    EXPECT_EQ(Lower16(match), Lower16(word)) << "a match of the " << (mode == kViewModeNotes ? "notes" : "outline");
  }
  return found;
}

struct Search {
  const char* file;
  const char16_t* word;
};

TEST(Find, AcrossSlidesWherePdfToTextFindsTheWord) {
  const Search searches[] = {
      {"37625.ppt", u"CDM"},          {"37625.ppt", u"transport"}, {"37625.ppt", u"Emission"},
      {"41246-1.ppt", u"the"},        {"41246-1.ppt", u"Data"},
      {"23884_defense_FINAL_OOimport_edit.ppt", u"model"},
  };
  int compared = 0;
  for (const Search& s : searches) {
    const auto source = viewtest::SlideshowCorpus() / s.file;
    if (!std::filesystem::exists(source)) continue;
    SCOPED_TRACE(std::string(s.file));
    Document d(480, 640, 192);
    d.UseCopyOf(source);
    ASSERT_EQ(d.Open(), kOk);
    const std::u16string word = s.word;
    const std::set<uint32_t> holding = SlidesHolding(d, word);
    const std::map<int, std::string> pages = PdfPages(s.file);
    ASSERT_EQ(pages.size(), size_t(d.SlideCount()));
    d.platform.resources.shown.clear();
    size_t later = 0;
    const std::vector<uint32_t> found = FindAll(d, word, &later);
    // One stop per slide holding the word, in slide order from the current slide; then the
    // notes and the outline (each match checked in FindAll), and the prompt that nothing more
    // was found.
    EXPECT_EQ(std::set<uint32_t>(found.begin(), found.end()), holding);
    EXPECT_EQ(found.size(), holding.size());
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
    ASSERT_FALSE(d.platform.resources.shown.empty());
    EXPECT_EQ(d.platform.resources.shown.back(), 2u);
    const std::string ascii = Lower(std::string(word.begin(), word.end()));
    for (uint32_t slide : found) {
      EXPECT_NE(pages.at(int(slide) + 1).find(ascii), std::string::npos)
          << "slide " << slide + 1 << " found but not in LibreOffice's page";
      ++compared;
    }
    // Pages where LibreOffice shows the word and find did not stop: text outside the text
    // blocks (tables, charts, pictures' text), listed for the record.
    for (const auto& [page, text] : pages) {
      if (text.find(ascii) != std::string::npos && !holding.count(uint32_t(page - 1))) {
        std::printf("%s: \"%s\" on page %d outside the text blocks\n", s.file, ascii.c_str(), page);
      }
    }
    // The match is the selection.
    if (!found.empty()) {
      uint8_t hit = 0;
      ASSERT_EQ(d.controller.FindNext(Text(word), &hit), kOk);
      ASSERT_EQ(hit, 1);
      DPresSelection sel;
      ASSERT_EQ(d.Model()->GetSelection(&sel), kOk);
      EXPECT_EQ(uint32_t(sel.anchor_slide), d.CurrentSlide());
      const std::u16string text = d.BlockText(uint32_t(sel.anchor_slide), uint32_t(sel.anchor_block));
      ASSERT_LE(uint32_t(sel.active_offset), text.size());
      EXPECT_EQ(Lower16(text.substr(size_t(sel.anchor_offset), word.size())), Lower16(word));
      d.controller.ClearFind();
    }
  }
  EXPECT_GT(compared, 20);
}

TEST(Find, FromTheCurrentSlideWrappingOnce) {
  const auto source = viewtest::SlideshowCorpus() / "37625.ppt";
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "no corpus";
  Document d(480, 640, 192);
  d.UseCopyOf(source);
  ASSERT_EQ(d.Open(), kOk);
  const std::set<uint32_t> holding = SlidesHolding(d, u"CDM");
  ASSERT_GT(holding.size(), 3u);
  const uint32_t start = *std::next(holding.begin(), 2);
  ASSERT_EQ(d.controller.GoToSlide(start), kOk);
  const std::vector<uint32_t> found = FindAll(d, u"CDM");
  // From the start slide to the last, then from the first up to the start.
  std::vector<uint32_t> expected;
  for (uint32_t s : holding) {
    if (s >= start) expected.push_back(s);
  }
  for (uint32_t s : holding) {
    if (s < start) expected.push_back(s);
  }
  EXPECT_EQ(found, expected);
  // A find without a match leaves the view where the last match was.
  const uint32_t before = d.CurrentSlide();
  uint8_t hit = 1;
  ASSERT_EQ(d.controller.FindNext(Text(u"no such words here"), &hit), kOk);
  EXPECT_EQ(hit, 0);
  EXPECT_EQ(d.CurrentSlide(), before);
}

TEST(Find, ReplaceAllAndReplaceWithUndo) {
  const auto source = viewtest::SlideshowCorpus() / "37625.ppt";
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "no corpus";
  Document d(480, 640, 192);
  d.UseCopyOf(source);
  ASSERT_EQ(d.Open(), kOk);
  size_t occurrences = 0;
  const std::set<uint32_t> holding = SlidesHolding(d, u"CDM", &occurrences);
  ASSERT_FALSE(holding.empty());
  EXPECT_GT(occurrences, holding.size()) << "slides with the word more than once";
  const auto before = AllBlocks(d);
  int16_t count = 0;
  // Every occurrence, several in a slide; the replacement holds the word, so the search goes
  // on after each replacement.
  ASSERT_EQ(d.controller.ReplaceAll(Text(u"CDM"), Text(u"[CDM]"), &count), kOk);
  EXPECT_EQ(size_t(count), occurrences);
  size_t replaced = 0;
  EXPECT_EQ(SlidesHolding(d, u"[CDM]", &replaced), holding);
  EXPECT_EQ(replaced, occurrences);
  uint8_t open = 0;
  ASSERT_EQ(d.controller.IsOpen(&open), kOk);
  EXPECT_EQ(open, 1);
  // One undo takes every replacement back.
  ASSERT_EQ(d.controller.Undo(), kOk);
  EXPECT_EQ(AllBlocks(d), before);

  // Replace: the first find selects a match, the replace changes it and finds the next.
  ASSERT_EQ(d.controller.GoToSlide(0), kOk);
  uint8_t hit = 0;
  ASSERT_EQ(d.controller.FindNext(Text(u"CDM"), &hit), kOk);
  ASSERT_EQ(hit, 1);
  const uint32_t first = d.CurrentSlide();
  DPresSelection sel;
  ASSERT_EQ(d.Model()->GetSelection(&sel), kOk);
  ASSERT_EQ(d.controller.Replace(Text(u"XYZ"), Text(u"CDM"), &hit), kOk);
  std::u16string text = d.BlockText(first, uint32_t(sel.anchor_block));
  EXPECT_EQ(text.substr(size_t(sel.anchor_offset), 3), u"XYZ");
}

// A match past 65,535 characters of its block is found at its place.
TEST(Find, MatchesPastSixteenBitOffsets) {
  const auto source = viewtest::SlideshowCorpus() / "37625.ppt";
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "no corpus";
  Document d(480, 640, 192);
  d.UseCopyOf(source);
  ASSERT_EQ(d.Open(), kOk);
  ASSERT_EQ(d.controller.GoToSlide(0), kOk);
  ASSERT_EQ(d.controller.InsertNewSlide(), kOk);
  ASSERT_EQ(d.Select(1, 1, 0, 0), kOk);
  std::u16string text(70000, u'a');
  text += u" needle";
  ASSERT_EQ(d.controller.InsertText(Text(text)), kOk);
  ASSERT_EQ(d.BlockText(1, 1).size(), text.size());
  ASSERT_EQ(d.controller.GoToSlide(0), kOk);
  uint8_t hit = 0;
  ASSERT_EQ(d.controller.FindNext(Text(u"needle"), &hit), kOk);
  ASSERT_EQ(hit, 1);
  EXPECT_EQ(d.CurrentSlide(), 1u);
  DPresSelection sel;
  ASSERT_EQ(d.Model()->GetSelection(&sel), kOk);
  EXPECT_EQ(sel.anchor_block, 1);
  EXPECT_EQ(sel.anchor_offset, 70001);
  EXPECT_EQ(sel.active_offset, 70007);
  // Replaced there, not at the offset cut to 16 bits.
  ASSERT_EQ(d.controller.Replace(Text(u"pin"), Text(u"needle"), &hit), kOk);
  EXPECT_EQ(d.BlockText(1, 1).substr(69990), std::u16string(10, u'a') + u" pin");
}

// The record a search keeps its place in: Clear keeps the count, the last Release destroys it.
TEST(Find, TheResultRecordIsCountedAndClearedApart) {
  static int destroyed = 0;
  struct Watched : DPresFindResult {
    ~Watched() override { ++destroyed; }
  };
  destroyed = 0;
  DPresFindResult* record = new Watched();
  EXPECT_EQ(record->IsFound(), 0);
  EXPECT_EQ(record->IsStarted(), 0);
  record->mode = kViewModeNotes;
  record->slide = 3;
  record->block = 2;
  record->offset = 70001;
  record->length = 6;
  record->SetFound(2);
  record->SetStarted(1);
  EXPECT_EQ(record->IsFound(), 2);
  EXPECT_EQ(record->AddRef(), 2u);
  record->Clear();
  EXPECT_EQ(record->mode, 0u);
  EXPECT_EQ(record->slide + record->block + record->offset + record->length, 0u);
  EXPECT_EQ(record->IsFound(), 0);
  EXPECT_EQ(record->IsStarted(), 0);
  EXPECT_EQ(record->Release(), 1u) << "Clear kept the count";
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(record->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
}  // namespace slides
