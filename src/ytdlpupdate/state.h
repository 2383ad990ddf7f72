// Where the managed yt-dlp's update stands, and the snapshot the page polls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ytdlpupdate {

enum class State { idle, checking, available, downloading, ready, upToDate, error };

// "idle", "checking", "available", "downloading", "ready", "up_to_date", "error".
std::string_view stateName(State state);

struct UpdaterStatus {
  // "unknown" when no version can be found.
  std::string CurrentVersion;
  // The chosen release's version; empty when none is known.
  std::string LatestVersion;
  bool UpdateAvailable = false;
  std::string State;
  std::string Error;
  // RFC 3339 in local time, whole seconds; empty while no check chose a release.
  std::string LastChecked;
  int DownloadProgress = 0;
  int64_t DownloadedBytes = 0;
  int64_t TotalBytes = 0;

  bool operator==(const UpdaterStatus&) const = default;
};

}  // namespace ytdlpupdate
