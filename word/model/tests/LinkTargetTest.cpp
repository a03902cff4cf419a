// Link targets: kinds and getters that answer only their own kind; caret callbacks run in order
// and stop at the first refusal.
#include <gtest/gtest.h>

#include <vector>

#include "word/model/DLinkTarget.h"

namespace word {
namespace {

// Drives a DLinkTarget through its setters and a DCallbackList through scripted callbacks. Each
// callback appends its own number to the shared g_calls and then returns its answer, so one vector
// shows both which callbacks ran and in what order. The vector outlives a single test, so it is
// cleared before each CallAll whose order is compared.
std::vector<int> g_calls;

uint32_t Yes(uintptr_t) { g_calls.push_back(1); return 1; }
uint32_t No(uintptr_t) { g_calls.push_back(2); return 0; }
uint32_t Third(uintptr_t) { g_calls.push_back(3); return 1; }

struct Object : ICaretCallbackObject {
  uint32_t answer = 1;
  uint32_t Call() override { g_calls.push_back(4); return answer; }
};

TEST(LinkTargetTest, ResetAnswersNone) {
  DLinkTarget link;
  EXPECT_EQ(link.kind_, kLinkNone);
  VString address;
  ASSERT_EQ(address.SetNarrow("kept", kVStringNotSet, kVStringWindows1252), kOk);
  // No setter wrote 77, so finding it at the end shows that the getters return kOk and still leave
  // the output alone when the kind does not match.
  uint32_t position = 77;
  EXPECT_EQ(link.GetAddress(&address), kOk);
  EXPECT_EQ(address.GetLength(), 4u) << "nothing copied for kind 4";
  EXPECT_EQ(link.GetHyperlinkBookmark(&position), kOk);
  EXPECT_EQ(link.GetReferenceBookmark(&position), kOk);
  EXPECT_EQ(position, 77u);
}

TEST(LinkTargetTest, Kinds) {
  DLinkTarget link;
  VString text, out;
  ASSERT_EQ(text.SetNarrow("http://a.b/", kVStringNotSet, kVStringWindows1252), kOk);
  ASSERT_EQ(link.SetAddress(text), kOk);
  EXPECT_EQ(link.kind_, kLinkAddress);
  ASSERT_EQ(link.GetAddress(&out), kOk);
  EXPECT_TRUE(out.Equals(text, 1));

  link.SetHyperlinkBookmark(120);
  EXPECT_EQ(link.kind_, kLinkHyperlinkBookmark);
  EXPECT_EQ(link.address_.GetLength(), 11u) << "the old address stays held";
  uint32_t position = 0;
  link.GetReferenceBookmark(&position);
  EXPECT_EQ(position, 0u);
  link.GetHyperlinkBookmark(&position);
  EXPECT_EQ(position, 120u);
  out.Clear();
  link.GetAddress(&out);
  EXPECT_EQ(out.GetLength(), 0u);

  link.SetReferenceBookmark(300);
  position = 0;
  link.GetHyperlinkBookmark(&position);
  EXPECT_EQ(position, 0u);
  link.GetReferenceBookmark(&position);
  EXPECT_EQ(position, 300u);
  link.SetTableOfContents();
  EXPECT_EQ(link.kind_, kLinkTableOfContents);
  link.field_start_ = 5;
  link.Reset();
  EXPECT_EQ(link.kind_, kLinkNone);
  EXPECT_EQ(link.field_start_ | link.target_, 0u);
  EXPECT_EQ(link.address_.GetLength(), 0u);
}

TEST(CallbackListTest, Construction) {
  DCallbackList list;
  EXPECT_EQ(list.IsEnabled(), 0);
  EXPECT_EQ(list.GetMode(), 1u);
  EXPECT_EQ(list.CallAll(), 1u) << "an empty list lets the caret draw";
  // A null callback is accepted with kOk but not stored, so the count stays 0.
  EXPECT_EQ(list.Add(nullptr), kOk);
  EXPECT_EQ(list.GetCount(), 0u);
}

TEST(CallbackListTest, StopsAtTheFirstRefusal) {
  struct Case {
    std::vector<DCaretCallback> functions;
    uint32_t answer;
    std::vector<int> calls;
  };
  const Case kCases[] = {
      {{Yes, Yes, Third}, 1, {1, 1, 3}},
      {{Yes, No, Third}, 0, {1, 2}},
      {{No, Third}, 0, {2}},
  };
  for (const Case& c : kCases) {
    DCallbackList list;
    for (DCaretCallback f : c.functions) ASSERT_EQ(list.Add(f), kOk);
    g_calls.clear();
    EXPECT_EQ(list.CallAll(), c.answer);
    EXPECT_EQ(g_calls, c.calls);
  }
  DCallbackList list;
  Object object;
  list.Add(Yes);
  list.AddObject(&object);
  list.Add(Third);
  g_calls.clear();
  EXPECT_EQ(list.CallAll(), 1u);
  EXPECT_EQ(g_calls, (std::vector<int>{1, 4, 3}));
  // The list asks the object again at each CallAll, so the changed answer counts without adding it
  // anew: 1 and 4 run, 4 refuses and Third is not reached.
  object.answer = 0;
  g_calls.clear();
  EXPECT_EQ(list.CallAll(), 0u);
  EXPECT_EQ(g_calls, (std::vector<int>{1, 4}));
  list.RemoveAll();
  EXPECT_EQ(list.GetCount(), 0u);
  EXPECT_EQ(list.CallAll(), 1u);
}

}  // namespace
}  // namespace word
