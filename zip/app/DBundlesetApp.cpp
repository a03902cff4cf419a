/*
 * Runs the zip program from its start to the end of its message loop: one main window with a path
 * line, an owner-drawn list of the open archive's current folder and a progress band. WinMain
 * hands the command line to a running instance or creates DBundlesetApp, whose Init must succeed
 * before the window is created. Window messages reach WndProc through g_app, and commands work on
 * engine_, after which Refresh rebuilds the list from it. Long operations run on the window's own
 * thread between BeginBusy and EndBusy; the engine reports back through the callback methods,
 * which redraw the band and notice a request to close. The flags busy_, modal_ and closing_ tell
 * the other methods which of these states holds.
 */
#include "zip/app/DBundlesetApp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/GeneralErrors.h"
#include "common/VFile.h"
#include "common/VFileErrors.h"
#include "platformlib/ZlibErrors.h"
#include "zip/ZipErrors.h"
#include "zip/ZipPaths.h"
#include "frame/FileAssociations.h"
#include "frame/FrameDialogs.h"
#include "frame/OpenFileDialog.h"
#include "frame/Paths.h"
#include "frame/ResourceModule.h"
#include "frame/RunningInstance.h"
#include "frame/SaveAsDialog.h"
#include "frame/Settings.h"
#include "host/shell/ShellStart.h"

namespace zip {

namespace {

constexpr const WCHAR* kClassName = u"BUNDLESET";
constexpr const WCHAR* kTitle = u"Penwickia";
constexpr int kStatusHeight = 24;  // on a 96-dpi screen
constexpr int kBandHeight = 20;
constexpr DWORD kProgressInterval = 40;  // milliseconds between two drawings of the band
constexpr int kItemHeight = 30;
constexpr int kListId = 1001;
constexpr UINT kMenuBar = 102;
// Marks a row that has no size, such as a folder or ".."; SizeText shows it as "-".
constexpr uint32_t kFolderSize = 0xFFFFFFFFu;

// Command numbers shared with the menu bar and menus of the resource module; a number changed here
// must change there too.
enum : UINT {
  kCmdOpenArchive = 32773,
  kCmdExit = 32777,
  kCmdExtractAll = 32781,
  kCmdAbout = 32782,
  kCmdOpenEntry = 32783,
  kCmdExtract = 45203,
  kCmdFileTypes = 45268,
};

// Set by the constructor and cleared by the destructor, since a window procedure is a plain
// function and needs a way to the object.
DBundlesetApp* g_app = nullptr;
// Zero until WinMain registers the message. WndProc tests for that, because zero is itself a valid
// message number (WM_NULL).
UINT g_open_file_message = 0;

// The text of string `id` of the resource module ("" when missing).
std::u16string LoadText(HMODULE module, UINT id) {
  WCHAR* text = nullptr;
  if (module == nullptr || LoadStringAlloc(module, id, &text) != kOk || text == nullptr) return u"";
  std::u16string copy = text;
  free(text);
  return copy;
}

// The program's private temporary folder in Application Data (created); "" when it cannot be had.
std::u16string PrivateTempFolder() {
  WCHAR* folder = nullptr;
  GetAppDataFolder(u"Bundleset", &folder);
  std::u16string path = folder != nullptr ? folder : u"";
  delete[] folder;
  // A folder that does not exist is reported as "", which OpenEntry and DeleteTempFiles take as
  // having no folder at all.
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) path.clear();
  return path;
}

// The folder an entry opened for viewing goes to: with SaveTempFilesToMyDocs the save folder of
// its type in the documents folder, else the private temporary folder.
std::u16string ViewingFolder(bool documents, const std::u16string& name) {
  if (!documents) return PrivateTempFolder();
  WCHAR* folder = nullptr;
  QRESULT result = GetSaveFolderForFile(name.c_str(), &folder);
  std::u16string path = result == kOk && folder != nullptr ? folder : u"";
  free(folder);
  return path;
}

// The shell's small icon of a file or folder name, copied into two bitmaps of the caller's.
void SmallIcon(const WCHAR* path, DWORD attributes, UINT flags, HBITMAP* colour, HBITMAP* mask) {
  *colour = nullptr;
  *mask = nullptr;
  // With SHGFI_USEFILEATTRIBUTES among the flags the shell goes by the name and attributes alone,
  // so an entry still inside the archive gets the icon of its type. On failure both bitmaps stay
  // null and DrawItem leaves the icon out.
  SHFILEINFO info{};
  if (SHGetFileInfoW(path, attributes, &info, sizeof info, SHGFI_ICON | SHGFI_SMALLICON | flags) == 0 ||
      info.hIcon == nullptr) {
    return;
  }
  // GetIconInfo creates new bitmaps that the caller must delete, so the icon can be destroyed at
  // once. In Refresh they pass on to AddItem.
  ICONINFO bitmaps{};
  if (GetIconInfo(info.hIcon, &bitmaps)) {
    *colour = bitmaps.hbmColor;
    *mask = bitmaps.hbmMask;
  }
  DestroyIcon(info.hIcon);
}

// Turns an entry name into a single file name: "a/b:c.txt" gives "a_b_c.txt". A null name gives
// "".
std::u16string ReplaceUnsafe(const VString& name) {
  std::u16string text = name.GetWide() != nullptr ? name.GetWide() : u"";
  for (WCHAR& c : text) {
    if (std::u16string_view(u"/\\:*?\"<>|").find(c) != std::u16string_view::npos) c = u'_';
  }
  return text;
}

// Each byte goes through unsigned char, so a value above 127 is not sign-extended into a wrong
// UTF-16 unit.
std::u16string Widen(const char* text) {
  std::u16string out;
  while (*text != 0) out += static_cast<WCHAR>(static_cast<unsigned char>(*text++));
  return out;
}

// Sizes are rounded to whole units, with "1 KB" as the least shown, even for 0 bytes. For example
// 5000000 bytes are 4.77 MB and show as "5 MB", while 1048575 bytes are still in the KB range and
// show as "1024 KB".
std::u16string SizeText(uint32_t size) {
  if (size == kFolderSize) return u"-";
  char buffer[32];
  if (size <= 1023) {
    return u"1 KB";
  } else if (size <= 1048575) {
    std::snprintf(buffer, sizeof buffer, "%.0lf KB", size / 1024.0);
  } else if (size > 1073741823) {
    std::snprintf(buffer, sizeof buffer, "%.0lf GB", size / (1024.0 * 1024.0 * 1024.0));
  } else {
    std::snprintf(buffer, sizeof buffer, "%.0lf MB", size / 1048576.0);
  }
  return Widen(buffer);
}

// True for a folder of that name as well, so NumberedFreePath also steps past folders.
bool FileExists(const std::u16string& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Measures with the font selected into the context at the time, so the caller selects its font
// first.
int TextWidth(HDC dc, const std::u16string& text) {
  SIZE size{};
  GetTextExtentExPointW(dc, text.c_str(), static_cast<int>(text.size()), 0, nullptr, nullptr, &size);
  return size.cx;
}

}  // namespace

DBundlesetApp::DBundlesetApp(HINSTANCE instance, HMODULE resources) : instance_(instance), resources_(resources) {
  g_app = this;
}

// Frees the strings still in the delete list but not the files they name; deleting those is the
// work of DeleteTempFiles at WM_DESTROY. The fonts, brushes and pen may be null when Init stopped
// early.
DBundlesetApp::~DBundlesetApp() {
  std::u16string* path = nullptr;
  while (delete_list_.Count() > 0 && delete_list_.GetAt(0, &path) == kOk) {
    delete path;
    delete_list_.RemoveAt(0);
  }
  if (bold_font_ != nullptr) DeleteObject(bold_font_);
  if (status_font_ != nullptr) DeleteObject(status_font_);
  if (band_font_ != nullptr) DeleteObject(band_font_);
  if (face_brush_ != nullptr) DeleteObject(face_brush_);
  if (highlight_brush_ != nullptr) DeleteObject(highlight_brush_);
  if (frame_pen_ != nullptr) DeleteObject(frame_pen_);
  if (g_app == this) g_app = nullptr;
}

// Must run before the window is created: OnCreate uses the status font and the scaled heights.
// Objects already made when it fails are left to the destructor.
QRESULT DBundlesetApp::Init() {
  LOGFONTW font{};
  font.lfHeight = 18;
  font.lfWeight = 700;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = 4;
  std::memcpy(font.lfFaceName, u"Arial", sizeof(u"Arial"));
  // The list's font is not scaled by the resolution: it belongs with the fixed row height and the
  // fixed columns in DrawItem.
  bold_font_ = CreateFontIndirectW(&font);
  if (bold_font_ == nullptr) return generalErrUnknownError;
  // The status line and the progress band are read at a glance: sized by the screen's
  // resolution, as the menus and dialogs are.
  HDC screen = GetDC(nullptr);
  int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  if (dpi <= 0) dpi = 96;
  // At 192 dpi the status line becomes 24 * 192 / 96 = 48 pixels high and the band 40.
  status_height_ = MulDiv(kStatusHeight, dpi, 96);
  band_height_ = MulDiv(kBandHeight, dpi, 96);
  font.lfHeight = MulDiv(18, dpi, 96);
  band_font_ = CreateFontIndirectW(&font);
  LOGFONTW status{};
  // A negative height asks for the character height without the internal leading. Nine points at
  // 96 dpi give -12.
  status.lfHeight = -MulDiv(9, dpi, 72);
  status.lfWeight = 400;
  status.lfCharSet = DEFAULT_CHARSET;
  status.lfQuality = 4;
  std::memcpy(status.lfFaceName, u"Arial", sizeof(u"Arial"));
  status_font_ = CreateFontIndirectW(&status);
  if (band_font_ == nullptr || status_font_ == nullptr) return generalErrUnknownError;
  engine_.SetCallback(this);
  face_brush_ = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  highlight_brush_ = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
  frame_pen_ = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_WINDOWFRAME));
  return kOk;
}

std::u16string DBundlesetApp::Text(UINT id) const { return LoadText(resources_, id); }

// The bar's soft keys and its Back key are the main window's: hidden while the shell's open or
// save dialog is up, they leave both soft keys and Back to the dialog, which takes its choice
// with the left one and cancels with the right one and with Back.
void DBundlesetApp::ShowMenuBar(bool shown) {
  if (menu_bar_ != nullptr) ShowWindow(menu_bar_, shown ? SW_SHOW : SW_HIDE);
}

// Greys or enables the Extract button. The state is recorded even when there is no bar to show it.
void DBundlesetApp::SetButtons(bool enabled) {
  buttons_enabled_ = enabled;
  if (menu_bar_ != nullptr) {
    SendMessageW(menu_bar_, TB_SETSTATE, kCmdExtract, enabled ? TBSTATE_ENABLED : TBSTATE_INDETERMINATE);
  }
}

// Returning -1 makes CreateWindowExW fail, and WinMain then skips the message loop. A missing menu
// bar is tolerated, which is why other methods test menu_bar_ for null.
LRESULT DBundlesetApp::OnCreate(HWND window) {
  main_window_ = window;
  SHMENUBARINFO bar{};
  bar.cbSize = sizeof(bar);
  bar.hwndParent = window;
  bar.nToolBarId = kMenuBar;
  bar.hInstRes = resources_;
  if (SHCreateMenuBar(&bar)) menu_bar_ = bar.hwndMB;
  SetButtons(false);
  RECT client{};
  GetClientRect(window, &client);
  status_ = CreateWindowExW(0, u"STATIC", Text(362).c_str(), WS_CHILD | WS_VISIBLE | WS_BORDER | SS_LEFT, 0, 0,
                            client.right, status_height_, window, nullptr, instance_, nullptr);
  // LBS_HASSTRINGS makes the list box keep the names, which DrawItem reads back, and leaves the
  // item data free for ItemData. LBS_WANTKEYBOARDINPUT sends the keys to WndProc as WM_VKEYTOITEM.
  // Without LBS_SORT the rows stay in the order they were added, and the index arithmetic of the
  // commands depends on that.
  list_ = CreateWindowExW(0, u"LISTBOX", u"ID_FILELIST",
                          WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_HASSTRINGS |
                              LBS_WANTKEYBOARDINPUT | LBS_NOINTEGRALHEIGHT,
                          0, status_height_, client.right, client.bottom - status_height_, window,
                          reinterpret_cast<HMENU>(static_cast<uintptr_t>(kListId)), instance_, nullptr);
  if (status_ == nullptr || list_ == nullptr) return -1;
  SendMessageW(status_, WM_SETFONT, reinterpret_cast<WPARAM>(status_font_), FALSE);
  SendMessageW(list_, LB_SETCURSEL, 0, 0);
  SetFocus(list_);
  SetWindowTextW(window, kTitle);
  // Clears copies that an earlier run left in the private folder, for example because a viewer
  // still held them open.
  DeleteTempFiles();
  if (menu_bar_ != nullptr) {  // the bar hands the Back key over as a hot key
    // The low word of the parameter says which flags to change and the high word gives their
    // values; multiplying by 0x10001 puts the same two flags in both.
    SendMessageW(menu_bar_, SHCMBM_OVERRIDEKEY, VK_TBACK,
                 static_cast<LPARAM>((SHMBOF_NODEFAULT | SHMBOF_NOTIFY) * 0x10001u));
  }
  RegisterSuiteFromProgramFolder();
  if (!packing_only_) {
    modal_ = true;
    CheckZipFileHandler(resources_, window, nullptr);
    modal_ = false;
  }
  // Zero selects the private temporary folder, the choice that holds if the read leaves the
  // variable untouched.
  save_to_documents_ = 0;
  ReadRegistryDword(HKEY_CURRENT_USER, kBundlesetKey, u"SaveTempFilesToMyDocs", &save_to_documents_);
  return 0;
}

// Takes ownership of both bitmaps, whatever happens: on failure they are deleted here, on success
// WM_DELETEITEM deletes them together with the ItemData.
void DBundlesetApp::AddItem(const WCHAR* name, HBITMAP colour, HBITMAP mask, uint32_t size) {
  auto* data = new (std::nothrow) ItemData{colour, mask, size};
  if (data == nullptr) {
    if (colour != nullptr) DeleteObject(colour);
    if (mask != nullptr) DeleteObject(mask);
    return;
  }
  LRESULT index = SendMessageW(list_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  if (index < 0) {
    if (colour != nullptr) DeleteObject(colour);
    if (mask != nullptr) DeleteObject(mask);
    delete data;
    return;
  }
  // The row exists for a moment before its data is attached, so code that reads the item data must
  // accept null.
  SendMessageW(list_, LB_SETITEMDATA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(data));
}

// Builds the rows in a fixed order: ".." unless at the root, then the folders, then the entries.
// Inside a folder with 2 folders and 3 entries, row 0 is "..", rows 1 and 2 are folders and rows 3
// to 5 are entries. Activate, ExtractSelected and the open command turn a row back into an index
// by the same order.
void DBundlesetApp::Refresh() {
  // Emptying the list sends WM_DELETEITEM for the old rows, which frees their bitmaps and data.
  // The counts go to zero with it, so an early return leaves no stale numbers.
  SendMessageW(list_, LB_RESETCONTENT, 0, 0);
  folder_count_ = 0;
  entry_count_ = 0;
  if (!engine_.IsOpen()) return;
  if (!engine_.IsAtRoot()) {
    AddItem(u"..", LoadBitmapW(instance_, MAKEINTRESOURCEW(139)), LoadBitmapW(instance_, MAKEINTRESOURCEW(135)),
            kFolderSize);
  }
  engine_.GetFolderCount(&folder_count_);
  WCHAR program_files[MAX_PATH] = {};
  SHGetSpecialFolderPathW(main_window_, program_files, CSIDL_PROGRAM_FILES, FALSE);
  for (uint32_t i = 0; i < folder_count_; ++i) {
    VString name;
    if (engine_.GetFolderName(i, &name) != kOk) continue;
    HBITMAP colour = nullptr;
    HBITMAP mask = nullptr;
    // A folder inside the archive has no path on the device, so the icon of an ordinary folder
    // stands for each of them.
    SmallIcon(program_files, FILE_ATTRIBUTE_DIRECTORY, SHGFI_USEFILEATTRIBUTES, &colour, &mask);
    AddItem(name.GetWide(), colour, mask, kFolderSize);
  }
  engine_.GetEntryCount(&entry_count_);
  for (uint32_t i = 0; i < entry_count_; ++i) {
    VString name;
    uint32_t size = 0;
    if (engine_.GetEntryInfo(i, &name, nullptr, &size) != kOk) continue;
    HBITMAP colour = nullptr;
    HBITMAP mask = nullptr;
    SmallIcon(name.GetWide() != nullptr ? name.GetWide() : u"", FILE_ATTRIBUTE_NORMAL, SHGFI_USEFILEATTRIBUTES,
              &colour, &mask);
    AddItem(name.GetWide(), colour, mask, size);
  }
  VString path;
  if (engine_.GetFolderPath(&path) == kOk) SetWindowTextW(status_, path.GetWide());
  SendMessageW(list_, LB_SETCURSEL, 0, 0);
  SetFocus(list_);
}

// Draws one row: background, icon, shortened name and size. Nothing is drawn while modal_ is set,
// so whoever opens a dialog over the list has to see that it is repainted afterwards, as Ask does.
// An itemID of 0xFFFFFFFF means an empty list, and changes of focus alone are ignored.
void DBundlesetApp::DrawItem(const DRAWITEMSTRUCT* draw) {
  if (modal_ || draw->itemID == 0xFFFFFFFFu) return;
  if (draw->itemAction != ODA_DRAWENTIRE && draw->itemAction != ODA_SELECT) return;
  HDC dc = draw->hDC;
  RECT rect = draw->rcItem;
  bool selected = (draw->itemState & ODS_SELECTED) != 0;
  COLORREF text = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
  COLORREF back = GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW);
  HBRUSH brush = CreateSolidBrush(back);
  FillRect(dc, &rect, brush);
  DeleteObject(brush);
  auto* data = reinterpret_cast<ItemData*>(draw->itemData);
  if (data != nullptr && data->colour != nullptr && data->mask != nullptr) {
    HDC memory = CreateCompatibleDC(dc);
    BITMAP info{};
    GetObjectW(data->colour, sizeof info, &info);
    // Centres the icon in a column 22 pixels wide: a 16-pixel icon starts 3 pixels from the left
    // edge.
    int x = rect.left + (22 - info.bmWidth) / 2;
    int y = rect.top + (rect.bottom - rect.top - info.bmHeight) / 2;
    // The monochrome mask turns into the context's text (0) and background (1) colours.
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(0xFF, 0xFF, 0xFF));
    HGDIOBJ old = SelectObject(memory, data->mask);
    // The AND with the mask blackens the icon's shape and keeps the row's background around it;
    // the OR that follows puts the colours into the black shape. In the opposite order the mask
    // would wipe out the colours.
    BitBlt(dc, x, y, info.bmWidth, info.bmHeight, memory, 0, 0, SRCAND);
    SelectObject(memory, data->colour);
    BitBlt(dc, x, y, info.bmWidth, info.bmHeight, memory, 0, 0, SRCPAINT);
    SelectObject(memory, old);
    DeleteDC(memory);
  }
  WCHAR buffer[512] = {};
  LRESULT length = SendMessageW(list_, LB_GETTEXTLEN, draw->itemID, 0);
  // The buffer holds 511 characters and a zero. A longer name is not fetched and the row shows no
  // name.
  if (length > 0 && length < 512) SendMessageW(list_, LB_GETTEXT, draw->itemID, reinterpret_cast<LPARAM>(buffer));
  std::u16string name = buffer;
  HGDIOBJ old_font = SelectObject(dc, bold_font_);
  SetTextColor(dc, text);
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  // Each turn drops the last character and makes the new last one an ellipsis: "abcdef" becomes
  // "abcd…", then "abc…". The size test ends the loop at a single character, however wide it is.
  while (TextWidth(dc, name) >= 208 && name.size() >= 2) {
    name.pop_back();
    name.back() = u'\u2026';
  }
  int y = rect.top + (rect.bottom - rect.top - metrics.tmHeight) / 2;
  // The clip keeps the name out of the size column, which takes the last 75 pixels of the row.
  RECT clip{rect.left + 31, rect.top, rect.right - 75, rect.bottom};
  ExtTextOutW(dc, rect.left + 31, y, ETO_CLIPPED, &clip, name.c_str(), static_cast<UINT>(name.size()), nullptr);
  std::u16string size = SizeText(data != nullptr ? data->size : kFolderSize);
  ExtTextOutW(dc, rect.right - 75, y, 0, nullptr, size.c_str(), static_cast<UINT>(size.size()), nullptr);
  // The context gets its own font back, since bold_font_ belongs to the application and is used
  // again for the next row.
  SelectObject(dc, old_font);
}

// Paints the frame, the filled part and the text into a memory bitmap and copies it to the window
// in one step, so the band does not flicker while it grows.
void DBundlesetApp::PaintBand(HWND window) {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window, &paint);
  RECT client{};
  GetClientRect(window, &client);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP band = CreateCompatibleBitmap(dc, client.right, band_height_);
  HGDIOBJ old_bitmap = SelectObject(memory, band);
  HGDIOBJ old_pen = SelectObject(memory, frame_pen_);
  HGDIOBJ old_brush = SelectObject(memory, face_brush_);
  Rectangle(memory, 0, 0, client.right, band_height_);
  // At 50 percent of a client width of 240 the bar ends at 120. It starts at 1 and stops one short
  // of the height to leave the frame's upper and lower lines visible.
  RECT done{0, 1, static_cast<LONG>(client.right * percent_ * 0.01), band_height_ - 1};
  FillRect(memory, &done, highlight_brush_);
  if (!progress_text_.empty()) {
    HGDIOBJ old_font = SelectObject(memory, band_font_);
    SetTextColor(memory, GetSysColor(COLOR_HIGHLIGHTTEXT));
    SetBkMode(memory, TRANSPARENT);
    ExtTextOutW(memory, 1, 1, 0, nullptr, progress_text_.c_str(), static_cast<UINT>(progress_text_.size()), nullptr);
    SelectObject(memory, old_font);
  }
  BitBlt(dc, 0, client.bottom - band_height_, client.right, band_height_, memory, 0, 0, SRCCOPY);
  // The old objects go back before anything is deleted: a bitmap cannot be deleted while it is
  // selected into a context.
  SelectObject(memory, old_brush);
  SelectObject(memory, old_pen);
  SelectObject(memory, old_bitmap);
  DeleteObject(band);
  DeleteDC(memory);
  EndPaint(window, &paint);
}

// Opens the bracket that EndBusy closes; the two do not nest, as one EndBusy ends the busy state.
// The list gives up the band's height: of 294 pixels with a 24-pixel status line and a 20-pixel
// band, 250 remain.
void DBundlesetApp::BeginBusy(const std::u16string& text) {
  busy_ = true;
  percent_ = 0;
  shown_percent_ = 0;
  painted_at_ = looked_at_ = GetTickCount();
  progress_text_ = text;
  RECT client{};
  GetClientRect(main_window_, &client);
  MoveWindow(list_, 0, status_height_, client.right, client.bottom - status_height_ - band_height_, TRUE);
  InvalidateRect(main_window_, nullptr, TRUE);
  // Painted at once, because the operation that follows keeps the thread from its message loop.
  UpdateWindow(main_window_);
}

void DBundlesetApp::EndBusy() {
  // Cleared before the list is resized, so the paint messages that follow take the normal path
  // rather than PaintBand.
  busy_ = false;
  // The close taken from the queue during the operation is carried out once it has ended.
  if (closing_) PostMessageW(main_window_, WM_CLOSE, 0, 0);
  progress_text_.clear();
  RECT client{};
  GetClientRect(main_window_, &client);
  MoveWindow(list_, 0, status_height_, client.right, client.bottom - status_height_, TRUE);
  SetFocus(list_);
}

// Puts `fill` in place of the first "%s" of the text, or on a line of its own when the text has
// none. DrawItem is switched off by modal_ while the box is up, which is why the whole list is
// invalidated afterwards.
int DBundlesetApp::Ask(UINT text, UINT caption, const std::u16string& fill, UINT style) {
  std::u16string message = Text(text);
  size_t at = message.find(u"%s");
  if (at != std::u16string::npos) {
    message.replace(at, 2, fill);
  } else if (!fill.empty()) {
    message += u"\n" + fill;
  }
  modal_ = true;
  int answer = MessageBoxW(main_window_, message.c_str(), Text(caption).c_str(), style);
  modal_ = false;
  InvalidateRect(list_, nullptr, TRUE);
  return answer;
}

// Silent while closing: the error is then the result of the user's own request to close the
// window.
void DBundlesetApp::ShowError(QRESULT result) {
  if (result == kOk || closing_) return;
  Ask(ErrorTextNumber(result), 364, u"", MB_OK | MB_ICONHAND);
}

// The folder and entry counts keep their old values here, so code that uses them must ask
// engine_.IsOpen() first.
void DBundlesetApp::CloseArchive() {
  engine_.Close();
  SetButtons(false);
  SendMessageW(list_, LB_RESETCONTENT, 0, 0);
  SetWindowTextW(main_window_, kTitle);
  SetWindowTextW(status_, u"");
}

// Takes the path from the registry when another start or the open command handed it over, else
// from `given`. An empty path does nothing.
void DBundlesetApp::OpenArchive(const WCHAR* given, bool hand_over) {
  WCHAR path[260] = {};
  bool closed_dialog = false;
  // A path can arrive while a dialog of this window is up. The open dialog is found by its title
  // and closed, so that it does not stay over the new archive.
  if (modal_) {
    HWND open_dialog = FindWindowW(nullptr, Text(881).c_str());
    if (open_dialog != nullptr) {
      SendMessageW(open_dialog, WM_CLOSE, 0, 0);
      closed_dialog = true;
    }
  }
  if (hand_over) {
    GetFileToOpen(kBundlesetKey, path, 260);
    if (closed_dialog && path[0] != 0) SetInitialDir(kBundlesetKey, path);
  } else if (given != nullptr) {
    std::u16string copy = given;
    // Copies at most 259 characters into the zero-filled array, so the last place stays zero.
    copy.copy(path, 259);
  }
  if (path[0] == 0) return;
  if (engine_.IsOpen()) {
    // The archive on show stays when the one handed over cannot be read.
    DZipArchive probe;
    BeginBusy(Text(336));
    // Opened and closed in a busy bracket of its own, which has ended before an error box appears
    // or the real opening begins.
    QRESULT readable = probe.Open(path);
    probe.Close();
    EndBusy();
    if (readable != kOk) {
      ShowError(readable);
      return;
    }
    CloseArchive();
  }
  enter_ = true;
  BeginBusy(Text(336));
  SendMessageW(list_, LB_RESETCONTENT, 0, 0);
  SetWindowTextW(status_, u"");
  QRESULT result = engine_.Open(path);
  if (result == kOk) {
    SetWindowTitleFromFile(kTitle, path, main_window_);
    Refresh();
    SetButtons(true);
  }
  // The bracket ends before the error is shown, so the message stands over the full list and not
  // over a half-finished band.
  EndBusy();
  ShowError(result);
}

// Turns a row into an action: ".." goes up, a folder is entered, an entry is opened for viewing.
// With 2 folders inside a subfolder, row 4 becomes 3 once ".." is taken off, then 3 - 2 = 1, the
// second entry. A row past the end does nothing.
QRESULT DBundlesetApp::Activate(int selection) {
  if (!engine_.IsOpen() || selection < 0) return kOk;
  uint32_t index = static_cast<uint32_t>(selection);
  if (!engine_.IsAtRoot()) {
    if (index == 0) {
      BeginBusy(u"");
      engine_.GoUp();
      Refresh();
      EndBusy();
      return kOk;
    }
    --index;
  }
  if (index < folder_count_) {
    BeginBusy(u"");
    QRESULT result = engine_.EnterFolder(index);
    // Done even when entering failed, so the list shows the folder the engine is really in.
    Refresh();
    EndBusy();
    return result;
  }
  index -= folder_count_;
  return index < entry_count_ ? OpenEntry(index) : kOk;
}

// Extracts one entry into the viewing folder and lets the shell open the copy. The copy is deleted
// later by DeleteTempFiles, either with the private folder's files or through the delete list.
QRESULT DBundlesetApp::OpenEntry(uint32_t index) {
  VString name;
  QRESULT result = engine_.GetEntryInfo(index, &name, nullptr, nullptr);
  if (result != kOk) return result;
  std::u16string folder = ViewingFolder(save_to_documents_ != 0, ReplaceUnsafe(name));
  if (folder.empty()) return generalErrUnknownError;
  // An earlier copy is not overwritten, since a viewer may still hold it: if "a.txt" exists the
  // new one is "a_1.txt".
  std::u16string target = NumberedFreePath(folder + u"\\" + ReplaceUnsafe(name), true, FileExists);
  if (target.empty()) return generalErrInvalidParameter;
  BeginBusy(Text(352) + (name.GetWide() != nullptr ? name.GetWide() : u""));
  VFile file;
  result = file.SetPath(target.c_str());
  if (result == kOk) result = engine_.ExtractEntry(index, &file);
  EndBusy();
  // A result of kOk with no file on disk also ends here, before the shell is asked to open a path
  // that is not there.
  if (result != kOk || !FileExists(target)) return result;
  if (save_to_documents_ != 0) {
    // In the documents folder the copies lie among the user's own files, so each is remembered by
    // name; the private folder is swept whole and needs no list. The list owns the string once
    // Append succeeds, otherwise it is deleted here.
    auto* copy = new (std::nothrow) std::u16string(target);
    if (copy != nullptr && delete_list_.Append(copy) != kOk) delete copy;
  }
  // Keeps a viewer from saving changes into a copy that is going to be deleted. DeleteTempFiles
  // has to lift the attribute first.
  SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.hwnd = main_window_;
  info.lpVerb = u"Open";
  info.lpFile = target.c_str();
  info.nShow = SW_SHOWNORMAL;
  // Once a viewer has started, Return is ignored until WM_ACTIVATE sets the flag again, so a
  // repeated key press does not open the entry twice.
  enter_ = !ShellExecuteExW(&info);
  // Nothing took the file: say so rather than leave the user looking at the list.
  if (enter_) Ask(1065, 364, name.GetWide() != nullptr ? name.GetWide() : u"", MB_OK | MB_ICONHAND);
  return kOk;
}

void DBundlesetApp::DeleteTempFiles() {
  std::u16string folder = PrivateTempFolder();
  // The test matters: with an empty folder the pattern below would be "\*", the root of the
  // device.
  if (!folder.empty()) {
    WIN32_FIND_DATAW found{};
    std::u16string pattern = folder + u"\\*";
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        std::u16string path = folder + u"\\" + found.cFileName;
        // DeleteFileW refuses a read-only file, and OpenEntry makes its copies read-only.
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
  }
  std::u16string* path = nullptr;
  // Empties the list even where a file is already gone or cannot be deleted; such a file is not
  // tried again.
  while (delete_list_.Count() > 0 && delete_list_.GetAt(0, &path) == kOk) {
    if (FileExists(*path)) {
      SetFileAttributesW(path->c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(path->c_str());
    }
    delete path;
    delete_list_.RemoveAt(0);
  }
}

// Extracts the selected row, a file or a folder with its tree, to a place the user chooses. The
// ".." row and rows past the end are ignored without a message.
QRESULT DBundlesetApp::ExtractSelected() {
  int selection = static_cast<int>(SendMessageW(list_, LB_GETCURSEL, 0, 0));
  if (!engine_.IsOpen() || selection < 0) return kOk;
  uint32_t index = static_cast<uint32_t>(selection);
  if (!engine_.IsAtRoot()) {
    if (index == 0) return kOk;
    --index;
  }
  bool folder = index < folder_count_;
  if (!folder && index - folder_count_ >= entry_count_) return kOk;
  VString name;
  QRESULT result = folder ? engine_.GetFolderName(index, &name)
                          : engine_.GetEntryInfo(index - folder_count_, &name, nullptr, nullptr);
  if (result != kOk) return result;
  if (folder) {
    // The folder's tree, entered for the test and left again.
    bool encrypted = false;
    // GoUp is called only after EnterFolder succeeded; otherwise it would leave the folder on
    // show.
    if (engine_.EnterFolder(index) == kOk) {
      encrypted = engine_.HasEncryptedEntries() != 0;
      engine_.GoUp();
    }
    if (encrypted) {
      Ask(363, 364, u"", MB_OK | MB_ICONHAND);
      return kOk;
    }
  }
  WCHAR chosen[kPathCharacters] = {};
  std::u16string proposed = ReplaceUnsafe(name);
  // The array is zero-filled and one place is held back, so a long name is cut and still ends in a
  // zero.
  proposed.copy(chosen, kPathCharacters - 1);
  modal_ = true;
  bool cancelled = RunSaveAsDialog(resources_, main_window_, chosen, nullptr, nullptr, 0, 0) != 0;
  modal_ = false;
  if (cancelled) {
    Refresh();
    return kOk;
  }
  std::u16string target = chosen;
  if (!folder) {
    // A file is replaced only after the user agrees; for a folder the questions come file by file
    // during the extraction.
    if (FileExists(target) && Ask(354, 356, target, MB_YESNO | MB_ICONQUESTION) != IDYES) return kOk;
    BeginBusy(Text(352) + name.GetWide());
    VFile file;
    result = file.SetPath(target.c_str());
    if (result == kOk) result = engine_.ExtractEntry(index - folder_count_, &file);
    EndBusy();
    return result;
  }
  // `made` remembers whether the folder is new. ExtractTree may remove it after a failure only in
  // that case, as an existing folder belongs to the user.
  bool made = CreateDirectoryW(target.c_str(), nullptr);
  if (!made) {
    DWORD error = GetLastError();
    // Read directly after the failed call, since later calls may overwrite the thread's last
    // error.
    if (error != ERROR_ALREADY_EXISTS) return static_cast<QRESULT>(error);
    if (Ask(359, 361, target, MB_YESNO | MB_ICONQUESTION) != IDYES) return kOk;
  }
  return ExtractTree(false, index, target, made);
}

// A folder of the current one (or the whole archive) into `target`, in the busy bracket; the
// replacement questions start afresh, a numbered name is told at the end, and the target folder,
// when this extraction made it, is removed again if a failure left it empty.
QRESULT DBundlesetApp::ExtractTree(bool whole, uint32_t folder_index, const std::u16string& target, bool made) {
  keep_existing_ = false;
  name_clashed_ = false;
  BeginBusy(u"");
  QRESULT result = whole ? ExtractAll(&engine_, target.c_str(), this)
                         : ExtractFolder(&engine_, folder_index, target.c_str(), false, this);
  EndBusy();
  // RemoveDirectoryW refuses a folder with anything in it, so files already extracted are kept.
  if (result != kOk && made) RemoveDirectoryW(target.c_str());
  if (name_clashed_ && !closing_) Ask(1063, 364, u"", MB_OK | MB_ICONEXCLAMATION);
  return result;
}

// Extracts the whole archive into a folder named by the user, after checking from the root that it
// holds something and that nothing in it is encrypted.
QRESULT DBundlesetApp::ExtractAllCommand() {
  if (!engine_.IsOpen()) return kOk;
  // Every way out from here on must call RestoreFolder, or the list would show one folder while
  // the engine stands in another. The counts go into local variables because the list still
  // belongs to the saved folder.
  engine_.SaveAndGoToRoot();
  uint32_t folders = 0;
  uint32_t entries = 0;
  engine_.GetFolderCount(&folders);
  engine_.GetEntryCount(&entries);
  if (folders == 0 && entries == 0) {
    engine_.RestoreFolder();
    return zipErrEmptyArchive;
  }
  if (engine_.HasEncryptedEntries() != 0) {
    engine_.RestoreFolder();
    Ask(363, 364, u"", MB_OK | MB_ICONHAND);
    return kOk;
  }
  // The proposal is the archive's name without its extension; what the user types is the
  // folder's name as typed (no extension is added to it or cut from it).
  std::u16string name = engine_.GetArchivePath();
  size_t slash = name.rfind(u'\\');
  if (slash != std::u16string::npos) name.erase(0, slash + 1);
  size_t extension = name.rfind(u'.');
  // A dot in first place is no extension: ".zip" stays as it is, while "photos.tar.zip" becomes
  // "photos.tar".
  if (extension != std::u16string::npos && extension > 0) name.erase(extension);
  WCHAR chosen[kPathCharacters] = {};
  name.copy(chosen, kPathCharacters - 1);
  std::u16string title = Text(365);
  OPENFILENAMEW record{};
  record.lStructSize = sizeof record;
  record.hwndOwner = main_window_;
  record.lpstrFile = chosen;
  record.nMaxFile = kPathCharacters;
  record.lpstrTitle = title.c_str();
  record.Flags = OFN_HIDEREADONLY;
  ShowMenuBar(false);
  modal_ = true;
  bool cancelled = !GetSaveFileNameW(&record);
  modal_ = false;
  ShowMenuBar(true);
  name = chosen;
  QRESULT result = kOk;
  bool made = !cancelled && CreateDirectoryW(name.c_str(), nullptr);
  if (!cancelled && !made) {
    DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) {
      // An existing folder may be used if the user agrees; a refusal is treated like a cancelled
      // dialog.
      result = static_cast<QRESULT>(error);
    } else if (Ask(359, 361, name, MB_YESNO | MB_ICONQUESTION) != IDYES) {
      cancelled = true;
    }
  }
  engine_.RestoreFolder();
  if (cancelled || result != kOk) {
    Refresh();
    return result;
  }
  return ExtractTree(true, 0, name, made);
}

// Carries out a start in list mode: finds the archive's path, packs the listed files and ends the
// program. The commands that need an open archive are greyed meanwhile.
void DBundlesetApp::CreateArchive(const ZipCommandLine& parsed) {
  CloseArchive();
  SetWindowTextW(status_, Text(1025).c_str());
  std::u16string archive;
  QRESULT result = MakeArchivePath(parsed.path_list.c_str(), this, &archive);
  if (result == kOk) {
    SetWindowTitleFromFile(kTitle, archive.c_str(), main_window_);
    SetButtons(false);
    if (menu_bar_ != nullptr) SendMessageW(menu_bar_, TB_SETSTATE, kCmdExtractAll, TBSTATE_INDETERMINATE);
    BeginBusy(u"");
    result = PackPathList(&engine_, parsed, nullptr, &archive);
    EndBusy();
  }
  if (result != kOk && result != generalErrCanceled) {  // a refused replacement ends quietly
    modal_ = true;
    MessageBoxW(main_window_, Text(result == vfileErrOutOfStorageSpace ? 636 : 1027).c_str(), Text(1026).c_str(),
                MB_OK | MB_ICONHAND);
    modal_ = false;
  }
  // Reached after success and failure alike. WM_DESTROY posts the quit message, so WinMain's loop
  // ends soon after this returns.
  DestroyWindow(main_window_);
}

// Yes replaces this file and No keeps it. Cancel keeps it and, through keep_existing_, all later
// ones without another question, until ExtractTree resets the flag for the next extraction.
bool DBundlesetApp::ReplaceExistingFile(const std::u16string& path) {
  if (keep_existing_) return false;
  int answer = Ask(1064, 356, path, MB_YESNOCANCEL | MB_ICONQUESTION);
  if (answer == IDCANCEL) keep_existing_ = true;
  return answer == IDYES;
}

// Only notes that it happened, so many clashes lead to one message at the end of ExtractTree.
void DBundlesetApp::OnNameClash(const std::u16string&, const std::u16string&) { name_clashed_ = true; }

// Asks afresh on each call and remembers no answer, unlike ReplaceExistingFile.
bool DBundlesetApp::AllowReplace(const std::u16string& path) {
  return Ask(354, 356, path, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Returns kOk for a cancelled dialog too, so the caller must look at *cancelled. That is 1 until
// the password is ready, which covers the out-of-memory return as well. A confirmed empty password
// is a password of length zero, not a cancel.
QRESULT DBundlesetApp::AskPassword(DZipEntry* entry, uint32_t retry, uint8_t* cancelled, char** password) {
  if (retry != 0) Ask(31, 32, u"", MB_OK | MB_ICONHAND);
  WCHAR* typed = nullptr;
  modal_ = true;
  std::u16string prompt = Text(33);
  INT_PTR answer = RunPasswordDialog(resources_, main_window_, prompt.c_str(),
                                     entry != nullptr ? entry->name.GetWide() : nullptr, &typed);
  modal_ = false;
  std::u16string text = answer == kCommandOk && typed != nullptr ? typed : u"";
  free(typed);
  *cancelled = 1;
  if (answer == kCommandOk) {
    // Allocated with malloc and handed to the caller, one Windows-1252 byte for each UTF-16 unit
    // plus the final zero.
    char* narrow = static_cast<char*>(std::malloc(text.size() + 1));
    if (narrow == nullptr) return generalErrMemoryError;
    for (size_t i = 0; i < text.size(); ++i) {
      narrow[i] = static_cast<char>(UnicodeToAnsi(text[i], kVStringWindows1252));
    }
    narrow[text.size()] = 0;
    *password = narrow;
    *cancelled = 0;
  }
  // The dialog covered part of the window, and no message loop runs during the operation to
  // repaint it.
  InvalidateRect(main_window_, nullptr, TRUE);
  UpdateWindow(main_window_);
  return kOk;
}

// Sets the text alone; the band shows it at its next drawing.
QRESULT DBundlesetApp::OnEntryStart(const VString& name) {
  progress_text_ = Text(370) + (name.GetWide() != nullptr ? name.GetWide() : u"");
  return kOk;
}

void DBundlesetApp::OnExtractEntry(const VString& name) {
  progress_text_ = Text(352) + (name.GetWide() != nullptr ? name.GetWide() : u"");
}

// Reports come every few kilobytes: the band is drawn again only when its percent changed and
// not more often than the eye follows, and only the band is drawn (the list behind it stays).
// A close of the window asked meanwhile ends the operation between two blocks; the engine then
// removes the file it was writing, as after any failure.
QRESULT DBundlesetApp::OnProgress(uint32_t percent) {
  // Reports that come outside a busy bracket have no band to draw on and are ignored.
  if (!busy_) return kOk;
  if (closing_) return generalErrCanceled;
  percent_ = percent;
  DWORD now = GetTickCount();
  // The difference of unsigned ticks stays right when the counter wraps. With the last drawing at
  // 1000, a report at 1030 is skipped and one at 1045 is drawn.
  if (percent != shown_percent_ && now - painted_at_ >= kProgressInterval) {
    shown_percent_ = percent;
    painted_at_ = now;
    if (menu_bar_ != nullptr) UpdateWindow(menu_bar_);
    RECT client{};
    GetClientRect(main_window_, &client);
    RECT band{0, client.bottom - band_height_, client.right, client.bottom};
    InvalidateRect(main_window_, &band, FALSE);
    UpdateWindow(main_window_);
  }
  // Timed apart from the drawing, so a close is noticed even while a large file keeps the percent
  // unchanged.
  if (now - looked_at_ >= kProgressInterval) {
    looked_at_ = now;
    MSG close{};
    // Takes nothing but WM_CLOSE from the queue. Keys and commands stay there until the operation
    // has ended, so none of them can start a second one inside the first.
    if (PeekMessageW(&close, main_window_, WM_CLOSE, WM_CLOSE, PM_REMOVE)) {
      closing_ = true;
      return generalErrCanceled;
    }
  }
  return kOk;
}

// Serves both WM_VKEYTOITEM and WM_KEYDOWN. For the list box, -2 means the key is dealt with and
// -1 asks for its default action; WM_KEYDOWN ignores the value.
LRESULT DBundlesetApp::OnKey(WPARAM key) {
  if (key == VK_RETURN) {
    if (enter_) {
      int selection = static_cast<int>(SendMessageW(list_, LB_GETCURSEL, 0, 0));
      ShowError(Activate(selection));
    }
    return -2;
  }
  // A key that reached the main window is passed on to the list, so the first press after a loss
  // of focus is not wasted.
  if (GetFocus() != list_) {
    SetFocus(list_);
    SendMessageW(list_, WM_KEYDOWN, key, 0);
  }
  return -1;
}

// Handles the main window's messages; those left with break go on to DefWindowProcW. The
// registered message is tested before the switch because its number is known only at run time.
LRESULT DBundlesetApp::WndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == g_open_file_message && g_open_file_message != 0) {
    OpenArchive(nullptr, true);
    return 0;
  }
  switch (message) {
    case WM_CREATE:
      return OnCreate(window);
    case WM_SIZE: {
      RECT client{};
      GetClientRect(window, &client);
      // The controls may not exist yet when the first size message comes.
      if (status_ != nullptr) MoveWindow(status_, 0, 0, client.right, status_height_, TRUE);
      if (list_ != nullptr) {
        MoveWindow(list_, 0, status_height_, client.right,
                   client.bottom - status_height_ - (busy_ ? band_height_ : 0), TRUE);
      }
      return 0;
    }
    case WM_PAINT:
      if (busy_) {
        PaintBand(window);
        return 0;
      }
      break;
    case WM_MEASUREITEM:
      // A list with rows of fixed height asks once, while it is being created and list_ is not yet
      // set.
      reinterpret_cast<MEASUREITEMSTRUCT*>(lparam)->itemHeight = kItemHeight;
      return TRUE;
    case WM_DRAWITEM:
      DrawItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
      return TRUE;
    case WM_DELETEITEM: {
      // The counterpart of AddItem, reached for each row when the list is emptied or destroyed.
      // The data is null for a row that never got any.
      auto* data = reinterpret_cast<ItemData*>(reinterpret_cast<DELETEITEMSTRUCT*>(lparam)->itemData);
      if (data != nullptr) {
        if (data->colour != nullptr) DeleteObject(data->colour);
        if (data->mask != nullptr) DeleteObject(data->mask);
        delete data;
      }
      return TRUE;
    }
    case WM_VKEYTOITEM:
      return OnKey(wparam & 0xFFFF);
    case WM_KEYDOWN:
      OnKey(wparam);
      return 0;
    case WM_CHAR:  // the key itself came as WM_KEYDOWN; the list only takes the focus
      if (GetFocus() != list_) SetFocus(list_);
      return 0;
    case WM_HOTKEY:
      // The low word of the parameter holds the modifiers and the high word the key, and only the
      // release counts. Inside a folder Back goes up one level; at the root or without an archive
      // it hides the window, and the program keeps running.
      if (((lparam >> 16) & 0xFFFF) == VK_TBACK && (lparam & MOD_KEYUP)) {
        if (engine_.IsOpen() && !engine_.IsAtRoot()) {
          engine_.GoUp();
          Refresh();
          return 0;
        }
        ShowWindow(window, SW_HIDE);
      }
      break;
    case WM_ACTIVATE:
      if ((wparam & 0xFFFF) == WA_ACTIVE) {
        // Brings back a window that the Back key hid, and lets Return open entries again after a
        // viewer was on top.
        ShowWindow(window, SW_SHOW);
        SetFocus(list_);
        enter_ = true;
      }
      break;
    case WM_CTLCOLORSTATIC:
      SetTextColor(reinterpret_cast<HDC>(wparam), GetSysColor(COLOR_WINDOWTEXT));
      SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(face_brush_);
    case WM_DEVICECHANGE:
      if (wparam == 0x8004 && engine_.IsOpen()) {
        HCURSOR before = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        // The archive may have been on a device that is gone; it is closed when its file can no
        // longer be found.
        if (!FileExists(engine_.GetArchivePath())) CloseArchive();
        SetCursor(before);
      }
      return TRUE;
    case WM_COMMAND:
      // A nonzero high word marks a notification from a control, such as the list, whose number
      // must not be taken for a command.
      if (((wparam >> 16) & 0xFFFF) != 0) break;
      switch (wparam & 0xFFFF) {
        case kCmdExit:
          CloseArchive();
          DestroyWindow(window);
          return 0;
        case kCmdExtractAll:
          ShowError(ExtractAllCommand());
          return 0;
        case kCmdOpenEntry: {
          int selection = static_cast<int>(SendMessageW(list_, LB_GETCURSEL, 0, 0));
          // The number of rows before the first entry: the folders, plus one for ".." below the
          // root. This command ignores those rows.
          int first_entry = static_cast<int>(folder_count_) + (engine_.IsAtRoot() ? 0 : 1);
          if (engine_.IsOpen() && selection >= first_entry) ShowError(OpenEntry(selection - first_entry));
          return 0;
        }
        case kCmdExtract:
          ShowError(ExtractSelected());
          return 0;
        case kCmdAbout:
          modal_ = true;
          RunAboutDialog(resources_, window, u"Bundleset\u2122");
          modal_ = false;
          return 0;
        case kCmdOpenArchive: {
          // Pairs of description and pattern, each ending in a zero. The literal's own final zero
          // adds the empty string that ends the list.
          static const WCHAR kFilter[] = u"Zip Files (*.zip)\0*.zip\0";
          WCHAR file[kPathCharacters] = {};
          ShowMenuBar(false);
          modal_ = true;
          int chosen = RunOpenFileDialog(resources_, window, kBundlesetKey, kFilter, file, kPathCharacters);
          modal_ = false;
          ShowMenuBar(true);
          if (chosen != 0) {
            // The chosen file takes the same way as one from a second start: through the registry
            // and a posted message, so OpenArchive runs after this handler has returned. As the
            // old archive is closed here, OpenArchive skips its trial opening.
            CloseArchive();
            SetFileToOpen(kBundlesetKey, file);
            PostMessageW(window, g_open_file_message, 0, 0);
          }
          return 0;
        }
        case kCmdFileTypes:
          modal_ = true;
          RunFileHandlerOptionsDialog(resources_, window);
          modal_ = false;
          return 0;
      }
      break;
    case WM_INITMENUPOPUP: {
      // Both commands need an open archive and are greyed without one each time the menu opens.
      UINT state = MF_BYCOMMAND | (engine_.IsOpen() ? MF_ENABLED : MF_GRAYED);
      EnableMenuItem(reinterpret_cast<HMENU>(wparam), kCmdExtractAll, state);
      EnableMenuItem(reinterpret_cast<HMENU>(wparam), kCmdOpenEntry, state);
      return 0;
    }
    case WM_DESTROY:
      // The archive is closed and the temporary copies deleted while the application object is
      // still whole. The bar's handle is cleared so that later calls skip it.
      engine_.Close();
      DeleteTempFiles();
      if (menu_bar_ != nullptr) DestroyWindow(menu_bar_);
      menu_bar_ = nullptr;
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (g_app == nullptr) return 0;
  // The handle is stored before OnCreate runs, because CreateWindowExW has not yet returned it to
  // anyone.
  if (message == WM_CREATE) g_app->SetMainWindow(window);
  return g_app->WndProc(window, message, wparam, lparam);
}

// Decides first whether this start is needed at all: with an instance running, a file to open is
// handed to it and this one ends. Otherwise it registers the class, creates the application and
// its window, and runs the message loop.
int WinMain(HINSTANCE instance, const WCHAR* command_line, int show) {
  SHStartUp(instance, show, command_line);
  g_open_file_message = RegisterWindowMessageW(u"kWinMsgOpenFile");
  WCHAR module_path[260] = {};
  GetModuleFileNameW(nullptr, module_path, 260);
  HWND running = FindRunningInstance(module_path, kTitle);
  ZipCommandLine parsed;
  ParseZipCommandLine(command_line, &parsed);
  if (running != nullptr) {
    if (!parsed.list_mode) {
      // The lowest bit set in the handle asks for the window's owned windows, such as an open
      // dialog, to come to the front with it.
      SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<uintptr_t>(running) | 1));
      if (!parsed.archive_path.empty()) {
        // The path must be in the registry before the message is posted, since the receiver reads
        // it from there.
        SetFileToOpen(kBundlesetKey, parsed.archive_path.c_str());
        // Posted: this start ends at once, whatever the running program then shows.
        PostMessageW(running, g_open_file_message, 0, 0);
      }
      return 0;
    }
    DestroyWindow(running);
  } else if (LaunchInstalledProgram(kBundlesetKey, module_path) != 0) {
    return 0;
  }
  WNDCLASSW window_class{};
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = MainWindowProc;
  window_class.hInstance = instance;
  window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(132));
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  window_class.lpszClassName = kClassName;
  if (!RegisterClassW(&window_class)) return 0;
  HMODULE resources = ::LoadMuiModule();
  int code = 0;
  {
    // The inner block destroys the application before FreeLibrary below releases the resource
    // module it uses.
    DBundlesetApp app(instance, resources);
    // Set before the window exists, since OnCreate reads it to leave out the question about the
    // file type.
    app.SetPackingOnly(parsed.list_mode);
    if (app.Init() == kOk) {
      // WM_CREATE is handled inside this call, so the controls exist when it returns; a failure
      // there gives a null window.
      HWND window = CreateWindowExW(0, kClassName, kTitle, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                    CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
      if (window != nullptr) {
        ShowWindow(window, show);
        UpdateWindow(window);
        if (parsed.list_mode) {
          app.CreateArchive(parsed);
        } else if (!parsed.archive_path.empty()) {
          app.OpenArchive(parsed.archive_path.c_str(), false);
        }
        MSG msg{};
        DWORD last_pad_key = 0;
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
          UINT scan = static_cast<UINT>((msg.lParam >> 16) & 0xFFFF);
          bool pad = msg.message == WM_KEYDOWN && (scan == 10 || scan == 11);
          // Drops key presses queued while the previous one was being handled. If handling ended
          // at tick 5000, a press made at 3000 gives -2000 and is skipped; the signed difference
          // also holds across a wrap of the counter.
          if (pad && static_cast<LONG>(msg.time - last_pad_key) < 0) continue;
          TranslateMessage(&msg);
          DispatchMessageW(&msg);
          if (pad) last_pad_key = GetTickCount();
        }
        // The exit code that WM_DESTROY gave to PostQuitMessage.
        code = static_cast<int>(msg.wParam);
      }
    }
  }
  if (resources != nullptr) FreeLibrary(resources);
  return code;
}

}  // namespace zip
