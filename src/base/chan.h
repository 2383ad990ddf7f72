// A typed queue between threads, closable, with capacity 0 (hand-over) or N.
//
// Capacity 0: a blocking send returns once a receiver took the value;
// trySend succeeds only while a receiver is waiting. Capacity N: a send
// waits for room. Receivers drain what is left after close, then see the
// channel closed. Sends to a closed channel fail with ErrChanClosed and the
// value is dropped. Blocking calls take a Context and end with its error.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/notifier.h"

namespace base {

inline const Error ErrChanClosed{"channel closed"};

template <typename T>
class Chan {
 public:
  explicit Chan(size_t capacity = 0) : capacity_(capacity) {}
  Chan(const Chan&) = delete;
  Chan& operator=(const Chan&) = delete;

  [[nodiscard]] Status send(const Context& ctx, T value) {
    auto me = std::make_shared<detail::Notifier>();
    Registration onEnd = ctx.onDone([me] { me->notify(); });
    std::unique_lock lock(mu_);
    if (closed_) return fail(ErrChanClosed);
    if (capacity_ == 0) return handOver(ctx, lock, me, std::move(value));
    for (;;) {
      if (closed_) return fail(ErrChanClosed);
      if (items_.size() < capacity_) {
        push(std::move(value));
        return ok();
      }
      if (auto err = ctx.err()) return fail(*err);
      waitAsSender(lock, me);
    }
  }

  [[nodiscard]] Status send(T value) { return send(Context::background(), std::move(value)); }

  // False when the value could not be placed without waiting (or closed).
  bool trySend(T value) {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    bool hasRoom = capacity_ == 0 ? waitingReceivers_ > items_.size() : items_.size() < capacity_;
    if (!hasRoom) return false;
    push(std::move(value));
    return true;
  }

  // Places `last` and closes the channel in the same step, so that no value
  // can follow it. Waits for room like send while `ctx` is live; once it has
  // ended, the oldest queued values that `evictable` accepts are dropped to
  // make room, and when none is left to drop `last` is queued beyond the
  // capacity: the last value is never lost. With capacity 0 there is no room
  // to wait for: `last` is queued at once for the next receiver, and senders
  // still waiting to hand over take their values back. False when already
  // closed.
  template <typename Evictable>
  bool sendLastAndClose(const Context& ctx, T last, Evictable evictable) {
    auto me = std::make_shared<detail::Notifier>();
    Registration onEnd = ctx.onDone([me] { me->notify(); });
    std::unique_lock lock(mu_);
    for (;;) {
      if (closed_) return false;
      if (capacity_ == 0 || items_.size() < capacity_) break;
      if (ctx.done()) {
        for (auto it = items_.begin(); it != items_.end() && items_.size() >= capacity_;) {
          it = evictable(std::as_const(it->value)) ? items_.erase(it) : std::next(it);
        }
        break;
      }
      waitAsSender(lock, me);
    }
    push(std::move(last));
    closed_ = true;
    notifyAll(receivers_);
    notifyAll(senders_);
    return true;
  }

  // The next value; ErrChanClosed once closed and drained, or the context's error.
  [[nodiscard]] Result<T> recv(const Context& ctx) {
    auto me = std::make_shared<detail::Notifier>();
    Registration onEnd = ctx.onDone([me] { me->notify(); });
    std::unique_lock lock(mu_);
    uint64_t id = watchLocked(me);
    for (;;) {
      if (!items_.empty()) {
        unwatchLocked(id);
        return popLocked();
      }
      if (closed_) {
        unwatchLocked(id);
        return fail(ErrChanClosed);
      }
      if (auto err = ctx.err()) {
        unwatchLocked(id);
        return fail(*err);
      }
      lock.unlock();
      me->wait();
      lock.lock();
    }
  }

  // The next value, or nothing once closed and drained.
  std::optional<T> recv() {
    auto r = recv(Context::background());
    if (!r) return std::nullopt;
    return std::move(*r);
  }

  std::optional<T> tryRecv() {
    std::lock_guard lock(mu_);
    if (items_.empty()) return std::nullopt;
    return popLocked();
  }

  // Idempotent; wakes every waiter.
  void close() {
    std::lock_guard lock(mu_);
    if (closed_) return;
    closed_ = true;
    notifyAll(receivers_);
    notifyAll(senders_);
  }

  bool closed() const {
    std::lock_guard lock(mu_);
    return closed_;
  }
  // Closed and nothing left to receive.
  bool drained() const {
    std::lock_guard lock(mu_);
    return closed_ && items_.empty();
  }
  size_t size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }
  size_t capacity() const { return capacity_; }

  // For Select: a non-blocking look that also tells a closed channel.
  enum class Poll { kValue, kClosed, kEmpty };
  Poll poll(std::optional<T>& out) {
    std::lock_guard lock(mu_);
    if (!items_.empty()) {
      out = popLocked();
      return Poll::kValue;
    }
    return closed_ ? Poll::kClosed : Poll::kEmpty;
  }
  uint64_t watch(detail::NotifierPtr n) {
    std::lock_guard lock(mu_);
    return watchLocked(std::move(n));
  }
  void unwatch(uint64_t id) {
    std::lock_guard lock(mu_);
    unwatchLocked(id);
  }

 private:
  struct Slot {
    uint64_t ticket;
    T value;
  };
  using Waiters = std::vector<std::pair<uint64_t, detail::NotifierPtr>>;

  Status handOver(const Context& ctx, std::unique_lock<std::mutex>& lock, const detail::NotifierPtr& me,
                  T value) {
    uint64_t ticket = push(std::move(value));
    for (;;) {
      auto it = std::find_if(items_.begin(), items_.end(), [&](const Slot& s) { return s.ticket == ticket; });
      if (it == items_.end()) return ok();
      if (closed_ || ctx.done()) {
        items_.erase(it);
        if (closed_) return fail(ErrChanClosed);
        return fail(*ctx.err());
      }
      waitAsSender(lock, me);
    }
  }

  void waitAsSender(std::unique_lock<std::mutex>& lock, const detail::NotifierPtr& me) {
    uint64_t id = nextId_++;
    senders_.emplace_back(id, me);
    lock.unlock();
    me->wait();
    lock.lock();
    std::erase_if(senders_, [&](const auto& w) { return w.first == id; });
  }

  uint64_t push(T value) {
    uint64_t ticket = nextId_++;
    items_.push_back(Slot{ticket, std::move(value)});
    notifyAll(receivers_);
    return ticket;
  }

  T popLocked() {
    T value = std::move(items_.front().value);
    items_.pop_front();
    notifyAll(senders_);
    return value;
  }

  uint64_t watchLocked(detail::NotifierPtr n) {
    uint64_t id = nextId_++;
    receivers_.emplace_back(id, std::move(n));
    ++waitingReceivers_;
    return id;
  }

  void unwatchLocked(uint64_t id) {
    auto before = receivers_.size();
    std::erase_if(receivers_, [&](const auto& w) { return w.first == id; });
    if (receivers_.size() < before) --waitingReceivers_;
  }

  static void notifyAll(const Waiters& waiters) {
    for (const auto& [id, n] : waiters) n->notify();
  }

  const size_t capacity_;
  mutable std::mutex mu_;
  std::deque<Slot> items_;
  bool closed_ = false;
  size_t waitingReceivers_ = 0;
  uint64_t nextId_ = 1;
  Waiters receivers_;
  Waiters senders_;
};

}  // namespace base
