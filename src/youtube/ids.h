// YouTube's channel and video ids, checked before one becomes part of an
// address: they are made of letters, digits, "-" and "_" only, so an id that
// passes can never add a query parameter, a fragment or a path to it.
#pragma once

#include <string_view>

namespace youtube {

bool isChannelId(std::string_view id);
bool isVideoId(std::string_view id);

}  // namespace youtube
