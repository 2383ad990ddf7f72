// What every program of ours does first in main.
#pragma once

namespace base {

// Ignores SIGPIPE for the whole process, so that a write to a pipe or a
// socket whose reader is gone fails with EPIPE, which the writer reports,
// instead of killing the process: a log line written to a standard error
// nobody reads any more must not end the program. Children get the default
// back (see proc). Call it once, before any thread starts.
void ignoreBrokenPipeSignal();

}  // namespace base
