#include "sheet/engine/tests/host/edit_host.h"

#include "sheet/engine/cell_edit.h"
#include "sheet/engine/workbook.h"

namespace sheet {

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

code_t TestDocuments::Open(const char16_t* path, void** workbook) {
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

code_t HostOpenDocument(void* instance, const char16_t* path, void** workbook) {
  return static_cast<TestDocuments*>(instance)->Open(path, workbook);
}

EditHost::EditHost(const std::string& folder) : folder_(folder) {
  journal_ = std::make_unique<TestFile>(JournalPath(), true);
  swap_ = std::make_unique<TestFile>(folder + "/Tallyset_swap");
  documents_ = std::make_unique<TestDocuments>(MakeEnv(&allocator, swap_.get()));
}

EditHost::~EditHost() = default;

host_callbacks EditHost::Callbacks() {
  host_callbacks h{};
  h.journal = journal_->Port();
  h.allocator = MakeRawAllocator(&allocator);
  h.instance = documents_.get();
  h.app_context = nullptr;
  h.open_document = HostOpenDocument;
  return h;
}

}  // namespace sheet_test
