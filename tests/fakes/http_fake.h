// A scripted HTTP peer on 127.0.0.1 for tests: each route (method and exact
// path) answers with a Reply, and every request is recorded for assertions.
// Replies can wait, stall until the fake is released or destroyed, or drop
// the connection in the middle of the body. Safe to use from several threads;
// the destructor ends every stall, stops the server and joins its threads.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace fakes {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string method;
  // The request target exactly as sent, split at the first "?".
  std::string path;
  std::string query;
  HeaderList headers;
  std::string body;

  // The first header field of this name, compared without letter case.
  std::optional<std::string> header(std::string_view name) const;
};

struct Reply {
  enum class Ending {
    complete,
    // Nothing is sent until the fake is released or destroyed.
    stallBeforeHead,
    // The head and `bodyBytesBeforeEnding` bytes go out, then nothing more
    // until the fake is released or destroyed.
    stallInBody,
    // The head (declaring the whole body's length) and
    // `bodyBytesBeforeEnding` bytes go out, then the connection closes.
    dropInBody,
  };

  int status = 200;
  // "Content-Type" defaults to text/plain.
  HeaderList headers{};
  std::string body{};
  // A wait before the head; released early like a stall.
  std::chrono::milliseconds delay{0};
  Ending ending = Ending::complete;
  size_t bodyBytesBeforeEnding = 0;
  // For a reply that ends early: the body length the head declares, when it
  // is to be longer than `body` (a peer that stops reading after the head
  // sees this length alone). 0 declares the body's own length.
  size_t declaredBodyLength = 0;
  // A complete body sent in chunks, with no declared length.
  bool chunked = false;
};

class HttpFake {
 public:
  using Responder = std::function<Reply(const RecordedRequest&)>;

  HttpFake();
  ~HttpFake();
  HttpFake(const HttpFake&) = delete;
  HttpFake& operator=(const HttpFake&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(std::string_view path = {}) const;

  // Routes answer by method and exact path; a request without a route gets
  // 404. A later call for the same route replaces the earlier one. HEAD
  // requests have routes of their own.
  void on(std::string method, std::string path, Responder responder);
  void on(std::string method, std::string path, Reply reply);
  // The n-th request gets the n-th reply; the last one repeats.
  void onSequence(std::string method, std::string path, std::vector<Reply> replies);

  std::vector<RecordedRequest> requests() const;
  size_t requestCount() const;

  // Ends every stall and delay, now and from now on.
  void releaseStalls();

 private:
  void handle(const httplib::Request& in, httplib::Response& out);
  // Blocks until the fake is released, or at most until `deadline`.
  void waitUntilReleased(std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
  void writeReply(const Reply& reply, httplib::Response& out);

  mutable std::mutex mu_;
  std::condition_variable released_;
  bool releasedAll_ = false;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<Responder>> routes_;
  std::vector<RecordedRequest> requests_;

  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread listener_;
};

}  // namespace fakes
