#include "library/db/queries/row_readers.h"

namespace queries {

void readRow(db::ColumnReader& r, Channel& c) {
  r.read(c.ID, c.CreatedAt, c.Title, c.ClaimID, c.YoutubeID, c.AccessToken, c.LastCheckedAt, c.ForceCheck,
         c.Disabled, c.SyncTabs, c.InitialFetchComplete, c.DiscoveryVideoCount, c.DiscoveryCycleStartBatch,
         c.DedupEnabled, c.DedupFetchedAt, c.DedupReviewRequired, c.DedupAutoPaused, c.Configured);
}

void readRow(db::ColumnReader& r, Video& v) {
  r.read(v.ID, v.CreatedAt, v.UpdatedAt, v.RetrievedAt, v.Tab, v.PublishedAt, v.ModifiedAt, v.StatusID,
         v.ProgressPercentage, v.FailureReason, v.ChannelID, v.YoutubeID, v.Title, v.Metadata, v.RemoteID,
         v.AppVersion, v.RetryCount, v.BatchID, v.SkipKind, v.SkipNextCheckAt, v.DedupOverride);
}

void readRow(db::ColumnReader& r, File& f) {
  r.read(f.ID, f.CreatedAt, f.VideoID, f.Path, f.Size, f.Checksum);
}

void readRow(db::ColumnReader& r, FilterCache& f) {
  r.read(f.Source, f.ChannelYoutubeID, f.VideoYoutubeID, f.Status, f.FailureReason, f.UpdatedAt);
}

void readRow(db::ColumnReader& r, SyncBatch& b) {
  r.read(b.ID, b.ChannelID, b.BatchNumber, b.TotalVideos, b.MetadataCompleted, b.Status, b.CreatedAt);
}

void readRow(db::ColumnReader& r, SkippedChannel& s) {
  r.read(s.ID, s.CreatedAt, s.UpdatedAt, s.YoutubeID, s.ChannelName, s.ClaimID, s.AccessToken, s.SkipReason,
         s.LastCheckedAt);
}

void readRow(db::ColumnReader& r, ZentriClaim& z) {
  r.read(z.ID, z.ChannelID, z.ClaimID, z.Title, z.Description, z.Duration, z.ReleaseTime, z.PermanentUrl,
         z.ThumbnailUrl, z.FetchedAt);
}

void readRow(db::ColumnReader& r, GetAllActiveBatchesRow& row) {
  readRow(r, static_cast<SyncBatch&>(row));
  r.read(row.ChannelYoutubeID, row.ChannelTitle, row.DiscoveryVideoCount);
}

void readRow(db::ColumnReader& r, CountBatchMetadataProgressRow& row) { r.read(row.Total, row.Completed); }

void readRow(db::ColumnReader& r, CountBatchVideosByStatusRow& row) { r.read(row.StatusID, row.Count); }

void readRow(db::ColumnReader& r, GetAllVideoStatusesRow& row) { r.read(row.YoutubeID, row.StatusID); }

void readRow(db::ColumnReader& r, GetVideoStatusCountsRow& row) { r.read(row.StatusID, row.Count); }

void readRow(db::ColumnReader& r, GetVideoCountsByChannelStatusRow& row) {
  r.read(row.ChannelID, row.StatusID, row.Count);
}

void readRow(db::ColumnReader& r, GetSkippedVideosByYoutubeIDsRow& row) {
  r.read(row.ID, row.YoutubeID, row.SkipKind, row.SkipNextCheckAt);
}

void readRow(db::ColumnReader& r, GetAllVideosOrderByUpdatedAtRow& row) {
  readRow(r, static_cast<Video&>(row));
  r.read(row.ChannelTitle);
}

void readRow(db::ColumnReader& r, GetAllVideosWithFileSizeRow& row) {
  readRow(r, static_cast<Video&>(row));
  r.read(row.ChannelTitle, row.FileSize);
}

}  // namespace queries
