/*
 * Maps the feed's JSON member names onto the release records; the two decode functions parse a
 * whole document into one release or a list, and failures come back in the Result.
 */
#include "base/releasefeed/release.h"

namespace releasefeed {

void from_json(const base::Json& json, Asset& asset) {
  // A value that is not an object leaves the asset's fields untouched.
  if (!base::expectObject(json)) return;
  base::readMember(json, "id", asset.ID);
  base::readMember(json, "name", asset.Name);
  base::readMember(json, "browser_download_url", asset.BrowserDownloadURL);
  base::readMember(json, "size", asset.Size);
}

void from_json(const base::Json& json, Release& release) {
  if (!base::expectObject(json)) return;
  base::readMember(json, "tag_name", release.TagName);
  base::readMember(json, "name", release.Name);
  base::readMember(json, "body", release.Body);
  base::readMember(json, "draft", release.Draft);
  base::readMember(json, "prerelease", release.Prerelease);
  base::readMember(json, "published_at", release.PublishedAt);
  // Each element is an Asset, with its members read by the overload above.
  base::readMember(json, "assets", release.Assets);
}

base::Result<Release> decodeRelease(std::string_view json) { return base::decodeJson<Release>(json); }

base::Result<std::vector<Release>> decodeReleaseList(std::string_view json) {
  return base::decodeJson<std::vector<Release>>(json);
}

}  // namespace releasefeed
