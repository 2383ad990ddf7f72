// The simple run: start, capture both outputs whole, wait.
#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/proc/options.h"

namespace proc {

struct RunOutput {
  // The start failure, or the outcome of Command::wait.
  base::Status status;
  // What the child wrote, also when the run failed.
  std::string standardOutput;
  std::string standardError;
};

// Runs the program to its end with both outputs captured (the streams of
// `options` are overridden); `ctx` ending kills the child's group.
[[nodiscard]] RunOutput run(const base::Context& ctx, Options options);

}  // namespace proc
