// Decodes a channel feed from its bytes as they arrive, so the document is
// never held whole. Elements are matched by their local name whatever their
// namespace prefix; elements and attributes the records do not name are
// skipped, and a text is only what stands directly in its element. The first
// element must be "feed"; anything after it closes is ignored.
#pragma once

#include <memory>
#include <string_view>

#include "base/error.h"
#include "youtube/channel.h"

namespace youtube {

class FeedDecoder {
 public:
  FeedDecoder();
  ~FeedDecoder();
  FeedDecoder(const FeedDecoder&) = delete;
  FeedDecoder& operator=(const FeedDecoder&) = delete;

  // Feeds the next piece of the document. After a failure every later call
  // returns the same error.
  [[nodiscard]] base::Status feed(std::string_view bytes);

  // Ends the document and returns what it held.
  [[nodiscard]] base::Result<Channel> finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A whole document at once.
[[nodiscard]] base::Result<Channel> decodeFeed(std::string_view document);

}  // namespace youtube
