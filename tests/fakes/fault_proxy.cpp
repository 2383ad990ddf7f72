/*
 * Relays HTTP between clients and one upstream port on loopback, and breaks exchanges on purpose
 * where the plan says so. An accept thread starts a worker for each connection, and the worker
 * repeats exchange() until that returns false, then closes both sockets. Every request whose head
 * was read leaves one entry in a shared list. Sequence numbers, taken before forwarding and again
 * before answering, let resentConfirmedBytes() tell what a client could have known when it sent a
 * request. The state shared by the threads is guarded by mu_, while stopping_ is also read without
 * it.
 */
#include "fakes/fault_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <stdexcept>

#include "fakes/loopback_listener.h"

namespace fakes {
namespace {

constexpr size_t kMaxHeadBytes = 64 * 1024;
constexpr size_t kReadBytes = 64 * 1024;

// The casts matter because tolower is undefined for negative values, which a plain char can hold.
bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The first field of that name wins when a name is repeated.
std::optional<std::string> headerOf(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (sameName(key, name)) return value;
  }
  return std::nullopt;
}

// The whole text has to be one number: "12" gives 12, while "12 ", "5,5", an empty text or a
// number too large for 64 bits gives nothing.
std::optional<int64_t> integerOf(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  int64_t value = 0;
  const char* end = text->data() + text->size();
  auto [ptr, ec] = std::from_chars(text->data(), end, value);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return value;
}

// Just the value is lowered, so the token must be passed in lower case. It is found anywhere in
// the text, as in "keep-alive, Close".
bool containsToken(const std::optional<std::string>& value, std::string_view token) {
  if (!value) return false;
  std::string lower;
  for (char c : *value) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  return lower.find(token) != std::string::npos;
}

// A parsed head: its first line, its fields, and the bytes as they came.
struct Head {
  std::string firstLine;
  HeaderList headers;
  std::string raw;
};

// The text must hold at least one line end, because the position found is used unchecked;
// readHead() ensures this by reading through the blank line.
Head parseHead(std::string raw) {
  Head head;
  size_t pos = raw.find("\r\n");
  head.firstLine = raw.substr(0, pos);
  pos += 2;
  while (pos < raw.size()) {
    size_t end = raw.find("\r\n", pos);
    if (end == std::string::npos || end == pos) break;
    std::string line = raw.substr(pos, end - pos);
    size_t colon = line.find(':');
    if (colon != std::string::npos) {
      // Blanks before the value are skipped. A field with nothing after its colon is kept with an
      // empty value, and a line without a colon is left out of the fields but stays in the raw
      // bytes.
      size_t start = line.find_first_not_of(" \t", colon + 1);
      head.headers.emplace_back(line.substr(0, colon),
                                start == std::string::npos ? std::string() : line.substr(start));
    }
    pos = end + 2;
  }
  head.raw = std::move(raw);
  return head;
}

// One send may take just part of the bytes, so it is repeated on the rest. MSG_NOSIGNAL makes a
// connection closed by the peer come back as false instead of a signal that would end the process.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// One direction of a connection: the socket and what was read from it but
// not used yet.
struct Side {
  int fd = -1;
  std::string buffered;

  // Adds whatever one read brings, so callers loop until they have enough. False stands for a
  // closed connection as well as an error.
  bool readMore() {
    char chunk[kReadBytes];
    for (;;) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      buffered.append(chunk, static_cast<size_t>(n));
      return true;
    }
  }

  // What follows the terminator stays buffered, since one read can bring a head together with the
  // start of its body. The limit is checked before reading on, so the buffer can pass it by one
  // read at most.
  std::optional<std::string> readUntil(std::string_view terminator, size_t limit) {
    for (;;) {
      size_t end = buffered.find(terminator);
      if (end != std::string::npos) {
        std::string out = buffered.substr(0, end + terminator.size());
        buffered.erase(0, end + terminator.size());
        return out;
      }
      if (buffered.size() > limit || !readMore()) return std::nullopt;
    }
  }

  std::optional<Head> readHead() {
    auto raw = readUntil("\r\n\r\n", kMaxHeadBytes);
    if (!raw) return std::nullopt;
    return parseHead(std::move(*raw));
  }
};

// A cut is a stop on purpose; broken means that a socket failed or the chunk framing could not be
// read.
enum class Relayed { complete, cut, broken };

// Moves exactly `length` bytes from `from` to `to` (to nowhere when `to`
// is -1), stopping after `cut` bytes when given; `moved` counts them.
Relayed relayLength(Side& from, int to, int64_t length, std::optional<int64_t> cut, int64_t& moved) {
  // With a length of 1000 and a cut of 300 the goal is 300 and the result is cut. A cut of 1000 or
  // more leaves the goal at 1000 and the result is complete.
  int64_t goal = cut ? std::min(length, *cut) : length;
  while (moved < goal) {
    if (from.buffered.empty() && !from.readMore()) return Relayed::broken;
    // Never takes more than is left to the goal, so the bytes of a following message stay in the
    // buffer for the next head.
    size_t n =
        static_cast<size_t>(std::min<int64_t>(goal - moved, static_cast<int64_t>(from.buffered.size())));
    if (to >= 0 && !writeAll(to, std::string_view(from.buffered).substr(0, n))) return Relayed::broken;
    from.buffered.erase(0, n);
    moved += static_cast<int64_t>(n);
  }
  return goal < length ? Relayed::cut : Relayed::complete;
}

// Moves a chunked body as it is framed, through its last chunk and trailer.
Relayed relayChunked(Side& from, int to, int64_t& moved) {
  auto forward = [&](std::string_view bytes) { return to < 0 || writeAll(to, bytes); };
  for (;;) {
    auto line = from.readUntil("\r\n", kMaxHeadBytes);
    if (!line || !forward(*line)) return Relayed::broken;
    int64_t size = 0;
    // The size is hexadecimal and parsing stops at the first other character, so "1a;x=y" reads as
    // 26 and the extension is ignored here, though it was forwarded.
    auto [ptr, ec] = std::from_chars(line->data(), line->data() + line->size(), size, 16);
    if (ec != std::errc()) return Relayed::broken;
    if (size == 0) {
      // The zero chunk is followed by optional trailer lines and an empty line. Reading through
      // that line leaves the buffer at the start of the next message.
      for (;;) {
        auto trailer = from.readUntil("\r\n", kMaxHeadBytes);
        if (!trailer || !forward(*trailer)) return Relayed::broken;
        if (*trailer == "\r\n") return Relayed::complete;
      }
    }
    int64_t framed = 0;
    // The 2 covers the line end after the chunk's data. It is forwarded but not added to the
    // count, which holds body bytes alone.
    if (relayLength(from, to, size + 2, std::nullopt, framed) != Relayed::complete) return Relayed::broken;
    moved += size;
  }
}

// The sender marks the end of such a body by closing, so a read that brings nothing more counts as
// complete. Bytes that came in with the head go out first.
Relayed relayUntilClosed(Side& from, int to, int64_t& moved) {
  for (;;) {
    if (!from.buffered.empty()) {
      if (to >= 0 && !writeAll(to, from.buffered)) return Relayed::broken;
      moved += static_cast<int64_t>(from.buffered.size());
      from.buffered.clear();
    }
    if (!from.readMore()) return Relayed::complete;
  }
}

enum class BodyForm { none, length, chunked, untilClosed };

// Chunked is tested first because in HTTP it overrides a Content-Length. A request with neither
// has no body; it cannot run until the connection closes, as an answer can.
BodyForm requestBodyForm(const Head& head, int64_t& length) {
  if (containsToken(headerOf(head.headers, "Transfer-Encoding"), "chunked")) return BodyForm::chunked;
  if (auto n = integerOf(headerOf(head.headers, "Content-Length")); n && *n > 0) {
    length = *n;
    return BodyForm::length;
  }
  return BodyForm::none;
}

BodyForm answerBodyForm(const Head& head, const std::string& method, int status, int64_t& length) {
  // These answers carry no body even if they state a length, as an answer to HEAD does. Waiting
  // for that many bytes would hang the exchange.
  if (method == "HEAD" || status == 204 || status == 304) return BodyForm::none;
  if (containsToken(headerOf(head.headers, "Transfer-Encoding"), "chunked")) return BodyForm::chunked;
  if (auto n = integerOf(headerOf(head.headers, "Content-Length"))) {
    length = *n;
    return *n > 0 ? BodyForm::length : BodyForm::none;
  }
  return BodyForm::untilClosed;
}

// The cut applies to a body with a stated length; the other forms are passed on whole.
Relayed relay(Side& from, int to, BodyForm form, int64_t length, std::optional<int64_t> cut, int64_t& moved) {
  switch (form) {
    case BodyForm::none:
      return Relayed::complete;
    case BodyForm::length:
      return relayLength(from, to, length, cut, moved);
    case BodyForm::chunked:
      return relayChunked(from, to, moved);
    case BodyForm::untilClosed:
      return relayUntilClosed(from, to, moved);
  }
  return Relayed::broken;
}

// Gives 0 when the line has no space or no number after it, a value that no branch in exchange()
// takes for an interim or successful answer.
int statusOf(const Head& head) {
  // "HTTP/1.1 204 No Content"
  size_t space = head.firstLine.find(' ');
  if (space == std::string::npos) return 0;
  int status = 0;
  std::from_chars(head.firstLine.data() + space + 1, head.firstLine.data() + head.firstLine.size(), status);
  return status;
}

// The header announces the close that follows: exchange() returns false after sending this, and
// the worker closes the socket.
std::string ownAnswer(int status) {
  return "HTTP/1.1 " + std::to_string(status) +
         " Injected Fault\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Heads and bodies go out in separate small writes, which TCP would otherwise hold back until
// earlier ones are acknowledged.
void noDelay(int fd) {
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// The caller owns the returned descriptor; -1 means that no connection was made. The close-on-exec
// flag keeps child processes from inheriting the socket and holding it open.
int connectUpstream(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  noDelay(fd);
  return fd;
}

}  // namespace

std::optional<std::string> ProxyRequest::header(std::string_view name) const {
  return headerOf(headers, name);
}

// The upstream socket is opened by the first request that is forwarded and then serves the later
// ones on the same client connection.
struct FaultProxy::Connection {
  Side client;
  Side upstream;
};

FaultProxy::FaultProxy(int upstreamPort) : upstreamPort_(upstreamPort) {
  LoopbackListener listener = listenOnLoopback("fault proxy");
  listenFd_ = listener.fd;
  port_ = listener.port;
  // Started last, because the thread uses the listening socket at once.
  acceptor_ = std::thread([this] { acceptLoop(); });
}

FaultProxy::~FaultProxy() {
  // Set before the shutdown, so the accept that fails because of it finds the flag and ends its
  // loop. The socket is closed after the join, when the thread can no longer use its number.
  stopping_ = true;
  ::shutdown(listenFd_, SHUT_RDWR);
  acceptor_.join();
  ::close(listenFd_);
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    // A shutdown wakes workers blocked on a socket but leaves the closing to serve(). With the
    // acceptor gone no worker can be added, so the swap takes them all.
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  // The flag was set before the lock was taken above, so a pause() either has seen it or is
  // already waiting and is woken here. The joins run without the lock because serve() needs it to
  // finish.
  stopped_.notify_all();
  for (auto& t : workers) t.join();
}

std::string FaultProxy::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void FaultProxy::setPlan(Plan plan) {
  std::lock_guard lock(mu_);
  plan_ = std::move(plan);
}

std::vector<ProxyExchange> FaultProxy::exchanges() const {
  std::lock_guard lock(mu_);
  std::vector<ProxyExchange> out = exchanges_;
  // Entries are added when an exchange is settled, so with several connections the list can differ
  // from the order of sending.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.sentSeq < b.sentSeq; });
  return out;
}

// Compares the start of each PATCH with the highest offset confirmed earlier for the same target.
// If an answer numbered 4 confirmed 500, a PATCH numbered 5 that starts at 300 is reported, and
// one that starts at 500 is not.
std::vector<std::string> FaultProxy::resentConfirmedBytes() const {
  std::vector<ProxyExchange> all = exchanges();
  std::vector<std::string> found;
  for (const ProxyExchange& patch : all) {
    if (patch.method != "PATCH" || !patch.uploadOffset) continue;
    // Below any real offset, so a PATCH with no confirmation before it is not reported.
    int64_t confirmed = -1;
    for (const ProxyExchange& earlier : all) {
      // An exchange that was not answered, or was answered after this PATCH was sent, could not
      // have told the client anything in time.
      if (earlier.target != patch.target || earlier.answeredSeq == 0 ||
          earlier.answeredSeq >= patch.sentSeq || !earlier.answeredOffset) {
        continue;
      }
      confirmed = std::max(confirmed, *earlier.answeredOffset);
    }
    if (*patch.uploadOffset < confirmed) {
      found.push_back(patch.target + ": sent from " + std::to_string(*patch.uploadOffset) + " after " +
                      std::to_string(confirmed) + " was confirmed");
    }
  }
  return found;
}

void FaultProxy::acceptLoop() {
  for (;;) {
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (stopping_) return;
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    noDelay(fd);
    // Listing the socket and starting its worker under one lock means that the destructor finds
    // both or neither. A connection accepted during the stop is closed here instead.
    std::lock_guard lock(mu_);
    if (stopping_) {
      ::close(fd);
      return;
    }
    openFds_.push_back(fd);
    workers_.emplace_back([this, fd] { serve(fd); });
  }
}

void FaultProxy::serve(int clientFd) {
  Connection c;
  c.client.fd = clientFd;
  while (!stopping_ && exchange(c)) {
  }
  // Removal from the list and the close happen under the same lock; otherwise the destructor could
  // shut down a number that the system had already given to another socket.
  std::lock_guard lock(mu_);
  for (int fd : {c.client.fd, c.upstream.fd}) {
    if (fd < 0) continue;
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
  }
}

ProxyFault FaultProxy::choose(const ProxyRequest& request) {
  Plan plan;
  {
    std::lock_guard lock(mu_);
    // The plan is copied and called without the lock, so it may itself call setPlan() or
    // exchanges() without a deadlock, and a slow plan does not hold up other connections.
    plan = plan_;
  }
  return plan ? plan(request) : ProxyFault{};
}

void FaultProxy::record(const ProxyExchange& e) {
  std::lock_guard lock(mu_);
  exchanges_.push_back(e);
}

// True means that the full delay has passed, false that the proxy is being stopped.
bool FaultProxy::pause(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  return !stopped_.wait_for(lock, d, [this] { return stopping_.load(); });
}

// Handles one request and its answer; true means that the connection can carry another request.
bool FaultProxy::exchange(Connection& c) {
  auto head = c.client.readHead();
  if (!head) return false;

  ProxyRequest request;
  size_t sp1 = head->firstLine.find(' ');
  size_t sp2 = head->firstLine.find(' ', sp1 + 1);
  request.method = head->firstLine.substr(0, sp1);
  // In "PATCH /files/a HTTP/1.1" the spaces are at 5 and 14, so the target is the 8 characters
  // from position 6.
  request.target = head->firstLine.substr(sp1 + 1, sp2 - sp1 - 1);
  request.headers = head->headers;
  {
    std::lock_guard lock(mu_);
    auto it = std::find(methodNames_.begin(), methodNames_.end(), request.method);
    if (it == methodNames_.end()) {
      methodNames_.push_back(request.method);
      methodCounts_.push_back(0);
      it = methodNames_.end() - 1;
    }
    // Counts from 0 for each method and across all connections, so a plan can single out the
    // second PATCH as index 1. The two vectors run in parallel and grow together.
    request.index = methodCounts_[static_cast<size_t>(it - methodNames_.begin())]++;
  }
  ProxyFault fault = choose(request);

  ProxyExchange e;
  e.sentSeq = nextSeq();
  e.method = request.method;
  e.target = request.target;
  e.uploadOffset = integerOf(request.header("Upload-Offset"));
  e.fault = fault.kind;

  int64_t length = 0;
  BodyForm form = requestBodyForm(*head, length);
  if (fault.kind == ProxyFault::Kind::answerStatus) {
    int64_t dropped = 0;
    // The body is read and thrown away before answering. Closing a socket with unread bytes can
    // reset the connection, and the client could lose the answer.
    if (relay(c.client, -1, form, length, std::nullopt, dropped) != Relayed::complete) {
      record(e);
      return false;
    }
    e.status = fault.status;
    e.answeredSeq = nextSeq();
    record(e);
    (void)writeAll(c.client.fd, ownAnswer(fault.status));
    return false;
  }

  if (c.upstream.fd < 0) {
    int fd = connectUpstream(upstreamPort_);
    if (fd < 0) {
      if (writeAll(c.client.fd, ownAnswer(502))) e.status = 502;
      record(e);
      return false;
    }
    std::lock_guard lock(mu_);
    // Listed so that the destructor can wake this worker while it waits for the upstream server.
    openFds_.push_back(fd);
    c.upstream.fd = fd;
  }

  std::optional<int64_t> cut;
  if (fault.kind == ProxyFault::Kind::dropInBody) cut = fault.bodyBytes;
  Relayed sent = writeAll(c.upstream.fd, head->raw)
                     ? relay(c.client, c.upstream.fd, form, length, cut, e.bodyBytesForwarded)
                     : Relayed::broken;
  // A deliberate cut ends here as well: the worker closes both sockets, so each side sees the
  // connection end inside the body, and the entry keeps no answer.
  if (sent != Relayed::complete) {
    record(e);
    return false;
  }

  std::optional<Head> answer;
  for (;;) {
    answer = c.upstream.readHead();
    if (!answer) {
      record(e);
      return false;
    }
    int interim = statusOf(*answer);
    // Interim answers such as 100 are passed on and the next head is read. 101 ends the loop
    // because no further answer follows it.
    if (interim < 100 || interim >= 200 || interim == 101) break;
    if (!writeAll(c.client.fd, answer->raw)) {
      record(e);
      return false;
    }
  }
  int status = statusOf(*answer);
  if (fault.kind == ProxyFault::Kind::slowAnswer && !pause(fault.delay)) {
    record(e);
    return false;
  }
  // Listed before the client can see the answer, so whatever it does next
  // (another request, a look at the exchanges) finds this one listed.
  e.status = status;
  e.answeredSeq = nextSeq();
  // An offset in a failed answer confirms nothing, so it is left out of what
  // resentConfirmedBytes() compares.
  if (status >= 200 && status < 300) e.answeredOffset = integerOf(headerOf(answer->headers, "Upload-Offset"));
  record(e);
  if (!writeAll(c.client.fd, answer->raw)) return false;

  int64_t answerLength = 0;
  BodyForm answerForm = answerBodyForm(*answer, request.method, status, answerLength);
  int64_t answerBytes = 0;
  Relayed back = relay(c.upstream, c.client.fd, answerForm, answerLength, std::nullopt, answerBytes);
  // A body that ends with the connection can be ended for the client in just the same way, so the
  // connection is not used again.
  if (back != Relayed::complete || answerForm == BodyForm::untilClosed) return false;
  return !containsToken(request.header("Connection"), "close") &&
         !containsToken(headerOf(answer->headers, "Connection"), "close");
}

}  // namespace fakes
