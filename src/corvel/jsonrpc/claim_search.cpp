/*
 * Turns search arguments into the daemon's named parameters and its reply back into a typed page
 * of claims. Client::ClaimSearch fills in its defaults first and then calls claimSearchParams,
 * which adds none of its own.
 */
#include "corvel/jsonrpc/claim_search.h"

#include "corvel/jsonrpc/decode.h"

namespace corvel::jsonrpc {

Params claimSearchParams(const ClaimSearchArgs& args) {
  Params params = Params::object();
  putIfPresent(params, "claim_id", args.ClaimID);
  putIfPresent(params, "txid", args.TXID);
  putIfPresent(params, "nout", args.Nout);
  putIfPresent(params, "name", args.Name);
  putIfPresent(params, "claim_type", args.ClaimType);
  putIfPresent(params, "order_by", args.OrderBy);
  putIfPresent(params, "limit_claims_per_channel", args.LimitClaimsPerChannel);
  putIfPresent(params, "has_no_source", args.HasNoSource);
  // A plain string and not an optional, so emptiness is what marks it as absent.
  putIfNotEmpty(params, "release_time", args.ReleaseTime);
  putIfPresent(params, "channel_ids", args.ChannelIDs);
  // Client::ClaimSearch has set both of these before it gets here; a direct caller passes them as
  // they are, possibly without a value.
  putOrNull(params, "no_totals", args.NoTotals);
  putOrNull(params, "include_protobuf", args.IncludeProtobuf);
  putIfPresent(params, "any_tags", args.AnyTags);
  put(params, "page", args.Page);
  put(params, "page_size", args.PageSize);
  return params;
}

base::Status decodeValue(const base::Json& value, const std::string& path, ClaimSearchResponse& out) {
  return decodeObject(value, path, [&](Members& m) {
    // The list arrives as "items", not under the field's name.
    m.read("items", out.Claims)
        .read("page", out.Page)
        .read("page_size", out.PageSize)
        .read("total_pages", out.TotalPages);
  });
}

}  // namespace corvel::jsonrpc
