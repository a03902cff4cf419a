// host_dialog_viewer MODULE FOLDER: opens every dialog template of a resource module on the
// screen PENWICK_SCREEN gives, checks that every control lies inside the screen and that no
// label, button or check box text is cut off, and writes each dialog's snapshot as
// FOLDER/dialog-ID.png.  Prints one line per template; the exit status is 1 when any failed.
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/Host.h"
#include "host/controls/ControlCommon.h"
#include "host/dialogs/Dialogs.h"
#include "host/files/PathMapping.h"
#include "host/resources/ResourceFile.h"
#include "host/resources/Resources.h"

namespace {

// Each dialog id found by parsing the file is built from the same file loaded as a module, then
// measured, photographed and destroyed before the next. Dialogs are modeless, so main drives them:
// it drains the message queue to get them painted, then walks their children and collects problems
// as text. CutOff does the text measuring and relies on ClassOf to tell which rules suit a
// control. Exit status 2 means that the arguments were wrong or the module could not be read,
// apart from the 1 for failed dialogs.
INT_PTR ViewerProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) {
    // Lists get a few entries so that the snapshots show them filled.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      WCHAR name[16] = {};
      SendMessageW(child, LB_GETCOUNT, 0, 0);
      DWORD style = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE));
      // The whole code must match, so an edit that wants arrows and characters too is not filled.
      // Owner-drawn lists are left out because ViewerProc draws no items for them.
      if (SendMessageW(child, WM_GETDLGCODE, 0, 0) == (DLGC_WANTARROWS | DLGC_WANTCHARS) &&
          !(style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE))) {
        for (const char16_t* text : {u"First entry", u"Second entry", u"Third entry"}) {
          SendMessageW(child, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        }
        SendMessageW(child, LB_SETCURSEL, 0, 0);
      }
      (void)name;
    }
    return TRUE;
  }
  return FALSE;
}

std::u16string ClassOf(HWND window) {
  // The controls answer WM_GETDLGCODE by class.
  LRESULT code = SendMessageW(window, WM_GETDLGCODE, 0, 0);
  // The edit test comes first and looks at a single bit, since an edit may also want arrows and
  // characters. The list test further down needs exact equality: 0x81 is a list, while 0x89 has
  // already left here as an edit.
  if (code & DLGC_HASSETSEL) return u"EDIT";
  if (code & DLGC_BUTTON) return u"BUTTON";
  if (code == DLGC_STATIC) return u"STATIC";
  if (code == (DLGC_WANTARROWS | DLGC_WANTCHARS)) return u"LISTBOX";
  return u"OTHER";
}

// Why a control's text does not fit, or empty.
std::string CutOff(HWND control) {
  std::u16string kind = ClassOf(control);
  if (kind != u"STATIC" && kind != u"BUTTON") return "";
  DWORD style = static_cast<DWORD>(GetWindowLongPtrW(control, GWL_STYLE));
  if (!(style & WS_VISIBLE)) return "";
  WCHAR buffer[1024] = {};
  GetWindowTextW(control, buffer, 1024);
  std::u16string text = host::controls::WithoutPrefixes(buffer);
  // Leaving here, before GetDC, means that there is no device context to give back.
  if (text.empty()) return "";
  RECT rect;
  GetClientRect(control, &rect);
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, host::controls::FontOr(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0))));
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  int line = host::controls::LineHeight(dc);
  std::string why;
  if (kind == u"BUTTON") {
    DWORD type = style & BS_TYPEMASK;
    int room = width;
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) room -= 6;
    else if (type != BS_GROUPBOX) room -= std::max(7, std::min(line - 2, height)) + 4;
    int need = host::controls::TextWidth(dc, text.data(), text.size());
    if (need > room) why = "text " + std::to_string(need) + " px wide in " + std::to_string(room);
    // Two pixels of overhang are tolerated: a line of 16 passes in a height of 14 and fails in 13.
    // A height problem replaces a width problem found just before, so one reason is reported per
    // control. A group box is exempt because its height is that of the frame, not of its caption.
    if (type != BS_GROUPBOX && line > height + 2) why = "text " + std::to_string(line) + " px high in " + std::to_string(height);
  } else {
    DWORD type = style & SS_TYPEMASK;
    // Only these three types break lines at the control's width; for the others a line that is too
    // wide is a failure of its own, checked in the loop below.
    bool wrap = type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT;
    auto lines = host::controls::LayOutText(dc, text, width, wrap);
    int need_height = static_cast<int>(lines.size()) * line;
    if (need_height > height + 2) why = "text " + std::to_string(need_height) + " px high in " + std::to_string(height);
    for (const auto& l : lines) {
      int w = host::controls::TextWidth(dc, text.data() + l.start, l.length);
      if (!wrap && w > width) why = "text " + std::to_string(w) + " px wide in " + std::to_string(width);
    }
  }
  // The control's font must be out of the device context before it is released, so every path
  // after SelectObject has to come through here.
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return why;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: host_dialog_viewer MODULE FOLDER\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  host::resources::ResourceFile file;
  if (!file.Parse(bytes.data(), bytes.size())) {
    std::fprintf(stderr, "%s: not a resource file\n", argv[1]);
    return 2;
  }
  // The path is made absolute first, so that the loader gets the place of the file just parsed and
  // not a bare name to search for.
  HMODULE module = LoadLibraryW(host::DevicePath(std::filesystem::absolute(argv[1]).string()).c_str());
  if (module == nullptr) {
    std::fprintf(stderr, "%s: cannot load (%u)\n", argv[1], GetLastError());
    return 2;
  }
  int screen_width = GetSystemMetrics(SM_CXSCREEN), screen_height = GetSystemMetrics(SM_CYSCREEN);
  int failures = 0;
  for (const auto& entry : file.entries()) {
    if (entry.type != host::resources::kTypeDialog) continue;
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(entry.id), RT_DIALOG);
    auto dialog_template = static_cast<LPCDLGTEMPLATEW>(LoadResource(module, found));
    HDC screen = GetDC(nullptr);
    RECT all{0, 0, screen_width, screen_height};
    // Painting the whole screen grey removes what the previous dialog left, which would otherwise
    // show around a smaller one in its snapshot.
    FillRect(screen, &all, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
    ReleaseDC(nullptr, screen);
    // WM_INITDIALOG is handled inside this call, so the lists are already filled when the dialog
    // is first painted.
    HWND dialog = CreateDialogIndirectParamW(module, dialog_template, nullptr, ViewerProc, 0);
    if (dialog == nullptr) {
      std::printf("FAIL %u: the dialog cannot be made\n", entry.id);
      ++failures;
      continue;
    }
    ShowWindow(dialog, SW_SHOW);
    MSG msg;  // the loop hands out WM_PAINT for what must be drawn
    // PeekMessageW ends the loop once the queue is empty; GetMessageW would wait there for input
    // that never comes.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    std::vector<std::string> problems;
    RECT box;
    GetWindowRect(dialog, &box);
    // The right and bottom edges are exclusive, so a dialog whose right edge equals the screen
    // width still fits.
    if (box.left < 0 || box.top < 0 || box.right > screen_width || box.bottom > screen_height) {
      problems.push_back("the dialog (" + std::to_string(box.right - box.left) + " x " +
                         std::to_string(box.bottom - box.top) + ") leaves the screen");
    }
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
      RECT rect;
      GetWindowRect(child, &rect);
      int id = GetDlgCtrlID(child);
      // Both rectangles are in screen coordinates, and the dialog's includes its frame. Hidden
      // controls are checked here too, although CutOff passes over them.
      if (rect.left < 0 || rect.top < 0 || rect.right > screen_width || rect.bottom > screen_height ||
          rect.left < box.left || rect.top < box.top || rect.right > box.right || rect.bottom > box.bottom) {
        problems.push_back("control " + std::to_string(id) + " lies outside");
      }
      std::string why = CutOff(child);
      if (!why.empty()) problems.push_back("control " + std::to_string(id) + ": " + why);
    }
    std::string snapshot = std::string(argv[2]) + "/dialog-" + std::to_string(entry.id) + ".png";
    // The name must be set before the flush, and the flush must come after painting and before
    // DestroyWindow, while the dialog is still on the screen.
    setenv("PENWICK_SNAPSHOT", snapshot.c_str(), 1);
    GdiFlushSnapshot();
    DestroyWindow(dialog);
    if (problems.empty()) {
      std::printf("OK %u\n", entry.id);
    } else {
      // This counts dialogs, not problems: three problems in one dialog print three lines but add
      // one.
      ++failures;
      for (const std::string& problem : problems) std::printf("FAIL %u: %s\n", entry.id, problem.c_str());
    }
  }
  unsetenv("PENWICK_SNAPSHOT");
  FreeLibrary(module);
  return failures == 0 ? 0 : 1;
}
