// A release as a release feed describes it: the documents of one release
// and of a repository's list of releases. Members the records do not name
// are ignored; a missing or null member leaves its field empty; a member of
// another kind is an error that names it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_members.h"

namespace releasefeed {

struct Asset {
  int64_t ID = 0;
  std::string Name{};
  std::string BrowserDownloadURL{};
  int64_t Size = 0;
};

struct Release {
  std::string TagName{};
  std::string Name{};
  // The release notes.
  std::string Body{};
  bool Draft = false;
  bool Prerelease = false;
  std::string PublishedAt{};
  std::vector<Asset> Assets{};
};

void from_json(const base::Json& json, Asset& asset);
void from_json(const base::Json& json, Release& release);

[[nodiscard]] base::Result<Release> decodeRelease(std::string_view json);
[[nodiscard]] base::Result<std::vector<Release>> decodeReleaseList(std::string_view json);

}  // namespace releasefeed
