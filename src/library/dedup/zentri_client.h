// The engine's client of the platform's ledger proxy: claim searches over
// the ledger daemon's JSON-RPC interface.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "base/log/logger.h"
#include "corvel/jsonrpc/client.h"

namespace library {

// The platform's ledger proxy, used when no endpoint is given.
inline constexpr std::string_view kDefaultLedgerProxyEndpoint = "https://api.zentri.tv/api/v1/proxy";
// Every request to the proxy gives up after this long.
inline constexpr base::Duration kZentriRequestTimeout = std::chrono::seconds(60);

class ZentriClient {
 public:
  virtual ~ZentriClient() = default;

  // True when the ledger knows no claim with this id any more. A failed
  // search is returned with false: a network failure never marks a claim
  // abandoned.
  [[nodiscard]] virtual base::Result<bool> IsClaimAbandoned(const std::string& claimID) const = 0;
};

class jsonrpcZentriClient final : public ZentriClient {
 public:
  jsonrpcZentriClient(corvel::jsonrpc::Client client, std::string endpoint, base::log::Logger logger)
      : client_(std::move(client)), endpoint_(std::move(endpoint)), log_(std::move(logger)) {}

  [[nodiscard]] base::Result<bool> IsClaimAbandoned(const std::string& claimID) const override;

  const std::string& endpoint() const { return endpoint_; }

 private:
  corvel::jsonrpc::Client client_;
  std::string endpoint_;
  base::log::Logger log_;
};

// A client for `endpoint`, the platform's proxy when it is empty; cannot fail.
std::shared_ptr<ZentriClient> newZentriClient(std::string_view endpoint, base::log::Logger logger);

}  // namespace library
