// What the file maintenance reads from the store once per run, before it
// walks the downloads folder: no file is ever judged by a query of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "base/error.h"
#include "library/intake/engine_access.h"

namespace library {

// Video YouTube id to status id; videos without a YouTube id are left out.
using VideoStatuses = std::unordered_map<std::string, int64_t>;
// Full paths (fullPathOf) of every registered file.
using KnownFiles = std::unordered_set<std::string>;

// "failed to get video statuses: ..." when the read fails.
[[nodiscard]] base::Result<VideoStatuses> loadVideoStatuses(EngineAccess& engine);
// "failed to get all files from database: ..." when the read fails.
[[nodiscard]] base::Result<KnownFiles> loadKnownFiles(EngineAccess& engine,
                                                      const std::filesystem::path& root);

// The local status of the video, none when no local video has that id.
std::optional<int64_t> statusOf(const VideoStatuses& statuses, const std::string& youtubeID);

}  // namespace library
