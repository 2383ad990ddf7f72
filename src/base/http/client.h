// The HTTP client of the program, over libcurl.
//
// A Client is a cheap handle: copies and the clients made by withOptions
// share one pool of transfer handles and their open connections, and any
// of them may be used from several threads at once. Every send blocks the
// calling thread until the response is complete, the client's time-outs run
// out or the Context ends; a cancelled transfer stops within milliseconds,
// in every phase (name resolution, connecting, sending, receiving).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/http/doer.h"

namespace http {

namespace detail {
class SessionPool;
}

struct ClientOptions {
  // Bound on a whole request, from connecting to the body's last byte; zero
  // means none (the Context still bounds it).
  base::Duration timeout{};
  // Bound on establishing the connection (name resolution, TCP, TLS).
  base::Duration connectTimeout = std::chrono::seconds(30);
  // A transfer that moves fewer than `lowSpeedBytesPerSecond` for
  // `lowSpeedTime` (whole seconds) is abandoned as timed out; off when
  // either is zero. It also catches a peer that never answers at all.
  long lowSpeedBytesPerSecond = 0;
  base::Duration lowSpeedTime{};
  // Follows 301, 302, 303, 307 and 308: the first three go on as a GET
  // without a body (a HEAD stays a HEAD), the last two keep the method and
  // send the body again. Authorization and Cookie fields go only to the
  // first request's scheme, host and port.
  bool followRedirects = true;
  // Redirects followed before the request fails with ErrTooManyRedirects.
  int maxRedirects = 10;
  // Sent as User-Agent unless a request sets that field; empty sends none.
  std::string userAgent{};
  // Largest response body held in memory (not applied to sinks).
  size_t maxBodyBytes = size_t{64} << 20;
  // Bytes handed to the connection per send of a request body, and taken
  // from it per receive; 0 keeps libcurl's own sizes (64 KiB and 16 KiB).
  // Long uploads want large ones: fewer system calls per byte.
  size_t writeBufferBytes = 0;
  size_t readBufferBytes = 0;
};

// The idle connections a client's pool keeps for reuse. They belong to the
// pool, which a client made by withOptions shares: they are given when the
// first client of a pool is made.
struct PoolOptions {
  // Idle connections kept in all; the least recently used goes first.
  size_t maxIdleConnections = 8;
  // Idle connections kept per scheme, host and port; 0 sets no limit of
  // its own.
  size_t maxIdleConnectionsPerHost = 0;
  // An idle connection is closed, not reused, once it has been idle this
  // long (libcurl's own limit by default).
  base::Duration idleConnectionLifetime = std::chrono::seconds(118);
  // Measures the idle time; the real clock when null.
  base::Clock* clock = nullptr;
};

class Client final : public Doer {
 public:
  explicit Client(ClientOptions options = {}, PoolOptions pool = {});

  // A client with other options over this one's connections.
  Client withOptions(ClientOptions options) const;
  const ClientOptions& options() const { return options_; }

  [[nodiscard]] base::Result<Response> send(const base::Context& ctx, const Request& request) override;

 private:
  Client(std::shared_ptr<detail::SessionPool> pool, ClientOptions options);

  std::shared_ptr<detail::SessionPool> pool_;
  ClientOptions options_;
};

}  // namespace http
