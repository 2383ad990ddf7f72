// Polls a condition instead of sleeping for a guessed time.
#pragma once

#include <chrono>
#include <thread>

namespace testing_support {

template <typename Predicate>
bool waitFor(Predicate&& condition, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace testing_support
