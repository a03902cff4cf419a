// The structure of loaded corpus documents: bookmark names, hyperlink addresses and page
// references as LibreOffice's .docx of the same files has them (data/doc_structure.txt, made by
// tests/doc_structure.py); the footnote marks and texts of parentinvguid.doc as antiword lists
// them; comment marks; and word and paragraph counts beside wc over wvText's output.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

#include "common/VFile.h"
#include "common/VString.h"
#include "host/files/Files.h"
#include "word/doc/DFieldPlexes.h"
#include "word/doc/DWordModel.h"
#include "word/doc/DocErrors.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/ModelLoadSupport.h"
#include "word/doc/tests/TextOracles.h"
#include "word/model/DLinkTarget.h"
#include "word/model/DPointPlex.h"
#include "word/model/IRtfReader.h"

namespace word {
namespace {

using doctest::LoadedModel;
using namespace doctest::oracles;

std::u16string Text(const VString& v) {
  std::u16string out;
  for (uint32_t i = 0; i < v.GetLength(); ++i) out.push_back(static_cast<char16_t>(v.GetCharAt(i)));
  return out;
}

// The lines of one kind, each its fields after the kind joined by tabs.
std::map<std::string, std::multiset<std::string>> ReadStructure(char kind) {
  std::map<std::string, std::multiset<std::string>> out;
  std::ifstream in(doctest::FixturePath("doc_structure.txt"));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string file, k, value;
    std::getline(fields, file, '\t');
    std::getline(fields, k, '\t');
    std::getline(fields, value);
    // LibreOffice's own bookmarks of its table of contents, and its entries' links to them.
    if (value.find("__RefHeading") != std::string::npos) continue;
    if (k.size() == 1 && k[0] == kind) out[file].insert(value);
  }
  return out;
}

TEST(StructureTest, BookmarksAndLinkTargetsAreLibreOfficesOnes) {
  auto bookmarks = ReadStructure('B');
  auto links = ReadStructure('H');
  auto references = ReadStructure('R');
  std::set<std::string> files;
  for (auto* table : {&bookmarks, &links, &references}) {
    for (const auto& [file, values] : *table) files.insert(file);
  }
  ASSERT_FALSE(files.empty());
  if (doctest::CorpusDocuments().empty()) GTEST_SKIP() << "the corpus is not there";
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    LoadedModel loaded(doctest::CorpusDocument(file.c_str()));
    ASSERT_EQ(kOk, loaded.result);
    DWordModel* model = loaded.model.get();
    // Bookmarks (the hidden "_GoBack" of Word left out, as the oracle leaves it).
    std::multiset<std::string> names;
    uint32_t count = 0;
    model->GetBookmarkCount(&count);
    for (uint32_t i = 0; i < count; ++i) {
      VString name;
      uint32_t flags = 0, story = 0, start = 0, end = 0;
      ASSERT_EQ(kOk, model->GetBookmarkName(i, &name, &flags));
      ASSERT_EQ(kOk, model->GetBookmarkRange(i, &story, &start, &end));
      EXPECT_LE(start, end);
      const std::string text = ToUtf8(Text(name));
      if (text != "_GoBack") names.insert(text);
    }
    // LibreOffice writes only the bookmarks of the main text and renames none.
    std::multiset<std::string> expected = bookmarks[file];
    for (const std::string& n : expected) EXPECT_EQ(1u, names.count(n)) << "bookmark " << n;
    // Link targets of every HYPERLINK and PAGEREF field of the main text.
    std::multiset<std::string> addresses, targets;
    uint32_t end = 0;
    ASSERT_EQ(kOk, model->GetStoryRange(0, nullptr, &end));
    DFld* fields = model->GetFieldPlex(0);
    for (uint32_t i = 0; fields != nullptr && i < fields->GetCount(); ++i) {
      uint32_t at = 0;
      uint8_t element[2] = {};
      ASSERT_EQ(kOk, fields->GetAt(i, &at, element));
      if ((element[0] & 0x1F) != kFieldBegin) continue;
      DLinkTarget link;
      ASSERT_EQ(kOk, model->GetLinkAt(0, at + 1, &link));
      VString address;
      if (link.kind_ == kLinkAddress) {
        link.GetAddress(&address);
        addresses.insert(ToUtf8(Text(address)));
      } else if (link.kind_ == kLinkHyperlinkBookmark || link.kind_ == kLinkReferenceBookmark) {
        // The bookmark's name: the one whose start the target names.
        for (uint32_t b = 0; b < count; ++b) {
          uint32_t story = 0, s = 0, e = 0;
          VString name;
          uint32_t flags = 0;
          if (model->GetBookmarkRange(b, &story, &s, &e) == kOk && s == link.target_ &&
              model->GetBookmarkName(b, &name, &flags) == kOk) {
            (link.kind_ == kLinkHyperlinkBookmark ? addresses : targets)
                .insert((link.kind_ == kLinkHyperlinkBookmark ? "#" : "") + ToUtf8(Text(name)));
            break;
          }
        }
      }
    }
    for (const std::string& a : links[file]) {
      EXPECT_GE(addresses.count(a), 1u) << "hyperlink " << a;
    }
    for (const std::string& r : references[file]) {
      EXPECT_GE(targets.count(r), 1u) << "page reference " << r;
    }
  }
}

// Inline pictures (character 1 with the special property): kind and size in twips beside the
// media file and extent of LibreOffice's .docx.  LibreOffice writes the picture data it holds
// (a DIB as a PNG); the sizes must agree within 2 twips (its EMU rounding).
TEST(StructureTest, PictureKindsAndSizesAreLibreOfficesOnes) {
  auto pictures = ReadStructure('G');
  ASSERT_FALSE(pictures.empty());
  if (doctest::CorpusDocuments().empty()) GTEST_SKIP() << "the corpus is not there";
  const std::map<std::string, uint32_t> kKinds = {{"pct", 1}, {"wmf", 2}, {"jpeg", 3},
                                                  {"jpg", 3}, {"bmp", 4}, {"png", 5},
                                                  {"emf", 6}};
  for (const auto& [file, expected] : pictures) {
    SCOPED_TRACE(file);
    LoadedModel loaded(doctest::CorpusDocument(file.c_str()));
    ASSERT_EQ(kOk, loaded.result);
    std::u16string raw;
    ASSERT_EQ(kOk, loaded.StoryText(0, &raw));
    std::vector<std::tuple<uint32_t, int32_t, int32_t>> ours;
    for (uint32_t p = 0; p < raw.size(); ++p) {
      if (raw[p] != 1) continue;
      uint32_t kind = 0;
      if (loaded.model->GetCharKindAt(0, p, &kind, nullptr) != kOk || kind == 1) continue;
      // Character 1 in a field's code carries the field's data, not a picture.
      uint32_t shown = 0;
      if (loaded.model->GetVisibilityAt(0, p, nullptr, nullptr, &shown, nullptr) != kOk || !shown) continue;
      DPictureRecord picture{};
      ASSERT_EQ(kOk, loaded.model->GetPictureAt(0, p, 0, &picture));
      if (picture.stream != nullptr) picture.stream->Release();
      if (picture.kind != 0) ours.emplace_back(picture.kind, picture.width, picture.height);
    }
    std::vector<std::tuple<uint32_t, int32_t, int32_t>> theirs;
    for (const std::string& line : expected) {
      std::istringstream fields(line);
      std::string extension;
      int32_t w = 0, h = 0;
      std::getline(fields, extension, '\t');
      fields >> w >> h;
      auto kind = kKinds.find(extension);
      theirs.emplace_back(kind != kKinds.end() ? kind->second : 7, w, h);
    }
    ASSERT_EQ(theirs.size(), ours.size());
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    for (size_t i = 0; i < ours.size(); ++i) {
      const bool dib_as_png = std::get<0>(ours[i]) == 4 && std::get<0>(theirs[i]) == 5;
      // picture.doc's EMF is written by LibreOffice as a WMF of its own, whose extent is the
      // metafile's bounds as LibreOffice renders them, not the picture's goal size.
      if (std::get<0>(ours[i]) == 6 && std::get<0>(theirs[i]) == 2) continue;
      EXPECT_TRUE(std::get<0>(ours[i]) == std::get<0>(theirs[i]) || dib_as_png)
          << i << ": ours " << std::get<0>(ours[i]) << ", LibreOffice's " << std::get<0>(theirs[i]);
      EXPECT_NEAR(std::get<1>(ours[i]), std::get<1>(theirs[i]), 2) << i;
      EXPECT_NEAR(std::get<2>(ours[i]), std::get<2>(theirs[i]), 2) << i;
    }
  }
}

// antiword lists each footnote as "[n]" at its reference and "[n] text" after the main text.
TEST(StructureTest, FootnoteMarksAndTextsAreAntiwordsOnes) {
  const std::filesystem::path path = doctest::CorpusDocument("parentinvguid.doc");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "the corpus is not there";
  if (!Have("antiword")) GTEST_SKIP() << "antiword is not installed (tools/setup)";
  const std::string listing = RunTool("antiword -m UTF-8.txt -w 0 " + Quote(path.string()));
  std::map<int, std::u16string> notes;
  std::istringstream lines(listing);
  std::string line;
  int current = 0;
  while (std::getline(lines, line)) {
    int n = 0;
    char close = 0;
    if (std::sscanf(line.c_str(), "[%d%c", &n, &close) == 2 && close == ']' && n == current + 1) {
      current = n;
      notes[n] = FromUtf8(line.substr(line.find(']') + 1));
    } else if (current != 0 && !line.empty()) {
      notes[current] += u" " + FromUtf8(line);
    }
  }
  ASSERT_FALSE(notes.empty());
  LoadedModel loaded(path);
  ASSERT_EQ(kOk, loaded.result);
  DWordModel* model = loaded.model.get();
  DPointPlex* refs = reinterpret_cast<DPointPlex*>(model->GetFootnoteReferences());
  ASSERT_NE(nullptr, refs);
  ASSERT_EQ(notes.size(), refs->GetCount());
  for (uint32_t i = 0; i < refs->GetCount(); ++i) {
    uint32_t at = 0;
    ASSERT_EQ(kOk, refs->GetAt(i, &at, nullptr));
    VString mark;
    ASSERT_EQ(kOk, model->GetFootnoteMarkText(0, at, &mark));
    EXPECT_EQ(std::to_string(i + 1), ToUtf8(Text(mark)));
    uint32_t kind = 0;
    ASSERT_EQ(kOk, model->GetCharKindAt(0, at, &kind, nullptr));
    EXPECT_EQ(18u, kind) << "a footnote reference";
    uint32_t s = 0, e = 0;
    ASSERT_EQ(kOk, model->GetFootnoteTextRange(0, at, &s, &e));
    VString text;
    ASSERT_EQ(kOk, model->GetText(1, s, e - s, &text));
    EXPECT_GE(Agreement(Words(Visible(Text(text))), Words(notes[static_cast<int>(i + 1)])), 0.9)
        << "note " << i + 1;
    uint32_t back = 0;
    ASSERT_EQ(kOk, model->GetFootnoteReference(1, s, &back));
    EXPECT_EQ(at, back);
  }
}

// Comment marks are the author's initials in brackets; each comment's text range maps back to
// its reference.
TEST(StructureTest, CommentMarksAndRangesMapBothWays) {
  uint32_t seen = 0;
  for (const auto& path : doctest::CorpusDocuments()) {
    LoadedModel loaded(path, u"tika");
    if (loaded.result != kOk) continue;
    DWordModel* model = loaded.model.get();
    DPointPlex* refs = reinterpret_cast<DPointPlex*>(model->GetCommentReferences());
    if (refs == nullptr) continue;
    SCOPED_TRACE(path.filename().string());
    for (uint32_t i = 0; i < refs->GetCount() && i < 50; ++i) {
      uint32_t at = 0;
      if (refs->GetAt(i, &at, nullptr) != kOk) continue;
      VString mark;
      ASSERT_EQ(kOk, model->GetCommentMarkText(0, at, &mark));
      const std::u16string text = Text(mark);
      ASSERT_GE(text.size(), 2u);
      EXPECT_EQ(u'[', text.front());
      EXPECT_EQ(u']', text.back());
      uint32_t s = 0, e = 0, back = 0;
      ASSERT_EQ(kOk, model->GetCommentTextRange(0, at, &s, &e));
      ASSERT_EQ(kOk, model->GetCommentReference(3, s, &back));
      EXPECT_EQ(at, back);
      ++seen;
    }
  }
  if (seen == 0) GTEST_SKIP() << "no corpus document with comments";
  std::printf("comments checked: %u\n", seen);
}

// Words and paragraphs of the model's statistics beside wc over wvText's output, within 10 %:
// wc counts every blank-separated token (dashes and bullets too) where the statistics count
// words of word characters, and each list number as a word.  Documents whose text boxes wvText prints with the main text
// (Bug46817.doc) are left out.
TEST(StructureTest, WordAndParagraphCountsAreNearWcOverWvText) {
  if (!Have("wvText") || !Have("wc")) GTEST_SKIP() << "wv is not installed (tools/setup)";
  uint32_t compared = 0;
  testsupport::TempFolder scratch("wcwv");
  for (const char* name : {"page-break.doc", "hyperlink.doc", "lists-margins.doc",
                           "53446.doc", "56880.doc", "60279.doc"}) {
    const std::filesystem::path path = doctest::CorpusDocument(name);
    if (!std::filesystem::exists(path)) continue;
    SCOPED_TRACE(name);
    LoadedModel loaded(path);
    ASSERT_EQ(kOk, loaded.result);
    DDocumentStatistics counts{};
    ASSERT_EQ(kOk, loaded.model->GetDocumentStatistics(&counts));
    const std::string out = (scratch.path() / "wv.txt").string();
    RunTool("timeout 5 wvText " + Quote(path.string()) + " " + Quote(out) + " > /dev/null 2>&1");
    uint32_t words = 0;
    std::istringstream wc(RunTool("wc -w < " + Quote(out)));
    wc >> words;
    std::u16string visible;
    ASSERT_EQ(kOk, loaded.VisibleText(0, &visible));
    uint32_t visible_words = 0;
    for (const auto& [w, n] : Words(Visible(visible))) visible_words += n;
    // The statistics count a list number as a word; wvText prints no list numbers.
    std::vector<doctest::NumberedParagraph> paragraphs;
    ASSERT_EQ(kOk, doctest::ListNumbersOfMainStory(&loaded, &paragraphs));
    uint32_t numbers = 0;
    for (const doctest::NumberedParagraph& paragraph : paragraphs) numbers += !paragraph.number.empty();
    std::printf("%s: words %u (visible text %u), wc %u, list numbers %u; paragraphs %u\n", name,
                counts.words, visible_words, words, numbers, counts.paragraphs);
    words += numbers;
    EXPECT_NEAR(static_cast<double>(counts.words), static_cast<double>(words),
                std::max(3.0, words * 0.10));
    EXPECT_GT(counts.paragraphs, 0u);
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "the corpus is not there";
}

// The model hands the clipboard's RTF to the binary format's reader: a font table and a
// formatted word read back through the paste's reader interface.
TEST(StructureTest, TheClipboardRtfIsReadByTheBinaryFormatsReader) {
  const std::filesystem::path path = doctest::CorpusDocument("parentinvguid.doc");
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "the corpus is not there";
  LoadedModel loaded(path);
  ASSERT_EQ(kOk, loaded.result);
  std::unique_ptr<IRtfReader> reader;
  ASSERT_EQ(kOk, loaded.model->CreateRtfReader(&reader));
  ASSERT_NE(nullptr, reader);
  const std::filesystem::path rtf = loaded.folder.path() / "clip.rtf";
  {
    std::ofstream out(rtf, std::ios::binary);
    out << "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\b Hello\\par}";
  }
  VFile file;
  ASSERT_EQ(kOk, file.SetPath(host::DevicePath(rtf.string()).c_str()));
  ASSERT_EQ(kOk, file.Open(1));
  ASSERT_EQ(kOk, reader->Open(&file));
  std::vector<uint32_t> kinds;
  std::u16string text;
  for (int i = 0; i < 32; ++i) {
    uint32_t kind = 0, progress = 0;
    std::unique_ptr<VString> t;
    std::unique_ptr<int32_t> n;
    if (reader->ReadToken(&kind, &t, &n, &progress) != kOk) break;
    kinds.push_back(kind);
    if (kind == 39) { ASSERT_EQ(kOk, reader->ReadFontTable()); }
    if (kind == 0 && t != nullptr && t->ConvertTo(kVStringUtf16LE) == kOk && t->GetWide() != nullptr)
      text += std::u16string(t->GetWide(), t->GetLength());
  }
  file.Close();
  VString font;
  ASSERT_EQ(kOk, reader->GetFontName(0, &font));
  ASSERT_EQ(kOk, font.ConvertTo(kVStringUtf16LE));
  ASSERT_NE(nullptr, font.GetWide());
  EXPECT_EQ(u"Arial", std::u16string(font.GetWide(), font.GetLength()));
  EXPECT_NE(kinds.end(), std::find(kinds.begin(), kinds.end(), 12u));  // \b
  EXPECT_NE(kinds.end(), std::find(kinds.begin(), kinds.end(), 2u));   // \par
  EXPECT_EQ(u"Hello", text);
}

// Every note and comment reference answers its own kind and mark, in the main text and at the
// start of its note's story, in documents with each kind alone and with all three (made by
// LibreOffice, make_notes_fixture.sh): a footnote 18 and "1", an endnote 19 and "i", a comment
// 20 and its author's initials in brackets (none in notes_fixture.doc).  A reference plex's end position comes after every position,
// so being found at or after one does not make a reference of it.
TEST(StructureTest, NoteAndCommentReferencesAnswerTheirOwnKind) {
  struct Expected {
    uint32_t kind;
    uint32_t story;  // of the note's text
    std::string mark;
  };
  const Expected kFootnote{18, kStoryFootnotes, "1"}, kEndnote{19, kStoryEndnotes, "i"},
      kComment{20, kStoryAnnotations, "[PW]"}, kUnsigned{20, kStoryAnnotations, "[]"};
  const struct {
    const char* file;
    std::vector<Expected> references;
  } kCases[] = {
      {"notes_footnote.doc", {kFootnote}},
      {"notes_endnote.doc", {kEndnote}},
      {"notes_comment.doc", {kComment}},
      {"notes_fixture.doc", {kFootnote, kEndnote, kUnsigned}},
  };
  auto mark = [](DWordModel* model, uint32_t kind, uint32_t story, uint32_t position) {
    VString text;
    const QRESULT result = kind == 18   ? model->GetFootnoteMarkText(story, position, &text)
                           : kind == 19 ? model->GetEndnoteMarkText(story, position, &text)
                                        : model->GetCommentMarkText(story, position, &text);
    return result == kOk ? ToUtf8(Text(text)) : "error " + std::to_string(result);
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    LoadedModel loaded(doctest::FixturePath(c.file));
    ASSERT_EQ(kOk, loaded.result);
    DWordModel* model = loaded.model.get();
    std::u16string main;
    ASSERT_EQ(kOk, loaded.StoryText(kStoryMain, &main));
    std::vector<Expected> found;
    for (uint32_t p = 0; p < main.size(); ++p) {
      uint32_t kind = 0;
      ASSERT_EQ(kOk, model->GetCharKindAt(kStoryMain, p, &kind, nullptr));
      if (kind < 18 || kind > 20) continue;
      found.push_back({kind, 0, mark(model, kind, kStoryMain, p)});
    }
    ASSERT_EQ(c.references.size(), found.size());
    // A position before a reference is none: no mark of the next one.
    for (uint32_t kind : {18u, 19u, 20u}) {
      EXPECT_EQ("error " + std::to_string(docErrNoEntry), mark(model, kind, kStoryMain, 0)) << kind;
    }
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(c.references[i].kind, found[i].kind) << i;
      EXPECT_EQ(c.references[i].mark, found[i].mark) << i;
      // The note's own mark at the start of its story.
      uint32_t kind = 0;
      ASSERT_EQ(kOk, model->GetCharKindAt(c.references[i].story, 0, &kind, nullptr));
      EXPECT_EQ(c.references[i].kind, kind) << i;
      EXPECT_EQ(c.references[i].mark, mark(model, kind, c.references[i].story, 0)) << i;
    }
  }
}

}  // namespace
}  // namespace word
