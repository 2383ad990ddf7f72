/*
 * Tests channels, buffered and unbuffered, and Select, which waits on several channels, timers and
 * contexts at once. Most of them put threads on one or both ends and then compare what senders
 * were told with what receivers got: a send reports success exactly when its value is delivered.
 * Closing refuses new values but lets queued ones drain, and sendLastAndClose adds one final value
 * as it closes. Where arrival order matters, a test polls the counts of waiting threads before it
 * takes the next step.
 */
#include "base/chan.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "base/fake_clock.h"
#include "base/select.h"
#include "base/ticker.h"
#include "support/wait_for.h"

namespace base {
namespace {

using namespace std::chrono_literals;

TEST(ChanTest, bufferedKeepsOrderAndDrainsAfterClose) {
  Chan<int> ch(3);
  EXPECT_TRUE(ch.trySend(1));
  EXPECT_TRUE(ch.trySend(2));
  EXPECT_TRUE(ch.trySend(3));
  EXPECT_FALSE(ch.trySend(4));
  ch.close();
  EXPECT_FALSE(ch.trySend(5));
  EXPECT_EQ(*ch.recv(), 1);
  EXPECT_EQ(*ch.recv(), 2);
  EXPECT_EQ(*ch.recv(), 3);
  EXPECT_FALSE(ch.recv().has_value());
  // The overload with a context names the reason for the missing value, where plain recv() just
  // returns nothing.
  auto r = ch.recv(Context::background());
  EXPECT_TRUE(is(r, ErrChanClosed));
}

TEST(ChanTest, sendToClosedFails) {
  Chan<int> ch(1);
  ch.close();
  Status s = ch.send(1);
  EXPECT_TRUE(!s && is(s.error(), ErrChanClosed));
}

TEST(ChanTest, unbufferedSendWaitsForReceiver) {
  Chan<int> ch(0);
  EXPECT_FALSE(ch.trySend(1));  // nobody waiting
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    EXPECT_TRUE(ch.send(7).has_value());
    sent = true;
  });
  // Time for the sender to return too early. A sender that starts late does not make the check
  // below fail.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(sent);
  EXPECT_EQ(*ch.recv(), 7);
  sender.join();
  EXPECT_TRUE(sent);
}

TEST(ChanTest, unbufferedTrySendSucceedsWhileReceiverWaits) {
  Chan<int> ch(0);
  std::thread receiver([&] { EXPECT_EQ(*ch.recv(), 9); });
  // Without a buffer, trySend succeeds only while a receiver is parked. A refused attempt leaves
  // nothing behind, so it can be repeated until the thread arrives.
  ASSERT_TRUE(testing_support::waitFor([&] { return ch.trySend(9); }));
  receiver.join();
}

TEST(ChanTest, blockedSendEndsWithContext) {
  Chan<int> ch(1);
  ASSERT_TRUE(ch.trySend(1));
  auto c = withCancel(Context::background());
  std::thread canceller([&] {
    std::this_thread::sleep_for(10ms);
    c.cancel();
  });
  Status s = ch.send(c.ctx, 2);
  canceller.join();
  EXPECT_TRUE(!s && is(s.error(), ErrCanceled));
  // Still only the first value: the cancelled send must not have queued its 2.
  EXPECT_EQ(ch.size(), 1u);
}

TEST(ChanTest, unbufferedSendWithdrawnOnCancel) {
  Chan<int> ch(0);
  auto c = withCancel(Context::background());
  c.cancel();
  EXPECT_FALSE(ch.send(c.ctx, 1).has_value());
  // The withdrawn offer must not be there for a receiver that comes later.
  EXPECT_FALSE(ch.tryRecv().has_value());
}

TEST(ChanTest, recvEndsWithDeadline) {
  Chan<int> ch(0);
  FakeClock clock;
  auto c = withTimeout(Context::background(), 1s, clock);
  std::thread advancer([&] {
    // Moves the fake time only after the deadline's timer is registered with the clock.
    ASSERT_TRUE(clock.waitForTimers(1));
    clock.advance(1s);
  });
  auto r = ch.recv(c.ctx);
  advancer.join();
  EXPECT_TRUE(is(r, ErrDeadlineExceeded));
}

TEST(ChanTest, closeWakesBlockedReceivers) {
  Chan<int> ch(0);
  std::thread receiver([&] { EXPECT_FALSE(ch.recv().has_value()); });
  // Lets the receiver block first. If it comes late, it finds the channel closed and gets nothing
  // either, so the test passes both ways.
  std::this_thread::sleep_for(10ms);
  ch.close();
  receiver.join();
}

TEST(ChanTest, manyProducersManyConsumersDeliverEachValueOnce) {
  Chan<int> ch(4);
  constexpr int kPerProducer = 2000, kProducers = 4;
  std::mutex mu;
  std::multiset<int> got;
  std::vector<std::thread> consumers;
  for (int i = 0; i < 4; ++i) {
    consumers.emplace_back([&] {
      while (auto v = ch.recv()) {
        std::lock_guard lock(mu);
        got.insert(*v);
      }
    });
  }
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      // Gives every value a number of its own: producer 3 sends 6000 to 7999, and all four
      // together cover 0 to 7999 once each.
      for (int i = 0; i < kPerProducer; ++i) ASSERT_TRUE(ch.send(p * kPerProducer + i).has_value());
    });
  }
  for (auto& t : producers) t.join();
  // Must come after the producers are joined, or their sends would fail, and before the consumers
  // are joined, as their loops end only on a closed, drained channel.
  ch.close();
  for (auto& t : consumers) t.join();
  ASSERT_EQ(got.size(), size_t(kPerProducer * kProducers));
  for (int i = 0; i < kPerProducer * kProducers; ++i) EXPECT_EQ(got.count(i), 1u) << i;
}

// Senders and receivers whose contexts run out in the middle of hand-overs:
// a send that succeeded was received exactly once, a send that failed never.
TEST(ChanTest, unbufferedHandOverStaysExactUnderRacingDeadlines) {
  Chan<int> ch(0);
  constexpr int kSenders = 4, kPerSender = 400;
  std::mutex mu;
  std::multiset<int> sent, received;
  auto keep = [&](std::multiset<int>& into, int v) {
    std::lock_guard lock(mu);
    into.insert(v);
  };
  // Three receivers take values in three ways: a blocking recv with a deadline, a Select with a
  // done case, and a tryRecv that never parks.
  std::vector<std::thread> receivers;
  receivers.emplace_back([&] {
    for (;;) {
      auto c = withTimeout(Context::background(), 50us);
      auto r = ch.recv(c.ctx);
      if (r) keep(received, *r);
      // A deadline that ran out just starts the next attempt; only a closed channel ends the
      // thread.
      if (!r && is(r.error(), ErrChanClosed)) return;
    }
  });
  receivers.emplace_back([&] {
    for (bool open = true; open;) {
      auto c = withTimeout(Context::background(), 50us);
      Select()
          .done(c.ctx, [] {})
          .recv<int>(ch,
                     [&](std::optional<int> v) {
                       if (v) keep(received, *v);
                       // When the done case runs instead, `open` keeps its value and the loop goes
                       // round again.
                       open = v.has_value();
                     })
          .wait();
    }
  });
  receivers.emplace_back([&] {
    while (!ch.drained()) {
      if (auto v = ch.tryRecv()) keep(received, *v);
    }
  });
  std::vector<std::thread> senders;
  for (int p = 0; p < kSenders; ++p) {
    senders.emplace_back([&, p] {
      for (int i = 0; i < kPerSender; ++i) {
        // Deadlines run from 20 to 79 microseconds (i = 75 gives 20 + 15 = 35), on both sides of
        // the receivers' 50, so either end may give up first.
        auto c = withTimeout(Context::background(), std::chrono::microseconds(20 + i % 60));
        int v = p * kPerSender + i;
        if (ch.send(c.ctx, v)) keep(sent, v);
      }
    });
  }
  for (auto& t : senders) t.join();
  ch.close();
  for (auto& t : receivers) t.join();
  // An extra value here would mean a failed send was delivered, a missing one that a successful
  // send was lost, and a repeated one a double delivery.
  EXPECT_EQ(received, sent);
  // Two empty sets would be equal as well, so at least one hand-over must have happened.
  EXPECT_FALSE(sent.empty());
}

// Closing while senders wait: every sender learns whether its value went
// out, and what went out is received once, for hand-over and buffered
// channels alike.
TEST(ChanTest, closeWhileSendersWaitTellsEachSenderTheTruth) {
  for (size_t capacity : {size_t{0}, size_t{2}}) {
    for (int round = 0; round < 50; ++round) {
      Chan<int> ch(capacity);
      std::mutex mu;
      std::multiset<int> sent, received;
      std::vector<std::thread> senders;
      for (int v = 0; v < 8; ++v) {
        senders.emplace_back([&, v] {
          Status s = ch.send(v);
          // Locked only after the send returns. A sender blocked while holding the mutex would
          // stop the receiver from recording values, and with it the progress of the others.
          std::lock_guard lock(mu);
          if (s) {
            sent.insert(v);
          } else {
            EXPECT_TRUE(is(s.error(), ErrChanClosed));
          }
        });
      }
      std::thread receiver([&] {
        while (auto v = ch.recv()) {
          std::lock_guard lock(mu);
          received.insert(*v);
        }
      });
      // Shifts the moment of closing from round to round, from no yield up to 49, to meet the
      // senders at different stages.
      for (int spin = 0; spin < round; ++spin) std::this_thread::yield();
      ch.close();
      for (auto& t : senders) t.join();
      receiver.join();
      EXPECT_EQ(received, sent) << "capacity " << capacity << " round " << round;
    }
  }
}

// Parked threads are served one per item, first come first served: each
// thread parks only once the one before it did.
TEST(ChanTest, parkedThreadsAreServedInArrivalOrder) {
  struct Case {
    const char* what;
    size_t capacity;
    bool receiversWait;
  };
  for (const Case& c : {Case{"receivers, hand-over", 0, true}, Case{"senders, hand-over", 0, false},
                        Case{"senders, full buffer", 1, false}}) {
    for (int round = 0; round < 10; ++round) {
      Chan<int> ch(c.capacity);
      // -1 marks a slot nobody filled, and the -2 below a receiver that found the channel closed.
      std::vector<int> got(3, -1);
      {
        std::vector<std::jthread> parked;
        if (c.receiversWait) {
          for (int i = 0; i < 3; ++i) {
            parked.emplace_back([&, i] { got[i] = ch.recv().value_or(-2); });
            // The next thread starts only when this one is counted as parked, which fixes the
            // arrival order.
            ASSERT_TRUE(testing_support::waitFor([&] { return ch.waitingReceivers() == size_t(i + 1); }));
          }
          for (int v = 0; v < 3; ++v) ASSERT_TRUE(ch.send(v).has_value());
        } else {
          if (c.capacity > 0) {
            // Fills the single buffer slot, so that the three senders have to park.
            ASSERT_TRUE(ch.trySend(-1));
          }
          for (int i = 0; i < 3; ++i) {
            parked.emplace_back([&, i] { EXPECT_TRUE(ch.send(i).has_value()); });
            ASSERT_TRUE(testing_support::waitFor([&] { return ch.waitingSenders() == size_t(i + 1); }));
          }
          if (c.capacity > 0) {
            // The buffered value comes out before those of the parked senders, and taking it frees
            // the slot for the first of them.
            EXPECT_EQ(*ch.recv(), -1);
          }
          for (int i = 0; i < 3; ++i) got[i] = *ch.recv();
        }
      }
      // Read only after the scope above has joined the threads that write to it.
      EXPECT_EQ(got, (std::vector<int>{0, 1, 2})) << c.what << ", round " << round;
    }
  }
}

// A Select parked on several hand-over channels takes exactly one of the
// values offered to it at once; the other offers find nobody waiting, and
// nothing is left behind for a receiver that comes later.
TEST(SelectTest, parkedSelectTakesOneHandOverAndLeavesNothingBehind) {
  for (int round = 0; round < 20; ++round) {
    Chan<int> a(0), b(0), c(0);
    std::vector<int> taken;
    std::jthread selector([&] {
      auto keep = [&](std::optional<int> v) { taken.push_back(v.value_or(-1)); };
      Select().recv<int>(a, keep).recv<int>(b, keep).recv<int>(c, keep).wait();
    });
    // c is the last case listed, so its waiting receiver serves as the sign that the Select is
    // parked on all three channels.
    ASSERT_TRUE(testing_support::waitFor([&] { return c.waitingReceivers() == 1; }));
    int accepted = int(a.trySend(1)) + int(b.trySend(2)) + int(c.trySend(3));
    selector.join();
    EXPECT_EQ(accepted, 1) << "round " << round;
    EXPECT_EQ(taken, std::vector<int>{1}) << "round " << round;
    EXPECT_FALSE(a.tryRecv().has_value());
    EXPECT_FALSE(b.tryRecv().has_value());
    EXPECT_FALSE(c.tryRecv().has_value());
  }
}

// A channel that is always ready, listed first, cannot starve the done
// case: once the context ends, a loop over both sees it within a few rounds.
TEST(SelectTest, doneCaseWinsWithinAFewRoundsOverAnAlwaysReadyChannel) {
  Chan<int> busy(1);
  auto c = withCancel(Context::background());
  int fromChannel = 0;
  bool sawDone = false;
  // Refills the channel so that its case is ready each time. The result is ignored because the
  // value may still be there when the done case ran the round before.
  auto round = [&] {
    (void)busy.trySend(1);
    Select()
        .recv<int>(busy, [&](std::optional<int>) { ++fromChannel; })
        .done(c.ctx, [&] { sawDone = true; })
        .wait();
  };
  for (int i = 0; i < 100; ++i) round();
  // While the context lives only the channel case can run, so all 100 rounds must have gone to it.
  EXPECT_EQ(fromChannel, 100);
  ASSERT_FALSE(sawDone);

  c.cancel();
  int rounds = 0;
  // The bound turns a starved done case into a failed expectation instead of an endless loop.
  while (!sawDone && rounds < 1000) {
    round();
    ++rounds;
  }
  EXPECT_TRUE(sawDone);
  EXPECT_LE(rounds, 24);
}

// A Select that keeps going on a hand-over channel fed by a sender misses
// no wake-up, however the cases' readiness interleaves.
// Values below 100 may be evicted, the rest may not.
bool isEvictable(int v) { return v < 100; }

// Returns only once the channel is closed and empty; on an open channel it keeps waiting for more.
std::vector<int> drainAll(Chan<int>& ch) {
  std::vector<int> out;
  while (auto v = ch.recv()) out.push_back(*v);
  return out;
}

TEST(ChanTest, lastValueAfterTheContextEndedEvictsTheOldestEvictableValues) {
  struct Case {
    size_t capacity;
    std::vector<int> queued;
    std::vector<int> received;
  };
  // With capacity 2 and {500, 1} queued, 500 is older but may not be evicted, so 1 goes and {500,
  // 1000} remains. With capacity 3 and {1} there is room already, and nothing is evicted.
  const Case cases[] = {
      {1, {1}, {1000}},
      {2, {1, 2}, {2, 1000}},
      {2, {500, 1}, {500, 1000}},
      {3, {1, 500, 2}, {500, 2, 1000}},
      // Nothing left to evict: the last value goes in beyond the capacity.
      {1, {500}, {500, 1000}},
      {3, {1}, {1, 1000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "capacity " << c.capacity << ", " << c.queued.size() << " queued");
    Chan<int> ch(c.capacity);
    for (int v : c.queued) ASSERT_TRUE(ch.trySend(v));
    auto ended = withCancel(Context::background());
    // Ended before the call, so the last value may not wait for room and has to make it at once.
    ended.cancel();
    EXPECT_TRUE(ch.sendLastAndClose(ended.ctx, 1000, isEvictable));
    EXPECT_TRUE(ch.closed());
    // In the last case a slot is still free, so this refusal comes from the closing, not from a
    // full buffer.
    EXPECT_FALSE(ch.trySend(1));
    EXPECT_EQ(drainAll(ch), c.received);
  }
}

TEST(ChanTest, lastValueWaitsForRoomWhileTheContextLives) {
  Chan<int> ch(1);
  ASSERT_TRUE(ch.trySend(1));
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    EXPECT_TRUE(ch.sendLastAndClose(Context::background(), 1000, isEvictable));
    sent = true;
  });
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(sent);
  // Taking the 1 frees the room the sender waits for. The 1 is evictable but is still received,
  // because the context has not ended; the drain itself ends when the last value closes the
  // channel.
  EXPECT_EQ(drainAll(ch), (std::vector<int>{1, 1000}));
  sender.join();
  // The channel is closed by now, so a second last value is refused.
  EXPECT_FALSE(ch.sendLastAndClose(Context::background(), 2000, isEvictable));
}

// A last value waiting for room when its context ends makes the room
// itself, and a sender that came after it fails: nothing follows it.
TEST(ChanTest, lastValueWaitingForRoomEvictsOnceItsContextEnds) {
  Chan<int> ch(1);
  ASSERT_TRUE(ch.trySend(1));
  auto live = withCancel(Context::background());
  std::jthread last([&] { EXPECT_TRUE(ch.sendLastAndClose(live.ctx, 1000, isEvictable)); });
  // The last value must be parked before the follower starts, since the test is about a sender
  // queued behind it.
  ASSERT_TRUE(testing_support::waitFor([&] { return ch.waitingSenders() == 1; }));
  Status later = ok();
  std::jthread follower([&] { later = ch.send(2); });
  ASSERT_TRUE(testing_support::waitFor([&] { return ch.waitingSenders() == 2; }));
  // Makes the waiting call evict the 1, queue 1000 and close, which fails the follower.
  live.cancel();
  last.join();
  follower.join();
  EXPECT_TRUE(!later && is(later.error(), ErrChanClosed));
  EXPECT_EQ(drainAll(ch), (std::vector<int>{1000}));
}

TEST(ChanTest, unbufferedLastValueWaitsForNobodyAndWaitingSendersTakeTheirsBack) {
  Chan<int> ch(0);
  Status pending = ok();
  std::thread sender([&] { pending = ch.send(1); });
  ASSERT_TRUE(testing_support::waitFor([&] { return ch.waitingSenders() == 1; }));
  // This context never ends, so the call returns because the channel has no buffer to wait for.
  // The value is kept for a receiver that comes later.
  EXPECT_TRUE(ch.sendLastAndClose(Context::background(), 1000, isEvictable));
  sender.join();
  // The parked send reports failure, and its 1 is missing from what is drained below.
  EXPECT_TRUE(!pending && is(pending.error(), ErrChanClosed));
  EXPECT_EQ(drainAll(ch), (std::vector<int>{1000}));
}

TEST(SelectTest, loopOverTwoChannelsMissesNoWakeUp) {
  // One hand-over channel and one buffered channel, so both ways of waking a parked Select are
  // mixed.
  Chan<int> a(0), b(1);
  constexpr int kEach = 3000;
  std::thread senderA([&] {
    for (int i = 0; i < kEach; ++i) ASSERT_TRUE(a.send(i).has_value());
  });
  std::thread senderB([&] {
    for (int i = 0; i < kEach; ++i) ASSERT_TRUE(b.send(i).has_value());
  });
  int fromA = 0, fromB = 0;
  // Each round adds at most one value, so at least 6000 rounds are needed. A missed wake-up would
  // show as a hang here, not as a failed check.
  while (fromA + fromB < 2 * kEach) {
    Select()
        .recv<int>(a, [&](std::optional<int> v) { fromA += v.has_value(); })
        .recv<int>(b, [&](std::optional<int> v) { fromB += v.has_value(); })
        .wait();
  }
  senderA.join();
  senderB.join();
  EXPECT_EQ(fromA, kEach);
  EXPECT_EQ(fromB, kEach);
}

TEST(SelectTest, runsTheReadyCase) {
  Chan<int> a(1), b(1);
  ASSERT_TRUE(b.trySend(2));
  int which = 0;
  Select()
      .recv<int>(a, [&](std::optional<int>) { which = 1; })
      .recv<int>(b, [&](std::optional<int> v) { which = *v; })
      .wait();
  EXPECT_EQ(which, 2);
}

// One Select may wait again: each round reports what the channel holds
// then, not what the round before took.
TEST(SelectTest, waitingAgainSeesTheChannelClosedOnceDrained) {
  Chan<int> ch(1);
  ASSERT_TRUE(ch.trySend(7));
  ch.close();
  std::vector<std::optional<int>> seen;
  Select select;
  select.recv<int>(ch, [&](std::optional<int> v) { seen.push_back(v); });
  // The first wait takes the queued 7. From then on the closed channel counts as ready every time,
  // so the second wait and the poll both run the case with no value.
  select.wait();
  select.wait();
  EXPECT_TRUE(select.poll());
  EXPECT_EQ(seen, (std::vector<std::optional<int>>{7, std::nullopt, std::nullopt}));
}

TEST(SelectTest, wakesOnContextOrChannelOrTimer) {
  FakeClock clock;
  Chan<int> ch(0);
  auto c = withCancel(Context::background());
  auto timer = after(clock, 10s);
  std::string outcome;
  std::thread selector([&] {
    Select()
        .recv<int>(ch, [&](std::optional<int>) { outcome = "chan"; })
        .recv<TimePoint>(*timer, [&](std::optional<TimePoint>) { outcome = "timer"; })
        .done(c.ctx, [&] { outcome = "ctx"; })
        .wait();
  });
  // Lets the selector park first, so that the clock has to wake it.
  std::this_thread::sleep_for(10ms);
  // Makes only the timer case ready: nothing is sent on ch and the context is not cancelled.
  clock.advance(10s);
  selector.join();
  EXPECT_EQ(outcome, "timer");
}

TEST(SelectTest, closedChannelCaseSeesNothing) {
  Chan<int> ch(1);
  ch.close();
  bool sawClosed = false;
  // An empty optional is how the case learns that the channel is closed and drained.
  Select().recv<int>(ch, [&](std::optional<int> v) { sawClosed = !v; }).wait();
  EXPECT_TRUE(sawClosed);
}

TEST(SelectTest, pollWithoutReadyCaseReturnsFalse) {
  Chan<int> ch(1);
  auto c = withCancel(Context::background());
  // The channel is open but empty and the context still lives, so neither case is ready and poll
  // returns without waiting.
  EXPECT_FALSE(Select().recv<int>(ch, [](std::optional<int>) {}).done(c.ctx, [] {}).poll());
}

}  // namespace
}  // namespace base
