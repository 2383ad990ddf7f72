#include "youtube/ids.h"

#include <algorithm>

namespace youtube {

namespace {

// Real ids are far shorter (24 and 11 characters); the bound only keeps
// absurd input out of addresses and logs.
constexpr size_t kMaxIdLength = 64;

bool isIdChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool isId(std::string_view id) {
  return !id.empty() && id.size() <= kMaxIdLength && std::ranges::all_of(id, isIdChar);
}

}  // namespace

bool isChannelId(std::string_view id) { return isId(id); }
bool isVideoId(std::string_view id) { return isId(id); }

}  // namespace youtube
