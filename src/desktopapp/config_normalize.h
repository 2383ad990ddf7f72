// The rules that keep a settings record within what the program accepts.
// Loading and saving apply them (config_file.h); the settings operations of
// the App apply the shared ones to values the page sends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "desktopapp/config.h"

namespace desktopapp {

inline constexpr std::string_view kDefaultScheduleStart = "00:00";
inline constexpr std::string_view kDefaultScheduleEnd = "06:00";

// "H:MM" or "HH:MM" (hour 0 to 23, minute exactly two digits) as "HH:MM";
// anything else, the empty text included, becomes `fallback`.
std::string normalizeScheduleTime(std::string_view text, std::string_view fallback);
ScheduleTimes normalizeScheduleWindow(std::string_view start, std::string_view end);
// The weekdays 0 to 6 without repeats, ascending; none or all seven give the
// empty list (every day).
std::vector<int64_t> normalizeScheduleDays(const std::vector<int64_t>& days);
// Minutes of the day of an "HH:MM" text; 0 when it does not read.
int parseScheduleMinutes(std::string_view text);

// Not a number, infinite, zero or negative: 0 (unlimited). Otherwise rounded
// to one decimal (half away from zero) and kept within 0.1 to 1000.
double normalizeBandwidthLimitMBps(double value);

// A browser name of the earlier edition, trimmed and lower-cased, when it is
// one yt-dlp can read cookies from; else the empty text.
std::string normalizeMigratedCookiesBrowser(std::string_view name);

// Whether a text is one of the record's known values.
bool isKnownTheme(std::string_view theme);
bool isKnownVideoQuality(std::string_view quality);

// The normalisation of a loaded record; true when it changed something that
// must be saved (the quality, the sync tabs, the schedule or the rates). An
// unknown theme becomes "system" without counting.
bool normalizeLoadedConfig(Config& config);

// The normalisation before every save: theme, quality, rates, schedule and
// the default sync tabs.
void normalizeConfigForSave(Config& config);

}  // namespace desktopapp
