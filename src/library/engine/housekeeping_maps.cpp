#include "library/engine/housekeeping_maps.h"

#include "library/engine/download_layout.h"

namespace library {

base::Result<VideoStatuses> loadVideoStatuses(EngineAccess& engine) {
  VideoStatuses statuses;
  auto read = engine.withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto rows = q.GetAllVideoStatuses(ctx);
    if (!rows) return base::fail(rows.error());
    for (const queries::GetAllVideoStatusesRow& row : *rows) {
      if (!row.YoutubeID.empty()) statuses[row.YoutubeID] = row.StatusID;
    }
    return base::ok();
  });
  if (!read) return base::fail(base::wrap(read.error(), "failed to get video statuses"));
  return statuses;
}

base::Result<KnownFiles> loadKnownFiles(EngineAccess& engine, const std::filesystem::path& root) {
  KnownFiles known;
  auto read = engine.withDB([&](const base::Context& ctx, const queries::Queries& q) -> base::Status {
    auto rows = q.GetAllFiles(ctx);
    if (!rows) return base::fail(rows.error());
    for (const queries::File& file : *rows) known.insert(fullPathOf(root, file.Path));
    return base::ok();
  });
  if (!read) return base::fail(base::wrap(read.error(), "failed to get all files from database"));
  return known;
}

std::optional<int64_t> statusOf(const VideoStatuses& statuses, const std::string& youtubeID) {
  auto found = statuses.find(youtubeID);
  if (found == statuses.end()) return std::nullopt;
  return found->second;
}

}  // namespace library
