/*
 * Builds feed and watch page text and answers requests with replies looked up by the id in the
 * query. The two routes are registered once in the constructor and consult the maps on each
 * request, so a test can change replies at any time. The mutex guards those maps and the feed
 * counters between the test and the server's handlers. The request queries read what the HTTP fake
 * recorded and do not depend on the configured replies.
 */
#include "fakes/youtube_fake.h"

#include <algorithm>

namespace fakes {

namespace {

// The value of `key` in a query, as sent (ids need no unescaping).
std::string queryValue(std::string_view query, std::string_view key) {
  // Takes the first pair whose whole key matches. For "a=1&channel_id=UC1" the first round drops
  // four characters and the second returns "UC1". A missing key and an empty value both give an
  // empty string.
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    // Checking for "=" right after the key keeps "v" from matching a longer name such as "vq"; the
    // size check comes first so that the index stays in range.
    if (pair.starts_with(key) && pair.size() > key.size() && pair[key.size()] == '=') {
      return std::string(pair.substr(key.size() + 1));
    }
    // The last pair has no "&". Going on would make amp + 1 wrap to 0, remove nothing and loop
    // forever.
    if (amp == query.npos) break;
    query.remove_prefix(amp + 1);
  }
  return {};
}

std::string escapeXml(std::string_view text) {
  std::string out;
  // Each input character is handled once, so the ampersands of the replacements are not escaped
  // again.
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

Reply notFound() { return Reply{.status = 404, .body = "<html><body>404 Not Found</body></html>"}; }

}  // namespace

std::string atomFeed(std::string_view channelTitle, const std::vector<FeedEntry>& entries) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<feed xmlns:yt=\"http://www.youtube.com/xml/schemas/2015\" "
      "xmlns:media=\"http://search.yahoo.com/mrss/\" xmlns=\"http://www.w3.org/2005/Atom\">\n"
      " <link rel=\"self\" href=\"http://www.youtube.com/feeds/videos.xml\"/>\n"
      " <title>" +
      escapeXml(channelTitle) + "</title>\n <author><name>" + escapeXml(channelTitle) + "</name></author>\n";
  // Titles and descriptions are escaped, but ids and dates are inserted as given and must already
  // be fit for XML.
  for (const FeedEntry& e : entries) {
    out += " <entry>\n  <id>yt:video:" + e.videoId + "</id>\n  <yt:videoId>" + e.videoId +
           "</yt:videoId>\n  <yt:channelId>" + e.channelId + "</yt:channelId>\n  <title>" +
           escapeXml(e.title) +
           "</title>\n  <link rel=\"alternate\" href=\"https://www.youtube.com/watch?v=" + e.videoId +
           "\"/>\n  <published>" + e.published + "</published>\n  <updated>" + e.updated +
           "</updated>\n  <description>" + escapeXml(e.description) +
           "</description>\n  <media:group><media:title>" + escapeXml(e.title) +
           "</media:title><media:description>" + escapeXml(e.description) +
           "</media:description></media:group>\n </entry>\n";
  }
  return out + "</feed>\n";
}

std::string watchPage(std::string_view embedded) {
  // The embedded text goes in unescaped so that it can carry script or markup of its own.
  return "<!DOCTYPE html><html><head><title>video</title></head><body>"
         "<script>var ytInitialData = {\"contents\":{}};</script>" +
         std::string(embedded) + "<div id=\"player\"></div></body></html>";
}

YouTubeFake::YouTubeFake() {
  http_.on("GET", "/feeds/videos.xml", [this](const RecordedRequest& r) { return feedReply(r); });
  http_.on("GET", "/watch", [this](const RecordedRequest& r) { return watchReply(r); });
}

void YouTubeFake::setFeed(const std::string& channelId, Reply reply) { setFeedSequence(channelId, {reply}); }

void YouTubeFake::setFeedSequence(const std::string& channelId, std::vector<Reply> replies) {
  // One lock covers both writes, so no request sees new replies with the old count. Resetting the
  // count makes a replaced sequence start at its first reply.
  std::lock_guard lock(mu_);
  feeds_[channelId] = std::move(replies);
  feedsServed_[channelId] = 0;
}

void YouTubeFake::setWatchPage(const std::string& videoId, Reply reply) {
  std::lock_guard lock(mu_);
  watchPages_[videoId] = std::move(reply);
}

// Counts every recorded request for the channel, including those answered 404 and those made
// before the feed was last set.
size_t YouTubeFake::feedRequests(std::string_view channelId) const {
  std::vector<RecordedRequest> all = http_.requests();
  return std::ranges::count_if(all, [&](const RecordedRequest& r) {
    return r.path == "/feeds/videos.xml" && queryValue(r.query, "channel_id") == channelId;
  });
}

std::vector<RecordedRequest> YouTubeFake::watchRequests(std::string_view videoId) const {
  std::vector<RecordedRequest> out;
  // requests() returns a vector of its own that lives through the loop, so its elements can be
  // moved out without harming the record.
  for (RecordedRequest& r : http_.requests()) {
    if (r.path == "/watch" && queryValue(r.query, "v") == videoId) out.push_back(std::move(r));
  }
  return out;
}

Reply YouTubeFake::feedReply(const RecordedRequest& request) {
  std::string channelId = queryValue(request.query, "channel_id");
  std::lock_guard lock(mu_);
  auto feed = feeds_.find(channelId);
  if (feed == feeds_.end()) return notFound();
  size_t n = feedsServed_[channelId]++;
  // n is the count before this request: with two replies, three requests take indexes 0, 1 and 1.
  // The sequence must hold at least one reply, since size() - 1 would wrap for an empty one.
  return feed->second[std::min(n, feed->second.size() - 1)];
}

Reply YouTubeFake::watchReply(const RecordedRequest& request) {
  std::string videoId = queryValue(request.query, "v");
  std::lock_guard lock(mu_);
  auto page = watchPages_.find(videoId);
  return page == watchPages_.end() ? notFound() : page->second;
}

}  // namespace fakes
