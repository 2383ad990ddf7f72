// The loopback test shell: the same page, bridge and events as the window
// shell, served over HTTP on 127.0.0.1 for browser tests, with a window
// that exists only as its state. Calls are POSTs of the bridge's JSON;
// events are server-sent events. Every request must carry the run's
// secret and come from our own origin (see RequestGuard). It never listens
// beyond 127.0.0.1, and only runs when the program is started for tests.
#pragma once

#include <functional>
#include <string>

#include "base/error.h"
#include "shell/options.h"

namespace shell::loopback {

struct LoopbackOptions {
  // 0 picks a free port.
  int port = 0;
  // Called once listening, with the address to open (it holds the
  // secret, so it must not be logged).
  std::function<void(const std::string& entryAddress)> onListening;
};

// Blocks until the application quits; an error when it cannot listen.
[[nodiscard]] base::Status run(Options options, LoopbackOptions loopback);

}  // namespace shell::loopback
