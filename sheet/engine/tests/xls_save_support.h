// Saving an edited .xls model the way the tests need it: every worksheet's cells written back
// into the stored stream, and the stream written into a copy of the original file, for the
// independent readers (python3-xlrd, python3-olefile, LibreOffice) to read.
#pragma once

#include <string>

#include "sheet/engine/edit_session.h"
#include "sheet/engine/tests/host/edit_host.h"
#include "sheet/engine/xls_book.h"

namespace sheet_test {

// An edit session over an .xls file opened as the application opens it (through the journal's
// open record and workbook_file_open).
struct XlsFileSession {
  EditHost host;
  sheet::edit_session* s = nullptr;
  sheet::code_t open_rc = 0;
  XlsFileSession(const std::string& folder, const std::string& file);
  ~XlsFileSession();
  XlsFileSession(const XlsFileSession&) = delete;
  XlsFileSession& operator=(const XlsFileSession&) = delete;
  sheet::biff_book* Book() { return sheet::biff_book_of(s->workbook); }
};

// biff_write_sheet_cells over every worksheet of the workbook.
sheet::code_t SaveAllCells(sheet::biff_book* b);
// The stored stream as it reads now.
std::string StoredStream(sheet::biff_book* b);
// Copies source to target and puts stream in place of its workbook stream.
bool WriteWorkbookCopy(const std::string& source, const std::string& target, const std::string& stream);
// Runs a script of tests/data with /usr/bin/python3 and the arguments (each quoted); the
// output, or "failed:" and the output when it exits with an error.
std::string RunDataScript(const std::string& script, const std::string& args);
// A 64-bit FNV-1a digest of the bytes with their count, as "count:hex".
std::string Digest64(const std::string& bytes);
// Quotes a path for the shell.
std::string ShellQuote(const std::string& text);

}  // namespace sheet_test
