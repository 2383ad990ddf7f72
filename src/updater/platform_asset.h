// Which asset of a release is the program built for this machine.
#pragma once

#include <string_view>

#include "base/platform_string.h"

namespace updater {

// A name that can only ever mean a file in the folder it is put in:
// non-empty, not "." or "..", without "/", "\" or NUL.
bool isPlainFileName(std::string_view name);

// A plain file name that holds the platform string ("linux_amd64", letter
// case aside) followed by nothing or by ".tar.gz", ".tgz" or ".zip": the
// program as a bare executable or in an archive. Checksum and
// build-information sidecars ("<asset>.sha256", "<asset>.buildinfo.json")
// and ".exe" files are not.
bool isPlatformAsset(std::string_view name, std::string_view platform = base::kPlatformString);

}  // namespace updater
