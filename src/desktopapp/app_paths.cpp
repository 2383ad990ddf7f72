/*
 * Builds the paths of the program's files on top of the application folder, which each lookup asks
 * for again, passing on a failure unchanged. Of the entries inside that folder, only the downloads
 * folder is created here.
 */
#include "desktopapp/app_paths.h"

#include <errno.h>
#include <sys/stat.h>

#include "base/system_error.h"
#include "platform/app_folder.h"

namespace desktopapp {

namespace fs = std::filesystem;

base::Result<fs::path> AppDir() { return platform::ensureAppFolder(); }

base::Result<fs::path> configFilePath() {
  auto dir = AppDir();
  if (!dir) return dir;
  return *dir / kConfigFileName;
}

fs::path withSuffix(const fs::path& path, std::string_view suffix) {
  fs::path out = path;
  // Appending with += adds no separator, so "config.json" and ".bak" give "config.json.bak"; the /
  // operator would make a path inside it.
  out += suffix;
  return out;
}

base::Result<fs::path> GetLogFilePath() {
  auto dir = AppDir();
  if (!dir) return dir;
  return *dir / kLogFileName;
}

base::Result<fs::path> defaultDownloadsDir() {
  auto dir = AppDir();
  if (!dir) return dir;
  fs::path downloads = *dir / kDownloadsFolderName;
  if (::mkdir(downloads.c_str(), 0700) == 0) return downloads;
  // The error is saved at once because the stat call below can overwrite errno.
  int err = errno;
  struct stat info {};
  // A folder that already exists counts as success. stat follows symbolic links, so a link to a
  // folder is accepted as well.
  if (err == EEXIST && ::stat(downloads.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return downloads;
  if (err == EEXIST) err = ENOTDIR;
  return base::fail(base::systemError("create the downloads folder " + downloads.native(), err));
}

}  // namespace desktopapp
