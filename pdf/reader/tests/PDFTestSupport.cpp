// Test support for the PDF reader.
#include "pdf/reader/tests/PDFTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "common/VFile.h"

namespace pdftest {

namespace {

std::u16string ToUtf16(const std::string& text) {
  std::u16string out;
  for (unsigned char c : text) out.push_back(static_cast<char16_t>(c));
  return out;
}

}  // namespace

OpenedDocument::OpenedDocument(const std::filesystem::path& path, uint32_t flags) {
  VFile source;
  std::u16string wide = ToUtf16(path.string());
  source.SetPath(reinterpret_cast<const WCHAR*>(wide.c_str()));
  file = new pdf::DPDFFileStream();
  attach_result = file->Attach(&source);
  if (attach_result != kOk) return;
  file->SetBufferSize(1000);
  document = new pdf::DPDFDocument();
  open_result = document->Open(file, &factory, &registry, flags);
}

OpenedDocument::~OpenedDocument() {
  if (document != nullptr) {
    document->Close();
    document->ReleaseParser();
    delete document;
  }
  if (file != nullptr) file->Release();
}

CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) result.output.append(buffer, got);
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

bool HaveProgram(const char* name) {
  return RunCommand(std::string("command -v ") + name).status == 0;
}

std::string Quote(const std::filesystem::path& path) {
  std::string out = "'";
  for (char c : path.string()) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

std::string BuildPdf(const std::vector<std::string>& bodies, const std::string& trailer_extra,
                     const std::string& root) {
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[32];
    std::snprintf(entry, sizeof(entry), "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root " + root + " " +
         trailer_extra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

TempFile::TempFile(const std::string& name, const std::string& contents) {
  static std::atomic<uint32_t> counter{0};
  std::random_device random;
  folder_ = std::filesystem::temp_directory_path() /
            ("qrn_pdf_" + std::to_string(getpid()) + "_" + std::to_string(random()) + "_" +
             std::to_string(counter++));
  std::filesystem::create_directories(folder_);
  path_ = folder_ / name;
  std::ofstream out(path_, std::ios::binary);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
}

TempFile::~TempFile() {
  std::error_code error;
  std::filesystem::remove_all(folder_, error);
}

std::filesystem::path DataPath(const std::string& name) {
  return std::filesystem::path(QRN_SOURCE_DIR) / "pdf/reader/tests/data" / name;
}

std::filesystem::path CorpusPath() {
  const char* source = std::getenv("QRN_SOURCE_DIR");
  std::filesystem::path base = source != nullptr ? source : QRN_SOURCE_DIR;
  std::filesystem::path corpus = base / ".." / "shared" / "corpus" / "pdf";
  // A worktree of the project sits one folder further down.
  if (!std::filesystem::exists(corpus)) corpus = base / ".." / ".." / "shared" / "corpus" / "pdf";
  return corpus;
}

}  // namespace pdftest
