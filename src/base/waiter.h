// One parked thread, waiting in a channel operation or a Select.
//
// A parked thread is listed on every source it waits for (channel queues,
// context callbacks). A source that wants to complete the wait first claims
// the waiter; exactly one claim succeeds, so a hand-over never reaches two
// waiters and a waiter never completes two cases. The winner writes its
// result into the case's slot, then wakes the waiter with the case's index.
// A claimed waiter that is still listed elsewhere is skipped (and dropped)
// there. Shared by pointer, so a source that signals late never touches
// freed memory.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace base::detail {

class Waiter {
 public:
  // True for exactly one caller: the source that completes this wait.
  bool claim() {
    bool expected = false;
    return claimed_.compare_exchange_strong(expected, true, std::memory_order_acq_rel);
  }
  bool claimed() const { return claimed_.load(std::memory_order_acquire); }

  // Called once, by the claim's winner, after it wrote its result.
  void wake(int caseIndex) {
    {
      std::lock_guard lock(mu_);
      fired_ = caseIndex;
    }
    cv_.notify_one();
  }

  // Blocks until woken; the index of the case that completed the wait.
  int wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return fired_ >= 0; });
    return fired_;
  }

  // As wait(), giving up after `timeout`; false when it did.
  bool waitFor(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, timeout, [&] { return fired_ >= 0; });
  }

 private:
  std::atomic<bool> claimed_{false};
  std::mutex mu_;
  std::condition_variable cv_;
  int fired_ = -1;
};

using WaiterPtr = std::shared_ptr<Waiter>;

// A context callback that completes `waiter` with `caseIndex` unless
// another source completed it first.
inline auto claimOnCall(WaiterPtr waiter, int caseIndex) {
  return [waiter = std::move(waiter), caseIndex] {
    if (waiter->claim()) waiter->wake(caseIndex);
  };
}

}  // namespace base::detail
