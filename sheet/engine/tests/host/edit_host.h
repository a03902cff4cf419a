// The application's side of the edit session in the tests: the journal file "Tallyset_journal"
// in a temporary folder (kept across sessions, as after a crash), the open-document callback
// that loads a workbook through the test file layer, and the locked-cell question of paste.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "sheet/engine/edit_session.h"
#include "sheet/engine/tests/host/test_host.h"
#include "sheet/engine/tests/host/xlsx_test_layer.h"

class VFile;

namespace sheet_test {

// Documents by path: each open loads the path's book afresh.
class TestDocuments {
 public:
  explicit TestDocuments(const sheet::engine_env& env) : env_(env) {}
  ~TestDocuments();
  TestDocuments(const TestDocuments&) = delete;
  TestDocuments& operator=(const TestDocuments&) = delete;
  void Add(const std::u16string& path, const DumpBook& book) { books_[path] = book; }
  // An .xls file at a native path, opened through the file layer's workbook_file_open.
  void AddFile(const std::u16string& path, const std::string& native) { files_[path] = native; }
  sheet::code_t Open(const char16_t* path, void** workbook);
  int opens = 0;

 private:
  sheet::engine_env env_;
  std::map<std::u16string, DumpBook> books_;
  std::map<std::u16string, std::string> files_;
  VFile* open_file_ = nullptr;  // the document file kept open for reading, as the application keeps it
  std::u16string open_device_;
  sheet::stream_port path_port_{};
};

// HostOpenDocument of the tests: the instance word is the TestDocuments.
sheet::code_t HostOpenDocument(void* instance, const char16_t* path, void** workbook);

// A session's host: the journal file in the folder, the allocator, the documents.
class EditHost {
 public:
  explicit EditHost(const std::string& folder);
  ~EditHost();
  sheet::host_callbacks Callbacks();
  TestDocuments& documents() { return *documents_; }
  TestFile& journal_file() { return *journal_; }
  TestFile& swap_file() { return *swap_; }
  std::string JournalPath() const { return folder_ + "/Tallyset_journal"; }

  TestAllocator allocator;

 private:
  std::string folder_;
  std::unique_ptr<TestFile> journal_;
  std::unique_ptr<TestFile> swap_;
  std::unique_ptr<TestDocuments> documents_;
};

}  // namespace sheet_test
