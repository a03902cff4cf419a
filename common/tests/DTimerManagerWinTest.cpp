// The timer manager: one-shot timers over the host's window-less timers, fired by the loop.
#include <thread>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "common/DTimerManagerWin.h"
#include "common/ITimerManagerCallback.h"
#include "host/system/System.h"

namespace {

bool g_expired = false;

// Runs the message loop until done() holds, or gives up after limit milliseconds.
template <class Done>
bool PumpUntil(Done done, UINT limit = 5000) {
  g_expired = false;
  UINT_PTR guard =
      ::SetTimer(nullptr, 0, limit, [](HWND, UINT, UINT_PTR, DWORD) { g_expired = true; });
  MSG msg;
  while (!done() && !g_expired && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  ::KillTimer(nullptr, guard);
  return done();
}

// (timer id, user value, still set inside the call)
typedef std::tuple<uint32_t, uint32_t, uint8_t> Firing;
std::vector<Firing> g_fired;
std::thread::id g_thread;

struct Recorder : ITimerManagerCallback {
  DTimerManagerWin* manager = nullptr;
  int again = 0;  // how many times to set a new timer from the callback
  QRESULT OnTimer(uint32_t timer_id, uint32_t user_value) override {
    uint8_t set = 2;
    EXPECT_EQ(manager->IsTimerSet(timer_id, &set), kOk);
    g_fired.emplace_back(timer_id, user_value, set);
    g_thread = std::this_thread::get_id();
    if (again-- > 0) {
      EXPECT_EQ(manager->SetTimer(10, this, user_value + 1, nullptr), kOk);
    }
    return kOk;
  }
};

QRESULT RecordFunction(uint32_t timer_id, uint32_t user_value) {
  g_fired.emplace_back(timer_id, user_value, 0);
  return kOk;
}

class DTimerManagerWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_fired.clear();
    recorder_.manager = &manager_;
  }
  DTimerManagerWin manager_;
  Recorder recorder_;
};

TEST_F(DTimerManagerWinTest, TimersFireOnceEachInOrderOfDueTime) {
  uint32_t late = 0, early = 0, middle = 0, last = 0;
  // The due times keep the intervals' order when the calls come within 50 ms of each other;
  // a machine stalled in between sets them again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    DWORD start = GetTickCount();
    ASSERT_EQ(manager_.SetTimer(110, &recorder_, 0xC0FFEE03, &late), kOk);
    ASSERT_EQ(manager_.SetTimerProc(10, RecordFunction, 1, &early), kOk);
    ASSERT_EQ(manager_.SetTimer(60, &recorder_, 2, &middle), kOk);
    // Long after the others: a timer that repeated would have fired again by then.
    ASSERT_EQ(manager_.SetTimerProc(250, RecordFunction, 4, &last), kOk);
    if (GetTickCount() - start < 40) break;
    for (uint32_t id : {late, early, middle, last}) manager_.KillTimer(id);
  }
  uint8_t set = 0;
  EXPECT_EQ(manager_.IsTimerSet(middle, &set), kOk);
  EXPECT_EQ(set, 1);
  ASSERT_TRUE(PumpUntil([] { return g_fired.size() >= 4; }));
  std::vector<Firing> expected{
      {early, 1, 0}, {middle, 2, 0}, {late, 0xC0FFEE03, 0}, {last, 4, 0}};
  EXPECT_EQ(g_fired, expected);
  EXPECT_EQ(g_thread, std::this_thread::get_id());  // on the message thread
  EXPECT_EQ(manager_.IsTimerSet(late, &set), kOk);
  EXPECT_EQ(set, 0);
}

TEST_F(DTimerManagerWinTest, AKilledTimerNeverFires) {
  uint32_t killed = 0, kept = 0;
  ASSERT_EQ(manager_.SetTimer(10, &recorder_, 1, &killed), kOk);
  ASSERT_EQ(manager_.SetTimer(60, &recorder_, 2, &kept), kOk);
  EXPECT_EQ(manager_.KillTimer(killed), kOk);
  EXPECT_EQ(manager_.KillTimer(killed), kOk);  // no record: nothing to do
  EXPECT_EQ(manager_.KillTimer(0x7654321), kOk);
  uint8_t set = 1;
  EXPECT_EQ(manager_.IsTimerSet(killed, &set), kOk);
  EXPECT_EQ(set, 0);
  ASSERT_TRUE(PumpUntil([] { return !g_fired.empty(); }));
  EXPECT_EQ(g_fired, (std::vector<Firing>{{kept, 2, 0}}));
}

TEST_F(DTimerManagerWinTest, NullArgumentsAreRefused) {
  uint32_t id = 0;
  EXPECT_EQ(manager_.SetTimer(10, nullptr, 0, &id), timerErrInvalidParam);
  EXPECT_EQ(manager_.SetTimerProc(10, nullptr, 0, &id), timerErrInvalidParam);
  EXPECT_EQ(manager_.IsTimerSet(1, nullptr), timerErrInvalidParam);
  EXPECT_EQ(manager_.SetTimerProc(10, RecordFunction, 5, nullptr), kOk);  // the id is optional
  ASSERT_TRUE(PumpUntil([] { return !g_fired.empty(); }));
  EXPECT_EQ(std::get<1>(g_fired[0]), 5u);
}

TEST_F(DTimerManagerWinTest, ACallbackMaySetTheNextTimer) {
  recorder_.again = 1;
  uint32_t first = 0;
  ASSERT_EQ(manager_.SetTimer(10, &recorder_, 7, &first), kOk);
  ASSERT_TRUE(PumpUntil([] { return g_fired.size() >= 2; }));
  EXPECT_EQ(std::get<0>(g_fired[0]), first);
  EXPECT_NE(std::get<0>(g_fired[1]), first);
  EXPECT_EQ(std::get<1>(g_fired[1]), 8u);
}

TEST_F(DTimerManagerWinTest, TheFirstManagerStaysTheProcessManager) {
  EXPECT_EQ(DTimerManagerWin::ProcessManager(), &manager_);
  {
    DTimerManagerWin second;
    EXPECT_EQ(DTimerManagerWin::ProcessManager(), &manager_);
  }
  // The second one's end leaves the first reachable: its timers still fire.
  EXPECT_EQ(DTimerManagerWin::ProcessManager(), &manager_);
  ASSERT_EQ(manager_.SetTimer(10, &recorder_, 9, nullptr), kOk);
  ASSERT_TRUE(PumpUntil([] { return !g_fired.empty(); }));
}

TEST(DTimerManagerWinLifetime, DestroyingTheManagerStopsItsTimers) {
  g_fired.clear();
  uint32_t id = 0;
  {
    DTimerManagerWin manager;
    ASSERT_EQ(manager.SetTimerProc(10, RecordFunction, 1, &id), kOk);
  }
  EXPECT_EQ(DTimerManagerWin::ProcessManager(), nullptr);
  EXPECT_FALSE(::KillTimer(nullptr, id));  // the system timer went with the manager
  DTimerManagerWin next;
  ASSERT_EQ(next.SetTimerProc(60, RecordFunction, 2, nullptr), kOk);
  ASSERT_TRUE(PumpUntil([] { return !g_fired.empty(); }));
  EXPECT_EQ(g_fired.size(), 1u);
  EXPECT_EQ(std::get<1>(g_fired[0]), 2u);
}

}  // namespace
