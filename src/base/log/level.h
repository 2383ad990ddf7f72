// Severity of a log record. The zero value is info, so a default-built
// setting means "info and up".
#pragma once

#include <string_view>

namespace base::log {

enum class Level : int {
  debug = -4,
  info = 0,
  warn = 4,
  error = 8,
};

// "DEBUG", "INFO", "WARN" or "ERROR", as every log line writes it.
constexpr std::string_view levelName(Level level) {
  switch (level) {
    case Level::debug:
      return "DEBUG";
    case Level::info:
      return "INFO";
    case Level::warn:
      return "WARN";
    case Level::error:
      return "ERROR";
  }
  return "INFO";
}

}  // namespace base::log
