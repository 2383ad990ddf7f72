// Where the desktop program keeps its own state: the per-user application
// folder and the fixed names inside it.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace desktopapp {

inline constexpr std::string_view kConfigFileName = "config.json";
inline constexpr std::string_view kLogFileName = "zentrisync.log";
inline constexpr std::string_view kDownloadsFolderName = "downloads";

// The application folder, created owner-only when missing. A failure means
// the program cannot keep any state; callers report it as a start-up
// failure.
[[nodiscard]] base::Result<std::filesystem::path> AppDir();

// The settings file and its companions: "config.json", with ".bak" and
// ".tmp" appended for the backup and the temporary copy.
[[nodiscard]] base::Result<std::filesystem::path> configFilePath();
std::filesystem::path withSuffix(const std::filesystem::path& path, std::string_view suffix);

[[nodiscard]] base::Result<std::filesystem::path> GetLogFilePath();

// "downloads" in the application folder, created when missing.
[[nodiscard]] base::Result<std::filesystem::path> defaultDownloadsDir();

}  // namespace desktopapp
