// python's zipfile as the oracle of what an archive holds, for the part store's tests.
#pragma once

#include <map>
#include <string>

#include "common/tests/ZipCorpusListing.h"

namespace pptxtest {

// python's zipfile listing of an archive: name -> bytes.
inline std::map<std::string, std::string> ZipfileContents(const std::string& archive) {
  std::string script =
      "import sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "for i in z.infolist():\n"
      "    print(i.filename + '\\t' + z.read(i).hex())\n";
  std::map<std::string, std::string> out;
  std::string listing = ziptest::RunCommand("/usr/bin/python3 -c " + ziptest::Quote(script) + " " +
                                            ziptest::Quote(archive));
  for (const std::string& line : ziptest::Lines(listing)) {
    size_t tab = line.find('\t');
    if (tab != std::string::npos) out[line.substr(0, tab)] = ziptest::Unhex(line.substr(tab + 1));
  }
  return out;
}

}  // namespace pptxtest
