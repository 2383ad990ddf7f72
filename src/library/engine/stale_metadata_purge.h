// The user's purge of metadata files that no pending video needs any more:
// those of videos past their download, failed or skipped, and of videos the
// store no longer knows. It runs while the engine works.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/error.h"
#include "base/log/logger.h"
#include "library/engine/download_layout.h"
#include "library/engine/housekeeping_maps.h"

namespace library {

struct PurgeStaleMetadataResult {
  int64_t Examined = 0;
  int64_t Removed = 0;
  int64_t Preserved = 0;
  int64_t Failed = 0;
};

// A purge that fails half-way still reports what it did: `result` is set
// whenever the walk began, `status` carries the failure.
struct [[nodiscard]] PurgeStaleMetadataOutcome {
  std::optional<PurgeStaleMetadataResult> result;
  base::Status status;
};

// Walks the layout under `root` and removes the metadata files whose video
// does not need them. A missing `root` is an empty purge. Removal failures
// are counted and logged, never returned.
PurgeStaleMetadataOutcome purgeStaleMetadata(const std::filesystem::path& root, const VideoStatuses& statuses,
                                             const FileRemover& remove, const base::log::Logger& log);

}  // namespace library
