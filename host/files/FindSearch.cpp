// Folder searches with the device's wildcards.
#include "host/files/FindSearch.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "host/files/PathMapping.h"

namespace host {
namespace {

// Length in UTF-16 units of the character at i, which must be inside s: 2 for a surrogate pair, 1
// otherwise, a lone surrogate included.
size_t CharLength(const std::u16string& s, size_t i) {
  if (s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
      s[i + 1] <= 0xDFFF) {
    return 2;
  }
  return 1;
}

// Only the last star is kept as a point to fall back to, because an earlier one never needs to
// take more once a later one is reached. For a*b on "abcb" the star first takes nothing, fails at
// c, then grows to "bc" and the final b matches.
bool MatchWildcards(const std::u16string& mask, const std::u16string& name) {
  size_t m = 0, n = 0;
  size_t star = std::u16string::npos, star_n = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == u'*') {
      star = ++m;
      star_n = n;
    } else if (m < mask.size() && mask[m] == u'?') {
      ++m;
      n += CharLength(name, n);
    } else if (m < mask.size() && mask[m] == name[n]) {
      ++m;
      ++n;
    } else if (star != std::u16string::npos) {
      // Let the last star take one more character and try again from there.
      star_n += CharLength(name, star_n);
      n = star_n;
      m = star;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == u'*') ++m;
  return m == mask.size();
}

}  // namespace

bool FindSearch::Matches(const std::u16string& mask, const std::u16string& name) {
  if (MatchWildcards(mask, name)) return true;
  // A mask ending in ".*" also finds names without a dot: "*.*" is tried again as "*" and so
  // matches "README".
  if (mask.size() >= 2 && mask.compare(mask.size() - 2, 2, u".*") == 0 &&
      name.find(u'.') == std::u16string::npos) {
    return MatchWildcards(mask.substr(0, mask.size() - 2), name);
  }
  return false;
}

FILETIME FileTimeFromUnix(LONGLONG seconds, long nanoseconds) {
  constexpr LONGLONG kSecondsFrom1601 = 11644473600LL;
  FILETIME time{0, 0};
  // Times before 1601 become zero; past this check the sum cannot be negative when it is cast to
  // unsigned.
  if (seconds < -kSecondsFrom1601) return time;
  ULONGLONG ticks = static_cast<ULONGLONG>(seconds + kSecondsFrom1601) * 10000000ULL +
                    static_cast<ULONGLONG>(nanoseconds / 100);
  time.dwLowDateTime = static_cast<DWORD>(ticks);
  time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return time;
}

// Read-only means no write bit for anyone, so a regular file of mode 0444 gives 0x21.
// FILE_ATTRIBUTE_NORMAL appears only when no other attribute does.
DWORD AttributesFromMode(unsigned mode) {
  DWORD attributes = 0;
  if (S_ISDIR(mode)) {
    attributes |= FILE_ATTRIBUTE_DIRECTORY;
  } else if (S_ISREG(mode)) {
    attributes |= FILE_ATTRIBUTE_ARCHIVE;
  }
  if ((mode & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

// Takes the whole list of matching names up front, for Next to walk. Call it once per object, as
// entries_ is added to and not cleared. No match still returns true; the first Next then fails.
bool FindSearch::Start(const std::string& folder, const std::u16string& mask) {
  folder_ = folder;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    DWORD error = ErrorFromErrno(errno);
    SetLastError(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error);
    return false;
  }
  while (dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    Entry e;
    e.native = entry->d_name;
    // Names the device cannot spell (not UTF-8) or hold (MAX_PATH) are left out.
    if (!ToDevicePath(e.native, &e.name) || e.name.size() >= MAX_PATH) continue;
    if (Matches(mask, e.name)) entries_.push_back(std::move(e));
  }
  ::closedir(dir);
  // readdir promises no order, so sorting by host name makes results repeatable.
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.native < b.native; });
  return true;
}

// Details are read here, not in Start, so an entry deleted in between is skipped.
bool FindSearch::Next(WIN32_FIND_DATAW* data) {
  while (next_ < entries_.size()) {
    const Entry& e = entries_[next_++];
    std::string path = folder_ == "/" ? "/" + e.native : folder_ + "/" + e.native;
    struct stat st;
    // A dangling link is reported as the link itself.
    if (::stat(path.c_str(), &st) != 0 && ::lstat(path.c_str(), &st) != 0) continue;
    std::memset(data, 0, sizeof(*data));
    data->dwFileAttributes = AttributesFromMode(st.st_mode);
    data->ftCreationTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    data->ftLastAccessTime = FileTimeFromUnix(st.st_atim.tv_sec, st.st_atim.tv_nsec);
    data->ftLastWriteTime = FileTimeFromUnix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    // A folder's size stays 0 from the memset.
    if (!S_ISDIR(st.st_mode)) {
      auto size = static_cast<ULONGLONG>(st.st_size);
      data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
      data->nFileSizeLow = static_cast<DWORD>(size);
    }
    // Start kept only names shorter than MAX_PATH, so the zeroed buffer still ends in a null.
    std::copy(e.name.begin(), e.name.end(), data->cFileName);
    return true;
  }
  SetLastError(ERROR_NO_MORE_FILES);
  return false;
}

}  // namespace host
