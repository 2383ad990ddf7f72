#include "base/context.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

namespace base {
namespace detail {

struct ContextNode : std::enable_shared_from_this<ContextNode> {
  mutable std::mutex mu;
  std::condition_variable cv;
  bool cancellable = true;
  std::optional<Error> err;
  std::optional<Error> cause;
  std::optional<TimePoint> deadline;
  // Held so that an ancestor whose handles were all dropped still ends us
  // (its deadline timer and its own ancestors reach us through it); let go
  // once we ended. Parents hold their children only weakly, so no cycle.
  std::shared_ptr<ContextNode> parent;
  std::vector<std::weak_ptr<ContextNode>> children;
  size_t pruneAt = 8;
  std::map<uint64_t, std::function<void()>> callbacks;
  uint64_t nextCallbackId = 1;
  TimerHandle deadlineTimer;

  ~ContextNode() { deadlineTimer.stop(); }

  void cancel(const Error& error, const Error& why) {
    std::vector<std::weak_ptr<ContextNode>> kids;
    std::map<uint64_t, std::function<void()>> fns;
    TimerHandle timer;
    std::shared_ptr<ContextNode> released;
    {
      std::lock_guard lock(mu);
      if (err) return;
      err = error;
      cause = why;
      kids.swap(children);
      fns.swap(callbacks);
      timer = std::move(deadlineTimer);
      released.swap(parent);
    }
    cv.notify_all();
    timer.stop();
    for (auto& weak : kids) {
      if (auto kid = weak.lock()) kid->cancel(error, why);
    }
    for (auto& [id, fn] : fns) fn();
  }

  // Links a new child; false (and the child ended) when we already ended.
  void adopt(const std::shared_ptr<ContextNode>& kid) {
    std::optional<Error> ended, why;
    {
      std::lock_guard lock(mu);
      if (!err) {
        if (children.size() >= pruneAt) {
          std::erase_if(children, [](const auto& w) { return w.expired(); });
          pruneAt = std::max<size_t>(8, children.size() * 2);
        }
        children.push_back(kid);
        return;
      }
      ended = err;
      why = cause;
    }
    kid->cancel(*ended, *why);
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
  std::lock_guard lock(node->mu);
  bool removed = node->callbacks.erase(id_) > 0;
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

bool Context::done() const {
  std::lock_guard lock(node_->mu);
  return node_->err.has_value();
}

std::optional<Error> Context::err() const {
  std::lock_guard lock(node_->mu);
  return node_->err;
}

std::optional<Error> Context::cause() const {
  std::lock_guard lock(node_->mu);
  return node_->cause;
}

std::optional<TimePoint> Context::deadline() const {
  std::lock_guard lock(node_->mu);
  return node_->deadline;
}

void Context::wait() const {
  std::unique_lock lock(node_->mu);
  node_->cv.wait(lock, [&] { return node_->err.has_value(); });
}

bool Context::waitFor(Duration d) const {
  std::unique_lock lock(node_->mu);
  return node_->cv.wait_for(lock, d, [&] { return node_->err.has_value(); });
}

Registration Context::onDone(std::function<void()> fn) const {
  if (!node_->cancellable) return {};
  uint64_t id;
  {
    std::lock_guard lock(node_->mu);
    if (!node_->err) {
      id = node_->nextCallbackId++;
      node_->callbacks.emplace(id, std::move(fn));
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
