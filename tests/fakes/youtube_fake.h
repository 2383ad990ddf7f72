// YouTube's public web pages on 127.0.0.1: channel feeds under
// "/feeds/videos.xml?channel_id=..." and watch pages under "/watch?v=...".
// Channels and videos it was not told about get 404, as YouTube answers for
// a channel it no longer knows. Every request is recorded.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fakes/http_fake.h"

namespace fakes {

struct FeedEntry {
  std::string videoId{};
  std::string title{};
  std::string description{};
  std::string published{};  // RFC 3339 text, written as given
  std::string updated{};
  std::string channelId{};
};

// A feed document laid out as YouTube writes it: the Atom namespace with the
// ids in YouTube's own namespace and the description inside a media group.
std::string atomFeed(std::string_view channelTitle, const std::vector<FeedEntry>& entries);

// A watch page: some markup around `embedded`, which holds whatever date
// fields the test wants the page to carry.
std::string watchPage(std::string_view embedded);

class YouTubeFake {
 public:
  YouTubeFake();

  // What the web-host setting is set to: "http://127.0.0.1:<port>".
  std::string webHost() const { return http_.url(); }

  void setFeed(const std::string& channelId, Reply reply);
  // The n-th feed request for this channel gets the n-th reply; the last repeats.
  void setFeedSequence(const std::string& channelId, std::vector<Reply> replies);
  void setWatchPage(const std::string& videoId, Reply reply);

  // Requests whose query named this channel or video.
  size_t feedRequests(std::string_view channelId) const;
  std::vector<RecordedRequest> watchRequests(std::string_view videoId) const;

  HttpFake& http() { return http_; }

 private:
  Reply feedReply(const RecordedRequest& request);
  Reply watchReply(const RecordedRequest& request);

  mutable std::mutex mu_;
  std::map<std::string, std::vector<Reply>> feeds_;
  std::map<std::string, size_t> feedsServed_;
  std::map<std::string, Reply> watchPages_;
  HttpFake http_;
};

}  // namespace fakes
