/*
 * Runs an httplib server on a free loopback port and sends its requests through one handler. The
 * handler copies the request, records it and looks up its route under the mutex, then runs the
 * responder without the lock and turns the Reply into httplib's response. Delays and stalls share
 * one condition variable and one flag, which stays set once raised. The constructor binds before
 * it starts the listening thread; the destructor raises the flag before stopping the server,
 * because a handler still waiting would hold up the join.
 */
#include "fakes/http_fake.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>

#if defined(__SANITIZE_THREAD__)
// httplib comes prebuilt without ThreadSanitizer, which then misses how its
// threads synchronise (function-local statics, atomics) and reports races
// inside it that are not there.
extern "C" const char* __tsan_default_suppressions() { return "race:libcpp-httplib.so\n"; }
#endif

namespace fakes {

namespace {

// Lets the fake reach the listening socket, whose backlog httplib keeps at 5:
// a test that opens more connections at once would otherwise lose SYNs and
// wait a second for each one resent.
class Server final : public httplib::Server {
 public:
  // Calling listen() again on a listening socket changes its backlog, so this has to follow the
  // bind that creates the socket.
  void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }
};

// The lengths are compared first because std::equal reads as many characters of b as a has. The
// casts matter too: std::tolower is undefined for negative char values.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

RecordedRequest record(const httplib::Request& in) {
  RecordedRequest out;
  out.method = in.method;
  // Only the first "?" splits: "/a?b=1?c" gives path "/a" and query "b=1?c". Without one,
  // substr(0, npos) takes the whole target and the query stays empty.
  size_t question = in.target.find('?');
  out.path = in.target.substr(0, question);
  if (question != std::string::npos) out.query = in.target.substr(question + 1);
  for (const auto& [name, value] : in.headers) {
    // httplib adds the peer's addresses as fields of its own.
    bool added =
        name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
    if (!added) out.headers.emplace_back(name, value);
  }
  out.body = in.body;
  return out;
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return value;
  }
  return std::nullopt;
}

HttpFake::HttpFake() : server_(std::make_unique<Server>()) {
  auto handler = [this](const httplib::Request& in, httplib::Response& out) { handle(in, out); };
  // httplib hands HEAD requests to the Get handlers as well, with the method still "HEAD", so they
  // reach handle() and are matched by that name.
  server_->Get(".*", handler);
  server_->Post(".*", handler);
  server_->Put(".*", handler);
  server_->Patch(".*", handler);
  server_->Delete(".*", handler);
  server_->Options(".*", handler);
  // One request per connection: an idle kept-alive connection would hold
  // the server's shutdown for its whole keep-alive time-out.
  server_->set_keep_alive_max_count(1);
  server_->set_keep_alive_timeout(1);
  port_ = server_->bind_to_any_port("127.0.0.1");
  // After a failed bind no thread is started, which is why the destructor checks joinable() before
  // it stops and joins.
  if (port_ <= 0) {
    ADD_FAILURE() << "the HTTP fake could not bind to 127.0.0.1";
    port_ = 0;
    return;
  }
  static_cast<Server&>(*server_).widenBacklog();
  listener_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() has no effect before the server runs, so wait for it.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpFake::~HttpFake() {
  releaseStalls();
  if (listener_.joinable()) {
    server_->stop();
    listener_.join();
  }
}

std::string HttpFake::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void HttpFake::on(std::string method, std::string path, Responder responder) {
  // Held by shared_ptr so that a request already running a responder keeps it alive when the route
  // is replaced meanwhile.
  auto shared = std::make_shared<Responder>(std::move(responder));
  std::lock_guard lock(mu_);
  routes_[{std::move(method), std::move(path)}] = std::move(shared);
}

void HttpFake::on(std::string method, std::string path, Reply reply) {
  on(std::move(method), std::move(path), [reply](const RecordedRequest&) { return reply; });
}

void HttpFake::onSequence(std::string method, std::string path, std::vector<Reply> replies) {
  EXPECT_FALSE(replies.empty());
  // The counter is shared because std::function needs a copyable callable and an atomic can't be
  // copied. It is atomic because requests may be handled on several threads at once.
  auto next = std::make_shared<std::atomic<size_t>>(0);
  on(std::move(method), std::move(path), [replies = std::move(replies), next](const RecordedRequest&) {
    size_t n = next->fetch_add(1);
    // With two replies, requests 0, 1, 2 and 3 get replies 0, 1, 1 and 1.
    return replies[std::min(n, replies.size() - 1)];
  });
}

std::vector<RecordedRequest> HttpFake::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

size_t HttpFake::requestCount() const {
  std::lock_guard lock(mu_);
  return requests_.size();
}

void HttpFake::releaseStalls() {
  {
    // The flag changes under the mutex; otherwise a waiter that had just found it false could miss
    // the notification and sleep on.
    std::lock_guard lock(mu_);
    releasedAll_ = true;
  }
  released_.notify_all();
}

void HttpFake::waitUntilReleased(std::optional<std::chrono::steady_clock::time_point> deadline) {
  std::unique_lock lock(mu_);
  // Both waits return at once when the flag is already set. With a deadline, running out of time
  // and being released look the same to the caller, which then sends its reply.
  if (deadline) {
    released_.wait_until(lock, *deadline, [this] { return releasedAll_; });
  } else {
    released_.wait(lock, [this] { return releasedAll_; });
  }
}

void HttpFake::handle(const httplib::Request& in, httplib::Response& out) {
  RecordedRequest request = record(in);
  std::shared_ptr<Responder> responder;
  {
    std::lock_guard lock(mu_);
    // Recorded before the route is looked up and before any wait, so requests answered with 404
    // and requests still stalled show up in requests() too.
    requests_.push_back(request);
    if (auto route = routes_.find({request.method, request.path}); route != routes_.end()) {
      responder = route->second;
    }
  }
  if (!responder) {
    out.status = 404;
    out.set_content("no route for " + request.method + " " + request.path, "text/plain");
    return;
  }
  // The lock is released by now, so a responder may call the fake's own methods, and a slow one
  // doesn't block other requests.
  Reply reply = (*responder)(request);
  if (reply.delay > std::chrono::milliseconds::zero()) {
    waitUntilReleased(std::chrono::steady_clock::now() + reply.delay);
  }
  if (reply.ending == Reply::Ending::stallBeforeHead) waitUntilReleased();
  writeReply(reply, out);
}

void HttpFake::writeReply(const Reply& reply, httplib::Response& out) {
  out.status = reply.status;
  std::string contentType = "text/plain";
  for (const auto& [name, value] : reply.headers) {
    // The content type is kept apart because httplib takes it together with the body; adding it to
    // the headers as well would send the field twice.
    if (sameName(name, "Content-Type")) {
      contentType = value;
    } else {
      out.headers.emplace(name, value);
    }
  }
  // A reply stalled before its head has done its waiting in handle(), so from here on it is an
  // ordinary complete one.
  bool whole = reply.ending == Reply::Ending::complete || reply.ending == Reply::Ending::stallBeforeHead;
  if (whole && reply.chunked) {
    // httplib calls the provider after this method has returned, so the lambda shares ownership of
    // the body instead of referring to the reply. A body of 10000 bytes goes out as 4096, 4096 and
    // 1808, and the next call ends it.
    auto body = std::make_shared<const std::string>(reply.body);
    out.set_chunked_content_provider(contentType, [body](size_t offset, httplib::DataSink& sink) {
      if (offset < body->size())
        return sink.write(body->data() + offset, std::min<size_t>(body->size() - offset, 4096));
      sink.done();
      return true;
    });
    return;
  }
  if (whole) {
    out.set_content(reply.body, contentType);
    return;
  }
  size_t declared = reply.declaredBodyLength != 0 ? reply.declaredBodyLength : reply.body.size();
  EXPECT_LT(reply.bodyBytesBeforeEnding, declared) << "a reply that ends early needs a longer body";
  EXPECT_LE(reply.bodyBytesBeforeEnding, reply.body.size()) << "only the body's own bytes can go out";
  auto body = std::make_shared<const std::string>(reply.body);
  // The expectations above don't stop the code, so the cut is also limited to the body's length to
  // keep the provider from reading past its end.
  size_t cut = std::min(reply.bodyBytesBeforeEnding, body->size());
  bool drop = reply.ending == Reply::Ending::dropInBody;
  out.set_content_provider(
      declared, contentType, [this, body, cut, drop](size_t offset, size_t length, httplib::DataSink& sink) {
        // With a body of 10 bytes and a cut at 4, the first call offers 4 bytes. At offset 4 a
        // drop returns false, which ends the connection 6 bytes short; a stall waits for the
        // release and then sends those 6.
        if (offset < cut) return sink.write(body->data() + offset, std::min(length, cut - offset));
        if (drop) return false;
        waitUntilReleased();
        // Reached when the head declared more than the body holds: there is nothing left to send,
        // so the connection ends short of the declared length.
        if (offset >= body->size()) return false;
        return sink.write(body->data() + offset, std::min(length, body->size() - offset));
      });
}

}  // namespace fakes
