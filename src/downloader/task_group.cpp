/*
 * Starts threads that share one cancelable context and joins them when their group is destroyed.
 * Cancelling precedes joining, so tasks waiting on the context can end.
 */
#include "downloader/task_group.h"

#include <system_error>

namespace downloader {

base::Result<std::jthread> startThread(std::function<void()> body) {
  // A failed thread start is thrown as an exception; callers get it as an error value.
  try {
    return std::jthread(std::move(body));
  } catch (const std::system_error& e) {
    return base::fail(std::string("start a thread: ") + e.what());
  }
}

TaskGroup::TaskGroup(const base::Context& parent) : scope_(base::withCancel(parent)) {}

TaskGroup::~TaskGroup() {
  scope_.cancel();
  std::vector<std::jthread> threads;
  {
    std::lock_guard lock(mu_);
    threads.swap(threads_);
  }
  // Joined with the lock released, since a join lasts as long as its task.
  for (std::jthread& thread : threads) thread.join();
}

base::Status TaskGroup::spawn(std::function<void(const base::Context&)> task) {
  auto thread = startThread([task = std::move(task), ctx = scope_.ctx] { task(ctx); });
  if (!thread) return base::fail(thread.error());
  std::lock_guard lock(mu_);
  threads_.push_back(std::move(*thread));
  return base::ok();
}

}  // namespace downloader
