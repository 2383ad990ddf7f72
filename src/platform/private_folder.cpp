/*
 * Makes sure a folder exists and is ours alone, creating it first and then judging whatever stands
 * under the name.
 */
#include "platform/private_folder.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/system_error.h"

namespace platform {

base::Status ensurePrivateFolder(const std::filesystem::path& folder) {
  const std::string& name = folder.native();
  if (::mkdir(name.c_str(), 0700) < 0 && errno != EEXIST) {
    return base::fail(base::systemError("mkdir " + name, errno));
  }
  struct stat info {};
  // lstat does not follow a symbolic link, so a link fails the folder check below and chmod never
  // reaches its target.
  if (::lstat(name.c_str(), &info) < 0) return base::fail(base::systemError("stat " + name, errno));
  if (!S_ISDIR(info.st_mode)) return base::fail("mkdir " + name + ": not a folder");
  if (info.st_uid != ::geteuid()) return base::fail("mkdir " + name + ": owned by another user");
  if ((info.st_mode & 077) != 0 && ::chmod(name.c_str(), 0700) < 0) {
    return base::fail(base::systemError("chmod " + name, errno));
  }
  return base::ok();
}

}  // namespace platform
