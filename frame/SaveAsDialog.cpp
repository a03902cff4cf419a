// The save-as dialog.
#include "frame/SaveAsDialog.h"

#include <cstdlib>
#include <string>

#include "frame/DialogLayout.h"
#include "frame/Paths.h"
#include "frame/ResourceModule.h"
#include "host/Host.h"

namespace {

constexpr int kNameLimit = 150;
constexpr size_t kPathCharacters = 260;
constexpr UINT kMenuBar = 121;
constexpr UINT kStop = MB_ICONHAND;

// The one dialog's state, global because the procedure and its helpers receive only the window.
// RunSaveAsDialog fills it before each run, so two dialogs cannot run at once. The path, type_id
// and types pointers are the caller's and must stay valid until the dialog ends.
struct SaveAsState {
  HINSTANCE module = nullptr;
  HWND menu_bar = nullptr;
  DWORD flags = 0;
  WCHAR* path = nullptr;
  DWORD* type_id = nullptr;
  const SaveAsFileType* types = nullptr;
  DWORD count = 0;
  std::u16string card;  // the storage card's folder name, empty for none
} g_save_as;

// A string cannot be constructed from a null pointer, so null becomes an empty text.
std::u16string Text(const WCHAR* text) { return text != nullptr ? std::u16string(text) : u""; }

// The current file name's text from its last "." (empty without one).
std::u16string LastExtension() {
  std::u16string name = Text(g_save_as.path);
  // The folder part goes first, so that a dot in a folder's name is not taken for the extension:
  // "\A.b\plan" has none.
  size_t slash = name.rfind(u'\\');
  if (slash != std::u16string::npos) name.erase(0, slash + 1);
  size_t dot = name.rfind(u'.');
  return dot == std::u16string::npos ? u"" : name.substr(dot);
}

std::u16string Extension(const SaveAsFileType& type) {
  std::u16string extension;
  // An extension that fills all ten characters may lack a final zero, so the count bounds the loop
  // as well.
  for (size_t i = 0; i < 10 && type.extension[i] != 0; ++i) extension += type.extension[i];
  return extension;
}

bool IsFolder(const std::u16string& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Takes the text before the title, the reverse of ShowStringMessageBox.
void Message(HWND dialog, UINT text, UINT title, UINT style) {
  ShowStringMessageBox(g_save_as.module, dialog, title, text, style, nullptr);
}

// The replace question (887 with the name for its one "%s", title 888): whether it was OK.
bool MayReplace(HWND dialog, const std::u16string& name) {
  WCHAR* format = nullptr;
  WCHAR* title = nullptr;
  bool ok = false;
  // If either string cannot be loaded nothing is asked and the answer counts as no, so the
  // existing file is kept.
  if (LoadStringAlloc(g_save_as.module, 887, &format) == 0 &&
      LoadStringAlloc(g_save_as.module, 888, &title) == 0) {
    std::u16string text(format);
    // The name is put in by plain replacement rather than by formatting, because a valid file name
    // may itself contain "%".
    size_t at = text.find(u"%s");
    if (at != std::u16string::npos) text.replace(at, 2, name);
    ok = MessageBoxW(dialog, text.c_str(), title, MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
  }
  std::free(format);
  std::free(title);
  return ok;
}

bool IsBlank(WCHAR c) { return c == u' ' || c == u'\t'; }

// Compares from the tail and folds only the letters A to Z. An empty end never matches.
bool EndsWithIgnoringCase(const std::u16string& name, const std::u16string& end) {
  if (end.empty() || name.size() < end.size()) return false;
  for (size_t i = 0; i < end.size(); ++i) {
    char16_t a = name[name.size() - end.size() + i], b = end[i];
    if (a >= u'A' && a <= u'Z') a = char16_t(a + 32);
    if (b >= u'A' && b <= u'Z') b = char16_t(b + 32);
    if (a != b) return false;
  }
  return true;
}

// The extensions of one kind of document, of which a program writes one: a name typed with
// another of them takes the type's in its place ("budget.xls" saved as a package workbook is
// "budget.xlsx", not "budget.xls.xlsx").
const char16_t* const kFamilies[][6] = {
    {u".xls", u".xlsx", u".xlsm", u".xl", nullptr},
    {u".doc", u".docx", u".docm", nullptr},
    {u".ppt", u".pptx", u".pps", u".ppsx", u".pptm", u".ppsm"},
};

// The name completed with the extension: kept when it ends with it (any letter case), another
// extension of its family replaced, else the extension appended.
std::u16string Completed(std::u16string name, const std::u16string& extension) {
  // An empty extension leaves the name as typed.
  if (extension.empty() || EndsWithIgnoringCase(name, extension)) return name;
  for (const auto& family : kFamilies) {
    bool in_family = false;
    // This comparison is exact, so a type's extension must be in lower case to find its family.
    // Unused places are null, but the last family fills all six, so the array's size has to bound
    // the loops too.
    for (const char16_t* member : family) in_family = in_family || (member != nullptr && extension == member);
    if (!in_family) continue;
    // For "deck.ppt" with ".pptx", the member ".ppt" matches, 8 - 4 = 4 characters are kept, and
    // the result is "deck.pptx".
    for (const char16_t* member : family) {
      if (member == nullptr) break;
      std::u16string other(member);
      // Replaced only where a name is left before it.
      if (name.size() > other.size() && EndsWithIgnoringCase(name, other)) return name.substr(0, name.size() - other.size()) + extension;
    }
  }
  return name + extension;
}

}  // namespace

// Fills the controls from g_save_as, so the state must be set and the menu bar made before the
// call. A string that cannot be loaded only leaves its list entry or button text out.
void InitSaveAsDialog(HWND dialog) {
  HWND places = GetDlgItem(dialog, 1145);
  WCHAR* memory = nullptr;
  if (LoadStringAlloc(g_save_as.module, 974, &memory) == 0) {
    // The device's memory has to be entry 0 and the card entry 1, because OnSaveAsOk tells them
    // apart by index alone.
    SendMessageW(places, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(memory));
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFlashCard(&found);
    if (search != INVALID_HANDLE_VALUE) {
      // Kept without a leading backslash; each use puts one in front to form the volume's path.
      if (found.cFileName[0] != 0) g_save_as.card = found.cFileName;
      FindClose(search);
    }
    WCHAR* card = nullptr;
    if (!g_save_as.card.empty() && IsFolder(u"\\" + g_save_as.card) &&
        LoadStringAlloc(g_save_as.module, 973, &card) == 0) {
      SendMessageW(places, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(card));
    }
    std::free(card);
  }
  std::free(memory);
  SendMessageW(places, LB_SETCURSEL, 0, 0);

  std::u16string extension;
  // With a type list the extension comes from the type whose id the caller passed, or from the
  // first type when no id was given. An id that matches none leaves it empty, so the whole file
  // name is shown. Without a list the path's own extension is used.
  if (g_save_as.types != nullptr && g_save_as.count > 0) {
    if (g_save_as.type_id == nullptr) {
      extension = Extension(g_save_as.types[0]);
    } else {
      for (DWORD i = 0; i < g_save_as.count; ++i) {
        if (g_save_as.types[i].type_id == *g_save_as.type_id) {
          extension = Extension(g_save_as.types[i]);
          break;
        }
      }
    }
  } else if (g_save_as.types == nullptr) {
    extension = LastExtension();
  }
  std::u16string file = Text(g_save_as.path);
  size_t slash = file.rfind(u'\\');
  if (slash != std::u16string::npos) file.erase(0, slash + 1);
  std::u16string name = file;
  if (!extension.empty()) {
    // The field shows the name without its extension: "plan.xlsx" with ".xlsx" gives "plan". A
    // file name that lacks the extension leaves the field empty.
    size_t at = file.find(extension);
    name = at == std::u16string::npos ? u"" : file.substr(0, at);
  }
  HWND field = GetDlgItem(dialog, 1144);
  SendMessageW(field, EM_LIMITTEXT, kNameLimit, 0);
  SetWindowTextW(field, name.c_str());
  // Selects the whole proposal, so typing replaces it.
  SendMessageW(field, EM_SETSEL, 0, -1);
  SendMessageW(field, EM_SETINPUTMODE, 0, 1);
  SetFocus(field);

  WCHAR* confirm = nullptr;
  if (g_save_as.menu_bar != nullptr && LoadStringAlloc(g_save_as.module, 882, &confirm) == 0) {
    TBBUTTONINFOW button{};
    button.cbSize = sizeof(button);
    button.dwMask = TBIF_TEXT;
    button.pszText = confirm;
    SendMessageW(g_save_as.menu_bar, TB_SETBUTTONINFOW, kCommandOk, reinterpret_cast<LPARAM>(&button));
  }
  std::free(confirm);

  // Without types there is nothing to choose, so the type controls are hidden and the list stays
  // unfilled.
  if (g_save_as.types == nullptr) {
    for (int id : {1147, 1622, 1148}) ShowWindow(GetDlgItem(dialog, id), SW_HIDE);
    return;
  }
  HWND types = GetDlgItem(dialog, 1147);
  LRESULT selected = 0;
  for (DWORD i = 0; i < g_save_as.count; ++i) {
    LRESULT at = SendMessageW(types, LB_ADDSTRING, 0,
                              reinterpret_cast<LPARAM>(g_save_as.types[i].text != nullptr
                                                           ? g_save_as.types[i].text
                                                           : u""));
    // A negative result is the list box's error code, not an entry. OnSaveAsOk uses the selected
    // index directly in the types array, so the entries must stand in the array's order.
    if (at >= 0) SendMessageW(types, LB_SETITEMDATA, at, g_save_as.types[i].type_id);
    if (g_save_as.type_id != nullptr && g_save_as.types[i].type_id == *g_save_as.type_id) {
      selected = static_cast<LRESULT>(i);
    }
  }
  // selected is still 0 when no id was given or none matched, which picks the first type.
  SendMessageW(types, LB_SETCURSEL, selected, 0);
}

// Each failed check returns with the dialog still open and the caller's path and type untouched.
// Both are written only at the end, just before the dialog closes.
void OnSaveAsOk(HWND dialog) {
  std::u16string target;
  bool on_card = SendDlgItemMessageW(dialog, 1145, LB_GETCURSEL, 0, 0) == 1;
  if (on_card) {
    // Checked again here because the card can be taken out while the dialog is open.
    if (g_save_as.card.empty() || !IsFolder(u"\\" + g_save_as.card)) {
      Message(dialog, 883, 884, kStop);
      return;
    }
  }
  // -1 stands for a dialog without a type list and makes the later steps use the path's own
  // extension and leave type_id alone.
  LRESULT type = -1;
  if (g_save_as.types != nullptr) {
    type = SendDlgItemMessageW(dialog, 1147, LB_GETCURSEL, 0, 0);
    if (type < 0 || static_cast<DWORD>(type) >= g_save_as.count) return;
  }
  WCHAR typed[kNameLimit] = {};
  GetDlgItemTextW(dialog, 1144, typed, kNameLimit);
  std::u16string name(typed);
  size_t first = 0;
  while (first < name.size() && IsBlank(name[first])) ++first;
  size_t last = name.size();
  while (last > first && IsBlank(name[last - 1])) --last;
  // Blanks around the name are cut: " plan " has first 1 and last 5, which leaves the 4 characters
  // "plan". A name of blanks only becomes empty and is refused below.
  name = name.substr(first, last - first);
  if (name.empty() || !IsValidFileName(name.c_str())) {
    Message(dialog, 885, 886, kStop);
    return;
  }
  // The extension has to be completed first, since GetSaveFolderForFile chooses the folder by it.
  name = Completed(name, type >= 0 ? Extension(g_save_as.types[type]) : LastExtension());
  // The save folder of the type on the device's memory; on the card the same folder inside the
  // card's documents folder.
  WCHAR* folder = nullptr;
  std::u16string save;
  if (GetSaveFolderForFile(name.c_str(), &folder) == 0 && folder != nullptr) save = folder;
  std::free(folder);
  // Used when the lookup failed or gave an empty text, so that target never starts out empty.
  if (save.empty()) save = u"\\My Documents";
  if (on_card) {
    WCHAR documents[MAX_PATH] = {};
    WCHAR card_documents[MAX_PATH] = {};
    std::u16string below;
    // The rfind at position 0 tests for a prefix. With documents "\My Documents" and save "\My
    // Documents\X", below becomes "\X" and is appended to the card's own documents folder; a save
    // folder elsewhere leaves it empty.
    if (SHGetDocumentsFolder(u"\\", documents) && save.rfind(documents, 0) == 0) {
      below = save.substr(std::char_traits<char16_t>::length(documents));
    }
    std::u16string volume = u"\\" + g_save_as.card;
    // A card without a documents folder takes the file from its root.
    target = SHGetDocumentsFolder(volume.c_str(), card_documents) ? std::u16string(card_documents)
                                                                  : volume;
    target += below;
  } else {
    target = save;
  }
  if (!IsFolder(target)) CreateDirectoryW(target.c_str(), nullptr);
  target += u"\\" + name;
  // The caller's path buffer must hold kPathCharacters: the longest target let through has 259
  // characters and a zero.
  if (target.size() >= kPathCharacters) {
    Message(dialog, 885, 886, kStop);
    return;
  }
  DWORD attributes = GetFileAttributesW(target.c_str());
  // The replace question depends on the caller's flag, but read-only and system files are refused
  // either way, even after the user agreed to replace them.
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if ((g_save_as.flags & kSaveAsAskBeforeReplacing) != 0 && !MayReplace(dialog, name)) return;
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
      Message(dialog, 975, 364, kStop);
      return;
    }
    if ((attributes & FILE_ATTRIBUTE_SYSTEM) != 0) {
      Message(dialog, 976, 364, kStop);
      return;
    }
  }
  if (g_save_as.type_id != nullptr && type >= 0) *g_save_as.type_id = g_save_as.types[type].type_id;
  // The count includes the final zero.
  std::char_traits<char16_t>::copy(g_save_as.path, target.c_str(), target.size() + 1);
  EndDialog(dialog, kCommandOk);
}

INT_PTR SaveAsDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      // The menu bar is stored before InitSaveAsDialog runs, which sets the text of its confirm
      // button.
      g_save_as.menu_bar = SetUpFrameDialog(dialog, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN,
                                            g_save_as.module, kMenuBar, true);
      InitSaveAsDialog(dialog);
      StretchDialogControl(dialog, 1144, 5, 0);
      StretchDialogControl(dialog, 1145, 50, 1146);
      StretchDialogControl(dialog, 1147, 50, 1148);
      // FALSE keeps the focus InitSaveAsDialog gave to the name field; TRUE would let the system
      // move it to the default control.
      return FALSE;
    case WM_COMMAND:
      // The low half of wparam is the command's number; the upper half, a control's notification
      // code, is not looked at.
      switch (wparam & 0xFFFF) {
        case IDOK:
        case kCommandOk:
          OnSaveAsOk(dialog);
          break;
        case IDCANCEL:
        case kCommandCancel:
          EndDialog(dialog, kCommandCancel);
          break;
        default:
          break;
      }
      return TRUE;
    case WM_HOTKEY:
      return HandBackKeyToFocus(message, wparam, lparam);
    case WM_DESTROY:
      // The state outlives the window, so the card's name is dropped here and the menu bar's
      // handle cleared once destroyed.
      g_save_as.card.clear();
      if (g_save_as.menu_bar != nullptr) DestroyWindow(g_save_as.menu_bar);
      g_save_as.menu_bar = nullptr;
      return TRUE;
    default:
      return FALSE;
  }
}

int RunSaveAsDialog(HINSTANCE module, HWND owner, WCHAR* path, DWORD* type_id,
                    const SaveAsFileType* types, DWORD count, DWORD flags) {
  if (path == nullptr) return 1;
  g_save_as.module = module;
  g_save_as.menu_bar = nullptr;
  g_save_as.flags = flags;
  g_save_as.path = path;
  g_save_as.type_id = type_id;
  g_save_as.types = types;
  // With null types the count is forced to 0, so no loop over the types can reach through the null
  // pointer.
  g_save_as.count = types != nullptr ? count : 0;
  g_save_as.card.clear();
  // Cancelling and a dialog that could not be made (-1) both give 1, as a null path does; 0 means
  // that path has been filled in.
  return RunModuleDialog(module, 138, owner, SaveAsDialogProc) == kCommandOk ? 0 : 1;
}
