// The upload service's REST listing under "/v1" on 127.0.0.1, over the HTTP
// fake.
//
// It keeps upload records per channel and serves them to requests whose
// "Authorization: Bearer <Base64 of token:channel>" names the account token
// it was made with and the channel of the path; any other credential gets
// 401. GET "/v1/uploads/" lists the uploads of the credential's channel,
// GET "/v1/uploads/<channel>/" those of that channel, DELETE
// "/v1/uploads/<channel>/<video>" removes one. Channel and video ids appear
// in paths percent-encoded. A listing path with "//" before "v1" (the form a
// base address ending in "/" gives) is redirected to the clean path. What
// was wrong with a credential is listed in problems().
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "apitypes/upload.h"
#include "fakes/http_fake.h"

namespace fakes {

class UploadServiceFake {
 public:
  explicit UploadServiceFake(std::string accountToken);

  // The base address, without the version prefix.
  std::string url(std::string_view path = {}) const { return http_.url(path); }
  HttpFake& http() { return http_; }

  // A channel the service knows, with no uploads yet.
  void addChannel(const std::string& channelID);
  // Stores the upload under its ChannelID (adding the channel).
  void addUpload(apitypes::Upload upload);
  // Replaces the channel's upload with the same ID, or adds it: the record
  // of an upload whose status moved on.
  void putUpload(apitypes::Upload upload);
  // Answers every later listing of `channelID` ("" for the whole listing)
  // with `reply` instead.
  void scriptListing(const std::string& channelID, Reply reply);

  std::vector<RecordedRequest> requests() const { return http_.requests(); }
  std::vector<std::string> problems() const;
  std::vector<apitypes::Upload> uploads(const std::string& channelID) const;

 private:
  // The channel the request's credential is for, or a problem text.
  std::optional<std::string> credentialChannel(const RecordedRequest& request, std::string& problem) const;
  Reply list(const std::string& channelID, const RecordedRequest& request);
  Reply remove(const std::string& channelID, const std::string& videoID, const RecordedRequest& request);
  Reply unauthorized(const std::string& problem);
  void routeChannel(const std::string& channelID);
  void routeUpload(const std::string& channelID, const std::string& videoID);

  const std::string accountToken_;

  mutable std::mutex mu_;
  std::map<std::string, std::vector<apitypes::Upload>> uploads_;
  std::map<std::string, Reply> scripted_;
  std::vector<std::string> problems_;

  // Last: its threads call into the members above until it is destroyed.
  HttpFake http_;
};

}  // namespace fakes
