/*
 * Opens or creates a file that only its owner can access, fixing the mode on the open descriptor
 * instead of by path.
 */
#include "platform/private_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "base/system_error.h"

namespace platform {

base::Result<base::UniqueFd> openPrivateFile(const std::filesystem::path& path, int flags,
                                             Creation creation) {
  flags |= O_CREAT | O_CLOEXEC;
  if (creation == Creation::Exclusive) flags |= O_EXCL;
  base::UniqueFd fd(::open(path.c_str(), flags, 0600));
  if (!fd) return base::fail(base::systemError("open " + path.native(), errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) < 0) return base::fail(base::systemError("stat " + path.native(), errno));
  // 077 masks the group and other bits: 0644 leaves 044, so the file is narrowed, while 0600
  // leaves 0.
  if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) < 0) {
    return base::fail(base::systemError("chmod " + path.native(), errno));
  }
  return fd;
}

}  // namespace platform
