// Migration of legacy claim values into the current schema.
#pragma once

#include <cstdint>

#include "base/error.h"
#include "corvel/schema/legacy_pb/legacy_claim.pb.h"
#include "corvel/schema/pb/claim.pb.h"
#include "corvel/schema/stake/legacy_json.h"

namespace corvel::stake {

// A legacy decimal fee amount in base units: the amount times 100,000,000
// in 32-bit floating point, truncated toward zero. Negative and non-number
// amounts give 0; products beyond the 64-bit range give its largest value.
std::uint64_t feeAmountInBaseUnits(float amount);

[[nodiscard]] base::Result<pb::Claim> migrateV1PBClaim(const legacy_pb::Claim& legacy);

[[nodiscard]] base::Result<pb::Claim> migrateV1Claim(const V1Claim& claim);
[[nodiscard]] base::Result<pb::Claim> migrateV2Claim(const V2Claim& claim);
[[nodiscard]] base::Result<pb::Claim> migrateV3Claim(const V3Claim& claim);

}  // namespace corvel::stake
