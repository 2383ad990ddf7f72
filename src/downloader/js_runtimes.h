// yt-dlp runs YouTube's page scripts with the script runtime it is named
// with "--js-runtimes". Releases from before that option refuse every run
// that carries it, so a runtime is handed only to a yt-dlp that knows it.
#pragma once

#include <string_view>

namespace downloader {

// The first yt-dlp release that knows "--js-runtimes".
inline constexpr std::string_view kFirstJsRuntimesRelease = "2025.11.12";

// True when yt-dlp of this version ("2026.03.17", a nightly's
// "2026.03.17.232923", with or without a leading "v") knows "--js-runtimes";
// false for older releases and for a text that is no yt-dlp version
// ("unknown", an error's text).
bool AcceptsJsRuntimes(std::string_view ytdlpVersion);

}  // namespace downloader
