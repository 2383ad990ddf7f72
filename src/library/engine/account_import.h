// What the account import gives the desktop core besides the channels it
// creates: the registered channels it could not use (skipped channels),
// and the outcome of checking one of them again.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.h"
#include "library/db/queries/models.h"

namespace library {

// The sync API registers no channel for the token.
inline const base::Error ErrNoChannelsFound{"no channels found"};

// Why a registered channel was not created.
inline constexpr std::string_view kSkipReasonZentriAbandoned = "zentri_abandoned";
inline constexpr std::string_view kSkipReasonYoutubeDeleted = "youtube_deleted";

// Named to the user when a channel's platform claim stays abandoned.
inline constexpr std::string_view kDefaultSupportContact = "support@zentri.tv";

struct SkippedChannelInfo {
  int64_t ID = 0;
  std::string YoutubeID;
  std::string ChannelName;  // as stored when it was skipped
  std::string ClaimID;      // may be empty
  // The account's sync token, whole: the core replaces it by the account's
  // name before anything reaches the page. Never log it.
  std::string AccessToken;
  std::string SkipReason;
  std::string CreatedAt;    // RFC 3339
  std::string LastChecked;  // RFC 3339; empty before the first re-check

  friend bool operator==(const SkippedChannelInfo&, const SkippedChannelInfo&) = default;
};

SkippedChannelInfo skippedChannelInfoFrom(const queries::SkippedChannel& row);
void to_json(nlohmann::json& out, const SkippedChannelInfo& info);

struct RecheckResult {
  bool Success = false;   // the channel is now an active local channel
  std::string NewReason;  // the skip reason that still applies; empty on success
  std::string Message;    // a sentence for the user

  friend bool operator==(const RecheckResult&, const RecheckResult&) = default;
};

void to_json(nlohmann::json& out, const RecheckResult& result);

// The channel-page address prefix that a YouTube channel id may come with.
inline constexpr std::string_view kYoutubeChannelPagePrefix = "https://www.youtube.com/channel/";

// The id without that prefix.
std::string_view stripYoutubeChannelPagePrefix(std::string_view youtubeID);

// A title for a channel whose own title another channel already has.
std::string uniqueChannelTitle(std::string_view title, std::string_view youtubeID);

}  // namespace library
