// The journal over an .xls workbook: edits applied to the .xls model, journalled, and replayed
// when the same workbook is opened again (HostOpenDocument opens it through workbook_file_open).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "common/tests/TestFiles.h"
#include "sheet/engine/edit_session.h"
#include "sheet/engine/tests/host/edit_host.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/xls_support.h"
#include "sheet/engine/workbook.h"
#include "sheet/engine/xls_book.h"
#include "sheet/formula/typed_input.h"

namespace sheet_test {
namespace {

using namespace sheet;
using sheet::kOk;

const char16_t kXlsPath[] = u"/My Documents/small.xls";

struct XlsSession {
  EditHost host;
  edit_session* s = nullptr;
  code_t open_rc = 0;
  XlsSession(const std::string& folder, const std::string& file, const char16_t* path = kXlsPath) : host(folder) {
    host.documents().AddFile(path, file);
    host_callbacks cb = host.Callbacks();
    EXPECT_EQ(journal_session_open(&cb, &s), kOk);
    open_rc = cmd_open_file(s, path, u"stamp 1");
  }
  ~XlsSession() {
    if (s != nullptr) {
      if (s->workbook != nullptr) book_free(s->workbook);
      journal_session_close(s);
    }
  }
  code_t Edit(uint32_t col, uint32_t row, const char16_t* text) {
    void* sheet = book_sheet_at(s->workbook, 0);
    book_set_active_sheet(s->workbook, sheet);
    sheet_set_selection(sheet, col, row, col, row);
    parse_report report{};
    return cmd_edit_cell(s, text, uint32_t(std::char_traits<char16_t>::length(text)), &report);
  }
  // The cells of the first sheet as "A1=shown" lines.
  std::string State() {
    void* sheet = book_sheet_at(s->workbook, 0);
    std::string out;
    cell_list* cells = sheet_cells(sheet);
    for (uint32_t i = 0; i < cell_list_count(cells); ++i) {
      cell_handle h = nullptr;
      if (cell_list_get(&h, cells, i) == nullptr) continue;
      wchar* shown = operand_to_text(&h->content, nullptr);
      out += std::string(1, char('A' + h->col)) + std::to_string(h->row + 1) + "=" + Utf8(shown) + "\n";
      std::free(shown);
      cell_handle_release(&h);
    }
    return out;
  }
};

// small.xls copied into the folder.
std::string CopySmallXls(const TempDir& dir) {
  std::string file = dir.File("small.xls");
  std::filesystem::copy_file(std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/small.xls", file);
  return file;
}

TEST(XlsJournal, EditsOnAnXlsWorkbookReplayAfterReopening) {
  TempDir dir;
  std::string file = CopySmallXls(dir);
  std::string state;
  {
    XlsSession a(dir.path(), file);
    ASSERT_EQ(a.open_rc, kOk);
    ASSERT_TRUE(book_is_biff(a.s->workbook));
    std::string before = a.State();
    EXPECT_NE(before.find("B2=12.5"), std::string::npos) << before;
    ASSERT_EQ(a.Edit(3, 1, u"=B2*2"), kOk);
    ASSERT_EQ(a.Edit(3, 4, u"seven"), kOk);
    ASSERT_EQ(a.Edit(1, 1, u"20"), kOk);  // D2 follows its input
    state = a.State();
    EXPECT_NE(state.find("D2=40"), std::string::npos) << state;
    EXPECT_NE(state.find("D5=seven"), std::string::npos) << state;
  }
  // Opened again (as after a crash): the journal's edits are applied to the stored workbook.
  XlsSession b(dir.path(), file);
  ASSERT_EQ(b.open_rc, kOk);
  EXPECT_EQ(b.State(), state);
  ASSERT_EQ(cmd_undo(b.s), kOk);
  EXPECT_NE(b.State().find("D2=25"), std::string::npos) << b.State();
}

// Structural kinds journalled on an .xls workbook: rows inserted, a column deleted, a sheet
// deleted; the reopened workbook replays them, and undo takes back what it can.
TEST(XlsJournal, StructuralEditsReplayAfterReopening) {
  TempDir dir;
  std::string file = CopySmallXls(dir);
  std::string state;
  {
    XlsSession a(dir.path(), file);
    ASSERT_EQ(a.open_rc, kOk);
    void* figures = book_sheet_at(a.s->workbook, 0);
    ASSERT_EQ(a.Edit(3, 5, u"=B2*2"), kOk);  // D6 = 25
    ASSERT_EQ(cmd_insert_cells(a.s, figures, 2, -1, 2), kOk);   // rows 3 and 4 in front of B3
    ASSERT_EQ(cmd_delete_cells(a.s, figures, -1, 0, 1), kOk);   // column A
    ASSERT_EQ(cmd_delete_sheet(a.s, book_sheet_at(a.s->workbook, 1)), kOk);
    state = a.State();
    EXPECT_NE(state.find("C8=25"), std::string::npos) << state;  // D6 is C8 now, reading A2
    EXPECT_NE(state.find("A2=12.5"), std::string::npos) << state;
    EXPECT_EQ(book_sheet_count(a.s->workbook), 1u);
  }
  XlsSession b(dir.path(), file);
  ASSERT_EQ(b.open_rc, kOk);
  EXPECT_EQ(b.State(), state);
  EXPECT_EQ(book_sheet_count(b.s->workbook), 1u);
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A workbook deleted by another program while it is open (before any edit, or after some),
// edits going on after that, the process killed: the next start opens the same path and gets
// every edit back, on the document put back under its name, or (its folder gone too) on the
// kept base itself; and it goes on.
TEST(XlsJournal, ADocumentDeletedWhileOpenComesBackWithItsEditsAtTheNextStart) {
  for (int c = 0; c < 4; ++c) {
    bool folder_gone = c & 1, before_edits = c & 2;
    SCOPED_TRACE(std::string(folder_gone ? "folder gone" : "file gone") + (before_edits ? " before the edits" : ""));
    TempDir data;
    TempDir docs;
    std::filesystem::create_directory(docs.File("in"));
    std::string file = docs.File("in/book.xls");
    std::filesystem::copy_file(std::string(QRN_SOURCE_DIR) + "/sheet/engine/tests/data/small.xls", file);
    std::u16string path = testfiles::DeviceName(file);
    std::string shown = data.File("shown");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      XlsSession a(data.path(), file, path.c_str());
      std::error_code ignored;
      auto remove = [&] {
        if (folder_gone) std::filesystem::remove_all(docs.File("in"), ignored);
        else std::filesystem::remove(file, ignored);
      };
      if (before_edits) remove();
      bool ok = a.open_rc == kOk && a.Edit(3, 1, u"=B2*2") == kOk && a.Edit(3, 4, u"seven") == kOk;
      if (!before_edits) remove();
      ok = ok && a.Edit(1, 1, u"20") == kOk && a.Edit(0, 7, u"after") == kOk;
      std::ofstream(shown) << (ok ? a.State() : "failed");
      if (write(ready[1], "k", 1) != 1) _exit(1);
      for (;;) pause();  // killed here
    }
    // Killed once the child has shown its last edit (or has ended: the pipe then reads nothing).
    close(ready[1]);
    char byte = 0;
    ssize_t got = read(ready[0], &byte, 1);
    close(ready[0]);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(got, 1);
    std::string want = ReadAll(shown);
    ASSERT_NE(want, "");
    ASSERT_NE(want, "failed");
    EXPECT_NE(want.find("D2=40"), std::string::npos) << want;
    ASSERT_FALSE(std::filesystem::exists(file));

    // The next start: a new session over the same journal opens the document's path.
    {
      XlsSession b(data.path(), file, path.c_str());
      ASSERT_EQ(b.open_rc, kOk);
      EXPECT_EQ(b.State(), want);
      EXPECT_EQ(std::filesystem::exists(file), !folder_gone);
      ASSERT_EQ(cmd_undo(b.s), kOk);  // the last edit, made after the deletion
      EXPECT_EQ(b.State().find("A8=after"), std::string::npos);
      ASSERT_EQ(cmd_redo(b.s), kOk);
      ASSERT_EQ(b.Edit(4, 8, u"next"), kOk);
      want = b.State();
    }
    // And the start after that still has them all.
    XlsSession c(data.path(), file, path.c_str());
    ASSERT_EQ(c.open_rc, kOk);
    EXPECT_EQ(c.State(), want);
  }
}

}  // namespace
}  // namespace sheet_test
