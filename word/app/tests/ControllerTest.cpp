// The document controller without a document: every forward that needs the model or the view
// refuses with 0x7370A02 and changes nothing; a rectangle without area is refused too.
#include <gtest/gtest.h>

#include "common/VString.h"
#include "word/app/DDocumentController.h"

namespace {

using quillset::DDocumentController;

// Calls a freshly built controller, with no document opened, through its public methods and
// compares each result code. Queries, edits, window commands and caret moves must give 0x07370A02,
// whether their arguments are valid or null. Output variables are shared between the calls, and
// some are checked afterwards to show that a refusal wrote nothing. The last part covers the calls
// that succeed without a document and the bounds check, which depends on the rectangle alone.
TEST(Controller, ForwardsWithoutADocumentAreRefused) {
  DDocumentController c;
  // Starts as true so that the false expected after HasDocument must have been written by a call.
  bool flag = true;
  uint32_t count = 0;
  VString text;
  // The same value as kControllerErrMissingArgument in QuillsetErrors.h.
  constexpr QRESULT kMissing = 0x07370A02;
  EXPECT_EQ(c.IsSplit(&flag), kMissing);
  EXPECT_EQ(c.IsFootnoteWindowOpen(&flag), kMissing);
  EXPECT_EQ(c.IsEndnoteWindowOpen(&flag), kMissing);
  EXPECT_EQ(c.IsCommentWindowOpen(&flag), kMissing);
  EXPECT_EQ(c.IsTextBoxWindowOpen(&flag), kMissing);
  EXPECT_EQ(c.HasFootnotes(&flag), kMissing);
  EXPECT_EQ(c.HasEndnotes(&flag), kMissing);
  EXPECT_EQ(c.HasComments(&flag), kMissing);
  EXPECT_EQ(c.IsActionAvailable(0, &flag), kMissing);
  EXPECT_EQ(c.GetFontCount(&count), kMissing);
  EXPECT_EQ(c.GetBookmarkCount(&count), kMissing);
  // Null would be a bad argument in any case, so this result does not show which of the two checks
  // refused.
  EXPECT_EQ(c.GetWordCount(nullptr), kMissing);
  EXPECT_EQ(c.Undo(), kMissing);
  EXPECT_EQ(c.Redo(), kMissing);
  DGrowPairArray files;
  EXPECT_EQ(c.CopySelection(&files), kMissing);
  EXPECT_EQ(c.CutSelection(&files), kMissing);
  EXPECT_EQ(c.Paste(DPair{0, 0}), kMissing);
  // The menus' and dialogs' forwards.
  VString other;
  uint32_t status = 0, valid = 0, exists = 0;
  // Both pointers start as null and are checked after the table of calls, so a refused call that
  // stored an object would show up.
  word::IListFormat* list = nullptr;
  word::DListManagerBase* manager = nullptr;
  // The calls run here, in the order written, while the array is initialized; the loop below only
  // compares the stored results.
  const QRESULT forwards[] = {
      c.GetSelectionCharFormat(nullptr), c.GetSelectionParaFormat(nullptr), c.CreateListManager(&manager),
      c.GetSelectionList(&list, nullptr, &flag), c.GetFontName(0, &text), c.GetBookmarkName(0, &text, nullptr),
      c.CheckBookmarkName(text, &valid, &exists), c.GetLinkAtSelection(&text, &other, nullptr),
      c.GetFindTextFromSelection(&text), c.Find(text, 0, nullptr, &status), c.EndReplace(), c.DeleteTableRows(),
      c.DeleteTable(), c.ApplyCharFormat(nullptr), c.ApplyParaFormat(nullptr), c.ApplyList(nullptr, nullptr, 0), c.CanContinueList(nullptr, nullptr, &flag),
      c.IncreaseIndent(), c.DecreaseIndent(), c.AddBookmark(text), c.RenameBookmark(0, text), c.DeleteBookmark(0),
      c.SetLinkAtSelection(text, other), c.RemoveLinkAtSelection(),
      c.ReplaceNext(text, other, 0, nullptr, &status), c.ReplaceAll(text, other, 0, nullptr, &count, &status),
      c.SplitWindow(), c.InsertTable(2, 2), c.InsertTableRow(1), c.CloseSplitPanes(), c.ActivateNextWindow(),
  };
  // The element count comes from the array, so a call added there is checked too. The index in the
  // message names the failing call, counted from 0: 5 is GetBookmarkName.
  for (size_t i = 0; i < sizeof(forwards) / sizeof(forwards[0]); ++i) EXPECT_EQ(forwards[i], kMissing) << i;
  word::DImeComposition* composition = nullptr;
  EXPECT_EQ(c.GetImeComposition(&composition), kMissing);
  EXPECT_EQ(composition, nullptr);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(manager, nullptr);
  EXPECT_EQ(c.OpenFootnoteWindow(), kMissing);
  EXPECT_EQ(c.OpenEndnoteWindow(), kMissing);
  EXPECT_EQ(c.OpenCommentWindow(), kMissing);
  EXPECT_EQ(c.GoToBookmark(0), kMissing);
  EXPECT_EQ(c.Scroll(1, false), kMissing);
  EXPECT_EQ(c.MoveCaret(3, 0), kMissing);
  EXPECT_EQ(c.MoveCaretVertical(1, 0), kMissing);
  EXPECT_EQ(c.HasCaret(&flag, 0), kMissing);
  EXPECT_EQ(c.ActivateAtCaret(&flag), kMissing);
  EXPECT_EQ(c.Refresh(), kMissing);
  EXPECT_EQ(c.CloseOtherWindows(), kMissing);
  EXPECT_EQ(c.InsertText(&text), kMissing);
  EXPECT_EQ(c.Save(nullptr), kMissing);
  EXPECT_EQ(c.Open(nullptr, 0, nullptr, 0), kMissing);
  // Without a view a paint has nothing to draw; a modified flag is not asked for.
  EXPECT_EQ(c.Redraw(nullptr), kOk);
  EXPECT_EQ(c.IsModified(nullptr), kOk);
  // Reports through its argument alone, so the test looks at the flag and not at a result code.
  c.HasDocument(&flag);
  EXPECT_FALSE(flag);
  // The rectangle is valid here, so the refusal comes from the null second argument.
  EXPECT_EQ(c.Init(QRect{0, 0, 10, 10}, nullptr), kMissing);
  // Zero width and, on the next line, negative height are both refused. The 10 by 10 rectangle
  // after them is accepted with no document present, which shows that the refusals come from the
  // missing area.
  EXPECT_EQ(c.SetBounds(QRect{0, 0, 0, 10}), kMissing);
  EXPECT_EQ(c.SetBounds(QRect{0, 0, 10, -1}), kMissing);
  EXPECT_EQ(c.SetBounds(QRect{0, 0, 10, 10}), kOk);
}

}  // namespace
