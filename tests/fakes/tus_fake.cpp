/*
 * Runs a small tus upload server over raw sockets, so that it can also cut a connection in the
 * middle of a body. One thread accepts connections and starts a worker for each; the worker reads
 * requests in turn, lets handle() apply an injected fault or the protocol rules, records the
 * request and sends the reply. An upload's offset is simply the number of bytes stored for it, so
 * whatever arrived before a break can be resumed. The mutex guards uploads, faults, settings,
 * records and the thread and connection lists, and is not held while a body is read.
 */
#include "fakes/tus_fake.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "fakes/loopback_listener.h"

namespace fakes {
namespace {

constexpr std::string_view kFilesPath = "/files/";

std::string reasonFor(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 412:
      return "Precondition Failed";
    case 413:
      return "Request Entity Too Large";
    case 415:
      return "Unsupported Media Type";
    case 423:
      return "Locked";
    case 460:
      return "Checksum Mismatch";
    default:
      // Injected faults may carry a status not listed above, so other codes still get some reason
      // text.
      return status >= 500 ? "Server Error" : "Status";
  }
}

bool sendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
    // closed peer into an error return instead of a SIGPIPE that would end the test process.
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

}  // namespace

std::optional<std::string> TusRecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    // Header names ignore case. The sizes are compared first, because a string_view need not end
    // in a zero byte and a mere prefix must not match.
    if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) return v;
  }
  return std::nullopt;
}

// One connection's bytes, read ahead in a buffer.
struct TusFake::Incoming {
  int fd;
  std::string buffer;

  bool fill() {
    char chunk[64 * 1024];
    ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<size_t>(n));
    return true;
  }

  std::optional<std::string> head() {
    for (;;) {
      size_t end = buffer.find("\r\n\r\n");
      if (end != std::string::npos) {
        std::string h = buffer.substr(0, end);
        // The four bytes of the blank line go too, so the buffer now starts at the body.
        buffer.erase(0, end + 4);
        return h;
      }
      if (!fill()) return std::nullopt;
    }
  }

  // Reads up to `n` body bytes into `out` (when given); false on a closed
  // connection before all of them came.
  bool body(int64_t n, std::string* out, int64_t& received) {
    received = 0;
    while (received < n) {
      // Bytes that came with the head are used first. For a body of 100 bytes with 30 already
      // buffered, those 30 are taken before recv() is called for the rest.
      if (buffer.empty() && !fill()) return false;
      // Taking no more than the body still lacks keeps a following request in the buffer.
      size_t take = std::min<size_t>(buffer.size(), static_cast<size_t>(n - received));
      if (out) out->append(buffer, 0, take);
      buffer.erase(0, take);
      received += static_cast<int64_t>(take);
    }
    return true;
  }
};

struct TusFake::Answer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, serve() closes the connection without sending a reply.
  bool drop = false;
};

TusFake::TusFake() {
  LoopbackListener listener = listenOnLoopback("tus fake", 64);
  listenFd_ = listener.fd;
  port_ = listener.port;
  // The thread starts last, since acceptLoop() reads the listening descriptor at once.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

TusFake::~TusFake() {
  // The flag is set before the shutdown, so that the acceptor, once its accept4() fails, sees it
  // and returns.
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  // With the acceptor gone, no connection or worker can be added to the lists taken below.
  acceptor_.join();
  ::close(listenFd_);
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    // Shutting the sockets down ends any recv() in which a worker waits for its client.
    for (int fd : connections_) ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  // The join is done without the mutex, because a finishing worker needs it to remove its
  // connection.
  for (auto& t : workers) t.join();
}

std::string TusFake::endpoint() const { return url(kFilesPath); }

std::string TusFake::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void TusFake::setLocationStyle(LocationStyle style) {
  std::lock_guard lock(mu_);
  style_ = style;
}

void TusFake::setExtensions(std::string extensions) {
  std::lock_guard lock(mu_);
  extensions_ = std::move(extensions);
}

void TusFake::inject(TusFault fault) {
  std::lock_guard lock(mu_);
  faults_.push_back(std::move(fault));
}

// The data counts as already received: a HEAD for the new id reports its size as the offset, which
// sets up a resume without an earlier PATCH.
std::string TusFake::addUpload(int64_t length, std::string data, std::string metadata) {
  std::lock_guard lock(mu_);
  std::string id = "up" + std::to_string(nextId_++);
  uploads_[id] = TusStoredUpload{id, length, std::move(metadata), std::move(data)};
  return id;
}

std::vector<TusRecordedRequest> TusFake::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::vector<TusRecordedRequest> TusFake::requests(std::string_view method) const {
  std::vector<TusRecordedRequest> out;
  // Works on the copy that requests() returns, so the mutex is free while filtering.
  for (auto& r : requests()) {
    if (r.method == method) out.push_back(r);
  }
  return out;
}

std::optional<TusStoredUpload> TusFake::upload(const std::string& id) const {
  std::lock_guard lock(mu_);
  auto it = uploads_.find(id);
  if (it == uploads_.end()) return std::nullopt;
  return it->second;
}

std::vector<TusStoredUpload> TusFake::uploads() const {
  std::lock_guard lock(mu_);
  std::vector<TusStoredUpload> out;
  for (const auto& [id, u] : uploads_) out.push_back(u);
  return out;
}

void TusFake::acceptLoop() {
  for (;;) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      // An interrupted call or a client that left before being accepted does not end the loop.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::lock_guard lock(mu_);
    // The flag may have been set after accept4() returned; such a late connection is closed
    // without a worker.
    if (stopping_) {
      ::close(fd);
      return;
    }
    connections_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

std::optional<TusFault> TusFake::takeFault(std::string_view method) {
  std::lock_guard lock(mu_);
  auto it =
      std::find_if(faults_.begin(), faults_.end(), [&](const TusFault& f) { return f.method == method; });
  if (it == faults_.end()) return std::nullopt;
  // With "after" at 2, two requests of the method pass and the third gets the fault. Only the
  // first fault queued for a method counts down, so later ones wait until it has been used, and
  // each is used once.
  if (it->after > 0) {
    --it->after;
    return std::nullopt;
  }
  TusFault f = *it;
  faults_.erase(it);
  return f;
}

// The caller holds the mutex, which guards the style. For id "up3" the root-relative form is
// "/files/up3" and the bare form "up3".
std::string TusFake::locationFor(const std::string& id) const {
  switch (style_) {
    case LocationStyle::kAbsolute:
      return url(std::string(kFilesPath) + id);
    case LocationStyle::kRootRelative:
      return std::string(kFilesPath) + id;
    case LocationStyle::kBare:
      return id;
  }
  return id;
}

void TusFake::serve(int fd) {
  Incoming in{fd, {}};
  while (!stopping_) {
    auto head = in.head();
    if (!head) break;
    TusRecordedRequest rec;
    size_t lineEnd = head->find("\r\n");
    std::string requestLine = head->substr(0, lineEnd);
    size_t sp1 = requestLine.find(' ');
    size_t sp2 = requestLine.find(' ', sp1 + 1);
    rec.method = requestLine.substr(0, sp1);
    // In "PATCH /files/up1 HTTP/1.1" the spaces are at 5 and 16, so the target is the 10
    // characters from position 6.
    rec.target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
    size_t pos = lineEnd == std::string::npos ? head->size() : lineEnd + 2;
    while (pos < head->size()) {
      size_t end = head->find("\r\n", pos);
      if (end == std::string::npos) end = head->size();
      std::string line = head->substr(pos, end - pos);
      size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        // A value of blanks alone finds no other character and is erased whole, leaving an empty
        // value.
        value.erase(0, value.find_first_not_of(' '));
        rec.headers.emplace_back(line.substr(0, colon), value);
      }
      pos = end + 2;
    }
    if (auto expect = rec.header("Expect"); expect && strcasecmp(expect->c_str(), "100-continue") == 0) {
      // A client that sent this header may hold its body back until the interim reply comes, so it
      // must go out before handle() reads the body.
      sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n");
    }
    Answer answer = handle(fd, in, rec);
    rec.status = answer.drop ? 0 : answer.status;
    {
      std::lock_guard lock(mu_);
      // Recording before sending means that a client holding its reply can already find the
      // request in requests(). A dropped connection is recorded with status 0.
      requests_.push_back(rec);
    }
    if (answer.drop) break;
    std::string out = "HTTP/1.1 " + std::to_string(answer.status) + " " + reasonFor(answer.status) + "\r\n";
    for (const auto& [k, v] : answer.headers) out += k + ": " + v + "\r\n";
    // A HEAD reply without a body states no length. With an injected body it states the length,
    // but the body itself is still left out.
    if (rec.method != "HEAD" || !answer.body.empty()) {
      out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
    }
    out += "\r\n";
    if (rec.method != "HEAD") out += answer.body;
    if (!sendAll(fd, out)) break;
  }
  {
    std::lock_guard lock(mu_);
    // The descriptor leaves the list before it is closed, so the destructor cannot shut down a
    // number that the system has given to another socket.
    std::erase(connections_, fd);
  }
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

TusFake::Answer TusFake::handle(int /*fd*/, Incoming& in, TusRecordedRequest& rec) {
  int64_t contentLength = 0;
  if (auto cl = rec.header("Content-Length")) contentLength = std::stoll(*cl);
  // Unread body bytes would be taken for the head of the next request on this connection, so
  // replies that ignore the body read it away first.
  auto discardBody = [&] {
    int64_t got = 0;
    in.body(contentLength, nullptr, got);
    rec.bodyBytes = got;
  };
  Answer a;
  a.headers.emplace_back("Tus-Resumable", "1.0.0");
  std::string path = rec.target.substr(0, rec.target.find('?'));
  // The endpoint is accepted with and without its last slash. For "/files/up3" the id is "up3"; a
  // path outside the prefix gives an empty id.
  bool atEndpoint = path == kFilesPath || path == kFilesPath.substr(0, kFilesPath.size() - 1);
  std::string id = path.starts_with(kFilesPath) ? path.substr(kFilesPath.size()) : std::string();

  // Faults come before the protocol checks, so they strike even requests that would be refused.
  if (auto fault = takeFault(rec.method)) {
    switch (fault->kind) {
      case TusFault::Kind::kStatus:
        discardBody();
        a.status = fault->status;
        a.body = fault->body;
        return a;
      case TusFault::Kind::kDropInBody: {
        std::string part;
        int64_t got = 0;
        // With keepBytes at 30, a PATCH of 100 bytes stores 30 and then loses its connection. A
        // later HEAD reports the 30 bytes on top of what was there.
        in.body(std::min(fault->keepBytes, contentLength), &part, got);
        rec.bodyBytes = got;
        std::lock_guard lock(mu_);
        if (auto it = uploads_.find(id); it != uploads_.end()) it->second.data += part;
        a.drop = true;
        return a;
      }
      case TusFault::Kind::kSmallerOffset: {
        std::lock_guard lock(mu_);
        if (auto it = uploads_.find(id); it != uploads_.end()) {
          auto& data = it->second.data;
          // Of 10 stored bytes, losing 4 leaves 6 and losing 20 leaves none. The request then goes
          // on as normal and meets the smaller offset.
          data.resize(data.size() - std::min<size_t>(data.size(), static_cast<size_t>(fault->lostBytes)));
        }
        break;
      }
      case TusFault::Kind::kNotVisibleYet:
        a.status = 404;
        return a;
    }
  }

  // Discovery is answered before the version check, so it needs no Tus-Resumable header.
  if (rec.method == "OPTIONS") {
    std::lock_guard lock(mu_);
    a.status = 204;
    a.headers.emplace_back("Tus-Version", "1.0.0");
    a.headers.emplace_back("Tus-Extension", extensions_);
    return a;
  }
  if (rec.header("Tus-Resumable") != "1.0.0") {
    discardBody();
    a.status = 412;
    a.headers.emplace_back("Tus-Version", "1.0.0");
    return a;
  }
  if (rec.method == "POST" && atEndpoint) {
    discardBody();
    auto length = rec.header("Upload-Length");
    if (!length) {
      a.status = 400;
      return a;
    }
    std::lock_guard lock(mu_);
    std::string newId = "up" + std::to_string(nextId_++);
    // The upload starts without data, so its first PATCH must state offset 0.
    uploads_[newId] =
        TusStoredUpload{newId, std::stoll(*length), rec.header("Upload-Metadata").value_or(""), {}};
    a.status = 201;
    a.headers.emplace_back("Location", locationFor(newId));
    return a;
  }
  if (rec.method == "HEAD") {
    std::lock_guard lock(mu_);
    auto it = uploads_.find(id);
    if (it == uploads_.end()) {
      a.status = 404;
      return a;
    }
    a.status = 200;
    // The offset is the count of stored bytes, which tells a client where to resume.
    a.headers.emplace_back("Upload-Offset", std::to_string(it->second.data.size()));
    a.headers.emplace_back("Upload-Length", std::to_string(it->second.length));
    if (!it->second.metadata.empty()) a.headers.emplace_back("Upload-Metadata", it->second.metadata);
    a.headers.emplace_back("Cache-Control", "no-store");
    return a;
  }
  if (rec.method == "PATCH") {
    // A missing offset stays -1, which equals no size, so the request ends as a conflict.
    int64_t offset = -1;
    if (auto o = rec.header("Upload-Offset")) offset = std::stoll(*o);
    bool known, inSync;
    {
      std::lock_guard lock(mu_);
      auto it = uploads_.find(id);
      known = it != uploads_.end();
      // With 10 bytes stored, only a PATCH at offset 10 is in step. The lock ends here, so a slow
      // body does not hold up other connections.
      inSync = known && offset == static_cast<int64_t>(it->second.data.size());
    }
    if (!known || rec.header("Content-Type") != "application/offset+octet-stream" || !inSync) {
      discardBody();
      // An unknown upload outranks a wrong offset, which outranks a wrong content type.
      a.status = !known ? 404 : !inSync ? 409 : 415;
      return a;
    }
    std::string part;
    int64_t got = 0;
    bool complete = in.body(contentLength, &part, got);
    rec.bodyBytes = got;
    std::lock_guard lock(mu_);
    auto& stored = uploads_[id];
    // The part is kept even when the connection broke early, so the client can go on from there.
    // After 10 stored bytes and a full body of 5, the reply states offset 15.
    stored.data += part;
    if (!complete) {
      a.drop = true;
      return a;
    }
    a.status = 204;
    a.headers.emplace_back("Upload-Offset", std::to_string(stored.data.size()));
    return a;
  }
  discardBody();
  a.status = 404;
  return a;
}

}  // namespace fakes
