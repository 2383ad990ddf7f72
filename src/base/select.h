// Waiting on several sources at once: channels (timers and tickers are
// channels too) and contexts. Exactly one ready case runs its handler; when
// several are ready, one is picked at random, so a busy channel cannot
// starve the others (a shutdown listed after it among them).
//
//   base::Select()
//       .recv(*progress, [&](std::optional<Step> s) { ... })   // nothing = closed
//       .done(ctx, [&] { ... })
//       .wait();
//
// A Select looks at all its channels under their locks at once, then parks
// on all of them with one waiter; whichever source claims the waiter first
// completes the wait, and the others skip it. Handlers run after every lock
// is released.
//
// A Select refers to its channels and contexts without holding them, so that
// the many workers sharing one stop context do not all write to its shared
// count on every round: they must outlive the wait, as they do when the
// Select is built and waited on in one expression, as above.
#pragma once

#include <cassert>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/chan.h"
#include "base/context.h"
#include "base/waiter.h"

namespace base {

class Select {
 public:
  template <typename T>
  Select& recv(Chan<T>& ch, std::function<void(std::optional<T>)> handler) {
    cases_.push_back(std::make_unique<RecvCase<T>>(ch, std::move(handler)));
    return *this;
  }

  Select& done(const Context& ctx, std::function<void()> handler) {
    cases_.push_back(std::make_unique<DoneCase>(ctx, std::move(handler)));
    return *this;
  }

  // Blocks until a case is ready and runs its handler.
  void wait();

  // Runs the handler of a ready case; false when none was ready.
  bool poll();

 private:
  struct Case {
    virtual ~Case() = default;
    // The lock that guards this case's source; nullptr for a context.
    virtual std::mutex* lock() = 0;
    // With the lock held: takes what the source has ready; false when the
    // case would have to wait.
    virtual bool readyLocked() = 0;
    // With the lock held: parks `waiter` on the source as case `index`.
    virtual void listLocked(const detail::WaiterPtr& waiter, int index) = 0;
    // After the wait, no lock held: takes the waiter off the source.
    virtual void unlist() = 0;
    virtual void run() = 0;
  };

  template <typename T>
  struct RecvCase final : Case {
    RecvCase(Chan<T>& c, std::function<void(std::optional<T>)> h) : ch(c), handler(std::move(h)) {}
    std::mutex* lock() override { return &ch.mu_; }
    bool readyLocked() override {
      // A Select may wait again: nothing of the last round may pass for
      // this one's value (a moved-from value is still engaged).
      value.reset();
      id = 0;
      return ch.takeLocked(value);
    }
    void listLocked(const detail::WaiterPtr& waiter, int index) override {
      id = ch.listReceiverLocked(waiter, index, &value);
    }
    void unlist() override {
      if (id != 0) ch.withdrawReceiver(id);
    }
    void run() override { handler(std::move(value)); }

    Chan<T>& ch;
    std::function<void(std::optional<T>)> handler;
    std::optional<T> value;  // written by the channel, empty once closed
    uint64_t id = 0;
  };

  struct DoneCase final : Case {
    DoneCase(const Context& c, std::function<void()> h) : ctx(c), handler(std::move(h)) {}
    std::mutex* lock() override { return nullptr; }
    bool readyLocked() override { return ctx.done(); }
    void listLocked(const detail::WaiterPtr& waiter, int index) override {
      reg = ctx.onDone(detail::claimOnCall(waiter, index));
    }
    void unlist() override { reg.stop(); }
    void run() override { handler(); }

    const Context& ctx;
    std::function<void()> handler;
    Registration reg;
  };

  // The cases' locks, each once, in address order (the one order in which
  // several channel locks are ever taken together).
  std::vector<std::mutex*> locks() const;
  // The cases in a fresh random order.
  std::vector<int> shuffledOrder() const;
  // With every lock held: the index of the first case in `order` that was
  // ready, or -1.
  int takeFirstReadyLocked(const std::vector<int>& order);

  std::vector<std::unique_ptr<Case>> cases_;
};

}  // namespace base
