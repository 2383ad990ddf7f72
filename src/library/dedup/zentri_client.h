// The engine's client of the platform's ledger proxy: claim searches over
// the ledger daemon's JSON-RPC interface, each claim reduced to the record
// duplicate matching needs.
//
// The operations take no cancellation signal: each request is bounded by
// the 60 s HTTP time-out alone, and nothing is retried. They share no
// mutable state, so any number of threads may call them at once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/log/logger.h"
#include "corvel/jsonrpc/client.h"
#include "library/dedup/zentri_claim.h"

namespace library {

// The platform's ledger proxy, used when no endpoint is given.
inline constexpr std::string_view kDefaultLedgerProxyEndpoint = "https://api.zentri.tv/api/v1/proxy";
// Every request to the proxy gives up after this long.
inline constexpr base::Duration kZentriRequestTimeout = std::chrono::seconds(60);
// Claims asked for per page; a shorter page is the last one.
inline constexpr uint64_t kClaimPageSize = 50;
// A listing stops with an error after this many pages, so a proxy that
// keeps answering full pages of new claims cannot hold a caller forever.
inline constexpr uint64_t kMaxClaimPages = 2000;

inline const base::Error ErrClaimPageCap{"claim listing stopped at the page cap"};

// What a claim listing found. A failure ends the listing: `error` says why
// and `claims` holds what the pages before it gave.
struct ClaimFetch {
  std::vector<ZentriClaim> claims;
  std::optional<base::Error> error;
};

class ZentriClient {
 public:
  virtual ~ZentriClient() = default;

  // Every stream claim published in the channel claim, in the ledger's
  // release-time order, 50 per page. A page that brings no claim not seen
  // before ends the listing as a short page does.
  [[nodiscard]] virtual ClaimFetch FetchChannelClaims(const base::Context& ctx,
                                                      const std::string& channelClaimID) const = 0;

  // The stream claims with these ids (trimmed; blanks and repeats
  // dropped), each once. Without any id nothing is asked.
  [[nodiscard]] virtual ClaimFetch FetchClaimsByIDs(const base::Context& ctx,
                                                    const std::vector<std::string>& claimIDs) const = 0;

  // True when the ledger knows no claim with this id any more. A failed
  // search is returned with false: a network failure never marks a claim
  // abandoned.
  [[nodiscard]] virtual base::Result<bool> IsClaimAbandoned(const base::Context& ctx,
                                                            const std::string& claimID) const = 0;
};

class jsonrpcZentriClient final : public ZentriClient {
 public:
  // `maxPages` bounds each listing (see kMaxClaimPages).
  jsonrpcZentriClient(corvel::jsonrpc::Client client, std::string endpoint, base::log::Logger logger,
                      uint64_t maxPages = kMaxClaimPages)
      : client_(std::move(client)),
        endpoint_(std::move(endpoint)),
        log_(std::move(logger)),
        maxPages_(maxPages) {}

  [[nodiscard]] ClaimFetch FetchChannelClaims(const base::Context& ctx,
                                              const std::string& channelClaimID) const override;
  [[nodiscard]] ClaimFetch FetchClaimsByIDs(const base::Context& ctx,
                                            const std::vector<std::string>& claimIDs) const override;
  [[nodiscard]] base::Result<bool> IsClaimAbandoned(const base::Context& ctx,
                                                    const std::string& claimID) const override;

  const std::string& endpoint() const { return endpoint_; }

 private:
  corvel::jsonrpc::Client client_;
  std::string endpoint_;
  base::log::Logger log_;
  uint64_t maxPages_;
};

// A client for `endpoint`, the platform's proxy when it is empty; cannot fail.
std::shared_ptr<ZentriClient> newZentriClient(std::string_view endpoint, base::log::Logger logger);

}  // namespace library
