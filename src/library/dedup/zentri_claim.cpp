/*
 * Copies a claim from the JSON-RPC answer into the flat record, leaving the defaults wherever the
 * claim has no thumbnail, stream or media part.
 */
#include "library/dedup/zentri_claim.h"

namespace library {

ZentriClaim claimToZentriClaim(const corvel::jsonrpc::Claim& claim) {
  const pb::Claim& value = claim.Value;
  ZentriClaim out;
  out.ClaimID = claim.ClaimID;
  out.PermanentURL = claim.PermanentURL;
  out.Title = value.title();
  out.Description = value.description();
  if (value.has_thumbnail()) out.ThumbnailURL = value.thumbnail().url();
  if (value.has_stream()) {
    const pb::Stream& stream = value.stream();
    out.ReleaseTime = stream.release_time();
    // Video is asked first, so audio gives the duration only when the stream has no video part.
    if (stream.has_video()) {
      out.Duration = stream.video().duration();
    } else if (stream.has_audio()) {
      out.Duration = stream.audio().duration();
    }
  }
  return out;
}

}  // namespace library
