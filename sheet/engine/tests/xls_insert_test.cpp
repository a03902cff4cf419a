// Sheets inserted into an .xls workbook: through the journal (before a sheet, at the end), the
// stored stream written into a copy of the file, read by python3-olefile, python3-xlrd and
// gnumeric's ssconvert; the stored active tab; refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/tests/Corpus.h"
#include "sheet/engine/edit_session.h"
#include "sheet/engine/record_port.h"
#include "sheet/engine/tests/host/edit_host.h"
#include "sheet/engine/tests/xls_save_support.h"
#include "sheet/engine/tests/xls_support.h"
#include "sheet/engine/wide_string.h"
#include "sheet/engine/workbook.h"
#include "sheet/engine/xls_book.h"

namespace sheet_test {
namespace {

using namespace sheet;
using sheet::kOk;

struct Session : XlsFileSession {
  using XlsFileSession::XlsFileSession;
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < book_sheet_count(s->workbook); ++i)
      out.push_back(Utf8(static_cast<biff_sheet*>(book_sheet_at(s->workbook, i))->name));
    return out;
  }
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// xls_sheets.py's lines for the workbook's worksheets and chart sheets.
std::vector<std::string> SheetLines(const std::string& path) { return Lines(RunDataScript("xls_sheets.py", ShellQuote(path))); }

// Corpus workbooks without formulas the engine holds back (an empty calculation list).
const char* const kBooks[] = {"44010-SingleChart.xls", "19599-2.xls", "12843-2.xls"};

TEST(XlsInsertSheet, SheetsInsertedThroughTheJournalReadInOlefileXlrdAndGnumeric) {
  std::filesystem::path corpus = testcorpus::CorpusRoot() / "spreadsheet";
  if (!std::filesystem::exists(corpus)) GTEST_SKIP() << "the corpus is not here";
  for (const char* name : kBooks) {
    SCOPED_TRACE(name);
    std::string source = (corpus / name).string();
    TempDir dir;
    Session o(dir.path(), source);
    ASSERT_EQ(o.open_rc, kOk);
    std::vector<std::string> before = SheetLines(source);
    std::vector<std::string> names = o.Names();
    uint32_t count = uint32_t(names.size());
    // One before the first sheet, one at the end, one before the (old) last sheet.
    ASSERT_EQ(cmd_insert_sheet(o.s, 0, nullptr), kOk);
    ASSERT_EQ(cmd_insert_sheet(o.s, count + 1, nullptr), kOk);
    ASSERT_EQ(cmd_insert_sheet(o.s, count, nullptr), kOk);
    std::vector<std::string> now = o.Names();
    ASSERT_EQ(now.size(), count + 3);
    // The active sheet is the last one inserted.
    EXPECT_EQ(sheet_index(book_active_sheet(o.s->workbook)), int32_t(count));
    std::string copy = dir.File("inserted.xls");
    ASSERT_TRUE(WriteWorkbookCopy(source, copy, StoredStream(o.Book())));
    // The old sheets read as before, in their places; the new ones are empty worksheets.
    std::vector<std::string> expect;
    std::vector<std::string> empty_sheet;
    for (const std::string& n : {now[0], now[count], now[count + 2]})
      empty_sheet.push_back("boundsheet " + n + " visibility 0 type 0 substream 0x10 records 8");
    std::vector<std::string> old_bounds, old_sheets;
    for (const std::string& line : before) (line.rfind("boundsheet", 0) == 0 ? old_bounds : old_sheets).push_back(line);
    expect.push_back(empty_sheet[0]);
    for (uint32_t i = 0; i < old_bounds.size(); ++i) {
      if (i + 1 == old_bounds.size()) expect.push_back(empty_sheet[1]);
      expect.push_back(old_bounds[i]);
    }
    expect.push_back(empty_sheet[2]);
    std::vector<std::string> sheets;
    sheets.push_back("sheet " + now[0] + " visibility 0 rows 0 cols 0");
    std::map<std::string, std::string> by_name;
    for (const std::string& line : old_sheets) {
      std::string n = line.substr(6, line.find(" visibility") - 6);
      by_name[n] = line;
    }
    for (uint32_t i = 1; i < now.size(); ++i) {
      biff_sheet* s = static_cast<biff_sheet*>(book_sheet_at(o.s->workbook, i));
      if (s->type != 0) continue;
      sheets.push_back(by_name.count(now[i]) ? by_name[now[i]] : "sheet " + now[i] + " visibility 0 rows 0 cols 0");
    }
    expect.insert(expect.end(), sheets.begin(), sheets.end());
    EXPECT_EQ(SheetLines(copy), expect);
    // Gnumeric reads the same sheet names.
    std::string listed = RunDataScript("gnumeric_sheets.py", ShellQuote(copy) + " " + ShellQuote(dir.path()));
    std::string want;
    for (const std::string& n : now) want += n + "\n";
    EXPECT_EQ(listed, want);
  }
}

TEST(XlsInsertSheet, TheStoredActiveTabFollowsTheSheetItNamedAndRefusalsChangeNothing) {
  XlsGlobals g(std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/small.xls", nullptr, true);
  ASSERT_EQ(g.rc, kOk);
  biff_book* b = g.book;
  ASSERT_GE(b->sheets.count, 1u);
  biff_sheet* first = *static_cast<biff_sheet**>(chunk_array_at(&b->sheets, 0));
  ASSERT_EQ(biff_book_set_active_sheet(b, first), kOk);
  uint32_t size = b->stream->size(b->stream->context);
  biff_sheet* made = nullptr;
  ASSERT_EQ(biff_book_insert_sheet(b, first, 0, nullptr, &made), kOk);
  EXPECT_EQ(biff_book_active_sheet(b), first);  // the stored tab moved on by one
  EXPECT_EQ(biff_sheet_index(made), 0);
  EXPECT_EQ(biff_sheet_index(first), 1);
  // The new sheet's BOUNDSHEET points at its BOF, the old sheet's at its moved BOF.
  for (biff_sheet* s : {made, first}) {
    uint32_t position = 0;
    biff_stream_set_plain(b->stream, 1);
    ASSERT_EQ(strm_read_u32_at(b->stream, s->boundsheet_offset + 4, &position), kOk);
    biff_stream_set_plain(b->stream, 0);
    EXPECT_EQ(position, s->bof_offset);
    uint16_t id = 0, length = 0;
    ASSERT_EQ(biff_read_record_header(b->stream, s->bof_offset, &id, &length), kOk);
    EXPECT_EQ(id, kRecBof);
  }
  EXPECT_EQ(b->stream->size(b->stream->context), size + 117 + 12 + wstr_len(made->name));
  // A name the locale gives, a chart sheet's prefix, and refusals.
  calc_locale locale{};
  locale.sheet_prefix = u"Blatt";
  locale.chart_prefix = u"Diagramm";
  ASSERT_EQ(biff_book_insert_sheet(b, nullptr, 0, &locale, &made), kOk);
  EXPECT_EQ(std::u16string(made->name), u"Blatt1");
  ASSERT_EQ(biff_book_insert_sheet(b, nullptr, 2, &locale, &made), kOk);
  EXPECT_EQ(std::u16string(made->name), u"Diagramm1");
  EXPECT_EQ(made->bof.type, 0x20);
  uint32_t sheets = b->sheets.count;
  EXPECT_EQ(biff_book_insert_sheet(b, nullptr, 6, nullptr, &made), kErrInvalidParameter);
  calc_list_entry e{nullptr, 0, 0};
  ASSERT_EQ(chunk_array_push(&b->calc_list, &e), kOk);
  EXPECT_EQ(biff_book_insert_sheet(b, nullptr, 0, nullptr, &made), kSheetErrCalcList);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(b->sheets.count, sheets);
}

}  // namespace
}  // namespace sheet_test
