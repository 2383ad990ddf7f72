// What the engine needs to know of the video statuses beyond their ids.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace library {

// The status a working status (10, 20, 30) goes back to when its work was
// lost: 5, 15 and 25; nothing for every other status.
std::optional<int64_t> recoveryTarget(int64_t status);

// The failure statuses 13, 23 and 33, which count a retry.
bool isFailureStatus(int64_t status);

// The status's name for log records ("uploading"), "unknown" for an id
// without one.
std::string statusName(int64_t status);

}  // namespace library
