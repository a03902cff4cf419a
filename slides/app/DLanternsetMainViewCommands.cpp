// The main window's menu and soft-key commands, the main menu brought up to date as it opens
// (grayed items, the zoom list and the slide list), and slide titles made into menu texts.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/FileAssociations.h"
#include "frame/FrameDialogs.h"
#include "frame/ResourceModule.h"
#include "frame/Sending.h"
#include "frame/ZoomList.h"
#include "host/Host.h"
#include "slides/app/DImeComposition.h"
#include "slides/app/DLanternsetMainView.h"
#include "slides/app/DPresDocument.h"
#include "slides/app/DPresFindDialog.h"
#include "slides/app/DPresSlideOrderDialog.h"
#include "slides/app/DWinResourceManager.h"
#include "slides/app/LanternsetErrors.h"

namespace slides {

namespace {

// Counted in UTF-16 units and applied to the finished text, so the number in front of a title uses
// up part of it.
constexpr UINT kMenuTextLimit = 259;

// The submenu at a position of the main popup; null when there is none.
HMENU SubmenuAt(HMENU menu, UINT position) {
  // The structure is zeroed and its size set before the query; Windows reads cbSize to know which
  // form of the structure it was given.
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_SUBMENU;
  // TRUE makes the second argument a position instead of a command id. An entry without a submenu
  // leaves hSubMenu null, so callers get null for that case and for a missing entry alike.
  if (!GetMenuItemInfoW(menu, position, TRUE, &info)) return nullptr;
  return info.hSubMenu;
}

// MF_BYCOMMAND also searches the submenus, so the popup's own handle is enough for a command
// nested below it. An id that is not in the menu is ignored, which UpdateMenus relies on once it
// has removed kCmdBeam.
void Enable(HMENU menu, UINT id, bool enabled) {
  EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

}  // namespace

// Turns a title into one line of menu text: a converted copy, cut before its first control
// character. "Intro", a line break and "Part 2" stop the scan at i = 5 and leave "Intro". An empty
// title is replaced by string 30 from the module.
QRESULT SanitizeText(HINSTANCE module, const VString* text, VString* out) {
  if (text == nullptr || module == nullptr || out == nullptr) return generalErrInvalidParameter;
  QRESULT rc = out->Assign(*text);
  // The conversion comes before the length and the characters are read, so both describe the form
  // that is handed back.
  if (rc == kOk) rc = out->ConvertTo(1);
  if (rc != kOk) return rc;
  uint32_t length = out->GetLength();
  if (length == 0) {
    WCHAR* untitled = nullptr;
    rc = LoadStringAlloc(module, 30, &untitled);
    if (rc == kOk) rc = out->SetWideZ(untitled, 1);
    // Freed on the failure path too: untitled starts as null, and free accepts null.
    free(untitled);
    return rc;
  }
  for (uint32_t i = 0; i < length; ++i) {
    if (out->GetCharAt(i) < 32) {
      // The head is built in a string of its own and then assigned, so out is not read and
      // overwritten by the same call.
      VString head;
      rc = head.SetSubstring(*out, 0, i);
      if (rc == kOk) rc = out->Assign(head);
      break;
    }
  }
  return rc;
}

// The slide is the zero-based index given to the controller, while the number is what the user
// reads: slide 0 with number 1 gives "1. Intro". On failure the text is left as the caller passed
// it, because it is cleared after the title has been read and cleaned.
QRESULT NumberedSlideTitle(HINSTANCE module, DPresDocument* controller, uint32_t slide,
                           uint32_t number, bool numbered, std::u16string* text) {
  VString title, clean;
  QRESULT rc = controller->GetSlideTitle(slide, &title);
  if (rc == kOk) rc = SanitizeText(module, &title, &clean);
  if (rc != kOk) return rc;
  text->clear();
  if (numbered) {
    std::string prefix = std::to_string(number) + ". ";
    text->assign(prefix.begin(), prefix.end());
  }
  const WCHAR* wide = clean.GetWide();
  if (wide != nullptr) text->append(wide, clean.GetLength());
  // Cutting after the prefix has been added keeps the number whole and drops the title's tail:
  // "12. " takes 4 units and leaves 255 for the title.
  if (text->size() > kMenuTextLimit) text->resize(kMenuTextLimit);
  return kOk;
}

// Asks the document for its slide count and view mode purely to learn whether it answers.
// kDocErrNoDocument becomes kOk, so commands that need no document still run; another error stops
// the command before it changes anything.
QRESULT DLanternsetMainView::CheckBeforeCommand() {
  if (!IsDocumentOpen()) return kOk;
  int16_t count = 0;
  uint32_t mode = 0;
  QRESULT rc = controller_->GetSlideCount(&count);
  if (rc == kOk) rc = controller_->GetViewMode(&mode);
  return rc == kDocErrNoDocument ? kOk : rc;
}

QRESULT DLanternsetMainView::OnCommand(UINT id, bool* handled) {
  *handled = true;
  QRESULT rc = CheckBeforeCommand();
  if (rc != kOk) return rc;
  const bool open = IsDocumentOpen();
  // Stays 0 without a document, which also makes the range of slide commands below empty.
  int16_t slide_count = 0;
  uint32_t mode = 0;
  if (open) {
    controller_->GetSlideCount(&slide_count);
    controller_->GetViewMode(&mode);
  }
  // Zoom commands carry their list index in the id: with 5 levels they run from kCmdZoomFirst to
  // kCmdZoomFirst + 4. ApplyZoom gets the index here and no mode; OpenFile does the reverse and
  // gives the mode without an index.
  if (id >= kCmdZoomFirst && id < kCmdZoomFirst + zoom_list_.size()) {
    rc = ApplyZoom(id - kCmdZoomFirst, kNotChosen);
    if (rc == kOk && open) rc = controller_->Refresh();
    Repaint();
    return rc;
  }
  // The count is tested for being positive before the cast, since a negative value would become a
  // huge unsigned limit. The ids are those BuildSlideMenu hands out, base plus zero-based slide
  // index.
  if (id >= kCmdSlideFirst && slide_count > 0 &&
      id < kCmdSlideFirst + static_cast<UINT>(slide_count)) {
    rc = controller_->GoToSlide(id - kCmdSlideFirst);
    Repaint();
    return rc;
  }
  // The cases below for these commands use controller_ without testing it, so a new command that
  // needs a document belongs in this table or must test for one itself, as kCmdSaveAs does.
  static const UINT kNeedsDocument[] = {
      kCmdNextSlide, kCmdPreviousSlide, kCmdSendMail, kCmdBeam, kCmdFind, kCmdFindNextMain,
      kCmdIndent, kCmdOutdent, kCmdSlideOrder, kCmdDeleteSlide, kCmdNewSlide, kCmdDuplicateSlide,
      kCmdNewParagraph, kCmdFindNext, kCmdReplace, kCmdReplaceAll, kCmdViewButton, kCmdSendZipped,
      kCmdSave, kCmdCopy, kCmdCut, kCmdPaste, kCmdUndo, kCmdRedo};
  for (UINT needed : kNeedsDocument) {
    // The command counts as handled although nothing happens, because handled was set at the top.
    if (id == needed && !open) return kOk;
  }
  uint32_t slide = 0;
  if (open) controller_->GetCurrentSlide(&slide);
  uint8_t enabled = 0;
  switch (id) {
    case kCmdExit: {
      uint8_t cancelled = 0;
      rc = CloseDocument(&cancelled, false);
      // The window stays when the user cancels the question about changes and also when closing
      // fails.
      if (rc == kOk && !cancelled) DestroyWindow(main_window_);
      return rc;
    }
    case kCmdSelectMode: ToggleSelectMode(0); return kOk;
    case kCmdFullScreen: return ToggleFullScreen();
    case kCmdSlideShow: return StartSlideShow();
    case kCmdNextSlide:
      // Adding to the slide instead of subtracting from the count keeps the unsigned comparison
      // right for a count of 0. On the last of 5 slides, 4 + 1 < 5 is false and the command does
      // nothing.
      if (slide + 1 < static_cast<uint32_t>(slide_count)) rc = controller_->GoToSlide(slide + 1);
      Repaint();
      return rc;
    case kCmdPreviousSlide:
      // The slide is unsigned, so without this test going back from slide 0 would wrap to a huge
      // index.
      if (slide > 0) rc = controller_->GoToSlide(slide - 1);
      Repaint();
      return rc;
    case kCmdSendMail: return SendByMail();
    case kCmdBeam: return SendByBluetooth();
    case kCmdFind:
      rc = RunFind(id);
      if (rc == kOk) rc = UpdateViewButton(true);
      return rc;
    case kCmdFindNextMain:
      if (find_text_.GetLength() > 0) {
        uint8_t found = 0;
        BeginWaitCursor();
        rc = controller_->FindNext(find_text_, &found);
        EndWaitCursor();
        Repaint();
      }
      return rc;
    case kCmdIndent: rc = controller_->Indent(); Repaint(); return rc;
    case kCmdOutdent: rc = controller_->Outdent(); Repaint(); return rc;
    case kCmdSlideOrder: {
      // The dialog's failures and the reorder's result come back in rc.
      DPresSlideOrderDialog dialog(controller_, &rc, resources_);
      dialog.Run(main_window_);
      Repaint();
      return rc;
    }
    case kCmdDeleteSlide:
      // A presentation's last slide cannot be deleted through this command.
      if (slide_count >= 2) {
        // Starts as a value other than IDOK, so a box that leaves it untouched deletes nothing.
        int answer = 0;
        ShowStringMessageBox(resources_, main_window_, 340, 7,
                             MB_OKCANCEL | MB_ICONQUESTION, &answer);
        if (answer == IDOK) rc = controller_->DeleteSlide();
        Repaint();
      }
      return rc;
    case kCmdNewSlide: rc = controller_->InsertNewSlide(); Repaint(); return rc;
    case kCmdDuplicateSlide: rc = controller_->DuplicateSlide(); Repaint(); return rc;
    case kCmdNewParagraph: rc = controller_->InsertParagraphAfter(); Repaint(); return rc;
    case kCmdFindNext:
    case kCmdReplace: {
      // The find bar's commands act on the find dialog's text; without one there is nothing to
      // find (the controller refuses an empty text).
      if (find_text_.GetLength() == 0) return kOk;
      // The slide view's find selects nothing in the model: Replace is grey there.
      if (id == kCmdReplace && mode == kViewModeSlide) return kOk;
      uint8_t found = 0;
      BeginWaitCursor();
      rc = id == kCmdReplace ? controller_->Replace(replace_text_, find_text_, &found)
                             : controller_->FindNext(find_text_, &found);
      EndWaitCursor();
      // A search that finds nothing takes the find bar down; after a hit it stays for the next
      // step.
      if (rc == kOk && !found) ShowMenuBar(0);
      Repaint();
      if (rc == kOk) rc = UpdateViewButton(true);
      return rc;
    }
    case kCmdReplaceAll: {
      if (find_text_.GetLength() == 0) return kOk;
      int16_t count = 0;
      BeginWaitCursor();
      rc = controller_->ReplaceAll(find_text_, replace_text_, &count);
      EndWaitCursor();
      if (rc == kOk) rc = ShowReplaceCount(count);
      ShowMenuBar(0);
      Repaint();
      if (rc == kOk) rc = UpdateViewButton(true);
      return rc;
    }
    case kCmdFindDone:
      // This command is not in the table above, so the controller may not have been built yet. The
      // bar is switched back either way.
      if (controller_ != nullptr) rc = controller_->ClearFind();
      ShowMenuBar(0);
      if (rc == kOk) rc = UpdateViewButton(true);
      return rc;
    case kCmdViewButton: return UpdateViewButton(false);
    case kCmdAbout: RunAboutDialog(resources_, main_window_, u"Lanternset\u00AE"); return kOk;
    case kCmdFileTypes: RunFileHandlerOptionsDialog(resources_, main_window_); return kOk;
    case kCmdSendZipped: return SendZipByMail();
    case kCmdNew: return NewDocument();
    case kCmdOpen: return ChooseFile(main_window_);
    case kCmdSave: {
      uint8_t cancelled = 0;
      rc = SaveCommand(&cancelled);
      // The kept file is explained to the user here, and the result then becomes kOk so that the
      // caller sees no failure.
      if (rc == kSaveKeptFile) {
        ShowStringMessageBox(resources_, main_window_, 661, 679, MB_ICONEXCLAMATION, nullptr);
        rc = kOk;
      }
      return rc;
    }
    case kCmdSaveAs: {
      // Tested here because the command is missing from the table of those that need a document.
      if (!open) return kOk;
      uint8_t cancelled = 0;
      rc = SaveAs(new_document_, &cancelled);
      if (rc == kSaveKeptFile) {
        ShowStringMessageBox(resources_, main_window_, 661, 679, MB_ICONEXCLAMATION, nullptr);
        rc = kOk;
      }
      if (!cancelled) Repaint();
      return rc;
    }
    case kCmdCopy:
      // The state is asked again when the command runs, and a disabled copy ends quietly. The
      // controller first writes the selection to clipboard_file_, which CopyToClipboard then takes
      // as its source.
      rc = controller_->QueryCommandState(kCommandKindCopy, &enabled);
      if (rc == kOk && enabled) {
        rc = controller_->Copy(clipboard_file_);
        if (rc == kOk) rc = CopyToClipboard(clipboard_file_);
      }
      Repaint();
      return rc;
    case kCmdCut:
      rc = controller_->QueryCommandState(kCommandKindCut, &enabled);
      if (rc == kOk && enabled) {
        rc = controller_->Cut(clipboard_file_);
        if (rc == kOk) rc = CopyToClipboard(clipboard_file_);
      }
      Repaint();
      return rc;
    case kCmdPaste:
      // The reverse of copying: the clipboard's content must be in the file before the controller
      // reads it from there.
      rc = PasteFromClipboard(clipboard_file_);
      if (rc == kOk) rc = controller_->Paste(clipboard_file_);
      Repaint();
      return rc;
    case kCmdUndo:
    case kCmdRedo:
      BeginWaitCursor();
      rc = id == kCmdUndo ? controller_->Undo() : controller_->Redo();
      EndWaitCursor();
      Repaint();
      return rc;
    default:
      *handled = false;
      return kOk;
  }
}

// The dialog works directly on find_text_ and replace_text_, so the find bar's commands and
// kCmdFindNextMain go on with the same texts afterwards.
QRESULT DLanternsetMainView::RunFind(UINT) {
  DPresFindDialog dialog(resources_, &find_text_, &replace_text_);
  INT_PTR result = dialog.Run(main_window_);
  // Tested after the dialog has closed, since everything below goes through the controller.
  if (!IsDocumentOpen()) return kOk;
  QRESULT rc = kOk;
  if (result == kFindDialogReplaceAll) {
    int16_t count = 0;
    BeginWaitCursor();
    rc = controller_->ReplaceAll(find_text_, replace_text_, &count);
    EndWaitCursor();
    if (rc == kOk) rc = ShowReplaceCount(count);
    ShowMenuBar(0);
  } else if (result == kFindDialogFind || result == kFindDialogReplace) {
    if (!find_bar_shown_) ShowMenuBar(1);
    uint8_t found = 0;
    BeginWaitCursor();
    rc = controller_->FindNext(find_text_, &found);
    EndWaitCursor();
    if (rc == kOk && !found) ShowMenuBar(0);
  }
  Repaint();
  return rc;
}

// Puts the count in place of the first "XX" in string 22: a text "XX changes" with a count of 12
// is shown as "12 changes". String 21 is the title.
QRESULT DLanternsetMainView::ShowReplaceCount(int16_t count) {
  if (resource_manager_ == nullptr) return kOk;
  VString title, text;
  QRESULT rc = resource_manager_->GetString(21, &title);
  if (rc == kOk) rc = resource_manager_->GetString(22, &text);
  if (rc == kOk) rc = text.ConvertTo(1);
  if (rc != kOk) return rc;
  std::u16string message(text.GetWide() != nullptr ? text.GetWide() : u"", text.GetLength());
  size_t at = message.find(u"XX");
  // A text without the mark is reported as an error and no box appears, so a translated string
  // must keep its "XX".
  if (at == std::u16string::npos) return generalErrItemNotFound;
  std::string number = std::to_string(count);
  message.replace(at, 2, std::u16string(number.begin(), number.end()));
  VString shown;
  rc = shown.SetWideZ(message.c_str(), 1);
  uint32_t answer = 0;
  if (rc == kOk) rc = resource_manager_->ShowMessage(kBoxInformation, &title, shown, kButtonsOk, &answer);
  return rc;
}

// Brings the main popup up to date just before it shows. Entries are first set by whether a
// document is open, then refined by view mode and the controller's command states, and last the
// slide and zoom submenus are rebuilt. The later passes overrule the earlier ones, so their order
// matters.
QRESULT DLanternsetMainView::UpdateMenus(HMENU menu, UINT popup_id, bool* handled) {
  *handled = false;
  if (popup_id != kCmdMainPopup || menu == nullptr) return kOk;
  const bool open = IsDocumentOpen();
  // Without a document the mode counts as the slide view.
  uint32_t mode = kViewModeSlide;
  if (open) controller_->GetViewMode(&mode);
  const bool slide_view = mode == kViewModeSlide;
  if (find_bar_shown_) {
    if (open) Enable(menu, kCmdReplace, !slide_view);
    return kOk;
  }
  // A composition under way ends before the menu opens: the entry loses and takes back its
  // input (on device models 2 and 3 without the characters that brings).
  if (selection_editor_ != nullptr && selection_editor_->IsComposing() && text_entry_ != nullptr) {
    // The flag is up just while the entry is switched off and on, and is cleared again after the
    // focus returns.
    if (device_model_ == 2 || device_model_ == 3) edit_control_enabling_ = 1;
    EnableWindow(text_entry_, FALSE);
    EnableWindow(text_entry_, TRUE);
    SetFocus(text_entry_);
    edit_control_enabling_ = 0;
  }
  HideTextMirror();
  uint8_t bluetooth = 0;
  // No window and no file are passed: the call is made for the answer in bluetooth alone.
  SendFileByBluetooth(nullptr, nullptr, &bluetooth);
  if (!bluetooth) DeleteMenu(menu, kCmdBeam, MF_BYCOMMAND);
  // Zero-based positions in the popup. 3 and 7 are the zoom and slide submenus fetched again
  // below, so moving entries means changing the numbers in both places.
  for (UINT position : {1u, 3u, 5u, 7u}) {
    EnableMenuItem(menu, position, MF_BYPOSITION | (open ? MF_ENABLED : MF_GRAYED));
  }
  EnableMenuItem(menu, 6, MF_BYPOSITION | (open && mode == kViewModeOutline ? MF_ENABLED : MF_GRAYED));
  for (UINT id : {kCmdSave, kCmdSaveAs, kCmdSendMail, kCmdSendZipped, kCmdBeam, kCmdSlideOrder,
                  kCmdFullScreen}) {
    Enable(menu, id, open);
  }
  Enable(menu, kCmdSelectMode, open && !slide_view);
  CheckMenuItem(menu, kCmdSelectMode, MF_BYCOMMAND | (select_mode_ ? MF_CHECKED : MF_UNCHECKED));
  Enable(menu, kCmdSlideShow, open && controller_->UsesTimings() != 0);
  if (!open) return kOk;
  // A query that fails counts as disabled, so its entry is grayed.
  auto state = [this](int32_t kind) {
    uint8_t enabled = 0;
    return controller_->QueryCommandState(kind, &enabled) == kOk && enabled != 0;
  };
  int16_t count = 0;
  controller_->GetSlideCount(&count);
  Enable(menu, kCmdUndo, state(kCommandKindUndo));
  Enable(menu, kCmdRedo, state(kCommandKindRedo));
  Enable(menu, kCmdCut, state(kCommandKindCut) && !slide_view);
  Enable(menu, kCmdCopy, state(kCommandKindCopy) && !slide_view);
  // Depends on the view alone; the clipboard is not looked at until the command runs.
  Enable(menu, kCmdPaste, !slide_view);
  Enable(menu, kCmdDeleteSlide, state(kCommandKindDeleteSlide));
  Enable(menu, kCmdFindNextMain, find_text_.GetLength() > 0);
  Enable(menu, kCmdNewParagraph, mode == kViewModeOutline);
  // Overrules the earlier setting by open document: ordering needs two slides.
  Enable(menu, kCmdSlideOrder, count >= 2);
  if (mode == kViewModeOutline) {
    Enable(menu, kCmdIndent, state(kCommandKindIndent));
    Enable(menu, kCmdOutdent, state(kCommandKindOutdent));
  }
  QRESULT rc = BuildSlideMenu(SubmenuAt(menu, 7));
  HMENU zoom = SubmenuAt(menu, 3);
  if (rc == kOk && zoom != nullptr) {
    // The slide view and the show share one zoom index and the other modes use the outline's, so
    // the check mark follows the mode on screen.
    uint32_t checked = slide_view || mode == kViewModeShow ? slide_zoom_index_ : outline_zoom_index_;
    BuildZoomMenu(resources_, zoom, zoom_list_.data(), static_cast<uint16_t>(zoom_list_.size()),
                  static_cast<uint16_t>(kCmdZoomFirst), static_cast<uint16_t>(checked));
  }
  *handled = true;
  return rc;
}

// Rebuilds the list from nothing at each opening, so added, deleted, moved or renamed slides need
// no tracking. An error stops the list at that slide and leaves the entries made so far.
QRESULT DLanternsetMainView::BuildSlideMenu(HMENU menu) {
  if (menu == nullptr) return kOk;
  // Position 0 is removed until the call fails; the remaining entries move up each time.
  while (RemoveMenu(menu, 0, MF_BYPOSITION)) {
  }
  int16_t count = 0;
  uint32_t current = 0;
  QRESULT rc = controller_->GetSlideCount(&count);
  if (rc == kOk) rc = controller_->GetCurrentSlide(&current);
  for (int16_t i = 0; rc == kOk && i < count; ++i) {
    std::u16string text;
    rc = NumberedSlideTitle(resources_, controller_, static_cast<uint32_t>(i),
                            static_cast<uint32_t>(i) + 1, device_model_ != 4, &text);
    if (rc != kOk) break;
    // The current slide gets the check mark: with current = 2 it is the third entry, numbered 3,
    // with id kCmdSlideFirst + 2, from which OnCommand gets back index 2.
    UINT flags = MF_STRING | (static_cast<uint32_t>(i) == current ? UINT{MF_CHECKED} : 0u);
    AppendMenuW(menu, flags, kCmdSlideFirst + static_cast<UINT>(i), text.c_str());
  }
  return rc;
}

}  // namespace slides
