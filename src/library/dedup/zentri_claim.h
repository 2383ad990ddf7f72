// A platform claim reduced to what duplicate matching compares. Kept in
// memory only: the stored form is the claim row (queries::ZentriClaim).
#pragma once

#include <cstdint>
#include <string>

#include "corvel/jsonrpc/claim.h"

namespace library {

struct ZentriClaim {
  std::string ClaimID{};
  std::string Title{};
  std::string Description{};
  int64_t Duration = 0;     // seconds: the video's, else the audio's, else 0
  int64_t ReleaseTime = 0;  // seconds since 1970 UTC; 0 when the claim has none
  std::string PermanentURL{};
  std::string ThumbnailURL{};  // empty when the claim has no thumbnail

  bool operator==(const ZentriClaim&) const = default;
};

ZentriClaim claimToZentriClaim(const corvel::jsonrpc::Claim& claim);

}  // namespace library
