#include "youtube/fetcher.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <thread>

#include "base/fake_clock.h"
#include "base/http/errors.h"
#include "fakes/youtube_fake.h"
#include "support/wait_for.h"

namespace youtube {
namespace {

using namespace std::chrono_literals;
using fakes::Reply;

constexpr char kChannel[] = "UCabcdefghijklmnopqrstuv";

std::string oneEntryFeed() {
  return fakes::atomFeed("Chan", {{.videoId = "vid00000001",
                                   .title = "First",
                                   .published = "2026-03-01T10:00:00+00:00",
                                   .updated = "2026-03-01T10:00:00+00:00",
                                   .channelId = kChannel}});
}

Reply feedReply(int status, std::string body) {
  return Reply{
      .status = status, .headers = {{"Content-Type", "application/atom+xml"}}, .body = std::move(body)};
}

class FetcherTest : public ::testing::Test {
 protected:
  // Fetches on a thread of its own, so the test can move the clock through
  // the back-offs.
  void start(std::string channelId, base::Context ctx = base::Context::background()) {
    fetcher_ = std::jthread([this, channelId, ctx] { result_ = fetcher.Fetch(ctx, channelId); });
  }
  base::Result<Channel> finish() {
    fetcher_.join();
    return std::move(*result_);
  }
  // Lets the first `count` back-offs of a fetch run out. Each is advanced by
  // exactly its length: a longer step would also fire the next back-off if
  // the fetch got there within the step.
  void runBackoffs(int count) {
    for (int retry = 1; retry <= count; ++retry) {
      ASSERT_TRUE(clock.waitForTimers(1)) << "no back-off number " << retry;
      clock.advance(http::backoffBefore(http::RetryPolicy{}, retry));
    }
  }

  fakes::YouTubeFake youtube;
  base::FakeClock clock;
  Fetcher fetcher{FetcherOptions{.webHost = youtube.webHost(), .clock = &clock}};

 private:
  std::optional<base::Result<Channel>> result_;
  std::jthread fetcher_;
};

TEST_F(FetcherTest, decodesTheFeedOfTheChannel) {
  youtube.setFeed(kChannel, feedReply(200, oneEntryFeed()));
  auto channel = fetcher.Fetch(base::Context::background(), kChannel);
  ASSERT_TRUE(channel) << channel.error().text();
  EXPECT_EQ(channel->Title, "Chan");
  ASSERT_EQ(channel->Videos.size(), 1u);
  EXPECT_EQ(channel->Videos[0].ID, "vid00000001");

  auto requests = youtube.http().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/feeds/videos.xml");
  EXPECT_EQ(requests[0].query, std::string("channel_id=") + kChannel);
}

TEST_F(FetcherTest, notFoundIsChannelNotFoundAtOnce) {
  auto channel = fetcher.Fetch(base::Context::background(), "UCgoneChannel0000000000x");
  ASSERT_FALSE(channel);
  EXPECT_TRUE(base::is(channel.error(), ErrChannelNotFound));
  EXPECT_EQ(channel.error().text(), "channel not found");
  EXPECT_EQ(youtube.feedRequests("UCgoneChannel0000000000x"), 1u);
}

TEST_F(FetcherTest, unavailableIsTriedFourTimesThenDecoded) {
  youtube.setFeed(kChannel, feedReply(503, "<html><body>Service Unavailable</body></html>"));
  start(kChannel);
  runBackoffs(3);
  auto channel = finish();
  ASSERT_FALSE(channel);
  EXPECT_TRUE(channel.error().text().starts_with("failed to decode RSS feed: ")) << channel.error().text();
  EXPECT_EQ(youtube.feedRequests(kChannel), 4u);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(FetcherTest, aRetriedRequestThatThenSucceedsGivesTheFeed) {
  youtube.setFeedSequence(kChannel,
                          {feedReply(500, "oops"), feedReply(408, ""), feedReply(200, oneEntryFeed())});
  start(kChannel);
  runBackoffs(2);
  auto channel = finish();
  ASSERT_TRUE(channel) << channel.error().text();
  EXPECT_EQ(channel->Videos.size(), 1u);
  EXPECT_EQ(youtube.feedRequests(kChannel), 3u);
}

TEST_F(FetcherTest, aBodyThatIsNoFeedFailsToDecode) {
  youtube.setFeed(kChannel, feedReply(200, "<html>consent page</html>"));
  auto channel = fetcher.Fetch(base::Context::background(), kChannel);
  ASSERT_FALSE(channel);
  EXPECT_EQ(channel.error().text(), "failed to decode RSS feed: expected element <feed> but have <html>");
}

TEST_F(FetcherTest, anOversizedBodyFailsToDecode) {
  Fetcher small{FetcherOptions{.webHost = youtube.webHost(), .clock = &clock, .maxFeedBytes = 100}};
  youtube.setFeed(kChannel, feedReply(200, oneEntryFeed()));
  auto channel = small.Fetch(base::Context::background(), kChannel);
  ASSERT_FALSE(channel);
  EXPECT_EQ(channel.error().text(), "failed to decode RSS feed: feed is larger than 100 bytes");
}

TEST_F(FetcherTest, aTransportFailureIsReturnedWithoutRetry) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  Fetcher unreachable{FetcherOptions{.webHost = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)),
                                     .clock = &clock}};

  auto channel = unreachable.Fetch(base::Context::background(), kChannel);
  ASSERT_FALSE(channel);
  EXPECT_TRUE(http::isNetworkFailure(channel.error())) << channel.error().text();
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(FetcherTest, cancelDuringABackoffEndsTheFetch) {
  youtube.setFeed(kChannel, feedReply(503, ""));
  auto [ctx, cancel] = base::withCancel(base::Context::background());
  start(kChannel, ctx);
  ASSERT_TRUE(clock.waitForTimers(1));
  cancel();
  auto channel = finish();
  ASSERT_FALSE(channel);
  EXPECT_TRUE(base::is(channel.error(), base::ErrCanceled)) << channel.error().text();
  EXPECT_EQ(youtube.feedRequests(kChannel), 1u);
}

TEST_F(FetcherTest, anIdThatCouldChangeTheAddressIsRefusedUnsent) {
  for (std::string id : {"UC1&channel_id=UC2", "UC1#x", "../x", "", "UC 1"}) {
    auto channel = fetcher.Fetch(base::Context::background(), id);
    ASSERT_FALSE(channel) << id;
    EXPECT_TRUE(channel.error().text().starts_with("invalid YouTube channel id ")) << channel.error().text();
  }
  EXPECT_EQ(youtube.http().requestCount(), 0u);
}

}  // namespace
}  // namespace youtube
