// Turning a channel's de-duplication on and off: its platform claims
// fetched and stored, and the local videos that look like one of them held
// for the user's review.
#include <fmt/format.h>

#include "library/db/video_status.h"
#include "library/dedup/claim_selection.h"
#include "library/dedup/stored_candidate.h"
#include "library/engine/library.h"
#include "library/intake/deduplication_filter.h"
#include "library/intake/iapi_service.h"
#include "library/slots/skip_kind.h"

namespace library {

namespace {

// The statuses whose videos are still to be synced and not being worked
// on; working, uploaded and skipped videos are left alone.
const std::vector<int64_t> kScannedStatuses = {db::kStatusQueued,         db::kStatusMetadataRetrieved,
                                               db::kStatusMetadataFailed, db::kStatusDownloadFailed,
                                               db::kStatusDownloaded,     db::kStatusUploadFailed};

// One video to hold, with its verdict as the reason.
struct skipUpdate {
  int64_t id = 0;
  std::string reason;
};

// The same rows are inserted into the database and handed to the first local scan, so a field left
// out here is missing from both.
queries::ZentriClaim storedForm(int64_t channelID, const ZentriClaim& claim) {
  queries::ZentriClaim row;
  row.ChannelID = channelID;
  row.ClaimID = claim.ClaimID;
  row.Title = claim.Title;
  row.Description = claim.Description;
  row.Duration = claim.Duration;
  row.ReleaseTime = claim.ReleaseTime;
  row.PermanentUrl = claim.PermanentURL;
  row.ThumbnailUrl = claim.ThumbnailURL;
  return row;
}

// The manual uploads' claims of `claims`, with those the channel listing
// missed looked up by id.
std::vector<ZentriClaim> manualUploadClaims(const base::Context& ctx, const ZentriClient& client,
                                            std::vector<ZentriClaim> claims,
                                            const iaping::ManualUploadsResponse& uploads,
                                            const base::log::Logger& log) {
  std::vector<ZentriClaim> kept = filterClaimsByManualUploads(claims, uploads.ManualUploads);
  log.info("filtered claims to manual uploads",
           {{"total_claims", kept.size()}, {"manual_upload_count", uploads.ManualUploadCount}});
  // Compared with the filtered claims, so only uploads that found no claim in the channel listing
  // cost a second request.
  std::vector<std::string> missing = findMissingManualUploadClaimIDs(kept, uploads.ManualUploads);
  if (missing.empty()) return kept;
  // This lookup is best effort: on an error or an empty answer the claims already matched are
  // still returned, and the caller only sees a shorter list.
  ClaimFetch extra = client.FetchClaimsByIDs(ctx, missing);
  if (extra.error) {
    log.warn("failed to fetch missing manual upload claims", {{"missing", missing}, {"err", *extra.error}});
  } else if (!extra.claims.empty()) {
    log.info("fetched missing manual upload claims",
             {{"missing_requested", missing.size()}, {"found", extra.claims.size()}});
    kept.insert(kept.end(), extra.claims.begin(), extra.claims.end());
  } else {
    log.warn("no missing manual upload claims were returned", {{"missing_requested", missing.size()}});
  }
  return kept;
}

}  // namespace

// Fetches everything over the network first, then replaces the stored claims and sets the flag in
// one transaction, and only then scans local videos. A failure before the transaction leaves the
// channel as it was; a failure after it is reported or logged with de-duplication already on.
base::Result<ChannelDedupRunResult> Library::EnableChannelDedup(int64_t channelID) {
  base::log::Logger log = log_.with({{"channel_id", channelID}});
  auto channel = getChannelByID(channelID);
  if (!channel) return base::fail(channel.error());
  if (channel->ClaimID.empty()) return base::fail(ErrChannelHasNoClaimID);
  log = log.with({{"claim_id", channel->ClaimID}});

  log.info("fetching zentri claims for dedup");
  ClaimFetch fetched = zentriClient_->FetchChannelClaims(stop_.ctx, channel->ClaimID);
  if (fetched.error) {
    log.warn("failed to fetch channel claims", {{"err", *fetched.error}});
    return base::fail(*fetched.error);
  }
  std::vector<ZentriClaim> claims = std::move(fetched.claims);
  // Narrowing to manual uploads needs both the service and the channel's access token. Without
  // either, or when the call fails, the whole channel listing is used, so more claims can match
  // local videos.
  if (iapi_ && !channel->AccessToken.empty()) {
    base::CancelableContext call = base::withTimeout(stop_.ctx, timeouts_.IAPI);
    auto uploads = iapi_->ManualUploads(call.ctx, channel->AccessToken, channel->YoutubeID, channel->ClaimID);
    call.cancel();
    if (!uploads) {
      log.warn("failed to fetch manual uploads, using all claims as fallback", {{"err", uploads.error()}});
    } else {
      // Runs under the library's own context, since the one for the upload listing has just been
      // cancelled and would end this lookup at once.
      claims = manualUploadClaims(stop_.ctx, *zentriClient_, std::move(claims), *uploads, log);
    }
  }
  // Claims looked up by id were appended to the listing's, so the combined list is reduced to one
  // entry per id before it is stored and counted.
  claims = dedupeClaimsByID(claims);

  std::vector<queries::ZentriClaim> stored;
  stored.reserve(claims.size());
  for (const ZentriClaim& claim : claims) stored.push_back(storedForm(channelID, claim));
  // Delete, inserts and flag share one transaction, so readers never see the flag set with a
  // half-filled claim list. Deleting first also makes a repeated run replace the old claims
  // instead of adding to them.
  auto saved = withTx([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    if (auto cleared = q.DeleteZentriClaimsByChannelID(ctx, channelID); !cleared) return cleared;
    for (const queries::ZentriClaim& c : stored) {
      auto inserted = q.InsertZentriClaim(ctx, {channelID, c.ClaimID, c.Title, c.Description, c.Duration,
                                                c.ReleaseTime, c.PermanentUrl, c.ThumbnailUrl});
      if (!inserted) return inserted;
    }
    return q.SetChannelDedupEnabled(ctx, channelID);
  });
  if (!saved) return base::fail(saved.error());
  // Comes after the save: dropped earlier, a pipeline could be rebuilt from the old claims and
  // flag and then stay in use.
  invalidateChannelPipeline(channel->YoutubeID);

  ChannelDedupRunResult result;
  result.ClaimsIndexed = static_cast<int64_t>(stored.size());
  // The claims just fetched, not a re-read: a claim another channel had
  // stored first keeps that row but still counts for this first scan.
  if (auto scan = scanAndSkipLocalDuplicates(channelID, stored); !scan) {
    // The claims and the flag are already committed, so a failed scan does not fail the call; the
    // result just keeps its initial scan counts.
    log.warn("local dedup audit failed; dedup remains enabled", {{"err", scan.error()}});
  } else {
    result.VideosScanned = scan->scanned;
    result.DuplicatesSkipped = scan->held;
  }

  // Counted afresh rather than taken from the scan, which knows only the videos it held itself.
  // Videos still waiting from an earlier run require a review even when this scan held none or
  // failed.
  auto pending = pendingDuplicateReviewCount(channelID);
  if (!pending) return base::fail(pending.error());
  if (*pending <= 0) {
    // The flag only steers the page; a stale one is cleared on the next run.
    (void)withDB([&](const base::Context& ctx, const queries::Queries& q) {
      return q.ClearChannelDedupReviewRequired(ctx, channelID);
    });
  } else {
    result.ReviewRequired = true;
    auto flagged = withDB([&](const base::Context& ctx, const queries::Queries& q) {
      return q.SetChannelDedupReviewRequired(ctx, {.DedupAutoPaused = 0, .ID = channelID});
    });
    // Unlike a failed clear, a failed set is returned, because the page would otherwise not lead
    // the user to the videos waiting for review. The claims and holds stored above remain.
    if (!flagged) return base::fail(flagged.error());
  }

  // A disabled channel keeps its new claims but is not polled on their account.
  if (!channel->Disabled) wakeChannelPoll();
  log.info("dedup enabled", {{"claims_indexed", result.ClaimsIndexed},
                             {"videos_scanned", result.VideosScanned},
                             {"duplicates_skipped", result.DuplicatesSkipped},
                             {"review_required", result.ReviewRequired}});
  return result;
}

// Works in two passes: it first matches the videos and collects the holds, then writes them all in
// one transaction. An error while matching therefore leaves every video untouched.
base::Result<LocalDuplicateScan> Library::scanAndSkipLocalDuplicates(
    int64_t channelID, const std::vector<queries::ZentriClaim>& claims) {
  LocalDuplicateScan scan;
  if (claims.empty()) return scan;
  auto videos = withDBValue(*this, [&](const base::Context& ctx, const queries::Queries& q) {
    // The query selects by status across all channels, so the loop has to drop the videos of other
    // channels itself.
    return q.GetVideosByStatusesAsc(ctx, kScannedStatuses);
  });
  if (!videos) return base::fail(videos.error());

  DeduplicationFilter filter(claims);
  std::vector<skipUpdate> holds;
  for (const queries::Video& video : *videos) {
    // A video with a non-zero override is exempt, so a repeated run does not hold it again.
    if (video.ChannelID != channelID || video.DedupOverride != 0) continue;
    StoredCandidate candidate = incomingVideoFromStoredRow(video);
    if (!candidate.usable) continue;
    // Counts only videos that reach the filter. Of ten rows with four from other channels, one
    // overridden and one unusable, four are scanned.
    ++scan.scanned;
    auto verdict = filter.Match(candidate.video);
    if (!verdict) return base::fail(verdict.error());
    // Any verdict other than kProceed is a match, and its text becomes the reason stored with the
    // video.
    if (*verdict != kProceed) holds.push_back({video.ID, std::move(*verdict)});
  }
  if (holds.empty()) return scan;

  // One failed update fails the whole batch, and the wrapped error names the video it stopped at.
  auto held = withTx([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    for (const skipUpdate& hold : holds) {
      auto skipped = q.SetVideoSkipped(
          ctx, {std::string(kSkipDuplicatePendingReview), std::nullopt, hold.reason, hold.id});
      if (!skipped) {
        return base::fail(
            base::wrap(skipped.error(), fmt::format("set duplicate skip for video {}", hold.id)));
      }
    }
    return base::ok();
  });
  if (!held) return base::fail(held.error());
  // Set only after the transaction succeeded, so the count never includes holds that were not
  // stored.
  scan.held = static_cast<int64_t>(holds.size());
  return scan;
}

// Changes only the channel's flag here; stored claims and videos already held are not touched by
// this method.
base::Status Library::DisableChannelDedup(int64_t channelID) {
  std::string youtubeID;
  auto disabled = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto channel = q.GetChannelByID(ctx, channelID);
    if (!channel) return base::fail(channel.error());
    // Copied out of the callback because the pipeline is dropped by this id after the database
    // work is done.
    youtubeID = channel->YoutubeID;
    return q.SetChannelDedupDisabled(ctx, channelID);
  });
  if (!disabled) return disabled;
  invalidateChannelPipeline(youtubeID);
  return base::ok();
}

// Reads the flag and the claim count in one callback. The count is independent of the flag, so a
// channel with de-duplication off can still report claims.
base::Result<ChannelDedupStatus> Library::GetChannelDedupInfo(int64_t channelID) {
  ChannelDedupStatus status;
  auto read = withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto channel = q.GetChannelByID(ctx, channelID);
    if (!channel) return base::fail(channel.error());
    auto count = q.CountZentriClaimsByChannelID(ctx, channelID);
    if (!count) return base::fail(count.error());
    status.Enabled = channel->DedupEnabled != 0;
    status.ClaimCount = *count;
    return base::ok();
  });
  if (!read) return base::fail(read.error());
  return status;
}

// Through the engine's drop, so that a build under way for the channel is
// not kept with the old de-duplication state either.
void Library::invalidateChannelPipeline(const std::string& channelYoutubeID) {
  dropPipeline(channelYoutubeID);
}

}  // namespace library
