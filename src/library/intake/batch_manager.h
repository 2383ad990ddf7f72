// Turns a channel's listing into queued work: drops the videos the database
// already holds and those the platform already has (a reduced run of the
// channel's match pipeline), and queues the rest in numbered batches of at
// most `batchSize`. A new batch opens only once three quarters of the
// channel's active batch are past the metadata stage, so a channel with
// thousands of videos reaches the workers one batch at a time.
//
// It holds no lock and no state beyond its construction values: every step
// is one engine database call or one transaction, and counts are always
// taken afresh from the videos table.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "downloader/playlist.h"
#include "library/db/queries/models.h"
#include "library/intake/batch_status.h"
#include "library/intake/engine_access.h"
#include "library/intake/match_pipeline.h"

namespace library {

inline constexpr int kDefaultBatchSize = 250;
// Share of the active batch past the metadata stage that opens the next.
inline constexpr double kBatchProgressThreshold = 0.75;
// Ids per statement when asking which are known already.
inline constexpr size_t kKnownVideoLookupChunk = 500;

// Takes one error of a video for the engine's error queue; may wait until
// the engine's consumer has taken it.
using ErrorSink = std::function<void(const base::Error&)>;

struct ChannelBatchOutcome {
  int64_t queued = 0;  // videos inserted by this call
  // Everything the listing offered was dealt with; false while videos that
  // passed the filters still wait (gate closed or more than one batch).
  bool windowDone = false;
};

class BatchManager {
 public:
  BatchManager(EngineAccess& lib, int batchSize) : lib_(lib), batchSize_(batchSize) {}

  // `ctx` is not consulted: every step runs under the engine's database
  // time-out. Fails only when the gate, the known-id lookup or the batch's
  // transaction fails; an error of one video goes to `errors` instead.
  [[nodiscard]] base::Result<ChannelBatchOutcome> ProcessChannelInBatches(
      const base::Context& ctx, const queries::Channel& channel,
      const std::vector<downloader::Playlist>& listing, const MatchPipeline* pipeline,
      const ErrorSink& errors);

  // Stores how many of the batch's videos are past the metadata stage.
  [[nodiscard]] base::Status UpdateBatchProgress(const base::Context& ctx, int64_t batchID);

  // The channel's active batch, none when it has none.
  [[nodiscard]] base::Result<std::optional<BatchStatus>> GetChannelBatchStatus(const base::Context& ctx,
                                                                               int64_t channelID);
  // Every channel's active batch, in the database's order; a batch whose
  // counts cannot be read is left out.
  [[nodiscard]] base::Result<std::vector<BatchStatus>> GetAllBatchStatuses(const base::Context& ctx);

  // Only a positive size is taken.
  void SetBatchSize(int size) {
    if (size > 0) batchSize_ = size;
  }
  int batchSize() const { return batchSize_; }

 private:
  struct Gate {
    bool open = false;
    std::optional<queries::SyncBatch> active;
  };
  struct Collected {
    std::vector<std::string> ids;                        // in listing order
    std::unordered_map<std::string, std::string> tabOf;  // first tab listing each id
  };

  [[nodiscard]] base::Result<Gate> checkBatchProgress(const queries::Channel& channel,
                                                      const base::log::Logger& log);
  Collected collectVideoIDs(const queries::Channel& channel, const std::vector<downloader::Playlist>& listing,
                            const base::log::Logger& log) const;
  [[nodiscard]] base::Result<std::vector<std::string>> filterKnownVideos(const std::vector<std::string>& ids);
  std::vector<std::string> prefilter(const queries::Channel& channel, const std::vector<std::string>& ids,
                                     const MatchPipeline* pipeline, const ErrorSink& errors,
                                     const base::log::Logger& log) const;
  [[nodiscard]] base::Result<ChannelBatchOutcome> queueNewBatch(const queries::Channel& channel,
                                                                const Gate& gate, const Collected& collected,
                                                                const std::vector<std::string>& queueable,
                                                                int64_t queuedBefore, const ErrorSink& errors,
                                                                const base::log::Logger& log);
  // Marks the gate's active batch complete when the gate is open; a
  // failure is logged as `failure`.
  void completeActiveBatch(const Gate& gate, std::string_view failure, const base::log::Logger& log);
  [[nodiscard]] base::Status setDiscoveryVideoCount(int64_t channelID, int64_t count);
  [[nodiscard]] base::Result<BatchCounts> countBatch(const base::Context& ctx, const queries::Queries& q,
                                                     const queries::SyncBatch& batch) const;

  EngineAccess& lib_;
  int batchSize_;
};

// The reduced pipeline run of the queue: the local and de-duplication
// filters are passed over (the first is covered by the known-id lookup,
// the second needs a title or a duration). An ended stop signal answers
// with the signal's error.
[[nodiscard]] base::Result<MatchResult> applyQueuePrefilter(const MatchPipeline* pipeline,
                                                            const IncomingVideo& video);

}  // namespace library
