// Waiting for the desktop program to end before its executable is replaced.
#pragma once

#include <sys/types.h>

#include "base/clock.h"
#include "base/error.h"
#include "base/log/logger.h"

namespace zentriupdate {

// Asks whether the process has ended every 100 ms, up to 300 times (30 s).
// Once it has: logs "process exited" with "elapsed_ms" (100 per earlier
// poll), waits a further 500 ms for the file system to let go of it, and
// succeeds. Otherwise "timeout waiting for process <pid> to exit".
//
// The process is watched through a pidfd where the kernel has one, so a
// new process that later takes the same id is never mistaken for it; else
// through kill(pid, 0). A zombie has ended.
[[nodiscard]] base::Status waitForProcessExit(pid_t pid, base::Clock& clock, const base::log::Logger& log);

}  // namespace zentriupdate
