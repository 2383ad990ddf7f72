// The parameter records (two or more values, in placeholder order, a list
// last) and the row records (results that are not whole table rows) of the
// named queries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "library/db/queries/models.h"

namespace queries {

// Channels.

struct AddChannelParams {
  std::string Title;
  std::string YoutubeID;
  std::string AccessToken;
  std::string ClaimID;
  std::string SyncTabs;
};

// The new value precedes the id, as SET precedes WHERE in the statement; the other save records
// follow the same rule.
struct SaveChannelClaimIDParams {
  std::string ClaimID;
  int64_t ID = 0;
};

struct SaveChannelAccessTokenParams {
  std::string AccessToken;
  int64_t ID = 0;
};

struct SaveChannelDisabledParams {
  bool Disabled = false;
  int64_t ID = 0;
};

struct SaveChannelSyncTabsParams {
  std::string SyncTabs;
  int64_t ID = 0;
};

struct SetDiscoveryCycleStateParams {
  int64_t DiscoveryVideoCount = 0;
  // Number of the first batch of the cycle, counted from 1 upwards; 0 stands for no cycle.
  int64_t DiscoveryCycleStartBatch = 0;
  int64_t ID = 0;
};

struct SetChannelDedupReviewRequiredParams {
  // Written unchanged to dedup_auto_paused, so the caller passes 0 or 1.
  int64_t DedupAutoPaused = 0;
  int64_t ID = 0;
};

// Batches.

struct CreateSyncBatchParams {
  int64_t ChannelID = 0;
  // Chosen by the caller, for instance one above GetMaxBatchNumber, which makes the first batch of
  // a channel 1.
  int64_t BatchNumber = 0;
  int64_t TotalVideos = 0;
};

struct UpdateBatchMetadataCompletedParams {
  // The new total, not the amount to add.
  int64_t MetadataCompleted = 0;
  int64_t ID = 0;
};

// The batch's fields, then these of its channel.
struct GetAllActiveBatchesRow : SyncBatch {
  // These three follow the order of the SELECT, after the inherited batch columns.
  std::string ChannelYoutubeID;
  std::string ChannelTitle;
  int64_t DiscoveryVideoCount = 0;
};

// Holds one aggregate row: 4 videos of which 2 are past the metadata stage read as 4 and 2.
struct CountBatchMetadataProgressRow {
  int64_t Total = 0;
  // Empty when the batch has no videos.
  std::optional<double> Completed;
};

// One row for each status that occurs; a status without videos has no record.
struct CountBatchVideosByStatusRow {
  int64_t StatusID = 0;
  int64_t Count = 0;
};

// Videos.

struct AddVideoParams {
  int64_t ChannelID = 0;
  std::string YoutubeID;
  std::string Tab;
};

struct AddVideoWithBatchParams {
  int64_t ChannelID = 0;
  std::string YoutubeID;
  std::string Tab;
  // Optional because batch_id is nullable: a video need not belong to a batch.
  std::optional<int64_t> BatchID;
};

struct GetSkippedVideosByYoutubeIDsParams {
  int64_t ChannelID = 0;
  // The list stands after the single value, so that value keeps its position however many ids
  // follow.
  std::vector<std::string> YoutubeIds;
};

struct TransitionVideoStatusParams {
  int64_t StatusID = 0;
  std::string FailureReason;
  // Empty stands for NULL, which is different from a progress of 0.
  std::optional<double> ProgressPercentage;
  int64_t ID = 0;
};

// The same new values as in the single-video record, applied to a list of ids in place of one.
struct TransitionVideosStatusesParams {
  int64_t StatusID = 0;
  std::string FailureReason;
  std::optional<double> ProgressPercentage;
  std::vector<int64_t> VideoIds;
};

struct SetVideoSkippedParams {
  std::string SkipKind;
  // Empty when no next check is set, as the column is nullable.
  std::optional<base::TimePoint> SkipNextCheckAt;
  std::string FailureReason;
  int64_t ID = 0;
};

struct SaveVideoMetadataParams {
  std::string Title;
  std::string Metadata;
  // Empty when the publication time is not known.
  std::optional<base::TimePoint> PublishedAt;
  int64_t ID = 0;
};

struct SaveVideoProgressParams {
  std::optional<double> ProgressPercentage;
  int64_t ID = 0;
};

struct SaveVideoRemoteIDParams {
  std::string RemoteID;
  int64_t ID = 0;
};

struct SaveAppVersionParams {
  std::string AppVersion;
  int64_t ID = 0;
};

struct GetAllVideoStatusesRow {
  std::string YoutubeID;
  int64_t StatusID = 0;
};

struct GetVideoStatusCountsRow {
  int64_t StatusID = 0;
  int64_t Count = 0;
};

// Counts are split by channel and status together, so one channel can appear in several records.
struct GetVideoCountsByChannelStatusRow {
  int64_t ChannelID = 0;
  int64_t StatusID = 0;
  int64_t Count = 0;
};

// A partial video: only the fields needed to judge a skip, in place of the whole row.
struct GetSkippedVideosByYoutubeIDsRow {
  int64_t ID = 0;
  std::string YoutubeID;
  std::string SkipKind;
  std::optional<base::TimePoint> SkipNextCheckAt;
};

// The video's fields, then the title of its channel (empty when the
// channel row is missing).
struct GetAllVideosOrderByUpdatedAtRow : Video {
  std::optional<std::string> ChannelTitle;
};

// Video fields first, then the channel title and the size; a query filling this record must select
// them in that order.
struct GetAllVideosWithFileSizeRow : Video {
  std::optional<std::string> ChannelTitle;
  // The sum of the sizes of the video's files; 0 without files.
  int64_t FileSize = 0;
};

// Files, filter cache, skipped channels and claims.

struct AddFileParams {
  int64_t VideoID = 0;
  std::string Path;
  int64_t Size = 0;
  // Empty is stored as NULL, which differs from an empty string.
  std::optional<std::string> Checksum;
};

struct GetFilterCacheByChannelSourceParams {
  std::string Source;
  std::string ChannelYoutubeID;
};

// The first three values form the primary key of the entry, so their combination must be new.
struct InsertFilterCacheEntryParams {
  std::string Source;
  std::string ChannelYoutubeID;
  std::string VideoYoutubeID;
  std::string Status;
  std::string FailureReason;
  int64_t UpdatedAt = 0;  // Unix seconds
};

struct DeleteFilterCacheByChannelSourceParams {
  std::string Source;
  std::string ChannelYoutubeID;
};

struct InsertSkippedChannelParams {
  std::string YoutubeID;
  std::string ChannelName;
  std::string ClaimID;
  std::string AccessToken;
  std::string SkipReason;
};

// A skipped channel is looked up by both values, so the YouTube id alone is not enough.
struct GetSkippedChannelByYoutubeIDAndTokenParams {
  std::string YoutubeID;
  std::string AccessToken;
};

struct DeleteSkippedChannelParams {
  std::string YoutubeID;
  std::string AccessToken;
};

struct UpdateSkippedChannelCheckedParams {
  std::string YoutubeID;
  std::string AccessToken;
};

// The new reason comes first, then the pair that selects the row.
struct UpdateSkippedChannelReasonAndCheckedParams {
  std::string SkipReason;
  std::string YoutubeID;
  std::string AccessToken;
};

// Has no fetch time, because the statement sets it.
struct InsertZentriClaimParams {
  int64_t ChannelID = 0;
  // The key on which an insert turns into an update, whichever channel the record names.
  std::string ClaimID;
  std::string Title;
  std::string Description;
  int64_t Duration = 0;     // seconds
  int64_t ReleaseTime = 0;  // Unix seconds
  std::string PermanentUrl;
  std::string ThumbnailUrl;
};

}  // namespace queries
