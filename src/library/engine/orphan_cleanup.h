// The start-up cleanup of the downloads folder: partial files left by
// downloads that will not resume, metadata or media files that no `files`
// row registers, and what an uploaded video left behind (its files and its
// package). Only the program's own layout is judged (see download_layout.h).
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/log/logger.h"
#include "library/engine/download_layout.h"
#include "library/engine/housekeeping_maps.h"

namespace library {

// The files to remove, in walk order; nothing is removed while walking.
// The walk's error otherwise.
[[nodiscard]] base::Result<std::vector<std::filesystem::path>> findOrphanedFiles(
    const std::filesystem::path& root, const KnownFiles& known, const VideoStatuses& statuses,
    base::TimePoint now);

// Removes each listed file in order; a failure is logged and the next one
// tried. The number removed.
size_t removeOrphanedFiles(const std::vector<std::filesystem::path>& files, const FileRemover& remove,
                           const base::log::Logger& log);

}  // namespace library
