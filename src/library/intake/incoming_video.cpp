/*
 * Overwrites the candidate's four metadata fields unconditionally, so an empty or zero value
 * replaces a known one.
 */
#include "library/intake/incoming_video.h"

namespace library {

void IncomingVideo::ApplyMetadata(const downloader::VideoMetadata& metadata) {
  PublishedAt = metadata.UploadTime();
  Duration = metadata.Duration;
  Title = metadata.Title;
  Description = metadata.Description;
}

}  // namespace library
