/*
 * Builds the matcher's view of a stored video in two layers: the row's fields go in first, then
 * the decoded metadata replaces those it can better. A missing or unreadable document leaves the
 * first layer in place.
 */
#include "library/dedup/stored_candidate.h"

#include "downloader/video_metadata.h"
#include "library/dedup/unicode_text.h"

namespace library {

StoredCandidate incomingVideoFromStoredRow(const queries::Video& row) {
  StoredCandidate candidate;
  IncomingVideo& video = candidate.video;
  video.ID = row.ID;
  video.YoutubeID = row.YoutubeID;
  video.Title = std::string(trimUnicodeSpace(row.Title));
  if (row.PublishedAt) video.PublishedAt = *row.PublishedAt;

  // A document that does not read adds nothing; the row's own fields stand.
  if (std::string_view document = trimUnicodeSpace(row.Metadata); !document.empty()) {
    if (auto metadata = downloader::decodeVideoMetadata(document)) {
      // An empty metadata title must not wipe out the row's title.
      if (std::string_view title = trimUnicodeSpace(metadata->Title); !title.empty()) video.Title = title;
      // The description has no other source, so it stays empty without readable metadata.
      video.Description = std::string(trimUnicodeSpace(metadata->Description));
      if (metadata->Duration > 0) video.Duration = metadata->Duration;
      if (base::TimePoint uploaded = metadata->UploadTime(); !base::isZero(uploaded)) {
        video.PublishedAt = uploaded;
      }
    }
  }
  // A single known value is enough to make the candidate usable.
  candidate.usable = !(video.Title.empty() && video.Duration < 1 && video.Description.empty() &&
                       base::isZero(video.PublishedAt));
  return candidate;
}

}  // namespace library
