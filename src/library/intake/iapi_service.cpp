/*
 * Turns each sync API operation into one request on a client built for that call alone, so calls
 * for different accounts share no client. The operations differ only in the request they fill in;
 * each hands the client's result or error back as it is, without a retry here. The object's own
 * state, the server address and the logger, is only read by them.
 */
#include "library/intake/iapi_service.h"

namespace library {

iaping::Client IAPIService::ClientForToken(const std::string& token) const {
  std::vector<iaping::Option> options{iaping::WithServer(server_), iaping::WithZentrisyncToken(token),
                                      iaping::WithTimeout(kIAPIClientTimeout)};
  // Without this test a null logger would be handed to the client as if it had been chosen.
  if (logger_.handler()) options.push_back(iaping::WithLogger(logger_));
  return iaping::NewClient(options);
}

base::Result<std::vector<iaping::ZentrisyncChannel>> IAPIService::GetChannels(
    const base::Context& ctx, const std::string& token) const {
  return ClientForToken(token).ZentrisyncChannels(ctx);
}

base::Status IAPIService::InsertSyncedVideo(const base::Context& ctx, const std::string& token,
                                            std::string channelID, std::string videoID,
                                            std::string claimID) const {
  // The ids are taken by value so that they can be moved into the request. Designated initialisers
  // must keep the order in which the struct declares its fields.
  return ClientForToken(token).InsertSyncedVideo(ctx, {.ChannelYoutubeID = std::move(channelID),
                                                       .VideoID = std::move(videoID),
                                                       .ClaimID = std::move(claimID)});
}

base::Status IAPIService::RemoveSyncedVideo(const base::Context& ctx, const std::string& token,
                                            std::string channelID, std::string videoID) const {
  return ClientForToken(token).RemoveSyncedVideo(
      ctx, {.ChannelYoutubeID = std::move(channelID), .VideoID = std::move(videoID)});
}

base::Result<iaping::ManualUploadsResponse> IAPIService::ManualUploads(const base::Context& ctx,
                                                                       const std::string& token,
                                                                       std::string channelID,
                                                                       std::string channelClaimID) const {
  return ClientForToken(token).ManualUploads(
      ctx, {.ChannelYoutubeID = std::move(channelID), .ChannelClaimID = std::move(channelClaimID)});
}

}  // namespace library
