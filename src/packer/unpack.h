// Extracting a received package and checking its files against the manifest.
#pragma once

#include <filesystem>

#include "base/error.h"
#include "packer/manifest.h"

namespace packer {

// Extracts every entry into `destination` (which must exist) and checks the
// size of every file the manifest lists. Entry names that are not plain file
// names are refused before anything of them is written; nothing is written
// outside the folder or through a link. Checksums are not verified.
[[nodiscard]] base::Result<Manifest> Unpack(const std::filesystem::path& archive,
                                            const std::filesystem::path& destination);

}  // namespace packer
