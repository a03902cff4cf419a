// The presentation program's start: a file named by the host's argument becomes the device's
// command line, its path in double quotes.
#include <string>

#include "host/Host.h"
#include "host/files/PathMapping.h"
#include "slides/app/DLanternsetMainView.h"

int main(int argc, char** argv) {
  std::u16string command_line;
  for (int i = 1; i < argc; ++i) {
    std::string argument = argv[i];
    if (i > 1) command_line += u' ';
    if (!argument.empty() && argument[0] == '/') {
      command_line += u"\"" + host::DevicePath(argument) + u"\"";
    } else {
      std::u16string wide;
      host::ToDevicePath(argument, &wide);
      command_line += wide;
    }
  }
  return slides::LanternsetWinMain(nullptr, nullptr, command_line.c_str(), SW_SHOW);
}
