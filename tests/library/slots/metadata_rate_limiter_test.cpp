/*
 * Checks how the metadata limiter moves its worker limit and its back-off as results come in.
 * Tests feed it successes and errors, then read the limit, the time left and the log. A fake clock
 * drives the back-off, so thirty seconds pass in an instant, while the tests with waiting threads
 * use short real sleeps to show that nobody got through. Threads that wait on the clock must have
 * set their timer before a test moves it on.
 */
#include "library/slots/metadata_rate_limiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/fake_clock.h"
#include "base/log/capturing_handler.h"
#include "downloader/ytdlp_error.h"
#include "support/wait_for.h"

namespace library {
namespace {

using namespace std::chrono_literals;
using testing_support::waitFor;

class MetadataRateLimiterTest : public ::testing::Test {
 protected:
  // Runs a script: 's' records a success, 'e' a plain failure.
  void run(std::string_view script) {
    for (char step : script) {
      if (step == 's') limiter.RecordSuccess();
      if (step == 'e') limiter.RecordError(base::Error("exit status 1"));
    }
  }

  // The clock and the log handler are declared before the limiter because its initializer uses
  // both, and members are built in the order of declaration.
  base::FakeClock clock;
  std::shared_ptr<base::log::CapturingHandler> logs = std::make_shared<base::log::CapturingHandler>();
  metadataRateLimiter limiter{clock, base::log::Logger(logs)};
};

// The limit starts at 3, and ten successes in a row add one up to 5, so 35 successes still give 5.
// Three failures in a row take one away, down to 1. A result of the other kind breaks a run: nine
// successes, an error and nine more leave 3.
TEST_F(MetadataRateLimiterTest, runsOfSuccessesAndFailuresMoveTheLimit) {
  struct Case {
    std::string script;
    int workers;
    bool backoff;
  };
  const std::string ten(10, 's');
  const std::vector<Case> cases = {
      {ten, 4, false},
      {ten + ten, 5, false},
      {ten + ten + ten + "sssss", 5, false},
      {std::string(9, 's') + "e" + std::string(9, 's'), 3, false},
      {"eesee", 3, false},
      {"eee", 2, true},
      {"eeeeee", 1, true},
      {"eeeeeeeee", 1, true},
  };
  for (const Case& c : cases) {
    // Each script gets its own clock and limiter, so no run carries over from the case before. The
    // clock stands still, which is why a back-off once begun is still on at the end.
    base::FakeClock caseClock;
    metadataRateLimiter l(caseClock, base::log::Logger());
    for (char step : c.script) {
      if (step == 's') l.RecordSuccess();
      if (step == 'e') l.RecordError(base::Error("exit status 1"));
    }
    EXPECT_EQ(l.GetCurrentWorkers(), c.workers) << c.script;
    EXPECT_EQ(l.IsInBackoff(), c.backoff) << c.script;
  }
}

TEST_F(MetadataRateLimiterTest, threeFailuresShrinkByOneAndBackOffThirtySeconds) {
  run("eee");
  EXPECT_EQ(limiter.GetCurrentWorkers(), 2);
  EXPECT_TRUE(limiter.IsInBackoff());
  EXPECT_EQ(limiter.GetBackoffRemaining(), 30s);
  auto warning = logs->find("metadata rate limiter: backoff triggered");
  ASSERT_TRUE(warning.has_value());
  EXPECT_EQ(warning->level, base::log::Level::warn);
  EXPECT_EQ(warning->text("workers"), "2");
  EXPECT_EQ(warning->text("is_rate_limit"), "false");

  // The failure count started again: two more failures change nothing.
  clock.advance(31s);
  run("ee");
  EXPECT_EQ(limiter.GetCurrentWorkers(), 2);
  EXPECT_FALSE(limiter.IsInBackoff());
  EXPECT_EQ(limiter.GetBackoffRemaining(), 0s);
}

// A single error with one of these texts does what three plain failures do: the limit goes from 3
// to 2 and the back-off starts.
TEST_F(MetadataRateLimiterTest, aRateLimitTextBacksOffAtOnceInAnyLetterCase) {
  for (std::string text : {"HTTP Error 429: Too Many Requests", "Sign in to CONFIRM you're not a bot",
                           "YouTube said: Confirm You're Not A Bot", "rate limit reached"}) {
    base::FakeClock caseClock;
    metadataRateLimiter l(caseClock, base::log::Logger(logs));
    // The handler is shared by the loop, so without this the search below could find the warning
    // of an earlier text.
    logs->clear();
    l.RecordError(base::Error(text));
    EXPECT_EQ(l.GetCurrentWorkers(), 2) << text;
    EXPECT_TRUE(l.IsInBackoff()) << text;
    auto warning = logs->find("metadata rate limiter: backoff triggered");
    ASSERT_TRUE(warning.has_value()) << text;
    EXPECT_EQ(warning->text("is_rate_limit"), "true");
  }
}

// The limiter goes by the text and not by the error's identity. This one lacks the phrases, so it
// is the first of three failures and the limit stays at 3.
TEST_F(MetadataRateLimiterTest, aBotCheckWithoutATriggerPhraseCountsAsOneFailure) {
  limiter.RecordError(base::wrap(downloader::ErrCookiesRecommended, "failed to get metadata"));
  EXPECT_EQ(limiter.GetCurrentWorkers(), 3);
  EXPECT_FALSE(limiter.IsInBackoff());
}

TEST_F(MetadataRateLimiterTest, aFailureAtOneSlotBacksOffAndKeepsOneSlot) {
  // Two runs of three failures: 3 to 2, then 2 to 1, which is the floor.
  run("eeeeee");
  ASSERT_EQ(limiter.GetCurrentWorkers(), 1);
  // Ten seconds on, 20 of the 30 are left. The 429 sets the remaining time back to the full 30
  // instead of letting the 20 run down.
  clock.advance(10s);
  limiter.RecordError(base::Error("429"));
  EXPECT_EQ(limiter.GetCurrentWorkers(), 1);
  EXPECT_EQ(limiter.GetBackoffRemaining(), 30s) << "a new failure prolongs the back-off";
}

TEST_F(MetadataRateLimiterTest, acquireWaitsOutTheBackoffOnTheClock) {
  run("eee");
  std::atomic<bool> got{false};
  std::thread worker([&] {
    EXPECT_TRUE(limiter.acquire(base::Context::background()).has_value());
    got = true;
  });
  // Waits until the worker has set its timer. If the clock moved earlier, the worker would measure
  // its wait from the later time and the 29 + 1 seconds would not free it.
  ASSERT_TRUE(clock.waitForTimers(1));
  EXPECT_FALSE(got);
  clock.advance(29s);
  // Gives the worker real time to get through by mistake; the fake clock alone would not let its
  // thread run.
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(got);
  clock.advance(1s);
  worker.join();
  EXPECT_TRUE(got);
  auto waited = logs->find("metadata rate limiter: waiting for backoff");
  ASSERT_TRUE(waited.has_value());
  EXPECT_EQ(waited->text("duration"), "30s");
}

TEST_F(MetadataRateLimiterTest, stoppingDuringTheBackoffEndsTheWait) {
  run("eee");
  auto scope = base::withCancel(base::Context::background());
  std::thread canceller([&] {
    // Cancels only when acquire is already waiting, so the test covers the end of a wait and not a
    // context that was canceled beforehand.
    ASSERT_TRUE(clock.waitForTimers(1));
    scope.cancel();
  });
  auto waited = limiter.acquire(scope.ctx);
  canceller.join();
  ASSERT_FALSE(waited.has_value());
  EXPECT_TRUE(base::is(waited.error(), base::ErrCanceled));
}

TEST_F(MetadataRateLimiterTest, atMostTheLimitHoldsSlotsAndGrowingAddsOnlyFreeTokens) {
  // Takes all three starting slots, so the two threads below have to wait.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(limiter.acquire(base::Context::background()));
  std::atomic<int> taken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      if (limiter.acquire(base::Context::background())) ++taken;
    });
  }
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(taken, 0);
  // Ten successes raise the limit to 4. With three slots held that leaves one free token, so one
  // of the two waiters goes on and the other needs the release below.
  run("ssssssssss");
  ASSERT_EQ(limiter.GetCurrentWorkers(), 4);
  EXPECT_TRUE(waitFor([&] { return taken == 1; }));
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(taken, 1) << "the grown queue holds one token while three slots are held";
  limiter.release();
  for (std::thread& w : waiters) w.join();
  EXPECT_EQ(taken, 2);
}

TEST_F(MetadataRateLimiterTest, releasesIntoAFullQueueAreDropped) {
  ASSERT_TRUE(limiter.acquire(base::Context::background()));
  limiter.release();
  limiter.release();  // nothing held: the queue is full already
  EXPECT_TRUE(logs->find("metadata rate limiter token discarded: bucket is full").has_value());
  // Three acquires must succeed and a fourth must run into its deadline. Had the extra release
  // added a token, the fourth would succeed as well.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(limiter.acquire(base::Context::background()));
  auto expired = base::withTimeout(base::Context::background(), 20ms);
  EXPECT_FALSE(limiter.acquire(expired.ctx).has_value()) << "still three slots, not four";
}

// No error at all is not a rate limit. A wrapped error still counts, since the phrase remains in
// its text, and capitals make no difference.
TEST(IsRateLimitErrorTest, readsTheTextInLowerCase) {
  EXPECT_FALSE(isRateLimitError(std::nullopt));
  EXPECT_FALSE(isRateLimitError(base::Error("exit status 1")));
  EXPECT_FALSE(isRateLimitError(downloader::ErrCookiesRecommended));
  EXPECT_TRUE(isRateLimitError(downloader::ErrAgeRestricted)) << "its text asks to sign in to confirm";
  EXPECT_TRUE(isRateLimitError(base::wrap(base::Error("HTTP Error 429"), "metadata")));
  EXPECT_TRUE(isRateLimitError(base::Error("TOO MANY REQUESTS")));
}

}  // namespace
}  // namespace library
