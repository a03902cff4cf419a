// The program's entry: the single-instance rule, start-up in a fixed order (resources, window,
// locale, the engine's journal and swap files, host table, grid, zoom), the recovery of the
// document being edited, the message loop and the shut-down; and the main window's procedure:
// painting of the bars and the grid, the hand-over of a file, New, Save and Save As, and the
// commands that exist yet.
#include "sheet/app/TallysetMain.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/VString.h"
#include "frame/Paths.h"
#include "frame/ResourceModule.h"
#include "frame/RunningInstance.h"
#include "frame/FrameDialogs.h"
#include "frame/SaveAsDialog.h"
#include "frame/Settings.h"
#include "frame/ZoomList.h"
#include "host/dialogs/Dialogs.h"
#include "host/files/Files.h"
#include "host/graphics/Fonts.h"
#include "host/graphics/Gdi.h"
#include "host/resources/Resources.h"
#include "host/shell/MenuBar.h"
#include "sheet/app/TallysetCharts.h"
#include "sheet/app/TallysetErrors.h"
#include "sheet/app/TallysetGrid.h"
#include "sheet/app/TallysetHost.h"
#include "sheet/app/TallysetUnits.h"
#include "sheet/engine/cell_store.h"
#include "sheet/engine/ref_text.h"
#include "sheet/engine/workbook.h"
#include "sheet/formats/biff_save.h"
#include "sheet/formats/workbook_open.h"
#include "sheet/formula/typed_input.h"

namespace tallyset {

namespace {

constexpr const WCHAR* kClassName = u"TALLYSET";
constexpr int kClassIcon = 129;
constexpr UINT kOpenRequest = WM_USER;  // 1024: open the file named by FileToOpen
constexpr UINT kNavigationMenuBar = 127;
constexpr int kBarHeight = 28;
constexpr int kNameBoxWidth = 72;
constexpr uint32_t kErrWrongPassword = 0x7371732;
constexpr uint32_t kErrPasswordCancelled = 0x7371734;

struct AppRecord {
  HINSTANCE instance = nullptr;
  HINSTANCE resources = nullptr;
  HWND window = nullptr;
  HWND menu_bar = nullptr;
  // The journal's and the swap file's handles, next to each other.
  HostFile journal;
  HostFile swap;
  HostFile document;
  WCHAR* data_folder = nullptr;
  WCHAR document_path[kPathCharacters] = {};
  // After a save in place the workbook reads its own copy of the saved file in the data folder
  // (see SaveWorkbook); empty while it reads the document itself.
  WCHAR source_copy[kPathCharacters] = {};
  void* book = nullptr;
  GridView* grid = nullptr;
  ChartScreen charts;
  uint16_t* zoom_levels = nullptr;
  uint16_t zoom_count = 0;
  uint32_t zoom_index = 0;
  uint8_t page_scroll = 0;
  // Screen pixels per inch, for the draw target (text sizes of the grid's cells).
  uint32_t device_resolution = kFallbackDeviceDpi;
  int client_width = 0;
  int client_height = 0;
};

AppRecord g_app;

// The running-instance search: the program's own module path and the window found.
struct InstanceSearch {
  const WCHAR* module_path;
  HWND found;
};

BOOL FindRunningInstance(HWND window, LPARAM lparam) {
  auto* search = reinterpret_cast<InstanceSearch*>(lparam);
  if (!IsRunningInstanceWindow(window, search->module_path, kTitle)) return TRUE;
  search->found = window;
  return FALSE;
}

bool StartsWithGremlins(const WCHAR* line) {
  if (line == nullptr) return false;
  if (line[0] == u'"') ++line;
  static const char16_t kMark[] = u"Gremlins:";
  for (int i = 0; i < 9; ++i)
    if (line[i] != kMark[i]) return false;
  return true;
}

bool FileExists(const WCHAR* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// The zoom list (ZoomLevels, DefaultZoom) and the stored percentage.
void LoadZoom() {
  WCHAR list[128] = {};
  DWORD default_zoom = 1;
  if (GetZoomSettings(kTallysetKey, list, 128, &default_zoom, 0) != 0 || list[0] == 0) {
    std::memcpy(list, u"150,100,50", sizeof(u"150,100,50"));
    default_zoom = 1;
  }
  ParseNumberList(list, &g_app.zoom_levels, &g_app.zoom_count);
  g_app.zoom_index = default_zoom < g_app.zoom_count ? default_zoom : 0;
  uint32_t percentage = g_app.zoom_count != 0 ? g_app.zoom_levels[g_app.zoom_index] : 100;
  DWORD stored = 0;
  if (ReadRegistryDword(HKEY_CURRENT_USER, kTallysetKey, u"ZoomPercentage", &stored) == 0) {
    percentage = stored;
    for (uint16_t i = 0; i < g_app.zoom_count; ++i)
      if (g_app.zoom_levels[i] == stored) {
        g_app.zoom_index = i;
        break;
      }
  }
  DWORD page_scroll = 0;
  if (ReadRegistryDword(HKEY_CURRENT_USER, kTallysetKey, u"PageScroll", &page_scroll) == 0)
    g_app.page_scroll = page_scroll != 0 ? 1 : 0;
  g_app.grid->SetZoom(InternalZoom(percentage));
}

void StoreViewSettings() {
  WriteRegistryDword(HKEY_CURRENT_USER, kTallysetKey, u"PageScroll", g_app.page_scroll, true);
  if (g_app.zoom_count != 0)
    WriteRegistryDword(HKEY_CURRENT_USER, kTallysetKey, u"ZoomPercentage", g_app.zoom_levels[g_app.zoom_index], true);
}

sheet::engine_env Env() {
  sheet::engine_env env{};
  env.document = FilePort(&g_app.document);
  env.swap = FilePort(&g_app.swap);
  env.allocator = ProgramAllocator();
  return env;
}

// The copy a workbook read from, once the workbook has let it go.
void ForgetSourceCopy() {
  if (g_app.source_copy[0] != 0) DeleteFileW(g_app.source_copy);
  g_app.source_copy[0] = 0;
}

// Copies left by a run that was killed after a save in place; one instance runs, so none is in
// use.
void RemoveSourceCopies() {
  std::u16string folder = std::u16string(g_app.data_folder) + u"\\";
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((folder + u"tys*.tmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    DeleteFileW((folder + found.cFileName).c_str());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

void FreeDocument() {
  g_app.charts.Reset();
  g_app.grid->SetSheet(nullptr, nullptr);
  SetPooledTextBook(nullptr);
  if (g_app.book != nullptr) sheet::book_free(g_app.book);
  g_app.book = nullptr;
  CloseHostFile(&g_app.document);
  ForgetSourceCopy();
  g_app.document_path[0] = 0;
}

void CopyPath(WCHAR* target, const WCHAR* path) {
  size_t n = 0;
  while (path[n] != 0 && n + 1 < kPathCharacters) {
    target[n] = path[n];
    ++n;
  }
  target[n] = 0;
}

const WCHAR* FileNamePart(const WCHAR* path) {
  const WCHAR* name = path;
  for (const WCHAR* p = path; *p != 0; ++p)
    if (*p == u'\\' || *p == u'/') name = p + 1;
  return name;
}

// The window title: the program's name, " - " and the file name without its extension.
void SetWindowTitleFromPath(const WCHAR* path) {
  std::u16string name = FileNamePart(path);
  size_t dot = name.rfind(u'.');
  if (dot != std::u16string::npos && dot != 0) name.resize(dot);
  std::u16string title = std::u16string(kTitle) + u" - " + name;
  SetWindowTextW(g_app.window, title.c_str());
}

std::u16string LoadText(UINT id) {
  WCHAR text[512] = {};
  if (LoadStringW(g_app.resources, id, text, 512) <= 0) return {};
  return text;
}

// The file New creates in the data folder: a package workbook when NewFileFormat is 2, else a
// BIFF one.
std::u16string NewWorkbookPath(bool package) {
  if (g_app.data_folder == nullptr) return {};
  return std::u16string(g_app.data_folder) + u"\\" + LoadText(package ? 1183 : 360);
}

bool SamePath(const WCHAR* a, const WCHAR* b) {
  for (;; ++a, ++b) {
    WCHAR x = *a >= u'A' && *a <= u'Z' ? WCHAR(*a + 32) : *a;
    WCHAR y = *b >= u'A' && *b <= u'Z' ? WCHAR(*b + 32) : *b;
    if (x != y) return false;
    if (x == 0) return true;
  }
}

bool IsUntitledDocument() {
  if (g_app.book == nullptr || g_app.document_path[0] == 0) return false;
  std::u16string untitled = NewWorkbookPath(sheet::book_is_package_model(g_app.book) == 1);
  return !untitled.empty() && SamePath(untitled.c_str(), g_app.document_path);
}

bool ReadOnlyOrMissing(const WCHAR* path) {
  DWORD attributes = GetFileAttributesW(path);
  return attributes == INVALID_FILE_ATTRIBUTES ||
         (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM)) != 0;
}

// Closes the document shown. Nothing edits a workbook yet, so there are no changes to ask
// about: an untitled workbook's file is deleted, since nothing in it is the user's.
int CloseDocument(int /*force*/) {
  bool untitled = IsUntitledDocument();
  std::u16string path = g_app.document_path;
  FreeDocument();
  if (untitled && !path.empty()) DeleteFileW(path.c_str());
  WriteRegistryText(HKEY_CURRENT_USER, kTallysetKey, u"OpenFilePath", u"", true);
  SetWindowTextW(g_app.window, kTitle);
  return 1;
}

// The document handle holder, through which the workbook may go on reading, is put on the file
// the workbook was saved to; the path becomes the document's.
void KeepDocument(const WCHAR* saved, const WCHAR* path) {
  CloseHostFile(&g_app.document);
  OpenHostFile(&g_app.document, saved, OPEN_EXISTING, false, FILE_SHARE_READ | FILE_SHARE_WRITE);
  CopyPath(g_app.document_path, path);
  WriteRegistryText(HKEY_CURRENT_USER, kTallysetKey, u"OpenFilePath", g_app.document_path, true);
}

uint32_t WriteWorkbook(const WCHAR* path) {
  HostFile target;
  CopyPath(target.path, path);
  sheet::stream_port port = FilePort(&target);
  return sheet::biff_process_workbook(g_app.book, &port);
}

// Saves the workbook in place (null, or the document's own path) or under another name, which
// then is the document. In place, the new file is written whole in the data folder and copied
// over the document by the host's copy, whose replacing rename leaves under the document's
// name either the old file or the new one, whatever stops the program. The workbook goes on
// reading the copy it was written to, deleted when the workbook lets it go.
uint32_t SaveWorkbook(const WCHAR* path) {
  if (g_app.book == nullptr) return 0x7370001;
  HCURSOR cursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  uint32_t rc = 0;
  if (path != nullptr && !SamePath(path, g_app.document_path)) {
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM)) != 0)
      SetFileAttributesW(path, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM));
    DeleteFileW(path);
    rc = WriteWorkbook(path);
    if (rc != 0) {
      DeleteFileW(path);
    } else {
      KeepDocument(path, path);
      ForgetSourceCopy();
    }
  } else {
    WCHAR copy[kPathCharacters] = {};
    if (g_app.data_folder == nullptr || GetTempFileNameW(g_app.data_folder, u"tys", 0, copy) == 0) {
      rc = 0x73700FF;
    } else {
      // The name is reserved; the save makes the file itself.
      DeleteFileW(copy);
      rc = WriteWorkbook(copy);
      if (rc != 0) {
        DeleteFileW(copy);
      } else {
        KeepDocument(copy, g_app.document_path);
        ForgetSourceCopy();
        CopyPath(g_app.source_copy, copy);
        if (!CopyFileW(copy, g_app.document_path, FALSE)) rc = GetLastError();
      }
    }
  }
  SetCursor(cursor);
  return rc;
}

// The save-as dialog with the file name part of the document's path; *cancelled becomes 1 when
// it is not confirmed.
uint32_t SaveWorkbookAs(int* cancelled) {
  if (cancelled != nullptr) *cancelled = 0;
  if (g_app.book == nullptr) return 0;
  WCHAR buffer[kPathCharacters] = {};
  CopyPath(buffer, FileNamePart(g_app.document_path));
  bool package = sheet::book_is_package_model(g_app.book) == 1;
  std::u16string title = LoadText(484) + (package ? u" 2007" : u" 97-2004, X, XP");
  std::u16string path = g_app.document_path;
  const WCHAR* extension = !package ? u".xls"
                           : path.size() >= 5 && path.compare(path.size() - 5, 5, u".xlsm") == 0 ? u".xlsm"
                                                                                                   : u".xlsx";
  SaveAsFileType type{title.c_str(), {}, 0};
  CopyPath(type.extension, extension);
  DWORD type_id = 0;
  if (RunSaveAsDialog(g_app.resources, g_app.window, buffer, &type_id, &type, 1, kSaveAsAskBeforeReplacing) != 0) {
    if (cancelled != nullptr) *cancelled = 1;
    return 0;
  }
  uint32_t rc = SaveWorkbook(buffer);
  if (rc == 0) SetWindowTitleFromPath(g_app.document_path);
  return rc;
}

// The Save command: an untitled workbook, or a document that is read-only, a system file or
// gone, is saved under another name.
uint32_t SaveDocument(int* cancelled) {
  if (cancelled != nullptr) *cancelled = 0;
  if (g_app.book == nullptr) return 0;
  if (IsUntitledDocument()) return SaveWorkbookAs(cancelled);
  if (ReadOnlyOrMissing(g_app.document_path)) {
    std::u16string caption = LoadText(351), text = LoadText(355);
    MessageBoxW(g_app.window, text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
    return SaveWorkbookAs(cancelled);
  }
  return SaveWorkbook(nullptr);
}

// Opens a workbook, asking for the password while the file wants one; the password prompt
// cancelled gives its own code, which shows nothing.
uint32_t LoadWorkbook(const WCHAR* path) {
  if (!OpenHostFile(&g_app.document, path, OPEN_EXISTING, true, FILE_SHARE_READ | FILE_SHARE_WRITE))
    return 0x7370102;
  sheet::engine_env env = Env();
  WCHAR* password = nullptr;
  uint32_t rc = sheet::workbook_file_open(&env, &g_app.book, nullptr, 0, nullptr);
  while (rc == kErrWrongPassword) {
    if (password != nullptr) ShowError(g_app.resources, kErrWrongPassword);
    std::free(password);
    password = nullptr;
    WCHAR heading[256] = {};
    LoadStringW(g_app.resources, 34, heading, 256);
    if (RunPasswordDialog(g_app.resources, g_app.window, heading, FileNamePart(path), &password) != 40005 || password == nullptr) {
      rc = kErrPasswordCancelled;
      break;
    }
    g_app.book = nullptr;
    rc = sheet::workbook_file_open(&env, &g_app.book, nullptr, 0, password);
    if (rc == kErrWrongPassword && password[0] == 0) {
      // An empty answer asks again without the wrong-password message.
      std::free(password);
      password = nullptr;
    }
  }
  std::free(password);
  if (rc != 0) {
    g_app.book = nullptr;
    CloseHostFile(&g_app.document);
  }
  return rc;
}

// Opens the document: while it opens the crash flag is set, so that a start after a kill in
// the middle begins with a new workbook; the path is kept in OpenFilePath for the next start.
uint32_t OpenDocument(const WCHAR* path) {
  FreeDocument();
  SetErrorOccurred(kTallysetKey, 1);
  uint32_t rc = LoadWorkbook(path);
  if (rc == 0) {
    SetErrorOccurred(kTallysetKey, 0);
    std::u16string copy = path;
    copy.resize(std::min<size_t>(copy.size(), kPathCharacters - 1));
    std::memcpy(g_app.document_path, copy.c_str(), (copy.size() + 1) * sizeof(WCHAR));
    WriteRegistryText(HKEY_CURRENT_USER, kTallysetKey, u"OpenFilePath", g_app.document_path, true);
    SetPooledTextBook(g_app.book);
    SetWindowTitleFromPath(g_app.document_path);
    g_app.grid->SetSheet(g_app.book, sheet::book_active_sheet(g_app.book));
  } else {
    SetErrorOccurred(kTallysetKey, 0);
    WriteRegistryText(HKEY_CURRENT_USER, kTallysetKey, u"OpenFilePath", u"", true);
    ShowError(g_app.resources, rc);
  }
  InvalidateRect(g_app.window, nullptr, FALSE);
  return rc;
}

// FileToOpen holds a command line: a path in double quotes is the text after the first quote
// up to the next one (or the end); anything else is the path as it stands.
void OpenRequestedDocument() {
  WCHAR line[kPathCharacters] = {};
  if (GetFileToOpen(kTallysetKey, line, kPathCharacters) != 0 || line[0] == 0) return;
  std::u16string path = line;
  if (!path.empty() && path[0] == u'"') {
    size_t close = path.find(u'"', 1);
    path = path.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1);
  }
  SetFileToOpen(kTallysetKey, u"");
  // The document already shown is not opened again.
  if (g_app.book != nullptr && SamePath(path.c_str(), g_app.document_path)) return;
  if (CloseDocument(0) == 0) return;
  OpenDocument(path.c_str());
}

// The active cell's reference and its entry text, as the name box and formula bar show them.
void ActiveCellTexts(std::u16string* name, std::u16string* formula) {
  name->clear();
  formula->clear();
  void* sheet = g_app.grid->sheet();
  if (sheet == nullptr) return;
  uint32_t col = 0, row = 0, last_col = 0, last_row = 0;
  sheet::sheet_get_selection(sheet, &col, &row, &last_col, &last_row);
  *name = ColumnLabel(col);
  for (char c : std::to_string(row + 1)) *name += char16_t(c);
  sheet::cell_info info{};
  info.flags = sheet::kInfoHandle | sheet::kInfoNumberFormat;
  if (sheet::sheet_get_cell_info(sheet, col, row, &info, nullptr) != sheet::kOk || info.cell == nullptr) return;
  sheet::value_edit_req req{sheet, col, row, &info.cell->content, info.numfmt_text, nullptr,
                            sheet::book_date1904(g_app.book) ? sheet::kEdit1904 : 0u, nullptr};
  if (sheet::operand_edit_text(&req) == sheet::kOk && req.text != nullptr) *formula = req.text;
  std::free(req.text);
  sheet::cell_handle_release(&info.cell);
}

void PaintBars(HDC dc) {
  RECT bar{0, 0, g_app.client_width, kBarHeight};
  HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
  FillRect(dc, &bar, white);
  DeleteObject(white);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0x80, 0x80, 0x80));
  HGDIOBJ old_pen = SelectObject(dc, pen);
  MoveToEx(dc, 0, kBarHeight - 1, nullptr);
  LineTo(dc, g_app.client_width, kBarHeight - 1);
  MoveToEx(dc, kNameBoxWidth, 0, nullptr);
  LineTo(dc, kNameBoxWidth, kBarHeight - 1);
  SelectObject(dc, old_pen);
  DeleteObject(pen);
  std::u16string name, formula;
  ActiveCellTexts(&name, &formula);
  LOGFONTW log{};
  log.lfHeight = -16;
  HFONT font = CreateFontIndirectW(&log);
  HGDIOBJ old_font = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  RECT name_box{2, 0, kNameBoxWidth - 2, kBarHeight - 1};
  ExtTextOutW(dc, 4, 5, ETO_CLIPPED, &name_box, name.c_str(), UINT(name.size()), nullptr);
  RECT formula_box{kNameBoxWidth + 2, 0, g_app.client_width - 2, kBarHeight - 1};
  ExtTextOutW(dc, kNameBoxWidth + 4, 5, ETO_CLIPPED, &formula_box, formula.c_str(), UINT(formula.size()), nullptr);
  SelectObject(dc, old_font);
  DeleteObject(font);
}

// The grid's texts of each paint go to the file TALLYSET_DRAWN_TEXTS names, "column,row,text"
// a line (UTF-8), for checks that compare them with another reader's.
// The bars' lines: "bar,0,NAME BOX" and "bar,1,FORMULA BAR".
constexpr uint32_t kBarLine = 0xFFFFFFFF;
struct TextLog {
  std::string lines;
};
void LogText(void* context, const DrawnText& text) {
  auto* log = static_cast<TextLog*>(context);
  std::u16string wide(text.text, size_t(text.length));
  log->lines += (text.col == kBarLine ? std::string("bar") : std::to_string(text.col)) + "," +
                std::to_string(text.row) + ",";
  for (char16_t c : wide) {
    uint8_t bytes[4];
    int n = Utf8EncodeChar(c, bytes);
    log->lines.append(reinterpret_cast<const char*>(bytes), size_t(n > 0 ? n : 0));
  }
  log->lines += "\n";
}

void Paint(HWND window) {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window, &paint);
  void* active = g_app.book != nullptr ? sheet::book_active_sheet(g_app.book) : nullptr;
  g_app.charts.UpdateMenuBar(window, g_app.resources, &g_app.menu_bar, active);
  if (g_app.charts.Paint(window, dc, active, g_app.client_width, g_app.client_height, g_app.grid->zoom())) {
    EndPaint(window, &paint);
    return;
  }
  PaintBars(dc);
  const char* log_path = std::getenv("TALLYSET_DRAWN_TEXTS");
  if (log_path != nullptr && log_path[0] != 0) {
    TextLog log;
    std::u16string name, formula;
    ActiveCellTexts(&name, &formula);
    LogText(&log, DrawnText{kBarLine, 0, name.c_str(), int32_t(name.size())});
    LogText(&log, DrawnText{kBarLine, 1, formula.c_str(), int32_t(formula.size())});
    g_app.grid->Paint(dc, LogText, &log);
    if (FILE* out = std::fopen(log_path, "wb")) {
      std::fwrite(log.lines.data(), 1, log.lines.size(), out);
      std::fclose(out);
    }
  } else {
    g_app.grid->Paint(dc);
  }
  EndPaint(window, &paint);
}

void Layout(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  g_app.client_width = client.right;
  g_app.client_height = client.bottom;
  if (g_app.grid != nullptr) g_app.grid->SetGridRect(RECT{0, kBarHeight, client.right - 7, client.bottom - 7});
}

void ScrollBy(int rows, int cols) {
  GridLayout layout = g_app.grid->Layout();
  if (layout.pane_count == 0) return;
  const GridPane& pane = layout.panes[0];
  int64_t row = int64_t(pane.first_row) + rows;
  int64_t col = int64_t(pane.first_col) + cols;
  g_app.grid->ScrollTo(uint32_t(std::max<int64_t>(row, 0)), uint32_t(std::max<int64_t>(col, 0)));
  InvalidateRect(g_app.window, nullptr, FALSE);
}

// The Menu button's popup: the sheet list (Sheets, Go to Sheet) and the zoom list (Zoom).
constexpr int kZoomPosition = 4;
constexpr int kSheetsPosition = 10;
constexpr UINT kSheetBase = 50000;
constexpr UINT kZoomBase = 60000;

void FillSheetList(HMENU list) {
  if (list == nullptr) return;
  while (RemoveMenu(list, 0, MF_BYPOSITION)) {
  }
  if (g_app.book == nullptr) return;
  void* active = sheet::book_active_sheet(g_app.book);
  for (uint32_t i = 0; i < sheet::book_sheet_count(g_app.book); ++i) {
    void* sheet = sheet::book_sheet_at(g_app.book, i);
    if (sheet == nullptr || sheet::sheet_hidden_state(sheet) != 0) continue;
    uint32_t type = sheet::sheet_type(sheet);
    if (type != 0 && type != 2) continue;
    std::u16string text = SheetMenuText(sheet::sheet_name(sheet));
    AppendMenuW(list, MF_STRING | (sheet == active ? MF_CHECKED : 0u), kSheetBase + i, text.c_str());
  }
}

void BuildSheetMenu(HMENU menu) {
  HMENU sheets = GetSubMenu(menu, kSheetsPosition);
  FillSheetList(sheets != nullptr ? GetSubMenu(sheets, 0) : nullptr);
}

void UpdateMenus(HMENU menu) {
  void* active = g_app.book != nullptr ? sheet::book_active_sheet(g_app.book) : nullptr;
  if (g_app.charts.Shown(active)) {  // chart mode's menu: Zoom first, the sheet list fifth
    FillSheetList(GetSubMenu(menu, 4));
    return;
  }
  g_app.charts.BuildChartMenu(menu, g_app.resources, g_app.book, active);
  BuildSheetMenu(menu);
  if (HMENU zoom = GetSubMenu(menu, kZoomPosition))
    BuildZoomMenu(g_app.resources, zoom, g_app.zoom_levels, g_app.zoom_count, uint16_t(kZoomBase),
                  uint16_t(g_app.zoom_index));
}

// New: an empty workbook written to the new-workbook file, then opened like any other file.
uint32_t NewWorkbook(HWND window) {
  if (CloseDocument(0) == 0) return 0;
  DWORD format = 1;
  if (ReadRegistryDword(HKEY_CURRENT_USER, kSuiteKey, u"NewFileFormat", &format) != 0) format = 1;
  std::u16string path = NewWorkbookPath(format == 2);
  if (path.empty()) return 0x7370001;
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(path.c_str());
  SetFilePointer(g_app.journal.handle, 0, nullptr, FILE_BEGIN);
  SetEndOfFile(g_app.journal.handle);
  sheet::engine_env env{};
  env.swap = FilePort(&g_app.swap);
  env.allocator = ProgramAllocator();
  void* book = nullptr;
  uint32_t rc = sheet::workbook_file_open(&env, &book, nullptr, format == 2 ? 1 : 0, nullptr);
  if (rc == 0) {
    HostFile target;
    CopyPath(target.path, path.c_str());
    sheet::stream_port port = FilePort(&target);
    rc = sheet::biff_process_workbook(book, &port);
    sheet::book_free(book);
  }
  if (rc != 0) return rc;
  if ((rc = SetFileToOpen(kTallysetKey, path.c_str())) != 0) return rc;
  SetErrorOccurred(kTallysetKey, 0);
  PostMessageW(window, kOpenRequest, 0, 0);
  return 0;
}

void OnCommand(HWND window, UINT id) {
  if (g_app.charts.Command(window, g_app.resources, g_app.book, id)) return;
  if (id == 32772) {  // Exit
    DestroyWindow(window);
  } else if (id == 57600) {  // New
    if (uint32_t rc = NewWorkbook(window); rc != 0) ShowError(g_app.resources, rc);
  } else if (id == 57603) {  // Save
    if (uint32_t rc = SaveDocument(nullptr); rc != 0) ShowError(g_app.resources, rc);
  } else if (id == 40073) {  // Save As...
    if (uint32_t rc = SaveWorkbookAs(nullptr); rc != 0) ShowError(g_app.resources, rc);
  } else if (id == 45253) {  // Page Scroll
    g_app.page_scroll = g_app.page_scroll != 0 ? 0 : 1;
  } else if (id >= kZoomBase && id < kZoomBase + g_app.zoom_count) {
    g_app.zoom_index = id - kZoomBase;
    g_app.grid->SetZoom(InternalZoom(g_app.zoom_levels[g_app.zoom_index]));
    InvalidateRect(window, nullptr, FALSE);
  } else if (g_app.book != nullptr && id >= kSheetBase && id < kSheetBase + sheet::book_sheet_count(g_app.book)) {
    void* sheet = sheet::book_sheet_at(g_app.book, id - kSheetBase);
    if (sheet != nullptr && sheet::book_set_active_sheet(g_app.book, sheet) == sheet::kOk) {
      g_app.charts.Reset();
      g_app.grid->SetSheet(g_app.book, sheet);
      InvalidateRect(window, nullptr, FALSE);
    }
  }
}

void Shutdown() {
  FreeDocument();
  g_app.charts.Stop();
  delete g_app.grid;
  g_app.grid = nullptr;
  delete[] g_app.data_folder;
  g_app.data_folder = nullptr;
  if (g_app.resources != nullptr) FreeLibrary(g_app.resources);
  g_app.resources = nullptr;
  std::free(g_app.zoom_levels);
  g_app.zoom_levels = nullptr;
  g_app.zoom_count = 0;
  CloseHostFile(&g_app.journal);
  CloseHostFile(&g_app.swap);
}

}  // namespace

LRESULT MainWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      SHMENUBARINFO bar{};
      bar.cbSize = sizeof bar;
      bar.hwndParent = window;
      bar.nToolBarId = kNavigationMenuBar;
      bar.hInstRes = g_app.resources;
      if (SHCreateMenuBar(&bar)) g_app.menu_bar = bar.hwndMB;
      return 0;
    }
    case WM_SIZE:
      Layout(window);
      return 0;
    case WM_PAINT:
      Paint(window);
      return 0;
    case kOpenRequest:
      OpenRequestedDocument();
      return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
      if (g_app.charts.Key(window, g_app.book != nullptr ? sheet::book_active_sheet(g_app.book) : nullptr, message,
                           wparam))
        return 0;
      if (message == WM_KEYUP) break;
      switch (wparam) {
        case VK_DOWN: ScrollBy(1, 0); return 0;
        case VK_UP: ScrollBy(-1, 0); return 0;
        case VK_RIGHT: ScrollBy(0, 1); return 0;
        case VK_LEFT: ScrollBy(0, -1); return 0;
        default: break;
      }
      break;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      if (g_app.charts.Pen(window, g_app.book != nullptr ? sheet::book_active_sheet(g_app.book) : nullptr, message,
                           lparam))
        return 0;
      break;
    case WM_COMMAND:
      OnCommand(window, UINT(wparam & 0xFFFF));
      return 0;
    case WM_INITMENUPOPUP:
      if ((lparam & 0xFFFF) == 32781) UpdateMenus(reinterpret_cast<HMENU>(wparam));
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

int WinMain(HINSTANCE instance, HINSTANCE, const WCHAR* command_line, int show) {
  if (StartsWithGremlins(command_line)) return 0;
  WCHAR module_path[260] = {};
  GetModuleFileNameW(nullptr, module_path, 260);
  HANDLE start_lock = AcquireStartLock(u"Tallyset");
  InstanceSearch search{module_path, nullptr};
  EnumWindows(FindRunningInstance, reinterpret_cast<LPARAM>(&search));
  if (search.found != nullptr) {
    ReleaseStartLock(start_lock);
    SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(search.found) | 1));
    if (command_line != nullptr && command_line[0] != 0) {
      SetFileToOpen(kTallysetKey, command_line);
      SendMessageW(search.found, kOpenRequest, 0, 0);
    }
    return 0;
  }
  if (LaunchInstalledProgram(kTallysetKey, module_path)) {
    ReleaseStartLock(start_lock);
    return 0;
  }
  g_app.instance = instance;
  g_app.resources = LoadMuiModule();
  g_app.grid = new GridView(nullptr);
  WNDCLASSW window_class{};
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = MainWndProc;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kClassIcon));
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  window_class.lpszClassName = kClassName;
  HWND window = nullptr;
  if (RegisterClassW(&window_class) != 0)
    window = CreateWindowExW(0, kClassName, kTitle, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  ReleaseStartLock(start_lock);
  if (window == nullptr) {
    Shutdown();
    return 0;
  }
  g_app.window = window;
  // The engine's swap and journal files in Application Data\Tallyset, kept for the next start.
  GetAppDataFolder(u"Tallyset", &g_app.data_folder);
  if (g_app.data_folder == nullptr) {
    Shutdown();
    return 0;
  }
  std::u16string folder = g_app.data_folder;
  if (!OpenHostFile(&g_app.swap, (folder + u"\\Tallyset_swap").c_str(), OPEN_ALWAYS, true, 0) ||
      !OpenHostFile(&g_app.journal, (folder + u"\\Tallyset_journal").c_str(), OPEN_ALWAYS, true, 0)) {
    Shutdown();
    return 0;
  }
  RemoveSourceCopies();
  HDC screen = GetDC(nullptr);
  g_app.device_resolution = DeviceResolution(GetDeviceCaps(screen, VERTRES), GetDeviceCaps(screen, VERTSIZE));
  ReleaseDC(nullptr, screen);
  Layout(window);
  LoadZoom();
  g_app.charts.Start(window, g_app.device_resolution);
  ShowWindow(window, show);
  UpdateWindow(window);
  // The document that was being edited when the program last stopped.
  WCHAR last[kPathCharacters] = {};
  if (ReadRegistryText(HKEY_CURRENT_USER, kTallysetKey, u"OpenFilePath", last, kPathCharacters) != 0) last[0] = 0;
  DWORD crashed = 0;
  if (GetErrorOccurred(kTallysetKey, &crashed) != 0) crashed = 0;
  if (last[0] != 0 && crashed == 0) {
    if (FileExists(last)) {
      OpenDocument(last);
    } else {
      WCHAR caption[128] = {};
      WCHAR format[512] = {};
      if (LoadStringW(g_app.resources, 1050, caption, 128) <= 0 || LoadStringW(g_app.resources, 1049, format, 512) <= 0) {
        Shutdown();
        return 0;
      }
      std::u16string text = format;
      size_t at = text.find(u"%s");
      if (at != std::u16string::npos) text.replace(at, 2, last);
      if (MessageBoxW(window, text.c_str(), caption, MB_OKCANCEL | MB_ICONQUESTION) == IDOK) {
        Shutdown();
        return 0;
      }
      WriteRegistryText(HKEY_CURRENT_USER, kTallysetKey, u"OpenFilePath", u"", true);
    }
  }
  if (crashed != 0) {
    // A start after a kill while a document opened: that document is not tried again.
    SetErrorOccurred(kTallysetKey, 0);
    WriteRegistryText(HKEY_CURRENT_USER, kTallysetKey, u"OpenFilePath", u"", true);
  } else if (command_line != nullptr && command_line[0] != 0) {
    SetFileToOpen(kTallysetKey, command_line);
    PostMessageW(window, kOpenRequest, 0, 0);
  }
  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  StoreViewSettings();
  // A normal end: nothing to resume at the next start.
  Shutdown();
  return static_cast<int>(msg.wParam);
}

}  // namespace tallyset
