// Cancellation trees. A Context is a cheap handle; copies share one node.
// Ending a node ends all its descendants, also when only a descendant's
// handle is still held (a child keeps its ancestors). Every blocking call
// of the program takes a Context and returns early, with the context's
// error, when it ends.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/error.h"

namespace base {

inline const Error ErrCanceled{"context canceled"};
inline const Error ErrDeadlineExceeded{"context deadline exceeded"};

namespace detail {
struct ContextNode;
struct ContextAccess;
}  // namespace detail

// Stops a callback registered with Context::onDone; stopping is also what
// destruction does. It never waits for a callback already running.
class Registration {
 public:
  Registration() = default;
  Registration(std::weak_ptr<detail::ContextNode> node, uint64_t id) : node_(std::move(node)), id_(id) {}
  Registration(Registration&& other) noexcept { *this = std::move(other); }
  Registration& operator=(Registration&& other) noexcept;
  Registration(const Registration&) = delete;
  Registration& operator=(const Registration&) = delete;
  ~Registration() { stop(); }

  // True when this prevented the callback.
  bool stop();

 private:
  std::weak_ptr<detail::ContextNode> node_;
  uint64_t id_ = 0;
};

class Context {
 public:
  // The root that never ends.
  static Context background();

  bool done() const;
  // ErrCanceled or ErrDeadlineExceeded once ended, else nothing.
  std::optional<Error> err() const;
  // The cause given to the cancel call (or the error itself without one).
  std::optional<Error> cause() const;
  std::optional<TimePoint> deadline() const;

  // Blocks until the context ends.
  void wait() const;
  // Blocks until the context ends or `d` of real time passed; true if ended.
  bool waitFor(Duration d) const;

  // Calls `fn` once when the context ends; when it already has, calls it at
  // once on this thread. The callback runs on whichever thread ends the
  // context, with no lock of ours held, so it must be short.
  [[nodiscard]] Registration onDone(std::function<void()> fn) const;

  explicit Context(std::shared_ptr<detail::ContextNode> node) : node_(std::move(node)) {}

 private:
  friend struct detail::ContextAccess;
  std::shared_ptr<detail::ContextNode> node_;
};

// Ends the context it came with (and all its children). Idempotent; the
// first call decides the error and the cause.
class CancelFunc {
 public:
  CancelFunc() = default;
  explicit CancelFunc(std::shared_ptr<detail::ContextNode> node) : node_(std::move(node)) {}
  void operator()() const;
  void operator()(const Error& cause) const;

 private:
  std::shared_ptr<detail::ContextNode> node_;
};

struct CancelableContext {
  Context ctx;
  CancelFunc cancel;
};

CancelableContext withCancel(const Context& parent);
CancelableContext withDeadline(const Context& parent, TimePoint deadline, Clock& clock = realClock());
CancelableContext withTimeout(const Context& parent, Duration timeout, Clock& clock = realClock());

// True for cancellation and deadline errors, through any wrapping.
bool isContextError(const Error& err);

}  // namespace base
