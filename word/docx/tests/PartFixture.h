// A part's session copy for the part object tests: the bytes in a store session's stream, with
// the context a part opens from, and the part's bytes read back after a flush; the oracle
// script's lines for the corpus packages.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "word/model/tests/StoreSession.h"
#include "word/model/tests/StoreTestSupport.h"

namespace word {
namespace testsupport {

struct PartStore {
  explicit PartStore(const std::string& bytes, const char* tag = "part");
  ~PartStore();
  // The stream's bytes after every object's window is written back.
  std::string Bytes();
  TempFolder folder;
  TestFib fib;
  std::unique_ptr<StoreSession> session;
};

// The lines tests/data/package_oracle.py (or another script there) prints for MODE over the
// packages, by package path (its "= PATH" lines), escapes undone.
std::map<std::string, std::vector<std::vector<std::string>>> OracleLines(
    const std::string& mode, const std::vector<std::filesystem::path>& packages,
    const std::string& script = "package_oracle.py");

// A minimal word-processing package in folder: the main document part with body (the
// children of "w:body"), and a numbering part (with its relationship) when numbering is not
// empty; zipped with zip.  The package's path, or empty when zip failed.
std::string MakePackage(const std::filesystem::path& folder, const std::string& body,
                        const std::string& numbering = "");

// The parts (name to bytes) zipped with zip into folder/name; the package's path, or empty
// when zip failed.
std::string ZipParts(const std::filesystem::path& folder, const std::map<std::string, std::string>& parts,
                     const std::string& name = "package.docx");

// A session binding over a volume with 4 MB of free storage.
class SmallVolumeBinding : public TestBinding {
 public:
  using TestBinding::TestBinding;
  QRESULT GetFreeStorage(uint32_t, uint32_t* free_bytes) override {
    *free_bytes = 4u << 20;
    return kOk;
  }
};

// The names of the files in the binding's session folder, sorted.
std::vector<std::string> SessionFileNames(const TestBinding& binding);

// One character (of the Basic Multilingual Plane) as UTF-8.
std::string Utf8(char32_t character);

// Entity and character references decoded (to UTF-8), as an XML reader gives attribute texts.
std::string DecodeXmlText(const std::string& raw);

}  // namespace testsupport
}  // namespace word
