/*
 * Wraps start and wait of one Command into a single blocking call; a failed start returns early
 * with both texts empty.
 */
#include "base/proc/run.h"

#include "base/proc/command.h"

namespace proc {

RunOutput run(const base::Context& ctx, Options options) {
  options.standardOutput = Stream::Capture;
  options.standardError = Stream::Capture;
  Command command(std::move(options));
  RunOutput output;
  if (auto started = command.start(ctx); !started) {
    output.status = base::fail(started.error());
    return output;
  }
  output.status = command.wait(ctx);
  // Copied whatever the status, so output from before a failure is kept.
  output.standardOutput = command.capturedStdout();
  output.standardError = command.capturedStderr();
  return output;
}

}  // namespace proc
