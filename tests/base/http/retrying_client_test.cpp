/*
 * Drives a RetryingClient over a real Client against an HTTP fake, with a fake clock in place of
 * real waiting. A test that lets back-offs run out calls start(), which sends on a second thread,
 * waits for the first request to arrive, steps through each wait with expectBackoff() and collects
 * the answer with finish(). Tests that expect no retry call send() on their own thread. Together
 * they fix which statuses are retried, how long the waits are, and what becomes of cancelled
 * waits, streamed bodies and sinks.
 */
#include "base/http/retrying_client.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "base/fake_clock.h"
#include "base/http/client.h"
#include "base/http/errors.h"
#include "fakes/http_fake.h"
#include "support/wait_for.h"

namespace http {
namespace {

using namespace std::chrono_literals;
using fakes::Reply;

class RewindableSource final : public BodySource {
 public:
  explicit RewindableSource(std::string data, bool rewindable)
      : data_(std::move(data)), rewindable_(rewindable) {}
  base::Result<size_t> read(const base::Context&, std::span<char> buffer) override {
    // After the last byte n is 0 and stays so until rewind() resets offset_, so a resend without a
    // rewind would carry an empty body.
    size_t n = std::min(buffer.size(), data_.size() - offset_);
    std::copy_n(data_.data() + offset_, n, buffer.data());
    offset_ += n;
    return n;
  }
  std::optional<uint64_t> size() const override { return data_.size(); }
  bool rewindable() const override { return rewindable_; }
  base::Status rewind() override {
    if (!rewindable_) return base::fail(ErrBodyNotRewindable);
    offset_ = 0;
    return base::ok();
  }

 private:
  std::string data_;
  bool rewindable_;
  size_t offset_ = 0;
};

class RetryingClientTest : public ::testing::Test {
 protected:
  // Sends on a thread of its own, since the waits need the test to move the clock.
  void start(Request request, base::Context ctx = base::Context::background()) {
    // Kept in a member because the sender thread uses it after start() has returned.
    request_ = std::move(request);
    sender_ = std::jthread([this, ctx] { result_ = retrying.send(ctx, request_); });
  }

  base::Result<Response> finish() {
    // The join must come first: the sender thread writes result_, which is complete only once that
    // thread has ended.
    sender_.join();
    return std::move(*result_);
  }

  // Expects the sender to sleep exactly `wait` before its next request.
  void expectBackoff(base::Duration wait) {
    ASSERT_TRUE(clock.waitForTimers(1)) << "no back-off started";
    size_t sent = fake.requestCount();
    // Stopping 1 ms short tests both sides of the boundary: for a 2 s wait, the timer must still
    // be pending at 1.999 s and the next request must follow at 2 s.
    clock.advance(wait - 1ms);
    EXPECT_EQ(clock.pendingTimers(), 1u) << "the back-off ended early";
    EXPECT_EQ(fake.requestCount(), sent);
    clock.advance(1ms);
    // Advancing the clock only wakes the sender; its request reaches the fake a little later in
    // real time, hence the polling.
    EXPECT_TRUE(testing_support::waitFor([&] { return fake.requestCount() == sent + 1; }))
        << "no request after a back-off of " << std::chrono::duration<double>(wait).count() << " s";
  }

  fakes::HttpFake fake;
  base::FakeClock clock;
  RetryingClient retrying{std::make_shared<Client>(), RetryPolicy{}, clock};

 private:
  Request request_;
  std::optional<base::Result<Response>> result_;
  // Declared last, so destroyed first: its destructor joins the thread while the request, result
  // and client it uses still exist.
  std::jthread sender_;
};

TEST(RetryPolicyTest, backoffDoublesFromOneSecondUpToTen) {
  RetryPolicy policy;
  std::vector<base::Duration> waits;
  // Retry 5 would double to 16 s and is capped at 10 s, as are the two after it.
  for (int retry = 1; retry <= 7; ++retry) waits.push_back(backoffBefore(policy, retry));
  EXPECT_EQ(waits, (std::vector<base::Duration>{1s, 2s, 4s, 8s, 10s, 10s, 10s}));
}

TEST(RetryPolicyTest, retryableStatusesAre408AndFrom500) {
  for (int status : {408, 500, 502, 503, 504, 599}) EXPECT_TRUE(isRetryableStatus(status)) << status;
  for (int status : {200, 204, 301, 400, 404, 409, 429, 499})
    EXPECT_FALSE(isRetryableStatus(status)) << status;
}

TEST_F(RetryingClientTest, unavailablePeerGetsFourRequestsAndItsLastAnswerIsReturned) {
  fake.on("GET", "/feeds/videos.xml", Reply{.status = 503, .body = "busy"});

  start(Request{.url = fake.url("/feeds/videos.xml?channel_id=UC1")});
  ASSERT_TRUE(testing_support::waitFor([&] { return fake.requestCount() == 1; }));
  // The first request plus retries after 1, 2 and 4 s make four; the final 503 then comes back as
  // a response, not as an error.
  expectBackoff(1s);
  expectBackoff(2s);
  expectBackoff(4s);
  auto response = finish();

  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 503);
  EXPECT_EQ(response->body, "busy");
  EXPECT_EQ(fake.requestCount(), 4u);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(RetryingClientTest, stopsAtTheFirstAnswerThatIsNotRetryable) {
  // The trailing 503 must stay unserved: a request after the 200 would raise the count to four.
  fake.onSequence("GET", "/feed",
                  {Reply{.status = 500}, Reply{.status = 408}, Reply{.body = "ok"}, Reply{.status = 503}});

  start(Request{.url = fake.url("/feed")});
  ASSERT_TRUE(testing_support::waitFor([&] { return fake.requestCount() == 1; }));
  expectBackoff(1s);
  expectBackoff(2s);
  auto response = finish();

  ASSERT_TRUE(response.has_value()) << response.error().text();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "ok");
  EXPECT_EQ(fake.requestCount(), 3u);
}

TEST_F(RetryingClientTest, otherAnswersAreReturnedAtOnce) {
  for (int status : {200, 404, 429}) {
    fake.on("GET", "/feed", Reply{.status = status});
    // The clock stands still here, so a back-off would block this call instead of passing
    // unnoticed.
    auto response = retrying.send(base::Context::background(), Request{.url = fake.url("/feed")});
    ASSERT_TRUE(response.has_value()) << response.error().text();
    EXPECT_EQ(response->status, status);
  }
  EXPECT_EQ(fake.requestCount(), 3u);
}

TEST_F(RetryingClientTest, transportFailureIsNotRetried) {
  // The connection drops after 10 of the 1000 body bytes, so the failure comes when an answer has
  // already begun.
  fake.on(
      "GET", "/cut",
      Reply{
          .body = std::string(1000, 'x'), .ending = Reply::Ending::dropInBody, .bodyBytesBeforeEnding = 10});

  auto response = retrying.send(base::Context::background(), Request{.url = fake.url("/cut")});

  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(isNetworkFailure(response.error())) << response.error().text();
  EXPECT_EQ(fake.requestCount(), 1u);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(RetryingClientTest, cancelDuringABackoffEndsTheRequestAtOnce) {
  fake.on("GET", "/feed", Reply{.status = 503});
  auto [ctx, cancel] = base::withCancel(base::Context::background());

  start(Request{.url = fake.url("/feed")}, ctx);
  // Waiting for the timer ensures that cancel() lands during the back-off, not during the request
  // itself.
  ASSERT_TRUE(clock.waitForTimers(1));
  cancel();
  auto response = finish();

  ASSERT_FALSE(response.has_value());
  EXPECT_TRUE(base::is(response.error(), base::ErrCanceled)) << response.error().text();
  EXPECT_EQ(response.error().text(), "GET " + fake.url("/feed") + ": context canceled");
  EXPECT_EQ(fake.requestCount(), 1u);
}

TEST_F(RetryingClientTest, streamedBodyIsResentWholeOnlyWhenItCanRewind) {
  fake.onSequence("PUT", "/blob", {Reply{.status = 502}, Reply{.status = 201}});

  start(Request{.method = "PUT",
                .url = fake.url("/blob"),
                .body = Body::stream(std::make_shared<RewindableSource>("payload", true))});
  ASSERT_TRUE(testing_support::waitFor([&] { return fake.requestCount() == 1; }));
  expectBackoff(1s);
  auto rewound = finish();

  ASSERT_TRUE(rewound.has_value()) << rewound.error().text();
  EXPECT_EQ(rewound->status, 201);
  auto sent = fake.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].body, "payload");
  EXPECT_EQ(sent[1].body, "payload");

  fake.on("PUT", "/once", Reply{.status = 503});
  // A body that cannot rewind makes a retryable 503 the final answer: no wait, no error, and one
  // request on top of the two above.
  auto once =
      retrying.send(base::Context::background(),
                    Request{.method = "PUT",
                            .url = fake.url("/once"),
                            .body = Body::stream(std::make_shared<RewindableSource>("payload", false))});
  ASSERT_TRUE(once.has_value()) << once.error().text();
  EXPECT_EQ(once->status, 503);
  EXPECT_EQ(fake.requestCount(), 3u);
}

TEST_F(RetryingClientTest, sinkReceivesOnlyTheReturnedAnswer) {
  class Sink final : public BodySink {
   public:
    base::Status begin(int status, const Headers&) override {
      statuses.push_back(status);
      return base::ok();
    }
    base::Status write(std::string_view chunk) override {
      body.append(chunk);
      return base::ok();
    }
    std::vector<int> statuses;
    std::string body;
  } sink;
  fake.onSequence("GET", "/feed", {Reply{.status = 503, .body = "error page"}, Reply{.body = "<feed/>"}});

  start(Request{.url = fake.url("/feed"), .sink = &sink});
  ASSERT_TRUE(testing_support::waitFor([&] { return fake.requestCount() == 1; }));
  expectBackoff(1s);
  auto response = finish();

  ASSERT_TRUE(response.has_value()) << response.error().text();
  // begin() must have run once, with 200, so the 503 and its error page were kept from the sink.
  EXPECT_EQ(sink.statuses, std::vector<int>{200});
  EXPECT_EQ(sink.body, "<feed/>");
}

}  // namespace
}  // namespace http
