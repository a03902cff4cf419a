// A level cache (kind 95) of a store session over paragraphs ending at given positions, loaded
// under the test's checks.
#pragma once

#include "word/model/tests/LvcTable.h"

namespace word {
namespace testsupport {

struct LvcFixture : LvcTable {
  explicit LvcFixture(const std::vector<Paragraph>& paragraphs) : LvcTable(paragraphs) {
    EXPECT_EQ(kOk, loaded);
  }
  DLvcElement At(uint32_t i) {
    DLvcElement e{};
    EXPECT_EQ(kOk, lvc.GetElement(i, &e));
    return e;
  }
};

}  // namespace testsupport
}  // namespace word
