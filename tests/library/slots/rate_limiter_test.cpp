/*
 * Checks a limiter whose size can change while its slots are held and waited for. Tests take slots
 * directly or through a Slot handle, resize the limiter and count how many waiting threads get
 * through. Held slots outlast a shrink, so the number taken can stay above the size for a while. A
 * short real sleep shows that a thread is still blocked, and a short deadline shows that no slot
 * is left over. Threads started here are joined before the counters they write to go away.
 */
#include "library/slots/rate_limiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "base/log/capturing_handler.h"
#include "support/wait_for.h"

namespace library {
namespace {

using namespace std::chrono_literals;
using testing_support::waitFor;

class RateLimiterTest : public ::testing::Test {
 protected:
  std::shared_ptr<rateLimiter> limiter(int size) { return rateLimiter::make(size, base::log::Logger(logs)); }

  // Starts a thread that takes one slot of `l` and counts it in `taken`.
  std::thread taker(const std::shared_ptr<rateLimiter>& l, std::atomic<int>& taken) {
    // The thread keeps its own share of the limiter, but `taken` is a reference, so the caller
    // must join the thread before the counter goes out of scope.
    return std::thread([l, &taken] {
      if (l->acquire(base::Context::background())) ++taken;
    });
  }

  std::shared_ptr<base::log::CapturingHandler> logs = std::make_shared<base::log::CapturingHandler>();
};

// make() returns null for such a size, and the free functions accept that null as size 0 with
// nothing taken. Slot::acquire succeeds at once and gives a handle that counts as held, so callers
// need no special case.
TEST_F(RateLimiterTest, aSizeBelowOneMeansNoLimit) {
  EXPECT_EQ(limiter(0), nullptr);
  EXPECT_EQ(limiter(-3), nullptr);
  EXPECT_EQ(GetSize(nullptr), 0);
  EXPECT_EQ(GetAcquired(nullptr), 0);
  auto slot = Slot::acquire(nullptr, base::Context::background());
  ASSERT_TRUE(slot.has_value());
  EXPECT_TRUE(slot->held());
}

TEST_F(RateLimiterTest, waitersGetSlotsAsHoldersGiveThemBack) {
  auto l = limiter(2);
  ASSERT_TRUE(l->acquire(base::Context::background()));
  ASSERT_TRUE(l->acquire(base::Context::background()));
  std::atomic<int> taken{0};
  std::thread waiter = taker(l, taken);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(taken, 0);
  l->release();
  EXPECT_TRUE(waitFor([&] { return taken == 1; }));
  waiter.join();
  // Still 2: one slot was given back and the waiter took it.
  EXPECT_EQ(l->GetAcquired(), 2);
}

TEST_F(RateLimiterTest, shrinkingNeverTakesAHeldSlot) {
  auto l = limiter(4);
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(l->acquire(base::Context::background()));
  l->resize(2);
  EXPECT_EQ(l->GetSize(), 2);
  // The count may exceed the size after a shrink: 4 taken, size 2.
  EXPECT_EQ(l->GetAcquired(), 4);

  std::atomic<int> taken{0};
  std::thread waiter = taker(l, taken);
  // These two releases bring the count from 4 to 2, which only reaches the new size, so the waiter
  // stays blocked. The third makes it 1, below the size, and the waiter brings it back to 2.
  l->release();
  l->release();
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(taken, 0) << "two holders above the new size gave back no token";
  l->release();
  EXPECT_TRUE(waitFor([&] { return taken == 1; }));
  waiter.join();
  EXPECT_EQ(l->GetAcquired(), 2);
}

TEST_F(RateLimiterTest, growingWakesAWaiterOntoTheNewSlots) {
  auto l = limiter(2);
  ASSERT_TRUE(l->acquire(base::Context::background()));
  ASSERT_TRUE(l->acquire(base::Context::background()));
  std::atomic<int> taken{0};
  std::thread first = taker(l, taken);
  std::thread second = taker(l, taken);
  std::thread third = taker(l, taken);
  // Lets the three threads block first, so that the resize meets real waiters. The log line
  // checked below shows that one was woken from the old channel and tried again.
  std::this_thread::sleep_for(20ms);
  l->resize(4);
  EXPECT_TRUE(waitFor([&] { return taken == 2; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(taken, 2) << "only the two new slots are free";
  EXPECT_TRUE(logs->find("rate limiter channel closed during acquire, retrying").has_value());
  // Frees a slot for the third waiter; without it the joins below would not return.
  l->release();
  for (std::thread* t : {&first, &second, &third}) t->join();
  EXPECT_EQ(taken, 3);
  EXPECT_EQ(l->GetAcquired(), 4);
}

TEST_F(RateLimiterTest, aWaitEndsWithTheContextsError) {
  auto l = limiter(1);
  ASSERT_TRUE(l->acquire(base::Context::background()));
  auto scope = base::withCancel(base::Context::background());
  std::thread canceller([&] {
    std::this_thread::sleep_for(10ms);
    scope.cancel();
  });
  auto waited = l->acquire(scope.ctx);
  canceller.join();
  ASSERT_FALSE(waited.has_value());
  EXPECT_TRUE(base::is(waited.error(), base::ErrCanceled));
  // The canceled wait took no slot, so just the first holder is counted.
  EXPECT_EQ(l->GetAcquired(), 1);
}

TEST_F(RateLimiterTest, aReleaseWithoutAHeldSlotWarnsAndChangesNothing) {
  auto l = limiter(2);
  l->release();
  auto warning = logs->find("rate limiter release called with no acquired tokens");
  ASSERT_TRUE(warning.has_value());
  EXPECT_EQ(warning->level, base::log::Level::warn);
  EXPECT_EQ(l->GetAcquired(), 0);
  // Still two slots, not three.
  ASSERT_TRUE(l->acquire(base::Context::background()));
  ASSERT_TRUE(l->acquire(base::Context::background()));
  // With both slots taken, a third acquire must run into its deadline. It would succeed if the
  // stray release had added a token.
  auto expired = base::withTimeout(base::Context::background(), 20ms);
  EXPECT_FALSE(l->acquire(expired.ctx).has_value());
}

TEST_F(RateLimiterTest, aSlotGoesBackToTheLimiterItCameFrom) {
  auto original = limiter(1);
  auto slot = Slot::acquire(original, base::Context::background());
  ASSERT_TRUE(slot.has_value());
  auto replacement = limiter(3);
  slot->release();
  slot->release();  // once only
  EXPECT_EQ(original->GetAcquired(), 0);
  EXPECT_EQ(replacement->GetAcquired(), 0);
  // The second release above stopped at the handle. Had it reached the limiter, whose count was 0
  // by then, this warning would be in the log.
  EXPECT_FALSE(logs->find("rate limiter release called with no acquired tokens").has_value());
  {
    auto again = Slot::acquire(original, base::Context::background());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(original->GetAcquired(), 1);
  }
  EXPECT_EQ(original->GetAcquired(), 0) << "a slot handle gives its slot back when it goes away";
}

// Eight threads take and give back slots while the size jumps up and down. A token lost or made
// twice in a resize would show in the count at the end.
TEST_F(RateLimiterTest, resizesUnderLoadLoseNoSlotAndLeaveExactlyTheNewSize) {
  auto l = limiter(3);
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int i = 0; i < 8; ++i) {
    workers.emplace_back([&] {
      while (!stop) {
        auto slot = Slot::acquire(l, base::Context::background());
        ASSERT_TRUE(slot.has_value());
        std::this_thread::yield();
      }
    });
  }
  for (int size : {1, 4, 2, 5, 3, 1, 6}) {
    l->resize(size);
    std::this_thread::sleep_for(3ms);
  }
  // A worker reads `stop` only between turns, and its acquire has no deadline. With eight slots
  // for eight workers none stays blocked, so the joins return.
  l->resize(8);  // room for every worker's last turn
  stop = true;
  for (std::thread& w : workers) w.join();
  EXPECT_EQ(l->GetAcquired(), 0);
  // Eight acquires must succeed, which shows that no token was lost. The ninth must fail, which
  // shows that none was made twice.
  for (int i = 0; i < 8; ++i) {
    auto expired = base::withTimeout(base::Context::background(), 1s);
    ASSERT_TRUE(l->acquire(expired.ctx).has_value()) << "slot " << i;
  }
  auto expired = base::withTimeout(base::Context::background(), 20ms);
  EXPECT_FALSE(l->acquire(expired.ctx).has_value()) << "a ninth slot";
}

}  // namespace
}  // namespace library
