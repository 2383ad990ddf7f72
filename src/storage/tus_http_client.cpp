#include "storage/tus_http_client.h"

#include <chrono>

namespace storage {

http::Client& tusHTTPClient() {
  // Never destroyed: an upload may still run while static objects are torn
  // down at exit.
  static http::Client* client = new http::Client(
      http::ClientOptions{
          .timeout = {},
          .connectTimeout = std::chrono::seconds(30),
          .lowSpeedBytesPerSecond = 1,
          .lowSpeedTime = std::chrono::seconds(60),
          .writeBufferBytes = kTusWriteBufferBytes,
          .readBufferBytes = kTusReadBufferBytes,
      },
      http::PoolOptions{
          .maxIdleConnections = 10,
          .maxIdleConnectionsPerHost = 4,
          .idleConnectionLifetime = std::chrono::seconds(120),
      });
  return *client;
}

}  // namespace storage
