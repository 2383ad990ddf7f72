/*
 * Adds channels, lists them and changes their sync-tabs setting. Each call derives its own
 * time-limited context from the stop signal, runs its statements and releases the context before
 * returning. Both writers of the tabs setting pass it through normalizeSyncTabsSetting first, so
 * stored values share one form.
 */
#include "library/intake/channel_repo.h"

#include "library/db/queries/queries.h"
#include "library/db/tx.h"
#include "library/engine/sync_tabs.h"

namespace library {

base::Result<queries::Channel> ChannelRepo::AddChannel(std::string title, std::string youtubeID,
                                                       std::string accessToken, std::string claimID,
                                                       std::string syncTabs) const {
  return AddChannelWithOptions(std::move(title), std::move(youtubeID), std::move(accessToken),
                               std::move(claimID), std::move(syncTabs), false);
}

base::Result<queries::Channel> ChannelRepo::AddChannelWithOptions(std::string title, std::string youtubeID,
                                                                  std::string accessToken,
                                                                  std::string claimID, std::string syncTabs,
                                                                  bool disabled) const {
  queries::AddChannelParams params{.Title = std::move(title),
                                   .YoutubeID = std::move(youtubeID),
                                   .AccessToken = std::move(accessToken),
                                   .ClaimID = std::move(claimID),
                                   .SyncTabs = normalizeSyncTabsSetting(syncTabs)};
  auto [ctx, cancel] = base::withTimeout(stopCtx_, timeout_);
  base::Result<queries::Channel> channel;
  // An enabled channel needs one insert, which is atomic by itself; only the disabled case pairs
  // an insert with an update and needs a transaction.
  if (!disabled) {
    channel = queries::New(*db_).AddChannel(ctx, params);
  } else {
    base::Status added = db::inTransaction(ctx, *db_, db::TxMode::write, [&](db::Tx& tx) -> base::Status {
      queries::Queries q = queries::New(tx);
      // Assigned to the outer variable, so the inserted row is still there once the transaction
      // has ended.
      channel = q.AddChannel(ctx, params);
      if (!channel) return base::fail(channel.error());
      // The row was read back before the update below, so the flag is set by hand to make the
      // returned channel agree with the stored one.
      channel->Disabled = true;
      return q.SaveChannelDisabled(ctx, {.Disabled = true, .ID = channel->ID});
    });
    // If the update or the commit fails, `channel` still holds a row that was rolled back; the
    // error replaces it so that no caller uses its ID.
    if (!added) channel = base::fail(added.error());
  }
  cancel();
  if (!channel) return channel;
  // The access token is deliberately not among the logged fields; keep it out when adding more.
  logger_.info(
      "channel added",
      {{"youtube_id", channel->YoutubeID}, {"title", channel->Title}, {"sync_tabs", channel->SyncTabs}});
  return channel;
}

base::Result<std::vector<queries::Channel>> ChannelRepo::GetAllChannels() const {
  auto [ctx, cancel] = base::withTimeout(stopCtx_, timeout_);
  auto channels = queries::New(*db_).GetAllChannels(ctx);
  cancel();
  return channels;
}

base::Status ChannelRepo::SetChannelSyncTabs(int64_t channelID, std::string syncTabs) const {
  auto [ctx, cancel] = base::withTimeout(stopCtx_, timeout_);
  base::Status saved = queries::New(*db_).SaveChannelSyncTabs(
      ctx, {.SyncTabs = normalizeSyncTabsSetting(syncTabs), .ID = channelID});
  cancel();
  return saved;
}

}  // namespace library
