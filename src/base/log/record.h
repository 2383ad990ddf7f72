// One log record as handlers receive it.
#pragma once

#include <source_location>
#include <span>
#include <string_view>

#include "base/clock.h"
#include "base/log/level.h"
#include "base/log/value.h"

namespace base::log {

// Refers to the logging call's data: valid only while the handler runs. A
// handler that keeps anything copies it.
struct Record {
  TimePoint time;
  Level level = Level::info;
  std::string_view message;
  // The logging call; a record made without one has an empty file name.
  std::source_location source;
  // The record's own attributes, in the order given (the logger's bound
  // attributes live in the handler). Loggers resolve lazy values before
  // handing a record on, so a fan-out computes each once.
  std::span<const Attr> attrs;
};

// The last element of a path: "sync_engine.cpp" for "/src/library/sync_engine.cpp".
constexpr std::string_view baseName(std::string_view path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace base::log
