// Walking item lists by index (one step per item through the cursor) and broadcasting
// through a listener registry with many channels.
#include <benchmark/benchmark.h>

#include "common/DItemList.h"
#include "common/DListenerRegistry.h"
#include "common/DMessage.h"
#include "common/DMessageQueue.h"

namespace {

// Times three messaging containers: an item list read by index, a registry that broadcasts to
// listeners, and a queue that is filled and drained. The list and the registry are filled once
// before timing, while the queue is filled and emptied within each pass. Messages are counted
// references, so the code that creates or pops one releases it.
void BM_ItemListWalkByIndex(benchmark::State& state) {
  DItemList list;
  const auto count = static_cast<uint32_t>(state.range(0));
  for (uint32_t i = 0; i < count; ++i) list.Append(i);
  for (auto _ : state) {
    uintptr_t sum = 0;
    for (uint32_t i = 0; i < count; ++i) {
      uintptr_t item = 0;
      list.GetAt(i, &item);
      sum += item;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_ItemListWalkByIndex)->Arg(64)->Arg(4096);

// Does next to nothing on receipt, so that the broadcast itself dominates the time.
class CountingListener : public IListener {
 public:
  QRESULT Receive(uint32_t, IMessage*) override {
    ++received;
    return kOk;
  }
  uint64_t received = 0;
};

// Channels 0..range-1 with four listeners each; one broadcast on a channel in the middle.
void BM_RegistryBroadcast(benchmark::State& state) {
  DListenerRegistry registry;
  CountingListener listeners[4];
  const auto channels = static_cast<uint32_t>(state.range(0));
  for (uint32_t channel = 0; channel < channels; ++channel) {
    for (auto& listener : listeners) registry.Add(channel, &listener);
  }
  auto* message = new DMessage(1);
  // With 8 channels this is channel 4, with 256 it is channel 128; four listeners are registered
  // there in both cases, so the two runs differ only in the number of channels.
  for (auto _ : state) registry.Broadcast(channels / 2, message);
  message->Release();
  benchmark::DoNotOptimize(listeners[0].received);
}
BENCHMARK(BM_RegistryBroadcast)->Arg(8)->Arg(256);

void BM_QueueReceiveAndPop(benchmark::State& state) {
  DMessageQueue queue;
  auto* message = new DMessage(1);
  for (auto _ : state) {
    // The same message is queued 64 times.
    for (int i = 0; i < 64; ++i) queue.Receive(2000, message);
    // Pop hands over a reference that is released here; the loop ends when Pop no longer returns
    // kOk, leaving the queue empty for the next pass.
    IMessage* popped = nullptr;
    while (queue.Pop(nullptr, &popped) == kOk) popped->Release();
  }
  message->Release();
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_QueueReceiveAndPop);

}  // namespace

BENCHMARK_MAIN();
