/*
 * Runs submitted jobs on threads that all loop in work(), taking jobs from the front of one queue.
 * The queue, both counters and the closed flag change only under mu_, while jobs run with it
 * released. Closing lets the loops drain the queue before they return.
 */
#include "shell/worker_pool.h"

#include <cassert>

namespace shell {

WorkerPool::WorkerPool(size_t maxThreads) : maxThreads_(maxThreads) { assert(maxThreads > 0); }

WorkerPool::~WorkerPool() { closeAndJoin(); }

bool WorkerPool::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    queue_.push_back(std::move(job));
    // A woken thread counts as idle until it holds the lock again, so idle threads are compared
    // with all queued jobs: with one idle and two queued, another thread starts.
    if (idle_ < queue_.size() && threads_.size() < maxThreads_) threads_.emplace_back([this] { work(); });
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::closeAndJoin() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    // Joining happens outside the lock because workers need it to finish; a second call finds no
    // threads left.
    threads.swap(threads_);
  }
  wake_.notify_all();
  for (std::thread& thread : threads) {
    assert(thread.get_id() != std::this_thread::get_id());
    thread.join();
  }
}

size_t WorkerPool::pending() const {
  std::lock_guard lock(mu_);
  return queue_.size() + running_;
}

void WorkerPool::work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // closed and drained
    std::function<void()> job = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    job();
    job = nullptr;  // whatever the job holds goes before the count says it is done
    lock.lock();
    --running_;
  }
}

}  // namespace shell
