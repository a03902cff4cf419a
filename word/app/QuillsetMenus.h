// The word processor's main menu as it opens: each submenu's items enabled, grayed, checked
// and renamed by the document's state, the zoom list and the bookmark list.  The state comes
// through IMenuQueries, which the main window answers from its controller.
#pragma once

#include <cstdint>

#include "common/ResultCode.h"
#include "common/VString.h"
#include "host/Host.h"

namespace quillset {

// Action kinds of DDocumentController::IsActionAvailable.
enum : uint32_t {
  kActionUndo = 0,
  kActionRedo = 1,
  kActionInsertTable = 2,
  kActionInTable = 3,
  kActionPageBreak = 4,
  kActionCut = 5,
  kActionCopy = 6,
  kActionInsertLink = 7,
  kActionEditLink = 8,
};

// Commands of the main menu.
enum : UINT {
  kCmdOpen = 32771,
  kCmdClose = 32772,
  kCmdScrollMode = 32774,
  kCmdSave = 32776,
  kCmdSelectMode = 32780,
  kCmdMenuButton = 32781,
  kCmdFont = 40003,
  kCmdParagraph = 40012,
  kCmdAbout = 40041,
  kCmdWordCount = 40045,
  kCmdInsertTable = 40047,
  kCmdSendMail = 40049,
  kCmdSendBluetooth = 40051,
  kCmdDeleteRows = 40067,
  kCmdRowAbove = 40068,
  kCmdRowBelow = 40069,
  kCmdDeleteTable = 40070,
  kCmdNew = 40071,
  kCmdSaveAs = 40073,
  kCmdComments = 40085,
  kCmdFootnotes = 40086,
  kCmdEndnotes = 40087,
  kCmdPageBreak = 40090,
  kCmdBookmark = 40091,
  kCmdHyperlink = 40092,
  kCmdBullets = 40094,
  kCmdClosePanes = 40097,
  kCmdNextPane = 40098,
  kCmdSplit = 40101,
  kCmdUndo = 40112,
  kCmdRedo = 40113,
  kCmdCut = 40114,
  kCmdCopy = 40115,
  kCmdPaste = 40116,
  kCmdSelectAll = 40117,
  kCmdIndent = 40127,
  kCmdOutdent = 40128,
  kCmdGoStart = 45192,
  kCmdFindNext = 45205,
  kCmdReplaceNext = 45208,
  kCmdReplaceAll = 45210,
  kCmdFindDone = 45213,
  kCmdFindReplace = 45215,
  kCmdFindNextBar = 45216,
  kCmdBookmarks = 45228,
  kCmdGoEnd = 45229,
  kCmdCompressTables = 45234,
  kCmdFileTypes = 45268,
  kCmdSendZipped = 45286,
  kCmdExit = 65530,
  kCmdFirstBookmark = 50000,
  kCmdLastBookmark = 59999,
  kCmdFirstZoom = 60000,
};

// Bookmark flags that keep a bookmark out of the lists: hidden ("_" first), empty name,
// outside the body stories.
inline constexpr uint32_t kBookmarkUnlisted = 1 | 2 | 4;

// What the menu asks about the document; every query returns the controller's result.
class IMenuQueries {
 public:
  virtual QRESULT IsActionAvailable(uint32_t kind, bool* available) = 0;
  // story: 1 footnotes, 3 comments, 4 endnotes.
  virtual QRESULT HasStoryText(uint32_t story, bool* flag) = 0;
  virtual QRESULT IsStoryWindowOpen(uint32_t story, bool* flag) = 0;
  virtual QRESULT IsTextBoxWindowOpen(bool* flag) = 0;
  virtual QRESULT IsSplit(bool* flag) = 0;
  virtual QRESULT GetBookmarkCount(uint32_t* count) = 0;
  virtual QRESULT GetBookmarkName(uint32_t index, VString* name, uint32_t* flags) = 0;

 protected:
  ~IMenuQueries() = default;
};

struct DMenuState {
  HINSTANCE resources = nullptr;
  bool read_only = false;
  bool select_mode = false;
  bool scroll_mode = false;
  bool bluetooth = false;
  bool compress_tables = false;
  uint32_t document_kind = 0;
  const uint16_t* zoom_levels = nullptr;
  uint16_t zoom_count = 0;
  uint16_t zoom_index = 0;
};

// Prepares the popup of the menu button: select mode, Beam, then the submenus by position
// (File, Edit, -, Zoom, Panes, Insert, Format, Table, Go); the first error stops the rest.
QRESULT PrepareMainMenu(HMENU popup, const DMenuState& state, IMenuQueries* queries);

QRESULT UpdatePanesMenu(HMENU menu, HINSTANCE resources, IMenuQueries* queries);
// The Go menu's bookmark list (its submenu at position 2): item 50000 + index per listed
// bookmark, so unlisted ones leave gaps; one grayed 50000 when none is listed.
QRESULT BuildBookmarkMenu(HMENU menu, HINSTANCE resources, IMenuQueries* queries);

}  // namespace quillset
