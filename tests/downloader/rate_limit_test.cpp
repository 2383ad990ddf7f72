/*
 * Checks, from tables of input and expected output, which value is kept for a requested download
 * rate limit and how a limit is written as text.
 */
#include "downloader/rate_limit.h"

#include <gtest/gtest.h>

#include <limits>

namespace downloader {
namespace {

TEST(RateLimitTest, normalizeStoresZeroForUnusableValuesAndCapsAt1000) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<std::pair<double, double>> cases{{nan, 0},     {inf, 0},   {-inf, 0},
                                                     {-1, 0},      {0, 0},     {1500, 1000},
                                                     {1000, 1000}, {2.5, 2.5}, {0.0001, 0.0001}};
  for (const auto& [given, stored] : cases) EXPECT_EQ(normalizeRateLimit(given), stored) << given;
}

TEST(RateLimitTest, rateTextUsesMegabytesFromOneAndWholeKibibytesBelow) {
  // Below 1 the value is multiplied by 1024 and rounded, but never to less than 1: 0.999 gives
  // 1022.976 and so "1023K", while 0.0001 gives 0.1024 and still "1K".
  const std::vector<std::pair<double, std::string>> cases{
      {1, "1.0M"},
      {2.5, "2.5M"},
      {1000, "1000.0M"},
      {0.5, "512K"},
      {0.0004, "1K"},
      {0.0001, "1K"},
      {0.999, "1023K"},
      {0.75, "768K"},
      // 0.00048828125 MB/s is exactly half a KiB/s: halves round away from zero.
      {0.00048828125, "1K"},
      {0.00146484375, "2K"}};
  for (const auto& [mbps, text] : cases) EXPECT_EQ(formatRateLimitArg(mbps), text) << mbps;
}

}  // namespace
}  // namespace downloader
