// One release of the program as the self-update sees it: its version and
// the one asset built for this platform.
#pragma once

#include <cstdint>
#include <string>

#include "base/semver.h"

namespace updater {

struct Release {
  base::Semver Version{};
  // Download address of the asset chosen for this platform.
  std::string AssetURL{};
  // A plain file name (no folder part), also the key of its checksum.
  std::string AssetName{};
  // Positive for a real asset.
  int64_t AssetID = 0;
  std::string ReleaseNotes{};
  bool Prerelease = false;

  // "1.2.3", "1.3.0-beta.1+build.5": never with a leading "v".
  std::string versionText() const { return Version.text(); }
};

}  // namespace updater
