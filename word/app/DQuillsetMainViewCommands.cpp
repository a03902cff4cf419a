// The main window's commands: every menu and soft-key command turned into a controller call,
// a dialog or one of the window's own operations; the main menu prepared as it opens; the
// find, replace and hyperlink flows.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "frame/FileAssociations.h"
#include "frame/FrameDialogs.h"
#include "frame/OpenFileDialog.h"
#include "frame/ResourceModule.h"
#include "frame/Sending.h"
#include "frame/Settings.h"
#include "word/app/DBookmarkListDialog.h"
#include "word/app/DBulletsNumberingDialog.h"
#include "word/app/DDocumentController.h"
#include "word/app/DFindReplaceDialog.h"
#include "word/app/DFontDialog.h"
#include "word/app/DHyperlinkDialog.h"
#include "word/app/DInsertTableDialog.h"
#include "word/app/DParagraphDialog.h"
#include "word/app/DQuillsetMainView.h"
#include "word/app/DWinCanvasManager.h"
#include "word/app/DWordCountDialog.h"
#include "word/app/DWordDialog.h"
#include "word/app/QuillsetMenus.h"

namespace quillset {

namespace {

constexpr UINT kFindMenuBar = 488;
// Private message that the exit command posts to the window instead of closing it inside the
// command handler.
constexpr UINT kExitMessage = 1023;
// Size of the open dialog's path buffer in characters, the terminating zero included; the same
// value is passed with the buffer as its capacity.
constexpr uint32_t kPathCharacters = 260;

// Match case is bit 0, whole words bit 1: replacing honours both as finding does.
uint32_t FindOptions(uint8_t first, uint8_t second) { return (first ? 1u : 0u) + (second ? 2u : 0u); }

// The menu's questions, answered by the controller.
class DControllerMenuQueries final : public IMenuQueries {
 public:
  // Borrows the controller and doesn't check it for null, so it may be built only once a document
  // is known to be open.
  explicit DControllerMenuQueries(DDocumentController* controller) : controller_(controller) {}
  QRESULT IsActionAvailable(uint32_t kind, bool* available) override {
    return controller_->IsActionAvailable(kind, available);
  }
  // Story 1 stands for footnotes and 4 for endnotes; every other value falls through to comments,
  // so a new kind of story needs its own test here. IsStoryWindowOpen uses the same numbers.
  QRESULT HasStoryText(uint32_t story, bool* flag) override {
    if (story == 1) return controller_->HasFootnotes(flag);
    if (story == 4) return controller_->HasEndnotes(flag);
    return controller_->HasComments(flag);
  }
  QRESULT IsStoryWindowOpen(uint32_t story, bool* flag) override {
    if (story == 1) return controller_->IsFootnoteWindowOpen(flag);
    if (story == 4) return controller_->IsEndnoteWindowOpen(flag);
    return controller_->IsCommentWindowOpen(flag);
  }
  QRESULT IsTextBoxWindowOpen(bool* flag) override { return controller_->IsTextBoxWindowOpen(flag); }
  QRESULT IsSplit(bool* flag) override { return controller_->IsSplit(flag); }
  QRESULT GetBookmarkCount(uint32_t* count) override { return controller_->GetBookmarkCount(count); }
  QRESULT GetBookmarkName(uint32_t index, VString* name, uint32_t* flags) override {
    return controller_->GetBookmarkName(index, name, flags);
  }

 private:
  DDocumentController* controller_;
};

}  // namespace

// With force_off false this flips the mode; with true it ends in off whatever the mode was. The
// switch-on path returns early, so the selection handling below belongs to switching off, and it
// also runs when the mode was already off and force_off is set, as after a dialog closed with OK.
void DQuillsetMainView::ToggleSelectMode(bool force_off) {
  if (!select_mode_ && !force_off) {
    select_mode_ = true;
    return;
  }
  select_mode_ = false;
  bool selected = false;
  // The availability of copying serves as the test for a selection; without one, neither the
  // scroll nor the repaint takes place.
  if (IsDocumentOpen() && controller_->IsActionAvailable(kActionCopy, &selected) == kOk && selected) {
    controller_->Scroll(2, 0);
    Refresh(false);
  }
}

// Answers through shown, which is false without a controller, a file or a held document. A split
// counts as a pane here, just like the comment, footnote, endnote and text box windows.
void DQuillsetMainView::IsPaneShown(bool* shown) {
  *shown = false;
  bool held = false;
  if (controller_ == nullptr || document_file_ == nullptr) return;
  controller_->HasDocument(&held);
  if (!held) return;
  using Query = QRESULT (DDocumentController::*)(bool*);
  // The queries share one signature, so they can be walked as member pointers; a further kind of
  // pane needs only another entry. The first yes ends the walk, and a query that fails counts as
  // no.
  for (Query query : {&DDocumentController::IsCommentWindowOpen, &DDocumentController::IsFootnoteWindowOpen,
                      &DDocumentController::IsEndnoteWindowOpen, &DDocumentController::IsTextBoxWindowOpen,
                      &DDocumentController::IsSplit}) {
    bool flag = false;
    if ((controller_->*query)(&flag) == kOk && flag) {
      *shown = true;
      return;
    }
  }
}

// Does nothing if there is no menu bar to replace or the find bar is already up, so repeated
// searches from the dialog don't rebuild it.
void DQuillsetMainView::ShowFindMenuBar() {
  if (menu_bar_ == nullptr || find_bar_shown_) return;
  DestroyWindow(menu_bar_);
  menu_bar_ = nullptr;
  // The flag takes the outcome of the creation, not the intent: kCmdFindDone brings the main bar
  // back only while it is set.
  find_bar_shown_ = CreateMenuBar(kFindMenuBar);
}

// Shared by FindNext and ReplaceNext: runs the given search, and when it stops without a match,
// asks whether to go on and runs the same callback again. The callback must therefore be
// repeatable, and it reports through state why it stopped, apart from the error code it returns.
QRESULT DQuillsetMainView::SearchOn(const std::function<QRESULT(uint32_t* state)>& search) {
  uint32_t state = word::kFindFound;
  BeginBusy();
  QRESULT result = search(&state);
  // The busy state ends before the loop below, so a question is never put to the user while it is
  // on; each repeated search opens and closes its own.
  EndBusy();
  // A search that went on after the question may stop once more (the end, then the start).
  for (int asked = 0; result == kOk && state != word::kFindFound && asked < 3; ++asked) {
    bool again = false;
    if (state == word::kFindNotInRange || state == word::kFindNotToEnd) {
      // Both stops share 1030 but differ in the other text: 1029 when the search left its range,
      // 1035 when it did not run to the end. Any answer but yes ends the search.
      again = Ask(1030, state == word::kFindNotInRange ? 1029 : 1035, MB_YESNO | MB_ICONQUESTION) == IDYES;
    } else if (state == word::kFindNotAnywhere) {
      Ask(1032, 1031, MB_ICONINFORMATION);
    }
    if (!again) {
      // Reached on a refusal, and also after the notice that nothing was found, since that leaves
      // again false. The document is tested anew because the check made by the caller dates from
      // before the question.
      if (IsDocumentOpen()) result = controller_->EndReplace();
      ShowMainMenuBar();
      break;
    }
    // Reset before each round, so that the reason for the previous stop can't be taken for the
    // outcome of the new search. With three rounds allowed here, the callback runs at most four
    // times per command.
    state = word::kFindFound;
    BeginBusy();
    result = search(&state);
    EndBusy();
  }
  return result;
}

// Repeats the search with the text and options kept in the window's fields, so it works without
// the dialog. An empty search text or no open document is not an error: it returns kOk and nothing
// happens.
QRESULT DQuillsetMainView::FindNext(HWND) {
  if (find_text_.GetLength() == 0 || !IsDocumentOpen()) return kOk;
  const uint32_t options = FindOptions(find_option1_, find_option2_);
  // Capturing options by reference is fine because SearchOn calls the lambda before it returns and
  // doesn't keep it.
  return SearchOn([&](uint32_t* state) { return controller_->Find(find_text_, options, nullptr, state); });
}

// Has the guards of FindNext plus the read-only one, which is needed here because the command can
// arrive without passing through the dialog that disables replacing.
QRESULT DQuillsetMainView::ReplaceNext(HWND) {
  if (read_only_ || find_text_.GetLength() == 0 || !IsDocumentOpen()) return kOk;
  const uint32_t options = FindOptions(find_option1_, find_option2_);
  return SearchOn([&](uint32_t* state) {
    return controller_->ReplaceNext(find_text_, replace_text_, options, nullptr, state);
  });
}

// Shows nothing if either string fails to load. Both pointers start as null, so the two frees at
// the end hold for each mix of loaded and missing strings.
void DQuillsetMainView::ShowReplaceCount(uint32_t count) {
  WCHAR* format = nullptr;
  WCHAR* title = nullptr;
  if (LoadStringAlloc(resources_, 1033, &format) == kOk && LoadStringAlloc(resources_, 1034, &title) == kOk) {
    std::u16string text(format);
    // The number is put in by text replacement, not by a printf call, so a resource string without
    // %d is shown as it stands. With a count of 12, "a %d b" becomes "a 12 b"; only the first %d
    // is replaced.
    const size_t at = text.find(u"%d");
    if (at != std::u16string::npos) {
      const std::string number = std::to_string(count);
      // Decimal digits are plain ASCII, so widening them one by one to UTF-16 gives the right
      // characters.
      text.replace(at, 2, std::u16string(number.begin(), number.end()));
    }
    ShowBusyCursor(false);
    MessageBoxW(main_window_, text.c_str(), title, MB_ICONINFORMATION);
    ShowBusyCursor(true);
  }
  std::free(format);
  std::free(title);
}

// Repeats the controller's replace pass until it reports neither of the two early stops, adding up
// the counts. If the first pass replaces 3 in the selection and stops at its edge, and the user
// agrees to a second that replaces 4, the count shown is 7.
QRESULT DQuillsetMainView::ReplaceAll(HWND) {
  if (read_only_ || find_text_.GetLength() == 0 || !IsDocumentOpen()) return kOk;
  const uint32_t options = FindOptions(find_option1_, find_option2_);
  uint32_t total = 0;
  uint32_t count = 0;
  // Starts as a state that doesn't continue the loop, so a pass that leaves it unwritten ends the
  // work instead of repeating it.
  uint32_t state = word::kFindNotAnywhere;
  BeginBusy();
  QRESULT result = controller_->ReplaceAll(find_text_, replace_text_, options, nullptr, &count, &state);
  EndBusy();
  total += count;
  while (result == kOk && (state == word::kFindNotInRange || state == word::kFindNotToEnd)) {
    // Replace all goes on from the document's start by itself: it replaces every match, also
    // those before where it began (a selected match, as the find bar leaves it).  Only a
    // selected range it was kept to asks before it goes beyond.
    if (state == word::kFindNotInRange &&
        Ask(1030, 1029, MB_YESNO | MB_ICONQUESTION) != IDYES) {
      // A refusal keeps what was already replaced: the replace is ended, and the total so far is
      // reported, even when it is 0.
      if (IsDocumentOpen()) result = controller_->EndReplace();
      ShowReplaceCount(total);
      ShowMainMenuBar();
      return result;
    }
    // Cleared with the state before each pass, so that an old count can't be added to the total
    // twice.
    count = 0;
    state = word::kFindNotAnywhere;
    BeginBusy();
    result = controller_->ReplaceAll(find_text_, replace_text_, options, nullptr, &count, &state);
    EndBusy();
    total += count;
  }
  // A failure skips both the report and EndReplace; only the main menu bar is brought back, and
  // the error goes to the caller.
  if (result == kOk) {
    if (total != 0) {
      ShowReplaceCount(total);
    } else {
      Ask(1032, 1031, MB_ICONINFORMATION);
    }
    if (IsDocumentOpen()) result = controller_->EndReplace();
  }
  ShowMainMenuBar();
  return result;
}

// Called by OnCommand without its open test, so it checks the controller, the file and the held
// document itself. Reads the link at the selection, lets the dialog edit the local copies, and
// writes to the document only according to the answer.
QRESULT DQuillsetMainView::EditHyperlink(HWND window) {
  bool held = false;
  if (controller_ == nullptr || document_file_ == nullptr) return kOk;
  controller_->HasDocument(&held);
  if (!held) return kOk;
  VString address;
  VString shown;
  uint32_t flags = 0;
  QRESULT result = controller_->GetLinkAtSelection(&address, &shown, &flags);
  if (result != kOk) return result;
  // The controller can refuse a link for this selection; that is answered with a beep and kOk, not
  // with an error.
  if ((flags & kLinkRefused) != 0) {
    BeepRefused();
    return kOk;
  }
  INT_PTR answer = 0;
  {
    DHyperlinkDialog dialog;
    // The dialog works on the addresses of these locals, so they must outlive it, and an error it
    // writes into result blocks both changes below.
    dialog.Init(controller_, resources_, &result, &address, &shown, &flags);
    answer = RunModuleDialog(resources_, 133, window, DHyperlinkDialog::StaticDialogProc);
  }
  // OK and remove exclude each other, being two values of one answer. Any other answer leaves the
  // document as it was, though the window is still repainted.
  if (result == kOk && answer == IDOK) result = controller_->SetLinkAtSelection(address, shown);
  if (result == kOk && answer == kRemoveLinkCommand) result = controller_->RemoveLinkAtSelection();
  Refresh(false);
  return result;
}

// The dialog edits the window's own search fields, which is why FindNext and ReplaceNext can go on
// with them after it has closed.
QRESULT DQuillsetMainView::RunFindReplaceDialog(HWND window) {
  QRESULT result = kOk;
  INT_PTR answer = 0;
  {
    DFindReplaceDialog dialog;
    dialog.SetReplaceDisabled(read_only_ ? 1 : 0);
    dialog.Init(controller_, resources_, &result, &find_text_, &replace_text_, &find_option1_,
                &find_option2_);
    answer = RunModuleDialog(resources_, 107, window, DFindReplaceDialog::StaticDialogProc);
  }
  if (result == kOk && answer == kReplaceAllCommand) result = ReplaceAll(window);
  // Find and replace both start with a plain search: the first match is only found, and replacing
  // it is left to the replace command that comes later.
  if (result == kOk && (answer == kFindCommand || answer == kReplaceCommand)) {
    ShowFindMenuBar();
    result = FindNext(window);
  }
  Refresh(false);
  return result;
}

// The dialogs that a document command opens; each writes its error into the result.
QRESULT DQuillsetMainView::RunDialogCommand(HWND window, UINT command) {
  // Stays kOk unless the dialog writes an error through the pointer it is given; the word count
  // dialog gets none. The controller is used unchecked, so the caller must have made sure that a
  // document is open.
  QRESULT result = kOk;
  switch (command) {
    case kCmdFont: {
      DFontDialog dialog;
      dialog.Init(controller_, resources_, &result);
      if (RunModuleDialog(resources_, 119, window, DFontDialog::StaticDialogProc) == IDOK) {
        // OK ends select mode, and with it the selection handling in ToggleSelectMode runs;
        // leaving the dialog any other way keeps the mode.
        ToggleSelectMode(true);
      }
      break;
    }
    case kCmdParagraph: {
      DParagraphDialog dialog;
      dialog.Init(controller_, resources_, &result);
      if (RunModuleDialog(resources_, 124, window, DParagraphDialog::StaticDialogProc) == IDOK) {
        ToggleSelectMode(true);
      }
      break;
    }
    case kCmdBullets: {
      DBulletsNumberingDialog dialog;
      const INT_PTR answer = dialog.Run(controller_, window, resources_, &result);
      dialog.ReleaseSlot();
      if (answer == IDOK) ToggleSelectMode(true);
      break;
    }
    case kCmdWordCount: {
      DWordCountDialog dialog;
      dialog.Init(controller_, resources_);
      RunModuleDialog(resources_, 125, window, DWordCountDialog::StaticDialogProc);
      break;
    }
    case kCmdInsertTable: {
      bool available = false;
      result = controller_->IsActionAvailable(kActionInsertTable, &available);
      // Where no table can be inserted, the dialog isn't opened and the command ends quietly with
      // kOk.
      if (result != kOk || !available) break;
      DInsertTableDialog dialog;
      dialog.Init(controller_, resources_, instance_, &result);
      RunModuleDialog(resources_, 126, window, DInsertTableDialog::StaticDialogProc);
      break;
    }
    case kCmdBookmark: {
      DBookmarkNameDialog dialog;
      dialog.Init(controller_, resources_, &result, kBookmarkAdd, nullptr);
      RunModuleDialog(resources_, 1030, window, DBookmarkNameDialog::StaticDialogProc);
      break;
    }
    case kCmdBookmarks: {
      DBookmarkListDialog dialog;
      dialog.Init(controller_, resources_, &result);
      RunModuleDialog(resources_, 1031, window, DBookmarkListDialog::StaticDialogProc);
      break;
    }
    default:
      break;
  }
  Refresh(false);
  return result;
}

// Doesn't open the chosen file itself: it closes the current document, leaves the path in the
// registry and posts a message for the window to pick up later.
QRESULT DQuillsetMainView::OpenWithDialog(HWND window) {
  WCHAR path[kPathCharacters] = {};
  open_dialog_up_ = true;
  // The filter is a list of zero-separated pairs of label and patterns, closed by an empty string;
  // hence the zeros inside the literal.
  const int chosen = RunOpenFileDialog(resources_, window, kQuillsetKey,
                                       u"Word Files\0*.doc;*.docx;*.txt\0\0", path, kPathCharacters);
  open_dialog_up_ = false;
  if (chosen == 0) return kOk;
  bool cancelled = false;
  QRESULT result = CloseDocument(&cancelled, false);
  Refresh(true);
  // If the user cancels the closing, the chosen path is dropped before it reaches the registry,
  // and the current document stays.
  if (result != kOk || cancelled) return result;
  // Must come before the message is posted, since the message carries no path of its own.
  WriteRegistryText(HKEY_CURRENT_USER, kQuillsetKey, u"FileToOpen", path, true);
  // Windows gives the same number for the same string throughout a session, so registering it once
  // and keeping it in a static is enough.
  static const UINT kOpenFileMessage = RegisterWindowMessageW(u"kWinMsgOpenFile");
  PostMessageW(window, kOpenFileMessage, 0, 0);
  return kOk;
}

// Bookmark and zoom commands are ranges of identifiers and are settled first; the switch handles
// the single ones. Cases that break share the repaint at the end, while those that return either
// repaint themselves or need none.
QRESULT DQuillsetMainView::OnCommand(HWND window, WPARAM wparam, LPARAM, bool* handled) {
  const UINT command = static_cast<UINT>(wparam & 0xFFFF);
  // A snapshot from before the command runs. Cases whose call may change this, such as copy, cut
  // and paste, ask IsDocumentOpen again afterwards.
  const bool open = IsDocumentOpen();
  bool held = false;
  if (controller_ != nullptr && document_file_ != nullptr) controller_->HasDocument(&held);
  auto available = [&](uint32_t kind) {
    // A query that fails counts as unavailable, so the command is skipped without an error. The
    // controller isn't checked, hence the open test in front of each use.
    bool flag = false;
    return controller_->IsActionAvailable(kind, &flag) == kOk && flag;
  };
  // A busy controller call.
  auto busy = [&](auto call) {
    BeginBusy();
    QRESULT done = call();
    EndBusy();
    return done;
  };
  *handled = true;
  QRESULT result = kOk;
  bool refresh = true;
  bool erase = false;
  if (command >= kCmdFirstBookmark && command <= kCmdLastBookmark) {
    uint32_t count = 0;
    // The identifier's offset is the bookmark's zero-based index: offset 2 needs a count of at
    // least 3. The count is read afresh, so an identifier beyond the present bookmarks does
    // nothing.
    if (held && controller_->GetBookmarkCount(&count) == kOk && command - kCmdFirstBookmark < count) {
      result = busy([&] { return controller_->GoToBookmark(command - kCmdFirstBookmark); });
    } else {
      refresh = false;
    }
    if (refresh) Refresh(false);
    return result;
  }
  if (command >= kCmdFirstZoom && command < kCmdFirstZoom + zoom_level_count_) {
    *handled = false;
    if (!held) return kOk;
    // Within range by the test above, which limits the offset to zoom_level_count_;
    // OnInitMenuPopup later hands this index to the menu.
    zoom_index_ = command - kCmdFirstZoom;
    SetZoom(zoom_levels_[zoom_index_]);
    // The controller lays the document out at the new zoom before the window is repainted with
    // erasing.
    result = controller_->Refresh();
    Refresh(true);
    return result;
  }
  switch (command) {
    case kCmdOpen:
      return OpenWithDialog(window);
    case kCmdClose: {
      bool cancelled = false;
      result = CloseDocument(&cancelled, false);
      // A cancelled close must leave the window standing, as the document is still in it.
      if (!cancelled) DestroyWindow(window);
      return result;
    }
    case kCmdScrollMode:
      if (open) SetScrollMode(!scroll_mode_);
      break;
    case kCmdSave:
      if (open) result = Save(nullptr);
      break;
    case kCmdSaveAs: {
      if (!open) return kOk;
      bool cancelled = false;
      result = SaveAs(new_document_, &cancelled);
      if (result == kOk && !cancelled) Refresh(false);
      return result;
    }
    case kCmdSelectMode:
      if (open) ToggleSelectMode(false);
      break;
    case kCmdAbout:
      RunAboutDialog(resources_, window, u"Quillset\u2122");
      break;
    case kCmdFont:
    case kCmdParagraph:
    case kCmdBullets:
    case kCmdWordCount:
    case kCmdBookmark:
    case kCmdBookmarks:
      // Returns directly because RunDialogCommand does its own repaint.
      return open ? RunDialogCommand(window, command) : kOk;
    case kCmdInsertTable:
      return open ? RunDialogCommand(window, command) : kOk;
    case kCmdCopy:
    case kCmdCut:
      if (open) result = CopyOrCut(command == kCmdCopy);
      if (result != kOk || !IsDocumentOpen()) refresh = false;
      break;
    case kCmdPaste:
      if (open) result = Paste();
      if (result != kOk || !IsDocumentOpen()) refresh = false;
      break;
    case kCmdSendMail:
      if (open) result = SendByMail();
      break;
    case kCmdSendBluetooth:
      if (open) result = SendByBluetooth();
      break;
    case kCmdSendZipped:
      if (open) result = SendZippedByMail();
      break;
    case kCmdDeleteRows:
      if (open && available(kActionInTable)) result = busy([&] { return controller_->DeleteTableRows(); });
      break;
    case kCmdRowAbove:
    case kCmdRowBelow:
      if (open && available(kActionInTable)) {
        const uint32_t below = command == kCmdRowBelow ? 1 : 0;
        result = busy([&] { return controller_->InsertTableRow(below); });
      }
      break;
    case kCmdDeleteTable:
      if (open && available(kActionInTable)) result = busy([&] { return controller_->DeleteTable(); });
      break;
    case kCmdNew:
      result = NewDocument();
      break;
    case kCmdComments:
    case kCmdFootnotes:
    case kCmdEndnotes: {
      if (!open) break;
      bool has_text = false;
      if (command == kCmdComments) result = controller_->HasComments(&has_text);
      if (command == kCmdFootnotes) result = controller_->HasFootnotes(&has_text);
      if (command == kCmdEndnotes) result = controller_->HasEndnotes(&has_text);
      // The window is opened only for a story that has text; otherwise the command passes without
      // a message.
      if (result == kOk && has_text) {
        if (command == kCmdComments) result = controller_->OpenCommentWindow();
        if (command == kCmdFootnotes) result = controller_->OpenFootnoteWindow();
        if (command == kCmdEndnotes) result = controller_->OpenEndnoteWindow();
      }
      break;
    }
    case kCmdPageBreak:
      if (open && available(kActionPageBreak)) result = controller_->InsertPageBreak();
      break;
    case kCmdHyperlink:
      return EditHyperlink(window);
    case kCmdClosePanes: {
      if (!held) break;
      bool shown = false;
      IsPaneShown(&shown);
      bool split = false;
      if (shown) {
        result = controller_->CloseOtherWindows();
      } else if (controller_->IsSplit(&split) == kOk && split) {
        result = controller_->CloseSplitPanes();
      }
      break;
    }
    case kCmdNextPane: {
      bool shown = false;
      IsPaneShown(&shown);
      if (shown && open) result = controller_->ActivateNextWindow();
      break;
    }
    case kCmdSplit: {
      // Starts as true so that only a successful query answering no leads to a split.
      bool split = true;
      if (open && controller_->IsSplit(&split) == kOk && !split) result = controller_->SplitWindow();
      break;
    }
    case kCmdUndo:
      if (open && available(kActionUndo)) result = busy([&] { return controller_->Undo(); });
      break;
    case kCmdRedo:
      if (open && available(kActionRedo)) result = busy([&] { return controller_->Redo(); });
      break;
    case kCmdSelectAll:
      if (open) result = controller_->SelectAll();
      break;
    case kCmdIndent:
    case kCmdOutdent:
      if (!open) break;
      result = command == kCmdIndent ? controller_->IncreaseIndent() : controller_->DecreaseIndent();
      // The new indent needs a fresh layout, and the repaint then erases the background.
      if (result == kOk) result = controller_->Refresh();
      erase = true;
      break;
    case kCmdGoStart:
    case kCmdGoEnd:
      if (open) {
        const int32_t kind = command == kCmdGoStart ? 4 : 5;
        result = busy([&] { return controller_->Scroll(kind, 2u); });
      }
      break;
    case kCmdFindNext:
    case kCmdFindNextBar:
      if (open) result = FindNext(window);
      break;
    case kCmdReplaceNext:
      if (held) result = ReplaceNext(window);
      break;
    case kCmdReplaceAll:
      if (open) result = ReplaceAll(window);
      break;
    case kCmdFindDone:
      if (find_bar_shown_) ShowMainMenuBar();
      return kOk;
    case kCmdFindReplace:
      return open ? RunFindReplaceDialog(window) : kOk;
    case kCmdCompressTables:
      if (!open) break;
      compress_tables_ = !compress_tables_;
      // The canvases must know the new setting before the refresh below lays the document out with
      // it.
      if (canvases_ != nullptr) canvases_->SetCompressTables(compress_tables_);
      result = controller_->Refresh();
      break;
    case kCmdFileTypes:
      RunFileHandlerOptionsDialog(resources_, window);
      return kOk;
    case kCmdExit:
      // Posted, so the window handles it only after this command has returned.
      PostMessageW(window, kExitMessage, 0, 0);
      return kOk;
    default:
      *handled = false;
      return kOk;
  }
  if (refresh) Refresh(erase);
  return result;
}

// Prepares the main menu each time it opens, from the window's fields and the controller's
// answers. A popup whose low word isn't kCmdMenuButton is left alone, with handled untouched.
QRESULT DQuillsetMainView::OnInitMenuPopup(HMENU menu, LPARAM lparam, bool* handled) {
  if ((static_cast<DWORD>(lparam) & 0xFFFF) != kCmdMenuButton) return kOk;
  // Done before the document test, so it also happens when the menu opens with no document.
  EndCompositionForMenu();
  *handled = true;
  if (!IsDocumentOpen()) return kOk;
  uint8_t bluetooth = 0;
  // Called with neither window nor file, just for the flag it fills, which tells the menu about
  // Bluetooth.
  SendFileByBluetooth(nullptr, nullptr, &bluetooth);
  DMenuState state;
  state.resources = resources_;
  state.read_only = read_only_;
  state.select_mode = select_mode_;
  state.scroll_mode = scroll_mode_;
  state.bluetooth = bluetooth != 0;
  state.compress_tables = compress_tables_;
  state.document_kind = document_kind_;
  state.zoom_levels = zoom_levels_;
  state.zoom_count = zoom_level_count_;
  state.zoom_index = static_cast<uint16_t>(zoom_index_);
  // Lives on the stack, so PrepareMainMenu may use it only during the call.
  DControllerMenuQueries queries(controller_);
  return PrepareMainMenu(menu, state, &queries);
}

}  // namespace quillset
