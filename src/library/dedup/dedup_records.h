// What the engine's de-duplication and duplicate-review operations answer.
// The desktop core copies them into records of its own for the page.
#pragma once

#include <cstdint>
#include <string>

#include "base/clock.h"
#include "base/error.h"
#include "base/time_text.h"

namespace library {

inline const base::Error ErrChannelHasNoClaimID{"channel has no Zentri claim ID"};
// A review decision on a video that is no longer held (requeued meanwhile,
// or never held).
inline const base::Error ErrVideoNotReviewable{"video is not in reviewable skipped state"};
inline const base::Error ErrNotDedupReviewCandidate{"video is not a dedup review candidate"};

// Turning de-duplication on.
struct ChannelDedupRunResult {
  int64_t ClaimsIndexed = 0;      // claims stored
  int64_t VideosScanned = 0;      // local videos compared
  int64_t DuplicatesSkipped = 0;  // videos held for review
  bool ReviewRequired = false;    // videos of the channel await review
};

struct ChannelDedupStatus {
  bool Enabled = false;
  int64_t ClaimCount = 0;  // stored claims of the channel
};

// The scan of a channel's local videos against its claims.
struct LocalDuplicateScan {
  int64_t scanned = 0;
  int64_t held = 0;
};

// One held video beside the stored claim it resembles most. The claim
// fields are empty when no claim scores above 0.
struct ChannelDedupReviewMatch {
  int64_t VideoID = 0;
  std::string YoutubeID;
  std::string YoutubeTitle;
  std::string YoutubeDescription;
  int64_t YoutubeDuration = 0;                           // seconds
  base::TimePoint YoutubePublishedAt = base::kZeroTime;  // zero when unknown
  std::string YoutubeThumbnailURL;
  std::string ZentriClaimID;
  std::string ZentriPermanentURL;
  std::string ZentriTitle;
  std::string ZentriDescription;
  int64_t ZentriDuration = 0;                         // seconds
  base::TimePoint ZentriReleaseAt = base::kZeroTime;  // zero when the claim has none
  std::string ZentriThumbnailURL;
  int64_t MatchScorePercent = 0;  // halves away from zero
};

// Resolving a whole channel's review.
struct ChannelDedupReviewResolveResult {
  int64_t PendingCount = 0;   // held or confirmed videos the resolution covered
  int64_t AcceptedCount = 0;  // confirmed as duplicates
  int64_t RejectedCount = 0;  // released to be synced
};

}  // namespace library
