/*
 * Turns the yes-or-no id tests of youtube/ids.h into a Status whose error quotes the refused id
 * but keeps the identity of the matching fixed error.
 */
#include "downloader/youtube_ids.h"

#include <fmt/format.h>

#include "youtube/ids.h"

namespace downloader {

base::Status checkVideoID(std::string_view id) {
  if (youtube::isVideoId(id)) return base::ok();
  // {:?} quotes the id and escapes control characters, so a line feed in it shows as \n.
  return base::fail(
      base::Error::withIdentity(fmt::format("{} {:?}", ErrInvalidVideoID.text(), id), ErrInvalidVideoID));
}

base::Status checkChannelID(std::string_view id) {
  if (youtube::isChannelId(id)) return base::ok();
  return base::fail(
      base::Error::withIdentity(fmt::format("{} {:?}", ErrInvalidChannelID.text(), id), ErrInvalidChannelID));
}

base::Status checkPathPrefix(std::string_view prefix) {
  if (prefix.empty()) return base::ok();
  return checkChannelID(prefix);
}

}  // namespace downloader
