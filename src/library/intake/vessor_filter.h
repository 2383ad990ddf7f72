// Rejects videos that the upload service already holds for the channel
// ("synced by zentrisync"), except those it asks to have uploaded again
// ("resync"), which are accepted without asking later filters.
#pragma once

#include <memory>
#include <string>

#include "apitypes/upload.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/log/default_logger.h"
#include "base/log/logger.h"
#include "library/intake/filter_cache.h"
#include "library/intake/remote_list.h"
#include "library/intake/video_matcher.h"
#include "vclient/client.h"

namespace library {

class VessorFilter final : public VideoMatcher, public CacheResetter {
 public:
  [[nodiscard]] base::Result<MatchResult> Match(const IncomingVideo& video) override;
  void ClearCache() override { data_->clear(); }

 private:
  friend base::Result<std::shared_ptr<VessorFilter>> NewVessorFilter(
      base::Context ctx, vclient::Client client, std::string channelID, base::Duration timeout,
      std::shared_ptr<FilterCache> cache, base::Clock& clock, base::log::Logger logger);

  VessorFilter(std::unique_ptr<RemoteList<apitypes::Upload>> data, base::log::Logger logger)
      : data_(std::move(data)), logger_(std::move(logger)) {}

  std::unique_ptr<RemoteList<apitypes::Upload>> data_;
  base::log::Logger logger_;
};

// Each refresh lists the channel's uploads under `timeout` counted from
// `ctx`; the list is kept for 600 s and mirrored under the source "vessor"
// of `cache` (which may be null). Fails when the list can be had neither
// from the cache nor from the service.
[[nodiscard]] base::Result<std::shared_ptr<VessorFilter>> NewVessorFilter(
    base::Context ctx, vclient::Client client, std::string channelID, base::Duration timeout,
    std::shared_ptr<FilterCache> cache, base::Clock& clock = base::realClock(),
    base::log::Logger logger = base::log::defaultLogger());

}  // namespace library
