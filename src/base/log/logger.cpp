#include "base/log/logger.h"

#include <chrono>
#include <vector>

namespace base::log {
namespace {

bool holdsLazy(std::span<const Attr> attrs) {
  for (const Attr& attr : attrs) {
    if (attr.value.kind() == Value::Kind::lazy) return true;
    if (attr.value.kind() == Value::Kind::group && holdsLazy(attr.value.groupAttrs())) return true;
  }
  return false;
}

// Computed once here, so every handler of a fan-out sees the same value and
// bound attributes do not compute again for each record.
std::vector<Attr> resolveAll(std::span<const Attr> attrs) {
  std::vector<Attr> out;
  out.reserve(attrs.size());
  for (const Attr& attr : attrs) {
    Value value = attr.value.resolve();
    if (value.kind() == Value::Kind::group) value = Value::group(resolveAll(value.groupAttrs()));
    out.push_back(Attr{attr.key, std::move(value)});
  }
  return out;
}

}  // namespace

void Logger::log(Level level, std::string_view message, std::span<const Attr> attrs,
                 std::source_location source) const {
  if (!enabled(level)) return;
  std::vector<Attr> resolved;
  if (holdsLazy(attrs)) {
    resolved = resolveAll(attrs);
    attrs = resolved;
  }
  Record record{
      .time = std::chrono::system_clock::now(),
      .level = level,
      .message = message,
      .source = source,
      .attrs = attrs,
  };
  // A failed write has nowhere better to go than the log it failed to reach.
  (void)handler_->handle(record);
}

Logger Logger::with(std::span<const Attr> attrs) const {
  if (!handler_ || attrs.empty()) return *this;
  if (!holdsLazy(attrs)) return Logger(handler_->withAttrs(attrs));
  std::vector<Attr> resolved = resolveAll(attrs);
  return Logger(handler_->withAttrs(resolved));
}

Logger Logger::withGroup(std::string_view name) const {
  if (!handler_ || name.empty()) return *this;
  return Logger(handler_->withGroup(name));
}

}  // namespace base::log
