/*
 * Reads the space of a file system, derives the figures shown to the user and logs them.
 * checkDiskSpaceImpl does the lookup and diskSpaceInfoOf the arithmetic, so the latter can be used
 * on figures already at hand.
 */
#include "library/intake/disk_space_info.h"

namespace library {

DiskSpaceInfo diskSpaceInfoOf(const platform::DiskSpace& space) {
  // Used space comes from `free`, not `available`, as the two can differ. With 100 GiB total, 12
  // free and 9 available, 88 are used and the folder is low; exactly 10 available is not low.
  return DiskSpaceInfo{
      .AvailableBytes = space.available,
      .TotalBytes = space.total,
      .UsedBytes = space.total - space.free,
      .AvailableGB = static_cast<double>(space.available) / static_cast<double>(uint64_t{1} << 30),
      .IsLow = space.available < kLowDiskSpaceBytes,
  };
}

base::Result<DiskSpaceInfo> checkDiskSpaceImpl(const std::string& path) {
  // A std::string may hold a NUL, but C path calls stop at it and would measure a different
  // folder.
  if (path.find('\0') != std::string::npos) return base::fail("disk space: path contains a NUL character");
  auto space = platform::diskSpace(path);
  if (!space) return base::fail(space.error());
  return diskSpaceInfoOf(*space);
}

void LogDiskSpace(const base::log::Logger& logger, const std::string& workDir) {
  auto info = checkDiskSpaceImpl(workDir);
  if (!info) {
    logger.debug("failed to check disk space", {{"err", info.error()}});
  } else if (info->IsLow) {
    logger.warn("low disk space", {{"available_gb", info->AvailableGB}, {"path", workDir}});
  } else {
    logger.debug("disk space check", {{"available_gb", info->AvailableGB}, {"path", workDir}});
  }
}

void to_json(nlohmann::ordered_json& json, const DiskSpaceInfo& info) {
  json = nlohmann::ordered_json{{"availableBytes", info.AvailableBytes},
                                {"totalBytes", info.TotalBytes},
                                {"usedBytes", info.UsedBytes},
                                {"availableGB", info.AvailableGB},
                                {"isLow", info.IsLow}};
}

}  // namespace library
