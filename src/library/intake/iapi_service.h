// The platform's sync API for any account: each call makes a fresh client
// bound to the given account token. The operations are virtual so that
// tests of their callers can stand in for the service.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/log/logger.h"
#include "iaping/client.h"

namespace library {

// Fixed, whatever the engine's own sync API time-out is.
inline constexpr base::Duration kIAPIClientTimeout = std::chrono::seconds(30);

class IAPIService {
 public:
  // `logger` goes to the clients; the process's logger when null.
  explicit IAPIService(std::string server, base::log::Logger logger = {})
      : server_(std::move(server)), logger_(std::move(logger)) {}
  virtual ~IAPIService() = default;

  // A client for the server (without a trailing "/"), sending `token` as
  // "access_token", with a 30 s time-out per request.
  iaping::Client ClientForToken(const std::string& token) const;

  [[nodiscard]] virtual base::Result<std::vector<iaping::ZentrisyncChannel>> GetChannels(
      const base::Context& ctx, const std::string& token) const;
  [[nodiscard]] virtual base::Status InsertSyncedVideo(const base::Context& ctx, const std::string& token,
                                                       std::string channelID, std::string videoID,
                                                       std::string claimID) const;
  [[nodiscard]] virtual base::Status RemoveSyncedVideo(const base::Context& ctx, const std::string& token,
                                                       std::string channelID, std::string videoID) const;
  [[nodiscard]] virtual base::Result<iaping::ManualUploadsResponse> ManualUploads(
      const base::Context& ctx, const std::string& token, std::string channelID,
      std::string channelClaimID) const;

  const std::string& server() const { return server_; }

 private:
  std::string server_;
  base::log::Logger logger_;
};

}  // namespace library
