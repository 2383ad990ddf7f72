// Where log records go. A handler decides whether a level is wanted, turns
// records into output, and makes copies of itself that carry attributes or
// open a group for every record they handle.
//
// Handlers are immutable once built and shared between loggers, so every
// method may be called from any thread at any time. A handler that writes
// holds its own lock only around the write of one finished line; formatting
// happens before, outside any lock, and no lock is held while a handler
// calls into another handler or a writer that may block.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "base/error.h"
#include "base/log/level.h"
#include "base/log/record.h"
#include "base/log/value.h"

namespace base::log {

class Handler;
using HandlerPtr = std::shared_ptr<const Handler>;

class Handler {
 public:
  virtual ~Handler() = default;

  // Asked before a record is made or anything formatted: a false answer
  // costs the caller nothing more.
  virtual bool enabled(Level level) const = 0;

  // Outputs one record whose level `enabled` accepted. The error is the
  // output's own (a failed write); loggers do not report it further.
  [[nodiscard]] virtual Status handle(const Record& record) const = 0;

  // A handler that adds `attrs`, in order, before each record's own
  // attributes. Lazy values are resolved by the logger before they get here.
  virtual HandlerPtr withAttrs(std::span<const Attr> attrs) const = 0;

  // A handler that puts every attribute added later (bound or the
  // record's) under the group `name`. An empty name changes nothing.
  virtual HandlerPtr withGroup(std::string_view name) const = 0;
};

}  // namespace base::log
