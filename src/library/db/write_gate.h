// The write gate of a database handle: writers of this process take turns
// here instead of polling SQLite's file lock.
//
// SQLite lets one connection write at a time and makes the others sleep
// and retry; with many pooled connections most of that time would be spent
// asleep while the lock is free. Every statement or transaction that
// writes therefore holds the gate of its handle while it runs, and the
// gate keeps the connection that wrote last, so the next writer finds its
// pages cached. Writers of other handles or processes still meet SQLite's
// lock and its busy handler.
//
// Taking a free gate is one atomic exchange. Of the writers that find it
// held, one spins and the others sleep; a release wakes a sleeper only when
// no one spins. For its first two milliseconds the spinner leaves a freed
// gate to its last holder for a few microseconds, so a writer that comes
// straight back keeps its connection and caches hot instead of handing
// them to another core at every statement; after that the spinner takes
// the gate as soon as it is free and newcomers stop barging in ahead of it,
// so no writer waits long behind one that keeps coming back.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include "base/context.h"
#include "base/error.h"

namespace db {

class SqliteConnection;

class WriteGate {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // Ownership of the gate; releasing it lets the next writer in.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
    Hold& operator=(Hold&& other) noexcept;
    ~Hold() { release(); }
    explicit operator bool() const { return gate_ != nullptr; }
    void release();

   private:
    friend class WriteGate;
    explicit Hold(WriteGate* gate) : gate_(gate) {}
    WriteGate* gate_ = nullptr;
  };

  WriteGate() = default;
  WriteGate(const WriteGate&) = delete;
  WriteGate& operator=(const WriteGate&) = delete;
  ~WriteGate();

  // Waits until the gate is free, `ctx` ends (its error) or `deadline`
  // passes (SQLite's busy error).
  [[nodiscard]] base::Result<Hold> acquire(const base::Context& ctx, Deadline deadline);

  // The connection parked by the last writer, if any.
  std::unique_ptr<SqliteConnection> takeParked();
  // Parks a writer's connection for the next writer; returns the one it
  // replaces, if any.
  std::unique_ptr<SqliteConnection> park(std::unique_ptr<SqliteConnection> conn);

 private:
  void release();
  // Spins for a while as the one spinner; true when that took the gate.
  bool spinForGate(const base::Context& ctx, Deadline deadline);

  std::atomic<bool> held_{false};
  std::atomic<bool> spinning_{false};
  // Set while the spinner has waited past its patience: newcomers then
  // queue behind it instead of taking a freed gate first.
  std::atomic<bool> starving_{false};
  std::atomic<int> sleepers_{0};
  std::mutex mu_;
  std::condition_variable freed_;
  std::atomic<SqliteConnection*> parked_{nullptr};  // owned
};

}  // namespace db
