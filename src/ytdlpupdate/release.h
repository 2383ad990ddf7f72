// A release as the release feed describes it. Members the records do not
// name are ignored; a missing or null member leaves its field empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_members.h"

namespace ytdlpupdate {

struct Asset {
  std::string Name{};
  std::string BrowserDownloadURL{};
  int64_t Size = 0;
};

struct Release {
  std::string TagName{};
  std::string Name{};
  std::string PublishedAt{};
  std::vector<Asset> Assets{};
};

void from_json(const base::Json& json, Asset& asset);
void from_json(const base::Json& json, Release& release);

[[nodiscard]] base::Result<Release> decodeRelease(std::string_view json);

}  // namespace ytdlpupdate
