// A one-bit wake-up shared between a waiting thread and the sources it
// watches (channels, contexts). Shared by pointer, so a source that signals
// late never touches freed memory.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

namespace base::detail {

struct Notifier {
  void notify() {
    {
      std::lock_guard lock(mu);
      signalled = true;
    }
    cv.notify_all();
  }

  // Waits for a signal and consumes it.
  void wait() {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return signalled; });
    signalled = false;
  }

  std::mutex mu;
  std::condition_variable cv;
  bool signalled = false;
};

using NotifierPtr = std::shared_ptr<Notifier>;

}  // namespace base::detail
