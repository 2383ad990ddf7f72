#include "base/proc/child_group.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>

#include "base/system_error.h"

namespace proc::detail {

void ChildGroup::kill(KillReason why) {
  {
    std::lock_guard lock(mu_);
    if (reaped_ || killedBy_ != KillReason::None) return;
    killedBy_ = why;
    // The group takes everything the child started and left in it; the
    // leader is named as well in case it moved itself out of the group.
    ::kill(-leader_, SIGKILL);
    ::kill(leader_, SIGKILL);
  }
  changed_.notify_all();
}

KillReason ChildGroup::killedBy() const {
  std::lock_guard lock(mu_);
  return killedBy_;
}

void ChildGroup::awaitExit() const {
  siginfo_t info{};
  // WNOWAIT keeps the leader a zombie: the group id stays ours to signal.
  while (::waitid(P_PID, static_cast<id_t>(leader_), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
}

void ChildGroup::markDrained() {
  {
    std::lock_guard lock(mu_);
    drained_ = true;
  }
  changed_.notify_all();
}

void ChildGroup::awaitDrainedOrKilled() const {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return drained_ || killedBy_ != KillReason::None; });
}

base::Result<int> ChildGroup::reap() {
  std::lock_guard lock(mu_);
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(leader_, &status, 0);
  } while (got < 0 && errno == EINTR);
  reaped_ = true;
  if (got < 0) return base::fail(base::systemError("wait", errno));
  return status;
}

}  // namespace proc::detail
