/*
 * Reads three build-information strings out of JSON; when the value fails the object check,
 * from_json returns before it touches a field.
 */
#include "updater/asset_build_info.h"

namespace updater {

void from_json(const base::Json& json, AssetBuildInfo& info) {
  if (!base::expectObject(json)) return;
  base::readMember(json, "version", info.Version);
  base::readMember(json, "commit", info.Commit);
  base::readMember(json, "buildTime", info.BuildTime);
}

base::Result<AssetBuildInfo> decodeAssetBuildInfo(std::string_view json) {
  return base::decodeJson<AssetBuildInfo>(json);
}

}  // namespace updater
