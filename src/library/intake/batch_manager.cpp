/*
 * Turns a channel's freshly listed playlists into rows of videos to work on, one limited batch at
 * a time. A run first asks how far the active batch has come, then narrows the listed ids step by
 * step: tabs the channel syncs, ids the database does not hold yet, ids the matchers let through.
 * What remains is queued as a new batch if the gate is open; otherwise just the discovery total is
 * updated and the ids are left for a later run. The gate read at the start is handed down, so
 * later steps know whether there is a batch to complete and whether a new discovery cycle begins.
 */
#include "library/intake/batch_manager.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "library/db/sqlite_error.h"
#include "library/engine/sync_tabs.h"
#include "library/intake/deduplication_filter.h"
#include "library/intake/local_db_filter.h"

namespace library {
namespace {

constexpr std::string_view kSetDiscoveryVideoCount =
    "UPDATE channels SET discovery_video_count = ? WHERE id = ?";

// The map is ordered, so the attributes of the group come out sorted by verdict.
base::log::Value countsByVerdict(const std::map<std::string, int64_t>& counts) {
  std::vector<base::log::Attr> attrs;
  for (const auto& [verdict, count] : counts) attrs.push_back({verdict, count});
  return base::log::Value::group(std::move(attrs));
}

}  // namespace

// Asks the matchers in pipeline order until one decides. The result is kProceed or the verdict
// that rejected the video; an error means that no verdict was reached. Without a pipeline every
// video proceeds.
base::Result<MatchResult> applyQueuePrefilter(const MatchPipeline* pipeline, const IncomingVideo& video) {
  if (!pipeline) return MatchResult(kProceed);
  for (const auto& matcher : pipeline->matchers()) {
    // Checked before each matcher, so a stop ends the chain as an error and is not mistaken for a
    // rejection.
    if (auto stopped = pipeline->stopContext().err()) return base::fail(*stopped);
    // ProcessChannelInBatches has already removed the known ids in bulk through filterKnownVideos,
    // so asking the local database again for each video would repeat that work. The de-duplication
    // matcher is passed over as well; prefilter fills in just the video's and the channel's
    // YouTube ids.
    if (dynamic_cast<const LocalDBFilter*>(matcher.get()) ||
        dynamic_cast<const DeduplicationFilter*>(matcher.get())) {
      continue;
    }
    auto verdict = matcher->Match(video);
    if (!verdict) return verdict;
    // This verdict accepts the video and spares it the remaining matchers. It leaves as plain
    // kProceed, the one value prefilter takes as accepted.
    if (*verdict == kStopProceed) break;
    if (*verdict != kProceed) return verdict;
  }
  return MatchResult(kProceed);
}

// The outcome holds the number of videos inserted and a flag that is false while queueable videos
// are left for a later run, either because the gate is closed or because the batch was too small
// for all of them.
base::Result<ChannelBatchOutcome> BatchManager::ProcessChannelInBatches(
    const base::Context&, const queries::Channel& channel, const std::vector<downloader::Playlist>& listing,
    const MatchPipeline* pipeline, const ErrorSink& errors) {
  const base::log::Logger log =
      lib_.logger().with({{"channel_youtube_id", channel.YoutubeID}, {"channel_id", channel.ID}});
  // A closed gate does not end the run here: the listing is still filtered, so that the discovery
  // total is current even when queueing is deferred.
  auto gate = checkBatchProgress(channel, log);
  if (!gate) return base::fail(gate.error());

  Collected collected = collectVideoIDs(channel, listing, log);
  // With no ids to judge by, the active batch is left as it is, unlike below, where ids were
  // listed but all are known.
  if (collected.ids.empty()) {
    log.debug("no videos in playlists");
    return ChannelBatchOutcome{0, true};
  }

  auto fresh = filterKnownVideos(collected.ids);
  if (!fresh) return base::fail(fresh.error());
  if (fresh->empty()) {
    log.debug("no new videos to queue");
    completeActiveBatch(*gate, "failed to complete active batch with no new videos", log);
    return ChannelBatchOutcome{0, true};
  }

  std::vector<std::string> queueable = prefilter(channel, *fresh, pipeline, errors, log);

  // Read before queueNewBatch adds its batch, so that adding q counts the new videos once: 40
  // queued before and 25 queueable now give a discovery total of 65.
  int64_t queuedBefore = 0;
  base::Status counted =
      lib_.withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
        auto total = q.GetTotalQueuedAcrossBatches(ctx, channel.ID);
        if (!total) return base::fail(total.error());
        queuedBefore = *total;
        return base::ok();
      });
  if (!counted) {
    log.warn("failed to compute total queued before batching", {{"err", counted.error()}});
    queuedBefore = 0;
  }

  if (queueable.empty()) {
    log.debug("no videos passed filters for queuing");
    completeActiveBatch(*gate, "failed to complete active batch with no queueable videos", log);
    (void)setDiscoveryVideoCount(channel.ID, queuedBefore);
    return ChannelBatchOutcome{0, true};
  }

  const auto q = static_cast<int64_t>(queueable.size());
  if (auto persisted = setDiscoveryVideoCount(channel.ID, queuedBefore + q); !persisted) {
    log.warn("failed to persist discovery total", {{"err", persisted.error()}});
  }

  // A closed gate implies an active batch, because checkBatchProgress opens the gate whenever it
  // finds none. The dereferences below rely on that.
  if (!gate->open) {
    log.debug("batch progress below threshold, deferring queue", {{"batch_id", gate->active->ID},
                                                                  {"batch_number", gate->active->BatchNumber},
                                                                  {"queueable_remaining", q}});
    return ChannelBatchOutcome{0, false};
  }
  return queueNewBatch(channel, *gate, collected, queueable, queuedBefore, errors, log);
}

// Opens the gate when there is no active batch, when the active one counts no videos, or when its
// completed share reaches the threshold. A database error other than a missing row fails the whole
// run.
base::Result<BatchManager::Gate> BatchManager::checkBatchProgress(const queries::Channel& channel,
                                                                  const base::log::Logger& log) {
  Gate gate;
  base::Status read = lib_.withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto active = q.GetActiveBatch(ctx, channel.ID);
    if (!active) {
      // No row is the normal case of a channel without an active batch. Gate.active then stays
      // empty, which later tells queueNewBatch to start a new discovery cycle.
      if (!base::is(active.error(), db::ErrNoRows)) return base::fail(active.error());
      gate.open = true;
      return base::ok();
    }
    gate.active = *active;
    auto progress = q.CountBatchMetadataProgress(ctx, active->ID);
    if (!progress) return base::fail(progress.error());
    // Without this case the ratio would be 0/0, a NaN that compares false with any threshold, and
    // an empty batch would keep the gate closed.
    if (progress->Total == 0) {
      gate.open = true;
      return base::ok();
    }
    // The sum may be absent, which counts as nothing completed. With 6 of 8 videos completed the
    // ratio is 0.75.
    auto completed = static_cast<int64_t>(progress->Completed.value_or(0));
    double ratio = static_cast<double>(completed) / static_cast<double>(progress->Total);
    gate.open = ratio >= kBatchProgressThreshold;
    log.debug("batch progress check", {{"batch_id", active->ID},
                                       {"completed", completed},
                                       {"total", progress->Total},
                                       {"ratio", ratio},
                                       {"threshold", kBatchProgressThreshold},
                                       {"should_queue", gate.open}});
    return base::ok();
  });
  if (!read) return base::fail(read.error());
  return gate;
}

BatchManager::Collected BatchManager::collectVideoIDs(const queries::Channel& channel,
                                                      const std::vector<downloader::Playlist>& listing,
                                                      const base::log::Logger& log) const {
  Collected collected;
  for (const downloader::Playlist& playlist : listing) {
    if (!ShouldSyncTab(channel.SyncTabs, playlist.Tab)) {
      log.debug("skipping playlist per channel sync settings",
                {{"playlist", playlist.Tab}, {"sync_tabs", channel.SyncTabs}});
      continue;
    }
    for (const std::string& id : playlist.Videos) {
      // The first tab to list an id keeps it, so a video found in two playlists is collected once,
      // under the earlier tab. The ids stay in listing order, which decides who enters the batch
      // first.
      if (collected.tabOf.emplace(id, playlist.Tab).second) collected.ids.push_back(id);
    }
  }
  return collected;
}

base::Result<std::vector<std::string>> BatchManager::filterKnownVideos(const std::vector<std::string>& ids) {
  std::unordered_set<std::string> known;
  // Bounds the number of ids in one query. If the chunk were 500, 1200 ids would be looked up as
  // 500, 500 and 200. One failed lookup fails the run, since its ids could otherwise pass as new.
  for (size_t start = 0; start < ids.size(); start += kKnownVideoLookupChunk) {
    size_t end = std::min(ids.size(), start + kKnownVideoLookupChunk);
    std::vector<std::string> chunk(ids.begin() + static_cast<std::ptrdiff_t>(start),
                                   ids.begin() + static_cast<std::ptrdiff_t>(end));
    base::Status looked =
        lib_.withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
          auto found = q.GetVideoIDs(ctx, chunk);
          if (!found) return base::fail(found.error());
          known.insert(found->begin(), found->end());
          return base::ok();
        });
    if (!looked) return base::fail(looked.error());
  }
  std::vector<std::string> fresh;
  // Walks the input rather than the set, because an unordered set would lose the listing order.
  for (const std::string& id : ids) {
    if (!known.contains(id)) fresh.push_back(id);
  }
  return fresh;
}

// A video whose matching fails is reported and left out, but does not stop the others. Nothing is
// stored for it here, so a later listing can bring it up again.
std::vector<std::string> BatchManager::prefilter(const queries::Channel& channel,
                                                 const std::vector<std::string>& ids,
                                                 const MatchPipeline* pipeline, const ErrorSink& errors,
                                                 const base::log::Logger& log) const {
  std::vector<std::string> queueable;
  std::map<std::string, int64_t> filteredByReason;
  int64_t errorCount = 0;
  for (const std::string& id : ids) {
    IncomingVideo video;
    video.YoutubeID = id;
    video.ChannelYoutubeID = channel.YoutubeID;
    auto verdict = applyQueuePrefilter(pipeline, video);
    if (!verdict) {
      log.debug("matching pipeline errored", {{"video_id", id}, {"err", verdict.error()}});
      if (errors) errors(verdict.error());
      ++errorCount;
    } else if (*verdict == kProceed) {
      queueable.push_back(id);
    } else {
      ++filteredByReason[*verdict];
    }
  }
  if (!filteredByReason.empty() || errorCount > 0) {
    log.debug("prefilter summary", {{"filtered_by_reason", countsByVerdict(filteredByReason)},
                                    {"errors", errorCount},
                                    {"considered", static_cast<int64_t>(ids.size())},
                                    {"queueable", static_cast<int64_t>(queueable.size())}});
  }
  return queueable;
}

base::Result<ChannelBatchOutcome> BatchManager::queueNewBatch(const queries::Channel& channel,
                                                              const Gate& gate, const Collected& collected,
                                                              const std::vector<std::string>& queueable,
                                                              int64_t queuedBefore, const ErrorSink& errors,
                                                              const base::log::Logger& log) {
  const auto q = static_cast<int64_t>(queueable.size());
  // The batch takes the first n videos, and the estimate rounds up: with a batch size of 10 and 25
  // queueable, n is 10 and the estimate (25 + 9) / 10 = 3. The estimate serves the log alone.
  const int64_t n = std::min<int64_t>(batchSize_, q);
  const int64_t estimated = (q + batchSize_ - 1) / batchSize_;

  // A failure to complete the previous batch is logged and does not keep the new one from being
  // created.
  if (gate.active) {
    base::Status completed = lib_.withDB([&](const base::Context& ctx, const queries::Queries& queries) {
      return queries.CompleteBatch(ctx, gate.active->ID);
    });
    if (!completed) log.warn("failed to complete previous batch", {{"err", completed.error()}});
  }

  queries::SyncBatch batch;
  base::Status created =
      lib_.withTx([&](const base::Context& ctx, const queries::Queries& queries) -> base::Status {
        auto highest = queries.GetMaxBatchNumber(ctx, channel.ID);
        if (!highest) return base::fail(highest.error());
        auto inserted = queries.CreateSyncBatch(
            ctx, {.ChannelID = channel.ID, .BatchNumber = *highest + 1, .TotalVideos = n});
        if (!inserted) return base::fail(inserted.error());
        batch = *inserted;
        // An active batch means that the discovery cycle is still going, so its start batch must
        // stay. Without one, this batch becomes the start of a new cycle.
        if (gate.active) return base::ok();
        return queries.SetDiscoveryCycleState(ctx, {.DiscoveryVideoCount = queuedBefore + q,
                                                    .DiscoveryCycleStartBatch = batch.BatchNumber,
                                                    .ID = channel.ID});
      });
  if (!created) return base::fail(created.error());
  log.info("created new batch", {{"batch_id", batch.ID},
                                 {"batch_number", batch.BatchNumber},
                                 {"total_videos", n},
                                 {"total_batches_estimated", estimated}});

  int64_t inserted = 0;
  // Each video is inserted in a database call of its own, so one that fails is reported and the
  // rest are still queued.
  for (int64_t i = 0; i < n; ++i) {
    const std::string& id = queueable[static_cast<size_t>(i)];
    auto tab = collected.tabOf.find(id);
    // An id without a tab, or with an empty one, is filed under "videos".
    std::string tabName = tab != collected.tabOf.end() && !tab->second.empty() ? tab->second : "videos";
    base::Status added =
        lib_.withDB([&](const base::Context& ctx, const queries::Queries& queries) -> base::Status {
          auto video = queries.AddVideoWithBatch(
              ctx, {.ChannelID = channel.ID, .YoutubeID = id, .Tab = tabName, .BatchID = batch.ID});
          if (!video) return base::fail(video.error());
          return base::ok();
        });
    if (added) {
      ++inserted;
    } else if (errors) {
      errors(added.error());
    }
  }
  log.info("queued videos for batch", {{"batch_number", batch.BatchNumber},
                                       {"queued", inserted},
                                       {"requested", n},
                                       {"remaining_in_window", q - n}});
  // With 25 queueable and 10 taken the flag is false, as 15 still wait for a later batch.
  return ChannelBatchOutcome{inserted, n == q};
}

// Does nothing while the gate is closed, so a batch still below the threshold stays active even
// when the listing brings nothing new. A failed write is just logged, with the caller's text as
// the message.
void BatchManager::completeActiveBatch(const Gate& gate, std::string_view failure,
                                       const base::log::Logger& log) {
  if (!gate.open || !gate.active) return;
  base::Status completed = lib_.withDB([&](const base::Context& ctx, const queries::Queries& q) {
    return q.CompleteBatch(ctx, gate.active->ID);
  });
  if (!completed) log.warn(failure, {{"batch_id", gate.active->ID}, {"err", completed.error()}});
}

// Runs its own SQL on the database handle instead of a prepared query method. The arguments follow
// the order of the placeholders, count before id.
base::Status BatchManager::setDiscoveryVideoCount(int64_t channelID, int64_t count) {
  return lib_.withDB([&](const base::Context& ctx, const queries::Queries&) -> base::Status {
    auto db = lib_.database();
    if (!db) return base::fail("library database is not initialized");
    auto done = db->ExecContext(ctx, kSetDiscoveryVideoCount, {count, channelID});
    if (!done) return base::fail(done.error());
    return base::ok();
  });
}

}  // namespace library
