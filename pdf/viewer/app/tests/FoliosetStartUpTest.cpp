// The shell's start-up call of Folioset: every start makes it once, before it looks
// for a running copy, with the show command and the command line.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/tests/StartUpLog.h"

namespace {

TEST(FoliosetStartUp, EachStartMakesTheShellsStartUpCallOnceBeforeLookingForARunningCopy) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  startuplog::TwoStarts starts = startuplog::StartTwice(tmp, QRN_FOLIOSET, {}, "answer cancel\n");
  EXPECT_EQ(starts.first, std::vector<std::string>{startuplog::Line("Folioset", starts.first_pid, "")}) << starts.err;
  // The second start made the call, then brought the running program forward and ended.
  EXPECT_EQ(starts.second_status, 0) << starts.err;
  EXPECT_EQ(starts.second, std::vector<std::string>{startuplog::Line("Folioset", starts.second_pid, "")}) << starts.err;
}

}  // namespace
