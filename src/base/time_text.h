// Points in time as text: RFC 3339, the database's forms and calendar dates.
//
// A TimePoint has no zone, so a parsed text gives the instant together with
// the offset it was written in, and formatting takes the offset to write in.
// Offsets are whole seconds east of UTC; offset 0 is written "Z".
//
// The zero time (nothing set) is TimePoint::min(). It stands for the first
// instant of year 1 UTC: it formats as "0001-01-01T00:00:00Z" and that text
// parses back to it. Other instants are those a TimePoint holds, from
// 1677-09-21 to 2262-04-11; texts outside that range fail to parse.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"

namespace base {

inline constexpr TimePoint kZeroTime = TimePoint::min();
constexpr bool isZero(TimePoint t) { return t == kZeroTime; }

using ZoneOffset = std::chrono::seconds;

struct ZonedTime {
  TimePoint instant = kZeroTime;
  ZoneOffset offset{0};
  bool operator==(const ZonedTime&) const = default;
};

// How much of the second a formatted time shows.
enum class TimeFraction {
  kNone,    // 2026-03-01T14:05:09Z
  kMillis,  // 2026-03-01T14:05:09.500Z, always three digits
  kNanos,   // 2026-03-01T14:05:09.5Z, up to nine digits, trailing zeros and a bare point dropped
};

// RFC 3339 ("2026-03-01T14:05:09+05:30"). Parsing accepts a fraction of the
// second of any length (digits past the ninth are dropped), "Z" or a numeric
// offset; "-00:00" reads as offset 0.
[[nodiscard]] Result<ZonedTime> parseRfc3339(std::string_view text);
std::string formatRfc3339(TimePoint t, ZoneOffset offset = ZoneOffset{0},
                          TimeFraction fraction = TimeFraction::kNone);
std::string formatRfc3339(const ZonedTime& t, TimeFraction fraction = TimeFraction::kNone);
// In the local time zone, with the offset in effect at that instant.
std::string formatRfc3339Local(TimePoint t, TimeFraction fraction = TimeFraction::kNone);

// The local time zone's offset at `t`.
ZoneOffset localOffset(TimePoint t);

// The stamp SQL writes ("2026-03-01 14:05:09"), in UTC or in local time.
std::string formatDbStamp(TimePoint t);
std::string formatLocalDbStamp(TimePoint t);

// A bound time as the database layer stores it: UTC, the fraction as with
// kNanos, then " +0000 UTC" ("2026-03-01 14:05:09.5 +0000 UTC").
std::string formatDbTime(TimePoint t);

// Reads a stored time: the form of formatDbTime with any offset and zone
// name (a trailing " m=..." ignored), or a date with an optional time after
// " " or "T" (hours and minutes, optionally seconds with a fraction and an
// offset "+hh:mm"), a final "Z" ignored. Without an offset the time is UTC,
// so the stamps of formatDbStamp read as UTC.
[[nodiscard]] Result<ZonedTime> parseDbTime(std::string_view text);

// Calendar dates ("2026-03-01").
std::string formatDate(TimePoint t, ZoneOffset offset = ZoneOffset{0});
std::string formatDate(const ZonedTime& t);
std::string formatLocalDate(TimePoint t);
// Midnight UTC of the date.
[[nodiscard]] Result<TimePoint> parseDate(std::string_view text);
// Local midnight of the date (the first instant of that local day).
[[nodiscard]] Result<TimePoint> parseLocalDate(std::string_view text);

// The first instant of the local calendar day of `t`, moved by `addDays`
// calendar days (so across a daylight-saving change a day may last 23 or 25
// hours). Days that would start outside the range of a TimePoint start at
// its ends; the zero time's day starts at the zero time.
TimePoint startOfLocalDay(TimePoint t, int addDays = 0);

}  // namespace base
