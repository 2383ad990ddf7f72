// The threads page calls run on. Threads are started as calls arrive, up to
// a limit, and are kept until the pool is joined; calls beyond the limit
// wait in order. Page calls may block for a long time (network, a dialog),
// so the limit is generous.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace shell {

class WorkerPool {
 public:
  explicit WorkerPool(size_t maxThreads);
  // Joins, as `closeAndJoin` does.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False, and the job is dropped, once the pool is closed.
  bool submit(std::function<void()> job);

  // Refuses new jobs, lets the queued and running ones finish, and joins
  // every thread. Must not be called from a job of this pool.
  void closeAndJoin();

  // Jobs queued or running.
  size_t pending() const;

 private:
  void work();

  const size_t maxThreads_;
  mutable std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  size_t idle_ = 0;
  size_t running_ = 0;
  bool closed_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace shell
