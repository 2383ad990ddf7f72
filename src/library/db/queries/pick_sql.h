// The atomic picks by which the stage workers claim their next video.
//
// Each is one UPDATE whose row is chosen by a sub-select: SQLite runs it as
// one write transaction, so a pick that starts meanwhile waits for the
// write lock and then chooses among the rows as this one left them, and no
// two workers ever get the same video. Statuses are looked up by name. The
// row returned already shows the working status and the new updated_at;
// failure_reason, progress, retry count and skip fields stay as they were.
// Videos at the retry limit (5) stay where they are until a re-queue
// resets their count; uploads have no limit.
//
// The texts are shared with the benchmark that runs them through the raw
// SQLite API.
#pragma once

#include <string_view>

#include "library/db/queries/columns.h"

namespace queries::pick_sql {

// The oldest batch first and, within a batch, insertion order; videos
// queued without a batch after every batched one
// ("idx_videos_status_batch_id" serves filter and order).
inline constexpr std::string_view kPickQueuedVideoForMetadata =
    "-- name: PickQueuedVideoForMetadata :one\n"
    "UPDATE videos\n"
    "SET status_id = (SELECT id FROM video_status WHERE name = 'retrieving_metadata'),\n"
    "    updated_at = datetime('now')\n"
    "WHERE id = (\n"
    "  SELECT id FROM videos\n"
    "  WHERE status_id = (SELECT id FROM video_status WHERE name = 'queued') AND retry_count < 5\n"
    "  ORDER BY batch_id ASC NULLS LAST, id ASC\n"
    "  LIMIT 1)\n"
    "RETURNING " ZS_VIDEO_COLUMNS;

inline constexpr std::string_view kPickMetadataReadyVideo =
    "-- name: PickMetadataReadyVideo :one\n"
    "UPDATE videos\n"
    "SET status_id = (SELECT id FROM video_status WHERE name = 'downloading'),\n"
    "    updated_at = datetime('now')\n"
    "WHERE id = (\n"
    "  SELECT id FROM videos\n"
    "  WHERE status_id = (SELECT id FROM video_status WHERE name = 'metadata_retrieved') AND retry_count < "
    "5\n"
    "  ORDER BY batch_id ASC NULLS LAST, id ASC\n"
    "  LIMIT 1)\n"
    "RETURNING " ZS_VIDEO_COLUMNS;

// In insertion order ("idx_videos_status_id").
inline constexpr std::string_view kPickDownloadedVideo =
    "-- name: PickDownloadedVideo :one\n"
    "UPDATE videos\n"
    "SET status_id = (SELECT id FROM video_status WHERE name = 'uploading'),\n"
    "    updated_at = datetime('now')\n"
    "WHERE id = (\n"
    "  SELECT id FROM videos\n"
    "  WHERE status_id = (SELECT id FROM video_status WHERE name = 'downloaded')\n"
    "  ORDER BY id ASC\n"
    "  LIMIT 1)\n"
    "RETURNING " ZS_VIDEO_COLUMNS;

inline constexpr std::string_view kPickQueuedVideo =
    "-- name: PickQueuedVideo :one\n"
    "UPDATE videos\n"
    "SET status_id = (SELECT id FROM video_status WHERE name = 'retrieving_metadata'),\n"
    "    updated_at = datetime('now')\n"
    "WHERE id = (\n"
    "  SELECT id FROM videos\n"
    "  WHERE status_id = (SELECT id FROM video_status WHERE name = 'queued') AND retry_count < 5\n"
    "  ORDER BY id ASC\n"
    "  LIMIT 1)\n"
    "RETURNING " ZS_VIDEO_COLUMNS;

}  // namespace queries::pick_sql
