/*
 * Carries out the two ways to use a Select: poll() tries once, wait() blocks. Both lock all
 * channels, look for a ready case in random order, release the locks and run one handler; wait()
 * parks a shared waiter on the cases when none is ready.
 */
#include "base/select.h"

#include <algorithm>
#include <random>
#include <thread>

namespace base {

namespace {

// Holds a set of locks, taken in the order given and released together.
class LockSet {
 public:
  explicit LockSet(std::vector<std::mutex*> locks) : locks_(std::move(locks)) {
    for (std::mutex* m : locks_) m->lock();
  }
  ~LockSet() { unlock(); }
  LockSet(const LockSet&) = delete;
  LockSet& operator=(const LockSet&) = delete;

  void unlock() {
    for (auto it = locks_.rbegin(); it != locks_.rend(); ++it) (*it)->unlock();
    // Emptying the list makes the destructor's second unlock() do nothing.
    locks_.clear();
  }

 private:
  std::vector<std::mutex*> locks_;
};

// A cheap generator of its own per thread: picking a case must not contend
// on shared state.
std::minstd_rand& threadRandom() {
  thread_local std::minstd_rand engine(
      static_cast<std::minstd_rand::result_type>(std::hash<std::thread::id>{}(std::this_thread::get_id())));
  return engine;
}

}  // namespace

std::vector<std::mutex*> Select::locks() const {
  std::vector<std::mutex*> out;
  for (const auto& c : cases_) {
    if (std::mutex* m = c->lock()) out.push_back(m);
  }
  // One global order keeps two Selects over the same channels from deadlocking. Sorting also puts
  // duplicates side by side for unique(); locking a std::mutex twice on one thread is undefined.
  std::sort(out.begin(), out.end(), std::less<std::mutex*>());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<int> Select::shuffledOrder() const {
  std::vector<int> order(cases_.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::shuffle(order.begin(), order.end(), threadRandom());
  return order;
}

int Select::takeFirstReadyLocked(const std::vector<int>& order) {
  for (int i : order) {
    if (cases_[i]->readyLocked()) return i;
  }
  return -1;
}

bool Select::poll() {
  auto order = shuffledOrder();
  LockSet held(locks());
  int fired = takeFirstReadyLocked(order);
  // Released before the handler runs, as it may use the same channels.
  held.unlock();
  if (fired < 0) return false;
  cases_[fired]->run();
  return true;
}

void Select::wait() {
  assert(!cases_.empty() && "a Select without cases would wait forever");
  auto order = shuffledOrder();
  LockSet held(locks());
  int fired = takeFirstReadyLocked(order);
  if (fired < 0) {
    auto waiter = std::make_shared<detail::Waiter>();
    for (int i : order) {
      // Parked under the same locks as the readiness check, so no channel can become ready
      // unnoticed in between.
      cases_[i]->listLocked(waiter, i);
      if (waiter->claimed()) break;  // a context that ended meanwhile
    }
    // Sources need their locks to complete the waiter, so holding them while waiting would block
    // for good.
    held.unlock();
    fired = waiter->wait();
    // Covers every case, including those that the early break never listed.
    for (auto& c : cases_) c->unlist();
  } else {
    held.unlock();
  }
  cases_[fired]->run();
}

}  // namespace base
