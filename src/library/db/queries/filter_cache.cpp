// The filter-cache queries: remote filter results per source ("iapi" or
// "vessor"), YouTube channel and video.
#include "library/db/queries/columns.h"
#include "library/db/queries/queries.h"
#include "library/db/queries/query_runner.h"

namespace queries {
namespace {

// Keeps filter results by source and channel: they are read and deleted as a set, while each entry
// is inserted alone. An insert does not overwrite, so refreshing a set means deleting it first and
// then inserting the new entries. These are separate statements, and a reader between them can
// find the set empty or partly filled unless the caller groups them in a transaction.
constexpr std::string_view kGetFilterCacheByChannelSource =
    "-- name: GetFilterCacheByChannelSource :many\n"
    "SELECT " ZS_FILTER_CACHE_COLUMNS
    " FROM filter_cache\n"
    "WHERE source = ? AND channel_youtube_id = ?";

// A second entry for the same source, channel and video fails with the
// primary-key error.
constexpr std::string_view kInsertFilterCacheEntry =
    "-- name: InsertFilterCacheEntry :exec\n"
    "INSERT INTO filter_cache (source, channel_youtube_id, video_youtube_id, status, failure_reason, "
    "updated_at)\n"
    "VALUES (?, ?, ?, ?, ?, ?)";

// Results of the other source for the same channel stay in place.
constexpr std::string_view kDeleteFilterCacheByChannelSource =
    "-- name: DeleteFilterCacheByChannelSource :exec\n"
    "DELETE FROM filter_cache WHERE source = ? AND channel_youtube_id = ?";

// Without a WHERE clause this empties the table for all sources and channels.
constexpr std::string_view kClearFilterCache =
    "-- name: ClearFilterCache :exec\n"
    "DELETE FROM filter_cache";

}  // namespace

using detail::exec;
using detail::many;

base::Result<std::vector<FilterCache>> Queries::GetFilterCacheByChannelSource(
    const base::Context& ctx, const GetFilterCacheByChannelSourceParams& arg) const {
  return many<FilterCache>(*db_, ctx, kGetFilterCacheByChannelSource, {arg.Source, arg.ChannelYoutubeID});
}

base::Status Queries::InsertFilterCacheEntry(const base::Context& ctx,
                                             const InsertFilterCacheEntryParams& arg) const {
  // The time comes from the caller as Unix seconds, not from the database clock, so entries of one
  // refresh can share a single time.
  return exec(
      *db_, ctx, kInsertFilterCacheEntry,
      {arg.Source, arg.ChannelYoutubeID, arg.VideoYoutubeID, arg.Status, arg.FailureReason, arg.UpdatedAt});
}

base::Status Queries::DeleteFilterCacheByChannelSource(
    const base::Context& ctx, const DeleteFilterCacheByChannelSourceParams& arg) const {
  // Source goes before channel. Both are strings, so swapped values would compile and match the
  // wrong rows.
  return exec(*db_, ctx, kDeleteFilterCacheByChannelSource, {arg.Source, arg.ChannelYoutubeID});
}

base::Status Queries::ClearFilterCache(const base::Context& ctx) const {
  return exec(*db_, ctx, kClearFilterCache);
}

}  // namespace queries
