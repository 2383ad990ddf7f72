// One video in the sync API's registry of a YouTube channel's synced videos.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json_members.h"
#include "base/time_text.h"

namespace iaping {

struct SyncedVideo {
  int64_t ID = 0;
  int64_t YoutubeDataID = 0;
  std::string VideoID{};  // the YouTube video id
  std::string Status{};   // callers tell "published" and "failed" apart
  std::optional<std::string> FailureReason{};
  base::ZonedTime CreatedAt{};
  base::ZonedTime UpdatedAt{};
  std::optional<int64_t> Size{};
  std::optional<int64_t> MetadataVersion{};
  bool Transferred = false;
  std::optional<int64_t> PublishNewID{};

  const std::string& String() const { return VideoID; }
};

void from_json(const base::Json& json, SyncedVideo& video);
void to_json(base::Json& json, const SyncedVideo& video);

}  // namespace iaping
