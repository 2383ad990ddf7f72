// Starting a program that outlives us: the update installer started by the
// desktop program, and the desktop program started again by the installer.
#pragma once

#include <sys/types.h>

#include "base/error.h"
#include "base/proc/options.h"

namespace proc {

// Starts the program in a session of its own, with all three standard
// streams on the null device, and returns its pid once it runs the program
// (or the reason it could not, as Command::start does). The program is
// never our child: an intermediate process that exits at once leaves it to
// the system, so no zombie stays behind and nothing kills it with us.
[[nodiscard]] base::Result<pid_t> startDetached(Options options);

}  // namespace proc
