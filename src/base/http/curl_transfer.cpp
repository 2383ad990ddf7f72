/*
 * Carries out one request on a borrowed session, following redirects one hop at a time.
 * performTransfer fixes the deadline and builds a Transfer per hop; configure sets the options,
 * drive steps the multi handle until the transfer or the Context ends, and finish makes a
 * response, a redirect or an error of the outcome. While drive runs, libcurl calls back into the
 * same Transfer for headers, body bytes and progress. A failing callback can only return an abort
 * value, so it leaves the reason in a member, which finish consults before libcurl's own code.
 */
#include "base/http/curl_transfer.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include "base/http/redirect.h"
#include "base/system_error.h"

namespace http::detail {

namespace {

// Longest any one wait for network activity may last; the Context wakes the
// wait earlier, so this only bounds the damage of a missed wake-up.
constexpr int kPollMillis = 1000;

// Plain ASCII ranges keep the locale out of the decision, and bytes above 127 are refused whether
// char is signed or not.
bool isTokenChar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool isToken(std::string_view text) { return !text.empty() && std::ranges::all_of(text, isTokenChar); }

// Field values must not be able to end the field or the header early.
bool isFieldValue(std::string_view text) {
  // The explicit length keeps the NUL in the search set; a bare literal would end there and look
  // for CR and LF only.
  return text.find_first_of(std::string_view("\r\n\0", 3)) == text.npos;
}

std::string_view trimSpace(std::string_view text) {
  size_t start = text.find_first_not_of(" \t");
  if (start == text.npos) return {};
  size_t end = text.find_last_not_of(" \t");
  return text.substr(start, end - start + 1);
}

long wholeSecondsRoundedUp(base::Duration d) {
  // Rounding down would turn 200 ms into 0, which switches libcurl's low-speed check off; rounded
  // up it is 1 second.
  auto seconds = std::chrono::ceil<std::chrono::seconds>(d);
  return static_cast<long>(seconds.count());
}

long millis(base::Duration d) {
  // Rounded up because libcurl does not read 0 as "at once": it means no limit for the whole
  // transfer and the built-in default for connecting.
  return static_cast<long>(std::chrono::ceil<std::chrono::milliseconds>(d).count());
}

// Owns the header lines. libcurl keeps the list pointer without copying the lines, so the list is
// a member of Transfer and lives until the transfer is over.
class HeaderList {
 public:
  HeaderList() = default;
  HeaderList(const HeaderList&) = delete;
  HeaderList& operator=(const HeaderList&) = delete;
  ~HeaderList() { curl_slist_free_all(list_); }

  bool append(const std::string& line) {
    // On failure curl_slist_append returns null and leaves the old list intact, so list_ changes
    // only on success and the destructor still frees the earlier lines.
    curl_slist* grown = curl_slist_append(list_, line.c_str());
    if (grown == nullptr) return false;
    list_ = grown;
    return true;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

using Deadline = std::chrono::steady_clock::time_point;

// The words other programs use for a network failure ("connection
// refused", "i/o timeout"), so that failure reasons kept as text read and
// sort alike whatever the transport said; empty when there are none.
std::string usualWords(CURLcode code, long osErrno) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "no such host";
    case CURLE_OPERATION_TIMEDOUT:
      return "i/o timeout";
    case CURLE_COULDNT_CONNECT:
      // An error number of 0 means libcurl recorded no system error, so a fixed phrase stands in.
      return osErrno != 0 ? base::errnoText(static_cast<int>(osErrno)) : "connection refused";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return osErrno != 0 ? base::errnoText(static_cast<int>(osErrno)) : "connection reset by peer";
    case CURLE_PARTIAL_FILE:
      return "unexpected EOF";
    case CURLE_GOT_NOTHING:
      return "EOF";
    default:
      return {};
  }
}

// What one request of a chain came back with: the response, or a redirect
// the client follows.
struct HopResult {
  Response response;
  // The absolute address of a followed redirect, and its status.
  std::optional<std::string> redirectTo;
  int redirectStatus = 0;
};

// One hop, run once. It holds references to its arguments, which must outlive it, and libcurl
// holds pointers into it, so it must not move during run. The callbacks arrive on the thread that
// is in drive, so the members need no lock; only the Waker is touched from other threads.
class Transfer {
 public:
  Transfer(CurlSession& session, const ClientOptions& options, const base::Context& ctx,
           const Request& request, const Hop& hop, const std::string& description,
           std::optional<Deadline> deadline)
      : session_(session),
        easy_(session.easy()),
        options_(options),
        ctx_(ctx),
        request_(request),
        hop_(hop),
        description_(description),
        deadline_(deadline) {}

  base::Result<HopResult> run() {
    // A Context that has already ended fails here, before any option is set or connection opened.
    if (auto err = ctx_.err()) return base::fail(base::wrap(*err, description_));
    if (auto configured = configure(); !configured) return std::unexpected(configured.error());
    return finish(drive());
  }

 private:
  const Body& body() const {
    // Static because a reference is returned. A hop that dropped its body sees this empty one,
    // while the request itself stays unchanged.
    static const Body none;
    return hop_.withBody ? request_.body : none;
  }

  base::Error invalid(std::string_view why) const {
    return base::Error::withIdentity(description_ + ": " + std::string(why), ErrInvalidRequest);
  }

  template <typename T>
  void set(CURLoption option, T value) {
    // The first failure sticks and later options are skipped, so configure checks once at the end.
    // The value passes through a variadic call without conversion: numbers must already be long or
    // curl_off_t, hence 1L and the casts.
    if (setoptCode_ == CURLE_OK) setoptCode_ = curl_easy_setopt(easy_, option, value);
  }

  base::Status configure() {
    // The method is written into the request line as it stands, so a space or line break in it
    // would change the request.
    if (!isToken(hop_.method)) return base::fail(invalid("invalid method"));
    if (hop_.url.empty()) return base::fail(invalid("empty address"));
    set(CURLOPT_URL, hop_.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
    // Removing a handle in the middle of a name lookup then leaves the lookup
    // thread to finish alone instead of waiting for it.
    set(CURLOPT_QUICK_EXIT, 1L);
#endif
    set(CURLOPT_TCP_KEEPALIVE, 1L);
    set(CURLOPT_ERRORBUFFER, errorBuffer_);
    configureLimits();
    configureCallbacks();
    // Must precede configureHeaders, which reads source_ and remaining_ to decide on chunked
    // encoding.
    if (auto body = configureMethodAndBody(); !body) return body;
    if (auto headers = configureHeaders(); !headers) return headers;
    if (setoptCode_ != CURLE_OK) {
      return base::fail(description_ + ": failed to set up transfer: " + curl_easy_strerror(setoptCode_));
    }
    return base::ok();
  }

  void configureLimits() {
    // One bound for the whole chain of redirects: each hop gets what is left.
    long timeout = 0;
    // With a 10 second time-out and 4 seconds spent, this hop gets 6000 ms. A deadline already
    // past would give zero or less; the floor of 1 ms keeps it from meaning "no limit".
    if (deadline_) timeout = std::max(1L, millis(*deadline_ - std::chrono::steady_clock::now()));
    set(CURLOPT_TIMEOUT_MS, timeout);
    set(CURLOPT_CONNECTTIMEOUT_MS, millis(options_.connectTimeout));
    if (options_.lowSpeedBytesPerSecond > 0 && options_.lowSpeedTime > base::Duration::zero()) {
      set(CURLOPT_LOW_SPEED_LIMIT, options_.lowSpeedBytesPerSecond);
      set(CURLOPT_LOW_SPEED_TIME, wholeSecondsRoundedUp(options_.lowSpeedTime));
    }
    // Redirects are followed hop by hop here (see redirect.h), so that the
    // method and the body change as the status asks.
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_MAXAGE_CONN, session_.maxIdleSeconds());
    if (options_.writeBufferBytes > 0)
      set(CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(options_.writeBufferBytes));
    if (options_.readBufferBytes > 0) set(CURLOPT_BUFFERSIZE, static_cast<long>(options_.readBufferBytes));
  }

  void configureCallbacks() {
    set(CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
    set(CURLOPT_HEADERDATA, this);
    set(CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
    set(CURLOPT_WRITEDATA, this);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
    set(CURLOPT_XFERINFODATA, this);
  }

  // An empty POST, PUT or PATCH counts as sending a body, and so does a GET that carries data.
  bool sendsBody() const {
    const std::string& m = hop_.method;
    return body().kind() != Body::Kind::none || m == "POST" || m == "PUT" || m == "PATCH";
  }

  base::Status configureMethodAndBody() {
    const std::string& method = hop_.method;
    // Must stay a reference: libcurl keeps a pointer to in-memory body bytes instead of copying
    // them, and a local copy would be gone before drive sends it.
    const Body& body = this->body();
    // HEAD needs libcurl's no-body mode, not just its name in the request line; otherwise libcurl
    // would wait for a body that the peer does not send.
    if (method == "HEAD") {
      if (body.kind() != Body::Kind::none) return base::fail(invalid("a HEAD request has no body"));
      set(CURLOPT_NOBODY, 1L);
      return base::ok();
    }
    if (body.kind() == Body::Kind::stream) {
      source_ = body.source().get();
      // Empty when the source does not know its size. libcurl is then told -1, and
      // configureHeaders asks for chunked encoding unless the request sets Transfer-Encoding
      // itself.
      remaining_ = source_->size();
      set(CURLOPT_POST, 1L);
      set(CURLOPT_READFUNCTION, &Transfer::onRead);
      set(CURLOPT_READDATA, this);
      set(CURLOPT_SEEKFUNCTION, &Transfer::onSeek);
      set(CURLOPT_SEEKDATA, this);
      set(CURLOPT_POSTFIELDSIZE_LARGE, remaining_ ? static_cast<curl_off_t>(*remaining_) : curl_off_t{-1});
    } else if (sendsBody()) {
      // Also for an empty body, so that POST, PUT and PATCH say Content-Length: 0.
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.data().size()));
      set(CURLOPT_POSTFIELDS, body.data().c_str());
    } else if (method == "GET") {
      set(CURLOPT_HTTPGET, 1L);
      return base::ok();
    }
    // Replaces only the word in the request line; the options above decide the transfer's shape. A
    // PUT runs as a POST under another name, and a DELETE without a body as a GET under another
    // name.
    if (method != "POST") set(CURLOPT_CUSTOMREQUEST, method.c_str());
    return base::ok();
  }

  base::Status configureHeaders() {
    const Headers& headers = hop_.headers;
    for (const HeaderField& field : headers.fields()) {
      if (!isToken(field.name)) return base::fail(invalid("invalid header field name"));
      if (!isFieldValue(field.value))
        return base::fail(invalid("invalid value of header field " + field.name));
      // "Name;" is how curl sends a field whose value is empty.
      if (!appendHeader(field.value.empty() ? field.name + ";" : field.name + ": " + field.value)) {
        return base::fail(invalid("out of memory"));
      }
    }
    bool ok = true;
    if (sendsBody() && !headers.contains("Content-Type")) {
      const std::string& type = body().contentType();
      // The type comes from the body, not from the fields checked in the loop above, so it needs
      // its own check.
      if (!isFieldValue(type)) return base::fail(invalid("invalid content type"));
      // An empty "Content-Type:" keeps curl from declaring a form.
      ok = ok && appendHeader("Content-Type:" + (type.empty() ? "" : " " + type));
    }
    if (source_ != nullptr && !remaining_ && !headers.contains("Transfer-Encoding")) {
      ok = ok && appendHeader("Transfer-Encoding: chunked");
    }
    // Waiting for "100 Continue" costs a round trip, or a second with peers
    // that never send it.
    if (!headers.contains("Expect")) ok = ok && appendHeader("Expect:");
    if (!ok) return base::fail(invalid("out of memory"));
    if (!options_.userAgent.empty() && !headers.contains("User-Agent")) {
      if (!isFieldValue(options_.userAgent)) return base::fail(invalid("invalid user agent"));
      set(CURLOPT_USERAGENT, options_.userAgent.c_str());
    }
    set(CURLOPT_HTTPHEADER, headerList_.get());
    return base::ok();
  }

  bool appendHeader(const std::string& line) { return headerList_.append(line); }

  // Runs the transfer until it ends or the Context does.
  CURLcode drive() {
    CURLM* multi = session_.multi();
    if (CURLMcode added = curl_multi_add_handle(multi, easy_); added != CURLM_OK) {
      // The text is static, so keeping the pointer is enough. CURLE_FAILED_INIT only stands in for
      // the multi error, and transportError prefers this text.
      multiError_ = curl_multi_strerror(added);
      return CURLE_FAILED_INIT;
    }
    std::shared_ptr<Waker> waker = session_.waker();
    // Registered before the loop tests the Context: if it ends between that test and the poll, the
    // descriptor is already readable and the poll returns at once. The callback holds its own
    // share of the Waker, so it can still write should the session be destroyed meanwhile.
    base::Registration wakeOnEnd = ctx_.onDone([waker] { waker->wake(); });
    CURLcode result = CURLE_OK;
    for (;;) {
      int running = 0;
      CURLMcode step = curl_multi_perform(multi, &running);
      if (step != CURLM_OK) {
        multiError_ = curl_multi_strerror(step);
        result = CURLE_FAILED_INIT;
        break;
      }
      // Tested before the Context, so a transfer that completes in the same turn as the Context
      // ends still counts as complete.
      if (running == 0) {
        result = completionCode();
        break;
      }
      if (ctx_.done()) {
        // The result is still CURLE_OK here; this flag keeps finish from taking it for a success.
        interrupted_ = true;
        break;
      }
      curl_waitfd wake{waker->fd(), CURL_WAIT_POLLIN, 0};
      step = curl_multi_poll(multi, &wake, 1, kPollMillis, nullptr);
      if (step != CURLM_OK) {
        multiError_ = curl_multi_strerror(step);
        result = CURLE_FAILED_INIT;
        break;
      }
      // An undrained descriptor stays readable, and each later poll would return immediately,
      // turning the loop into a busy one.
      if (wake.revents != 0) waker->drain();
    }
    wakeOnEnd.stop();
    // Each way out of the loop passes here, so the session can take another transfer. The easy
    // handle keeps its status and addresses, which finish reads afterwards.
    curl_multi_remove_handle(multi, easy_);
    return result;
  }

  CURLcode completionCode() {
    int left = 0;
    // Must run before the handle is removed, because the message does not survive
    // curl_multi_remove_handle.
    while (CURLMsg* message = curl_multi_info_read(session_.multi(), &left)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) return message->data.result;
    }
    return CURLE_FAILED_INIT;
  }

  base::Result<HopResult> finish(CURLcode code) {
    if (code == CURLE_OK && !interrupted_) {
      if (followsRedirect()) {
        char* location = nullptr;
        if (curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location != nullptr) {
          // libcurl has already resolved a relative Location. The text belongs to the easy handle,
          // so it is copied before the next hop resets it.
          return HopResult{
              .response = {}, .redirectTo = std::string(location), .redirectStatus = responseCode()};
        }
      }
      // Covers a response without body bytes, for which write never ran and the sink has not yet
      // seen the status and headers.
      if (auto begun = beginSink(); !begun) return std::unexpected(begun.error());
      response_.status = responseCode();
      char* effective = nullptr;
      if (curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
        response_.url = effective;
      }
      return HopResult{.response = std::move(response_), .redirectTo = std::nullopt, .redirectStatus = 0};
    }
    // The order runs from cause to symptom. A cancelled Context or a failing sink also makes
    // libcurl report an abort or write error, which would hide the real reason if it were looked
    // at first.
    if (auto err = ctx_.err()) return base::fail(base::wrap(*err, description_));
    if (callbackError_) return base::fail(*callbackError_);
    if (bodyTooLarge_) {
      return base::fail(base::Error::withIdentity(
          description_ + ": response body exceeds " + std::to_string(options_.maxBodyBytes) + " bytes",
          ErrBodyTooLarge));
    }
    return base::fail(transportError(code));
  }

  base::Error transportError(CURLcode code) const {
    std::string said;
    if (multiError_ != nullptr) {
      said = multiError_;
    } else if (errorBuffer_[0] != '\0') {
      said = errorBuffer_;
    } else {
      said = curl_easy_strerror(code);
    }
    long osErrno = 0;
    curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &osErrno);
    std::string words = multiError_ != nullptr ? std::string() : usualWords(code, osErrno);
    std::string text = description_ + ": " + (words.empty() ? said : words + " (" + said + ")");
    switch (code) {
      case CURLE_URL_MALFORMAT:
      case CURLE_UNSUPPORTED_PROTOCOL:
        return base::Error::withIdentity(std::move(text), ErrInvalidRequest);
      case CURLE_SEND_FAIL_REWIND:
        // A redirect that keeps the method needs the streamed body again.
        return base::Error::withIdentity(description_ + ": " + ErrBodyNotRewindable.text(),
                                         ErrBodyNotRewindable);
      default:
        break;
    }
    NetworkFailure failure{.timedOut = code == CURLE_OPERATION_TIMEDOUT,
                           .transportCode = static_cast<int>(code)};
    return base::Error::withPayload(std::move(text), failure, {ErrNetwork});
  }

  int responseCode() const {
    long code = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
    return static_cast<int>(code);
  }

  base::Status beginSink() {
    if (request_.sink == nullptr || sinkBegun_) return base::ok();
    // Set before the call, so begin runs at most once even if it fails, whether write or finish
    // gets here first.
    sinkBegun_ = true;
    return request_.sink->begin(responseCode(), response_.headers);
  }

  // A field is held in pendingField_ until the next line shows that it is complete: "X-A: one"
  // followed by " two" becomes "one two". The blank line that ends the header block releases the
  // last field.
  void header(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      // An obsolete folded line continues the previous field.
      if (pendingField_) pendingField_->value.append(" ").append(trimSpace(line));
      return;
    }
    if (pendingField_) {
      response_.headers.add(std::move(pendingField_->name), std::move(pendingField_->value));
      pendingField_.reset();
    }
    if (line.starts_with("HTTP/")) {
      // A new response begins: a redirect hop or an interim "100 Continue".
      response_.headers.clear();
    } else if (size_t colon = line.find(':'); colon != line.npos) {
      // Splits at the first colon only, so "X-A: b:80" keeps "b:80" as its value.
      pendingField_ = HeaderField{std::string(trimSpace(line.substr(0, colon))),
                                  std::string(trimSpace(line.substr(colon + 1)))};
    }
  }

  // True when this response is a redirect the client goes on to follow;
  // its body is then nobody's.
  bool followsRedirect() {
    // Decided once and kept. The first body chunk or finish asks, and by then the status and
    // header fields are complete; asking earlier would fix an answer from a partial header.
    if (!followsRedirect_) {
      followsRedirect_ = options_.followRedirects && isFollowedRedirect(responseCode()) &&
                         response_.headers.contains("Location");
    }
    return *followsRedirect_;
  }

  bool write(std::string_view chunk) {
    // Reports the bytes as taken although they are dropped; refusing them would abort the transfer
    // and lose the redirect.
    if (followsRedirect()) return true;
    if (request_.sink != nullptr) {
      if (auto begun = beginSink(); !begun) return keep(begun.error());
      if (auto written = request_.sink->write(chunk); !written) return keep(written.error());
      return true;
    }
    // Subtracting cannot wrap, because the stored body never exceeds the limit, while adding the
    // sizes could. With a limit of 100 and 90 held, a chunk of 10 fits and one of 11 is refused.
    if (chunk.size() > options_.maxBodyBytes - response_.body.size()) {
      bodyTooLarge_ = true;
      return false;
    }
    response_.body.append(chunk);
    return true;
  }

  size_t read(std::span<char> buffer) {
    if (ctx_.done()) return CURL_READFUNC_ABORT;
    // The source is not asked for more than is still owed: with 10 bytes left, a 64 KiB buffer
    // shrinks to 10. Once nothing is owed the buffer is empty, and the 0 returned below ends the
    // body.
    if (remaining_) buffer = buffer.first(std::min<uint64_t>(buffer.size(), *remaining_));
    if (buffer.empty()) return 0;
    base::Result<size_t> got = source_->read(ctx_, buffer);
    if (!got) {
      keep(got.error());
      return CURL_READFUNC_ABORT;
    }
    // A larger count would also make the subtraction from remaining_ wrap.
    assert(*got <= buffer.size());
    if (remaining_) {
      // With a declared size, 0 bytes here means the source ended early, and the peer would wait
      // for the rest. Without one, 0 is the normal end of the body.
      if (*got == 0) {
        keep(base::Error(description_ + ": request body ended " + std::to_string(*remaining_) +
                         " bytes before its declared size"));
        return CURL_READFUNC_ABORT;
      }
      *remaining_ -= *got;
    }
    return *got;
  }

  int seek(curl_off_t offset, int origin) {
    // libcurl seeks when it must send the body again, for instance after a reused connection
    // proves dead. Only a return to the very start is supported.
    if (offset != 0 || origin != SEEK_SET || !source_->rewindable()) return CURL_SEEKFUNC_CANTSEEK;
    if (auto rewound = source_->rewind(); !rewound) {
      keep(rewound.error());
      return CURL_SEEKFUNC_FAIL;
    }
    // Restores the full count; otherwise read would end the repeated body too early.
    remaining_ = source_->size();
    return CURL_SEEKFUNC_OK;
  }

  bool keep(const base::Error& err) {
    // The first error wins, since later ones may only follow from it. The false returned lets
    // write pass the refusal straight on.
    if (!callbackError_) callbackError_ = err;
    return false;
  }

  static size_t onHeader(char* data, size_t size, size_t count, void* self) {
    static_cast<Transfer*>(self)->header(std::string_view(data, size * count));
    return size * count;
  }
  static size_t onWrite(char* data, size_t size, size_t count, void* self) {
    // Any count other than the one offered makes libcurl stop with a write error.
    return static_cast<Transfer*>(self)->write(std::string_view(data, size * count)) ? size * count : 0;
  }
  static size_t onRead(char* buffer, size_t size, size_t count, void* self) {
    return static_cast<Transfer*>(self)->read(std::span<char>(buffer, size * count));
  }
  static int onSeek(void* self, curl_off_t offset, int origin) {
    return static_cast<Transfer*>(self)->seek(offset, origin);
  }
  static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A nonzero value aborts the transfer from inside curl_multi_perform, so cancelling need not
    // wait for drive's own test.
    return static_cast<Transfer*>(self)->ctx_.done() ? 1 : 0;
  }

  CurlSession& session_;
  CURL* easy_;
  const ClientOptions& options_;
  const base::Context& ctx_;
  const Request& request_;
  const Hop& hop_;
  const std::string& description_;
  const std::optional<Deadline> deadline_;

  CURLcode setoptCode_ = CURLE_OK;
  HeaderList headerList_;
  // Starts empty because libcurl may fail without writing to it; transportError tests the first
  // byte before using it.
  char errorBuffer_[CURL_ERROR_SIZE] = {};
  const char* multiError_ = nullptr;
  BodySource* source_ = nullptr;
  std::optional<uint64_t> remaining_;

  Response response_;
  std::optional<HeaderField> pendingField_;
  bool sinkBegun_ = false;
  bool bodyTooLarge_ = false;
  bool interrupted_ = false;
  std::optional<bool> followsRedirect_;
  std::optional<base::Error> callbackError_;
};

// The body of a request that a 307 or 308 sends again, from its start.
base::Status rewindBody(const Body& body, const std::string& description) {
  // An in-memory body needs no rewinding, as the next Transfer hands libcurl its first byte again.
  if (body.kind() != Body::Kind::stream) return base::ok();
  const auto& source = body.source();
  if (!source->rewindable()) {
    return base::fail(
        base::Error::withIdentity(description + ": " + ErrBodyNotRewindable.text(), ErrBodyNotRewindable));
  }
  if (auto rewound = source->rewind(); !rewound) return base::fail(base::wrap(rewound.error(), description));
  return base::ok();
}

}  // namespace

base::Result<Response> performTransfer(CurlSession& session, const ClientOptions& options,
                                       const base::Context& ctx, const Request& request) {
  const std::string firstUrl = addressOf(request);
  // Built from the first address, so an error on a later hop still names the request the caller
  // made.
  const std::string description = describeRequest(request.method, firstUrl);
  std::optional<Deadline> deadline;
  if (options.timeout > base::Duration::zero()) deadline = std::chrono::steady_clock::now() + options.timeout;
  Hop hop{.method = request.method, .url = firstUrl, .withBody = true, .headers = request.headers};
  for (int followed = 0;; ++followed) {
    // The options still point into the previous hop's Transfer, which is already destroyed. The
    // reset clears them but keeps the connection open for the next hop.
    if (followed > 0) session.reset();
    auto result = Transfer(session, options, ctx, request, hop, description, deadline).run();
    if (!result) return base::fail(result.error());
    if (!result->redirectTo) return std::move(result->response);
    // With a limit of 10, `followed` reaches 10 on the eleventh request, and a redirect from that
    // one fails. A limit of 0 fails on the first redirect.
    if (followed == options.maxRedirects) {
      return base::fail(base::Error::withIdentity(
          description + ": stopped after " + std::to_string(options.maxRedirects) + " redirects",
          ErrTooManyRedirects));
    }
    hop = nextHop(hop, result->redirectStatus, std::move(*result->redirectTo), firstUrl);
    // A hop that drops the body skips this, so a stream that cannot be rewound does not stop a
    // redirect that goes on without it.
    if (hop.withBody) {
      if (auto rewound = rewindBody(request.body, description); !rewound) return base::fail(rewound.error());
    }
  }
}

}  // namespace http::detail
