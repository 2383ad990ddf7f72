#include "platform/app_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "base/system_error.h"
#include "base/unique_fd.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kPrivateFolder = 0700;

std::optional<fs::path> absoluteFromEnv(const char* name) {
  const char* value = ::getenv(name);
  if (!value || !*value) return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

[[nodiscard]] base::Result<fs::path> homeFolder() {
  if (auto home = absoluteFromEnv("HOME")) return *home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  int rc = ::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found);
  if (rc != 0) return base::fail(base::systemError("look up the home folder", rc));
  if (!found || !found->pw_dir || found->pw_dir[0] != '/') {
    return base::fail("look up the home folder: no home folder for this user");
  }
  return fs::path(found->pw_dir);
}

// Creates `folder` with `mode` unless it exists; an existing entry must be a
// folder (or a link to one).
[[nodiscard]] base::Status makeFolder(const fs::path& folder, mode_t mode) {
  if (::mkdir(folder.c_str(), mode) == 0) return base::ok();
  int err = errno;
  struct stat info {};
  if (err == EEXIST && ::stat(folder.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return base::ok();
    return base::fail("mkdir " + folder.native() + ": not a folder");
  }
  return base::fail(base::systemError("mkdir " + folder.native(), err));
}

[[nodiscard]] base::Status makeFolders(const fs::path& folder, mode_t mode) {
  fs::path partial;
  for (const auto& part : folder.lexically_normal()) {
    partial /= part;
    if (partial == partial.root_path() || part.empty()) continue;
    if (auto made = makeFolder(partial, mode); !made) return made;
  }
  return base::ok();
}

// The folder holds sync tokens and the programs we run: it must be ours
// alone. A link could point anywhere, and what another user owns or anyone
// may write could already hold files planted there, so those are refused;
// a folder of ours that others can only read or search is narrowed.
[[nodiscard]] base::Status makePrivate(const fs::path& folder) {
  struct stat entry {};
  if (::lstat(folder.c_str(), &entry) < 0) {
    return base::fail(base::systemError("stat " + folder.native(), errno));
  }
  if (S_ISLNK(entry.st_mode)) return base::fail(folder.native() + " is a symbolic link, not a folder");
  // Opened without following a link, so the checks and the narrowing below
  // apply to the folder just looked at even if the path changes meanwhile.
  base::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return base::fail(base::systemError("open " + folder.native(), errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) < 0) return base::fail(base::systemError("stat " + folder.native(), errno));
  if (info.st_uid != ::geteuid()) {
    return base::fail(folder.native() + " belongs to another user (uid " + std::to_string(info.st_uid) + ")");
  }
  if (info.st_mode & S_IWOTH) return base::fail(folder.native() + " can be written by every user");
  if ((info.st_mode & 077) != 0 && ::fchmod(fd.get(), kPrivateFolder) < 0) {
    return base::fail(base::systemError("chmod " + folder.native(), errno));
  }
  return base::ok();
}

}  // namespace

base::Result<fs::path> userConfigFolder() {
  if (auto config = absoluteFromEnv("XDG_CONFIG_HOME")) return *config;
  auto home = homeFolder();
  if (!home) return base::fail(home.error());
  return *home / ".config";
}

base::Result<fs::path> userDataFolder() {
  if (auto data = absoluteFromEnv("XDG_DATA_HOME")) return *data;
  auto home = homeFolder();
  if (!home) return base::fail(home.error());
  return *home / ".local" / "share";
}

base::Result<fs::path> appFolderPath(std::string_view name) {
  auto config = userConfigFolder();
  if (!config) return config;
  return *config / name;
}

base::Result<fs::path> ensureAppFolder(std::string_view name) {
  auto folder = appFolderPath(name);
  if (!folder) return folder;
  if (auto made = makeFolders(*folder, kPrivateFolder); !made) {
    return base::fail(base::wrap(made.error(), "create the application folder"));
  }
  if (auto owned = makePrivate(*folder); !owned) {
    return base::fail(base::wrap(owned.error(), "create the application folder"));
  }
  return folder;
}

}  // namespace platform
