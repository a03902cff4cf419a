// The view's messages: each created, broadcast on its channel and released by its creator,
// with the fields it was made with; the show requests of the show-selection modes.
#include <gtest/gtest.h>

#include <vector>

#include "common/IListener.h"
#include "word/layout/DViewMessages.h"

namespace {

using word::DShowRequest;

// Keeps every message it receives, with its own reference.
struct Recorder : IListener {
  ~Recorder() {
    // Gives back the reference that Receive took for each kept message.
    for (auto& [channel, message] : got) message->Release();
  }
  QRESULT Receive(uint32_t channel, IMessage* message) override {
    // The sender releases its own reference after the broadcast, so without this one the stored
    // pointers would dangle by the time the test reads them.
    message->AddRef();
    got.push_back({channel, message});
    return kOk;
  }
  std::vector<std::pair<uint32_t, IMessage*>> got;
};

// Two recorders on two channels show the routing: five messages must reach the queue and one the
// redraw channel, so a message sent to both would break a count.
TEST(ViewMessages, EachIsBroadcastOnItsChannelWithItsFields) {
  DListenerRegistry registry;
  Recorder queue, redraws;
  ASSERT_EQ(registry.Add(word::kViewQueueChannel, &queue), kOk);
  ASSERT_EQ(registry.Add(word::kRedrawChannel, &redraws), kOk);
  // Only the listeners are set, so posting must get by with nothing else from the context.
  word::DViewContext context;
  context.listeners = &registry;
  ASSERT_EQ(word::PostViewMessage<word::DOpenSubWindowMessage>(&context, word::kViewQueueChannel, 3u, 10, 20, 15,
                                                               QPoint{4, 5}, true),
            kOk);
  ASSERT_EQ(word::PostShowSelection(&context, 6), kOk);
  ASSERT_EQ(word::PostViewMessage<word::DDragScrollMessage>(&context, word::kViewQueueChannel, 1, 12), kOk);
  ASSERT_EQ(word::PostViewMessage<word::DTitleBarFocusMessage>(&context, word::kViewQueueChannel), kOk);
  ASSERT_EQ(word::PostViewMessage<word::DWindowClosedMessage>(&context, word::kViewQueueChannel), kOk);
  ASSERT_EQ(word::PostViewMessage<word::DRedrawMessage>(&context, word::kRedrawChannel, QRect{1, 2, 3, 4}), kOk);
  // This stops the test on a wrong count, before the fixed indexes below are used.
  ASSERT_EQ(queue.got.size(), 5u);
  std::vector<uint32_t> kinds;
  for (auto& [channel, message] : queue.got) kinds.push_back(message->GetType());
  // The kinds come in the order of posting. The static casts below check nothing themselves and
  // rely on this order: index 0 is the open request, 1 the show-selection message and 2 the drag.
  EXPECT_EQ(kinds, (std::vector<uint32_t>{1, 12, 15, 18, 21}));
  auto* open = static_cast<word::DOpenSubWindowMessage*>(queue.got[0].second);
  EXPECT_EQ(open->story(), 3u);
  EXPECT_EQ(open->start(), 10);
  EXPECT_EQ(open->end(), 20);
  EXPECT_EQ(open->position(), 15);
  EXPECT_EQ(open->point().x, 4);
  EXPECT_EQ(open->point().y, 5);
  EXPECT_TRUE(open->lay_out());
  // The value is the mode 6 passed to PostShowSelection, carried unchanged.
  EXPECT_EQ(static_cast<word::DShowSelectionMessage*>(queue.got[1].second)->value, 6u);
  auto* drag = static_cast<word::DDragScrollMessage*>(queue.got[2].second);
  EXPECT_EQ(drag->direction(), 1);
  EXPECT_EQ(drag->speed(), 12);
  ASSERT_EQ(redraws.got.size(), 1u);
  EXPECT_EQ(redraws.got[0].second->GetType(), 17u);
  EXPECT_EQ(static_cast<word::DRedrawMessage*>(redraws.got[0].second)->rect().height, 4);
  // Without a registry nothing can be sent.
  word::DViewContext empty;
  // The empty context has no listeners. Both the helper and the template must report that as a bad
  // argument instead of using the null registry.
  EXPECT_EQ(word::PostShowSelection(&empty, 1), viewErrBadArgument);
  EXPECT_EQ(word::PostViewMessage<word::DTitleBarFocusMessage>(&empty, word::kViewQueueChannel),
            viewErrBadArgument);
}

TEST(ViewMessages, ShowSelectionModesGiveTheirShowRequests) {
  // Each row gives active_mode, child_word and show_mode in that order. Modes 2 and 4 share one
  // request, modes 5, 6 and 7 differ only in child_word (0, 2, 1), and mode 8 alone has show_mode
  // 3.
  struct Case {
    int32_t mode;
    DShowRequest request;
  } cases[] = {{1, {2, 0, 1}}, {2, {0, 0, 2}}, {3, {0, 0, 0}}, {4, {0, 0, 2}},
               {5, {2, 0, 2}}, {6, {2, 2, 2}}, {7, {2, 1, 2}}, {8, {0, 0, 3}}};
  for (const Case& c : cases) {
    // A fresh request for each mode keeps a field left unwritten from passing with the value of
    // the mode before.
    DShowRequest request{};
    ASSERT_EQ(word::GetShowRequestForMode(c.mode, &request), kOk) << c.mode;
    EXPECT_EQ(request.active_mode, c.request.active_mode) << c.mode;
    EXPECT_EQ(request.child_word, c.request.child_word) << c.mode;
    EXPECT_EQ(request.show_mode, c.request.show_mode) << c.mode;
  }
  DShowRequest request{};
  // Modes run from 1 to 8, so 0 and 9 are the nearest values on either side that must be refused.
  // The null case uses a valid mode, so that only the pointer can be the reason.
  EXPECT_EQ(word::GetShowRequestForMode(0, &request), viewErrBadArgument);
  EXPECT_EQ(word::GetShowRequestForMode(9, &request), viewErrBadArgument);
  EXPECT_EQ(word::GetShowRequestForMode(1, nullptr), viewErrBadArgument);
}

}  // namespace
