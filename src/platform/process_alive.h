// Whether a process still runs, asked by process id.
#pragma once

#include <sys/types.h>

namespace platform {

// True while the process exists and has not ended. A process that ended but
// was not reaped yet (a zombie) has ended: its exit code is known, it runs
// no more. A process of another user counts as running. Ids of 0 and below
// never name one process and give false.
bool processAlive(pid_t pid);

}  // namespace platform
