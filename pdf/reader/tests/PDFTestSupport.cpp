// Test support for the PDF reader.
#include "pdf/reader/tests/PDFTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>

#include "common/VFile.h"
#include "common/tests/Corpus.h"

namespace pdftest {

namespace {

// Opens PDFs through the reader, writes small ones, runs shell commands and prints parsed objects
// in qpdf's notation. Opening widens the path byte by byte to UTF-16 units, attaches a file stream
// and gives it to a document, keeping one result code for either step. Generated PDFs are plain
// strings until TempFile puts them on disk. Printing alternates between SerializeObject and
// SerializeAt, which reads a container's items back from their file positions.
std::u16string ToUtf16(const std::string& text) {
  std::u16string out;
  for (unsigned char c : text) out.push_back(static_cast<char16_t>(c));
  return out;
}

}  // namespace

OpenedDocument::OpenedDocument(const std::filesystem::path& path, uint32_t flags,
                               const std::filesystem::path& cmap_folder)
    : factory(cmap_folder) {
  Open(path, &factory, flags);
}

OpenedDocument::OpenedDocument(const std::filesystem::path& path, IQrnClassFactory* other) {
  Open(path, other, 0);
}

// Both constructors end here. A failed attach returns before a document exists, so document stays
// null; a failed open leaves a document that the destructor still closes and deletes.
void OpenedDocument::Open(const std::filesystem::path& path, IQrnClassFactory* with,
                          uint32_t flags) {
  VFile source;
  std::u16string wide = ToUtf16(path.string());
  source.SetPath(reinterpret_cast<const WCHAR*>(wide.c_str()));
  file = new pdf::DPDFFileStream();
  attach_result = file->Attach(&source);
  if (attach_result != kOk) return;
  file->SetBufferSize(1000);
  document = new pdf::DPDFDocument();
  open_result = document->Open(file, with, &registry, flags);
}

// The document is closed and deleted while this object still holds its reference to the file,
// which is released last. The factory and registry are members, so they outlive both.
OpenedDocument::~OpenedDocument() {
  if (document != nullptr) {
    document->Close();
    document->ReleaseParser();
    delete document;
  }
  if (file != nullptr) file->Release();
}

// The status stays -1 when the pipe can't be opened, and is also -1 when the shell is ended by a
// signal. An exit status of 0 to 255 is passed on.
CommandResult RunCommand(const std::string& command) {
  CommandResult result;
  // The redirection is appended to the command text, so in a pipeline it silences the last
  // command's errors and not those of the earlier ones.
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) result.output.append(buffer, got);
  // Output is drained first: closing the pipe early could end a command that is still writing with
  // SIGPIPE and change its status.
  int status = pclose(pipe);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// The shell's own lookup answers with status 0 if it can resolve the name. The name is inserted
// unquoted, so it has to be a plain word.
bool HaveProgram(const char* name) {
  return RunCommand(std::string("command -v ") + name).status == 0;
}

std::string Quote(const std::filesystem::path& path) {
  std::string out = "'";
  for (char c : path.string()) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added,
      // and a new one opened: it's becomes 'it'\''s'.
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
    // Taken before the object's header is appended, because the table must point at "1 0 obj"
    // itself. The file header is 9 bytes long, so the first offset is 9.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  size_t xref = pdf.size();
  // The table has one entry more than there are bodies: entry 0 heads the free list, with
  // generation 65535.
  pdf += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char entry[32];
    // A classic entry is exactly 20 bytes, counting the blank before the newline, since readers
    // find entry n by multiplication. Offset 9 gives "0000000009 00000 n ".
    std::snprintf(entry, sizeof(entry), "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  pdf += "trailer\n<< /Size " + std::to_string(bodies.size() + 1) + " /Root " + root + " " +
         trailer_extra + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

std::string BuildFlatTreePdf(int pages, const std::function<std::string(int)>& page_extra,
                             const std::function<std::string(int)>& content) {
  // The empty second body reserves number 2 for the root node, whose /Kids are known only after
  // the loop.
  std::vector<std::string> bodies = {"<< /Type /Catalog /Pages 2 0 R >>", ""};
  std::string kids;
  for (int i = 0; i < pages; ++i) {
    int page = 3 + 2 * i;
    kids += std::to_string(page) + " 0 R ";
    bodies.push_back("<< /Type /Page /Parent 2 0 R /Contents " + std::to_string(page + 1) +
                     " 0 R " + page_extra(i) + " >>");
    // /Length counts the data alone; the newline written before endstream is outside it.
    std::string data = content(i);
    bodies.push_back("<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
                     "\nendstream");
  }
  bodies[1] = "<< /Type /Pages /Kids [ " + kids + "] /Count " + std::to_string(pages) + " >>";
  return BuildPdf(bodies, "");
}

// The counter separates files within a process; the process id and random number separate
// processes and leftover folders. The local stream closes when the constructor returns, so the
// contents are flushed by then.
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

// Removes the whole folder, including files a test put beside its own. The error code form keeps a
// failed removal from throwing out of a destructor.
TempFile::~TempFile() {
  std::error_code error;
  std::filesystem::remove_all(folder_, error);
}

std::filesystem::path DataPath(const std::string& name) {
  return std::filesystem::path(QRN_SOURCE_DIR) / "pdf/reader/tests/data" / name;
}

std::filesystem::path CorpusPath() { return testcorpus::CorpusRoot() / "pdf"; }

std::vector<std::filesystem::path> CorpusShardFiles(int shard, int shards) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // With the error code form a missing corpus gives an empty list instead of an exception; an
  // error on the way ends the walk with the files found so far.
  for (auto it = std::filesystem::recursive_directory_iterator(CorpusPath(), error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (!it->is_regular_file()) continue;
    std::string name = it->path().filename().string();
    if (name == "LICENSE" || name.ends_with(".txt") || name.ends_with(".md")) continue;
    // A name belongs to one shard: with 4 shards, hash 10 goes to shard 2. shards must be at least
    // 1, and shard must lie below it.
    if (std::hash<std::string>{}(name) % static_cast<size_t>(shards) ==
        static_cast<size_t>(shard)) {
      files.push_back(it->path());
    }
  }
  // Directory order is unspecified, so sorting keeps the order of a shard's files stable.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace pdftest

#include "common/IQrnStream.h"
#include "pdf/reader/DArray.h"
#include "pdf/reader/DBoolean.h"
#include "pdf/reader/DDictionary.h"
#include "pdf/reader/DHexadecimalString.h"
#include "pdf/reader/DIndirectReference.h"
#include "pdf/reader/DKeyWord.h"
#include "pdf/reader/DLiteralString.h"
#include "pdf/reader/DName.h"
#include "pdf/reader/DNumber.h"
#include "pdf/reader/DPDFParser.h"
#include "pdf/reader/DStream.h"
#include "pdf/reader/ObjectRef.h"

namespace pdftest {

namespace {

// One byte outside printable ASCII turns the whole string to hexadecimal: a(b prints as (a\(b),
// the bytes 41 00 as <4100>. An empty string prints as ().
std::string StringText(const uint8_t* bytes, uint32_t length) {
  bool printable = true;
  for (uint32_t i = 0; i < length; ++i) printable = printable && bytes[i] >= 0x20 && bytes[i] < 0x7F;
  std::string out;
  if (printable) {
    out = "(";
    for (uint32_t i = 0; i < length; ++i) {
      if (bytes[i] == '(' || bytes[i] == ')' || bytes[i] == '\\') out += '\\';
      out += static_cast<char>(bytes[i]);
    }
    return out + ")";
  }
  static const char kHex[] = "0123456789abcdef";
  out = "<";
  for (uint32_t i = 0; i < length; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out + ">";
}

std::string SerializeAt(pdf::DPDFFileStream* file, int32_t position, pdf::DPDFParser* parser);

// Containers of the file structure keep positions only: their items are read again there,
// references unresolved.
std::string SerializeObject(pdf::IObject* object, pdf::DPDFParser* parser) {
  using namespace pdf;
  if (object == nullptr) return "null";
  switch (object->GetType()) {
    case kTypeBoolean: return static_cast<DBoolean*>(object)->GetValue() ? "true" : "false";
    case kTypeNull: return "null";
    case kTypeNumber: {
      std::string text = static_cast<DNumber*>(object)->GetText();
      // A leading plus is dropped, so +5 prints as 5; other text passes unchanged.
      return text[0] == '+' ? text.substr(1) : text;
    }
    case kTypeName: return static_cast<DName*>(object)->GetText();
    case kTypeKeyWord: return static_cast<DKeyWord*>(object)->GetText();
    case kTypeLiteralString: {
      auto* s = static_cast<DLiteralString*>(object);
      return StringText(s->GetBytes(), s->GetLength());
    }
    case kTypeHexadecimalString: {
      auto* s = static_cast<DHexadecimalString*>(object);
      return StringText(s->GetBytes(), s->GetLength());
    }
    case kTypeIndirectReference: {
      auto* r = static_cast<DIndirectReference*>(object);
      // Printing the reference instead of following it also ends the recursion where objects point
      // at each other, as a page's /Parent and its parent's /Kids do.
      return std::to_string(r->GetObjectNumber()) + " " + std::to_string(r->GetGeneration()) + " R";
    }
    case kTypeArray: {
      auto* a = static_cast<DArray*>(object);
      std::string out = "[";
      for (int32_t i = 0; i < a->GetCount(); ++i) {
        out += " " + SerializeAt(a->GetFile(), a->GetItemOffset(i), parser);
      }
      return out + " ]";
    }
    case kTypeDictionary:
    case kTypeStream: {
      // A stream is handled through its dictionary, so its data doesn't appear here.
      auto* d = static_cast<DDictionary*>(object);
      int32_t count = 0;
      d->GetCount(&count);
      std::string out = "<<";
      for (int32_t i = 0; i < count; ++i) {
        out += std::string(" ") + d->GetKeyAt(i) + " " +
               SerializeAt(d->GetFile(), d->GetValueOffset(i), parser);
      }
      return out + " >>";
    }
    default: return "?";
  }
}

std::string SerializeAt(pdf::DPDFFileStream* file, int32_t position, pdf::DPDFParser* parser) {
  pdf::ObjectRef item;
  // A failed read becomes a word in the text, so the comparison fails at the item concerned while
  // the rest is still printed.
  if (parser->ReadObject(position, file, item.Out(), 0, 1, nullptr, 0, 0, 0, 0) != kOk) {
    return "unreadable";
  }
  return SerializeObject(item.Get(), parser);
}

}  // namespace

std::string Serialize(pdf::IObject* object, pdf::DPDFParser* parser) {
  std::string text = SerializeObject(object, parser);
  return object != nullptr && object->GetType() == pdf::kTypeStream
             ? "Object is stream.  Dictionary:\n" + text
             : text;
}

// The object must already be known to be a stream, as the cast is unchecked. On a read error, the
// bytes decoded before it stay in data beside the returned code.
QRESULT ReadDecoded(pdf::IObject* stream, std::string* data) {
  data->clear();
  IQrnStream* top = nullptr;
  QRESULT result = static_cast<pdf::DStream*>(stream)->GetDecodedStream(&top);
  if (result != kOk) return result;
  result = top->Seek(0, 0);
  char buffer[700];
  uint32_t got = 0;
  // Zero bytes with kOk is the normal end, so result is still kOk after the loop unless a seek or
  // read failed.
  while (result == kOk && (result = top->Read(sizeof(buffer), buffer, &got)) == kOk && got > 0) {
    data->append(buffer, got);
  }
  return result;
}

}  // namespace pdftest
