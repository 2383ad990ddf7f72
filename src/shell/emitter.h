// Events from the program to the page. Every transport subscribes once and
// carries each event to its page; emitting never waits for a page.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

class Emitter : public std::enable_shared_from_this<Emitter> {
 public:
  using Listener =
      std::function<void(const std::string& event, const std::optional<nlohmann::json>& payload)>;

  // Ends the subscription when stopped or destroyed. A listener may still
  // be running, or be called once more by an emit already under way, after
  // that; listeners must cope (transports drop what comes too late).
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { stop(); }
    void stop();

   private:
    friend class Emitter;
    Subscription(std::weak_ptr<Emitter> emitter, uint64_t id) : emitter_(std::move(emitter)), id_(id) {}
    std::weak_ptr<Emitter> emitter_;
    uint64_t id_ = 0;
  };

  static std::shared_ptr<Emitter> create() { return std::shared_ptr<Emitter>(new Emitter()); }

  [[nodiscard]] Subscription subscribe(Listener listener);

  // Calls every listener on this thread, with no lock held.
  void emit(std::string_view event, const std::optional<nlohmann::json>& payload) const;

 private:
  Emitter() = default;
  void unsubscribe(uint64_t id);

  mutable std::mutex mu_;
  uint64_t nextId_ = 1;
  std::map<uint64_t, std::shared_ptr<const Listener>> listeners_;
};

}  // namespace shell
