// The video inserts, changes and deletes. A change of a missing id
// changes nothing and succeeds.
#include "library/db/queries/columns.h"
#include "library/db/queries/queries.h"
#include "library/db/queries/query_runner.h"

namespace queries {
namespace {

// The status is looked up by name, so the insert does not depend on the number behind 'queued'.
// RETURNING makes the insert yield the stored row, which is why AddVideo runs it through one and
// not exec, and needs no second read.
constexpr std::string_view kAddVideo =
    "-- name: AddVideo :one\n"
    "INSERT INTO videos (channel_id, youtube_id, tab, status_id)\n"
    "VALUES (?, ?, ?, (SELECT id FROM video_status WHERE name = 'queued'))\n"
    "RETURNING " ZS_VIDEO_COLUMNS;

// As kAddVideo, with batch_id as the fourth placeholder; the argument list in AddVideoWithBatch
// must keep that order.
constexpr std::string_view kAddVideoWithBatch =
    "-- name: AddVideoWithBatch :one\n"
    "INSERT INTO videos (channel_id, youtube_id, tab, batch_id, status_id)\n"
    "VALUES (?, ?, ?, ?, (SELECT id FROM video_status WHERE name = 'queued'))\n"
    "RETURNING " ZS_VIDEO_COLUMNS;

// The old status is not looked at, so the caller decides which moves are allowed. The reason and
// the progress are overwritten each time and must be passed even when they do not change. The skip
// fields are emptied so that a video leaving a skip does not carry its kind or its next check into
// the new status.
constexpr std::string_view kTransitionVideoStatus =
    "-- name: TransitionVideoStatus :exec\n"
    "UPDATE videos\n"
    "SET status_id = ?, failure_reason = ?, progress_percentage = ?,\n"
    "    skip_kind = '', skip_next_check_at = NULL, updated_at = datetime('now')\n"
    "WHERE id = ?";

// Keeps the same SET list as kTransitionVideoStatus, so a change to one belongs in both. The
// marked placeholder stands for the whole id list and comes last, after the three single values.
constexpr std::string_view kTransitionVideosStatuses =
    "-- name: TransitionVideosStatuses :exec\n"
    "UPDATE videos\n"
    "SET status_id = ?, failure_reason = ?, progress_percentage = ?,\n"
    "    skip_kind = '', skip_next_check_at = NULL, updated_at = datetime('now')\n"
    "WHERE id IN (/*SLICE:video_ids*/?)";

// A skip is stored as the status 'rejected' plus a skip_kind that tells why. Both are written in
// one statement, so no reader sees the status without its kind. Progress goes back to 0.
constexpr std::string_view kSetVideoSkipped =
    "-- name: SetVideoSkipped :exec\n"
    "UPDATE videos\n"
    "SET status_id = (SELECT id FROM video_status WHERE name = 'rejected'),\n"
    "    skip_kind = ?, skip_next_check_at = ?, failure_reason = ?,\n"
    "    progress_percentage = 0, updated_at = datetime('now')\n"
    "WHERE id = ?";

// Only the skip fields change: a rejected video stays rejected, but no longer matches reads that
// look for a certain skip_kind. updated_at stays, so the video keeps its place in lists ordered by
// it.
constexpr std::string_view kClearVideoSkipFields =
    "-- name: ClearVideoSkipFields :exec\n"
    "UPDATE videos SET skip_kind = '', skip_next_check_at = NULL WHERE id = ?";

constexpr std::string_view kClearVideoSkipFieldsByIDs =
    "-- name: ClearVideoSkipFieldsByIDs :exec\n"
    "UPDATE videos SET skip_kind = '', skip_next_check_at = NULL WHERE id IN (/*SLICE:video_ids*/?)";

// Sets the flag alone; the status and the skip fields need their own call if they are to change
// too.
constexpr std::string_view kSetVideoDedupOverride =
    "-- name: SetVideoDedupOverride :exec\n"
    "UPDATE videos SET dedup_override = 1 WHERE id = ?";

constexpr std::string_view kSaveVideoMetadata =
    "-- name: SaveVideoMetadata :exec\n"
    "UPDATE videos SET title = ?, metadata = ?, published_at = ?, updated_at = datetime('now') WHERE id = ?";

// Leaves updated_at alone, so progress writes do not move the video in lists ordered by that
// column.
constexpr std::string_view kSaveVideoProgress =
    "-- name: SaveVideoProgress :exec\n"
    "UPDATE videos SET progress_percentage = ? WHERE id = ?";

// updated_at stays here as well, unlike in the metadata and version writes.
constexpr std::string_view kSaveVideoRemoteID =
    "-- name: SaveVideoRemoteID :exec\n"
    "UPDATE videos SET remote_id = ? WHERE id = ?";

constexpr std::string_view kSaveAppVersion =
    "-- name: SaveAppVersion :exec\n"
    "UPDATE videos SET app_version = ?, updated_at = datetime('now') WHERE id = ?";

// The addition happens inside the statement, so two callers cannot both read 2 and both store 3;
// after two calls the count is 4.
constexpr std::string_view kIncrementRetryCount =
    "-- name: IncrementRetryCount :exec\n"
    "UPDATE videos SET retry_count = retry_count + 1, updated_at = datetime('now') WHERE id = ?";

constexpr std::string_view kResetRetryCount =
    "-- name: ResetRetryCount :exec\n"
    "UPDATE videos SET retry_count = 0, updated_at = datetime('now') WHERE id = ?";

// Work that was running when the program stopped goes back one step: 10 to
// 5, 20 to 15, 30 to 25, by the numbers themselves. updated_at, the retry
// count and the skip fields stay.
constexpr std::string_view kResetDanglingVideos =
    "-- name: ResetDanglingVideos :exec\n"
    "UPDATE videos\n"
    "SET status_id = CASE status_id WHEN 10 THEN 5 WHEN 20 THEN 15 WHEN 30 THEN 25 END,\n"
    "    failure_reason = '', progress_percentage = 0\n"
    "WHERE status_id IN (10, 20, 30)";

// The video's rows in "files" stay.
constexpr std::string_view kDeleteVideoByID =
    "-- name: DeleteVideoByID :exec\n"
    "DELETE FROM videos WHERE id = ?";

// Only once the channel row is gone.
constexpr std::string_view kDeleteOrphanedVideosByChannelID =
    "-- name: DeleteOrphanedVideosByChannelID :exec\n"
    "DELETE FROM videos WHERE channel_id = ? AND channel_id NOT IN (SELECT id FROM channels)";

}  // namespace

using detail::exec;
using detail::expandSlice;
using detail::one;
using detail::withList;

// The values follow the order of the placeholders, not of the struct's fields; the status has no
// placeholder and is not the caller's choice.
base::Result<Video> Queries::AddVideo(const base::Context& ctx, const AddVideoParams& arg) const {
  return one<Video>(*db_, ctx, kAddVideo, {arg.ChannelID, arg.YoutubeID, arg.Tab});
}

base::Result<Video> Queries::AddVideoWithBatch(const base::Context& ctx,
                                               const AddVideoWithBatchParams& arg) const {
  return one<Video>(*db_, ctx, kAddVideoWithBatch, {arg.ChannelID, arg.YoutubeID, arg.Tab, arg.BatchID});
}

base::Status Queries::TransitionVideoStatus(const base::Context& ctx,
                                            const TransitionVideoStatusParams& arg) const {
  return exec(*db_, ctx, kTransitionVideoStatus,
              {arg.StatusID, arg.FailureReason, arg.ProgressPercentage, arg.ID});
}

// Gives each listed video the same status, reason and progress. The text is expanded for the size
// of the list that withList appends, so both must use the same vector. With status 5, an empty
// reason, progress 0 and ids 7, 8 and 9, six values are bound: 5, '', 0, 7, 8, 9.
base::Status Queries::TransitionVideosStatuses(const base::Context& ctx,
                                               const TransitionVideosStatusesParams& arg) const {
  return exec(*db_, ctx, expandSlice(kTransitionVideosStatuses, "video_ids", arg.VideoIds.size()),
              withList({arg.StatusID, arg.FailureReason, arg.ProgressPercentage}, arg.VideoIds));
}

// SkipNextCheckAt is bound before FailureReason, as in the SET list; swapping them would store
// each in the other's column.
base::Status Queries::SetVideoSkipped(const base::Context& ctx, const SetVideoSkippedParams& arg) const {
  return exec(*db_, ctx, kSetVideoSkipped, {arg.SkipKind, arg.SkipNextCheckAt, arg.FailureReason, arg.ID});
}

base::Status Queries::ClearVideoSkipFields(const base::Context& ctx, int64_t id) const {
  return exec(*db_, ctx, kClearVideoSkipFields, {id});
}

// Has no single values before the list, hence the empty first argument of withList.
base::Status Queries::ClearVideoSkipFieldsByIDs(const base::Context& ctx,
                                                const std::vector<int64_t>& videoIds) const {
  return exec(*db_, ctx, expandSlice(kClearVideoSkipFieldsByIDs, "video_ids", videoIds.size()),
              withList({}, videoIds));
}

base::Status Queries::SetVideoDedupOverride(const base::Context& ctx, int64_t id) const {
  return exec(*db_, ctx, kSetVideoDedupOverride, {id});
}

base::Status Queries::SaveVideoMetadata(const base::Context& ctx, const SaveVideoMetadataParams& arg) const {
  return exec(*db_, ctx, kSaveVideoMetadata, {arg.Title, arg.Metadata, arg.PublishedAt, arg.ID});
}

base::Status Queries::SaveVideoProgress(const base::Context& ctx, const SaveVideoProgressParams& arg) const {
  return exec(*db_, ctx, kSaveVideoProgress, {arg.ProgressPercentage, arg.ID});
}

base::Status Queries::SaveVideoRemoteID(const base::Context& ctx, const SaveVideoRemoteIDParams& arg) const {
  return exec(*db_, ctx, kSaveVideoRemoteID, {arg.RemoteID, arg.ID});
}

base::Status Queries::SaveAppVersion(const base::Context& ctx, const SaveAppVersionParams& arg) const {
  return exec(*db_, ctx, kSaveAppVersion, {arg.AppVersion, arg.ID});
}

base::Status Queries::IncrementRetryCount(const base::Context& ctx, int64_t id) const {
  return exec(*db_, ctx, kIncrementRetryCount, {id});
}

base::Status Queries::ResetRetryCount(const base::Context& ctx, int64_t id) const {
  return exec(*db_, ctx, kResetRetryCount, {id});
}

// The CASE has no ELSE and would give NULL for any other status, so its WHERE must list exactly
// the same numbers. A second run changes nothing, since 5, 15 and 25 are not among them. Call it
// before new work starts, as it cannot tell a stale running status from a live one.
base::Status Queries::ResetDanglingVideos(const base::Context& ctx) const {
  return exec(*db_, ctx, kResetDanglingVideos);
}

base::Status Queries::DeleteVideoByID(const base::Context& ctx, int64_t id) const {
  return exec(*db_, ctx, kDeleteVideoByID, {id});
}

// While the channel row still exists no video matches, and the call succeeds without deleting
// anything, so the channel must be deleted first.
base::Status Queries::DeleteOrphanedVideosByChannelID(const base::Context& ctx, int64_t channelID) const {
  return exec(*db_, ctx, kDeleteOrphanedVideosByChannelID, {channelID});
}

}  // namespace queries
