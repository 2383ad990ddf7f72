/*
 * Keeps listeners in a map by id and calls them in order of subscription. A subscription holds
 * only a weak pointer and its id, so it neither keeps the emitter alive nor breaks when it
 * outlives it.
 */
#include "shell/emitter.h"

#include <vector>

namespace shell {

// The members start with id 0, so the stop inside the assignment finds nothing to end.
Emitter::Subscription::Subscription(Subscription&& other) noexcept { *this = std::move(other); }

Emitter::Subscription& Emitter::Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    stop();
    emitter_ = std::move(other.emitter_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void Emitter::Subscription::stop() {
  if (id_ == 0) return;
  if (auto emitter = emitter_.lock()) emitter->unsubscribe(id_);
  id_ = 0;
  emitter_.reset();
}

Emitter::Subscription Emitter::subscribe(Listener listener) {
  std::lock_guard lock(mu_);
  // Ids start at 1, which leaves 0 to mean no subscription.
  uint64_t id = nextId_++;
  listeners_.emplace(id, std::make_shared<const Listener>(std::move(listener)));
  return Subscription(weak_from_this(), id);
}

void Emitter::emit(std::string_view event, const std::optional<nlohmann::json>& payload) const {
  // The copied pointers keep each listener alive through its call, and listeners may subscribe or
  // unsubscribe without deadlock.
  std::vector<std::shared_ptr<const Listener>> listeners;
  {
    std::lock_guard lock(mu_);
    listeners.reserve(listeners_.size());
    for (const auto& [id, listener] : listeners_) listeners.push_back(listener);
  }
  if (listeners.empty()) return;
  const std::string name(event);
  for (const auto& listener : listeners) (*listener)(name, payload);
}

void Emitter::unsubscribe(uint64_t id) {
  std::shared_ptr<const Listener> gone;
  {
    std::lock_guard lock(mu_);
    auto it = listeners_.find(id);
    if (it == listeners_.end()) return;
    gone = std::move(it->second);
    listeners_.erase(it);
  }
  // `gone` is released here, outside the lock, in case the listener owns
  // something whose destruction calls back into us.
}

}  // namespace shell
