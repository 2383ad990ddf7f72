// Downloaded code is only taken from https addresses: the executable and
// the checksum list that vouches for it would otherwise both be open to
// whoever sits on the path. Plain http is allowed to this machine's own
// loopback hosts only when asked for (tests serve their fakes there).
#pragma once

#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/http/doer.h"

namespace releasefeed {

bool isAcceptedDownloadAddress(std::string_view url, bool allowLoopbackHttp);

// An error naming the address when it is not accepted.
[[nodiscard]] base::Status checkDownloadAddress(std::string_view url, bool allowLoopbackHttp);

// Sends `request` only when its address is accepted, and refuses the
// answer when a redirect took it to an address that is not. The answer's
// status is the caller's to judge.
[[nodiscard]] base::Result<http::Response> sendToAcceptedAddress(http::Doer& client, const base::Context& ctx,
                                                                 const http::Request& request,
                                                                 bool allowLoopbackHttp);

}  // namespace releasefeed
