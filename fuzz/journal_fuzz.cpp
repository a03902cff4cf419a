// The journal reader: any bytes as a journal file; every line parses or is refused with a code,
// the walks end, and a line that parses writes back to a line that parses to the same record.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <string>

#include "sheet/engine/journal.h"
#include "sheet/engine/tests/journal_support.h"

using namespace sheet;
using namespace sheet_test;

namespace {

// Whether the writer can spell the record so that it reads back the same: a format_cells sheet
// name must be one a sheet can have.
bool Writable(const journal_record& r) {
  if (r.kind != kJournalFormatCells) return true;
  return sheet_name_check(r.u.format.sheet, -1) == kOk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  JournalHost in;
  in.store.bytes.assign(reinterpret_cast<const char*>(data), size & ~size_t(1));
  in.Reopen();
  journal* j = in.j();
  uint32_t end = journal_end(j);
  for (uint32_t at = 0; at < end;) {
    journal_record r;
    uint32_t stop = 0;
    if (journal_parse_record(j, at, &r, &stop) == kOk) {
      if (stop <= at) std::abort();
      if (Writable(r)) {
        JournalHost out;
        if (!out.Append(r)) std::abort();
        journal_record back;
        if (journal_parse_record(out.j(), 0, &back, nullptr) != kOk) std::abort();
        std::vector<std::string> a = DescribeRecord(r), b = DescribeRecord(back);
        if (a != b) {
          for (size_t k = 0; k < a.size() || k < b.size(); ++k)
            std::fprintf(stderr, "%s | %s\n", k < a.size() ? a[k].c_str() : "-", k < b.size() ? b[k].c_str() : "-");
          std::abort();
        }
        journal_record_free(out.j(), &back);
      }
      journal_record_free(j, &r);
    }
    int undo, redo;
    int32_t count;
    journal_read_head(j, at, &undo, &redo, &count);
    if (journal_next_line(j, &at) != kOk) break;
  }
  uint32_t found = 0, live = 0, redo = 0;
  journal_find_undo(j, end & ~1u, &found);
  journal_find_redo(j, 0, &live, &redo);
  if (in.Live() != 0) std::abort();
  return 0;
}
