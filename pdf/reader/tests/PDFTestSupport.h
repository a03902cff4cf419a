// Test support for the PDF reader: opening files into documents, running qpdf as the oracle,
// and writing small PDF fixtures with correct cross-reference offsets.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/DListenerRegistry.h"
#include "common/ResultCode.h"
#include "pdf/reader/DPDFDocument.h"
#include "pdf/reader/DPDFFileStream.h"
#include "pdf/reader/tests/TestClassFactory.h"

namespace pdftest {

// A document opened from a path, with everything it needs, taken down in the owner's order;
// its fonts get the predefined CMaps of cmap_folder (none when empty).
struct OpenedDocument {
  TestClassFactory factory;
  DListenerRegistry registry;
  pdf::DPDFFileStream* file = nullptr;
  pdf::DPDFDocument* document = nullptr;
  QRESULT attach_result = kOk;
  QRESULT open_result = kOk;

  explicit OpenedDocument(const std::filesystem::path& path, uint32_t flags = 0,
                          const std::filesystem::path& cmap_folder = {});
  // Opened with another class factory, borrowed.
  OpenedDocument(const std::filesystem::path& path, IQrnClassFactory* other);
  ~OpenedDocument();
  OpenedDocument(const OpenedDocument&) = delete;
  OpenedDocument& operator=(const OpenedDocument&) = delete;
  QRESULT Result() const { return attach_result != kOk ? attach_result : open_result; }

 private:
  void Open(const std::filesystem::path& path, IQrnClassFactory* with, uint32_t flags);
};

// Output and exit status of a command run through the shell.
struct CommandResult {
  int status = -1;
  std::string output;
};
CommandResult RunCommand(const std::string& command);
bool HaveProgram(const char* name);
std::string Quote(const std::filesystem::path& path);

// A PDF built from object bodies: object i + 1 is bodies[i]; a classic table and trailer with
// the given extra entries follow.  Returns the whole file.
std::string BuildPdf(const std::vector<std::string>& bodies, const std::string& trailer_extra,
                     const std::string& root = "1 0 R");

// A flat page tree of n pages under the catalog (object 1) and the root node (2): page i
// (from 0) is object 3 + 2i with the given extra entries, its content stream the next object.
std::string BuildFlatTreePdf(int pages, const std::function<std::string(int)>& page_extra,
                             const std::function<std::string(int)>& content);

// A file in a fresh folder of its own under the system's temporary folder.
class TempFile {
 public:
  TempFile(const std::string& name, const std::string& contents);
  ~TempFile();
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path folder_;
  std::filesystem::path path_;
};

std::filesystem::path DataPath(const std::string& name);
std::filesystem::path CorpusPath();
// The corpus PDFs of one shard of shards (by a hash of the name), sorted.
std::vector<std::filesystem::path> CorpusShardFiles(int shard, int shards);

}  // namespace pdftest

namespace pdf {
class DPDFParser;
class IObject;
}  // namespace pdf

namespace pdftest {
// An object printed as qpdf prints it (references as N G R, keys in order, strings as
// literals when printable), read again with its items kept.
std::string Serialize(pdf::IObject* object, pdf::DPDFParser* parser);
// The decoded bytes of a stream object, or the code that refused them.
QRESULT ReadDecoded(pdf::IObject* stream, std::string* data);
}  // namespace pdftest
