// Which asset of a release is the program built for this machine.
#pragma once

#include <string_view>

#include "base/platform_string.h"

namespace updater {

// A plain file name that holds the platform string ("linux_amd64", letter
// case aside) followed by nothing or by ".tar.gz", ".tgz" or ".zip": the
// program as a bare executable or in an archive. Checksum and
// build-information sidecars ("<asset>.sha256", "<asset>.buildinfo.json")
// and ".exe" files are not.
bool isPlatformAsset(std::string_view name, std::string_view platformString = base::kPlatformString);

}  // namespace updater
