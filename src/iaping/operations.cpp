// The sync API's operations: one path, one parameter set and one payload
// each, over the request procedure of client.cpp.
#include "base/strings.h"
#include "iaping/client.h"

namespace iaping {
namespace {

// Paths are appended to the server address with nothing in between, so each must begin with "/".
constexpr std::string_view kSyncedVideosPath = "/zentrisync/synced_videos";
constexpr std::string_view kChannelsPath = "/zentrisync/channels";
constexpr std::string_view kUnconnectedChannelsPath = "/zentrisync/unconnected_channels";
// Serves both UpdateChannelName and UpdateChannelClaimID; the form fields sent tell the two apart.
constexpr std::string_view kUpdateChannelPath = "/zentrisync/update_channel";
constexpr std::string_view kInsertSyncedVideoPath = "/zentrisync/insert_synced_video";
constexpr std::string_view kRemoveSyncedVideoPath = "/zentrisync/remove_synced_video";
constexpr std::string_view kManualUploadsPath = "/zentrisync/manual_uploads";
constexpr std::string_view kStartYouTubeAuthPath = "/yt/new";

// Reduces a reply to its status for operations whose payload is of no use to the caller. Refusals
// survive, because requestWithResponse has already turned an envelope error into a failed result.
base::Status dropped(const base::Result<base::Json>& reply) {
  if (!reply) return base::fail(reply.error());
  return base::ok();
}

}  // namespace

// The token is checked before the parameters, so a call lacking both reports the missing token.
// The record is then validated, and a failure there comes back wrapped as "validation failed" with
// nothing sent.
base::Result<std::vector<SyncedVideo>> Client::SyncedVideos(const base::Context& ctx,
                                                            const SyncedVideosParams& params) const {
  if (auto token = requireToken(); !token) return base::fail(token.error());
  return requestWithResponse<std::vector<SyncedVideo>>(ctx, kSyncedVideosPath, params);
}

base::Result<std::vector<ZentrisyncChannel>> Client::ZentrisyncChannels(const base::Context& ctx) const {
  if (auto token = requireToken(); !token) return base::fail(token.error());
  // Plain Params selects the overload without validation, as there is nothing to validate.
  return requestWithResponse<std::vector<ZentrisyncChannel>>(ctx, kChannelsPath, Params{});
}

base::Result<std::vector<UnconnectedChannel>> Client::UnconnectedChannels(const base::Context& ctx) const {
  if (auto token = requireToken(); !token) return base::fail(token.error());
  return requestWithResponse<std::vector<UnconnectedChannel>>(ctx, kUnconnectedChannelsPath, Params{});
}

// Checks its arguments here instead of through a parameter record, so its messages carry no
// "validation failed" prefix. The trimmed copies are both what is tested and what is sent: " abc "
// goes out as "abc".
base::Status Client::UpdateChannelName(const base::Context& ctx, std::string_view channelYoutubeID,
                                       std::string_view desiredChannelName,
                                       std::string_view channelName) const {
  if (auto token = requireToken(); !token) return token;
  std::string channelID(base::trimSpace(channelYoutubeID));
  std::string desired(base::trimSpace(desiredChannelName));
  std::string name(base::trimSpace(channelName));
  if (channelID.empty()) return base::fail("channel_youtube_id is required");
  // The order of these two tests picks the message: with both names empty nothing was given to
  // update, while a channel name alone reaches the second test.
  if (desired.empty() && name.empty()) return base::fail("no fields were provided to update");
  if (desired.empty())
    return base::fail("channel_name can only be set when desired_channel_name is provided");

  Params params{{"channel_youtube_id", std::move(channelID)}, {"desired_channel_name", std::move(desired)}};
  // The key is left out when there is no name, so the server is not sent an empty one.
  if (!name.empty()) params["channel_name"] = std::move(name);
  // A Json payload puts no fixed record type on "data", which is not used here.
  BaseResponse<base::Json> envelope;
  if (auto sent = request(ctx, kUpdateChannelPath, params, envelope); !sent) return sent;
  // Both checks are needed: request reports transport and decoding failures, GetError what the
  // server refused.
  return envelope.GetError();
}

// Posts to the same path as UpdateChannelName but sends the claim id in place of the names. An
// empty or all-space claim id is refused before sending, so this call cannot be used to clear one.
base::Status Client::UpdateChannelClaimID(const base::Context& ctx, std::string_view channelYoutubeID,
                                          std::string_view channelClaimID) const {
  if (auto token = requireToken(); !token) return token;
  std::string channelID(base::trimSpace(channelYoutubeID));
  std::string claimID(base::trimSpace(channelClaimID));
  if (channelID.empty()) return base::fail("channel_youtube_id is required");
  if (claimID.empty()) return base::fail("channel_claim_id is required");

  Params params{{"channel_youtube_id", std::move(channelID)}, {"channel_claim_id", std::move(claimID)}};
  BaseResponse<base::Json> envelope;
  if (auto sent = request(ctx, kUpdateChannelPath, params, envelope); !sent) return sent;
  return envelope.GetError();
}

base::Status Client::InsertSyncedVideo(const base::Context& ctx,
                                       const InsertSyncedVideoParams& params) const {
  if (auto token = requireToken(); !token) return token;
  // Validation, sending and the envelope check all happen inside requestWithResponse; only the
  // payload is dropped.
  return dropped(requestWithResponse<base::Json>(ctx, kInsertSyncedVideoPath, params));
}

// The video is named by channel and video id alone; no claim id is needed.
base::Status Client::RemoveSyncedVideo(const base::Context& ctx,
                                       const RemoveSyncedVideoParams& params) const {
  if (auto token = requireToken(); !token) return token;
  return dropped(requestWithResponse<base::Json>(ctx, kRemoveSyncedVideoPath, params));
}

base::Result<ManualUploadsResponse> Client::ManualUploads(const base::Context& ctx,
                                                          const ManualUploadsParams& params) const {
  if (auto token = requireToken(); !token) return base::fail(token.error());
  // The channel claim id is optional here; when blank, the request carries only the YouTube
  // channel id.
  return requestWithResponse<ManualUploadsResponse>(ctx, kManualUploadsPath, params);
}

base::Result<std::string> Client::StartYouTubeAuth(const base::Context& ctx,
                                                   const StartYouTubeAuthParams& params) const {
  if (auto token = requireToken(); !token) return base::fail(token.error());
  auto address = requestWithResponse<std::string>(ctx, kStartYouTubeAuthPath, params);
  // A failure is returned before the trim, since there is then no address to read.
  if (!address) return address;
  return std::string(base::trimSpace(*address));
}

}  // namespace iaping
