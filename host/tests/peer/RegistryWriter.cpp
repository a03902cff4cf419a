// A second process for the registry tests.  Writes through the registry calls into the
// database that PENWICK_REGISTRY names, then reports on stdout:
//   host_registry_writer hold KEY NAME TEXT NUMBER  sets NAME (REG_SZ) and NAME# (REG_DWORD),
//                                             prints "done", then waits to be killed
//   host_registry_writer many KEY PREFIX COUNT      sets PREFIX0 .. PREFIX<COUNT-1>, prints "done"
//   host_registry_writer delete KEY                 deletes KEY with its sub-keys, prints "done"
// On failure it prints "error N" with the call's error number and exits with 1.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/registry/Registry.h"

namespace {

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

int Report(LONG error) {
  if (error == ERROR_SUCCESS) {
    // write(2): nothing stays buffered in this process when it is killed.
    const char done[] = "done\n";
    return write(1, done, sizeof done - 1) == static_cast<ssize_t>(sizeof done - 1) ? 0 : 1;
  }
  std::printf("error %ld\n", static_cast<long>(error));
  return 1;
}

LONG SetText(HKEY key, const std::string& name, const std::string& text) {
  std::u16string value = Wide(text);
  return RegSetValueExW(key, Wide(name).c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string mode = argv[1];
  if (mode == "delete" && argc == 3) {
    return Report(RegDeleteKeyW(HKEY_CURRENT_USER, Wide(argv[2]).c_str()));
  }
  if (argc != 6 && argc != 5) return 2;
  HKEY key = nullptr;
  LONG error = RegCreateKeyExW(HKEY_CURRENT_USER, Wide(argv[2]).c_str(), 0, nullptr, 0,
                               KEY_ALL_ACCESS, nullptr, &key, nullptr);
  if (error != ERROR_SUCCESS) return Report(error);

  if (mode == "hold" && argc == 6) {
    error = SetText(key, argv[3], argv[4]);
    DWORD number = static_cast<DWORD>(std::strtoul(argv[5], nullptr, 10));
    if (error == ERROR_SUCCESS) {
      error = RegSetValueExW(key, Wide(std::string(argv[3]) + "#").c_str(), 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&number), sizeof number);
    }
    int rc = Report(error);
    if (rc != 0) return rc;
    // The key stays open and nothing is closed: the test kills this process here.
    for (;;) pause();
  }
  if (mode == "many" && argc == 5) {
    int count = std::atoi(argv[4]);
    for (int i = 0; i < count && error == ERROR_SUCCESS; ++i) {
      error = SetText(key, argv[3] + std::to_string(i), std::to_string(i));
    }
    RegCloseKey(key);
    return Report(error);
  }
  return 2;
}
