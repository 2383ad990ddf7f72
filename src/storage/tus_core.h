// What a TusStorage and the transfers it started share; a transfer keeps it
// alive after the storage object itself is gone.
#pragma once

#include <string>

#include "base/clock.h"
#include "base/context.h"
#include "base/log/logger.h"
#include "storage/tus_client.h"

namespace storage::detail {

struct TusCore {
  TusCore(std::string endpoint, http::Doer& http, TusClient::RequestHook hook, std::string version,
          std::string platform, int64_t chunk, base::Clock& clk, base::log::Logger log)
      : client(std::move(endpoint), http, std::move(hook)),
        appVersion(std::move(version)),
        appPlatform(std::move(platform)),
        maxRetries(kMaxRetries),
        chunkSize(chunk),
        clock(clk),
        logger(std::move(log)) {}

  static constexpr int kMaxRetries = 10;

  TusClient client;
  std::string appVersion;
  std::string appPlatform;
  int maxRetries;
  int64_t chunkSize;
  base::Clock& clock;
  base::log::Logger logger;
};

// Looks the upload up again (up to 5 times while the service cannot find it
// yet, waiting 200 ms doubling to 2 s; a transient status is retried with
// the upload's back-off) and takes its offset, and its length when given.
// `retryMessage` is logged before each wait for a missing upload.
[[nodiscard]] base::Status lookUpWithRetry(TusCore& core, const base::Context& ctx, TusUpload& upload,
                                           std::string_view retryMessage, std::string_view artifactID);

}  // namespace storage::detail
