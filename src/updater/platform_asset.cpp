#include "updater/platform_asset.h"

#include <array>
#include <string>

#include "base/strings.h"

namespace updater {

bool isPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool isPlatformAsset(std::string_view name, std::string_view platform) {
  if (!isPlainFileName(name) || platform.empty()) return false;
  std::string lower = base::toLowerAscii(name);
  size_t at = lower.rfind(base::toLowerAscii(platform));
  if (at == std::string::npos) return false;
  std::string_view rest = std::string_view(lower).substr(at + platform.size());
  constexpr std::array<std::string_view, 4> kForms{"", ".tar.gz", ".tgz", ".zip"};
  for (std::string_view form : kForms) {
    if (rest == form) return true;
  }
  return false;
}

}  // namespace updater
