// The release feeds: the latest-release documents of yt-dlp's stable and
// nightly repositories, under the release-feed API base address.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/http/doer.h"
#include "ytdlpupdate/release.h"

namespace ytdlpupdate {

inline constexpr std::string_view kDefaultReleaseApiBase = "https://api.github.com";
inline constexpr std::string_view kStableFeedPath = "/repos/yt-dlp/yt-dlp/releases/latest";
inline constexpr std::string_view kNightlyFeedPath = "/repos/yt-dlp/yt-dlp-nightly-builds/releases/latest";

// GETs the release document at `url`. A status other than 200 is "GitHub
// API returned status <code> for <url>".
[[nodiscard]] base::Result<Release> fetchLatestRelease(http::Doer& client, const base::Context& ctx,
                                                       const std::string& url);

}  // namespace ytdlpupdate
