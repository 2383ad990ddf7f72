/*
 * Checks the rules that size the two pools and decide when running downloads are interrupted. The
 * functions are called with plain values and nothing is shared between tests, so order doesn't
 * matter. Each table row holds the input and the result it must give: a split of a total, a reason
 * to interrupt, or the error for settings that are refused. The resizing and mode switches of the
 * worker slots depend on the same rules.
 */
#include "library/slots/pool_sizing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace library {
namespace {

TEST(CalculateProportionalSizesTest, dividesTheTotalByThePipelines) {
  struct Case {
    int64_t downloadPipeline, uploadPipeline;
    int total;
    PoolSizes expected;
  };
  // Rows read downloads waiting, uploads waiting, total, then the split. With nothing waiting the
  // total is halved and an odd one goes to uploads: 7 gives 3 and 4. 7 to 3 over 10 gives 7 and 3.
  // The 40 to 20 row expects 1 and 5, so the split is more than a plain ratio.
  const std::vector<Case> cases = {
      {0, 0, 6, {3, 3}}, {0, 0, 7, {3, 4}},    {0, 0, 1, {1, 1}},    {10, 2, 6, {4, 2}},
      {5, 0, 6, {5, 1}}, {0, 7, 6, {1, 5}},    {40, 20, 6, {1, 5}},  {7, 3, 10, {7, 3}},
      {1, 0, 2, {1, 1}}, {1000, 0, 4, {3, 1}}, {0, 1000, 4, {1, 3}},
  };
  for (const Case& c : cases) {
    PoolSizes got = CalculateProportionalSizes(c.downloadPipeline, c.uploadPipeline, c.total);
    EXPECT_EQ(got, c.expected) << c.downloadPipeline << "/" << c.uploadPipeline << "/" << c.total << " gave "
                               << got.downloads << "," << got.uploads;
    // Neither pool may drop to zero, even if that exceeds the total: a total of 1 gives 1 and 1. A
    // backlog of 1000 to 0 over 4 still leaves one upload slot.
    EXPECT_GE(got.downloads, 1);
    EXPECT_GE(got.uploads, 1);
  }
}

TEST(DecideDownloadInterruptionTest, interruptsForASmallerPoolOrANewPerWorkerRate) {
  using enum DownloadInterruption;
  const std::string dynamic(kConcurrencyDynamic), separate(kConcurrencySeparate);
  struct Case {
    std::string name;
    DownloadPoolState before;
    ConcurrencySettings next;
    double bandwidth;
    DownloadInterruption expected;
  };
  // The last two numbers of the old state are the pool size and the running downloads. From 3
  // running, separate 1 or dynamic 4, which starts as 2 and 2, is a downscale. With a bandwidth
  // set, a changed count or dynamic total changes each worker's rate. A new dynamic total without
  // one gives none here, even for 2 with 3 running.
  const std::vector<Case> cases = {
      {"separate 3 to 1 with 3 running", {separate, 4, 3, 3}, {separate, 1, 3, 0, 0}, 0, downscale},
      {"separate 3 to 2 with 1 running", {separate, 4, 3, 1}, {separate, 2, 3, 0, 0}, 0, none},
      {"separate 3 to 2 with 1 running and a bandwidth",
       {separate, 4, 3, 1},
       {separate, 2, 3, 0, 0},
       5,
       rate},
      {"separate count unchanged with a bandwidth", {separate, 4, 3, 3}, {separate, 3, 1, 0, 0}, 5, none},
      {"separate 3 to 5 with 3 running", {separate, 4, 3, 3}, {separate, 5, 3, 0, 0}, 0, none},
      {"dynamic to dynamic, same total, bandwidth", {dynamic, 6, 3, 3}, {dynamic, 0, 0, 6, 60}, 5, none},
      {"dynamic to dynamic, new total, bandwidth", {dynamic, 6, 3, 3}, {dynamic, 0, 0, 4, 60}, 5, rate},
      {"dynamic to dynamic, new total, no bandwidth", {dynamic, 6, 3, 3}, {dynamic, 0, 0, 2, 60}, 0, none},
      {"separate with 3 running to dynamic 4", {separate, 4, 3, 3}, {dynamic, 0, 0, 4, 60}, 0, downscale},
      {"separate 2 idle to dynamic 4, bandwidth", {separate, 4, 2, 0}, {dynamic, 0, 0, 4, 60}, 5, none},
      {"dynamic 3 running to separate 1", {dynamic, 6, 3, 3}, {separate, 1, 3, 0, 0}, 0, downscale},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decideDownloadInterruption(c.before, c.next, c.bandwidth), c.expected) << c.name;
  }
}

TEST(ResizeInterruptsDownloadsTest, onlyAShrinkBelowTheHoldersInterrupts) {
  // The arguments are old size, holders and new size. Four holders don't fit into 2, so this
  // interrupts; two holders do.
  EXPECT_TRUE(resizeInterruptsDownloads(4, 4, 2));
  EXPECT_FALSE(resizeInterruptsDownloads(4, 2, 2)) << "no more holders than the new size";
  EXPECT_FALSE(resizeInterruptsDownloads(2, 2, 4)) << "growing";
  // A new size of 0 interrupts nobody, even with three holders.
  EXPECT_FALSE(resizeInterruptsDownloads(3, 3, 0));
}

TEST(ValidateConcurrencySettingsTest, checksTheModeAndItsCounts) {
  struct Case {
    ConcurrencySettings in;
    std::optional<base::Error> err;
  };
  // The mode must match in lower case exactly. Only the counts of the chosen mode are checked:
  // separate passes with a total of 0, and dynamic with both pool counts at 0. With both separate
  // counts at 0, the download error is the one reported.
  const std::vector<Case> cases = {
      {{"dynamic", 0, 0, 1, 30}, ErrDynamicMaxTotalTooSmall},
      {{"Dynamic", 0, 0, 6, 30}, ErrInvalidConcurrencyMode},
      {{"SEPARATE", 1, 1, 0, 0}, ErrInvalidConcurrencyMode},
      {{"", 1, 1, 6, 60}, ErrInvalidConcurrencyMode},
      {{"separate", 0, 0, 0, 0}, ErrDownloadsConcurrencyTooSmall},
      {{"separate", 2, 0, 0, 0}, ErrUploadsConcurrencyTooSmall},
      {{"separate", 2, 1, 0, 0}, std::nullopt},
      {{"dynamic", 0, 0, 2, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = validateConcurrencySettings(c.in);
    if (c.err) {
      ASSERT_FALSE(got.has_value()) << c.in.Mode;
      EXPECT_TRUE(base::is(got.error(), *c.err)) << got.error().text();
    } else {
      EXPECT_TRUE(got.has_value()) << c.in.Mode;
    }
  }
  EXPECT_EQ(ErrDynamicMaxTotalTooSmall.text(), "dynamic mode max total must be at least 2");
  // The returned settings can differ from the input: an interval of 0 becomes 60 seconds, while 15
  // is kept. Callers should go on with the returned value.
  EXPECT_EQ(validateConcurrencySettings({"dynamic", 0, 0, 2, 0})->ResizeIntervalSec, 60);
  EXPECT_EQ(validateConcurrencySettings({"dynamic", 0, 0, 2, 15})->ResizeIntervalSec, 15);
}

}  // namespace
}  // namespace library
