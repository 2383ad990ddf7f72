#include "library/db/write_gate.h"

#include <algorithm>

#include "library/db/sqlite_connection.h"
#include "library/db/sqlite_error.h"

namespace db {
namespace {

// How often a waiter looks at its context; bounds how late it notices the end.
constexpr auto kContextPoll = std::chrono::milliseconds(20);

}  // namespace

WriteGate::Hold& WriteGate::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    release();
    gate_ = std::exchange(other.gate_, nullptr);
  }
  return *this;
}

void WriteGate::Hold::release() {
  if (auto* gate = std::exchange(gate_, nullptr)) gate->release();
}

WriteGate::~WriteGate() = default;

base::Result<WriteGate::Hold> WriteGate::acquire(const base::Context& ctx, Deadline deadline) {
  std::unique_lock lock(mu_);
  ++waiting_;
  while (held_) {
    if (auto err = ctx.err()) {
      --waiting_;
      return base::fail(*err);
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      --waiting_;
      return base::fail(busyError());
    }
    freed_.wait_until(lock, std::min(deadline, now + kContextPoll));
  }
  --waiting_;
  held_ = true;
  return Hold(this);
}

void WriteGate::release() {
  bool wake;
  {
    std::lock_guard lock(mu_);
    held_ = false;
    wake = waiting_ > 0;
  }
  if (wake) freed_.notify_one();
}

std::unique_ptr<SqliteConnection> WriteGate::takeParked() {
  std::lock_guard lock(mu_);
  return std::move(parked_);
}

std::unique_ptr<SqliteConnection> WriteGate::park(std::unique_ptr<SqliteConnection> conn) {
  std::lock_guard lock(mu_);
  std::swap(parked_, conn);
  return conn;
}

}  // namespace db
