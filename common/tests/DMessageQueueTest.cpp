// The message queue: first in, first out, one reference held per stored message and
// handed over when popped; messages left in it are released when it goes.
#include <gtest/gtest.h>

#include "common/DMessageQueue.h"
#include "common/GeneralErrors.h"
#include "common/tests/CountingMessage.h"

namespace {

// Checks who holds the references of a message on its way through the queue. Receive adds a
// reference for the queue beside the sender's own, Pop passes the queue's reference to the caller,
// and Clear or the queue's destructor releases those left. The tests follow this through the
// message's own count and the number of live messages, which must be back at zero when a test
// ends. Queues are locals of the test bodies, so they are gone before that last check.
class DMessageQueueTest : public testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(CountingMessage::live, 0); }
};

TEST_F(DMessageQueueTest, PopsInArrivalOrderAndHandsTheReferenceOver) {
  DMessageQueue queue;
  EXPECT_TRUE(queue.IsEmpty());
  auto* one = new CountingMessage(1);
  auto* two = new CountingMessage(2);
  ASSERT_EQ(queue.Receive(10, one), kOk);
  ASSERT_EQ(queue.Receive(20, two), kOk);
  ASSERT_EQ(queue.Receive(30, one), kOk);
  EXPECT_FALSE(queue.IsEmpty());
  // The same message may be queued more than once, each time with its own reference: the sender's
  // and two of the queue's make 3.
  EXPECT_EQ(one->references, 3);
  EXPECT_EQ(two->references, 2);
  // From here on only the queue keeps the two messages alive.
  one->Release();
  two->Release();
  EXPECT_EQ(CountingMessage::live, 2);

  const struct {
    uint32_t channel;
    uint32_t kind;
  } expected[] = {{10, 1}, {20, 2}, {30, 1}};
  for (const auto& e : expected) {
    uint32_t channel = 0;
    IMessage* message = nullptr;
    ASSERT_EQ(queue.Pop(&channel, &message), kOk);
    EXPECT_EQ(channel, e.channel);
    EXPECT_EQ(message->GetType(), e.kind);
    // Gives back the reference Pop handed over. The first message lives through its first pop,
    // since its second entry still holds one.
    message->Release();
  }
  EXPECT_TRUE(queue.IsEmpty());
  EXPECT_EQ(CountingMessage::live, 0);
}

TEST_F(DMessageQueueTest, PopErrorsChangeNothing) {
  DMessageQueue queue;
  IMessage* message = nullptr;
  EXPECT_EQ(queue.Pop(nullptr, &message), generalErrIndexOutOfRange);
  EXPECT_EQ(message, nullptr);
  auto* sent = new CountingMessage(4);
  ASSERT_EQ(queue.Receive(1, sent), kOk);
  // The missing message pointer is refused before an entry is taken out: the count stays 2, and
  // the next Pop still delivers the message.
  EXPECT_EQ(queue.Pop(nullptr, nullptr), generalErrInvalidParameter);
  EXPECT_EQ(sent->references, 2);
  ASSERT_EQ(queue.Pop(nullptr, &message), kOk);  // the channel may be left out
  EXPECT_EQ(message, sent);
  message->Release();
  sent->Release();
  EXPECT_EQ(queue.Receive(1, nullptr), generalErrInvalidParameter);
  EXPECT_TRUE(queue.IsEmpty());
}

TEST_F(DMessageQueueTest, ClearAndDestructionReleaseWhatIsLeft) {
  auto* kept = new CountingMessage(7);
  {
    // The inner scope ends the queue's life before the count of the kept message is read again.
    DMessageQueue queue;
    for (uint32_t i = 0; i < 5; ++i) {
      auto* message = new CountingMessage(i);
      ASSERT_EQ(queue.Receive(i, message), kOk);
      message->Release();
    }
    // Five messages are held by the queue alone; the sixth is the kept one, not queued yet.
    EXPECT_EQ(CountingMessage::live, 6);
    queue.Clear();
    EXPECT_TRUE(queue.IsEmpty());
    EXPECT_EQ(CountingMessage::live, 1);
    ASSERT_EQ(queue.Receive(3, kept), kOk);
    ASSERT_EQ(queue.Receive(4, kept), kOk);
    // The test's reference and two of the queue's. The destructor must release both entries to
    // bring the count back to 1.
    EXPECT_EQ(kept->references, 3);
  }
  EXPECT_EQ(kept->references, 1);
  kept->Release();
}

// A message whose destruction sends another message into the queue being cleared.
class ChainMessage : public CountingMessage {
 public:
  ChainMessage(DMessageQueue* queue, int depth) : CountingMessage(99), queue_(queue), depth_(depth) {}
  // Runs inside the queue's own release of the message, so Receive is entered while Clear is at
  // work. The new message is left with the queue's reference only, and its depth is one less until
  // 0 ends the chain.
  ~ChainMessage() override {
    if (depth_ == 0) return;
    auto* next = new ChainMessage(queue_, depth_ - 1);
    EXPECT_EQ(queue_->Receive(1, next), kOk);
    next->Release();
  }

 private:
  DMessageQueue* queue_;
  int depth_;
};

TEST_F(DMessageQueueTest, ClearCopesWithMessagesQueuedWhileReleasing) {
  DMessageQueue queue;
  // Depth 3 makes four messages in turn, with depths 3, 2, 1 and 0. Clear has to go on until the
  // last is gone, not just release the entries it found at the start.
  auto* first = new ChainMessage(&queue, 3);
  ASSERT_EQ(queue.Receive(1, first), kOk);
  first->Release();
  queue.Clear();
  EXPECT_TRUE(queue.IsEmpty());
}

}  // namespace
