// The pending callbacks of one clock, earliest first; the clock's own lock
// guards it.
//
// A stopped timer is not searched for: it stays until it reaches the front
// or a compaction drops it. A compaction runs whenever the queue has doubled
// since the last one, so it costs O(1) per timer and the queue never holds
// much more than twice the timers still pending, however many were started
// and stopped before their time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/timer_state.h"

namespace base::detail {

template <typename TimePointT>
class TimerQueue {
 public:
  using StatePtr = std::shared_ptr<TimerHandle::State>;

  struct Due {
    TimePointT at;
    StatePtr state;
  };

  void push(TimePointT at, StatePtr state) {
    if (heap_.size() >= compactAt_) compact();
    heap_.push_back(Entry{at, seq_++, std::move(state)});
    std::push_heap(heap_.begin(), heap_.end(), Later{});
  }

  // When the earliest pending timer is due; nothing when none is pending.
  std::optional<TimePointT> nextDue() {
    dropStoppedFront();
    if (heap_.empty()) return std::nullopt;
    return heap_.front().at;
  }

  // Takes the earliest pending timer when it is due at `now`; timers due
  // at the same time come out in the order they were added.
  std::optional<Due> popDue(TimePointT now) {
    dropStoppedFront();
    if (heap_.empty() || now < heap_.front().at) return std::nullopt;
    std::pop_heap(heap_.begin(), heap_.end(), Later{});
    Due due{heap_.back().at, std::move(heap_.back().state)};
    heap_.pop_back();
    return due;
  }

  // Timers still pending (compacts first).
  size_t pending() {
    compact();
    return heap_.size();
  }

  // Entries held, stopped ones not yet dropped included.
  size_t held() const { return heap_.size(); }

 private:
  static constexpr size_t kMinCompactAt = 256;

  struct Entry {
    TimePointT at;
    uint64_t seq;
    StatePtr state;
  };
  // A max-heap on "later" keeps the earliest entry at the front.
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const {
      return a.at != b.at ? a.at > b.at : a.seq > b.seq;
    }
  };

  static bool stopped(const Entry& e) { return e.state->phase.load() != TimerHandle::State::kPending; }

  void dropStoppedFront() {
    while (!heap_.empty() && stopped(heap_.front())) {
      std::pop_heap(heap_.begin(), heap_.end(), Later{});
      heap_.pop_back();
    }
  }

  void compact() {
    std::erase_if(heap_, stopped);
    std::make_heap(heap_.begin(), heap_.end(), Later{});
    compactAt_ = std::max(kMinCompactAt, 2 * heap_.size());
  }

  std::vector<Entry> heap_;
  uint64_t seq_ = 0;
  size_t compactAt_ = kMinCompactAt;
};

}  // namespace base::detail
