// The HTTP client every upload of the process shares.
#pragma once

#include "base/http/client.h"

namespace storage {

// No bound on a whole request (a package may take hours), but a peer that
// moves no byte for 60 s, also while we wait for its answer, is given up.
http::Client& tusHTTPClient();

}  // namespace storage
