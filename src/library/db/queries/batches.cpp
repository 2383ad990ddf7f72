// The batch queries.
#include "library/db/queries/columns.h"
#include "library/db/queries/queries.h"
#include "library/db/queries/query_runner.h"

namespace queries {
namespace {

// Each query is a constant SQL text paired with a thin method that passes it, the shared handle
// db_ and the bound values to one, many or exec. Values bind by position, so the order inside a
// method's braces must follow the question marks of its text. A batch is inserted as active with
// nothing completed, its progress is counted from the videos table and written back by a separate
// call, and CompleteBatch takes it out of the active state. Nothing here joins two of these
// statements into one transaction.
constexpr std::string_view kCreateSyncBatch =
    "-- name: CreateSyncBatch :one\n"
    "INSERT INTO sync_batches (channel_id, batch_number, total_videos, metadata_completed, status)\n"
    "VALUES (?, ?, ?, 0, 'active')\n"
    "RETURNING " ZS_SYNC_BATCH_COLUMNS;

// If a channel has several active batches, the highest number wins: with 3 and 5 both active, the
// row of 5 is returned. LIMIT 1 keeps the result to the single row that the method reads.
constexpr std::string_view kGetActiveBatch =
    "-- name: GetActiveBatch :one\n"
    "SELECT " ZS_SYNC_BATCH_COLUMNS
    " FROM sync_batches\n"
    "WHERE channel_id = ? AND status = 'active'\n"
    "ORDER BY batch_number DESC\n"
    "LIMIT 1";

// A batch whose channel row is missing is left out.
constexpr std::string_view kGetAllActiveBatches =
    "-- name: GetAllActiveBatches :many\n"
    "SELECT " ZS_SYNC_BATCH_COLUMNS_B
    ", c.youtube_id, c.title, c.discovery_video_count\n"
    "FROM sync_batches b\n"
    "JOIN channels c ON c.id = b.channel_id\n"
    "WHERE b.status = 'active'";

// The status is not tested, so completed batches are found as well.
constexpr std::string_view kGetBatchByID =
    "-- name: GetBatchByID :one\n"
    "SELECT " ZS_SYNC_BATCH_COLUMNS
    " FROM sync_batches\n"
    "WHERE id = ?";

// Batches of every status are listed, the highest number first.
constexpr std::string_view kGetBatchesByChannel =
    "-- name: GetBatchesByChannel :many\n"
    "SELECT " ZS_SYNC_BATCH_COLUMNS
    " FROM sync_batches\n"
    "WHERE channel_id = ?\n"
    "ORDER BY batch_number DESC";

// MAX over no rows is NULL, which COALESCE turns into 0. An aggregate without GROUP BY yields a
// row even then, so a channel without batches reads as 0 and one with batches 1, 2 and 5 reads as
// 5.
constexpr std::string_view kGetMaxBatchNumber =
    "-- name: GetMaxBatchNumber :one\n"
    "SELECT CAST(COALESCE(MAX(batch_number), 0) AS INTEGER) FROM sync_batches\n"
    "WHERE channel_id = ?";

// The old status is not tested, so completing a batch twice leaves it complete. An unknown id
// matches no row, which SQL does not treat as an error.
constexpr std::string_view kCompleteBatch =
    "-- name: CompleteBatch :exec\n"
    "UPDATE sync_batches SET status = 'complete' WHERE id = ?";

// Stores an absolute count, not an increment, so repeating the call with the same value changes
// nothing more. The value is not compared with total_videos.
constexpr std::string_view kUpdateBatchMetadataCompleted =
    "-- name: UpdateBatchMetadataCompleted :exec\n"
    "UPDATE sync_batches SET metadata_completed = ? WHERE id = ?";

// Status 15 and above is past the metadata stage: done, every download and
// upload status, and skipped. The sum is NULL for a batch without videos.
constexpr std::string_view kCountBatchMetadataProgress =
    "-- name: CountBatchMetadataProgress :one\n"
    "SELECT COUNT(*), SUM(CASE WHEN status_id >= 15 THEN 1 ELSE 0 END)\n"
    "FROM videos\n"
    "WHERE batch_id = ?";

// A status that no video of the batch has produces no row at all, so readers take a missing status
// as 0. The order of the rows is not fixed.
constexpr std::string_view kCountBatchVideosByStatus =
    "-- name: CountBatchVideosByStatus :many\n"
    "SELECT status_id, COUNT(*) FROM videos\n"
    "WHERE batch_id = ?\n"
    "GROUP BY status_id";

// Counts videos of every status in the batches of the current discovery
// cycle; the left join lets a batch without videos add 0.
constexpr std::string_view kGetTotalQueuedAcrossBatches =
    "-- name: GetTotalQueuedAcrossBatches :one\n"
    "SELECT COUNT(v.id)\n"
    "FROM channels c\n"
    "JOIN sync_batches b ON b.channel_id = c.id\n"
    "LEFT JOIN videos v ON v.batch_id = b.id\n"
    "WHERE c.id = ? AND c.discovery_cycle_start_batch > 0 AND b.batch_number >= "
    "c.discovery_cycle_start_batch";

// Sorting by id gives the same order on each call, whatever status the videos have reached.
constexpr std::string_view kGetVideosByBatch =
    "-- name: GetVideosByBatch :many\n"
    "SELECT " ZS_VIDEO_COLUMNS
    " FROM videos\n"
    "WHERE batch_id = ?\n"
    "ORDER BY id ASC";

}  // namespace

using detail::exec;
using detail::many;
using detail::one;

// RETURNING hands back the row as stored, so the caller gets the generated id and creation time
// without a second query.
base::Result<SyncBatch> Queries::CreateSyncBatch(const base::Context& ctx,
                                                 const CreateSyncBatchParams& arg) const {
  // All three values are integers, so the compiler would accept them in a wrong order; they must
  // follow the column list of the INSERT.
  return one<SyncBatch>(*db_, ctx, kCreateSyncBatch, {arg.ChannelID, arg.BatchNumber, arg.TotalVideos});
}

base::Result<SyncBatch> Queries::GetActiveBatch(const base::Context& ctx, int64_t channelID) const {
  return one<SyncBatch>(*db_, ctx, kGetActiveBatch, {channelID});
}

// The seven batch columns come first and the three channel columns after them, matching a row
// record that extends SyncBatch. No order is requested.
base::Result<std::vector<GetAllActiveBatchesRow>> Queries::GetAllActiveBatches(
    const base::Context& ctx) const {
  return many<GetAllActiveBatchesRow>(*db_, ctx, kGetAllActiveBatches);
}

base::Result<SyncBatch> Queries::GetBatchByID(const base::Context& ctx, int64_t id) const {
  return one<SyncBatch>(*db_, ctx, kGetBatchByID, {id});
}

base::Result<std::vector<SyncBatch>> Queries::GetBatchesByChannel(const base::Context& ctx,
                                                                  int64_t channelID) const {
  return many<SyncBatch>(*db_, ctx, kGetBatchesByChannel, {channelID});
}

base::Result<int64_t> Queries::GetMaxBatchNumber(const base::Context& ctx, int64_t channelID) const {
  return one<int64_t>(*db_, ctx, kGetMaxBatchNumber, {channelID});
}

base::Status Queries::CompleteBatch(const base::Context& ctx, int64_t id) const {
  return exec(*db_, ctx, kCompleteBatch, {id});
}

base::Status Queries::UpdateBatchMetadataCompleted(const base::Context& ctx,
                                                   const UpdateBatchMetadataCompletedParams& arg) const {
  // The count comes first because SET precedes WHERE in the text. Swapped, the two integers would
  // still compile but would update the wrong batch.
  return exec(*db_, ctx, kUpdateBatchMetadataCompleted, {arg.MetadataCompleted, arg.ID});
}

// For four videos with statuses 1, 14, 15 and 20 the row holds a total of 4 and 2 completed, since
// 15 itself counts as past the stage.
base::Result<CountBatchMetadataProgressRow> Queries::CountBatchMetadataProgress(
    const base::Context& ctx, std::optional<int64_t> batchID) const {
  return one<CountBatchMetadataProgressRow>(*db_, ctx, kCountBatchMetadataProgress, {batchID});
}

base::Result<std::vector<CountBatchVideosByStatusRow>> Queries::CountBatchVideosByStatus(
    const base::Context& ctx, std::optional<int64_t> batchID) const {
  return many<CountBatchVideosByStatusRow>(*db_, ctx, kCountBatchVideosByStatus, {batchID});
}

// With a cycle start of 3 and batches 2, 3 and 4 holding 10, 5 and 0 videos, the result is 5. A
// start of 0 means no cycle is recorded and gives 0, as does an unknown channel.
base::Result<int64_t> Queries::GetTotalQueuedAcrossBatches(const base::Context& ctx,
                                                           int64_t channelID) const {
  return one<int64_t>(*db_, ctx, kGetTotalQueuedAcrossBatches, {channelID});
}

// A NULL batch id does not select the videos without a batch, because batch_id = NULL is not true
// in SQL for any row.
base::Result<std::vector<Video>> Queries::GetVideosByBatch(const base::Context& ctx,
                                                           std::optional<int64_t> batchID) const {
  return many<Video>(*db_, ctx, kGetVideosByBatch, {batchID});
}

}  // namespace queries
