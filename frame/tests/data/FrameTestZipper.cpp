// The zip program's packing road as a program of its own, for the tests of zipping for
// sending: "FrameTestZipper -zipS PATH" packs PATH beside it and reports the archive in
// UniqueFilePath, as the zip program does.  Exits with 0, or 1 when packing failed.
#include <string>

#include "host/Host.h"
#include "zip/DZipArchive.h"
#include "zip/ZipCommandLine.h"

int main(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  int units = MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, nullptr, 0);
  std::u16string command(units > 0 ? units : 1, u'\0');
  if (units > 0) MultiByteToWideChar(CP_UTF8, 0, line.c_str(), -1, command.data(), units);
  zip::ZipCommandLine parsed;
  zip::ParseZipCommandLine(command.c_str(), &parsed);
  if (!parsed.list_mode) return 1;
  zip::DZipArchive engine;
  std::u16string archive;
  return zip::PackPathList(&engine, parsed, nullptr, &archive) == 0 ? 0 : 1;
}
