/*
 * Makes a new client for each call, so one service can serve many channels without keeping their
 * tokens. ListUploads goes through ClientForChannel, and the channel id serves both in the
 * credential and as the subject of the listing.
 */
#include "library/intake/vessor_service.h"

namespace library {

vclient::Client VessorService::ClientForChannel(const std::string& channelID,
                                                const std::string& token) const {
  std::vector<vclient::Option> options{vclient::WithServer(server_),
                                       vclient::WithAuthToken(token + ":" + channelID),
                                       vclient::WithUserAgent(vclient::UserAgentFor(appVersion_))};
  // An empty logger is not passed on, which leaves the client its default.
  if (logger_.handler()) options.push_back(vclient::WithLogger(logger_));
  return vclient::New(options);
}

base::Result<vclient::Uploads> VessorService::ListUploads(const base::Context& ctx,
                                                          const std::string& channelID,
                                                          const std::string& token) const {
  return ClientForChannel(channelID, token).ListUploads(ctx, channelID);
}

}  // namespace library
