// The plain pieces of the duplicate review: the user's messages, the
// claim a confirmed video is registered under, what the sync API's refusal
// of a removal means, and the YouTube still beside a held video.
#pragma once

#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "library/db/queries/queries.h"

namespace library {

// YouTube's still-image host; the path is fixed.
inline constexpr std::string_view kDefaultYoutubeImageBase = "https://i.ytimg.com";

inline constexpr std::string_view kDuplicateConfirmedByUser = "duplicate confirmed by user";

// Messages for the user when a confirmed duplicate could not be
// registered with the sync API.
inline constexpr std::string_view kNoClaimIDForRegistration =
    "Video marked as duplicate locally, but no Zentri match claim ID was available for server registration.";
inline constexpr std::string_view kChannelLookupFailedForRegistration =
    "Video marked as duplicate locally, but channel lookup failed for server registration.";
inline constexpr std::string_view kMissingTokenForRegistration =
    "Video marked as duplicate locally, but channel access token is missing for server registration.";
// Followed by the failure's text.
inline constexpr std::string_view kRegistrationFailedPrefix =
    "Video marked as duplicate locally, but server registration failed: ";

// The failure reason a confirmed video keeps: its own, trimmed, else
// kDuplicateConfirmedByUser.
std::string confirmedDuplicateReason(const queries::Video& video);

// The id of the best stored claim of the video's channel when it scores
// as a duplicate (0.6 or more); empty otherwise.
[[nodiscard]] base::Result<std::string> resolveDedupClaimIDForVideo(const base::Context& ctx,
                                                                    const queries::Queries& q,
                                                                    const queries::Video& video);

// True when the sync API refused a removal because the video was not
// registered in the first place.
bool isMissingSyncedVideoIAPIError(const base::Error& err);

// The medium-quality still of a YouTube video; empty for a blank id, and
// for one that is not a YouTube id, which must not shape the address.
std::string youtubeThumbnailURL(std::string_view youtubeID,
                                std::string_view imageBase = kDefaultYoutubeImageBase);

// A score as the review shows it: percent, halves away from zero.
int64_t reviewScorePercent(double score);

}  // namespace library
