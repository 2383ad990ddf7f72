// Where YouTube's public web pages are served. Every reader of them takes the
// host as a setting with this default, so tests can point it at 127.0.0.1.
#pragma once

#include <string_view>

namespace youtube {

inline constexpr std::string_view kDefaultWebHost = "https://www.youtube.com";

}  // namespace youtube
