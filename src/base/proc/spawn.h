// Starting a child with posix_spawn. The one place that makes processes.
#pragma once

#include <sys/types.h>

#include "base/error.h"
#include "base/proc/options.h"
#include "base/unique_fd.h"

namespace proc::detail {

enum class SpawnMode {
  // The child leads a new process group, so the group can be killed whole.
  OwnGroup,
  // The child runs in a new session under an intermediate process that exits
  // at once: it outlives us and is never our child to reap.
  Detached,
};

struct Spawned {
  pid_t pid = -1;
  // Read ends of the output pipes, for streams that are not Stream::Null.
  base::UniqueFd standardOutput;
  base::UniqueFd standardError;
};

// Starts the child and returns once it runs the program: a failure up to and
// including exec comes back as the error ("fork/exec <program>: <reason>",
// "chdir <folder>: <reason>"). Only the three standard descriptors reach
// the child, with every signal at its default and none blocked.
[[nodiscard]] base::Result<Spawned> spawn(const Options& options, SpawnMode mode);

}  // namespace proc::detail
