// A level cache (kind 95) of a store session over paragraphs ending at given positions, for
// tests and benchmarks.
#pragma once

#include <memory>
#include <vector>

#include "word/model/DLvc.h"
#include "word/model/tests/PlainTables.h"
#include "word/model/tests/StoreSession.h"

namespace word {
namespace testsupport {

struct Paragraph {
  uint32_t end;
  DLvcElement element;
};

// A kind-95 cache over paragraphs ending at the given positions; loaded holds the load's
// result.
struct LvcTable {
  TempFolder folder{"lvc"};
  TestFib fib;
  std::unique_ptr<StoreSession> session;
  DLvc lvc;
  QRESULT loaded = kOk;
  explicit LvcTable(const std::vector<Paragraph>& paragraphs) {
    std::vector<uint8_t> table;
    plain::PutWord(&table, 0);
    for (const Paragraph& p : paragraphs) plain::PutWord(&table, p.end);
    for (const Paragraph& p : paragraphs) {
      table.push_back(p.element.level);
      table.push_back(p.element.flags);
      plain::PutWord(&table, p.element.list_id);
      plain::PutHalf(&table, p.element.list_value);
    }
    fib.lengths[0] = paragraphs.back().end - 2;
    fib.fc[95] = 0;
    fib.lcb[95] = static_cast<uint32_t>(table.size());
    session.reset(new StoreSession(folder.path(), fib, table));
    loaded = lvc.Load(&session->context, 95);
    session->SetObjects({&lvc});
  }
};

}  // namespace testsupport
}  // namespace word
