// The threads of one owner, joined together at its shutdown.
//
// An owner that starts threads keeps them here and calls joinAll before it
// destroys anything they use (destruction joins too, as a last resort).
// Threads that have finished are reaped as new ones start, so an owner that
// starts short tasks for its whole life does not pile them up.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/error.h"

namespace base {

// Another thread cannot be started: the group was joined already.
inline const Error ErrThreadGroupClosed{"thread group is closed"};

class ThreadGroup {
 public:
  ThreadGroup() = default;
  ~ThreadGroup() { joinAll(); }
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;

  // Runs `body` on a thread of its own. Fails once joinAll has begun, and
  // when the system cannot start a thread.
  [[nodiscard]] Status spawn(std::function<void()> body);

  // Refuses further threads and waits for every thread started. Safe to
  // call more than once and from several threads; never from one of the
  // group's own threads.
  void joinAll();

  // Threads started and not yet finished.
  size_t running() const;

 private:
  struct Member {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  // Held for a whole joinAll, so a second caller returns only once every
  // thread has been joined.
  std::mutex joinMu_;
  mutable std::mutex mu_;
  bool closed_ = false;
  std::vector<Member> members_;
};

}  // namespace base
