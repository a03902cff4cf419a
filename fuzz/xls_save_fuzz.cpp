// An .xls workbook whose "Workbook" stream is the input, in a compound file of its own: opened
// as the application opens it, a cell edited, saved into a new file and that file opened
// again. Every step must end with a result code, and a save that succeeds must give a file
// that opens.
#include <unistd.h>

#include <cstdint>
#include <string>

#include "common/VFile.h"
#include "host/files/Files.h"
#include "sheet/engine/cell_edit.h"
#include "sheet/engine/compound_storage.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/xls_path_port.h"
#include "sheet/engine/workbook.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formats/biff_save.h"
#include "sheet/formats/workbook_open.h"

using namespace sheet;

namespace {

std::u16string Device(const std::string& native) { return host::DevicePath(native); }

bool WriteBook(const std::u16string& path, const uint8_t* data, uint32_t size, const host_allocator& a) {
  VFile* file = new VFile;
  if (file->SetPath(path.c_str()) != sheet::kOk || file->Create() != sheet::kOk || file->Open(2) != sheet::kOk) {
    delete file;
    return false;
  }
  cfb_desc desc{file, a, 1, 1};
  cfb* c = nullptr;
  cfb_list* root = nullptr;
  if (cfb_open(&desc, &c, &root) != sheet::kOk) return false;
  cfb_stream* s = nullptr;
  bool ok = cfb_create_stream(root, u"Workbook", &s) == sheet::kOk;
  code_t error = sheet::kOk;
  if (ok && size != 0) ok = cfb_stream_write(s, data, size, 0, &error) == size;
  if (s != nullptr) ok = cfb_stream_close(s) == sheet::kOk && ok;
  cfb_list_free(root);
  return cfb_close(c) == sheet::kOk && ok;
}

code_t Open(const std::u16string& path, sheet_test::TestAllocator* allocator, sheet_test::TestFile* swap,
            void** book) {
  engine_env env = sheet_test::MakeEnv(allocator, swap);
  sheet_test::PathPort document(path, true);
  env.document = document.port;
  return workbook_file_open(&env, book, nullptr, 0, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static const std::string folder = [] {
    char pattern[] = "/tmp/xls_save_fuzz_XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  const std::u16string source = Device(folder + "/in.xls"), target = Device(folder + "/out.xls");
  sheet_test::TestAllocator allocator;
  allocator.cap = 256u << 20;
  if (!WriteBook(source, data, uint32_t(size), sheet_test::MakeRawAllocator(&allocator))) return 0;
  sheet_test::TestFile swap(folder + "/swap");
  void* book = nullptr;
  if (Open(source, &allocator, &swap, &book) != sheet::kOk) return 0;
  if (book_sheet_count(book) != 0) {
    biff_sheet* s = biff_sheet_of(book_sheet_at(book, 0));
    if (s != nullptr) {
      calc_operand op{};
      operand_init_number(&op, 12.5);
      cell_change_request req{};
      req.content_flags = kChangeContent;
      req.operand = &op;
      biff_sheet_set_cell_value(s, 1, 1, &req, nullptr);
    }
  }
  sheet_test::PathPort port(target, false);
  code_t saved = biff_process_workbook(book, &port.port);
  book_free(book);
  if (saved != sheet::kOk) return 0;
  void* again = nullptr;
  sheet_test::TestFile swap2(folder + "/swap2");
  // What a save wrote, the reader opens.
  if (Open(target, &allocator, &swap2, &again) != sheet::kOk) __builtin_trap();
  book_free(again);
  return 0;
}
