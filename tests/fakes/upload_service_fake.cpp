/*
 * Serves upload listings and deletions from records kept per channel in memory. Adding a channel
 * or upload stores the record and then registers its HTTP routes; the route handlers later call
 * list() or remove(), which check the credential before they touch the records. Records, scripted
 * replies and credential problems share one mutex. It is released before any route is registered,
 * and unauthorized() takes it itself, so no caller may hold it at that point.
 */
#include "fakes/upload_service_fake.h"

#include <algorithm>

#include "base/base64.h"
#include "base/url_encoding.h"

namespace fakes {
namespace {

constexpr std::string_view kBearer = "Bearer ";

Reply jsonReply(const base::Json& body) {
  return Reply{.status = 200, .headers = {{"Content-Type", "application/json"}}, .body = body.dump()};
}

// The closing slash matters: routeUpload() appends the escaped video id straight to this path. An
// empty id gives the path of the whole listing.
std::string listingPath(const std::string& channelID) {
  if (channelID.empty()) return "/v1/uploads/";
  return "/v1/uploads/" + base::escapePathSegment(channelID) + "/";
}

}  // namespace

UploadServiceFake::UploadServiceFake(std::string accountToken) : accountToken_(std::move(accountToken)) {
  // The whole listing has its route from the start, which is why scriptListing() may skip routing
  // for the empty id.
  routeChannel("");
}

void UploadServiceFake::addChannel(const std::string& channelID) {
  {
    std::lock_guard lock(mu_);
    // try_emplace leaves the uploads of an already known channel untouched, so adding a channel
    // twice loses nothing.
    uploads_.try_emplace(channelID);
  }
  routeChannel(channelID);
}

void UploadServiceFake::addUpload(apitypes::Upload upload) {
  // Both ids are copied first because the record is moved away below, while the routes still need
  // them.
  std::string channelID = upload.ChannelID;
  std::string videoID = upload.VideoID;
  {
    std::lock_guard lock(mu_);
    uploads_[channelID].push_back(std::move(upload));
  }
  routeChannel(channelID);
  routeUpload(channelID, videoID);
}

void UploadServiceFake::putUpload(apitypes::Upload upload) {
  std::string channelID = upload.ChannelID;
  std::string videoID = upload.VideoID;
  {
    std::lock_guard lock(mu_);
    auto& uploads = uploads_[channelID];
    // The match is on ID within this one channel, not on VideoID. A replaced record keeps its
    // place, so the order of the listing does not change.
    auto same = std::find_if(uploads.begin(), uploads.end(),
                             [&](const apitypes::Upload& u) { return u.ID == upload.ID; });
    if (same == uploads.end()) {
      uploads.push_back(std::move(upload));
    } else {
      *same = std::move(upload);
    }
  }
  routeChannel(channelID);
  routeUpload(channelID, videoID);
}

void UploadServiceFake::scriptListing(const std::string& channelID, Reply reply) {
  {
    std::lock_guard lock(mu_);
    scripted_[channelID] = std::move(reply);
  }
  // The channel may not have been added yet, and without a route its scripted reply would never be
  // reached.
  if (!channelID.empty()) routeChannel(channelID);
}

std::vector<std::string> UploadServiceFake::problems() const {
  std::lock_guard lock(mu_);
  return problems_;
}

std::vector<apitypes::Upload> UploadServiceFake::uploads(const std::string& channelID) const {
  std::lock_guard lock(mu_);
  auto it = uploads_.find(channelID);
  // Looks up with find() so that asking for an unknown channel gives an empty list without
  // creating the channel.
  return it == uploads_.end() ? std::vector<apitypes::Upload>{} : it->second;
}

void UploadServiceFake::routeChannel(const std::string& channelID) {
  // The id is captured by value because the handler runs long after this call, when the caller's
  // string may be gone.
  http_.on("GET", listingPath(channelID),
           [this, channelID](const RecordedRequest& request) { return list(channelID, request); });
  // A base address ending in "/" puts "//" before the version prefix; the
  // service's router answers such a path as routers do, with a redirect to
  // the cleaned one.
  http_.on("GET", "/" + listingPath(channelID),
           Reply{.status = 301, .headers = {{"Location", listingPath(channelID)}}, .body = "moved\n"});
}

void UploadServiceFake::routeUpload(const std::string& channelID, const std::string& videoID) {
  http_.on("DELETE", listingPath(channelID) + base::escapePathSegment(videoID),
           [this, channelID, videoID](const RecordedRequest& request) {
             return remove(channelID, videoID, request);
           });
}

std::optional<std::string> UploadServiceFake::credentialChannel(const RecordedRequest& request,
                                                                std::string& problem) const {
  auto header = request.header("Authorization");
  if (!header || !header->starts_with(kBearer)) {
    problem = "no Bearer authorization";
    return std::nullopt;
  }
  auto credential = base::decodeBase64(std::string_view(*header).substr(kBearer.size()), base::Base64::kStd);
  if (!credential) {
    problem = "Bearer value is not padded standard Base64: " + credential.error().text();
    return std::nullopt;
  }
  // Channel ids hold no ":", tokens may: the channel follows the last one.
  size_t colon = credential->rfind(':');
  if (colon == std::string::npos || credential->substr(0, colon) != accountToken_) {
    problem = "credential is not for the account token";
    return std::nullopt;
  }
  // The channel may be empty, as in "token:". That is still a valid credential, distinct from the
  // nullopt of a refused one.
  return credential->substr(colon + 1);
}

Reply UploadServiceFake::unauthorized(const std::string& problem) {
  std::lock_guard lock(mu_);
  problems_.push_back(problem);
  return Reply{.status = 401, .body = "unauthorized\n"};
}

Reply UploadServiceFake::list(const std::string& channelID, const RecordedRequest& request) {
  {
    std::lock_guard lock(mu_);
    // A script wins before the credential is looked at, so it answers even a bad credential and
    // records no problem. The lock ends with this block because unauthorized() locks the same
    // mutex again.
    if (auto scripted = scripted_.find(channelID); scripted != scripted_.end()) return scripted->second;
  }
  std::string problem;
  auto credential = credentialChannel(request, problem);
  if (!credential) return unauthorized(problem);
  // The whole listing accepts a credential for any channel; the lookup below then uses the
  // credential's channel, not the path's.
  if (!channelID.empty() && *credential != channelID) {
    return unauthorized("credential is for channel " + *credential + ", not " + channelID);
  }
  std::lock_guard lock(mu_);
  apitypes::ListResponse<apitypes::Upload> listing;
  // A channel without records gets status 200 with the default Data, not 404.
  if (auto it = uploads_.find(*credential); it != uploads_.end()) listing.Data = it->second;
  return jsonReply(listing);
}

Reply UploadServiceFake::remove(const std::string& channelID, const std::string& videoID,
                                const RecordedRequest& request) {
  std::string problem;
  auto credential = credentialChannel(request, problem);
  if (!credential) return unauthorized(problem);
  if (*credential != channelID) return unauthorized("credential is for channel " + *credential);
  std::lock_guard lock(mu_);
  auto& uploads = uploads_[channelID];
  // Removes the first record with this video id. The route stays registered, so deleting the same
  // single upload again finds nothing and gets 404.
  auto it = std::find_if(uploads.begin(), uploads.end(),
                         [&](const apitypes::Upload& u) { return u.VideoID == videoID; });
  if (it == uploads.end()) return Reply{.status = 404, .body = "upload not found\n"};
  uploads.erase(it);
  return Reply{.status = 204};
}

}  // namespace fakes
