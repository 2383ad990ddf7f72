// The account's channels as the sync API lists them: YouTube channels
// registered for mirroring, and platform channels with no YouTube channel.
#pragma once

#include <cstdint>
#include <string>

#include "base/json_members.h"

namespace iaping {

struct ZentrisyncChannel {
  std::string ChannelID{};  // the YouTube channel id
  // May be empty; callers then fall back to DesiredChannelName, then the id.
  std::string ChannelName{};
  int64_t TotalVideos = 0;
  int64_t TotalSubscribers = 0;
  std::string DesiredChannelName{};  // the platform handle the creator asked for
  std::string ChannelClaimID{};      // empty while there is no platform channel
  std::string PublicKey{};
  int64_t LengthLimit = 0;
  int64_t SizeLimit = 0;
  std::string Language{};
  std::string LastUploadedVideo{};
  bool IsDeletedOnYoutube = false;
};

struct UnconnectedChannel {
  std::string ChannelClaimID{};
  std::string Name{};       // the channel handle
  std::string CreatedAt{};  // kept as the server wrote it
  std::string ThumbnailURL{};
  std::string Title{};
};

void from_json(const base::Json& json, ZentrisyncChannel& channel);
void to_json(base::Json& json, const ZentrisyncChannel& channel);
void from_json(const base::Json& json, UnconnectedChannel& channel);
void to_json(base::Json& json, const UnconnectedChannel& channel);

}  // namespace iaping
