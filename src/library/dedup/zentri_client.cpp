#include "library/dedup/zentri_client.h"

namespace library {

std::shared_ptr<ZentriClient> newZentriClient(std::string_view endpoint, base::log::Logger logger) {
  std::string address(endpoint.empty() ? kDefaultLedgerProxyEndpoint : endpoint);
  corvel::jsonrpc::Client client = corvel::jsonrpc::NewClient(address);
  client.SetRPCTimeout(kZentriRequestTimeout);
  logger.info("zentri client initialized", {{"endpoint", address}});
  return std::make_shared<jsonrpcZentriClient>(std::move(client), std::move(address), std::move(logger));
}

base::Result<bool> jsonrpcZentriClient::IsClaimAbandoned(const std::string& claimID) const {
  base::log::Logger log = log_.with({{"claim_id", claimID}});
  corvel::jsonrpc::ClaimSearchArgs args;
  args.ClaimID = claimID;
  args.Page = 1;
  args.PageSize = 3;
  auto found = client_.ClaimSearch(std::move(args));
  if (!found) {
    log.debug("zentri api call errored", {{"err", found.error()}});
    return base::fail(found.error());
  }
  if (!found->Claims.empty()) return false;
  log.debug("zentri claim was found abandoned");
  return true;
}

}  // namespace library
