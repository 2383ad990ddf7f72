// The resumable upload of one package to the upload service's tus endpoint.
//
//   auto storage = NewTusStorage(endpoint, auth::GenerateToken(token, channel), version);
//   auto started = storage->Upload(ctx, file, channel, video, "abc.zip", knownId);
//   // started->id: the upload's id; started->stream: progress, then the result
//
// Upload takes the package's size from the input, takes up a known upload
// or creates one (only a creation needs the package's SHA-256: the caller's
// digest when it gives one, else a pass over the input), waits until the
// service can see it, and then transfers it in a task of its own: chunks
// from the service's offset,
// retried with back-off after network failures, progress every 500 ms. The
// stream ends with exactly one final event; dropping the last reference to
// it ends the transfer and joins its task. The input must stay valid until
// then.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "async/result.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/http/doer.h"
#include "base/log/logger.h"
#include "base/reader.h"
#include "packer/checksum.h"

namespace storage {

inline constexpr int64_t kTusChunkSize = 25 * 1024 * 1024;

struct TusStorageConfig {
  http::Doer* http = nullptr;  // the shared upload client unless given
  base::Clock* clock = nullptr;
  base::log::Logger logger;
  bool loggerSet = false;
  int64_t chunkSize = kTusChunkSize;
};
using TusStorageOption = std::function<base::Status(TusStorageConfig&)>;

TusStorageOption WithHTTPClient(http::Doer& http);
TusStorageOption WithClock(base::Clock& clock);
TusStorageOption WithLogger(base::log::Logger logger);
TusStorageOption WithChunkSize(int64_t bytes);

struct TusUploadStarted {
  std::string id;
  std::shared_ptr<async::Result<std::string>> stream;
};

namespace detail {
struct TusCore;
}

class TusStorage {
 public:
  explicit TusStorage(std::shared_ptr<detail::TusCore> core) : core_(std::move(core)) {}

  // `knownChecksum` is the package's size and bare SHA-256 when the caller
  // already has them (computed while the package was written); one whose
  // size is not the input's is ignored.
  [[nodiscard]] base::Result<TusUploadStarted> Upload(
      const base::Context& ctx, base::SeekableReader& input, std::string_view channelID,
      std::string_view videoID, std::string_view artifactID, std::string_view knownLocation,
      const std::optional<packer::Checksum>& knownChecksum = std::nullopt);

  const std::string& appVersion() const;
  const std::string& appPlatform() const;

 private:
  std::shared_ptr<detail::TusCore> core_;
};

// `credential` goes on every request as "Authorization: Bearer <credential>".
[[nodiscard]] base::Result<TusStorage> NewTusStorage(std::string_view endpoint, std::string credential,
                                                     std::string version,
                                                     std::initializer_list<TusStorageOption> options = {});

}  // namespace storage
