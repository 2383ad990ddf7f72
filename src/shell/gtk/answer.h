// A one-time answer that one thread waits for and another gives: a dialog's
// outcome, handed from the GTK thread to the page call that asked for it.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace shell::gtk {

template <typename T>
class AnswerSlot {
 public:
  // The first answer counts.
  void give(T value) {
    {
      std::lock_guard lock(mu_);
      if (value_) return;
      value_.emplace(std::move(value));
    }
    wake_.notify_all();
  }

  T wait() {
    std::unique_lock lock(mu_);
    wake_.wait(lock, [this] { return value_.has_value(); });
    return *value_;
  }

 private:
  std::mutex mu_;
  std::condition_variable wake_;
  std::optional<T> value_;
};

// The giving side: when it goes without having answered (its task was
// dropped because the window shell ended), the waiter gets `fallback`.
template <typename T>
class Answer {
 public:
  Answer(std::shared_ptr<AnswerSlot<T>> slot, T fallback)
      : slot_(std::move(slot)), fallback_(std::move(fallback)) {}
  ~Answer() { slot_->give(std::move(fallback_)); }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;

  void give(T value) { slot_->give(std::move(value)); }

 private:
  std::shared_ptr<AnswerSlot<T>> slot_;
  T fallback_;
};

}  // namespace shell::gtk
