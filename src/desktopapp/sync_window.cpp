// The sync schedule: the daily window, in local time, in which processing
// may run, and the weekdays it applies to.
#include <time.h>

#include <algorithm>
#include <chrono>

#include "desktopapp/config.h"
#include "desktopapp/config_normalize.h"

namespace desktopapp {
namespace {

struct LocalMoment {
  int minuteOfDay = 0;
  int weekday = 0;  // 0 = Sunday
};

LocalMoment localMoment(base::TimePoint t) {
  time_t seconds = std::chrono::system_clock::to_time_t(t);
  // to_time_t truncates toward zero; a moment before 1970 with a fraction
  // belongs to the second before.
  if (std::chrono::system_clock::from_time_t(seconds) > t) --seconds;
  struct tm local {};
  localtime_r(&seconds, &local);
  return LocalMoment{.minuteOfDay = local.tm_hour * 60 + local.tm_min, .weekday = local.tm_wday};
}

bool isDayAllowed(const std::vector<int64_t>& days, int weekday) {
  return days.empty() || std::find(days.begin(), days.end(), weekday) != days.end();
}

}  // namespace

ScheduleTimes Config::ScheduleWindow() const {
  return normalizeScheduleWindow(ScheduleStartTime, ScheduleEndTime);
}

bool Config::IsInSyncWindow() const { return IsInSyncWindowAt(std::chrono::system_clock::now()); }

bool Config::IsInSyncWindowAt(base::TimePoint t) const {
  if (!ScheduleEnabled) return true;
  ScheduleTimes window = ScheduleWindow();
  int start = parseScheduleMinutes(window.start);
  int end = parseScheduleMinutes(window.end);
  LocalMoment now = localMoment(t);
  if (start == end) return isDayAllowed(ScheduleDays, now.weekday);
  if (start < end) {
    if (now.minuteOfDay < start || now.minuteOfDay >= end) return false;
    return isDayAllowed(ScheduleDays, now.weekday);
  }
  // The window runs over midnight: the early hours belong to the window
  // that opened the evening before.
  if (now.minuteOfDay >= start) return isDayAllowed(ScheduleDays, now.weekday);
  if (now.minuteOfDay < end) return isDayAllowed(ScheduleDays, (now.weekday + 6) % 7);
  return false;
}

}  // namespace desktopapp
