// The test program of the shell's file dialogs.
//   ShellPeer OUT open FOLDER TITLE     the extended open dialog over FOLDER, filters
//                                       "Documents" (*.doc;*.txt) and "All files" (*.*)
//   ShellPeer OUT save FOLDER TITLE NAME  the save dialog, proposing NAME, default extension zip
// Makes its main window "Penwickia" (the dialog's owner), runs the dialog and writes to OUT
// "result R" and "file PATH" (UTF-8), then "owner enabled E" (the owner is enabled again).
#include <cstdio>
#include <string>

#include "host/Host.h"
#include "host/modules/ModuleText.h"
#include "host/shell/FileDialogs.h"

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  std::string mode = argv[2];
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.lpszClassName = u"ShellPeer";
  RegisterClassW(&window_class);
  HWND main = CreateWindowExW(0, u"ShellPeer", u"Penwickia", WS_VISIBLE, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                              nullptr, nullptr);
  std::u16string folder = host::DevicePath(argv[3]);
  std::u16string title = host::DevicePath(argv[4]);  // ASCII titles stay as they are
  WCHAR file[MAX_PATH] = {};
  BOOL result = FALSE;
  if (mode == "open") {
    OPENFILENAMEEX record{};
    record.lStructSize = sizeof record;
    record.hwndOwner = main;
    record.lpstrFilter = u"Documents\0*.doc;*.txt\0All files\0*.*\0";
    record.lpstrFile = file;
    record.nMaxFile = MAX_PATH;
    record.lpstrInitialDir = folder.c_str();
    record.lpstrTitle = title.c_str();
    record.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    record.dwSortOrder = OFN_SORTORDER_NAME | OFN_SORTORDER_DESCENDING;
    record.ExFlags = OFN_EXFLAG_DETAILSVIEW;
    result = GetOpenFileNameEx(&record);
  } else {
    if (argc < 6) return 2;
    std::u16string name = host::DevicePath(argv[5]);
    std::copy(name.begin(), name.end(), file);
    OPENFILENAMEW record{};
    record.lStructSize = sizeof record;
    record.hwndOwner = main;
    record.lpstrFilter = u"Zip archives\0*.zip\0";
    record.lpstrFile = file;
    record.nMaxFile = MAX_PATH;
    record.lpstrInitialDir = folder.c_str();
    record.lpstrTitle = title.c_str();
    record.lpstrDefExt = u"zip";
    record.Flags = OFN_HIDEREADONLY;
    result = GetSaveFileNameW(&record);
  }
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 2;
  std::fprintf(out, "result %d\nfile %s\nowner enabled %d\n", result,
               host::modules::Utf8(std::u16string_view(file)).c_str(), IsWindowEnabled(main));
  std::fclose(out);
  DestroyWindow(main);
  return 0;
}
