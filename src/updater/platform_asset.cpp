/*
 * Decides by file name alone whether an asset is the program for a platform.
 */
#include "updater/platform_asset.h"

#include <array>
#include <string>

#include "base/strings.h"
#include "platform/file_name.h"

namespace updater {

bool isPlatformAsset(std::string_view name, std::string_view platformString) {
  // An empty platform string would be found at the end of every name and leave an empty rest, so
  // every plain name would match.
  if (!platform::isPlainFileName(name) || platformString.empty()) return false;
  std::string lower = base::toLowerAscii(name);
  // The last occurrence counts: "app_linux_amd64.zip" leaves ".zip", while
  // "app_linux_amd64.zip.sha256" leaves ".zip.sha256", which equals none of the forms.
  size_t at = lower.rfind(base::toLowerAscii(platformString));
  if (at == std::string::npos) return false;
  std::string_view rest = std::string_view(lower).substr(at + platformString.size());
  constexpr std::array<std::string_view, 4> kForms{"", ".tar.gz", ".tgz", ".zip"};
  for (std::string_view form : kForms) {
    if (rest == form) return true;
  }
  return false;
}

}  // namespace updater
