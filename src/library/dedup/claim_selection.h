// Which fetched claims de-duplication keeps: those of uploads made by hand
// on the platform (when the sync API lists them), each claim id once.
#pragma once

#include <string>
#include <vector>

#include "iaping/manual_uploads_response.h"
#include "library/dedup/zentri_claim.h"

namespace library {

// The claims, in order, whose trimmed id is a manual upload's. No manual
// uploads leaves no claims at all.
std::vector<ZentriClaim> filterClaimsByManualUploads(const std::vector<ZentriClaim>& claims,
                                                     const std::vector<iaping::ManualUpload>& uploads);

// The trimmed, non-blank claim ids of manual uploads that none of the
// claims has, each once, in the order of the uploads.
std::vector<std::string> findMissingManualUploadClaimIDs(const std::vector<ZentriClaim>& claims,
                                                         const std::vector<iaping::ManualUpload>& uploads);

// The first claim of every trimmed, non-blank id, with its id stored
// trimmed; claims with a blank id dropped.
std::vector<ZentriClaim> dedupeClaimsByID(const std::vector<ZentriClaim>& claims);

}  // namespace library
