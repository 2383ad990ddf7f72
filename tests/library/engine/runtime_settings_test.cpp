/*
 * Checks how rate limits are clamped, how a total limit is shared out per worker, and how an
 * engine stores and reports these settings at run time. The first two tests feed tables of plain
 * numbers to free functions and need no engine. The fixture tests build an engine, change it
 * through its setters and read it back through getters or status calls, so they also cover the
 * wiring between the two. Slots taken from the limiters act as running work, and the fake clock
 * acts as passing time.
 */
#include "library/engine/runtime_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine_fixture.h"

namespace library {
namespace {

using namespace std::chrono_literals;

// A stored 0 means no limit. Positive infinity also ends there and not at the maximum, while a
// finite value above 1000, such as 1000.5, is cut to 1000. Fractions within the range are kept
// unrounded.
TEST(RateLimitClampTest, unusableValuesMeanNoLimitAndLargeOnesTheMaximum) {
  struct Case {
    double given;
    double stored;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {std::nan(""), 0}, {inf, 0},     {-inf, 0},    {-5, 0},          {0, 0},
      {1000.5, 1000},    {1000, 1000}, {0.05, 0.05}, {12.345, 12.345},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(clampRateLimitMBps(c.given), c.stored);
  }
}

// Downloads divide by their slots however many are busy: 12 over 3 slots gives 4 with two running.
// Uploads divide by the running uploads if there are any, even when these outnumber the slots (10
// / 4 = 2.5), and by the slots otherwise. Neither divisor drops below 1, so empty limiters cause
// no division by zero.
TEST(BandwidthLimitStatusTest, downloadsShareBySlotsAndUploadsByRunningUploads) {
  struct Case {
    const char* name;
    double downloadTotal, uploadTotal;
    WorkerCounts slots, active;
    int downloadDivisor, uploadDivisor;
    double downloadPerWorker, uploadPerWorker;
  };
  const std::vector<Case> cases = {
      {"busy downloads do not change the share", 12, 0, {3, 3}, {2, 0}, 3, 3, 4, 0},
      {"idle uploads share by slots", 0, 10, {3, 3}, {0, 0}, 3, 3, 0, 10.0 / 3},
      {"running uploads share by how many run", 0, 10, {3, 3}, {0, 2}, 3, 2, 0, 5},
      {"more uploads than slots after a shrink", 0, 10, {3, 3}, {0, 4}, 3, 4, 0, 2.5},
      {"no totals give no per-worker limit", 0, 0, {2, 4}, {1, 1}, 2, 1, 0, 0},
      {"empty limiters count as one slot", 8, 6, {0, 0}, {0, 0}, 1, 1, 8, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BandwidthLimitStatus s = bandwidthLimitStatusFor(c.downloadTotal, c.uploadTotal, c.slots, c.active);
    EXPECT_EQ(s.DownloadRateWorkers, c.downloadDivisor);
    EXPECT_EQ(s.UploadRateWorkers, c.uploadDivisor);
    EXPECT_DOUBLE_EQ(s.DownloadPerWorkerMBps, c.downloadPerWorker);
    EXPECT_DOUBLE_EQ(s.UploadPerWorkerMBps, c.uploadPerWorker);
    EXPECT_EQ(s.DownloadActiveWorkers, c.active.downloads);
    EXPECT_EQ(s.UploadActiveWorkers, c.active.uploads);
  }
}

class RuntimeSettingsTest : public EngineTest {
 protected:
  // Separate mode takes the two slot counts as given, so the worker numbers in the assertions are
  // exactly the ones passed here.
  Library& buildSeparate(int downloads, int uploads) {
    return build({WithConcurrency({.Mode = "separate", .Downloads = downloads, .Uploads = uploads})});
  }
};

TEST_F(RuntimeSettingsTest, statusReadsTheLimitersAsTheyAreNow) {
  Library& lib = buildSeparate(3, 3);
  lib.SetDownloadRateLimit(12);
  lib.SetUploadRateLimit(10);
  auto ctx = base::Context::background();
  // Both slots stay in local variables so that they are still taken when the status is read; they
  // are the 2 in DownloadActiveWorkers.
  Slot d1 = *Slot::acquire(lib.getDownloadRateLimiter(), ctx);
  Slot d2 = *Slot::acquire(lib.getDownloadRateLimiter(), ctx);

  BandwidthLimitStatus idle = lib.GetBandwidthLimitStatus();
  EXPECT_EQ(idle, (BandwidthLimitStatus{.DownloadTotalMBps = 12,
                                        .UploadTotalMBps = 10,
                                        .DownloadWorkers = 3,
                                        .UploadWorkers = 3,
                                        .DownloadActiveWorkers = 2,
                                        .UploadActiveWorkers = 0,
                                        .DownloadRateWorkers = 3,
                                        .UploadRateWorkers = 3,
                                        .DownloadPerWorkerMBps = 4,
                                        .UploadPerWorkerMBps = 10.0 / 3}));

  // Two running uploads now replace the three slots as the divisor, so the share rises from 10 / 3
  // to 10 / 2 = 5.
  Slot u1 = *Slot::acquire(lib.getUploadRateLimiter(), ctx);
  Slot u2 = *Slot::acquire(lib.getUploadRateLimiter(), ctx);
  BandwidthLimitStatus busy = lib.GetBandwidthLimitStatus();
  EXPECT_EQ(busy.UploadRateWorkers, 2);
  EXPECT_EQ(busy.UploadPerWorkerMBps, 5);

  // A new setting replaces the limiters; the status follows at once.
  ASSERT_TRUE(lib.SetConcurrency({.Mode = "separate", .Downloads = 4, .Uploads = 1}));
  BandwidthLimitStatus resized = lib.GetBandwidthLimitStatus();
  EXPECT_EQ(resized.DownloadWorkers, 4);
  // The total of 12 outlives the change of slots and is now split over 4.
  EXPECT_EQ(resized.DownloadPerWorkerMBps, 3);
  EXPECT_EQ(resized.UploadWorkers, 1);

  // The status is a snapshot: busy was taken before the resize and still says 3 slots each.
  // Comparing the whole object pins every key name and fails on an extra key too.
  nlohmann::json json = busy;
  EXPECT_EQ(json, nlohmann::json::parse(R"({"downloadTotalMBps": 12, "uploadTotalMBps": 10,
      "downloadWorkers": 3, "uploadWorkers": 3, "downloadActiveWorkers": 2, "uploadActiveWorkers": 2,
      "downloadRateWorkers": 3, "uploadRateWorkers": 2, "downloadPerWorkerMBps": 4, "uploadPerWorkerMBps": 5})"));
}

TEST_F(RuntimeSettingsTest, settersClampAndGettersReturnWhatWasStored) {
  Library& lib = build();
  lib.SetDownloadRateLimit(std::nan(""));
  lib.SetUploadRateLimit(2500);
  EXPECT_EQ(lib.GetDownloadRateLimit(), 0);
  EXPECT_EQ(lib.GetUploadRateLimit(), 1000);
  lib.SetDownloadRateLimit(0.05);
  EXPECT_EQ(lib.GetDownloadRateLimit(), 0.05);
}

TEST_F(RuntimeSettingsTest, cutoffAndDefaultSyncTabsAreStoredAsGiven) {
  Library& lib = build();
  // The zero time stands for no cutoff, which is the initial state, and storing it again takes a
  // cutoff back.
  EXPECT_TRUE(base::isZero(lib.CutoffDate()));
  auto cutoff = *base::parseDate("2024-05-01");
  lib.SetCutoffDate(cutoff);
  EXPECT_EQ(lib.CutoffDate(), cutoff);
  lib.SetCutoffDate(base::kZeroTime);
  EXPECT_TRUE(base::isZero(lib.CutoffDate()));

  // The leading blank and the capitals survive, so a reader of this setting has to normalise it
  // where that matters. Only the empty string is replaced, by "all".
  lib.SetDefaultSyncTabs(" No_Shorts");
  EXPECT_EQ(lib.getDefaultSyncTabs(), " No_Shorts");
  lib.SetDefaultSyncTabs("");
  EXPECT_EQ(lib.getDefaultSyncTabs(), "all");
}

TEST_F(RuntimeSettingsTest, metadataStatusShowsTheBackoffUntilItEnds) {
  Library& lib = build();
  MetadataRateLimiterStatus fresh = lib.GetMetadataRateLimiterStatus();
  EXPECT_EQ(fresh.Workers, 3);
  EXPECT_FALSE(fresh.InBackoff);
  EXPECT_EQ(fresh.BackoffRemaining, 0s);

  // One such error takes a worker away (3 to 2) and starts a backoff of 30 seconds, of which 20
  // are left after the clock moves on by 10.
  lib.getMetadataRateLimiter()->RecordError(base::Error("HTTP Error 429: Too Many Requests"));
  clock_.advance(10s);
  MetadataRateLimiterStatus backingOff = lib.GetMetadataRateLimiterStatus();
  EXPECT_EQ(backingOff.Workers, 2);
  EXPECT_TRUE(backingOff.InBackoff);
  EXPECT_EQ(backingOff.BackoffRemaining, 20s);

  // At 35 seconds the backoff is over by 5; the remaining time stops at zero and does not go
  // negative.
  clock_.advance(25s);
  MetadataRateLimiterStatus after = lib.GetMetadataRateLimiterStatus();
  EXPECT_FALSE(after.InBackoff);
  EXPECT_EQ(after.BackoffRemaining, 0s);
}

}  // namespace
}  // namespace library
