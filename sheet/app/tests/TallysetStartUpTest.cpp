// The shell's start-up call of Tallyset: the start that becomes the program makes it
// once, with the show command and the command line, after its resource module is loaded; a
// start that finds a running copy hands over before it and so makes none.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/StartUpLog.h"
#include "sheet/app/tests/AnsweredAssociations.h"

namespace {

TEST(TallysetStartUp, TheStartThatBecomesTheProgramMakesTheShellsStartUpCallOnce) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  tallyset_test::AnswerAssociationQuestion(tmp.Native("registry.sqlite3"));
  startuplog::TwoStarts starts = startuplog::StartTwice(tmp, QRN_TALLYSET, {}, "");
  EXPECT_EQ(starts.first, std::vector<std::string>{startuplog::Line("Tallyset", starts.first_pid, "")}) << starts.err;
  EXPECT_EQ(starts.second_status, 0) << starts.err;
  EXPECT_NE(starts.second_pid, 0) << starts.err;
  EXPECT_TRUE(starts.second.empty()) << starts.second.front();
}

}  // namespace
