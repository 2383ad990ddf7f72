// The process group of one child, shared between the Command and the stop
// callbacks that may kill it from any thread.
//
// The leader is reaped only at the very end: until then its pid, which is
// also the group id, cannot be reused, so killing the group can never hit
// an unrelated process.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>

#include "base/error.h"

namespace proc::detail {

enum class KillReason {
  None,
  StopSignal,   // the Context given to start()
  WaitContext,  // the Context given to wait()
  Destroyed,    // the Command went away with the child running
};

class ChildGroup {
 public:
  explicit ChildGroup(pid_t leader) : leader_(leader) {}

  pid_t leader() const { return leader_; }

  // SIGKILL to the whole group, once; nothing after the leader was reaped.
  void kill(KillReason why);
  KillReason killedBy() const;

  // Blocks until the leader ended, leaving it unreaped.
  void awaitExit() const;

  void markDrained();
  // Blocks until markDrained() or kill() was called.
  void awaitDrainedOrKilled() const;

  // Reaps the ended leader and gives its wait status.
  [[nodiscard]] base::Result<int> reap();

 private:
  const pid_t leader_;
  mutable std::mutex mu_;
  mutable std::condition_variable changed_;
  bool reaped_ = false;
  bool drained_ = false;
  KillReason killedBy_ = KillReason::None;
};

}  // namespace proc::detail
