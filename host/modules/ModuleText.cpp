// Text and path helpers of the module and process code.
#include "host/modules/ModuleText.h"

#include <unistd.h>

#include <cstdint>


namespace host::modules {

std::string Utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<uint8_t>(text[i]);
    uint32_t c = 0xFFFD;
    size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3
                                    : (byte >> 3) == 0x1E ? 4 : 0;
    if (length == 1) {
      c = byte;
    } else if (length != 0 && i + length <= text.size()) {
      uint32_t value = byte & (0x7F >> length);
      bool ok = true;
      for (size_t k = 1; k < length && ok; ++k) {
        auto next = static_cast<uint8_t>(text[i + k]);
        ok = (next & 0xC0) == 0x80;
        value = (value << 6) | (next & 0x3F);
      }
      static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
      if (ok && value >= kLeast[length] && value <= 0x10FFFF &&
          (value < 0xD800 || value > 0xDFFF)) {
        c = value;
      } else {
        length = 1;
      }
    } else {
      length = 1;
    }
    i += length;
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string ToNative(std::u16string_view device_path) {
  std::string native = Utf8(device_path);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
}

std::u16string ToDevice(const std::string& native_path) {
  std::u16string device = Utf16(native_path);
  for (char16_t& c : device) {
    if (c == u'/') c = u'\\';
  }
  return device;
}

std::string_view DropSuffix(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return name;
  std::string_view tail = name.substr(name.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    char a = tail[i], b = suffix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return name;
  }
  return name.substr(0, name.size() - suffix.size());
}

std::string ExecutableOf(int pid) {
  std::string link = pid == 0 ? "/proc/self/exe" : "/proc/" + std::to_string(pid) + "/exe";
  std::string path(256, '\0');
  for (;;) {
    ssize_t length = readlink(link.c_str(), path.data(), path.size());
    if (length < 0) return std::string();
    if (static_cast<size_t>(length) < path.size()) {
      path.resize(static_cast<size_t>(length));
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace host::modules
