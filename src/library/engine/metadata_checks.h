// What the metadata and download stages read off a video's metadata before
// they act on it: whether the stream is live or still to come, when the
// signed format addresses stop working, and whether a failed download
// reads like an address that expired.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "downloader/video_metadata.h"

namespace library {

// The live flag is set, or the live status (trimmed, any case) is
// "is_live", "is_upcoming" or "post_live".
bool isLiveOrUpcomingMetadata(const downloader::VideoMetadata& metadata);

// The reason stored with a video skipped as live: "live stream not ready yet
// (status=<the trimmed live status>)".
std::string liveSkipReason(const downloader::VideoMetadata& metadata);

// The earliest expiry among the record's "expires" member (when above 0)
// and the "expire" value of every format address; the zero time when none
// is known.
base::TimePoint metadataExpiryTime(const downloader::VideoMetadata& metadata);

// The "expire" value of a format address, in seconds since 1970: the query
// parameter when the address parses and it is a positive integer, else the
// first "expire=" in the text followed by digits forming a positive number.
std::optional<int64_t> parseExpireTimestamp(std::string_view address);

// The error reads like a refused or expired format address (an HTTP 403 or
// an expiry message), which fresh metadata may cure.
bool isExpiredInfoJSONDownloadError(const base::Error& err);

}  // namespace library
