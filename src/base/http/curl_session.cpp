/*
 * Creates libcurl sessions and keeps the idle ones in a vector guarded by one mutex. A request
 * takes a session out with acquire, holds it alone while its transfer runs, and hands it back
 * through release, which resets it and stamps the time. No timer runs: expired sessions leave the
 * vector when acquire or release next sweeps it. Release appends at the back, so the front is the
 * session idle longest, and both eviction and the fallback choice in acquire rely on that order.
 */
#include "base/http/curl_session.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace http::detail {

namespace {

base::Status initCurlOnce() {
  // The first caller runs the initialisation while concurrent callers wait for it. The result is
  // kept, so a failure is reported again by each later create.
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
  // One read takes the whole counter and sets it to zero, so three wake-ups need one drain. The
  // descriptor is non-blocking, so a read with nothing pending returns at once.
  uint64_t count = 0;
  [[maybe_unused]] ssize_t n = ::read(fd_, &count, sizeof count);
}

base::Result<std::unique_ptr<CurlSession>> CurlSession::create() {
  if (auto status = initCurlOnce(); !status) return std::unexpected(status.error());
  int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return base::fail(std::string("failed to create eventfd: ") + std::strerror(errno));
  // From here the Waker owns the descriptor, so the early returns below close it.
  auto waker = std::make_shared<Waker>(fd);
  CURLM* multi = curl_multi_init();
  if (multi == nullptr) return base::fail("failed to create curl multi handle");
  // One idle connection per session: the pool, not the session, decides
  // how many stay open.
  curl_multi_setopt(multi, CURLMOPT_MAXCONNECTS, 1L);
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
  // The options still point at the finished request's callbacks and buffers; they must go before
  // the session sits idle.
  curl_easy_reset(easy_);
  // A wake-up left over from the previous request would only cost the next
  // one an extra turn of its loop; clear it anyway.
  waker_->drain();
}

std::string originOf(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == url.npos) return std::string(url);
  size_t hostAt = scheme + 3;
  size_t end = url.find_first_of("/?#", hostAt);
  std::string_view authority = url.substr(hostAt, end == url.npos ? url.npos : end - hostAt);
  // Cutting at the last '@' removes user information that itself contains one: "me@Host:81" leaves
  // "Host:81".
  if (size_t at = authority.rfind('@'); at != authority.npos) authority.remove_prefix(at + 1);
  std::string origin(url.substr(0, hostAt));
  origin.append(authority);
  std::transform(origin.begin(), origin.end(), origin.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return origin;
}

SessionPool::SessionPool(PoolOptions options)
    : options_(options), clock_(options.clock ? *options.clock : base::realClock()) {}

// The caller holds mu_ and lets `closing` destroy the sessions later. The limit itself counts as
// expired: with 118 seconds, a session idle for exactly 118 goes.
void SessionPool::takeExpiredLocked(base::TimePoint now, Closing& closing) {
  std::erase_if(idle_, [&](Idle& idle) {
    if (now - idle.since < options_.idleConnectionLifetime) return false;
    closing.push_back(std::move(idle.session));
    return true;
  });
}

base::Result<std::unique_ptr<CurlSession>> SessionPool::acquire(std::string_view origin) {
  // Closed outside the lock: closing connections may take a moment.
  Closing closing;
  std::unique_ptr<CurlSession> session;
  {
    std::lock_guard lock(mu_);
    takeExpiredLocked(clock_.now(), closing);
    auto same = std::find_if(idle_.rbegin(), idle_.rend(), [&](const Idle& i) { return i.origin == origin; });
    // base() points one past the match, hence the step back. With idle origins A, B, A, asking for
    // A takes the last and asking for C takes the first; an empty vector yields end().
    auto chosen = same != idle_.rend() ? std::prev(same.base()) : idle_.begin();
    if (chosen != idle_.end()) {
      session = std::move(chosen->session);
      idle_.erase(chosen);
    }
  }
  if (!session) {
    auto created = CurlSession::create();
    if (!created) return created;
    session = std::move(*created);
  }
  // Rounded up so that libcurl's limit is not shorter than the pool's: 1.5 seconds becomes 2.
  session->setMaxIdleSeconds(
      static_cast<long>(std::chrono::ceil<std::chrono::seconds>(options_.idleConnectionLifetime).count()));
  return session;
}

void SessionPool::release(std::unique_ptr<CurlSession> session, std::string origin) {
  session->reset();
  // Declared before the lock, so destroyed after it is released; the evicted sessions close
  // without holding up other threads.
  Closing closing;
  std::lock_guard lock(mu_);
  base::TimePoint now = clock_.now();
  takeExpiredLocked(now, closing);
  // Without this case the last loop would call front() on an empty vector, since 0 >= 0 holds.
  if (options_.maxIdleConnections == 0) {
    closing.push_back(std::move(session));
    return;
  }
  if (options_.maxIdleConnectionsPerHost > 0) {
    auto sameOrigin = [&](const Idle& i) { return i.origin == origin; };
    // Makes room for the session about to be added: with a limit of 2 and 2 idle, one goes and the
    // push restores 2.
    while (static_cast<size_t>(std::count_if(idle_.begin(), idle_.end(), sameOrigin)) >=
           options_.maxIdleConnectionsPerHost) {
      auto oldest = std::find_if(idle_.begin(), idle_.end(), sameOrigin);
      closing.push_back(std::move(oldest->session));
      idle_.erase(oldest);
    }
  }
  while (idle_.size() >= options_.maxIdleConnections) {
    closing.push_back(std::move(idle_.front().session));
    idle_.erase(idle_.begin());
  }
  idle_.push_back(Idle{std::move(session), std::move(origin), now});
}

size_t SessionPool::idleCount() const {
  std::lock_guard lock(mu_);
  return idle_.size();
}

size_t SessionPool::idleCount(std::string_view origin) const {
  std::lock_guard lock(mu_);
  return static_cast<size_t>(
      std::count_if(idle_.begin(), idle_.end(), [&](const Idle& i) { return i.origin == origin; }));
}

}  // namespace http::detail
