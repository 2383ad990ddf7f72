#include "ytdlpupdate/platform_asset.h"

#include "base/platform_string.h"
#include "base/strings.h"

namespace ytdlpupdate {

std::vector<std::string_view> assetCandidates() {
  using base::kPlatformArch;
  using base::kPlatformOs;
  // The Linux builds are self-contained executables; the asset named plain
  // "yt-dlp" is a Python archive that needs an interpreter on the machine.
  if (kPlatformOs == "linux" && kPlatformArch == "amd64") return {"yt-dlp_linux"};
  if (kPlatformOs == "linux" && kPlatformArch == "arm64") return {"yt-dlp_linux_aarch64"};
  if (kPlatformOs == "windows" && kPlatformArch == "amd64") return {"yt-dlp.exe"};
  if (kPlatformOs == "darwin") return {"yt-dlp_macos"};
  return {};
}

std::optional<Asset> findAsset(const Release& release) {
  for (std::string_view candidate : assetCandidates()) {
    std::string wanted = base::toLowerAscii(candidate);
    for (const Asset& asset : release.Assets) {
      if (base::toLowerAscii(asset.Name) == wanted) return asset;
    }
  }
  return std::nullopt;
}

}  // namespace ytdlpupdate
