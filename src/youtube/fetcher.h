// Reads a channel's public video feed to learn its title and newest entries,
// and tells the caller when YouTube no longer knows the channel.
//
// Requests that YouTube could not serve for now (408, 5xx) are tried again
// with a back-off; transport failures are not. The body is decoded as it
// arrives. A Fetcher may be shared by threads.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/http/client.h"
#include "base/http/retrying_client.h"
#include "base/http/shared_client.h"
#include "youtube/channel.h"
#include "youtube/web_host.h"

namespace youtube {

inline const base::Error ErrChannelNotFound{"channel not found"};

struct FetcherOptions {
  // Scheme and host of YouTube's web pages, without a trailing "/".
  std::string webHost{kDefaultWebHost};
  // The connections to use; the feed's own time-outs replace its options.
  http::Client client = http::sharedClient();
  http::RetryPolicy retry{};
  // Times the waits between tries.
  base::Clock* clock = &base::realClock();
  // A feed is a few dozen kilobytes; a body past this is not a feed.
  size_t maxFeedBytes = size_t{16} << 20;
};

class Fetcher {
 public:
  explicit Fetcher(FetcherOptions options = {});

  // The channel's feed. ErrChannelNotFound when YouTube answers 404;
  // "failed to decode RSS feed: ..." when the body is not a feed (also the
  // body of a 5xx that outlasted the retries); a transport failure as the
  // client gives it.
  [[nodiscard]] base::Result<Channel> Fetch(const base::Context& ctx, std::string_view channelId) const;

 private:
  std::string webHost_;
  size_t maxFeedBytes_;
  mutable http::RetryingClient client_;
};

}  // namespace youtube
