// The upload service's listing for any channel: each call makes a fresh
// client whose credential is the Base64 of "<account token>:<channel id>".
// ListUploads is virtual so that tests of its callers can stand in for the
// service.
#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/log/logger.h"
#include "vclient/client.h"

namespace library {

class VessorService {
 public:
  // `logger` goes to the clients; the process's logger when null.
  VessorService(std::string server, std::string appVersion, base::log::Logger logger = {})
      : server_(std::move(server)), appVersion_(std::move(appVersion)), logger_(std::move(logger)) {}
  virtual ~VessorService() = default;

  // The server address as given; the user agent names the program version
  // and this build's platform. Cannot fail: a bad address fails the
  // client's first request.
  vclient::Client ClientForChannel(const std::string& channelID, const std::string& token) const;

  [[nodiscard]] virtual base::Result<vclient::Uploads> ListUploads(const base::Context& ctx,
                                                                   const std::string& channelID,
                                                                   const std::string& token) const;

  const std::string& server() const { return server_; }
  const std::string& appVersion() const { return appVersion_; }

 private:
  std::string server_;
  std::string appVersion_;
  base::log::Logger logger_;
};

}  // namespace library
