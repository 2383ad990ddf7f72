// Durations in the short unit form that log lines write.
#pragma once

#include <string>

#include "base/clock.h"

namespace base::log {

// "0s", "750ms", "1.5µs", "1m30s", "2h0m5.25s", "-3s": hours, minutes and
// seconds with the fraction of the second, or below one second the largest
// of ms, µs and ns that keeps a whole part; trailing zeros are dropped.
void appendDuration(std::string& out, Duration duration);
std::string durationText(Duration duration);

}  // namespace base::log
