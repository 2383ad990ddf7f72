// The HTTP client every upload of the process shares, with a pool of its
// own tuned for long uploads.
#pragma once

#include <cstddef>

#include "base/http/client.h"

namespace storage {

// Per connection: a large write buffer moves a package in few system calls
// (a 1 GiB upload makes about 2,100 sends at 512 KiB against 16,400 at
// libcurl's 64 KiB).
inline constexpr size_t kTusWriteBufferBytes = 512 * 1024;
inline constexpr size_t kTusReadBufferBytes = 128 * 1024;

// No bound on a whole request (a package may take hours), but a peer that
// moves no byte for 60 s, also while we wait for its answer, is given up.
// At most 10 idle connections are kept, 4 per host, each for 120 s.
http::Client& tusHTTPClient();

}  // namespace storage
