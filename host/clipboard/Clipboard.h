// The system clipboard, shared by every process of the user: text (CF_UNICODETEXT) kept in the
// runtime folder (see host/windows/Windows.h) as "clipboard", one opener at a time through a
// lock on "clipboard.lock".  Where the screen is shown in a desktop window, the desktop's
// clipboard can be connected and is kept the same: what a desktop program copies comes in with
// its LF line ends turned into CR LF, what the user's processes put goes out with CR LF back
// into LF.
#pragma once

#include <string>

#include "host/base/Types.h"
#include "host/windows/Windows.h"

enum : UINT {
  CF_TEXT = 1,
  CF_UNICODETEXT = 13,
};

// Fails (ERROR_ACCESS_DENIED) while another process, or another window, has it open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Only while open; the opener becomes the clipboard's owner.
BOOL EmptyClipboard();
// CF_UNICODETEXT only (ERROR_INVALID_PARAMETER else, and for a null block).  The block is a
// LocalAlloc block holding the text up to its terminator (or its end); the clipboard takes it
// over and frees it.  Gives the block.
HANDLE SetClipboardData(UINT format, HANDLE data);
// A block of the clipboard's own (valid until the clipboard is opened again), null when the
// format is not held.  Only while open.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
int CountClipboardFormats();
HWND GetClipboardOwner();

namespace host {

// The desktop's clipboard, as the desktop window connects it: UTF-8 text with LF line ends.
struct DesktopClipboard {
  // The desktop's text; false when it holds none.
  bool (*get)(std::string* text);
  void (*put)(const std::string& text);
};
// Null disconnects it.  The record must outlive the connection.
void ConnectDesktopClipboard(const DesktopClipboard* desktop);

// Line ends between the device (CR LF) and the desktop (LF).
std::u16string ToDeviceLineEnds(const std::u16string& text);
std::u16string ToDesktopLineEnds(const std::u16string& text);

}  // namespace host
