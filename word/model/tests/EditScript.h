// Seeded random edit scripts over a synthetic document: text typed and deleted (every table
// follows), and edits of one table kind, each in its own change bracket, mirrored on the
// plain models; the expected bytes of every table are kept after every change.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "word/model/tests/SyntheticDocument.h"

namespace word {
namespace testsupport {

enum class Focus { kPoint, kRange, kStrings, kBookmarks };

class EditScript {
 public:
  EditScript(Focus focus, int32_t kind, uint32_t seed);
  // One change on the store and the plain models.  The store's result.
  QRESULT Step(StoreSession* session, SyntheticObjects* objects);
  std::map<uint32_t, std::vector<uint8_t>> Expected() const { return doc.Expected(); }
  uint32_t Total() const { return total_; }
  SyntheticDocument doc;
  // Called inside every change bracket, after the tables changed and before the bracket ends.
  std::function<void()> inside_bracket;

 private:
  QRESULT TextInsert(StoreSession* s, SyntheticObjects* o);
  QRESULT TextDelete(StoreSession* s, SyntheticObjects* o);
  QRESULT PointEdit(StoreSession* s, SyntheticObjects* o);
  QRESULT RangeEdit(StoreSession* s, SyntheticObjects* o);
  QRESULT StringEdit(StoreSession* s, SyntheticObjects* o);
  QRESULT BookmarkEdit(StoreSession* s, SyntheticObjects* o);
  std::string Random(uint32_t n);
  QRESULT Finish(StoreSession* s, QRESULT result);

  Focus focus_;
  int32_t kind_;
  std::mt19937 rng_;
  uint32_t total_ = kSyntheticText;
  uint32_t names_ = 0;
};

// Every table's bytes in the stream copy at the FIB's offsets, by kind.
std::map<uint32_t, std::vector<uint8_t>> StoredTables(StoreSession* session);

}  // namespace testsupport
}  // namespace word
