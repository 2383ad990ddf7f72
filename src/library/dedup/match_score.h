// How much a YouTube video looks like a claim already on the platform: a
// weighted sum of title, duration, description and release-time
// similarities, each between 0 and 1. A score of 0.6 or more counts as a
// duplicate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "library/db/queries/models.h"
#include "library/intake/incoming_video.h"

namespace library {

inline constexpr double kDuplicateThreshold = 0.6;
inline constexpr size_t kDescriptionWordsCompared = 200;

// Lower case; every character that is neither a letter, a number nor one
// of tab, line feed, form feed, carriage return and space deleted; words
// joined by single spaces.
std::string normalizeText(std::string_view text);

// Jaccard similarity of the distinct normalised words; 0 when either side
// has none.
double tokenJaccardSimilarity(std::string_view a, std::string_view b);

// 1 for equal durations, falling to 0 at 10 s apart; 0 when either is unknown.
double durationSimilarity(int64_t a, int64_t b);

// 1 at the same instant, falling to 0 at 30 days apart; 0 when either is unknown.
double releaseTimeSimilarity(base::TimePoint publishedAt, int64_t releaseTimeSeconds);

// The first `n` words (split at any Unicode white space) joined by single
// spaces; the text unchanged when it has no more than `n` words.
std::string truncateWords(std::string_view text, size_t n);

double calculateMatchScore(const IncomingVideo& video, const queries::ZentriClaim& claim);

struct BestMatch {
  std::optional<queries::ZentriClaim> claim;  // none when every score is 0
  double score = 0;
};

// The first claim, in list order, with the highest score above 0.
BestMatch findBestMatch(const IncomingVideo& video, const std::vector<queries::ZentriClaim>& claims);

}  // namespace library
