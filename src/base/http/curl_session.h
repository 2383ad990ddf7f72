// Transfer handles of libcurl, kept for reuse. Internal to the client.
//
// A session is one multi handle with one easy handle and a wake-up
// descriptor. The multi handle holds the connection cache, so connections
// stay open from one request to the next on the same session; the wake-up
// descriptor lets a Context that ends on another thread interrupt the wait
// for network activity at once.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <vector>

#include "base/error.h"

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

  // Back to default options, keeping open connections and caches.
  void reset();

 private:
  CurlSession(CURLM* multi, CURL* easy, std::shared_ptr<Waker> waker);

  CURLM* multi_;
  CURL* easy_;
  std::shared_ptr<Waker> waker_;
};

class SessionPool {
 public:
  SessionPool() = default;
  SessionPool(const SessionPool&) = delete;
  SessionPool& operator=(const SessionPool&) = delete;

  // An idle session, or a new one when none is idle.
  [[nodiscard]] base::Result<std::unique_ptr<CurlSession>> acquire();
  // Keeps the session for reuse, or closes it when enough are idle.
  void release(std::unique_ptr<CurlSession> session);

 private:
  static constexpr size_t kMaxIdle = 8;

  std::mutex mu_;
  std::vector<std::unique_ptr<CurlSession>> idle_;
};

}  // namespace http::detail
