/*
 * Opens an .xls file in an edit session, then carries the edited stream back out to a file that
 * other readers can check. A test builds the session, edits the model, has the cells written into
 * the book's stored stream, reads that stream as bytes and puts them into a copy of the source
 * workbook. The cells must be written back before the stream is read, or the copy lacks the edits.
 * The remaining helpers run the Python readers and digest bytes for comparison.
 */
#include "sheet/engine/tests/xls_save_support.h"

#include <cstdio>
#include <filesystem>

#include "common/VFile.h"
#include "common/tests/OleTestSupport.h"
#include "common/tests/TestFiles.h"
#include "sheet/engine/compound_storage.h"
#include "sheet/engine/record_port.h"
#include "sheet/engine/workbook.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/formats/biff_save.h"

namespace sheet_test {

using namespace sheet;
using sheet::kOk;

namespace {


const char16_t kDocumentPath[] = u"/My Documents/book.xls";

}  // namespace

XlsFileSession::XlsFileSession(const std::string& folder, const std::string& file) : host(folder) {
  host.documents().AddFile(kDocumentPath, file);
  host_callbacks cb = host.Callbacks();
  // Callers check open_rc before using the workbook; a session that could not be opened gives
  // kErrUnknown.
  if (journal_session_open(&cb, &s) == kOk) open_rc = cmd_open_file(s, kDocumentPath, u"stamp 1");
  else open_rc = kErrUnknown;
}

XlsFileSession::~XlsFileSession() {
  if (s != nullptr) {
    // The workbook is reached through the session, so it goes first; host, being a member,
    // outlives both.
    if (s->workbook != nullptr) book_free(s->workbook);
    journal_session_close(s);
  }
}

code_t SaveAllCells(biff_book* b) { return biff_save_cells(b); }

std::string StoredStream(biff_book* b) {
  uint32_t size = b->stream->size(b->stream->context);
  std::string out(size, '\0');
  code_t error = kOk;
  uint32_t got = b->stream->read(b->stream->context, out.data(), size, 0, &error);
  // A short read shortens the result instead of leaving zero bytes at its end.
  out.resize(got);
  return out;
}

bool WriteWorkbookCopy(const std::string& source, const std::string& target, const std::string& stream) {
  std::error_code ec;
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return false;
  // The corpus files are read-only; the copy is written.
  std::filesystem::permissions(target, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add, ec);
  TestAllocator allocator;
  host_allocator a = MakeRawAllocator(&allocator);
  VFile* file = new VFile;
  std::u16string device = testfiles::DeviceName(target);
  file->SetPath(device.c_str());
  if (file->Open(2) != kOk) {
    delete file;
    return false;
  }
  cfb_desc desc{file, a, 0, 1};
  cfb* c = nullptr;
  cfb_list* root = nullptr;
  if (cfb_open(&desc, &c, &root) != kOk) return false;
  bool ok = true;
  // Only the first spelling found is deleted, and finding none is no failure; the new stream is
  // named "Workbook" in each case.
  for (const char16_t* name : {u"Workbook", u"WORKBOOK", u"workbook"}) {
    cfb_entry e{};
    if (cfb_find_entry(root, name, &e) == kOk) {
      ok = cfb_delete_stream(root, name) == kOk;
      break;
    }
  }
  cfb_stream* s = nullptr;
  ok = ok && cfb_create_stream(root, u"Workbook", &s) == kOk;
  code_t error = kOk;
  if (ok) ok = cfb_stream_write(s, stream.data(), uint32_t(stream.size()), 0, &error) == stream.size();
  // Closed even after a failed write, and a failed close also fails the copy.
  if (s != nullptr) ok = cfb_stream_close(s) == kOk && ok;
  cfb_list_free(root);
  cfb_close(c);
  return ok;
}

std::string ShellQuote(const std::string& text) { return OleShellQuote(text); }

std::string RunDataScript(const std::string& script, const std::string& args) {
  std::string path = std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/" + script;
  std::string out;
  bool ok = OleRunCommand("/usr/bin/python3 -W ignore " + ShellQuote(path) + " " + args + " 2>&1", &out);
  return ok ? out : "failed:" + out;
}

std::string Digest64(const std::string& bytes) {
  uint64_t h = 0xcbf29ce484222325ull;
  // XOR comes before the multiplication, so empty input gives "0:cbf29ce484222325".
  for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
  char text[40];
  std::snprintf(text, sizeof text, "%zu:%016llx", bytes.size(), static_cast<unsigned long long>(h));
  return text;
}

}  // namespace sheet_test
