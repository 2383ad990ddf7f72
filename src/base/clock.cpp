#include "base/clock.h"

#include <condition_variable>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/timer_state.h"

namespace base {

bool TimerHandle::stop() const {
  if (!state_) return false;
  int expected = State::kPending;
  return state_->phase.compare_exchange_strong(expected, State::kStopped);
}

bool TimerHandle::pending() const { return state_ && state_->phase.load() == State::kPending; }

Status Clock::sleep(const Context& ctx, Duration delay) {
  if (auto err = ctx.err()) return fail(*err);
  if (delay <= Duration::zero()) return ok();

  struct Waker {
    std::mutex mu;
    std::condition_variable cv;
    bool fired = false;
    void fire() {
      {
        std::lock_guard lock(mu);
        fired = true;
      }
      cv.notify_all();
    }
  };
  auto waker = std::make_shared<Waker>();
  TimerHandle timer = afterFunc(delay, [waker] { waker->fire(); });
  Registration onEnd = ctx.onDone([waker] { waker->fire(); });
  {
    std::unique_lock lock(waker->mu);
    waker->cv.wait(lock, [&] { return waker->fired; });
  }
  timer.stop();
  if (auto err = ctx.err()) return fail(*err);
  return ok();
}

namespace {

// One thread serves every real timer; callbacks are short by contract.
class RealClock final : public Clock {
 public:
  RealClock() : thread_([this](std::stop_token st) { run(st); }) {}

  ~RealClock() override {
    thread_.request_stop();
    cv_.notify_all();
  }

  TimePoint now() const override { return std::chrono::system_clock::now(); }

  TimerHandle afterFunc(Duration delay, std::function<void()> fn) override {
    auto state = std::make_shared<TimerHandle::State>(std::move(fn));
    {
      std::lock_guard lock(mu_);
      queue_.push(Entry{std::chrono::steady_clock::now() + delay, seq_++, state});
    }
    cv_.notify_all();
    return TimerHandle(state);
  }

 private:
  struct Entry {
    std::chrono::steady_clock::time_point due;
    uint64_t seq;
    std::shared_ptr<TimerHandle::State> state;
    bool operator>(const Entry& o) const { return due != o.due ? due > o.due : seq > o.seq; }
  };

  void run(std::stop_token st) {
    std::unique_lock lock(mu_);
    while (!st.stop_requested()) {
      if (queue_.empty()) {
        cv_.wait(lock, st, [&] { return !queue_.empty(); });
        continue;
      }
      auto due = queue_.top().due;
      if (std::chrono::steady_clock::now() < due) {
        cv_.wait_until(lock, st, due, [&] { return queue_.top().due < due; });
        continue;
      }
      auto state = queue_.top().state;
      queue_.pop();
      if (!state->claim()) continue;
      lock.unlock();
      state->fn();
      state->fn = nullptr;
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable_any cv_;
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue_;
  uint64_t seq_ = 0;
  std::jthread thread_;  // last: it starts after the members it uses exist
};

}  // namespace

Clock& realClock() {
  static RealClock clock;
  return clock;
}

bool wait(const Context& ctx, Duration delay) { return realClock().sleep(ctx, delay).has_value(); }

}  // namespace base
