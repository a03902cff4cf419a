// Character kinds and break flags of the model's character query.
#include <gtest/gtest.h>

#include "word/model/IModel.h"

namespace word {
namespace {

TEST(CharKindTest, Table) {
  struct Case {
    uint32_t code;
    bool special, endnote;
    uint32_t kind, flags;
  };
  const Case kCases[] = {
      {'a', false, false, 1, 0},     {0x20, false, false, 2, 2},   {0x2005, false, false, 2, 2},
      {13, false, false, 3, 3},      {11, false, false, 4, 3},     {7, false, false, 5, 3},
      {9, false, false, 6, 2},       {12, false, false, 8, 4},     {14, false, false, 9, 4},
      {0x200C, false, false, 10, 0}, {0x200D, false, false, 10, 0}, {31, false, false, 10, 0},
      {30, false, false, 11, 0},     {0x2014, false, false, 12, 0}, {151, false, false, 12, 0},
      {0x2013, false, false, 13, 0}, {150, false, false, 13, 0},   {160, false, false, 14, 0},
      {1, true, false, 15, 0},       {8, true, false, 16, 0},      {2, true, false, 18, 0},
      {2, true, true, 19, 0},        {5, true, false, 20, 0},      {19, true, false, 21, 0},
      {20, true, false, 22, 0},      {21, true, false, 23, 0},     {0, true, false, 24, 0},
      {3, true, false, 25, 0},       {16, true, false, 34, 0},     {22, true, false, 35, 0},
      {29, true, false, 42, 0},
      // Special marks on characters that have no special kind keep their own.
      {13, true, false, 3, 3},       {'x', true, false, 1, 0},     {9, true, false, 6, 2},
      // The same codes unmarked are ordinary characters (or their plain kinds).
      {1, false, false, 1, 0},       {19, false, false, 1, 0},     {7, true, false, 28, 0},
  };
  for (const Case& c : kCases) {
    uint32_t kind = 0, flags = 99;
    ClassifyCharacter(c.code, c.special, c.endnote, &kind, &flags);
    EXPECT_EQ(kind, c.kind) << c.code << " " << c.special;
    EXPECT_EQ(flags, c.flags) << c.code << " " << c.special;
  }
  ClassifyCharacter('a', false, false, nullptr, nullptr);
}

}  // namespace
}  // namespace word
