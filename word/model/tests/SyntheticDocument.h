// A made-up table stream holding tables of every family (point and range plexes of several
// element sizes, the four string tables and the bookmarks) with gaps between them, the FIB
// that describes it, and the plain models of all its tables.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "word/model/DBkmk.h"
#include "word/model/DPointPlex.h"
#include "word/model/DRangePlex.h"
#include "word/model/DSttbf.h"
#include "word/model/tests/PlainTables.h"
#include "word/model/tests/StoreSession.h"

namespace word {
namespace testsupport {

constexpr uint32_t kSyntheticText = 4000;

struct SyntheticDocument {
  TestFib fib;
  std::vector<uint8_t> table;
  std::map<int32_t, plain::PointTable> points;
  std::map<int32_t, plain::RangeTable> ranges;
  std::map<uint32_t, plain::StringTable> strings;  // 15, 37, 91
  plain::Bookmarks bookmarks;

  explicit SyntheticDocument(uint32_t seed);
  // Expected bytes of every table by kind.
  std::map<uint32_t, std::vector<uint8_t>> Expected() const;
  static const std::vector<int32_t>& PointKinds();
  static const std::vector<int32_t>& RangeKinds();
};

// The store objects of a synthetic document, loaded in a session.
struct SyntheticObjects {
  std::map<int32_t, std::unique_ptr<DPointPlex>> points;
  std::map<int32_t, std::unique_ptr<DRangePlex>> ranges;
  std::unique_ptr<DSttbfffn> fonts;
  std::unique_ptr<DSttbfAtnbkmk> annotation_names;
  std::unique_ptr<DSttbf> list_names;
  std::unique_ptr<DBkmkMgr> bookmarks;

  QRESULT Load(StoreSession* session);
  DSttbf* Strings(uint32_t kind);
  QRESULT InsertText(uint32_t position, uint32_t count);
  QRESULT DeleteText(uint32_t first, uint32_t last);
};

// Serialised FFN record of a font name (TrueType, weight 400).
std::string FontRecord(const std::u16string& name);

}  // namespace testsupport
}  // namespace word
