// The preferences of the program's earlier edition, read once when this
// edition finds no settings file: the few settings that meant the same
// there carry over. The file is never written or deleted.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/log/logger.h"
#include "desktopapp/config.h"

namespace desktopapp {

// The folder of the earlier edition's window toolkit, under the user's
// configuration folder; inside it, kInstanceIdentifier holds the file.
inline constexpr std::string_view kLegacyToolkitFolder = "zentri-desktop-toolkit";
inline constexpr std::string_view kLegacyPreferencesFileName = "preferences.json";

// Where the earlier edition's file would be; none when the user's
// configuration folder cannot be determined.
std::optional<std::filesystem::path> legacyPreferencesPath();

// Copies the known settings of the earlier edition's file at `path` into
// `config`. True when that file exists, whether or not anything could be
// taken from it.
bool migrateLegacyPreferences(const std::filesystem::path& path, Config& config,
                              const base::log::Logger& log);

}  // namespace desktopapp
