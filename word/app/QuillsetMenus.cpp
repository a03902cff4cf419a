// The main menu's preparation each time it opens.
#include "word/app/QuillsetMenus.h"

#include <cstdlib>

#include "frame/ResourceModule.h"
#include "frame/Sending.h"
#include "frame/ZoomList.h"

namespace quillset {

namespace {

// Brings the main menu into line with the document each time it opens. PrepareMainMenu sets the
// top-level items, then walks the submenus by position and hands each to its own function. Those
// combine the read-only flag and other fields of DMenuState with answers from IMenuQueries, and
// pass the first failed query back up, which ends the walk. The pane and bookmark functions also
// rewrite labels or entries, so they must cope with a menu changed by an earlier opening.
void Enable(HMENU menu, UINT id, bool enabled) {
  EnableMenuItem(menu, id, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

// The item is enabled when the action is available and the extra condition holds.
QRESULT EnableByAction(HMENU menu, UINT id, uint32_t kind, bool condition, IMenuQueries* queries) {
  bool available = false;
  QRESULT result = queries->IsActionAvailable(kind, &available);
  // A failed query leaves the item as it was, neither enabled nor grayed.
  if (result != kOk) return result;
  Enable(menu, id, available && condition);
  return kOk;
}

void UpdateFileMenu(HMENU menu, const DMenuState& state) {
  Enable(menu, kCmdSave, !state.read_only);
  Enable(menu, kCmdSaveAs, !state.read_only);
}

QRESULT UpdateEditMenu(HMENU menu, const DMenuState& state, IMenuQueries* queries) {
  const bool writable = !state.read_only;
  QRESULT result = EnableByAction(menu, kCmdUndo, kActionUndo, writable, queries);
  if (result == kOk) result = EnableByAction(menu, kCmdRedo, kActionRedo, writable, queries);
  if (result == kOk) result = EnableByAction(menu, kCmdCut, kActionCut, writable, queries);
  // Copying does not change the document, so a read-only one allows it whenever the action is
  // available.
  if (result == kOk) result = EnableByAction(menu, kCmdCopy, kActionCopy, true, queries);
  if (result == kOk) Enable(menu, kCmdPaste, writable);
  return result;
}

QRESULT UpdateInsertMenu(HMENU menu, const DMenuState& state, IMenuQueries* queries) {
  const bool writable = !state.read_only;
  QRESULT result = EnableByAction(menu, kCmdPageBreak, kActionPageBreak, writable, queries);
  // The Format menu uses the same command id for its link item but asks for kActionEditLink. Each
  // call gets its own submenu handle, so the two items are set independently.
  if (result == kOk) result = EnableByAction(menu, kCmdHyperlink, kActionInsertLink, writable, queries);
  if (result == kOk) Enable(menu, kCmdBookmark, writable);
  return result;
}

QRESULT UpdateFormatMenu(HMENU menu, const DMenuState& state, IMenuQueries* queries) {
  const bool writable = !state.read_only;
  QRESULT result = EnableByAction(menu, kCmdHyperlink, kActionEditLink, writable, queries);
  if (result != kOk) return result;
  for (UINT id : {kCmdFont, kCmdParagraph, kCmdBullets, kCmdBookmarks, kCmdIndent, kCmdOutdent}) {
    Enable(menu, id, writable);
  }
  return kOk;
}

QRESULT UpdateTableMenu(HMENU menu, const DMenuState& state, IMenuQueries* queries) {
  const bool writable = !state.read_only;
  // A package's tables take no new table or row here.
  const bool growable = writable && state.document_kind != 1;
  // For document kind 1 growable is false, which grays inserting a table and adding rows, while
  // the two delete items below depend on writable alone.
  QRESULT result = EnableByAction(menu, kCmdInsertTable, kActionInsertTable, growable, queries);
  if (result == kOk) result = EnableByAction(menu, kCmdRowAbove, kActionInTable, growable, queries);
  if (result == kOk) result = EnableByAction(menu, kCmdRowBelow, kActionInTable, growable, queries);
  if (result == kOk) result = EnableByAction(menu, kCmdDeleteRows, kActionInTable, writable, queries);
  if (result == kOk) result = EnableByAction(menu, kCmdDeleteTable, kActionInTable, writable, queries);
  if (result != kOk) return result;
  CheckMenuItem(menu, kCmdCompressTables,
                MF_BYCOMMAND | (state.compress_tables ? MF_CHECKED : MF_UNCHECKED));
  Enable(menu, kCmdCompressTables, writable);
  return kOk;
}

void SetPaneMenuItem(HMENU menu, UINT id, const WCHAR* label) {
  MENUITEMINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = MIIM_TYPE;
  info.fType = MFT_STRING;
  // The structure's field is not const, hence the cast; setting an item only reads the string.
  info.dwTypeData = const_cast<WCHAR*>(label);
  SetMenuItemInfoW(menu, id, FALSE, &info);
}

}  // namespace

QRESULT UpdatePanesMenu(HMENU menu, HINSTANCE resources, IMenuQueries* queries) {
  WCHAR label[64] = {};
  struct Pane {
    UINT command;
    uint32_t story;
    UINT open_label;
  };
  // The label names the last pane found open.
  const Pane panes[] = {{kCmdComments, 3, 963}, {kCmdFootnotes, 1, 964}, {kCmdEndnotes, 4, 965}};
  // The array order decides the label: with comments and footnotes both open, 964 overwrites 963.
  // The split and text box checks further down overwrite it again, so an open text box window wins
  // over everything else.
  for (const Pane& pane : panes) {
    bool has_text = false;
    bool open = false;
    QRESULT result = queries->HasStoryText(pane.story, &has_text);
    if (result == kOk) result = queries->IsStoryWindowOpen(pane.story, &open);
    if (result != kOk) return result;
    // The command is for opening a pane, so it is grayed when the story has no text or its window
    // is already open.
    Enable(menu, pane.command, has_text && !open);
    if (open) LoadStringW(resources, pane.open_label, label, 64);
  }
  bool split = false;
  QRESULT result = queries->IsSplit(&split);
  if (result != kOk) return result;
  Enable(menu, kCmdSplit, !split);
  if (split) LoadStringW(resources, 966, label, 64);
  bool text_box = false;
  result = queries->IsTextBoxWindowOpen(&text_box);
  if (result != kOk) return result;
  if (text_box) LoadStringW(resources, 967, label, 64);
  // A label loaded so far means that something is open to close. This must be settled before
  // string 968 fills the same buffer, or the close and next pane items would be enabled with
  // nothing open.
  const bool shown = label[0] != 0;
  if (!shown) LoadStringW(resources, 968, label, 64);
  SetPaneMenuItem(menu, kCmdClosePanes, label);
  Enable(menu, kCmdClosePanes, shown);
  Enable(menu, kCmdNextPane, shown);
  return kOk;
}

QRESULT BuildBookmarkMenu(HMENU menu, HINSTANCE resources, IMenuQueries* queries) {
  HMENU list = GetSubMenu(menu, 2);
  if (list == nullptr) return kOk;
  // Removes the entries of the previous opening. Position 0 is taken each time because the rest
  // move up; the loop ends when the call fails on an empty list.
  while (RemoveMenu(list, 0, MF_BYPOSITION)) {
  }
  uint32_t count = 0;
  QRESULT result = queries->GetBookmarkCount(&count);
  if (result != kOk) return result;
  bool appended = false;
  // The ids run from 50000 to 59999, room for 10000 bookmarks. The next one, 60000, is
  // kCmdFirstZoom, so going further would mix bookmark and zoom commands.
  for (uint32_t i = 0; i < count && kCmdFirstBookmark + i <= kCmdLastBookmark; ++i) {
    VString name;
    uint32_t flags = 0;
    result = queries->GetBookmarkName(i, &name, &flags);
    if (result == kOk) result = name.ConvertTo(kVStringUtf16LE);
    if (result != kOk) return result;
    // The index advances even for a skipped bookmark, so an id minus kCmdFirstBookmark is still
    // the bookmark's index. If index 1 is unlisted, the ids are 50000 and 50002.
    if ((flags & kBookmarkUnlisted) != 0 || name.GetWide() == nullptr) continue;
    AppendMenuW(list, MF_STRING, kCmdFirstBookmark + i, name.GetWide());
    appended = true;
  }
  // Also reached when bookmarks exist but all were skipped. The placeholder shares the first
  // bookmark's id, and graying it keeps that command from being sent.
  if (!appended) {
    WCHAR* none = nullptr;
    LoadStringAlloc(resources, 633, &none);
    AppendMenuW(list, MF_STRING | MF_GRAYED, kCmdFirstBookmark, none != nullptr ? none : u"");
    // LoadStringAlloc hands over the string; AppendMenuW has copied it by now, and free accepts
    // null.
    std::free(none);
  }
  return kOk;
}

QRESULT PrepareMainMenu(HMENU popup, const DMenuState& state, IMenuQueries* queries) {
  CheckMenuItem(popup, kCmdSelectMode, MF_BYCOMMAND | (state.select_mode ? MF_CHECKED : MF_UNCHECKED));
  // Select mode cannot be toggled while scroll mode is on.
  Enable(popup, kCmdSelectMode, !state.scroll_mode);
  if (!state.bluetooth) DeleteMenu(popup, kCmdSendBluetooth, MF_BYCOMMAND);
  for (int position = 0; position <= 8; ++position) {
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_SUBMENU;
    // TRUE looks the item up by position. Entries without a submenu are passed over, and position
    // 2 has no case, so its submenu stays as it is.
    if (!GetMenuItemInfoW(popup, static_cast<UINT>(position), TRUE, &info) || info.hSubMenu == nullptr) {
      continue;
    }
    HMENU menu = info.hSubMenu;
    QRESULT result = kOk;
    switch (position) {
      case 0: UpdateFileMenu(menu, state); break;
      case 1: result = UpdateEditMenu(menu, state, queries); break;
      case 3:
        // The cast loses nothing, as 60000 is below the 16-bit limit of 65535.
        result = BuildZoomMenu(state.resources, menu, state.zoom_levels, state.zoom_count,
                               static_cast<uint16_t>(kCmdFirstZoom), state.zoom_index);
        break;
      case 4: result = UpdatePanesMenu(menu, state.resources, queries); break;
      case 5: result = UpdateInsertMenu(menu, state, queries); break;
      case 6: result = UpdateFormatMenu(menu, state, queries); break;
      case 7: result = UpdateTableMenu(menu, state, queries); break;
      case 8: result = BuildBookmarkMenu(menu, state.resources, queries); break;
      default: break;
    }
    if (result != kOk) return result;
  }
  return kOk;
}

}  // namespace quillset
