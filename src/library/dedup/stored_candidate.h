// A stored video as the duplicate matcher sees it: the row's title and
// publication time, improved by its stored metadata where that reads.
#pragma once

#include "library/db/queries/models.h"
#include "library/intake/incoming_video.h"

namespace library {

struct StoredCandidate {
  IncomingVideo video;  // no channel id and no dedup override
  // False when nothing at all is known to compare: no title, no duration,
  // no description and no publication time.
  bool usable = false;
};

StoredCandidate incomingVideoFromStoredRow(const queries::Video& row);

}  // namespace library
