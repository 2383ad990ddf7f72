// Transfer handles of libcurl, kept for reuse. Internal to the client.
//
// A session is one multi handle with one easy handle and a wake-up
// descriptor. The multi handle holds the connection cache, so connections
// stay open from one request to the next on the same session; the wake-up
// descriptor lets a Context that ends on another thread interrupt the wait
// for network activity at once. A session keeps at most one idle
// connection, so the pool's count of idle sessions is its count of idle
// connections, and it hands a request the session whose connection goes
// where the request goes.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/http/client.h"

namespace http::detail {

// An eventfd shared with Context callbacks; it stays open until the last
// callback that may still write to it is gone.
class Waker {
 public:
  explicit Waker(int fd) : fd_(fd) {}
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  int fd() const { return fd_; }
  void wake() const;
  void drain() const;

 private:
  int fd_;
};

class CurlSession {
 public:
  [[nodiscard]] static base::Result<std::unique_ptr<CurlSession>> create();
  ~CurlSession();
  CurlSession(const CurlSession&) = delete;
  CurlSession& operator=(const CurlSession&) = delete;

  CURLM* multi() const { return multi_; }
  CURL* easy() const { return easy_; }
  const std::shared_ptr<Waker>& waker() const { return waker_; }
  // Whole seconds an idle connection may be reused after (CURLOPT_MAXAGE_CONN).
  long maxIdleSeconds() const { return maxIdleSeconds_; }
  void setMaxIdleSeconds(long seconds) { maxIdleSeconds_ = seconds; }

  // Back to default options, keeping open connections and caches.
  void reset();

 private:
  CurlSession(CURLM* multi, CURL* easy, std::shared_ptr<Waker> waker);

  CURLM* multi_;
  CURL* easy_;
  std::shared_ptr<Waker> waker_;
  long maxIdleSeconds_ = 118;
};

// "scheme://host:port" of an address as its connection is shared, lower
// case, without user information; the address itself when it has no
// scheme.
std::string originOf(std::string_view url);

class SessionPool {
 public:
  explicit SessionPool(PoolOptions options = {});
  SessionPool(const SessionPool&) = delete;
  SessionPool& operator=(const SessionPool&) = delete;

  // An idle session whose connection goes to `origin`, else the idle
  // session least recently used, else a new one. Sessions idle for longer
  // than the lifetime are closed first.
  [[nodiscard]] base::Result<std::unique_ptr<CurlSession>> acquire(std::string_view origin);
  // Keeps the session, last used for `origin`, for reuse; the oldest idle
  // session of that origin, or of all, is closed to stay within the limits.
  void release(std::unique_ptr<CurlSession> session, std::string origin);

  size_t idleCount() const;
  size_t idleCount(std::string_view origin) const;

 private:
  struct Idle {
    std::unique_ptr<CurlSession> session;
    std::string origin;
    base::TimePoint since;
  };
  using Closing = std::vector<std::unique_ptr<CurlSession>>;

  // Moves sessions idle past the lifetime out of idle_ into `closing`.
  void takeExpiredLocked(base::TimePoint now, Closing& closing);

  const PoolOptions options_;
  base::Clock& clock_;
  mutable std::mutex mu_;
  std::vector<Idle> idle_;  // least recently released first
};

}  // namespace http::detail
