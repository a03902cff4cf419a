// Text helpers of the module and process code.
#include "host/modules/ModuleText.h"

#include <unistd.h>

#include <mutex>

#include "host/system/System.h"

namespace host::modules {

std::string Utf8(std::u16string_view text) {
  if (text.empty()) return std::string();
  int length = static_cast<int>(text.size());
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
  }
  return out;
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

namespace {

std::string ReadExecutableLink(const std::string& link) {
  std::string path(256, '\0');
  for (;;) {
    ssize_t length = readlink(link.c_str(), path.data(), path.size());
    if (length < 0) return std::string();
    if (static_cast<size_t>(length) < path.size()) {
      path.resize(static_cast<size_t>(length));
      // A program rebuilt while it runs still answers to its name.
      constexpr std::string_view kDeleted = " (deleted)";
      if (path.size() > kDeleted.size() && path.ends_with(kDeleted)) {
        path.resize(path.size() - kDeleted.size());
      }
      return path;
    }
    path.resize(path.size() * 2);
  }
}

}  // namespace

std::string ExecutableOf(int pid) {
  if (pid != 0) return ReadExecutableLink("/proc/" + std::to_string(pid) + "/exe");
  // A process keeps its executable until it runs another one, which starts this afresh.
  struct Own {
    std::mutex lock;
    std::string path;
  };
  static auto* own = new Own();  // never destroyed: asked for by handlers at exit too
  std::lock_guard<std::mutex> guard(own->lock);
  if (own->path.empty()) own->path = ReadExecutableLink("/proc/self/exe");
  return own->path;
}

}  // namespace host::modules
