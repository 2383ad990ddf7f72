#include "base/clock.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/timer_queue.h"
#include "base/timer_state.h"
#include "base/waiter.h"

namespace base {

bool TimerHandle::stop() const {
  if (!state_) return false;
  int expected = State::kPending;
  if (!state_->phase.compare_exchange_strong(expected, State::kStopped)) return false;
  // The clock never touches the callback of a stopped timer, so what it
  // holds is let go now rather than when the timer would have been due.
  state_->fn = nullptr;
  return true;
}

bool TimerHandle::pending() const { return state_ && state_->phase.load() == State::kPending; }

Status Clock::sleep(const Context& ctx, Duration delay) {
  if (auto err = ctx.err()) return fail(*err);
  if (delay <= Duration::zero()) return ok();

  auto waiter = std::make_shared<detail::Waiter>();
  TimerHandle timer = afterFunc(delay, detail::claimOnCall(waiter, 0));
  Registration onEnd = ctx.onDone(detail::claimOnCall(waiter, 1));
  waiter->wait();
  timer.stop();
  if (auto err = ctx.err()) return fail(*err);
  return ok();
}

namespace {

// Runs fired callbacks on threads of their own, so a slow callback holds up
// only itself, not the deadlines due after it. A thread is added when a
// callback arrives while every thread is busy, up to a few; callbacks are
// short by contract, so one thread is what normally runs.
class CallbackRunner {
 public:
  CallbackRunner() = default;
  CallbackRunner(const CallbackRunner&) = delete;
  CallbackRunner& operator=(const CallbackRunner&) = delete;

  ~CallbackRunner() {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    cv_.notify_all();
    threads_.clear();  // joins
  }

  void post(std::shared_ptr<TimerHandle::State> fired) {
    {
      std::lock_guard lock(mu_);
      jobs_.push_back(std::move(fired));
      if (jobs_.size() > threads_.size() - busy_ && threads_.size() < kMaxThreads) {
        threads_.emplace_back([this] { work(); });
        return;
      }
    }
    cv_.notify_one();
  }

 private:
  static constexpr size_t kMaxThreads = 8;

  void work() {
    std::unique_lock lock(mu_);
    for (;;) {
      cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      ++busy_;
      lock.unlock();
      job->fn();
      job->fn = nullptr;
      job.reset();
      lock.lock();
      --busy_;
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<TimerHandle::State>> jobs_;
  size_t busy_ = 0;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

// One thread keeps every real timer and hands the due ones to the runner;
// it never runs a callback itself, nor under its lock.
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
      queue_.push(std::chrono::steady_clock::now() + delay, state);
    }
    cv_.notify_all();
    return TimerHandle(state);
  }

 private:
  using Steady = std::chrono::steady_clock;

  void run(std::stop_token st) {
    std::unique_lock lock(mu_);
    while (!st.stop_requested()) {
      auto due = queue_.nextDue();
      if (!due) {
        cv_.wait(lock, st, [&] { return queue_.held() > 0; });
        continue;
      }
      if (Steady::now() < *due) {
        cv_.wait_until(lock, st, *due, [&] {
          auto next = queue_.nextDue();
          return next && *next < *due;
        });
        continue;
      }
      auto fired = queue_.popDue(Steady::now());
      if (!fired || !fired->state->claim()) continue;
      lock.unlock();
      runner_.post(std::move(fired->state));
      lock.lock();
    }
  }

  CallbackRunner runner_;
  std::mutex mu_;
  std::condition_variable_any cv_;
  detail::TimerQueue<Steady::time_point> queue_;
  std::jthread thread_;  // last: it starts after the members it uses exist
};

}  // namespace

Clock& realClock() {
  static RealClock clock;
  return clock;
}

bool wait(const Context& ctx, Duration delay) { return realClock().sleep(ctx, delay).has_value(); }

}  // namespace base
