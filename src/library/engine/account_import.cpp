/*
 * Brings the channels registered for an account token into the local library and checks skipped
 * ones again on request. An import lists the remote channels, then for each checks its claim, asks
 * YouTube for the title and inserts a row; a channel that cannot be used is recorded as skipped
 * with a reason. A re-check starts from such a skipped row, repeats the same tests and either
 * confirms a reason or adds the channel and deletes the row. AccountImporter holds the steps both
 * paths share and works on the Library it was given.
 */
#include "library/engine/account_import.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "library/db/duplicate_entry_error.h"
#include "library/engine/library.h"
#include "library/intake/channel_repo.h"
#include "library/intake/iapi_service.h"
#include "youtube/fetcher.h"

namespace library {

namespace {

// The order of the arguments is the order of preference. Only an empty text is passed over; one
// made of spaces would be taken.
std::string firstNonEmpty(std::initializer_list<std::string_view> texts) {
  for (std::string_view text : texts) {
    if (!text.empty()) return std::string(text);
  }
  return {};
}

// Only a second row for the same YouTube channel means the channel is
// there already; any other unique key is a different matter.
bool isDuplicateOf(const base::Error& err, std::string_view column) {
  // Finds the duplicate-key details only in an error that db::DecodeError has already turned into
  // its typed form.
  const auto* duplicate = base::as<db::DuplicateEntryError>(err);
  return duplicate && duplicate->Table == "channels" && duplicate->Column == column;
}

}  // namespace

std::string_view stripYoutubeChannelPagePrefix(std::string_view youtubeID) {
  // An id without the prefix passes through unchanged, so callers may hand in either form. The
  // result is a view into the caller's text and must not outlive it.
  if (youtubeID.starts_with(kYoutubeChannelPagePrefix))
    youtubeID.remove_prefix(kYoutubeChannelPagePrefix.size());
  return youtubeID;
}

// The title "News" with id "abc" becomes "News (abc)", which tells apart two channels of the same
// name.
std::string uniqueChannelTitle(std::string_view title, std::string_view youtubeID) {
  return fmt::format("{} ({})", title, youtubeID);
}

// Channel creation and look-ups shared by the import and the re-check.
class AccountImporter {
 public:
  // Keeps a reference only, so an importer must not outlive its library; the callers below create
  // one per operation.
  explicit AccountImporter(Library& lib) : lib_(lib) {}

  base::Result<std::vector<iaping::ZentrisyncChannel>> registeredChannels(const std::string& token) {
    // Derived from the library's stop context, so the call ends on shutdown as well as on the
    // time-out.
    base::CancelableContext call = base::withTimeout(lib_.stop_.ctx, lib_.timeouts_.IAPI);
    auto channels = lib_.iapi_->GetChannels(call.ctx, token);
    call.cancel();
    return channels;
  }

  // Abandoned, not abandoned, or the failure of the claim search.
  base::Result<bool> isClaimAbandoned(const std::string& claimID) const {
    return lib_.zentriClient_->IsClaimAbandoned(lib_.stop_.ctx, claimID);
  }

  // The insert's error passed through db::DecodeError. A title that another
  // channel has already gets the YouTube id added, so that the channel is
  // not left out for its name.
  base::Result<queries::Channel> addChannel(const std::string& title, const std::string& youtubeID,
                                            const std::string& token, const std::string& claimID,
                                            bool disabled) const {
    // Takes the title as a parameter because the insert may run twice. The error is decoded here
    // so that isDuplicateOf can recognise it on both attempts.
    auto add = [&](std::string withTitle) -> base::Result<queries::Channel> {
      auto added = lib_.channels_->AddChannelWithOptions(std::move(withTitle), youtubeID, token, claimID,
                                                         lib_.getDefaultSyncTabs(), disabled);
      if (!added) return base::fail(db::DecodeError(added.error()));
      return added;
    };
    auto added = add(title);
    // Only a clash on the title earns the second attempt. A clash on youtube_id is returned as it
    // is, for callers to test with alreadyExists, since another title would not help.
    if (added || !isDuplicateOf(added.error(), "title")) return added;
    return add(uniqueChannelTitle(title, youtubeID));
  }

  // Expects an error from addChannel, which has already been decoded; a raw database error would
  // not be recognised.
  static bool alreadyExists(const base::Error& decoded) { return isDuplicateOf(decoded, "youtube_id"); }

  // Failures are ignored: the channel works without the mark and the next
  // import sets it again.
  void markConfigured(int64_t channelID) {
    (void)lib_.withDB([&](const base::Context& ctx, const queries::Queries& q) {
      return q.SetChannelConfigured(ctx, channelID);
    });
  }

  // The channels created; the first creation failure ends the import (the
  // channels created before it stay).
  base::Result<std::vector<queries::Channel>> importAll(const std::vector<iaping::ZentrisyncChannel>& listed,
                                                        const std::string& token, bool disabled);

 private:
  // The created channel, or nothing when it was skipped or existed.
  base::Result<std::optional<queries::Channel>> importOne(const iaping::ZentrisyncChannel& remote,
                                                          const std::string& token, bool disabled,
                                                          const base::log::Logger& log);
  void updateExisting(const iaping::ZentrisyncChannel& remote, const std::string& token);

  Library& lib_;
};

base::Result<std::vector<queries::Channel>> Library::AddRemoteChannels(const std::string& token) {
  return addRemoteChannels(token, false);
}

base::Result<std::vector<queries::Channel>> Library::AddRemoteChannelsDisabled(const std::string& token) {
  return addRemoteChannels(token, true);
}

// Both public variants end here; `disabled` is passed on to each new row and also decides whether
// the channel poll is woken.
base::Result<std::vector<queries::Channel>> Library::addRemoteChannels(const std::string& token,
                                                                       bool disabled) {
  AccountImporter importer(*this);
  auto listed = importer.registeredChannels(token);
  if (!listed) {
    log_.warn("iapi call failed", {{"err", listed.error()}});
    return base::fail(listed.error());
  }
  auto created = importer.importAll(*listed, token, disabled);
  if (!created) return created;
  // Disabled channels, or an import that added none, give the poll nothing new to do.
  if (!created->empty() && !disabled) wakeChannelPoll();
  // An empty result is an error only when the account lists no channels. If it lists three and all
  // exist or are skipped, the caller gets an empty list as success.
  if (created->empty() && listed->empty()) return base::fail(ErrNoChannelsFound);
  return created;
}

base::Result<std::vector<queries::Channel>> AccountImporter::importAll(
    const std::vector<iaping::ZentrisyncChannel>& listed, const std::string& token, bool disabled) {
  std::vector<queries::Channel> created;
  for (const iaping::ZentrisyncChannel& remote : listed) {
    base::log::Logger log =
        lib_.log_.with({{"channel_youtube_id", remote.ChannelID}, {"claim_id", remote.ChannelClaimID}});
    auto imported = importOne(remote, token, disabled, log);
    if (!imported) return base::fail(imported.error());
    // The outer result tells failure from success; the inner optional is empty for a channel that
    // was skipped or already there, and the import just moves on.
    if (*imported) created.push_back(std::move(**imported));
  }
  return created;
}

// Has three outcomes: a created channel, nothing, or an error that stops the whole import. The
// claim is tested before YouTube is asked, so an abandoned channel costs no fetch.
base::Result<std::optional<queries::Channel>> AccountImporter::importOne(
    const iaping::ZentrisyncChannel& remote, const std::string& token, bool disabled,
    const base::log::Logger& log) {
  if (!remote.ChannelClaimID.empty()) {
    // A failed search never counts as abandoned.
    auto abandoned = isClaimAbandoned(remote.ChannelClaimID);
    if (!abandoned) {
      log.warn("zapi call failed", {{"err", abandoned.error()}});
    } else if (*abandoned) {
      log.info("channel is abandoned");
      // The reason is stored with the token and the remote data, so RecheckSkippedChannel can
      // later find the row and try again.
      lib_.persistSkippedChannel(token, kSkipReasonZentriAbandoned, remote);
      return std::nullopt;
    }
  }

  std::string feedTitle;
  // Only a definite "not found" rules the channel out. Any other failure, such as a time-out,
  // leaves feedTitle empty and the import goes on with the names the remote list gave.
  auto feed = lib_.getYoutubeChannel(remote.ChannelID);
  if (feed) {
    feedTitle = feed->Title;
  } else if (base::is(feed.error(), youtube::ErrChannelNotFound)) {
    log.warn("channel is deleted on youtube");
    lib_.persistSkippedChannel(token, kSkipReasonYoutubeDeleted, remote);
    return std::nullopt;
  } else {
    log.warn("failed to fetch channel data from youtube, falling back to IAPI title",
             {{"err", feed.error()}});
  }

  // YouTube's current title comes first and the channel id last, so there is a title even when no
  // name is known, as long as the id is not empty.
  std::string title =
      firstNonEmpty({feedTitle, remote.ChannelName, remote.DesiredChannelName, remote.ChannelID});
  auto added = addChannel(title, remote.ChannelID, token, remote.ChannelClaimID, disabled);
  if (!added) {
    // An existing channel is not a failure: it is brought up to date, its skipped entry is cleared
    // and nothing is reported as created.
    if (alreadyExists(added.error())) {
      log.info("channel already exists, skipping");
      updateExisting(remote, token);
      lib_.clearSkippedChannel(token, remote.ChannelID);
      return std::nullopt;
    }
    log.error("error adding channel", {{"err", added.error()}});
    return base::fail(base::wrap(added.error(), fmt::format("error adding channel {}", remote.ChannelID)));
  }
  log.info("channel added");
  // The channel is in the library now, so an entry from an earlier skipped attempt no longer
  // applies.
  lib_.clearSkippedChannel(token, remote.ChannelID);
  if (!remote.ChannelClaimID.empty()) {
    markConfigured(added->ID);
    // The mark above is written to the database row; this copy was made by the insert before that,
    // so it is set by hand for the caller.
    added->Configured = 1;
  }
  return std::optional<queries::Channel>(std::move(*added));
}

// The existing channel takes the importing account, a claim id it lacks,
// and the configured mark when the platform channel is known. Failures end
// the update quietly: the import goes on.
void AccountImporter::updateExisting(const iaping::ZentrisyncChannel& remote, const std::string& token) {
  (void)lib_.withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto channel = q.GetChannelByYoutubeID(ctx, remote.ChannelID);
    if (!channel) return base::fail(channel.error());
    std::string_view trimmedToken = base::trimSpace(token);
    // A blank token never replaces a stored one, and an unchanged token causes no write.
    if (!trimmedToken.empty() && trimmedToken != channel->AccessToken) {
      auto saved =
          q.SaveChannelAccessToken(ctx, {.AccessToken = std::string(trimmedToken), .ID = channel->ID});
      if (!saved) return saved;
    }
    // A claim id already stored is kept even when the remote one differs; only a blank one is
    // filled in.
    if (base::trimSpace(channel->ClaimID).empty() && !remote.ChannelClaimID.empty()) {
      auto saved = q.SaveChannelClaimID(ctx, {.ClaimID = remote.ChannelClaimID, .ID = channel->ID});
      if (!saved) return saved;
    }
    // Whether to set the mark depends on the remote claim id, not the stored one; without it the
    // row's mark is left as it was.
    if (!remote.ChannelClaimID.empty()) return q.SetChannelConfigured(ctx, channel->ID);
    return base::ok();
  });
}

// An error means the question could not be answered: no such skipped row, YouTube unreachable or
// the insert failed. A channel that is still blocked is a normal result with Success false and the
// reason, and its row stays for another try.
base::Result<RecheckResult> Library::RecheckSkippedChannel(const std::string& youtubeID,
                                                           const std::string& token) {
  queries::SkippedChannel skipped;
  auto loaded = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto row = q.GetSkippedChannelByYoutubeIDAndToken(ctx, {.YoutubeID = youtubeID, .AccessToken = token});
    if (!row) return base::fail(row.error());
    // withDB hands back only a status here, so the row leaves the lambda through the captured
    // variable.
    skipped = std::move(*row);
    return base::ok();
  });
  if (!loaded) return base::fail(base::wrap(loaded.error(), "skipped channel not found"));

  // Failures of the row's own bookkeeping do not change the answer.
  auto deleteRow = [&] {
    (void)withDB([&](const base::Context& ctx, const queries::Queries& q) {
      return q.DeleteSkippedChannel(ctx, {.YoutubeID = youtubeID, .AccessToken = token});
    });
  };
  auto confirmReason = [&](std::string_view reason) {
    (void)withDB([&](const base::Context& ctx, const queries::Queries& q) {
      // The reason may change as well as be confirmed: a row stored for an abandoned claim gets
      // the YouTube reason if the claim is found but the channel is gone.
      return q.UpdateSkippedChannelReasonAndChecked(
          ctx, {.SkipReason = std::string(reason), .YoutubeID = youtubeID, .AccessToken = token});
    });
  };

  // A failed look-up is treated like a missing channel. If the channel does exist, the insert
  // further down reports the duplicate and that counts as success.
  std::optional<queries::Channel> local;
  (void)withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto row = q.GetChannelByYoutubeID(ctx, youtubeID);
    if (!row) return base::fail(row.error());
    local = std::move(*row);
    return base::ok();
  });
  // Nothing needs testing when the channel is already in the library; the skipped row is simply
  // out of date and goes.
  if (local) {
    deleteRow();
    // The {:?} form is fmt's debug format: it puts the title in quotes and escapes special
    // characters.
    return RecheckResult{.Success = true,
                         .NewReason = "",
                         .Message = fmt::format("Channel {:?} is already active", local->Title)};
  }

  AccountImporter importer(*this);
  if (!skipped.ClaimID.empty()) {
    auto abandoned = importer.isClaimAbandoned(skipped.ClaimID);
    // As in the import, a failed search is logged and the check goes on as if the claim were still
    // there.
    if (!abandoned) {
      log_.warn("recheck: zapi call failed", {{"claim_id", skipped.ClaimID}, {"err", abandoned.error()}});
    } else if (*abandoned) {
      confirmReason(kSkipReasonZentriAbandoned);
      return RecheckResult{.Success = false,
                           .NewReason = std::string(kSkipReasonZentriAbandoned),
                           .Message = "The Zentri channel claim is still abandoned. Contact " +
                                      supportContact_ + " to resolve."};
    }
  }

  auto feed = getYoutubeChannel(youtubeID);
  if (!feed) {
    // Stricter than the import, which falls back to another title: here a temporary failure ends
    // the re-check and leaves the skipped row untouched.
    if (!base::is(feed.error(), youtube::ErrChannelNotFound)) {
      return base::fail(base::wrap(feed.error(), "failed to check YouTube channel"));
    }
    confirmReason(kSkipReasonYoutubeDeleted);
    return RecheckResult{.Success = false,
                         .NewReason = std::string(kSkipReasonYoutubeDeleted),
                         .Message = "The YouTube channel is still not found."};
  }

  // The channels table takes no empty title.
  std::string title = firstNonEmpty({feed->Title, skipped.ChannelName, youtubeID});
  auto added = importer.addChannel(title, youtubeID, token, skipped.ClaimID, false);
  // The channel may have been added since the look-up above, so a duplicate YouTube id is as good
  // as a fresh insert.
  if (!added && !AccountImporter::alreadyExists(added.error())) {
    return base::fail(base::wrap(added.error(), "failed to add channel"));
  }
  if (!skipped.ClaimID.empty()) {
    (void)withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
      // Looked up again by YouTube id because `added` holds no channel when the insert met an
      // existing row.
      auto channel = q.GetChannelByYoutubeID(ctx, youtubeID);
      if (!channel) return base::fail(channel.error());
      return q.SetChannelConfigured(ctx, channel->ID);
    });
  }
  // Deleted only once the channel is known to be in the library; a failed insert has returned by
  // now and kept the row.
  deleteRow();
  wakeChannelPoll();
  return RecheckResult{.Success = true,
                       .NewReason = "",
                       .Message = fmt::format("Channel {:?} has been added successfully!", title)};
}

// Returns the fetcher's error unwrapped, because callers test it for ErrChannelNotFound to tell a
// deleted channel from a failed request.
base::Result<youtube::Channel> Library::getYoutubeChannel(std::string_view youtubeID) {
  youtube::Fetcher fetcher({.webHost = youtubeWebHost_, .clock = clock_});
  // The time limit covers this one fetch, and stopping the library ends it early.
  base::CancelableContext call = base::withTimeout(stop_.ctx, timeouts_.YoutubeAPI);
  auto channel = fetcher.Fetch(call.ctx, stripYoutubeChannelPagePrefix(youtubeID));
  call.cancel();
  return channel;
}

// An empty optional means the account does not list the channel; an error means the list itself
// could not be had.
base::Result<std::optional<iaping::ZentrisyncChannel>> Library::getIAPIChannel(const std::string& youtubeID,
                                                                               const std::string& token) {
  auto listed = AccountImporter(*this).registeredChannels(token);
  if (!listed) return base::fail(listed.error());
  std::optional<iaping::ZentrisyncChannel> found;
  // Placed after the remote call, so a failed call is reported even for an empty id, and an empty
  // id cannot match a listed channel without one.
  if (youtubeID.empty()) return found;
  for (const iaping::ZentrisyncChannel& channel : *listed) {
    // The loop does not stop at a match, so if an id is listed twice the last entry wins.
    if (channel.ChannelID == youtubeID) found = channel;
  }
  return found;
}

}  // namespace library
