/*
 * Loads two whole tables, one query each, and turns the rows into hash lookups by id and by path.
 */
#include "library/engine/housekeeping_maps.h"

#include "library/engine/download_layout.h"

namespace library {

base::Result<VideoStatuses> loadVideoStatuses(EngineAccess& engine) {
  auto rows = withDBValue(
      engine, [](const base::Context& ctx, const queries::Queries& q) { return q.GetAllVideoStatuses(ctx); });
  if (!rows) return base::fail(base::wrap(rows.error(), "failed to get video statuses"));
  VideoStatuses statuses;
  for (const queries::GetAllVideoStatusesRow& row : *rows) {
    // Without this check all videos lacking an id would share the empty key. If an id occurs
    // twice, the later row wins.
    if (!row.YoutubeID.empty()) statuses[row.YoutubeID] = row.StatusID;
  }
  return statuses;
}

base::Result<KnownFiles> loadKnownFiles(EngineAccess& engine, const std::filesystem::path& root) {
  auto rows = withDBValue(
      engine, [](const base::Context& ctx, const queries::Queries& q) { return q.GetAllFiles(ctx); });
  if (!rows) return base::fail(base::wrap(rows.error(), "failed to get all files from database"));
  KnownFiles known;
  // Lookups match only when their path is built by fullPathOf with the same root.
  for (const queries::File& file : *rows) known.insert(fullPathOf(root, file.Path));
  return known;
}

std::optional<int64_t> statusOf(const VideoStatuses& statuses, const std::string& youtubeID) {
  auto found = statuses.find(youtubeID);
  // None stays distinct from every stored number, and the housekeeping rules treat it as a case of
  // its own.
  if (found == statuses.end()) return std::nullopt;
  return found->second;
}

}  // namespace library
