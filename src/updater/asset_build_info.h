// The build-information file published beside a release asset
// ("<asset>.buildinfo.json"): what the asset was built from.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json_members.h"

namespace updater {

struct AssetBuildInfo {
  std::string Version{};
  std::string Commit{};
  std::string BuildTime{};
};

// Members "version", "commit" and "buildTime"; unknown members are ignored,
// a missing one leaves its field empty, one that is no text is an error.
void from_json(const base::Json& json, AssetBuildInfo& info);

[[nodiscard]] base::Result<AssetBuildInfo> decodeAssetBuildInfo(std::string_view json);

}  // namespace updater
