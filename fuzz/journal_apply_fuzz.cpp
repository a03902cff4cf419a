// Journal records replayed into a workbook: any bytes as journal lines, and every line that
// parses (open_file records aside) applied to a small package workbook through the edit session,
// whatever sheets, cells and ranges it names. Each record applies or is refused with a code; no
// crash, no hang, and the session and the workbook end without leaks.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "sheet/engine/edit_session.h"
#include "sheet/engine/journal.h"
#include "sheet/engine/tests/host/edit_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"
#include "sheet/engine/tests/journal_support.h"
#include "sheet/engine/workbook.h"

using namespace sheet;
using namespace sheet_test;

namespace {

const char16_t kPath[] = u"/My Documents/book.xlsx";

// Two sheets: numbers, shared-string texts and formulas on the first, a number on the second.
DumpBook Book() {
  DumpBook book = PlainBook({"Sheet1", "Other"});
  DumpSheet& s = book.sheets[0];
  for (uint32_t r = 0; r < 4; ++r) {
    s.cells.push_back(NumberCell(0, r, double(r + 1)));
    DumpCell t;
    t.col = 1;
    t.row = r;
    t.value = DumpValue{'s', 0, "text " + std::to_string(r)};
    s.cells.push_back(t);
    DumpCell f;
    f.col = 2;
    f.row = r;
    f.has_formula = true;
    f.formula = "A" + std::to_string(r + 1) + "*2+Other!A1";
    f.value = DumpValue{'n', double(2 * (r + 1) + 5), ""};
    s.cells.push_back(f);
  }
  book.sheets[1].cells.push_back(NumberCell(0, 0, 5));
  return book;
}

const std::string& Folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/journal-apply-fuzz-XXXXXX";
    const char* made = mkdtemp(name);
    return std::string(made != nullptr ? made : "/tmp");
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  JournalHost in;
  in.store.bytes.assign(reinterpret_cast<const char*>(data), size & ~size_t(1));
  in.Reopen();
  journal* j = in.j();
  EditHost host(Folder());
  host.documents().Add(kPath, Book());
  host_callbacks cb = host.Callbacks();
  edit_session* s = nullptr;
  if (journal_session_open(&cb, &s) != kOk) std::abort();
  if (cmd_open_file(s, kPath, u"stamp 1") != kOk || s->workbook == nullptr) std::abort();
  uint32_t end = journal_end(j);
  int applied = 0;
  for (uint32_t at = 0; at < end && applied < 64;) {
    journal_record r;
    uint32_t stop = 0;
    if (journal_parse_record(j, at, &r, &stop) == kOk) {
      if (r.kind != kJournalOpenFile && s->workbook != nullptr) {
        parse_report report{};
        journal_apply_record(s, &r, &report, nullptr);
        ++applied;
      }
      journal_record_free(j, &r);
    }
    if (journal_next_line(j, &at) != kOk) break;
  }
  if (s->workbook != nullptr) book_free(s->workbook);
  s->workbook = nullptr;
  journal_session_close(s);
  return 0;
}
