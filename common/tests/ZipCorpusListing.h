// The packages of the shared corpus and python's zipfile listing of archives: what the zip
// layer's corpus tests and the part streams' corpus tests compare their reads with.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"
#include "common/tests/ZipTestSupport.h"

namespace ziptest {

inline std::string CorpusDir() { return testcorpus::CorpusRoot().string(); }

inline bool IsPackage(const std::filesystem::path& path) {
  static const char* kinds[] = {".docx", ".docm", ".dotx", ".dotm", ".xlsx", ".xlsm", ".xltx",
                                ".xltm", ".pptx", ".pptm", ".potx", ".potm", ".ppsx", ".ppsm",
                                ".zip",  ".odt",  ".ods",  ".odp",  ".jar"};
  std::string ext = path.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* kind : kinds)
    if (ext == kind) return true;
  std::ifstream in(path, std::ios::binary);
  char magic[4] = {};
  in.read(magic, 4);
  return std::memcmp(magic, "PK\x03\x04", 4) == 0;
}

// Per archive: a line "=" and its path, then one line per entry from python: the name's bytes
// in hex, size and CRC-32 of the bytes read, or "ERROR" for an entry it cannot read; "BAD" when
// it cannot open the archive. One python run serves many archives.
inline std::map<std::string, std::string> PythonListings(const std::vector<std::string>& archives) {
  static const char* script =
      "import sys, zipfile, zlib\n"
      "for path in sys.stdin.read().split('\\n'):\n"
      "    if not path: continue\n"
      "    print('=' + path)\n"
      "    try:\n"
      "        z = zipfile.ZipFile(path)\n"
      "    except Exception:\n"
      "        print('BAD'); continue\n"
      "    for i in z.infolist():\n"
      "        raw = i.orig_filename.encode('utf-8' if i.flag_bits & 0x800 else 'cp437', 'replace')\n"
      "        try:\n"
      "            print('%s\\t%d\\t%08x' % (raw.hex(), i.file_size, zlib.crc32(z.read(i))))\n"
      "        except Exception:\n"
      "            print('%s\\tERROR' % raw.hex())\n";
  TempDir dir;
  std::string list;
  for (const std::string& archive : archives) list += archive + "\n";
  WriteAll(dir / "list", std::vector<uint8_t>(list.begin(), list.end()));
  std::string out = RunCommand("/usr/bin/python3 -c " + Quote(script) + " < " +
                               Quote(dir / "list") + " 2>/dev/null");
  std::map<std::string, std::string> listings;
  std::string* current = nullptr;
  for (const std::string& line : Lines(out)) {
    if (!line.empty() && line[0] == '=')
      current = &listings[line.substr(1)];
    else if (current)
      *current += line + "\n";
  }
  return listings;
}

inline std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

inline std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// The packages of one folder of the corpus (its subfolders included).
inline std::vector<std::string> CorpusPackages(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  std::string root = CorpusDir() + "/" + folder;
  if (!std::filesystem::is_directory(root, ec)) return found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec))
    if (entry.is_regular_file() && IsPackage(entry.path())) found.push_back(entry.path().string());
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace ziptest
