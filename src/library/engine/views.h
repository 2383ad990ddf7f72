// The records the engine answers the interface's screens with: the video
// list, per-channel counts, the overall counters and the channel list. The
// core copies them into its own page records, so they carry no JSON keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "library/db/queries/params.h"

namespace library {

// What changes whenever a video is added, removed or changes status: the
// number of videos and the latest update stamp as the database stores it
// (empty without videos).
struct DownloadsFingerprint {
  int64_t Count = 0;
  std::string LatestUpdate;

  friend bool operator==(const DownloadsFingerprint&, const DownloadsFingerprint&) = default;
};

// One video of the list.
struct VideoInfo {
  int64_t ID = 0;
  base::TimePoint Updated = base::kZeroTime;
  base::TimePoint Published = base::kZeroTime;
  int64_t ChannelID = 0;
  std::string ChannelTitle;  // empty when the channel row is missing
  std::string Title;
  std::string YoutubeID;
  int64_t StatusID = 0;
  std::string StatusTitle;
  double Progress = 0;  // fraction 0 to 1
  // The stored reason up to its first line break.
  std::string FailureReason;
  int64_t RetryCount = 0;
  bool DedupOverride = false;
  std::string SkipKind;
  std::optional<base::TimePoint> SkipNextCheck;
  std::string Tab;
  // From the stored metadata; 0 and empty when there is none or it does
  // not read.
  int64_t Duration = 0;  // seconds
  int64_t Width = 0;
  int64_t Height = 0;
  int64_t ViewCount = 0;
  int64_t LikeCount = 0;
  int64_t FileSize = 0;  // bytes of the video's file rows
  std::string Description;
};

struct ChannelVideoStats {
  int64_t Total = 0;
  int64_t Uploaded = 0;
};

struct LibraryStats {
  int64_t ChannelCount = 0;
  // Channels the poll would take now.
  int64_t PendingChannelCount = 0;
  int64_t VideoCount = 0;
  // Videos in 20 to 25, and in 30 to 34.
  int64_t ActiveDownloads = 0;
  int64_t ActiveUploads = 0;
};

// One channel of the list.
struct ChannelInfo {
  int64_t ID = 0;
  base::TimePoint Created = base::kZeroTime;
  std::string Title;
  std::string ClaimID;
  std::string YoutubeID;
  // The channel's account token, for the core's own use: never to be
  // shown or logged.
  std::string AccessToken;
  std::optional<base::TimePoint> LastChecked;
  base::Duration TimeToNextCheck{0};
  bool Disabled = false;
  std::string SyncTabs;  // as stored
  bool InitialFetchComplete = false;
  bool DedupEnabled = false;
  // Stored platform claims, counted only while de-duplication is on.
  int64_t DedupClaimCount = 0;
  bool DedupReviewRequired = false;
  bool Configured = false;
};

// The list record of one row; the metadata members are read from the
// stored metadata text.
VideoInfo videoInfoFromRow(const queries::GetAllVideosWithFileSizeRow& row);

// The text before the first line break ("\n" or "\r").
std::string_view firstLine(std::string_view text);

// Time left until the check due an hour after `lastChecked`, never below
// 0; 0 for a channel never checked.
base::Duration timeToNextCheck(const std::optional<base::TimePoint>& lastChecked, base::TimePoint now);

}  // namespace library
