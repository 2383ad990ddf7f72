#include "storage/tus_http_client.h"

#include <chrono>

#include "base/http/shared_client.h"

namespace storage {

http::Client& tusHTTPClient() {
  static http::Client client = http::sharedClient().withOptions(http::ClientOptions{
      .timeout = {},
      .connectTimeout = std::chrono::seconds(30),
      .lowSpeedBytesPerSecond = 1,
      .lowSpeedTime = std::chrono::seconds(60),
  });
  return client;
}

}  // namespace storage
