// Waiting on several sources at once: channels (timers and tickers are
// channels too) and contexts. Exactly one ready case runs its handler, in the
// order the cases were added when several are ready.
//
//   base::Select()
//       .recv(*progress, [&](std::optional<Step> s) { ... })   // nothing = closed
//       .done(ctx, [&] { ... })
//       .wait();
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/chan.h"
#include "base/context.h"
#include "base/notifier.h"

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
  void wait() {
    if (poll()) return;
    auto me = std::make_shared<detail::Notifier>();
    for (;;) {
      for (auto& c : cases_) c->watch(me);
      bool ran = poll();
      if (!ran) me->wait();
      for (auto& c : cases_) c->unwatch();
      if (ran || poll()) return;
    }
  }

  // Runs the handler of the first ready case; false when none was ready.
  bool poll() {
    for (auto& c : cases_) {
      if (c->tryRun()) return true;
    }
    return false;
  }

 private:
  struct Case {
    virtual ~Case() = default;
    virtual bool tryRun() = 0;
    virtual void watch(const detail::NotifierPtr& n) = 0;
    virtual void unwatch() = 0;
  };

  template <typename T>
  struct RecvCase final : Case {
    RecvCase(Chan<T>& c, std::function<void(std::optional<T>)> h) : ch(c), handler(std::move(h)) {}
    bool tryRun() override {
      std::optional<T> value;
      switch (ch.poll(value)) {
        case Chan<T>::Poll::kValue:
          handler(std::move(value));
          return true;
        case Chan<T>::Poll::kClosed:
          handler(std::nullopt);
          return true;
        case Chan<T>::Poll::kEmpty:
          return false;
      }
      return false;
    }
    void watch(const detail::NotifierPtr& n) override { id = ch.watch(n); }
    void unwatch() override { ch.unwatch(id); }
    Chan<T>& ch;
    std::function<void(std::optional<T>)> handler;
    uint64_t id = 0;
  };

  struct DoneCase final : Case {
    DoneCase(const Context& c, std::function<void()> h) : ctx(c), handler(std::move(h)) {}
    bool tryRun() override {
      if (!ctx.done()) return false;
      handler();
      return true;
    }
    void watch(const detail::NotifierPtr& n) override {
      reg = ctx.onDone([n] { n->notify(); });
    }
    void unwatch() override { reg.stop(); }
    Context ctx;
    std::function<void()> handler;
    Registration reg;
  };

  std::vector<std::unique_ptr<Case>> cases_;
};

}  // namespace base
