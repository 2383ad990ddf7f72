// The upload service's REST client: lists a channel's upload records and
// deletes one, under the version prefix "/v1".
//
// Every request carries "Authorization: Bearer <Base64 of the token given
// to WithAuthToken>" and, when set, the client's User-Agent. Calls are
// bounded by the caller's Context; the default transport has no time-out
// of its own. A built client is only read, so threads may share it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apitypes/upload.h"
#include "base/context.h"
#include "base/error.h"
#include "base/http/doer.h"
#include "base/log/logger.h"
#include "packer/manifest.h"
#include "vclient/api_error.h"
#include "vclient/uploads.h"

namespace vclient {

inline const base::Error ErrAuthTokenRequired{"auth token required"};
inline const base::Error ErrS3ClientNotProvided{"s3 client not provided"};

// The platform's upload service, for clients given no WithServer.
inline constexpr std::string_view kDefaultServer = "https://vessor.zentri.tv";
inline constexpr std::string_view kPrefix = "/v1";

class Client;
using Option = std::function<void(Client&)>;

// The base address, used as given (a trailing "/" is kept).
Option WithServer(std::string address);
// The credential: kept as its standard padded Base64 form.
Option WithAuthToken(std::string_view token);
// Sent as User-Agent; without it the client sends none of its own.
Option WithUserAgent(std::string userAgent);
// Where the client's records go; the process's logger otherwise.
Option WithLogger(base::log::Logger logger);

// Built with the defaults, then the options in order; logs "vessor client
// created".
Client New(const std::vector<Option>& options = {});

// "ZentriSync/<version> (<platform>)", the version trimmed ("unknown" when
// that leaves nothing), the platform that of this build.
std::string UserAgentFor(std::string_view appVersion);

class Client {
 public:
  // The channel's uploads, or every upload the credential can see when the
  // channel id is empty.
  [[nodiscard]] base::Result<Uploads> ListUploads(const base::Context& ctx, std::string_view channelID) const;

  [[nodiscard]] base::Status DeleteUpload(const base::Context& ctx, const apitypes::Upload& upload) const;

  // A stored package fetched from the service's object storage and
  // unpacked into `targetDir`. That needs an object-storage client, which
  // no client of this program is given, so every call is refused with
  // ErrS3ClientNotProvided.
  [[nodiscard]] base::Result<packer::Manifest> Download(const base::Context& ctx,
                                                        const apitypes::Upload& upload,
                                                        const std::filesystem::path& targetDir) const;

  const std::string& server() const { return server_; }

 private:
  friend Client New(const std::vector<Option>& options);
  friend Option WithServer(std::string address);
  friend Option WithAuthToken(std::string_view token);
  friend Option WithUserAgent(std::string userAgent);
  friend Option WithLogger(base::log::Logger logger);

  Client() = default;

  // Sends a body-less request to server + prefix + path.
  [[nodiscard]] base::Result<http::Response> request(const base::Context& ctx, std::string_view method,
                                                     std::string_view path) const;

  std::string authTokenEncoded_;
  std::string server_;
  std::string prefix_;
  std::string userAgent_;
  std::shared_ptr<http::Doer> httpClient_;
  base::log::Logger logger_;
};

}  // namespace vclient
