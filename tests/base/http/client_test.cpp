/*
 * Sends real requests over loopback and checks both ends: what the client returns, and what the
 * fake server recorded. Most tests register a reply for a method and path, send a Request, then
 * read the response or the fake's list of requests. Bodies can come from a BodySource and go to a
 * BodySink, and small classes of both kinds provoke early ends, errors and waits. Failures are
 * told apart by identity: network trouble, an ended context, a malformed request or a broken
 * limit. Tests that cancel do so from a second thread, which is joined before its time stamp is
 * read.
 */
#include "base/http/client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/http/errors.h"
#include "fakes/http_fake.h"
#include "support/wait_for.h"

namespace http {
namespace {

using namespace std::chrono_literals;
using fakes::Reply;
using Ending = fakes::Reply::Ending;

// A loopback port that nothing listens on (it was free a moment ago).
int closedPort() {
  // The port is left at zero, so bind lets the kernel pick a free one and getsockname tells which.
  // Closing the socket then leaves that port without a listener.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

// Gives `total` bytes of a repeating pattern in pieces of at most `piece`.
class PatternSource final : public BodySource {
 public:
  // With declareSize false the source behaves like one whose length is unknown, which makes the
  // client send the body chunked.
  PatternSource(size_t total, size_t piece, bool declareSize)
      : total_(total), piece_(piece), declare_(declareSize) {}

  base::Result<size_t> read(const base::Context&, std::span<char> buffer) override {
    // The smallest of three limits wins: room in the buffer, the piece size and what is left. A
    // total of 10 with pieces of 4 gives 4, 4, 2 and then 0, and the 0 marks the end.
    size_t n = std::min({buffer.size(), piece_, total_ - offset_});
    for (size_t i = 0; i < n; ++i) buffer[i] = byteAt(offset_ + i);
    offset_ += n;
    return n;
  }
  std::optional<uint64_t> size() const override {
    return declare_ ? std::optional<uint64_t>(total_) : std::nullopt;
  }

  // The byte depends only on its position, so expected can rebuild the whole body without the
  // source, and lost or repeated bytes shift the pattern.
  static char byteAt(size_t i) { return static_cast<char>('a' + i % 26); }
  static std::string expected(size_t total) {
    std::string s(total, '\0');
    for (size_t i = 0; i < total; ++i) s[i] = byteAt(i);
    return s;
  }

 private:
  size_t total_;
  size_t piece_;
  bool declare_;
  size_t offset_ = 0;
};

// Keeps everything the client hands over, so a test can check that begin came once and that the
// chunks add up to the body. The test owns it and passes a plain pointer, so it has to outlive the
// send.
class CollectingSink final : public BodySink {
 public:
  base::Status begin(int status, const Headers& headers) override {
    ++begins;
    this->status = status;
    // Copied into its own string so that it can still be read once the headers are gone; a missing
    // field becomes empty text.
    contentLength = std::string(headers.get("Content-Length").value_or(""));
    return base::ok();
  }
  base::Status write(std::string_view chunk) override {
    body.append(chunk);
    // The limit is tested after the chunk is stored, so a value of 1 fails on the first chunk that
    // has any bytes. An unset limit never fails.
    if (failAfter && body.size() >= *failAfter) return base::fail("disk full");
    return base::ok();
  }

  int begins = 0;
  int status = 0;
  std::string contentLength;
  std::string body;
  std::optional<size_t> failAfter;
};

// GoogleTest builds a fresh fixture for each test, so routes and recorded requests do not carry
// over from one to the next.
class ClientTest : public ::testing::Test {
 protected:
  base::Result<Response> get(const std::string& path,
                             const base::Context& ctx = base::Context::background()) {
    return client.send(ctx, Request{.url = fake.url(path)});
  }

  fakes::HttpFake fake;
  Client client;
};

TEST_F(ClientTest, getReturnsStatusHeadersAndBody) {
  // The two link fields differ in case and one value is padded, to show that names match in any
  // case, repeated fields are kept apart and outer spaces are dropped.
  fake.on("GET", "/feed",
          Reply{.status = 203,
                .headers = {{"Content-Type", "application/xml"},
                            {"Link", "<a>"},
                            {"link", "<b>"},
                            {"X-Spaced", "  padded value  "}},
                .body = "<feed/>"});

  auto response = get("/feed");

  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 203);
  EXPECT_EQ(response->body, "<feed/>");
  EXPECT_EQ(response->headers.get("content-type"), "application/xml");
  // Both values come back in the order they were sent, under a spelling that neither field used.
  EXPECT_EQ(response->headers.values("LINK"), (std::vector<std::string_view>{"<a>", "<b>"}));
  EXPECT_EQ(response->headers.get("x-spaced"), "padded value");
  EXPECT_EQ(response->url, fake.url("/feed"));
}

TEST_F(ClientTest, formPostArrivesAsSent) {
  fake.on("POST", "/api/v1/channels", Reply{.headers = {{"Content-Type", "application/json"}}, .body = "{}"});
  // Parameters come from three places here: the address itself, the query list and the form body.
  // The first two have to meet in the request line and the third has to stay in the body.
  Request request{.method = "POST",
                  .url = fake.url("/api/v1/channels?mode=x"),
                  .query = {{"q", "a b"}},
                  .headers = {{"Accept", "application/json"}, {"X-Extra", "1"}},
                  .body = Body::form({{"limit", "14999"}, {"access_token", "t+k"}})};

  auto response = client.send(base::Context::background(), request);

  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->body, "{}");
  ASSERT_EQ(fake.requestCount(), 1u);
  const fakes::RecordedRequest got = fake.requests()[0];
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.path, "/api/v1/channels");
  // The address's own query stays in front, and the space in the added value becomes a plus sign.
  EXPECT_EQ(got.query, "mode=x&q=a+b");
  // Form fields are sent sorted by name, so access_token comes before limit although it was given
  // second. The plus sign is escaped, since a bare one would be read as a space.
  EXPECT_EQ(got.body, "access_token=t%2Bk&limit=14999");
  EXPECT_EQ(got.header("Content-Type"), "application/x-www-form-urlencoded");
  // The length counts the encoded text: 18 bytes for the first pair, 1 for the separator and 11
  // for the second.
  EXPECT_EQ(got.header("Content-Length"), "30");
  EXPECT_EQ(got.header("Accept"), "application/json");
  EXPECT_EQ(got.header("X-Extra"), "1");
  // libcurl can add Expect: 100-continue on its own, which may hold the body back until the server
  // answers; the client has to suppress it.
  EXPECT_EQ(got.header("Expect"), std::nullopt);
  EXPECT_EQ(got.header("User-Agent"), std::nullopt);
  EXPECT_EQ(got.header("REMOTE_ADDR"), std::nullopt);
}

TEST(RequestAddressTest, queryParametersJoinTheAddressesOwnQuery) {
  struct Case {
    std::string url;
    std::string expected;
  };
  base::FormValues query = {{"v", "a&b"}, {"channel_id", "UC1"}};
  // The joining character depends on the address: a question mark if there is no query yet, an
  // ampersand after an existing one, and nothing extra after a bare question mark. A fragment has
  // to stay last, or the parameters would become part of it.
  for (const Case& c : {Case{"http://h/watch", "http://h/watch?channel_id=UC1&v=a%26b"},
                        Case{"http://h/watch?x=1", "http://h/watch?x=1&channel_id=UC1&v=a%26b"},
                        Case{"http://h/watch?", "http://h/watch?channel_id=UC1&v=a%26b"},
                        Case{"http://h/watch#top", "http://h/watch?channel_id=UC1&v=a%26b#top"}}) {
    EXPECT_EQ(addressOf(Request{.url = c.url, .query = query}), c.expected);
  }
  // Without parameters the address must come back unchanged.
  EXPECT_EQ(addressOf(Request{.url = "http://h/a?b"}), "http://h/a?b");
}

TEST_F(ClientTest, userAgentOptionYieldsToTheRequestsOwnField) {
  fake.on("GET", "/", Reply{});
  // withOptions returns another client, so one test can hold several with different settings next
  // to the fixture's own.
  Client named = client.withOptions({.userAgent = "ZentriSync/1.0 (linux_amd64)"});

  ASSERT_TRUE(named.send(base::Context::background(), Request{.url = fake.url("/")}).has_value());
  ASSERT_TRUE(named
                  .send(base::Context::background(),
                        Request{.url = fake.url("/"), .headers = {{"User-Agent", "Mozilla/5.0"}}})
                  .has_value());

  auto got = fake.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].header("User-Agent"), "ZentriSync/1.0 (linux_amd64)");
  // The request's own field replaces the option instead of being sent beside it.
  EXPECT_EQ(got[1].header("User-Agent"), "Mozilla/5.0");
}

TEST_F(ClientTest, bodylessMethodsSendWhatTheirPeersExpect) {
  struct Case {
    std::string method;
    // An empty optional means that the field must be absent, which is not the same as a length of
    // zero.
    std::optional<std::string> contentLength;
  };
  // POST, PUT and PATCH normally carry a body, so without one they state a length of 0. DELETE and
  // OPTIONS normally don't, so they leave the field out.
  for (const Case& c : {Case{"POST", "0"}, Case{"PUT", "0"}, Case{"PATCH", "0"}, Case{"DELETE", std::nullopt},
                        Case{"OPTIONS", std::nullopt}}) {
    fake.on(c.method, "/files/", Reply{.status = 204});
    auto response =
        client.send(base::Context::background(), Request{.method = c.method, .url = fake.url("/files/")});
    ASSERT_TRUE(response.has_value()) << c.method << ": " << response.error().text();
    EXPECT_EQ(response->status, 204) << c.method;
    auto last = fake.requests().back();
    EXPECT_EQ(last.method, c.method);
    EXPECT_EQ(last.header("Content-Length"), c.contentLength) << c.method;
    EXPECT_EQ(last.header("Content-Type"), std::nullopt) << c.method;
  }
}

TEST_F(ClientTest, headReturnsHeadersWithoutWaitingForABody) {
  // A reply to HEAD ends after its headers. A client that treated it like GET could wait for a
  // body that never comes.
  fake.on("HEAD", "/files/abc", Reply{.headers = {{"Upload-Offset", "1024"}, {"Upload-Length", "4096"}}});

  auto response =
      client.send(base::Context::background(), Request{.method = "HEAD", .url = fake.url("/files/abc")});

  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->headers.get("Upload-Offset"), "1024");
  EXPECT_EQ(response->body, "");
  EXPECT_EQ(fake.requests().at(0).method, "HEAD");
}

TEST_F(ClientTest, streamedBodyArrivesWhole) {
  // 3 MiB + 17 is 3,145,745 bytes, which pieces of 7000 do not divide: 449 full ones are followed
  // by one of 2,745, so a short last read is covered too.
  constexpr size_t kSize = 3 * 1024 * 1024 + 17;
  fake.on("PATCH", "/files/abc", Reply{.status = 204});
  for (bool declareSize : {true, false}) {
    // A source is used up by one send, so each round gets a new one.
    auto source = std::make_shared<PatternSource>(kSize, 7000, declareSize);
    Request request{.method = "PATCH",
                    .url = fake.url("/files/abc"),
                    .headers = {{"Upload-Offset", "0"}},
                    .body = Body::stream(source, "application/offset+octet-stream")};

    auto response = client.send(base::Context::background(), request);

    ASSERT_TRUE(response.has_value()) << response.error().text();
    EXPECT_EQ(response->status, 204);
    auto got = fake.requests().back();
    EXPECT_EQ(got.method, "PATCH");
    // Compared as a plain condition because EXPECT_EQ would print both 3 MiB bodies on failure.
    EXPECT_TRUE(got.body == PatternSource::expected(kSize)) << "body of " << got.body.size() << " bytes";
    EXPECT_EQ(got.header("Content-Type"), "application/offset+octet-stream");
    // A known size goes out as Content-Length. Without one the body is chunked, since the server
    // has no other way to tell where it ends.
    if (declareSize) {
      EXPECT_EQ(got.header("Content-Length"), std::to_string(kSize));
    } else {
      EXPECT_EQ(got.header("Transfer-Encoding"), "chunked");
    }
  }
}

// libcurl asks a streamed body for as much as its write buffer holds. (The
// read buffer cannot be seen from here: libcurl hands the sink at most
// 16 KiB at a time whatever it received.)
TEST_F(ClientTest, theWriteBufferOptionSetsHowMuchGoesOutPerSend) {
  constexpr size_t kSize = 4 << 20;
  class LargestAsk final : public BodySource {
   public:
    base::Result<size_t> read(const base::Context&, std::span<char> buffer) override {
      // The span's size is how much libcurl asks for, so its maximum shows the buffer actually in
      // use. The source fills each request as far as it can.
      largest = std::max(largest, buffer.size());
      size_t n = std::min(buffer.size(), left_);
      std::fill_n(buffer.data(), n, 'u');
      left_ -= n;
      return n;
    }
    std::optional<uint64_t> size() const override { return kSize; }
    size_t largest = 0;

   private:
    size_t left_ = kSize;
  };
  fake.on("PATCH", "/up", Reply{.status = 204});
  struct Case {
    ClientOptions options;
    size_t ask;
  };
  // The first case pins the default of 64 KiB, the second a buffer set by option. The 4 MiB body
  // is eight times the larger buffer, so it can't fit in a single request for data.
  const Case cases[] = {
      {{}, 64 * 1024},
      {{.writeBufferBytes = 512 * 1024, .readBufferBytes = 128 * 1024}, 512 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ask);
    auto source = std::make_shared<LargestAsk>();
    auto up = client.withOptions(c.options).send(
        base::Context::background(),
        Request{.method = "PATCH", .url = fake.url("/up"), .body = Body::stream(source)});
    ASSERT_TRUE(up) << up.error().text();
    EXPECT_EQ(up->status, 204);
    EXPECT_EQ(source->largest, c.ask);
    EXPECT_EQ(fake.requests().back().body.size(), kSize);
  }
}

TEST_F(ClientTest, redirectThatKeepsTheMethodResendsARewindableBody) {
  // Gives one byte and then reports the end until rewind is called. Without a rewind, a second
  // sending would therefore find no body.
  class OnceSource final : public BodySource {
   public:
    explicit OnceSource(bool rewindable) : rewindable_(rewindable) {}
    base::Result<size_t> read(const base::Context&, std::span<char> buffer) override {
      if (sent_) return size_t{0};
      sent_ = true;
      buffer[0] = 'x';
      return size_t{1};
    }
    std::optional<uint64_t> size() const override { return 1; }
    bool rewindable() const override { return rewindable_; }
    // Clearing the flag makes the byte available again for the request to the new address.
    base::Status rewind() override {
      sent_ = false;
      return base::ok();
    }

   private:
    bool rewindable_;
    bool sent_ = false;
  };
  // Status 307 keeps both method and body, so the body has to be sent a second time after the
  // first attempt has consumed it.
  fake.on("POST", "/old", Reply{.status = 307, .headers = {{"Location", "/new"}}});
  fake.on("POST", "/new", Reply{.status = 201});
  auto post = [&](bool rewindable) {
    return client.send(base::Context::background(),
                       Request{.method = "POST",
                               .url = fake.url("/old"),
                               .body = Body::stream(std::make_shared<OnceSource>(rewindable))});
  };

  auto resent = post(true);
  auto stuck = post(false);

  ASSERT_TRUE(resent.has_value()) << resent.error().text();
  EXPECT_EQ(resent->status, 201);
  // The first post makes requests 0 and 1, so index 1 is the resent one at the new address,
  // whatever the second post adds after it.
  EXPECT_EQ(fake.requests().at(1).body, "x");
  ASSERT_FALSE(stuck.has_value());
  // A source that can't start over must fail with its own identity rather than let an empty body
  // go out.
  EXPECT_TRUE(base::is(stuck.error(), ErrBodyNotRewindable)) << stuck.error().text();
}

TEST_F(ClientTest, sourceThatEndsBeforeItsDeclaredSizeFails) {
  // Promises 10 bytes but ends after 1, so 9 are missing. The server has already been told the
  // length, so the client can't pass this off as a complete body.
  class ShortSource final : public BodySource {
   public:
    base::Result<size_t> read(const base::Context&, std::span<char> buffer) override {
      if (given_) return size_t{0};
      given_ = true;
      buffer[0] = 'x';
      return size_t{1};
    }
    std::optional<uint64_t> size() const override { return 10; }

   private:
    bool given_ = false;
  };
  fake.on("PUT", "/x", Reply{});

  auto response = client.send(
      base::Context::background(),
      Request{.method = "PUT", .url = fake.url("/x"), .body = Body::stream(std::make_shared<ShortSource>())});

  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().text(),
            "PUT " + fake.url("/x") + ": request body ended 9 bytes before its declared size");
}

TEST_F(ClientTest, sourceErrorEndsTheRequestWithThatError) {
  class FailingSource final : public BodySource {
   public:
    base::Result<size_t> read(const base::Context&, std::span<char>) override { return base::fail(err); }
    std::optional<uint64_t> size() const override { return 100; }
    // Kept as a member so the test can compare the returned error with this very object; another
    // error with the same text would not match.
    base::Error err{"read failed"};
  };
  auto source = std::make_shared<FailingSource>();
  fake.on("POST", "/x", Reply{});

  auto response = client.send(base::Context::background(),
                              Request{.method = "POST", .url = fake.url("/x"), .body = Body::stream(source)});

  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(base::is(response.error(), source->err));
}

TEST_F(ClientTest, bodyOverTheCapFails) {
  fake.on("GET", "/big", Reply{.body = std::string(1000, 'x')});
  // The body has exactly 1000 bytes, so a cap of 1000 must let it pass and a cap of 999 must not:
  // the limit itself is still allowed.
  Client capped = client.withOptions({.maxBodyBytes = 1000});
  Client tighter = client.withOptions({.maxBodyBytes = 999});

  auto fits = capped.send(base::Context::background(), Request{.url = fake.url("/big")});
  auto tooLarge = tighter.send(base::Context::background(), Request{.url = fake.url("/big")});

  ASSERT_TRUE(fits.has_value()) << fits.error().text();
  EXPECT_EQ(fits->body.size(), 1000u);
  ASSERT_FALSE(tooLarge.has_value());
  EXPECT_TRUE(base::is(tooLarge.error(), ErrBodyTooLarge));
  EXPECT_EQ(tooLarge.error().text(), "GET " + fake.url("/big") + ": response body exceeds 999 bytes");
}

TEST_F(ClientTest, sinkReceivesTheBodyWithoutTheCap) {
  std::string big(200'000, 'z');
  fake.on("GET", "/asset", Reply{.body = big});
  CollectingSink sink;
  // The cap is far below the 200,000 bytes sent. It limits only bodies gathered in memory, and a
  // sink takes its data piece by piece.
  Client capped = client.withOptions({.maxBodyBytes = 10});

  auto response = capped.send(base::Context::background(), Request{.url = fake.url("/asset"), .sink = &sink});

  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 200);
  // What goes to the sink is not also kept in the response, so a large download is not held twice.
  EXPECT_EQ(response->body, "");
  EXPECT_EQ(sink.begins, 1);
  EXPECT_EQ(sink.status, 200);
  EXPECT_EQ(sink.contentLength, "200000");
  EXPECT_TRUE(sink.body == big);
}

TEST_F(ClientTest, sinkIsBegunForAnEmptyBodyToo) {
  // The reply has no body, so write has nothing to deliver. begin must come all the same, or the
  // sink would never learn the status.
  fake.on("GET", "/empty", Reply{.status = 404});
  CollectingSink sink;

  auto response = client.send(base::Context::background(), Request{.url = fake.url("/empty"), .sink = &sink});

  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(sink.begins, 1);
  EXPECT_EQ(sink.status, 404);
}

TEST_F(ClientTest, sinkFailureEndsTheTransferWithItsError) {
  fake.on("GET", "/asset", Reply{.body = std::string(1'000'000, 'z')});
  CollectingSink sink;
  sink.failAfter = 1;

  auto response = client.send(base::Context::background(), Request{.url = fake.url("/asset"), .sink = &sink});

  ASSERT_FALSE(response.has_value());
  // The sink's error comes back with its text as it was, without the method and address that other
  // failures carry in front.
  EXPECT_EQ(response.error().text(), "disk full");
}

TEST_F(ClientTest, redirectsAreFollowedUpToTheLimit) {
  // The chain covers both forms of Location: a path alone, resolved against the current address,
  // and a full address. The loop points to itself, so only the limit can end it.
  fake.on("GET", "/final", Reply{.body = "here"});
  fake.on("GET", "/hop1", Reply{.status = 302, .headers = {{"Location", "/hop2"}}});
  fake.on("GET", "/hop2", Reply{.status = 301, .headers = {{"Location", fake.url("/final")}}});
  fake.on("GET", "/loop", Reply{.status = 302, .headers = {{"Location", "/loop"}}});

  auto followed = get("/hop1");
  auto looped = client.withOptions({.maxRedirects = 3})
                    .send(base::Context::background(), Request{.url = fake.url("/loop")});
  auto notFollowed = client.withOptions({.followRedirects = false})
                         .send(base::Context::background(), Request{.url = fake.url("/hop1")});

  ASSERT_TRUE(followed.has_value()) << followed.error().text();
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "here");
  // The response reports where the chain ended, not the address first asked for.
  EXPECT_EQ(followed->url, fake.url("/final"));
  EXPECT_EQ(followed->headers.get("Location"), std::nullopt) << "headers of the hops are not kept";

  ASSERT_FALSE(looped.has_value());
  EXPECT_TRUE(base::is(looped.error(), ErrTooManyRedirects));
  // The message names the address of the request as the caller wrote it, along with the limit that
  // was reached.
  EXPECT_EQ(looped.error().text(), "GET " + fake.url("/loop") + ": stopped after 3 redirects");

  ASSERT_TRUE(notFollowed.has_value()) << notFollowed.error().text();
  // With following switched off a redirect is an ordinary response, and the caller can read its
  // target.
  EXPECT_EQ(notFollowed->status, 302);
  EXPECT_EQ(notFollowed->headers.get("Location"), "/hop2");
}

TEST_F(ClientTest, redirectsChangeTheMethodAndBodyAsTheirStatusAsks) {
  struct Case {
    std::string method;
    int status;
    std::string arrivesAs;
    std::string bodyThere;
  };
  // In these cases 301, 302 and 303 turn the method into GET and drop the body, except that HEAD
  // stays HEAD. 307 and 308 repeat the request as it was: PUT with 307 arrives as PUT with its
  // payload, while PUT with 301 arrives as a bare GET.
  const Case cases[] = {
      {"PUT", 301, "GET", ""},          {"PATCH", 302, "GET", ""},
      {"DELETE", 303, "GET", ""},       {"POST", 302, "GET", ""},
      {"HEAD", 301, "HEAD", ""},        {"GET", 303, "GET", ""},
      {"PUT", 307, "PUT", "payload"},   {"PATCH", 308, "PATCH", "payload"},
      {"POST", 307, "POST", "payload"}, {"DELETE", 308, "DELETE", "payload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + std::to_string(c.status));
    fake.on(c.method, "/old", Reply{.status = c.status, .headers = {{"Location", "/new"}}});
    fake.on(c.arrivesAs, "/new", Reply{.body = "moved here"});
    Request request{.method = c.method, .url = fake.url("/old"), .headers = {{"X-Kept", "1"}}};
    // HEAD and GET are sent without a body, as HEAD with one would be refused before sending.
    if (c.method != "HEAD" && c.method != "GET") request.body = Body::bytes("payload", "text/plain");
    // The fake keeps its requests from case to case, so the check counts from here: one for the
    // old address and one for the new.
    size_t before = fake.requestCount();

    auto response = client.send(base::Context::background(), request);

    ASSERT_TRUE(response.has_value()) << response.error().text();
    EXPECT_EQ(response->status, 200);
    auto got = fake.requests();
    ASSERT_EQ(got.size(), before + 2);
    EXPECT_EQ(got.back().method, c.arrivesAs);
    EXPECT_EQ(got.back().path, "/new");
    EXPECT_EQ(got.back().body, c.bodyThere);
    EXPECT_EQ(got.back().header("X-Kept"), "1");
    // With the body gone its type must go too, or the GET would describe content it does not
    // carry. A length may be missing or 0, as both mean no body.
    if (c.bodyThere.empty()) {
      EXPECT_EQ(got.back().header("Content-Type"), std::nullopt);
      EXPECT_EQ(got.back().header("Content-Length").value_or("0"), "0");
    } else {
      EXPECT_EQ(got.back().header("Content-Type"), "text/plain");
    }
  }
}

TEST_F(ClientTest, credentialsFollowARedirectOnlyWithinTheFirstOrigin) {
  // A second server listens on another port, and that alone makes it a different origin.
  fakes::HttpFake elsewhere;
  fake.on("GET", "/here", Reply{.status = 302, .headers = {{"Location", "/final"}}});
  fake.on("GET", "/away", Reply{.status = 302, .headers = {{"Location", elsewhere.url("/final")}}});
  fake.on("GET", "/final", Reply{});
  elsewhere.on("GET", "/final", Reply{});
  Headers secrets{{"Authorization", "Bearer t0ken"}, {"Cookie", "session=1"}, {"Accept", "*/*"}};

  ASSERT_TRUE(
      client.send(base::Context::background(), Request{.url = fake.url("/here"), .headers = secrets}));
  // Read before the next send, which adds its own request to the same fake and would then be the
  // last one.
  auto same = fake.requests().back();
  ASSERT_TRUE(
      client.send(base::Context::background(), Request{.url = fake.url("/away"), .headers = secrets}));

  EXPECT_EQ(same.path, "/final");
  EXPECT_EQ(same.header("Authorization"), "Bearer t0ken");
  EXPECT_EQ(same.header("Cookie"), "session=1");
  ASSERT_EQ(elsewhere.requestCount(), 1u);
  auto other = elsewhere.requests().back();
  EXPECT_EQ(other.header("Authorization"), std::nullopt);
  EXPECT_EQ(other.header("Cookie"), std::nullopt);
  // An ordinary field still crosses to the other server, so only the credentials are held back and
  // not the headers as a whole.
  EXPECT_EQ(other.header("Accept"), "*/*");
}

TEST_F(ClientTest, theTimeOutBoundsAWholeChainOfRedirects) {
  for (int hop = 0; hop < 4; ++hop) {
    // Each of the five replies takes 80 ms, 400 ms in all. With a limit of 200 ms the third is
    // still due at 240 ms when time runs out; a limit that began anew at each hop would never be
    // reached.
    fake.on("GET", "/hop" + std::to_string(hop),
            Reply{.status = 302, .headers = {{"Location", "/hop" + std::to_string(hop + 1)}}, .delay = 80ms});
  }
  fake.on("GET", "/hop4", Reply{.delay = 80ms});
  Client impatient = client.withOptions({.timeout = 200ms});

  auto response = impatient.send(base::Context::background(), Request{.url = fake.url("/hop0")});

  ASSERT_FALSE(response.has_value()) << "each hop alone fits in the time-out, all five do not";
  EXPECT_TRUE(isNetworkTimeout(response.error())) << response.error().text();
  fake.releaseStalls();
}

TEST_F(ClientTest, redirectToAnotherSchemeIsRefused) {
  fake.on("GET", "/file", Reply{.status = 302, .headers = {{"Location", "file:///etc/passwd"}}});

  auto response = get("/file");

  ASSERT_FALSE(response.has_value());
  // The refusal is not a network error, so a caller that retries on network trouble has no reason
  // to repeat it.
  EXPECT_FALSE(base::is(response.error(), ErrNetwork)) << response.error().text();
}

TEST_F(ClientTest, refusedConnectionIsANetworkFailure) {
  // The query holds a token so the test can show that error text leaves it out.
  std::string url = "http://127.0.0.1:" + std::to_string(closedPort()) + "/x?token=secret";

  auto response = client.send(base::Context::background(), Request{.url = url});

  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(isNetworkFailure(response.error())) << response.error().text();
  EXPECT_FALSE(isNetworkTimeout(response.error()));
  // The address is cut at the question mark, so the message names the path but none of the
  // parameters, which may be private and often end up in logs.
  EXPECT_TRUE(response.error().text().starts_with("GET " + url.substr(0, url.find('?')) + ": "))
      << response.error().text();
  EXPECT_EQ(response.error().text().find("secret"), std::string::npos);
}

// A peer that takes one connection, reads the request and resets it.
class ResettingPeer {
 public:
  ResettingPeer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
    ::listen(listener_, 1);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started after listen and getsockname, so the port is known and a connection can queue even
    // if the thread has not reached accept yet.
    thread_ = std::thread([this] {
      int fd = ::accept(listener_, nullptr, nullptr);
      // accept also returns when the destructor shuts the listener down, so the thread ends even
      // if nobody ever connected.
      if (fd < 0) return;
      char buffer[4096];
      (void)::recv(fd, buffer, sizeof buffer, 0);
      // With a linger time of zero, close sends a reset instead of an orderly end of stream. The
      // recv before it lets the request arrive first, so the client is already waiting for its
      // reply.
      linger reset{.l_onoff = 1, .l_linger = 0};
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      ::close(fd);
    });
  }
  ~ResettingPeer() {
    ::shutdown(listener_, SHUT_RDWR);
    // The thread is joined before the listener is closed, so it can't be left using a descriptor
    // number that has been given to something else.
    thread_.join();
    ::close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// Failure reasons are kept and shown as text and sorted by their words:
// each network failure says what other programs say, besides the
// transport's own wording, and stays a network failure.
TEST_F(ClientTest, networkFailuresCarryTheUsualWords) {
  // Sends no reply at all, so the request can end only by time-out.
  fake.on("GET", "/stall", Reply{.ending = Ending::stallBeforeHead});
  fake.on(
      "GET", "/cut",
      Reply{.body = std::string(10'000, 'x'), .ending = Ending::dropInBody, .bodyBytesBeforeEnding = 100});
  ResettingPeer resetting;
  struct Case {
    std::string url;
    std::string words;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(closedPort()) + "/", "connection refused"},
      {fake.url("/stall"), "i/o timeout"},
      {resetting.url(), "connection reset by peer"},
      {fake.url("/cut"), "unexpected EOF"},
  };
  // Only the stall needs a time-out; the others fail on their own.
  Client impatient = client.withOptions({.timeout = 150ms});
  for (const Case& c : cases) {
    // The time-out would otherwise cut in on a slow machine and change the words that the other
    // three cases expect.
    Client& sender = c.words == "i/o timeout" ? impatient : client;
    auto response = sender.send(base::Context::background(), Request{.url = c.url});
    ASSERT_FALSE(response.has_value()) << c.url;
    // The usual words come first and the transport's own follow in parentheses, as in "GET
    // address: connection refused (...)". Text that is sorted or searched by its words can rely on
    // the part before the parenthesis.
    const std::string prefix = "GET " + c.url + ": " + c.words + " (";
    EXPECT_TRUE(response.error().text().starts_with(prefix)) << response.error().text();
    EXPECT_TRUE(response.error().text().ends_with(")")) << response.error().text();
    EXPECT_TRUE(isNetworkFailure(response.error())) << c.words;
    // All four are network failures, but only the stall also counts as a time-out.
    EXPECT_EQ(isNetworkTimeout(response.error()), c.words == "i/o timeout");
  }
  fake.releaseStalls();
}

TEST_F(ClientTest, droppedConnectionIsANetworkFailure) {
  fake.on(
      "GET", "/cut",
      Reply{.body = std::string(10'000, 'x'), .ending = Ending::dropInBody, .bodyBytesBeforeEnding = 100});

  // The reply has begun properly and breaks off after 100 of its 10,000 body bytes. The client
  // must not return the part it has as a success.
  auto response = get("/cut");

  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(isNetworkFailure(response.error())) << response.error().text();
  EXPECT_FALSE(isNetworkTimeout(response.error()));
}

TEST_F(ClientTest, timeOutsAreNetworkFailuresThatSayTheyTimedOut) {
  fake.on("GET", "/head-stall", Reply{.ending = Ending::stallBeforeHead});
  fake.on("GET", "/body-stall",
          Reply{.body = std::string(1000, 'x'), .ending = Ending::stallInBody, .bodyBytesBeforeEnding = 10});
  Client impatient = client.withOptions({.timeout = 150ms});

  // One reply stalls before its head and the other after 10 of its 1000 body bytes, so the
  // time-out has to cover the whole exchange and not just the wait for the first byte.
  for (const char* path : {"/head-stall", "/body-stall"}) {
    auto response = impatient.send(base::Context::background(), Request{.url = fake.url(path)});
    ASSERT_FALSE(response.has_value()) << path;
    EXPECT_TRUE(isNetworkFailure(response.error())) << response.error().text();
    EXPECT_TRUE(isNetworkTimeout(response.error())) << response.error().text();
  }
}

TEST_F(ClientTest, lowSpeedLimitAbandonsAStalledTransfer) {
  fake.on("GET", "/slow", Reply{.ending = Ending::stallBeforeHead});
  // No overall time-out is set here: less than 1 byte per second for 1 s is what ends the
  // transfer. It is still reported as a network time-out.
  Client guarded = client.withOptions({.lowSpeedBytesPerSecond = 1, .lowSpeedTime = 1s});

  auto response = guarded.send(base::Context::background(), Request{.url = fake.url("/slow")});

  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(isNetworkTimeout(response.error())) << response.error().text();
}

TEST_F(ClientTest, cancelEndsAStalledTransferWithin200ms) {
  fake.on("GET", "/head-stall", Reply{.ending = Ending::stallBeforeHead});
  fake.on("GET", "/body-stall",
          Reply{.body = std::string(1000, 'x'), .ending = Ending::stallInBody, .bodyBytesBeforeEnding = 10});

  for (const char* path : {"/head-stall", "/body-stall"}) {
    // Requests from the first path stay in the list, so the canceller waits for the count to rise
    // above this value rather than for any request at all.
    size_t before = fake.requestCount();
    auto [ctx, cancel] = base::withCancel(base::Context::background());
    std::chrono::steady_clock::time_point cancelledAt;
    // The thread gets its own copy of the cancel handle and shares the rest by reference, which
    // holds because it is joined inside the loop body.
    std::thread canceller([&, cancel = cancel] {
      testing_support::waitFor([&] { return fake.requestCount() > before; });
      std::this_thread::sleep_for(20ms);  // let the transfer settle into its wait
      cancelledAt = std::chrono::steady_clock::now();
      cancel();
    });

    auto response = get(path, ctx);
    // Taken before the join so that the canceller's own ending is not counted as part of the
    // client's delay.
    auto returnedAt = std::chrono::steady_clock::now();
    canceller.join();

    ASSERT_FALSE(response.has_value()) << path;
    EXPECT_TRUE(base::is(response.error(), base::ErrCanceled)) << response.error().text();
    // A cancelled request is not a network failure, so code that retries those will not repeat
    // what the caller gave up.
    EXPECT_FALSE(isNetworkFailure(response.error()));
    EXPECT_EQ(response.error().text(), "GET " + fake.url(path) + ": context canceled");
    EXPECT_LT(returnedAt - cancelledAt, 200ms) << path;
  }
}

// A listener that never accepts: once its queue is full, the kernel drops
// further connection attempts, so a connect to it hangs.
TEST_F(ClientTest, cancelEndsATransferStillConnecting) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), length), 0);
  // The smallest backlog makes the queue fill after very few connections.
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking sockets let connect return at once even when the queue is full and the attempt
    // is left hanging.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    (void)::connect(fd, reinterpret_cast<sockaddr*>(&address), length);
    // The sockets stay open until the client has returned, since closing them early could free
    // places in the queue.
    fillers.push_back(fd);
  }
  std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  auto [ctx, cancel] = base::withCancel(base::Context::background());
  std::chrono::steady_clock::time_point cancelledAt;
  std::thread canceller([&, cancel = cancel] {
    // No server sees this request, so there is nothing to wait for, and a fixed pause has to give
    // the client time to start connecting.
    std::this_thread::sleep_for(100ms);
    cancelledAt = std::chrono::steady_clock::now();
    cancel();
  });

  auto response = client.send(ctx, Request{.url = url});
  auto returnedAt = std::chrono::steady_clock::now();
  canceller.join();
  for (int fd : fillers) ::close(fd);
  ::close(listener);

  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(base::is(response.error(), base::ErrCanceled)) << response.error().text();
  EXPECT_LT(returnedAt - cancelledAt, 200ms);
}

TEST_F(ClientTest, cancelEndsAStalledUpload) {
  // The source waits on the request's context, as a throttle would.
  class WaitingSource final : public BodySource {
   public:
    base::Result<size_t> read(const base::Context& ctx, std::span<char>) override {
      // Blocks until the request's context ends and then returns its error. The client has to hand
      // the source a context that ends with the caller's, or this read would never return.
      ctx.wait();
      return base::fail(*ctx.err());
    }
    std::optional<uint64_t> size() const override { return 1 << 20; }
  };
  fake.on("PATCH", "/files/abc", Reply{.status = 204});
  auto [ctx, cancel] = base::withCancel(base::Context::background());
  std::thread canceller([cancel = cancel] {
    std::this_thread::sleep_for(50ms);
    cancel();
  });

  auto response = client.send(ctx, Request{.method = "PATCH",
                                           .url = fake.url("/files/abc"),
                                           .body = Body::stream(std::make_shared<WaitingSource>())});
  canceller.join();

  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(base::is(response.error(), base::ErrCanceled)) << response.error().text();
}

TEST_F(ClientTest, expiredDeadlineGivesTheDeadlineIdentity) {
  fake.on("GET", "/stall", Reply{.ending = Ending::stallBeforeHead});
  // The limit sits on the context here and not in the client's options. It therefore gives the
  // deadline's identity and not a network time-out, which tells the caller's own limit from a slow
  // peer.
  auto [ctx, cancel] = base::withTimeout(base::Context::background(), 100ms);

  auto response = get("/stall", ctx);

  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(base::is(response.error(), base::ErrDeadlineExceeded)) << response.error().text();
  EXPECT_FALSE(isNetworkFailure(response.error()));
}

TEST_F(ClientTest, endedContextSendsNothing) {
  auto [ctx, cancel] = base::withCancel(base::Context::background());
  cancel();

  auto response = get("/", ctx);

  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(base::is(response.error(), base::ErrCanceled));
  // The context had ended before the call, so not even a connection's worth of work should reach
  // the server.
  EXPECT_EQ(fake.requestCount(), 0u);
}

TEST_F(ClientTest, malformedRequestsAreRefusedBeforeSending) {
  struct Case {
    const char* what;
    Request request;
  };
  // Each case breaks one rule and leaves the rest valid. The first one matters most: a line break
  // inside a value would end that header and turn the text after it into a header of its own.
  std::vector<Case> cases = {
      {"line break in a value",
       Request{.url = fake.url("/"), .headers = {{"X-Token", "a\r\nX-Injected: 1"}}}},
      {"space in a name", Request{.url = fake.url("/"), .headers = {{"X Token", "a"}}}},
      {"method with a space", Request{.method = "GET /", .url = fake.url("/")}},
      {"empty address", Request{.url = ""}},
      {"another scheme", Request{.url = "file:///etc/passwd"}},
      {"HEAD with a body", Request{.method = "HEAD", .url = fake.url("/"), .body = Body::bytes("x")}},
  };
  for (const Case& c : cases) {
    auto response = client.send(base::Context::background(), c.request);
    ASSERT_FALSE(response.has_value()) << c.what;
    // One identity covers them all, so a caller can tell its own mistake from trouble on the way
    // without reading the text.
    EXPECT_TRUE(base::is(response.error(), ErrInvalidRequest)) << c.what << ": " << response.error().text();
  }
  // The checks run before anything is sent, so the fake must have seen none of these.
  EXPECT_EQ(fake.requestCount(), 0u);
}

TEST_F(ClientTest, oneClientServesManyThreadsAtOnce) {
  // This route takes a function instead of a fixed reply, so every answer repeats the body of its
  // own request.
  fake.on("POST", "/echo", [](const fakes::RecordedRequest& r) { return Reply{.body = r.body}; });
  constexpr int kThreads = 8;
  constexpr int kEach = 10;
  // Each thread counts in its own slot, so no lock is needed. The main thread reads the slots
  // after the jthreads have joined at the end of the block.
  std::vector<int> matched(kThreads, 0);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kEach; ++i) {
          // The text is different for each request, such as "3-7" for thread 3 and round 7, so a
          // reply delivered to the wrong caller would not match.
          std::string body = std::to_string(t) + "-" + std::to_string(i);
          auto response =
              client.send(base::Context::background(),
                          Request{.method = "POST", .url = fake.url("/echo"), .body = Body::bytes(body)});
          if (response && response->body == body) ++matched[t];
        }
      });
    }
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(matched[t], kEach) << "thread " << t;
}

}  // namespace
}  // namespace http
