/*
 * Answers from the status id alone, without touching the database, so a caller has to store a
 * recovery target itself.
 */
#include "library/engine/video_statuses.h"

#include "library/db/video_status.h"

namespace library {

// Only the lost stage is repeated: an upload cut off at 30 goes back to 25 and keeps its finished
// download.
std::optional<int64_t> recoveryTarget(int64_t status) {
  switch (status) {
    case db::kStatusRetrievingMetadata:
      return db::kStatusQueued;
    case db::kStatusDownloading:
      return db::kStatusMetadataRetrieved;
    case db::kStatusUploading:
      return db::kStatusDownloaded;
    default:
      return std::nullopt;
  }
}

bool isFailureStatus(int64_t status) {
  return status == db::kStatusMetadataFailed || status == db::kStatusDownloadFailed ||
         status == db::kStatusUploadFailed;
}

std::string statusName(int64_t status) {
  auto it = db::StatusNames.find(status);
  return it == db::StatusNames.end() ? "unknown" : it->second;
}

}  // namespace library
