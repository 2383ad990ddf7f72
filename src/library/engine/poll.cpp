// The channel poll: the periodic job that finds the videos of the
// configured channels and hands the new ones to the batch manager. One run
// picks the channels that are due and checks them one after the other on
// the job's task (channel_check.cpp).
#include <algorithm>
#include <unordered_set>

#include "library/db/sqlite_error.h"
#include "library/engine/channel_check.h"
#include "library/engine/discovery_window.h"
#include "library/engine/library.h"
#include "library/intake/batch_manager.h"
#include "library/intake/channel_repo.h"

namespace library {
namespace {

bool isSyncable(const queries::Channel& channel) { return !channel.Disabled && channel.Configured != 0; }

// The channels of a run, each once, in the order they were added.
class DueChannels {
 public:
  explicit DueChannels(std::vector<queries::Channel> due) : channels_(std::move(due)) {
    for (const auto& channel : channels_) ids_.insert(channel.ID);
  }
  bool has(int64_t channelID) const { return ids_.contains(channelID); }
  bool add(queries::Channel channel) {
    if (!ids_.insert(channel.ID).second) return false;
    channels_.push_back(std::move(channel));
    return true;
  }
  std::vector<queries::Channel> take() { return std::move(channels_); }

 private:
  std::vector<queries::Channel> channels_;
  std::unordered_set<int64_t> ids_;
};

}  // namespace

ErrorQueuePtr Library::ProcessChannels() {
  return startBatchProcessor(
      {.name = "channels",
       .interval = kChannelPollInterval,
       .processFn = [this](const base::Context& ctx,
                           ErrorQueue& errors) { return processChannelBatch(ctx, errors); },
       .pauseChk = [this] { return IsPaused(); },
       .wake = &channelBatchWake_});
}

base::Status Library::processChannelBatch(const base::Context& ctx, ErrorQueue& errors) {
  if (shouldRunPeriodicReconcileUploads(clock_->now())) {
    if (auto reconciled = reconcileUploads(); !reconciled) {
      log_.warn("periodic reconcile uploads failed", {{"err", reconciled.error()}});
    }
  }

  auto channels = channelsToCheck(ctx);
  if (!channels) return base::fail(channels.error());
  if (channels->empty()) {
    log_.debug("no channels to check yet");
    return base::ok();
  }

  for (queries::Channel& channel : *channels) {
    // A stop ends the run at once: the job takes the cancellation as its
    // end, and no further channel is looked up.
    if (auto stopped = ctx.err()) return base::fail(*stopped);
    auto checked = ChannelCheck(*this, ctx, errors, std::move(channel)).run();
    if (!checked) return base::fail(checked.error());
    if (*checked == ChannelCheck::End::run) return base::ok();
  }
  return base::ok();
}

base::Result<std::vector<queries::Channel>> Library::channelsToCheck(const base::Context& ctx) {
  if (!queries_) return base::fail(ErrLibraryDBNotInitialized);
  // One signal with the database time-out for the reads that choose the
  // channels; it ends with the run's choice.
  base::CancelableContext reads = base::withTimeout(ctx, timeouts_.DB);
  auto pending = queries_->GetPendingChannels(reads.ctx, timestampFilter(-kChannelCheckInterval));
  if (!pending) {
    reads.cancel();
    return base::fail(pending.error());
  }
  DueChannels due(std::move(*pending));

  // A channel whose active batch is through the metadata stage has room
  // for its next batch now, not only once its hour is over. Failures here
  // only leave a channel for a later run.
  if (auto batches = queries_->GetAllActiveBatches(reads.ctx)) {
    for (const auto& batch : *batches) {
      if (due.has(batch.ChannelID)) continue;
      auto progress = queries_->CountBatchMetadataProgress(reads.ctx, batch.ID);
      if (!progress || progress->Total <= 0) continue;
      if (progress->Completed.value_or(0) < static_cast<double>(progress->Total)) continue;
      auto channel = queries_->GetChannelByID(reads.ctx, batch.ChannelID);
      if (channel && isSyncable(*channel)) due.add(std::move(*channel));
    }
  }
  reads.cancel();

  // Once after start, every channel, whatever its last check: a discovery
  // cut short by the last exit goes on at once.
  if (startupChannelSweep_) {
    auto all = channels_->GetAllChannels();
    if (!all) return base::fail(all.error());
    int64_t added = 0;
    for (auto& channel : *all) {
      if (isSyncable(channel) && due.add(std::move(channel))) ++added;
    }
    startupChannelSweep_ = false;
    if (added > 0) log_.info("startup channel sweep queued", {{"channels", added}});
  }
  return due.take();
}

base::Status Library::ForceRefreshChannel(int64_t channelID) {
  base::Status reset = withDB([&](const base::Context& ctx, const queries::Queries& q) {
    return q.ResetChannelForRefresh(ctx, channelID);
  });
  if (!reset) return reset;
  clearDiscoveryState(channelID);
  TriggerChannelCheck();
  return base::ok();
}

void Library::TriggerChannelCheck() { wakeChannelPoll(); }

base::Result<queries::Video> Library::AddVideo(int64_t channelID, const std::string& youtubeID,
                                               const std::string& tab) {
  queries::Video video;
  base::Status added = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto row = q.AddVideo(ctx, {.ChannelID = channelID, .YoutubeID = youtubeID, .Tab = tab});
    if (!row) return base::fail(row.error());
    video = std::move(*row);
    return base::ok();
  });
  if (!added) return base::fail(added.error());
  log_.info("queued video", {{"channel_id", channelID}, {"video_youtube_id", youtubeID}});
  return video;
}

base::Result<std::vector<queries::Channel>> Library::GetAllChannels() {
  if (!channels_) return base::fail(ErrLibraryDBNotInitialized);
  return channels_->GetAllChannels();
}

base::Result<std::vector<BatchStatus>> Library::GetBatchStatus() {
  return batchManager_->GetAllBatchStatuses(stop_.ctx);
}

base::Result<std::optional<BatchStatus>> Library::GetChannelBatchStatus(int64_t channelID) {
  return batchManager_->GetChannelBatchStatus(stop_.ctx, channelID);
}

std::optional<base::TimePoint> Library::timestampFilter(base::Duration offset) {
  return base::realClock().now() + offset;
}

base::Result<bool> Library::hasActiveBatch(int64_t channelID) {
  bool active = false;
  base::Status read = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto batch = q.GetActiveBatch(ctx, channelID);
    if (batch) {
      active = true;
      return base::ok();
    }
    if (batch.error().matchesItself(db::ErrNoRows)) return base::ok();
    return base::fail(batch.error());
  });
  if (!read) return base::fail(read.error());
  return active;
}

}  // namespace library
