// The three JSON forms of the earliest claims, read and migrated into the
// current schema.
#include <cstdint>
#include <string_view>

#include "corvel/schema/stake/legacy_json.h"
#include "corvel/schema/stake/migration.h"

namespace stake = corvel::stake;

namespace {

template <typename Claim, typename Migrate>
void readAndMigrate(std::string_view json, Migrate migrate) {
  Claim claim;
  if (!claim.Unmarshal(json)) return;
  if (auto migrated = migrate(claim)) (void)migrated->SerializeAsString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view json(reinterpret_cast<const char*>(data), size);
  readAndMigrate<stake::V1Claim>(json, stake::migrateV1Claim);
  readAndMigrate<stake::V2Claim>(json, stake::migrateV2Claim);
  readAndMigrate<stake::V3Claim>(json, stake::migrateV3Claim);
  return 0;
}
