/*
 * Carries settings over from an older preferences file into a Config. migrateLegacyPreferences
 * reads and parses the file, takeKnownSettings picks out the members it can use, and small helpers
 * check type and range first. Each setting stands alone: a missing or unusable one leaves the
 * value already in config, and the names of those taken go to the log.
 */
#include "desktopapp/legacy_preferences.h"

#include <sys/stat.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/json_members.h"
#include "base/strings.h"
#include "base/time_text.h"
#include "desktopapp/app_identity.h"
#include "desktopapp/config_normalize.h"
#include "platform/app_folder.h"
#include "platform/durable_file.h"

namespace desktopapp {
namespace {

namespace fs = std::filesystem;

// The non-empty text under `key`, trimmed.
std::optional<std::string> textMember(const base::Json& prefs, const char* key) {
  auto it = prefs.find(key);
  if (it == prefs.end() || !it->is_string()) return std::nullopt;
  const std::string& text = it->get_ref<const std::string&>();
  if (text.empty()) return std::nullopt;
  return std::string(base::trimSpace(text));
}

// The integer part of the number under `key` when it is at least `minimum`.
std::optional<int64_t> countMember(const base::Json& prefs, const char* key, int64_t minimum) {
  auto it = prefs.find(key);
  if (it == prefs.end() || !it->is_number()) return std::nullopt;
  // The fraction goes before the range test, so with a minimum of 1 a stored 1.9 counts as 1 and
  // 0.9 is refused.
  double value = std::trunc(it->get<double>());
  // Beyond the range of a count the earlier edition read nonsense too.
  if (!(value >= static_cast<double>(minimum) && value < 9.0e18)) return std::nullopt;
  // The upper bound lies below the largest int64_t, about 9.22e18, so this conversion stays
  // defined.
  return static_cast<int64_t>(value);
}

// Matches without regard to ASCII case and returns the present spelling: Global becomes dynamic,
// SEPARATE becomes separate. An unknown mode gives none, and the caller then keeps its setting.
std::optional<std::string> migratedConcurrencyMode(std::string_view mode) {
  std::string lower = base::toLowerAscii(mode);
  if (lower == "fixed") return "separate";
  if (lower == "global") return "dynamic";
  if (lower == "dynamic" || lower == "separate") return lower;
  return std::nullopt;
}

std::vector<std::string> takeKnownSettings(const base::Json& prefs, Config& config) {
  std::vector<std::string> taken;
  if (auto host = textMember(prefs, "HostID")) {
    config.HostID = *host;
    taken.emplace_back("HostID");
  }
  if (auto browser = textMember(prefs, "CookiesBrowser")) {
    if (std::string known = normalizeMigratedCookiesBrowser(*browser); !known.empty()) {
      config.CookiesBrowser = known;
      taken.emplace_back("CookiesBrowser");
    }
  }
  if (auto date = textMember(prefs, "CutoffDate")) {
    if (auto midnight = base::parseDate(*date)) {
      // Just the instant is set; the other members of ZonedTime keep their defaults.
      config.CutoffDate = base::ZonedTime{.instant = *midnight};
      taken.emplace_back("CutoffDate");
    }
  }
  if (auto mode = textMember(prefs, "ConcurrencyMode")) {
    if (auto migrated = migratedConcurrencyMode(*mode)) {
      config.ConcurrencyMode = *migrated;
      taken.emplace_back("ConcurrencyMode");
    }
  }
  struct Count {
    const char* key;
    int64_t minimum;
    // A pointer to member lets one loop fill four different fields, each with its own lower limit.
    int64_t Config::*field;
  };
  for (const Count& count : {Count{"DynamicMaxTotal", 2, &Config::DynamicMaxTotal},
                             Count{"DynamicResizeInterval", 1, &Config::DynamicResizeInterval},
                             Count{"DownloadsConcurrency", 1, &Config::DownloadsConcurrency},
                             Count{"UploadsConcurrency", 1, &Config::UploadsConcurrency}}) {
    if (auto value = countMember(prefs, count.key, count.minimum)) {
      config.*count.field = *value;
      taken.emplace_back(count.key);
    }
  }
  auto sentry = prefs.find("SentryReporting");
  // Just an explicit false is carried over; true or a non-boolean leaves config as it was.
  if (sentry != prefs.end() && sentry->is_boolean() && !sentry->get<bool>()) {
    config.SentryReporting = false;
    taken.emplace_back("SentryReporting=false");
  }
  return taken;
}

}  // namespace

std::optional<fs::path> legacyPreferencesPath() {
  auto toolkit = platform::appFolderPath(kLegacyToolkitFolder);
  if (!toolkit) return std::nullopt;
  return *toolkit / kInstanceIdentifier / kLegacyPreferencesFileName;
}

bool migrateLegacyPreferences(const fs::path& path, Config& config, const base::log::Logger& log) {
  struct stat info {};
  // False is returned here alone: a file that exists but cannot be read or parsed still counts as
  // found.
  if (::stat(path.c_str(), &info) != 0) return false;
  auto bytes = platform::readWholeFile(path);
  if (!bytes) {
    log.warn("failed to read previous Zentrisync preferences", {{"path", path}, {"err", bytes.error()}});
    return true;
  }
  // Without exceptions a syntax error yields a discarded value, which is no object, so broken JSON
  // and valid JSON of another kind share the branch below.
  base::Json prefs = base::Json::parse(*bytes, nullptr, /*allow_exceptions=*/false);
  if (!prefs.is_object()) {
    log.warn("failed to parse previous Zentrisync preferences",
             {{"path", path}, {"err", base::Error("not a JSON object")}});
    return true;
  }
  std::vector<std::string> taken = takeKnownSettings(prefs, config);
  if (!taken.empty()) {
    log.info("migrated settings from previous Zentrisync version", {{"source", path}, {"settings", taken}});
  }
  return true;
}

}  // namespace desktopapp
