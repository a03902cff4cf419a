/*
 * Plays the host application for edit-session tests: it supplies the journal, the allocator and a
 * callback that opens workbooks by path. EditHost owns these parts and Callbacks hands out raw
 * pointers to them, so an EditHost must outlive whatever uses the record. The callback leads to
 * TestDocuments::Open, which either opens a real file through a VFile and a stream port or builds
 * a package from a DumpBook. PathPorts ties the open VFile to the port that names its path, and
 * the entry must go before the VFile does.
 */
#include "sheet/engine/tests/host/edit_host.h"

#include "sheet/engine/cell_edit.h"
#include "common/VFile.h"
#include "host/files/Files.h"
#include "common/tests/TestFiles.h"
#include "sheet/engine/workbook.h"
#include "sheet/formats/workbook_open.h"

namespace sheet {

// Corners may come in either order and are sorted first, so the loops cover the inclusive
// rectangle. The scan stops at the first locked cell.
int controller_range_has_locked_cell(void* sheet, uint32_t c1, uint32_t r1, uint32_t c2, uint32_t r2) {
  if (sheet == nullptr || !sheet_is_protected(sheet)) return 0;
  if (c1 > c2) std::swap(c1, c2);
  if (r1 > r2) std::swap(r1, r2);
  for (uint32_t r = r1; r <= r2; ++r)
    for (uint32_t c = c1; c <= c2; ++c)
      if (sheet_cell_is_locked(sheet, c, r)) return 1;
  return 0;
}

}  // namespace sheet

namespace sheet_test {

using namespace sheet;
using sheet::kOk;
using sheet::kErrEof;

namespace {

// The document port answers the file's path, so that the compound file is opened on it.
std::map<void*, stream_port*>& PathPorts() {
  // Keyed by the VFile used as port context, because DocumentQuery is a plain function that gets
  // nothing else to search by.
  static std::map<void*, stream_port*> ports;
  return ports;
}

// A short read returns its count without an error; only a nonzero request that gets nothing
// reports kErrEof.
uint32_t DocumentRead(void* context, void* buffer, uint32_t n, uint32_t offset, code_t* error) {
  VFile* f = static_cast<VFile*>(context);
  uint32_t got = 0;
  code_t rc = f->SeekTo(offset);
  if (rc == kOk && n != 0) rc = f->Read(n, buffer, &got);
  if (rc != kOk) *error = rc;
  else if (got == 0 && n != 0) *error = kErrEof;
  return rc == kOk ? got : 0;
}

uint32_t DocumentSize(void* context) {
  uint32_t size = 0;
  static_cast<VFile*>(context)->GetSize(&size);
  return size;
}

stream_port* DocumentQuery(stream_port* port, uint32_t kind) {
  if (kind != kPortFilePath) return nullptr;
  auto it = PathPorts().find(port->context);
  return it != PathPorts().end() ? it->second : nullptr;
}

}  // namespace

code_t TestDocuments::Open(const char16_t* path, void** workbook) {
  // A registered file, else any file at the device path (as the application opens any path).
  std::string native;
  // A registered file wins over a registered book, and a book over a file that merely exists at
  // the device path.
  if (auto file = files_.find(path != nullptr ? path : u""); file != files_.end()) {
    native = file->second;
  } else if (path != nullptr && books_.find(path) == books_.end() &&
             GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
    native = host::NativePath(path);
  }
  if (!native.empty()) {
    // The old workbook is freed while the VFile its port may read is still open.
    if (*workbook != nullptr) book_free(*workbook);
    *workbook = nullptr;
    PathPorts().erase(open_file_);
    delete open_file_;
    open_device_ = testfiles::DeviceName(native);
    open_file_ = new VFile;
    code_t opened = open_file_->SetPath(open_device_.c_str());
    if (opened == kOk) opened = open_file_->Open(1);
    if (opened != kOk) {
      // Nulled so that neither the next Open nor the destructor deletes it again.
      delete open_file_;
      open_file_ = nullptr;
      return opened;
    }
    path_port_ = stream_port{};
    // Points into open_device_, so the path stays valid until the next file open assigns that
    // string.
    path_port_.context = const_cast<char16_t*>(open_device_.c_str());
    PathPorts()[open_file_] = &path_port_;
    engine_env env = env_;
    env.document = stream_port{DocumentRead, nullptr, DocumentSize, nullptr, DocumentQuery, open_file_};
    code_t rc = workbook_file_open(&env, workbook, nullptr, 0, nullptr);
    if (rc == kOk) ++opens;
    return rc;
  }
  auto it = books_.find(path != nullptr ? path : u"");
  if (it == books_.end()) return 0x07370102;  // the file is not there
  // The document open before is closed first, as the application does.
  if (*workbook != nullptr) book_free(*workbook);
  *workbook = nullptr;
  package_doc* doc = nullptr;
  code_t rc = LoadPackage(it->second, env_, &doc);
  if (rc != kOk) return rc;
  *workbook = doc;
  ++opens;
  return kOk;
}

TestDocuments::~TestDocuments() {
  PathPorts().erase(open_file_);
  delete open_file_;
}

code_t HostOpenDocument(void* instance, const char16_t* path, void** workbook) {
  return static_cast<TestDocuments*>(instance)->Open(path, workbook);
}

EditHost::EditHost(const std::string& folder) : folder_(folder) {
  // The journal keeps what an earlier session left, while the swap file starts empty. The swap
  // file must exist before the documents, whose environment holds its port.
  journal_ = std::make_unique<TestFile>(JournalPath(), true);
  swap_ = std::make_unique<TestFile>(folder + "/Tallyset_swap");
  documents_ = std::make_unique<TestDocuments>(MakeEnv(&allocator, swap_.get()));
}

EditHost::~EditHost() = default;

host_callbacks EditHost::Callbacks() {
  host_callbacks h{};
  h.journal = journal_->Port();
  // The session gets the allocator without the hook; the documents' environment goes through it.
  h.allocator = MakeRawAllocator(&allocator);
  h.instance = documents_.get();
  h.app_context = nullptr;
  h.open_document = HostOpenDocument;
  return h;
}

}  // namespace sheet_test
