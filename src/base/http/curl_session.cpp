#include "base/http/curl_session.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace http::detail {

namespace {

base::Status initCurlOnce() {
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) {
    return base::fail(std::string("failed to initialise libcurl: ") + curl_easy_strerror(code));
  }
  return base::ok();
}

}  // namespace

Waker::~Waker() { ::close(fd_); }

void Waker::wake() const {
  uint64_t one = 1;
  // A full counter already means "wake up"; nothing else can go wrong here.
  [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

void Waker::drain() const {
  uint64_t count = 0;
  [[maybe_unused]] ssize_t n = ::read(fd_, &count, sizeof count);
}

base::Result<std::unique_ptr<CurlSession>> CurlSession::create() {
  if (auto status = initCurlOnce(); !status) return std::unexpected(status.error());
  int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return base::fail(std::string("failed to create eventfd: ") + std::strerror(errno));
  auto waker = std::make_shared<Waker>(fd);
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return base::fail("failed to create curl multi handle");
  CURL* easy = curl_easy_init();
  if (easy == nullptr) {
    curl_multi_cleanup(multi);
    return base::fail("failed to create curl easy handle");
  }
  return std::unique_ptr<CurlSession>(new CurlSession(multi, easy, std::move(waker)));
}

CurlSession::CurlSession(CURLM* multi, CURL* easy, std::shared_ptr<Waker> waker)
    : multi_(multi), easy_(easy), waker_(std::move(waker)) {}

CurlSession::~CurlSession() {
  curl_easy_cleanup(easy_);
  curl_multi_cleanup(multi_);
}

void CurlSession::reset() {
  curl_easy_reset(easy_);
  // A wake-up left over from the previous request would only cost the next
  // one an extra turn of its loop; clear it anyway.
  waker_->drain();
}

base::Result<std::unique_ptr<CurlSession>> SessionPool::acquire() {
  {
    std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      auto session = std::move(idle_.back());
      idle_.pop_back();
      return session;
    }
  }
  return CurlSession::create();
}

void SessionPool::release(std::unique_ptr<CurlSession> session) {
  session->reset();
  {
    std::lock_guard lock(mu_);
    if (idle_.size() < kMaxIdle) {
      idle_.push_back(std::move(session));
      return;
    }
  }
  // Closed outside the lock: closing connections may take a moment.
}

}  // namespace http::detail
