// yt-dlp's versions are dates with zero-padded parts ("2026.03.17"); nightly
// builds add a time ("2026.03.17.232923"). Plain text order therefore sorts
// them by age, a nightly after the stable release of its day.
#pragma once

#include <string>
#include <string_view>

namespace ytdlpupdate {

// The version a release tag names: the tag without one leading "v".
std::string_view withoutLeadingV(std::string_view tag);

// Whether `candidate` is newer than `current`. An empty or "unknown"
// candidate never is; anything is newer than an empty or "unknown" current
// version.
bool isNewerVersion(std::string_view candidate, std::string_view current);

}  // namespace ytdlpupdate
