/*
 * Sets the SIGPIPE disposition to SIG_IGN through sigaction, with no flags set.
 */
#include "base/broken_pipe_signal.h"

#include <signal.h>

namespace base {

void ignoreBrokenPipeSignal() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace base
