// Options of the creation and update operations. Every member is left out
// when absent or empty; nested option records add their members at the
// same level, and a later member that is present replaces an earlier one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corvel/jsonrpc/decimal.h"
#include "corvel/jsonrpc/params.h"

namespace corvel::jsonrpc {

// Parts are independent of each other and are sent as given; nothing here checks that they agree.
struct Location {
  std::optional<std::string> Country;
  std::optional<std::string> State;
  std::optional<std::string> City;
  std::optional<std::string> Code;
  // Coordinates are text, so their digits reach the daemon unchanged and unchecked.
  std::optional<std::string> Latitude;
  std::optional<std::string> Longitude;
};

struct ClaimCreateOptions {
  std::optional<std::string> Title;
  std::optional<std::string> Description;
  // An empty list is left out of the call, so it cannot be used to send "no tags"; the update
  // records carry separate clear flags.
  std::vector<std::string> Tags;
  std::vector<std::string> Languages;
  std::vector<Location> Locations;
  std::optional<std::string> ThumbnailURL;
  // The channel and stream records have a field for the same key, and theirs replaces this one
  // when set.
  std::optional<std::string> AccountID;
  std::optional<std::string> ClaimAddress;
  std::optional<bool> Preview;
  std::vector<std::string> FundingAccountIDs;
};

struct ChannelCreateOptions {
  // Written before the channel's own members, which is what lets AccountID and FundingAccountIDs
  // below override it.
  ClaimCreateOptions Claim;
  std::optional<std::string> Email;
  std::optional<std::string> WebsiteURL;
  std::optional<std::string> CoverURL;
  std::vector<std::string> Featured;
  std::optional<std::string> AccountID;
  std::vector<std::string> FundingAccountIDs;
};

struct ChannelUpdateOptions {
  ChannelCreateOptions Channel;
  // For these flags, unset and false differ: unset sends no key, false sends an explicit false.
  std::optional<bool> NewSigningKey;
  std::optional<bool> ClearFeatured;
  std::optional<bool> ClearTags;
  std::optional<bool> ClearLanguages;
  std::optional<bool> ClearLocations;
  // Rounded to six decimals when sent, so 0.0000004 goes out as "0.000000".
  std::optional<double> Bid;
};

struct FeeOptions {
  // A plain string that is passed on without a check against the known currency names.
  std::string FeeCurrency;
  Decimal FeeAmount;
  std::optional<std::string> FeeAddress;  // sent as null when absent
};

struct StreamCreateOptions {
  ClaimCreateOptions Claim;
  // Absent means that no fee key is sent at all, not even the null address.
  std::optional<FeeOptions> Fee;
  std::optional<std::string> Author;
  std::optional<std::string> License;
  std::optional<std::string> LicenseURL;
  std::optional<std::string> StreamType;
  std::optional<std::int64_t> ReleaseTime;
  std::optional<std::uint64_t> Duration;
  std::optional<std::uint64_t> Width;
  std::optional<std::uint64_t> Height;
  // Shares its key with Claim.Preview; when both are set, this one is sent.
  std::optional<bool> Preview;
  std::optional<bool> AllowDuplicateName;
  std::optional<std::string> ChannelName;
  std::optional<std::string> ChannelID;
  std::optional<std::string> ChannelAccountID;
  std::optional<std::string> AccountID;
};

struct StreamUpdateOptions {
  std::optional<bool> ClearTags;
  std::optional<bool> ClearLanguages;
  std::optional<bool> ClearLocations;
  std::optional<std::string> Name;
  std::optional<std::string> FilePath;
  std::optional<std::uint64_t> FileSize;
  std::optional<double> Bid;
  // An absent record and a present one with nothing set produce the same parameters.
  std::optional<StreamCreateOptions> Stream;
};

// The overloads add to an existing object and never clear it, so calling one twice on the same
// object keeps keys the second call leaves out.
void putOptions(Params& params, const ClaimCreateOptions& options);
void putOptions(Params& params, const ChannelCreateOptions& options);
void putOptions(Params& params, const ChannelUpdateOptions& options);
void putOptions(Params& params, const StreamCreateOptions& options);
void putOptions(Params& params, const StreamUpdateOptions& options);

}  // namespace corvel::jsonrpc
