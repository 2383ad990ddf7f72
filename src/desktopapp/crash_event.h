// One report for the crash-reporting service: a message or an error with
// its causes, at a level, with the tags and extra values of its own scope.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "base/error.h"

namespace desktopapp {

enum class CrashLevel { debug, info, warning, error, fatal };

constexpr std::string_view crashLevelName(CrashLevel level) {
  switch (level) {
    case CrashLevel::debug:
      return "debug";
    case CrashLevel::info:
      return "info";
    case CrashLevel::warning:
      return "warning";
    case CrashLevel::error:
      return "error";
    case CrashLevel::fatal:
      return "fatal";
  }
  return "error";
}

struct CrashEvent {
  CrashLevel level = CrashLevel::error;
  // The text of a message event; ignored when `exception` is set.
  std::string message;
  // When set, the report is an exception of this error and its causes.
  std::optional<base::Error> exception;
  // Added to the reporter's own tags; a key given here wins.
  std::vector<std::pair<std::string, std::string>> tags;
  nlohmann::ordered_json extras = nlohmann::ordered_json::object();
  // The time of what is reported; the capture time when not set.
  std::optional<base::TimePoint> time;
  // The stack of the capturing thread for message events: as text, or as
  // return addresses to be described when the report is sent.
  std::string stack;
  std::vector<void*> stackFrames;
};

}  // namespace desktopapp
