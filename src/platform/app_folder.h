// The per-user application folder: where settings, the database, logs and
// the managed yt-dlp live.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace platform {

inline constexpr std::string_view kAppFolderName = "Zentrisync";

// $XDG_CONFIG_HOME/<name>, or ~/.config/<name> when that variable is unset,
// empty or relative. Creates nothing.
[[nodiscard]] base::Result<std::filesystem::path> appFolderPath(std::string_view name = kAppFolderName);

// The user's configuration folder ($XDG_CONFIG_HOME, else ~/.config) and
// data folder ($XDG_DATA_HOME, else ~/.local/share), by the same rules as
// appFolderPath. Create nothing.
[[nodiscard]] base::Result<std::filesystem::path> userConfigFolder();
[[nodiscard]] base::Result<std::filesystem::path> userDataFolder();

// The folder of appFolderPath, created with mode 0700 (and missing parents
// with 0700 too). It holds sync tokens: an existing folder of ours that
// others can read is narrowed to 0700, and one that is a symbolic link,
// belongs to another user or can be written by every user is refused.
[[nodiscard]] base::Result<std::filesystem::path> ensureAppFolder(std::string_view name = kAppFolderName);

}  // namespace platform
