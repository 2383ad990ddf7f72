// Merges concurrent identical calls: while a call for a key runs, further
// callers with that key wait for it and receive its result instead of
// running their own. Once it has finished, the next caller runs anew.
//
//   SingleFlight<std::string, Pipeline> builds;
//   auto [pipeline, shared] = builds.run(channelId, [&] { return buildPipeline(channelId); });
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "base/error.h"

namespace base {

template <typename K, typename V, typename Hash = std::hash<K>>
class SingleFlight {
 public:
  struct Outcome {
    Result<V> result;
    // True when the result went to more than one caller (the one that ran
    // the call included).
    bool shared = false;
  };

  // Runs `fn` unless a call for `key` is under way, in which case it waits
  // for that call's result. `fn` runs on the first caller's thread with no
  // lock of ours held, so it may itself use this group for other keys.
  template <typename F>
  [[nodiscard]] Outcome run(const K& key, F&& fn) {
    std::unique_lock lock(mu_);
    if (auto it = calls_.find(key); it != calls_.end()) {
      std::shared_ptr<Call> call = it->second;
      ++call->waiters;
      call->done.wait(lock, [&] { return call->result.has_value(); });
      return Outcome{*call->result, true};
    }
    auto call = std::make_shared<Call>();
    calls_.emplace(key, call);
    lock.unlock();

    Result<V> result = invoke(std::forward<F>(fn));

    lock.lock();
    call->result.emplace(result);
    calls_.erase(key);
    bool shared = call->waiters > 0;
    lock.unlock();
    call->done.notify_all();
    return Outcome{std::move(result), shared};
  }

  // Callers now waiting for the call under way for `key`; lets a test know
  // that everyone has arrived before it lets the call finish.
  size_t waitersFor(const K& key) const {
    std::lock_guard lock(mu_);
    auto it = calls_.find(key);
    return it == calls_.end() ? 0 : it->second->waiters;
  }

 private:
  struct Call {
    std::condition_variable done;
    std::optional<Result<V>> result;
    size_t waiters = 0;
  };

  // Waiters must never hang on a call that threw, so an escaping exception
  // becomes the call's error.
  template <typename F>
  static Result<V> invoke(F&& fn) {
    try {
      return std::forward<F>(fn)();
    } catch (const std::exception& e) {
      return fail(std::string("single-flight call failed: ") + e.what());
    } catch (...) {
      return fail("single-flight call failed: unknown exception");
    }
  }

  mutable std::mutex mu_;
  std::unordered_map<K, std::shared_ptr<Call>, Hash> calls_;
};

}  // namespace base
