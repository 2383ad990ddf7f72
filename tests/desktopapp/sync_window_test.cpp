#include <gtest/gtest.h>
#include <time.h>

#include <chrono>

#include "base/log/log_test_support.h"
#include "desktopapp/config.h"

namespace desktopapp {
namespace {

// Nine hours east of UTC and without daylight saving, so a reading in UTC
// falls on another hour, and at night on another weekday.
constexpr const char* kZone = "TST-9";

// A local wall-clock time in March 2026 (the 2nd is a Monday).
base::TimePoint localTime(int day, int hour, int minute) {
  struct tm local {};
  local.tm_year = 2026 - 1900;
  local.tm_mon = 2;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(mktime(&local));
}

Config scheduled(std::string start, std::string end, std::vector<int64_t> days) {
  Config config;
  config.ScheduleEnabled = true;
  config.ScheduleStartTime = std::move(start);
  config.ScheduleEndTime = std::move(end);
  config.ScheduleDays = std::move(days);
  return config;
}

TEST(SyncWindowTest, overnightWindowBelongsToTheDayItOpened) {
  base::log::testing::ScopedTimeZone zone(kZone);
  Config mondayNights = scheduled("22:00", "06:00", {1});
  struct Case {
    int day, hour, minute;
    bool inside;
  };
  for (const Case& c : std::initializer_list<Case>{
           {3, 3, 0, true},     // Tuesday 03:00: Monday's window
           {2, 3, 0, false},    // Monday 03:00: Sunday's window
           {2, 23, 0, true},    // Monday 23:00
           {2, 12, 0, false},   // Monday noon: between windows
           {2, 22, 0, true},    // the start is inside
           {3, 6, 0, false},    // the end is outside
           {3, 5, 59, true},    // Tuesday 05:59
           {1, 23, 30, false},  // Sunday 23:30
       }) {
    EXPECT_EQ(mondayNights.IsInSyncWindowAt(localTime(c.day, c.hour, c.minute)), c.inside)
        << "March " << c.day << " " << c.hour << ":" << c.minute;
  }
}

TEST(SyncWindowTest, daytimeWindowIncludesItsStartButNotItsEnd) {
  base::log::testing::ScopedTimeZone zone(kZone);
  Config office = scheduled("9:00", "17:00", {});
  EXPECT_FALSE(office.IsInSyncWindowAt(localTime(4, 8, 59)));
  EXPECT_TRUE(office.IsInSyncWindowAt(localTime(4, 9, 0)));
  EXPECT_TRUE(office.IsInSyncWindowAt(localTime(4, 16, 59)));
  EXPECT_FALSE(office.IsInSyncWindowAt(localTime(4, 17, 0)));
}

TEST(SyncWindowTest, equalStartAndEndIsTheWholeAllowedDay) {
  base::log::testing::ScopedTimeZone zone(kZone);
  Config mondays = scheduled("09:00", "09:00", {1});
  EXPECT_TRUE(mondays.IsInSyncWindowAt(localTime(2, 0, 0)));
  EXPECT_TRUE(mondays.IsInSyncWindowAt(localTime(2, 23, 59)));
  EXPECT_FALSE(mondays.IsInSyncWindowAt(localTime(3, 9, 0)));
}

TEST(SyncWindowTest, scheduleOffIsAlwaysInside) {
  base::log::testing::ScopedTimeZone zone(kZone);
  Config off = scheduled("22:00", "06:00", {1});
  off.ScheduleEnabled = false;
  EXPECT_TRUE(off.IsInSyncWindowAt(localTime(4, 12, 0)));
}

TEST(SyncWindowTest, unreadableTimesFallBackToTheDefaultWindow) {
  base::log::testing::ScopedTimeZone zone(kZone);
  Config broken = scheduled("noon", "24:00", {});
  EXPECT_EQ(broken.ScheduleWindow(), (ScheduleTimes{"00:00", "06:00"}));
  EXPECT_TRUE(broken.IsInSyncWindowAt(localTime(4, 5, 0)));
  EXPECT_FALSE(broken.IsInSyncWindowAt(localTime(4, 6, 0)));
}

}  // namespace
}  // namespace desktopapp
