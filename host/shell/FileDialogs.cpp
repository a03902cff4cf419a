// The open and save dialogs: a top-level window over the work area with the folder's path, the
// save dialog's name line, the filter, and the list of folders and matching files.
#include "host/shell/FileDialogs.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "host/files/PathMapping.h"
#include "host/graphics/Fonts.h"
#include "host/graphics/Gdi.h"
#include "host/input/Input.h"
#include "host/modules/ModuleText.h"
#include "host/dialogs/Dialogs.h"
#include "host/menus/Menus.h"
#include "host/shell/MenuBar.h"
#include "host/shell/Shell.h"
#include "host/system/System.h"
#include "host/system/WideChar.h"

namespace host {
namespace {

// Shows the open and save dialogs and runs them modally on the caller's thread. RunDialog builds a
// Dialog on its stack, enters it in the Dialogs() map under its window and pumps messages until
// done is set. DialogProc finds the state through that map and turns keys, taps and soft keys into
// moves through the list, changes of folder or a choice. Each folder change goes through
// ReadFolder, which rebuilds the entries and resets the selection. Finish writes the chosen path
// into the caller's record, and RunDialog then tears the window down and returns the result.
constexpr WCHAR kClassName[] = u"PenwickFileDialog";

// One row of the list, filled from stat, so a link to a folder counts as a folder. The time is
// st_mtime, in seconds.
struct Entry {
  std::string name;  // host name (UTF-8); ".." for the parent
  bool folder = false;
  long long size = 0;
  long long modified = 0;
};

// One choice of the "Type:" line. A name needs to match just one of the patterns; with none, no
// file is shown.
struct Filter {
  std::u16string description;
  std::vector<std::string> patterns;  // UTF-8 patterns, matched without regard to case
};

// The state of one running dialog. It belongs to RunDialog's stack frame, and record points to the
// caller's structure, so neither may be used after RunDialog returns.
struct Dialog {
  bool save = false;
  OPENFILENAMEW* record = nullptr;
  DWORD sort = OFN_SORTORDER_NAME;
  // Has no trailing slash except for the root itself, which is "/"; Parent and the joining of
  // paths depend on it.
  std::string folder;  // host path
  // Holds at least one filter, so the index below is valid and the Tab key can take a remainder by
  // its size.
  std::vector<Filter> filters;
  size_t filter = 0;
  std::vector<Entry> entries;
  // Index into entries, or -1 for none, as the save dialog starts out in each folder.
  int selected = 0;
  int top = 0;
  std::u16string name;  // the save dialog's name line
  // Ends the loop in RunDialog. On its own it means cancelled; only Finish sets result to TRUE as
  // well.
  bool done = false;
  BOOL result = FALSE;
  DWORD error = ERROR_SUCCESS;
  HFONT font = nullptr;
  // Height in pixels of every line, header and list alike; painting, paging and taps all count in
  // it.
  int line = 0;
};

std::map<HWND, Dialog*>& Dialogs() {
  // Allocated once and not freed, so no destructor runs at exit while windows might still get
  // messages.
  static auto* dialogs = new std::map<HWND, Dialog*>();
  return *dialogs;
}

std::u16string Wide(const std::string& utf8) {
  std::u16string device;
  if (!ToDevicePath(utf8, &device)) return u"?";
  return device;
}

bool IsFolder(const std::string& native) {
  struct stat info;
  return ::stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Splits the caller's filter list: u"Images\0*.bmp; *.jpg\0" becomes one filter "Images" with the
// patterns "*.bmp" and "*.jpg". A null or empty list gives a single filter that shows all files.
std::vector<Filter> ParseFilters(LPCWSTR list) {
  std::vector<Filter> filters;
  // Pairs of texts, the list ended by an empty text.
  for (const WCHAR* p = list; p != nullptr && *p != 0;) {
    Filter filter;
    filter.description = p;
    p += filter.description.size() + 1;
    // A description with no pattern text after it ends the list and is dropped.
    if (*p == 0) break;
    std::string patterns = modules::Utf8(std::u16string_view(p));
    p += std::u16string_view(p).size() + 1;
    size_t start = 0;
    // The "<=" lets the last pattern through: its end is set to the size, and start then becomes
    // size + 1, which stops the loop.
    while (start <= patterns.size()) {
      size_t end = patterns.find(';', start);
      if (end == std::string::npos) end = patterns.size();
      std::string pattern = patterns.substr(start, end - start);
      pattern.erase(0, pattern.find_first_not_of(' '));
      // To fnmatch "*.*" demands a dot, so it is replaced by "*", which also matches names without
      // an extension.
      if (!pattern.empty()) filter.patterns.push_back(pattern == "*.*" ? "*" : pattern);
      start = end + 1;
    }
    filters.push_back(std::move(filter));
  }
  if (filters.empty()) filters.push_back({u"*", {"*"}});
  return filters;
}

bool Matches(const Filter& filter, const std::string& name) {
  for (const std::string& pattern : filter.patterns) {
    // Case is ignored, so "*.BMP" shows photo.bmp.
    if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0) return true;
  }
  return false;
}

void ReadFolder(Dialog& dialog) {
  dialog.entries.clear();
  if (dialog.folder != "/") dialog.entries.push_back({"..", true, 0, 0});
  std::vector<Entry> folders, files;
  // A folder that cannot be opened gives a list with at most "..", so the user can still go up.
  if (DIR* dir = ::opendir(dialog.folder.c_str())) {
    while (dirent* item = ::readdir(dir)) {
      std::string name = item->d_name;
      if (name.empty() || name[0] == '.') continue;  // hidden, "." and ".."
      std::u16string device;
      if (!ToDevicePath(name, &device)) continue;  // not nameable on the device
      std::string path = (dialog.folder == "/" ? "" : dialog.folder) + "/" + name;
      struct stat info;
      if (::stat(path.c_str(), &info) != 0) continue;
      Entry entry{name, S_ISDIR(info.st_mode), static_cast<long long>(info.st_size),
                  static_cast<long long>(info.st_mtime)};
      // Folders are listed whatever the filter says, or one could not reach matching files inside
      // them.
      if (entry.folder) {
        folders.push_back(entry);
      } else if (S_ISREG(info.st_mode) && Matches(dialog.filters[dialog.filter], name)) {
        files.push_back(entry);
      }
    }
    ::closedir(dir);
  }
  auto by_name = [](const Entry& a, const Entry& b) {
    std::u16string x = Wide(a.name), y = Wide(b.name);
    int order = _wcsicmp(x.c_str(), y.c_str());
    // Names that differ only in case, such as A.txt and a.txt, are ordered by their bytes, so the
    // order does not depend on how readdir returns them.
    return order != 0 ? order < 0 : a.name < b.name;
  };
  std::sort(folders.begin(), folders.end(), by_name);
  // The low byte of the sort word is the key, compared below with date, size, name and auto;
  // folders ignore it and are sorted by name.
  DWORD key = dialog.sort & 0xFF;
  // The shell's sort word has an ascending bit; without it the order is descending.
  bool descending = (dialog.sort & OFN_SORTORDER_ASCENDING) == 0;
  std::stable_sort(files.begin(), files.end(), [&](const Entry& a, const Entry& b) {
    if (key == OFN_SORTORDER_DATE && a.modified != b.modified) {
      return descending ? a.modified > b.modified : a.modified < b.modified;
    }
    if (key == OFN_SORTORDER_SIZE && a.size != b.size) {
      return descending ? a.size > b.size : a.size < b.size;
    }
    // Files with the same date or size end up here and are sorted by ascending name, even when the
    // main order is descending.
    bool less = by_name(a, b);
    return key == OFN_SORTORDER_NAME || key == OFN_SORTORDER_AUTO ? (descending ? by_name(b, a) : less)
                                                                  : less;
  });
  dialog.entries.insert(dialog.entries.end(), folders.begin(), folders.end());
  dialog.entries.insert(dialog.entries.end(), files.begin(), files.end());
  // The open dialog selects the first entry below "..", the save dialog none (Enter takes the
  // name line).
  dialog.selected = dialog.save ? -1 : dialog.entries.size() > 1 && dialog.entries[0].name == ".." ? 1 : 0;
  dialog.top = 0;
}

// The lines above the list: the folder, the name (save) and the filter.
int HeaderLines(const Dialog& dialog) { return dialog.save ? 3 : 2; }

int VisibleRows(HWND window, const Dialog& dialog) {
  RECT client;
  GetClientRect(window, &client);
  // Whole rows only, and at least one. With a height of 320 and lines of 26, the save dialog has
  // (320 - 78) / 26 = 9 rows.
  return std::max(1, (static_cast<int>(client.bottom) - HeaderLines(dialog) * dialog.line) /
                         std::max(1, dialog.line));
}

void KeepSelectionInView(HWND window, Dialog& dialog) {
  int rows = VisibleRows(window, dialog);
  if (dialog.selected < 0) dialog.top = 0;
  else if (dialog.selected < dialog.top) dialog.top = dialog.selected;
  // Scrolls just far enough to show the selection as the last row: with 10 rows and row 12
  // selected, top becomes 3.
  if (dialog.selected >= dialog.top + rows) dialog.top = dialog.selected - rows + 1;
  InvalidateRect(window, nullptr, TRUE);
}

void EnterFolder(HWND window, Dialog& dialog, const std::string& folder) {
  // An empty path stands for the root.
  dialog.folder = folder.empty() ? "/" : folder;
  ReadFolder(dialog);
  KeepSelectionInView(window, dialog);
}

// Going up selects the folder one came from.
void Parent(HWND window, Dialog& dialog) {
  if (dialog.folder == "/") return;
  // Copied before EnterFolder replaces dialog.folder. For "/a/b" this is "b".
  const std::string from = dialog.folder.substr(dialog.folder.find_last_of('/') + 1);
  EnterFolder(window, dialog, ParentFolder(dialog.folder));
  for (size_t i = 0; i < dialog.entries.size(); ++i) {
    if (dialog.entries[i].folder && dialog.entries[i].name == from) {
      dialog.selected = static_cast<int>(i);
      KeepSelectionInView(window, dialog);
      break;
    }
  }
}

bool HasExtension(const std::u16string& name) {
  size_t dot = name.find_last_of(u'.');
  // A leading dot does not count, so ".txt" has no extension; a trailing one does, so "notes."
  // gets no default extension.
  return dot != std::u16string::npos && dot != 0;
}

// Writes the chosen file into the caller's record and ends the dialog.
void Finish(Dialog& dialog, std::u16string name) {
  OPENFILENAMEW* record = dialog.record;
  if (dialog.save && !HasExtension(name) && record->lpstrDefExt != nullptr &&
      record->lpstrDefExt[0] != 0) {
    std::u16string extension = record->lpstrDefExt;
    // The caller may give the default extension with or without its dot.
    if (extension[0] != u'.') name += u'.';
    name += extension;
  }
  std::u16string folder = Wide(dialog.folder);
  // The root is already a backslash, which would otherwise be doubled.
  std::u16string path = (folder == u"\\" ? u"" : folder) + u"\\" + name;
  dialog.done = true;
  // The terminating null needs room too. When the path does not fit, the record is left as it was,
  // the dialog ends, and RunDialog reports the error.
  if (path.size() + 1 > record->nMaxFile) {
    dialog.error = ERROR_INSUFFICIENT_BUFFER;
    return;
  }
  std::copy(path.begin(), path.end(), record->lpstrFile);
  record->lpstrFile[path.size()] = 0;
  // Both offsets count characters from the start of the path. For "\Docs\a.txt" the name starts at
  // 11 - 5 = 6 and the extension at 6 + 1 + 1 = 8; a name without a dot gets the position of the
  // terminating null.
  size_t offset = path.size() - name.size();
  record->nFileOffset = static_cast<WORD>(offset);
  size_t dot = name.find_last_of(u'.');
  record->nFileExtension =
      static_cast<WORD>(dot == std::u16string::npos ? path.size() : offset + dot + 1);
  // The title is optional: if it does not fit it is left untouched, and the dialog still succeeds.
  if (record->lpstrFileTitle != nullptr && record->nMaxFileTitle > name.size()) {
    std::copy(name.begin(), name.end(), record->lpstrFileTitle);
    record->lpstrFileTitle[name.size()] = 0;
  }
  dialog.result = TRUE;
}

// Enter, the left soft key and a tap on the selected row all come here. Folders are entered in
// both dialogs; a file ends the open dialog, while the save dialog takes its name line and does
// nothing if that is empty.
void Activate(HWND window, Dialog& dialog) {
  if (dialog.selected >= 0 && dialog.selected < static_cast<int>(dialog.entries.size())) {
    const Entry& entry = dialog.entries[dialog.selected];
    if (entry.name == "..") return Parent(window, dialog);
    // The new path is built before EnterFolder runs, because ReadFolder clears the entries and
    // entry then refers to nothing. Hence also the immediate return.
    if (entry.folder) return EnterFolder(window, dialog, (dialog.folder == "/" ? "" : dialog.folder) + "/" + entry.name);
    if (!dialog.save) return Finish(dialog, Wide(entry.name));
  }
  if (dialog.save && !dialog.name.empty()) Finish(dialog, dialog.name);
}

void Select(HWND window, Dialog& dialog, int row) {
  // With no entries the upper bound below would be -1, and std::clamp needs bounds in order.
  if (dialog.entries.empty()) return;
  // Rows past either end stop at the end, so callers can pass selected - 1 or a whole page more.
  // From -1, both Up and Down lead to row 0.
  dialog.selected = std::clamp(row, 0, static_cast<int>(dialog.entries.size()) - 1);
  const Entry& entry = dialog.entries[dialog.selected];
  if (dialog.save && !entry.folder) dialog.name = Wide(entry.name);
  KeepSelectionInView(window, dialog);
}

void DrawLine(HDC dc, int y, int height, int width, const std::u16string& text, COLORREF ink,
              COLORREF paper) {
  RECT box{0, y, width, y + height};
  SetTextColor(dc, ink);
  SetBkColor(dc, paper);
  // ETO_OPAQUE fills the whole box with the paper colour, so a line also wipes what was there
  // before. At a height of 26 the text starts 6 pixels in and 3 down.
  ExtTextOutW(dc, height / 4, y + height / 8, ETO_OPAQUE | ETO_CLIPPED, &box, text.c_str(),
              static_cast<UINT>(text.size()), nullptr);
}

void Paint(HWND window, Dialog& dialog) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  RECT client;
  GetClientRect(window, &client);
  int width = client.right;
  HGDIOBJ old_font = SelectObject(dc, dialog.font);
  int y = 0;
  DrawLine(dc, y, dialog.line, width, Wide(dialog.folder), RGB(0, 0, 0), RGB(0xD8, 0xD8, 0xD8));
  y += dialog.line;
  // The lines drawn above the list must agree in number with HeaderLines, or taps would hit the
  // wrong rows.
  if (dialog.save) {
    DrawLine(dc, y, dialog.line, width, u"Name: " + dialog.name + u"_", RGB(0, 0, 0),
             RGB(0xFF, 0xFF, 0xFF));
    y += dialog.line;
  }
  DrawLine(dc, y, dialog.line, width, u"Type: " + dialog.filters[dialog.filter].description,
           RGB(0, 0, 0), RGB(0xF0, 0xF0, 0xF0));
  y += dialog.line;
  // Also draws a row cut off by the bottom edge, which VisibleRows does not count.
  for (int row = dialog.top; row < static_cast<int>(dialog.entries.size()) && y < client.bottom;
       ++row, y += dialog.line) {
    const Entry& entry = dialog.entries[row];
    std::u16string text = entry.name == ".." ? u"..  (up)" : Wide(entry.name);
    if (entry.folder && entry.name != "..") text += u"\\";
    bool chosen = row == dialog.selected;
    DrawLine(dc, y, dialog.line, width, text, chosen ? RGB(0xFF, 0xFF, 0xFF) : RGB(0, 0, 0),
             chosen ? GetSysColor(COLOR_HIGHLIGHT) : RGB(0xFF, 0xFF, 0xFF));
  }
  if (y < client.bottom) {
    RECT rest{0, y, width, client.bottom};
    FillRect(dc, &rest, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  SelectObject(dc, old_font);
  EndPaint(window, &paint);
}

LRESULT DialogProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto found = Dialogs().find(window);
  if (found == Dialogs().end()) return DefWindowProcW(window, message, wparam, lparam);
  Dialog& dialog = *found->second;
  switch (message) {
    case WM_PAINT:
      Paint(window, dialog);
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased: Paint covers the client area itself, which avoids a
      // flash of white.
      return 1;
    // Not passed on, since DefWindowProcW would destroy the window; RunDialog does that after its
    // loop.
    case WM_CLOSE:  // from the owner, another process or the desktop: cancelled
      dialog.done = true;
      dialog.result = FALSE;
      return 0;
    // Reached when something else destroys the window while the loop runs; without it the loop
    // would go on waiting. RunDialog's own DestroyWindow comes after the map entry is gone.
    case WM_DESTROY:
      dialog.done = true;
      return 0;
    case WM_COMMAND:  // the dialog's soft keys
      if ((wparam & 0xFFFF) == IDOK) Activate(window, dialog);
      if ((wparam & 0xFFFF) == IDCANCEL) {
        dialog.done = true;
        dialog.result = FALSE;
      }
      return 0;
    case WM_KEYDOWN:
      switch (wparam) {
        case VK_UP: Select(window, dialog, dialog.selected - 1); return 0;
        case VK_DOWN: Select(window, dialog, dialog.selected + 1); return 0;
        case VK_PRIOR: Select(window, dialog, dialog.selected - VisibleRows(window, dialog)); return 0;
        case VK_NEXT: Select(window, dialog, dialog.selected + VisibleRows(window, dialog)); return 0;
        case VK_RETURN:
        // F1 and F2 do the same as the left and right soft keys.
        case VK_F1: Activate(window, dialog); return 0;
        case VK_LEFT: Parent(window, dialog); return 0;
        case VK_TAB:
          dialog.filter = (dialog.filter + 1) % dialog.filters.size();
          ReadFolder(dialog);
          KeepSelectionInView(window, dialog);
          return 0;
        case VK_ESCAPE:
        case VK_F2:
          dialog.done = true;
          dialog.result = FALSE;
          return 0;
        // In the save dialog Backspace edits the name instead, arriving as character 8 in WM_CHAR.
        case VK_BACK:
          if (!dialog.save) Parent(window, dialog);
          return 0;
      }
      return 0;
    case WM_CHAR:
      if (!dialog.save) return 0;
      if (wparam == 8) {
        if (!dialog.name.empty()) dialog.name.pop_back();
      } else if (wparam >= 0x20 && std::u16string_view(u"\\/:*?\"<>|").find(static_cast<WCHAR>(wparam)) ==
                                        std::u16string_view::npos &&
                 dialog.name.size() < MAX_PATH - 1) {
        dialog.name += static_cast<WCHAR>(wparam);
      }
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_LBUTTONDOWN: {
      // The cast to short keeps the sign of a position above the client area.
      int y = static_cast<short>((static_cast<DWORD>(lparam) >> 16) & 0xFFFF);
      int row = (y - HeaderLines(dialog) * dialog.line) / std::max(1, dialog.line);
      // Tests y, not row, since division rounds toward zero: with lines of 26, a tap at 60 in the
      // save dialog gives (60 - 78) / 26 = 0, which would pass for the first row.
      if (y < HeaderLines(dialog) * dialog.line) return 0;
      row += dialog.top;
      if (row >= static_cast<int>(dialog.entries.size())) return 0;
      if (row == dialog.selected) {
        Activate(window, dialog);
      } else {
        Select(window, dialog, row);
      }
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

BOOL RunDialog(OPENFILENAMEW* record, bool save, DWORD sort) {
  if (record->lpstrFile == nullptr || record->nMaxFile == 0) return ShellFail(ERROR_INVALID_PARAMETER);
  // The class is registered on the first call only; a failure is remembered, and later calls fail
  // as well.
  static ATOM atom = [] {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = DialogProc;
    window_class.lpszClassName = kClassName;
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    return RegisterClassW(&window_class);
  }();
  if (atom == 0) return FALSE;
  Dialog dialog;
  dialog.save = save;
  dialog.record = record;
  dialog.sort = sort;
  dialog.filters = ParseFilters(record->lpstrFilter);
  // The caller counts filters from 1; 0 or a number past the end leaves the first one chosen.
  if (record->nFilterIndex >= 1 && record->nFilterIndex <= dialog.filters.size()) {
    dialog.filter = record->nFilterIndex - 1;
  }
  std::string folder;
  // A missing, unmappable or nonexistent initial folder falls back to the documents folder, which
  // is made if need be.
  if (record->lpstrInitialDir == nullptr || !ToNativePath(record->lpstrInitialDir, &folder) ||
      !IsFolder(folder)) {
    folder = DocumentsFolder();
    if (!IsFolder(folder)) MakeFolders(folder);
  }
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  dialog.folder = folder;
  if (save && record->lpstrFile[0] != 0) {
    std::u16string proposed(record->lpstrFile);
    size_t slash = proposed.find_last_of(u'\\');
    // Only the part after the last backslash is proposed; a folder in the caller's text does not
    // change where the dialog opens.
    dialog.name = slash == std::u16string::npos ? proposed : proposed.substr(slash + 1);
  }
  ReadFolder(dialog);
  dialog.font = ShellFont();
  TEXTMETRICW metrics{};
  HDC screen = GetDC(nullptr);
  HGDIOBJ old_font = SelectObject(screen, dialog.font);
  GetTextMetricsW(screen, &metrics);
  SelectObject(screen, old_font);
  ReleaseDC(nullptr, screen);
  // One and a half text heights and 2 pixels: a font 16 high gives lines of 26.
  dialog.line = metrics.tmHeight * 3 / 2 + 2;

  HWND owner = record->hwndOwner != nullptr && IsWindow(record->hwndOwner) ? record->hwndOwner
                                                                           : nullptr;
  LPCWSTR title = record->lpstrTitle != nullptr ? record->lpstrTitle : save ? u"Save As" : u"Open";
  HWND window = CreateWindowExW(0, kClassName, title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, nullptr, nullptr);
  if (window == nullptr) {
    return FALSE;
  }
  // Messages before this one (creation, activation) go to DefWindowProcW.
  Dialogs()[window] = &dialog;
  // Soft keys of its own, over the owner's: the left takes (or opens), the right cancels.
  HMENU keys = CreateMenu();
  AppendMenuW(keys, MF_STRING, IDOK, save ? u"Save" : u"Open");
  AppendMenuW(keys, MF_STRING, IDCANCEL, u"Cancel");
  HWND bar = host::CreateMenuBarFromMenu(window, keys);
  // The menu is destroyed here only when no bar could be made from it.
  if (bar == nullptr) DestroyMenu(keys);
  InvalidateRect(window, nullptr, TRUE);
  // Remembered so that an owner that was already disabled is not enabled afterwards.
  bool owner_enabled = owner != nullptr && IsWindowEnabled(owner);
  if (owner_enabled) EnableWindow(owner, FALSE);
  SetFocus(window);
  MSG message;
  int quit = -1;
  while (!dialog.done) {
    // Takes messages for all windows of this thread, so the program's other windows go on painting
    // while the dialog is open.
    BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      quit = static_cast<int>(message.wParam);
      break;
    }
    if (got < 0) break;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // Enabled before the dialog's window goes, because Windows would otherwise activate some other
  // window in place of a disabled owner.
  if (owner_enabled) EnableWindow(owner, TRUE);
  // The map must not keep a pointer to this function's local state.
  Dialogs().erase(window);
  if (bar != nullptr && IsWindow(bar)) DestroyWindow(bar);
  if (IsWindow(window)) DestroyWindow(window);
  if (owner != nullptr && IsWindow(owner)) SetActiveWindow(owner);
  // The loop above has consumed the WM_QUIT, so it is posted again with the same exit code.
  if (quit >= 0) PostQuitMessage(quit);  // the program's loop ends too
  if (dialog.error != ERROR_SUCCESS) return ShellFail(dialog.error);
  return dialog.result;
}

}  // namespace
}  // namespace host

BOOL GetOpenFileNameEx(LPOPENFILENAMEEX record) {
  if (record == nullptr || record->lStructSize != sizeof(OPENFILENAMEEX)) {
    return host::ShellFail(ERROR_INVALID_PARAMETER);
  }
  // Only this entry point lets the caller choose the order of the files; the other two sort by
  // ascending name.
  return host::RunDialog(record, false, record->dwSortOrder);
}

BOOL GetOpenFileNameW(LPOPENFILENAMEW record) {
  if (record == nullptr || record->lStructSize != sizeof(OPENFILENAMEW)) {
    return host::ShellFail(ERROR_INVALID_PARAMETER);
  }
  return host::RunDialog(record, false, OFN_SORTORDER_NAME | OFN_SORTORDER_ASCENDING);
}

BOOL GetSaveFileNameW(LPOPENFILENAMEW record) {
  if (record == nullptr || record->lStructSize != sizeof(OPENFILENAMEW)) {
    return host::ShellFail(ERROR_INVALID_PARAMETER);
  }
  return host::RunDialog(record, true, OFN_SORTORDER_NAME | OFN_SORTORDER_ASCENDING);
}
