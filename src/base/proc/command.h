// A child process with pipes: started in its own process group, killed with
// that whole group when its stop signal fires, always reaped.
//
//   proc::Command cmd({.program = path, .args = {"--version"},
//                      .standardOutput = proc::Stream::Capture});
//   if (auto started = cmd.start(ctx); !started) return started;
//   auto status = cmd.wait(ctx);
//   use(cmd.capturedStdout());
//
// A Context given to start() or wait() that ends before the child is reaped
// kills the group with SIGKILL: the child, and every process it started that
// stayed in its group, ends at once and nothing is left behind. The wrapper
// does not send SIGTERM first: nothing we run needs to clean up on the way
// out (downloads stay resumable from their partial files), a grace period
// would only delay shutdown, and a child ignoring SIGTERM would be killed
// anyway.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/proc/exit_status.h"
#include "base/proc/line_reader.h"
#include "base/proc/options.h"

namespace proc {

class Command {
 public:
  explicit Command(Options options);
  // A running child is killed with its group and reaped; no thread of ours
  // outlives the Command.
  ~Command();
  Command(Command&&) noexcept;
  Command& operator=(Command&&) noexcept;
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Starts the child; returns once it runs the program, or with the reason
  // it could not ("fork/exec /usr/bin/x: no such file or directory",
  // "chdir /missing: no such file or directory"). `stop` is the run's stop
  // signal: when it ends before the child is reaped, the group is killed.
  // A stop signal that already ended starts nothing and returns its error.
  [[nodiscard]] base::Status start(const base::Context& stop = base::Context::background());

  // The read side of a Stream::Pipe output, once, after start(). The caller
  // reads it from its own thread; closing it early makes further writes of
  // the child fail instead of blocking.
  LineReader takeStdout(size_t maxLineBytes = kMaxLineBytes);
  LineReader takeStderr(size_t maxLineBytes = kMaxLineBytes);

  // Waits for the child to end and for its captured outputs to reach their
  // end, then reaps it. When `ctx` (or the stop signal) ends first, the
  // group is killed. Pipes not taken by now are closed first: nobody will
  // read them. A non-zero exit is the error "exit status N", a signal
  // "signal: killed"; both carry the ExitStatus. When the group was killed
  // because a Context ended, the error also carries that Context's error
  // (`base::is(err, base::ErrCanceled)`). Later calls return the same.
  [[nodiscard]] base::Status wait(const base::Context& ctx = base::Context::background());

  // The child's process id (and group id), from start() on.
  pid_t pid() const;
  // How the child ended, once wait() returned.
  std::optional<ExitStatus> exitStatus() const;

  // The captured outputs of Stream::Capture, complete once wait() returned.
  const std::string& capturedStdout() const;
  const std::string& capturedStderr() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace proc
