// The claim lookup by ids. The ledger client's search arguments have no
// list of claim ids, so this call builds its parameters itself and sends
// them over a JSON-RPC transport of its own.
#include <fmt/format.h>

#include <unordered_set>

#include "base/http/client.h"
#include "corvel/jsonrpc/transport.h"
#include "library/dedup/unicode_text.h"
#include "library/dedup/zentri_client.h"

namespace library {

namespace {

// Trimmed, blanks and repeats dropped, first occurrences in place.
std::vector<std::string> distinctTrimmedIDs(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const std::string& raw : ids) {
    std::string id(trimUnicodeSpace(raw));
    // The blank test runs first, so an empty id never enters seen. The insert copies the id, which
    // leaves it intact for the move into out.
    if (!id.empty() && seen.insert(id).second) out.push_back(std::move(id));
  }
  return out;
}

// Each page request repeats the whole id list, and only the page number differs between calls.
base::Json byIDsParams(const std::vector<std::string>& ids, uint64_t page) {
  base::Json params = base::Json::object();
  params["claim_ids"] = ids;
  params["claim_type"] = base::Json::array({"stream"});
  params["order_by"] = base::Json::array({"release_time"});
  params["has_no_source"] = false;
  params["page"] = page;
  // FetchClaimsByIDs compares the reply's length with this same constant to recognise the last
  // page, so the two must stay equal.
  params["page_size"] = kClaimPageSize;
  params["no_totals"] = true;
  params["include_protobuf"] = true;
  return params;
}

}  // namespace

ClaimFetch jsonrpcZentriClient::FetchClaimsByIDs(const base::Context& ctx,
                                                 const std::vector<std::string>& claimIDs) const {
  std::vector<std::string> requested = distinctTrimmedIDs(claimIDs);
  base::log::Logger log = log_.with({{"claim_count", requested.size()}});
  ClaimFetch fetched;
  // With no usable id the result is empty and carries no error, and no request is sent.
  if (requested.empty()) return fetched;

  http::ClientOptions options;
  options.timeout = kZentriRequestTimeout;
  corvel::jsonrpc::Transport transport(endpoint_, http::Client(options));
  std::unordered_set<std::string> wanted(requested.begin(), requested.end());
  std::unordered_set<std::string> kept;
  for (uint64_t page = 1;; ++page) {
    // Pages count from 1 and the cap is tested before the call, so at most maxPages_ requests go
    // out. With a cap of 3, a full third page that brought new claims leads to page 4, which stops
    // here with ErrClaimPageCap. The claims gathered so far are returned beside the error, as in
    // the other failure exits, so a caller must check the error before taking the list as
    // complete.
    if (page > maxPages_) {
      log.warn("claim listing stopped at the page cap", {{"pages", maxPages_}});
      fetched.error = ErrClaimPageCap;
      return fetched;
    }
    auto reply = transport.Call(ctx, "claim_search", byIDsParams(requested, page));
    if (!reply) {
      log.warn("claim_search by IDs failed", {{"page", page}, {"err", reply.error()}});
      fetched.error = reply.error();
      return fetched;
    }
    // The call itself went through, but the reply carries an error of its own. The returned error
    // holds only the message, while the log also records the code.
    if (reply->error) {
      base::Error err(fmt::format("claim_search error: {}", reply->error->message));
      log.warn(
          "claim_search by IDs returned error",
          {{"page", page}, {"err", fmt::format("code {}: {}", reply->error->code, reply->error->message)}});
      fetched.error = err;
      return fetched;
    }
    corvel::jsonrpc::ClaimSearchResponse response;
    if (auto decoded = corvel::jsonrpc::Decode(reply->result, response); !decoded) {
      log.warn("failed to decode claim_search response", {{"page", page}, {"err", decoded.error()}});
      fetched.error = decoded.error();
      return fetched;
    }
    size_t keptBefore = fetched.claims.size();
    for (const corvel::jsonrpc::Claim& claim : response.Claims) {
      std::string id(trimUnicodeSpace(claim.ClaimID));
      // Claims that were not asked for are dropped, and so is an id already kept from this or an
      // earlier page. The insert comes last, so kept holds only requested ids.
      if (id.empty() || !wanted.contains(id) || !kept.insert(id).second) continue;
      fetched.claims.push_back(claimToZentriClaim(claim));
    }
    log.debug("fetched claims by IDs page",
              {{"page", page}, {"count", response.Claims.size()}, {"total", fetched.claims.size()}});
    // A full page that brought nothing new would only repeat itself.
    if (response.Claims.size() < kClaimPageSize || fetched.claims.size() == keptBefore) break;
  }
  log.info("fetched claims by IDs", {{"requested", requested.size()}, {"found", fetched.claims.size()}});
  return fetched;
}

}  // namespace library
