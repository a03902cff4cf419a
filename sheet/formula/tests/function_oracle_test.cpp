// Every case of data/function_cases.txt evaluated at its cell: the engine gives the value its
// rules name where they differ on purpose, otherwise a value an independent spreadsheet gives.
#include "sheet/formula/tests/function_fixture.h"

namespace sheet_test {
namespace {

using FunctionOracle = FunctionSheet;

TEST_F(FunctionOracle, CasesEqualTheOraclesOrTheNamedRule) {
  ASSERT_GT(cases_.size(), 300u);
  size_t both = 0, one = 0, ruled = 0;
  for (size_t i = 0; i < cases_.size(); ++i) {
    const FunctionCase& c = cases_[i];
    std::string got = Eval(c.formula, uint32_t(i), 25);
    if (c.engine != "-") {
      ++ruled;
      EXPECT_TRUE(Same(c.engine, got)) << c.formula << ": the rule (" << c.why << ") gives "
                                       << c.engine << ", got " << got;
      continue;
    }
    bool g = Same(c.gnumeric, got), lo = Same(c.libreoffice, got);
    if (g && lo) ++both;
    else if (g || lo) ++one;
    EXPECT_TRUE(g || lo) << c.family << " " << c.formula << ": gnumeric " << c.gnumeric
                         << ", LibreOffice " << c.libreoffice << ", engine " << got;
  }
  std::printf("%zu cases: %zu equal both oracles, %zu one of them, %zu follow a named rule\n",
              cases_.size(), both, one, ruled);
}

}  // namespace
}  // namespace sheet_test
