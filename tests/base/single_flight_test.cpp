/*
 * Checks that callers who ask for the same key at the same time share one call and its result,
 * while later calls and other keys run on their own. The tests hold the shared call on a latch
 * until waitersFor shows that the other callers have joined it, and only then release it, so the
 * outcome does not depend on thread timing.
 */
#include "base/single_flight.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/wait_for.h"

namespace base {
namespace {

using Group = SingleFlight<std::string, int>;

// Starts `count` callers of `key` on `group`; the first one's call blocks
// on `release` until every other caller waits for it.
struct Callers {
  // The threads keep a pointer to this object and references to the group, so the object must stay
  // where it is and both must live until join() returns. Each thread writes only its own slot of
  // outcomes, which needs no lock.
  Callers(Group& group, const std::string& key, size_t count, std::function<Result<int>()> fn) {
    for (size_t i = 0; i < count; ++i) {
      threads.emplace_back([&group, key, fn, this, i] { outcomes[i] = group.run(key, fn); });
    }
  }
  // Has to run before the object is destroyed, as destroying a joinable std::thread ends the
  // program.
  void join() {
    for (auto& t : threads) t.join();
  }
  // Sized before the first thread starts, so no slot moves while threads write. A count above 64
  // would write past the end.
  std::vector<std::optional<Group::Outcome>> outcomes = std::vector<std::optional<Group::Outcome>>(64);
  std::vector<std::thread> threads;
};

TEST(SingleFlightTest, concurrentCallersShareOneCall) {
  Group group;
  std::atomic<int> calls{0};
  std::latch release(1);
  constexpr size_t kCallers = 16;
  Callers callers(group, "UCchannel", kCallers, [&]() -> Result<int> {
    ++calls;
    release.wait();
    return 42;
  });
  // 15 of the 16 callers wait while one runs the call. Releasing earlier could let a late caller
  // miss it and start a second call.
  ASSERT_TRUE(testing_support::waitFor([&] { return group.waitersFor("UCchannel") == kCallers - 1; }));
  release.count_down();
  callers.join();
  EXPECT_EQ(calls, 1);
  for (size_t i = 0; i < kCallers; ++i) {
    ASSERT_TRUE(callers.outcomes[i]);
    ASSERT_TRUE(callers.outcomes[i]->result);
    EXPECT_EQ(*callers.outcomes[i]->result, 42);
    // Shared is true for the caller that ran the function as well as for those that waited.
    EXPECT_TRUE(callers.outcomes[i]->shared);
  }
  EXPECT_EQ(group.waitersFor("UCchannel"), 0u);
}

TEST(SingleFlightTest, aFinishedCallIsNotReused) {
  Group group;
  int calls = 0;
  auto fn = [&]() -> Result<int> { return ++calls; };
  Group::Outcome first = group.run("k", fn);
  Group::Outcome second = group.run("k", fn);
  EXPECT_EQ(*first.result, 1);
  EXPECT_EQ(*second.result, 2);
  EXPECT_FALSE(first.shared);
  EXPECT_FALSE(second.shared);
}

TEST(SingleFlightTest, otherKeysRunAtTheSameTimeAndMayNest) {
  Group group;
  // Each function returns only once both have arrived, so a group that ran keys one after the
  // other would hang here.
  std::latch bothRunning(2);
  auto fnFor = [&](int value) {
    return [&, value]() -> Result<int> {
      bothRunning.arrive_and_wait();
      return value;
    };
  };
  std::thread a([&] { EXPECT_EQ(*group.run("a", fnFor(1)).result, 1); });
  std::thread b([&] { EXPECT_EQ(*group.run("b", fnFor(2)).result, 2); });
  a.join();
  b.join();

  // A call may use the group for another key: no lock is held while it runs.
  Group::Outcome outer = group.run("outer", [&]() -> Result<int> {
    Group::Outcome inner = group.run("inner", []() -> Result<int> { return 5; });
    return *inner.result + 1;
  });
  EXPECT_EQ(*outer.result, 6);
}

TEST(SingleFlightTest, errorsAndExceptionsReachEveryCaller) {
  const Error failure("channel lookup failed");
  for (bool throws : {false, true}) {
    Group group;
    std::latch release(1);
    Callers callers(group, "k", 4, [&]() -> Result<int> {
      release.wait();
      // An exception must not stay with the thread that ran the call; it becomes an error that
      // every waiter gets too.
      if (throws) throw std::runtime_error("boom");
      return fail(failure);
    });
    ASSERT_TRUE(testing_support::waitFor([&] { return group.waitersFor("k") == 3; }));
    release.count_down();
    callers.join();
    for (size_t i = 0; i < 4; ++i) {
      const Result<int>& r = callers.outcomes[i]->result;
      ASSERT_FALSE(r);
      if (throws) {
        EXPECT_EQ(r.error().text(), "single-flight call failed: boom");
      } else {
        // A returned error is passed on as the same error, not wrapped in a new one.
        EXPECT_TRUE(r.error().sameAs(failure));
      }
    }
  }
}

}  // namespace
}  // namespace base
