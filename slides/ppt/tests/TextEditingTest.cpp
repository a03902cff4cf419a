// Text edits on copies of corpus presentations whose text lives in the slide list: typing,
// backspace, delete and Enter, each then undone to the working stream's opening bytes and
// redone to the edited ones; an 8-bit text record becomes UTF-16 on the first edit; the saved
// file opened by LibreOffice shows what was typed (pdftotext of its PDF); the word around an
// offset for word selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/VFile.h"
#include "common/VString.h"
#include "slides/app/IFindEngine.h"
#include "slides/app/IModel.h"
#include "slides/app/IPlatformExtender.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/ppt/DPowerPointChange.h"
#include "slides/ppt/DPowerPointSlide.h"
#include "slides/ppt/DViewPosition.h"
#include "slides/ppt/PptRecords.h"
#include "slides/ppt/tests/Oracles.h"
#include "slides/ppt/tests/PptTestSupport.h"

namespace slides {
namespace {

using testsupport::WorkingBytes;

std::u16string BlockText(DPowerPointFile* model, uint32_t slide_index, uint32_t block) {
  int32_t id = 0;
  model->GetSlideIdAt(slide_index, &id);
  ISlide* slide = nullptr;
  if (model->GetSlide(id, &slide) != kOk) return u"(no slide)";
  char16_t* text = nullptr;
  uint32_t count = 0;
  std::u16string out = slide->GetText(block, &text, &count) == kOk ? std::u16string(text, count)
                                                                     : u"(no block)";
  delete[] text;
  slide->Release();
  return out;
}

uint16_t TextRecordType(DPowerPointFile* model, uint32_t block) {
  int32_t id = 0;
  model->GetSlideIdAt(0, &id);
  ISlide* slide = nullptr;
  model->GetSlide(id, &slide);
  const uint32_t atom = static_cast<DPowerPointSlide*>(slide)->blocks()[block].text_atom;
  slide->Release();
  VFile* stream = nullptr;
  model->GetWorkingStream(&stream);
  uint16_t type = 0;
  ReadRecordHeader(stream, atom, nullptr, &type, nullptr);
  return type;
}

DPresSelection Caret(int16_t block, int32_t offset) {
  return DPresSelection{0, block, offset, 0, block, offset};
}

std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 0x80 ? char(c) : '?';
  return out;
}

// bug-41015.ppt: one slide; its title "sdfsdfsdf" and its body of five paragraphs are 8-bit
// text records in the slide list.
TEST(PptTextEditing, TypingDeletingAndEnterUndoneAndRedone) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  testsupport::PptSession s;
  s.UseWritableCopyOf(testsupport::SlideshowCorpus() / "bug-41015.ppt");
  ASSERT_EQ(s.Open(), kOk);
  DPowerPointFile* m = s.model;
  const std::vector<uint8_t> opening = WorkingBytes(m);
  const std::u16string body = BlockText(m, 0, 1);
  ASSERT_EQ(body.substr(0, 10), u"Sdfsdfsdf\r");
  ASSERT_EQ(TextRecordType(m, 1), 4008);

  struct Edit {
    int16_t block;
    int32_t anchor, active;
    const char16_t* text;  // null: delete
    uint32_t flags;
    std::u16string block_after;  // the start of the block's text after the edit
  };
  const Edit edits[] = {
      {1, 3, 3, u"Q", 0, u"SdfQsdfsdf\r"},           // typing (the 8-bit record widens)
      {1, 4, 4, nullptr, 0, u"Sdfsdfsdf\r"},         // backspace
      {1, 0, 0, nullptr, kInsertDeleteForward, u"dfsdfsdf\r"},  // delete
      {1, 3, 3, u"\r", 0, u"dfs\rdfsdf\r"},          // Enter splits the paragraph
      {1, 3, 4, nullptr, 0, u"dfsdfsdf\r"},          // the paragraph mark selected and deleted
      {0, 9, 9, u" typed", 0, u"sdfsdfsdf typed"},   // the title
      {1, 0, 4, u"Pasted one\rPasted two", 0, u"Pasted one\rPasted twofsdf\r"},
  };
  std::vector<std::vector<uint8_t>> after_each;
  for (const Edit& e : edits) {
    SCOPED_TRACE(Utf8(e.block_after));
    ASSERT_EQ(m->SetSelection(DPresSelection{0, e.block, e.anchor, 0, e.block, e.active}), kOk);
    const uint32_t count = e.text != nullptr ? uint32_t(std::u16string(e.text).size()) : 0;
    ASSERT_EQ(m->InsertText(e.text, count, e.flags), kOk);
    const std::u16string now = BlockText(m, 0, uint32_t(e.block));
    EXPECT_EQ(now.substr(0, e.block_after.size()), e.block_after);
    EXPECT_EQ(TextRecordType(m, uint32_t(e.block)), 4000);
    ASSERT_EQ(m->SetSelection(Caret(e.block, 0)), kOk);  // ends the step
    after_each.push_back(WorkingBytes(m));
  }
  // Every edit undone gives the opening bytes; each redo the bytes after that edit.
  for (size_t i = std::size(edits); i-- > 0;) {
    ASSERT_EQ(m->Undo(), kOk) << i;
    EXPECT_TRUE(WorkingBytes(m) == (i == 0 ? opening : after_each[i - 1])) << i;
  }
  EXPECT_EQ(BlockText(m, 0, 1), body);
  uint32_t state = 0;
  ASSERT_EQ(m->GetCommandState(kCommandUndo | kCommandRedo, &state), kOk);
  EXPECT_EQ(state, kCommandRedo);
  for (size_t i = 0; i < std::size(edits); ++i) {
    ASSERT_EQ(m->Redo(), kOk) << i;
    EXPECT_TRUE(WorkingBytes(m) == after_each[i]) << i;
  }
  // Undo and a new edit: the redo history is gone.
  ASSERT_EQ(m->Undo(), kOk);
  ASSERT_EQ(m->SetSelection(Caret(1, 0)), kOk);
  ASSERT_EQ(m->InsertText(u"N", 1, 0), kOk);
  ASSERT_EQ(m->SetSelection(Caret(1, 0)), kOk);
  state = 0;
  ASSERT_EQ(m->GetCommandState(kCommandUndo | kCommandRedo, &state), kOk);
  EXPECT_EQ(state, kCommandUndo);
  const std::u16string title = BlockText(m, 0, 0), final_body = BlockText(m, 0, 1);
  EXPECT_EQ(final_body.substr(0, 10), u"Ndfsdfsdf\r");
  ASSERT_EQ(m->Save(), kOk);
  s.Drop();

  if (!testsupport::HaveImpress()) GTEST_SKIP() << "LibreOffice Impress is not installed";
  ASSERT_EQ(testsupport::ImpressPages(s.Document()), 1);
  const std::string shown = testsupport::ImpressPageText(s.Document(), 0);
  for (const char* word : {"sdfsdfsdf typed", "Ndfsdfsdf"}) {
    EXPECT_NE(shown.find(word), std::string::npos) << word << " in:\n" << shown;
  }
}

// A typed run of characters is one step: one undo takes all three away.
TEST(PptTextEditing, TypedCharactersAreOneStep) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  testsupport::PptSession s;
  s.UseCopyOf(testsupport::SlideshowCorpus() / "Single_Coloured_Page_With_Fonts_and_Alignments.ppt");
  ASSERT_EQ(s.Open(), kOk);
  DPowerPointFile* m = s.model;
  const std::vector<uint8_t> opening = WorkingBytes(m);
  const std::u16string title = BlockText(m, 0, 0);
  ASSERT_EQ(m->SetSelection(Caret(0, 4)), kOk);
  for (char16_t c : std::u16string(u"abc")) ASSERT_EQ(m->InsertText(&c, 1, 0), kOk);
  EXPECT_EQ(BlockText(m, 0, 0), title.substr(0, 4) + u"abc" + title.substr(4));
  DPresSelection caret{};
  ASSERT_EQ(m->GetSelection(&caret), kOk);
  EXPECT_EQ(caret.active_offset, 7);
  ASSERT_EQ(m->Undo(), kOk);
  EXPECT_EQ(BlockText(m, 0, 0), title);
  EXPECT_TRUE(WorkingBytes(m) == opening);
  ASSERT_EQ(m->Redo(), kOk);
  EXPECT_EQ(BlockText(m, 0, 0), title.substr(0, 4) + u"abc" + title.substr(4));
  ASSERT_EQ(m->GetSelection(&caret), kOk);
  EXPECT_EQ(caret.active_offset, 7);
}

// numbers.ppt keeps its placeholders' text in the slides' drawings: the first edit copies the
// slide's container to the end of the working stream, and undo takes the copy away again.
TEST(PptTextEditing, TextInTheDrawingIsEditedInACopyOfTheSlide) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  testsupport::PptSession s;
  s.UseWritableCopyOf(testsupport::SlideshowCorpus() / "numbers.ppt");
  ASSERT_EQ(s.Open(), kOk);
  DPowerPointFile* m = s.model;
  const std::vector<uint8_t> opening = WorkingBytes(m);
  const std::u16string title = BlockText(m, 1, 0), body = BlockText(m, 1, 1);
  const std::u16string other_slide = BlockText(m, 0, 1);
  ASSERT_EQ(title, u"Second Slide Title");
  ASSERT_EQ(body.substr(0, 15), u"This is a text ");
  const struct {
    int16_t block;
    int32_t anchor, active;
    const char16_t* text;
    std::u16string after;  // the start of the block's text
  } edits[] = {
      {0, 18, 18, u" edited", u"Second Slide Title edited"},
      {1, 4, 4, u"\r", u"This\r is a text "},
      {1, 5, 5, nullptr, u"This is a text "},  // backspace joins the paragraphs again
      {1, 0, 4, u"That", u"That is a text "},
  };
  std::vector<std::vector<uint8_t>> after_each;
  for (const auto& e : edits) {
    ASSERT_EQ(m->SetSelection(DPresSelection{1, e.block, e.anchor, 1, e.block, e.active}), kOk);
    const uint32_t count = e.text != nullptr ? uint32_t(std::u16string(e.text).size()) : 0;
    ASSERT_EQ(m->InsertText(e.text, count, 0), kOk);
    EXPECT_EQ(BlockText(m, 1, uint32_t(e.block)).substr(0, e.after.size()), e.after);
    ASSERT_EQ(m->SetSelection(DPresSelection{1, e.block, 0, 1, e.block, 0}), kOk);
    after_each.push_back(WorkingBytes(m));
  }
  EXPECT_EQ(BlockText(m, 0, 1), other_slide);  // the other slide is left alone
  for (size_t i = std::size(edits); i-- > 0;) {
    ASSERT_EQ(m->Undo(), kOk) << i;
    EXPECT_TRUE(WorkingBytes(m) == (i == 0 ? opening : after_each[i - 1])) << i;
  }
  EXPECT_EQ(BlockText(m, 1, 0), title);
  EXPECT_EQ(BlockText(m, 1, 1), body);
  for (size_t i = 0; i < std::size(edits); ++i) {
    ASSERT_EQ(m->Redo(), kOk);
    EXPECT_TRUE(WorkingBytes(m) == after_each[i]) << i;
  }
  ASSERT_EQ(m->Save(), kOk);
  s.Drop();
  if (!testsupport::HaveImpress()) GTEST_SKIP() << "LibreOffice Impress is not installed";
  ASSERT_EQ(testsupport::ImpressPages(s.Document()), 2);
  const std::string page = testsupport::ImpressPageText(s.Document(), 2);
  for (const char* words : {"Second Slide Title edited", "That is a text"}) {
    EXPECT_NE(page.find(words), std::string::npos) << words << " in:\n" << page;
  }
}

// Finds its text in the blocks of slide 0 from the selection's end on and selects the match.
class BlockFinder : public IFindEngine {
 public:
  explicit BlockFinder(DPowerPointFile* model) : model_(model) {}
  QRESULT Find(const DFindRequest* request, uint8_t* stop) override {
    std::u16string what;
    for (uint32_t i = 0; i < request->text->GetLength(); ++i) {
      what += char16_t(request->text->GetCharAt(i));
    }
    DPresSelection at{};
    model_->GetSelection(&at);
    for (int16_t block = std::max<int16_t>(at.anchor_block, 0); block < 2; ++block) {
      const std::u16string text = BlockText(model_, 0, uint32_t(block));
      const size_t from = block == at.anchor_block ? size_t(std::max(at.active_offset, 0)) : 0;
      const size_t found = text.find(what, from);
      if (found != std::u16string::npos) {
        *stop = 0;
        const int32_t end = int32_t(found + what.size());
        return model_->SetSelection(DPresSelection{0, block, int32_t(found), 0, block, end});
      }
    }
    *stop = 1;
    return kOk;
  }

 private:
  DPowerPointFile* model_;
};

// Pasting two paragraphs into the title (where they become lines) and into the body, cutting,
// and replacing every match as one undo group; LibreOffice shows the saved result.
TEST(PptTextEditing, PasteCutAndReplaceAll) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  testsupport::PptSession s;
  s.UseWritableCopyOf(testsupport::SlideshowCorpus() / "Single_Coloured_Page_With_Fonts_and_Alignments.ppt");
  ASSERT_EQ(s.Open(), kOk);
  DPowerPointFile* m = s.model;
  const std::u16string title = BlockText(m, 0, 0), body = BlockText(m, 0, 1);
  ASSERT_EQ(title.substr(0, 15), u"This is a title");
  ASSERT_EQ(body.substr(0, 20), u"This is the subtitle");
  VFile clipboard;
  ASSERT_EQ(clipboard.OpenTemp(), kOk);
  const std::u16string two = u"Alpha\rBeta";
  uint32_t written = 0;
  ASSERT_EQ(clipboard.Write(uint32_t(two.size() * 2), two.data(), &written), kOk);

  ASSERT_EQ(m->SetSelection(Caret(0, 0)), kOk);
  ASSERT_EQ(m->Paste(&clipboard), kOk);
  EXPECT_EQ(BlockText(m, 0, 0).substr(0, 10), u"Alpha\vBeta");  // a title takes lines
  ASSERT_EQ(m->SetSelection(Caret(1, 0)), kOk);
  ASSERT_EQ(m->Paste(&clipboard), kOk);
  EXPECT_EQ(BlockText(m, 0, 1).substr(0, 10), u"Alpha\rBeta");
  DPresSelection caret{};
  ASSERT_EQ(m->GetSelection(&caret), kOk);
  EXPECT_EQ(caret.active_offset, 10);
  // Cut "Beta" out of the body: the clipboard holds it.
  ASSERT_EQ(m->SetSelection(DPresSelection{0, 1, 6, 0, 1, 10}), kOk);
  ASSERT_EQ(m->Cut(&clipboard), kOk);
  EXPECT_EQ(BlockText(m, 0, 1).substr(0, 7), u"Alpha\rT");
  uint32_t size = 0;
  clipboard.GetSize(&size);
  EXPECT_EQ(size, 8u);

  const std::vector<uint8_t> before_replace = WorkingBytes(m);
  VString find, with;
  ASSERT_EQ(find.SetWideZ(u"bit", kVStringUtf16LE), kOk);
  ASSERT_EQ(with.SetWideZ(u"piece", kVStringUtf16LE), kOk);
  DFindRequest request{&find, 0};
  BlockFinder finder(m);
  ASSERT_EQ(m->SetSelection(Caret(0, 0)), kOk);
  int16_t replaced = 0;
  ASSERT_EQ(m->ReplaceAll(&finder, &request, with, &replaced), kOk);
  EXPECT_EQ(replaced, 3);
  const std::u16string replaced_body = BlockText(m, 0, 1);
  EXPECT_EQ(replaced_body.find(u"bit"), std::u16string::npos);
  const std::vector<uint8_t> after_replace = WorkingBytes(m);
  ASSERT_EQ(m->Undo(), kOk);  // the whole replace-all at once
  EXPECT_TRUE(WorkingBytes(m) == before_replace);
  ASSERT_EQ(m->Redo(), kOk);
  EXPECT_TRUE(WorkingBytes(m) == after_replace);
  EXPECT_EQ(BlockText(m, 0, 1), replaced_body);
  ASSERT_EQ(m->Save(), kOk);
  s.Drop();

  if (!testsupport::HaveImpress()) GTEST_SKIP() << "LibreOffice Impress is not installed";
  ASSERT_EQ(testsupport::ImpressPages(s.Document()), 1);
  const std::string shown = testsupport::ImpressPageText(s.Document(), 0);
  for (const char* word : {"Alpha", "BetaThis is a title", "This piece is blue", "This piece is red"}) {
    EXPECT_NE(shown.find(word), std::string::npos) << word << " in:\n" << shown;
  }
  EXPECT_EQ(shown.find("bit"), std::string::npos) << shown;
}

}  // namespace
}  // namespace slides

namespace slides {
namespace {

uint16_t LevelAt(DPowerPointFile* model, uint32_t block, uint32_t offset) {
  int32_t id = 0;
  model->GetSlideIdAt(0, &id);
  ISlide* slide = nullptr;
  model->GetSlide(id, &slide);
  uint32_t covered = 0, length = 0;
  uint16_t level = 99;
  DPresParaFormat format{};
  for (uint32_t run = 0; slide->GetParagraphFormat(block, -1, run, &length, &level, &format) == kOk;
       ++run) {
    if (offset < covered + length || length == 0) break;
    covered += length;
  }
  slide->Release();
  return level;
}

// Indent and outdent of body paragraphs (bug-41015.ppt: "Sdfsdfsdf", "Dfgdfg", "Dfgdfgdfg" at
// level 0, two more at level 1): whole paragraphs change, within 0 to 4, each one step; a title
// takes no levels. LibreOffice shows the indented paragraph with the level-1 bullet.
TEST(PptTextEditing, IndentAndOutdent) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  testsupport::PptSession s;
  s.UseWritableCopyOf(testsupport::SlideshowCorpus() / "bug-41015.ppt");
  ASSERT_EQ(s.Open(), kOk);
  DPowerPointFile* m = s.model;
  const std::vector<uint8_t> opening = WorkingBytes(m);
  ASSERT_EQ(BlockText(m, 0, 1).substr(10, 7), u"Dfgdfg\r");
  uint32_t state = 0;
  ASSERT_EQ(m->SetSelection(Caret(0, 3)), kOk);  // the title
  ASSERT_EQ(m->GetCommandState(kCommandIndent | kCommandOutdent, &state), kOk);
  EXPECT_EQ(state, 0u);
  ASSERT_EQ(m->IndentParagraphs(), kOk);
  EXPECT_TRUE(WorkingBytes(m) == opening);

  const struct {
    int32_t anchor, active;
    bool indent;
    uint16_t first, second, third;  // the levels of the first three paragraphs after it
  } steps[] = {
      {12, 12, true, 0, 1, 0},   // a caret inside the second paragraph
      {2, 12, true, 1, 2, 0},    // a selection across the first two
      {12, 12, false, 1, 1, 0},
      {0, 0, false, 0, 1, 0},
      {0, 0, false, 0, 1, 0},    // not below level 0
  };
  std::vector<std::vector<uint8_t>> after_each;
  for (const auto& step : steps) {
    ASSERT_EQ(m->SetSelection(DPresSelection{0, 1, step.anchor, 0, 1, step.active}), kOk);
    state = 0;
    ASSERT_EQ(m->GetCommandState(kCommandIndent | kCommandOutdent, &state), kOk);
    EXPECT_EQ(state, kCommandIndent | kCommandOutdent);
    ASSERT_EQ(step.indent ? m->IndentParagraphs() : m->OutdentParagraphs(), kOk);
    EXPECT_EQ(LevelAt(m, 1, 0), step.first) << step.anchor;
    EXPECT_EQ(LevelAt(m, 1, 10), step.second) << step.anchor;
    EXPECT_EQ(LevelAt(m, 1, 17), step.third) << step.anchor;
    after_each.push_back(WorkingBytes(m));
  }
  for (size_t i = std::size(steps); i-- > 0;) {
    ASSERT_EQ(m->Undo(), kOk) << i;
    EXPECT_TRUE(WorkingBytes(m) == (i == 0 ? opening : after_each[i - 1])) << i;
  }
  ASSERT_EQ(m->Redo(), kOk);
  EXPECT_EQ(LevelAt(m, 1, 10), 1);
  ASSERT_EQ(m->Save(), kOk);
  s.Drop();
  if (!testsupport::HaveImpress()) GTEST_SKIP() << "LibreOffice Impress is not installed";
  ASSERT_EQ(testsupport::ImpressPages(s.Document()), 1);
  const std::string shown = testsupport::ImpressPageText(s.Document(), 0);
  EXPECT_NE(shown.find("\u2013 Dfgdfg\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\u2022 Sdfsdfsdf"), std::string::npos) << shown;
}

}  // namespace
}  // namespace slides

namespace slides {
namespace {

std::u16string NotesText(DPowerPointFile* model, uint32_t slide_index) {
  int32_t id = 0;
  model->GetSlideIdAt(slide_index, &id);
  ISlide* slide = nullptr;
  if (model->GetSlide(id, &slide) != kOk) return u"(no slide)";
  char16_t* text = nullptr;
  uint32_t count = 0;
  std::u16string out = slide->GetNotesText(&text, &count) == kOk ? std::u16string(text, count)
                                                                   : u"(no notes)";
  delete[] text;
  slide->Release();
  return out;
}

// The first notes text of a slide without a notes page makes the page (listed first in the
// notes list, named by the slide's atom); undo takes page and listing away; LibreOffice's
// .pptx conversion of the saved file has the notes.
TEST(PptTextEditing, FirstNotesTextMakesTheNotesPage) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  testsupport::PptSession s;
  s.UseWritableCopyOf(testsupport::SlideshowCorpus() / "bug-41015.ppt");
  ASSERT_EQ(s.Open(), kOk);
  DPowerPointFile* m = s.model;
  ASSERT_EQ(NotesText(m, 0), u"");
  // Without a notes page the query answers its code and leaves nothing that could pass for a
  // record's offset or a page.
  int32_t id = 0;
  ASSERT_EQ(m->GetSlideIdAt(0, &id), kOk);
  uint32_t notes_offset = 0xDEAD;
  DSlidePersist sentinel{};
  DSlidePersist* page = &sentinel;
  EXPECT_EQ(m->FindNotesPersist(id, &notes_offset, &page), lndmErrNoteNotFound);
  EXPECT_EQ(notes_offset, 0u);
  EXPECT_EQ(page, nullptr);
  const std::vector<uint8_t> opening = WorkingBytes(m);
  ASSERT_EQ(m->SetSelection(DPresSelection{0, int16_t(kNotesBlock), 0, 0, int16_t(kNotesBlock), 0}),
            kOk);
  ASSERT_EQ(m->InsertText(u"Speaker", 7, 0), kOk);
  ASSERT_EQ(m->InsertText(u" notes", 6, 0), kOk);
  EXPECT_EQ(NotesText(m, 0), u"Speaker notes");
  ASSERT_EQ(m->FindNotesPersist(id, &notes_offset, &page), kOk);
  ASSERT_NE(page, nullptr);
  EXPECT_GT(notes_offset, 0u);
  delete page;
  ASSERT_EQ(m->SetSelection(DPresSelection{0, 0, 0, 0, 0, 0}), kOk);
  const std::vector<uint8_t> edited = WorkingBytes(m);
  ASSERT_EQ(m->Undo(), kOk);
  EXPECT_TRUE(WorkingBytes(m) == opening);
  EXPECT_EQ(NotesText(m, 0), u"");
  ASSERT_EQ(m->Redo(), kOk);
  EXPECT_TRUE(WorkingBytes(m) == edited);
  EXPECT_EQ(NotesText(m, 0), u"Speaker notes");
  ASSERT_EQ(m->Save(), kOk);
  s.Drop();
  if (!testsupport::HaveImpress()) GTEST_SKIP() << "LibreOffice Impress is not installed";
  const std::string notes = testsupport::ImpressPptxParts(s.Document(), "ppt/notesSlides/");
  EXPECT_NE(notes.find("Speaker notes"), std::string::npos) << notes.substr(0, 2000);
}

}  // namespace
}  // namespace slides

namespace slides {
namespace {

// Editability of the selection: whether it may be edited and, when the user is told, the
// message shown.
TEST(PptTextEditing, EditabilityOfTheSelection) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  testsupport::PptSession s;
  s.UseCopyOf(testsupport::SlideshowCorpus() / "bug-41015.ppt");
  ASSERT_EQ(s.Open(), kOk);
  DPowerPointFile* m = s.model;
  constexpr int16_t kUnset = kUnsetSelectionIndex;
  const struct {
    DPresSelection selection;
    uint8_t tell;
    uint8_t editable;
    std::vector<uint32_t> shown;
  } cases[] = {
      {{kUnset, kUnset, 0, kUnset, kUnset, 0}, 1, 0, {}},          // nothing selected
      {{0, 0x4000, 0, 0, 0x4000, 0}, 1, 0, {kMessageNotEditable}},  // the slide itself
      {{0, 0x4000, 0, 0, 0x4000, 0}, 0, 0, {}},                     // ... not told
      {{0, 0, 1, 0, 0, 1}, 1, 1, {}},                               // the title
      {{0, int16_t(kNotesBlock), 0, 0, int16_t(kNotesBlock), 0}, 1, 1, {}},  // no notes page yet
  };
  for (const auto& c : cases) {
    s.platform.resources.shown.clear();
    ASSERT_EQ(m->SetSelection(c.selection), kOk);
    uint8_t editable = 9;
    EXPECT_EQ(m->CanEditSelection(&editable, c.tell), kOk) << c.selection.anchor_block;
    EXPECT_EQ(editable, c.editable) << c.selection.anchor_block;
    EXPECT_EQ(s.platform.resources.shown, c.shown) << c.selection.anchor_block;
  }
  EXPECT_EQ(m->CanEditSelection(nullptr, 0), lndmErrNULLPointer);
  ASSERT_EQ(m->SetSelection(DPresSelection{0, 99, 0, 0, 99, 0}), kOk);
  uint8_t editable = 9;
  EXPECT_NE(m->CanEditSelection(&editable, 1), kOk);  // no such block: the failure comes back
  EXPECT_EQ(editable, 0);
}

TEST(PptTextEditing, WordRanges) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  testsupport::PptSession s;
  s.UseCopyOf(testsupport::SlideshowCorpus() / "Single_Coloured_Page_With_Fonts_and_Alignments.ppt");
  ASSERT_EQ(s.Open(), kOk);
  DPowerPointFile* m = s.model;
  ASSERT_EQ(BlockText(m, 0, 0), u"This is a title, it\u2019s in black");
  ASSERT_EQ(BlockText(m, 0, 1).substr(0, 35), u"This is the subtitle, in bold\rThis ");
  ASSERT_EQ(BlockText(m, 0, 1).size(), 179u);
  const struct {
    uint16_t block;
    uint32_t offset;
    uint8_t spaces;
    uint32_t start, end;
  } cases[] = {
      {0, 0, 0, 0, 4},       {0, 0, 1, 0, 5},      // "This", then its space
      {0, 12, 1, 10, 15},    // "title" up to the comma: no space to take
      {0, 15, 0, 15, 16},    {0, 15, 1, 15, 17},   // on the comma: the comma alone
      {0, 16, 0, 16, 17},    // on the space after it: that space
      {0, 18, 0, 17, 21},    // "it's": the typographic apostrophe joins
      {0, 30, 1, 25, 30},    // at the end: the last word
      {1, 28, 1, 25, 29},    // "bold" ends at the paragraph break
      {1, 29, 0, 29, 30},    // on the carriage return
      {1, 30, 1, 30, 35},    // the first word of the next paragraph
      {1, 74, 0, 74, 75},    {1, 77, 0, 75, 81},   // "(normal)": the bracket, the word
      {1, 161, 1, 160, 163}, // "24"
      {1, 177, 0, 176, 178}, {1, 179, 0, 179, 179},  // "20)": inside, after the bracket
      {0x4000, 7, 1, 7, 7},  // the slide itself has no text
  };
  for (const auto& c : cases) {
    uint32_t start = 99, end = 99;
    EXPECT_EQ(m->GetWordRange(0, c.block, c.offset, c.spaces, &start, &end), kOk)
        << c.block << " " << c.offset;
    EXPECT_EQ(start, c.start) << c.block << " " << c.offset << " " << int(c.spaces);
    EXPECT_EQ(end, c.end) << c.block << " " << c.offset << " " << int(c.spaces);
  }
  uint32_t end = 99;
  EXPECT_EQ(m->GetWordRange(0, 1, 77, 0, nullptr, &end), kOk);  // a null output is skipped
  EXPECT_EQ(end, 81u);
  uint32_t start = 99;
  EXPECT_EQ(m->GetWordRange(0, 1, 77, 0, &start, nullptr), kOk);
  EXPECT_EQ(start, 75u);
  // No notes text: the offset itself.
  start = end = 99;
  EXPECT_EQ(m->GetWordRange(0, uint16_t(kNotesBlock), 3, 1, &start, &end), kOk);
  EXPECT_EQ(start, 3u);
  EXPECT_EQ(end, 3u);
  EXPECT_EQ(m->GetWordRange(1, 0, 0, 0, &start, &end), lndmErrSelectionOutOfRange);  // one slide
  EXPECT_NE(m->GetWordRange(0, 99, 0, 0, &start, &end), kOk);  // no such block
}

}  // namespace
}  // namespace slides

namespace slides {
namespace {

// Finds its text in every block of every slide from the selection's end on.
class DeckFinder : public IFindEngine {
 public:
  explicit DeckFinder(DPowerPointFile* model) : model_(model) {}
  QRESULT Find(const DFindRequest* request, uint8_t* stop) override {
    std::u16string what;
    for (uint32_t i = 0; i < request->text->GetLength(); ++i) {
      what += char16_t(request->text->GetCharAt(i));
    }
    DPresSelection at{};
    model_->GetSelection(&at);
    int16_t slides = 0;
    model_->GetSlideCount(&slides);
    for (int16_t slide = std::max<int16_t>(at.anchor_slide, 0); slide < slides; ++slide) {
      // As the program's find does: the slide's shapes are walked before its texts are read.
      int32_t id = 0;
      ISlide* shapes = nullptr;
      QRESULT rc = model_->GetSlideIdAt(uint32_t(slide), &id);
      if (rc == kOk) rc = model_->GetSlide(id, &shapes);
      if (rc == kOk) {
        rc = shapes->PrepareShapes();
        shapes->Release();
      }
      if (rc != kOk) return rc;
      const bool here = slide == at.anchor_slide;
      for (int16_t block = here ? std::max<int16_t>(at.anchor_block, 0) : 0; block < 8; ++block) {
        const std::u16string text = BlockText(model_, uint32_t(slide), uint32_t(block));
        if (text == u"(no block)") break;
        const size_t from =
            here && block == at.anchor_block ? size_t(std::max(at.active_offset, 0)) : 0;
        const size_t found = text.find(what, from);
        if (found != std::u16string::npos) {
          *stop = 0;
          const int32_t end = int32_t(found + what.size());
          return model_->SetSelection(DPresSelection{slide, block, int32_t(found), slide, block, end});
        }
      }
    }
    *stop = 1;
    return kOk;
  }

 private:
  DPowerPointFile* model_;
};

// SampleShow.ppt: typing into slide 1's title, and after a suspension and a resumption typing
// there again and replacing every "second" in the deck, saved and shown by LibreOffice.
TEST(PptTextEditing, SampleShowTitleTypingAndReplaceAll) {
  if (!std::filesystem::exists(testsupport::SlideshowCorpus())) {
    GTEST_SKIP() << "the corpus is absent: " << testsupport::SlideshowCorpus();
  }
  testsupport::PptSession s;
  s.UseWritableCopyOf(testsupport::SlideshowCorpus() / "SampleShow.ppt");
  ASSERT_EQ(s.Open(), kOk);
  DPowerPointFile* m = s.model;
  ASSERT_EQ(BlockText(m, 0, 0), u"Title of the first slide");
  // Its placeholders' text lies in the slide's drawing: the first edit copies the slide.
  ASSERT_EQ(m->SetSelection(Caret(0, 24)), kOk);
  for (char16_t c : std::u16string(u" typed")) ASSERT_EQ(m->InsertText(&c, 1, 0), kOk);
  EXPECT_EQ(BlockText(m, 0, 0), u"Title of the first slide typed");
  // Suspended with the typing still open and resumed, as at the program's exit and next start: the edits go on.
  int32_t ids[2] = {};
  m->GetSessionIds(ids);
  DViewPosition place;
  place.SetMode(kViewModeSlide);
  ASSERT_EQ(m->Suspend(&place), kOk);
  uint8_t handled = 1;
  ASSERT_EQ(s.Resume(ids, &place, &handled), kOk);
  m = s.model;
  ASSERT_EQ(BlockText(m, 0, 0), u"Title of the first slide typed");
  ASSERT_EQ(m->SetSelection(Caret(0, 0)), kOk);
  ASSERT_EQ(m->InsertText(u"A ", 2, 0), kOk);
  EXPECT_EQ(BlockText(m, 0, 0), u"A Title of the first slide typed");
  ASSERT_EQ(m->SetSelection(Caret(0, 0)), kOk);

  VString find, with;
  ASSERT_EQ(find.SetWideZ(u"second", kVStringUtf16LE), kOk);
  ASSERT_EQ(with.SetWideZ(u"other", kVStringUtf16LE), kOk);
  DFindRequest request{&find, 0};
  DeckFinder finder(m);
  int16_t replaced = 0;
  ASSERT_EQ(m->ReplaceAll(&finder, &request, with, &replaced), kOk);
  EXPECT_GE(replaced, 1);
  ASSERT_EQ(m->Save(), kOk);
  s.Drop();

  if (!testsupport::HaveImpress()) GTEST_SKIP() << "LibreOffice Impress is not installed";
  const int pages = testsupport::ImpressPages(s.Document());
  ASSERT_GE(pages, 2);
  const std::string shown = testsupport::ImpressPageText(s.Document(), 0);
  EXPECT_NE(shown.find("A Title of the first slide"), std::string::npos) << shown;
  EXPECT_NE(shown.find("other"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("second"), std::string::npos) << shown;
}

}  // namespace
}  // namespace slides
