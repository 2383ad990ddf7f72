// Error texts shortened for display (retry reasons on the page).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace downloader {

// Line feeds become spaces and surrounding white space goes; a text longer
// than `length` bytes keeps its first `length` - 3 bytes, cut back to a
// whole UTF-8 character, followed by "...".
std::string truncateError(std::string_view text, size_t length);

}  // namespace downloader
