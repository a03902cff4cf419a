// The platform binding: the memory and storage code tables, the session folder, the fixed
// session and free memory answers, and the tests' binding (scripted boxes, manual timers).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/ITimerManagerCallback.h"
#include "common/VFile.h"
#include "slides/app/DPresSelection.h"
#include "slides/app/DWinPlatformExtender.h"
#include "slides/app/LanternsetErrors.h"
#include "slides/app/testbinding/TestPlatform.h"

namespace slides {
namespace {

TEST(PlatformBinding, MemoryAndStorageCodes) {
  struct Case {
    QRESULT code;
    uint32_t memory, storage;
  };
  // Code 0 counts as a memory error too, so a caller has to know that a call failed before it
  // asks. Near misses pin the edges of the table: 14 is a memory code and 15 is neither,
  // 0x8007000E is one and 0x8007000F is not, and 0x07370108 is neither although 0x07370107 and
  // 0x07370109 are both storage codes.
  const Case cases[] = {
      {0, 1, 0},          {14, 1, 0},         {0x07370001, 1, 0}, {0x07370102, 1, 0},
      {0x07370208, 1, 0}, {0x07370601, 1, 0}, {0x07371301, 1, 0}, {0x07371401, 1, 0},
      {0x07371501, 1, 0}, {0x07372801, 1, 0}, {0x07372901, 1, 0}, {0x07372A01, 1, 0},
      {0x07372CFE, 1, 0}, {0x8007000E, 1, 0}, {0x8007000F, 0, 0}, {15, 0, 0},
      {112, 0, 1},        {0x07370107, 0, 1}, {0x07370109, 0, 1}, {0x07370324, 0, 1},
      {0x07370A06, 0, 1}, {0x07370108, 0, 0}, {0x07372C16, 0, 0},
  };
  DWinPlatformExtender extender;
  for (const Case& c : cases) {
    EXPECT_EQ(extender.IsMemoryError(c.code), c.memory) << std::hex << c.code;
    EXPECT_EQ(extender.IsStorageError(c.code), c.storage) << std::hex << c.code;
  }
}

TEST(PlatformBinding, FixedSessionUnlimitedMemoryAndTheSessionFolder) {
  // Made on the heap because the last Release deletes it; the count starts at one, so AddRef gives
  // 2 and two releases bring it to 0.
  DWinPlatformExtender* extender = new DWinPlatformExtender();
  EXPECT_EQ(extender->UsesFixedSession(), 1u);
  uint32_t memory = 0;
  EXPECT_EQ(extender->GetFreeProgramMemory(&memory), kOk);
  EXPECT_EQ(memory, 0xFFFFFFFFu);
  EXPECT_EQ(extender->GetFreeProgramMemory(nullptr), lnPlatformExtenderErrInvalidParam);
  VFile file;
  EXPECT_EQ(extender->SetTempFilePath(nullptr, "x"), lnPlatformExtenderErrInvalidParam);
  EXPECT_EQ(extender->SetTempFilePath(&file, nullptr), lnPlatformExtenderErrInvalidParam);
  ASSERT_EQ(extender->SetTempFilePath(&file, "1PptStream.qrn"), kOk);
  std::u16string path(file.GetPath());
  const std::u16string tail = u"\\Lanternset\\Temp\\1PptStream.qrn";
  // Without this check a shorter path would make the subtraction below wrap round and substr
  // throw.
  ASSERT_GE(path.size(), tail.size());
  // Only the tail is compared, as the front depends on where the user's data folder lies.
  EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
  EXPECT_EQ(extender->AddRef(), 2u);
  EXPECT_EQ(extender->Release(), 1u);
  EXPECT_EQ(extender->Release(), 0u);  // deleted
}

// Each session file is bound in the session folder; a folder removed meanwhile (with the
// program's folder around it) is made again for the next file.
TEST(PlatformBinding, TheSessionFolderIsMadeAgainWhenItHasGone) {
  testbinding::TempFolder data("binding_data");
  const char* previous = getenv("XDG_DATA_HOME");
  // Copied before setenv, which may invalidate the string getenv returned; afterwards the old
  // pointer serves only to tell an unset variable from an empty one.
  const std::string kept = previous != nullptr ? previous : "";
  setenv("XDG_DATA_HOME", data.path().c_str(), 1);
  const std::filesystem::path program = data.path() / "penwick" / "Lanternset";
  const std::filesystem::path temp = program / "Temp";
  {
    DWinPlatformExtender extender;
    struct Step {
      const char* name;
      bool remove_first;
    };
    // The removal comes before the third file, so the first two vanish with the folder, while the
    // fourth shows that the remade folder goes on being used.
    const Step steps[] = {{"1PptStream.qrn", false}, {"1UserStream.qrn", false},
                          {"1PptSavedState.qrn", true}, {"1RecordChanges.qrn", false}};
    for (const Step& step : steps) {
      // This takes Temp and the folder above it, so two levels have to be made again.
      if (step.remove_first) std::filesystem::remove_all(program);
      VFile file;
      ASSERT_EQ(extender.SetTempFilePath(&file, step.name), kOk) << step.name;
      ASSERT_EQ(file.Create(), kOk) << step.name;
      EXPECT_TRUE(std::filesystem::is_regular_file(temp / step.name)) << step.name;
    }
    // The files made before the removal went with it.
    EXPECT_FALSE(std::filesystem::exists(temp / "1PptStream.qrn"));
    // The folder the session's cleaning empties: the same, made again once removed.
    const std::u16string tail = u"\\Lanternset\\Temp\\";
    // The first pass finds the folder left by the files above. The second removes it, and as no
    // file is created here, TempFolder itself has to make it again.
    for (bool remove_first : {false, true}) {
      if (remove_first) std::filesystem::remove_all(program);
      const std::u16string folder = extender.TempFolder();
      ASSERT_GE(folder.size(), tail.size());
      EXPECT_EQ(folder.substr(folder.size() - tail.size()), tail);
      EXPECT_TRUE(std::filesystem::is_directory(temp)) << remove_first;
    }
  }
  if (previous != nullptr) {
    setenv("XDG_DATA_HOME", kept.c_str(), 1);
  } else {
    unsetenv("XDG_DATA_HOME");
  }
}

TEST(PlatformBinding, SelectionClearAndSet) {
  DPresSelection s;
  s.Clear();
  EXPECT_FALSE(s.IsSet());
  EXPECT_EQ(s.anchor_slide, 32766);
  EXPECT_EQ(s.active_offset, 0x7FFE7FFE);
  // Slide, block and offset of the anchor, then the same of the active end; equal ends make a
  // caret.
  s = DPresSelection{0, 1, 2, 0, 1, 2};
  EXPECT_TRUE(s.IsSet());
  EXPECT_TRUE(s.IsCaret());
  // One unset field is enough to make the whole selection unset, though the other five still hold
  // valid values.
  s.active_block = kUnsetSelectionIndex;
  EXPECT_FALSE(s.IsSet());
}

// Packs the timer's id and its value into one number, so timer 3 with value 7 is recorded as 307;
// the two stay apart as long as values are below 100.
class CountingCallback : public ITimerManagerCallback {
 public:
  QRESULT OnTimer(uint32_t id, uint32_t value) override {
    fired.push_back(id * 100 + value);
    return kOk;
  }
  std::vector<uint32_t> fired;
};

TEST(TestBinding, TimersFireOnlyWhenTheTestSays) {
  // Declared before the platform so that the folder outlives it.
  testbinding::TempFolder folder("binding");
  testbinding::TestPlatform platform(folder.path());
  CountingCallback callback;
  uint32_t a = 0, b = 0;
  ASSERT_EQ(platform.timers.SetTimer(500, &callback, 7, &a), kOk);
  // Differs from the first timer only in its value and is killed before firing, so an 8 in the
  // record would betray it.
  ASSERT_EQ(platform.timers.SetTimer(500, &callback, 8, &b), kOk);
  uint8_t set = 0;
  ASSERT_EQ(platform.timers.IsTimerSet(a, &set), kOk);
  EXPECT_EQ(set, 1);
  ASSERT_EQ(platform.timers.KillTimer(b), kOk);
  EXPECT_TRUE(callback.fired.empty());
  // Fires what is still set without waiting for the 500 to pass, and returns how many fired.
  EXPECT_EQ(platform.timers.FireAll(), 1u);
  EXPECT_EQ(callback.fired, (std::vector<uint32_t>{a * 100 + 7}));
  EXPECT_EQ(platform.timers.FireAll(), 0u);  // one-shot
}

TEST(TestBinding, ScriptedAnswersAndSessionFiles) {
  testbinding::TempFolder folder("binding");
  testbinding::TestPlatform platform(folder.path());
  // One answer for two messages: the first call uses it up and the second finds the script empty.
  platform.resources.answers = {2};
  uint32_t answer = 0;
  ASSERT_EQ(platform.GetResourceManager()->ShowResourceMessage(9, &answer), kOk);
  EXPECT_EQ(answer, 2u);
  ASSERT_EQ(platform.GetResourceManager()->ShowResourceMessage(7, &answer), kOk);
  EXPECT_EQ(answer, 1u);  // an empty script answers OK
  // Messages are recorded in the order shown, whether or not an answer was scripted.
  EXPECT_EQ(platform.resources.shown, (std::vector<uint32_t>{9, 7}));
  VFile file;
  ASSERT_EQ(platform.SetTempFilePath(&file, "1UserStream.qrn"), kOk);
  ASSERT_EQ(file.Create(), kOk);
  // Holds only if SessionFile names the same path that SetTempFilePath bound to the file.
  EXPECT_TRUE(std::filesystem::exists(platform.SessionFile("1UserStream.qrn")));
}

}  // namespace
}  // namespace slides
