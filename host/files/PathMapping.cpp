// Path mapping between the device and the host: "\home\me\a.doc" is /home/me/a.doc.
#include "host/files/PathMapping.h"

#include <sys/stat.h>

#include <string>

#include "host/files/Files.h"

namespace host {

// Converts paths between the device's UTF-16 with backslashes and the host's UTF-8 with slashes,
// refusing malformed text instead of replacing it. Going to the host, the converted path also
// passes through MapDeviceFolders, so the result may lie in another folder than the one named.
// NativePath and DevicePath wrap the two conversions for callers that take an empty string as
// failure.
bool ToNativePath(LPCWSTR device_path, std::string* native) {
  native->clear();
  if (device_path == nullptr) return false;
  size_t length = std::char_traits<WCHAR>::length(device_path);
  native->resize(length * 3);  // UTF-8 takes at most three bytes a unit
  char* out = native->data();
  for (const WCHAR* p = device_path; *p != 0; ++p) {
    char32_t c = *p;
    if (c < 0x80) {
      *out++ = c == u'\\' ? '/' : static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF) {
      // Looking at p[1] stays inside the string, since a high surrogate in last place is followed
      // by the terminating zero, which fails this test. The pair D83D DE00 gives 0x10000 + 0xF400
      // + 0x200 = 0x1F600, four bytes for two units.
      if (p[1] < 0xDC00 || p[1] > 0xDFFF) {
        native->clear();
        return false;
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
      ++p;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      native->clear();
      return false;
    }
    if (c < 0x800) {
      *out++ = static_cast<char>(0xC0 | (c >> 6));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      *out++ = static_cast<char>(0xE0 | (c >> 12));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *out++ = static_cast<char>(0xF0 | (c >> 18));
      *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  native->resize(static_cast<size_t>(out - native->data()));
  MapDeviceFolders(native);
  return true;
}

bool ToDevicePath(const std::string& native_path, std::u16string* device) {
  device->clear();
  const auto* s = reinterpret_cast<const unsigned char*>(native_path.data());
  size_t n = native_path.size();
  for (size_t i = 0; i < n;) {
    unsigned char b = s[i];
    char32_t c;
    size_t len;
    char32_t min;
    if (b < 0x80) {
      c = b, len = 1, min = 0;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F, len = 2, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F, len = 3, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07, len = 4, min = 0x10000;
    } else {
      return false;
    }
    // A sequence cut off by the end of the name is refused before its missing bytes are read.
    if (n - i < len) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    // Overlong forms, encoded surrogates and values past U+10FFFF are not UTF-8.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    // A zero would end the device's null-terminated string early and so name another file.
    if (c == 0) return false;
    i += len;
    if (c == U'/') c = U'\\';
    if (c < 0x10000) {
      device->push_back(static_cast<char16_t>(c));
    } else {
      c -= 0x10000;
      device->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      device->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
  }
  return true;
}

std::string ParentFolder(const std::string& native_path) {
  // Trailing slashes go first, so that "/home/me/" gives "/home" and not "/home/me".
  std::string path = native_path;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

DWORD MissingPathError(const std::string& native_path) {
  struct stat st;
  // A parent that exists but is a regular file also counts as a missing path.
  if (stat(ParentFolder(native_path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return ERROR_PATH_NOT_FOUND;
  }
  return ERROR_FILE_NOT_FOUND;
}

std::string NativePath(LPCWSTR device_path) {
  std::string native;
  if (!ToNativePath(device_path, &native)) native.clear();
  return native;
}

std::u16string DevicePath(const std::string& native_path) {
  std::u16string device;
  // A refused name can leave its converted beginning behind, so it is cleared here.
  if (!ToDevicePath(native_path, &device)) device.clear();
  return device;
}

}  // namespace host
