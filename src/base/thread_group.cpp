/*
 * Starts threads for one owner and joins them at shutdown. Each member pairs a thread with a flag
 * the thread sets as its last step; starting a thread uses the flags to find members to reap, and
 * the running count skips them. mu_ guards the list and the closed flag.
 */
#include "base/thread_group.h"

#include <algorithm>
#include <system_error>

namespace base {

Status ThreadGroup::spawn(std::function<void()> body) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  // Declared before the lock, so it is destroyed after the unlock: the jthread destructors join
  // outside mu_.
  std::vector<Member> reaped;
  std::lock_guard lock(mu_);
  if (closed_) return fail(ErrThreadGroupClosed);
  // A finished member has left its body, so joining it does not wait.
  auto done = std::stable_partition(members_.begin(), members_.end(),
                                    [](const Member& m) { return !m.finished->load(); });
  std::move(done, members_.end(), std::back_inserter(reaped));
  members_.erase(done, members_.end());
  try {
    members_.push_back(Member{std::jthread([body = std::move(body), finished] {
                                body();
                                finished->store(true);
                              }),
                              finished});
  } catch (const std::system_error& e) {
    return fail(std::string("start a thread: ") + e.what());
  }
  return ok();
}

void ThreadGroup::joinAll() {
  std::lock_guard joining(joinMu_);
  std::vector<Member> members;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    // Taken out under mu_ but joined without it, so a body that calls running or spawn can still
    // finish.
    members.swap(members_);
  }
  for (Member& m : members) {
    if (m.thread.joinable()) m.thread.join();
  }
}

size_t ThreadGroup::running() const {
  std::lock_guard lock(mu_);
  return static_cast<size_t>(
      std::count_if(members_.begin(), members_.end(), [](const Member& m) { return !m.finished->load(); }));
}

}  // namespace base
