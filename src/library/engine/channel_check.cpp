/*
 * Takes one channel through its turn of the poll: pause and claim gates, the match pipeline, the
 * plan of what to list, the listing, then the hand-over to the batch manager and the mark on the
 * row. run keeps this order because later steps read what earlier ones left, such as the claim id
 * in channel_ and the pipeline in pipeline_. Until the initial discovery is complete, a cursor
 * held by Library walks windows down the tabs; afterwards the newest entries are listed. Most
 * failures go to the error queue and end this channel alone, while a failed final mark is returned
 * and ends the run.
 */
#include "library/engine/channel_check.h"

#include <algorithm>

#include "library/db/sqlite_error.h"
#include "library/engine/discovery_window.h"
#include "library/engine/library.h"
#include "library/engine/sync_tabs.h"
#include "library/intake/batch_manager.h"

namespace library {
namespace {

// The account's sync API lists no channel with this YouTube id.
const base::Error ErrChannelNotRegistered{"channel is not registered for the account"};

// Goes to the error queue and ends this channel's check, not the run.
const base::Error ErrChannelAbandoned{"channel is abandoned"};

// Sets the forced check that keeps a channel due while its discovery walks
// on; it never sets one on a channel whose discovery is complete.
constexpr std::string_view kForceCheckDuringDiscovery =
    "UPDATE channels SET force_check = true WHERE id = ? AND initial_fetch_complete = 0";

// Adds up the entries of all tabs without removing duplicates: listings of 50 and 30 give 80 even
// if they share ids.
int64_t countIDs(const std::vector<downloader::Playlist>& listings) {
  int64_t count = 0;
  for (const auto& listing : listings) count += static_cast<int64_t>(listing.Videos.size());
  return count;
}

}  // namespace

// lib, ctx and errors are held by reference and must outlive the check. The channel is a copy of
// its own, so a claim id filled in later reaches the following steps without touching the caller's
// row. log_ reads channel_, which works because the class declares channel_ before log_.
ChannelCheck::ChannelCheck(Library& lib, const base::Context& ctx, ErrorQueue& errors,
                           queries::Channel channel)
    : lib_(lib),
      ctx_(ctx),
      errors_(errors),
      channel_(std::move(channel)),
      log_(lib.log_.with({{"channel_youtube_id", channel_.YoutubeID}})) {}

base::Result<ChannelCheck::End> ChannelCheck::run() {
  if (lib_.IsPaused()) {
    lib_.log_.info("channel batch interrupted by pause");
    return End::run;
  }
  // Must come before the abandoned test, which reads the claim id that this call may just have
  // filled in.
  resolveClaimID();
  if (claimIsAbandoned()) {
    send(ErrChannelAbandoned);
    return End::channel;
  }
  auto pipeline = lib_.getPipeline(channel_);
  if (!pipeline) {
    send(pipeline.error());
    return End::channel;
  }
  // Shared ownership keeps the pipeline alive for the whole check, even if Library drops it from
  // its map meanwhile.
  pipeline_ = std::move(*pipeline);

  const Listing listing = planListing();
  auto found = list(listing);
  if (!found) {
    // list starts a progress entry only during the initial discovery, so only then is there one to
    // take back.
    if (listing.initial) lib_.clearDiscoveryProgress(channel_.ID);
    send(base::wrap(found.error(), "processing channel"));
    return End::channel;
  }
  return settle(listing, *found);
}

// Best effort: on any failure the claim id stays empty, claimIsAbandoned then answers false, and
// the check goes on.
void ChannelCheck::resolveClaimID() {
  if (!channel_.ClaimID.empty()) return;
  auto remote = lib_.getIAPIChannel(channel_.YoutubeID, channel_.AccessToken);
  // Two cases end here: the call failed, or it succeeded with an empty pointer, meaning the
  // channel is not registered. The log line picks its error accordingly.
  if (!remote || !*remote) {
    log_.warn("failed to retrieve remote channel",
              {{"channel_youtube_id", channel_.YoutubeID},
               {"err", remote ? ErrChannelNotRegistered : remote.error()}});
    return;
  }
  // Registered but without a claim id so far: nothing to save, and no warning either.
  if ((*remote)->ChannelClaimID.empty()) return;
  // The check goes on with the claim id even when it cannot be saved.
  channel_.ClaimID = (*remote)->ChannelClaimID;
  base::Status saved = lib_.withDB([&](const base::Context& ctx, const queries::Queries& q) {
    return q.SaveChannelClaimID(ctx, {.ClaimID = channel_.ClaimID, .ID = channel_.ID});
  });
  if (!saved) {
    log_.warn("failed to save claim id",
              {{"channel_youtube_id", channel_.YoutubeID}, {"err", saved.error()}});
  }
}

bool ChannelCheck::claimIsAbandoned() {
  // Without a claim id there is nothing to search for, so the channel counts as not abandoned.
  if (channel_.ClaimID.empty()) return false;
  auto abandoned = lib_.zentriClient_->IsClaimAbandoned(lib_.stop_.ctx, channel_.ClaimID);
  // A failed search never counts as abandoned.
  if (!abandoned) {
    log_.warn("call to corvelnet failed", {{"err", abandoned.error()}});
    return false;
  }
  if (!*abandoned) return false;
  log_.info("channel is is abandoned");
  return true;
}

// Decides the mode of the check. A discovery is windowed only when the window is smaller than the
// configured depth: a size of 200 under a depth of 1000 is, while a size equal to the depth gives
// one listing with start and end left at 0.
ChannelCheck::Listing ChannelCheck::planListing() {
  Listing listing;
  listing.initial = channel_.InitialFetchComplete == 0;
  const int depth = lib_.youtubePlaylistDepth_;
  if (listing.initial) {
    listing.windowSize = discoveryWindowSize(depth);
    listing.windowed = listing.windowSize < depth;
    if (listing.windowed) {
      listing.start = lib_.getDiscoveryChunkCursor(channel_.ID);
      listing.end = discoveryWindowEnd(listing.start, listing.windowSize);
    }
  } else {
    // A head sync reports no progress, so an entry left from the discovery is removed here.
    lib_.clearDiscoveryProgress(channel_.ID);
    listing.windowSize = kHeadSyncDepth;
  }

  std::vector<base::log::Attr> attrs{{"depth", listing.windowSize}, {"full_fetch", listing.initial}};
  if (listing.windowed) {
    attrs.push_back({"window_start", listing.start});
    attrs.push_back({"window_end", listing.end});
    attrs.push_back({"window_overlap", kDiscoveryWindowOverlap});
    attrs.push_back({"window_step", discoveryWindowStep(listing.windowSize)});
  }
  log_.log(base::log::Level::info, "fetching playlist", std::span<const base::log::Attr>(attrs));

  listing.tabs = tabsForSyncSetting(normalizeSyncTabsSetting(channel_.SyncTabs));
  if (listing.windowed) {
    // Tabs recorded as exhausted by earlier windows drop out. The result may be empty, which list
    // and settle handle as a window with nothing in it.
    std::vector<std::string> active = lib_.filterDiscoveryTabs(channel_.ID, listing.tabs);
    if (active.size() != listing.tabs.size()) {
      std::vector<std::string> skipped;
      std::copy_if(listing.tabs.begin(), listing.tabs.end(), std::back_inserter(skipped),
                   [&](const std::string& tab) {
                     return std::find(active.begin(), active.end(), tab) == active.end();
                   });
      log_.debug("skipping exhausted discovery tabs", {{"skipped_tabs", skipped}, {"active_tabs", active}});
    }
    listing.tabs = std::move(active);
  }
  return listing;
}

base::Result<std::vector<downloader::Playlist>> ChannelCheck::list(const Listing& listing) {
  // Succeeds without a fetch, and keeps front() below from reading an empty vector. settle then
  // sees no full tab and, once no batch is active, completes the discovery.
  if (listing.tabs.empty()) return std::vector<downloader::Playlist>{};
  const downloader::Downloader& ytdlp = *lib_.downloader_;
  if (!listing.initial) return ytdlp.GetPlaylists(ctx_, channel_.YoutubeID, kHeadSyncDepth, listing.tabs);

  // Each later window lists the overlap of every tab again.
  int64_t overlap = listing.windowed && listing.start > 1
                        ? static_cast<int64_t>(listing.tabs.size()) * kDiscoveryWindowOverlap
                        : 0;
  // The overlap tells the progress how many entries repeat the previous window: three tabs with an
  // overlap of 10 give 30, and a window starting at 1 gives 0.
  lib_.startDiscoveryProgress(channel_.ID, channel_.YoutubeID, channel_.Title, listing.tabs.front(),
                              listing.start, overlap);
  auto report = [this](const downloader::PlaylistProgress& progress) {
    lib_.setDiscoveryProgress(channel_.ID, channel_.YoutubeID, channel_.Title, progress.Tab, progress.Count);
  };
  // Positions are narrowed to int here. A discovery without windows passes 0 for both.
  return ytdlp.GetPlaylistsStreamingRange(ctx_, channel_.YoutubeID, listing.windowSize,
                                          static_cast<int>(listing.start), static_cast<int>(listing.end),
                                          listing.tabs, kDiscoveryProgressInterval, report);
}

base::Result<ChannelCheck::End> ChannelCheck::settle(const Listing& listing,
                                                     const std::vector<downloader::Playlist>& found) {
  const int64_t count = countIDs(found);
  // One full tab is enough, since more entries may follow it. With a window of 100, tabs of 100
  // and 40 make it full, 99 and 40 do not. A listing without windows never counts as full.
  const bool windowFull =
      listing.windowed && std::any_of(found.begin(), found.end(), [&](const auto& playlist) {
        return playlist.Videos.size() >= static_cast<size_t>(listing.windowSize);
      });

  // Nothing of a listing that a pause overtook is queued: the channel stays
  // due and is listed again after the resume.
  if (lib_.IsPaused()) {
    log_.info("channel batch interrupted by pause after playlist fetch");
    return End::run;
  }
  // The listing can take long, so the row is read again. Only its existence matters: the later
  // steps keep using channel_.
  if (auto current = lib_.getChannelByID(channel_.ID); !current) {
    if (base::is(current.error(), db::ErrNoRows)) {
      log_.info("channel was removed during playlist fetch, skipping");
    } else {
      send(base::wrap(current.error(), "re-checking channel"));
    }
    return End::channel;
  }

  requeueSkipped(found);

  auto batched = lib_.batchManager_->ProcessChannelInBatches(ctx_, channel_, found, pipeline_.get(),
                                                             [this](const base::Error& err) { send(err); });
  // Returning before the mark leaves the channel due, so the same window is listed again.
  if (!batched) {
    send(base::wrap(batched.error(), "batch processing channel"));
    return End::channel;
  }
  if (batched->queued > 0) log_.info("queued videos via batch manager", {{"count", batched->queued}});

  bool advanced = false;
  // Both are needed: a full tab says there may be more, and windowDone says the batch manager does
  // not hold this window back. The flag passed on to settleDiscovery keeps the cursor from moving
  // twice in one check.
  if (windowFull && batched->windowDone) {
    advanceWindow(listing, count, "discovery window exhausted; advancing playlist window");
    advanced = true;
  }
  if (listing.initial) advanced = settleDiscovery(listing, windowFull, count, advanced);
  // A tab shorter than the window has nothing past it, so the later
  // windows leave it out. Only a window left behind says so: a window
  // listed again (held back by the batch manager, or the last one) lists
  // every tab, so no entry of a short tab is lost and the last batch of
  // the discovery is seen through.
  if (advanced) lib_.updateDiscoveryTabState(channel_.ID, listing.windowSize, found);

  // Comes last, so that every earlier way out leaves the row unmarked.
  if (auto marked = markChecked(advanced); !marked)
    return base::fail(base::wrap(marked.error(), "processing channel"));
  // The next window follows at once.
  if (advanced) lib_.wakeChannelPoll();
  return End::channel;
}

// A failure here is only logged; the fresh listing is still handed to the batch manager.
void ChannelCheck::requeueSkipped(const std::vector<downloader::Playlist>& found) {
  auto requeued = lib_.requeueDueSkippedVideos(found, channel_);
  if (!requeued) {
    log_.warn("failed to requeue skipped videos", {{"err", requeued.error()}});
  } else if (*requeued > 0) {
    log_.info("requeued previously skipped videos", {{"count", *requeued}});
  }
}

// Either completes the discovery or moves it to the next window, and does neither while a batch is
// active or when that cannot be found out. The returned flag also carries an advance that settle
// has already made.
bool ChannelCheck::settleDiscovery(const Listing& listing, bool windowFull, int64_t found, bool advanced) {
  auto active = lib_.hasActiveBatch(channel_.ID);
  if (!active) {
    log_.warn("failed to check active batch; keeping full-fetch mode", {{"err", active.error()}});
    return advanced;
  }
  // The active batch goes through the metadata stage first.
  if (*active) return advanced;
  // No tab filled the window, so nothing lies past it. advanced is false on this path, because
  // settle sets it only for a full window.
  if (!windowFull) {
    completeInitialFetch();
    return advanced;
  }
  // Stores the count while the row still holds 0; later full windows leave it alone. Tabs of 100
  // and 40 store 140. The start batch is written back unchanged.
  if (channel_.DiscoveryVideoCount == 0 && found > 0) {
    base::Status stored = lib_.withDB([&](const base::Context& ctx, const queries::Queries& q) {
      return q.SetDiscoveryCycleState(ctx, {.DiscoveryVideoCount = found,
                                            .DiscoveryCycleStartBatch = channel_.DiscoveryCycleStartBatch,
                                            .ID = channel_.ID});
    });
    if (!stored) log_.warn("failed to persist discovery count for next full pass", {{"err", stored.error()}});
  }
  if (!advanced)
    advanceWindow(listing, found, "initial discovery chunk hit depth limit; advancing discovery window");
  return true;
}

void ChannelCheck::completeInitialFetch() {
  // One transaction, so the completed flag and the cleared count cannot come apart.
  base::Status completed =
      lib_.withTx([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
        if (auto marked = q.MarkChannelInitialFetchComplete(ctx, channel_.ID); !marked) return marked;
        return q.ClearDiscoveryVideoCount(ctx, channel_.ID);
      });
  if (!completed) {
    log_.warn("failed to mark initial fetch complete", {{"err", completed.error()}});
    return;
  }
  // Only after the commit: had the transaction failed, the cursor and tab state would still be
  // needed by the next check.
  lib_.clearDiscoveryState(channel_.ID);
  log_.info("initial fetch complete, subsequent checks will use head sync", {{"head_depth", kHeadSyncDepth}});
}

// Moves the cursor, so it may run at most once per check; a second call would pass over a window
// that was not listed.
void ChannelCheck::advanceWindow(const Listing& listing, int64_t found, std::string_view message) {
  int64_t next = lib_.advanceDiscoveryChunkCursor(channel_.ID, listing.windowSize);
  log_.info(message, {{"depth", listing.windowSize},
                      {"found", found},
                      {"next_window_start", next},
                      {"next_window_end", discoveryWindowEnd(next, listing.windowSize)}});
}

base::Status ChannelCheck::markChecked(bool advanced) {
  return lib_.withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    // The forced check is written before the mark. If it fails, the channel is not marked either,
    // so a discovery with windows left is not put aside as processed.
    if (advanced) {
      auto forced = lib_.db_->ExecContext(ctx, kForceCheckDuringDiscovery, {channel_.ID});
      if (!forced) return base::fail(forced.error());
    }
    return q.MarkChannelProcessed(ctx, channel_.ID);
  });
}

// Queues the error without ending anything; the caller decides whether to return.
void ChannelCheck::send(base::Error err) { lib_.report(errors_, std::move(err)); }

}  // namespace library
