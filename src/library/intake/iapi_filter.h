// Rejects videos that the sync API reports published for the channel
// ("synced remotely"); videos it reports failed, or in a status this
// program does not know, proceed.
#pragma once

#include <memory>
#include <string>

#include "base/clock.h"
#include "base/context.h"
#include "base/log/default_logger.h"
#include "base/log/logger.h"
#include "iaping/client.h"
#include "iaping/synced_video.h"
#include "library/intake/filter_cache.h"
#include "library/intake/remote_list.h"
#include "library/intake/video_matcher.h"

namespace library {

// The sync API returns at most this many synced videos per channel.
inline constexpr int64_t kSyncedVideosLimit = 14999;

class IAPIFilter final : public VideoMatcher, public CacheResetter {
 public:
  [[nodiscard]] base::Result<MatchResult> Match(const IncomingVideo& video) override;
  void ClearCache() override { data_->clear(); }

 private:
  friend base::Result<std::shared_ptr<IAPIFilter>> NewIAPIFilter(
      base::Context ctx, iaping::Client client, std::string channelID, base::Duration timeout,
      std::shared_ptr<FilterCache> cache, base::Clock& clock, base::log::Logger logger);

  IAPIFilter(std::unique_ptr<RemoteList<iaping::SyncedVideo>> data, base::log::Logger logger)
      : data_(std::move(data)), logger_(std::move(logger)) {}

  std::unique_ptr<RemoteList<iaping::SyncedVideo>> data_;
  base::log::Logger logger_;
};

// `client` is bound to the channel's account token. Each refresh lists the
// channel's synced videos under `timeout` counted from `ctx`; the list is
// kept for 600 s and mirrored under the source "iapi" of `cache` (which may
// be null). Fails when the list can be had neither from the cache nor from
// the service.
[[nodiscard]] base::Result<std::shared_ptr<IAPIFilter>> NewIAPIFilter(
    base::Context ctx, iaping::Client client, std::string channelID, base::Duration timeout,
    std::shared_ptr<FilterCache> cache, base::Clock& clock = base::realClock(),
    base::log::Logger logger = base::log::defaultLogger());

}  // namespace library
