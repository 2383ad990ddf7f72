// The column lists of the table records, in record order, for SELECT and
// RETURNING. Macros so that every query text stays one constant literal.
#pragma once

// Keeps the column list of each table in one place, in the field order of its record, and the
// query texts splice it in by literal concatenation. Rows are matched to records by position, so a
// column added, removed or moved here must change in the record as well. The lists begin and end
// without a space, which is why the query texts write the blanks around them.
#define ZS_CHANNEL_COLUMNS                                                                                 \
  "id, created_at, title, claim_id, youtube_id, access_token, last_checked_at, force_check, disabled, "    \
  "sync_tabs, initial_fetch_complete, discovery_video_count, discovery_cycle_start_batch, dedup_enabled, " \
  "dedup_fetched_at, dedup_review_required, dedup_auto_paused, configured"

// The qualified list below must hold the same columns in the same order, since both fill a Video.
#define ZS_VIDEO_COLUMNS                                                                      \
  "id, created_at, updated_at, retrieved_at, tab, published_at, modified_at, status_id, "     \
  "progress_percentage, failure_reason, channel_id, youtube_id, title, metadata, remote_id, " \
  "app_version, retry_count, batch_id, skip_kind, skip_next_check_at, dedup_override"

// The same, qualified by the alias "v", for joins.
#define ZS_VIDEO_COLUMNS_V                                                                                  \
  "v.id, v.created_at, v.updated_at, v.retrieved_at, v.tab, v.published_at, v.modified_at, v.status_id, "   \
  "v.progress_percentage, v.failure_reason, v.channel_id, v.youtube_id, v.title, v.metadata, v.remote_id, " \
  "v.app_version, v.retry_count, v.batch_id, v.skip_kind, v.skip_next_check_at, v.dedup_override"

#define ZS_FILE_COLUMNS "id, created_at, video_id, path, size, checksum"

// Has no id column: an entry is identified by its source, channel and video.
#define ZS_FILTER_CACHE_COLUMNS \
  "source, channel_youtube_id, video_youtube_id, status, failure_reason, updated_at"

#define ZS_SYNC_BATCH_COLUMNS \
  "id, channel_id, batch_number, total_videos, metadata_completed, status, created_at"

// The qualifier is needed in the join with channels, where plain names such as id and created_at
// would be ambiguous.
#define ZS_SYNC_BATCH_COLUMNS_B \
  "b.id, b.channel_id, b.batch_number, b.total_videos, b.metadata_completed, b.status, b.created_at"

#define ZS_SKIPPED_CHANNEL_COLUMNS                                                              \
  "id, created_at, updated_at, youtube_id, channel_name, claim_id, access_token, skip_reason, " \
  "last_checked_at"

// For queries that give the table the alias "s".
#define ZS_SKIPPED_CHANNEL_COLUMNS_S                                                             \
  "s.id, s.created_at, s.updated_at, s.youtube_id, s.channel_name, s.claim_id, s.access_token, " \
  "s.skip_reason, "                                                                              \
  "s.last_checked_at"

// fetched_at stands last, as in ZentriClaim, although the database fills it.
#define ZS_ZENTRI_CLAIM_COLUMNS                                                                          \
  "id, channel_id, claim_id, title, description, duration, release_time, permanent_url, thumbnail_url, " \
  "fetched_at"
