/*
 * Brings settings values into the forms the program accepts. Small per-field steps work on the
 * record in place, and most report whether they changed it. The load pass collects those reports
 * so its caller knows whether to save, while the save pass runs the same steps and ignores them.
 * The value functions beneath them depend only on their arguments, and a value they have already
 * normalised comes back the same, so repeated loads do not cause repeated saves.
 */
#include "desktopapp/config_normalize.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <optional>

#include "base/strings.h"

namespace desktopapp {
namespace {

// Matching is exact and case-sensitive, so "Dark" is unknown and falls back to the default.
constexpr std::array<std::string_view, 3> kThemes{"system", "light", "dark"};
constexpr std::array<std::string_view, 3> kVideoQualities{"1080p", "720p", "480p"};
constexpr std::array<std::string_view, 9> kCookieBrowsers{"edge",   "brave",   "opera",   "whale",   "chrome",
                                                          "safari", "firefox", "vivaldi", "chromium"};

constexpr std::string_view kDefaultTheme = "system";
// Must be one of kVideoQualities. Otherwise each load would replace it again and report a change.
constexpr std::string_view kDefaultVideoQuality = "1080p";
constexpr std::string_view kDefaultSyncTabs = "all";

template <size_t N>
bool oneOf(const std::array<std::string_view, N>& known, std::string_view value) {
  return std::find(known.begin(), known.end(), value) != known.end();
}

// Takes a plain char without the locale, or the undefined result for negative values, of
// std::isdigit.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Minutes of the day of "H:MM" or "HH:MM", or nothing.
std::optional<int> readScheduleTime(std::string_view text) {
  size_t colon = text.find(':');
  // Also rejects a text without a colon, since npos is neither 1 nor 2.
  if (colon != 1 && colon != 2) return std::nullopt;
  std::string_view hour = text.substr(0, colon);
  std::string_view minute = text.substr(colon + 1);
  if (minute.size() != 2) return std::nullopt;
  if (!std::all_of(hour.begin(), hour.end(), isDigit) ||
      !std::all_of(minute.begin(), minute.end(), isDigit)) {
    return std::nullopt;
  }
  // "7:05" gives 7 * 60 + 5 = 425. "7:5" has already failed on the minute's length, and "24:00"
  // fails the range check below.
  int h = hour.size() == 1 ? hour[0] - '0' : (hour[0] - '0') * 10 + (hour[1] - '0');
  int m = (minute[0] - '0') * 10 + (minute[1] - '0');
  if (h > 23 || m > 59) return std::nullopt;
  return h * 60 + m;
}

void normalizeTheme(Config& config) {
  if (!isKnownTheme(config.Theme)) config.Theme = kDefaultTheme;
}

// Each returns true when it changed the record.
bool normalizeVideoQuality(Config& config) {
  if (isKnownVideoQuality(config.VideoQuality)) return false;
  config.VideoQuality = kDefaultVideoQuality;
  return true;
}

bool normalizeDefaultSyncTabs(Config& config) {
  // Only an empty text is replaced. Any other value passes unchecked.
  if (!config.DefaultSyncTabs.empty()) return false;
  config.DefaultSyncTabs = kDefaultSyncTabs;
  return true;
}

bool normalizeSchedule(Config& config) {
  bool changed = false;
  ScheduleTimes window = normalizeScheduleWindow(config.ScheduleStartTime, config.ScheduleEndTime);
  // Compares texts, so a valid "7:05" counts as a change because it becomes "07:05".
  if (window.start != config.ScheduleStartTime || window.end != config.ScheduleEndTime) {
    config.ScheduleStartTime = std::move(window.start);
    config.ScheduleEndTime = std::move(window.end);
    changed = true;
  }
  std::vector<int64_t> days = normalizeScheduleDays(config.ScheduleDays);
  // The order counts too: a stored {5, 1} becomes {1, 5} and is reported as changed.
  if (days != config.ScheduleDays) {
    config.ScheduleDays = std::move(days);
    changed = true;
  }
  return changed;
}

bool normalizeRates(Config& config) {
  double download = normalizeBandwidthLimitMBps(config.DownloadRateLimitMBps);
  double upload = normalizeBandwidthLimitMBps(config.UploadRateLimitMBps);
  // A NaN never equals itself, so it always counts as changed.
  if (download == config.DownloadRateLimitMBps && upload == config.UploadRateLimitMBps) return false;
  config.DownloadRateLimitMBps = download;
  config.UploadRateLimitMBps = upload;
  return true;
}

}  // namespace

std::string normalizeScheduleTime(std::string_view text, std::string_view fallback) {
  // Trimming happens here and not in readScheduleTime, so parseScheduleMinutes rejects a text with
  // spaces around it.
  std::optional<int> minutes = readScheduleTime(base::trimSpace(text));
  if (!minutes) return std::string(fallback);
  return fmt::format("{:02}:{:02}", *minutes / 60, *minutes % 60);
}

ScheduleTimes normalizeScheduleWindow(std::string_view start, std::string_view end) {
  return ScheduleTimes{
      .start = normalizeScheduleTime(start, kDefaultScheduleStart),
      .end = normalizeScheduleTime(end, kDefaultScheduleEnd),
  };
}

std::vector<int64_t> normalizeScheduleDays(const std::vector<int64_t>& days) {
  // One bit per weekday removes repeats and sorts at once: {5, 1, 5, 9} sets bits 1 and 5 and
  // yields {1, 5}. The 9 is dropped.
  std::bitset<7> seen;
  for (int64_t day : days) {
    if (day >= 0 && day <= 6) seen.set(static_cast<size_t>(day));
  }
  std::vector<int64_t> out;
  if (seen.none() || seen.all()) return out;
  for (size_t day = 0; day < seen.size(); ++day) {
    if (seen.test(day)) out.push_back(static_cast<int64_t>(day));
  }
  return out;
}

// The result 0 stands for both "00:00" and an unreadable text, so a caller that must tell them
// apart has to check first.
int parseScheduleMinutes(std::string_view text) { return readScheduleTime(text).value_or(0); }

double normalizeBandwidthLimitMBps(double value) {
  if (!std::isfinite(value) || value <= 0) return 0;
  // 12.34 becomes 123.4, then 123, then 12.3.
  double rounded = std::round(value * 10) / 10;
  // The lower bound matters after rounding: 0.04 rounds to 0, which would mean unlimited, and is
  // raised to 0.1. A value so large that the multiplication overflows to infinity ends at 1000.
  return std::clamp(rounded, 0.1, 1000.0);
}

std::string normalizeMigratedCookiesBrowser(std::string_view name) {
  // " Chrome " becomes "chrome" before the lookup, as the list holds lower-case names.
  std::string lower = base::toLowerAscii(base::trimSpace(name));
  if (!oneOf(kCookieBrowsers, lower)) return {};
  return lower;
}

bool isKnownTheme(std::string_view theme) { return oneOf(kThemes, theme); }
bool isKnownVideoQuality(std::string_view quality) { return oneOf(kVideoQualities, quality); }

bool normalizeLoadedConfig(Config& config) {
  bool changed = false;
  normalizeTheme(config);
  // The |= operator evaluates its right side each time. With || the first change would skip the
  // remaining steps.
  changed |= normalizeVideoQuality(config);
  changed |= normalizeDefaultSyncTabs(config);
  changed |= normalizeSchedule(config);
  changed |= normalizeRates(config);
  return changed;
}

// Changes the record without reporting it, as the caller writes the file in any case.
void normalizeConfigForSave(Config& config) {
  normalizeTheme(config);
  normalizeVideoQuality(config);
  normalizeRates(config);
  normalizeSchedule(config);
  normalizeDefaultSyncTabs(config);
}

}  // namespace desktopapp
