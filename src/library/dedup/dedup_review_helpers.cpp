/*
 * Small helpers around the duplicate decision: the reason text for a confirmed duplicate, the
 * claim a stored video resembles, the meaning of a remote error, a thumbnail address and a score
 * as a percentage. The claim look-up reads the channel's claims, turns the row into a candidate
 * and hands both to findBestMatch; the others compute from their arguments alone.
 */
#include <cmath>

#include "base/strings.h"
#include "library/dedup/dedup_review.h"
#include "library/dedup/match_score.h"
#include "library/dedup/stored_candidate.h"
#include "library/dedup/unicode_text.h"
#include "youtube/ids.h"

namespace library {

std::string confirmedDuplicateReason(const queries::Video& video) {
  // A reason of nothing but white space counts as none and gives way to the default.
  std::string_view reason = trimUnicodeSpace(video.FailureReason);
  return std::string(reason.empty() ? kDuplicateConfirmedByUser : reason);
}

// An empty string means no match was found; only a failed claim query is returned as an error.
base::Result<std::string> resolveDedupClaimIDForVideo(const base::Context& ctx, const queries::Queries& q,
                                                      const queries::Video& video) {
  auto claims = q.GetZentriClaimsByChannelID(ctx, video.ChannelID);
  if (!claims) return base::fail(claims.error());
  if (claims->empty()) return std::string();
  StoredCandidate candidate = incomingVideoFromStoredRow(video);
  if (!candidate.usable) return std::string();
  BestMatch best = findBestMatch(candidate.video, *claims);
  if (!best.claim || best.score < kDuplicateThreshold) return std::string();
  return std::string(trimUnicodeSpace(best.claim->ClaimID));
}

// "video_id 7 not found" matches, while "channel not found" alone does not.
bool isMissingSyncedVideoIAPIError(const base::Error& err) {
  std::string text = base::toLowerAscii(base::trimSpace(err.text()));
  if (text.empty()) return false;
  return text.contains("synced video not found") ||
         (text.contains("not found") && text.contains("video_id")) || text.contains("does not exist");
}

std::string youtubeThumbnailURL(std::string_view youtubeID, std::string_view imageBase) {
  std::string_view id = trimUnicodeSpace(youtubeID);
  // The id is checked before it becomes part of a path; an invalid one gives an empty string.
  if (!youtube::isVideoId(id)) return {};
  return std::string(imageBase) + "/vi/" + std::string(id) + "/mqdefault.jpg";
}

int64_t reviewScorePercent(double score) { return std::llround(score * 100); }

}  // namespace library
