// Video and channel ids come from YouTube's pages and from the database.
// Each one is checked before it becomes a folder name, a yt-dlp argument or
// part of an address: an id made only of letters, digits, "-" and "_" can
// never climb out of the downloads folder or change what yt-dlp is asked.
#pragma once

#include <string_view>

#include "base/error.h"

namespace downloader {

inline const base::Error ErrInvalidVideoID{"invalid YouTube video id"};
inline const base::Error ErrInvalidChannelID{"invalid YouTube channel id"};

// `invalid YouTube video id "<id>"` unless the id has YouTube's form.
[[nodiscard]] base::Status checkVideoID(std::string_view id);
[[nodiscard]] base::Status checkChannelID(std::string_view id);
// The folder between the work directory and a video's folder: empty, or a
// channel id.
[[nodiscard]] base::Status checkPathPrefix(std::string_view prefix);

}  // namespace downloader
