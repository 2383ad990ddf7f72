// The three JSON forms in which the earliest claims wrote their values.
//
// Reading follows the rules those claims were written for: keys match
// exactly or else without regard to letter case, unknown keys are ignored,
// a missing key or null leaves the member empty, a value of the wrong type
// fails, and a top-level null is a claim with every member empty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace corvel::stake {

struct Sources {
  std::string CorvelSDHash;  // "corvel_sd_hash": the stream descriptor hash in hex
  std::string BTIH;          // "btih"
  std::string URL;           // "url"
};

struct FeeInfo {
  float Amount = 0;     // "amount": a decimal amount of the currency
  std::string Address;  // "address": Base58
};

struct Fee {
  std::optional<FeeInfo> KVX;
  std::optional<FeeInfo> BTC;
  std::optional<FeeInfo> USD;
};

// The members all three versions share.
struct JsonClaimCommon {
  std::string Version;  // "ver"
  std::string Title;
  std::string Description;
  std::string Author;
  std::string Language;  // a value name of the language enum, such as "en"
  std::string License;
  stake::Sources Sources;
  std::string ContentType;  // "content-type" (versions 1, 2) or "content_type" (3)
  std::optional<std::string> Thumbnail;
  std::optional<stake::Fee> Fee;
  std::optional<std::int64_t> Contact;
  std::optional<std::string> PubKey;
};

// "ver" "0.0.1", empty or missing.
struct V1Claim : JsonClaimCommon {
  [[nodiscard]] base::Status Unmarshal(std::string_view bytes);
};

// "ver" "0.0.2".
struct V2Claim : JsonClaimCommon {
  std::optional<std::string> LicenseURL;
  bool NSFW = false;

  [[nodiscard]] base::Status Unmarshal(std::string_view bytes);
};

// "ver" "0.0.3".
struct V3Claim : JsonClaimCommon {
  std::optional<std::string> LicenseURL;
  bool NSFW = false;
  std::optional<std::string> Sig;

  [[nodiscard]] base::Status Unmarshal(std::string_view bytes);
};

}  // namespace corvel::stake
