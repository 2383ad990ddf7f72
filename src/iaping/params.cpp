/*
 * Checks the parameter records and turns them into form fields. The client calls Validate first
 * and ToParams only when that succeeds, so ToParams repeats no check. Neither changes the record,
 * so one record can serve several calls.
 */
#include "iaping/params.h"

#include "base/strings.h"

namespace iaping {
namespace {

// Text made up only of white space counts as blank, just like empty text.
bool blank(const std::string& text) { return base::trimSpace(text).empty(); }

}  // namespace

base::Status SyncedVideosParams::Validate() const {
  // Only the empty text is refused; white space reaches the server as is.
  if (ChannelYoutubeID.empty()) return base::fail("channel youtube id is required");
  return base::ok();
}

Params SyncedVideosParams::ToParams() const {
  Params params{{"channel_youtube_id", ChannelYoutubeID}};
  // Zero means no limit was given: 50 is sent as "50", 0 leaves the key out, and a negative number
  // is sent as it stands.
  if (Limit != 0) params["limit"] = std::to_string(Limit);
  return params;
}

base::Status InsertSyncedVideoParams::Validate() const {
  if (blank(ChannelYoutubeID)) return base::fail("channel_youtube_id is required");
  if (blank(VideoID)) return base::fail("video_id is required");
  if (blank(ClaimID)) return base::fail("claim_id is required");
  return base::ok();
}

Params InsertSyncedVideoParams::ToParams() const {
  return {{"channel_youtube_id", ChannelYoutubeID}, {"video_id", VideoID}, {"claim_id", ClaimID}};
}

base::Status RemoveSyncedVideoParams::Validate() const {
  if (blank(ChannelYoutubeID)) return base::fail("channel_youtube_id is required");
  if (blank(VideoID)) return base::fail("video_id is required");
  return base::ok();
}

Params RemoveSyncedVideoParams::ToParams() const {
  return {{"channel_youtube_id", ChannelYoutubeID}, {"video_id", VideoID}};
}

base::Status ManualUploadsParams::Validate() const {
  if (blank(ChannelYoutubeID)) return base::fail("channel_youtube_id is required");
  return base::ok();
}

Params ManualUploadsParams::ToParams() const {
  // Trimmed again because Validate trimmed only a temporary copy.
  Params params{{"channel_youtube_id", std::string(base::trimSpace(ChannelYoutubeID))}};
  std::string claimID(base::trimSpace(ChannelClaimID));
  if (!claimID.empty()) params["channel_claim_id"] = std::move(claimID);
  return params;
}

// The comparison ignores case and outer white space, but the field is not normalised: " Sync "
// passes here and ToParams sends it as " Sync ".
base::Status StartYouTubeAuthParams::Validate() const {
  std::string type = base::toLowerAscii(base::trimSpace(Type));
  if (type != "sync" && type != "verify") return base::fail("type must be sync or verify");
  return base::ok();
}

Params StartYouTubeAuthParams::ToParams() const {
  // The flag is written for false too, unlike the optional texts below, which are left out when
  // empty.
  Params params{{"type", Type}, {"immediate_sync", ImmediateSync ? "true" : "false"}};
  if (!Email.empty()) params["email"] = Email;
  if (!DesiredCorvelChannelName.empty()) params["desired_corvel_channel_name"] = DesiredCorvelChannelName;
  if (!ChannelLanguage.empty()) params["channel_language"] = ChannelLanguage;
  if (!ReturnURL.empty()) params["return_url"] = ReturnURL;
  return params;
}

}  // namespace iaping
