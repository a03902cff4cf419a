// A program that carries the frame, driven by an input script (PENWICK_INPUT) in the frame's
// scripted tests.  FrameTestProgram LOG: makes a main window "Penwickia", loads the platform
// library and the language module, then shows in turn the message box of strings 19 and 20
// (OK and Cancel, question icon), the about box, the question dialog, the password prompt and,
// through the word processor's file associations check, the question whether to restore them.
// It writes one line each to LOG:
//   platform LOADED FACTORY     the loader's answers (1 or 0)
//   module LOADED STRING        whether the language module loaded, and its string 25
//   box RESULT ANSWER           ShowStringMessageBox's result and answer
//   about RESULT                question RESULT       password RESULT TEXT
//   associations RESULT .DOC    the check's result and what .doc names afterwards
// FrameTestProgram LOG saveas NAME TYPE TYPES FLAGS: the save-as dialog alone, over the current
// file name NAME with the current type TYPE (a number, or - for none) and the types "two" (Word
// document .doc 1, Plain text .txt 2) or "none"; it writes
//   saveas RESULT TYPE PATH     the dialog's result, the type and the path buffer afterwards
// FrameTestProgram LOG open: the open-file dialog alone, for the word processor's key and
// "Word Files" (*.doc;*.txt); it writes
//   open RESULT PATH INITIALDIR the dialog's result, the file buffer and InitialDir afterwards
// FrameTestProgram LOG options: the file-handler options dialog alone; it writes
//   options RESULT FORMAT .DOC .ZIP ZIPFLAG   the dialog's result, NewFileFormat (- missing),
//                               what .doc and .zip name and the zip program's flag afterwards
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/FileAssociations.h"
#include "frame/OpenFileDialog.h"
#include "frame/FrameDialogs.h"
#include "frame/QrnPlatformLibDLL.h"
#include "frame/ResourceModule.h"
#include "frame/SaveAsDialog.h"
#include "frame/Settings.h"
#include "host/Host.h"

namespace {

std::string Ascii(const WCHAR* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
  return out;
}

LRESULT MainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  FILE* log = std::fopen(argv[1], "w");
  if (log == nullptr) return 2;
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = MainProc;
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_WINDOW + 1));
  window_class.lpszClassName = u"QRNFRAMETEST";
  if (!RegisterClassW(&window_class)) return 3;
  HWND window = CreateWindowExW(0, u"QRNFRAMETEST", u"Penwickia", WS_VISIBLE, 0, 0,
                                GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                                nullptr, nullptr, nullptr, nullptr);
  if (window == nullptr) return 4;

  if (argc == 3 && std::string(argv[2]) == "open") {
    HINSTANCE module = LoadMuiModule();
    WCHAR file[260] = {};
    static const WCHAR kFilter[] = u"Word Files\0*.doc;*.txt\0";
    int chosen = RunOpenFileDialog(module, window, kQuillsetKey, kFilter, file, 260);
    WCHAR initial[260] = {};
    ReadRegistryText(HKEY_CURRENT_USER, kQuillsetKey, u"InitialDir", initial, 260);
    std::fprintf(log, "open %d %s %s\n", chosen, Ascii(file).c_str(), Ascii(initial).c_str());
    std::fclose(log);
    if (module != nullptr) FreeLibrary(module);
    DestroyWindow(window);
    return 0;
  }
  if (argc == 3 && std::string(argv[2]) == "options") {
    HINSTANCE module = LoadMuiModule();
    INT_PTR result = RunFileHandlerOptionsDialog(module, window);
    DWORD format = 0;
    bool has_format = GetNewFileFormat(&format) == ERROR_SUCCESS;
    WCHAR doc[64] = {};
    WCHAR zip[64] = {};
    ReadRegistryText(HKEY_CLASSES_ROOT, u".doc", nullptr, doc, 64);
    ReadRegistryText(HKEY_CLASSES_ROOT, u".zip", nullptr, zip, 64);
    uint8_t flag = 0;
    GetProgramFlag(kBundlesetKey, u"AppIsDefFileHandler", &flag);
    std::fprintf(log, "options %d %s %s %s %d\n", static_cast<int>(result),
                 has_format ? std::to_string(format).c_str() : "-", doc[0] ? Ascii(doc).c_str() : "-",
                 zip[0] ? Ascii(zip).c_str() : "-", flag);
    std::fclose(log);
    if (module != nullptr) FreeLibrary(module);
    DestroyWindow(window);
    return 0;
  }
  if (argc == 7 && std::string(argv[2]) == "saveas") {
    HINSTANCE module = LoadMuiModule();
    WCHAR path[260] = {};
    for (int i = 0; argv[3][i] != 0 && i < 259; ++i) path[i] = static_cast<WCHAR>(argv[3][i]);
    bool has_type = std::string(argv[4]) != "-";
    DWORD type = has_type ? static_cast<DWORD>(std::atoi(argv[4])) : 0;
    const SaveAsFileType types[] = {{u"Word document", u".doc", 1}, {u"Plain text", u".txt", 2}};
    bool two = std::string(argv[5]) == "two";
    int result = RunSaveAsDialog(module, window, path, has_type ? &type : nullptr,
                                 two ? types : nullptr, two ? 2 : 0,
                                 static_cast<DWORD>(std::atoi(argv[6])));
    std::fprintf(log, "saveas %d %lu %s\n", result, static_cast<unsigned long>(type),
                 Ascii(path).c_str());
    std::fclose(log);
    if (module != nullptr) FreeLibrary(module);
    DestroyWindow(window);
    return 0;
  }

  QrnPlatformLibDLL platform;
  bool loaded = platform.Load();
  IQrnClassFactory* factory = nullptr;
  platform.GetClassFactory(&factory);
  std::fprintf(log, "platform %d %d\n", loaded ? 1 : 0, factory != nullptr ? 1 : 0);
  delete factory;

  HINSTANCE module = LoadMuiModule();
  WCHAR* name = nullptr;
  LoadStringAlloc(module, 25, &name);
  std::fprintf(log, "module %d %s\n", module != nullptr ? 1 : 0, Ascii(name).c_str());
  std::free(name);
  std::fflush(log);

  int answer = 0;
  QRESULT shown = ShowStringMessageBox(module, window, 19, 20, MB_OKCANCEL | MB_ICONQUESTION,
                                       &answer);
  std::fprintf(log, "box %u %d\n", shown, answer);
  std::fflush(log);
  std::fprintf(log, "about %d\n", static_cast<int>(RunAboutDialog(module, window, u"Quillset")));
  std::fflush(log);
  std::fprintf(log, "question %d\n",
               static_cast<int>(RunQuestionDialog(module, window, u"Save the changes to a.doc?")));
  std::fflush(log);
  WCHAR* password = nullptr;
  INT_PTR typed = RunPasswordDialog(module, window, u"Password", u"a.doc", &password);
  std::fprintf(log, "password %d %s\n", static_cast<int>(typed), Ascii(password).c_str());
  std::free(password);
  std::fflush(log);

  SetClassesRootDefault(u".doc", u"Word.Document");
  LONG checked = CheckWordFileHandler(module, window, nullptr, nullptr);
  WCHAR doc[64] = {};
  ReadRegistryText(HKEY_CLASSES_ROOT, u".doc", nullptr, doc, 64);
  std::fprintf(log, "associations %ld %s\n", static_cast<long>(checked), Ascii(doc).c_str());
  std::fclose(log);
  if (module != nullptr) FreeLibrary(module);
  DestroyWindow(window);
  return 0;
}
