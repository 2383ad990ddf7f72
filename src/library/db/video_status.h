// The video statuses of the "video_status" table. Ids rise along the
// pipeline (queued, then metadata, download and upload, each with a
// working, a failed and a done status); 99 is a skipped video.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace db {

inline constexpr int64_t kStatusQueued = 5;
inline constexpr int64_t kStatusRetrievingMetadata = 10;
inline constexpr int64_t kStatusMetadataFailed = 13;
inline constexpr int64_t kStatusMetadataRetrieved = 15;
inline constexpr int64_t kStatusDownloading = 20;
inline constexpr int64_t kStatusDownloadFailed = 23;
inline constexpr int64_t kStatusDownloaded = 25;
inline constexpr int64_t kStatusUploading = 30;
inline constexpr int64_t kStatusUploadFailed = 33;
inline constexpr int64_t kStatusUploaded = 35;
inline constexpr int64_t kStatusRejected = 99;

// Status id to its name in "video_status" ("queued"), for log attributes.
extern const std::map<int64_t, std::string> StatusNames;
// Status id to the title shown to the user ("Queued").
extern const std::map<int64_t, std::string> StatusTitles;

}  // namespace db
