// The records of the tables: one field per column, in column order.
// Optional fields are the nullable columns (NULL reads as empty); times
// are instants, with base::kZeroTime for none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/clock.h"
#include "base/time_text.h"

namespace queries {

// A YouTube channel the program mirrors ("channels").
struct Channel {
  int64_t ID = 0;
  base::TimePoint CreatedAt = base::kZeroTime;
  std::string Title;
  std::string ClaimID;
  std::string YoutubeID;
  std::string AccessToken;
  std::optional<base::TimePoint> LastCheckedAt;
  bool ForceCheck = false;
  bool Disabled = false;
  std::string SyncTabs;
  int64_t InitialFetchComplete = 0;
  int64_t DiscoveryVideoCount = 0;
  int64_t DiscoveryCycleStartBatch = 0;
  int64_t DedupEnabled = 0;
  std::optional<base::TimePoint> DedupFetchedAt;
  int64_t DedupReviewRequired = 0;
  int64_t DedupAutoPaused = 0;
  int64_t Configured = 0;
};

// A YouTube video of a channel, the unit of work of every stage ("videos").
struct Video {
  int64_t ID = 0;
  base::TimePoint CreatedAt = base::kZeroTime;
  std::optional<base::TimePoint> UpdatedAt;
  std::optional<base::TimePoint> RetrievedAt;
  std::string Tab;
  std::optional<base::TimePoint> PublishedAt;
  std::optional<base::TimePoint> ModifiedAt;
  int64_t StatusID = 0;
  std::optional<double> ProgressPercentage;
  std::string FailureReason;
  int64_t ChannelID = 0;
  std::string YoutubeID;
  std::string Title;
  std::string Metadata;
  std::string RemoteID;
  std::string AppVersion;
  int64_t RetryCount = 0;
  std::optional<int64_t> BatchID;
  std::string SkipKind;
  std::optional<base::TimePoint> SkipNextCheckAt;
  int64_t DedupOverride = 0;
};

// A stream file of a downloaded video ("files").
struct File {
  int64_t ID = 0;
  base::TimePoint CreatedAt = base::kZeroTime;
  int64_t VideoID = 0;
  std::string Path;
  int64_t Size = 0;
  std::optional<std::string> Checksum;
};

// A result of a remote filter of the intake ("filter_cache").
struct FilterCache {
  std::string Source;
  std::string ChannelYoutubeID;
  std::string VideoYoutubeID;
  std::string Status;
  std::string FailureReason;
  int64_t UpdatedAt = 0;  // Unix seconds
};

// A batch in which the intake queued a channel's videos ("sync_batches").
struct SyncBatch {
  int64_t ID = 0;
  int64_t ChannelID = 0;
  int64_t BatchNumber = 0;
  int64_t TotalVideos = 0;
  int64_t MetadataCompleted = 0;
  std::string Status;
  base::TimePoint CreatedAt = base::kZeroTime;
};

// A channel the account import did not add, and why ("skipped_channels").
struct SkippedChannel {
  int64_t ID = 0;
  base::TimePoint CreatedAt = base::kZeroTime;
  base::TimePoint UpdatedAt = base::kZeroTime;
  std::string YoutubeID;
  std::string ChannelName;
  std::string ClaimID;
  std::string AccessToken;
  std::string SkipReason;
  std::optional<base::TimePoint> LastCheckedAt;
};

// A platform claim of a channel, kept for de-duplication ("zentri_claims").
struct ZentriClaim {
  int64_t ID = 0;
  int64_t ChannelID = 0;
  std::string ClaimID;
  std::string Title;
  std::string Description;
  int64_t Duration = 0;     // seconds
  int64_t ReleaseTime = 0;  // Unix seconds
  std::string PermanentUrl;
  std::string ThumbnailUrl;
  base::TimePoint FetchedAt = base::kZeroTime;
};

}  // namespace queries
