#include "desktopapp/config_normalize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace desktopapp {
namespace {

TEST(ConfigNormalizeTest, scheduleTimesReadAsHourColonTwoDigitMinutes) {
  struct Case {
    std::string_view text;
    std::string_view start;  // as a start time
    std::string_view end;    // as an end time
  };
  for (const Case& c : std::initializer_list<Case>{
           {"7:05", "07:05", "07:05"},
           {" 23:59 ", "23:59", "23:59"},
           {"00:00", "00:00", "00:00"},
           {"7:5", "00:00", "06:00"},
           {"24:00", "00:00", "06:00"},
           {"12:60", "00:00", "06:00"},
           {"noon", "00:00", "06:00"},
           {"", "00:00", "06:00"},
           {"007:05", "00:00", "06:00"},
           {"7:05pm", "00:00", "06:00"},
           {"+7:05", "00:00", "06:00"},
       }) {
    ScheduleTimes window = normalizeScheduleWindow(c.text, c.text);
    EXPECT_EQ(window.start, c.start) << c.text;
    EXPECT_EQ(window.end, c.end) << c.text;
  }
  EXPECT_EQ(parseScheduleMinutes("22:30"), 22 * 60 + 30);
  EXPECT_EQ(parseScheduleMinutes("noon"), 0);
}

TEST(ConfigNormalizeTest, scheduleDaysAreDistinctWeekdaysAscendingWithAllOrNoneMeaningEvery) {
  using Days = std::vector<int64_t>;
  EXPECT_EQ(normalizeScheduleDays({1, 1, 3, 9, -1}), (Days{1, 3}));
  EXPECT_EQ(normalizeScheduleDays({6, 0, 3}), (Days{0, 3, 6}));
  EXPECT_EQ(normalizeScheduleDays({0, 1, 2, 3, 4, 5, 6}), Days{});
  EXPECT_EQ(normalizeScheduleDays({7, -3}), Days{});
}

TEST(ConfigNormalizeTest, bandwidthLimitsRoundToOneDecimalWithinTheirRange) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double in;
    double out;
  };
  for (const Case& c : std::initializer_list<Case>{{0.04, 0.1},
                                                   {2.25, 2.3},
                                                   {5000, 1000},
                                                   {-1, 0},
                                                   {0, 0},
                                                   {nan, 0},
                                                   {inf, 0},
                                                   {0.05, 0.1},
                                                   {7.5, 7.5}}) {
    EXPECT_EQ(normalizeBandwidthLimitMBps(c.in), c.out) << c.in;
  }
}

TEST(ConfigNormalizeTest, loadedRecordCountsEveryChangeButTheTheme) {
  Config config;
  config.Theme = "Dark";
  config.VideoQuality = "720p";
  config.DefaultSyncTabs = "videos";
  config.ScheduleStartTime = "00:00";
  config.ScheduleEndTime = "06:00";
  EXPECT_FALSE(normalizeLoadedConfig(config));
  EXPECT_EQ(config.Theme, "system");

  for (auto change : std::initializer_list<void (*)(Config&)>{
           [](Config& c) { c.VideoQuality = "4k"; },
           [](Config& c) { c.DefaultSyncTabs.clear(); },
           [](Config& c) { c.ScheduleEndTime = "6:00"; },
           [](Config& c) {
             c.ScheduleDays = {2, 2};
           },
           [](Config& c) { c.UploadRateLimitMBps = 2.25; },
           [](Config& c) { c.DownloadRateLimitMBps = std::numeric_limits<double>::quiet_NaN(); },
       }) {
    Config changed = config;
    change(changed);
    EXPECT_TRUE(normalizeLoadedConfig(changed));
    Config again = changed;
    EXPECT_FALSE(normalizeLoadedConfig(again)) << "normalising is idempotent";
  }
}

TEST(ConfigNormalizeTest, migratedCookieBrowsersAreTheKnownOnes) {
  EXPECT_EQ(normalizeMigratedCookiesBrowser(" Chrome "), "chrome");
  EXPECT_EQ(normalizeMigratedCookiesBrowser("whale"), "whale");
  EXPECT_EQ(normalizeMigratedCookiesBrowser("lynx"), "");
}

}  // namespace
}  // namespace desktopapp
