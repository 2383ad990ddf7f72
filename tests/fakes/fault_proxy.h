// An HTTP/1.1 proxy on 127.0.0.1 in front of one server on 127.0.0.1 (the
// real tus server in the end-to-end tests). Requests and answers pass
// through byte for byte, the Host header included, so the server's upload
// addresses point at the proxy; a plan chooses for each request whether a
// fault gets in the way: the connection dropped in the middle of the
// request's body (the server keeps what reached it), an answer of the
// proxy's own in place of the server's, or the server's answer held back.
//
// The proxy records every exchange: the request's Upload-Offset, how much
// of its body went on, and what answer (with which Upload-Offset) reached
// the client, each stamped with a sequence number so a test can tell what
// the client knew when it sent what.
//
// Each connection is served on a thread of its own; the destructor closes
// every connection and joins every thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fakes/http_fake.h"

namespace fakes {

struct ProxyFault {
  enum class Kind {
    none,
    // The head and `bodyBytes` bytes of the body go on, then both
    // connections close.
    dropInBody,
    // The proxy reads the whole request and answers `status` itself;
    // nothing reaches the server.
    answerStatus,
    // The server's answer goes back only after `delay`.
    slowAnswer,
  };
  Kind kind = Kind::none;
  int64_t bodyBytes = 0;
  int status = 503;
  std::chrono::milliseconds delay{0};
};

// What the plan is shown of a request.
struct ProxyRequest {
  std::string method;
  std::string target;
  HeaderList headers;
  // Requests of this method before this one, from 0.
  int64_t index = 0;

  std::optional<std::string> header(std::string_view name) const;
};

struct ProxyExchange {
  uint64_t sentSeq = 0;      // when the request's head arrived
  uint64_t answeredSeq = 0;  // when its answer was handed to the client; 0 when none was
  std::string method;
  std::string target;
  std::optional<int64_t> uploadOffset;  // the request's Upload-Offset
  int64_t bodyBytesForwarded = 0;
  int status = 0;  // of the answer the client got; 0 when it got none
  std::optional<int64_t> answeredOffset;
  ProxyFault::Kind fault = ProxyFault::Kind::none;
};

class FaultProxy {
 public:
  using Plan = std::function<ProxyFault(const ProxyRequest&)>;

  explicit FaultProxy(int upstreamPort);
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = {}) const;

  // Replaces the plan; without one every request passes.
  void setPlan(Plan plan);

  std::vector<ProxyExchange> exchanges() const;
  // Every PATCH that started below an offset that an earlier answer, which
  // reached the client, had reported for the same upload: bytes the server
  // had confirmed and the client sent again. Empty when there was none.
  std::vector<std::string> resentConfirmedBytes() const;

 private:
  struct Connection;

  void acceptLoop();
  void serve(int clientFd);
  // One request and its answer; false once the connection is done.
  bool exchange(Connection& c);
  ProxyFault choose(const ProxyRequest& request);
  uint64_t nextSeq() { return ++seq_; }
  void record(const ProxyExchange& e);
  // Waits up to `d`; false when the proxy is being destroyed.
  bool pause(std::chrono::milliseconds d);

  const int upstreamPort_;
  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> seq_{0};

  mutable std::mutex mu_;
  std::condition_variable stopped_;
  Plan plan_;
  std::vector<int64_t> methodCounts_;  // parallel to methodNames_
  std::vector<std::string> methodNames_;
  std::vector<ProxyExchange> exchanges_;
  std::vector<int> openFds_;
  std::vector<std::thread> workers_;  // guarded by mu_
  std::thread acceptor_;
};

}  // namespace fakes
