// Helpers of the journal tests: a journal over a memory store, records built from plain values,
// and a field-by-field description of a record for comparing one written with one read back.
#pragma once

#include <string>
#include <vector>

#include "sheet/engine/journal.h"
#include "sheet/engine/tests/host/test_host.h"

namespace sheet_test {

class JournalHost {
 public:
  JournalHost();
  ~JournalHost();
  JournalHost(const JournalHost&) = delete;
  JournalHost& operator=(const JournalHost&) = delete;

  sheet::journal* j() { return journal_; }
  // Reopens the journal over the store (what a new process sees).
  void Reopen();
  // The store's bytes as UTF-16 text.
  std::u16string Text() const;
  void SetText(const std::u16string& text);
  // Appends a line as the writer writes it; false when the write failed.
  bool Append(const sheet::journal_record& r);

  // Bytes held beyond the journal object and its page.
  size_t Live() const { return allocator.used - base_; }

  TestAllocator allocator;
  MemoryStore store;
  sheet::host_callbacks host{};

 private:
  sheet::journal* journal_ = nullptr;
  size_t base_ = 0;
};

// Texts of a record's fields, in order, one per entry ("kind=4", "sheet=S1", ...).
std::vector<std::string> DescribeRecord(const sheet::journal_record& r);

// A record of each kind with texts that need escaping; the record's texts are owned by the
// journal's allocator and released with journal_record_free.
sheet::journal_record SampleRecord(sheet::journal* j, uint32_t kind, int variant);

std::string Utf8(const std::u16string& s);

}  // namespace sheet_test
