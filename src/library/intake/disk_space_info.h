// The free space of the folder downloads go to, as the page shows it and
// the download stage checks it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "base/error.h"
#include "base/log/logger.h"
#include "platform/disk_space.h"

namespace library {

// Below this much available space the downloads folder counts as low.
inline constexpr uint64_t kLowDiskSpaceBytes = uint64_t{10} << 30;

struct DiskSpaceInfo {
  uint64_t AvailableBytes = 0;  // free bytes this user may write
  uint64_t TotalBytes = 0;
  uint64_t UsedBytes = 0;
  double AvailableGB = 0;  // in units of 2^30 bytes
  bool IsLow = false;
};

DiskSpaceInfo diskSpaceInfoOf(const platform::DiskSpace& space);
// The file system holding `path`; a path holding a NUL character is refused.
[[nodiscard]] base::Result<DiskSpaceInfo> checkDiskSpaceImpl(const std::string& path);
// One record about `workDir`: warn when low, debug otherwise or on failure.
void LogDiskSpace(const base::log::Logger& logger, const std::string& workDir);

void to_json(nlohmann::ordered_json& json, const DiskSpaceInfo& info);

}  // namespace library
