// Parameter records of the sync API operations.
//
// Each record validates itself and writes its own form fields by fixed key
// names; a field that is "omitted when empty" is written only when it holds
// a value. Validation looks at trimmed or lower-cased copies, while the
// fields are sent as they were given.
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <string>

#include "base/error.h"

namespace iaping {

// One request's own form parameters, key to value in text form.
using Params = std::map<std::string, std::string>;

template <typename P>
concept APIParams = requires(const P& p) {
  { p.Validate() } -> std::same_as<base::Status>;
  { p.ToParams() } -> std::same_as<Params>;
};

struct SyncedVideosParams {
  std::string ChannelYoutubeID{};
  int64_t Limit = 0;

  [[nodiscard]] base::Status Validate() const;
  Params ToParams() const;
};

struct InsertSyncedVideoParams {
  std::string ChannelYoutubeID{};
  std::string VideoID{};
  std::string ClaimID{};

  [[nodiscard]] base::Status Validate() const;
  Params ToParams() const;
};

struct RemoveSyncedVideoParams {
  std::string ChannelYoutubeID{};
  std::string VideoID{};

  [[nodiscard]] base::Status Validate() const;
  Params ToParams() const;
};

// Sent trimmed; the claim id only when trimming leaves something.
struct ManualUploadsParams {
  std::string ChannelYoutubeID{};
  std::string ChannelClaimID{};

  [[nodiscard]] base::Status Validate() const;
  Params ToParams() const;
};

struct StartYouTubeAuthParams {
  std::string Type{};  // "sync" or "verify"
  std::string Email{};
  std::string DesiredCorvelChannelName{};
  std::string ChannelLanguage{};
  bool ImmediateSync = false;
  std::string ReturnURL{};

  [[nodiscard]] base::Status Validate() const;
  Params ToParams() const;
};

}  // namespace iaping
