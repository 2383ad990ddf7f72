// A typed queue between threads, closable, with capacity 0 (hand-over) or N.
//
// Capacity 0: a blocking send returns once a receiver took the value;
// trySend succeeds only while a receiver is waiting. Capacity N: a send
// waits for room. Receivers drain what is left after close, then see the
// channel closed. Sends to a closed channel fail with ErrChanClosed and the
// value is dropped. Blocking calls take a Context and end with its error.
//
// Waiting receivers and senders queue in arrival order, and each item
// completes exactly one of them: a value goes straight to the first waiting
// receiver (or, for a waiting sender, straight from it), so an item wakes
// one thread, never all. A value handed to a waiter that a Select shares
// with other sources is claimed atomically with that waiter's wake-up: it
// is taken by that wait or not at all, and never left behind for a later
// receiver.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>

#include "base/context.h"
#include "base/error.h"
#include "base/waiter.h"

namespace base {

inline const Error ErrChanClosed{"channel closed"};

class Select;

template <typename T>
class Chan {
 public:
  explicit Chan(size_t capacity = 0) : capacity_(capacity) {}
  Chan(const Chan&) = delete;
  Chan& operator=(const Chan&) = delete;

  [[nodiscard]] Status send(const Context& ctx, T value) {
    std::unique_lock lock(mu_);
    if (closed_) return fail(ErrChanClosed);
    if (placeLocked(value)) return ok();
    if (auto err = ctx.err()) return fail(*err);

    auto waiter = std::make_shared<detail::Waiter>();
    bool closedMeanwhile = false;
    uint64_t id = nextId_++;
    senders_.push_back(SendEntry{id, waiter, kChanCase, &value, &closedMeanwhile});
    Registration onEnd = ctx.onDone(detail::claimOnCall(waiter, kContextCase));
    lock.unlock();
    if (waiter->wait() == kContextCase) {
      withdraw(senders_, id);
      return fail(*ctx.err());
    }
    if (closedMeanwhile) return fail(ErrChanClosed);
    return ok();
  }

  [[nodiscard]] Status send(T value) { return send(Context::background(), std::move(value)); }

  // False when the value could not be placed without waiting (or closed).
  bool trySend(T value) {
    std::lock_guard lock(mu_);
    return !closed_ && placeLocked(value);
  }

  // Places `last` and closes the channel in the same step, so that no value
  // can follow it. Waits for room like send while `ctx` is live; once it has
  // ended, the oldest queued values that `evictable` accepts are dropped to
  // make room, and when none is left to drop `last` is queued beyond the
  // capacity: the last value is never lost. With capacity 0 there is no room
  // to wait for: `last` goes to a waiting receiver or is queued at once for
  // the next one, and senders still waiting to hand over take their values
  // back. False when already closed.
  template <typename Evictable>
  bool sendLastAndClose(const Context& ctx, T last, Evictable evictable) {
    std::unique_lock lock(mu_);
    for (;;) {
      if (closed_) return false;
      if (capacity_ == 0 || items_.size() < capacity_) break;
      if (ctx.done()) {
        evictLocked(evictable);
        break;
      }
      switch (parkLastLocked(lock, ctx, last)) {
        case LastParked::kTakenIn:
          return true;
        case LastParked::kClosed:
          return false;
        case LastParked::kContextEnded:
          continue;
      }
    }
    if (!placeLocked(last)) items_.push_back(std::move(last));  // beyond the capacity
    closeLocked();
    return true;
  }

  // The next value; ErrChanClosed once closed and drained, or the context's error.
  [[nodiscard]] Result<T> recv(const Context& ctx) {
    std::unique_lock lock(mu_);
    std::optional<T> slot;
    if (takeLocked(slot)) return delivered(std::move(slot));
    if (auto err = ctx.err()) return fail(*err);

    auto waiter = std::make_shared<detail::Waiter>();
    uint64_t id = listReceiverLocked(waiter, kChanCase, &slot);
    Registration onEnd = ctx.onDone(detail::claimOnCall(waiter, kContextCase));
    lock.unlock();
    if (waiter->wait() == kContextCase) {
      withdraw(receivers_, id);
      return fail(*ctx.err());
    }
    return delivered(std::move(slot));
  }

  // The next value, or nothing once closed and drained.
  std::optional<T> recv() {
    auto r = recv(Context::background());
    if (!r) return std::nullopt;
    return std::move(*r);
  }

  std::optional<T> tryRecv() {
    std::lock_guard lock(mu_);
    std::optional<T> slot;
    takeLocked(slot);
    return slot;
  }

  // Idempotent; completes every waiter: receivers see the channel closed,
  // senders fail with ErrChanClosed.
  void close() {
    std::lock_guard lock(mu_);
    if (!closed_) closeLocked();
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
  // Values held in the buffer (0 for a hand-over channel, apart from a last
  // value that nobody was waiting for).
  size_t size() const {
    std::lock_guard lock(mu_);
    return items_.size();
  }
  size_t capacity() const { return capacity_; }

  // Receivers and senders parked on this channel now (a Select counts
  // while it waits); lets a test know that a thread went to sleep.
  size_t waitingReceivers() const { return parked(receivers_); }
  size_t waitingSenders() const { return parked(senders_); }

 private:
  friend class Select;

  static constexpr int kChanCase = 0;
  static constexpr int kContextCase = 1;

  struct RecvEntry {
    uint64_t id;
    detail::WaiterPtr waiter;
    int caseIndex;
    std::optional<T>* slot;  // left empty when the channel closes
  };
  struct SendEntry {
    uint64_t id;
    detail::WaiterPtr waiter;
    int caseIndex;
    T* value;
    bool* closed;
    // The channel's last value: taking it in closes the channel in the
    // same step, so nothing can follow it.
    bool closesAfter = false;
  };

  enum class LastParked { kTakenIn, kClosed, kContextEnded };

  static Result<T> delivered(std::optional<T> slot) {
    if (!slot) return fail(ErrChanClosed);
    return std::move(*slot);
  }

  void closeLocked() {
    closed_ = true;
    for (auto& r : receivers_) {
      if (r.waiter->claim()) r.waiter->wake(r.caseIndex);
    }
    for (auto& s : senders_) {
      if (!s.waiter->claim()) continue;
      *s.closed = true;
      s.waiter->wake(s.caseIndex);
    }
    receivers_.clear();
    senders_.clear();
  }

  // Hands `value` to the first waiting receiver, else buffers it when there
  // is room. Receivers wait only while the buffer is empty, so this keeps
  // the order of arrival.
  bool placeLocked(T& value) {
    while (!receivers_.empty()) {
      RecvEntry r = std::move(receivers_.front());
      receivers_.pop_front();
      if (!r.waiter->claim()) continue;  // a Select that another source completed
      *r.slot = std::move(value);
      r.waiter->wake(r.caseIndex);
      return true;
    }
    if (items_.size() >= capacity_) return false;
    items_.push_back(std::move(value));
    return true;
  }

  // Takes the next value into `out`, or learns that the channel is closed
  // and drained (`out` left empty); false when a receiver would have to
  // wait. A sender waiting for room moves its value into the freed slot.
  bool takeLocked(std::optional<T>& out) {
    if (!items_.empty()) {
      out = std::move(items_.front());
      items_.pop_front();
      takeFromSenderLocked([&](T& v) { items_.push_back(std::move(v)); });
      return true;
    }
    if (takeFromSenderLocked([&](T& v) { out = std::move(v); })) return true;
    return closed_;
  }

  template <typename Into>
  bool takeFromSenderLocked(Into&& into) {
    while (!senders_.empty()) {
      SendEntry s = std::move(senders_.front());
      senders_.pop_front();
      if (!s.waiter->claim()) continue;  // its context ended first
      into(*s.value);
      s.waiter->wake(s.caseIndex);
      if (s.closesAfter) closeLocked();
      return true;
    }
    return false;
  }

  // Waits, as the last sender in line, until a receiver takes `last` into
  // the buffer (which closes the channel), the channel is closed, or `ctx`
  // ends. Called and returns with the lock held.
  LastParked parkLastLocked(std::unique_lock<std::mutex>& lock, const Context& ctx, T& last) {
    auto waiter = std::make_shared<detail::Waiter>();
    bool closedMeanwhile = false;
    uint64_t id = nextId_++;
    senders_.push_back(SendEntry{id, waiter, kChanCase, &last, &closedMeanwhile, true});
    LastParked outcome;
    {
      Registration onEnd = ctx.onDone(detail::claimOnCall(waiter, kContextCase));
      lock.unlock();
      if (waiter->wait() == kContextCase) {
        withdraw(senders_, id);
        outcome = LastParked::kContextEnded;
      } else {
        outcome = closedMeanwhile ? LastParked::kClosed : LastParked::kTakenIn;
      }
    }
    lock.lock();
    return outcome;
  }

  // Drops the oldest buffered values that `evictable` accepts until there
  // is room for one more, or none of them is left.
  template <typename Evictable>
  void evictLocked(Evictable& evictable) {
    for (auto it = items_.begin(); it != items_.end() && items_.size() >= capacity_;) {
      it = evictable(std::as_const(*it)) ? items_.erase(it) : std::next(it);
    }
  }

  uint64_t listReceiverLocked(detail::WaiterPtr waiter, int caseIndex, std::optional<T>* slot) {
    uint64_t id = nextId_++;
    receivers_.push_back(RecvEntry{id, std::move(waiter), caseIndex, slot});
    return id;
  }

  // Drops a waiter's entry after its wait ended another way; the entry may
  // already be gone.
  template <typename Entries>
  void withdraw(Entries& entries, uint64_t id) {
    std::lock_guard lock(mu_);
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.id == id; });
    if (it != entries.end()) entries.erase(it);
  }
  void withdrawReceiver(uint64_t id) { withdraw(receivers_, id); }

  template <typename Entries>
  size_t parked(const Entries& entries) const {
    std::lock_guard lock(mu_);
    return std::count_if(entries.begin(), entries.end(), [](const auto& e) { return !e.waiter->claimed(); });
  }

  const size_t capacity_;
  mutable std::mutex mu_;
  std::deque<T> items_;
  bool closed_ = false;
  uint64_t nextId_ = 1;
  std::deque<RecvEntry> receivers_;
  std::deque<SendEntry> senders_;
};

}  // namespace base
