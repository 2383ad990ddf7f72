/*
 * Forces both outputs to the null device, since spawn() asserts that for a detached start, and
 * returns only the pid.
 */
#include "base/proc/detached.h"

#include "base/proc/spawn.h"

namespace proc {

base::Result<pid_t> startDetached(Options options) {
  options.standardOutput = Stream::Null;
  options.standardError = Stream::Null;
  auto spawned = detail::spawn(options, detail::SpawnMode::Detached);
  if (!spawned) return base::fail(spawned.error());
  return spawned->pid;
}

}  // namespace proc
