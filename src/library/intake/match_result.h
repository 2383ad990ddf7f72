// A filter's verdict on a candidate video.
//
// Three verdicts are fixed words; every other verdict rejects the video and
// is the reason people read. The rejection texts are stored as the video's
// failure reason and read back by the engine (the skip kind is chosen by
// them, and start-up housekeeping parses the cut-off text), so they are
// produced here and nowhere else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace library {

using MatchResult = std::string;

// No objection; ask the next filter.
inline constexpr std::string_view kProceed = "proceed";
// Accept the video without asking any later filter.
inline constexpr std::string_view kStopProceed = "stop_proceed";
// The check could not be made; always comes with an error.
inline constexpr std::string_view kCancel = "cancel";

inline constexpr std::string_view kVerdictPresentLocally = "present in the local db";
inline constexpr std::string_view kVerdictChannelDisabled = "channel disabled";
inline constexpr std::string_view kVerdictSyncedByZentrisync = "synced by zentrisync";
inline constexpr std::string_view kVerdictSyncedRemotely = "synced remotely";
inline constexpr std::string_view kVerdictDuplicatePrefix = "duplicate of:";

// "video too short (<seconds>s)".
MatchResult videoTooShortVerdict(int64_t durationSeconds);
// "before cutoff date (<cut-off> > <published>)", both as YYYY-MM-DD in UTC.
MatchResult beforeCutoffVerdict(base::TimePoint cutoff, base::TimePoint published);
// "duplicate of: <title> (score: <score × 100, halves to even>%)".
MatchResult duplicateVerdict(std::string_view claimTitle, double score);

// A verdict that neither proceeds nor cancels.
bool isRejection(std::string_view verdict);

// The skip kind the engine stores with a rejected video: channel_disabled,
// already_synced, duplicate_pending_review, or filtered for every other
// rejection.
std::string_view skipKindForVerdict(std::string_view verdict);

}  // namespace library
