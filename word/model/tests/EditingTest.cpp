// Editing through IModel on the editing model over the harness: typing, deleting both ways,
// several ranges, notes and headers keeping their final marks, page breaks, paragraph marks,
// Tab in tables, table deletion, formats and indents; after each the queries give the
// expected text and properties, one undo restores the document and the selection, redo redoes
// it, and the data-change messages carry the changed ranges.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/DListenerRegistry.h"
#include "common/GeneralErrors.h"
#include "common/VString.h"
#include "common/tests/ZipTestSupport.h"
#include "host/files/Files.h"
#include "word/model/DCharFormat.h"
#include "word/model/DDataChangeMessage.h"
#include "word/model/DListManagerBase.h"
#include "word/model/DLvc.h"
#include "word/model/DParaFormat.h"
#include "word/model/DWordState.h"
#include "word/model/EditSupport.h"
#include "word/model/tests/EditingModel.h"
#include "word/model/tests/ModelFixture.h"

namespace word {
namespace testsupport {
namespace {

// The main-story record of every data change.
class ChangeRecorder : public IListener {
 public:
  QRESULT Receive(uint32_t, IMessage* message) override {
    // The cast is unchecked, so the recorder may be registered on no channel but
    // kDataChangeChannel, whose messages are DDataChangeMessage objects.
    auto* change = static_cast<DDataChangeMessage*>(message);
    Seen seen;
    seen.flags = change->flags;
    seen.kind = change->edit_kind;
    // The records are copied by value, so a test can read them after the edit that sent the
    // message has returned. The index is the story number: 0 is the main text, 1 the notes, 2 the
    // headers, 5 the text boxes.
    for (uint32_t s = 0; s < 7; ++s) seen.records.push_back(*change->GetRecord(s));
    changes.push_back(seen);
    return kOk;
  }
  struct Seen {
    uint32_t flags;
    uint32_t kind;
    std::vector<DStoryChangeRecord> records;
  };
  std::vector<Seen> changes;
};

// Loads an EditingWordModel over a document made from the given text and records the data changes
// it posts. Tests act on the model, then compare its snapshot with the one kept from just after
// loading.
struct EditingFixture {
  // The text holds the stories one after another, so footnotes and headers are character counts,
  // marks included, taken off its end. In "Body\rN1\rN2\rH\r" with 6 and 2 the main text is 0-5,
  // the notes 5-11 and the header 11-13. The levels give one table depth per paragraph.
  explicit EditingFixture(const std::u16string& text = u"Hello world\rSecond line\r",
                          std::vector<uint8_t> levels = {}, uint32_t footnotes = 0,
                          uint32_t headers = 0)
      : base(text, "editing") {
    model.reset(new EditingWordModel());
    // The script is filled in before Load, so that the model is loaded with its table levels and
    // story lengths already in place.
    model->paragraph_levels = std::move(levels);
    model->footnote_length = footnotes;
    model->header_length = headers;
    uint32_t flags = 0;
    EXPECT_EQ(kOk, model->Load(&base.document, &base.binding, 0, 0, nullptr, &flags, 0));
    // Listening starts after Load, so a test that edits nothing can expect an empty list of
    // changes.
    base.binding.GetListenerRegistry()->Add(kDataChangeChannel, &changes);
    original = model->Snapshot();
  }
  ~EditingFixture() {
    // The registry was given the address of a member of this fixture, so it has to be taken out
    // before that member is destroyed. Doing it before Close also keeps messages posted while
    // closing out of the recorder.
    base.binding.GetListenerRegistry()->Remove(kDataChangeChannel, &changes);
    if (model != nullptr) model->Close();
  }
  // Reads the pairs of whichever story holds the selection, so the positions count from that
  // story's start. The model hands back one flat array: 0, 5, 12, 18 with a count of 2 becomes {0,
  // 5} and {12, 18}.
  std::vector<DSelectionPair> Selection() {
    uint32_t count = 0;
    const uint32_t* pairs = nullptr;
    uint32_t story = 0;
    model->GetSelectionStory(&story);
    model->GetSelection(story, &count, &pairs);
    std::vector<DSelectionPair> out;
    for (uint32_t i = 0; i < count; ++i) out.push_back({pairs[2 * i], pairs[2 * i + 1]});
    return out;
  }
  // Writes the selection as text for short comparisons: a caret at 5 gives "5-5", two ranges give
  // "0-5 12-18", and no pairs give an empty string. The anchor comes first, so a backward range
  // would show its larger number first.
  std::string Shown() {
    std::string out;
    for (const DSelectionPair& p : Selection()) {
      if (!out.empty()) out += ' ';
      out += std::to_string(p.anchor) + '-' + std::to_string(p.active);
    }
    return out;
  }
  // Undo gives back the document as it was before the action and redo the one after.
  void ExpectUndoRedo(const EditingSnapshot& before, const EditingSnapshot& after) {
    // The snapshot passed as before must lie exactly one action back. The document is left redone,
    // so a caller that wants the earlier state has to undo once more. A failing ASSERT leaves this
    // helper but not the test that called it.
    ASSERT_EQ(kOk, model->Undo());
    EXPECT_TRUE(model->Snapshot() == before) << "undo";
    ASSERT_EQ(kOk, model->Redo());
    EXPECT_TRUE(model->Snapshot() == after) << "redo";
  }
  // Members are destroyed in reverse order, so base, whose document and binding the model was
  // loaded with by pointer, outlives both the model and the recorder.
  ModelFixture base;
  std::unique_ptr<EditingWordModel> model;
  ChangeRecorder changes;
  EditingSnapshot original;
};

// The caret starts at 5, after "Hello", and three keystrokes carry it to 8. They post three
// messages but form a single undo step.
TEST(Editing, TypedCharactersJoinOneActionThatOneUndoTakesBack) {
  EditingFixture f;
  ASSERT_EQ(kOk, f.model->Select(0, {{5, 5}}));
  for (char16_t c : std::u16string(u",xy")) ASSERT_EQ(kOk, f.model->TypeText(std::u16string(1, c)));
  EXPECT_EQ(u"Hello,xy world\rSecond line\r", f.model->StoryText(0));
  EXPECT_EQ("8-8", f.Shown());
  // Every keystroke posts its change: the caret's range grown by one.
  ASSERT_EQ(3u, f.changes.changes.size());
  // The first keystroke goes in at 5: the old range starts there, the new one ends at 6, and the
  // story grows by one.
  EXPECT_EQ(1, f.changes.changes[0].records[0].length_change);
  EXPECT_EQ(5u, f.changes.changes[0].records[0].old_start);
  EXPECT_EQ(6u, f.changes.changes[0].records[0].new_end);
  const EditingSnapshot after = f.model->Snapshot();
  f.changes.changes.clear();
  ASSERT_EQ(kOk, f.model->Undo());
  EXPECT_TRUE(f.model->Snapshot() == f.original);
  EXPECT_EQ("5-5", f.Shown());
  // The undo is announced once for the whole action, with the three characters summed to -3, and
  // not once per keystroke.
  ASSERT_EQ(1u, f.changes.changes.size());
  EXPECT_TRUE(f.changes.changes[0].flags & kChangeUndoRedo);
  EXPECT_EQ(-3, f.changes.changes[0].records[0].length_change);
  ASSERT_EQ(kOk, f.model->Redo());
  EXPECT_TRUE(f.model->Snapshot() == after);
  EXPECT_EQ("8-8", f.Shown());
  // The list was not cleared after the undo, so the redo's message is the second one.
  EXPECT_EQ(3, f.changes.changes[1].records[0].length_change);
  // Nothing more to redo; two undos reach the start and a third does nothing.
  EXPECT_EQ(kOk, f.model->Redo());
  EXPECT_EQ(kOk, f.model->Undo());
  EXPECT_EQ(kOk, f.model->Undo());
  EXPECT_TRUE(f.model->Snapshot() == f.original);
}

// The typing written to the journals at a pause is still one action.
TEST(Editing, TypingWrittenAtAPauseIsStillOneUndoStep) {
  EditingFixture f;
  TestTimers& timers = f.base.binding.timers;
  ASSERT_EQ(kOk, f.model->Select(0, {{5, 5}}));
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(kOk, f.model->TypeText(u"x"));
    ASSERT_EQ(kOk, f.model->TypeText(u"y"));
    // The timer that writes pending typing stands for the user's pause. There must be one after
    // the two keystrokes, and firing it by hand makes the pause happen without waiting.
    const uint32_t write = f.model->GetPendingWriteTimer();
    ASSERT_NE(kNone, write);
    ASSERT_TRUE(timers.Fire(write));
    // The write leaves the edit open, which is what lets the next round's characters join the same
    // action.
    EXPECT_TRUE(f.model->IsEditOpen());
  }
  EXPECT_EQ(u"Helloxyxyxy world\rSecond line\r", f.model->StoryText(0));
  const EditingSnapshot after = f.model->Snapshot();
  ASSERT_EQ(kOk, f.model->Undo());
  EXPECT_TRUE(f.model->Snapshot() == f.original) << "one undo takes all three pauses back";
  EXPECT_EQ("5-5", f.Shown());
  ASSERT_EQ(kOk, f.model->Redo());
  EXPECT_TRUE(f.model->Snapshot() == after);
  // Six characters were typed from 5, so the redone caret stands at 11.
  EXPECT_EQ("11-11", f.Shown());
  // This undo takes back the typing just redone. The next one finds an empty history and still
  // returns kOk.
  EXPECT_EQ(kOk, f.model->Undo());
  EXPECT_EQ(kOk, f.model->Undo()) << "nothing more";
  EXPECT_TRUE(f.model->Snapshot() == f.original);
}

// Typing joins the open action only while the caret stays where the typing left it. The two
// insertions here are therefore two undo steps, taken back in reverse order.
TEST(Editing, MovingTheCaretEndsTheTypingAction) {
  EditingFixture f;
  ASSERT_EQ(kOk, f.model->Select(0, {{5, 5}}));
  ASSERT_EQ(kOk, f.model->TypeText(u"a"));
  const EditingSnapshot first = f.model->Snapshot();
  // The selection change itself ends the open edit, before anything more is typed.
  ASSERT_EQ(kOk, f.model->Select(0, {{1, 1}}));
  EXPECT_FALSE(f.model->IsEditOpen());
  ASSERT_EQ(kOk, f.model->TypeText(u"b"));
  ASSERT_EQ(kOk, f.model->TypeText(u"c"));
  // "a" went in at 5 and gave "Helloa"; "bc" then went in at 1, after the "H".
  EXPECT_EQ(u"Hbcelloa world\rSecond line\r", f.model->StoryText(0));
  ASSERT_EQ(kOk, f.model->Undo());
  EXPECT_TRUE(f.model->Snapshot() == first);
  ASSERT_EQ(kOk, f.model->Undo());
  EXPECT_TRUE(f.model->Snapshot() == f.original);
}

// With no history, undo and redo succeed without touching the text, and no data-change message is
// posted.
TEST(Editing, UndoRightAfterOpeningChangesNothing) {
  EditingFixture f;
  EXPECT_EQ(kOk, f.model->Undo());
  EXPECT_EQ(kOk, f.model->Redo());
  EXPECT_TRUE(f.model->Snapshot() == f.original);
  EXPECT_TRUE(f.changes.changes.empty());
}

TEST(Editing, DeletingBackwardJoinsTheActionAndForwardStartsItsOwn) {
  EditingFixture f;
  ASSERT_EQ(kOk, f.model->Select(0, {{5, 5}}));
  // Typing an empty string is a deletion. With a caret it takes the character before it, or the
  // one after it when kInsertDeleteForward is given. Two of them from 5 take "o" and "l" and leave
  // the caret at 3.
  ASSERT_EQ(kOk, f.model->TypeText(u""));
  ASSERT_EQ(kOk, f.model->TypeText(u""));
  EXPECT_EQ(u"Hel world\rSecond line\r", f.model->StoryText(0));
  EXPECT_EQ("3-3", f.Shown());
  const EditingSnapshot backward = f.model->Snapshot();
  // The character after the caret is the space, so "Hel world" becomes "Helworld".
  ASSERT_EQ(kOk, f.model->TypeText(u"", kInsertDeleteForward));
  EXPECT_EQ(u"Helworld\rSecond line\r", f.model->StoryText(0));
  f.ExpectUndoRedo(backward, f.model->Snapshot());
  // The check above left the forward deletion redone. The first undo takes that back, and the
  // second takes back both backward deletions together.
  ASSERT_EQ(kOk, f.model->Undo());
  ASSERT_EQ(kOk, f.model->Undo());
  EXPECT_TRUE(f.model->Snapshot() == f.original);
}

TEST(Editing, SeveralRangesAreDeletedInOneActionFromTheLast) {
  EditingFixture f;
  // A deletion shifts whatever follows it: taking 0-2 first would move the range 6-8 to 4-6.
  // Working from the last range keeps the earlier positions right, and the caret ends at the start
  // of the first range.
  ASSERT_EQ(kOk, f.model->Select(0, {{0, 2}, {6, 8}, {12, 15}}));
  ASSERT_EQ(kOk, f.model->TypeText(u""));
  EXPECT_EQ(u"llo rld\rond line\r", f.model->StoryText(0));
  EXPECT_EQ("0-0", f.Shown());
  f.ExpectUndoRedo(f.original, f.model->Snapshot());
}

TEST(Editing, ADeletionNeverTakesTheFinalMarkOfANoteOrHeader) {
  // Main "Body\r", two notes "N1\r" and "N2\r", one header "H\r".
  EditingFixture f(u"Body\rN1\rN2\rH\r", {}, 6, 2);
  // Unit ends are document positions, unlike the story positions given to Select: the main text
  // takes 5 characters and the first note 3, hence 8.
  f.model->unit_ends = {8};  // the first note ends at document position 8
  ASSERT_EQ(u"N1\rN2\r", f.model->StoryText(1));
  ASSERT_EQ(u"H\r", f.model->StoryText(2));
  // A forward delete at the end of a note's text is refused, the mark stays.
  ASSERT_EQ(kOk, f.model->Select(1, {{2, 2}}));
  // Story position 2 holds the first note's mark, the very character a forward delete would take.
  ASSERT_EQ(kOk, f.model->TypeText(u"", kInsertDeleteForward));
  EXPECT_EQ(u"N1\rN2\r", f.model->StoryText(1));
  // A range over a whole note keeps its mark.
  ASSERT_EQ(kOk, f.model->Select(1, {{3, 6}}));
  // The range 3-6 is "N2" and its mark. The deletion is cut to 3-5, so the note is emptied but
  // still exists.
  ASSERT_EQ(kOk, f.model->TypeText(u""));
  EXPECT_EQ(u"N1\r\r", f.model->StoryText(1));
  EXPECT_EQ(u"Body\r", f.model->StoryText(0));
  // The header the same.
  ASSERT_EQ(kOk, f.model->Select(2, {{0, 2}}));
  ASSERT_EQ(kOk, f.model->TypeText(u""));
  EXPECT_EQ(u"\r", f.model->StoryText(2));
  // The refused forward delete left no undo step: one undo brings back the header's text, and the
  // next brings back the note and reaches the original.
  ASSERT_EQ(kOk, f.model->Undo());
  EXPECT_EQ(u"H\r", f.model->StoryText(2));
  ASSERT_EQ(kOk, f.model->Undo());
  EXPECT_TRUE(f.model->Snapshot() == f.original);
  EXPECT_EQ(u"N1\rN2\r", f.model->StoryText(1));
}

TEST(Editing, ADeletionNeverTakesTheFinalMarkOfATextBox) {
  EditingFixture f(u"Body\rBox text\r", {}, 0, 0);
  f.model->text_box_length = 9;
  // The fixture loaded its model without a text box length. That model is closed and a new one
  // given its length before it is loaded over the same document and binding, so the recorder stays
  // connected. The 9 counts "Box text" and its mark.
  f.model->Close();
  uint32_t flags = 0;
  f.model.reset(new EditingWordModel());
  f.model->text_box_length = 9;
  ASSERT_EQ(kOk, f.model->Load(&f.base.document, &f.base.binding, 0, 0, nullptr, &flags, 0));
  // The snapshot kept by the fixture came from the first model and is taken again from the new
  // one, so that the undo check compares like with like.
  f.original = f.model->Snapshot();
  ASSERT_EQ(u"Box text\r", f.model->StoryText(5));
  // Story positions 4-9 cover "text" and the mark at 8. Only 4-8 goes, which leaves "Box " and the
  // mark.
  ASSERT_EQ(kOk, f.model->Select(5, {{4, 9}}));
  ASSERT_EQ(kOk, f.model->TypeText(u""));
  EXPECT_EQ(u"Box \r", f.model->StoryText(5));
  EXPECT_EQ(u"Body\r", f.model->StoryText(0));
  f.ExpectUndoRedo(f.original, f.model->Snapshot());
}

TEST(Editing, DeletingTheRowsTheSelectionTouches) {
  // Two rows of two cells between two paragraphs.
  EditingFixture f(u"Top\ra\rb\rc\rd\rEnd\r", {0, 1, 1, 1, 1, 0});
  // The paragraphs count from 0, so 2 is "b" and 4 is "d". Flagging them as row ends makes the
  // rows 4-8 and 8-12; the four cells would otherwise have nothing between them to tell one row
  // from the next.
  ASSERT_EQ(kOk, f.model->SetParagraphFlags(2, kLvcRowEnd));
  ASSERT_EQ(kOk, f.model->SetParagraphFlags(4, kLvcRowEnd));
  // The selection covers just the "c" at 8, yet the whole row 8-12 goes. The caret stays at 8,
  // which is now the start of "End".
  ASSERT_EQ(kOk, f.model->Select(0, {{8, 9}}));
  ASSERT_EQ(kOk, f.model->DeleteTableRows());
  EXPECT_EQ(u"Top\ra\rb\rEnd\r", f.model->StoryText(0));
  EXPECT_EQ("8-8", f.Shown());
  ASSERT_EQ(kOk, f.model->Undo());
  EXPECT_EQ(u"Top\ra\rb\rc\rd\rEnd\r", f.model->StoryText(0));
}

TEST(Editing, UndoAndRedoCarryTheBookmarksWithTheText) {
  EditingFixture f;
  VString name;
  ASSERT_EQ(kOk, name.SetWide(u"word", 4, 1));
  // The bookmark is added inside a change of its own, so the later undos of typed text do not take
  // it away.
  ASSERT_EQ(kOk, f.model->BeginChange(kEditFormat, 1));
  ASSERT_EQ(kOk, f.model->GetBookmarkManager()->Add(6, 11, name));
  ASSERT_EQ(kOk, f.model->EndChange());
  auto range = [&f]() {
    uint32_t count = 0;
    f.model->GetBookmarkCount(&count);
    if (count == 0) return std::string("none");
    // No story has the number 9, so a query that left its outputs unset would show up as "9:0-0".
    uint32_t story = 9, start = 0, end = 0;
    EXPECT_EQ(kOk, f.model->GetBookmarkRange(0, &story, &start, &end));
    return std::to_string(story) + ":" + std::to_string(start) + "-" + std::to_string(end);
  };
  ASSERT_EQ("0:6-11", range());
  ASSERT_EQ(kOk, f.model->Select(0, {{0, 0}}));
  ASSERT_EQ(kOk, f.model->TypeText(u"ab"));
  // Two characters were typed before the bookmark, so 6-11 moves to 8-13. Undo and redo have to
  // move it back and forth along with the text.
  EXPECT_EQ("0:8-13", range());
  ASSERT_EQ(kOk, f.model->Undo());
  EXPECT_EQ("0:6-11", range());
  ASSERT_EQ(kOk, f.model->Redo());
  EXPECT_EQ("0:8-13", range());
  // The range 4-13 is "llo world" and holds the whole bookmark 8-13, so the bookmark goes with its
  // text. The undo has to bring back both.
  ASSERT_EQ(kOk, f.model->Select(0, {{4, 13}}));
  ASSERT_EQ(kOk, f.model->TypeText(u""));
  EXPECT_EQ("none", range());
  EXPECT_EQ(u"abHe\rSecond line\r", f.model->StoryText(0));
  ASSERT_EQ(kOk, f.model->Undo());
  EXPECT_EQ("0:8-13", range());
  EXPECT_EQ(u"abHello world\rSecond line\r", f.model->StoryText(0));
}

TEST(Editing, CutWithACaretDoesNothing) {
  EditingFixture f;
  ASSERT_EQ(kOk, f.model->Select(0, {{3, 3}}));
  // A caret selects nothing to cut, so the call succeeds, even with a null argument, and changes
  // nothing.
  EXPECT_EQ(kOk, f.model->Cut(nullptr));
  EXPECT_TRUE(f.model->Snapshot() == f.original);
}

TEST(Editing, TextTypedOverTheLastMarkLeavesTheMark) {
  EditingFixture f;
  // The range 19-24 is "line" and the story's last mark at 23. The typed text replaces 19-23, so
  // the story still ends in a mark.
  ASSERT_EQ(kOk, f.model->Select(0, {{19, 24}}));
  ASSERT_EQ(kOk, f.model->TypeText(u"xyz"));
  EXPECT_EQ(u"Hello world\rSecond xyz\r", f.model->StoryText(0));
  f.ExpectUndoRedo(f.original, f.model->Snapshot());
  // Over one paragraph's rest and its mark: the mark stays too.
  ASSERT_EQ(kOk, f.model->Undo());
  // Here 6-12 covers "world" and the mark at 11. Were the mark replaced as well, the second
  // paragraph would run on after "all".
  ASSERT_EQ(kOk, f.model->Select(0, {{6, 12}}));
  ASSERT_EQ(kOk, f.model->TypeText(u"all"));
  EXPECT_EQ(u"Hello all\rSecond line\r", f.model->StoryText(0));
}

TEST(Editing, APageBreakIsTypedOnlyInTheMainTextOutsideTables) {
  EditingFixture f(u"Body\rN1\r", {}, 3);
  // The caret is in the notes. The page break is dropped there without an error, so the caller
  // cannot tell the refusal from the result alone.
  ASSERT_EQ(kOk, f.model->Select(1, {{1, 1}}));
  EXPECT_EQ(kOk, f.model->TypeText(u"\x0c"));
  EXPECT_TRUE(f.model->Snapshot() == f.original);
  ASSERT_EQ(kOk, f.model->Select(0, {{2, 2}}));
  EXPECT_EQ(kOk, f.model->TypeText(u"\x0c"));
  // The literal is split because a hex escape takes in as many hex digits as follow: "\x0cdy"
  // would read the "d" as part of the character's number.
  EXPECT_EQ(u"Bo\x0c" u"dy\r", f.model->StoryText(0));
}

TEST(Editing, APageBreakWithTheSelectionEndingInATableIsIgnored) {
  EditingFixture f(u"Cell\rText\r", {1, 0});
  // The selection 1-2 lies in the table cell. The break is refused before the selected text is
  // replaced, so the "e" stays too.
  ASSERT_EQ(kOk, f.model->Select(0, {{1, 2}}));
  EXPECT_EQ(kOk, f.model->TypeText(u"\x0c"));
  EXPECT_TRUE(f.model->Snapshot() == f.original);
}

TEST(Editing, ATypedParagraphMarkClosesTheAction) {
  EditingFixture f;
  ASSERT_EQ(kOk, f.model->Select(0, {{5, 5}}));
  ASSERT_EQ(kOk, f.model->TypeText(u"a"));
  // The mark still belongs to the action that typed "a", and then closes it. The "b" that follows
  // starts a new one, so the first undo takes "b" alone and the second takes "a" and the mark
  // together.
  ASSERT_EQ(kOk, f.model->TypeText(u"\r"));
  const EditingSnapshot split = f.model->Snapshot();
  ASSERT_EQ(kOk, f.model->TypeText(u"b"));
  EXPECT_EQ(u"Helloa\rb world\rSecond line\r", f.model->StoryText(0));
  uint32_t start = 0;
  uint32_t end = 0;
  ASSERT_EQ(kOk, f.model->GetParagraphAt(0, 9, &start, &end, nullptr));
  // "Helloa" and its mark fill 0-7, so position 9 lies in "b world" with its mark, eight
  // characters from 7 to 15.
  EXPECT_EQ(7u, start);
  EXPECT_EQ(15u, end);
  ASSERT_EQ(kOk, f.model->Undo());
  EXPECT_TRUE(f.model->Snapshot() == split);
  ASSERT_EQ(kOk, f.model->Undo());
  EXPECT_TRUE(f.model->Snapshot() == f.original);
  ASSERT_EQ(kOk, f.model->GetParagraphAt(0, 9, &start, &end, nullptr));
  // Undoing the split must also join the paragraphs again, so that position 9 is back in the one
  // from 0 to 12.
  EXPECT_EQ(0u, start);
  EXPECT_EQ(12u, end);
}

TEST(Editing, TabInATableMovesToTheNextCellWithoutTyping) {
  // Three cells of a row, then a plain paragraph.
  EditingFixture f(u"A\rB\rC\rText\r", {1, 1, 1, 0});
  ASSERT_EQ(kOk, f.model->Select(0, {{0, 0}}));
  ASSERT_EQ(kOk, f.model->TypeText(u"\t", kInsertNextCell));
  // The cells are A at 0-2, B at 2-4 and C at 4-6. Moving on selects the next cell's text without
  // its mark, hence 2-3.
  EXPECT_EQ("2-3", f.Shown());
  EXPECT_TRUE(f.model->Snapshot() == f.original);
  EXPECT_EQ(1u, f.base.recorder.Count(kShowSelectionChannel, kShowSelectionMessageKind));
  // Shift+Tab in the first cell leaves the selection.
  ASSERT_EQ(kOk, f.model->Select(0, {{0, 0}}));
  // There is no cell before the first one, so the move has nowhere to go and succeeds without
  // doing anything.
  ASSERT_EQ(kOk, f.model->TypeText(u"\t", kInsertPreviousCell));
  EXPECT_EQ("0-0", f.Shown());
  // Past the last cell a row is added only in the tab mode.
  ASSERT_EQ(kOk, f.model->Select(0, {{4, 4}}));
  ASSERT_EQ(kOk, f.model->TypeText(u"\t", kInsertNextCell));
  // The counter shows whether the model was asked to add a row. Outside the tab mode, Tab in the
  // last cell does not get that far.
  EXPECT_EQ(0u, f.model->inside_table_calls);
  f.base.binding.GetEditSettings()->mode = kEditModeTabs;
  ASSERT_EQ(kOk, f.model->TypeText(u"\t", kInsertNextCell));
  EXPECT_EQ(1u, f.model->inside_table_calls);
}

TEST(Editing, TabOutsideATableTypesOnlyInTheTabModeAndIndentsAtAParagraphStart) {
  EditingFixture f;
  ASSERT_EQ(kOk, f.model->Select(0, {{3, 3}}));
  // The edit mode decides before the caret's place does: without the tab mode, Tab in plain text
  // is ignored even though the caret could take it.
  ASSERT_EQ(kOk, f.model->TypeText(u"\t", kInsertNextCell));
  EXPECT_TRUE(f.model->Snapshot() == f.original);
  f.base.binding.GetEditSettings()->mode = kEditModeTabs;
  ASSERT_EQ(kOk, f.model->TypeText(u"\t", kInsertNextCell));
  EXPECT_EQ(u"Hel\tlo world\rSecond line\r", f.model->StoryText(0));
  // With the tab typed, the first paragraph runs from 0 to 13, so 13 is the start of the second.
  // Tab there raises that paragraph's indent by 720 and leaves the text as it is.
  ASSERT_EQ(kOk, f.model->Select(0, {{13, 13}}));
  ASSERT_EQ(kOk, f.model->TypeText(u"\t", kInsertNextCell));
  EXPECT_EQ(u"Hel\tlo world\rSecond line\r", f.model->StoryText(0));
  EXPECT_EQ(720, f.model->IndentAt(13));
  EXPECT_EQ(0, f.model->IndentAt(0));
}

TEST(Editing, DeletingATableAndItsRowsIsOneUndoStep) {
  EditingFixture f(u"Top\rA\rB\rC\rEnd\r", {0, 1, 1, 1, 0});
  // The caret stands in the first cell, and the deletion takes every neighbouring paragraph at
  // table level, 4-10. The caret is left at 4, where "End" now starts.
  ASSERT_EQ(kOk, f.model->Select(0, {{5, 5}}));
  ASSERT_EQ(kOk, f.model->DeleteTable());
  EXPECT_EQ(u"Top\rEnd\r", f.model->StoryText(0));
  EXPECT_EQ("4-4", f.Shown());
  ASSERT_FALSE(f.changes.changes.empty());
  EXPECT_EQ(kEditTable, f.changes.changes.back().kind);
  f.ExpectUndoRedo(f.original, f.model->Snapshot());
  // The check above ended with a redo, so the table is gone and has to be brought back for the
  // next part.
  ASSERT_EQ(kOk, f.model->Undo());
  // Outside a table nothing happens.
  ASSERT_EQ(kOk, f.model->Select(0, {{1, 1}}));
  ASSERT_EQ(kOk, f.model->DeleteTable());
  ASSERT_EQ(kOk, f.model->DeleteTableRows());
  EXPECT_TRUE(f.model->Snapshot() == f.original);
}

TEST(Editing, BoldOverSeveralRangesIsOneActionAndItsFormatIsMixedAcrossThem) {
  EditingFixture f;
  ASSERT_EQ(kOk, f.model->Select(0, {{0, 5}, {12, 18}}));
  DCharFormat bold;
  // A format says which properties it carries apart from their values, so a caller sets both the
  // specified bit and bold_.
  bold.SetSpecified(kCharBold, true);
  bold.bold_ = 1;
  ASSERT_EQ(kOk, f.model->ApplyCharFormatToSelection(bold));
  EXPECT_TRUE(f.model->BoldAt(0) && f.model->BoldAt(4) && f.model->BoldAt(12));
  // Ranges are half-open: 5 and 18 are the first positions after the two ranges and stay plain.
  EXPECT_FALSE(f.model->BoldAt(5) || f.model->BoldAt(18));
  ASSERT_FALSE(f.changes.changes.empty());
  EXPECT_EQ(kEditFormat, f.changes.changes.back().kind);
  // One message covers both ranges, and its record spans from the start of the first to the end of
  // the last, 0-18, with the unformatted text between them included.
  EXPECT_EQ(0u, f.changes.changes.back().records[0].new_start);
  EXPECT_EQ(18u, f.changes.changes.back().records[0].new_end);
  DCharFormat read;
  ASSERT_EQ(kOk, f.model->GetSelectionCharFormat(0, &read));
  // The format is read over the selected characters only. The plain text at 5-12 lies between the
  // ranges and does not make bold mixed.
  EXPECT_FALSE(read.IsMixed(kCharBold));
  EXPECT_EQ(1, read.bold_);
  // Positions 3 and 4 are bold and 5 to 7 are not, so this one range gives a mixed answer.
  ASSERT_EQ(kOk, f.model->Select(0, {{3, 8}}));
  DCharFormat mixed;
  ASSERT_EQ(kOk, f.model->GetSelectionCharFormat(0, &mixed));
  EXPECT_TRUE(mixed.IsMixed(kCharBold));
  const EditingSnapshot after = f.model->Snapshot();
  ASSERT_EQ(kOk, f.model->Undo());
  EXPECT_TRUE(f.model->Snapshot() == f.original);
  // The two ranges come back selected.
  EXPECT_EQ("0-5 12-18", f.Shown());
  ASSERT_EQ(kOk, f.model->Redo());
  EXPECT_TRUE(f.model->Snapshot() == after);
  // Undo and redo both restore the two formatted ranges, although 3-8 was the selection when they
  // were called.
  EXPECT_EQ("0-5 12-18", f.Shown());
}

TEST(Editing, TheCaretsFormatIsThatOfTheCharacterBeforeItOrAtAParagraphsStart) {
  EditingFixture f;
  // Only the "S" at 12, the first letter of the second paragraph, is made bold.
  ASSERT_EQ(kOk, f.model->Select(0, {{12, 13}}));
  DCharFormat bold;
  bold.SetSpecified(kCharBold, true);
  bold.bold_ = 1;
  ASSERT_EQ(kOk, f.model->ApplyCharFormatToSelection(bold));
  for (const auto& [caret, expected] : std::vector<std::pair<uint32_t, uint8_t>>{
           {12, 1}, {13, 1}, {14, 0}, {5, 0}}) {
    // At 12 the character before the caret is the first paragraph's plain mark, so the caret takes
    // the format of the "S" after it. At 13 the "S" is before it, and at 14 the plain "e".
    ASSERT_EQ(kOk, f.model->Select(0, {{caret, caret}}));
    DCharFormat read;
    ASSERT_EQ(kOk, f.model->GetSelectionCharFormat(0, &read));
    EXPECT_EQ(expected, read.bold_) << caret;
  }
}

TEST(Editing, IndentsStepBy720AndStopAtTheLimit) {
  EditingFixture f;
  // The range touches both paragraphs without covering either. An indent belongs to the whole
  // paragraph, so positions 0 and 14 both report it.
  ASSERT_EQ(kOk, f.model->Select(0, {{2, 14}}));
  ASSERT_EQ(kOk, f.model->IncreaseIndent());
  EXPECT_EQ(720, f.model->IndentAt(0));
  EXPECT_EQ(720, f.model->IndentAt(14));
  DParaFormat read;
  ASSERT_EQ(kOk, f.model->GetSelectionParaFormat(0, &read));
  EXPECT_EQ(720, read.left_indent_);
  EXPECT_FALSE(read.IsMixed(kParaLeftIndent));
  f.ExpectUndoRedo(f.original, f.model->Snapshot());
  ASSERT_EQ(kOk, f.model->Select(0, {{0, 0}}));
  DParaFormat far;
  far.SetSpecified(kParaLeftIndent, true);
  far.left_indent_ = 31000;
  ASSERT_EQ(kOk, f.model->ApplyParaFormatToSelection(far));
  // 31000 plus 720 is 31720, past the limit. The step is left out whole and not cut down to the
  // limit, so the value stays 31000; decreasing then gives 30280.
  ASSERT_EQ(kOk, f.model->IncreaseIndent());
  EXPECT_EQ(31000, f.model->IndentAt(0));
  ASSERT_EQ(kOk, f.model->DecreaseIndent());
  EXPECT_EQ(30280, f.model->IndentAt(0));
  // The first paragraph is now at 30280 and the second still at 720, so the indent over both is
  // mixed.
  ASSERT_EQ(kOk, f.model->Select(0, {{2, 14}}));
  ASSERT_EQ(kOk, f.model->GetSelectionParaFormat(0, &read));
  EXPECT_TRUE(read.IsMixed(kParaLeftIndent));
}

TEST(Editing, SelectedTextLeavesHiddenTextOutAndStopsAt511) {
  std::u16string text(600, u'x');
  text += u"\r";
  EditingFixture f(text);
  ASSERT_EQ(kOk, f.model->Select(0, {{0, 600}}));
  VString selected;
  ASSERT_EQ(kOk, f.model->GetSelectedText(&selected));
  // The selection holds 600 characters, but the returned text is cut at 511 and the call still
  // succeeds.
  EXPECT_EQ(511u, selected.GetLength());
  // The pair gives a start and an end. Of the selection 0-20 the half after 10 is left, and the
  // selection 2-8 lies wholly inside the hidden range and gives an empty string.
  f.model->hidden = {{0, 10}};
  ASSERT_EQ(kOk, f.model->Select(0, {{0, 20}}));
  ASSERT_EQ(kOk, f.model->GetSelectedText(&selected));
  EXPECT_EQ(10u, selected.GetLength());
  ASSERT_EQ(kOk, f.model->Select(0, {{2, 8}}));
  ASSERT_EQ(kOk, f.model->GetSelectedText(&selected));
  EXPECT_EQ(0u, selected.GetLength());
}

TEST(Editing, TheWordRangeOfAPosition) {
  EditingFixture f(u"one two  three\r");
  // Spaces just before the position are passed: at a word's first letter the walk back takes
  // the word before.
  struct Case {
    uint32_t position;
    uint32_t spaces;
    uint32_t start;
    uint32_t end;
  };
  // The words are "one" 0-3, "two" 4-7 and "three" 9-14. With spaces set, the end takes in the
  // spaces that follow: 6 gives 4-9, over both of them. From 4 the walk passes the space at 3 and
  // starts at "one", giving 0-7. From 10 the end stops before the mark at 14.
  for (const Case& c : std::vector<Case>{{5, 0, 4, 7}, {1, 1, 0, 4}, {4, 0, 0, 7}, {6, 1, 4, 9},
                                         {10, 0, 9, 14}}) {
    uint32_t start = 0;
    uint32_t end = 0;
    ASSERT_EQ(kOk, f.model->GetWordRange(0, c.position, c.spaces, &start, &end));
    EXPECT_EQ(c.start, start) << c.position;
    EXPECT_EQ(c.end, end) << c.position;
  }
}

TEST(Editing, CleaningPlainText) {
  EditingFixture f;
  VString text;
  // The pieces are split so that the letters b, d and e do not run into the hex escapes before
  // them.
  const std::u16string given = u"a\x0b" u"b\tc\x01" u"d\x2029" u"e\x07\x1f";
  ASSERT_EQ(kOk, text.SetWide(given.c_str(), static_cast<uint32_t>(given.size()), 1));
  ASSERT_EQ(kOk, f.model->CleanPlainText(&text, kNone));
  // The vertical tab, U+2029 and character 7 become paragraph marks, characters 1 and 1f become
  // underscores, and the tab stays. Each replacement is one for one, so the length stays 11.
  EXPECT_EQ(std::u16string(u"a\rb\tc_d\re\r_"), std::u16string(text.GetWide(), text.GetLength()));
}

TEST(Editing, SupportRoutinesAtTheirEdges) {
  EditingFixture f(u"ab\rcdefg\r");
  uint32_t out = 0;
  // An empty range steps back one character, from 5 to 4, but not out of its paragraph: at 3, the
  // start of "cdefg", it stays. A range with something in it, 5-6, keeps its start.
  ASSERT_EQ(kOk, f.model->LimitToParagraph(5, 5, &out));
  EXPECT_EQ(4u, out);
  ASSERT_EQ(kOk, f.model->LimitToParagraph(3, 3, &out));
  EXPECT_EQ(3u, out);
  ASSERT_EQ(kOk, f.model->LimitToParagraph(5, 6, &out));
  EXPECT_EQ(5u, out);
  // The outputs start at 9, so the zeros expected below prove that the call wrote them.
  uint32_t extent = 9;
  uint32_t level = 9;
  uint32_t flags = 9;
  ASSERT_EQ(kOk, f.model->ClassifyTableSelection(3, 5, &extent, &level, &flags));
  EXPECT_EQ(0u, flags);
  EXPECT_EQ(0u, level);
  EXPECT_EQ(kExtentInParagraph, extent);
  // The paragraph runs from 3 to 9, and a range that takes in its mark at 8 counts as reaching the
  // paragraph's end.
  ASSERT_EQ(kOk, f.model->ClassifyTableSelection(3, 9, &extent, &level, &flags));
  EXPECT_EQ(kExtentParagraphEnd, extent);
  // Folding 3 inserted characters into an empty record, either way.
  for (uint32_t direction : {kRangeUndo, kRangeRedo}) {
    ASSERT_EQ(kOk, f.model->BeginChange(kEditText, 1));
    // The insertion is only noted in the journal, three characters at 4; the document's text does
    // not change.
    f.model->GetChangeJournal()->AddInserted(4, 3);
    DChangeRange table[kChangeRangeCount];
    f.model->AddChangeToRangeTable(0, kEditText, direction, table);
    EXPECT_EQ(3u, table[0].inserted);
    EXPECT_EQ(0u, table[0].deleted);
    EXPECT_EQ(3, table[0].length_change);
    EXPECT_EQ(4u, table[0].anchor);
    // The record describes characters the document never received, so it is emptied before
    // EndChange closes the edit.
    f.model->GetChangeJournal()->ResetRecord();
    ASSERT_EQ(kOk, f.model->EndChange());
  }
}

TEST(Editing, TableClassificationInsideOneCell) {
  EditingFixture f(u"Top\rA\rB\rEnd\r", {0, 1, 1, 0});
  uint32_t extent = 9;
  uint32_t level = 9;
  uint32_t flags = 0;
  // Cell A is 4-6 and B is 6-8. The range 4-5 is the "A" without its mark, so both ends are in the
  // table, in the same cell.
  ASSERT_EQ(kOk, f.model->ClassifyTableSelection(4, 5, &extent, &level, &flags));
  EXPECT_EQ(kTableStartInTable | kTableEndInTable | kTableWithinOne | kTableWithinCell, flags);
  EXPECT_EQ(1u, level);
  EXPECT_EQ(kExtentInParagraph, extent);
  // To the cell's end, and past it into the next cell.
  ASSERT_EQ(kOk, f.model->ClassifyTableSelection(4, 6, &extent, &level, &flags));
  EXPECT_EQ(kExtentCellEnd, extent);
  EXPECT_TRUE(flags & kTableWithinCell);
  // One character more reaches into B: the range is still within one table but no longer within a
  // cell.
  ASSERT_EQ(kOk, f.model->ClassifyTableSelection(4, 7, &extent, &level, &flags));
  EXPECT_EQ(kExtentCellEnd, extent);
  EXPECT_FALSE(flags & kTableWithinCell);
  EXPECT_TRUE(flags & kTableWithinOne);
  // From outside into the table: different levels.
  ASSERT_EQ(kOk, f.model->ClassifyTableSelection(1, 5, &extent, &level, &flags));
  EXPECT_EQ(kTableEndInTable | kTableLevelsDiffer, flags);
  EXPECT_EQ(0u, level);
  // One row of the two cells.
  f.model->run_override = true;
  f.model->run_start = 4;
  f.model->run_end = 8;
  uint32_t index = 9;
  // The scripted run makes 4-8 the row. The index counts the cells from the row's start, so 4 is
  // in cell 0 and 6 in cell 1.
  ASSERT_EQ(kOk, f.model->GetCellIndexAt(0, 4, 1, &index));
  EXPECT_EQ(0u, index);
  ASSERT_EQ(kOk, f.model->GetCellIndexAt(0, 6, 1, &index));
  EXPECT_EQ(1u, index);
}

}  // namespace
}  // namespace testsupport
}  // namespace word

namespace word {
namespace testsupport {
namespace {

// The RTF copy of a selection as unrtf reads it back.
struct RtfCopy {
  // The copy is written into the fixture's own folder, so the fixture has to live at least as long
  // as the copy is used.
  explicit RtfCopy(EditingFixture* f) : path(f->base.folder.path() / "copy.rtf") {
    file.SetPath(host::DevicePath(path.string()).c_str());
  }
  QRESULT Write(EditingWordModel* model) {
    // A step runs only when those before it succeeded, with the iteration over the selection begun
    // before the copy. The file is closed in every case, and the first failure wins over the
    // result of closing.
    QRESULT result = file.Create();
    if (result == kOk) result = file.Open(2);
    if (result == kOk) result = model->GetSelectionList()->BeginIteration(1);
    if (result == kOk) result = model->CopySelectionAsRtf(&file);
    const QRESULT closed = file.Close();
    return result != kOk ? result : closed;
  }
  std::string Read() const {
    const std::vector<uint8_t> bytes = ReadHostFile(path);
    return std::string(bytes.begin(), bytes.end());
  }
  std::filesystem::path path;
  VFile file;
};

using ziptest::Quote;
using ziptest::RunCommand;

// The shell prints "yes" only when it finds the program. The comparison includes the line break
// that echo adds.
bool HaveUnrtf() { return RunCommand("command -v unrtf >/dev/null 2>&1 && echo yes") == "yes\n"; }

TEST(Editing, TheRtfCopyOfASelectionReadsBackInUnrtfWithItsTextAndBold) {
  if (!HaveUnrtf()) GTEST_SKIP() << "unrtf is not installed";
  // Braces and backslashes are control characters in RTF and must be escaped to survive as text;
  // U+0416 and the accented letters lie outside ASCII and need an encoding of their own.
  EditingFixture f(u"Plain bold {x}\\y \x0416 \xe9t\xe9\rNext line\r");
  ASSERT_EQ(kOk, f.model->Select(0, {{6, 10}}));
  DCharFormat bold;
  bold.SetSpecified(kCharBold, true);
  bold.bold_ = 1;
  ASSERT_EQ(kOk, f.model->ApplyCharFormatToSelection(bold));
  // Two ranges: the first paragraph less its first word, and part of the second.
  ASSERT_EQ(kOk, f.model->Select(0, {{6, 25}, {25, 29}}));
  RtfCopy copy(&f);
  ASSERT_EQ(kOk, copy.Write(f.model.get()));
  const std::string rtf = copy.Read();
  EXPECT_EQ(0u, rtf.find("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0")) << rtf;
  EXPECT_NE(std::string::npos, rtf.find(" Tahoma;}}{\\colortbl;")) << rtf;
  EXPECT_EQ('}', rtf.back());
  const std::string html =
      RunCommand("unrtf --html " + Quote(copy.path.string()) + " 2>/dev/null");
  // The test model's runs carry no size, so unrtf puts each run in a span.
  const size_t bold_at = html.find("<b>");
  ASSERT_NE(std::string::npos, bold_at) << html;
  // The first "bold" after the tag must be followed at once by a closing tag, which shows that the
  // bold run ends with the word and does not take in the space after it.
  EXPECT_EQ(html.find("bold", bold_at), html.find("bold</", bold_at)) << html;
  EXPECT_LT(html.find("bold</", bold_at), html.find("</b>", bold_at)) << html;
  std::string text;
  bool in_tag = false;
  // Tags are dropped with both brackets: the flag is set before the character is looked at and
  // cleared after it. Entities stay as unrtf wrote them.
  for (char c : html.substr(html.find("<body>"))) {
    if (c == '<') in_tag = true;
    if (!in_tag) text += c;
    if (c == '>') in_tag = false;
  }
  // The two ranges meet at 25, in the middle of "Next", and the word still comes out unbroken.
  // Only the paragraph mark at 22 makes a line break within the text.
  EXPECT_EQ("bold {x}\\y &#1046; &eacute;t&eacute;\nNext l\n\n", text) << html;
}

TEST(Editing, TheRtfCopyLeavesHiddenTextOut) {
  EditingFixture f(u"Shown hidden shown\r");
  // The range 6-13 is "hidden" and the space after it. It splits the text in two, so the copy
  // holds one group "Shown " and another "shown".
  f.model->hidden = {{6, 13}};
  ASSERT_EQ(kOk, f.model->Select(0, {{0, 18}}));
  RtfCopy copy(&f);
  ASSERT_EQ(kOk, copy.Write(f.model.get()));
  const std::string rtf = copy.Read();
  EXPECT_NE(std::string::npos, rtf.find("{Shown }")) << rtf;
  EXPECT_NE(std::string::npos, rtf.find("{shown}")) << rtf;
  EXPECT_EQ(std::string::npos, rtf.find("hidden")) << rtf;
}

}  // namespace
}  // namespace testsupport
}  // namespace word

namespace word {
namespace testsupport {
namespace {

// Paragraphs: "A\r" 0-2, "B\r" 2-4, "C\r" 4-6, "D\r" 6-8, "E\r" 8-10.
struct ListFixture : EditingFixture {
  ListFixture() : EditingFixture(u"A\rB\rC\rD\rE\r") {
    // B and C are at the first level of list 3 and D at its second; A and E are in no list. Levels
    // passed here count from 0, while the recorded formats count them from 1.
    EXPECT_EQ(kOk, model->SetParagraphList(1, 3, 7, 0));
    EXPECT_EQ(kOk, model->SetParagraphList(2, 3, 7, 0));
    EXPECT_EQ(kOk, model->SetParagraphList(3, 3, 7, 1));
  }
};

TEST(Editing, TheListLevelsOfTheSelection) {
  ListFixture f;
  uint8_t levels[9];
  ASSERT_EQ(kOk, f.model->Select(0, {{0, 10}}));
  ASSERT_EQ(kOk, f.model->GetSelectionListLevels(levels));
  // The entries are flags and not counts: B and C share the first level, and its entry is still 1.
  EXPECT_EQ((std::vector<uint8_t>{1, 1, 0, 0, 0, 0, 0, 0, 0}),
            std::vector<uint8_t>(levels, levels + 9));
  ASSERT_EQ(kOk, f.model->Select(0, {{8, 8}}));
  // The same array is passed again, so the zeros show that the call clears what the last one left
  // in it.
  ASSERT_EQ(kOk, f.model->GetSelectionListLevels(levels));
  EXPECT_EQ((std::vector<uint8_t>(9, 0)), std::vector<uint8_t>(levels, levels + 9));
  // At the first paragraph there is no previous list.
  uint16_t previous = 9;
  ASSERT_EQ(kOk, f.model->Select(0, {{0, 0}}));
  ASSERT_EQ(kOk, f.model->GetPreviousListIndex(0, nullptr, &previous));
  EXPECT_EQ(0u, previous);
}

TEST(Editing, TheListFormatOfTheSelection) {
  ListFixture f;
  // Paragraph 1 is B, where the selection 2-6 begins, which is why the query reports a restart.
  ASSERT_EQ(kOk, f.model->SetParagraphFlags(1, kLvcListStart));
  IListFormat* format = nullptr;
  uint32_t mixed = 9;
  uint32_t restart = 9;
  ASSERT_EQ(kOk, f.model->Select(0, {{2, 6}}));
  ASSERT_EQ(kOk, f.model->GetSelectionListFormat(&format, &mixed, &restart));
  ASSERT_NE(nullptr, format);
  // The query hands over a reference, so the caller must release it. When there is no common
  // format it sets the pointer to null and there is nothing to release.
  format->Release();
  EXPECT_EQ(0u, mixed);
  EXPECT_EQ(1u, restart);
  // A has no list and B has one, so the answer is mixed and no format comes back.
  ASSERT_EQ(kOk, f.model->Select(0, {{0, 4}}));
  ASSERT_EQ(kOk, f.model->GetSelectionListFormat(&format, &mixed, &restart));
  EXPECT_EQ(nullptr, format);
  EXPECT_EQ(1u, mixed);
  EXPECT_EQ(0u, restart);
  // The list before a paragraph, when its format has the level.
  DListManagerBase* manager = nullptr;
  ASSERT_EQ(kOk, f.model->CreateListManager(&manager));
  std::unique_ptr<DListManagerBase> owned(manager);
  uint16_t previous = 0;
  ASSERT_EQ(kOk, f.model->Select(0, {{8, 8}}));
  // From E the list before is list 3, through D. It is accepted because its format defines the
  // level asked for, 1, counted from 0.
  ASSERT_EQ(kOk, f.model->GetPreviousListIndex(1, manager, &previous));
  EXPECT_EQ(3u, previous);
  f.model->defined_levels = 1;
  // With one level defined, level 1 is missing and the answer is 0, for no list. The new manager
  // is put into owned at once, which frees the first one.
  ASSERT_EQ(kOk, f.model->CreateListManager(&manager));
  owned.reset(manager);
  ASSERT_EQ(kOk, f.model->GetPreviousListIndex(1, manager, &previous));
  EXPECT_EQ(0u, previous);
}

TEST(Editing, TheListCommandContinuesTheListBeforeOrMakesANewOne) {
  ListFixture f;
  DListManagerBase* manager = nullptr;
  ASSERT_EQ(kOk, f.model->CreateListManager(&manager));
  std::unique_ptr<DListManagerBase> owned(manager);
  ASSERT_EQ(kOk, f.model->Select(0, {{8, 8}}));
  // E follows D, so it is asked to continue and joins list 3. The level passed is 0 and is
  // recorded as 1.
  ASSERT_EQ(kOk, f.model->ApplyListToSelection(0, manager, 1));
  ASSERT_EQ(1u, f.model->paragraph_formats.size());
  EXPECT_EQ(8u, f.model->paragraph_formats[0].start);
  EXPECT_EQ(3u, f.model->paragraph_formats[0].list);
  EXPECT_EQ(1u, f.model->paragraph_formats[0].level);
  f.model->paragraph_formats.clear();
  // Not asked to continue, the command adds a list, and the first one added gets the number 11.
  ASSERT_EQ(kOk, f.model->ApplyListToSelection(0, manager, 0));
  ASSERT_EQ(1u, f.model->paragraph_formats.size());
  EXPECT_EQ(11u, f.model->paragraph_formats[0].list);
  EXPECT_EQ(1u, f.model->lists_added);
  // Without a level the selection's list goes.
  f.model->paragraph_formats.clear();
  ASSERT_EQ(kOk, f.model->Select(0, {{2, 4}}));
  // kNone as the level takes the list away, which is recorded as list 0 over the whole paragraph
  // 2-4.
  ASSERT_EQ(kOk, f.model->ApplyListToSelection(kNone, manager, 0));
  ASSERT_EQ(1u, f.model->paragraph_formats.size());
  EXPECT_EQ(0u, f.model->paragraph_formats[0].list);
  EXPECT_EQ(2u, f.model->paragraph_formats[0].start);
  EXPECT_EQ(4u, f.model->paragraph_formats[0].end);
  // Each was an action of its own.
  ASSERT_EQ(kOk, f.model->Undo());
  ASSERT_EQ(kOk, f.model->Undo());
  ASSERT_EQ(kOk, f.model->Undo());
  EXPECT_TRUE(f.model->Snapshot() == f.original);
}

// A chosen list format: it joins the list before the selection only when asked and when that
// list's format is the same; otherwise it becomes a list of its own.  None removes the list,
// and over paragraphs without one does nothing.  Each application is one action.
TEST(Editing, AChosenListFormatContinuesTheSameListBeforeOrStartsItsOwn) {
  ListFixture f;
  DListManagerBase* manager = nullptr;
  ASSERT_EQ(kOk, f.model->CreateListManager(&manager));
  std::unique_ptr<DListManagerBase> owned(manager);
  IListFormat* document = nullptr;
  IListFormat* gallery = nullptr;
  ASSERT_EQ(kOk, manager->CreateFormatForValue(3, &document));
  ASSERT_EQ(kOk, manager->GetItem(kListGalleryNumbered, 2, &gallery));
  ASSERT_EQ(kOk, f.model->Select(0, {{8, 8}}));
  uint32_t flag = 9;
  // D stands before E in list 3, so the format made for value 3 matches it, while the gallery's
  // format does not.
  ASSERT_EQ(kOk, f.model->CanContinueList(document, manager, &flag));
  EXPECT_EQ(1u, flag);
  ASSERT_EQ(kOk, f.model->CanContinueList(gallery, manager, &flag));
  EXPECT_EQ(0u, flag);
  struct Case {
    IListFormat* format;
    uint32_t continue_list;
    uint32_t list;
    uint32_t added;
  } cases[] = {{document, 1, 3, 0}, {document, 0, 11, 1}, {gallery, 1, 12, 2}, {gallery, 0, 13, 3}};
  // lists_added carries on from case to case, so the expected numbers climb. The gallery format
  // asked to continue finds a different format before it and still becomes a new list, 12.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    f.model->paragraph_formats.clear();
    ASSERT_EQ(kOk, f.model->ApplyList(c.format, manager, c.continue_list));
    ASSERT_EQ(1u, f.model->paragraph_formats.size());
    EXPECT_EQ(8u, f.model->paragraph_formats[0].start);
    EXPECT_EQ(c.list, f.model->paragraph_formats[0].list);
    EXPECT_EQ(c.added, f.model->lists_added);
  }
  // At the first paragraph nothing comes before.
  ASSERT_EQ(kOk, f.model->Select(0, {{0, 0}}));
  ASSERT_EQ(kOk, f.model->CanContinueList(document, manager, &flag));
  EXPECT_EQ(0u, flag);
  f.model->paragraph_formats.clear();
  // A is in no list, so there is nothing to remove: no format is applied and no undo step is left
  // behind.
  ASSERT_EQ(kOk, f.model->ApplyList(nullptr, manager, 0));
  EXPECT_TRUE(f.model->paragraph_formats.empty());
  ASSERT_EQ(kOk, f.model->Select(0, {{2, 4}}));
  ASSERT_EQ(kOk, f.model->ApplyList(nullptr, manager, 1));
  ASSERT_EQ(1u, f.model->paragraph_formats.size());
  EXPECT_EQ(0u, f.model->paragraph_formats[0].list);
  EXPECT_EQ(generalErrInvalidParameter, f.model->CanContinueList(nullptr, manager, &flag));
  document->Release();
  gallery->Release();
  // Five steps: the four cases and the removal from B. Had the call on A opened an action, the
  // fifth undo would not reach the original.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(kOk, f.model->Undo()) << i;
  EXPECT_TRUE(f.model->Snapshot() == f.original);
}

TEST(Editing, TheIndentOfAListParagraphIsItsLevelUpToNine) {
  ListFixture f;
  // Level 8 counted from 0 is the ninth and last, so E has no deeper level to go to.
  ASSERT_EQ(kOk, f.model->SetParagraphList(4, 2, 9, 8));
  ASSERT_EQ(kOk, f.model->Select(0, {{2, 2}, {8, 8}}));
  ASSERT_EQ(kOk, f.model->IncreaseIndent());
  // Paragraph B moves to the second level of its list; E at the ninth stays.
  ASSERT_EQ(1u, f.model->paragraph_formats.size());
  EXPECT_EQ(2u, f.model->paragraph_formats[0].start);
  EXPECT_EQ(3u, f.model->paragraph_formats[0].list);
  EXPECT_EQ(2u, f.model->paragraph_formats[0].level);
  // The level moved in place of the indent, so the paragraph's own left indent is still 0.
  EXPECT_EQ(0, f.model->IndentAt(2));
  f.model->paragraph_formats.clear();
  ASSERT_EQ(kOk, f.model->Select(0, {{2, 2}}));
  ASSERT_EQ(kOk, f.model->DecreaseIndent());
  EXPECT_TRUE(f.model->paragraph_formats.empty());
}

TEST(Editing, ReassigningAListMovesItsParagraphsByLevelGroups) {
  ListFixture f;
  DSelectionPair range{0, 0};
  ASSERT_EQ(kOk, f.model->BeginChange(kEditFormat, 1));
  // Neighbouring paragraphs of one level are changed together: B and C in one format over 2-6,
  // then D alone over 6-8 at its own level. The range passed in returns the whole stretch touched,
  // 2-8.
  ASSERT_EQ(kOk, f.model->ReassignList(3, 5, 0, &range));
  ASSERT_EQ(kOk, f.model->EndChange());
  ASSERT_EQ(2u, f.model->paragraph_formats.size());
  EXPECT_EQ(2u, f.model->paragraph_formats[0].start);
  EXPECT_EQ(6u, f.model->paragraph_formats[0].end);
  EXPECT_EQ(5u, f.model->paragraph_formats[0].list);
  EXPECT_EQ(1u, f.model->paragraph_formats[0].level);
  EXPECT_EQ(6u, f.model->paragraph_formats[1].start);
  EXPECT_EQ(8u, f.model->paragraph_formats[1].end);
  EXPECT_EQ(2u, f.model->paragraph_formats[1].level);
  EXPECT_EQ(2u, range.anchor);
  EXPECT_EQ(8u, range.active);
  // 0 means no list, so there is nothing to reassign and the call reports it as an error.
  EXPECT_EQ(modelErrNotInList, f.model->ReassignList(0, 5, 0, &range));
  // No paragraph of the list restarts it.
  EXPECT_EQ(modelErrNotInList, f.model->ReassignList(3, 5, kReassignFromRestart, &range));
}

}  // namespace
}  // namespace testsupport
}  // namespace word

namespace word {
namespace testsupport {
namespace {

// A row record of cells at the given boundaries with the given flag words.
TapRecord Row(std::vector<int16_t> boundaries, std::vector<uint16_t> flags) {
  // The record starts as all zeros, so whatever a test does not set reads as 0. There must be one
  // boundary more than there are cells, since each cell lies between two of them.
  TapRecord row{};
  row.bytes[kRowCellCount] = static_cast<uint8_t>(flags.size());
  for (size_t i = 0; i < boundaries.size(); ++i) {
    row.bytes[kRowBoundaries + 2 * i] = static_cast<uint8_t>(boundaries[i]);
    // Boundaries are stored as 16 bits, low byte first: 1000 is 0x03E8 and becomes E8, then 03.
    row.bytes[kRowBoundaries + 2 * i + 1] = static_cast<uint8_t>(boundaries[i] >> 8);
  }
  for (size_t c = 0; c < flags.size(); ++c) SetRowCellFlags(&row, static_cast<uint32_t>(c), flags[c]);
  return row;
}

std::vector<uint16_t> Flags(const TapRecord& row) {
  std::vector<uint16_t> out;
  for (uint32_t c = 0; c < RowCellCount(row); ++c) out.push_back(RowCellFlags(row, c));
  return out;
}

TEST(Editing, VerticalMergesAreClearedAndRepairedInTheRowRecord) {
  // Two rows, each one paragraph: "r1\r" 0-3, "r2\r" 3-6.
  EditingFixture f(u"r1\rr2\r", {1, 1});
  f.model->rows[0] = Row({0, 1000, 2000, 3000}, {0x60, 0x20, 0x60});
  f.model->rows[3] = Row({0, 1002, 2000, 3000}, {0x20, 0x20, 0x40});
  // Cells 0 and 2 hold 0x60 and are cleared to 0; cell 1 holds 0x20 alone and stays.
  ASSERT_EQ(kOk, f.model->ClearVerticalMergeStarts(0, 1));
  EXPECT_EQ((std::vector<uint16_t>{0, 0x20, 0}), Flags(f.model->rows[0]));
  EXPECT_EQ(1u, f.model->row_writes);
  // Nothing to clear: nothing written.
  ASSERT_EQ(kOk, f.model->ClearVerticalMergeStarts(0, 1));
  EXPECT_EQ(1u, f.model->row_writes);
  // Below a continuing cell within 4 twips the merge starts again; below a plain cell it goes.
  ASSERT_EQ(kOk, f.model->FixVerticalMerges(3, 1));
  EXPECT_EQ((std::vector<uint16_t>{0, 0x60, 0x40}), Flags(f.model->rows[3]));
  int16_t left = 0;
  int16_t right = 0;
  // A row is a single paragraph in this model, so position 3 falls in the first cell, between the
  // boundaries 0 and 1002.
  ASSERT_EQ(kOk, f.model->GetCellBounds(3, 1, &left, &right));
  EXPECT_EQ(0, left);
  EXPECT_EQ(1002, right);
}

TEST(Editing, ADeletionInsideACellNeverTakesItsMark) {
  EditingFixture f(u"Top\rcell text\rEnd\r", {0, 1, 0});
  uint32_t start = 0;
  uint32_t end = 0;
  ASSERT_EQ(kOk, f.model->BeginChange(kEditText, 1));
  // The range 1-14 starts in "Top" and ends after the cell's mark. It is cut to the cell's text,
  // 4-13, so neither the paragraph before nor the mark at 13 is touched.
  ASSERT_EQ(kOk, f.model->DeleteWithinCell(6, {1, 14}, 1, 0, 0, &start, &end));
  ASSERT_EQ(kOk, f.model->EndChange());
  EXPECT_EQ(4u, start);
  EXPECT_EQ(13u, end);
  EXPECT_EQ(u"Top\r\rEnd\r", f.model->StoryText(0));
  uint32_t s = 0;
  uint32_t e = 0;
  // The emptied cell is still found from position 0 and now holds nothing but its mark, 4-5.
  ASSERT_EQ(kOk, f.model->GetCellAfter(0, 1, 0, &s, &e));
  EXPECT_EQ(4u, s);
  EXPECT_EQ(5u, e);
}

}  // namespace
}  // namespace testsupport
}  // namespace word

namespace word {
namespace testsupport {
namespace {

TEST(Editing, ARangeOverAParagraphsEndKeepsTheLastMarkOnlyWhenItEndsThere) {
  struct Case {
    uint32_t start, end;
    const char16_t* expected;
  };
  // "Ab\r" 0-3, "Cd\r" 3-6, "Ef\r" 6-9.  The mark is kept when the range starts inside a
  // paragraph and ends at a paragraph's end.
  for (const Case& c : std::vector<Case>{{1, 6, u"A\rEf\r"},    // ends at a mark: kept
                                         {1, 7, u"Af\r"},       // ends inside: all goes
                                         {1, 3, u"A\rCd\rEf\r"},  // the rest of one paragraph
                                         {3, 6, u"Ab\rEf\r"},   // a whole paragraph
                                         {2, 3, u"AbCd\rEf\r"}}) {  // a mark alone
    // Each case starts from fresh text. For 1-6 the characters 1-5 go and the mark at 5 stays,
    // giving "A" and then "Ef". For 2-3 the range is the mark alone, and it does go: keeping it
    // would leave nothing to delete.
    EditingFixture f(u"Ab\rCd\rEf\r");
    ASSERT_EQ(kOk, f.model->Select(0, {{c.start, c.end}}));
    ASSERT_EQ(kOk, f.model->TypeText(u""));
    EXPECT_EQ(std::u16string(c.expected), f.model->StoryText(0)) << c.start << "-" << c.end;
  }
}

TEST(Editing, UndoingAFormatLeavesTheStoryLengths) {
  EditingFixture f(u"Body\rNote\r", {}, 5);
  ASSERT_EQ(kOk, f.model->Select(1, {{0, 4}}));
  DCharFormat bold;
  bold.SetSpecified(kCharBold, true);
  bold.bold_ = 1;
  ASSERT_EQ(kOk, f.model->ApplyCharFormatToSelection(bold));
  // The note's text 0-4 is at 5-9 in the document, and BoldAt takes document positions.
  EXPECT_TRUE(f.model->BoldAt(5));
  ASSERT_EQ(kOk, f.model->Undo());
  EXPECT_TRUE(f.model->Snapshot() == f.original);
  uint32_t start = 0, end = 0;
  ASSERT_EQ(kOk, f.model->GetStoryRange(0, &start, &end));
  EXPECT_EQ(5u, end);
  ASSERT_EQ(kOk, f.model->GetStoryRange(1, &start, &end));
  // The end is counted within the story, so the note too ends at 5.
  EXPECT_EQ(5u, end);
  EXPECT_EQ("0-4", f.Shown());
  ASSERT_FALSE(f.changes.changes.empty());
  // A format changes no lengths, yet its undo still reports the range 0-4, in the record of the
  // notes' story.
  EXPECT_EQ(0, f.changes.changes.back().records[1].length_change);
  EXPECT_EQ(0u, f.changes.changes.back().records[1].new_start);
  EXPECT_EQ(4u, f.changes.changes.back().records[1].new_end);
}

TEST(Editing, ACaretFormatsTheMarkOnlyWhenItStandsBeforeIt) {
  EditingFixture f;
  DCharFormat bold;
  bold.SetSpecified(kCharBold, true);
  bold.bold_ = 1;
  // In the middle of a word a caret has no character of its own to format: the call succeeds and
  // the text stays plain.
  ASSERT_EQ(kOk, f.model->Select(0, {{3, 3}}));
  ASSERT_EQ(kOk, f.model->ApplyCharFormatToSelection(bold));
  EXPECT_TRUE(f.model->Snapshot() == f.original);
  // Position 11 holds the first paragraph's mark. The caret just before it formats the mark alone,
  // not the letter at 10 or the next paragraph at 12.
  ASSERT_EQ(kOk, f.model->Select(0, {{11, 11}}));
  ASSERT_EQ(kOk, f.model->ApplyCharFormatToSelection(bold));
  EXPECT_TRUE(f.model->BoldAt(11));
  EXPECT_FALSE(f.model->BoldAt(10) || f.model->BoldAt(12));
}

TEST(Editing, UndoingAReplacementRestoresTheSelectionShiftedByItsChanges) {
  EditingFixture f;
  // A replacement of "world" (6-11) by "all" made as find and replace does, then the
  // selection set beyond it.
  ASSERT_EQ(kOk, f.model->Select(0, {{6, 11}}));
  ASSERT_EQ(kOk, f.model->BeginChange(kEditReplace, 1));
  // The main story starts the document, so the document range and the story range are the same
  // here.
  DSelectionPair document{6, 11};
  DSelectionPair story{6, 11};
  VString text;
  ASSERT_EQ(kOk, text.SetWide(u"all", 3, 1));
  ASSERT_EQ(kOk, f.model->ReplaceRange(&document, &story, &text, nullptr, 0));
  ASSERT_EQ(kOk, f.model->EndChange());
  EXPECT_EQ(u"Hello all\rSecond line\r", f.model->StoryText(0));
  // "Hello all" and its mark take 10 characters, so this selection starts at the second paragraph,
  // past the replacement.
  ASSERT_EQ(kOk, f.model->Select(0, {{10, 16}}));
  f.changes.changes.clear();
  // The undo of a replacement does not bring back the selection from before it, 6-11, but keeps
  // the present one and shifts it to fit the restored text.
  ASSERT_EQ(kOk, f.model->Undo());
  EXPECT_TRUE(f.model->Snapshot() == f.original);
  // The pairs after the change move by the two characters it took away.
  EXPECT_EQ("12-18", f.Shown());
  ASSERT_EQ(1u, f.changes.changes.size());
  EXPECT_EQ(kEditReplace, f.changes.changes[0].kind);
  EXPECT_TRUE(f.changes.changes[0].flags & kChangeRelayoutAll);
}

}  // namespace
}  // namespace testsupport
}  // namespace word

namespace word {
namespace testsupport {
namespace {

// Seeded scripts of every kind of edit: undoing everything gives the document back, redoing
// everything gives the edited one, and every query agrees on the way.
TEST(Editing, RandomScriptsUndoToTheOriginalAndRedoToTheEnd) {
  for (uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    EditingFixture f(u"First paragraph here\rA second one\rThird\rLast of all\r");
    f.base.binding.GetEditSettings()->mode = kEditModeTabs;
    // The same seed gives the same script on every run, and the remainder is used because the
    // library's distributions may differ between implementations. A failure can so be repeated
    // from the seed and step it prints.
    std::mt19937 random(seed);
    auto pick = [&random](uint32_t n) { return n == 0 ? 0u : static_cast<uint32_t>(random() % n); };
    for (int step = 0; step < 120; ++step) {
      uint32_t start = 0, length = 0;
      f.model->GetStoryRange(0, &start, &length);
      // a is below the story's length, so it is at most the position of the last mark. b lies up
      // to seven characters further and may equal a, which turns a range into a caret.
      const uint32_t a = pick(length);
      const uint32_t b = std::min(length, a + pick(8));
      QRESULT result = kOk;
      switch (pick(9)) {
        case 0: case 1: case 2:
          // Half the time typing goes on where the last edit left the caret.
          if (pick(2)) result = f.model->Select(0, {{a, a}});
          if (result == kOk) result = f.model->TypeText(std::u16string(1, u'a' + pick(26)));
          break;
        case 3:
          result = f.model->Select(0, {{a, a}});
          if (result == kOk) result = f.model->TypeText(u"\r");
          break;
        case 4:
          result = f.model->Select(0, {{a, a}});
          if (result == kOk) result = f.model->TypeText(u"", pick(2) ? uint32_t(kInsertDeleteForward) : 0u);
          break;
        case 5:
          result = f.model->Select(0, {{a, b}});
          if (result == kOk) result = f.model->TypeText(pick(2) ? u"xyz" : u"");
          break;
        case 6: {
          DCharFormat bold;
          bold.SetSpecified(kCharBold, true);
          bold.bold_ = static_cast<uint8_t>(pick(2));
          result = f.model->Select(0, {{a, b}});
          if (result == kOk) result = f.model->ApplyCharFormatToSelection(bold);
          break;
        }
        case 7:
          result = f.model->Select(0, {{a, b}});
          if (result == kOk) result = pick(2) ? f.model->IncreaseIndent() : f.model->DecreaseIndent();
          break;
        default:
          // The second range starts at least one character after the first one ends, so the two do
          // not touch. Both stop before the story's last mark, and when c lands on that mark the
          // second pair is a caret.
          if (a + 2 < length) {
            const uint32_t c = std::min(length - 1, a + 2 + pick(6));
            result = f.model->Select(0, {{a, a + 1}, {c, std::min(length - 1, c + 1 + pick(3))}});
            if (result == kOk) result = f.model->TypeText(u"");
          }
          break;
      }
      ASSERT_EQ(kOk, result) << "seed " << seed << " step " << step;
      // The level cache's paragraphs end where the text's marks are.
      f.model->GetStoryRange(0, &start, &length);
      const std::u16string text = f.model->StoryText(0);
      ASSERT_EQ(length, text.size());
      uint32_t p_start = 0, p_end = 0;
      const uint32_t probe = pick(length);
      ASSERT_EQ(kOk, f.model->GetParagraphAt(0, probe, &p_start, &p_end, nullptr));
      // The first mark at or after the probe closes the probe's paragraph, and the paragraph's end
      // is one past it.
      const size_t mark = text.find(u'\r', probe);
      if (mark != std::u16string::npos) { ASSERT_EQ(mark + 1, p_end) << "seed " << seed; }
    }
    const EditingSnapshot edited = f.model->Snapshot();
    DWordState* state = f.model->GetWordState();
    // The last step may have left typing open. It is closed before the count is read, so that it
    // is counted as an action.
    ASSERT_EQ(kOk, f.model->EndChangeIfOpen());
    const uint32_t edits = state->GetCurrentEditCount();
    ASSERT_GT(edits, 0u);
    // The guard allows as many undos as there were edits. An undo that failed to lower the count
    // would then end the loop and fail the check below, instead of running forever.
    for (uint32_t guard = 0; state->GetCurrentEditCount() != 0 && guard < edits; ++guard) {
      ASSERT_EQ(kOk, f.model->Undo());
    }
    EXPECT_EQ(0u, state->GetCurrentEditCount());
    EXPECT_TRUE(f.model->Snapshot() == f.original) << "seed " << seed;
    for (uint32_t guard = 0; state->GetCurrentEditCount() < edits && guard < edits; ++guard) {
      ASSERT_EQ(kOk, f.model->Redo());
    }
    EXPECT_EQ(edits, state->GetCurrentEditCount());
    EXPECT_TRUE(f.model->Snapshot() == edited) << "seed " << seed;
  }
}

}  // namespace
}  // namespace testsupport
}  // namespace word
