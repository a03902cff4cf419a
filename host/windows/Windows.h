// Windows, window classes, message queues, the message loop and timers of the device; the
// window tree (places, z-order, focus, activation, painting), the screen's metrics, system
// colours and cursors.  One queue per thread; everything is delivered inside GetMessageW /
// PeekMessageW on the caller's thread.  Top-level windows are reachable from other processes
// of the user through the runtime folder: $PENWICK_RUNTIME_DIR, else $XDG_RUNTIME_DIR/penwick,
// else /tmp/penwick-UID.  docs/windowing.md describes the choices made.
#pragma once

#include "host/base/Types.h"

typedef struct HWND__* HWND;
typedef HANDLE HINSTANCE;
typedef HANDLE HMENU;
typedef HANDLE HICON;
typedef HANDLE HCURSOR;
typedef HANDLE HBRUSH;
typedef WORD ATOM;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
typedef void (*TIMERPROC)(HWND window, UINT message, UINT_PTR id, DWORD time);

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT, *LPPOINT;

typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *LPRECT;
typedef const RECT* LPCRECT;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;  // on the GetTickCount clock
  POINT pt;
} MSG, *LPMSG;

typedef struct tagWNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCWSTR lpszMenuName;
  LPCWSTR lpszClassName;
} WNDCLASSW, *LPWNDCLASSW;

// What WM_CREATE's lParam points at.
typedef struct tagCREATESTRUCTW {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCWSTR lpszName;
  LPCWSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTW, *LPCREATESTRUCTW;

// Message numbers.
enum : UINT {
  WM_NULL = 0x0000,
  WM_CREATE = 0x0001,
  WM_DESTROY = 0x0002,
  WM_MOVE = 0x0003,
  WM_SIZE = 0x0005,
  WM_ACTIVATE = 0x0006,
  WM_SETFOCUS = 0x0007,
  WM_KILLFOCUS = 0x0008,
  WM_ENABLE = 0x000A,
  WM_SETTEXT = 0x000C,
  WM_GETTEXT = 0x000D,
  WM_GETTEXTLENGTH = 0x000E,
  WM_PAINT = 0x000F,
  WM_CLOSE = 0x0010,
  WM_QUIT = 0x0012,
  WM_ERASEBKGND = 0x0014,
  WM_SHOWWINDOW = 0x0018,
  WM_FONTCHANGE = 0x001D,
  WM_SETCURSOR = 0x0020,
  WM_WINDOWPOSCHANGED = 0x0047,
  WM_NCDESTROY = 0x0082,
  WM_KEYDOWN = 0x0100,
  WM_KEYUP = 0x0101,
  WM_CHAR = 0x0102,
  WM_COMMAND = 0x0111,
  WM_TIMER = 0x0113,
  WM_CAPTURECHANGED = 0x0215,
  WM_HOTKEY = 0x0312,
  WM_USER = 0x0400,
  WM_APP = 0x8000,
};

// Window styles.
enum : DWORD {
  WS_OVERLAPPED = 0x00000000,
  WS_POPUP = 0x80000000u,
  WS_CHILD = 0x40000000,
  WS_VISIBLE = 0x10000000,
  WS_DISABLED = 0x08000000,
  WS_CLIPSIBLINGS = 0x04000000,
  WS_CLIPCHILDREN = 0x02000000,
  WS_BORDER = 0x00800000,
  WS_TABSTOP = 0x00010000,
  WS_CAPTION = 0x00C00000,
  WS_SYSMENU = 0x00080000,
};

// SendMessageW / PostMessageW to every top-level window of this process.
#define HWND_BROADCAST (reinterpret_cast<HWND>(static_cast<uintptr_t>(0xFFFF)))

#define CW_USEDEFAULT (static_cast<int>(0x80000000u))

// Indexes of GetWindowLongPtrW / SetWindowLongPtrW; 0 and up address the class's window bytes.
enum : int {
  GWLP_WNDPROC = -4,
  GWLP_HINSTANCE = -6,
  GWLP_ID = -12,
  GWL_STYLE = -16,
  GWL_EXSTYLE = -20,
  GWLP_USERDATA = -21,
};

// PeekMessageW flags.
enum : UINT {
  PM_NOREMOVE = 0x0000,
  PM_REMOVE = 0x0001,
  PM_NOYIELD = 0x0002,
};

// Timer intervals are clamped to this range, as on the platform.
enum : UINT {
  USER_TIMER_MINIMUM = 0x0000000A,
  USER_TIMER_MAXIMUM = 0x7FFFFFFF,
};

// Virtual keys whose character does not depend on the keyboard's state.
enum : UINT {
  VK_BACK = 0x08,
  VK_TAB = 0x09,
  VK_RETURN = 0x0D,
  VK_ESCAPE = 0x1B,
  VK_SPACE = 0x20,
};

// Class styles: a window of a class with CS_HREDRAW or CS_VREDRAW is painted whole after its
// width or height changes.
enum : UINT {
  CS_VREDRAW = 0x0001,
  CS_HREDRAW = 0x0002,
};

// ShowWindow commands.
enum : int {
  SW_HIDE = 0,
  SW_SHOWNORMAL = 1,
  SW_SHOWMINIMIZED = 2,
  SW_SHOWMAXIMIZED = 3,
  SW_SHOWNOACTIVATE = 4,
  SW_SHOW = 5,
  SW_MINIMIZE = 6,
  SW_SHOWMINNOACTIVE = 7,
  SW_SHOWNA = 8,
  SW_RESTORE = 9,
};

// WM_SIZE's wParam.
enum : WPARAM { SIZE_RESTORED = 0 };

// WM_ACTIVATE's low word of wParam.
enum : WORD { WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2 };

// SetWindowPos: where in the z-order, and what not to change.
#define HWND_TOP (static_cast<HWND>(nullptr))
#define HWND_BOTTOM (reinterpret_cast<HWND>(static_cast<intptr_t>(1)))
#define HWND_TOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
#define HWND_NOTOPMOST (reinterpret_cast<HWND>(static_cast<intptr_t>(-2)))
enum : UINT {
  SWP_NOSIZE = 0x0001,
  SWP_NOMOVE = 0x0002,
  SWP_NOZORDER = 0x0004,
  SWP_NOREDRAW = 0x0008,
  SWP_NOACTIVATE = 0x0010,
  SWP_FRAMECHANGED = 0x0020,
  SWP_SHOWWINDOW = 0x0040,
  SWP_HIDEWINDOW = 0x0080,
};

// GetWindow relations.
enum : UINT {
  GW_HWNDFIRST = 0,
  GW_HWNDLAST = 1,
  GW_HWNDNEXT = 2,
  GW_HWNDPREV = 3,
  GW_OWNER = 4,
  GW_CHILD = 5,
};

// Error numbers of this module.
enum : DWORD {
  ERROR_MESSAGE_SYNC_ONLY = 1159,
  ERROR_TLW_WITH_WSCHILD = 1406,
  ERROR_CANNOT_FIND_WND_CLASS = 1407,
  ERROR_CLASS_ALREADY_EXISTS = 1410,
  ERROR_CLASS_DOES_NOT_EXIST = 1411,
  ERROR_CLASS_HAS_WINDOWS = 1412,
  ERROR_INVALID_INDEX = 1413,
  ERROR_INVALID_THREAD_ID = 1444,
  ERROR_RESOURCE_NAME_NOT_FOUND = 1814,
  ERROR_NOT_ENOUGH_QUOTA = 1816,
};

// ---- Window classes ----
// Class names match without regard to ASCII case.  A name may also be the atom
// RegisterClassW returned (a value below 0x10000 in place of the pointer).
ATOM RegisterClassW(const WNDCLASSW* window_class);
// Fails with ERROR_CLASS_HAS_WINDOWS while windows of the class exist.
BOOL UnregisterClassW(LPCWSTR class_name, HINSTANCE instance);

// ---- Windows ----
// Sends WM_CREATE (lParam: a CREATESTRUCTW); -1 from it destroys the window again and gives null.
// A window without WS_CHILD is top-level: FindWindowW of every process of the user finds it.
HWND CreateWindowExW(DWORD ex_style, LPCWSTR class_name, LPCWSTR window_name, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
// WM_DESTROY to the window, then to its children and owned windows; then WM_NCDESTROY to them,
// the window last.  Its timers are killed.  Only the thread that created it may destroy it.
BOOL DestroyWindow(HWND window);
// True for a live window of this process or of another process of the user.
BOOL IsWindow(HWND window);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
// Returns the previous value.  Windows of other processes refuse (ERROR_ACCESS_DENIED).
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
// The 32-bit forms, for values that fit (styles, ids, window bytes): a window procedure does
// not fit, so GWLP_WNDPROC is refused (ERROR_INVALID_INDEX): use the pointer forms above.
LONG GetWindowLongW(HWND window, int index);
LONG SetWindowLongW(HWND window, int index, LONG value);
LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wparam,
                        LPARAM lparam);
// WM_CLOSE destroys the window; every other message gives 0.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// The thread that created the window; its process id through process_id when not null.
DWORD GetWindowThreadProcessId(HWND window, LPDWORD process_id);

// The first top-level window whose class and title match (null matches any; case is ignored
// for ASCII letters), the front window first, among the windows of every process of the user.
HWND FindWindowW(LPCWSTR class_name, LPCWSTR window_name);
// The front window is one fact for every process of the user; GetForegroundWindow reads it.
BOOL SetForegroundWindow(HWND window);
BOOL BringWindowToTop(HWND window);
HWND GetForegroundWindow();

// Every top-level window of every process of the user, front to back (the front window first,
// then this process's windows, then the others'), until the procedure gives FALSE.
typedef BOOL (*WNDENUMPROC)(HWND window, LPARAM lparam);
BOOL EnumWindows(WNDENUMPROC procedure, LPARAM lparam);

// ---- Window text ----
// SetWindowTextW sends WM_SETTEXT; DefWindowProcW keeps the text (a top-level window's text is
// published to other processes).  GetWindowTextW sends WM_GETTEXT to a window of this process
// and reads the published text of a window of another one; it gives the characters copied,
// cut to size - 1 and always terminated.
BOOL SetWindowTextW(HWND window, LPCWSTR text);
int GetWindowTextW(HWND window, LPWSTR buffer, int size);
int GetWindowTextLengthW(HWND window);

// ---- Place, visibility, z-order ----
// Coordinates of a child are relative to its parent's client area; there is no non-client
// area, so a window's client rectangle is (0, 0, width, height).  A top-level window made with
// CW_USEDEFAULT fills the work area (below the task bar, above the menu bar).
BOOL GetClientRect(HWND window, LPRECT rect);
// The window's rectangle in screen coordinates.
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL ScreenToClient(HWND window, LPPOINT point);
BOOL ClientToScreen(HWND window, LPPOINT point);
// Converts count points from one window's client coordinates to another's (null: the screen).
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
// Sends WM_MOVE and WM_SIZE when they change; with repaint, the window and what it uncovered
// are painted again.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND window, HWND insert_after, int x, int y, int width, int height,
                  UINT flags);
// Gives whether the window was visible before.  Showing a top-level window activates it
// (except with SW_SHOWNA and SW_SHOWNOACTIVATE); hiding the active one activates another.
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
// Gives whether the window was disabled before.  A disabled window loses the focus.
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);

// ---- Relations ----
// A child's parent, or a top-level window's owner.
HWND GetParent(HWND window);
// Siblings front to back: a new top-level window comes in front of the others, a new child
// goes behind its siblings (children are in creation order unless re-ordered).
HWND GetWindow(HWND window, UINT relation);
BOOL IsChild(HWND parent, HWND window);
int GetDlgCtrlID(HWND window);
// The front-most visible, enabled window (the deepest child) under a screen point, null if none.
HWND WindowFromPoint(POINT point);
// The child of parent under a point of its client area (hidden and disabled ones too), else
// the parent itself when the point lies inside it, else null.
HWND ChildWindowFromPoint(HWND parent, POINT point);

// ---- Focus, activation, capture (per thread) ----
// WM_KILLFOCUS to the window losing the focus (wParam: the one gaining it), WM_SETFOCUS to the
// one gaining it (wParam: the one losing it); the window's top-level window is activated first.
// Gives the window that had the focus.  Null takes the focus away.
HWND SetFocus(HWND window);
HWND GetFocus();
// WM_ACTIVATE (WA_INACTIVE, lParam the window activated) to the window that was active, then
// WM_ACTIVATE (WA_ACTIVE, lParam the window deactivated) to the new one; then, unless the focus
// already lies inside it, the new one gets the focus (as its DefWindowProcW would give it):
// WM_KILLFOCUS to the old focus and WM_SETFOCUS to it, each naming the other.  Gives the window
// that was active.
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();
HWND SetCapture(HWND window);
HWND GetCapture();
BOOL ReleaseCapture();

// ---- Painting ----
// A null rect invalidates the whole client area; erase asks for WM_ERASEBKGND at BeginPaint.
// A window without WS_CLIPCHILDREN passes the invalid part on to its children.  A null window
// invalidates every top-level window of this process.  GetMessageW gives WM_PAINT for a
// window with something to paint when nothing is posted, before timers.  BeginPaint (in
// Gdi.h) takes the update, sending WM_ERASEBKGND first when due; DefWindowProcW validates on
// WM_PAINT and erases with the class's brush on WM_ERASEBKGND.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
// Sends WM_PAINT at once when the window has something to paint, then to its children that
// have.
BOOL UpdateWindow(HWND window);
// The update's bounds in client coordinates; FALSE when there is nothing to paint.
BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase);

// ---- System colours ----
// The device's default colour scheme by index (COLOR_WINDOW 5, COLOR_WINDOWTEXT 8,
// COLOR_BTNFACE 15, ...; 0 .. 26), also with SYS_COLOR_INDEX_FLAG set.  The brushes live for
// the process (DeleteObject leaves them).  Unknown indexes give 0 and a null brush.  A class
// background of COLOR_x + 1 in place of a brush erases with that colour.
enum : int {
  COLOR_SCROLLBAR = 0,
  COLOR_BACKGROUND = 1,
  COLOR_MENU = 4,
  COLOR_WINDOW = 5,
  COLOR_WINDOWFRAME = 6,
  COLOR_MENUTEXT = 7,
  COLOR_WINDOWTEXT = 8,
  COLOR_HIGHLIGHT = 13,
  COLOR_HIGHLIGHTTEXT = 14,
  COLOR_BTNFACE = 15,
  COLOR_BTNSHADOW = 16,
  COLOR_GRAYTEXT = 17,
  COLOR_BTNTEXT = 18,
  COLOR_BTNHIGHLIGHT = 20,
  COLOR_3DDKSHADOW = 21,
  COLOR_3DLIGHT = 22,
  COLOR_STATIC = 25,
  COLOR_STATICTEXT = 26,
  SYS_COLOR_INDEX_FLAG = 0x40000000,
};
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);

// ---- Cursors ----
// The system's cursors by number (IDC_ARROW 32512, IDC_WAIT 32514, ...) from any module,
// the instance included.  SetCursor gives the previous cursor; ShowCursor counts up and down
// and gives the new count (the cursor shows while it is 0 or more).
#define IDC_ARROW (reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(32512)))
#define IDC_IBEAM (reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(32513)))
#define IDC_WAIT (reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(32514)))
#define IDC_CROSS (reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(32515)))
#define IDC_UPARROW (reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(32516)))
#define IDC_SIZEALL (reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(32646)))
#define IDC_NO (reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(32648)))
#define IDC_APPSTARTING (reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(32650)))
#define IDC_HELP (reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(32651)))
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
int ShowCursor(BOOL show);

// ---- The screen ----
// The screen's size comes from PENWICK_SCREEN (WIDTHxHEIGHT, default 480x640); the other
// measures are the device's at 96 dpi scaled to the screen's resolution.  Unknown indexes give 0.
enum : int {
  SM_CXSCREEN = 0,
  SM_CYSCREEN = 1,
  SM_CXVSCROLL = 2,
  SM_CYHSCROLL = 3,
  SM_CYCAPTION = 4,
  SM_CXBORDER = 5,
  SM_CYBORDER = 6,
  SM_CXDLGFRAME = 7,
  SM_CYDLGFRAME = 8,
  SM_CXICON = 11,
  SM_CYICON = 12,
  SM_CXCURSOR = 13,
  SM_CYCURSOR = 14,
  SM_CYMENU = 15,
  SM_CXFULLSCREEN = 16,
  SM_CYFULLSCREEN = 17,
  SM_MOUSEPRESENT = 19,
  SM_CXDOUBLECLK = 36,
  SM_CYDOUBLECLK = 37,
  SM_CXEDGE = 45,
  SM_CYEDGE = 46,
  SM_CXSMICON = 49,
  SM_CYSMICON = 50,
};
int GetSystemMetrics(int index);

// SystemParametersInfoW: the work area (a RECT: below the task bar, above the menu bar), the
// platform's type ("PocketPC") and the OEM information text (PENWICK_OEM_INFO), the last two
// into a buffer of param bytes.
enum : UINT {
  SPI_GETWORKAREA = 0x0030,
  SPI_GETPLATFORMTYPE = 257,
  SPI_GETOEMINFO = 258,
};
BOOL SystemParametersInfoW(UINT action, UINT param, LPVOID data, UINT win_ini);

// Full screen: the shell's task bar, input button and start icon hidden and shown again; the
// window itself is then moved over the whole screen, and back to the work area, by its program.
// The work area stays what it is.
enum : DWORD {
  SHFS_SHOWTASKBAR = 0x0001,
  SHFS_HIDETASKBAR = 0x0002,
  SHFS_SHOWSIPBUTTON = 0x0004,
  SHFS_HIDESIPBUTTON = 0x0008,
  SHFS_SHOWSTARTICON = 0x0010,
  SHFS_HIDESTARTICON = 0x0020,
};
BOOL SHFullScreen(HWND window, DWORD state);
namespace host {
// The SHFS_HIDE... flags in force (what the desktop window leaves out of its picture).
DWORD FullScreenState();
}  // namespace host

// ---- Messages ----
// Calls the window procedure at once on a window of this thread.  To a window of another
// process it waits for that process's message loop to run the procedure and gives its result.
// HWND_BROADCAST calls every top-level window of this thread (windows of other threads of the
// process get the message posted) and gives 0.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// A null window posts to this thread's queue; HWND_BROADCAST to every top-level window of
// this process.  To another process only message, wParam and
// lParam travel; messages below WM_USER that could carry pointers are refused there
// (ERROR_MESSAGE_SYNC_ONLY).
BOOL PostMessageW(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// thread_id is a thread of this process that has called a message function.
BOOL PostThreadMessageW(DWORD thread_id, UINT message, WPARAM wparam, LPARAM lparam);
void PostQuitMessage(int exit_code);
// Waits for a message: 0 for WM_QUIT, -1 for a bad window filter, else nonzero.
// Order: posted messages (also those from other processes), then WM_QUIT, then due timers,
// the earliest due first.  Messages sent from other processes run inside the call.
BOOL GetMessageW(LPMSG msg, HWND window, UINT filter_min, UINT filter_max);
BOOL PeekMessageW(LPMSG msg, HWND window, UINT filter_min, UINT filter_max, UINT remove);
// Posts WM_CHAR for a WM_KEYDOWN of a key with a fixed character; TRUE for key messages.
BOOL TranslateMessage(const MSG* msg);
// Calls the window procedure, or for WM_TIMER with a timer procedure, that procedure.
LRESULT DispatchMessageW(const MSG* msg);
// The time stamp and the screen point (x in the low word, y in the high word) of the message
// the thread last took with GetMessageW or PeekMessageW.
LONG GetMessageTime();
DWORD GetMessagePos();
// Where the stylus last was, in screen coordinates.
BOOL GetCursorPos(LPPOINT point);
// The same number, 0xC000 to 0xFFFF, in every process of the user for the same name (case is
// ignored for ASCII letters).  0 on failure.
UINT RegisterWindowMessageW(LPCWSTR name);

// ---- Timers ----
// With a window: the timer (window, id) posts WM_TIMER to it, replacing a timer of the same id.
// Without one: the system chooses the id (or replaces the thread's timer of that id); WM_TIMER
// goes to the thread's queue.  With a procedure, DispatchMessageW calls it in place of the window
// procedure.  Timers repeat until killed.  0 on failure.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT interval, TIMERPROC procedure);
BOOL KillTimer(HWND window, UINT_PTR id);

// ---- The device's input side ----
// What the keyboard, stylus, input script and desktop window deliver through.
namespace host {

// Posts an input message to a window's queue as the device's keyboard or stylus makes it: with
// its own time stamp (GetTickCount clock) and screen point, where posted messages get the
// present time and cursor position.  The point becomes the cursor position.  A window of
// another thread of this process is posted to as well; FALSE with ERROR_INVALID_WINDOW_HANDLE
// for a window not of this process, ERROR_NOT_ENOUGH_QUOTA when its queue is full.
BOOL PostInputMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam, DWORD time,
                      POINT point);

// Called on the thread whenever GetMessageW finds nothing to deliver (no posted message,
// nothing to paint, no timer due) and is about to wait: the program is idle.  Whatever the
// hook posts is delivered before the loop waits; the hook returns the longest time in
// milliseconds the wait may last before it is called again (-1: no limit of its own).  One
// hook per thread; null removes it.
typedef int (*IdleHook)(void* context);
void SetIdleHook(IdleHook hook, void* context);

// A descriptor the thread's loop waits on besides its own: when it is readable, ready runs on
// the thread inside GetMessageW (and may post).  Adding a descriptor again replaces its
// entry; RemoveWaitSource forgets it.  Only the calling thread's loop waits on it.
void AddWaitSource(int fd, void (*ready)(void* context), void* context);
void RemoveWaitSource(int fd);

}  // namespace host
