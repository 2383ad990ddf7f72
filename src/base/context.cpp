#include "base/context.h"

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "base/waiter.h"

namespace base {
namespace detail {

// Callbacks live in a few shards, each thread using its own, so the
// workers that all wait on one context (the engine's stop signal) do not
// queue on one lock to register and withdraw.
constexpr uint64_t kShardBits = 3;
constexpr size_t kShards = size_t{1} << kShardBits;

struct alignas(64) CallbackShard {
  std::mutex mu;
  std::map<uint64_t, std::function<void()>> fns;
  uint64_t nextId = 1;
};

struct CallbackTable {
  std::array<CallbackShard, kShards> shards;
};

size_t threadShard() {
  static std::atomic<size_t> next{0};
  thread_local size_t mine = next.fetch_add(1, std::memory_order_relaxed) % kShards;
  return mine;
}

struct ContextNode : std::enable_shared_from_this<ContextNode> {
  // Set once `err` and `cause` hold their final values; readers that see
  // it read them without a lock.
  std::atomic<bool> ended{false};
  std::optional<Error> err;
  std::optional<Error> cause;
  bool cancellable = true;
  std::optional<TimePoint> deadline;  // fixed before the node is shared

  // Guards the ending and the fields below.
  mutable std::mutex mu;
  // Held so that an ancestor whose handles were all dropped still ends us
  // (its deadline timer and its own ancestors reach us through it); let go
  // once we ended. Parents hold their children only weakly, so no cycle.
  std::shared_ptr<ContextNode> parent;
  std::vector<std::weak_ptr<ContextNode>> children;
  size_t pruneAt = 8;
  TimerHandle deadlineTimer;
  // Made under `mu` on the first registration; never replaced.
  std::atomic<CallbackTable*> callbacks{nullptr};

  ~ContextNode() {
    deadlineTimer.stop();
    delete callbacks.load(std::memory_order_acquire);
  }

  bool hasEnded() const { return ended.load(std::memory_order_acquire); }

  void cancel(const Error& error, const Error& why) {
    std::vector<std::weak_ptr<ContextNode>> kids;
    TimerHandle timer;
    std::shared_ptr<ContextNode> released;
    CallbackTable* table;
    {
      std::lock_guard lock(mu);
      if (hasEnded()) return;
      err = error;
      cause = why;
      ended.store(true, std::memory_order_release);
      kids.swap(children);
      timer = std::move(deadlineTimer);
      released.swap(parent);
      table = callbacks.load(std::memory_order_acquire);
    }
    timer.stop();
    for (auto& weak : kids) {
      if (auto kid = weak.lock()) kid->cancel(error, why);
    }
    if (table) runCallbacks(*table);
  }

  // A registration that finds the shard after the ending saw `ended` set,
  // so each callback runs exactly once: here or in onDone.
  static void runCallbacks(CallbackTable& table) {
    for (auto& shard : table.shards) {
      std::map<uint64_t, std::function<void()>> fns;
      {
        std::lock_guard lock(shard.mu);
        fns.swap(shard.fns);
      }
      for (auto& [id, fn] : fns) fn();
    }
  }

  // The callback table, made on first use; nullptr once the node ended.
  CallbackTable* callbackTable() {
    if (CallbackTable* table = callbacks.load(std::memory_order_acquire)) return table;
    std::lock_guard lock(mu);
    if (hasEnded()) return nullptr;
    CallbackTable* table = callbacks.load(std::memory_order_relaxed);
    if (!table) {
      table = new CallbackTable;
      callbacks.store(table, std::memory_order_release);
    }
    return table;
  }

  // Links a new child; the child ends at once when we already ended.
  void adopt(const std::shared_ptr<ContextNode>& kid) {
    {
      std::lock_guard lock(mu);
      if (!hasEnded()) {
        if (children.size() >= pruneAt) {
          std::erase_if(children, [](const auto& w) { return w.expired(); });
          pruneAt = std::max<size_t>(8, children.size() * 2);
        }
        children.push_back(kid);
        return;
      }
    }
    kid->cancel(*err, *cause);
  }
};

}  // namespace detail

using detail::ContextNode;

Registration& Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    stop();
    node_ = std::move(other.node_);
    id_ = other.id_;
    other.id_ = 0;
  }
  return *this;
}

bool Registration::stop() {
  auto node = node_.lock();
  node_.reset();
  if (!node || id_ == 0) return false;
  auto& shard = node->callbacks.load(std::memory_order_acquire)->shards[id_ & (detail::kShards - 1)];
  std::lock_guard lock(shard.mu);
  bool removed = shard.fns.erase(id_) > 0;
  id_ = 0;
  return removed;
}

Context Context::background() {
  static const std::shared_ptr<ContextNode> root = [] {
    auto node = std::make_shared<ContextNode>();
    node->cancellable = false;
    return node;
  }();
  return Context(root);
}

bool Context::done() const { return node_->hasEnded(); }

std::optional<Error> Context::err() const {
  if (!node_->hasEnded()) return std::nullopt;
  return node_->err;
}

std::optional<Error> Context::cause() const {
  if (!node_->hasEnded()) return std::nullopt;
  return node_->cause;
}

std::optional<TimePoint> Context::deadline() const { return node_->deadline; }

void Context::wait() const {
  if (done()) return;
  auto waiter = std::make_shared<detail::Waiter>();
  Registration onEnd = onDone(detail::claimOnCall(waiter, 0));
  waiter->wait();
}

bool Context::waitFor(Duration d) const {
  if (done()) return true;
  auto waiter = std::make_shared<detail::Waiter>();
  Registration onEnd = onDone(detail::claimOnCall(waiter, 0));
  return waiter->waitFor(d);
}

Registration Context::onDone(std::function<void()> fn) const {
  if (!node_->cancellable) return {};
  if (detail::CallbackTable* table = node_->hasEnded() ? nullptr : node_->callbackTable()) {
    size_t index = detail::threadShard();
    auto& shard = table->shards[index];
    std::lock_guard lock(shard.mu);
    if (!node_->hasEnded()) {
      uint64_t id = (shard.nextId++ << detail::kShardBits) | index;
      shard.fns.emplace(id, std::move(fn));
      return Registration(node_, id);
    }
  }
  fn();
  return {};
}

void CancelFunc::operator()() const {
  if (node_) node_->cancel(ErrCanceled, ErrCanceled);
}

void CancelFunc::operator()(const Error& cause) const {
  if (node_) node_->cancel(ErrCanceled, cause);
}

namespace detail {
struct ContextAccess {
  static const std::shared_ptr<ContextNode>& node(const Context& c) { return c.node_; }
};
}  // namespace detail

namespace {

// A child starts with its parent's deadline; a dropped child is freed even
// when nobody cancels it, since the parent keeps only a weak reference.
std::shared_ptr<ContextNode> newChild(const Context& parent) {
  auto kid = std::make_shared<ContextNode>();
  kid->deadline = parent.deadline();
  const auto& parentNode = detail::ContextAccess::node(parent);
  if (parentNode->cancellable) kid->parent = parentNode;
  return kid;
}

void linkToParent(const Context& parent, const std::shared_ptr<ContextNode>& kid) {
  const auto& parentNode = detail::ContextAccess::node(parent);
  if (parentNode->cancellable) parentNode->adopt(kid);
}

}  // namespace

CancelableContext withCancel(const Context& parent) {
  auto kid = newChild(parent);
  linkToParent(parent, kid);
  return {Context(kid), CancelFunc(kid)};
}

CancelableContext withDeadline(const Context& parent, TimePoint deadline, Clock& clock) {
  auto inherited = parent.deadline();
  if (inherited && *inherited <= deadline) return withCancel(parent);

  auto kid = newChild(parent);
  kid->deadline = deadline;
  linkToParent(parent, kid);
  Duration left = deadline - clock.now();
  if (left <= Duration::zero()) {
    kid->cancel(ErrDeadlineExceeded, ErrDeadlineExceeded);
  } else {
    std::weak_ptr<ContextNode> weak = kid;
    TimerHandle timer = clock.afterFunc(left, [weak] {
      if (auto node = weak.lock()) node->cancel(ErrDeadlineExceeded, ErrDeadlineExceeded);
    });
    std::lock_guard lock(kid->mu);
    kid->deadlineTimer = timer;
  }
  return {Context(kid), CancelFunc(kid)};
}

CancelableContext withTimeout(const Context& parent, Duration timeout, Clock& clock) {
  return withDeadline(parent, clock.now() + timeout, clock);
}

bool isContextError(const Error& err) { return is(err, ErrCanceled) || is(err, ErrDeadlineExceeded); }

}  // namespace base
