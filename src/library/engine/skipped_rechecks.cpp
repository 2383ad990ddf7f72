#include "library/engine/skipped_rechecks.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "library/engine/library.h"
#include "library/engine/sync_tabs.h"
#include "library/slots/skip_kind.h"

namespace library {

bool isRecheckableSkipKind(std::string_view kind) {
  static constexpr std::array kRecheckable{kSkipLive,     kSkipPrivate,     kSkipRemoved,
                                           kSkipPremiere, kSkipAgeGated,    kSkipBotCheck,
                                           kSkipDiskFull, kSkipUnavailable, kSkipMembersOnly};
  return std::find(kRecheckable.begin(), kRecheckable.end(), kind) != kRecheckable.end();
}

std::vector<std::string> collectRecentVideoIDs(const std::vector<downloader::Playlist>& listings,
                                               std::string_view syncTabs, int perTab) {
  std::vector<std::string> ids;
  if (perTab <= 0) return ids;
  std::unordered_set<std::string> seen;
  for (const downloader::Playlist& listing : listings) {
    if (!ShouldSyncTab(syncTabs, listing.Tab)) continue;
    size_t taken = std::min(listing.Videos.size(), static_cast<size_t>(perTab));
    for (size_t i = 0; i < taken; ++i) {
      if (seen.insert(listing.Videos[i]).second) ids.push_back(listing.Videos[i]);
    }
  }
  return ids;
}

base::Result<int64_t> Library::requeueDueSkippedVideos(const std::vector<downloader::Playlist>& listings,
                                                       const queries::Channel& channel) {
  std::vector<std::string> recent = collectRecentVideoIDs(listings, channel.SyncTabs, kRecentIDsForRechecks);
  if (recent.empty()) return 0;

  std::vector<queries::GetSkippedVideosByYoutubeIDsRow> skipped;
  base::Status read = withDB([&](const base::Context& call, const queries::Queries& q) -> base::Status {
    auto rows = q.GetSkippedVideosByYoutubeIDs(call, {.ChannelID = channel.ID, .YoutubeIds = recent});
    if (!rows) return base::fail(rows.error());
    skipped = std::move(*rows);
    return base::ok();
  });
  if (!read) return base::fail(read.error());

  const base::TimePoint now = clock_->now();
  std::vector<int64_t> due;
  for (const auto& row : skipped) {
    if (isRecheckableSkipKind(row.SkipKind) && row.SkipNextCheckAt && *row.SkipNextCheckAt <= now) {
      due.push_back(row.ID);
    }
  }
  if (due.empty()) return 0;
  // Each statement runs under the database time-out from the engine's
  // stop signal, as every database call of the engine does.
  if (auto requeued = requeueSkippedVideoIDs(stop_.ctx, due); !requeued) return base::fail(requeued.error());
  return static_cast<int64_t>(due.size());
}

}  // namespace library
