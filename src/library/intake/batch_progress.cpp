// The batch manager's progress records and the stored metadata progress.
#include "library/db/sqlite_error.h"
#include "library/intake/batch_manager.h"

namespace library {

// Runs four queries in turn under the caller's context and query set and stops at the first that
// fails, so a caller gets complete counts or an error, never a partly filled record.
base::Result<BatchCounts> BatchManager::countBatch(const base::Context& ctx, const queries::Queries& q,
                                                   const queries::SyncBatch& batch) const {
  BatchCounts counts;
  auto progress = q.CountBatchMetadataProgress(ctx, batch.ID);
  if (!progress) return base::fail(progress.error());
  counts.videos = progress->Total;
  // Completed is optional in the query's row; an absent value counts as zero.
  counts.completed = static_cast<int64_t>(progress->Completed.value_or(0));
  auto byStatus = q.CountBatchVideosByStatus(ctx, batch.ID);
  if (!byStatus) return base::fail(byStatus.error());
  counts.byStatus = std::move(*byStatus);
  // This query and the next are keyed by channel, not by batch: they describe the channel as a
  // whole.
  auto highest = q.GetMaxBatchNumber(ctx, batch.ChannelID);
  if (!highest) return base::fail(highest.error());
  counts.highestNumber = *highest;
  auto queued = q.GetTotalQueuedAcrossBatches(ctx, batch.ChannelID);
  if (!queued) return base::fail(queued.error());
  counts.queuedInCycle = *queued;
  return counts;
}

// Recounts from the videos and overwrites the stored figure instead of adding to it, so repeated
// calls cannot drift. The caller's context is unused; withDB supplies the one both statements
// share.
base::Status BatchManager::UpdateBatchProgress(const base::Context&, int64_t batchID) {
  return lib_.withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto progress = q.CountBatchMetadataProgress(ctx, batchID);
    if (!progress) return base::fail(progress.error());
    auto completed = static_cast<int64_t>(progress->Completed.value_or(0));
    return q.UpdateBatchMetadataCompleted(ctx, {.MetadataCompleted = completed, .ID = batchID});
  });
}

base::Result<std::optional<BatchStatus>> BatchManager::GetChannelBatchStatus(const base::Context&,
                                                                             int64_t channelID) {
  // Filled from inside the callback; still empty after a successful read, it means the channel has
  // no active batch.
  std::optional<BatchStatus> status;
  base::Status read = lib_.withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto active = q.GetActiveBatch(ctx, channelID);
    // Having no active batch is an ordinary answer, so ErrNoRows ends the callback with success.
    // Other errors fail the call.
    if (!active) return base::is(active.error(), db::ErrNoRows) ? base::ok() : base::fail(active.error());
    auto counts = countBatch(ctx, q, *active);
    if (!counts) return base::fail(counts.error());
    auto channel = q.GetChannelByID(ctx, channelID);
    if (!channel) return base::fail(channel.error());
    status = batchStatusOf(*active, *counts);
    status->DiscoveryTotal = channel->DiscoveryVideoCount;
    return base::ok();
  });
  if (!read) return base::fail(read.error());
  return status;
}

base::Result<std::vector<BatchStatus>> BatchManager::GetAllBatchStatuses(const base::Context&) {
  std::vector<BatchStatus> statuses;
  base::Status read = lib_.withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto batches = q.GetAllActiveBatches(ctx);
    if (!batches) return base::fail(batches.error());
    for (const queries::GetAllActiveBatchesRow& batch : *batches) {
      auto counts = countBatch(ctx, q, batch);
      // One unreadable batch costs only its own record; the remaining channels are still reported.
      if (!counts) continue;
      // The reference is used only within this iteration, since the next emplace_back may move the
      // elements.
      BatchStatus& status = statuses.emplace_back(batchStatusOf(batch, *counts));
      status.ChannelTitle = batch.ChannelTitle;
      status.DiscoveryTotal = batch.DiscoveryVideoCount;
    }
    return base::ok();
  });
  if (!read) return base::fail(read.error());
  return statuses;
}

}  // namespace library
