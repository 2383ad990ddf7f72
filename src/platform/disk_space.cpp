/*
 * Asks statvfs about the file system that holds a folder and turns its block counts into bytes.
 */
#include "platform/disk_space.h"

#include <errno.h>
#include <sys/statvfs.h>

#include "base/system_error.h"

namespace platform {

base::Result<DiskSpace> diskSpace(const std::filesystem::path& folder) {
  struct statvfs info {};
  if (::statvfs(folder.c_str(), &info) < 0) {
    return base::fail(base::systemError("statvfs " + folder.native(), errno));
  }
  // The counts are in units of f_frsize; f_bsize serves when that is zero. With 4096-byte units,
  // 1000 blocks make 4096000 bytes.
  const uint64_t block = info.f_frsize ? info.f_frsize : info.f_bsize;
  return DiskSpace{
      .available = static_cast<uint64_t>(info.f_bavail) * block,
      .free = static_cast<uint64_t>(info.f_bfree) * block,
      .total = static_cast<uint64_t>(info.f_blocks) * block,
  };
}

}  // namespace platform
