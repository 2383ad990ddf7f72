// The process's one HTTP client with default options. Packages that need
// other options derive theirs from it with withOptions, so every client of
// the program shares one pool of connections.
#pragma once

#include "base/http/client.h"

namespace http {

Client& sharedClient();

}  // namespace http
