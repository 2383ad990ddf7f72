// The decisions of the start-up housekeeping, apart from the store and the
// disk: which downloads an older edition made, which cut-off rejections
// carry their date, and which files of a video folder may go.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "library/db/queries/params.h"

namespace library {

// Downloads of editions before this version are made again.
inline constexpr std::string_view kObsoleteAppVersionBound = "0.7.0";

// True for an empty stored version and for one below the bound (its
// pre-releases included); the parser's error for a text that is no
// semantic version.
[[nodiscard]] base::Result<bool> isObsoleteAppVersion(std::string_view appVersion);

// The cut-off date that the cut-off filter wrote into a rejection reason,
// "before cutoff date (YYYY-MM-DD > ...)", found anywhere in it. Only the
// digits' places are checked, so the text may still be no calendar date.
std::optional<std::string> cutoffDateInReason(std::string_view reason);

// How long yt-dlp's partial files may wait for a download to resume.
inline constexpr base::Duration kPartialFileMaxAge = std::chrono::days(14);
// ... and once the video is past its download (downloaded, uploading,
// upload failed, skipped).
inline constexpr base::Duration kFinishedPartialFileMaxAge = std::chrono::hours(24);

// Whether a partial file of a video with this local status (none: no
// local video) and this age goes. A video waiting for its download (15) or
// in it (20) keeps its partial files; an uploaded one (35) never needs them.
bool isPartialFileDue(std::optional<int64_t> status, base::Duration age);

// Back to the queue with `reason`, no progress and no skip fields; the
// retry count stays as it is.
queries::TransitionVideoStatusParams requeueTransition(int64_t videoID, std::string reason = "");

// Queued, fetching metadata, metadata fetched and downloading videos still
// read their metadata file.
bool needsMetadataFile(std::optional<int64_t> status);

// Besides partial files, the cleanup judges metadata and media files and
// files named only by a video id; any other name is never touched.
bool isOrphanCandidateName(std::string_view name);

}  // namespace library
