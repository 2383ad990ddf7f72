// What an item costs when threads wait for it. 1 and then 20 receivers park
// on a channel, and one sender offers 2,000 items, each once every receiver
// is parked again and a further millisecond has passed, so every item meets
// the same crowd of idle receivers. (Waking a thread whose processor has
// gone idle costs more than waking one that parked a moment ago, most of
// all on a virtual machine; without the pause a lone receiver is always
// the fresh one, and the figure would measure that instead.) Two medians
// per run: the send itself (what the sender pays to hand the item over,
// wake-ups included) and the time until everything is parked again.
// Medians, not means, so preemptions by other work on the machine do not
// decide the figure; the runs take turns for three rounds and each figure
// is its best round. Both a hand-over channel and one of 64 slots are
// measured. The last line is the 20-receiver send over the 1-receiver send,
// the larger of the two channels' figures: an item wakes one waiter, so more
// waiting receivers must not make an item dearer.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <thread>
#include <vector>

#include "base/chan.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kItems = 2000;
constexpr auto kIdleBetweenItems = std::chrono::milliseconds(1);
constexpr int kRounds = 3;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "chan_fanout: %s\n", what);
  std::exit(1);
}

struct Costs {
  double send = 1e300;    // median nanoseconds inside send()
  double settle = 1e300;  // median nanoseconds until all receivers parked again

  void keepBest(const Costs& other) {
    send = std::min(send, other.send);
    settle = std::min(settle, other.settle);
  }
};

double median(std::vector<double>& values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

double nanosSince(SteadyClock::time_point start) {
  return std::chrono::duration<double, std::nano>(SteadyClock::now() - start).count();
}

Costs measure(size_t capacity, int receivers) {
  base::Chan<int> ch(capacity);
  std::atomic<int> received{0};
  std::vector<std::jthread> threads;
  for (int i = 0; i < receivers; ++i) {
    threads.emplace_back([&] {
      while (ch.recv()) received.fetch_add(1, std::memory_order_release);
    });
  }
  auto allParked = [&] { return ch.waitingReceivers() == static_cast<size_t>(receivers); };
  while (!allParked()) std::this_thread::yield();

  std::vector<double> sends, settles;
  sends.reserve(kItems);
  settles.reserve(kItems);
  for (int i = 0; i < kItems; ++i) {
    std::this_thread::sleep_for(kIdleBetweenItems);
    auto start = SteadyClock::now();
    if (!ch.send(i)) die("send failed");
    sends.push_back(nanosSince(start));
    while (received.load(std::memory_order_acquire) <= i || !allParked()) std::this_thread::yield();
    settles.push_back(nanosSince(start));
  }
  ch.close();
  return Costs{median(sends), median(settles)};
}

void print(int receivers, const Costs& c) {
  std::printf("%d receiver%s: send %.3f us/item, settled after %.3f us\n", receivers,
              receivers == 1 ? "" : "s", c.send / 1000, c.settle / 1000);
}

}  // namespace

int main() {
  double worst = 0;
  for (size_t capacity : {size_t{0}, size_t{64}}) {
    Costs one, twenty;
    for (int round = 0; round < kRounds; ++round) {
      one.keepBest(measure(capacity, 1));
      twenty.keepBest(measure(capacity, 20));
    }
    std::printf("capacity %zu, %d items, each offered to parked receivers (medians)\n", capacity, kItems);
    print(1, one);
    print(20, twenty);
    worst = std::max(worst, twenty.send / one.send);
  }
  std::printf("ratio %.3f\n", worst);
}
