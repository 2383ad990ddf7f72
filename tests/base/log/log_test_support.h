// Shared pieces of the logging tests: writers that keep or refuse what they
// get, a fixed local time zone and a fixed record time.
#pragma once

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "base/log/record.h"
#include "base/log/writer.h"

namespace base::log::testing {

class MemoryWriter final : public Writer {
 public:
  [[nodiscard]] Status write(std::string_view block) override {
    std::lock_guard lock(mu_);
    blocks_.emplace_back(block);
    return ok();
  }

  std::vector<std::string> blocks() const {
    std::lock_guard lock(mu_);
    return blocks_;
  }

  std::string text() const {
    std::lock_guard lock(mu_);
    std::string all;
    for (const std::string& b : blocks_) all += b;
    return all;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> blocks_;
};

class FailingWriter final : public Writer {
 public:
  [[nodiscard]] Status write(std::string_view) override { return fail("disk full"); }
};

// Sets the process's local time zone (a POSIX TZ text such as "TST-1" for
// one hour east of UTC) for the life of the object.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = getenv("TZ")) previous_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

// 2026-03-23 10:12:38.750 UTC, that is 11:12:38.750 one hour east.
inline TimePoint fixedTime() {
  using namespace std::chrono;
  return sys_days{year{2026} / March / 23} + hours{10} + minutes{12} + seconds{38} + milliseconds{750};
}

inline Record makeRecord(Level level, std::string_view message, std::span<const Attr> attrs,
                         std::source_location source = std::source_location::current()) {
  return Record{.time = fixedTime(), .level = level, .message = message, .source = source, .attrs = attrs};
}

}  // namespace base::log::testing
