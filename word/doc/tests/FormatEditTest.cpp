// Formatting .doc documents through IModel: character formats over ranges that cross runs,
// the pending format of an insertion point, paragraph formats (a list's indents replacing the
// paragraph's own), new lists, bookmarks, row records written back, a paragraph's modifiers
// moved into a Data stream that the document did not have; undo and redo of each, and the
// saved files read by LibreOffice (through python3-docx), antiword and python3-olefile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/VString.h"
#include "word/doc/DFieldPlexes.h"
#include "word/doc/DListFormat.h"
#include "word/doc/DPx.h"
#include "word/doc/DPropertyRecords.h"
#include "word/doc/DSprmWriter.h"
#include "word/doc/DWordModelProviders.h"
#include "word/doc/DocErrors.h"
#include "word/doc/tests/DocTestSupport.h"
#include "word/doc/tests/EditDriver.h"
#include "word/doc/tests/ModelLoadSupport.h"
#include "word/doc/tests/SavedFileChecks.h"
#include "word/model/DCharFormat.h"
#include "word/model/DLinkTarget.h"
#include "word/model/DLvc.h"
#include "word/model/DParaFormat.h"
#include "word/model/PropertyConversion.h"

namespace word {
namespace {

using doctest::CompareStreams;
using doctest::CopyIn;
using doctest::CorpusDocument;
using doctest::ExpectOnlyDocumentStreamsChanged;
using doctest::LoadedModel;
using doctest::Quote;
using doctest::Script;
using doctest::Shell;

// A name as the bookmark commands take it.
struct Text {
  // SetWide is given a count of UTF-16 units and not a terminator, so the length comes from the
  // string itself.
  explicit Text(const std::u16string& s) { v.SetWide(s.data(), static_cast<uint32_t>(s.size()), kVStringUtf16LE); }
  // The reference points into this object. A Text written as an argument lives until the end of
  // the full expression, which covers the call it is passed to; a reference kept longer would
  // dangle.
  operator const VString&() const { return v; }
  VString v;
};

// Narrows each character to one UTF-16 unit, so the result has GetLength() units and can be
// compared directly with a u"" literal.
std::u16string Wide(const VString& v) {
  std::u16string out;
  for (uint32_t i = 0; i < v.GetLength(); ++i) out.push_back(static_cast<char16_t>(v.GetCharAt(i)));
  return out;
}

// Works in the main story alone. Equal positions give a caret, different ones a range whose end is
// exclusive. Callers assert the returned status, because an edit after a failed change would land
// on the earlier selection.
QRESULT Select(IModel* model, uint32_t start, uint32_t end) {
  const DSelectionPair pair{start, end};
  return model->GetSelectionChanger()->ChangeSelection(kStoryMain, 1, &pair, 0, kNotSet, kNotSet);
}

// The character record of every position of [start, end).
std::vector<std::vector<uint8_t>> Runs(IModel* model, uint32_t start, uint32_t end) {
  // Element i belongs to position start + i; the tests below index the result that way. A run of
  // ten characters gives ten equal records, so two results can be compared without regard to how
  // the text is split into runs.
  std::vector<std::vector<uint8_t>> out;
  for (uint32_t p = start; p < end; ++p) {
    // Zeroed for each position, so that no bytes of the previous record are carried into this one.
    ChpRecord chp{};
    uint32_t s = 0, e = 0;
    // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function with a
    // result does not allow.
    EXPECT_EQ(kOk, model->GetRunAt(kStoryMain, p, &s, &e, &chp)) << p;
    out.emplace_back(chp.bytes, chp.bytes + sizeof(chp.bytes));
  }
  return out;
}

// Any position inside the paragraph will do. The whole record is returned as bytes, so comparing
// two of them covers every property it holds and not just the one a test has set.
std::vector<uint8_t> Paragraph(IModel* model, uint32_t position) {
  PapRecord pap{};
  uint32_t s = 0, e = 0;
  EXPECT_EQ(kOk, model->GetParagraphAt(kStoryMain, position, &s, &e, &pap)) << position;
  return std::vector<uint8_t>(pap.bytes, pap.bytes + sizeof(pap.bytes));
}

// A corpus document loaded through IModel::Load; none when the corpus is not there.
std::unique_ptr<LoadedModel> Load(const std::filesystem::path& path) {
  // A null result means that the file is absent, and the callers skip their test on it. A pointer
  // says nothing of whether the load worked: that status is in result, which each caller asserts
  // first.
  if (!std::filesystem::exists(path)) return nullptr;
  return std::make_unique<LoadedModel>(path);
}

// Where each paragraph of the main story starts.
std::vector<uint32_t> ParagraphStarts(IModel* m) {
  std::vector<uint32_t> starts;
  uint32_t s = 0, e = 0;
  // On failure the list stays empty, which the callers catch by asserting a least number of
  // paragraphs before they index it.
  if (m->GetStoryRange(kStoryMain, &s, &e) != kOk) return starts;
  uint32_t p = s;
  while (p < e) {
    uint32_t ps = 0, pe = 0;
    // The walk goes from one paragraph's end to the next one's start. A paragraph that ends at or
    // before p would keep the loop in place forever, so it ends the walk, as an error does.
    if (m->GetParagraphAt(kStoryMain, p, &ps, &pe, nullptr) != kOk || pe <= p) break;
    starts.push_back(ps);
    p = pe;
  }
  return starts;
}

// A stretch of plain text (letters, digits, spaces) of at least length characters.
uint32_t PlainStretch(const std::u16string& text, uint32_t from, uint32_t length) {
  // Length of the plain run that ends at the current character. It falls back to 0 at the first
  // other character, so a stretch is never put together from two sides of a mark.
  uint32_t run = 0;
  for (uint32_t i = from; i < text.size(); ++i) {
    const char16_t c = text[i];
    // The letters a to z and A to Z and the space count as plain; a digit, a paragraph mark or a
    // field mark breaks the run.
    const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u' ';
    run = plain ? run + 1 : 0;
    // The run has just reached the wanted length at i, so it began length - 1 characters earlier:
    // with length 18 and i = 117 the result is 100. This is the first such stretch at or after
    // from; kNone means there is none.
    if (run == length) return i + 1 - length;
  }
  return kNone;
}

// ---- Character formats.

struct CharCase {
  const char* name;
  // Stores a value and also marks its attribute with SetSpecified; a format carries both, the
  // value and the mark that it was given.
  std::function<void(DCharFormat*)> set;
  // The attribute as GetSelectionCharFormat reports it over the formatted range.
  std::function<bool(DWordModel*, const DCharFormat&)> holds;
};

// The name of the format's font in the document's font table.
std::u16string FontName(DWordModel* m, const DCharFormat& f) {
  // A format is given its font by name but reports it as an index, so the index has to be looked
  // up in this document's table. A failed lookup gives "?", which makes the comparison with the
  // expected name fail.
  VString name;
  uint32_t family = 0;
  if (m->GetFontRecord(f.font_index_, &family, &name) != kOk) return u"?";
  return Wide(name);
}

// Each value has to differ from what the chosen text already has, since the test expects every
// formatted character's record to change. Sizes are in half-points, so 37 is 18.5 points; colours
// are written 0xRRGGBB.
const CharCase kCharCases[] = {
    {"bold", [](DCharFormat* f) { f->bold_ = 1; f->SetSpecified(kCharBold, true); },
     [](DWordModel*, const DCharFormat& f) { return f.bold_ == 1; }},
    {"italic", [](DCharFormat* f) { f->italic_ = 1; f->SetSpecified(kCharItalic, true); },
     [](DWordModel*, const DCharFormat& f) { return f.italic_ == 1; }},
    {"underline", [](DCharFormat* f) { f->underline_ = 1; f->SetSpecified(kCharUnderline, true); },
     [](DWordModel*, const DCharFormat& f) { return f.underline_ == 1; }},
    {"size", [](DCharFormat* f) { f->size_ = 37; f->SetSpecified(kCharSize, true); },
     [](DWordModel*, const DCharFormat& f) { return f.size_ == 37; }},
    {"colour", [](DCharFormat* f) { f->colour_ = 0x00C000; f->SetSpecified(kCharColour, true); },
     [](DWordModel*, const DCharFormat& f) { return f.colour_ == 0x00C000; }},
    {"font", [](DCharFormat* f) { f->font_name_.SetNarrow("Arial", kVStringNotSet, kVStringWindows1252); f->SetSpecified(kCharFontName, true); },
     [](DWordModel* m, const DCharFormat& f) { return FontName(m, f) == u"Arial"; }},
};

const char* const kCharFiles[] = {"SampleDoc.doc", "parentinvguid.doc", "simple-table.doc"};

TEST(FormatEditTest, CharacterFormatsLandOnTheRangeAndUndoRestoresEveryRun) {
  for (const char* file : kCharFiles) {
    const auto source = CorpusDocument(file);
    if (!std::filesystem::exists(source)) GTEST_SKIP() << "the corpus is not there";
    for (const CharCase& c : kCharCases) {
      SCOPED_TRACE(std::string(file) + " " + c.name);
      // Loaded anew for each case, so that one format is not applied on top of another and the
      // records taken before the edit are those of the file.
      LoadedModel loaded(source);
      ASSERT_EQ(kOk, loaded.result);
      DWordModel* m = loaded.model.get();
      std::u16string text;
      ASSERT_EQ(kOk, loaded.StoryText(kStoryMain, &text));
      // Looks from one fifth into the text onwards, and from the start if nothing is found there.
      // The 18 characters are the 12 to be formatted with 3 on each side that must stay as they
      // are.
      uint32_t at = PlainStretch(text, static_cast<uint32_t>(text.size() / 5), 18);
      if (at == kNone) at = PlainStretch(text, 0, 18);
      ASSERT_NE(kNone, at);
      const uint32_t start = at + 3, end = at + 15;
      // Covers the whole stretch, margins included, so that a format spilling over either end of
      // the range shows.
      const auto before = Runs(m, at, at + 18);
      ASSERT_EQ(kOk, Select(m, start, end));
      DCharFormat format;
      c.set(&format);
      ASSERT_EQ(kOk, m->ApplyCharFormatToSelection(format));
      DCharFormat got;
      // Asked over the whole range here; the single characters are asked further down.
      ASSERT_EQ(kOk, m->GetSelectionCharFormat(kStoryMain, &got));
      EXPECT_TRUE(c.holds(m, got));
      const auto after = Runs(m, at, at + 18);
      // Outside the range nothing changed; inside, every character changed alike.
      for (uint32_t p = at; p < at + 18; ++p) {
        const bool inside = p >= start && p < end;
        // Positions count from the story's start and the vectors from at, hence p - at. With at =
        // 100, positions 103 to 114 must differ and 100 to 102 and 115 to 117 must not.
        if (!inside) { EXPECT_EQ(before[p - at], after[p - at]) << p; }
        if (inside) { EXPECT_NE(before[p - at], after[p - at]) << p; }
      }
      // Each character alone holds the format.
      for (uint32_t p : {start, (start + end) / 2, end - 1}) {
        // The first, middle and last character of the range: with at = 100, positions 103, 109 and
        // 114. A range taken one short at its end would show at the last.
        ASSERT_EQ(kOk, Select(m, p, p + 1));
        ASSERT_EQ(kOk, m->GetSelectionCharFormat(kStoryMain, &got));
        EXPECT_TRUE(c.holds(m, got)) << p;
      }
      // Several selection changes lie between the format and this call. They must not count as
      // undo steps, since a single Undo has to reach the format.
      ASSERT_EQ(kOk, m->Undo());
      EXPECT_EQ(before, Runs(m, at, at + 18));
      ASSERT_EQ(kOk, m->Redo());
      EXPECT_EQ(after, Runs(m, at, at + 18));
    }
  }
}

// Formatting over a range that crosses many runs and pieces, one edit, one undo.
TEST(FormatEditTest, BoldOverAWholeDocumentIsOneEdit) {
  auto loaded = Load(CorpusDocument("parentinvguid.doc"));
  if (loaded == nullptr) GTEST_SKIP() << "the corpus is not there";
  ASSERT_EQ(kOk, loaded->result);
  IModel* m = loaded->model.get();
  uint32_t s = 0, e = 0;
  ASSERT_EQ(kOk, m->GetStoryRange(kStoryMain, &s, &e));
  // One record for every character of the story, so the comparison after Undo is exact everywhere,
  // while the bold check below only samples.
  const auto before = Runs(m, s, e);
  // Leaves out the story's last character, so the positions checked below stop at e - 2.
  ASSERT_EQ(kOk, Select(m, s, e - 1));
  DCharFormat bold;
  bold.bold_ = 1;
  bold.SetSpecified(kCharBold, true);
  ASSERT_EQ(kOk, m->ApplyCharFormatToSelection(bold));
  // Every 97th position is sampled. The condition p + 1 < e keeps p inside the selection, which
  // ended at e - 1.
  for (uint32_t p = s; p + 1 < e; p += 97) {
    ChpRecord chp{};
    ASSERT_EQ(kOk, m->GetRunAt(kStoryMain, p, nullptr, nullptr, &chp));
    // Bit 0 of the flags is bold. The two null arguments drop the run's extent, which is not
    // needed here.
    EXPECT_EQ(1, chp.bytes[kChpFlags] & 1) << p;
  }
  // A single Undo has to restore every run, however many the range crossed.
  ASSERT_EQ(kOk, m->Undo());
  EXPECT_EQ(before, Runs(m, s, e));
  uint32_t unsaved = 0;
  ASSERT_EQ(kOk, m->HasUnsavedChanges(&unsaved));
  // With its one edit undone the document counts as unchanged again, so the unsaved state follows
  // the undo position and not merely whether an edit was ever made.
  EXPECT_EQ(0u, unsaved);
}

// A format given to a caret is pending: no run changes and nothing is unsaved; typed text
// takes it (typing on too), the text after it keeps its own, and a caret moved elsewhere has
// none.
TEST(FormatEditTest, AFormatGivenToACaretIsPendingAndTypedTextTakesIt) {
  auto loaded = Load(CorpusDocument("SampleDoc.doc"));
  if (loaded == nullptr) GTEST_SKIP() << "the corpus is not there";
  ASSERT_EQ(kOk, loaded->result);
  IModel* m = loaded->model.get();
  std::u16string text;
  ASSERT_EQ(kOk, loaded->StoryText(kStoryMain, &text));
  // Five characters into a stretch of ten, so the caret has five plain characters on each side and
  // the records compared below belong to ordinary text.
  const uint32_t at = PlainStretch(text, 0, 10) + 5;
  const auto before = Runs(m, at - 5, at + 5);
  ASSERT_EQ(kOk, Select(m, at, at));
  DCharFormat italic;
  italic.italic_ = 1;
  italic.SetSpecified(kCharItalic, true);
  ASSERT_EQ(kOk, m->ApplyCharFormatToSelection(italic));
  // A second format for the same caret, with size alone specified. It must be added to the pending
  // italic and not replace it, which the two checks after the query confirm.
  DCharFormat size;
  size.size_ = 44;
  size.SetSpecified(kCharSize, true);
  ASSERT_EQ(kOk, m->ApplyCharFormatToSelection(size));
  DCharFormat got;
  ASSERT_EQ(kOk, m->GetSelectionCharFormat(kStoryMain, &got));
  EXPECT_EQ(1, got.italic_);
  EXPECT_EQ(44u, got.size_);
  // The caret already reports the new format while the text around it keeps its records: the
  // pending format is held apart from the runs.
  EXPECT_EQ(before, Runs(m, at - 5, at + 5));
  // Starts at 9, so a call that left it unset would fail the check for 0.
  uint32_t unsaved = 9;
  ASSERT_EQ(kOk, m->HasUnsavedChanges(&unsaved));
  EXPECT_EQ(0u, unsaved);
  ASSERT_EQ(kOk, edittest::Type(m, u"Zest"));
  // A second piece of typing without a new format. Together the two insert 4 + 3 = 7 characters,
  // and all seven have to be italic and of size 44.
  ASSERT_EQ(kOk, edittest::Type(m, u"ful"));
  ASSERT_EQ(kOk, loaded->StoryText(kStoryMain, &text));
  ASSERT_EQ(u"Zestful", text.substr(at, 7));
  for (uint32_t p = at; p < at + 7; ++p) {
    ChpRecord chp{};
    ASSERT_EQ(kOk, m->GetRunAt(kStoryMain, p, nullptr, nullptr, &chp));
    // Bit 1 of the flags is italic.
    EXPECT_EQ(2, chp.bytes[kChpFlags] & 2) << p;
    // The size is a 16-bit value stored low byte first, so 44 is the bytes 0x2C, 0x00. The shift
    // binds tighter than the or, so no brackets are needed.
    EXPECT_EQ(44, chp.bytes[kChpSize] | chp.bytes[kChpSize + 1] << 8) << p;
  }
  // The old text from the caret on has moved by the 7 typed characters: the record at index 5,
  // once at position at, is now at at + 7. The five records from there must be unchanged.
  EXPECT_EQ(std::vector<std::vector<uint8_t>>(before.begin() + 5, before.end()), Runs(m, at + 7, at + 12));
  // Two characters into the old text after the insertion. Moving the caret has to drop whatever
  // format was pending.
  ASSERT_EQ(kOk, Select(m, at + 9, at + 9));
  ASSERT_EQ(kOk, m->GetSelectionCharFormat(kStoryMain, &got));
  EXPECT_EQ(0, got.italic_);
  ASSERT_EQ(kOk, edittest::Type(m, u"Q"));
  // The new character must match the one before the caret, at at + 8. Before the typing that
  // character stood at at + 1, which is index 6 of the records that began at at - 5.
  EXPECT_EQ(before[6], Runs(m, at + 9, at + 10)[0]);
}

// ---- Paragraph formats.

struct ParaCase {
  const char* name;
  std::function<void(DParaFormat*)> set;
  // Needs no model, unlike the character cases: every value here is read straight from the format,
  // with no font table between.
  std::function<bool(const DParaFormat&)> holds;
};

const ParaCase kParaCases[] = {
    {"centred", [](DParaFormat* f) { f->alignment_ = 1; f->SetSpecified(kParaAlignment, true); },
     [](const DParaFormat& f) { return f.alignment_ == 1; }},
    {"indents",
     [](DParaFormat* f) {
       // Three different values, so one that lands in another's field is noticed.
       f->left_indent_ = 1440;
       f->right_indent_ = 720;
       f->first_line_ = 360;
       f->SetSpecified(kParaLeftIndent, true);
       f->SetSpecified(kParaRightIndent, true);
       f->SetSpecified(kParaFirstLine, true);
     },
     [](const DParaFormat& f) { return f.left_indent_ == 1440 && f.right_indent_ == 720 && f.first_line_ == 360; }},
    {"spacing",
     [](DParaFormat* f) {
       f->space_before_ = 240;
       f->space_after_ = 120;
       f->SetSpecified(kParaSpaceBefore, true);
       f->SetSpecified(kParaSpaceAfter, true);
     },
     [](const DParaFormat& f) { return f.space_before_ == 240 && f.space_after_ == 120; }},
};

TEST(FormatEditTest, ParagraphFormatsLandOnTheSelectedParagraphsOnly) {
  const auto source = CorpusDocument("SampleDoc.doc");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "the corpus is not there";
  for (const ParaCase& c : kParaCases) {
    SCOPED_TRACE(c.name);
    LoadedModel loaded(source);
    ASSERT_EQ(kOk, loaded.result);
    IModel* m = loaded.model.get();
    // Paragraph formats add and remove no characters, so these starts hold for the whole test,
    // through Undo and Redo.
    const std::vector<uint32_t> starts = ParagraphStarts(m);
    ASSERT_GE(starts.size(), 6u);
    std::vector<std::vector<uint8_t>> before;
    // Taken for every paragraph, because the test is as much about those that must not change as
    // about the two that must.
    for (uint32_t p : starts) before.push_back(Paragraph(m, p));
    // The second and third paragraphs, the selection from inside one to inside the other.
    ASSERT_EQ(kOk, Select(m, starts[1] + 1, starts[2] + 1));
    DParaFormat format;
    c.set(&format);
    ASSERT_EQ(kOk, m->ApplyParaFormatToSelection(format));
    DParaFormat got;
    for (uint32_t i : {1u, 2u}) {
      // A caret is enough to ask for its paragraph's format. Each of the two is asked alone, so
      // that one cannot stand in for the other.
      ASSERT_EQ(kOk, Select(m, starts[i], starts[i]));
      ASSERT_EQ(kOk, m->GetSelectionParaFormat(kStoryMain, &got));
      EXPECT_TRUE(c.holds(got)) << i;
    }
    for (size_t i = 0; i < starts.size(); ++i) {
      if (i == 1 || i == 2) continue;
      EXPECT_EQ(before[i], Paragraph(m, starts[i])) << i;
    }
    ASSERT_EQ(kOk, m->Undo());
    // This time the two formatted paragraphs are included: Undo must give all of them their
    // earlier bytes.
    for (size_t i = 0; i < starts.size(); ++i) EXPECT_EQ(before[i], Paragraph(m, starts[i])) << i;
    ASSERT_EQ(kOk, m->Redo());
    ASSERT_EQ(kOk, Select(m, starts[2], starts[2]));
    ASSERT_EQ(kOk, m->GetSelectionParaFormat(kStoryMain, &got));
    EXPECT_TRUE(c.holds(got));
  }
}

TEST(FormatEditTest, AStyleReplacesTheParagraphsOwnModifiers) {
  auto loaded = Load(CorpusDocument("SampleDoc.doc"));
  if (loaded == nullptr) GTEST_SKIP() << "the corpus is not there";
  ASSERT_EQ(kOk, loaded->result);
  IModel* m = loaded->model.get();
  const std::vector<uint32_t> starts = ParagraphStarts(m);
  ASSERT_GE(starts.size(), 2u);
  ASSERT_EQ(kOk, Select(m, starts[1], starts[1]));
  DParaFormat indent;
  indent.left_indent_ = 2000;
  indent.SetSpecified(kParaLeftIndent, true);
  ASSERT_EQ(kOk, m->ApplyParaFormatToSelection(indent));
  DParaFormat got;
  ASSERT_EQ(kOk, m->GetSelectionParaFormat(kStoryMain, &got));
  // Asserted, because the later check that the indent is no longer 2000 would prove nothing if it
  // had not been 2000 here.
  ASSERT_EQ(2000, got.left_indent_);
  // Heading 1 (istd 1): its own left indent, not the paragraph's 2000.
  DParaFormat heading;
  heading.style_ = 1;
  heading.SetSpecified(kParaStyle, true);
  ASSERT_EQ(kOk, m->ApplyParaFormatToSelection(heading));
  PapRecord pap{};
  ASSERT_EQ(kOk, m->GetParagraphAt(kStoryMain, starts[1], nullptr, nullptr, &pap));
  // The style index is a 16-bit value stored low byte first, so style 1 is the bytes 1, 0.
  EXPECT_EQ(1, pap.bytes[kPapStyle] | pap.bytes[kPapStyle + 1] << 8);
  ASSERT_EQ(kOk, m->GetSelectionParaFormat(kStoryMain, &got));
  EXPECT_NE(2000, got.left_indent_);
  // Takes back the style alone. The indent was an earlier step, so the paragraph returns to 2000
  // and not to the state of the file.
  ASSERT_EQ(kOk, m->Undo());
  // Selected again, so that the query does not depend on where Undo leaves the selection.
  ASSERT_EQ(kOk, Select(m, starts[1], starts[1]));
  ASSERT_EQ(kOk, m->GetSelectionParaFormat(kStoryMain, &got));
  EXPECT_EQ(2000, got.left_indent_);
}

// ---- Lists.

// The list manager of a loaded document, with the converter the model's lists use.
struct Lists {
  explicit Lists(DWordModel* model) : converter(model) {
    // A constructor has no return value to report failure with, so the status is kept in result,
    // which the test asserts before it uses the manager.
    result = manager.Init(model->GetOverrides(), model->GetLists(), model->GetLevels(), 0, &converter);
  }
  // Declared before the manager, which is handed its address in Init: members are destroyed in
  // reverse order, so the converter goes last. Both are built on the model, which has to outlive
  // them.
  DWordModelListInfoProvider converter;
  DListManagerWord manager;
  QRESULT result;
};

TEST(FormatEditTest, TwoListsAddedAndAListsIndentsReplaceTheParagraphsOwn) {
  auto loaded = Load(CorpusDocument("SampleDoc.doc"));
  if (loaded == nullptr) GTEST_SKIP() << "the corpus is not there";
  ASSERT_EQ(kOk, loaded->result);
  DWordModel* m = loaded->model.get();
  Lists lists(m);
  ASSERT_EQ(kOk, lists.result);
  const std::vector<uint32_t> starts = ParagraphStarts(m);
  ASSERT_GE(starts.size(), 6u);
  // The counts before any edit. The file may already have lists, so everything below is measured
  // from these and not from zero.
  const uint32_t overrides = m->GetOverrides()->GetCount();
  const uint32_t count = m->GetLists()->GetCount();
  // Paragraph 1 gets direct indents first.
  ASSERT_EQ(kOk, Select(m, starts[1], starts[1]));
  DParaFormat indent;
  indent.left_indent_ = 3000;
  indent.first_line_ = 500;
  indent.SetSpecified(kParaLeftIndent, true);
  indent.SetSpecified(kParaFirstLine, true);
  ASSERT_EQ(kOk, m->ApplyParaFormatToSelection(indent));
  // Two paragraphs become a numbered list, a later one another.
  ASSERT_EQ(kOk, Select(m, starts[1], starts[2] + 1));
  // One call over two paragraphs must add one list and one override that both share; the call for
  // paragraph 4 adds a second pair. That makes the + 2 expected of both tables.
  ASSERT_EQ(kOk, m->ApplyListToSelection(0, &lists.manager, 0));
  ASSERT_EQ(kOk, Select(m, starts[4], starts[4]));
  ASSERT_EQ(kOk, m->ApplyListToSelection(0, &lists.manager, 0));
  EXPECT_EQ(count + 2, m->GetLists()->GetCount());
  EXPECT_EQ(overrides + 2, m->GetOverrides()->GetCount());
  PapRecord first{}, second{}, other{};
  ASSERT_EQ(kOk, m->GetParagraphAt(kStoryMain, starts[1], nullptr, nullptr, &first));
  ASSERT_EQ(kOk, m->GetParagraphAt(kStoryMain, starts[2], nullptr, nullptr, &second));
  ASSERT_EQ(kOk, m->GetParagraphAt(kStoryMain, starts[4], nullptr, nullptr, &other));
  // The paragraph's list index is a 16-bit value stored low byte first. 0 means no list and the
  // overrides are counted from 1: with 5 overrides at the start, the first new list is 6 and the
  // second 7.
  auto ilfo = [](const PapRecord& p) { return p.bytes[kPapListIndex] | p.bytes[kPapListIndex + 1] << 8; };
  EXPECT_EQ(overrides + 1, static_cast<uint32_t>(ilfo(first)));
  EXPECT_EQ(ilfo(first), ilfo(second));
  EXPECT_EQ(overrides + 2, static_cast<uint32_t>(ilfo(other)));
  // The list's level indents, the same in both paragraphs of the list, not 3000.
  DParaFormat got1, got2;
  ASSERT_EQ(kOk, Select(m, starts[1], starts[1]));
  ASSERT_EQ(kOk, m->GetSelectionParaFormat(kStoryMain, &got1));
  ASSERT_EQ(kOk, Select(m, starts[2], starts[2]));
  ASSERT_EQ(kOk, m->GetSelectionParaFormat(kStoryMain, &got2));
  // The direct indent of 3000 had been set on the first paragraph only. Equal indents in both
  // paragraphs show that they now come from the list's level.
  EXPECT_NE(3000, got1.left_indent_);
  EXPECT_EQ(got2.left_indent_, got1.left_indent_);
  EXPECT_EQ(got2.hanging_, got1.hanging_);
  // The first list's first paragraph starts it; the second list starts at its paragraph.
  uint32_t index = 0;
  DLvcElement element{};
  // Gives the cache entry for the list's first paragraph. The entry after it belongs to the second
  // paragraph, which continues the list and so must not carry the start flag.
  ASSERT_EQ(kOk, m->GetLevelCache()->FindIndex(starts[1], &index));
  ASSERT_EQ(kOk, m->GetLevelCache()->GetElement(index, &element));
  EXPECT_TRUE(element.flags & kLvcListStart);
  ASSERT_EQ(kOk, m->GetLevelCache()->GetElement(index + 1, &element));
  EXPECT_FALSE(element.flags & kLvcListStart);
  // Undone, the second list goes from its paragraph and from the tables.
  ASSERT_EQ(kOk, m->Undo());
  // The records are copies taken at the time of the call, so the paragraph has to be read again
  // after each Undo and Redo.
  ASSERT_EQ(kOk, m->GetParagraphAt(kStoryMain, starts[4], nullptr, nullptr, &other));
  EXPECT_EQ(0, ilfo(other));
  EXPECT_EQ(count + 1, m->GetLists()->GetCount());
  EXPECT_EQ(overrides + 1, m->GetOverrides()->GetCount());
  ASSERT_EQ(kOk, m->Redo());
  ASSERT_EQ(kOk, m->GetParagraphAt(kStoryMain, starts[4], nullptr, nullptr, &other));
  EXPECT_EQ(overrides + 2, static_cast<uint32_t>(ilfo(other)));
  // Without a list definition nothing is added.
  EXPECT_EQ(docErrOutOfMemory, m->AddList(nullptr, &index));
}

// ---- Bookmarks.

TEST(FormatEditTest, BookmarksAreAddedRenamedAndRemoved) {
  auto loaded = Load(CorpusDocument("SampleDoc.doc"));
  if (loaded == nullptr) GTEST_SKIP() << "the corpus is not there";
  ASSERT_EQ(kOk, loaded->result);
  IModel* m = loaded->model.get();
  uint32_t before = 0;
  ASSERT_EQ(kOk, m->GetBookmarkCount(&before));
  ASSERT_EQ(kOk, Select(m, 3, 9));
  ASSERT_EQ(kOk, m->AddBookmark(Text(u"Sorrel")));
  ASSERT_EQ(kOk, Select(m, 12, 14));
  ASSERT_EQ(kOk, m->AddBookmark(Text(u"Tansy")));
  uint32_t count = 0;
  ASSERT_EQ(kOk, m->GetBookmarkCount(&count));
  // Asserted before the lookups, so a bookmark that was not added stops the test here and not in a
  // confusing later step.
  ASSERT_EQ(before + 2, count);
  // Bookmarks are looked up by name after each change, since the test assumes nothing of the order
  // in which they are kept. The index is written on a match only; after a false result it still
  // holds its old value and must not be used.
  auto find = [&](const std::u16string& name, uint32_t* index) {
    uint32_t n = 0;
    m->GetBookmarkCount(&n);
    for (uint32_t i = 0; i < n; ++i) {
      VString got;
      uint32_t flags = 0;
      if (m->GetBookmarkName(i, &got, &flags) == kOk && Wide(got) == name) {
        *index = i;
        return true;
      }
    }
    return false;
  };
  uint32_t index = 0, story = 0, start = 0, end = 0;
  ASSERT_TRUE(find(u"Sorrel", &index));
  ASSERT_EQ(kOk, m->GetBookmarkRange(index, &story, &start, &end));
  EXPECT_EQ(3u, start);
  EXPECT_EQ(9u, end);
  ASSERT_EQ(kOk, m->RenameBookmark(index, Text(u"Yarrow")));
  EXPECT_FALSE(find(u"Sorrel", &index));
  ASSERT_TRUE(find(u"Yarrow", &index));
  // Renaming must leave the range where it was, so the start is checked again under the new name.
  ASSERT_EQ(kOk, m->GetBookmarkRange(index, &story, &start, &end));
  EXPECT_EQ(3u, start);
  ASSERT_TRUE(find(u"Tansy", &index));
  ASSERT_EQ(kOk, m->DeleteBookmark(index));
  EXPECT_FALSE(find(u"Tansy", &index));
  // The steps come back in reverse order: this one undoes the deletion and the next the renaming.
  // The two additions stay.
  ASSERT_EQ(kOk, m->Undo());
  EXPECT_TRUE(find(u"Tansy", &index));
  ASSERT_EQ(kOk, m->Undo());
  EXPECT_TRUE(find(u"Sorrel", &index));
  EXPECT_FALSE(find(u"Yarrow", &index));
}

// ---- Links.

TEST(FormatEditTest, ALinkIsInsertedBlueAndUnderlinedAndRemovedWithoutEither) {
  auto loaded = Load(CorpusDocument("SampleDoc.doc"));
  if (loaded == nullptr) GTEST_SKIP() << "the corpus is not there";
  ASSERT_EQ(kOk, loaded->result);
  DWordModel* m = loaded->model.get();
  std::u16string original;
  ASSERT_EQ(kOk, loaded->StoryText(kStoryMain, &original));
  const uint32_t at = static_cast<uint32_t>(original.find(u"test document"));
  ASSERT_NE(std::u16string::npos, at);
  const auto before = Runs(m, at, at + 13);
  ASSERT_EQ(kOk, Select(m, at, at + 13));
  // The shown text is the same as the selected text, so removing the link later can be checked
  // against the text as it was loaded.
  ASSERT_EQ(kOk, m->SetLinkAtSelection(Text(u"http://example.org/penwick"), Text(u"test document")));
  std::u16string text;
  ASSERT_EQ(kOk, loaded->StoryText(kStoryMain, &text));
  // How a field stands in the text: mark 0x13, the instruction, then mark 0x14. The shown text
  // follows and mark 0x15 closes it.
  const std::u16string code = u"\x13 HYPERLINK \"http://example.org/penwick\" \x14";
  // The 14 characters after the code are the 13 of "test document" and the closing mark.
  ASSERT_EQ(code + u"test document\x15", text.substr(at, code.size() + 14));
  // The field's three marks in the main field plex, as a link.
  DLinkTarget link;
  // First character of the shown text. The 0x14 mark is just before it at shown - 1 and the 0x15
  // mark at shown + 13; the checks below use these positions.
  const uint32_t shown = at + static_cast<uint32_t>(code.size());
  ASSERT_EQ(kOk, m->GetLinkAt(kStoryMain, shown + 2, &link));
  VString address;
  ASSERT_EQ(kOk, link.GetAddress(&address));
  EXPECT_EQ(u"http://example.org/penwick", Wide(address));
  for (uint32_t mark : {at, shown - 1, shown + 13}) {
    ChpRecord chp{};
    ASSERT_EQ(kOk, m->GetRunAt(kStoryMain, mark, nullptr, nullptr, &chp));
    EXPECT_TRUE(chp.bytes[kChpFlags + 1] & 0x02) << mark;  // the special-character flag
  }
  ASSERT_EQ(kOk, Select(m, shown, shown + 13));
  DCharFormat got;
  ASSERT_EQ(kOk, m->GetSelectionCharFormat(kStoryMain, &got));
  // Not mixed means that all 13 characters agree, so the values read next hold for the whole text
  // and not for its first character alone.
  EXPECT_FALSE(got.IsMixed(kCharUnderline));
  EXPECT_EQ(1, got.underline_);
  EXPECT_EQ(0x0000FFu, got.colour_);
  // Removed (the selection holds the field): the text as it was, without blue and underline.
  ASSERT_EQ(kOk, Select(m, at, shown + 14));
  ASSERT_EQ(kOk, m->RemoveLinkAtSelection());
  ASSERT_EQ(kOk, loaded->StoryText(kStoryMain, &text));
  EXPECT_EQ(original, text);
  // With the 0x13 mark, the instruction and the 0x14 mark gone, the shown text is back at position
  // at.
  ASSERT_EQ(kOk, Select(m, at, at + 13));
  ASSERT_EQ(kOk, m->GetSelectionCharFormat(kStoryMain, &got));
  EXPECT_EQ(0, got.underline_);
  EXPECT_NE(0x0000FFu, got.colour_);
  DLinkTarget none;
  // Finding no link is not an error: the call returns kOk and the kind tells that there is none.
  EXPECT_EQ(kOk, m->GetLinkAt(kStoryMain, at + 2, &none));
  EXPECT_NE(kLinkAddress, none.kind_);
  // Undo brings the link back, undo again the text without it.
  ASSERT_EQ(kOk, m->Undo());
  ASSERT_EQ(kOk, loaded->StoryText(kStoryMain, &text));
  EXPECT_EQ(code + u"test document\x15", text.substr(at, code.size() + 14));
  ASSERT_EQ(kOk, m->Undo());
  ASSERT_EQ(kOk, loaded->StoryText(kStoryMain, &text));
  EXPECT_EQ(original, text);
  // Compares whole records, so a trace of blue or underline left in them would show even where the
  // text is equal.
  EXPECT_EQ(before, Runs(m, at, at + 13));
}

// ---- Rows.

TEST(FormatEditTest, ARowRecordIsWrittenBackIntoTheRowEnd) {
  const auto source = CorpusDocument("simple-table.doc");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "the corpus is not there";
  testsupport::TempFolder out("docrowedit");
  // Two copies: the test edits and saves this one, while the other stays as it was to be compared
  // stream by stream.
  const auto path = CopyIn(source, out.path());
  const auto original = CopyIn(source, out.path(), "original.doc");
  // Declared outside the block because the reopened file is asked for the same row. The edit
  // changes no text, so the position still holds.
  uint32_t row_start = 0;
  {
    LoadedModel loaded(path);
    ASSERT_EQ(kOk, loaded.result);
    DWordModel* m = loaded.model.get();
    std::u16string text;
    ASSERT_EQ(kOk, loaded.StoryText(kStoryMain, &text));
    row_start = static_cast<uint32_t>(text.find(u"Cell 1,1"));
    ASSERT_NE(std::u16string::npos, row_start);
    TapRecord row{};
    uint32_t s = 0, e = 0;
    ASSERT_EQ(kOk, m->GetRowProperties(row_start, 1, &s, &e, &row));
    // Asserts three cells, so that the second cell's record, changed next, is really part of this
    // row.
    ASSERT_EQ(3, row.bytes[kTapCellCount] | row.bytes[kTapCellCount + 1] << 8);
    // The second cell starts a vertical merge (flags 0x60).
    const uint32_t cell = kTapCells + 1 * kTc80Size;
    // The cell records follow one another from kTapCells, so the second begins one kTc80Size
    // further on. The or keeps the byte's other bits as they were.
    row.bytes[cell] = static_cast<uint8_t>(row.bytes[cell] | 0x60);
    // The change is made between BeginChange and EndChange so that it forms one undo step, which
    // the single Undo below takes back.
    ASSERT_EQ(kOk, m->BeginChange(kEditFormat, 1));
    ASSERT_EQ(kOk, m->SetRowProperties(row_start, 1, row));
    ASSERT_EQ(kOk, m->EndChange());
    TapRecord read{};
    ASSERT_EQ(kOk, m->GetRowProperties(row_start, 1, nullptr, nullptr, &read));
    EXPECT_EQ(0x60, read.bytes[cell] & 0x60);
    // The first cell's record starts at kTapCells itself. Its flags must stay clear, which shows
    // that the change hit one cell only.
    EXPECT_EQ(0, read.bytes[kTapCells] & 0x60);
    ASSERT_EQ(kOk, m->Undo());
    ASSERT_EQ(kOk, m->GetRowProperties(row_start, 1, nullptr, nullptr, &read));
    EXPECT_EQ(0, read.bytes[cell] & 0x60);
    // The merge has to be in place again before saving; saved after the Undo, the file would lack
    // the flags looked for below.
    ASSERT_EQ(kOk, m->Redo());
    ASSERT_EQ(kOk, m->GetRowProperties(row_start, 1, nullptr, nullptr, &read));
    EXPECT_EQ(0x60, read.bytes[cell] & 0x60);
    ASSERT_EQ(kOk, m->Save(0, 0));
  }
  ExpectOnlyDocumentStreamsChanged(CompareStreams(original, path), "1Table", "row");
  LoadedModel reopened(path);
  ASSERT_EQ(kOk, reopened.result);
  TapRecord read{};
  ASSERT_EQ(kOk, reopened.model->GetRowProperties(row_start, 1, nullptr, nullptr, &read));
  EXPECT_EQ(0x60, read.bytes[kTapCells + kTc80Size] & 0x60);
}

// ---- A paragraph's modifiers too large for a page.

TEST(FormatEditTest, ModifiersTooLargeForAPageMakeADataStream) {
  const auto source = CorpusDocument("simple-table.doc");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "the corpus is not there";
  testsupport::TempFolder out("dochugepapx");
  const auto path = CopyIn(source, out.path());
  const auto original = CopyIn(source, out.path(), "original.doc");
  // istd 0, 120 sprmPDyaBefore (the last 120), sprmPJc80 and sprmPJc 2: 488 bytes, one too many
  // for a page.
  std::vector<uint8_t> papx = {0, 0};
  for (int i = 1; i <= 120; ++i) {
    // Four bytes each: a two-byte code, low byte first, and a two-byte value, low byte first. All
    // 120 set the same property, so the last one counts and the space before reads back as 120.
    papx.insert(papx.end(), {0x13, 0xA4, static_cast<uint8_t>(i), 0});
  }
  // Two modifiers of three bytes, each a two-byte code and a one-byte operand of 2.
  papx.insert(papx.end(), {0x03, 0x24, 2, 0x61, 0x24, 2});
  // 2 + 120 × 4 + 3 + 3 = 488. Asserted, so that a change to the list above cannot quietly bring
  // the block back under the limit and leave the Data stream untested.
  ASSERT_EQ(kHugePapxThreshold, papx.size());
  {
    LoadedModel loaded(path);
    ASSERT_EQ(kOk, loaded.result);
    DWordModel* m = loaded.model.get();
    // The document must have no Data stream yet, or its presence after the edit would show
    // nothing.
    ASSERT_EQ(nullptr, m->GetDataStream());
    ASSERT_EQ(kOk, m->BeginChange(kEditFormat, 1));
    uint32_t changed = 0;
    ASSERT_EQ(kOk, m->FinishInsert(2, papx.data(), static_cast<uint32_t>(papx.size()), nullptr, 0,
                                   &changed));
    ASSERT_EQ(kOk, m->EndChange());
    EXPECT_EQ(1u, changed);
    EXPECT_NE(nullptr, m->GetDataStream());
    // The model has to find the modifiers where they now are. Both values are read: the alignment
    // from the end of the block and the spacing from the last of the repeated modifiers.
    PapRecord pap{};
    ASSERT_EQ(kOk, m->GetParagraphAt(kStoryMain, 2, nullptr, nullptr, &pap));
    DParaFormat got;
    PapToParagraphFormat(pap, &got, false);
    EXPECT_EQ(2u, got.alignment_);
    EXPECT_EQ(120u, got.space_before_);
    ASSERT_EQ(kOk, m->Save(0, 0));
  }
  const auto streams = CompareStreams(original, path);
  ASSERT_TRUE(streams.count("Data")) << "the saved file has no Data stream";
  LoadedModel reopened(path);
  ASSERT_EQ(kOk, reopened.result);
  PapRecord pap{};
  // The same check on a fresh load, which has only the saved file to go by.
  ASSERT_EQ(kOk, reopened.model->GetParagraphAt(kStoryMain, 2, nullptr, nullptr, &pap));
  DParaFormat got;
  PapToParagraphFormat(pap, &got, false);
  EXPECT_EQ(2u, got.alignment_);
  EXPECT_EQ(120u, got.space_before_);
}

// ---- Saving a document whose notes were all deleted.

// ccpFtn of the saved file's FIB, as python3-olefile reads it.
std::string SavedFootnoteLength(const std::filesystem::path& path) {
  // The header's parts vary in length, so the script steps over them: c at byte 32 counts the
  // 16-bit values from byte 34 on, p is where the next count stands, and the wanted number is the
  // fifth 32-bit value after it. With c = 14, p is 62 and the number is at 62 + 2 + 16 = 80. print
  // adds a newline, hence the "0\n" in the comparisons.
  return Shell("/usr/bin/python3 -c \"import olefile,struct,sys; w=olefile.OleFileIO(sys.argv[1])"
               ".openstream('WordDocument').read(); c=struct.unpack_from('<H',w,32)[0]; "
               "p=34+2*c; print(struct.unpack_from('<I',w,p+2+4*4)[0])\" " + Quote(path));
}

TEST(FormatEditTest, ADocumentWhoseNotesWereAllDeletedSavesWithoutTheirText) {
  const auto source = CorpusDocument("parentinvguid.doc");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "the corpus is not there";
  testsupport::TempFolder out("docorphannotes");
  const auto path = CopyIn(source, out.path());
  const auto original = CopyIn(source, out.path(), "original.doc");
  ASSERT_NE("0\n", SavedFootnoteLength(original));
  // Kept outside the block: words of the deleted notes are searched for in the saved file
  // afterwards.
  std::u16string notes;
  {
    LoadedModel loaded(path);
    ASSERT_EQ(kOk, loaded.result);
    DWordModel* m = loaded.model.get();
    ASSERT_EQ(kOk, loaded.StoryText(kStoryFootnotes, &notes));
    ASSERT_GT(notes.size(), 20u);
    std::u16string text;
    ASSERT_EQ(kOk, loaded.StoryText(kStoryMain, &text));
    // The positions are copied first, because each deletion below changes the table they come
    // from.
    std::vector<uint32_t> references;
    for (uint32_t i = 0; i < m->GetFootnoteReferences()->GetCount(); ++i) {
      uint32_t position = 0;
      ASSERT_EQ(kOk, m->GetFootnoteReferences()->GetAt(i, &position, nullptr));
      references.push_back(position);
    }
    ASSERT_FALSE(references.empty());
    // From the last to the first, so that a deletion moves none of the positions still to come.
    // With references at 10 and 50, deleting 10 first would move the other to 49.
    for (auto it = references.rbegin(); it != references.rend(); ++it) {
      ASSERT_EQ(kOk, Select(m, *it, *it + 1));
      // Typing an empty string over a selection deletes it, here the one character of the
      // reference.
      ASSERT_EQ(kOk, edittest::Type(m, u""));
    }
    ASSERT_EQ(0u, m->GetFootnoteReferences()->GetCount());
    ASSERT_EQ(kOk, m->Save(0, 0));
    // Saving has brought the length in the header to 0, in the model as well as in the file read
    // below.
    EXPECT_EQ(0u, m->GetFib()->GetFootnoteLength());
    ASSERT_EQ(kOk, loaded.StoryText(kStoryMain, &text));
    EXPECT_EQ(text.size() + 0, loaded.PieceText(kStoryMain).size());
  }
  EXPECT_EQ("0\n", SavedFootnoteLength(path));
  ExpectOnlyDocumentStreamsChanged(CompareStreams(original, path), "1Table", "orphans");
  // No reader finds the notes' words any more; the body's are there.
  const std::string words = Shell("antiword -w 0 " + Quote(path) + " 2>/dev/null");
  EXPECT_NE(std::string::npos, words.find("Parental Involvement"));
  std::string note_words;
  // Characters outside ASCII become spaces, so that the probe can be compared as bytes with what
  // antiword prints.
  for (char16_t c : notes.substr(0, 200)) note_words.push_back(c < 0x80 ? static_cast<char>(c) : ' ');
  // Skips the spaces, paragraph marks and control characters before the first note's words, so
  // that the twelve characters taken next begin with text.
  const size_t from = note_words.find_first_not_of(" \r\x02\x05");
  const std::string probe = note_words.substr(from, 12);
  EXPECT_EQ(std::string::npos, words.find(probe)) << probe;
  LoadedModel reopened(path);
  ASSERT_EQ(kOk, reopened.result);
  std::u16string left;
  ASSERT_EQ(kOk, reopened.StoryText(kStoryFootnotes, &left));
  EXPECT_TRUE(left.empty()) << left.size();
}

// ---- Saved formats read by LibreOffice.

// The R lines of the properties oracle: text, bold, italic, underline, half-points, font and
// colour of each run LibreOffice's .docx of the file holds.
struct OracleRun {
  std::string text;
  // The flags are 0 or 1, and half is the size in half-points.
  int bold, italic, underline, half;
  std::string font, colour;
};

std::vector<OracleRun> OracleRuns(const std::filesystem::path& path) {
  std::vector<OracleRun> out;
  // Error output is dropped. If the script fails there are no lines and the result is empty, which
  // the caller asserts against.
  std::istringstream lines(Shell(Script("doc_properties.py") + " --files " + Quote(path) + " 2>/dev/null"));
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '\t')) f.push_back(field);
    // The size is tested first, since a short line may have no f[1]. Lines of other kinds are
    // passed over.
    if (f.size() < 14 || f[1] != "R") continue;
    // Filled by position, so the order must follow the declaration of OracleRun. Columns 7 to 9
    // are not used.
    out.push_back({f[3], std::stoi(f[4]), std::stoi(f[5]), std::stoi(f[6]), std::stoi(f[10]), f[11], f[12]});
  }
  return out;
}

TEST(FormatEditTest, SavedFormatsAreReadOnTheirCharactersByLibreOffice) {
  const auto source = CorpusDocument("SampleDoc.doc");
  if (!std::filesystem::exists(source)) GTEST_SKIP() << "the corpus is not there";
  // The shell prints the program's path if it finds one and nothing otherwise, so empty output
  // means that it is not installed.
  if (Shell("command -v soffice").empty()) GTEST_SKIP() << "LibreOffice is not installed";
  testsupport::TempFolder out("docformatsave");
  const auto path = CopyIn(source, out.path());
  const auto original = CopyIn(source, out.path(), "original.doc");
  const std::u16string word = u"test document";
  {
    LoadedModel loaded(path);
    ASSERT_EQ(kOk, loaded.result);
    IModel* m = loaded.model.get();
    std::u16string text;
    ASSERT_EQ(kOk, loaded.StoryText(kStoryMain, &text));
    const uint32_t at = static_cast<uint32_t>(text.find(word));
    ASSERT_NE(std::u16string::npos, at);
    // "test" bold and red, "document" italic, underlined, 18 points, Arial.
    ASSERT_EQ(kOk, Select(m, at, at + 4));
    DCharFormat first;
    first.bold_ = 1;
    first.colour_ = 0xFF0000;
    first.SetSpecified(kCharBold, true);
    first.SetSpecified(kCharColour, true);
    ASSERT_EQ(kOk, m->ApplyCharFormatToSelection(first));
    // The word's 13 characters are "test" at 0 to 3, a space at 4 and "document" at 5 to 12. The
    // space is in neither range and takes neither format.
    ASSERT_EQ(kOk, Select(m, at + 5, at + 13));
    DCharFormat second;
    second.italic_ = 1;
    second.underline_ = 1;
    second.size_ = 36;
    second.font_name_.SetNarrow("Arial", kVStringNotSet, kVStringWindows1252);
    // A value without its mark is not specified, so each of the four attributes needs its own.
    for (uint32_t a : {kCharItalic, kCharUnderline, kCharSize, kCharFontName}) second.SetSpecified(a, true);
    ASSERT_EQ(kOk, m->ApplyCharFormatToSelection(second));
    // Its paragraph centred.
    DParaFormat centred;
    centred.alignment_ = 1;
    centred.SetSpecified(kParaAlignment, true);
    // The selection is still on "document", which picks the paragraph.
    ASSERT_EQ(kOk, m->ApplyParaFormatToSelection(centred));
    // A bookmark over "Calibri" and a link over "page two".
    const uint32_t calibri = static_cast<uint32_t>(text.find(u"Calibri"));
    ASSERT_EQ(kOk, Select(m, calibri, calibri + 7));
    ASSERT_EQ(kOk, m->AddBookmark(Text(u"Yarrow")));
    // Positions in text still hold here, since formats and a bookmark insert no characters. The
    // link comes last because its field code does, and would move whatever stands after it.
    const uint32_t two = static_cast<uint32_t>(text.find(u"page two"));
    ASSERT_EQ(kOk, Select(m, two, two + 8));
    ASSERT_EQ(kOk, m->SetLinkAtSelection(Text(u"http://example.org/penwick"), Text(u"page two")));
    ASSERT_EQ(kOk, m->Save(0, 0));
  }
  const std::string structure = Shell(Script("doc_structure.py") + " --files " + Quote(path) + " 2>/dev/null");
  // The line starts with the file's name, so this relies on the name that CopyIn gives when none
  // is passed.
  EXPECT_NE(std::string::npos, structure.find("doc.doc\tB\tYarrow\n")) << structure;
  EXPECT_NE(std::string::npos, structure.find("doc.doc\tH\thttp://example.org/penwick\n")) << structure;
  ExpectOnlyDocumentStreamsChanged(CompareStreams(original, path), "1Table", "formats");
  // antiword reads the same text (a link shows its text alone).
  EXPECT_EQ(Shell("antiword -w 0 " + Quote(original) + " 2>/dev/null"),
            Shell("antiword -w 0 " + Quote(path) + " 2>/dev/null"));
  const auto runs = OracleRuns(path);
  ASSERT_FALSE(runs.empty());
  // Collects the text of every run, to show in the failure message how LibreOffice divided the
  // line.
  std::string seen;
  bool test_found = false, document_found = false, link_found = false;
  for (const OracleRun& r : runs) {
    seen += "[" + r.text + "]";
    // A run that also holds "document" does not count: the bold format must end with its own word.
    if (r.text.find("test") != std::string::npos && r.text.find("document") == std::string::npos &&
        r.bold) {
      test_found = true;
      EXPECT_EQ("FF0000", r.colour);
      EXPECT_EQ(0, r.italic);
    }
    // "document" may occur elsewhere in the text, so italic picks out the formatted one.
    if (r.text.find("document") != std::string::npos && r.italic) {
      document_found = true;
      EXPECT_EQ(1, r.underline);
      EXPECT_EQ(36, r.half);
      EXPECT_EQ("Arial", r.font);
      EXPECT_EQ(0, r.bold);
    }
    // Nothing else became bold or italic.
    if (r.text.find("page 1") != std::string::npos) {
      EXPECT_EQ(0, r.bold);
      EXPECT_EQ(0, r.italic);
    }
    // The whole run has to be the link's text, so neither field code nor neighbouring words may be
    // mixed into it.
    if (r.text == "page two") {
      link_found = true;
      EXPECT_EQ(1, r.underline);
      EXPECT_EQ("0000FF", r.colour);
    }
  }
  // The checks in the loop run only for runs that were found. Without these three, a format
  // missing from the file would pass unnoticed.
  EXPECT_TRUE(test_found) << seen;
  EXPECT_TRUE(document_found) << seen;
  EXPECT_TRUE(link_found) << seen;
}

}  // namespace
}  // namespace word
