#include "library/db/write_gate.h"

#include <algorithm>
#include <optional>
#include <thread>

#include "library/db/sqlite_connection.h"
#include "library/db/sqlite_error.h"

namespace db {
namespace {

// How often a sleeping writer looks at its context; bounds how late it
// notices the end.
constexpr auto kContextPoll = std::chrono::milliseconds(20);
// How long the spinner spins before it sleeps too: longer than a few
// short statements, shorter than anything worth a core.
constexpr auto kSpinFor = std::chrono::milliseconds(4);
// How long, from the start of its spin, the spinner defers to a holder
// that comes back, and how long the gate must stay free meanwhile before
// the spinner takes it.
constexpr auto kPatience = std::chrono::milliseconds(2);
constexpr auto kGrace = std::chrono::microseconds(20);

void pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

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

WriteGate::~WriteGate() { delete parked_.exchange(nullptr); }

base::Result<WriteGate::Hold> WriteGate::acquire(const base::Context& ctx, Deadline deadline) {
  if (!starving_.load(std::memory_order_relaxed) && !held_.exchange(true)) return Hold(this);
  if (spinForGate(ctx, deadline)) return Hold(this);

  std::unique_lock lock(mu_);
  // Counted before looking again, so a release in between sees a sleeper
  // and notifies once this one waits (it needs the mutex to do so).
  ++sleepers_;
  while (starving_.load(std::memory_order_relaxed) || held_.exchange(true)) {
    if (auto err = ctx.err()) {
      --sleepers_;
      return base::fail(*err);
    }
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      --sleepers_;
      return base::fail(busyError());
    }
    freed_.wait_until(lock, std::min(deadline, now + kContextPoll));
    if (held_.load() && !spinning_.load()) {
      --sleepers_;
      lock.unlock();
      if (spinForGate(ctx, deadline)) return Hold(this);
      lock.lock();
      ++sleepers_;
    }
  }
  --sleepers_;
  return Hold(this);
}

bool WriteGate::spinForGate(const base::Context& ctx, Deadline deadline) {
  using SteadyClock = std::chrono::steady_clock;
  if (spinning_.exchange(true)) return false;
  auto start = SteadyClock::now();
  auto patientUntil = start + kPatience;
  auto until = std::min(deadline, start + kSpinFor);
  std::optional<SteadyClock::time_point> freeSince;
  bool taken = false;
  for (int round = 0; !taken; ++round) {
    auto now = SteadyClock::now();
    if (now >= patientUntil) starving_.store(true, std::memory_order_relaxed);
    if (held_.load(std::memory_order_relaxed)) {
      freeSince.reset();
    } else {
      if (!freeSince) freeSince = now;
      if (now >= patientUntil || now - *freeSince >= kGrace) taken = !held_.exchange(true);
      if (taken) break;
    }
    if (now >= until || (round % 256 == 255 && ctx.done())) break;
    pause();
  }
  starving_.store(false, std::memory_order_relaxed);
  spinning_.store(false);
  return taken;
}

void WriteGate::release() {
  held_.store(false);
  if (sleepers_.load() > 0 && !spinning_.load()) {
    std::lock_guard lock(mu_);
    freed_.notify_one();
  }
}

std::unique_ptr<SqliteConnection> WriteGate::takeParked() {
  return std::unique_ptr<SqliteConnection>(parked_.exchange(nullptr));
}

std::unique_ptr<SqliteConnection> WriteGate::park(std::unique_ptr<SqliteConnection> conn) {
  return std::unique_ptr<SqliteConnection>(parked_.exchange(conn.release()));
}

}  // namespace db
