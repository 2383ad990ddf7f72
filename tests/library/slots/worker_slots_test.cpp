/*
 * Checks the pair of download and upload limiters as settings change and as the resizer follows
 * the queue lengths. The fixture stands in for the rest of the program through three hooks: queue
 * counts, interrupting downloads and the bandwidth. Settings go in before start, then
 * SetConcurrency changes them while slots are held. In dynamic mode a resizer thread waits on the
 * fake clock, first for 100 ms and then for each interval. Tests therefore wait for its timer or
 * its log line before they move time on or look at the sizes.
 */
#include "library/slots/worker_slots.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "base/fake_clock.h"
#include "base/log/capturing_handler.h"
#include "support/wait_for.h"

namespace library {
namespace {

using namespace std::chrono_literals;
using testing_support::waitFor;

class WorkerSlotsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The cancel must come first: join waits for the resizer, which in dynamic mode runs until it
    // is told to stop.
    stop.cancel();
    slots.join();
  }

  WorkerSlots::Hooks hooks() {
    return {
        .countVideos = [this](const std::vector<int64_t>& statuses) -> base::Result<int64_t> {
          // The hook can run on the resizer's thread while a test changes the numbers, hence the
          // lock.
          std::lock_guard lock(mu);
          // Counted before the error is returned, so runInitialSizing() also notices a sizing
          // whose count fails.
          ++counts;
          if (countError) return base::fail(*countError);
          // Any list other than the download statuses is answered with the upload number.
          return statuses == kDownloadPipelineStatuses ? downloadPipeline : uploadPipeline;
        },
        .interruptDownloads = [this] { ++interruptions; },
        .downloadRateLimit = [this] { return bandwidth.load(); },
    };
  }

  void setPipelines(int64_t downloads, int64_t uploads) {
    std::lock_guard lock(mu);
    downloadPipeline = downloads;
    uploadPipeline = uploads;
  }

  void startWith(std::optional<ConcurrencySettings> settings) {
    // Without settings configure() is skipped, which leaves the defaults for start() to use.
    if (settings) {
      ASSERT_TRUE(slots.configure(*settings));
    }
    ASSERT_TRUE(slots.start(clock, base::log::Logger(logs), stop.ctx));
  }

  // Holds `n` slots of the current download limiter.
  std::vector<Slot> holdDownloads(int n) {
    std::vector<Slot> held;
    // Asks for the current limiter on each turn. `n` must not exceed the free slots, or the
    // acquire blocks until `stop` is canceled and the result holds no slot to take.
    for (int i = 0; i < n; ++i) held.push_back(*Slot::acquire(slots.getDownloadRateLimiter(), stop.ctx));
    return held;
  }

  // A limiter that is null counts as size 0 here.
  PoolSizes sizes() const {
    return {GetSize(slots.getDownloadRateLimiter()), GetSize(slots.getUploadRateLimiter())};
  }

  // Lets the resizer's first sizing run (100 ms after it started).
  void runInitialSizing() {
    // The resizer must have set its 100 ms timer before the clock moves, or the advance would pass
    // it by.
    ASSERT_TRUE(clock.waitForTimers(1));
    int before = countCalls();
    clock.advance(100ms);
    // The ticker is made once the first sizing is done.
    ASSERT_TRUE(waitFor([&] { return countCalls() > before && clock.pendingTimers() == 1; }));
  }

  int countCalls() {
    std::lock_guard lock(mu);
    return counts;
  }

  base::FakeClock clock;
  std::shared_ptr<base::log::CapturingHandler> logs = std::make_shared<base::log::CapturingHandler>();
  base::CancelableContext stop = base::withCancel(base::Context::background());
  std::mutex mu;
  int64_t downloadPipeline = 0;
  int64_t uploadPipeline = 0;
  int counts = 0;
  std::optional<base::Error> countError;
  std::atomic<int> interruptions{0};
  std::atomic<double> bandwidth{0};
  // Declared last, so it is destroyed first, while the mutex, counters and clock that its hooks
  // and thread use still exist.
  WorkerSlots slots{hooks()};
};

TEST_F(WorkerSlotsTest, withoutSettingsItRunsDynamicWithFourSlotsAndResizesEveryMinute) {
  startWith(std::nullopt);
  EXPECT_EQ(sizes(), (PoolSizes{2, 2}));
  auto initialized = logs->find("initialized dynamic concurrency");
  ASSERT_TRUE(initialized.has_value());
  // The stored interval is still 0 here; the resizer turns it into the 60 seconds logged below.
  EXPECT_EQ(initialized->text("resize_interval_sec"), "0");
  ASSERT_TRUE(waitFor([&] { return logs->find("pool resizer started").has_value(); }));
  EXPECT_EQ(logs->find("pool resizer started")->text("check_interval_sec"), "60");

  setPipelines(10, 0);
  runInitialSizing();
  // Ten downloads against no uploads would take all four slots, but uploads keep one, so the pools
  // go from 2 and 2 to 3 and 1.
  EXPECT_EQ(sizes(), (PoolSizes{3, 1}));
  auto resized = logs->find("dynamic pool resized");
  ASSERT_TRUE(resized.has_value());
  EXPECT_EQ(resized->text("downloads_workers"), "2 → 3");
  EXPECT_EQ(resized->text("total_workers"), "4");

  setPipelines(0, 7);
  // One second short of the interval, so the new queue lengths must not have had an effect yet.
  clock.advance(59s);
  EXPECT_EQ(sizes(), (PoolSizes{3, 1}));
  int before = countCalls();
  clock.advance(1s);
  // A sizing asks for both queue counts, so a full round adds two calls. Checking the sizes as
  // well waits for the result and not just for the questions.
  ASSERT_TRUE(waitFor([&] { return countCalls() >= before + 2 && sizes() == PoolSizes{1, 3}; }));
  EXPECT_EQ(interruptions, 0) << "nobody held a slot";

  slots.stopResizer();
  ASSERT_TRUE(waitFor([&] { return logs->find("pool resizer stopped").has_value(); }));
}

TEST_F(WorkerSlotsTest, dynamicTotalsSplitAtStart) {
  startWith(ConcurrencySettings{"dynamic", 0, 0, 3, 0});
  // The odd slot goes to uploads: 3 is split into 1 and 2.
  EXPECT_EQ(sizes(), (PoolSizes{1, 2}));
}

TEST_F(WorkerSlotsTest, separateModeUsesTheFixedCountsAndNoResizer) {
  startWith(ConcurrencySettings{"separate", 2, 5, 0, 0});
  EXPECT_EQ(sizes(), (PoolSizes{2, 5}));
  EXPECT_TRUE(logs->find("initialized separate concurrency").has_value());
  // No timer is pending, so no resizer is waiting on the clock.
  EXPECT_EQ(clock.pendingTimers(), 0u);
  EXPECT_EQ(slots.GetConcurrencySettings(), (ConcurrencySettings{"separate", 2, 5, 0, 0}));
}

TEST_F(WorkerSlotsTest, shrinkingSeparateDownloadsBelowTheRunningOnesInterruptsThem) {
  startWith(ConcurrencySettings{"separate", 3, 3, 0, 0});
  auto limiter = slots.getDownloadRateLimiter();
  // All three slots are taken, so a new size of 1 can't be met without interrupting.
  auto held = holdDownloads(3);
  ASSERT_TRUE(slots.SetConcurrency({"separate", 1, 3, 0, 0}));
  EXPECT_EQ(interruptions, 1);
  // The same object must stay in use, so that the three holders count against the new size and
  // give their slots back to it.
  EXPECT_EQ(slots.getDownloadRateLimiter(), limiter) << "resized in place";
  EXPECT_EQ(limiter->GetSize(), 1);
  auto line = logs->find("interrupting downloads to enforce downscaled worker limit");
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->text("from_workers"), "3");
  EXPECT_EQ(line->text("to_workers"), "1");
  EXPECT_EQ(line->text("active_downloads"), "3");
  EXPECT_EQ(line->text("area"), "concurrency");
}

TEST_F(WorkerSlotsTest, aChangedCountWithABandwidthInterruptsForTheRate) {
  startWith(ConcurrencySettings{"separate", 3, 3, 0, 0});
  auto held = holdDownloads(1);
  // One running download fits into 2 slots and no bandwidth is set, so there is no reason to
  // interrupt.
  ASSERT_TRUE(slots.SetConcurrency({"separate", 2, 3, 0, 0}));
  EXPECT_EQ(interruptions, 0);
  bandwidth = 4.5;
  // Growing from 2 to 3 interrupts nobody by itself. With 4.5 to share, each worker's part
  // changes, so the running download has to start again with the new rate.
  ASSERT_TRUE(slots.SetConcurrency({"separate", 3, 3, 0, 0}));
  EXPECT_EQ(interruptions, 1);
  auto line = logs->find("interrupting downloads to apply updated per-worker download rate");
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->text("download_rate_limit_total_mbps"), "4.5");
}

TEST_F(WorkerSlotsTest, switchingToDynamicReplacesTheLimitersAndStartsTheResizer) {
  startWith(ConcurrencySettings{"separate", 3, 3, 0, 0});
  auto old = slots.getDownloadRateLimiter();
  auto held = holdDownloads(3);
  ASSERT_TRUE(slots.SetConcurrency({"dynamic", 0, 0, 4, 0}));
  // A total of 4 starts as 2 and 2, fewer than the three downloads that are running.
  EXPECT_EQ(interruptions, 1);
  EXPECT_NE(slots.getDownloadRateLimiter(), old);
  EXPECT_EQ(old->GetSize(), 3) << "the old instance is left for its holders";
  // The settings report the split and the default interval, not the zeros that were passed in.
  EXPECT_EQ(slots.GetConcurrencySettings(), (ConcurrencySettings{"dynamic", 2, 2, 4, 60}));
  EXPECT_TRUE(logs->find("switched to dynamic mode").has_value());
  // Dropping the handles releases the slots. They must go to the old limiter; on the new one they
  // would be releases that nobody had acquired.
  held.clear();
  EXPECT_EQ(old->GetAcquired(), 0) << "slots went back to the instance they came from";
  EXPECT_EQ(GetAcquired(slots.getDownloadRateLimiter()), 0);
  ASSERT_TRUE(waitFor([&] { return logs->find("pool resizer started").has_value(); }));
}

TEST_F(WorkerSlotsTest, switchingToSeparateStopsTheResizerAndResizesInPlace) {
  startWith(ConcurrencySettings{"dynamic", 0, 0, 6, 60});
  auto limiter = slots.getDownloadRateLimiter();
  // Waits for the resizer to run, so the switch below stops a live thread and the "stopped" line
  // is certain to be about it.
  ASSERT_TRUE(waitFor([&] { return logs->find("pool resizer started").has_value(); }));
  ASSERT_TRUE(slots.SetConcurrency({"separate", 2, 2, 0, 0}));
  ASSERT_TRUE(waitFor([&] { return logs->find("pool resizer stopped").has_value(); }));
  EXPECT_EQ(slots.getDownloadRateLimiter(), limiter);
  EXPECT_EQ(sizes(), (PoolSizes{2, 2}));
  EXPECT_FALSE(logs->find("configured separate mode").has_value());
  // The resizer is gone: time passing changes nothing.
  setPipelines(100, 0);
  // Ten intervals of the old setting. A resizer still running would see 100 waiting downloads and
  // change the sizes.
  clock.advance(10min);
  EXPECT_EQ(sizes(), (PoolSizes{2, 2}));
}

TEST_F(WorkerSlotsTest, aNewDynamicTotalIsAppliedAtOnce) {
  startWith(ConcurrencySettings{"dynamic", 0, 0, 6, 60});
  setPipelines(10, 2);
  bandwidth = 2;
  // Only the interval changes from 60 to 30. The total stays 6, so each worker's rate is the same
  // and the set bandwidth gives no reason to interrupt.
  ASSERT_TRUE(slots.SetConcurrency({"dynamic", 0, 0, 6, 30}));
  EXPECT_EQ(interruptions, 0) << "same total";
  ASSERT_TRUE(slots.SetConcurrency({"dynamic", 0, 0, 8, 30}));
  EXPECT_EQ(interruptions, 1) << "a new total changes every worker's share of the bandwidth";
  // The clock has not moved, so this sizing comes from the change itself. With 10 to 2 waiting,
  // downloads get 8 * 10 / 12 = 6.67, cut to 6, and uploads the other 2. It is polled because the
  // sizes may change after SetConcurrency has returned.
  ASSERT_TRUE(waitFor([&] { return sizes() == PoolSizes{6, 2}; }));
  EXPECT_EQ(slots.GetConcurrencySettings(), (ConcurrencySettings{"dynamic", 6, 2, 8, 30}));
}

TEST_F(WorkerSlotsTest, aResizeBelowTheRunningDownloadsInterruptsThem) {
  startWith(ConcurrencySettings{"dynamic", 0, 0, 6, 60});
  // Takes all three download slots of the 3 and 3 split. Seven uploads against no downloads then
  // shrink that pool to 1, which is below the three holders.
  auto held = holdDownloads(3);
  setPipelines(0, 7);
  runInitialSizing();
  EXPECT_EQ(sizes(), (PoolSizes{1, 5}));
  EXPECT_EQ(interruptions, 1);
  EXPECT_TRUE(logs->find("interrupting downloads to enforce downsized dynamic pool").has_value());
}

TEST_F(WorkerSlotsTest, aFailingCountSkipsTheResize) {
  startWith(ConcurrencySettings{"dynamic", 0, 0, 6, 60});
  // Set before the clock moves, so the first sizing already meets the error. The pools then keep
  // their starting 3 and 3 instead of being sized from a missing count.
  countError = base::Error("database is locked");
  setPipelines(10, 0);
  runInitialSizing();
  EXPECT_EQ(sizes(), (PoolSizes{3, 3}));
  auto warning = logs->find("failed to get download pipeline count");
  ASSERT_TRUE(warning.has_value());
  EXPECT_EQ(warning->text("err"), "database is locked");
  // The direct query passes the same failure on to its caller as an error.
  auto counts = slots.GetQueueCounts();
  EXPECT_FALSE(counts.has_value());
}

TEST_F(WorkerSlotsTest, invalidSettingsChangeNothing) {
  startWith(ConcurrencySettings{"separate", 2, 2, 0, 0});
  // One bad value each: a dynamic total below 2, a mode with a capital letter, and an upload count
  // of 0. The last has a valid download count of 1, which must not be applied on its own.
  for (ConcurrencySettings bad :
       {ConcurrencySettings{"dynamic", 0, 0, 1, 0}, ConcurrencySettings{"Separate", 1, 1, 0, 0},
        ConcurrencySettings{"separate", 1, 0, 0, 0}}) {
    EXPECT_FALSE(slots.SetConcurrency(bad).has_value()) << bad.Mode;
  }
  EXPECT_EQ(slots.GetConcurrencySettings(), (ConcurrencySettings{"separate", 2, 2, 0, 0}));
}

TEST_F(WorkerSlotsTest, theStopEndsTheResizer) {
  startWith(std::nullopt);
  ASSERT_TRUE(waitFor([&] { return logs->find("pool resizer started").has_value(); }));
  stop.cancel();
  // After join the thread has ended, so its last log line can be checked without polling. TearDown
  // cancels and joins once more, so both must allow a second call.
  slots.join();
  EXPECT_TRUE(logs->find("pool resizer stopped").has_value());
}

}  // namespace
}  // namespace library
