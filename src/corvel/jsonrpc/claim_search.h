// The daemon's claim search.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "corvel/jsonrpc/claim.h"
#include "corvel/jsonrpc/params.h"

namespace corvel::jsonrpc {

// Absent members are not sent; a present one is sent even when false or 0,
// and a present list even when empty.
struct ClaimSearchArgs {
  std::optional<std::string> ClaimID;
  std::optional<std::string> TXID;
  std::optional<std::uint64_t> Nout;
  std::optional<std::string> Name;
  std::optional<std::vector<std::string>> ClaimType;
  std::optional<std::vector<std::string>> OrderBy;
  std::optional<std::int64_t> LimitClaimsPerChannel;
  std::optional<bool> HasNoSource;
  std::string ReleaseTime;  // not sent when empty
  std::optional<std::vector<std::string>> ChannelIDs;
  std::optional<bool> NoTotals;         // ClaimSearch sends true when absent
  std::optional<bool> IncludeProtobuf;  // ClaimSearch sends true when absent
  std::optional<std::vector<std::string>> AnyTags;
  std::uint64_t Page = 0;      // always sent
  std::uint64_t PageSize = 0;  // always sent
};

struct ClaimSearchResponse {
  std::vector<Claim> Claims;  // "items"
  std::uint64_t Page = 0;
  std::uint64_t PageSize = 0;
  std::uint64_t TotalPages = 0;
};

// The "claim_search" parameters of these arguments, as given.
Params claimSearchParams(const ClaimSearchArgs& args);

[[nodiscard]] base::Status decodeValue(const base::Json& value, const std::string& path,
                                       ClaimSearchResponse& out);

}  // namespace corvel::jsonrpc
