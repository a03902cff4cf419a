// Text edits of slide parts as logged byte edits: typing, paragraph and line breaks, deletions
// across runs and paragraphs, each checked on the XML bytes, the rebuilt text index, python's
// XML parser and undo and redo; the animation index and its paragraph ranges following
// inserted and deleted paragraphs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/VFile.h"
#include "host/files/PathMapping.h"
#include "slides/pptx/DXmlPowerPointSlide.h"
#include "slides/pptx/DXmlSlidePart.h"
#include "slides/pptx/tests/PackageModelSupport.h"
#include "slides/pptx/tests/SyntheticPackage.h"
#include "common/tests/ZipCorpusListing.h"

namespace slides {
namespace {

using pptxtest::Package;
using pptxtest::SlideXml;
using pptxtest::Sp;
using pptxtest::Xfrm;

// Everything the part holds now, read through it.
std::string PartBytes(DXmlSlidePart* part) {
  std::string bytes;
  char block[4096];
  // The part keeps a read position between calls, so reading starts from a seek to the beginning,
  // whatever read the part before.
  part->Seek(0, 0);
  // The loop ends at the first read that fails or returns no bytes. A failing read is not
  // reported: the caller gets the bytes collected up to it.
  for (uint32_t got = 0; part->Read(block, sizeof block, &got) == kOk && got != 0;)
    bytes.append(block, got);
  return bytes;
}

// A one-slide package opened, with the slide's part at hand.
struct EditDeck {
  // The argument's type picks the constructor: a string is taken as slide XML and a path as an
  // existing package. The members below are initialized before this body runs, so the folder is
  // there to be written into.
  explicit EditDeck(const std::string& slide_xml) { Open(Package({slide_xml}).Write(folder.path())); }
  // A copy of a package file.
  explicit EditDeck(const std::filesystem::path& package) {
    const auto copy = folder.path() / package.filename();
    std::error_code ec;
    std::filesystem::copy_file(package, copy, ec);
    // The corpus is read-only; a user's copy is not.
    if (!ec) std::filesystem::permissions(copy, std::filesystem::perms::owner_write,
                                          std::filesystem::perm_options::add, ec);
    if (!ec) Open(copy.string());
  }
  // A failure at any step returns early and leaves slide and part null. Nothing is reported here,
  // so tests check part before using the deck.
  void Open(const std::string& package) {
    path = package;
    if (path.empty()) return;
    opened = std::make_unique<pptxtest::OpenedPackage>(path);
    if (opened->Result() != kOk) return;
    int32_t id = 0;
    ISlide* s = nullptr;
    if (opened->model->GetSlideIdAt(0, &id) != kOk || opened->model->GetSlide(id, &s) != kOk)
      return;
    // GetSlide hands over a reference, which this member holds until the destructor releases it.
    slide = static_cast<DXmlPowerPointSlide*>(s);
    part = slide->slide_part();
  }
  // The body of a destructor runs before the members are destroyed, so the slide is released while
  // the package model still exists.
  ~EditDeck() {
    if (slide != nullptr) slide->Release();
  }
  // Returns the first shape with the id, passing over table cells even when their id matches, or
  // null when there is none. The part must be open.
  DXmlSlideShape* Shape(uint32_t id) const {
    for (uint32_t i = 0; i < part->shape_count(); ++i)
      if (part->shape(i)->id == id && part->shape(i)->kind != kShapeKindTableCell)
        return part->shape(i);
    return nullptr;
  }
  std::string Bytes() const { return PartBytes(part); }
  // Returns a copy, so the result stays valid when a later edit changes the index. A failing
  // GetText gives a marker text that matches none of the expected ones, so the comparison fails
  // with something readable.
  std::u16string Text(DXmlSlideShape* shape) const {
    const std::u16string* text = nullptr;
    return part->GetText(shape, &text) == kOk ? *text : u"<no index>";
  }
  // Whether python's ElementTree parses the part as it stands now.
  bool Parses() const {
    const auto file = folder.path() / "part.xml";
    // The stream is a temporary that is closed at the end of this statement, so the file is
    // complete before python opens it. Each call overwrites the file of the one before.
    std::ofstream(file, std::ios::binary) << Bytes();
    // The path is passed as an argument in single quotes, so it must not hold a single quote
    // itself. A parse error raises an exception in python, which gives a nonzero exit status; a
    // python3 that cannot be started counts as a failed parse too.
    const std::string command = "python3 -c \"import sys,xml.etree.ElementTree as E; E.parse(sys.argv[1])\" '" +
                                file.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
  }
  // Declared first, so it is destroyed last, after the package opened from a file inside it.
  testbinding::TempFolder folder{"pptx_edit"};
  std::string path;
  std::unique_ptr<pptxtest::OpenedPackage> opened;
  DXmlPowerPointSlide* slide = nullptr;
  // Taken from slide, with no reference of its own. Null means that the package or its first slide
  // could not be opened.
  DXmlSlidePart* part = nullptr;
};

// The shape gets id 5, the id the tests pass to Shape(). Its sides of 914400 EMU are one inch.
std::string TextBox(const std::string& paragraphs) {
  return Sp(5, "", "<a:lstStyle/>" + paragraphs, Xfrm(0, 0, 914400, 914400), " txBox=\"1\"");
}

// The index reads this as "abcd\ref\rgh\r". Each paragraph mark takes one position, so the marks
// are at 4, 7 and 10 and the length is 11. The first paragraph has paragraph, run and end
// properties, the second only run properties and the third none, so an expected piece shows which
// properties an edit copied.
const char kTwoParagraphs[] =
    "<a:p><a:pPr lvl=\"1\"/><a:r><a:rPr sz=\"1800\"/><a:t>abcd</a:t></a:r>"
    "<a:endParaRPr sz=\"1200\"/></a:p><a:p><a:r><a:rPr b=\"1\"/><a:t>ef</a:t></a:r></a:p>"
    "<a:p><a:r><a:t>gh</a:t></a:r></a:p>";

struct EditCase {
  const char* what;
  const char* paragraphs;
  // A half-open range of positions in the index, counted in UTF-16 units with one for each
  // paragraph mark. Equal values insert without deleting.
  uint32_t start, end;
  std::u16string typed;
  const char* expected;  // a piece of the edited XML ("" when the XML must stay as it was)
  std::u16string text;   // the text index afterwards
};

TEST(SlideTextEdit, EditsBecomeLoggedByteEditsThatUndoAndRedo) {
  // Ranges can be traced on "abcd\ref\rgh\r": 4 to 5 is the first mark, 5 to 8 is "ef" with its
  // mark, and 2 to 6 is "cd", the mark and "e", which leaves "abf". Deleting 0 to 11 cannot take
  // the last mark, since a text body needs a paragraph: what stays is the first paragraph's own
  // properties and end properties, without the run's.
  const EditCase cases[] = {
      {"a letter at the end of a run's text", kTwoParagraphs, 4, 4, u"x",
       "<a:t>abcdx</a:t>", u"abcdx\ref\rgh\r"},
      {"markup characters are escaped", kTwoParagraphs, 0, 0, u"<&>",
       "<a:t>&lt;&amp;&gt;abcd</a:t>", u"<&>abcd\ref\rgh\r"},
      {"tab kept, other control characters as _", kTwoParagraphs, 1, 1, u"\t\x01",
       "<a:t>a\t_bcd</a:t>", u"a\t_bcd\ref\rgh\r"},
      {"a surrogate pair is one four-byte sequence", kTwoParagraphs, 2, 2, u"\U0001F600",
       "<a:t>ab\xF0\x9F\x98\x80" "cd</a:t>", u"ab\U0001F600cd\ref\rgh\r"},
      {"Enter inside a run splits it under copies of its properties", kTwoParagraphs, 2, 2, u"\r",
       "<a:t>ab</a:t></a:r><a:endParaRPr sz=\"1800\"/></a:p><a:p><a:pPr lvl=\"1\"/><a:r>"
       "<a:rPr sz=\"1800\"/><a:t>cd</a:t>",
       u"ab\rcd\ref\rgh\r"},
      {"Enter at the end of a paragraph without end properties", kTwoParagraphs, 7, 7, u"\r",
       "<a:t>ef</a:t></a:r><a:endParaRPr b=\"1\"/></a:p><a:p><a:endParaRPr b=\"1\"/></a:p>",
       u"abcd\ref\r\rgh\r"},
      {"a line break inside a run", kTwoParagraphs, 1, 1, u"\v",
       "<a:t>a</a:t></a:r><a:br><a:rPr sz=\"1800\"/></a:br><a:r><a:rPr sz=\"1800\"/><a:t>bcd",
       u"a\vbcd\ref\rgh\r"},
      {"typing into an empty paragraph copies its end properties",
       "<a:p><a:endParaRPr sz=\"1400\"/></a:p>", 0, 0, u"x",
       "<a:r><a:rPr sz=\"1400\"/><a:t>x</a:t></a:r><a:endParaRPr sz=\"1400\"/>", u"x\r"},
      {"a run of empty text counts in neither walk",
       "<a:p><a:r><a:t></a:t></a:r><a:r><a:rPr b=\"1\"/><a:t>ab</a:t></a:r></a:p>", 1, 1, u"x",
       "<a:t>axb</a:t>", u"axb\r"},
      {"an empty-element paragraph is passed over as the index passes it",
       "<a:p/><a:p><a:r><a:t>ab</a:t></a:r></a:p>", 1, 1, u"x", "<a:p/><a:p><a:r><a:t>axb</a:t>",
       u"axb\r"},
      {"Backspace across a paragraph mark joins the paragraphs", kTwoParagraphs, 4, 5, u"",
       "<a:t>abcd</a:t></a:r><a:r><a:rPr b=\"1\"/><a:t>ef</a:t>", u"abcdef\rgh\r"},
      {"a whole middle paragraph goes", kTwoParagraphs, 5, 8, u"",
       "</a:p><a:p><a:r><a:t>gh</a:t>", u"abcd\rgh\r"},
      {"characters inside a run", kTwoParagraphs, 1, 3, u"", "<a:t>ad</a:t>", u"ad\ref\rgh\r"},
      {"across runs of two paragraphs", kTwoParagraphs, 2, 6, u"",
       "<a:t>ab</a:t></a:r><a:r><a:rPr b=\"1\"/><a:t>f</a:t>", u"abf\rgh\r"},
      {"the last mark of a last paragraph with text: nothing", kTwoParagraphs, 10, 11, u"", "",
       u"abcd\ref\rgh\r"},
      {"a replacement inserts and then deletes", kTwoParagraphs, 1, 3, u"XY", "<a:t>aXYd</a:t>",
       u"aXYd\ref\rgh\r"},
      {"everything deleted keeps one paragraph", kTwoParagraphs, 0, 11, u"",
       "<a:lstStyle/><a:p><a:pPr lvl=\"1\"/><a:endParaRPr sz=\"1200\"/></a:p></p:txBody>", u"\r"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a package of its own, so the positions of one case do not depend on the edits
    // of another.
    EditDeck deck(SlideXml(TextBox(c.paragraphs)));
    ASSERT_NE(deck.part, nullptr);
    DXmlSlideShape* shape = deck.Shape(5);
    ASSERT_NE(shape, nullptr);
    const std::string before = deck.Bytes();
    // Everything logged between BeginChange and EndChange is undone by a single Undo, even when a
    // replacement takes an insertion and a deletion.
    ASSERT_EQ(deck.opened->model->BeginChange(), kOk);
    uint8_t changed = 0;
    int32_t delta = 0;
    ASSERT_EQ(deck.part->ReplaceText(shape, c.start, c.end, c.typed.data(),
                                     uint32_t(c.typed.size()), &changed, &delta),
              kOk);
    ASSERT_EQ(deck.opened->model->EndChange(), kOk);
    const std::string after = deck.Bytes();
    // An empty piece would be found in any string, so the case that must change nothing compares
    // all the bytes instead.
    if (*c.expected == 0) {
      EXPECT_EQ(after, before);
    } else {
      EXPECT_NE(after.find(c.expected), std::string::npos) << after;
    }
    EXPECT_EQ(deck.Text(shape), c.text);
    EXPECT_TRUE(deck.Parses()) << after;
    // The case without any edit goes through here as well, so Undo and Redo must return kOk for a
    // change that logged no bytes.
    ASSERT_EQ(deck.opened->model->Undo(), kOk);
    EXPECT_EQ(deck.Bytes(), before);
    ASSERT_EQ(deck.opened->model->Redo(), kOk);
    EXPECT_EQ(deck.Bytes(), after);
    EXPECT_EQ(deck.Text(shape), c.text) << "the index is read again after a replay";
  }
}

TEST(SlideTextEdit, TheRunningDeltaCountsTheCharacters) {
  struct Case {
    uint32_t start, end;
    std::u16string typed;
    // Characters inserted less characters deleted, with a paragraph mark counting as one.
    int32_t delta;
  };
  // Deleting the mark at 4 gives -1, typing "a\rb" gives 3, deleting "ef" with its mark gives -3,
  // and putting "Q" in place of two letters gives 1 - 2 = -1.
  const Case cases[] = {{0, 0, u"xyz", 3}, {1, 3, u"", -2}, {4, 5, u"", -1}, {2, 2, u"a\rb", 3},
                        {5, 8, u"", -3}, {1, 3, u"Q", -1}};
  for (const Case& c : cases) {
    EditDeck deck(SlideXml(TextBox(kTwoParagraphs)));
    ASSERT_NE(deck.part, nullptr);
    DXmlSlideShape* shape = deck.Shape(5);
    const size_t length = deck.Text(shape).size();
    int32_t delta = 0;
    uint8_t changed = 0;
    // No BeginChange comes before this call: ReplaceText has to work outside a bracketed change
    // too.
    ASSERT_EQ(deck.part->ReplaceText(shape, c.start, c.end, c.typed.data(),
                                     uint32_t(c.typed.size()), &changed, &delta),
              kOk);
    EXPECT_EQ(delta, c.delta);
    // The sum is made in signed 64-bit numbers because the delta can be negative, which would wrap
    // around in size_t.
    EXPECT_EQ(int64_t(deck.Text(shape).size()), int64_t(length) + c.delta);
  }
}

TEST(SlideTextEdit, PositionsOutsideTheTextAreRefused) {
  EditDeck deck(SlideXml(TextBox(kTwoParagraphs)));
  ASSERT_NE(deck.part, nullptr);
  DXmlSlideShape* shape = deck.Shape(5);
  const std::string before = deck.Bytes();
  int32_t delta = 0;
  uint8_t changed = 0;
  // The text has 11 positions, marks included, so 12 lies beyond even the place after the last
  // mark.
  EXPECT_EQ(deck.part->ReplaceText(shape, 12, 12, u"x", 1, &changed, &delta),
            lndmErrSelectionOutOfRange);
  // The start is inside the text and only the end is outside. The range is refused as a whole, not
  // cut down to the text's length.
  EXPECT_EQ(deck.part->ReplaceText(shape, 3, 40, nullptr, 0, &changed, &delta),
            lndmErrSelectionOutOfRange);
  // A refusal has to come before the first byte is written.
  EXPECT_EQ(deck.Bytes(), before);
}

TEST(SlideTextEdit, EscapeText) {
  struct Case {
    std::u16string in;
    std::string out;
  };
  // Quotes stay as they are, since they need no escape in element text. The next two rows give
  // UTF-8 sequences of two, three and four bytes, the last from a surrogate pair. A high surrogate
  // without its partner becomes one "_" and does not swallow the x after it; it is built from a
  // number because a literal cannot hold it. CR and LF become "_" each.
  const Case cases[] = {{u"a\"'b", "a\"'b"},
                        {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
                        {u"\U00010348", "\xF0\x90\x8D\x88"},
                        {std::u16string(1, char16_t(0xD800)) + u"x", "_x"},
                        {u"\r\n", "__"}};
  for (const Case& c : cases) {
    std::string out;
    DXmlSlidePart::EscapeText(c.in.data(), uint32_t(c.in.size()), &out);
    EXPECT_EQ(out, c.out);
  }
}

// Four paragraphs at levels 1, 0, 0 and 8, with text starting at positions 0, 4, 8 and 14. The
// second writes marL in single quotes, so reading its properties must accept both kinds of quotes.
const char kNumbered[] =
    "<a:p><a:pPr marL=\"914400\" indent=\"-514350\" lvl=\"1\"><a:buFont typeface=\"+mj-lt\"/>"
    "<a:buAutoNum type=\"alphaLcPeriod\"/></a:pPr><a:r><a:t>one</a:t></a:r></a:p>"
    "<a:p><a:pPr marL='514350' indent=\"-514350\"><a:buAutoNum type=\"arabicPeriod\" "
    "startAt=\"3\"/></a:pPr><a:r><a:t>two</a:t></a:r></a:p>"
    "<a:p><a:r><a:t>three</a:t></a:r></a:p>"
    "<a:p><a:pPr lvl=\"8\" algn=\"ctr\"/><a:r><a:t>four</a:t></a:r></a:p>";

TEST(SlideTextEdit, IndentAndOutdent) {
  struct Case {
    const char* what;
    uint32_t start, end;
    int32_t delta;
    // Each piece must be found in the edited XML, in no particular order.
    std::vector<const char*> expected;  // pieces of the XML afterwards; none: unchanged
    // One level for each of the four paragraphs, in document order.
    std::vector<uint32_t> levels;
  };
  // Indenting "two" to level 1 finds "one" there and takes its margin of 914400 and its letters;
  // the old startAt goes with the old numbering. Outdenting "one" takes 514350 and the start at 3
  // from "two", but its own buFont stays. No other paragraph is at level 2, so the third case
  // expects 1314450, which is 400050 more than the 914400 of level 1, just as that is 400050 more
  // than 514350. Positions 9 to 16 touch "three" and "four".
  const Case cases[] = {
      {"indent takes the numbering of the paragraph before at the new level", 4, 4, 1,
       {"<a:pPr marL=\"914400\" indent=\"-514350\" lvl=\"1\"><a:buAutoNum type=\"alphaLcPeriod\" />"},
       {1, 1, 0, 8}},
      {"outdent takes the numbering of the paragraph after", 0, 0, -1,
       {"<a:pPr marL=\"514350\" indent=\"-514350\" lvl=\"0\"><a:buFont",
        "<a:buAutoNum type=\"arabicPeriod\" startAt=\"3\" /></a:pPr><a:r><a:t>one"},
       {0, 0, 0, 8}},
      {"without a model the defaults of the level", 0, 0, 1,
       {"<a:pPr marL=\"1314450\" indent=\"-514350\" lvl=\"2\">",
        "<a:buAutoNum type=\"romanLcPeriod\" />"},
       {2, 0, 0, 8}},
      {"a paragraph without properties gets them", 8, 8, 1,
       {"<a:p><a:pPr lvl=\"1\" /><a:r><a:t>three"}, {1, 0, 1, 8}},
      {"over a range: level 8 stays", 9, 16, 1, {"<a:p><a:pPr lvl=\"1\" /><a:r><a:t>three",
       "<a:pPr lvl=\"8\" algn=\"ctr\"/>"}, {1, 0, 1, 8}},
      {"outdent at level 0 leaves it", 4, 4, -1, {}, {1, 0, 0, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditDeck deck(SlideXml(TextBox(kNumbered)));
    ASSERT_NE(deck.part, nullptr);
    DXmlSlideShape* shape = deck.Shape(5);
    ASSERT_NE(shape, nullptr);
    // The positions in the cases hold only for this text, so the test stops here if the index
    // reads the paragraphs differently.
    ASSERT_EQ(deck.Text(shape), u"one\rtwo\rthree\rfour\r");
    const std::string before = deck.Bytes();
    ASSERT_EQ(deck.opened->model->BeginChange(), kOk);
    // An empty range still changes the paragraph that holds the position.
    ASSERT_EQ(deck.part->ChangeLevels(shape, c.start, c.end, c.delta), kOk);
    ASSERT_EQ(deck.opened->model->EndChange(), kOk);
    const std::string after = deck.Bytes();
    if (c.expected.empty()) {
      EXPECT_EQ(after, before);
    }
    for (const char* piece : c.expected) EXPECT_NE(after.find(piece), std::string::npos) << piece << "\n" << after;
    EXPECT_TRUE(deck.Parses()) << after;
    // The levels are collected twice: kept from the index that ChangeLevels updated itself, read
    // from one built anew. A difference between them means that the index and the XML have drifted
    // apart.
    std::vector<uint32_t> kept, read;
    for (const auto& p : shape->paragraphs) kept.push_back(p.level);
    EXPECT_EQ(kept, c.levels) << "the index keeps the new levels";
    // With the index dropped, the call to Text() has it built from the XML again. Its result is
    // not needed, only the refilled shape->paragraphs.
    deck.part->DropIndex(shape);
    deck.Text(shape);
    for (const auto& p : shape->paragraphs) read.push_back(p.level);
    EXPECT_EQ(read, c.levels) << "as the XML gives them";
    ASSERT_EQ(deck.opened->model->Undo(), kOk);
    EXPECT_EQ(deck.Bytes(), before);
    ASSERT_EQ(deck.opened->model->Redo(), kOk);
    EXPECT_EQ(deck.Bytes(), after);
  }
}

TEST(SlideTextEdit, ARebuiltParagraphPropertiesTagIsAsLongAsItsAttributes) {
  // Attributes of more than 2048 bytes.
  const std::string long_value(3000, 'x');
  EditDeck deck(SlideXml(TextBox("<a:p><a:pPr lvl=\"0\" data=\"" + long_value +
                                 "\"/><a:r><a:t>a</a:t></a:r></a:p>")));
  ASSERT_NE(deck.part, nullptr);
  DXmlSlideShape* shape = deck.Shape(5);
  ASSERT_EQ(deck.part->ChangeLevels(shape, 0, 0, 1), kOk);
  // The whole value has to come through, and the attributes keep their order; only lvl goes from 0
  // to 1.
  EXPECT_NE(deck.Bytes().find("<a:pPr lvl=\"1\" data=\"" + long_value + "\" />"), std::string::npos);
  EXPECT_TRUE(deck.Parses());
}

// Without a second argument both ends are at offset, which is a caret. Caret(0, 6) selects
// positions 0 to 6.
DPresSelection Caret(int32_t offset, int32_t active = -1) {
  return DPresSelection{0, 0, offset, 0, 0, active < 0 ? offset : active};
}

// Typing, Backspace, Enter, cut and paste through the package model, each undone and redone.
TEST(ModelTextEdit, TypingJoinsOneChangeUntilTheSelectionMoves) {
  EditDeck deck(SlideXml(TextBox(kTwoParagraphs)));
  ASSERT_NE(deck.part, nullptr);
  DXmlPowerPointFile* model = deck.opened->model;
  DXmlSlideShape* shape = deck.Shape(5);
  // states[i] holds the part's bytes after i changes. The test makes six: the typed letters, the
  // Backspace, two Enters, the cut and the paste, so there are seven states at the end.
  std::vector<std::string> states{deck.Bytes()};
  ASSERT_EQ(model->SetSelection(Caret(4)), kOk);
  uint32_t bits = 0;
  // Setting a selection is not a change, so there is nothing to undo or redo yet.
  ASSERT_EQ(model->GetCommandState(kCommandUndo | kCommandRedo, &bits), kOk);
  EXPECT_EQ(bits, 0u);
  // The letters arrive one call at a time, as from a keyboard, with no selection change between
  // them. They must end up as one change, which the undo loop below shows by getting from
  // states[1] to states[0] in one step.
  for (char16_t c : std::u16string(u"xyz")) ASSERT_EQ(model->InsertText(&c, 1, 0), kOk);
  EXPECT_EQ(deck.Text(shape), u"abcdxyz\ref\rgh\r");
  ASSERT_EQ(model->GetCommandState(kCommandUndo | kCommandRedo, &bits), kOk);
  EXPECT_EQ(bits, kCommandUndo) << "the open typing change can be undone";
  DPresSelection now{};
  ASSERT_EQ(model->GetSelection(&now), kOk);
  // The caret follows the typing: it was set at 4 and three letters were inserted.
  EXPECT_EQ(now.anchor_offset, 7);
  // Backspace at the start of the second paragraph joins it to the first.
  ASSERT_EQ(model->SetSelection(Caret(8)), kOk);
  // Pushed after the selection moved, which closes the typing change. Moving the selection does
  // not alter the bytes.
  states.push_back(deck.Bytes());
  // Empty text at a caret acts as Backspace and deletes the character before it. Here that is the
  // mark at 7.
  ASSERT_EQ(model->InsertText(nullptr, 0, 0), kOk);
  EXPECT_EQ(deck.Text(shape), u"abcdxyzef\rgh\r");
  // Enter inside the joined run and at the end of a run.
  ASSERT_EQ(model->SetSelection(Caret(2)), kOk);
  states.push_back(deck.Bytes());
  const char16_t enter = 13;
  ASSERT_EQ(model->InsertText(&enter, 1, 0), kOk);
  // The text is now "ab\rcdxyzef\rgh\r". Position 11 lies behind the mark at 10 and before "gh",
  // so this Enter leaves an empty paragraph between "cdxyzef" and "gh".
  ASSERT_EQ(model->SetSelection(Caret(11)), kOk);
  states.push_back(deck.Bytes());
  ASSERT_EQ(model->InsertText(&enter, 1, 0), kOk);
  EXPECT_EQ(deck.Text(shape), u"ab\rcdxyzef\r\rgh\r");
  // Cut two paragraphs' worth and paste them at the end.
  const auto clip_path = deck.folder.path() / "clip.bin";
  { std::ofstream touch(clip_path, std::ios::binary); }
  std::u16string device;
  // VFile takes a device path, not a host path, so the name is converted first.
  ASSERT_TRUE(host::ToDevicePath(clip_path.string(), &device));
  VFile clip;
  ASSERT_EQ(clip.SetPath(device.c_str()), kOk);
  ASSERT_EQ(clip.Open(2), kOk);
  // Positions 0 to 6 of "ab\rcdxyzef\r\rgh\r" are "ab\rcdx", so the clip holds a paragraph mark
  // with text on both sides. What is left begins with "yzef".
  ASSERT_EQ(model->SetSelection(Caret(0, 6)), kOk);
  states.push_back(deck.Bytes());
  ASSERT_EQ(model->Cut(&clip), kOk);
  EXPECT_EQ(deck.Text(shape), u"yzef\r\rgh\r");
  // In "yzef\r\rgh\r" position 8 is just after "h", before the last mark. The pasted text
  // continues the paragraph of "gh", and its "cdx" takes over the last mark.
  ASSERT_EQ(model->SetSelection(Caret(8)), kOk);
  states.push_back(deck.Bytes());
  ASSERT_EQ(model->Paste(&clip), kOk);
  EXPECT_EQ(deck.Text(shape), u"yzef\r\rghab\rcdx\r");
  clip.Close();
  EXPECT_TRUE(deck.Parses()) << deck.Bytes();
  states.push_back(deck.Bytes());
  // Undo runs from the last state down to the first, one Undo for each change.
  for (size_t i = states.size() - 1; i > 0; --i) {
    ASSERT_EQ(model->Undo(), kOk);
    const std::string now = deck.Bytes();
    // Undo is compared from the text body on, redo below over the whole part. Both strings must
    // contain the tag, because substr throws when find returns npos.
    EXPECT_EQ(now.substr(now.find("<p:txBody>")), states[i - 1].substr(states[i - 1].find("<p:txBody>")))
        << "undo to state " << i - 1;
  }
  for (size_t i = 1; i < states.size(); ++i) {
    ASSERT_EQ(model->Redo(), kOk);
    EXPECT_EQ(deck.Bytes(), states[i]) << "redo to state " << i;
  }
}

// Quotes for the shell. The text must not contain a single quote, which would end the quoting.
std::string Quoted(const std::string& text) { return "'" + text + "'"; }

// A file that cannot be opened reads as an empty string.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

const std::string kSavedOracle =
    std::string(QRN_SOURCE_DIR) + "/slides/pptx/tests/oracles/pptx_saved.py";

// Whether pptx_saved.py finds saved to be original with the edited part holding text.
bool SavedAsPythonReadsIt(const std::string& original, const std::string& saved,
                          const std::string& part, const std::string& text) {
  // The text goes into the command without quotes, so callers pass one plain word of letters. The
  // script's exit status is the whole answer, and 0 means that it agrees.
  return std::system(("python3 " + Quoted(kSavedOracle) + " " + Quoted(original) + " " +
                      Quoted(saved) + " " + Quoted(part) + " " + text)
                         .c_str()) == 0;
}

// Typing, Enter and Backspace on copies of corpus packages, each saved: the saved file passes
// unzip -t, python finds every part but the edited slide with its old bytes and the typed text
// in the slide, LibreOffice shows the text; a second save writes nothing.
TEST(ModelSave, EditedCorpusPackagesSaveAsZipfileAndLibreOfficeReadThem) {
  std::vector<std::filesystem::path> packages;
  std::error_code ec;
  const auto dir = std::filesystem::path(ziptest::CorpusDir()) / "slideshow";
  if (!std::filesystem::is_directory(dir, ec)) GTEST_SKIP() << "corpus not found";
  for (const auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".pptx") packages.push_back(e.path());
  // The order of a directory listing is unspecified. Sorting makes the limit of eight below choose
  // the same packages in every run.
  std::sort(packages.begin(), packages.end());
  size_t saved = 0, shown = 0;
  for (const auto& package : packages) {
    if (saved == 8) break;
    SCOPED_TRACE(package.string());
    EditDeck deck(package);
    if (deck.part == nullptr) continue;
    DXmlSlideShape* shape = nullptr;
    for (uint32_t i = 0; i < deck.part->shape_count() && shape == nullptr; ++i) {
      DXmlSlideShape* s = deck.part->shape(i);
      if (s->kind == kShapeKindTableCell || s->text_body == 0x7FFE7FFE) continue;
      const std::u16string text = deck.Text(s);
      // The length counts the paragraph mark, so 3 means at least two characters before it. Codes
      // from 33 to 127 rule out spaces, tabs, breaks, paragraph marks and surrogates in the first
      // two places, so position 1 lies between two plain characters of one paragraph.
      if (text.size() >= 3 && text[0] > 32 && text[0] < 128 && text[1] > 32 && text[1] < 128)
        shape = s;
    }
    if (shape == nullptr) continue;
    // Save rewrites the file at deck.path, so the bytes to compare with are copied away before the
    // first edit.
    const std::string original = (deck.folder.path() / "original.pptx").string();
    std::filesystem::copy_file(deck.path, original, ec);
    ASSERT_FALSE(ec);
    DXmlPowerPointFile* model = deck.opened->model;
    struct Step {
      uint32_t start, end;
      std::u16string typed;
    };
    // "Qzv" typed, a paragraph break typed inside it and taken out again with Backspace.
    const Step steps[] = {{1, 1, u"Qzv"}, {2, 2, u"\r"}, {2, 3, u""}};
    for (const Step& step : steps) {
      // Each step is a change of its own, so Save has to write the result of several changes.
      ASSERT_EQ(model->BeginChange(), kOk);
      uint8_t changed = 0;
      int32_t delta = 0;
      ASSERT_EQ(deck.part->ReplaceText(shape, step.start, step.end, step.typed.data(),
                                       uint32_t(step.typed.size()), &changed, &delta),
                kOk);
      ASSERT_EQ(model->EndChange(), kOk);
    }
    ASSERT_EQ(model->Save(), kOk);
    ++saved;
    EXPECT_EQ(std::system(("unzip -tqq " + Quoted(deck.path) + " >/dev/null").c_str()), 0);
    // The typed letters stand in two runs after the break was taken out, read as one text.
    EXPECT_TRUE(SavedAsPythonReadsIt(original, deck.path, deck.slide->part_name(), "Qzv"));
    const std::string after_first = deck.Bytes();
    const std::string file_bytes = FileText(deck.path);
    // Nothing was edited since the first save, so this one must return kOk and leave the file as
    // it is, byte for byte.
    ASSERT_EQ(model->Save(), kOk);
    EXPECT_EQ(FileText(deck.path), file_bytes)
        << "nothing to write the second time";
    EXPECT_EQ(deck.Bytes(), after_first) << "the part reads on from the saved file";
    // Only the first two saved packages go through the conversion.
    if (shown < 2) {
      ++shown;
      const auto out = deck.folder.path() / "pdf";
      // LibreOffice gets a user profile inside the test's folder, so the run does not share
      // settings or locks with an instance that is already open.
      const std::string convert =
          "cd " + Quoted(deck.folder.path().string()) +
          " && soffice -env:UserInstallation=file://" + deck.folder.path().string() +
          "/lo --headless --convert-to pdf --outdir " + Quoted(out.string()) + " " +
          Quoted(deck.path) + " >/dev/null 2>&1";
      ASSERT_EQ(std::system(convert.c_str()), 0);
      // The converter names its output after the input file, with the extension replaced.
      const auto pdf = out / (std::filesystem::path(deck.path).stem().string() + ".pdf");
      const std::string text = (deck.folder.path() / "text.txt").string();
      ASSERT_EQ(std::system(("pdftotext " + Quoted(pdf.string()) + " " + Quoted(text)).c_str()), 0);
      const std::string words = FileText(text);
      EXPECT_NE(words.find("Qzv"), std::string::npos) << words.substr(0, 400);
    }
  }
  // The loop passes over packages that do not open or have no suitable text, so without this floor
  // the test could succeed after checking nothing.
  EXPECT_GE(saved, 5u);
}

TEST(ModelSave, SaveToWritesTheCopyAndLeavesTheDocumentAndItsEdits) {
  EditDeck deck(SlideXml(TextBox(kTwoParagraphs)));
  ASSERT_NE(deck.part, nullptr);
  DXmlPowerPointFile* model = deck.opened->model;
  // The file's bytes before the edit, which SaveTo must leave as they are.
  const std::string document = FileText(deck.path);
  ASSERT_EQ(model->SetSelection(Caret(2)), kOk);
  const std::u16string typed = u"Wq";
  ASSERT_EQ(model->InsertText(typed.data(), uint32_t(typed.size()), 0), kOk);
  const auto target = deck.folder.path() / "copy.pptx";
  std::u16string device;
  ASSERT_TRUE(host::ToDevicePath(target.string(), &device));
  VFile file;
  ASSERT_EQ(file.SetPath(device.c_str()), kOk);
  ASSERT_EQ(model->SaveTo(&file), kOk);
  EXPECT_EQ(FileText(deck.path), document);
  // The document on disk still has its old content, so it can serve as the original itself. "Wq"
  // typed at position 2 of "abcd" gives "abWqcd".
  EXPECT_TRUE(SavedAsPythonReadsIt(deck.path, target.string(), "ppt/slides/slide1.xml", "abWqcd"));
  uint8_t pending = 0;
  ASSERT_EQ(model->HasPendingChanges(&pending), kOk);
  EXPECT_EQ(pending, 1) << "the edits stay for the document";
  // Writing a copy must not clear the undo history: the typed letters can still be taken back.
  ASSERT_EQ(model->Undo(), kOk);
  EXPECT_EQ(deck.Text(deck.Shape(5)), u"abcd\ref\rgh\r");
}

TEST(ModelSave, AFailedSaveLeavesTheDocumentAsItWasAndKeepsTheEdits) {
  EditDeck deck(SlideXml(TextBox(kTwoParagraphs)));
  ASSERT_NE(deck.part, nullptr);
  DXmlPowerPointFile* model = deck.opened->model;
  const std::string document = FileText(deck.path);
  ASSERT_EQ(model->SetSelection(Caret(2)), kOk);
  const char16_t x = u'x';
  ASSERT_EQ(model->InsertText(&x, 1, 0), kOk);
  // A document that cannot be written: the copy made of it cannot either.
  std::error_code ec;
  std::filesystem::permissions(deck.path, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove, ec);
  ASSERT_FALSE(ec);
  // Any error will do here. What counts is the state left behind, checked next: the document's
  // bytes, no leftover copy, and the edit both pending and in the text.
  EXPECT_NE(model->Save(), kOk);
  EXPECT_EQ(FileText(deck.path), document);
  EXPECT_FALSE(std::filesystem::exists(deck.path + "~")) << "the copy is removed";
  uint8_t pending = 0;
  ASSERT_EQ(model->HasPendingChanges(&pending), kOk);
  EXPECT_EQ(pending, 1);
  EXPECT_EQ(deck.Text(deck.Shape(5)), u"abxcd\ref\rgh\r");
  // Writable again, the next save writes the edits.
  std::filesystem::permissions(deck.path, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add, ec);
  // The failed save must not have used up the edits or left anything behind that blocks this one.
  ASSERT_EQ(model->Save(), kOk);
  // The document has just been rewritten, so the original for the comparison is made from the
  // bytes read at the start.
  const auto original = deck.folder.path() / "original.pptx";
  std::ofstream(original, std::ios::binary) << document;
  EXPECT_TRUE(SavedAsPythonReadsIt(original.string(), deck.path, "ppt/slides/slide1.xml", "abxcd"));
}

// Animation index.
std::string Effect(int id, int spid, const std::string& range) {
  return "<p:par><p:cTn id=\"" + std::to_string(id) +
         "\" presetID=\"1\" fill=\"hold\" nodeType=\"clickEffect\"><p:childTnLst><p:set>"
         "<p:cBhvr><p:cTn id=\"" + std::to_string(id + 100) +
         "\" dur=\"1\"/><p:tgtEl><p:spTgt spid=\"" + std::to_string(spid) + "\">" + range +
         "</p:spTgt></p:tgtEl></p:cBhvr></p:set></p:childTnLst></p:cTn></p:par>";
}
// Two spaces, blanks around the equals sign and one before the slash are all legal XML, so the
// index has to find the attributes without relying on one fixed spelling.
std::string Range(int st, int end) {
  return "<p:txEl><p:pRg st=\"" + std::to_string(st) + "\"  end = \"" + std::to_string(end) +
         "\" /></p:txEl>";
}
// Two nested time nodes surround the effects; the inner one gets id + 50. The index is expected to
// report the outer id.
std::string Group(int id, const std::string& effects) {
  return "<p:par><p:cTn id=\"" + std::to_string(id) +
         "\" fill=\"hold\"><p:childTnLst><p:par><p:cTn id=\"" + std::to_string(id + 50) +
         "\" fill=\"hold\"><p:childTnLst>" + effects +
         "</p:childTnLst></p:cTn></p:par></p:childTnLst></p:cTn></p:par>";
}
// The groups go inside the main sequence, while interactive is placed after it as a sibling.
std::string Timing(const std::string& groups, const std::string& interactive = "") {
  return "<p:timing><p:tnLst><p:par><p:cTn id=\"1\" dur=\"indefinite\" nodeType=\"tmRoot\">"
         "<p:childTnLst><p:seq concurrent=\"1\"><p:cTn id=\"2\" dur=\"indefinite\" "
         "nodeType=\"mainSeq\"><p:childTnLst>" +
         groups + "</p:childTnLst></p:cTn></p:seq>" + interactive +
         "</p:childTnLst></p:cTn></p:par></p:tnLst></p:timing>";
}
// Each paragraph takes three positions, two letters and its mark, so paragraph n starts at 3n: p2
// covers positions 6 to 9.
const char kFourParagraphs[] =
    "<a:p><a:r><a:t>p0</a:t></a:r></a:p><a:p><a:r><a:t>p1</a:t></a:r></a:p>"
    "<a:p><a:r><a:t>p2</a:t></a:r></a:p><a:p><a:r><a:t>p3</a:t></a:r></a:p>";

// The ranges of the index as "group:effect:shape:st-end" entries.
std::vector<std::string> Ranges(const DXmlSlidePart* part) {
  // Groups and effects without paragraph targets add no entries, so an empty result does not tell
  // whether there are groups.
  std::vector<std::string> out;
  for (const DXmlClickGroup& g : part->click_groups())
    for (const DXmlEffectEntry& e : g.effects)
      for (const DXmlParagraphTarget& t : e.targets)
        out.push_back(std::to_string(g.id) + ":" + std::to_string(e.id) + ":" +
                      std::to_string(t.shape_id) + ":" + std::to_string(t.first) + "-" +
                      std::to_string(t.last));
  return out;
}

// The p:pRg elements of the part's XML as "st-end".
std::vector<std::string> XmlRanges(const std::string& xml) {
  std::vector<std::string> out;
  for (size_t at = xml.find("<p:pRg"); at != std::string::npos; at = xml.find("<p:pRg", at + 1)) {
    // Plain text search instead of the index, so it checks the index independently. Each element
    // must have both attributes, or the search runs on into the XML behind it. For the end value
    // it looks for the name and then the next quote, which also accepts blanks around the equals
    // sign.
    const size_t st = xml.find("st=\"", at) + 4, end = xml.find("end", at);
    const size_t end_value = xml.find('"', end) + 1;
    out.push_back(xml.substr(st, xml.find('"', st) - st) + "-" +
                  xml.substr(end_value, xml.find('"', end_value) - end_value));
  }
  return out;
}

TEST(SlideAnimationIndex, TheMainSequenceIsIndexed) {
  // Effect 10 has a range and effect 12 has one on a shape that is not on the slide; both are
  // expected. Effect 11 has no range, effect 13 has only a start and effect 92 belongs to the
  // interactive sequence.
  const std::string timing = Timing(
      Group(3, Effect(10, 5, Range(2, 2)) + Effect(11, 5, "") + Effect(12, 7, Range(0, 1))) +
          Group(4, Effect(13, 5, "<p:txEl><p:pRg st=\"1\"/></p:txEl>")),
      "<p:seq><p:cTn id=\"90\" nodeType=\"interactiveSeq\"><p:childTnLst>" +
          Group(91, Effect(92, 5, Range(3, 3))) + "</p:childTnLst></p:cTn></p:seq>");
  EditDeck deck(SlideXml(TextBox(kFourParagraphs), "", timing));
  ASSERT_NE(deck.part, nullptr);
  EXPECT_EQ(Ranges(deck.part), (std::vector<std::string>{"3:10:5:2-2", "3:12:7:0-1"}))
      << "whole-shape targets, ranges without both ends and interactive sequences are left out";
  const std::string xml = deck.Bytes();
  const DXmlClickGroup& g = deck.part->click_groups()[0];
  // The stored offsets are byte positions in the part and must point exactly at the opening tag of
  // the element.
  EXPECT_EQ(xml.compare(uint32_t(g.offset), 7, "<p:par>"), 0);
  EXPECT_EQ(xml.compare(uint32_t(g.effects[0].targets[0].offset), 6, "<p:pRg"), 0);
}

struct AnimationCase {
  const char* what;
  std::string groups;
  uint32_t start, end;
  std::u16string typed;
  std::vector<std::string> ranges;      // of the index afterwards
  std::vector<std::string> xml_ranges;  // p:pRg elements of the XML afterwards
};

TEST(SlideAnimationIndex, RangesFollowInsertedAndDeletedParagraphs) {
  // All effects target shape 5, the text box on the slide, except the one in other, which targets
  // shape 9.
  const std::string one = Group(3, Effect(10, 5, Range(2, 2)));
  const std::string two = Group(3, Effect(10, 5, Range(2, 2)) + Effect(11, 5, Range(0, 0)));
  const std::string wide = Group(3, Effect(10, 5, Range(1, 3)));
  const std::string other = Group(3, Effect(10, 9, Range(2, 2)));
  // An Enter at 1 splits p0 and pushes p2 from index 2 to 3. An Enter at 7 splits p2 itself, so
  // its range grows to 2-3. Deleting 6 to 9 removes p2 with its mark. Deleting only the mark at 2
  // joins p1 to p0, and the range 1-3 becomes 1-2, which is now p2 and p3.
  const AnimationCase cases[] = {
      {"a paragraph before the range", one, 1, 1, u"\r", {"3:10:5:3-3"}, {"3-3"}},
      {"a paragraph inside the range", one, 7, 7, u"\r", {"3:10:5:2-3"}, {"2-3"}},
      {"a paragraph after the range", one, 10, 10, u"\r", {"3:10:5:2-2"}, {"2-2"}},
      {"the only paragraph of the only effect: the group goes", one, 6, 9, u"", {}, {}},
      {"the only paragraph of one of two effects: that effect goes", two, 6, 9, u"",
       {"3:11:5:0-0"}, {"0-0"}},
      {"a middle paragraph of a range", wide, 6, 9, u"", {"3:10:5:1-2"}, {"1-2"}},
      {"a paragraph before a range", wide, 0, 3, u"", {"3:10:5:0-2"}, {"0-2"}},
      {"paragraphs joined by Backspace", wide, 2, 3, u"", {"3:10:5:1-2"}, {"1-2"}},
      {"another shape's range stays", other, 1, 1, u"\r", {"3:10:9:2-2"},
       {"2-2"}},
  };
  for (const AnimationCase& c : cases) {
    SCOPED_TRACE(c.what);
    EditDeck deck(SlideXml(TextBox(kFourParagraphs), "", Timing(c.groups)));
    ASSERT_NE(deck.part, nullptr);
    DXmlSlideShape* shape = deck.Shape(5);
    ASSERT_NE(shape, nullptr);
    const std::string before = deck.Bytes();
    const std::vector<std::string> ranges_before = Ranges(deck.part);
    // If the index had found nothing, the cases that expect no ranges would pass without testing
    // anything.
    ASSERT_FALSE(ranges_before.empty());
    ASSERT_EQ(deck.opened->model->BeginChange(), kOk);
    uint8_t changed = 0;
    int32_t delta = 0;
    ASSERT_EQ(deck.part->ReplaceText(shape, c.start, c.end, c.typed.data(),
                                     uint32_t(c.typed.size()), &changed, &delta),
              kOk);
    ASSERT_EQ(deck.opened->model->EndChange(), kOk);
    // Compared before any rebuild, so this checks the adjustments ReplaceText made to the index
    // itself.
    EXPECT_EQ(Ranges(deck.part), c.ranges);
    const std::string after = deck.Bytes();
    EXPECT_EQ(XmlRanges(after), c.xml_ranges);
    EXPECT_TRUE(deck.Parses()) << after;
    if (c.ranges != ranges_before && !c.ranges.empty()) {
      // A rewritten range is written in the plain form.
      EXPECT_NE(after.find("<p:pRg st=\""), std::string::npos);
    }
    // The index read again from the edited XML agrees with the one kept in step.
    ASSERT_EQ(deck.part->BuildTimingIndex(), kOk);
    EXPECT_EQ(Ranges(deck.part), c.ranges);
    ASSERT_EQ(deck.opened->model->Undo(), kOk);
    EXPECT_EQ(deck.Bytes(), before);
    // Undo and Redo have to bring the animation index along with the bytes; the test does not
    // rebuild it here.
    EXPECT_EQ(Ranges(deck.part), ranges_before);
    ASSERT_EQ(deck.opened->model->Redo(), kOk);
    EXPECT_EQ(deck.Bytes(), after);
    EXPECT_EQ(Ranges(deck.part), c.ranges);
  }
}

// Typing, Enter inside a run and Backspace across the new mark on the first text shape of the
// first slide of each corpus package, each edit one change; the text index follows the same
// edits made to the text, the part parses, and undo and redo give back each state's bytes.
TEST(SlideTextEdit, EditsOfCorpusSlides) {
  std::vector<std::filesystem::path> packages;
  std::error_code ec;
  for (const char* folder : {"slideshow", "openxml4j"}) {
    const auto dir = std::filesystem::path(ziptest::CorpusDir()) / folder;
    // Either folder may be absent. The test is skipped only when neither yields a package.
    if (!std::filesystem::is_directory(dir, ec)) continue;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      const std::string ext = e.path().extension().string();
      if (ext == ".pptx" || ext == ".pptm" || ext == ".ppsx") packages.push_back(e.path());
    }
  }
  if (packages.empty()) GTEST_SKIP() << "corpus not found";
  std::sort(packages.begin(), packages.end());
  size_t edited = 0;
  for (const auto& package : packages) {
    SCOPED_TRACE(package.string());
    EditDeck deck(package);
    if (deck.part == nullptr) continue;  // refused packages are the open test's business
    DXmlSlideShape* shape = nullptr;
    for (uint32_t i = 0; i < deck.part->shape_count() && shape == nullptr; ++i) {
      DXmlSlideShape* s = deck.part->shape(i);
      if (s->kind == kShapeKindTableCell || s->text_body == 0x7FFE7FFE) continue;
      const std::u16string text = deck.Text(s);
      // The first character must be above a space and the second must not be a surrogate, so
      // typing at position 1 cannot split a surrogate pair. Other characters beyond ASCII are
      // allowed.
      if (text.size() >= 3 && text[0] > 32 && text[1] > 32 && (text[1] < 0xD800 || text[1] > 0xDFFF))
        shape = s;
    }
    if (shape == nullptr) continue;
    // A plain string that gets the same edits by erase and insert, as a reference for what the
    // index should read.
    std::u16string expected = deck.Text(shape);
    std::vector<std::string> states{deck.Bytes()};
    struct Step {
      uint32_t start, end;
      std::u16string typed;
    };
    // With a text of "Hello" the steps give "HZqello", "HZ\rqello" and "HZqello" again.
    const Step steps[] = {{1, 1, u"Zq"}, {2, 2, u"\r"}, {2, 3, u""}};
    bool ok = true;
    for (const Step& step : steps) {
      ASSERT_EQ(deck.opened->model->BeginChange(), kOk);
      uint8_t changed = 0;
      int32_t delta = 0;
      const QRESULT rc = deck.part->ReplaceText(shape, step.start, step.end, step.typed.data(),
                                                uint32_t(step.typed.size()), &changed, &delta);
      // The change is closed before the result is looked at, so a refused edit does not leave it
      // open.
      ASSERT_EQ(deck.opened->model->EndChange(), kOk);
      EXPECT_EQ(rc, kOk);
      if (rc != kOk) {
        ok = false;
        break;
      }
      // Erasing first and inserting at the same start gives the same text as inserting first and
      // then deleting what was selected.
      expected.erase(step.start, step.end - step.start);
      expected.insert(step.start, step.typed);
      EXPECT_EQ(deck.Text(shape), expected);
      EXPECT_TRUE(deck.Parses());
      states.push_back(deck.Bytes());
    }
    if (!ok) continue;
    // If typing had left the bytes alone, the undo comparisons below would hold without proving
    // anything.
    EXPECT_NE(states[1], states[0]);
    for (size_t i = states.size() - 1; i > 0; --i) {
      ASSERT_EQ(deck.opened->model->Undo(), kOk);
      EXPECT_EQ(deck.Bytes(), states[i - 1]) << "undo to state " << i - 1;
    }
    for (size_t i = 1; i < states.size(); ++i) {
      ASSERT_EQ(deck.opened->model->Redo(), kOk);
      EXPECT_EQ(deck.Bytes(), states[i]) << "redo to state " << i;
    }
    ++edited;
  }
  // Packages that do not open or have no suitable text are passed over silently, so the count
  // makes sure that enough were really edited.
  EXPECT_GT(edited, 20u);
}

}  // namespace
}  // namespace slides

namespace slides {
namespace {

// Corpus slides with paragraph-range animations: a paragraph break typed at the start of the
// first animated paragraph, then taken out again; after each the index kept in step equals
// the index read again from the XML, and the part parses.
TEST(SlideAnimationIndex, CorpusRangesFollowTheEdits) {
  size_t checked = 0;
  for (const char* name : {"2411-Performance_Up.pptx", "45541_Footer.pptx", "customGeo.pptx"}) {
    const auto package = std::filesystem::path(ziptest::CorpusDir()) / "slideshow" / name;
    if (!std::filesystem::exists(package)) GTEST_SKIP() << "corpus not found";
    EditDeck deck(package);
    ASSERT_NE(deck.part, nullptr) << name;
    DXmlPowerPointFile* model = deck.opened->model;
    int16_t count = 0;
    ASSERT_EQ(model->GetSlideCount(&count), kOk);
    for (int16_t i = 0; i < count; ++i) {
      SCOPED_TRACE(std::string(name) + " slide " + std::to_string(i));
      int32_t id = 0;
      ISlide* s = nullptr;
      ASSERT_EQ(model->GetSlideIdAt(uint32_t(i), &id), kOk);
      // Each GetSlide gives a reference that is released at the end of the round. The deck holds
      // one of its own on the first slide.
      ASSERT_EQ(model->GetSlide(id, &s), kOk);
      DXmlSlidePart* part = static_cast<DXmlPowerPointSlide*>(s)->slide_part();
      DXmlSlideShape* shape = nullptr;
      uint32_t first = 0;
      // Searches for the first paragraph target whose shape and paragraph exist. Once a shape is
      // set, the innermost loop no longer runs and the outer ones finish without effect.
      for (const DXmlClickGroup& g : part->click_groups())
        for (const DXmlEffectEntry& e : g.effects)
          for (const DXmlParagraphTarget& t : e.targets)
            for (uint32_t k = 0; k < part->shape_count() && shape == nullptr; ++k) {
              DXmlSlideShape* candidate = part->shape(k);
              const std::u16string* text = nullptr;
              // The order of the conditions matters: GetText fills the paragraphs of the
              // candidate, and only then can their number be compared with the target's first
              // paragraph.
              if (candidate->id != t.shape_id || candidate->kind == kShapeKindTableCell ||
                  part->GetText(candidate, &text) != kOk || t.first >= candidate->paragraphs.size())
                continue;
              shape = candidate;
              // The position of the animated paragraph's first character, where the break will be
              // typed.
              first = candidate->paragraphs[t.first].first;
            }
      if (shape != nullptr) {
        const std::string before = PartBytes(part);
        const char16_t enter = 13;
        // Step 0 types a break at first, which puts an empty paragraph there and moves the text
        // down. Step 1 deletes that one position again.
        for (int step = 0; step < 2; ++step) {
          ASSERT_EQ(model->BeginChange(), kOk);
          uint8_t changed = 0;
          int32_t delta = 0;
          ASSERT_EQ(step == 0 ? part->ReplaceText(shape, first, first, &enter, 1, &changed, &delta)
                              : part->ReplaceText(shape, first, first + 1, nullptr, 0, &changed, &delta),
                    kOk);
          ASSERT_EQ(model->EndChange(), kOk);
          // A copy, taken before BuildTimingIndex replaces the index that the edit kept up to
          // date.
          const std::vector<std::string> kept = Ranges(part);
          ASSERT_EQ(part->BuildTimingIndex(), kOk);
          EXPECT_EQ(Ranges(part), kept);
          // Two empty lists would compare equal, so the ranges must also have survived the edit.
          EXPECT_FALSE(kept.empty());
        }
        // One Undo for each of the two changes.
        ASSERT_EQ(model->Undo(), kOk);
        ASSERT_EQ(model->Undo(), kOk);
        EXPECT_EQ(PartBytes(part), before);
        ++checked;
      }
      s->Release();
    }
  }
  // Slides without a usable paragraph target are passed over, so at least three must have been
  // edited across the packages.
  EXPECT_GE(checked, 3u);
}

}  // namespace
}  // namespace slides
