/*
 * Builds the rejection texts from their values and sorts finished verdicts by comparing those
 * texts. Writer and reader share the same constants, so a changed wording stays in step here, but
 * not with texts already stored.
 */
#include "library/intake/match_result.h"

#include <fmt/format.h>

#include <cstdio>

#include "base/time_text.h"

namespace library {

MatchResult videoTooShortVerdict(int64_t durationSeconds) {
  return fmt::format("video too short ({}s)", durationSeconds);
}

MatchResult beforeCutoffVerdict(base::TimePoint cutoff, base::TimePoint published) {
  return fmt::format("before cutoff date ({} > {})", base::formatDate(cutoff), base::formatDate(published));
}

MatchResult duplicateVerdict(std::string_view claimTitle, double score) {
  // C's rounding of a double: an exact half goes to the even neighbour.
  char percent[32];
  // A score of 0.125 gives 12.5 and prints "12"; 0.375 gives 37.5 and prints "38".
  std::snprintf(percent, sizeof percent, "%.0f", score * 100);
  return fmt::format("{} {} (score: {}%)", kVerdictDuplicatePrefix, claimTitle, percent);
}

bool isRejection(std::string_view verdict) {
  return verdict != kProceed && verdict != kStopProceed && verdict != kCancel;
}

std::string_view skipKindForVerdict(std::string_view verdict) {
  if (verdict == kVerdictChannelDisabled) return "channel_disabled";
  if (verdict == kVerdictSyncedByZentrisync || verdict == kVerdictSyncedRemotely ||
      verdict == kVerdictPresentLocally) {
    return "already_synced";
  }
  // Title and score follow the prefix, so only the beginning can be compared.
  if (verdict.starts_with(kVerdictDuplicatePrefix)) return "duplicate_pending_review";
  // "proceed", "stop_proceed" and "cancel" would end here too, so call this only for a verdict
  // that isRejection accepts.
  return "filtered";
}

}  // namespace library
