// File associations of the suite's programs.
#include "frame/FileAssociations.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/DialogLayout.h"
#include "frame/ProgramFolder.h"
#include "frame/ResourceModule.h"
#include "frame/Settings.h"
#include "host/Host.h"

namespace {

// One extension of a set: its ProgID, and for the full entries of that ProgID its description
// and icon number (null description: only the extension's default is written).
struct TypeStep {
  // The key under HKEY_CLASSES_ROOT, with its dot.
  const WCHAR* extension;
  // Several steps may share one ProgID; exactly one of them then carries the description and icon.
  const WCHAR* prog_id;
  const WCHAR* description;
  // Goes after the comma in the DefaultIcon text; not used where the description is null.
  int icon;
};

// One row per group of file types that is registered, checked and released together. RegisterSet,
// ReleaseSet and SetInPlace take all they need from the row, so they hold no case for a particular
// program. The first step is the main extension: it alone has its earlier handler saved and given
// back.
struct AssociationSet {
  const WCHAR* program_key;
  // Value under program_key that records whether the set is wanted: 1 after a registration, 0
  // after a release. The Word and text sets share a key and so need different names here and for
  // the saved handler.
  const WCHAR* flag_name;
  // Value under program_key that holds the ProgID the main extension had before the suite took it.
  const WCHAR* saved_name;
  const WCHAR* previous_command_name;
  const WCHAR* previous_icon_name;
  const WCHAR* program_file;
  const TypeStep* steps;
  // Written by hand in kSets, so it must change together with the step array.
  int step_count;
  const WCHAR* second_restored;  // restored with the main extension, or null
  const WCHAR* const* deleted;   // deleted on release, null-terminated
  unsigned question;             // the text asking to restore the set
};

// .docm has no description because it shares the ProgID of .docx, whose step writes the command,
// icon and description for both.
constexpr TypeStep kWordSteps[] = {
    {u".doc", u"qrn.docfile", u"Microsoft Word", 103},
    {u".docx", u"qrn.docxfile", u"Microsoft Word 2007", 120},
    {u".docm", u"qrn.docxfile", nullptr, 0},
};
constexpr TypeStep kTextSteps[] = {{u".txt", u"qrn.textfile", u"Text Document", 119}};
constexpr TypeStep kSheetSteps[] = {
    {u".xls", u"qrn.xlsfile", u"Microsoft Excel", 106},
    {u".xl", u"qrn.xlsfile", nullptr, 0},
    {u".xlsx", u"qrn.xlsxfile", u"Microsoft Excel 2007", 122},
    {u".xlsm", u"qrn.xlsxfile", nullptr, 0},
};
constexpr TypeStep kSlideSteps[] = {
    {u".ppt", u"qrn.pptfile", u"Microsoft PowerPoint", 105},
    {u".pps", u"qrn.pptfile", nullptr, 0},
    {u".pptx", u"qrn.pptxfile", u"Microsoft PowerPoint 2007", 121},
    {u".pptm", u"qrn.pptxfile", nullptr, 0},
    {u".ppsx", u"qrn.pptxfile", nullptr, 0},
    {u".ppsm", u"qrn.pptxfile", nullptr, 0},
};
constexpr TypeStep kPdfSteps[] = {{u".pdf", u"qrn.pdffile", u"PDF Document", 104}};
constexpr TypeStep kZipSteps[] = {{u".zip", u"qrn.zipfile", u"Zip File", 102}};

// The main extension is left out of these lists, since RestoreFileType deals with it. The same
// goes for .xl and .pps, which are restored along with theirs.
const WCHAR* const kWordDeleted[] = {u".docx", u".docm", nullptr};
const WCHAR* const kSheetDeleted[] = {u".xlsx", u".xlsm", nullptr};
const WCHAR* const kSlideDeleted[] = {u".pptx", u".pptm", u".ppsx", u".ppsm", nullptr};
const WCHAR* const kNoneDeleted[] = {nullptr};

// Indexes kSets, kSetBoxes, the active flags and the two function tables of
// ApplyFileHandlerOptions. Loops run from kWord to kZip, so a new set has to be added in all of
// these places in the same order.
enum SetIndex { kWord, kText, kSheet, kSlides, kPdf, kZip };

const AssociationSet kSets[] = {
    {kQuillsetKey, u"AppIsDefFileHandler", u"OldFileType", u"OldCommand", u"OldDefaultIcon",
     kQuillsetFile, kWordSteps, 3, nullptr, kWordDeleted, 638},
    {kQuillsetKey, u"AppIsDefFileHandler2", u"OldFileType_TXT", u"OldCommand_TXT",
     u"OldDefaultIcon_TXT", kQuillsetFile, kTextSteps, 1, nullptr, kNoneDeleted, 639},
    {kTallysetKey, u"AppIsDefFileHandler", u"OldFileType", u"OldCommand", u"OldDefaultIcon",
     kTallysetFile, kSheetSteps, 4, u".xl", kSheetDeleted, 645},
    {kLanternsetKey, u"AppIsDefFileHandler", u"OldFileType", u"OldCommand", u"OldDefaultIcon",
     kLanternsetFile, kSlideSteps, 6, u".pps", kSlideDeleted, 1052},
    {kFoliosetKey, u"AppIsDefFileHandler", u"OldFileType", u"OldCommand", u"OldDefaultIcon",
     kFoliosetFile, kPdfSteps, 1, nullptr, kNoneDeleted, 1053},
    {kBundlesetKey, u"AppIsDefFileHandler", u"OldFileType", u"OldCommand", u"OldDefaultIcon",
     kBundlesetFile, kZipSteps, 1, nullptr, kNoneDeleted, 1054},
};

constexpr DWORD kProgIdCharacters = 64;
constexpr DWORD kCommandCharacters = 268;

std::u16string CommandTail(const AssociationSet& set) {
  return std::u16string(u"\\") + set.program_file + u"\" \"%1\"";
}

std::u16string CommandKey(const WCHAR* prog_id) {
  return std::u16string(prog_id) + u"\\shell\\open\\command";
}

std::u16string InstalledFolder() {
  WCHAR folder[kProgramFolderSize] = {};
  GetProgramFolder(folder);
  std::u16string text(folder);
  // The command and icon tails begin with a backslash, so one at the end of the folder would be
  // doubled.
  if (!text.empty() && text.back() == u'\\') text.pop_back();
  return text;
}

// Writes the steps in order and stops at the first failure, leaving the earlier ones written. The
// flag is set last, so a new 1 means that every step succeeded. The folder must come without a
// closing backslash, as InstalledFolder gives it.
LONG RegisterSet(const AssociationSet& set, LPCWSTR folder) {
  std::u16string tail = CommandTail(set);
  for (int i = 0; i < set.step_count; ++i) {
    const TypeStep& step = set.steps[i];
    LONG result;
    if (step.description == nullptr) {
      result = SetClassesRootDefault(step.extension, step.prog_id);
    } else {
      std::u16string icon = u"\\QrnPlatformLib.dll,";
      // The digits are plain char and are widened one by one. Icon 103 in the folder \Apps ends up
      // as \Apps\QrnPlatformLib.dll,103.
      for (char c : std::to_string(step.icon)) icon += static_cast<char16_t>(c);
      // Only the main extension passes the program key and the saved name. With null in their
      // place RegisterFileType writes the class entries and saves nothing.
      bool saving = i == 0;
      result = RegisterFileType(
          folder, saving ? set.program_key : nullptr, step.extension, step.prog_id,
          saving ? set.saved_name : nullptr, CommandKey(step.prog_id).c_str(), tail.c_str(),
          set.previous_command_name, (std::u16string(step.prog_id) + u"\\DefaultIcon").c_str(),
          icon.c_str(), set.previous_icon_name, step.prog_id, step.description);
    }
    if (result != ERROR_SUCCESS) return result;
  }
  return SetProgramFlag(set.program_key, set.flag_name, 1);
}

// Gives the main extension back, then deletes the further extensions even if that failed. The flag
// drops to 0 only after a successful restore. The keys of the ProgIDs themselves stay in the
// registry.
LONG ReleaseSet(const AssociationSet& set) {
  LONG result = RestoreFileType(set.program_key, set.steps[0].extension, set.second_restored,
                                set.saved_name);
  for (const WCHAR* const* key = set.deleted; *key != nullptr; ++key) {
    // The result is ignored, so an extension that is already gone does not fail the release.
    RegDeleteKeyW(HKEY_CLASSES_ROOT, *key);
  }
  if (result != ERROR_SUCCESS) return result;
  return SetProgramFlag(set.program_key, set.flag_name, 0);
}

// True when every extension names its ProgID and every ProgID opens with the program in the
// present folder. A suite moved to another folder therefore counts as not in place. Icons and
// descriptions are not compared.
bool SetInPlace(const AssociationSet& set) {
  std::u16string command = u"\"" + InstalledFolder() + CommandTail(set);
  for (int i = 0; i < set.step_count; ++i) {
    const TypeStep& step = set.steps[i];
    // Both functions compare the key's default value and differ only in how long a text they read.
    int same = i == 0 ? ClassesRootValueEquals(step.extension, step.prog_id)
                      : ClassesRootCommandEquals(step.extension, step.prog_id);
    if (same == 0) return false;
  }
  for (int i = 0; i < set.step_count; ++i) {
    const TypeStep& step = set.steps[i];
    // Its ProgID belongs to another step of the set, and the command is checked there.
    if (step.description == nullptr) continue;
    if (ClassesRootCommandEquals(CommandKey(step.prog_id).c_str(), command.c_str()) == 0) {
      return false;
    }
  }
  return true;
}

constexpr UINT kRestoreTitle = 637;
constexpr UINT kOkCancelQuestion = 0x21;

// One set's check: the out flag set when in place; with no out flag and a module and owner, the
// question whether to restore a set that is not, and its registration on OK.
LONG CheckSet(const AssociationSet& set, HINSTANCE module, HWND owner, uint8_t* active) {
  if (SetInPlace(set)) {
    if (active != nullptr) *active = 1;
    return 0;
  }
  // With an out flag the call is a silent query. Asking needs both a module for the texts and an
  // owner for the box.
  if (active != nullptr || module == nullptr || owner == nullptr) return 0;
  int answer = -1;
  QRESULT shown =
      ShowStringMessageBox(module, owner, kRestoreTitle, set.question, kOkCancelQuestion, &answer);
  if (shown != 0) return static_cast<LONG>(shown);
  // Declining changes nothing in the registry, the flag included, so a later check can ask again.
  if (answer != IDOK) return 0;
  // Registers the folder in use now, whatever folder the old entries named.
  return RegisterSet(set, InstalledFolder().c_str());
}

LONG ReadFlag(const AssociationSet& set, uint8_t* flag) {
  return GetProgramFlag(set.program_key, set.flag_name, flag);
}

// Like CheckAssociations, but obeys the stored flag: a set that was released has 0 there, and is
// then neither checked nor asked about. The out flag is cleared first, so it is defined even when
// reading the flag fails.
LONG CheckHandler(SetIndex index, HINSTANCE module, HWND owner, uint8_t* active) {
  if (active != nullptr) *active = 0;
  uint8_t flag = 1;
  LONG result = ReadFlag(kSets[index], &flag);
  if (result != ERROR_SUCCESS) return result;
  if (flag == 0) return 0;
  return CheckSet(kSets[index], module, owner, active);
}

// Leaves the stored flag out of account, so a released set is checked, and possibly asked about,
// as well.
LONG CheckAssociations(SetIndex index, HINSTANCE module, HWND owner, uint8_t* active) {
  if (active != nullptr) *active = 0;
  return CheckSet(kSets[index], module, owner, active);
}

LONG ReadDefault(LPCWSTR key, WCHAR* buffer, DWORD characters) {
  // The null name stands for the key's default value.
  return ReadRegistryText(HKEY_CLASSES_ROOT, key, nullptr, buffer, characters);
}

int DefaultEquals(LPCWSTR key, LPCWSTR text, DWORD characters) {
  std::u16string buffer(characters, u'\0');
  // A key that is missing or cannot be read counts as different, which makes the set not in place.
  if (ReadDefault(key, buffer.data(), characters) != ERROR_SUCCESS) return 0;
  // Goes through c_str to drop the unused zeros of the buffer, which would otherwise make equal
  // texts differ. The comparison heeds case.
  return std::u16string(buffer.c_str()) == text ? 1 : 0;
}

}  // namespace

LONG SetClassesRootDefault(LPCWSTR key, LPCWSTR text) {
  return WriteRegistryText(HKEY_CLASSES_ROOT, key, nullptr, text, true);
}

int ClassesRootValueEquals(LPCWSTR key, LPCWSTR text) {
  return DefaultEquals(key, text, kProgIdCharacters);
}

int ClassesRootCommandEquals(LPCWSTR key, LPCWSTR text) {
  return DefaultEquals(key, text, kCommandCharacters);
}

LONG GetProgramFlag(LPCWSTR key, LPCWSTR name, uint8_t* flag) {
  *flag = 1;
  HKEY k = nullptr;
  // Creates the key when it is absent, so even a first query succeeds and the flag keeps its
  // default of 1.
  LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, &k, nullptr);
  if (result != ERROR_SUCCESS) return result;
  uint8_t bytes[4] = {};
  DWORD size = sizeof(bytes);
  // Received but not tested. SetProgramFlag stores the four bytes as REG_SZ, so a reader that
  // insisted on REG_DWORD would turn down the suite's own flags; the size is the only check.
  DWORD type = REG_NONE;
  result = RegQueryValueExW(k, name, nullptr, &type, bytes, &size);
  RegCloseKey(k);
  // A value of another size than 4 bytes counts as missing.
  if (result == ERROR_FILE_NOT_FOUND || result == ERROR_MORE_DATA ||
      (result == ERROR_SUCCESS && size != sizeof(bytes))) {
    return 0;
  }
  if (result != ERROR_SUCCESS) return result;
  // Lowest byte first, as SetProgramFlag writes it. Any value but 0 leaves the flag at 1.
  uint32_t value = static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
                   (static_cast<uint32_t>(bytes[2]) << 16) |
                   (static_cast<uint32_t>(bytes[3]) << 24);
  if (value == 0) *flag = 0;
  return 0;
}

LONG SetProgramFlag(LPCWSTR key, LPCWSTR name, uint32_t value) {
  HKEY k = nullptr;
  LONG result = RegCreateKeyExW(HKEY_CURRENT_USER, key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                KEY_ALL_ACCESS, nullptr, &k, nullptr);
  if (result != ERROR_SUCCESS) return result;
  // Split by hand so the stored order does not depend on the processor: 1 becomes 01 00 00 00.
  const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                            static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  result = RegSetValueExW(k, name, 0, REG_SZ, bytes, sizeof(bytes));
  RegCloseKey(k);
  return result;
}

// Writes one extension and its ProgID: the extension's default, open command, icon, description
// and edit flags, in that order. The first failure returns at once and nothing already written is
// taken back. With a program key and the three names given, the handler found beforehand is then
// saved for RestoreFileType.
LONG RegisterFileType(LPCWSTR folder, LPCWSTR program_key, LPCWSTR extension_key, LPCWSTR prog_id,
                      LPCWSTR saved_name, LPCWSTR command_key, LPCWSTR command_tail,
                      LPCWSTR previous_command_name, LPCWSTR icon_key, LPCWSTR icon_tail,
                      LPCWSTR previous_icon_name, LPCWSTR prog_id_key, LPCWSTR description) {
  WCHAR previous[kProgIdCharacters] = {};
  // Must be read before the next statement overwrites it. If there is no earlier handler, previous
  // stays empty and nothing is saved below.
  if (saved_name != nullptr) ReadDefault(extension_key, previous, kProgIdCharacters);
  LONG result = SetClassesRootDefault(extension_key, prog_id);
  if (result != ERROR_SUCCESS) return result;
  // The tail brings the closing quote and the argument. The quotes keep a folder with blanks
  // together as one program path.
  std::u16string command = u"\"" + std::u16string(folder) + command_tail;
  result = SetClassesRootDefault(command_key, command.c_str());
  if (result != ERROR_SUCCESS) return result;
  std::u16string icon = std::u16string(folder) + icon_tail;
  result = SetClassesRootDefault(icon_key, icon.c_str());
  if (result != ERROR_SUCCESS) return result;
  result = SetClassesRootDefault(prog_id_key, description);
  if (result != ERROR_SUCCESS) return result;
  result = WriteRegistryDword(HKEY_CLASSES_ROOT, prog_id_key, u"EditFlags", 0x10000, true);
  if (result != ERROR_SUCCESS) return result;
  if (program_key == nullptr || saved_name == nullptr || previous_command_name == nullptr ||
      previous_icon_name == nullptr) {
    return 0;
  }
  // Creates the program key even when there is nothing to save, because RestoreFileType fails if
  // it cannot open that key.
  HKEY k = nullptr;
  result = RegCreateKeyExW(HKEY_CURRENT_USER, program_key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, &k, nullptr);
  if (result != ERROR_SUCCESS) return result;
  RegCloseKey(k);
  // Registering again over the suite's own entry keeps the handler saved the first time, so
  // that a release gives the user's previous handler back.
  if (previous[0] == 0 || std::u16string(previous) == prog_id) return 0;
  // Reached only for a foreign handler. If .txt belonged to txtfile, that name is saved here; a
  // second registration finds qrn.textfile instead and has returned above.
  return WriteRegistryText(HKEY_CURRENT_USER, program_key, saved_name, previous, true);
}

// Puts the saved handler back as the extension's default. A missing program key returns its error
// before any class entry is touched.
LONG RestoreFileType(LPCWSTR program_key, LPCWSTR extension_key, LPCWSTR second_extension_key,
                     LPCWSTR saved_name) {
  HKEY k = nullptr;
  LONG result = RegOpenKeyExW(HKEY_CURRENT_USER, program_key, 0, KEY_READ, &k);
  if (result != ERROR_SUCCESS) return result;
  // The key was opened only to learn whether it exists; the read below goes by name.
  RegCloseKey(k);
  WCHAR saved[kProgIdCharacters] = {};
  ReadRegistryText(HKEY_CURRENT_USER, program_key, saved_name, saved, kProgIdCharacters);
  // Nothing was saved, so there is no handler to give back and the extension's key is removed.
  if (saved[0] == 0) {
    RegDeleteKeyW(HKEY_CLASSES_ROOT, extension_key);
    return 0;
  }
  result = WriteRegistryText(HKEY_CLASSES_ROOT, extension_key, nullptr, saved, false);
  if (result == ERROR_SUCCESS && second_extension_key != nullptr) {
    // The second extension gets the handler saved for the main one, not one of its own: .xl
    // receives what .xls had.
    result = WriteRegistryText(HKEY_CLASSES_ROOT, second_extension_key, nullptr, saved, false);
  }
  return result;
}

// These wrappers share one signature so that ApplyFileHandlerOptions can call them through a
// table. The folder is used as given and must not end in a backslash.
LONG RegisterWordFileTypes(LPCWSTR folder) { return RegisterSet(kSets[kWord], folder); }
LONG RegisterTextFileType(LPCWSTR folder) { return RegisterSet(kSets[kText], folder); }
LONG RegisterSheetFileTypes(LPCWSTR folder) { return RegisterSet(kSets[kSheet], folder); }
LONG RegisterSlideshowFileTypes(LPCWSTR folder) { return RegisterSet(kSets[kSlides], folder); }
LONG RegisterPdfFileType(LPCWSTR folder) { return RegisterSet(kSets[kPdf], folder); }
LONG RegisterZipFileType(LPCWSTR folder) { return RegisterSet(kSets[kZip], folder); }
LONG UnregisterWordFileTypes() { return ReleaseSet(kSets[kWord]); }
LONG UnregisterTextFileType() { return ReleaseSet(kSets[kText]); }
LONG UnregisterSheetFileTypes() { return ReleaseSet(kSets[kSheet]); }
LONG UnregisterSlideshowFileTypes() { return ReleaseSet(kSets[kSlides]); }
LONG UnregisterPdfFileType() { return ReleaseSet(kSets[kPdf]); }
LONG UnregisterZipFileType() { return ReleaseSet(kSets[kZip]); }

// Both out flags are cleared before any check, so they are defined on every return. Documents come
// first, and an error there leaves the text set unchecked. Without out flags the user may be asked
// two questions, one after the other.
LONG CheckWordFileAssociations(HINSTANCE module, HWND owner, int check_documents, int check_text,
                               uint8_t* documents_active, uint8_t* text_active) {
  if (documents_active != nullptr) *documents_active = 0;
  if (text_active != nullptr) *text_active = 0;
  if (check_documents != 0) {
    LONG result = CheckSet(kSets[kWord], module, owner, documents_active);
    if (result != ERROR_SUCCESS) return result;
  }
  if (check_text != 0) return CheckSet(kSets[kText], module, owner, text_active);
  return 0;
}

// The Associations functions ignore the stored flag, while the Handler functions further down skip
// a set whose flag is 0.
LONG CheckSheetFileAssociations(HINSTANCE module, HWND owner, uint8_t* active) {
  return CheckAssociations(kSheet, module, owner, active);
}
LONG CheckSlideshowFileAssociations(HINSTANCE module, HWND owner, uint8_t* active) {
  return CheckAssociations(kSlides, module, owner, active);
}
LONG CheckPdfFileAssociations(HINSTANCE module, HWND owner, uint8_t* active) {
  return CheckAssociations(kPdf, module, owner, active);
}
LONG CheckZipFileAssociations(HINSTANCE module, HWND owner, uint8_t* active) {
  return CheckAssociations(kZip, module, owner, active);
}

// Reads both flags before either set is checked, so a failing read returns before any question is
// shown. The flags then serve directly as the switches for which sets to check.
LONG CheckWordFileHandler(HINSTANCE module, HWND owner, uint8_t* documents_active,
                          uint8_t* text_active) {
  if (documents_active != nullptr) *documents_active = 0;
  if (text_active != nullptr) *text_active = 0;
  uint8_t documents = 1, text = 1;
  LONG result = ReadFlag(kSets[kWord], &documents);
  if (result != ERROR_SUCCESS) return result;
  result = ReadFlag(kSets[kText], &text);
  if (result != ERROR_SUCCESS) return result;
  return CheckWordFileAssociations(module, owner, documents, text, documents_active, text_active);
}

LONG CheckSheetFileHandler(HINSTANCE module, HWND owner, uint8_t* active) {
  return CheckHandler(kSheet, module, owner, active);
}
LONG CheckSlideshowFileHandler(HINSTANCE module, HWND owner, uint8_t* active) {
  return CheckHandler(kSlides, module, owner, active);
}
LONG CheckPdfFileHandler(HINSTANCE module, HWND owner, uint8_t* active) {
  return CheckHandler(kPdf, module, owner, active);
}
LONG CheckZipFileHandler(HINSTANCE module, HWND owner, uint8_t* active) {
  return CheckHandler(kZip, module, owner, active);
}

namespace {

// The options dialog's state, zeroed each time it runs.
struct OptionsState {
  // Set before the dialog runs, because WM_INITDIALOG already loads the menu bar and strings from
  // it.
  HINSTANCE module;
  HWND menu_bar;
  uint8_t active[6];  // per set, in the order of kSets, whether it was in place at opening
  uint32_t format;    // NewFileFormat as shown at opening
  // Position of the first format in the list box, as the box reported it; a sorted box need not
  // keep the order of adding.
  int32_t first_format;
  int32_t second_format;
  // Owned by the dialog's state, since a control does not delete the font it is given; freed on
  // WM_DESTROY.
  HFONT bold;
} g_options;

// The box of each set, in the order of kSets.
constexpr int kSetBoxes[] = {1757, 1761, 1758, 1759, 1760, 1762};

}  // namespace

LONG InitFileHandlerOptions(HWND dialog) {
  uint8_t* active = g_options.active;
  // Null module and owner with an out flag make this a silent query. It goes through the stored
  // flags, so a released set shows as unchecked even if its entries are still there.
  LONG result = CheckWordFileHandler(nullptr, nullptr, &active[kWord], &active[kText]);
  if (result == ERROR_SUCCESS) result = CheckSheetFileHandler(nullptr, nullptr, &active[kSheet]);
  if (result == ERROR_SUCCESS) result = CheckSlideshowFileHandler(nullptr, nullptr, &active[kSlides]);
  if (result == ERROR_SUCCESS) result = CheckPdfFileHandler(nullptr, nullptr, &active[kPdf]);
  if (result == ERROR_SUCCESS) result = CheckZipFileHandler(nullptr, nullptr, &active[kZip]);
  if (result != ERROR_SUCCESS) return result;
  // Boxes are only ever checked here, never cleared, so this relies on their starting out
  // unchecked.
  for (int set = kWord; set <= kZip; ++set) {
    if (active[set] != 0) CheckDlgButton(dialog, kSetBoxes[set], BST_CHECKED);
  }
  g_options.bold = CreateBoldHeadingFont(dialog);
  if (g_options.bold != nullptr) {
    SendDlgItemMessageW(dialog, 1763, WM_SETFONT, reinterpret_cast<WPARAM>(g_options.bold), TRUE);
  }
  // Lets one loop store both positions; the strings and the format numbers run in step with i.
  int32_t* positions[] = {&g_options.first_format, &g_options.second_format};
  for (int i = 0; i < 2; ++i) {
    WCHAR* text = nullptr;
    QRESULT loaded = LoadStringAlloc(g_options.module, 1767 + i, &text);
    if (loaded != 0) return static_cast<LONG>(loaded);
    LRESULT at = SendDlgItemMessageW(dialog, 1765, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // The list box has taken its own copy of the string by now.
    std::free(text);
    // Tags the item with its format number, 1 or 2.
    SendDlgItemMessageW(dialog, 1765, LB_SETITEMDATA, static_cast<WPARAM>(at), i + 1);
    *positions[i] = static_cast<int32_t>(at);
  }
  DWORD format = 0;
  GetNewFileFormat(&format);
  // The value ApplyFileHandlerOptions compares with, so that an unchanged choice is not written
  // again.
  g_options.format = format;
  if (format == 2) {
    SendDlgItemMessageW(dialog, 1765, LB_SETCURSEL, static_cast<WPARAM>(g_options.second_format), 0);
  } else if (format == 1) {
    SendDlgItemMessageW(dialog, 1765, LB_SETCURSEL, static_cast<WPARAM>(g_options.first_format), 0);
  } else if (SetNewFileFormat(1) == ERROR_SUCCESS) {
    // Any stored value other than 1 and 2 is replaced by 1. Follows the successful write, so the
    // remembered format always matches the stored one on this path.
    g_options.format = 1;
    SendDlgItemMessageW(dialog, 1765, LB_SETCURSEL, static_cast<WPARAM>(g_options.first_format), 0);
  }
  return ERROR_SUCCESS;
}

LONG ApplyFileHandlerOptions(HWND dialog) {
  std::u16string folder = InstalledFolder();
  // Both tables must list the functions in the order of SetIndex, since the set number picks the
  // entry.
  LONG (*const registers[])(LPCWSTR) = {RegisterWordFileTypes,      RegisterTextFileType,
                                        RegisterSheetFileTypes,     RegisterSlideshowFileTypes,
                                        RegisterPdfFileType,        RegisterZipFileType};
  LONG (*const releases[])() = {UnregisterWordFileTypes,      UnregisterTextFileType,
                                UnregisterSheetFileTypes,     UnregisterSlideshowFileTypes,
                                UnregisterPdfFileType,        UnregisterZipFileType};
  LONG result = ERROR_SUCCESS;
  bool changed = false;
  for (int set = kWord; set <= kZip; ++set) {
    bool checked = IsDlgButtonChecked(dialog, kSetBoxes[set]) == BST_CHECKED;
    bool was = g_options.active[set] != 0;
    // Only a box the user changed leads to registry writes; a set that was in place and stays
    // checked is not registered again.
    if (checked == was) continue;
    // A failing set does not keep the following ones from being handled.
    result = checked ? registers[set](folder.c_str()) : releases[set]();
    changed = true;
  }
  auto selected = static_cast<int32_t>(SendDlgItemMessageW(dialog, 1765, LB_GETCURSEL, 0, 0));
  // Turns the list position back into a format number: if the second format stands at position 0
  // and is selected, the result is 2.
  uint32_t format = selected == g_options.first_format ? 1 : selected == g_options.second_format ? 2 : 0;
  if (format != g_options.format) SetNewFileFormat(format);
  if (changed) ShowStringMessageBox(g_options.module, dialog, 652, 651, MB_ICONINFORMATION, nullptr);
  return result;
}

INT_PTR FileHandlerOptionsDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      g_options.menu_bar = SetUpFrameDialog(dialog, SHIDIF_DONEBUTTON | SHIDIF_SIZEDLGFULLSCREEN,
                                            g_options.module, 121, false);
      InitFileHandlerOptions(dialog);
      return TRUE;
    case WM_COMMAND:
      // The low word is the command's id; the high word may carry a notification code.
      switch (wparam & 0xFFFF) {
        case IDOK:
        case kCommandOk:
          ApplyFileHandlerOptions(dialog);
          EndDialog(dialog, kCommandOk);
          return TRUE;
        case IDCANCEL:
        case kCommandCancel:
          EndDialog(dialog, kCommandCancel);
          return TRUE;
      }
      return FALSE;
    case WM_DESTROY:
      // The menu bar is a window of its own and was made for this dialog, so it goes with it.
      // Clearing the handles afterwards keeps a later message from freeing them twice.
      if (g_options.menu_bar != nullptr) DestroyWindow(g_options.menu_bar);
      g_options.menu_bar = nullptr;
      if (g_options.bold != nullptr) DeleteObject(g_options.bold);
      g_options.bold = nullptr;
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR RunFileHandlerOptionsDialog(HINSTANCE module, HWND owner) {
  // Clears what an earlier run left behind. The state is a single global, so two of these dialogs
  // must not run at the same time.
  g_options = OptionsState{};
  g_options.module = module;
  // Only the portrait screens get their own template; landscape and unknown sizes share the other.
  UINT id = GetScreenLayout() == kLayoutPortrait ? 1061 : 1057;
  return RunModuleDialog(module, id, owner, FileHandlerOptionsDialogProc);
}
