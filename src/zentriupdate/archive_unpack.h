// Unpacking an update archive into a folder of ours. The archive is only
// read by the library; every file is written here, inside the folder: an
// entry that would land outside it stops the unpacking, links are never
// created, and no entry keeps set-id or group- and world-writable bits.
#pragma once

#include <filesystem>

#include "base/error.h"
#include "zentriupdate/asset_kind.h"

namespace zentriupdate {

// Unpacks every entry of a zip archive (in its directory order) or a
// gzip-compressed tar archive (in stream order) into `folder`, which must
// exist. Regular files and folders are written; a symbolic or hard link
// whose target stays inside the archive, and any other kind of entry, is
// passed over; one whose target leaves it is refused like an entry name
// (see confinedEntryPath). Files already written stay in the folder when a
// later entry fails.
[[nodiscard]] base::Status unpackArchive(const std::filesystem::path& archive, AssetKind kind,
                                         const std::filesystem::path& folder);

}  // namespace zentriupdate
