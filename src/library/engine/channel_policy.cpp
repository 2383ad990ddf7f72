// A channel's settings and what follows from them: linking it to its
// platform channel, enabling or disabling it and choosing its synced tabs.
//
// A change is stored first, so a worker that picks one of the channel's
// videos afterwards meets it in its own policy check; then the matching
// running work is cancelled, the videos no longer wanted are skipped, the
// ones wanted again are queued again, and the poll is woken. The steps are
// not one transaction: a failure leaves the earlier ones done, and the same
// call repeated completes them.
#include "base/strings.h"
#include "library/db/sqlite_error.h"
#include "library/engine/library.h"
#include "library/engine/sync_tabs.h"

namespace library {

namespace {

// The disabled test is part of the statement, so a disabled row stays unforced whatever the caller
// read earlier.
constexpr std::string_view kForceCheckEnabledChannelSQL =
    "UPDATE channels SET force_check = true WHERE id = ? AND disabled = false";
// Has no condition on purpose of its effect: disabled channels take the setting too, and
// applyChannelEnabled reads it when they come back.
constexpr std::string_view kSetAllSyncTabsSQL = "UPDATE channels SET sync_tabs = ?";
constexpr std::string_view kForceCheckEnabledChannelsSQL =
    "UPDATE channels SET force_check = true WHERE disabled = false";

// Drops the statement's result and keeps only its error, so an update that matches no row counts
// as success.
[[nodiscard]] base::Status exec(const base::Context& ctx, db::Database& database, std::string_view sql,
                                std::initializer_list<db::Value> args = {}) {
  auto done = database.ExecContext(ctx, sql, args);
  if (!done) return base::fail(done.error());
  return base::ok();
}

// Looks the channel up by YouTube id and runs `write` on it; a channel
// that does not exist changes nothing and is no error.
template <typename Write>
base::Status withChannelByYoutubeID(Library& lib, const std::string& youtubeID, Write write) {
  return lib.withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto channel = q.GetChannelByYoutubeID(ctx, youtubeID);
    // Must be tested before the general failure below, which would otherwise report a missing
    // channel as an error.
    if (!channel && base::is(channel.error(), db::ErrNoRows)) return base::ok();
    if (!channel) return base::fail(channel.error());
    return write(ctx, q, *channel);
  });
}

}  // namespace

// The claim id is passed on as given, with no test for an empty one. An unknown YouTube id ends as
// success without a write.
base::Status Library::SaveChannelClaimID(const std::string& youtubeID, const std::string& claimID) {
  return withChannelByYoutubeID(
      *this, youtubeID,
      [&](const base::Context& ctx, const queries::Queries& q, const queries::Channel& channel) {
        return q.SaveChannelClaimID(ctx, {claimID, channel.ID});
      });
}

// Does no lookup first, unlike the variant by YouTube id, so nothing here tells whether the
// channel exists.
base::Status Library::SetChannelConfigured(int64_t channelID) {
  return withDB([&](const base::Context& ctx, const queries::Queries& q) {
    return q.SetChannelConfigured(ctx, channelID);
  });
}

base::Status Library::SetChannelConfiguredByYoutubeID(const std::string& youtubeID) {
  return withChannelByYoutubeID(
      *this, youtubeID,
      [&](const base::Context& ctx, const queries::Queries& q, const queries::Channel& channel) {
        return q.SetChannelConfigured(ctx, channel.ID);
      });
}

// An unknown id is an error here, unlike in the setters that go by YouTube id. Both directions
// store the flag before they touch any video.
base::Status Library::SetChannelDisabled(int64_t channelID, bool disabled) {
  bool enabling = false;
  base::Status done = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto channel = q.GetChannelByID(ctx, channelID);
    if (!channel) return base::fail(channel.error());
    if (channel->Disabled == disabled) return base::ok();
    if (auto saved = q.SaveChannelDisabled(ctx, {disabled, channelID}); !saved) return saved;
    if (disabled) return applyChannelDisabled(ctx, channelID);
    // Set before the requeueing rather than after its success, because the wake-up below must not
    // depend on it.
    enabling = true;
    // This is the row as read before the save, so its Disabled field still holds the old value.
    // applyChannelEnabled uses just the id and the sync tabs.
    return applyChannelEnabled(ctx, *channel);
  });
  // An enabled channel is looked at again even when its videos could not
  // all be queued again.
  if (enabling) wakeChannelPoll();
  return done;
}

// Cancels running work, then marks the unsynced videos as skipped. If the second step fails, the
// cancellations stand and the error goes up to the caller.
base::Status Library::applyChannelDisabled(const base::Context& ctx, int64_t channelID) {
  const size_t cancelled = cancelTrackedVideoWorkByChannel(channelID);
  auto skipped = skipUnsyncedVideosForDisabledChannel(ctx, channelID);
  if (!skipped) return base::fail(skipped.error());
  if (*skipped > 0 || cancelled > 0) {
    log_.info("moved unsynced videos to skipped for disabled channel",
              {{"channel_id", channelID}, {"count", *skipped}, {"cancelled_active", cancelled}});
  }
  return base::ok();
}

// Brings back two groups: videos skipped because the channel was disabled, and videos skipped
// because of the tab setting that the present setting allows. The second is needed because
// SetChannelSyncTabs only stores a new setting while a channel is disabled and leaves its videos
// alone.
base::Status Library::applyChannelEnabled(const base::Context& ctx, const queries::Channel& channel) {
  auto channelDisabled = requeueChannelDisabledSkippedVideos(ctx, channel.ID);
  if (!channelDisabled) return base::fail(channelDisabled.error());
  const std::string syncTabs = normalizeSyncTabsSetting(channel.SyncTabs);
  auto creatorDisabled = requeueCreatorDisabledSkippedVideos(ctx, channel.ID, syncTabs);
  if (!creatorDisabled) return base::fail(creatorDisabled.error());
  if (*channelDisabled > 0 || *creatorDisabled > 0) {
    log_.info("requeued skipped videos after re-enable", {{"channel_id", channel.ID},
                                                          {"channel_disabled_count", *channelDisabled},
                                                          {"creator_disabled_count", *creatorDisabled},
                                                          {"sync_tabs", syncTabs}});
  }
  return base::ok();
}

base::Status Library::SetChannelSyncTabs(int64_t channelID, const std::string& syncTabs) {
  const std::string next = normalizeSyncTabsSetting(syncTabs);
  bool applied = false;
  base::Status done = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto channel = q.GetChannelByID(ctx, channelID);
    if (!channel) return base::fail(channel.error());
    // Both sides are normalised, so two spellings of the same setting do not count as a change.
    const std::string previous = normalizeSyncTabsSetting(channel->SyncTabs);
    // Works from the row read before the save; afterwards the old setting is gone from the
    // database.
    const bool allowsMore = syncTabsEnablesNewContent(previous, next);
    if (auto saved = q.SaveChannelSyncTabs(ctx, {next, channelID}); !saved) return saved;
    // A changed tab choice makes the old count and window positions meaningless, so the discovery
    // state is dropped, for a disabled channel as well.
    if (next != previous) {
      if (auto cleared = q.ClearDiscoveryVideoCount(ctx, channelID); !cleared) return cleared;
      clearDiscoveryState(channelID);
    }
    // For a disabled channel the setting is stored and that is all: no forced check, no change to
    // videos, and no wake-up, since applied stays false.
    if (channel->Disabled) return base::ok();

    // Newly allowed tabs are discovered from their first entries.
    base::Status rechecked = allowsMore ? q.ResetChannelForRefresh(ctx, channelID)
                                        : exec(ctx, *db_, kForceCheckEnabledChannelSQL, {channelID});
    if (!rechecked) return rechecked;
    // Runs even when the setting is unchanged, so repeating a call can finish video changes that
    // failed the first time.
    auto outcome = applySyncTabsToVideos(ctx, channelID, next);
    if (!outcome) return base::fail(outcome.error());
    if (outcome->changedAnything()) {
      log_.info("applied channel sync tabs to videos", {{"channel_id", channelID},
                                                        {"sync_tabs", next},
                                                        {"skipped", outcome->skipped},
                                                        {"requeued", outcome->requeued},
                                                        {"cancelled_active", outcome->cancelled}});
    }
    // Reached only when every step succeeded, so a failure part of the way does not wake the poll
    // from here.
    applied = true;
    return base::ok();
  });
  if (applied) wakeChannelPoll();
  return done;
}

base::Status Library::SetAllChannelsSyncTabs(const std::string& syncTabs) {
  const std::string next = normalizeSyncTabsSetting(syncTabs);
  base::Status done = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    // Read before the bulk update, because the loop below compares each channel's old setting with
    // the new one. Read afterwards, every row would already hold the new value and no channel
    // would be reset.
    auto channels = q.GetAllChannels(ctx);
    if (!channels) return base::fail(channels.error());
    if (auto stored = exec(ctx, *db_, kSetAllSyncTabsSQL, {next}); !stored) return stored;
    if (auto forced = exec(ctx, *db_, kForceCheckEnabledChannelsSQL); !forced) return forced;
    for (const queries::Channel& channel : *channels) {
      // A disabled channel has received the setting through the bulk update, but it needs no
      // refresh while it is not polled.
      if (channel.Disabled) continue;
      const std::string previous = normalizeSyncTabsSetting(channel.SyncTabs);
      if (previous != next) {
        if (auto cleared = q.ClearDiscoveryVideoCount(ctx, channel.ID); !cleared) return cleared;
        clearDiscoveryState(channel.ID);
      }
      // A wider choice resets the channel so that the added tabs are discovered. A narrower one
      // relies on the forced check set above: going from two tabs to one resets nothing.
      if (syncTabsEnablesNewContent(previous, next)) {
        if (auto reset = q.ResetChannelForRefresh(ctx, channel.ID); !reset) return reset;
      }
    }
    // One pass for the whole library, with 0 where the single-channel setter passes its channel's
    // id.
    auto outcome = applySyncTabsToVideos(ctx, 0, next);
    if (!outcome) return base::fail(outcome.error());
    if (outcome->changedAnything()) {
      log_.info("applied sync tabs to all channels", {{"sync_tabs", next},
                                                      {"skipped", outcome->skipped},
                                                      {"requeued", outcome->requeued},
                                                      {"cancelled_active", outcome->cancelled}});
    }
    return base::ok();
  });
  // Woken after withDB has returned, when the resets and forced checks are already written for the
  // poll to find.
  if (done) wakeChannelPoll();
  return done;
}

// Applies a setting to existing videos in three steps: cancel running work, skip what is no longer
// wanted, requeue what is wanted again. Callers pass a normalised setting. On failure the counts
// so far are lost with the outcome, though the steps behind them stay done: 2 cancelled videos
// remain cancelled if the skipping fails.
base::Result<SyncTabsOutcome> Library::applySyncTabsToVideos(const base::Context& ctx, int64_t channelID,
                                                             const std::string& syncTabs) {
  SyncTabsOutcome outcome;
  outcome.cancelled = static_cast<int64_t>(cancelTrackedVideoWorkByChannelAndSyncTabs(channelID, syncTabs));
  auto skipped = skipUnsyncedVideosForSyncTabs(ctx, channelID, syncTabs);
  if (!skipped) return base::fail(skipped.error());
  outcome.skipped = *skipped;
  auto requeued = requeueCreatorDisabledSkippedVideos(ctx, channelID, syncTabs);
  if (!requeued) return base::fail(requeued.error());
  outcome.requeued = *requeued;
  return outcome;
}

}  // namespace library
