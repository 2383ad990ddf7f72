/*
 * Builds sync API clients from options and carries out their requests. A call merges the client's
 * extra parameters with its own, derives a logger for that request, posts the form and hands the
 * reply body to a decoding callback. The account's token is just another extra parameter, so the
 * options, the token check and the form all work on one map. Options change a client only while it
 * is being built or cloned; the request methods are const.
 */
#include "iaping/client.h"

#include <fmt/format.h>

#include "base/http/shared_client.h"
#include "base/log/default_logger.h"
#include "base/strings.h"

namespace iaping {
namespace {

// Enough of a reply to recognise it (an HTML error page, a proxy's notice)
// without copying a large body into the log.
constexpr size_t kLoggedBodyLimit = 512;

// Copies the shared client's options and changes only the time-out, so the shared client itself
// keeps its own.
std::shared_ptr<http::Doer> transportWithTimeout(base::Duration timeout) {
  http::ClientOptions options = http::sharedClient().options();
  options.timeout = timeout;
  return std::make_shared<http::Client>(http::sharedClient().withOptions(std::move(options)));
}

// A body of up to 512 bytes is returned whole. In a 600-byte body with a three-byte character at
// offsets 511 to 513, the cut steps back from 512 to 511, and the text ends in "... (600 bytes)".
std::string bodyForLog(std::string_view body) {
  if (body.size() <= kLoggedBodyLimit) return std::string(body);
  size_t cut = kLoggedBodyLimit;
  // Never split a UTF-8 sequence.
  while (cut > 0 && (static_cast<unsigned char>(body[cut]) & 0xC0) == 0x80) --cut;
  return fmt::format("{}... ({} bytes)", body.substr(0, cut), body.size());
}

}  // namespace

Option WithServer(std::string address) {
  return [address = std::move(address)](Client& client) {
    // Works on a copy, so the same option can be applied to several clients.
    std::string server = address;
    // Operation paths begin with "/", so a slash kept here would double it in the request URL.
    if (server.ends_with('/')) server.pop_back();
    client.server_ = std::move(server);
  };
}

Option WithTimeout(base::Duration timeout) {
  return [timeout](Client& client) {
    if (timeout < std::chrono::nanoseconds(1)) return;
    // Replaces the pointer in this client alone; clients sharing the former transport go on using
    // it.
    client.httpClient_ = transportWithTimeout(timeout);
  };
}

Option WithExtraParam(std::string key, std::string value) {
  return [key = std::move(key), value = std::move(value)](Client& client) {
    client.extraParams_.insert_or_assign(key, value);
  };
}

Option WithZentrisyncToken(std::string token) {
  return WithExtraParam(std::string(kAccessTokenKey), std::move(token));
}

Option WithLogger(base::log::Logger logger) {
  return [logger = std::move(logger)](Client& client) { client.logger_ = logger; };
}

// Defaults are set before the options run, so an option overrides them. The log record comes last
// and therefore goes to the chosen logger with the final server address.
Client NewClient(const std::vector<Option>& options) {
  Client client;
  client.server_ = std::string(kDefaultServer);
  client.httpClient_ = transportWithTimeout(kDefaultTimeout);
  client.logger_ = base::log::defaultLogger();
  client.apply(options);
  client.logger_.info("iapi client initialized", {{"server", client.server_}});
  return client;
}

void Client::apply(const std::vector<Option>& options) {
  for (const Option& option : options) option(*this);
}

Client Client::Clone(const std::vector<Option>& options) const {
  Client clone = *this;
  clone.apply(options);
  return clone;
}

// Extra parameters come first. A key present in both maps is appended twice, not replaced.
base::FormValues Client::prepareParams(const Params& params) const {
  base::FormValues form;
  form.reserve(extraParams_.size() + params.size());
  for (const auto& [key, value] : extraParams_) form.emplace_back(key, value);
  for (const auto& [key, value] : params) form.emplace_back(key, value);
  return form;
}

base::log::Logger Client::requestLogger(std::string_view path, const base::FormValues& form) const {
  // One entry per key, its first value; anything named like a token is
  // masked whole, so no token reaches the log.
  std::map<std::string_view, std::string_view> firstValues;
  for (const auto& [key, value] : form) firstValues.try_emplace(key, value);
  std::vector<base::log::Attr> view;
  view.reserve(firstValues.size());
  for (const auto& [key, value] : firstValues) {
    // A renamed token key must keep this lower-case substring to stay masked.
    bool secret = key.find("token") != std::string_view::npos;
    view.push_back({std::string(key), secret ? base::log::Value("****") : base::log::Value(value)});
  }
  // The path and parameters attached here go with each record that post and decodeEnvelope write.
  return logger_.with({{"path", path}, {"params", base::log::Value::group(std::move(view))}});
}

base::Result<std::string> Client::post(const base::Context& ctx, std::string_view path,
                                       const base::FormValues& form, const base::log::Logger& log) const {
  http::Request request;
  request.method = "POST";
  request.url = server_ + std::string(path);
  request.headers.set("Accept", "application/json");
  request.headers.set("Content-Type", "application/x-www-form-urlencoded");
  request.body = http::Body::form(form);

  auto response = httpClient_->send(ctx, request);
  if (!response) {
    log.info("iapi request failed", {{"err", response.error()}});
    return base::fail(response.error());
  }
  // Answers below 500 pass on as bodies even when they are not 2xx: a 401 with a JSON envelope is
  // decoded, and its error text becomes the result.
  if (response->status >= 500) {
    log.info("iapi server failure", {{"error_code", response->status}});
    return base::fail(fmt::format("server returned non-OK status: {}", response->status));
  }
  return std::move(response->body);
}

// The callback hides the payload type, which keeps this step out of the template. Success means
// only that the body was decoded; a refusal inside the envelope is found later, through GetError
// or GetData.
base::Status Client::decodeEnvelope(const std::string& body, const base::log::Logger& log,
                                    const std::function<base::Status(const std::string&)>& decode) {
  if (auto decoded = decode(body); !decoded) {
    log.info("iapi unmarshal failure", {{"err", decoded.error()}, {"response_body", bodyForLog(body)}});
    return decoded;
  }
  log.info("iapi call performed");
  return base::ok();
}

// Tests for presence only, so a token stored as empty text passes.
base::Status Client::requireToken() const {
  if (!extraParams_.contains(std::string(kAccessTokenKey))) return base::fail(ErrTokenNotProvided);
  return base::ok();
}

base::Result<Client> Client::AuthenticateZentrisync(const base::Context& ctx, std::string token,
                                                    std::string_view channelID) const {
  // The token goes into a clone, leaving this client's own token as it was.
  Client clone = Clone({WithZentrisyncToken(std::move(token))});
  auto channels = clone.ZentrisyncChannels(ctx);
  if (!channels) {
    clone.logger_.debug("auth call returned an error", {{"err", channels.error()}});
    return base::fail(channels.error());
  }
  for (const ZentrisyncChannel& channel : *channels) {
    if (channel.ChannelID == channelID) {
      clone.logger_.debug("zentrisync client authenticated successfully");
      return clone;
    }
  }
  clone.logger_.debug("channel not found");
  // The same error kind as a refused token, so callers can handle both with one test for
  // ErrZentrisyncAuth.
  return base::fail(makeZentrisyncAuthError("channel not found"));
}

}  // namespace iaping
