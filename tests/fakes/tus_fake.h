// A tus 1.0 upload service on 127.0.0.1 for tests: creation, look-up and
// PATCH with the offsets checked, every request recorded, and faults to
// inject: a status for the next requests of a method, a connection dropped
// in the middle of a PATCH body (the bytes received so far are kept, as a
// real service keeps them), look-ups that do not find a new upload yet, and
// a look-up that reports a smaller offset than was stored (the tail lost).
//
// Each connection is served on a thread of its own; the destructor closes
// every connection and joins every thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace fakes {

struct TusRecordedRequest {
  std::string method;
  std::string target;  // as sent, with the query
  std::vector<std::pair<std::string, std::string>> headers;
  int64_t bodyBytes = 0;  // received, also when the connection was dropped
  int status = 0;         // 0 when the connection was dropped instead

  std::optional<std::string> header(std::string_view name) const;
};

struct TusStoredUpload {
  std::string id;
  int64_t length = 0;
  std::string metadata;  // the Upload-Metadata header as sent
  std::string data;
};

struct TusFault {
  enum class Kind {
    kStatus,         // answer `status` with `body`, the request's body read and dropped
    kDropInBody,     // PATCH: keep `keepBytes` of the body, then close the connection
    kSmallerOffset,  // HEAD: forget the last `lostBytes` stored, then answer
    kNotVisibleYet,  // HEAD: answer 404 although the upload exists
  };
  Kind kind = Kind::kStatus;
  std::string method;  // the method it applies to
  int status = 500;
  std::string body;
  int64_t keepBytes = 0;
  int64_t lostBytes = 0;  // kSmallerOffset: bytes dropped from the stored tail
  int after = 0;          // requests of the method to let pass first
};

class TusFake {
 public:
  enum class LocationStyle { kAbsolute, kRootRelative, kBare };

  TusFake();
  ~TusFake();
  TusFake(const TusFake&) = delete;
  TusFake& operator=(const TusFake&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>/files/".
  std::string endpoint() const;
  std::string url(std::string_view path) const;

  void setLocationStyle(LocationStyle style);
  // The extensions answered to OPTIONS ("creation" by default).
  void setExtensions(std::string extensions);
  // Faults apply, in the order queued, to the next requests of their method.
  void inject(TusFault fault);

  // An upload that exists before the test starts, holding `data` already.
  std::string addUpload(int64_t length, std::string data, std::string metadata = {});

  std::vector<TusRecordedRequest> requests() const;
  std::vector<TusRecordedRequest> requests(std::string_view method) const;
  std::optional<TusStoredUpload> upload(const std::string& id) const;
  std::vector<TusStoredUpload> uploads() const;

 private:
  struct Incoming;
  struct Answer;

  void acceptLoop();
  void serve(int fd);
  Answer handle(int fd, Incoming& in, TusRecordedRequest& rec);
  std::optional<TusFault> takeFault(std::string_view method);
  std::string locationFor(const std::string& id) const;

  int listenFd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};

  mutable std::mutex mu_;
  LocationStyle style_ = LocationStyle::kAbsolute;
  std::string extensions_ = "creation";
  std::deque<TusFault> faults_;
  std::map<std::string, TusStoredUpload> uploads_;
  std::vector<TusRecordedRequest> requests_;
  std::vector<int> connections_;
  int nextId_ = 1;

  std::vector<std::thread> workers_;  // guarded by mu_
  std::thread acceptor_;
};

}  // namespace fakes
