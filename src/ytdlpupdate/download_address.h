// Downloaded code is only taken from https addresses: the executable and
// the checksum list that vouches for it would otherwise both be open to
// whoever sits on the path. Plain http is allowed to this machine's own
// loopback hosts only when asked for (tests serve their fakes there).
#pragma once

#include <string_view>

#include "base/error.h"

namespace ytdlpupdate {

bool isAcceptedDownloadAddress(std::string_view url, bool allowLoopbackHttp);

// An error naming the address when it is not accepted.
[[nodiscard]] base::Status checkDownloadAddress(std::string_view url, bool allowLoopbackHttp);

}  // namespace ytdlpupdate
