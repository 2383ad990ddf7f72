// Threads that feed one record's queues, joined when the record's last
// handle goes away.
#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace downloader {

// A thread running `body`, or the reason the system could not start one.
[[nodiscard]] base::Result<std::jthread> startThread(std::function<void()> body);

class TaskGroup {
 public:
  explicit TaskGroup(const base::Context& parent);
  // Cancels the group's context, so a task blocked on a queue nobody reads
  // any more ends, then joins every task.
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  // A child of the parent context, cancelled when the group goes away.
  const base::Context& context() const { return scope_.ctx; }

  // Runs `task` on a thread of its own with the group's context. A task
  // must not own the group it runs in: it would have to join itself.
  [[nodiscard]] base::Status spawn(std::function<void(const base::Context&)> task);

 private:
  base::CancelableContext scope_;
  std::mutex mu_;
  std::vector<std::jthread> threads_;
};

}  // namespace downloader
