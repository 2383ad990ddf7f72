#include "youtube/fetcher.h"

#include <fmt/format.h>

#include <memory>
#include <optional>

#include "youtube/feed_decoder.h"
#include "youtube/ids.h"

namespace youtube {

namespace {

using namespace std::chrono_literals;

http::ClientOptions feedClientOptions(const http::ClientOptions& base) {
  http::ClientOptions options = base;
  options.timeout = {};
  options.connectTimeout = 30s;
  // A peer that sends nothing for a minute is not going to answer.
  options.lowSpeedBytesPerSecond = 1;
  options.lowSpeedTime = 60s;
  return options;
}

// Hands the body of the answer to the decoder piece by piece. A 404 is not
// decoded: its body is YouTube's error page.
class FeedSink final : public http::BodySink {
 public:
  explicit FeedSink(size_t maxBytes) : maxBytes_(maxBytes) {}

  base::Status begin(int status, const http::Headers&) override {
    decoding_ = status != 404;
    return base::ok();
  }

  base::Status write(std::string_view chunk) override {
    received_ += chunk.size();
    if (received_ > maxBytes_) {
      return keep(base::Error(fmt::format("feed is larger than {} bytes", maxBytes_)));
    }
    if (!decoding_) return base::ok();
    if (auto fed = decoder_.feed(chunk); !fed) return keep(fed.error());
    return base::ok();
  }

  base::Result<Channel> finish() { return decoder_.finish(); }
  const std::optional<base::Error>& failure() const { return failure_; }

 private:
  base::Status keep(base::Error err) {
    failure_ = err;
    return base::fail(std::move(err));
  }

  size_t maxBytes_;
  size_t received_ = 0;
  bool decoding_ = true;
  FeedDecoder decoder_;
  std::optional<base::Error> failure_;
};

base::Error decodeError(const base::Error& cause) { return base::wrap(cause, "failed to decode RSS feed"); }

}  // namespace

Fetcher::Fetcher(FetcherOptions options)
    : webHost_(std::move(options.webHost)),
      maxFeedBytes_(options.maxFeedBytes),
      client_(std::make_shared<http::Client>(
                  options.client.withOptions(feedClientOptions(options.client.options()))),
              options.retry, *options.clock) {}

base::Result<Channel> Fetcher::Fetch(const base::Context& ctx, std::string_view channelId) const {
  // The id goes into the address as it is, so it must not be able to change it.
  if (!isChannelId(channelId)) return base::fail(fmt::format("invalid YouTube channel id {:?}", channelId));

  FeedSink sink(maxFeedBytes_);
  http::Request request{.url = webHost_ + "/feeds/videos.xml?channel_id=" + std::string(channelId)};
  request.sink = &sink;
  base::Result<http::Response> response = client_.send(ctx, request);
  if (!response) {
    if (sink.failure() && response.error().sameAs(*sink.failure()))
      return base::fail(decodeError(*sink.failure()));
    return std::unexpected(response.error());
  }
  if (response->status == 404) return base::fail(ErrChannelNotFound);
  base::Result<Channel> channel = sink.finish();
  if (!channel) return base::fail(decodeError(channel.error()));
  return channel;
}

}  // namespace youtube
