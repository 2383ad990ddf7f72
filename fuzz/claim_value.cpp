// A claim's value as the ledger stores it, in every form it was written in:
// the current message unsigned or signed, a legacy Protocol Buffers claim
// or a legacy JSON claim, each migrated into the current schema; a
// channel's public key is read from it.
#include <cstdint>
#include <string>
#include <string_view>

#include "corvel/schema/stake/stake_helper.h"
#include "support/check.h"

namespace stake = corvel::stake;

namespace {

void use(const base::Result<stake::StakeHelper>& helper) {
  if (!helper) return;
  (void)helper->IsClaim();
  (void)helper->ValidateCertificate();
  if (auto key = helper->GetPublicKey()) {
    fuzz::require(key->uncompressed().size() == 65 && key->uncompressed()[0] == '\x04',
                  "a public key is an uncompressed point");
  }
  // Legacy signatures have a form of their own.
  if (helper->Version == stake::version::kSigned && !helper->LegacyClaim) {
    fuzz::require(helper->ClaimID.size() == stake::kSigningClaimIDSize &&
                      helper->Signature.size() == stake::kSignatureSize,
                  "a signed value names its channel and carries its signature");
  }
  (void)helper->Claim.SerializeAsString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view value(reinterpret_cast<const char*>(data), size);
  use(stake::DecodeClaimBytes(value, "mainnet"));
  use(stake::DecodeClaimProtoBytes(value, "mainnet"));
  // The daemon's replies carry the value in hex.
  use(stake::DecodeClaimHex(value, "mainnet"));
  return 0;
}
