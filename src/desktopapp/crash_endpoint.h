// Where reports go: the address of the crash-reporting project (its DSN,
// "https://<public key>@<host>[:port][/path]/<project>") taken apart into
// the envelope endpoint and the key that authorises it.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace desktopapp {

struct CrashEndpoint {
  std::string dsn;
  std::string publicKey;
  // "<scheme>://<host>[:port][/path]/api/<project>/envelope/"
  std::string envelopeUrl;
};

// Only https is accepted, except to a loopback host (where tests run
// their fake service), since reports carry paths and the host id.
[[nodiscard]] base::Result<CrashEndpoint> parseCrashEndpoint(std::string_view dsn);

}  // namespace desktopapp
