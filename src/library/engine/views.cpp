// The read-only views the interface's screens are built from. None writes;
// each statement sees the database at its own moment.
#include "library/engine/views.h"

#include <algorithm>

#include "downloader/video_metadata.h"
#include "library/db/video_status.h"
#include "library/engine/discovery_window.h"
#include "library/engine/library.h"

namespace library {

namespace {

// The two values cover each other: a changed row raises the newest updated_at, while deleting an
// older row leaves that time alone and shows only in the count, say 12 to 11. An aggregate without
// GROUP BY yields one row even for an empty table, where MAX is NULL; COALESCE turns that into an
// empty text the scan can read.
constexpr std::string_view kDownloadsFingerprintSQL =
    "SELECT COUNT(*), COALESCE(MAX(updated_at), '') FROM videos";

std::string statusTitle(int64_t statusID) {
  auto title = db::StatusTitles.find(statusID);
  return title == db::StatusTitles.end() ? "Unknown" : title->second;
}

// The range 20 to 25, both ends included, so a failed download (23) and a finished one waiting for
// its upload (25) count too. This is wider than the check for cancelling downloads, which ends at
// 22.
bool isActiveDownloadStatus(int64_t status) {
  return status >= db::kStatusDownloading && status <= db::kStatusDownloaded;
}

// The upper end is left out: a video that has reached uploaded is no longer active.
bool isActiveUploadStatus(int64_t status) {
  return status >= db::kStatusUploading && status < db::kStatusUploaded;
}

}  // namespace

// Either break character ends the line, so "HTTP 403\r\ndetails" gives "HTTP 403" without a stray
// \r. With no break the search returns npos and substr keeps the whole text. The result points
// into the caller's text and must not outlive it.
std::string_view firstLine(std::string_view text) { return text.substr(0, text.find_first_of("\r\n")); }

// Zero means due now, both for a channel never checked and for one overdue. With an interval of 60
// minutes, a check 20 minutes ago leaves 40, and one 90 minutes ago gives 0 instead of -30.
base::Duration timeToNextCheck(const std::optional<base::TimePoint>& lastChecked, base::TimePoint now) {
  if (!lastChecked) return base::Duration::zero();
  return std::max(base::Duration::zero(), *lastChecked + kChannelCheckInterval - now);
}

// Fills the view in two steps: first the row's own columns, with null ones replaced by plain
// defaults, then what the stored metadata text adds. Only the first line of a failure reason is
// passed on.
VideoInfo videoInfoFromRow(const queries::GetAllVideosWithFileSizeRow& row) {
  VideoInfo info;
  info.ID = row.ID;
  info.Updated = row.UpdatedAt.value_or(base::kZeroTime);
  info.Published = row.PublishedAt.value_or(base::kZeroTime);
  info.ChannelID = row.ChannelID;
  info.ChannelTitle = row.ChannelTitle.value_or("");
  info.Title = row.Title;
  info.YoutubeID = row.YoutubeID;
  info.StatusID = row.StatusID;
  info.StatusTitle = statusTitle(row.StatusID);
  info.Progress = row.ProgressPercentage.value_or(0);
  info.FailureReason = std::string(firstLine(row.FailureReason));
  info.RetryCount = row.RetryCount;
  info.DedupOverride = row.DedupOverride != 0;
  info.SkipKind = row.SkipKind;
  info.SkipNextCheck = row.SkipNextCheckAt;
  info.Tab = row.Tab;
  info.FileSize = row.FileSize;

  // The column values are already set here, so a video whose metadata was not fetched yet still
  // shows in full otherwise.
  if (row.Metadata.empty()) return info;
  // A text that does not read leaves the metadata members empty.
  if (auto metadata = downloader::decodeVideoMetadata(row.Metadata)) {
    info.Duration = metadata->Duration;
    info.Width = metadata->Width;
    info.Height = metadata->Height;
    info.ViewCount = metadata->ViewCount;
    info.LikeCount = metadata->LikeCount;
    info.Description = std::move(metadata->Description);
  }
  return info;
}

base::Result<DownloadsFingerprint> Library::GetDownloadsFingerprint() {
  if (!db_) return base::fail(ErrLibraryDBNotInitialized);
  // Without a deadline and apart from the stop signal: the page polls it
  // also while the engine is being rebuilt.
  DownloadsFingerprint fingerprint;
  auto read = db_->QueryRowContext(base::Context::background(), kDownloadsFingerprintSQL)
                  .scan([&](db::ColumnReader& r) { r.read(fingerprint.Count, fingerprint.LatestUpdate); });
  if (!read) return base::fail(read.error());
  return fingerprint;
}

// The rows are moved out of the callback, so the metadata of the whole library is decoded after
// withDB has returned and not within its database call.
base::Result<std::vector<VideoInfo>> Library::GetDownloads() {
  std::vector<queries::GetAllVideosWithFileSizeRow> rows;
  auto read = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto all = q.GetAllVideosWithFileSize(ctx);
    if (!all) return base::fail(all.error());
    rows = std::move(*all);
    return base::ok();
  });
  if (!read) return base::fail(read.error());

  // Work still to do first, then the uploaded, then the skipped; each group
  // newest change first, as read.
  std::vector<VideoInfo> others, uploaded, skipped;
  for (const auto& row : rows) {
    VideoInfo info = videoInfoFromRow(row);
    if (info.StatusID == db::kStatusUploaded) {
      uploaded.push_back(std::move(info));
    } else if (info.StatusID == db::kStatusRejected) {
      skipped.push_back(std::move(info));
    } else {
      others.push_back(std::move(info));
    }
  }
  // The three groups together hold exactly one entry per row, so this room suffices for both
  // appends. Rows read as uploaded A, queued B, skipped C, failed D come out as B, D, A, C.
  others.reserve(rows.size());
  std::move(uploaded.begin(), uploaded.end(), std::back_inserter(others));
  std::move(skipped.begin(), skipped.end(), std::back_inserter(others));
  return others;
}

base::Result<std::map<int64_t, ChannelVideoStats>> Library::GetChannelVideoStats() {
  std::map<int64_t, ChannelVideoStats> stats;
  auto read = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto counts = q.GetVideoCountsByChannelStatus(ctx);
    if (!counts) return base::fail(counts.error());
    for (const auto& count : *counts) {
      // The first row of a channel creates its entry and later ones add to it: 30 uploaded and 12
      // queued give a Total of 42 and an Uploaded of 30. A channel without any count row has no
      // entry, so callers must not expect one for every channel.
      ChannelVideoStats& channel = stats[count.ChannelID];
      channel.Total += count.Count;
      if (count.StatusID == db::kStatusUploaded) channel.Uploaded += count.Count;
    }
    return base::ok();
  });
  if (!read) return base::fail(read.error());
  return stats;
}

// Runs three reads in turn; the first that fails ends the call with its error, and the figures
// gathered until then are dropped.
base::Result<LibraryStats> Library::GetStats() {
  LibraryStats stats;
  auto channels = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto all = q.GetAllChannels(ctx);
    if (!all) return base::fail(all.error());
    stats.ChannelCount = static_cast<int64_t>(all->size());
    return base::ok();
  });
  if (!channels) return base::fail(channels.error());

  // The same channels the poll takes.
  auto pending = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto due = q.GetPendingChannels(ctx, timestampFilter(-kChannelCheckInterval));
    if (!due) return base::fail(due.error());
    stats.PendingChannelCount = static_cast<int64_t>(due->size());
    return base::ok();
  });
  if (!pending) return base::fail(pending.error());

  auto videos = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto counts = q.GetVideoStatusCounts(ctx);
    if (!counts) return base::fail(counts.error());
    for (const auto& count : *counts) {
      stats.VideoCount += count.Count;
      // The two ranges do not overlap, so a video adds to at most one of them, and to VideoCount
      // in any case. With 2 videos at 5, 3 at 20, 1 at 25 and 4 at 30, VideoCount is 10,
      // ActiveDownloads 4 and ActiveUploads 4.
      if (isActiveDownloadStatus(count.StatusID)) stats.ActiveDownloads += count.Count;
      if (isActiveUploadStatus(count.StatusID)) stats.ActiveUploads += count.Count;
    }
    return base::ok();
  });
  if (!videos) return base::fail(videos.error());
  return stats;
}

base::Result<std::vector<ChannelInfo>> Library::GetChannelInfo() {
  if (!db_ || !queries_) return base::fail(ErrLibraryDBNotInitialized);
  // Apart from the stop signal, so that the channel list still answers
  // while the engine is stopped or being rebuilt.
  base::CancelableContext read = base::withTimeout(base::Context::background(), timeouts_.DB);
  auto channels = queries_->GetAllChannels(read.ctx);
  // Cancelled before the error check, so that success and failure both release the deadline.
  read.cancel();
  if (!channels) return base::fail(channels.error());

  // The stamps of channel checks are the database's own, on the wall clock.
  const base::TimePoint now = base::realClock().now();
  std::vector<ChannelInfo> infos;
  infos.reserve(channels->size());
  for (const queries::Channel& channel : *channels) {
    ChannelInfo info;
    info.ID = channel.ID;
    info.Created = channel.CreatedAt;
    info.Title = channel.Title;
    info.ClaimID = channel.ClaimID;
    info.YoutubeID = channel.YoutubeID;
    info.AccessToken = channel.AccessToken;
    info.LastChecked = channel.LastCheckedAt;
    // Measured from the one time taken before the loop, so slow claim counts further up the list
    // do not shift the waits of later channels.
    info.TimeToNextCheck = timeToNextCheck(channel.LastCheckedAt, now);
    info.Disabled = channel.Disabled;
    info.SyncTabs = channel.SyncTabs;
    info.InitialFetchComplete = channel.InitialFetchComplete != 0;
    info.DedupEnabled = channel.DedupEnabled != 0;
    info.DedupReviewRequired = channel.DedupReviewRequired != 0;
    info.Configured = channel.Configured != 0;

    // A channel with deduplication off costs no extra query and keeps the member's initial count.
    // Each count gets a full timeout of its own, so one slow channel does not use up the time of
    // the next; the whole call can therefore take longer than a single database timeout.
    if (info.DedupEnabled) {
      base::CancelableContext count = base::withTimeout(base::Context::background(), timeouts_.DB);
      // A count that fails only shows as none.
      info.DedupClaimCount = queries_->CountZentriClaimsByChannelID(count.ctx, channel.ID).value_or(0);
      count.cancel();
    }
    infos.push_back(std::move(info));
  }
  return infos;
}

}  // namespace library
