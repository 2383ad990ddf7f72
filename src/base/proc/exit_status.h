// How a child process ended.
#pragma once

#include <string>

#include "base/error.h"

namespace proc {

struct ExitStatus {
  int code = -1;   // the exit code when the child exited, else -1
  int signal = 0;  // the terminating signal when it was killed, else 0

  static ExitStatus fromWaitStatus(int status);

  bool success() const { return signal == 0 && code == 0; }

  // "exit status 3", "signal: killed", "signal: segmentation fault".
  std::string text() const;
};

// The error of a run that ended with `status`, carrying it as payload; none
// for a successful exit.
[[nodiscard]] base::Status statusOf(const ExitStatus& status);

}  // namespace proc
