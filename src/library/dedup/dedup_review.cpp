// The duplicate review of a channel: its held videos beside the claims
// they resemble, and the user's decision for the whole channel at once.
#include "library/dedup/dedup_review.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "library/dedup/match_score.h"
#include "library/dedup/stored_candidate.h"
#include "library/dedup/unicode_text.h"
#include "library/engine/library.h"
#include "library/slots/skip_kind.h"

namespace library {

namespace {

// Seconds since 1970 as a point in time; the zero time for none, and for
// a value the clock cannot hold.
base::TimePoint releaseInstant(int64_t seconds) {
  constexpr int64_t kLatest =
      std::chrono::duration_cast<std::chrono::seconds>(base::TimePoint::max().time_since_epoch()).count();
  // The bound is checked before the conversion, because scaling a huge number of seconds to the
  // clock's finer unit could overflow. On a nanosecond clock with 64 bits the limit is 9223372036
  // seconds.
  if (seconds <= 0 || seconds >= kLatest) return base::kZeroTime;
  return base::TimePoint(std::chrono::seconds(seconds));
}

ChannelDedupReviewMatch reviewMatch(const queries::Video& video,
                                    const std::vector<queries::ZentriClaim>& claims) {
  // No threshold here: a confirmed duplicate shows its best claim whatever
  // the score.
  IncomingVideo candidate = incomingVideoFromStoredRow(video).video;
  BestMatch best = findBestMatch(candidate, claims);
  ChannelDedupReviewMatch match;
  match.VideoID = video.ID;
  match.YoutubeID = video.YoutubeID;
  match.YoutubeTitle = candidate.Title;
  match.YoutubeDescription = candidate.Description;
  match.YoutubeDuration = candidate.Duration;
  match.YoutubePublishedAt = candidate.PublishedAt;
  match.YoutubeThumbnailURL = youtubeThumbnailURL(video.YoutubeID);
  // When there is no best claim, the claim fields keep their defaults: empty strings, the zero
  // time and 0 percent.
  if (best.claim) {
    const queries::ZentriClaim& claim = *best.claim;
    match.ZentriClaimID = claim.ClaimID;
    match.ZentriPermanentURL = claim.PermanentUrl;
    match.ZentriTitle = trimUnicodeSpace(claim.Title);
    match.ZentriDescription = trimUnicodeSpace(claim.Description);
    match.ZentriDuration = claim.Duration;
    match.ZentriReleaseAt = releaseInstant(claim.ReleaseTime);
    match.ZentriThumbnailURL = trimUnicodeSpace(claim.ThumbnailUrl);
    match.MatchScorePercent = reviewScorePercent(best.score);
  }
  return match;
}

}  // namespace

base::Result<int64_t> Library::pendingDuplicateReviewCount(int64_t channelID) {
  return withDBValue(*this, [&](const base::Context& ctx, const queries::Queries& q) {
    return q.CountPendingDedupReviewByChannelID(ctx, channelID);
  });
}

// ResolveChannelDedupReview runs this same query again inside its own transaction, so the list
// shown and the videos decided are selected by one rule even if rows change in between.
base::Result<std::vector<queries::Video>> Library::reviewableDuplicateVideos(int64_t channelID) {
  return withDBValue(*this, [&](const base::Context& ctx, const queries::Queries& q) {
    return q.GetDedupReviewVideosByChannelID(ctx, channelID);
  });
}

// Claims are loaded once and shared by all the videos, so the work grows with the number of videos
// times the number of claims considered for each.
base::Result<std::vector<ChannelDedupReviewMatch>> Library::GetChannelDedupReview(int64_t channelID) {
  auto claims = withDBValue(*this, [&](const base::Context& ctx, const queries::Queries& q) {
    return q.GetZentriClaimsByChannelID(ctx, channelID);
  });
  if (!claims) return base::fail(claims.error());
  auto videos = reviewableDuplicateVideos(channelID);
  if (!videos) return base::fail(videos.error());

  std::vector<ChannelDedupReviewMatch> matches;
  matches.reserve(videos->size());
  for (const queries::Video& video : *videos) matches.push_back(reviewMatch(video, *claims));
  // Best matches come first, and equal percentages go by the smaller video id. The rounded
  // percentage is compared, so scores of 0.899 and 0.901 both count as 90 and the id decides.
  // Videos 7 and 3 at 90 and video 5 at 60 come out as 3, 7, 5.
  std::stable_sort(matches.begin(), matches.end(),
                   [](const ChannelDedupReviewMatch& a, const ChannelDedupReviewMatch& b) {
                     if (a.MatchScorePercent != b.MatchScorePercent)
                       return a.MatchScorePercent > b.MatchScorePercent;
                     return a.VideoID < b.VideoID;
                   });
  return matches;
}

// Videos named in releaseVideoIDs are released and the channel's other reviewable videos are
// confirmed as duplicates, so an empty list confirms them all. Unlike the decision on a single
// video, this path makes no call to the sync API.
base::Result<ChannelDedupReviewResolveResult> Library::ResolveChannelDedupReview(
    int64_t channelID, const std::vector<int64_t>& releaseVideoIDs) {
  std::unordered_set<int64_t> release;
  for (int64_t id : releaseVideoIDs) {
    if (id > 0) release.insert(id);
  }
  ChannelDedupReviewResolveResult result;
  std::vector<int64_t> released;
  // The videos are read in the transaction that decides them, so a video
  // requeued meanwhile is not confirmed over its new state.
  auto resolved = withTx([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto videos = q.GetDedupReviewVideosByChannelID(ctx, channelID);
    if (!videos) return base::fail(videos.error());
    // With nothing to decide, the counts stay 0 and the channel's review flag is left as it was.
    if (videos->empty()) return base::ok();
    result.PendingCount = static_cast<int64_t>(videos->size());
    for (const queries::Video& video : *videos) {
      if (release.contains(video.ID)) {
        if (auto marked = q.SetVideoDedupOverride(ctx, video.ID); !marked) return marked;
        // Only ids found among the channel's reviewable videos get here, so an unknown id or one
        // from another channel in the request has no effect.
        released.push_back(video.ID);
        continue;
      }
      auto confirmed = q.SetVideoSkipped(
          ctx, {std::string(kSkipDuplicate), std::nullopt, confirmedDuplicateReason(video), video.ID});
      if (!confirmed) return confirmed;
    }
    // Each video read above now has a decision, so the flag is cleared in the same transaction,
    // and a failure earlier in the loop returns before reaching it.
    return q.ClearChannelDedupReviewRequired(ctx, channelID);
  });
  if (!resolved) return base::fail(resolved.error());
  // Requeueing waits until the transaction has succeeded, so the overrides are stored before the
  // videos go back for processing.
  if (!released.empty()) {
    if (auto requeued = requeueSkippedVideoIDs(stop_.ctx, released); !requeued) {
      return base::fail(requeued.error());
    }
  }
  // The counts come from the videos actually found, not from the length of the request. With 5
  // reviewable videos and a request for 2, 9 and -1 where only 2 is among them, 1 is rejected and
  // 4 are accepted.
  result.RejectedCount = static_cast<int64_t>(released.size());
  result.AcceptedCount = result.PendingCount - result.RejectedCount;
  return result;
}

// Called after a decision on a single video, to end the channel's review once the last pending one
// is settled. The flag, the count and the clearing share one transaction, so the flag is cleared
// on the count read there.
base::Status Library::finalizeChannelDedupReviewIfResolved(int64_t channelID) {
  return withTx([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto channel = q.GetChannelByID(ctx, channelID);
    if (!channel) return base::fail(channel.error());
    // A channel with no open review needs neither the count nor a write.
    if (channel->DedupReviewRequired == 0) return base::ok();
    auto pending = q.CountPendingDedupReviewByChannelID(ctx, channelID);
    if (!pending) return base::fail(pending.error());
    if (*pending > 0) return base::ok();
    return q.ClearChannelDedupReviewRequired(ctx, channelID);
  });
}

}  // namespace library
