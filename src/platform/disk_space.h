// Free space on the file system that holds a folder.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/error.h"

namespace platform {

struct DiskSpace {
  uint64_t available = 0;  // bytes this user may still write
  uint64_t free = 0;       // bytes free, including those reserved for root
  uint64_t total = 0;      // size of the file system
};

[[nodiscard]] base::Result<DiskSpace> diskSpace(const std::filesystem::path& folder);

}  // namespace platform
