// Reads an engine error queue on a thread of its own until it is closed, as
// the desktop core does, keeping what it read.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "library/engine/worker_pool.h"

namespace library {

class QueueDrain {
 public:
  explicit QueueDrain(ErrorQueuePtr queue) : queue_(std::move(queue)) {
    thread_ = std::thread([this] {
      while (auto value = queue_->recv()) {
        std::lock_guard lock(mu_);
        values_.push_back(*value);
      }
      closed_ = true;
    });
  }
  ~QueueDrain() {
    queue_->close();
    thread_.join();
  }
  QueueDrain(const QueueDrain&) = delete;
  QueueDrain& operator=(const QueueDrain&) = delete;

  std::vector<base::Error> values() const {
    std::lock_guard lock(mu_);
    return values_;
  }
  size_t count() const {
    std::lock_guard lock(mu_);
    return values_.size();
  }
  bool closed() const { return closed_; }

 private:
  ErrorQueuePtr queue_;
  mutable std::mutex mu_;
  std::vector<base::Error> values_;
  std::atomic<bool> closed_{false};
  std::thread thread_;
};

}  // namespace library
