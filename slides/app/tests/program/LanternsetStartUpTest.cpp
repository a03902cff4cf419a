// The shell's start-up call of the presentation program: every start makes it once, before it
// looks for a running copy, with the show command and the command line.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "host/files/PathMapping.h"
#include "host/modules/ModuleText.h"
#include "host/tests/StartUpLog.h"

namespace {

TEST(LanternsetStartUp, EachStartMakesTheShellsStartUpCallOnceBeforeLookingForARunningCopy) {
  TempFolder tmp;
  ASSERT_TRUE(tmp.Ok());
  const std::string show = tmp.Native("Show.ppt");
  const std::string sample =
      std::string(getenv("QRN_CORPUS") != nullptr ? getenv("QRN_CORPUS") : QRN_SOURCE_DIR "/../shared/corpus") +
      "/slideshow/SampleShow.ppt";
  if (!std::filesystem::exists(sample)) GTEST_SKIP() << "the corpus is absent";
  std::filesystem::copy_file(sample, show);
  startuplog::TwoStarts starts =
      startuplog::StartTwice(tmp, QRN_LANTERNSET, {show}, "answer cancel\nexpect window Penwickia - Show\n");
  const std::string file = "\"" + host::modules::Utf8(host::DevicePath(show)) + "\"";
  EXPECT_EQ(starts.first, std::vector<std::string>{startuplog::Line("Lanternset", starts.first_pid, file)})
      << starts.err;
  // The second start made the call, then handed its file to the running program and ended.
  EXPECT_EQ(starts.second_status, 0) << starts.err;
  EXPECT_EQ(starts.second, std::vector<std::string>{startuplog::Line("Lanternset", starts.second_pid, file)})
      << starts.err;
}

}  // namespace
