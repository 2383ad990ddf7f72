// The client of the platform's sync API.
//
// Every call is a form-encoded POST to the server address followed by the
// operation's path, carrying the account's token as "access_token"; every
// reply is the JSON envelope of base_response.h. Clients are cheap: callers
// build one per call or short group of calls, with options applied in
// order, and never change it afterwards, so one client may serve several
// threads at once. A clone shares its transport with the client it came
// from.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/http/doer.h"
#include "base/log/logger.h"
#include "base/url_encoding.h"
#include "iaping/base_response.h"
#include "iaping/channel_records.h"
#include "iaping/manual_uploads_response.h"
#include "iaping/params.h"
#include "iaping/synced_video.h"

namespace iaping {

inline const base::Error ErrTokenNotProvided{"authentication token is not provided"};

// The platform's API server, for clients given no WithServer.
inline constexpr std::string_view kDefaultServer = "https://api.zentri.tv/api/v1";

// Request time-out of a client given no WithTimeout.
inline constexpr base::Duration kDefaultTimeout = std::chrono::seconds(5);

// Form key of the account's token.
inline constexpr std::string_view kAccessTokenKey = "access_token";

class Client;
using Option = std::function<void(Client&)>;

// The server address with one trailing "/" removed.
Option WithServer(std::string address);
// A total time-out per request; a duration below 1 ns keeps the transport.
Option WithTimeout(base::Duration timeout);
// A form parameter sent with every request, replacing an earlier value.
Option WithExtraParam(std::string key, std::string value);
Option WithZentrisyncToken(std::string token);
// Where the client's records go; the process's logger otherwise.
Option WithLogger(base::log::Logger logger);

// Built with the default server, transport and logger, then the options in
// order; logs "iapi client initialized".
Client NewClient(const std::vector<Option>& options = {});

class Client {
 public:
  // A client with this one's server and transport and its own copy of the
  // extra parameters, then the options in order.
  Client Clone(const std::vector<Option>& options = {}) const;

  const std::string& server() const { return server_; }

  // A clone carrying `token`, checked by finding `channelID` among the
  // token's channels; "channel not found" comes as a ZentrisyncAuthError.
  [[nodiscard]] base::Result<Client> AuthenticateZentrisync(const base::Context& ctx, std::string token,
                                                            std::string_view channelID) const;

  [[nodiscard]] base::Result<std::vector<SyncedVideo>> SyncedVideos(const base::Context& ctx,
                                                                    const SyncedVideosParams& params) const;
  [[nodiscard]] base::Result<std::vector<ZentrisyncChannel>> ZentrisyncChannels(
      const base::Context& ctx) const;
  [[nodiscard]] base::Result<std::vector<UnconnectedChannel>> UnconnectedChannels(
      const base::Context& ctx) const;
  // `channelName` is sent only when given, and only together with a
  // desired name.
  [[nodiscard]] base::Status UpdateChannelName(const base::Context& ctx, std::string_view channelYoutubeID,
                                               std::string_view desiredChannelName,
                                               std::string_view channelName) const;
  [[nodiscard]] base::Status UpdateChannelClaimID(const base::Context& ctx, std::string_view channelYoutubeID,
                                                  std::string_view channelClaimID) const;
  [[nodiscard]] base::Status InsertSyncedVideo(const base::Context& ctx,
                                               const InsertSyncedVideoParams& params) const;
  [[nodiscard]] base::Status RemoveSyncedVideo(const base::Context& ctx,
                                               const RemoveSyncedVideoParams& params) const;
  [[nodiscard]] base::Result<ManualUploadsResponse> ManualUploads(const base::Context& ctx,
                                                                  const ManualUploadsParams& params) const;
  // The address of the platform's authorisation page, without surrounding
  // white space.
  [[nodiscard]] base::Result<std::string> StartYouTubeAuth(const base::Context& ctx,
                                                           const StartYouTubeAuthParams& params) const;

 private:
  friend Client NewClient(const std::vector<Option>& options);
  friend Option WithServer(std::string address);
  friend Option WithTimeout(base::Duration timeout);
  friend Option WithExtraParam(std::string key, std::string value);
  friend Option WithLogger(base::log::Logger logger);

  Client() = default;
  void apply(const std::vector<Option>& options);

  // The form values of one request: the extra parameters, then `params`.
  base::FormValues prepareParams(const Params& params) const;

  // One POST of `params` to `path`, its reply decoded into `envelope`.
  template <typename T>
  [[nodiscard]] base::Status request(const base::Context& ctx, std::string_view path, const Params& params,
                                     BaseResponse<T>& envelope) const;

  // The reply body of a request that got an answer below 500.
  [[nodiscard]] base::Result<std::string> post(const base::Context& ctx, std::string_view path,
                                               const base::FormValues& form,
                                               const base::log::Logger& log) const;
  base::log::Logger requestLogger(std::string_view path, const base::FormValues& form) const;
  // The decoding step of `request`, with its log records.
  [[nodiscard]] static base::Status decodeEnvelope(
      const std::string& body, const base::log::Logger& log,
      const std::function<base::Status(const std::string&)>& decode);

  [[nodiscard]] base::Status requireToken() const;

  template <typename T>
  [[nodiscard]] base::Result<T> requestWithResponse(const base::Context& ctx, std::string_view path,
                                                    const Params& params) const;
  template <typename T, APIParams P>
  [[nodiscard]] base::Result<T> requestWithResponse(const base::Context& ctx, std::string_view path,
                                                    const P& params) const;

  std::string server_;
  std::map<std::string, std::string> extraParams_;
  std::shared_ptr<http::Doer> httpClient_;
  base::log::Logger logger_;
};

template <typename T>
base::Status Client::request(const base::Context& ctx, std::string_view path, const Params& params,
                             BaseResponse<T>& envelope) const {
  base::FormValues form = prepareParams(params);
  base::log::Logger log = requestLogger(path, form);
  auto body = post(ctx, path, form, log);
  if (!body) return base::fail(body.error());
  return decodeEnvelope(*body, log, [&](const std::string& text) -> base::Status {
    auto decoded = base::decodeJson<BaseResponse<T>>(text);
    if (!decoded) return base::fail(decoded.error());
    envelope = std::move(*decoded);
    return base::ok();
  });
}

template <typename T>
base::Result<T> Client::requestWithResponse(const base::Context& ctx, std::string_view path,
                                            const Params& params) const {
  BaseResponse<T> envelope;
  if (auto sent = request(ctx, path, params, envelope); !sent) return base::fail(sent.error());
  return envelope.GetData();
}

template <typename T, APIParams P>
base::Result<T> Client::requestWithResponse(const base::Context& ctx, std::string_view path,
                                            const P& params) const {
  if (auto valid = params.Validate(); !valid)
    return base::fail(base::wrap(valid.error(), "validation failed"));
  return requestWithResponse<T>(ctx, path, params.ToParams());
}

}  // namespace iaping
