// The zip program's start: the host's arguments become the device's command line (a file to
// open in double quotes, or "-zip"/"-zipS" with its list as it stands).
#include <string>

#include "host/Host.h"
#include "host/files/PathMapping.h"
#include "zip/app/DBundlesetApp.h"

int main(int argc, char** argv) {
  std::u16string command_line;
  bool list_mode = argc > 1 && (std::string(argv[1]).rfind("-zip", 0) == 0);
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (i > 1) command_line += u' ';
    if (list_mode || argument.empty() || argument[0] != '/') {
      std::u16string wide;
      host::ToDevicePath(argument, &wide);
      command_line += wide;
    } else {
      command_line += u"\"" + host::DevicePath(argument) + u"\"";
    }
  }
  return zip::WinMain(nullptr, command_line.c_str(), SW_SHOW);
}
