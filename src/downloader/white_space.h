// The fixed yt-dlp texts (format selectors, progress template) are written
// out indented for reading and handed to yt-dlp in one piece. They are
// compacted at compile time, so they are complete before any code runs,
// also in other files' static initialisers.
#pragma once

#include <cstddef>
#include <string_view>

namespace downloader::detail {

constexpr bool isWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Text with every white space character removed, built from pieces.
template <size_t Capacity>
struct CompactText {
  char text[Capacity]{};
  size_t size = 0;

  constexpr CompactText& append(std::string_view piece) {
    for (char c : piece) {
      // Past the capacity the compile-time evaluation fails.
      if (!isWhiteSpace(c)) text[size++] = c;
    }
    return *this;
  }
  constexpr std::string_view view() const { return {text, size}; }
};

}  // namespace downloader::detail
