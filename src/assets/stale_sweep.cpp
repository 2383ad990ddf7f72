/*
 * Lists the folder once into a sorted vector, then tests the names against each pattern in turn,
 * so results come out by pattern and then by name. Unlinking works from that snapshot and not from
 * a directory walk still in progress.
 */
#include "assets/stale_sweep.h"

#include <errno.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "base/system_error.h"

namespace assets {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> entryNames(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  while (!ec && it != end) {
    names.push_back(it->path().filename().native());
    it.increment(ec);
  }
  // An error midway also discards the names gathered so far.
  if (ec) return {};
  std::sort(names.begin(), names.end());
  return names;
}

base::TimePoint modificationTime(const struct stat& info) {
  auto since = std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  return base::TimePoint(std::chrono::duration_cast<base::TimePoint::duration>(since));
}

}  // namespace

std::vector<SweptFile> sweepStaleFiles(const fs::path& folder, std::span<const std::string_view> patterns,
                                       base::Duration maxAge, base::TimePoint now,
                                       std::span<const std::string> spare) {
  std::vector<SweptFile> swept;
  std::vector<std::string> names = entryNames(folder);
  for (std::string_view pattern : patterns) {
    std::string wanted(pattern);
    for (const std::string& name : names) {
      // FNM_PERIOD makes a leading dot match only a literal one: "*.tmp" passes over ".a.tmp".
      if (::fnmatch(wanted.c_str(), name.c_str(), FNM_PERIOD) != 0) continue;
      std::string path = (folder / name).native();
      // Compared as text, so a spare path must be spelled exactly as folder / name builds it.
      if (std::find(spare.begin(), spare.end(), path) != spare.end()) continue;
      struct stat info {};
      // lstat does not follow symbolic links, so a link is not regular and stays. A file already
      // removed under an earlier pattern fails here and is not reported twice.
      if (::lstat(path.c_str(), &info) < 0 || !S_ISREG(info.st_mode)) continue;
      if (now - modificationTime(info) < maxAge) continue;
      if (::unlink(path.c_str()) == 0 || errno == ENOENT) {
        swept.push_back({path, std::nullopt});
      } else {
        swept.push_back({path, base::systemError("remove " + path, errno)});
      }
    }
  }
  return swept;
}

}  // namespace assets
