// DPasswordMessage: kind 0, the empty password text and both flags made by Init, answered
// through a listener.
#include <gtest/gtest.h>

#include "common/DListenerRegistry.h"
#include "common/DPasswordMessage.h"
#include "common/VString.h"

namespace {

class Answerer : public IListener {
 public:
  QRESULT Receive(uint32_t, IMessage* message) override {
    auto* request = static_cast<DPasswordMessage*>(message);
    retry_seen = request->retry;
    request->password->SetNarrow("secret", kVStringNotSet, kVStringWindows1252);
    *request->answered = 1;
    return kOk;
  }
  uint32_t retry_seen = 99;
};

TEST(DPasswordMessageTest, InitAndAnswer) {
  auto* message = new DPasswordMessage();
  EXPECT_EQ(message->GetType(), 0u);
  ASSERT_EQ(message->Init(), kOk);
  ASSERT_NE(message->password, nullptr);
  EXPECT_EQ(message->password->GetLength(), 0u);
  EXPECT_EQ(*message->answered, 0);
  EXPECT_EQ(*message->cancelled, 0);
  message->retry = 1;
  DListenerRegistry registry;
  Answerer answerer;
  registry.Add(2002, &answerer);
  ASSERT_EQ(registry.Broadcast(2002, message), kOk);
  EXPECT_EQ(answerer.retry_seen, 1u);
  EXPECT_EQ(*message->answered, 1);
  EXPECT_STREQ(message->password->GetNarrow(), "secret");
  // A second Init clears the flags for the next request and keeps the objects.
  VString* password = message->password;
  ASSERT_EQ(message->Init(), kOk);
  EXPECT_EQ(*message->answered, 0);
  EXPECT_EQ(message->password, password);
  message->Release();
}

}  // namespace
