// The video reads and counts. Orders on updated_at put videos that never
// changed since they were queued (NULL) first when ascending, last when
// descending.
#include "library/db/queries/columns.h"
#include "library/db/queries/queries.h"
#include "library/db/queries/query_runner.h"

namespace queries {
namespace {

constexpr std::string_view kGetVideoByID =
    "-- name: GetVideoByID :one\n"
    "SELECT " ZS_VIDEO_COLUMNS
    " FROM videos\n"
    "WHERE id = ?";

// There is no LIMIT or ORDER BY: were a youtube_id stored twice, SQLite would choose which row
// comes first.
constexpr std::string_view kGetVideoByYoutubeID =
    "-- name: GetVideoByYoutubeID :one\n"
    "SELECT " ZS_VIDEO_COLUMNS
    " FROM videos\n"
    "WHERE youtube_id = ?";

constexpr std::string_view kGetRetryCount =
    "-- name: GetRetryCount :one\n"
    "SELECT retry_count FROM videos WHERE id = ?";

// Yields YouTube ids, not row ids: the part of the given list that is already stored. Asked for a,
// b and c with only b stored, it gives b. The order need not be that of the list.
constexpr std::string_view kGetVideoIDs =
    "-- name: GetVideoIDs :many\n"
    "SELECT youtube_id FROM videos\n"
    "WHERE youtube_id IN (/*SLICE:youtube_ids*/?)";

constexpr std::string_view kGetAllVideoYoutubeIDs =
    "-- name: GetAllVideoYoutubeIDs :many\n"
    "SELECT youtube_id FROM videos";

// Reads just two columns, so a caller that needs the status of each video does not load titles and
// metadata. The rows come in no promised order.
constexpr std::string_view kGetAllVideoStatuses =
    "-- name: GetAllVideoStatuses :many\n"
    "SELECT youtube_id, status_id FROM videos";

// datetime('now') counts whole seconds, so videos changed within the same second tie, and their
// order among themselves is not fixed.
constexpr std::string_view kGetAllVideosAsc =
    "-- name: GetAllVideosAsc :many\n"
    "SELECT " ZS_VIDEO_COLUMNS
    " FROM videos\n"
    "ORDER BY updated_at ASC";

// The LEFT JOIN keeps videos whose channel row is gone; their c.title is NULL, so the row type
// must accept that. The video columns are qualified with v because both tables have an id and a
// title. The channel title comes last, after the video columns, and is read by position.
constexpr std::string_view kGetAllVideosOrderByUpdatedAt =
    "-- name: GetAllVideosOrderByUpdatedAt :many\n"
    "SELECT " ZS_VIDEO_COLUMNS_V
    ", c.title\n"
    "FROM videos v\n"
    "LEFT JOIN channels c ON c.id = v.channel_id\n"
    "ORDER BY v.updated_at DESC";

// The sizes are summed in a subquery for each video; joining files instead would repeat a video
// once per file. SUM over no rows is NULL, which COALESCE turns into 0. Files of 100 and 250 bytes
// give 350, and a video without files gives 0.
constexpr std::string_view kGetAllVideosWithFileSize =
    "-- name: GetAllVideosWithFileSize :many\n"
    "SELECT " ZS_VIDEO_COLUMNS_V
    ", c.title,\n"
    "       CAST(COALESCE((SELECT SUM(f.size) FROM files f WHERE f.video_id = v.id), 0) AS INTEGER)\n"
    "FROM videos v\n"
    "LEFT JOIN channels c ON c.id = v.channel_id\n"
    "ORDER BY v.updated_at DESC";

constexpr std::string_view kGetVideosByStatusAsc =
    "-- name: GetVideosByStatusAsc :many\n"
    "SELECT " ZS_VIDEO_COLUMNS
    " FROM videos\n"
    "WHERE status_id = ?\n"
    "ORDER BY updated_at ASC";

// One order runs across all the given statuses; the rows are not grouped by status.
constexpr std::string_view kGetVideosByStatusesAsc =
    "-- name: GetVideosByStatusesAsc :many\n"
    "SELECT " ZS_VIDEO_COLUMNS
    " FROM videos\n"
    "WHERE status_id IN (/*SLICE:status_ids*/?)\n"
    "ORDER BY updated_at ASC";

// Takes both kinds of duplicate, those pending review and those marked 'duplicate', so the list
// can be longer than the number from kCountPendingDedupReviewByChannelID. With two pending and one
// marked, the list has three rows and the count is 2.
constexpr std::string_view kGetDedupReviewVideosByChannelID =
    "-- name: GetDedupReviewVideosByChannelID :many\n"
    "SELECT " ZS_VIDEO_COLUMNS
    " FROM videos\n"
    "WHERE channel_id = ?\n"
    "  AND status_id = (SELECT id FROM video_status WHERE name = 'rejected')\n"
    "  AND skip_kind IN ('duplicate_pending_review', 'duplicate')\n"
    "ORDER BY updated_at ASC";

// The channel's placeholder comes before the list, and a video stored under another channel is not
// found. skip_kind is returned but not tested, so a rejected video whose skip fields were cleared
// is in the result too.
constexpr std::string_view kGetSkippedVideosByYoutubeIDs =
    "-- name: GetSkippedVideosByYoutubeIDs :many\n"
    "SELECT id, youtube_id, skip_kind, skip_next_check_at FROM videos\n"
    "WHERE channel_id = ?\n"
    "  AND status_id = (SELECT id FROM video_status WHERE name = 'rejected')\n"
    "  AND youtube_id IN (/*SLICE:youtube_ids*/?)";

constexpr std::string_view kCountVideosByStatus =
    "-- name: CountVideosByStatus :one\n"
    "SELECT COUNT(*) FROM videos WHERE status_id = ?";

constexpr std::string_view kCountVideosByStatuses =
    "-- name: CountVideosByStatuses :one\n"
    "SELECT COUNT(*) FROM videos WHERE status_id IN (/*SLICE:status_ids*/?)";

// Counts only what still waits for review. Clearing a video's skip fields takes it out of this
// count even though its status stays 'rejected'.
constexpr std::string_view kCountPendingDedupReviewByChannelID =
    "-- name: CountPendingDedupReviewByChannelID :one\n"
    "SELECT COUNT(*) FROM videos\n"
    "WHERE channel_id = ?\n"
    "  AND status_id = (SELECT id FROM video_status WHERE name = 'rejected')\n"
    "  AND skip_kind = 'duplicate_pending_review'";

// A status that no video has yields no row rather than a 0, so the caller must take a missing
// status as zero.
constexpr std::string_view kGetVideoStatusCounts =
    "-- name: GetVideoStatusCounts :many\n"
    "SELECT status_id, COUNT(*) FROM videos GROUP BY status_id";

// One row for each pair that occurs. A channel with three videos in status 5 and one in 15 gives
// two rows; a channel without videos gives none.
constexpr std::string_view kGetVideoCountsByChannelStatus =
    "-- name: GetVideoCountsByChannelStatus :many\n"
    "SELECT channel_id, status_id, COUNT(*) FROM videos GROUP BY channel_id, status_id";

}  // namespace

using detail::expandSlice;
using detail::many;
using detail::one;
using detail::withList;

base::Result<Video> Queries::GetVideoByID(const base::Context& ctx, int64_t id) const {
  return one<Video>(*db_, ctx, kGetVideoByID, {id});
}

base::Result<Video> Queries::GetVideoByYoutubeID(const base::Context& ctx,
                                                 const std::string& youtubeID) const {
  return one<Video>(*db_, ctx, kGetVideoByYoutubeID, {youtubeID});
}

// Reads a single integer column, so int64_t serves as the row type and no struct is needed.
base::Result<int64_t> Queries::GetRetryCount(const base::Context& ctx, int64_t id) const {
  return one<int64_t>(*db_, ctx, kGetRetryCount, {id});
}

// The placeholders are made for the number of ids given, and the same vector supplies the values.
// Each id uses one of SQLite's bound variables, whose number per statement is limited, so a very
// long list has to be split by the caller.
base::Result<std::vector<std::string>> Queries::GetVideoIDs(
    const base::Context& ctx, const std::vector<std::string>& youtubeIds) const {
  return many<std::string>(*db_, ctx, expandSlice(kGetVideoIDs, "youtube_ids", youtubeIds.size()),
                           withList({}, youtubeIds));
}

base::Result<std::vector<std::string>> Queries::GetAllVideoYoutubeIDs(const base::Context& ctx) const {
  return many<std::string>(*db_, ctx, kGetAllVideoYoutubeIDs);
}

base::Result<std::vector<GetAllVideoStatusesRow>> Queries::GetAllVideoStatuses(
    const base::Context& ctx) const {
  return many<GetAllVideoStatusesRow>(*db_, ctx, kGetAllVideoStatuses);
}

// The whole table is gathered into one vector, metadata included, so the memory used grows with
// the number of videos.
base::Result<std::vector<Video>> Queries::GetAllVideosAsc(const base::Context& ctx) const {
  return many<Video>(*db_, ctx, kGetAllVideosAsc);
}

base::Result<std::vector<GetAllVideosOrderByUpdatedAtRow>> Queries::GetAllVideosOrderByUpdatedAt(
    const base::Context& ctx) const {
  return many<GetAllVideosOrderByUpdatedAtRow>(*db_, ctx, kGetAllVideosOrderByUpdatedAt);
}

base::Result<std::vector<GetAllVideosWithFileSizeRow>> Queries::GetAllVideosWithFileSize(
    const base::Context& ctx) const {
  return many<GetAllVideosWithFileSizeRow>(*db_, ctx, kGetAllVideosWithFileSize);
}

base::Result<std::vector<Video>> Queries::GetVideosByStatusAsc(const base::Context& ctx,
                                                               int64_t statusID) const {
  return many<Video>(*db_, ctx, kGetVideosByStatusAsc, {statusID});
}

base::Result<std::vector<Video>> Queries::GetVideosByStatusesAsc(
    const base::Context& ctx, const std::vector<int64_t>& statusIds) const {
  return many<Video>(*db_, ctx, expandSlice(kGetVideosByStatusesAsc, "status_ids", statusIds.size()),
                     withList({}, statusIds));
}

base::Result<std::vector<Video>> Queries::GetDedupReviewVideosByChannelID(const base::Context& ctx,
                                                                          int64_t channelID) const {
  return many<Video>(*db_, ctx, kGetDedupReviewVideosByChannelID, {channelID});
}

// ChannelID goes before the ids because its placeholder stands first in the text. With channel 4
// and two ids, three values are bound.
base::Result<std::vector<GetSkippedVideosByYoutubeIDsRow>> Queries::GetSkippedVideosByYoutubeIDs(
    const base::Context& ctx, const GetSkippedVideosByYoutubeIDsParams& arg) const {
  return many<GetSkippedVideosByYoutubeIDsRow>(
      *db_, ctx, expandSlice(kGetSkippedVideosByYoutubeIDs, "youtube_ids", arg.YoutubeIds.size()),
      withList({arg.ChannelID}, arg.YoutubeIds));
}

// COUNT without GROUP BY yields one row even when nothing matches, so an unused status gives 0,
// not a missing row.
base::Result<int64_t> Queries::CountVideosByStatus(const base::Context& ctx, int64_t statusID) const {
  return one<int64_t>(*db_, ctx, kCountVideosByStatus, {statusID});
}

// A status listed twice is counted once, as IN only asks for membership: 5 and 5 give the same
// number as 5 alone.
base::Result<int64_t> Queries::CountVideosByStatuses(const base::Context& ctx,
                                                     const std::vector<int64_t>& statusIds) const {
  return one<int64_t>(*db_, ctx, expandSlice(kCountVideosByStatuses, "status_ids", statusIds.size()),
                      withList({}, statusIds));
}

base::Result<int64_t> Queries::CountPendingDedupReviewByChannelID(const base::Context& ctx,
                                                                  int64_t channelID) const {
  return one<int64_t>(*db_, ctx, kCountPendingDedupReviewByChannelID, {channelID});
}

base::Result<std::vector<GetVideoStatusCountsRow>> Queries::GetVideoStatusCounts(
    const base::Context& ctx) const {
  return many<GetVideoStatusCountsRow>(*db_, ctx, kGetVideoStatusCounts);
}

// Groups by the stored channel_id without joining channels, so videos of a deleted channel are
// counted under its old id.
base::Result<std::vector<GetVideoCountsByChannelStatusRow>> Queries::GetVideoCountsByChannelStatus(
    const base::Context& ctx) const {
  return many<GetVideoCountsByChannelStatusRow>(*db_, ctx, kGetVideoCountsByChannelStatus);
}

}  // namespace queries
