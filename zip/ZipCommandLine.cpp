/*
 * Turns the program's command text into either a list of paths to pack or one archive to open, and
 * carries out the packing. ParseZipCommandLine fills the structure that PackPathList takes; that
 * marks the folders in the list, has MakeArchivePath choose a name from the first path, and hands
 * name and list to DZipWriter. Lists are runs of zero-terminated paths closed by an empty one, so
 * an empty item ends the list.
 */
#include "zip/ZipCommandLine.h"

#include "common/GeneralErrors.h"
#include "common/VFile.h"
#include "frame/Sending.h"
#include "host/files/Files.h"
#include "host/registry/Registry.h"
#include "zip/DZipWriter.h"
#include "zip/ZipPaths.h"

namespace zip {

namespace {

// Folds only ASCII letters, on both sides; a text shorter than the prefix does not match.
bool StartsWithNoCase(const std::u16string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i] != '\0'; ++i) {
    if (i >= text.size()) return false;
    char16_t a = text[i];
    char16_t b = static_cast<char16_t>(prefix[i]);
    if (a >= u'A' && a <= u'Z') a = static_cast<char16_t>(a + 32);
    if (b >= u'A' && b <= u'Z') b = static_cast<char16_t>(b + 32);
    if (a != b) return false;
  }
  return true;
}

bool FileExists(const std::u16string& path) {
  VFile file;
  uint8_t exists = 0;
  return file.SetPath(path.c_str()) == kOk && file.Exists(&exists) == kOk && exists != 0;
}

// A path whose attributes cannot be read counts as no folder, so it stays unmarked in the list.
bool IsFolder(const std::u16string& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The list with a separator after every path that names an existing folder without one, so
// that such a path is packed as the folder it is (the writer takes a path without a trailing
// separator for a file).
std::u16string FolderPathsMarked(const std::u16string& list) {
  std::u16string marked;
  for (const WCHAR* path = list.c_str(); path != nullptr && *path != 0; path = NextListPath(path)) {
    std::u16string item(path);
    if (item.back() != u'\\' && item.back() != u'/' && IsFolder(item)) item += u'\\';
    marked += item;
    marked += u'\0';
  }
  marked += u'\0';
  return marked;
}

}  // namespace

void ParseZipCommandLine(const WCHAR* command_line, ZipCommandLine* parsed) {
  *parsed = ZipCommandLine{};
  std::u16string text = command_line != nullptr ? command_line : u"";
  size_t skip = 0;
  if (StartsWithNoCase(text, "-zips ")) {
    skip = 6;
    parsed->report = true;
  } else if (StartsWithNoCase(text, "-zip ")) {
    skip = 5;
  }
  if (skip != 0) {
    parsed->list_mode = true;
    parsed->path_list = text.substr(skip);
    for (char16_t& c : parsed->path_list) {
      // Turning each ':' into a zero splits the text in place: "\a:\b.txt" becomes "\a" and
      // "\b.txt". The two zeros added afterwards end the last path and the list.
      if (c == u':') c = u'\0';
    }
    parsed->path_list.push_back(u'\0');
    parsed->path_list.push_back(u'\0');
    return;
  }
  if (text.empty() || text[0] != u'"') return;
  size_t close = text.find(u'"', 1);
  // A missing closing quote takes the rest of the text. A path that fails the tests below leaves
  // archive_path empty, which callers see as no archive.
  std::u16string path = text.substr(1, close == std::u16string::npos ? std::u16string::npos : close - 1);
  if (path.size() > 2 && (path[0] == u'\\' || path[0] == u'/') && path.size() <= kMaxPathChars &&
      FileExists(path)) {
    parsed->archive_path = path;
  }
}

QRESULT MakeArchivePath(const WCHAR* first_path, IReplaceQuestion* replace, std::u16string* archive_path) {
  if (first_path == nullptr || archive_path == nullptr) return generalErrInvalidParameter;
  std::u16string first(first_path);
  std::u16string base = first;
  if (!base.empty() && (base.back() == u'\\' || base.back() == u'/')) {
    base.pop_back();
  } else {
    size_t separator = base.find_last_of(u"\\/");
    size_t dot = base.rfind(u'.');
    // Only a dot after the last separator starts an extension: "\a.b\c" stays whole, while
    // "\a\c.txt" becomes "\a\c".
    if (dot != std::u16string::npos && (separator == std::u16string::npos || dot > separator)) {
      base.resize(dot);
    }
  }
  std::u16string path = base + u".zip";
  if (path.size() > kMaxPathChars) return generalErrItemNotFound;
  if (FileExists(path)) {
    // The first path is itself a source here, so it must not be overwritten: packing "\a\b.zip"
    // tries "\a\b1.zip", then "\a\b2.zip".
    if (path != first) {
      if (replace != nullptr && !replace->AllowReplace(path)) return generalErrCanceled;
    } else {
      for (uint32_t n = 1;; ++n) {
        path = base;
        std::string digits = std::to_string(n);
        path.append(digits.begin(), digits.end());
        path += u".zip";
        if (path.size() > kMaxPathChars) return generalErrItemNotFound;
        if (!FileExists(path)) break;
      }
    }
  }
  *archive_path = path;
  return kOk;
}

QRESULT PackPathList(DZipArchive* engine, const ZipCommandLine& parsed, IReplaceQuestion* replace,
                     std::u16string* archive_path) {
  if (!parsed.list_mode || parsed.path_list.empty() || parsed.path_list[0] == u'\0') {
    return generalErrInvalidParameter;
  }
  // Marking has to come before the name is made: a folder "\a\v1.2" gives "\a\v1.2.zip" with its
  // separator, but would lose ".2" as an extension without it.
  std::u16string list = FolderPathsMarked(parsed.path_list);
  std::u16string path;
  QRESULT result = MakeArchivePath(list.c_str(), replace, &path);
  // A refusal is a normal end, so it is sorted out before the failure test and leaves
  // *archive_path untouched.
  if (result == generalErrCanceled) return kOk;
  if (result != kOk) return result;
  // Set before anything is written, so the caller has the name even when a later step fails.
  if (archive_path != nullptr) *archive_path = path;
  if (parsed.report) {
    result = static_cast<QRESULT>(SetZipUniqueFilePath(path.c_str()));
    if (result != kOk) return result;
  }
  DZipWriter writer(engine);
  return writer.CreateArchive(path.c_str(), list.c_str());
}

}  // namespace zip
