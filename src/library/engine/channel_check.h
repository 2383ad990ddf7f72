// One channel of a poll run: its platform claim, its listing (a window of
// the initial discovery or the newest entries of each tab), the hand-over
// to the batch manager, the discovery's progress and the channel's mark.
//
// A check that gives up on the channel leaves its row untouched, so the
// channel stays due and the next run tries again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/log/logger.h"
#include "downloader/playlist.h"
#include "library/db/queries/models.h"
#include "library/engine/worker_pool.h"

namespace library {

class Library;
class MatchPipeline;

class ChannelCheck {
 public:
  // How a check ends: go on with the next channel, or end the run (a
  // pause) without an error.
  enum class End { channel, run };

  ChannelCheck(Library& lib, const base::Context& ctx, ErrorQueue& errors, queries::Channel channel);

  // An error ends the whole run with it.
  [[nodiscard]] base::Result<End> run();

 private:
  // What one check lists.
  struct Listing {
    bool initial = false;   // the initial discovery is not complete
    bool windowed = false;  // a window of the initial discovery
    int windowSize = 0;     // entries per tab
    int64_t start = 0;      // the window's first and last positions; 0 when not windowed
    int64_t end = 0;
    std::vector<std::string> tabs;
  };

  // Takes the claim id from the sync API when the row has none.
  void resolveClaimID();
  bool claimIsAbandoned();
  Listing planListing();
  [[nodiscard]] base::Result<std::vector<downloader::Playlist>> list(const Listing& listing);
  // From the re-read of the channel on; the listing is in hand.
  [[nodiscard]] base::Result<End> settle(const Listing& listing,
                                         const std::vector<downloader::Playlist>& found);
  void requeueSkipped(const std::vector<downloader::Playlist>& found);
  // The end of a window in the initial discovery; true when it advanced.
  bool settleDiscovery(const Listing& listing, bool windowFull, int64_t found, bool advanced);
  void completeInitialFetch();
  void advanceWindow(const Listing& listing, int64_t found, std::string_view message);
  [[nodiscard]] base::Status markChecked(bool advanced);
  void send(base::Error err);

  Library& lib_;
  const base::Context& ctx_;
  ErrorQueue& errors_;
  queries::Channel channel_;
  base::log::Logger log_;
  std::shared_ptr<MatchPipeline> pipeline_;
};

}  // namespace library
