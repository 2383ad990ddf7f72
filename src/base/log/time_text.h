// Texts of times and durations as log lines write them.
#pragma once

#include <string>

#include "base/clock.h"

namespace base::log {

// How much of the second a time text shows.
enum class SecondFraction {
  none,     // 2026-03-23T11:12:38+01:00
  millis,   // 2026-03-23T11:12:38.750+01:00 (always three digits)
  trimmed,  // 2026-03-23T11:12:38.75+01:00 (up to nine digits, no trailing zeros)
};

// RFC 3339 in the local time zone, "Z" for a zero offset. Fractions are
// cut, never rounded, so a time never moves into the next second.
void appendLocalTime(std::string& out, TimePoint time, SecondFraction fraction);

// The short unit form: "0s", "750ms", "1.5µs", "1m30s", "2h0m5.25s",
// "-3s".
void appendDuration(std::string& out, Duration duration);
std::string durationText(Duration duration);

}  // namespace base::log
