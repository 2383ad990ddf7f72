/*
 * Flattens option records into the parameter object of a daemon call. Each putOptions overload
 * writes its own fields under fixed keys and calls the overload of its nested record on the same
 * object, so nested members land beside the outer ones. Since writing a key again replaces its
 * value, the order of calls decides which record wins where two share a key. The functions only
 * add or replace keys; parameters already in the object under other names stay.
 */
#include "corvel/jsonrpc/options.h"

namespace corvel::jsonrpc {

namespace {

// Starts from an explicit object, so a location with no part set is still sent as {} and keeps its
// place in the list.
base::Json locationObject(const Location& location) {
  Params object = Params::object();
  putIfPresent(object, "country", location.Country);
  putIfPresent(object, "state", location.State);
  putIfPresent(object, "city", location.City);
  putIfPresent(object, "code", location.Code);
  putIfPresent(object, "latitude", location.Latitude);
  putIfPresent(object, "longitude", location.Longitude);
  return object;
}

// Bids travel as text, so 0.5 is sent as "0.500000"; an absent bid adds no key.
void putBid(Params& params, const std::optional<double>& bid) {
  if (bid) put(params, "bid", bidText(*bid));
}

}  // namespace

void putOptions(Params& params, const ClaimCreateOptions& options) {
  putIfPresent(params, "title", options.Title);
  putIfPresent(params, "description", options.Description);
  putIfNotEmpty(params, "tags", options.Tags);
  putIfNotEmpty(params, "languages", options.Languages);
  // Built by hand because each Location has to go through locationObject, which leaves out its
  // absent parts.
  if (!options.Locations.empty()) {
    base::Json locations = base::Json::array();
    for (const Location& location : options.Locations) locations.push_back(locationObject(location));
    put(params, "locations", locations);
  }
  putIfPresent(params, "thumbnail_url", options.ThumbnailURL);
  putIfPresent(params, "account_id", options.AccountID);
  putIfPresent(params, "claim_address", options.ClaimAddress);
  putIfPresent(params, "preview", options.Preview);
  putIfNotEmpty(params, "funding_account_ids", options.FundingAccountIDs);
}

void putOptions(Params& params, const ChannelCreateOptions& options) {
  // Must come first: the account_id and funding_account_ids written below are meant to replace the
  // claim's. With "a" in the claim and "b" here, "b" is sent; with nothing here, "a" stays.
  putOptions(params, options.Claim);
  putIfPresent(params, "email", options.Email);
  putIfPresent(params, "website_url", options.WebsiteURL);
  putIfPresent(params, "cover_url", options.CoverURL);
  putIfNotEmpty(params, "featured", options.Featured);
  putIfPresent(params, "account_id", options.AccountID);
  // Replaces the claim's whole list without merging; an empty list here leaves the claim's in
  // place.
  putIfNotEmpty(params, "funding_account_ids", options.FundingAccountIDs);
}

void putOptions(Params& params, const ChannelUpdateOptions& options) {
  putOptions(params, options.Channel);
  putIfPresent(params, "new_signing_key", options.NewSigningKey);
  putIfPresent(params, "clear_featured", options.ClearFeatured);
  putIfPresent(params, "clear_tags", options.ClearTags);
  putIfPresent(params, "clear_languages", options.ClearLanguages);
  putIfPresent(params, "clear_locations", options.ClearLocations);
  putBid(params, options.Bid);
}

void putOptions(Params& params, const StreamCreateOptions& options) {
  putOptions(params, options.Claim);
  // The fee keys are sent as a group or not at all; within the group even an empty currency is
  // written.
  if (options.Fee) {
    put(params, "fee_currency", options.Fee->FeeCurrency);
    // Sent as plain decimal text, so the amount never passes through a double: 1.25e1 goes out as
    // "12.5".
    put(params, "fee_amount", options.Fee->FeeAmount.String());
    putOrNull(params, "fee_address", options.Fee->FeeAddress);
  }
  putIfPresent(params, "author", options.Author);
  putIfPresent(params, "license", options.License);
  putIfPresent(params, "license_url", options.LicenseURL);
  putIfPresent(params, "stream_type", options.StreamType);
  putIfPresent(params, "release_time", options.ReleaseTime);
  putIfPresent(params, "duration", options.Duration);
  putIfPresent(params, "width", options.Width);
  putIfPresent(params, "height", options.Height);
  // The nested claim also writes preview and account_id; these later writes win when present, even
  // when the value is false.
  putIfPresent(params, "preview", options.Preview);
  putIfPresent(params, "allow_duplicate_name", options.AllowDuplicateName);
  putIfPresent(params, "channel_name", options.ChannelName);
  putIfPresent(params, "channel_id", options.ChannelID);
  putIfPresent(params, "channel_account_id", options.ChannelAccountID);
  putIfPresent(params, "account_id", options.AccountID);
}

void putOptions(Params& params, const StreamUpdateOptions& options) {
  putIfPresent(params, "clear_tags", options.ClearTags);
  putIfPresent(params, "clear_languages", options.ClearLanguages);
  putIfPresent(params, "clear_locations", options.ClearLocations);
  putIfPresent(params, "name", options.Name);
  putIfPresent(params, "file_path", options.FilePath);
  putIfPresent(params, "file_size", options.FileSize);
  putBid(params, options.Bid);
  // No key of the stream record repeats one written above, so this position does not change the
  // result.
  if (options.Stream) putOptions(params, *options.Stream);
}

}  // namespace corvel::jsonrpc
