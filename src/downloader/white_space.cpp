/*
 * Copies a text without the characters std::isspace accepts, which depend on the C locale.
 */
#include "downloader/white_space.h"

#include <cctype>

namespace downloader {

std::string removeWhiteSpace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // std::isspace is undefined for negative values, which a plain char may hold.
    if (!std::isspace(static_cast<unsigned char>(c))) out.push_back(c);
  }
  return out;
}

}  // namespace downloader
