// Which file of a release runs on this machine, and what the managed copy
// is called in the application folder.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "ytdlpupdate/release.h"

namespace ytdlpupdate {

#if defined(_WIN32)
inline constexpr std::string_view kInstalledName = "yt-dlp.exe";
inline constexpr std::string_view kStagedName = "yt-dlp.new.exe";
#else
inline constexpr std::string_view kInstalledName = "yt-dlp";
inline constexpr std::string_view kStagedName = "yt-dlp.new";
#endif

// The release's asset names that are a yt-dlp executable for this operating
// system and architecture, most wanted first; empty where none is built.
std::vector<std::string_view> assetCandidates();

// The release's asset for this platform: the first candidate the release
// has, names compared without regard to letter case.
std::optional<Asset> findAsset(const Release& release);

}  // namespace ytdlpupdate
