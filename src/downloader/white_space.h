// The fixed yt-dlp texts (format selectors, progress template) are written
// out indented for reading and handed to yt-dlp in one piece.
#pragma once

#include <string>
#include <string_view>

namespace downloader {

// `text` with every white space character removed.
std::string removeWhiteSpace(std::string_view text);

}  // namespace downloader
