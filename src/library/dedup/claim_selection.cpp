/*
 * Selects claims by comparing ids between fetched claims and manual uploads. The functions share
 * no state, and each builds its own hash set from one list and then walks the other, or the same
 * one, so results keep input order. Ids pass through trimmedID before they are compared, so " a1 "
 * and "a1" count as the same claim.
 */
#include "library/dedup/claim_selection.h"

#include <unordered_set>

#include "library/dedup/unicode_text.h"

namespace library {

namespace {

std::string trimmedID(const std::string& id) { return std::string(trimUnicodeSpace(id)); }

std::unordered_set<std::string> manualUploadIDs(const std::vector<iaping::ManualUpload>& uploads) {
  std::unordered_set<std::string> ids;
  for (const iaping::ManualUpload& upload : uploads) {
    if (std::string id = trimmedID(upload.ClaimID); !id.empty()) ids.insert(std::move(id));
  }
  return ids;
}

}  // namespace

std::vector<ZentriClaim> filterClaimsByManualUploads(const std::vector<ZentriClaim>& claims,
                                                     const std::vector<iaping::ManualUpload>& uploads) {
  std::unordered_set<std::string> manual = manualUploadIDs(uploads);
  std::vector<ZentriClaim> kept;
  if (manual.empty()) return kept;
  for (const ZentriClaim& claim : claims) {
    // A claim with a blank id never matches, because manualUploadIDs leaves blanks out of the set.
    if (manual.contains(trimmedID(claim.ClaimID))) kept.push_back(claim);
  }
  return kept;
}

std::vector<std::string> findMissingManualUploadClaimIDs(const std::vector<ZentriClaim>& claims,
                                                         const std::vector<iaping::ManualUpload>& uploads) {
  std::unordered_set<std::string> known;
  for (const ZentriClaim& claim : claims) known.insert(trimmedID(claim.ClaimID));
  std::vector<std::string> missing;
  for (const iaping::ManualUpload& upload : uploads) {
    std::string id = trimmedID(upload.ClaimID);
    if (id.empty() || known.contains(id)) continue;
    // Adding the id to known makes a repeated upload count as found: uploads "a", " a", "b"
    // against a claim "b" give just "a". The insert copies id, so it must come before the move.
    known.insert(id);
    missing.push_back(std::move(id));
  }
  return missing;
}

std::vector<ZentriClaim> dedupeClaimsByID(const std::vector<ZentriClaim>& claims) {
  std::unordered_set<std::string> seen;
  std::vector<ZentriClaim> unique;
  for (const ZentriClaim& claim : claims) {
    std::string id = trimmedID(claim.ClaimID);
    if (id.empty() || !seen.insert(id).second) continue;
    unique.push_back(claim);
    unique.back().ClaimID = std::move(id);
  }
  return unique;
}

}  // namespace library
