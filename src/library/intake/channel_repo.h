// Inserts and lists channel rows, each call under the engine's database
// time-out counted from its stop signal.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/log/logger.h"
#include "library/db/database.h"
#include "library/db/queries/models.h"

namespace library {

class ChannelRepo {
 public:
  ChannelRepo(std::shared_ptr<db::Database> db, base::Context stopCtx, base::Duration timeout,
              base::log::Logger logger)
      : db_(std::move(db)),
        stopCtx_(std::move(stopCtx)),
        timeout_(timeout),
        logger_(logger.with({{"repo", "channel"}})) {}

  [[nodiscard]] base::Result<queries::Channel> AddChannel(std::string title, std::string youtubeID,
                                                          std::string accessToken, std::string claimID,
                                                          std::string syncTabs) const;

  // The sync-tabs setting is stored in canonical form ("all" when empty),
  // so the poll and the queueing read the same value. A disabled channel is
  // inserted and marked disabled in one transaction, so a failure leaves no
  // row that could sync. Database errors are returned unchanged.
  [[nodiscard]] base::Result<queries::Channel> AddChannelWithOptions(std::string title, std::string youtubeID,
                                                                     std::string accessToken,
                                                                     std::string claimID,
                                                                     std::string syncTabs,
                                                                     bool disabled) const;

  // Ordered by creation time.
  [[nodiscard]] base::Result<std::vector<queries::Channel>> GetAllChannels() const;

  // Stores the value in canonical form.
  [[nodiscard]] base::Status SetChannelSyncTabs(int64_t channelID, std::string syncTabs) const;

 private:
  std::shared_ptr<db::Database> db_;
  base::Context stopCtx_;
  base::Duration timeout_;
  base::log::Logger logger_;
};

}  // namespace library
