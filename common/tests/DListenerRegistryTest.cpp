// The listener registry: delivery order by channel, errors ending a broadcast, removal,
// registrations changed during a broadcast, and message references across a broadcast.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "common/DListenerRegistry.h"
#include "common/DMessageQueue.h"
#include "common/GeneralErrors.h"
#include "common/tests/CountingMessage.h"

namespace {

// Writes "name:channel:kind" to a shared log; an optional action runs inside Receive.
class LogListener : public IListener {
 public:
  // The log is borrowed, not owned, and several listeners write to the same one, so a single
  // vector shows the order between them. It must outlive each listener that points to it.
  LogListener(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
  QRESULT Receive(uint32_t channel, IMessage* message) override {
    // A null message is logged as kind 0, which is why the broadcasts of nullptr below expect
    // entries such as "A:5:0".
    log_->push_back(name_ + ":" + std::to_string(channel) + ":" +
                    std::to_string(message != nullptr ? message->GetType() : 0));
    // The entry is written before the action runs. Whatever the action sets off, such as a nested
    // broadcast, is therefore logged behind the listener that caused it.
    if (action) action();
    return result;
  }
  QRESULT result = kOk;
  std::function<void()> action;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

class DListenerRegistryTest : public testing::Test {
 protected:
  // Runs after the test body, when its local queues are gone but the fixture's members still
  // stand. Each message a test creates must have lost its last reference by then.
  void TearDown() override { EXPECT_EQ(CountingMessage::live, 0); }
  std::vector<std::string> log_;
  // Members are built in the order of declaration and destroyed in reverse. log_ must come first
  // because the listeners take its address, and registry_ comes last so that it goes before the
  // listeners it points to.
  LogListener a_{"A", &log_}, b_{"B", &log_}, c_{"C", &log_}, d_{"D", &log_};
  DListenerRegistry registry_;
};

TEST_F(DListenerRegistryTest, DeliversInRegistrationOrderOnItsChannelOnly) {
  ASSERT_EQ(registry_.Add(5, &a_), kOk);
  ASSERT_EQ(registry_.Add(5, &b_), kOk);
  ASSERT_EQ(registry_.Add(3, &d_), kOk);
  ASSERT_EQ(registry_.Add(0xFFFFFFF0u, &d_), kOk);  // above every signed channel
  ASSERT_EQ(registry_.Add(5, &c_), kOk);
  // A also listens on channel 7, so a broadcast that ran on past channel 5 would log A a second
  // time.
  ASSERT_EQ(registry_.Add(7, &a_), kOk);

  // The test owns the one reference a new message starts with. The Release below gives it up and
  // destroys the message.
  auto* message = new CountingMessage(42);
  EXPECT_EQ(registry_.Broadcast(5, message), kOk);
  EXPECT_EQ(log_, (std::vector<std::string>{"A:5:42", "B:5:42", "C:5:42"}));
  log_.clear();
  EXPECT_EQ(registry_.Broadcast(0xFFFFFFF0u, message), kOk);
  EXPECT_EQ(registry_.Broadcast(3, message), kOk);
  EXPECT_EQ(log_, (std::vector<std::string>{"D:4294967280:42", "D:3:42"}));
  // A broadcast takes no reference of its own.
  EXPECT_EQ(message->references, 1);
  message->Release();

  // The pairs stand sorted by channel, unsigned.
  std::vector<uint32_t> channels;
  for (uint32_t i = 0; i < registry_.Count(); ++i) {
    DPair pair{};
    ASSERT_EQ(registry_.GetAt(i, &pair), kOk);
    channels.push_back(static_cast<uint32_t>(pair.first));
  }
  // Read as signed, 0xFFFFFFF0 would be -16 and stand first; it is expected behind 7.
  EXPECT_EQ(channels, (std::vector<uint32_t>{3, 5, 5, 5, 7, 0xFFFFFFF0u}));
}

TEST_F(DListenerRegistryTest, ChannelWithoutListenersSucceeds) {
  // Three ways to find nobody: an empty registry here, then channel 5 between the registered 4 and
  // 6, then 9 behind the last pair.
  EXPECT_EQ(registry_.Broadcast(5, nullptr), kOk);
  ASSERT_EQ(registry_.Add(4, &a_), kOk);
  ASSERT_EQ(registry_.Add(6, &a_), kOk);
  EXPECT_EQ(registry_.Broadcast(5, nullptr), kOk);
  EXPECT_EQ(registry_.Broadcast(9, nullptr), kOk);
  EXPECT_TRUE(log_.empty());
}

TEST_F(DListenerRegistryTest, ErrorEndsTheBroadcast) {
  ASSERT_EQ(registry_.Add(5, &a_), kOk);
  ASSERT_EQ(registry_.Add(5, &b_), kOk);
  ASSERT_EQ(registry_.Add(5, &c_), kOk);
  // A result other than kOk comes back from Broadcast unchanged. B is still in the log because it
  // writes its entry before returning; C, next in line, hears nothing.
  b_.result = 0x07370317;
  EXPECT_EQ(registry_.Broadcast(5, nullptr), 0x07370317u);
  EXPECT_EQ(log_, (std::vector<std::string>{"A:5:0", "B:5:0"}));
}

TEST_F(DListenerRegistryTest, RemoveTakesTheFirstPairOfThatChannel) {
  ASSERT_EQ(registry_.Add(5, &a_), kOk);
  ASSERT_EQ(registry_.Add(5, &b_), kOk);
  // One listener may stand on a channel more than once; channel 5 now holds A, B, A.
  ASSERT_EQ(registry_.Add(5, &a_), kOk);
  ASSERT_EQ(registry_.Add(8, &c_), kOk);
  // C is registered, but on channel 8: channel and listener must both match for a pair to be
  // removed.
  EXPECT_EQ(registry_.Remove(5, &c_), generalErrInvalidParameter);
  EXPECT_EQ(registry_.Remove(6, &a_), generalErrInvalidParameter);
  EXPECT_EQ(registry_.Remove(5, nullptr), generalErrInvalidParameter);
  EXPECT_EQ(registry_.Add(5, nullptr), generalErrInvalidParameter);
  // None of the four refused calls above changed the list.
  EXPECT_EQ(registry_.Count(), 4u);

  ASSERT_EQ(registry_.Remove(5, &a_), kOk);
  EXPECT_EQ(registry_.Broadcast(5, nullptr), kOk);
  // With the first A gone, B, A are left. Had the last one been taken, the log would read A, B.
  EXPECT_EQ(log_, (std::vector<std::string>{"B:5:0", "A:5:0"}));
  ASSERT_EQ(registry_.Remove(5, &a_), kOk);
  EXPECT_EQ(registry_.Remove(5, &a_), generalErrInvalidParameter);
  ASSERT_EQ(registry_.Remove(8, &c_), kOk);
  // Of the four pairs both A's and C are gone, which leaves B on channel 5.
  EXPECT_EQ(registry_.Count(), 1u);
}

TEST_F(DListenerRegistryTest, RegistrationsChangedDuringABroadcast) {
  ASSERT_EQ(registry_.Add(5, &a_), kOk);
  ASSERT_EQ(registry_.Add(5, &b_), kOk);
  ASSERT_EQ(registry_.Add(5, &c_), kOk);
  // A adds D behind C, so D hears this broadcast; B removes C, so C does not.
  a_.action = [&] { EXPECT_EQ(registry_.Add(5, &d_), kOk); };
  b_.action = [&] { EXPECT_EQ(registry_.Remove(5, &c_), kOk); };
  // The pairs go from A, B, C to A, B, C, D during A's call and to A, B, D during B's, so the pair
  // behind B is D when B returns.
  EXPECT_EQ(registry_.Broadcast(5, nullptr), kOk);
  EXPECT_EQ(log_, (std::vector<std::string>{"A:5:0", "B:5:0", "D:5:0"}));
}

// Registrations of an earlier channel made or dropped during a broadcast move the pairs of the
// channel being served: every listener still hears the message once.
TEST_F(DListenerRegistryTest, RegistrationsOfAnEarlierChannelDuringABroadcast) {
  ASSERT_EQ(registry_.Add(3, &d_), kOk);
  ASSERT_EQ(registry_.Add(5, &a_), kOk);
  ASSERT_EQ(registry_.Add(5, &b_), kOk);
  ASSERT_EQ(registry_.Add(5, &c_), kOk);
  LogListener early("E", &log_);
  // The new pair goes in at index 1, behind D on channel 3, and moves A from 1 to 2. A broadcast
  // that simply went on with index 2 would serve A twice.
  a_.action = [&] { EXPECT_EQ(registry_.Add(3, &early), kOk); };
  b_.action = [&] { EXPECT_EQ(registry_.Add(2, &early), kOk); };
  EXPECT_EQ(registry_.Broadcast(5, nullptr), kOk);
  EXPECT_EQ(log_, (std::vector<std::string>{"A:5:0", "B:5:0", "C:5:0"}));
  log_.clear();
  // Now the pairs move down: dropping the pair on channel 3 takes A from index 3 to 2. Going on
  // with index 4 would reach C and leave out B.
  a_.action = [&] { EXPECT_EQ(registry_.Remove(3, &early), kOk); };
  b_.action = [&] { EXPECT_EQ(registry_.Remove(2, &early), kOk); };
  c_.action = [&] { EXPECT_EQ(registry_.Remove(3, &d_), kOk); };
  EXPECT_EQ(registry_.Broadcast(5, nullptr), kOk);
  EXPECT_EQ(log_, (std::vector<std::string>{"A:5:0", "B:5:0", "C:5:0"}));
}

TEST_F(DListenerRegistryTest, NestedBroadcastRunsToCompletionFirst) {
  ASSERT_EQ(registry_.Add(5, &a_), kOk);
  ASSERT_EQ(registry_.Add(5, &b_), kOk);
  ASSERT_EQ(registry_.Add(6, &c_), kOk);
  ASSERT_EQ(registry_.Add(6, &d_), kOk);
  // The inner broadcast runs inside A's Receive and must not disturb the place of the outer one,
  // which goes on with B afterwards.
  a_.action = [&] { EXPECT_EQ(registry_.Broadcast(6, nullptr), kOk); };
  EXPECT_EQ(registry_.Broadcast(5, nullptr), kOk);
  EXPECT_EQ(log_, (std::vector<std::string>{"A:5:0", "C:6:0", "D:6:0", "B:5:0"}));
}

TEST_F(DListenerRegistryTest, QueuesOnTheChannelKeepTheMessage) {
  DMessageQueue first, second;
  ASSERT_EQ(registry_.Add(2000, &first), kOk);
  ASSERT_EQ(registry_.Add(2000, &a_), kOk);
  ASSERT_EQ(registry_.Add(2000, &second), kOk);
  auto* message = new CountingMessage(13);
  ASSERT_EQ(registry_.Broadcast(2000, message), kOk);
  // One reference is the sender's and one belongs to each of the two queues. A only logs and takes
  // none.
  EXPECT_EQ(message->references, 3);
  message->Release();  // the sender is done; the queues still hold it
  EXPECT_EQ(CountingMessage::live, 1);

  uint32_t channel = 0;
  IMessage* popped = nullptr;
  ASSERT_EQ(first.Pop(&channel, &popped), kOk);
  EXPECT_EQ(popped, message);
  EXPECT_EQ(channel, 2000u);
  // Pop handed the first queue's reference to the test, which must release it. The one left is the
  // second queue's, and Clear drops it.
  popped->Release();
  EXPECT_EQ(message->references, 1);
  second.Clear();
  EXPECT_EQ(CountingMessage::live, 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"A:2000:13"}));
}

TEST_F(DListenerRegistryTest, InsertAtAndInitAndCompare) {
  ASSERT_EQ(registry_.InsertAt(0, 9, 1), kOk);
  ASSERT_EQ(registry_.InsertAt(0, 4, 2), kOk);
  // Index 50 lies behind the end of the two pairs, so the pair is appended. The list is then
  // (4,2), (9,1), (12,3), and 12 is found at index 2.
  ASSERT_EQ(registry_.InsertAt(50, 12, 3), kOk);
  DPair pair{};
  ASSERT_EQ(registry_.GetAt(2, &pair), kOk);
  EXPECT_EQ(pair.first, 12u);
  EXPECT_EQ(pair.second, 3u);
  EXPECT_EQ(registry_.GetAt(3, &pair), generalErrIndexOutOfRange);
  EXPECT_EQ(registry_.GetAt(0, nullptr), generalErrInvalidParameter);
  // The index lies behind pairs with an equal first value: 9 stands at 1, so the answer is 2. A
  // value below the whole list gives 0.
  EXPECT_EQ(registry_.FindSortedIndex(DPair{9, 0}), 2u);
  EXPECT_EQ(registry_.FindSortedIndex(DPair{3, 0}), 0u);
  registry_.Init();
  EXPECT_EQ(registry_.Count(), 0u);

  EXPECT_EQ(CompareMessageTypes({1, 0}, {2, 0}), -1);
  EXPECT_EQ(CompareMessageTypes({2, 5}, {2, 6}), 0);
  // Only the first values count, and they compare unsigned; as a signed number 0x80000000 would be
  // less than 1.
  EXPECT_EQ(CompareMessageTypes({0x80000000u, 0}, {1, 0}), 1);
}

}  // namespace
