// The program's entry: the single-instance rule, start-up in a fixed order (resources, window,
// locale, the engine's journal and swap files, host table, grid, zoom), the recovery of the
// document being edited, the message loop and the shut-down; and the main window's procedure:
// painting of the bars and the grid, the hand-over of a file, key routing into cell entry, New,
// Save, Save As and the question before a changed document closes, and the commands that exist
// yet.
#include "sheet/app/TallysetMain.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/VString.h"
#include "frame/Paths.h"
#include "frame/ResourceModule.h"
#include "frame/RunningInstance.h"
#include "frame/DeviceModel.h"
#include "frame/FileAssociations.h"
#include "frame/FrameDialogs.h"
#include "frame/OpenFileDialog.h"
#include "frame/SaveAsDialog.h"
#include "frame/Sending.h"
#include "frame/Settings.h"
#include "frame/ZoomList.h"
#include "host/dialogs/Dialogs.h"
#include "host/files/Files.h"
#include "host/graphics/Fonts.h"
#include "host/graphics/Gdi.h"
#include "host/resources/Resources.h"
#include "host/shell/MenuBar.h"
#include "host/shell/ShellStart.h"
#include "host/controls/Controls.h"
#include "host/controls/WindowExtras.h"
#include "sheet/app/TallysetBars.h"
#include "sheet/app/TallysetCharts.h"
#include "sheet/app/TallysetController.h"
#include "sheet/app/TallysetDialogs.h"
#include "sheet/app/TallysetErrors.h"
#include "sheet/app/TallysetGrid.h"
#include "sheet/app/TallysetHost.h"
#include "sheet/app/TallysetMenus.h"
#include "sheet/app/TallysetTexts.h"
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
constexpr int kNameBoxWidth = NameBox::kWidth;
constexpr UINT kEntryMenuBar = 295;
constexpr UINT kPointingMenuBar = 348;
constexpr UINT kSizingMenuBar = 121;

class GridTable;
void UpdateScrollBars();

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
  // The texts and separators of the user's language, for the engine, the grid and the controller.
  sheet::calc_locale locale{};
  GridView* grid = nullptr;
  ChartScreen charts;
  GridTable* table = nullptr;
  FormulaBar* formula_bar = nullptr;
  NameBox* name_box = nullptr;
  ScrollBar* vertical_bar = nullptr;
  ScrollBar* horizontal_bar = nullptr;
  ErrorDisplay* error_display = nullptr;
  PasswordDisplay* password_display = nullptr;
  controller* control = nullptr;
  // The formula bar's edit window procedure, under the key routing.
  WNDPROC edit_proc = nullptr;
  uint16_t* zoom_levels = nullptr;
  uint16_t zoom_count = 0;
  uint32_t zoom_index = 0;
  uint8_t page_scroll = 0;
  uint8_t open_dialog_running = 0;
  // Screen pixels per inch, for the draw target (text sizes of the grid's cells).
  uint32_t device_resolution = kFallbackDeviceDpi;
  int client_width = 0;
  int client_height = 0;
};

AppRecord g_app;

void* Book() { return controller_current_book(g_app.control); }

void Repaint() { InvalidateRect(g_app.window, nullptr, FALSE); }

// The grid view as the controller drives it: the workbook's active sheet shown, the active cell
// kept in view, the keys given to the grid or to the formula bar.
class GridTable : public ITable {
 public:
  void SetBook(void* book) override {
    book_ = book;
    g_app.grid->SetSheet(book, book != nullptr ? sheet::book_active_sheet(book) : nullptr);
    Repaint();
  }
  void ResetView() override { SetBook(book_); }
  void ScrollToCell(uint32_t row, uint32_t col, uint32_t mode) override {
    g_app.grid->ScrollToCell(row, col, mode);
    UpdateScrollBars();
    Repaint();
  }
  void VisibleCellCount(uint32_t* cols, uint32_t* rows) override { g_app.grid->VisibleCellCount(cols, rows); }
  void PenDown(int32_t x, int32_t y, TableHit* hit, uint8_t* reported) override { g_app.grid->PenDown(x, y, hit, reported); }
  void PenUp(int32_t x, int32_t y, TableHit* hit, uint8_t* reported) override { g_app.grid->PenUp(x, y, hit, reported); }
  int HitNoteMarker(const TableHit& hit, int32_t x, int32_t y) override { return g_app.grid->HitNoteMarker(hit, x, y); }
  void ShowNote(sheet::note_copy* note, int32_t x, int32_t y) override { g_app.grid->ShowNote(note, x, y); }
  void StopTracking() override { g_app.grid->StopTracking(); }
  void BeginRowResize(uint32_t row) override { g_app.grid->BeginRowResize(row); }
  void BeginColumnResize(uint32_t col) override { g_app.grid->BeginColumnResize(col); }
  void MoveResizeGuide(int32_t position) override { g_app.grid->MoveResizeGuide(position); }
  void EndResize() override { g_app.grid->EndResize(); }
  void ResizeGuide(int32_t* anchor, int32_t* guide) override {
    *anchor = g_app.grid->resize_anchor();
    *guide = g_app.grid->resize_guide();
  }
  int IsChartShown() override { return g_app.charts.Shown(ActiveSheet()); }
  uint32_t ChartIndex() override { return g_app.charts.Index(ActiveSheet()); }
  uint32_t ChartSettings(sheet::chart_settings* settings) override { return g_app.charts.Settings(ActiveSheet(), settings); }
  uint32_t ChartLegendEntries(sheet::chart_legend_list* list) override {
    return g_app.charts.LegendEntries(ActiveSheet(), list);
  }
  uint32_t PixelsToTwips(int32_t pixels) override { return uint32_t(SizeTwips(pixels, g_app.grid->zoom())); }
  void SetGridFocus(int grid) override {
    if (g_app.formula_bar != nullptr) g_app.formula_bar->Activate(grid ? 0 : 1);
  }

 private:
  static void* ActiveSheet() { return Book() != nullptr ? sheet::book_active_sheet(Book()) : nullptr; }
  void* book_ = nullptr;
};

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

// The workbook and its edit session go; then the file it read from.
void FreeDocument() {
  g_app.charts.Reset();
  if (g_app.control != nullptr) controller_close_document(g_app.control);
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
  if (Book() == nullptr || g_app.document_path[0] == 0) return false;
  std::u16string untitled = NewWorkbookPath(sheet::book_is_package_model(Book()) == 1);
  return !untitled.empty() && SamePath(untitled.c_str(), g_app.document_path);
}

bool ReadOnlyOrMissing(const WCHAR* path) {
  DWORD attributes = GetFileAttributesW(path);
  return attributes == INVALID_FILE_ATTRIBUTES ||
         (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM)) != 0;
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
  return sheet::biff_process_workbook(Book(), &port);
}

// Saves the workbook in place (null, or the document's own path) or under another name, which
// then is the document. Either way the new file is written whole in the data folder and copied
// onto its name by the host's copy, whose replacing rename leaves under that name either what
// was there before (an older file, or nothing) or the whole new file, whatever stops the
// program; a save that fails leaves the target as it was. The workbook goes on reading the copy
// it was written to, deleted when the workbook lets it go. The journal then starts again from
// the saved file: a later start replays only the edits made after the save.
uint32_t SaveWorkbook(const WCHAR* path) {
  if (Book() == nullptr) return 0x7370001;
  HCURSOR cursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  const bool elsewhere = path != nullptr && !SamePath(path, g_app.document_path);
  std::u16string target = elsewhere ? path : g_app.document_path;
  uint32_t rc = 0;
  WCHAR copy[kPathCharacters] = {};
  if (g_app.data_folder == nullptr || GetTempFileNameW(g_app.data_folder, u"tys", 0, copy) == 0) {
    rc = GetLastError() == ERROR_DISK_FULL ? static_cast<uint32_t>(ERROR_DISK_FULL) : 0x73700FFu;
  } else {
    // The name is reserved; the save makes the file itself.
    DeleteFileW(copy);
    rc = WriteWorkbook(copy);
    if (rc != 0) {
      DeleteFileW(copy);
    } else {
      // From here on the workbook reads the copy, whatever becomes of the target.
      KeepDocument(copy, g_app.document_path);
      ForgetSourceCopy();
      CopyPath(g_app.source_copy, copy);
      // A read-only target that the user chose to replace loses the attribute, and gets it
      // back when it cannot be replaced.
      DWORD attributes = elsewhere ? GetFileAttributesW(target.c_str()) : INVALID_FILE_ATTRIBUTES;
      const DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM;
      bool cleared = attributes != INVALID_FILE_ATTRIBUTES && (attributes & kept) != 0 &&
                     SetFileAttributesW(target.c_str(), attributes & ~kept);
      if (!CopyFileW(copy, target.c_str(), FALSE)) {
        rc = GetLastError() != 0 ? GetLastError() : 0x73700FF;
        if (cleared) SetFileAttributesW(target.c_str(), attributes);
      } else if (elsewhere) {
        CopyPath(g_app.document_path, target.c_str());
        WriteRegistryText(HKEY_CURRENT_USER, kTallysetKey, u"OpenFilePath", g_app.document_path, true);
      }
    }
  }
  if (rc == 0) rc = sheet::journal_write_open_record(controller_edit_session(g_app.control), g_app.document_path, nullptr);
  SetCursor(cursor);
  return rc;
}

// Before a document that cannot be saved in place goes to Save As: a file that is gone is named
// as gone ("File Missing"), one that is read-only or a system file as read-only.
void WarnReadOnly() {
  std::u16string caption, text;
  if (GetFileAttributesW(g_app.document_path) == INVALID_FILE_ATTRIBUTES) {
    caption = LoadText(1050);
    text = LoadText(1240);
    size_t at = text.find(u"%s");
    if (at != std::u16string::npos) text.replace(at, 2, FileNamePart(g_app.document_path));
  } else {
    caption = LoadText(351);
    text = LoadText(355);
  }
  MessageBoxW(g_app.window, text.c_str(), caption.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// The save-as dialog with the file name part of the document's path; *cancelled becomes 1 when
// it is not confirmed.
uint32_t SaveWorkbookAs(int* cancelled) {
  if (cancelled != nullptr) *cancelled = 0;
  if (Book() == nullptr) return 0;
  WCHAR buffer[kPathCharacters] = {};
  CopyPath(buffer, FileNamePart(g_app.document_path));
  bool package = sheet::book_is_package_model(Book()) == 1;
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
  if (Book() == nullptr) return 0;
  if (IsUntitledDocument()) return SaveWorkbookAs(cancelled);
  if (ReadOnlyOrMissing(g_app.document_path)) {
    WarnReadOnly();
    return SaveWorkbookAs(cancelled);
  }
  return SaveWorkbook(nullptr);
}

int CloseDocument(int force);

// Open: the open dialog; a chosen file is handed over through FileToOpen once the document
// shown has closed.
void OpenWithDialog(HWND window) {
  WCHAR path[kPathCharacters] = {};
  g_app.open_dialog_running = 1;
  int chosen = RunOpenFileDialog(g_app.resources, window, kTallysetKey, u"Excel Files\0*.xls;*.xlsx;*.xlsm\0\0", path,
                                 kPathCharacters);
  g_app.open_dialog_running = 0;
  if (chosen != 0 && path[0] != 0 && CloseDocument(0) == 1 && SetFileToOpen(kTallysetKey, path) == 0)
    PostMessageW(window, kOpenRequest, 0, 0);
}

// Before the document is sent: an untitled or changed one is saved first when the user agrees
// (OK); Cancel, or a save the user cancels, stops the sending.
uint32_t ConfirmSaveBeforeSend(int* stop) {
  *stop = 0;
  if (Book() == nullptr) {
    *stop = 1;
    return 0;
  }
  sheet::edit_session* session = controller_edit_session(g_app.control);
  if (!IsUntitledDocument() && (session == nullptr || !sheet::journal_has_changes(session))) return 0;
  std::u16string caption = LoadText(29), text = LoadText(608);
  int answer = MessageBoxW(g_app.window, text.c_str(), caption.c_str(), MB_OKCANCEL | MB_ICONQUESTION);
  if (answer == 0) return GetLastError() != 0 ? GetLastError() : 0x73700FF;
  if (answer != IDOK) {
    *stop = 1;
    return 0;
  }
  return SaveDocument(stop);
}

// Sending by mail (40049), as a zip archive by mail (45286) or by Bluetooth (40051).
uint32_t SendDocument(UINT command) {
  int stop = 0;
  if (uint32_t rc = ConfirmSaveBeforeSend(&stop); rc != 0 || stop != 0) return rc;
  if (command == 40049) return uint32_t(ComposeMail(nullptr, g_app.document_path, 1));
  if (command == 45286) return uint32_t(MailFileZipped(g_app.document_path));
  return SendFileByBluetooth(g_app.window, g_app.document_path, nullptr);
}

// Show Note: the active cell's note in a message box captioned "Note at" and the cell's
// reference.
uint32_t ShowCellNote() {
  void* sheet = Book() != nullptr ? sheet::book_active_sheet(Book()) : nullptr;
  if (sheet == nullptr) return 0;
  uint32_t col = 0, row = 0, last_col = 0, last_row = 0;
  sheet::sheet_get_selection(sheet, &col, &row, &last_col, &last_row);
  uint8_t has = 0;
  if (sheet::sheet_has_note(sheet, col, row, &has) != sheet::kOk || has == 0) return 0;
  sheet::note_copy* note = nullptr;
  if (sheet::sheet_get_note(sheet, col, row, &note) != sheet::kOk || note == nullptr) return 0x7370003;
  WCHAR format[100] = {};
  uint32_t rc = 0;
  if (LoadStringW(g_app.resources, 53, format, 100) <= 0) {
    rc = GetLastError() != 0 ? GetLastError() : 0x73700FF;
  } else {
    std::u16string caption = format;
    size_t at = caption.find(u"%s");
    if (at != std::u16string::npos && g_app.name_box != nullptr) caption.replace(at, 2, g_app.name_box->text());
    if (caption.size() > 99) caption.resize(99);
    MessageBoxW(g_app.window, note->text != nullptr ? note->text : u"", caption.c_str(), MB_OK);
  }
  std::free(note->text);
  std::free(note);
  return rc;
}

// Closes the document shown; 1 when it was closed (or none was open), 0 when it stays open.
// Unless forced, a workbook with changes asks first: Save saves it (under a new name when it is
// untitled or its file cannot be written) and closes, a save that fails or is cancelled keeps
// it open; Don't Save forgets the changes; Cancel, and a question that could not be asked at
// all, keep it open, so that nothing the user typed is lost without an answer.
int CloseDocument(int force) {
  if (Book() == nullptr) {
    FreeDocument();
  } else {
    bool untitled = IsUntitledDocument();
    bool delete_untitled = untitled;
    sheet::edit_session* session = controller_edit_session(g_app.control);
    if (!force && session != nullptr && sheet::journal_has_changes(session)) {
      std::u16string question = LoadText(952);
      size_t at = question.find(u"%s");
      if (at != std::u16string::npos) question.replace(at, 2, FileNamePart(g_app.document_path));
      INT_PTR answer = RunQuestionDialog(g_app.resources, g_app.window, question.c_str());
      if (answer == kQuestionSave) {
        uint32_t rc = 0;
        int cancelled = 0;
        if (untitled || ReadOnlyOrMissing(g_app.document_path)) {
          if (!untitled) WarnReadOnly();
          rc = SaveWorkbookAs(&cancelled);
        } else {
          rc = SaveWorkbook(nullptr);
        }
        if (rc != 0) ShowError(g_app.resources, rc);
        if (rc != 0 || cancelled) return 0;
        delete_untitled = false;
      } else if (answer == kQuestionDiscard) {
        sheet::journal_reset(session);
      } else {
        return 0;
      }
    }
    std::u16string path = g_app.document_path;
    FreeDocument();
    if (delete_untitled && !path.empty()) DeleteFileW(path.c_str());
  }
  WriteRegistryText(HKEY_CURRENT_USER, kTallysetKey, u"OpenFilePath", u"", true);
  SetWindowTextW(g_app.window, kTitle);
  return 1;
}

// The journal's open record, applied whenever a document opens or its journal runs again: the
// workbook shown before goes, the file is kept open for the new one (read and write where it
// allows) with its path in OpenFilePath, and the controller loads the workbook, asking for a
// password when it needs one.
sheet::code_t HostOpenDocument(void*, const char16_t* path, void** workbook) {
  controller_free_book(g_app.control);
  *workbook = nullptr;
  CloseHostFile(&g_app.document);
  ForgetSourceCopy();
  g_app.document_path[0] = 0;
  WriteRegistryText(HKEY_CURRENT_USER, kTallysetKey, u"OpenFilePath", u"", true);
  if (!OpenHostFile(&g_app.document, path, OPEN_EXISTING, true, FILE_SHARE_READ | FILE_SHARE_WRITE)) {
    DWORD error = GetLastError();
    return error != 0 ? error : 0x7370102;
  }
  CopyPath(g_app.document_path, path);
  WriteRegistryText(HKEY_CURRENT_USER, kTallysetKey, u"OpenFilePath", g_app.document_path, true);
  if (g_app.password_display != nullptr) g_app.password_display->SetDocumentPath(g_app.document_path);
  sheet::engine_env env = Env();
  sheet::code_t rc = controller_load_workbook(g_app.control, &env, workbook, &g_app.document);
  if (rc != 0) CloseHostFile(&g_app.document);
  return rc;
}

// Opens the document through the controller: its edit session starts the journal, or replays
// it when the journal is this document's (a start after a kill shows the edits again), and the
// journal's open record comes back to HostOpenDocument. While it opens the crash flag is set, so
// that a start after a kill in the middle begins with a new workbook; the path is kept in
// OpenFilePath for the next start.
uint32_t OpenDocument(const WCHAR* path) {
  FreeDocument();
  SetErrorOccurred(kTallysetKey, 1);
  HCURSOR cursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  uint32_t rc = controller_open_document(g_app.control, path, nullptr);
  SetCursor(cursor);
  SetErrorOccurred(kTallysetKey, 0);
  if (rc == 0) {
    SetWindowTitleFromPath(g_app.document_path);
    controller_show_calc_list(g_app.control, g_app.resources, g_app.window);
  } else {
    FreeDocument();
    WriteRegistryText(HKEY_CURRENT_USER, kTallysetKey, u"OpenFilePath", u"", true);
  }
  Repaint();
  return rc;
}

// FileToOpen holds a command line: a path in double quotes is the text after the first quote
// up to the next one (or the end); anything else is the path as it stands.
uint32_t OpenRequestedDocument() {
  // A file handed over while the open dialog runs closes the dialog; its folder is where the
  // dialog starts next time.
  bool dialog_closed = false;
  if (g_app.open_dialog_running != 0) {
    g_app.open_dialog_running = 0;
    std::u16string title = LoadText(881);
    if (title.empty()) return GetLastError() != 0 ? GetLastError() : 0x73700FF;
    if (HWND dialog = FindWindowW(nullptr, title.c_str())) {
      SendMessageW(dialog, WM_CLOSE, 0, 0);
      dialog_closed = true;
    }
  }
  WCHAR line[kPathCharacters] = {};
  if (LONG rc = GetFileToOpen(kTallysetKey, line, kPathCharacters); rc != 0) return uint32_t(rc);
  if (line[0] == 0) return 0;
  std::u16string path = line;
  if (!path.empty() && path[0] == u'"') {
    size_t close = path.find(u'"', 1);
    path = path.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1);
  }
  if (dialog_closed) SetInitialDir(kTallysetKey, path.c_str());
  SetFileToOpen(kTallysetKey, u"");
  // The document already shown is not opened again.
  if (Book() != nullptr && SamePath(path.c_str(), g_app.document_path)) return 0;
  if (CloseDocument(0) == 0) return 0;
  return OpenDocument(path.c_str());
}

// A requested file that cannot be opened: its message (none for a cancelled password prompt),
// then the program ends without a document. Every other failure says what happened: a code the
// error table does not name (a damaged or fuzzed file) as a file that cannot be read.
void EndAfterFailedOpen(HWND window, uint32_t rc) {
  struct Message {
    UINT caption, text, icon;
  } message{0, 0, 0};
  if (rc == 5) message = {364, 646, MB_ICONHAND};
  else if (rc == 0x7370001) message = {43, 44, MB_ICONEXCLAMATION};
  else if (rc == 0x7370107 || rc == 0x7370324 || rc == 0x7370109 || rc == 0x7370A06 || rc == 112)
    message = {45, 46, MB_ICONHAND};
  else if (rc == 0x7370104) message = {168, 1241, MB_ICONHAND};  // an empty or cut-short file
  else if (rc == 0x7370007) message = {168, 1242, MB_ICONHAND};  // a zip without workbook parts
  else if (rc == sheet::kSheetErrEncryptedPackage) message = {168, 1243, MB_ICONHAND};
  if (message.caption != 0) {
    std::u16string caption = LoadText(message.caption), text = LoadText(message.text);
    MessageBoxW(window, text.c_str(), caption.c_str(), message.icon);
  } else if (!ShowError(g_app.resources, rc) && rc != 0x7371724 && rc != 0x7371734 && rc != 0x7371738) {
    std::u16string caption = LoadText(168), text = LoadText(40);
    MessageBoxW(window, text.c_str(), caption.c_str(), MB_ICONHAND);
  }
  CloseDocument(1);
  DestroyWindow(window);
}

// The name box's text and the formula bar's (the edit window's while a cell is edited), as the
// controller last set them.
void ActiveCellTexts(std::u16string* name, std::u16string* formula) {
  name->clear();
  formula->clear();
  if (Book() == nullptr) return;
  if (g_app.name_box != nullptr) *name = g_app.name_box->text();
  if (g_app.formula_bar != nullptr) {
    const WCHAR* text = g_app.formula_bar->IsActive() ? g_app.formula_bar->GetText() : nullptr;
    *formula = text != nullptr ? std::u16string(text) : g_app.formula_bar->display_text();
  }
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
  SelectObject(dc, old_pen);
  DeleteObject(pen);
  std::u16string name, formula;
  ActiveCellTexts(&name, &formula);
  if (g_app.name_box != nullptr && Book() != nullptr) g_app.name_box->Paint(dc);
  LOGFONTW log{};
  log.lfHeight = -16;
  HFONT font = CreateFontIndirectW(&log);
  HGDIOBJ old_font = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0, 0, 0));
  RECT formula_box{kNameBoxWidth + 2, 0, g_app.client_width - 2, kBarHeight - 1};
  ExtTextOutW(dc, kNameBoxWidth + 4, 5, ETO_CLIPPED, &formula_box, formula.c_str(), UINT(formula.size()), nullptr);
  SelectObject(dc, old_font);
  DeleteObject(font);
}

// The number of the menu bar shown (0 while none is).
UINT g_menu_bar_number = 0;

// The scroll bars in step with the active pane: pixels of the used range beyond the frozen part.
void UpdateScrollBars() {
  if (g_app.grid == nullptr || g_app.vertical_bar == nullptr || g_app.horizontal_bar == nullptr) return;
  for (bool vertical : {true, false}) {
    GridView::BarRange range = g_app.grid->ScrollBarRange(vertical);
    ScrollBar* bar = vertical ? g_app.vertical_bar : g_app.horizontal_bar;
    bar->SetRange(range.maximum, uint32_t(std::max(range.page, 0)));
    bar->SetPosition(range.position);
  }
}

// The grid's texts of each paint go to the file TALLYSET_DRAWN_TEXTS names, "column,row,text"
// a line (UTF-8), for checks that compare them with another reader's.
// The bars' lines: "bar,0,NAME BOX", "bar,1,FORMULA BAR" and "bar,2,menu bar NUMBER".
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

// The view for the log: the selection ("B2" or "B2:C6"), the active pane's scroll position in
// pixels and the internal zoom: "B2:C6 scroll 0 140 zoom 65".
std::u16string ViewText() {
  std::string text;
  void* sheet = Book() != nullptr ? sheet::book_active_sheet(Book()) : nullptr;
  if (sheet != nullptr) {
    uint32_t c1 = 0, r1 = 0, c2 = 0, r2 = 0;
    sheet::sheet_get_selection(sheet, &c1, &r1, &c2, &r2);
    auto cell = [](uint32_t col, uint32_t row) {
      std::u16string label = ColumnLabel(col);
      return std::string(label.begin(), label.end()) + std::to_string(row + 1);
    };
    text = cell(c1, r1);
    if (c1 != c2 || r1 != r2) text += ":" + cell(c2, r2);
  }
  text += " scroll " + std::to_string(g_app.grid->scroll_x()) + " " + std::to_string(g_app.grid->scroll_y()) +
          " zoom " + std::to_string(g_app.grid->zoom());
  return std::u16string(text.begin(), text.end());
}

uint32_t CreateAppMenuBar(UINT number);

void Paint(HWND window) {
  UpdateScrollBars();
  void* active = Book() != nullptr ? sheet::book_active_sheet(Book()) : nullptr;
  // Chart mode covers the client area: the scroll bars hide while a chart is shown. (Before the
  // paint starts, so that what they uncover is painted now and not once more.)
  const bool bars = !g_app.charts.Shown(active);
  for (ScrollBar* bar : {g_app.vertical_bar, g_app.horizontal_bar})
    if (bar != nullptr && bar->shown() != bars) bar->Show(bars);
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window, &paint);
  g_app.charts.UpdateMenuBar(active, CreateAppMenuBar);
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
    std::u16string menu_bar(u"menu bar ");
    for (char c : std::to_string(g_menu_bar_number)) menu_bar += char16_t(c);
    LogText(&log, DrawnText{kBarLine, 2, menu_bar.c_str(), int32_t(menu_bar.size())});
    std::u16string view = ViewText();
    LogText(&log, DrawnText{kBarLine, 3, view.c_str(), int32_t(view.size())});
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
  for (ScrollBar* bar : {g_app.vertical_bar, g_app.horizontal_bar})
    if (bar != nullptr) bar->Place(client.right, client.bottom);
}

// WM_VSCROLL and WM_HSCROLL of the bars: a row, a page, or the thumb's position, in the grid's
// scroll commands.
void OnScrollBar(bool vertical, WPARAM wparam) {
  enum : WPARAM { kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3, kThumbPosition = 4, kThumbTrack = 5 };
  uint32_t command = 0;
  int32_t amount = 0;
  switch (wparam & 0xFFFF) {
    case kLineUp: command = vertical ? 8 : 2; break;
    case kLineDown: command = vertical ? 9 : 3; break;
    case kPageUp: command = vertical ? 4 : 6; break;
    case kPageDown: command = vertical ? 5 : 7; break;
    case kThumbPosition:
    case kThumbTrack:
      command = vertical ? 11 : 10;
      amount = int32_t(wparam >> 16 & 0xFFFF);
      break;
    default: return;
  }
  g_app.grid->Scroll(command, amount);
  UpdateScrollBars();
  InvalidateRect(g_app.window, nullptr, FALSE);
}

// The Menu button's popup, filled and enabled as it opens.
void OnInitMenuPopup(HMENU menu) {
  void* active = Book() != nullptr ? sheet::book_active_sheet(Book()) : nullptr;
  MenuContext context;
  context.control = g_app.control;
  context.resources = g_app.resources;
  context.zoom_levels = g_app.zoom_levels;
  context.zoom_count = g_app.zoom_count;
  context.zoom_index = g_app.zoom_index;
  if (g_app.charts.Shown(active)) {
    UpdateChartMenus(menu, context, g_app.charts.Index(active) != 0xFFFFFFFF);
    return;
  }
  g_app.charts.BuildChartMenu(menu, g_app.resources, Book(), active);
  uint8_t available = 0;
  SendFileByBluetooth(nullptr, nullptr, &available);
  context.bluetooth = available != 0;
  UpdateMenus(menu, context);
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
  uint32_t rc = sheet::workbook_file_open(&env, &book, &g_app.locale, format == 2 ? 1 : 0, nullptr);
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

// The soft keys of an edit state; the menu bar is made again only when it changes. Back and
// Enter come to the window as hot keys.

uint32_t CreateAppMenuBar(UINT number) {
  if (number == g_menu_bar_number && g_app.menu_bar != nullptr) return 0;
  SHMENUBARINFO bar{};
  bar.cbSize = sizeof bar;
  bar.hwndParent = g_app.window;
  bar.nToolBarId = number;
  bar.hInstRes = g_app.resources;
  if (g_app.menu_bar != nullptr) DestroyWindow(g_app.menu_bar);
  g_app.menu_bar = nullptr;
  g_menu_bar_number = 0;
  if (!SHCreateMenuBar(&bar)) return 0x73700FF;
  g_app.menu_bar = bar.hwndMB;
  g_menu_bar_number = number;
  for (WPARAM key : {WPARAM(VK_ESCAPE), WPARAM(VK_RETURN)})
    SendMessageW(g_app.menu_bar, SHCMBM_OVERRIDEKEY, key,
                 LPARAM((SHMBOF_NODEFAULT | SHMBOF_NOTIFY) << 16 | (SHMBOF_NODEFAULT | SHMBOF_NOTIFY)));
  return 0;
}

uint32_t OnEditStateChanged(controller*, uint32_t, uint32_t state) {
  switch (state) {
    case kStateTextEntry:
    case kStateFormulaEntry: return CreateAppMenuBar(kEntryMenuBar);
    case kStateValueDisplay: return 0x73700FF;
    case kStatePointing: return CreateAppMenuBar(kPointingMenuBar);
    case kStateRowSizing:
    case kStateColumnSizing: return CreateAppMenuBar(kSizingMenuBar);
    default: return CreateAppMenuBar(kNavigationMenuBar);
  }
}

// Editing of the active cell begins with its text in the formula bar.
void EnterCell() {
  if (Book() == nullptr || g_app.formula_bar == nullptr) return;
  controller_check_formula_start(g_app.control);
  g_app.formula_bar->Activate(1);
  OnEditStateChanged(g_app.control, 0, kStateFormulaEntry);
  Repaint();
}

// A key record to the controller; Shift held extends (Enter then moves up).
int Key(uint32_t command, WCHAR character = 0) {
  key_record key{character, command, 0, uint8_t(GetKeyState(VK_SHIFT) < 0)};
  int handled = controller_key(g_app.control, &key);
  Repaint();
  return handled;
}

// Enter: stores an entry (and moves down), ends pointing, or begins editing the active cell.
void OnEnter() {
  uint32_t state = controller_edit_state(g_app.control);
  if (state == kStateRowSizing || state == kStateColumnSizing) {
    Key(kKeyEnter);  // applies the guide's size
  } else if (state == kStatePointing) {
    controller_enter(g_app.control);
    Repaint();
  } else if (state == kStateTextEntry || state == kStateFormulaEntry) {
    Key(kKeyEnter);
  } else if (state == kStateNavigation) {
    EnterCell();
  }
}

// The formula bar's edit window: Enter and the up and down arrows store the entry (with Page
// Scroll on the arrows stay the edit window's); "=" may begin formula entry; everything else is
// the edit window's.
LRESULT FormulaBarKeyProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_KEYDOWN && (wparam == VK_UP || wparam == VK_DOWN) && g_app.formula_bar->IsActive() &&
      g_app.page_scroll == 0) {
    if (controller_enter(g_app.control)) Key(wparam == VK_UP ? kKeyUp : kKeyDown);
    Repaint();
    return 0;
  }
  if (message == WM_CHAR && wparam == 13) {
    OnEnter();
    return 0;
  }
  LRESULT result = CallWindowProcW(g_app.edit_proc, window, message, wparam, lparam);
  if (message == WM_CHAR && wparam == u'=') {
    controller_check_formula_start(g_app.control);
    OnEditStateChanged(g_app.control, 0, kStateTextEntry);
  }
  if (message == WM_CHAR) Repaint();
  return result;
}

// The navigation pad's up and down keys zoom the grid (and a chart) out and in by 3 of the
// internal zoom, between 6 and 184; the zoom list's choice stays as it was.
bool PadZoom(HWND window, WPARAM wparam, LPARAM lparam) {
  if ((wparam != VK_UP && wparam != VK_DOWN) || !IsNavigationPadKey(uint32_t(wparam), uint32_t(lparam))) return false;
  uint32_t zoom = ZoomStep(g_app.grid->zoom(), wparam == VK_DOWN);
  if (zoom != g_app.grid->zoom()) {
    g_app.grid->SetZoom(zoom);
    UpdateScrollBars();
    InvalidateRect(window, nullptr, FALSE);
  }
  return true;
}

// Keys of the main window (the grid has them while no cell is edited). The arrows and page keys
// move the selection (Shift extends it), or move the pointed reference; a typed character begins an entry; Backspace clears.
bool GridKey(UINT message, WPARAM wparam) {
  if (Book() == nullptr) return false;
  uint32_t state = controller_edit_state(g_app.control);
  if (message == WM_KEYDOWN) {
    uint32_t command = 0;
    uint8_t page = 0;
    // With page scroll on the arrows move a page at a time.
    const bool pages = g_app.page_scroll != 0;
    switch (wparam) {
      case VK_LEFT: command = pages ? kKeyPageLeft : kKeyLeft; break;
      case VK_RIGHT: command = pages ? kKeyPageRight : kKeyRight; break;
      case VK_UP: command = pages ? kKeyPageUp : kKeyUp; break;
      case VK_DOWN: command = pages ? kKeyPageDown : kKeyDown; break;
      case VK_PRIOR: command = kKeyUp, page = 1; break;
      case VK_NEXT: command = kKeyDown, page = 1; break;
      default: return false;
    }
    if (state == kStatePointing || state == kStateNavigation || state == kStateRowSizing ||
        state == kStateColumnSizing) {
      // Shift extends the selection from its anchor.
      key_record key{0, command, page, uint8_t(GetKeyState(VK_SHIFT) < 0)};
      controller_key(g_app.control, &key);
      Repaint();
    }
    return true;
  }
  if (message != WM_CHAR) return false;
  if (g_app.formula_bar->IsActive()) {
    // Typed ahead while the entry began: the characters belong to the entry.
    if (wparam >= 32) g_app.formula_bar->SendToEdit(WM_CHAR, wparam, 0);
    if (wparam >= 32) Repaint();
    return wparam >= 32 || wparam == 13;
  }
  if (wparam == 13) {
    OnEnter();
  } else if (wparam == 8) {
    Key(kKeyBackspace);
  } else if (wparam >= 32) {
    Key(kKeyCharacter, WCHAR(wparam));
  } else {
    return false;
  }
  return true;
}

// The hot keys the menu bar hands over: Enter, and Back, which deletes a character while a cell
// is edited and otherwise clears the selected cells.
void OnHotKey(UINT message, WPARAM wparam, LPARAM lparam) {
  UINT key = UINT(lparam >> 16 & 0xFFFF);
  bool editing = g_app.formula_bar != nullptr && g_app.formula_bar->IsActive();
  if ((lparam & 0x1000) != 0) {
    if (key == VK_ESCAPE && editing) SHSendBackToFocusWindow(message, wparam, lparam);
    return;
  }
  if (key == VK_RETURN) {
    OnEnter();
  } else if (key == VK_ESCAPE) {
    uint32_t state = controller_edit_state(g_app.control);
    if (editing) {
      SHSendBackToFocusWindow(message, wparam, lparam);
    } else if (state == kStateRowSizing || state == kStateColumnSizing) {
      controller_set_edit_mode(g_app.control, kStateNavigation);  // sizing ends without a change
      Repaint();
    } else if (state == kStateNavigation && Book() != nullptr) {
      Key(kKeyBackspace);
    }
  }
}

// The stylus over the grid: pressed, moved while pressed and released, at the client point it
// touches (the grid hit-tests window points). The capture keeps a drag's moves coming past the
// window's edges.
void OnPen(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (Book() == nullptr) return;
  pointer_event event{int32_t(int16_t(lparam & 0xFFFF)), int32_t(int16_t(lparam >> 16 & 0xFFFF)), 0, 0, 0};
  if (message == WM_LBUTTONDOWN) {
    event.kind = kPointerPressed;
    SetCapture(window);
  } else if (message == WM_MOUSEMOVE) {
    if ((wparam & MK_LBUTTON) == 0) return;
    event.kind = kPointerMoved;
  } else {
    event.kind = kPointerReleased;
    ReleaseCapture();
  }
  if (controller_pointer(g_app.control, &event)) {
    UpdateScrollBars();
    Repaint();
  }
}

MenuCommandContext MenuCommands(HWND window) {
  return MenuCommandContext{g_app.control, window, g_app.resources, g_app.error_display};
}

// Soft keys and menu commands. While a cell is edited only Enter, Cancel and pointing act.
void OnCommand(HWND window, UINT id) {
  uint32_t state = controller_edit_state(g_app.control);
  if (state == kStateTextEntry || state == kStateFormulaEntry || state == kStatePointing) {
    if (id == 40005) {
      if (controller_enter(g_app.control)) Repaint();
    } else if (id == 40007) {
      controller_cancel_entry(g_app.control);
      Repaint();
    } else if (id == 45197) {
      controller_start_pointing(g_app.control);
      Repaint();
    } else if (id == 45227) {
      RunInsertFunction(MenuCommands(window));
    }
    return;
  }
  if (state == kStateRowSizing || state == kStateColumnSizing) {
    if (id == 40005 || id == 40007)
      controller_do_command(g_app.control, id == 40005 ? kCommandSizingDone : kCommandSizingCancelled, nullptr, 0);
    Repaint();
    return;
  }
  if (state != kStateNavigation) return;
  if (g_app.charts.Command(window, g_app.resources, Book(), id)) return;
  // The controller's commands and their dialogs.
  if (id == 45170) {
    RunCellContents(MenuCommands(window), g_app.formula_bar);
    Repaint();
    return;
  }
  if (RunMenuCommand(MenuCommands(window), id)) {
    UpdateScrollBars();
    Repaint();
    return;
  }
  if (id == 32772) {  // Exit
    if (CloseDocument(0) != 0) DestroyWindow(window);
  } else if (id == 57600) {  // New
    if (uint32_t rc = NewWorkbook(window); rc != 0) ShowError(g_app.resources, rc);
  } else if (id == 57603) {  // Save
    if (uint32_t rc = SaveDocument(nullptr); rc != 0) ShowError(g_app.resources, rc);
  } else if (id == 40073) {  // Save As...
    if (uint32_t rc = SaveWorkbookAs(nullptr); rc != 0) ShowError(g_app.resources, rc);
  } else if (id == 57601) {  // Open...
    OpenWithDialog(window);
  } else if (id == 40049 || id == 40051 || id == 45286) {  // Send by mail, by Bluetooth, zipped by mail
    if (uint32_t rc = SendDocument(id); rc != 0) ShowError(g_app.resources, rc);
  } else if (id == 45195) {  // Show Note
    if (uint32_t rc = ShowCellNote(); rc != 0) ShowError(g_app.resources, rc);
  } else if (id == 45253) {  // Page Scroll
    g_app.page_scroll = g_app.page_scroll != 0 ? 0 : 1;
  } else if (id >= kZoomBase && id < kZoomBase + g_app.zoom_count) {
    g_app.zoom_index = id - kZoomBase;
    g_app.grid->SetZoom(InternalZoom(g_app.zoom_levels[g_app.zoom_index]));
    InvalidateRect(window, nullptr, FALSE);
  } else if (Book() != nullptr && id >= kSheetBase && id < kSheetBase + sheet::book_sheet_count(Book())) {
    void* sheet = sheet::book_sheet_at(Book(), id - kSheetBase);
    g_app.charts.Reset();
    if (sheet != nullptr) controller_go_to_sheet(g_app.control, sheet::sheet_name(sheet));
    Repaint();
  } else {
    Repaint();
  }
}

template <typename T>
void Release(T** object) {
  delete *object;
  *object = nullptr;
}

void Shutdown() {
  FreeDocument();
  g_app.charts.Stop();
  SetPoolController(nullptr);
  controller_destroy(&g_app.control);
  Release(&g_app.table);
  Release(&g_app.formula_bar);
  Release(&g_app.name_box);
  Release(&g_app.vertical_bar);
  Release(&g_app.horizontal_bar);
  Release(&g_app.error_display);
  Release(&g_app.password_display);
  Release(&g_app.grid);
  FreeUiStrings(&g_app.locale);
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

LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      g_app.window = window;
      RECT client{};
      GetClientRect(window, &client);
      // Without memory for the bars and displays the window is refused and the start ends
      // with the memory message (Shutdown frees those that were made).
      g_app.formula_bar = new (std::nothrow) FormulaBar;
      g_app.name_box = new (std::nothrow) NameBox;
      g_app.error_display = new (std::nothrow) ErrorDisplay(g_app.resources, window);
      g_app.password_display = new (std::nothrow) PasswordDisplay(window, g_app.resources, g_app.document_path);
      g_app.table = new (std::nothrow) GridTable;
      g_app.vertical_bar = new (std::nothrow) ScrollBar;
      g_app.horizontal_bar = new (std::nothrow) ScrollBar;
      if (g_app.formula_bar == nullptr || g_app.name_box == nullptr || g_app.error_display == nullptr ||
          g_app.password_display == nullptr || g_app.table == nullptr || g_app.vertical_bar == nullptr ||
          g_app.horizontal_bar == nullptr) {
        ShowError(g_app.resources, sheet::kErrMemory);
        return -1;
      }
      if (g_app.vertical_bar->Create(window, g_app.instance, true) != 0 ||
          g_app.horizontal_bar->Create(window, g_app.instance, false) != 0)
        return -1;
      if (g_app.formula_bar->Create(window, kNameBoxWidth, client.right - kNameBoxWidth, kBarHeight) != 0) return -1;
      g_app.edit_proc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(g_app.formula_bar->edit(), GWLP_WNDPROC));
      SetWindowLongPtrW(g_app.formula_bar->edit(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(FormulaBarKeyProc));
      CreateAppMenuBar(kNavigationMenuBar);
      // The suite's entries and the spreadsheet's file types: a question when they are not in
      // place. Neither stops the start when the registry refuses it (the workbook still opens).
      RegisterSuiteFromProgramFolder();
      CheckSheetFileHandler(g_app.resources, window, nullptr);
      return 0;
    }
    case WM_SIZE:
      Layout(window);
      UpdateScrollBars();
      return 0;
    case WM_VSCROLL:
    case WM_HSCROLL:
      OnScrollBar(message == WM_VSCROLL, wparam);
      return 0;
    case WM_PAINT:
      Paint(window);
      return 0;
    case kOpenRequest:
      if (uint32_t rc = OpenRequestedDocument(); rc != 0) EndAfterFailedOpen(window, rc);
      return 0;
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
      if (message == WM_KEYDOWN && PadZoom(window, wparam, lparam)) return 0;
      if (message != WM_CHAR &&
          g_app.charts.Key(window, Book() != nullptr ? sheet::book_active_sheet(Book()) : nullptr, message, wparam))
        return 0;
      if (message == WM_KEYUP) break;
      if (GridKey(message, wparam)) return 0;
      break;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      if (g_app.charts.Pen(window, Book() != nullptr ? sheet::book_active_sheet(Book()) : nullptr, message, lparam))
        return 0;
      OnPen(window, message, wparam, lparam);
      return 0;
    case WM_HOTKEY:
      OnHotKey(message, wparam, lparam);
      return 0;
    case WM_SETFOCUS:
      // The keys go back to the cell being edited (after a message box, say).
      if (g_app.formula_bar != nullptr && g_app.formula_bar->IsActive()) g_app.formula_bar->Activate(1);
      return 0;
    case WM_COMMAND:
      // Menus and soft keys; the edit window's notifications carry their code in the high word.
      if ((wparam >> 16 & 0xFFFF) == 0) OnCommand(window, UINT(wparam & 0xFFFF));
      return 0;
    case WM_INITMENUPOPUP:
      if ((lparam & 0xFFFF) == 32781) OnInitMenuPopup(reinterpret_cast<HMENU>(wparam));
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

}  // namespace

// A memory shortage while handling a message or command is reported, not fatal: that message
// ends, the document and its journal keep every edit completed before it. During WM_CREATE
// (before the error display exists) it refuses the window, which ends the start.
LRESULT MainWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  ErrorDisplay before_bars(g_app.resources, nullptr);
  IErrorDisplay* errors = g_app.error_display != nullptr ? static_cast<IErrorDisplay*>(g_app.error_display) : &before_bars;
  return WithoutMemoryEnd<LRESULT>(errors, message == WM_CREATE ? -1 : 0,
                                   [&] { return HandleMessage(window, message, wparam, lparam); });
}

int WinMain(HINSTANCE instance, HINSTANCE, const WCHAR* command_line, int show) {
  if (StartsWithGremlins(command_line)) return 0;
  WCHAR module_path[260] = {};
  GetModuleFileNameW(nullptr, module_path, 260);
  HANDLE start_lock = AcquireStartLock(u"Tallyset");
  HWND running = FindRunningInstance(module_path, kTitle);
  if (running != nullptr) {
    ReleaseStartLock(start_lock);
    SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(running) | 1));
    if (command_line != nullptr && command_line[0] != 0) {
      SetFileToOpen(kTallysetKey, command_line);
      SendMessageW(running, kOpenRequest, 0, 0);
    }
    return 0;
  }
  if (LaunchInstalledProgram(kTallysetKey, module_path)) {
    ReleaseStartLock(start_lock);
    return 0;
  }
  g_app.instance = instance;
  g_app.resources = LoadMuiModule();
  SHStartUp(instance, show, command_line);
  if (LoadUiStrings(&g_app.locale, g_app.resources) != 0) {
    ReleaseStartLock(start_lock);
    Shutdown();
    return 0;
  }
  g_app.grid = new (std::nothrow) GridView(&g_app.locale);
  if (g_app.grid == nullptr) {
    ReleaseStartLock(start_lock);
    ShowError(g_app.resources, sheet::kErrMemory);
    Shutdown();
    return 0;
  }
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
  // The controller, over the journal file, the allocator and the open-document callback.
  sheet::host_callbacks host{};
  host.journal = FilePort(&g_app.journal);
  host.allocator = ProgramAllocator();
  host.instance = &g_app;
  host.app_context = &g_app.locale;
  host.open_document = HostOpenDocument;
  if (controller_create(&g_app.control, &g_app.locale, &host, 0) != 0) {
    Shutdown();
    return 0;
  }
  controller_set_grid(g_app.control, g_app.table);
  controller_set_formula_bar(g_app.control, g_app.formula_bar);
  controller_set_name_box(g_app.control, g_app.name_box);
  controller_set_error_display(g_app.control, g_app.error_display);
  controller_set_password_display(g_app.control, g_app.password_display);
  controller_set_state_callback(g_app.control, 0, OnEditStateChanged);
  SetPoolController(g_app.control);
  HDC screen = GetDC(nullptr);
  g_app.device_resolution = DeviceResolution(GetDeviceCaps(screen, VERTRES), GetDeviceCaps(screen, VERTSIZE));
  ReleaseDC(nullptr, screen);
  Layout(window);
  LoadZoom();
  g_app.charts.Start(g_app.device_resolution);
  ShowWindow(window, show);
  UpdateWindow(window);
  // The document that was being edited when the program last stopped.
  WCHAR last[kPathCharacters] = {};
  if (ReadRegistryText(HKEY_CURRENT_USER, kTallysetKey, u"OpenFilePath", last, kPathCharacters) != 0) last[0] = 0;
  DWORD crashed = 0;
  if (GetErrorOccurred(kTallysetKey, &crashed) != 0) crashed = 0;
  if (last[0] != 0 && crashed == 0) {
    if (FileExists(last)) {
      if (uint32_t rc = OpenDocument(last); rc != 0) ShowError(g_app.resources, rc);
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
