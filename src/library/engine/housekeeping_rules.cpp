/*
 * Answers each housekeeping question from the arguments alone, without reading the store, the disk
 * or the clock. The version check and the date search help choose videos to fetch again, and
 * requeueTransition builds the change that sends them back. The remaining functions judge files by
 * a video's status, an age or a name.
 */
#include "library/engine/housekeeping_rules.h"

#include "base/semver.h"
#include "library/db/video_status.h"
#include "library/engine/download_layout.h"

namespace library {

namespace {

constexpr std::string_view kCutoffReasonLead = "before cutoff date (";
// "YYYY-MM-DD": a digit everywhere but at the two dashes.
constexpr std::string_view kDateShape = "dddd-dd-dd";

bool hasDateShape(std::string_view text) {
  if (text.size() < kDateShape.size()) return false;
  for (size_t i = 0; i < kDateShape.size(); ++i) {
    char c = text[i];
    bool fits = kDateShape[i] == 'd' ? (c >= '0' && c <= '9') : c == kDateShape[i];
    if (!fits) return false;
  }
  return true;
}

}  // namespace

base::Result<bool> isObsoleteAppVersion(std::string_view appVersion) {
  if (appVersion.empty()) return true;
  auto version = base::Semver::parse(appVersion);
  if (!version) return base::fail(version.error());
  // Parsed once, on the first call that gets here. The dereference relies on the bound being a
  // valid version.
  static const base::Semver bound = *base::Semver::parse(kObsoleteAppVersionBound);
  // For example, 0.6.9 and 0.7.0-rc.1 are obsolete, while 0.7.0 is not.
  return *version < bound;
}

std::optional<std::string> cutoffDateInReason(std::string_view reason) {
  // A lead without a date behind it does not end the search, which resumes one character further
  // on.
  for (size_t at = reason.find(kCutoffReasonLead); at != std::string_view::npos;
       at = reason.find(kCutoffReasonLead, at + 1)) {
    std::string_view rest = reason.substr(at + kCutoffReasonLead.size());
    if (hasDateShape(rest)) return std::string(rest.substr(0, kDateShape.size()));
  }
  return std::nullopt;
}

bool isPartialFileDue(std::optional<int64_t> status, base::Duration age) {
  if (!status) return age > kPartialFileMaxAge;
  // This test must precede the comparison with the downloaded status below, which would otherwise
  // put both statuses under the 14-day limit.
  if (*status == db::kStatusMetadataRetrieved || *status == db::kStatusDownloading) return false;
  if (*status == db::kStatusUploaded) return true;
  if (*status < db::kStatusDownloaded) return age > kPartialFileMaxAge;
  // The comparison is strict: a file aged exactly 24 hours stays.
  return age > kFinishedPartialFileMaxAge;
}

queries::TransitionVideoStatusParams requeueTransition(int64_t videoID, std::string reason) {
  return {.StatusID = db::kStatusQueued,
          .FailureReason = std::move(reason),
          .ProgressPercentage = std::nullopt,
          .ID = videoID};
}

bool needsMetadataFile(std::optional<int64_t> status) {
  if (!status) return false;
  return *status == db::kStatusQueued || *status == db::kStatusRetrievingMetadata ||
         *status == db::kStatusMetadataRetrieved || *status == db::kStatusDownloading;
}

bool isOrphanCandidateName(std::string_view name) {
  return name.ends_with(".info.json") || name.ends_with(".mp4") || name.ends_with(".m4a") ||
         matchesVideoIDPattern(name);
}

}  // namespace library
