// The settings file ("config.json") as another program or a damaged disk
// may leave it, read over the defaults and normalised as loading does; and
// the earlier edition's preferences file, migrated on first run. A record
// read and written once must write the same text again.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/log/logger.h"
#include "desktopapp/config.h"
#include "desktopapp/config_json.h"
#include "desktopapp/config_normalize.h"
#include "desktopapp/legacy_preferences.h"
#include "support/check.h"
#include "support/scratch_folder.h"

namespace {

const desktopapp::Config& defaults() {
  static const desktopapp::Config config = [] {
    auto made = desktopapp::NewDefaultConfig();
    fuzz::require(made.has_value(), "the default settings can be made");
    return *made;
  }();
  return config;
}

void readSettings(std::string_view bytes) {
  desktopapp::Config config = defaults();
  if (!desktopapp::decodeConfigOver(bytes, config)) {
    fuzz::require(config == defaults(), "a failed read leaves the record untouched");
    return;
  }
  (void)desktopapp::normalizeLoadedConfig(config);
  (void)config.IsInSyncWindowAt(base::TimePoint{} + std::chrono::hours(490000));
  std::string written = desktopapp::encodeConfigFile(config);
  desktopapp::Config again = defaults();
  fuzz::require(static_cast<bool>(desktopapp::decodeConfigOver(written, again)), "a written file reads");
  fuzz::require(desktopapp::encodeConfigFile(again) == written, "a written file reads back to the same text");
}

void migratePreferences(std::string_view bytes) {
  auto path = fuzz::freshScratchFolder() / "preferences.json";
  fuzz::writeFile(path, bytes);
  desktopapp::Config config = defaults();
  fuzz::require(desktopapp::migrateLegacyPreferences(path, config, base::log::Logger()),
                "an existing preferences file counts as found");
  (void)desktopapp::encodeConfigFile(config);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    migratePreferences(bytes);
  } else {
    readSettings(bytes);
  }
  return 0;
}
