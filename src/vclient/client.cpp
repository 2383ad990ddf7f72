/*
 * Lists and deletes uploads over a REST interface. New fills a Client with defaults and applies
 * the options; each call then checks that a token is set, builds an escaped path and hands it to
 * request, which adds the server, prefix and headers and sends. request reports transport failures
 * alone, so ListUploads and DeleteUpload each compare the status with the one they expect and turn
 * another into an APIError.
 */
#include "vclient/client.h"

#include <fmt/format.h>

#include "base/base64.h"
#include "base/http/shared_client.h"
#include "base/json_members.h"
#include "base/log/default_logger.h"
#include "base/platform_string.h"
#include "base/strings.h"
#include "base/url_encoding.h"
#include "vessor/auth/token.h"

namespace vclient {
namespace {

// Ids come from outside; escaped, they can only ever name one segment.
std::string uploadsPath(std::string_view channelID) {
  // Without a channel the path names the whole collection; the general form below would give
  // "/uploads//" instead.
  if (channelID.empty()) return "/uploads/";
  return "/uploads/" + base::escapePathSegment(channelID) + "/";
}

// Unlike the listing path this one has no trailing "/": channel "UC1" and video "a/b" give
// "/uploads/UC1/a%2Fb".
std::string uploadPath(std::string_view channelID, std::string_view videoID) {
  return "/uploads/" + base::escapePathSegment(channelID) + "/" + base::escapePathSegment(videoID);
}

}  // namespace

// The closure keeps its own string and copies it into the client, so one Option can be applied to
// several clients.
Option WithServer(std::string address) {
  return [address = std::move(address)](Client& client) { client.server_ = address; };
}

// The token is encoded once, when the option is made, and the client stores just the encoded form.
// An empty token encodes to an empty string, which the calls below treat as no token at all.
Option WithAuthToken(std::string_view token) {
  return [encoded = base::encodeBase64(token, base::Base64::kStd)](Client& client) {
    client.authTokenEncoded_ = encoded;
  };
}

Option WithUserAgent(std::string userAgent) {
  return [userAgent = std::move(userAgent)](Client& client) { client.userAgent_ = userAgent; };
}

Option WithLogger(base::log::Logger logger) {
  return [logger = std::move(logger)](Client& client) { client.logger_ = logger; };
}

// Defaults are set before the options run, so an option replaces its default, and of two options
// for the same field the later one wins.
Client New(const std::vector<Option>& options) {
  Client client;
  client.server_ = std::string(kDefaultServer);
  client.prefix_ = std::string(kPrefix);
  client.httpClient_ = std::make_shared<http::Client>(http::sharedClient());
  client.logger_ = base::log::defaultLogger();
  for (const Option& option : options) option(client);
  client.logger_.info("vessor client created", {{"endpoint", client.server_}, {"prefix", client.prefix_}});
  return client;
}

// " 1.0.2 " on linux_amd64 gives "ZentriSync/1.0.2 (linux_amd64)"; a blank version gives
// "ZentriSync/unknown (linux_amd64)".
std::string UserAgentFor(std::string_view appVersion) {
  std::string_view version = base::trimSpace(appVersion);
  if (version.empty()) version = "unknown";
  return fmt::format("ZentriSync/{} ({})", version, base::kPlatformString);
}

// The parts of the address are joined as they stand, so path must begin with "/" and be escaped
// already. The log entries carry the method, address and status, but not the token.
base::Result<http::Response> Client::request(const base::Context& ctx, std::string_view method,
                                             std::string_view path) const {
  http::Request request;
  request.method = std::string(method);
  request.url = server_ + prefix_ + std::string(path);
  base::log::Logger log = logger_.with({{"method", method}, {"url", request.url}});
  auth::SetToken(request, authTokenEncoded_);
  if (!userAgent_.empty()) request.headers.set("User-Agent", userAgent_);

  log.debug("vessor client request");
  auto response = httpClient_->send(ctx, request);
  if (!response) return base::fail(response.error());
  log.debug("vessor client response", {{"status", response->status}});
  return response;
}

base::Result<Uploads> Client::ListUploads(const base::Context& ctx, std::string_view channelID) const {
  if (authTokenEncoded_.empty()) return base::fail(ErrAuthTokenRequired);
  std::string path = uploadsPath(channelID);
  auto response = request(ctx, "GET", path);
  if (!response) return base::fail(base::wrap(response.error(), "failed to execute request"));
  if (response->status != 200) {
    // The path and body are moved into the error, which is fine because the function returns here.
    return base::fail(makeAPIError({"GET", std::move(path), response->status, std::move(response->body)}));
  }
  auto listing = base::decodeJson<apitypes::ListResponse<apitypes::Upload>>(response->body);
  if (!listing) return base::fail(base::wrap(listing.error(), "failed to unmarshal uploads response"));
  logger_.info("uploads fetched", {{"count", listing->Data.size()}});
  return Uploads(std::move(listing->Data));
}

// Success is exactly 204. Deleting an upload the service answers with 404 for is therefore an
// error, and a caller who accepts that case must look at the APIError's StatusCode.
base::Status Client::DeleteUpload(const base::Context& ctx, const apitypes::Upload& upload) const {
  if (authTokenEncoded_.empty()) return base::fail(ErrAuthTokenRequired);
  std::string path = uploadPath(upload.ChannelID, upload.VideoID);
  auto response = request(ctx, "DELETE", path);
  if (!response) return base::fail(base::wrap(response.error(), "failed to execute request"));
  if (response->status != 204) {
    return base::fail(makeAPIError({"DELETE", std::move(path), response->status, std::move(response->body)}));
  }
  logger_.info("upload deleted", {{"channel_id", upload.ChannelID}, {"video_id", upload.VideoID}});
  return base::ok();
}

base::Result<packer::Manifest> Client::Download(const base::Context& ctx, const apitypes::Upload& upload,
                                                const std::filesystem::path& targetDir) const {
  (void)ctx;
  (void)upload;
  (void)targetDir;
  return base::fail(ErrS3ClientNotProvided);
}

}  // namespace vclient
