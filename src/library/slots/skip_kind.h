// Why a video was skipped (status 99), stored with it as its skip kind.
// Kinds with a recheck delay are looked at again when the video shows up in
// a later listing after that delay; the others stay skipped until the user
// or a change of channel settings brings them back.
#pragma once

#include <string>
#include <string_view>

namespace library {

using SkipKind = std::string;

// Classified yt-dlp failures (skip_classification.h).
inline constexpr std::string_view kSkipMembersOnly = "members_only";
inline constexpr std::string_view kSkipAgeGated = "age_gated";
inline constexpr std::string_view kSkipBotCheck = "bot_check";
inline constexpr std::string_view kSkipPrivate = "private";
inline constexpr std::string_view kSkipUnavailable = "unavailable";
inline constexpr std::string_view kSkipRemoved = "removed";
inline constexpr std::string_view kSkipLive = "live";
inline constexpr std::string_view kSkipPremiere = "premiere";
inline constexpr std::string_view kSkipNoFormat = "no_format";
inline constexpr std::string_view kSkipGeoBlocked = "geo_blocked";
inline constexpr std::string_view kSkipPlaybackDisabled = "playback_disabled";
inline constexpr std::string_view kSkipDiskFull = "disk_full";

// Written by the engine and the intake.
inline constexpr std::string_view kSkipFatal = "fatal";
inline constexpr std::string_view kSkipUser = "user";
inline constexpr std::string_view kSkipChannelDisabled = "channel_disabled";
inline constexpr std::string_view kSkipCreatorDisabled = "creator_disabled";
inline constexpr std::string_view kSkipAlreadySynced = "already_synced";
inline constexpr std::string_view kSkipFiltered = "filtered";
inline constexpr std::string_view kSkipDuplicate = "duplicate";
inline constexpr std::string_view kSkipDuplicatePendingReview = "duplicate_pending_review";

}  // namespace library
