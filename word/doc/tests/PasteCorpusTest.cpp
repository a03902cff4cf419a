// Paste through IModel into corpus documents: our own RTF copy of a corpus story and
// LibreOffice's RTF of corpus documents (data/rtf/, made by rtf_oracle.py) give their text and
// character formats and nothing of LibreOffice's style sheet, "{\*...}" groups or font
// alternates; a paste of more than 10,000 bytes shows progress and a cancel takes it all back;
// hostile RTF ends with a result code and leaves a document that reads and undoes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "word/doc/tests/ClipboardFiles.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/doc/tests/ModelLoadSupport.h"
#include "word/doc/tests/TextOracles.h"
#include "common/GeneralErrors.h"
#include "word/model/ModelErrors.h"
#include "word/model/DCharFormat.h"
#include "word/model/DParaFormat.h"
#include "word/model/DSelection.h"
#include "word/model/DSttbf.h"
#include "word/model/PropertyConversion.h"

namespace word {
namespace {

using doctest::LoadedModel;
using doctest::PasteBytes;
using namespace doctest::oracles;

constexpr const char* kTarget = "47950_normal.doc";

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::u16string Range(IModel* model, uint32_t story, uint32_t start, uint32_t end) {
  VString text;
  std::u16string out;
  if (end > start && model->GetText(story, start, end - start, &text) == kOk)
    out.assign(text.GetWide(), text.GetLength());
  return out;
}

// The character formats a reader sees of one character.
struct Look {
  bool bold = false, italic = false, underline = false;
  uint32_t size = 0, colour = 0;
  std::string font;
  bool operator==(const Look& o) const {
    return bold == o.bold && italic == o.italic && underline == o.underline && size == o.size &&
           colour == o.colour && font == o.font;
  }
};

std::string Describe(const Look& l) {
  return std::string(l.bold ? "b" : "") + (l.italic ? "i" : "") + (l.underline ? "u" : "") +
         " size " + std::to_string(l.size) + " colour " + std::to_string(l.colour) + " " + l.font;
}

Look LookAt(IModel* model, uint32_t story, uint32_t position) {
  Look look;
  uint32_t s = 0, e = 0;
  ChpRecord chp{};
  if (model->GetRunAt(story, position, &s, &e, &chp) != kOk) return look;
  DCharFormat format;
  ChpToCharacterFormat(chp, &format, false);
  look.bold = format.bold_ != 0;
  look.italic = format.italic_ != 0;
  look.underline = format.underline_ != 0;
  look.size = format.size_;
  look.colour = format.colour_;
  DFontFamily family;
  if (model->GetFontFamily(format.font_index_, &family) == kOk)
    for (uint32_t i = 0; i < family.name.GetLength(); ++i)
      look.font.push_back(static_cast<char>(family.name.GetCharAt(i)));
  return look;
}

std::set<std::string> DocumentFonts(IModel* model);

// The target document with the bytes pasted at its start: how long the paste is and the fonts
// the document had before it.
struct PastedTarget {
  explicit PastedTarget(const std::string& rtf) : loaded(doctest::CorpusDocument(kTarget), u"tika") {
    result = loaded.result;
    if (result != kOk) return;
    IModel* model = loaded.model.get();
    const uint32_t before = edittest::StoryLength(model, kStoryMain);
    fonts = DocumentFonts(model);
    result = edittest::Select(model, kStoryMain, {{0, 0}});
    if (result == kOk) result = PasteBytes(&loaded, rtf, kClipboardRtf);
    pasted = edittest::StoryLength(model, kStoryMain) - before;
  }
  LoadedModel loaded;
  std::set<std::string> fonts;
  uint32_t pasted = 0;
  QRESULT result = kOk;
};

// Each paragraph's alignment and indents over a range, in order.
std::vector<std::string> ParagraphLooks(IModel* model, uint32_t story, uint32_t start, uint32_t end) {
  std::vector<std::string> looks;
  for (uint32_t p = start; p < end;) {
    uint32_t s = 0, e = 0;
    PapRecord pap{};
    if (model->GetParagraphAt(story, p, &s, &e, &pap) != kOk || e <= p) break;
    DParaFormat format;
    PapToParagraphFormat(pap, &format, false);
    looks.push_back("align " + std::to_string(format.alignment_) + " left " +
                    std::to_string(format.left_indent_) + " right " +
                    std::to_string(format.right_indent_) + " first " +
                    std::to_string(static_cast<int32_t>(format.first_line_)));
    p = e;
  }
  return looks;
}

// The words of the characters that have a format, and of all, over a range.
struct FormattedWords {
  std::map<std::u16string, int> all, bold, italic, underline;
};

FormattedWords WordsOf(IModel* model, uint32_t story, uint32_t start, uint32_t end) {
  const std::u16string text = Range(model, story, start, end);
  std::u16string bold, italic, underline;
  for (uint32_t i = 0; i < text.size(); ++i) {
    const Look look = LookAt(model, story, start + i);
    bold.push_back(look.bold ? text[i] : u' ');
    italic.push_back(look.italic ? text[i] : u' ');
    underline.push_back(look.underline ? text[i] : u' ');
  }
  return {Words(text), Words(bold), Words(italic), Words(underline)};
}

// The names of an RTF's font table, each as its entry writes it before any inner group.
std::set<std::string> FontTableNames(const std::string& rtf) {
  std::set<std::string> names;
  const size_t table = rtf.find("{\\fonttbl");
  if (table == std::string::npos) return names;
  for (size_t at = rtf.find("{\\f", table + 1); at != std::string::npos && at < rtf.find("{\\colortbl");
       at = rtf.find("{\\f", at + 1)) {
    if (!std::isdigit(static_cast<unsigned char>(rtf[at + 3]))) continue;
    size_t p = at + 1;
    while (p < rtf.size() && rtf[p] == '\\') {  // the entry's control words
      ++p;
      while (p < rtf.size() && rtf[p] != ' ' && rtf[p] != '\\' && rtf[p] != '{' && rtf[p] != ';') ++p;
      if (p < rtf.size() && rtf[p] == ' ') ++p;
    }
    const size_t stop = rtf.find_first_of("{;", p);
    if (stop != std::string::npos) names.insert(rtf.substr(p, stop - p));
  }
  return names;
}

// Bug47742.rtf, the longest, runs over many append regions of the text and many property
// pages: some 1,700 characters in, a page was once written over inserted text.
const char* const kLibreOfficeRtf[] = {"SampleDoc", "hyperlink", "simple-list", "lists-margins",
                                       "simple-table", "FancyFoot", "pageref", "Bug47742"};

// The names of the document's font table.
std::set<std::string> DocumentFonts(IModel* model) {
  std::set<std::string> names;
  uint32_t count = 0;
  if (model->GetFontCount(&count) != kOk) return names;
  for (uint32_t i = 0; i < count; ++i) {
    DFontFamily family;
    if (model->GetFontFamily(i, &family) != kOk) continue;
    std::string name;
    for (uint32_t k = 0; k < family.name.GetLength(); ++k)
      name.push_back(static_cast<char>(family.name.GetCharAt(k)));
    names.insert(name);
  }
  return names;
}

// The font a pasted run takes: the document's font of that name; a name the document lacks
// becomes Courier (the font table adds no other font but Symbol and Wingdings).
std::string PastedFont(const std::set<std::string>& document, const std::string& name) {
  if (name.empty() || document.count(name) != 0 || name == "Symbol" || name == "Wingdings")
    return name;
  return "Courier";
}

TEST(PasteCorpus, LibreOfficesRtfGivesItsTextAndFormatsAndNothingOfItsTables) {
  if (doctest::CorpusDocuments().empty()) GTEST_SKIP() << "the corpus is not there";
  for (const char* name : kLibreOfficeRtf) {
    SCOPED_TRACE(name);
    const std::string rtf = ReadBytes(doctest::FixturePath((std::string("rtf/") + name + ".rtf").c_str()));
    std::string text = ReadBytes(doctest::FixturePath((std::string("rtf/") + name + ".txt").c_str()));
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);  // LibreOffice's byte-order mark
    ASSERT_FALSE(rtf.empty());
    PastedTarget target(rtf);
    ASSERT_EQ(kOk, target.result);
    IModel* model = target.loaded.model.get();
    const uint32_t pasted = target.pasted;
    const FormattedWords got = WordsOf(model, kStoryMain, 0, pasted);
    // Exactly LibreOffice's words: no style, font or colour name, generator or other text of
    // the tables and "{\*...}" groups.
    EXPECT_EQ(Words(FromUtf8(text)), got.all);
    // The formats of the corpus document the RTF was made from.
    LoadedModel source(doctest::CorpusDocument((std::string(name) + ".doc").c_str()), u"tika");
    ASSERT_EQ(kOk, source.result);
    const FormattedWords want = WordsOf(source.model.get(), kStoryMain, 0,
                                        edittest::StoryLength(source.model.get(), kStoryMain));
    EXPECT_EQ(want.bold, got.bold);
    EXPECT_EQ(want.italic, got.italic);
    EXPECT_EQ(want.underline, got.underline);
    // Every pasted font is a font of the table by its own name, never joined with its
    // alternate ("Liberation Serif{\*\falt Times New Roman}").
    std::set<std::string> fonts;
    for (const std::string& font : FontTableNames(rtf)) fonts.insert(PastedFont(target.fonts, font));
    ASSERT_FALSE(fonts.empty());
    const std::string own = LookAt(model, kStoryMain, pasted).font;
    std::set<std::string> used;
    for (uint32_t p = 0; p < pasted; ++p) used.insert(LookAt(model, kStoryMain, p).font);
    for (const std::string& font : used) {
      EXPECT_TRUE(fonts.count(font) != 0 || font == own) << "font \"" << font << "\"";
    }
  }
}

// Our RTF copy of a corpus story pasted into another document: the same text, each paragraph
// with its alignment and indents, and each character with the bold, italic, underline, size,
// colour and font it had.
TEST(PasteCorpus, OurRtfCopyRoundTripsTextAndCharacterFormats) {
  if (doctest::CorpusDocuments().empty()) GTEST_SKIP() << "the corpus is not there";
  int formatted_paragraphs = 0;  // paragraphs aligned or indented
  for (const char* name : {"SampleDoc.doc", "FancyFoot.doc", "lists-margins.doc", "hyperlink.doc",
                           "Bug47742.doc"}) {
    SCOPED_TRACE(name);
    LoadedModel source(doctest::CorpusDocument(name), u"tika");
    ASSERT_EQ(kOk, source.result);
    const uint32_t end = edittest::StoryLength(source.model.get(), kStoryMain);
    // The story without its final mark.
    ASSERT_EQ(kOk, edittest::Select(source.model.get(), kStoryMain, {{0, end - 1}}));
    const std::string rtf = doctest::CopyToBytes(&source, kClipboardRtf);
    const std::u16string shown = doctest::FromUtf16Bytes(doctest::CopyToBytes(&source, kClipboardText));
    PastedTarget target(rtf);
    ASSERT_EQ(kOk, target.result);
    IModel* model = target.loaded.model.get();
    const uint32_t pasted = target.pasted;
    std::u16string got = Range(model, kStoryMain, 0, pasted);
    // The text copy writes a page break as a paragraph mark; the RTF keeps it.
    std::u16string as_text = got;
    for (char16_t& c : as_text) if (c == 12) c = 13;
    EXPECT_EQ(ToUtf8(shown), ToUtf8(as_text));
    // Character by character, where the two texts line up.
    std::vector<uint32_t> positions;  // the source positions of the shown characters
    for (uint32_t p = 0; p + 1 < end;) {
      uint32_t s = 0, e = 0, visible = 0;
      ASSERT_EQ(kOk, source.model->GetVisibilityAt(kStoryMain, p, &s, &e, &visible, nullptr));
      e = std::max(e, p + 1);
      for (uint32_t q = p; q < e && q + 1 < end; ++q)
        if (visible) positions.push_back(q);
      p = e;
    }
    const std::vector<std::string> paragraphs = ParagraphLooks(source.model.get(), kStoryMain, 0, end - 1);
    EXPECT_EQ(paragraphs, ParagraphLooks(model, kStoryMain, 0, pasted));
    for (const std::string& look : paragraphs) formatted_paragraphs += look != "align 0 left 0 right 0 first 0";
    // Bug47742.doc's copy gives its em spaces a font of their own in groups
    // "{\pard\plain\f1{\u8195?}}", which must end with them.
    int wrong = 0;
    for (uint32_t i = 0; i < positions.size() && i < got.size() && wrong < 5; ++i) {
      if (got[i] == 13 || got[i] < 32) continue;
      Look want = LookAt(source.model.get(), kStoryMain, positions[i]);
      want.font = PastedFont(target.fonts, want.font);
      const Look have = LookAt(model, kStoryMain, i);
      if (!(want == have)) {
        ++wrong;
        ADD_FAILURE() << "at " << i << " '" << ToUtf8(got.substr(i, 1)) << "': " << Describe(have)
                      << " instead of " << Describe(want);
      }
    }
  }
  EXPECT_GE(formatted_paragraphs, 3);
}

// A paste of more than 10,000 bytes shows progress; stopped, it is taken back whole.  A small
// one shows none.
TEST(PasteCorpus, LongPasteShowsProgressAndACancelUndoesIt) {
  if (doctest::CorpusDocuments().empty()) GTEST_SKIP() << "the corpus is not there";
  const std::string big = ReadBytes(doctest::FixturePath("rtf/Bug47742.rtf"));
  const std::string small = ReadBytes(doctest::FixturePath("rtf/SampleDoc.rtf"));
  ASSERT_GT(big.size(), 10000u);
  ASSERT_LT(small.size(), 10000u);
  LoadedModel target(doctest::CorpusDocument(kTarget), u"tika");
  ASSERT_EQ(kOk, target.result);
  IModel* model = target.model.get();
  ASSERT_EQ(kOk, edittest::Select(model, kStoryMain, {{3, 3}}));
  const edittest::Snapshot original = edittest::TakeSnapshot(model);

  ASSERT_EQ(kOk, PasteBytes(&target, small, kClipboardRtf));
  ASSERT_EQ(1u, target.binding.progress_shown.size());
  EXPECT_EQ(0, target.binding.progress_shown[0]);
  EXPECT_TRUE(target.binding.progress_steps.empty());
  ASSERT_EQ(kOk, model->Undo());
  EXPECT_EQ("", edittest::Difference(original, edittest::TakeSnapshot(model)));

  ASSERT_EQ(kOk, edittest::Select(model, kStoryMain, {{3, 3}}));
  ASSERT_EQ(kOk, PasteBytes(&target, big, kClipboardRtf));
  ASSERT_EQ(2u, target.binding.progress_shown.size());
  EXPECT_EQ(1, target.binding.progress_shown[1]);
  ASSERT_GE(target.binding.progress_steps.size(), 2u);
  for (size_t i = 1; i < target.binding.progress_steps.size(); ++i)
    EXPECT_LE(target.binding.progress_steps[i - 1], target.binding.progress_steps[i]);
  EXPECT_LE(target.binding.progress_steps.back(), 100u);
  EXPECT_GT(edittest::StoryLength(model, kStoryMain), original.texts[0].size() + 100);
  ASSERT_EQ(kOk, model->Undo());
  EXPECT_EQ("", edittest::Difference(original, edittest::TakeSnapshot(model)));

  // Stopped at the second step: nothing of it stays.
  ASSERT_EQ(kOk, edittest::Select(model, kStoryMain, {{3, 3}}));
  target.binding.progress_steps.clear();
  target.binding.stop_at_step = 2;
  EXPECT_EQ(kOk, PasteBytes(&target, big, kClipboardRtf));
  EXPECT_EQ(2u, target.binding.progress_steps.size());
  EXPECT_EQ(3u, target.binding.progress_ends);
  EXPECT_EQ("", edittest::Difference(original, edittest::TakeSnapshot(model)));
}

// Hostile RTF: a result code or a plain paste, never a crash; the document still answers every
// query and one undo gives it back as it was.
TEST(PasteCorpus, HostileRtfEndsWithACodeAndLeavesADocumentThatReads) {
  if (doctest::CorpusDocuments().empty()) GTEST_SKIP() << "the corpus is not there";
  struct Case {
    const char* what;
    std::string rtf;
    QRESULT code;
  };
  const Case cases[] = {
      // Nesting is capped: the saved formats stay few.
      {"a million groups", "{\\rtf1 " + std::string(1000000, '{') + "deep", modelErrBadData},
      {"unknown font", "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f7 text\\par}", generalErrIndexOutOfRange},
      {"unknown colour", "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\cf9 text\\par}",
       generalErrIndexOutOfRange},
      {"no tables, huge numbers", "{\\rtf1\\f2147483647\\fs-5\\cf4294967295\\li99999999 x\\par}",
       generalErrIndexOutOfRange},
      {"unclosed", "{\\rtf1\\b bold", kOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoadedModel target(doctest::CorpusDocument(kTarget), u"tika");
    ASSERT_EQ(kOk, target.result);
    IModel* model = target.model.get();
    ASSERT_EQ(kOk, edittest::Select(model, kStoryMain, {{3, 3}}));
    const edittest::Snapshot original = edittest::TakeSnapshot(model);
    const QRESULT result = PasteBytes(&target, c.rtf, kClipboardRtf);
    EXPECT_EQ(c.code, result);
    EXPECT_EQ(kOk, doctest::QueryEverywhere(model, 400));
    // An open edit is ended by the undo.
    ASSERT_EQ(kOk, model->Undo());
    EXPECT_EQ("", edittest::Difference(original, edittest::TakeSnapshot(model)));
  }
}

}  // namespace
}  // namespace word
