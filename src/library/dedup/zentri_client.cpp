/*
 * Asks the ledger proxy for claims over JSON-RPC and turns the answers into plain records.
 * newZentriClient sets the time-out before the client is moved into the shared object. A channel
 * listing walks the pages in order and gathers claims until a page is short, brings nothing new,
 * fails or exceeds the cap; the abandoned check is a single search by id.
 */
#include "library/dedup/zentri_client.h"

#include <unordered_set>

namespace library {

std::shared_ptr<ZentriClient> newZentriClient(std::string_view endpoint, base::log::Logger logger) {
  // An owned copy, since `endpoint` is only a view and the address is kept in the client object.
  std::string address(endpoint.empty() ? kDefaultLedgerProxyEndpoint : endpoint);
  corvel::jsonrpc::Client client = corvel::jsonrpc::NewClient(address);
  client.SetRPCTimeout(kZentriRequestTimeout);
  logger.info("zentri client initialized", {{"endpoint", address}});
  return std::make_shared<jsonrpcZentriClient>(std::move(client), std::move(address), std::move(logger));
}

ClaimFetch jsonrpcZentriClient::FetchChannelClaims(const base::Context& ctx,
                                                   const std::string& channelClaimID) const {
  base::log::Logger log = log_.with({{"channel_claim_id", channelClaimID}});
  ClaimFetch fetched;
  std::unordered_set<std::string> seen;
  for (uint64_t page = 1;; ++page) {
    // Checked before the request, so at most maxPages_ pages are asked for. With the default of
    // 2000 pages of 50 that is 100,000 claims, and those gathered stay in the result beside the
    // error.
    if (page > maxPages_) {
      log.warn("claim listing stopped at the page cap",
               {{"pages", maxPages_}, {"total", fetched.claims.size()}});
      fetched.error = ErrClaimPageCap;
      return fetched;
    }
    corvel::jsonrpc::ClaimSearchArgs args;
    args.ChannelIDs = std::vector<std::string>{channelClaimID};
    args.ClaimType = std::vector<std::string>{"stream"};
    args.OrderBy = std::vector<std::string>{"release_time"};
    args.HasNoSource = false;
    args.Page = page;
    args.PageSize = kClaimPageSize;
    auto found = client_.ClaimSearch(ctx, std::move(args));
    if (!found) {
      log.warn("claim_search failed", {{"page", page}, {"err", found.error()}});
      fetched.error = found.error();
      return fetched;
    }
    size_t unseen = 0;
    for (const corvel::jsonrpc::Claim& claim : found->Claims) {
      // `seen` only measures progress: a claim that turns up again on a later page is still
      // appended.
      if (seen.insert(claim.ClaimID).second) ++unseen;
      fetched.claims.push_back(claimToZentriClaim(claim));
    }
    log.debug("fetched claims page",
              {{"page", page}, {"count", found->Claims.size()}, {"total", fetched.claims.size()}});
    // With 120 claims the third page holds 20 and ends the loop; with exactly 100 it is the empty
    // third page that does.
    if (found->Claims.size() < kClaimPageSize || unseen == 0) break;
  }
  log.info("fetched all channel claims", {{"total", fetched.claims.size()}});
  return fetched;
}

base::Result<bool> jsonrpcZentriClient::IsClaimAbandoned(const base::Context& ctx,
                                                         const std::string& claimID) const {
  base::log::Logger log = log_.with({{"claim_id", claimID}});
  corvel::jsonrpc::ClaimSearchArgs args;
  args.ClaimID = claimID;
  args.Page = 1;
  args.PageSize = 3;
  auto found = client_.ClaimSearch(ctx, std::move(args));
  if (!found) {
    log.debug("zentri api call errored", {{"err", found.error()}});
    return base::fail(found.error());
  }
  // An answer without claims is the only sign of abandonment; any hit means the claim still
  // exists.
  if (!found->Claims.empty()) return false;
  log.debug("zentri claim was found abandoned");
  return true;
}

}  // namespace library
