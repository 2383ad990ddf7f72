// The user's decision on one held video, and telling the sync API about
// it. The local decision is committed first; the sync API is called after
// it and outside the transaction, and its failure never undoes it.
#include <fmt/format.h>

#include "base/strings.h"
#include "library/db/video_status.h"
#include "library/dedup/dedup_review.h"
#include "library/dedup/unicode_text.h"
#include "library/engine/library.h"
#include "library/intake/iapi_service.h"
#include "library/slots/skip_kind.h"

namespace library {

namespace {

std::string joinMessages(const std::string& local, const std::string& remote) {
  if (remote.empty()) return local;
  if (local.empty()) return remote;
  return local + " " + remote;
}

}  // namespace

// Runs in a fixed order: store the decision in a transaction, requeue the video if it is released,
// tell the sync API, then close the channel's review if nothing is pending. The returned text is
// for the user, and an empty one means there is nothing to report.
base::Result<std::string> Library::ResolveDedupReviewVideoDecision(int64_t videoID, bool forceSync,
                                                                   std::string claimID) {
  // An id of only whitespace becomes empty here and so triggers the lookup below.
  claimID = std::string(trimUnicodeSpace(claimID));
  int64_t channelID = 0;
  std::string youtubeID;
  bool wasConfirmed = false;
  std::optional<base::Error> lookupFailure;
  auto decided = withTx([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto video = q.GetVideoByID(ctx, videoID);
    if (!video) return base::fail(video.error());
    if (video->StatusID != db::kStatusRejected) return base::fail(ErrVideoNotReviewable);
    // An already confirmed duplicate is accepted too, so a confirmation can be repeated or turned
    // into a release.
    if (video->SkipKind != kSkipDuplicatePendingReview && video->SkipKind != kSkipDuplicate) {
      return base::fail(ErrNotDedupReviewCandidate);
    }
    channelID = video->ChannelID;
    youtubeID = video->YoutubeID;
    // This must be read from the row before SetVideoSkipped runs. It records the earlier state,
    // which later decides whether a release has a registration to remove.
    wasConfirmed = video->SkipKind == kSkipDuplicate;
    if (forceSync) return q.SetVideoDedupOverride(ctx, videoID);
    if (claimID.empty()) {
      // Without a claim the decision still holds locally; the message says
      // that the platform was not told.
      if (auto found = resolveDedupClaimIDForVideo(ctx, q, *video)) {
        claimID = std::move(*found);
      } else {
        // The error is kept aside instead of returned, because returning it would fail the
        // transaction and lose the user's decision.
        lookupFailure = found.error();
      }
    }
    return q.SetVideoSkipped(
        ctx, {std::string(kSkipDuplicate), std::nullopt, confirmedDuplicateReason(*video), videoID});
  });
  if (lookupFailure) {
    log_.warn("dedup iapi: failed to resolve claim id for duplicate registration",
              {{"video_id", youtubeID}, {"err", *lookupFailure}});
  }
  if (!decided) return base::fail(decided.error());
  if (forceSync) {
    if (auto requeued = RequeueVideo(videoID); !requeued) return base::fail(requeued.error());
  }

  // If the channel also lacks an access token, syncDedupDecisionToIAPI adds its own sentence and
  // joinMessages puts a space between the two.
  std::string local = !forceSync && claimID.empty() ? std::string(kNoClaimIDForRegistration) : "";
  std::string remote = syncDedupDecisionToIAPI(channelID, youtubeID, claimID, forceSync, wasConfirmed);
  std::string message = joinMessages(local, remote);
  // This has to follow the stored decision, because it counts the videos still pending and would
  // otherwise include this one.
  if (auto finalized = finalizeChannelDedupReviewIfResolved(channelID); !finalized) {
    return base::fail(finalized.error());
  }
  return message;
}

// Failures come back as text for the user and not as an error, so they cannot fail the decision.
// The texts all speak of a video marked as duplicate, so with forceSync set each failure is only
// logged or passed over and the result is empty.
std::string Library::syncDedupDecisionToIAPI(int64_t channelID, const std::string& youtubeID,
                                             const std::string& claimID, bool forceSync, bool wasConfirmed) {
  if (!iapi_) return {};
  base::log::Logger log = log_.with({{"video_id", youtubeID}});
  auto channel = getChannelByID(channelID);
  if (!channel) {
    log.warn("dedup iapi: failed to fetch channel", {{"channel_id", channelID}, {"err", channel.error()}});
    return forceSync ? "" : std::string(kChannelLookupFailedForRegistration);
  }
  if (channel->AccessToken.empty()) return forceSync ? "" : std::string(kMissingTokenForRegistration);

  if (!forceSync) {
    // The caller has already put the missing claim into its local message, so nothing is added
    // here.
    if (claimID.empty()) return {};
    // The time limit is derived from the engine's stop context, so stopping the engine also ends
    // the call.
    base::CancelableContext call = base::withTimeout(stop_.ctx, timeouts_.IAPI);
    auto inserted =
        iapi_->InsertSyncedVideo(call.ctx, channel->AccessToken, channel->YoutubeID, youtubeID, claimID);
    call.cancel();
    if (inserted) {
      log.info("dedup iapi: insert_synced_video succeeded", {{"claim_id", claimID}});
      return {};
    }
    // A video registered before is already in the wanted state, so a repeated confirmation counts
    // as success. Lowering the case first lets "Already Exists" match as well.
    if (base::toLowerAscii(inserted.error().text()).contains("already exists")) {
      log.info("dedup iapi: synced video already registered");
      return {};
    }
    log.warn("dedup iapi: insert_synced_video failed", {{"err", inserted.error()}});
    return std::string(kRegistrationFailedPrefix) + inserted.error().text();
  }

  // Only a video confirmed earlier was registered.
  if (!wasConfirmed) return {};
  base::CancelableContext call = base::withTimeout(stop_.ctx, timeouts_.IAPI);
  auto removed = iapi_->RemoveSyncedVideo(call.ctx, channel->AccessToken, channel->YoutubeID, youtubeID);
  call.cancel();
  // A removal that finds nothing to remove reaches the same end state, so it is logged as
  // information. Other failures give a warning, and the release stands.
  if (removed) {
    log.info("dedup iapi: remove_synced_video succeeded");
  } else if (isMissingSyncedVideoIAPIError(removed.error())) {
    log.info("dedup iapi: synced video already absent");
  } else {
    log.warn("dedup iapi: remove_synced_video failed", {{"err", removed.error()}});
  }
  return {};
}

}  // namespace library
