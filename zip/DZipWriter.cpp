/*
 * Packs a list of files and folders into a new zip archive through minizip. CreateArchive opens
 * the archive and walks the list: folders go to AddFolder, which recurses and passes the files it
 * finds to AddFile, and plain files go to AddFile directly. AddFile copies one source into one
 * deflated entry and reports to the callback. The first result other than kOk stops the walk and
 * travels back to CreateArchive, which then deletes the archive. Folders get no entries of their
 * own, so an empty one leaves no trace.
 */
#include "zip/DZipWriter.h"

#include <sys/stat.h>

#include <ctime>
#include <string>

#include "common/GeneralErrors.h"
#include "common/VFile.h"
#include "common/VFileErrors.h"
#include "host/files/Files.h"
#include "zip/ZipPaths.h"

namespace zip {

namespace {

constexpr uint32_t kCopyChunk = 2048;

QRESULT LibraryResult(int code) { return static_cast<QRESULT>(code); }

// A trailing separator is what marks a list item as a folder: "C:\d\" is one, "C:\d" is packed as
// a file. The empty test comes first because back() needs a character.
bool IsFolderPath(const std::u16string& path) {
  return !path.empty() && (path.back() == u'\\' || path.back() == u'/');
}

// The file's modification time as the local date and time a zip entry stores (the format's
// DOS fields hold 1980 to 2107, to two seconds); a time that cannot be had or falls outside
// is the nearest end of that range.
zip_fileinfo EntryFileInfo(const WCHAR* source_path) {
  // The fallback is 1 January 1980; tm_mon counts from 0, so the zero left there means January.
  zip_fileinfo info{};
  info.tmz_date.tm_year = 1980;
  info.tmz_date.tm_mday = 1;
  std::string native = host::NativePath(source_path);
  struct stat st;
  std::tm local{};
  if (native.empty() || ::stat(native.c_str(), &st) != 0 || localtime_r(&st.st_mtime, &local) == nullptr) {
    return info;
  }
  int year = local.tm_year + 1900;
  if (year < 1980) return info;
  if (year > 2107) {
    // The fields run from seconds to year, so this is 31 December 2107, 23:59:59.
    info.tmz_date = tm_zip{59, 59, 23, 31, 11, 2107};
    return info;
  }
  info.tmz_date = tm_zip{static_cast<uInt>(local.tm_sec), static_cast<uInt>(local.tm_min),
                         static_cast<uInt>(local.tm_hour), static_cast<uInt>(local.tm_mday),
                         static_cast<uInt>(local.tm_mon), static_cast<uInt>(year)};
  return info;
}

QRESULT DeleteArchive(const WCHAR* archive_path) {
  VFile file;
  QRESULT result = file.SetPath(archive_path);
  return result == kOk ? file.Delete() : result;
}

}  // namespace

QRESULT DZipWriter::CreateArchive(const WCHAR* archive_path, const WCHAR* path_list) {
  if (archive_path == nullptr || path_list == nullptr) return generalErrInvalidParameter;
  std::string native = host::NativePath(archive_path);
  zipFile zip = native.empty() ? nullptr : zipOpen(native.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return generalErrMemoryError;
  QRESULT result = kOk;
  VString entry_name;
  // The list ends at an empty string or when NextListPath gives null.
  for (const WCHAR* path = path_list; path != nullptr && *path != 0 && result == kOk;
       path = NextListPath(path)) {
    std::u16string item(path);
    if (IsFolderPath(item)) {
      result = GetFolderEntryName(path, &entry_name);
      if (result == kOk) result = AddFolder(zip, path, entry_name.GetWide());
    } else {
      result = GetFileEntryName(path, &entry_name);
      if (result == kOk) result = AddFile(zip, path, entry_name.GetWide());
    }
  }
  // Closing writes the central directory, so it has to come before the size check below. It also
  // runs after a failure, so that the file is released before it is deleted.
  zipClose(zip, nullptr);
  if (result == LibraryResult(ZIP_ERRNO)) result = vfileErrOutOfStorageSpace;
  if (result == kOk) {
    VFile check;
    uint32_t size = 0;
    if (check.SetPath(archive_path) != kOk || check.Open(1) != kOk || check.GetSize(&size) != kOk ||
        size == 0) {
      result = vfileErrOutOfStorageSpace;
    }
    check.Close();
  }
  // An archive that was not written whole is not left behind.
  if (result != kOk) DeleteArchive(archive_path);
  return result;
}

QRESULT DZipWriter::AddFolder(zipFile zip, const WCHAR* folder, const WCHAR* prefix) {
  std::u16string base(folder);
  std::u16string name_prefix(prefix);
  // folder must end in a separator, since "*" and the names found are joined straight onto it; the
  // extra 1 is for the "*". With folder "C:\d\" and prefix "d\", the file x.txt becomes the entry
  // "d\x.txt".
  if (base.size() + 1 > kMaxPathChars) return generalErrInvalidParameter;
  WIN32_FIND_DATAW data{};
  HANDLE search = FindFirstFileW((base + u"*").c_str(), &data);
  // A search that cannot start adds nothing and does not fail the archive.
  if (search == INVALID_HANDLE_VALUE) return kOk;
  QRESULT result = kOk;
  do {
    std::u16string name(data.cFileName);
    // Following these two would recurse without end. In a do-while, continue still evaluates the
    // condition, so the search moves on.
    if (name == u"." || name == u"..") continue;
    std::u16string source = base + name;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      source += u'\\';
      if (source.size() > kMaxPathChars) {
        result = generalErrInvalidParameter;
        // Leaves by break, not return, so that FindClose below still runs.
        break;
      }
      result = AddFolder(zip, source.c_str(), (name_prefix + name + u'\\').c_str());
    } else {
      if (source.size() > kMaxPathChars) {
        result = generalErrInvalidParameter;
        break;
      }
      result = AddFile(zip, source.c_str(), (name_prefix + name).c_str());
    }
  } while (result == kOk && FindNextFileW(search, &data));
  FindClose(search);
  return result;
}

QRESULT DZipWriter::AddFile(zipFile zip, const WCHAR* source_path, const WCHAR* entry_name) {
  std::string narrow;
  uint16_t flags = 0;
  QRESULT result = EncodeEntryName(entry_name, &narrow, &flags);
  if (result != kOk) return result;
  for (char& c : narrow) {
    // Zip entry names use forward slashes, while the names built by AddFolder have backslashes.
    if (c == '\\') c = '/';
  }
  zip_fileinfo file_info = EntryFileInfo(source_path);
  // Negative window bits make raw deflate data without a zlib header, as zip entries need. Level 1
  // is the fastest compression, and the null password leaves the entry unencrypted.
  int code = zipOpenNewFileInZip4(zip, narrow.c_str(), &file_info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1,
                                  0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr, 0, 0, flags);
  if (code != ZIP_OK) return LibraryResult(code);
  IZipEngineCallback* callback = Callback();
  VFile source;
  uint32_t size = 0;
  // The entry is open from here on, so errors are kept in result instead of returned and the entry
  // is closed at the end. A source that cannot be opened leaves it empty.
  result = source.SetPath(source_path);
  if (result == kOk) result = source.Open(1);
  if (result == kOk) result = source.GetSize(&size);
  if (result == kOk && callback != nullptr) {
    VString file_name;
    result = source.GetFileName(&file_name);
    if (result == kOk) result = callback->OnEntryStart(file_name);
  }
  uint8_t buffer[kCopyChunk];
  uint64_t copied = 0;
  while (result == kOk) {
    uint32_t read = 0;
    QRESULT read_result = source.Read(kCopyChunk, buffer, &read);
    if (read_result != kOk && read_result != vfileErrEOF) {
      result = read_result;
      break;
    }
    // The last bytes may arrive together with vfileErrEOF, so they are written before the loop
    // looks at the end of the file.
    if (read != 0) {
      code = zipWriteInFileInZip(zip, buffer, read);
      if (code != ZIP_OK) {
        result = LibraryResult(code);
        break;
      }
      copied += read;
      if (callback != nullptr) {
        // 2048 of 5000 bytes reports 40. The product is 64-bit, and an empty size gives 100
        // instead of a division by zero.
        result = callback->OnProgress(size == 0 ? 100 : static_cast<uint32_t>(copied * 100 / size));
      }
    }
    if (read_result == vfileErrEOF || read == 0) break;
  }
  if (result == kOk && callback != nullptr) result = callback->OnProgress(100);
  source.Close();
  code = zipCloseFileInZip(zip);
  // The first error wins; one from closing the entry counts if the copy itself went well.
  if (result == kOk && code != ZIP_OK) result = LibraryResult(code);
  return result;
}

}  // namespace zip
