// The manifest's time text: RFC 3339 with up to nine fractional digits
// (trailing zeros dropped) and the zone offset, "Z" for a zero offset.
#pragma once

#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"

namespace packer {

// `t` in the local zone of this machine.
std::string formatRFC3339Local(base::TimePoint t);
// `t` at a fixed offset east of UTC, in seconds.
std::string formatRFC3339(base::TimePoint t, long offsetSeconds);

[[nodiscard]] base::Result<base::TimePoint> parseRFC3339(std::string_view text);

}  // namespace packer
